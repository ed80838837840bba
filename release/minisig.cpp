// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Reading minisign's key and signature files, and checking a release file
// against its signature.
#include "minisig.h"

#include "sigcrypto.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

// Decides whether a release file's bytes carry a valid signature by one of the keys passed in.
// CheckSignatureOfFile finds and reads the signature file and hands its text to CheckSignature,
// which parses it, looks up the key by its id, verifies the file's signature and last the one over
// the trusted comment. The first step that fails settles the result. Parsing only splits and
// measures the text; nothing it yields is proven until both verifications hold.
constexpr std::string_view UntrustedPrefix = "untrusted comment: ";
constexpr std::string_view TrustedPrefix = "trusted comment: ";

int Base64Value(char C) {
  if (C >= 'A' && C <= 'Z')
    return C - 'A';
  if (C >= 'a' && C <= 'z')
    return C - 'a' + 26;
  if (C >= '0' && C <= '9')
    return C - '0' + 52;
  if (C == '+')
    return 62;
  if (C == '/')
    return 63;
  return -1;
}

// Standard base64 with its padding, nothing else on the line: minisign
// writes exactly that.
bool DecodeBase64(std::string_view Text, std::vector<std::uint8_t> &Out) {
  Out.clear();
  if (Text.empty() || Text.size() % 4 != 0)
    return false;
  std::size_t Pad = 0;
  // At most two '=' count as padding; a third stays in the text and is refused by Base64Value. The
  // size check above guarantees at least four characters here.
  while (Pad < 2 && Text[Text.size() - 1 - Pad] == '=')
    ++Pad;
  std::uint32_t Bits = 0;
  int Count = 0;
  for (std::size_t I = 0; I < Text.size() - Pad; ++I) {
    const int V = Base64Value(Text[I]);
    if (V < 0)
      return false;
    Bits = (Bits << 6) | static_cast<std::uint32_t>(V);
    if (++Count == 4) {
      Out.push_back(static_cast<std::uint8_t>(Bits >> 16));
      Out.push_back(static_cast<std::uint8_t>(Bits >> 8));
      Out.push_back(static_cast<std::uint8_t>(Bits));
      Bits = 0;
      Count = 0;
    }
  }
  // The last group: 2 characters give 1 byte, 3 give 2; the unused bits are 0.
  if (Count == 2) {
    // Two digits carry 12 bits, of which the low 4 must be zero: "QQ==" gives 0x410 and the byte
    // 0x41, while "QR==" gives 0x411 and is refused, so no two texts decode to the same bytes.
    if (Bits & 0xF)
      return false;
    Out.push_back(static_cast<std::uint8_t>(Bits >> 4));
  } else if (Count == 3) {
    if (Bits & 0x3)
      return false;
    Out.push_back(static_cast<std::uint8_t>(Bits >> 10));
    Out.push_back(static_cast<std::uint8_t>(Bits >> 2));
  } else if (Count != 0) {
    return false;
  }
  return true;
}

// The text's lines without their ends (LF or CR LF).
std::vector<std::string_view> Lines(std::string_view Text) {
  std::vector<std::string_view> Out;
  while (!Text.empty()) {
    const std::size_t End = Text.find('\n');
    std::string_view Line = Text.substr(0, End);
    if (!Line.empty() && Line.back() == '\r')
      Line.remove_suffix(1);
    Out.push_back(Line);
    // Without a newline End is npos, and End + 1 would wrap to 0: nothing would be removed and the
    // loop would not end.
    if (End == std::string_view::npos)
      break;
    Text.remove_prefix(End + 1);
  }
  return Out;
}

// N comes from the destination, so the caller must first make sure that From has that many bytes;
// the parsers do so by testing Raw's size.
template <std::size_t N> void Copy(std::array<std::uint8_t, N> &To, const std::uint8_t *From) {
  std::memcpy(To.data(), From, N);
}

// The pointer leads into Keys and holds only while that vector is unchanged. With a repeated id
// the first entry wins.
const TTrustedKey *FindKey(const std::vector<TTrustedKey> &Keys, const TKeyId &Id) {
  for (const TTrustedKey &K : Keys)
    if (K.Id == Id)
      return &K;
  return nullptr;
}

