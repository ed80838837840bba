// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "deviceport.h"
#include "qtcomport.h"

// Builds the port on Qt Serial Port and hands the caller sole ownership.
std::unique_ptr<TPortBase> MakeDevicePort() { return std::make_unique<TQtComPort>(); }
