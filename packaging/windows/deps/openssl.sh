# OpenSSL for libcurl (and the tests' HTTPS servers): static libraries only; providers built
# in (no-module) since a static program has nowhere to load them from. The configuration
# folder is OpenSSL's usual one on Windows, writable only by administrators: the build
# prefix would become C:\var\cache\..., a folder any user may create.
cd "$SRC"
CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib \
  RC=x86_64-w64-mingw32-windres \
  ./Configure mingw64 no-shared no-module no-tests \
  --prefix="$PREFIX" --libdir=lib --openssldir="C:/Program Files/Common Files/SSL"
make -j"$JOBS" build_libs
make install_dev
