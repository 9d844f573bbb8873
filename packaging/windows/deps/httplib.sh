# cpp-httplib, which the tests' local servers use. Debian ships it split into a shared library;
# for Windows the upstream single header (all inline) is installed as it comes, with OpenSSL
# support, and a pkg-config file that says so.
mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig"
cp "$SRC/httplib.h" "$PREFIX/include/httplib.h"
ossl=""
for p in ${ZV_WIN_PREFIXOS//:/ }; do case "$p" in */openssl-*) ossl="$p" ;; esac; done
versao="$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$SRC/httplib.h")"
[ -n "$ossl" ] && [ -n "$versao" ]
cat > "$PREFIX/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$PREFIX
includedir=\${prefix}/include

Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library (single header)
Version: $versao
Cflags: -I\${includedir} -I$ossl/include -DCPPHTTPLIB_OPENSSL_SUPPORT
Libs: -L$ossl/lib -lssl -lcrypto -lws2_32 -lcrypt32
PC
