# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# CMake toolchain file for the whole program on 64-bit Windows: Debian's
# mingw-w64 compiler (posix threads) against a Qt 6 built for mingw-w64,
# with the tests run under wine. The programs link the compiler's runtime as
# DLLs, as the Qt DLLs beside them do: one C++ runtime in the process.
#
# The Qt folder (the unpacked qt6-mingw-6.4.2) comes from the environment
# variable XEDO_QT_WINDOWS or the cache variable of that name; it is added to
# the search roots, after the compiler's own, and Qt's build tools (moc,
# rcc, uic) are Debian's, from /usr:
#
#   XEDO_QT_WINDOWS=~/.cache/xedo/qt6-mingw-6.4.2 cmake --preset windows
#   (scripts/windows.sh does all of it)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(XedoMingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${XedoMingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XedoMingw}-g++-posix)
set(CMAKE_RC_COMPILER ${XedoMingw}-windres)

if(DEFINED ENV{XEDO_QT_WINDOWS} AND NOT "$ENV{XEDO_QT_WINDOWS}" STREQUAL "")
  set(XEDO_QT_WINDOWS "$ENV{XEDO_QT_WINDOWS}")
endif()
if(NOT XEDO_QT_WINDOWS OR NOT EXISTS "${XEDO_QT_WINDOWS}/lib/cmake/Qt6")
  message(FATAL_ERROR "No Qt for Windows: set XEDO_QT_WINDOWS to the unpacked qt6-mingw folder "
                      "(scripts/windows.sh unpacks or builds it), not '${XEDO_QT_WINDOWS}'")
endif()
# Seen by the compiler checks (try_compile) too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES XEDO_QT_WINDOWS)

# Appended: the compiler's own root stays first.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${XedoMingw} ${XEDO_QT_WINDOWS})
list(APPEND CMAKE_PREFIX_PATH ${XEDO_QT_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's tools run here: Debian's own Qt 6 (qt6-base-dev-tools).
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# ctest and add_test(COMMAND <target>) run .exe files through wine; the
# caller chooses the prefix (WINEPREFIX).
find_program(XedoWine NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${XedoWine})
