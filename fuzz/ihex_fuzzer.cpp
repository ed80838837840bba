// libFuzzer entry for the Intel HEX reader, which reads release files that
// users hand to xedo-update --firmware. For every input:
//   - a refused file names the file and a line (1 or more) and leaves the
//     image untouched;
//   - an accepted file gives a valid image: a terminated title, only 14-bit
//     or empty program words, and one that writes back and reads back to
//     the same image;
//   - nothing crashes (ASan, UBSan), hangs (libFuzzer's -timeout) or takes
//     memory without bound (-malloc_limit_mb, set by scripts/fuzz.sh).
// A broken rule stops the fuzzer with the input kept as a finding.
//
//   ihex_fuzzer CORPUS...       fuzz (libFuzzer flags apply)
//   ihex_fuzzer FILE            replay one input
#include "fwimage.h"
#include "ihex.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

const char *const FileName = "fuzz/input.hex";

[[noreturn]] void Broken(const char *Rule, const std::string &Detail) {
  std::fprintf(stderr, "HEX reader rule broken: %s: %s\n", Rule, Detail.c_str());
  __builtin_trap();
}

bool SameImage(const TFwImage &A, const TFwImage &B) { return A.Words == B.Words; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string_view Text(reinterpret_cast<const char *>(Data), Size);

  // A marked image: a refused file must leave every word as it was.
  TFwImage Image;
  Image.Words.fill(0x5A5A);
  const TFwImage Before = Image;
  THexError Error;
  if (!ParseImageHex(Text, FileName, Image, Error)) {
    const std::string What = Error.What();
    if (Error.File != FileName || Error.Line < 1)
      Broken("a refusal names the file and a line", What);
    if (What.rfind(std::string(FileName) + ":" + std::to_string(Error.Line) + ": ", 0) != 0)
      Broken("the message starts with file:line", What);
    if (Error.Message.empty())
      Broken("a refusal says why", What);
    if (!SameImage(Image, Before))
      Broken("a refused file leaves the image untouched", What);
    return 0;
  }

  // Accepted: a valid image that round-trips through the writer.
  bool Terminated = false;
  for (unsigned A = FwTitleFirst; A <= FwTitleLast && !Terminated; ++A)
    Terminated = (Image[A] & 0x00FF) == 0 || (Image[A] & 0xFF00) == 0;
  if (!Terminated)
    Broken("an accepted title is terminated", ImageTitle(Image));
  for (unsigned A = FwProgFirst; A <= FwProgLast; ++A)
    if (Image[A] > FwMaxProgWord && Image[A] != FwEmptyWord)
      Broken("accepted program words are 14-bit or empty", std::to_string(A));
  const std::string Written = ImageToHex(Image);
  TFwImage Again;
  THexError AgainError;
  if (!ParseImageHex(Written, "rewritten.hex", Again, AgainError))
    Broken("an accepted image writes back to a readable file", AgainError.What());
  // The writer leaves 0xFFFF words out; the title words go out whole.
  if (!SameImage(Again, Image))
    Broken("an accepted image reads back the same", "round trip differs");
  return 0;
}
