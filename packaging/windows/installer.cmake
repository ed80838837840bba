# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# The installer and the zip of the staged Windows build, and their check
# under wine. Included by the Windows build's packaging/windows/CMakeLists.txt
# after its target xedo_stage, with Stage set to the stage folder:
#
#   target xedo_installer    build-windows/korvanelle-update-VERSION-setup.exe
#                            and -win64.zip (not part of "all": compressing
#                            takes about a minute)
#   test windows_installer   check-installer.sh on them (label
#                            windows-installer; skipped until they are made)
find_program(XEDO_MAKENSIS makensis)
find_program(XEDO_ZIP zip)
if(NOT XEDO_MAKENSIS OR NOT XEDO_ZIP)
  message(STATUS "makensis (nsis) or zip missing: no installer (scripts/deps.sh installs them)")
  return()
endif()

set(XedoSetup ${PROJECT_BINARY_DIR}/${XedoProductId}-${PROJECT_VERSION}-setup.exe)
set(XedoZip ${PROJECT_BINARY_DIR}/${XedoProductId}-${PROJECT_VERSION}-win64.zip)
# What the build knows, for the packing and the check.
set(XedoProductArgs --version ${PROJECT_VERSION} --product-id ${XedoProductId}
  --product-name ${XedoProductName} --publisher ${XedoPublisher})
add_custom_target(xedo_installer
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-package.sh ${XedoProductArgs} --icon ${XedoRcIcon}
          ${Stage} ${PROJECT_BINARY_DIR}
  BYPRODUCTS ${XedoSetup} ${XedoZip}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Making the installer and the zip from stage/"
  VERBATIM)
add_dependencies(xedo_installer xedo_stage xedo_windows_icon)

add_test(NAME windows_installer
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-installer.sh ${XedoProductArgs} --zip ${XedoZip} ${Stage} ${XedoSetup})
# One wine prefix and X server of its own; the wine services it starts must
# not hold ctest's output pipes, hence its own process group is not enough:
# it runs alone.
set_tests_properties(windows_installer PROPERTIES
  LABELS windows-installer SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 1800)