// Signer and TrustedComment stay empty, so a refused signature does not pass on a name or comment
// that was not proven.
TSignatureCheck Bad(TSignatureProblem Kind, std::string Problem, std::string KeyId = {}) {
  TSignatureCheck C;
  C.State = TSignatureState::Bad;
  C.ProblemKind = Kind;
  C.Problem = std::move(Problem);
  C.KeyId = std::move(KeyId);
  return C;
}

} // namespace

bool ParsePublicKey(std::string_view Base64, const std::string &Name, TTrustedKey &Key, std::string &Error) {
  std::vector<std::uint8_t> Raw;
  // 2 bytes of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below. Key is
  // written only after both checks, so a failure leaves it as it was.
  if (!DecodeBase64(Base64, Raw) || Raw.size() != 2 + 8 + 32) {
    Error = "not a minisign public key (base64 of 42 bytes)";
    return false;
  }
  if (Raw[0] != 'E' || Raw[1] != 'd') {
    Error = "not an Ed25519 key";
    return false;
  }
  Key.Name = Name;
  Copy(Key.Id, Raw.data() + 2);
  Copy(Key.PublicKey, Raw.data() + 10);
  return true;
}

std::string KeyIdText(const TKeyId &Id) {
  std::string S;
  char Buf[4];
  for (std::size_t I = Id.size(); I-- > 0;) {
    std::snprintf(Buf, sizeof Buf, "%02X", Id[I]);
    S += Buf;
  }
  return S;
}

// Fields are filled as the lines are read, so after a false return Sig may be half written and
// must not be used.
bool ParseMinisig(std::string_view Text, TMinisig &Sig, std::string &Error) {
  if (Text.size() > MaxMinisigBytes) {
    Error = "too large for a signature (" + std::to_string(Text.size()) + " bytes)";
    return false;
  }
  std::vector<std::string_view> L = Lines(Text);
  while (!L.empty() && L.back().empty())
    L.pop_back();
  if (L.size() != 4) {
    Error = L.size() < 4 ? "incomplete: a signature has four lines, this one " + std::to_string(L.size())
                         : "more than the four lines of a signature";
    return false;
  }
  if (L[0].substr(0, UntrustedPrefix.size()) != UntrustedPrefix) {
    Error = "line 1 is not \"untrusted comment: ...\"";
    return false;
  }
  std::vector<std::uint8_t> Raw;
  if (!DecodeBase64(L[1], Raw) || Raw.size() != 2 + 8 + 64) {
    Error = "line 2 is not a signature (base64 of 74 bytes)";
    return false;
  }
  if (Raw[0] != 'E' || (Raw[1] != 'd' && Raw[1] != 'D')) {
    Error = "line 2: not an Ed25519 signature";
    return false;
  }
  Sig.Prehashed = Raw[1] == 'D';
  Copy(Sig.KeyId, Raw.data() + 2);
  Copy(Sig.Signature, Raw.data() + 10);
  if (L[2].substr(0, TrustedPrefix.size()) != TrustedPrefix) {
    Error = "line 3 is not \"trusted comment: ...\"";
    return false;
  }
  Sig.TrustedComment = std::string(L[2].substr(TrustedPrefix.size()));
  if (!DecodeBase64(L[3], Raw) || Raw.size() != 64) {
    Error = "line 4 is not a signature of the trusted comment (base64 of 64 bytes)";
    return false;
  }
  Copy(Sig.GlobalSignature, Raw.data());
  return true;
}

const char *SignatureStateName(TSignatureState State) {
  switch (State) {
  case TSignatureState::None: return "none";
  case TSignatureState::Verified: return "verified";
  case TSignatureState::Unchecked: return "unchecked";
  case TSignatureState::Bad: break;
  }
  return "bad";
}

