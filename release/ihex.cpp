// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "ihex.h"

#include "escape.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

// This unit and the tools built on it run before the release table exists
// (they make it), so they use only the declarations and inline parts of
// fwimage.h, nothing that would pull in the built-in FwImage.

namespace {

constexpr std::uint8_t RecData = 0x00;
constexpr std::uint8_t RecEof = 0x01;
constexpr std::uint8_t RecSegment = 0x02;
constexpr std::uint8_t RecLinear = 0x04;

constexpr std::size_t DataBytesPerRecord = 16;
constexpr unsigned WordsPerRecord = DataBytesPerRecord / 2;

// The whole image fits below byte address 0x10000: a file of it needs no
// extended address record.
static_assert(2u * FwLastAddr + 1 <= 0xFFFF);
static_assert(FwFirstAddr % WordsPerRecord == 0 && (FwLastAddr + 1) % WordsPerRecord == 0);

std::string Hex(unsigned long Value, int Digits) {
  char Buf[24];
  std::snprintf(Buf, sizeof Buf, "0x%0*lX", Digits, Value);
  return Buf;
}

// A character of a record in a message: 'g', or byte 0x0D for one that
// does not print.
std::string Printable(char C) {
  const auto B = static_cast<unsigned char>(C);
  if (PrintableAscii(B))
    return std::string("'") + C + "'";
  return "byte " + Hex(B, 2);
}

// Reads one image file. Keeps, for every word, the line of the record that
// last wrote a byte of it, so that checks made on whole words after the last
// record can still name the line responsible.
class THexReader {
public:
  THexReader(const std::string &FileName, TFwImage &Image, THexError &Error)
      : FileName(FileName), Image(Image), Error(Error), LineOf(FwWordCount, 0) {}

  bool Read(std::string_view Text);

private:
  const std::string &FileName;
  TFwImage &Image;
  THexError &Error;
  std::vector<int> LineOf;

  int LineNo = 0;
  std::string_view Rec;  // the current line, without its line end
  std::size_t Pos = 0;   // next character of Rec to read
  int Count = -1;        // byte count of the current record, once read
  long RecAddress = -1;  // word address named by the current record, once known
  std::uint32_t Base = 0;  // from the last extended address record
  int EofLine = 0;

  bool Fail(int Line, long Address, std::string Message) {
    Error.File = FileName;
    Error.Line = Line;
    Error.Address = Address;
    Error.Message = std::move(Message);
    return false;
  }
  bool FailRec(std::string Message) { return Fail(LineNo, RecAddress, std::move(Message)); }

