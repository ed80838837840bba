// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The server's identity: the eight bytes a server sends after "XEDOSERV"
// when it identifies itself. The link does not compare them; it keeps them
// (TFailure::Identity) so that the programs can say which server they
// reached. They may be any bytes, so they are shown escaped (EscapedBytes
// in EscapeReversible, which UnescapeBytes reads back).
#pragma once

#include "escape.h"

// Bytes of the identity that follow "XEDOSERV".
constexpr unsigned ServerIdentityExtraLen = 8;
