// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The display on Linux and the other Unix desktops: an X server or a Wayland
// compositor, which the session names in its environment, or a Qt platform
// chosen by hand (such as offscreen).
#include "application.h"

#include <cstdlib>

bool HasDisplay() {
  for (const char *Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char *Value = std::getenv(Name);
    if (Value != nullptr && *Value != '\0')
      return true;
  }
  return false;
}
