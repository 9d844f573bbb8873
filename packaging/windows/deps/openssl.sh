# OpenSSL for libcurl (and the tests' HTTPS servers): static libraries only; providers built
# in (no-module) since a static program has nowhere to load them from.
cd "$SRC"
CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib \
  RC=x86_64-w64-mingw32-windres \
  ./Configure mingw64 no-shared no-module no-tests \
  --prefix="$PREFIX" --libdir=lib --openssldir="$PREFIX/ssl"
make -j"$JOBS" build_libs
make install_dev
