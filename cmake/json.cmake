# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# JSON for Modern C++ (Debian's nlohmann-json3-dev, header only): the one
# JSON writer and reader of the plain C++ layers (the history record's line,
# the web page's view). The target xedo_json carries its include folder.
#
# A native build takes the package's CMake config. A cross build (mingw-w64
# for Windows, emscripten for the page) may not look in the build machine's
# /usr/include, which holds that machine's C library too: it gets a folder of
# its own in the build tree that links to the package's headers alone.
if(TARGET xedo_json)
  return()
endif()
add_library(xedo_json INTERFACE)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3.11 REQUIRED)
  target_link_libraries(xedo_json INTERFACE nlohmann_json::nlohmann_json)
else()
  find_path(XEDO_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT XEDO_JSON_HEADERS)
    message(FATAL_ERROR "nlohmann/json.hpp not found in /usr/include: install nlohmann-json3-dev (scripts/deps.sh)")
  endif()
  set(JsonInclude ${PROJECT_BINARY_DIR}/json-include)
  file(MAKE_DIRECTORY ${JsonInclude})
  if(NOT EXISTS ${JsonInclude}/nlohmann)
    file(CREATE_LINK ${XEDO_JSON_HEADERS}/nlohmann ${JsonInclude}/nlohmann SYMBOLIC)
  endif()
  target_include_directories(xedo_json SYSTEM INTERFACE ${JsonInclude})
endif()
