# libqrencode as a static library, without the PNG writer and the command-line tool.
cmake -G Ninja -S "$SRC" -B "$OBRA/build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_DEP" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DBUILD_SHARED_LIBS=OFF -DWITHOUT_PNG=ON -DWITH_TOOLS=OFF -DWITH_TESTS=OFF
cmake --build "$OBRA/build" --parallel "$JOBS"
cmake --install "$OBRA/build"