TSignatureCheck CheckSignature(std::string_view Data, const std::string *SigText,
                               const std::vector<TTrustedKey> &Keys) {
  if (!SigText)
    return {};
  TMinisig Sig;
  std::string Error;
  if (!ParseMinisig(*SigText, Sig, Error))
    return Bad(TSignatureProblem::Malformed, "malformed signature: " + Error);
  const std::string Id = KeyIdText(Sig.KeyId);
  const TTrustedKey *Key = FindKey(Keys, Sig.KeyId);
  if (!Key)
    return Bad(TSignatureProblem::UnknownKey, "signed by key " + Id + ", which is not a key this program trusts",
               Id);

  TSignatureCheck C;
  C.KeyId = Id;
  C.Signer = Key->Name;
  C.TrustedComment = Sig.TrustedComment;
  // Format and key id are judged before this, so a malformed signature or an unknown key is Bad
  // even in a build without the arithmetic.
  if (!SigCrypto::Available()) {
    C.State = TSignatureState::Unchecked;
    return C;
  }

  const auto *Bytes = reinterpret_cast<const std::uint8_t *>(Data.data());
  bool Good;
  if (Sig.Prehashed) {
    std::array<std::uint8_t, 64> Hash;
    // If hashing fails, && skips the verification, so an unfilled Hash is not read.
    Good = SigCrypto::Blake2b512(Bytes, Data.size(), Hash) &&
           SigCrypto::VerifyEd25519(Sig.Signature, Hash.data(), Hash.size(), Key->PublicKey);
  } else {
    Good = SigCrypto::VerifyEd25519(Sig.Signature, Bytes, Data.size(), Key->PublicKey);
  }
  if (!Good)
    return Bad(TSignatureProblem::Mismatch,
               "the signature by key " + Id + " does not match the file: the file was changed after it was "
               "signed, or the signature is not by that key",
               Id);
  // The trusted comment is signed together with the file's signature.
  std::string Signed(reinterpret_cast<const char *>(Sig.Signature.data()), Sig.Signature.size());
  Signed += Sig.TrustedComment;
  // This signature covers the first one too, so a comment copied from another signature by the
  // same key fails here.
  if (!SigCrypto::VerifyEd25519(Sig.GlobalSignature, reinterpret_cast<const std::uint8_t *>(Signed.data()),
                                Signed.size(), Key->PublicKey))
    return Bad(TSignatureProblem::CommentChanged,
               "the trusted comment of the signature by key " + Id + " was changed after signing", Id);
  C.State = TSignatureState::Verified;
  return C;
}

TSignatureCheck CheckSignatureOfFile(const std::string &Path, std::string_view Data,
                                     const std::vector<TTrustedKey> &Keys) {
  const std::string SigPath = Path + ".minisig";
  TSignatureCheck C;
  struct stat St;
  if (::stat(SigPath.c_str(), &St) != 0) {
    // ENOENT alone means not signed; other failures, such as a directory that may not be searched,
    // are Bad rather than taken for an unsigned file.
    if (errno == ENOENT)
      return C;
    C = Bad(TSignatureProblem::Unreadable, std::string("cannot read the signature: ") + std::strerror(errno));
  } else if (!S_ISREG(St.st_mode)) {
    C = Bad(TSignatureProblem::Unreadable, "the signature is not a regular file");
  } else if (static_cast<unsigned long long>(St.st_size) > MaxMinisigBytes) {
    C = Bad(TSignatureProblem::Malformed,
            "too large for a signature (" + std::to_string(St.st_size) + " bytes)");
  } else {
    std::ifstream In(SigPath, std::ios::binary);
    // One byte beyond the limit: if the file has grown since stat, 8193 bytes arrive and
    // ParseMinisig refuses them as too large instead of judging a cut text.
    std::string Text(MaxMinisigBytes + 1, '\0');
    In.read(Text.data(), static_cast<std::streamsize>(Text.size()));
    Text.resize(static_cast<std::size_t>(In.gcount()));
    // A file shorter than the buffer sets the fail and end flags but not bad, so bad() is what
    // tells a real read error.
    if (!In.is_open() || In.bad())
      C = Bad(TSignatureProblem::Unreadable, "cannot read the signature");
    else
      C = CheckSignature(Data, &Text, Keys);
  }
  // Set last, because the branches above replace C as a whole.
  C.SigPath = SigPath;
  return C;
}

std::string SignatureWords(const TSignatureCheck &C) {
  switch (C.State) {
  case TSignatureState::None:
    return "not signed";
  case TSignatureState::Verified:
    return "signed by " + EscapedText(C.Signer) + ", key " + C.KeyId + ": \"" + EscapedText(C.TrustedComment) +
           "\"";
  case TSignatureState::Unchecked:
    return "signature not checked: this build cannot check signatures (key " + C.KeyId + ", " +
           EscapedText(C.Signer) + ")";
  case TSignatureState::Bad:
    break;
  }
  // Problem needs no escaping: it is built from fixed words, counts, hex key ids and system
  // messages, without text from the signature file.
  return C.Problem;
}