  std::optional<std::uint8_t> ReadByte();
  bool ReadRecord();
  bool StoreData(std::uint16_t Offset, const std::vector<std::uint8_t> &Data);
  bool CheckImage();
};

std::optional<std::uint8_t> THexReader::ReadByte() {
  int Value = 0;
  for (int I = 0; I < 2; ++I, ++Pos) {
    if (Pos >= Rec.size()) {
      if (Count >= 0)
        FailRec("record too short for its byte count " + Hex(Count, 2) + " (" +
                std::to_string(Rec.size()) + " characters, needs " +
                std::to_string(11 + 2 * Count) + ")");
      else
        FailRec("record too short (" + std::to_string(Rec.size()) + " characters)");
      return std::nullopt;
    }
    const int D = HexDigitValue(Rec[Pos]);
    if (D < 0) {
      FailRec("bad hex digit " + Printable(Rec[Pos]) + " in column " + std::to_string(Pos + 1));
      return std::nullopt;
    }
    Value = Value * 16 + D;
  }
  return static_cast<std::uint8_t>(Value);
}

bool THexReader::ReadRecord() {
  Pos = 1;
  Count = -1;
  RecAddress = -1;
  if (Rec[0] != ':')
    return FailRec("record does not start with ':'");

  const auto CountByte = ReadByte();
  if (!CountByte)
    return false;
  Count = *CountByte;
  const auto AddrHi = ReadByte();
  if (!AddrHi)
    return false;
  const auto AddrLo = ReadByte();
  if (!AddrLo)
    return false;
  const auto Type = ReadByte();
  if (!Type)
    return false;
  const auto Offset = static_cast<std::uint16_t>(*AddrHi << 8 | *AddrLo);
  // Address records carry no load address of their own; any other record
  // names where its data would go.
  if (*Type != RecEof && *Type != RecSegment && *Type != RecLinear)
    RecAddress = static_cast<long>((Base + Offset) / 2);

  std::uint8_t Sum = static_cast<std::uint8_t>(Count + *AddrHi + *AddrLo + *Type);
  std::vector<std::uint8_t> Data;
  for (int I = 0; I < Count; ++I) {
    const auto B = ReadByte();
    if (!B)
      return false;
    Data.push_back(*B);
    Sum = static_cast<std::uint8_t>(Sum + *B);
  }
  const auto Check = ReadByte();
  if (!Check)
    return false;
  if (Pos != Rec.size())
    return FailRec("record longer than its byte count " + Hex(Count, 2) + " (" +
                   std::to_string(Rec.size()) + " characters, needs " + std::to_string(Pos) +
                   ")");
  const auto Expected = static_cast<std::uint8_t>(-Sum);
  if (*Check != Expected)
    return FailRec("checksum mismatch (record has " + Hex(*Check, 2) + ", its bytes give " +
                   Hex(Expected, 2) + ")");

  switch (*Type) {
  case RecData:
    return StoreData(Offset, Data);
  case RecEof:
    if (Count != 0)
      return FailRec("end-of-file record with data");
    EofLine = LineNo;
    return true;
  case RecSegment:
  case RecLinear:
    if (Count != 2)
      return FailRec("extended address record with " + std::to_string(Count) +
                     " data bytes instead of 2");
    Base = static_cast<std::uint32_t>(Data[0] << 8 | Data[1]) << (*Type == RecSegment ? 4 : 16);
    return true;
  default:
    return FailRec("unknown record type " + Hex(*Type, 2));
  }
}

bool THexReader::StoreData(std::uint16_t Offset, const std::vector<std::uint8_t> &Data) {
  for (std::size_t I = 0; I < Data.size(); ++I) {
    const std::uint64_t ByteAddr = std::uint64_t{Base} + Offset + I;
    const std::uint64_t Word = ByteAddr / 2;
    if (Word < FwFirstAddr || Word > FwLastAddr)
      return Fail(LineNo, static_cast<long>(Word),
                  "data outside the image (" + Hex(FwFirstAddr, 4) + ".." + Hex(FwLastAddr, 4) +
                      ")");
    auto &W = Image[static_cast<unsigned>(Word)];
    W = (ByteAddr % 2 == 0) ? static_cast<std::uint16_t>((W & 0xFF00) | Data[I])
                            : static_cast<std::uint16_t>((W & 0x00FF) | Data[I] << 8);
    LineOf[Word - FwFirstAddr] = LineNo;
  }
  return true;
}

bool THexReader::CheckImage() {
  bool Ended = false;
  for (unsigned A = FwTitleFirst; A <= FwTitleLast && !Ended; ++A)
    Ended = (Image[A] & 0x00FF) == 0 || (Image[A] & 0xFF00) == 0;
  if (!Ended) {
    const int Line = LineOf[FwTitleLast - FwFirstAddr];
    return Fail(Line ? Line : EofLine, FwTitleLast,
                "title not terminated: no zero byte in its 64 words (" + Hex(FwTitleFirst, 4) +
                    ".." + Hex(FwTitleLast, 4) + ")");
  }
  for (unsigned A = FwProgFirst; A <= FwProgLast; ++A) {
    const std::uint16_t W = Image[A];
    if (W > FwMaxProgWord && W != FwEmptyWord)
      return Fail(LineOf[A - FwFirstAddr], A,
                  "program word " + Hex(W, 4) + " is neither a 14-bit word nor " +
                      Hex(FwEmptyWord, 4));
  }
  return true;
}

bool THexReader::Read(std::string_view Text) {
  Image.Words.fill(FwEmptyWord);
  int LastRecordLine = 0;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string_view::npos)
      End = Text.size();
    Rec = Text.substr(Start, End - Start);
    Start = End + 1;
    ++LineNo;
    while (!Rec.empty() && (Rec.back() == '\r' || Rec.back() == ' ' || Rec.back() == '\t'))
      Rec.remove_suffix(1);
    if (Rec.empty())
      continue;
    if (EofLine)
      return Fail(LineNo, -1, "text after the end-of-file record");
    LastRecordLine = LineNo;
    if (!ReadRecord())
      return false;
  }
  // A file without a single record is named at its first line.
  if (LastRecordLine == 0)
    return Fail(1, -1, "the file holds no record");
  if (!EofLine)
    return Fail(LastRecordLine, -1, "no end-of-file record");
  return CheckImage();
}

