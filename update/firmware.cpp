// Loading a release file and counting an update's work, for xedo-update.
#include "firmware.h"

#include "ihex.h"
#include "link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

// "FILE:LINE: error: ..." from the reader's "FILE:LINE: ...".
std::string CompilerForm(const THexError &E) {
  std::string Full = E.File;
  if (E.Line > 0) {
    Full += ':';
    Full += std::to_string(E.Line);
  }
  Full += ": error: ";
  if (E.Address >= 0) {
    char Buf[48];
    std::snprintf(Buf, sizeof Buf, "address 0x%04lX: ", static_cast<unsigned long>(E.Address));
    Full += Buf;
  }
  return Full + E.Message;
}

// The link's surroundings for building a queue only: a port that opens and
// takes nothing, a ticker that never ticks, and a view that keeps the
// progress maximum.
class TQuietPort : public TComPort {
public:
  void SetDeviceName(const std::string &) override {}
  void SetDTR(bool) override {}
  void SetRTS(bool) override {}
  void Open() override { Opened = true; }
  void Close() override { Opened = false; }
  bool IsOpen() const override { return Opened; }
  void PurgeInput() override {}
  std::string ReadAll() override { return {}; }
  void WriteByte(std::uint8_t) override {}

private:
  bool Opened = false;
};

class TStillTicker : public TTicker {
public:
  void Start() override {}
  void Stop() override {}
  bool Running() const override { return false; }
};

class TRecordingView : public TWizardView {
public:
  int ProgressMax = 0;
  void RenderStep() override {}
  void SetProgressMax(int Max) override { ProgressMax = Max; }
  void SetProgressPos(int) override {}
  int SelectedPortItem() const override { return 1; }
  std::string PortItemText(int) const override { return "queue"; }
};

} // namespace

bool LoadFirmwareFile(const std::string &Path, TFwImage &Image, std::string &Message) {
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0) {
    Message = Path + ": error: cannot read the file: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(St.st_mode)) {
    Message = Path + ": error: not a regular file";
    return false;
  }
  if (static_cast<unsigned long long>(St.st_size) > MaxFirmwareFileBytes) {
    Message = Path + ": error: file too large for a release (" + std::to_string(St.st_size) + " bytes, at most " +
              std::to_string(MaxFirmwareFileBytes) + ")";
    return false;
  }
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    Message = Path + ": error: cannot read the file: " + std::strerror(errno);
    return false;
  }
  std::string Text;
  Text.reserve(static_cast<std::size_t>(St.st_size));
  char Buf[65536];
  while (In.read(Buf, sizeof Buf) || In.gcount() > 0) {
    Text.append(Buf, static_cast<std::size_t>(In.gcount()));
    // The file may have grown since it was measured.
    if (Text.size() > MaxFirmwareFileBytes) {
      Message = Path + ": error: file too large for a release (more than " + std::to_string(MaxFirmwareFileBytes) +
                " bytes)";
      return false;
    }
  }
  if (In.bad()) {
    Message = Path + ": error: cannot read the file";
    return false;
  }
  THexError Error;
  if (!ParseImageHex(Text, Path, Image, Error)) {
    Message = CompilerForm(Error);
    return false;
  }
  return true;
}

TFwFigures FirmwareFigures(const TFwImage &Image) {
  TMainState State;
  State.Step = stConnecting;
  TQuietPort Port;
  TStillTicker Ticker;
  TRecordingView View;
  TLink Link(State, Image, Port, Ticker, View);
  Link.BuildUpdateQueue();

  TFwFigures F;
  F.Title = ImageTitle(Image);
  F.ProgressSteps = View.ProgressMax;
  const std::string Queue = State.TxQueue.ToString();
  std::size_t I = 0;
  bool First = true;
  while (I < Queue.size()) {
    const auto C = static_cast<std::uint8_t>(Queue[I]);
    if (C >= qmFirstMarker) {
      ++I;
      continue;
    }
    const std::size_t Len = (C & cmdLenMask) + 1u;
    ++F.Commands;
    F.CommandBytes += Len + 1;
    // Every DataRecord but the first (a fixed record sent before the image)
    // writes one block of the image.
    if (C == cmdData) {
      if (!First)
        ++F.Blocks;
      First = false;
    }
    I += Len;
  }
  return F;
}
