# qtbase, static with a static runtime: only the modules the windows use (Core, Gui, Widgets,
# and Test for the window tests). moc, rcc and uic are Debian's host tools of the same version
# (qt6-base-dev-tools), hence -qt-host-path /usr. Debian's "+dfsg" source has no wintab, hence
# no tablet events. Third-party code Qt carries is built in, so nothing else is needed.
# Direct2D stays: in 6.4 Gui builds its DirectWrite font database only together with it,
# while the windows platform plugin still calls that database, so a static link fails without.
mkdir -p "$OBRA/build" && cd "$OBRA/build"
"$SRC/configure" -prefix "$PREFIX" -qt-host-path /usr -xplatform win32-g++ \
  -static -static-runtime -release -nomake tests -nomake examples \
  -no-opengl -no-dbus -no-icu -no-pkg-config -no-zstd -no-glib -no-fontconfig \
  -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion \
  -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-tabletevent \
  -no-feature-vulkan \
  -- -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_DEP" \
     -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
cmake --build . --parallel "$JOBS"
cmake --install .