void AppendByte(std::string &Out, std::uint8_t B) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  Out.push_back(Digits[B >> 4]);
  Out.push_back(Digits[B & 0x0F]);
}

void AppendRecord(std::string &Out, std::uint16_t ByteAddr, std::uint8_t Type,
                  const std::vector<std::uint8_t> &Data) {
  const auto Count = static_cast<std::uint8_t>(Data.size());
  std::uint8_t Sum = static_cast<std::uint8_t>(Count + (ByteAddr >> 8) + (ByteAddr & 0xFF) + Type);
  Out.push_back(':');
  AppendByte(Out, Count);
  AppendByte(Out, static_cast<std::uint8_t>(ByteAddr >> 8));
  AppendByte(Out, static_cast<std::uint8_t>(ByteAddr & 0xFF));
  AppendByte(Out, Type);
  for (const std::uint8_t B : Data) {
    AppendByte(Out, B);
    Sum = static_cast<std::uint8_t>(Sum + B);
  }
  AppendByte(Out, static_cast<std::uint8_t>(-Sum));
  Out.push_back('\n');
}

} // namespace

std::string THexError::What() const {
  std::string S = File;
  if (Line > 0) {
    S += ':';
    S += std::to_string(Line);
  }
  S += ": ";
  if (Address >= 0) {
    S += "address ";
    S += Hex(static_cast<unsigned long>(Address), 4);
    S += ": ";
  }
  S += Message;
  return S;
}

bool ParseImageHex(std::string_view Text, const std::string &FileName, TFwImage &Image,
                   THexError &Error) {
  TFwImage Read;
  THexReader Reader(FileName, Read, Error);
  if (!Reader.Read(Text))
    return false;
  Image = Read;
  return true;
}

std::string ImageToHex(const TFwImage &Image) {
  // The title words go out whole, zeros included; elsewhere 0xFFFF is the
  // absence of data and is left out.
  const auto Written = [&](unsigned A) {
    return (A >= FwTitleFirst && A <= FwTitleLast) || Image[A] != FwEmptyWord;
  };
  std::string Out;
  for (unsigned Row = FwFirstAddr; Row <= FwLastAddr; Row += WordsPerRecord) {
    unsigned A = Row;
    while (A < Row + WordsPerRecord) {
      if (!Written(A)) {
        ++A;
        continue;
      }
      const unsigned First = A;
      std::vector<std::uint8_t> Data;
      for (; A < Row + WordsPerRecord && Written(A); ++A) {
        Data.push_back(static_cast<std::uint8_t>(Image[A] & 0xFF));
        Data.push_back(static_cast<std::uint8_t>(Image[A] >> 8));
      }
      AppendRecord(Out, static_cast<std::uint16_t>(2 * First), RecData, Data);
    }
  }
  AppendRecord(Out, 0, RecEof, {});
  return Out;
}
