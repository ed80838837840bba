# CMake toolchain file: builds for 64-bit Windows with Debian's mingw-w64
# compiler (the "posix" thread model, which std::thread and std::mutex need)
# and runs what it built under wine, so that ctest and the test discovery
# work from the Linux machine. Programs are linked statically: they need no
# DLL of the compiler beside them.
#
#   cmake -S . -B build-cross -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DXEDO_GUI=OFF
#   (or: cmake --preset cross-mingw; scripts/cross-check.sh does all of it)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(XedoMingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${XedoMingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XedoMingw}-g++-posix)
set(CMAKE_RC_COMPILER ${XedoMingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${XedoMingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest, gtest_discover_tests and add_test(COMMAND <target>) run .exe files
# through this. The caller chooses the wine prefix (WINEPREFIX).
find_program(XedoWine NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${XedoWine})
