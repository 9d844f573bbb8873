# Cross toolchain for 64-bit Windows with Debian's mingw-w64 (posix thread model).
#
# Dependencies come from the cache built by packaging/windows/deps.sh,
#   ${ZV_WIN_CACHE:-/var/cache/zelvora-win}/atual/<name>   name: qtbase openssl curl pcre2
#   qrencode googletest; each a prefix with include/, lib/, lib/cmake/ and lib/pkgconfig/.
# find_package(Qt6/CURL/OpenSSL/GTest) and pkg_check_modules(libpcre2-8, libqrencode) find
# them: pkg-config is pointed at the cache's .pc files (and mingw's), never the host's.
#
# Header-only Debian packages (nlohmann-json, cpp-httplib, Firebird's ibase.h and firebird/)
# sit in the host's /usr/include, which must not become a cross include path (glibc's headers
# would shadow mingw's). deps.sh links just those into the cache's "cabecalhos" prefix:
#   ${ZV_WIN_CABECALHOS}  (= $CACHE/atual/cabecalhos/include), also a find root, with
#   find_package(nlohmann_json) and pkg_check_modules(cpp-httplib) working from it.
#
# Static libraries need their defines: CURL_STATICLIB, PCRE2_STATIC; static curl links
# ws2_32 crypt32 secur32 bcrypt iphlpapi normaliz (CURL::libcurl from find_package(CURL) does
# not carry them), OpenSSL ws2_32 crypt32.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

if(DEFINED ENV{ZV_WIN_CACHE})
  set(ZV_WIN_CACHE "$ENV{ZV_WIN_CACHE}")
else()
  set(ZV_WIN_CACHE /var/cache/zelvora-win)
endif()
set(ZV_WIN_CABECALHOS "${ZV_WIN_CACHE}/atual/cabecalhos/include")

# While a dependency itself is built, deps.sh names the prefixes it may see (so that, say,
# Qt never picks up a library that happens to be in the cache); "nenhum" for none.
if(DEFINED ENV{ZV_WIN_PREFIXOS})
  string(REPLACE ":" ";" _zv_prefixos "$ENV{ZV_WIN_PREFIXOS}")
  list(REMOVE_ITEM _zv_prefixos nenhum)
else()
  file(GLOB _zv_prefixos LIST_DIRECTORIES true "${ZV_WIN_CACHE}/atual/*")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${_zv_prefixos})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

set(_zv_pc /usr/x86_64-w64-mingw32/lib/pkgconfig)
foreach(_p IN LISTS _zv_prefixos)
  string(APPEND _zv_pc ":${_p}/lib/pkgconfig")
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} "${_zv_pc}")
set(ENV{PKG_CONFIG_PATH} "")
unset(_zv_pc)
unset(_zv_prefixos)

# Self-contained executables: libstdc++, libgcc and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
