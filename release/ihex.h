// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Intel HEX for firmware images: the file format the server's toolchain
// emits, read into and written from a TFwImage.
//
// The file holds bytes; the image holds 16-bit words. Byte address = 2 x word
// address, each word little-endian (low byte at the even byte address).
// Every address this unit reports is a server word address.
//
// Reading validates the whole image, so that a broken release stops the build
// instead of reaching a server:
//   - every record: ':' start, hex digits, length that matches its byte count,
//     checksum, a known record type (00 data, 01 end of file, 02 extended
//     segment address, 04 extended linear address), an end-of-file record;
//   - data only at word addresses 0x00C0..0x20FF;
//   - no program word (0x0100..0x1FFF) between 0x4000 and 0xFFFE;
//   - a title that ends with a zero byte within its 64 words.
#pragma once

#include <string>
#include <string_view>

#include "fwimage.h"

// Where and why a file was refused.
struct THexError {
  std::string File;
  int Line = 0;       // 1-based line of the offending record; 0 when no line applies
  long Address = -1;  // server word address; -1 when none is known
  std::string Message;

  // "firmware/x.hex:12: address 0x0100: checksum mismatch"; the line and the
  // address are left out when unknown.
  std::string What() const;
};

// Reads an Intel HEX file into Image. Addresses the file does not mention hold
// 0xFFFF (the title words too). On failure returns false, fills Error (with
// FileName as its File) and leaves Image untouched.
bool ParseImageHex(std::string_view Text, const std::string &FileName, TFwImage &Image,
                   THexError &Error);

// Writes Image as Intel HEX: the 64 title words, then every program and
// reserved word that is not 0xFFFF, in address order, at most 16 data bytes a
// record, records aligned to 16-byte boundaries, uppercase, LF line ends,
// closed by the end-of-file record. The same image always gives the same text,
// and ParseImageHex reads it back to the same image (provided the image itself
// is valid).
std::string ImageToHex(const TFwImage &Image);
