// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The server's identity: the eight bytes a server sends after "XEDOSERV"
// when it identifies itself. The link does not compare them; it keeps them
// (TFailure::Identity) so that the programs can say which server they
// reached. They may be any bytes, so they are shown escaped.
#pragma once

#include <string>
#include <string_view>

// Bytes of the identity that follow "XEDOSERV".
constexpr unsigned ServerIdentityExtraLen = 8;

// Any bytes as printable text: printable ASCII as it is, a backslash as
// "\\", every other byte as "\xNN" (two lower-case hex digits).
std::string EscapedBytes(std::string_view Bytes);

// The reverse of EscapedBytes: "\\" and "\xNN" (either case) read back, any
// other character kept. False, with Bytes unchanged, on any other escape.
bool UnescapeBytes(std::string_view Text, std::string &Bytes);
