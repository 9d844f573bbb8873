# PCRE2, 8-bit code units only, static (PCRE2_STATIC), with JIT as Debian builds it.
cmake -G Ninja -S "$SRC" -B "$OBRA/build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_DEP" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
  -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
  -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON \
  -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
cmake --build "$OBRA/build" --parallel "$JOBS"
cmake --install "$OBRA/build"
# Its pkg-config file leaves out the define that a static PCRE2 needs (without it the headers
# declare the functions as DLL imports).
sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DPCRE2_STATIC/' \
  "$PREFIX/lib/pkgconfig/libpcre2-8.pc" "$PREFIX/lib/pkgconfig/libpcre2-posix.pc"
grep -q 'PCRE2_STATIC' "$PREFIX/lib/pkgconfig/libpcre2-8.pc"
