# libcurl, static (CURL_STATICLIB), over the OpenSSL built here; not Schannel. Windows'
# certificate store stays reachable through CURLSSLOPT_NATIVE_CA, which curl's OpenSSL backend
# implements with wincrypt (USE_WIN32_CRYPTO, checked below). HTTP(S) is all the programs use.
# OpenSSL's configuration file is not loaded: nothing in it is wanted, and it could name
# engines to load.
# curl.cmake, when present, seeds the configure checks with mingw-w64's answers: probing them
# costs minutes of try-compiles and wine runs.
ossl=""
for p in ${ZV_WIN_PREFIXOS//:/ }; do case "$p" in */openssl-*) ossl="$p" ;; esac; done
[ -n "$ossl" ]
semente=()
[ -f "$AQUI/deps/curl.cmake" ] && semente=(-C "$AQUI/deps/curl.cmake")
cmake -G Ninja "${semente[@]}" -S "$SRC" -B "$OBRA/build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_DEP" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DCURL_WINDOWS_SSPI=OFF \
  -DOPENSSL_ROOT_DIR="$ossl" -DOPENSSL_USE_STATIC_LIBS=ON \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
  -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DENABLE_UNIX_SOCKETS=OFF \
  -DPICKY_COMPILER=OFF
# Kept with the prefix: the answers curl.cmake is made from.
cp "$OBRA/build/CMakeCache.txt" "$PREFIX/share/zelvora/curl-CMakeCache.txt"
grep -q '^#define USE_WIN32_CRYPTO 1' "$OBRA/build/lib/curl_config.h"
grep -q '^#define USE_OPENSSL 1' "$OBRA/build/lib/curl_config.h"
cmake --build "$OBRA/build" --parallel "$JOBS"
cmake --install "$OBRA/build"
