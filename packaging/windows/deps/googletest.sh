# GoogleTest and GoogleMock, static.
cmake -G Ninja -S "$SRC" -B "$OBRA/build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_DEP" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
cmake --build "$OBRA/build" --parallel "$JOBS"
cmake --install "$OBRA/build"
