# Cross-compiling for 64-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix): the posix thread model, since the driver
# uses std::thread. .ci/run builds the libraries and the programs that
# link them with it, so that the Windows files of the platform pairs build
# (no tests: GoogleTest is not there for mingw):
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DMTCONV_TESTS=OFF -DMTCONV_BENCH=OFF
#   cmake --build build-mingw --target dts qvt driver qvtinfo_lib mtconv qvtinfo
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MTCONV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${MTCONV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_FIND_ROOT_PATH /usr/${MTCONV_MINGW_TRIPLE})
# Programs (gzip, which the install rules need at configure time) from
# the build machine; libraries and headers only from the target's root.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
