// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-update: the wizard's update from the command line, on one port, on
// many ports at once, or on the first server a scan finds. The same link
// engine, serial layer, firmware and failure reasons as the wizard; no
// window. See --help, and the manual page packaging/xedo-update.1.
#include "cliopts.h"
#include "firmware.h"
#include "history.h"
#include "imagehash.h"
#include "historyview.h"
#include "portlist.h"
#include "portnames.h"
#include "releasekeys.h"
#include "console.h"
#include "eventloop.h"
#include "stationmain.h"
#include "stoprequests.h"
#include "updaterun.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// An exception that leaves a handler is reported, and the run goes on: the
// link's own failures never get here.
class TCliApplication : public QCoreApplication {
public:
  using QCoreApplication::QCoreApplication;
  bool notify(QObject *Receiver, QEvent *Event) override {
    try {
      return QCoreApplication::notify(Receiver, Event);
    } catch (const std::exception &E) {
      std::fprintf(stderr, "xedo-update: internal error: %s\n", E.what());
    } catch (...) {
      std::fprintf(stderr, "xedo-update: internal error\n");
    }
    return false;
  }
};

int ShowInfo(const TFwImage &Image, const std::string &Source, const std::optional<TSignatureCheck> &Signature,
             bool Json) {
  const TFwFigures F = FirmwareFigures(Image);
  // Two characters of 11 bits (8N2) for every byte: the byte and its answer.
  const double WireSeconds = static_cast<double>(F.CommandBytes) * 2 * 11 / 9600;
  if (Json) {
    QJsonObject O;
    O.insert(QStringLiteral("firmware"), QString::fromStdString(F.Title));
    O.insert(QStringLiteral("source"), QString::fromStdString(Source));
    O.insert(QStringLiteral("blocks"), F.Blocks);
    O.insert(QStringLiteral("commands"), static_cast<qint64>(F.Commands));
    O.insert(QStringLiteral("bytes"), static_cast<qint64>(F.CommandBytes));
    O.insert(QStringLiteral("progress_steps"), F.ProgressSteps);
    O.insert(QStringLiteral("wire_seconds"), static_cast<qint64>(WireSeconds + 0.5));
    O.insert(QStringLiteral("image_sha256"), QString::fromStdString(ImageSha256(Image)));
    if (Signature) {
      O.insert(QStringLiteral("signed"), Signature->Signed());
      O.insert(QStringLiteral("signature"), QString::fromLatin1(SignatureStateName(Signature->State)));
      if (Signature->Signed()) {
        O.insert(QStringLiteral("signer"), QString::fromStdString(Signature->KeyId));
        O.insert(QStringLiteral("signer_name"), QString::fromStdString(EscapedText(Signature->Signer)));
        O.insert(QStringLiteral("trusted_comment"), QString::fromStdString(EscapedText(Signature->TrustedComment)));
      }
    }
    std::printf("%s\n", QJsonDocument(O).toJson(QJsonDocument::Compact).constData());
    return 0;
  }
  std::printf("firmware:        %s\n", F.Title.c_str());
  std::printf("source:          %s\n", Source.c_str());
  if (Signature)
    std::printf("signature:       %s\n", SignatureWords(*Signature).c_str());
  std::printf("blocks:          %d (four words each, written, then verified)\n", F.Blocks);
  std::printf("commands:        %zu\n", F.Commands);
  std::printf("bytes to send:   %zu (commands with their checksums)\n", F.CommandBytes);
  std::printf("progress steps:  %d\n", F.ProgressSteps);
  std::printf("time on the line: about %.0f s at 9600 baud\n", WireSeconds);
  std::printf("image SHA-256:   %s\n", ImageSha256(Image).c_str());
  return 0;
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<std::string> Args(Argv + (Argc > 0 ? 1 : 0), Argv + (Argc > 0 ? Argc : 0));
  TCliOptions Opt;
  std::string Error;
  if (!ParseCliOptions(Args, Opt, Error)) {
    std::fprintf(stderr, "xedo-update: %s\nTry 'xedo-update --help'.\n", Error.c_str());
    return ExitUsage;
  }
  if (Opt.Mode == TCliOptions::TMode::Help) {
    std::fputs(CliUsage, stdout);
    return 0;
  }
  if (Opt.Mode == TCliOptions::TMode::Version) {
    std::printf("xedo-update %s, built-in firmware: %s\n", XEDO_VERSION, ImageTitle().c_str());
    return 0;
  }

  // The firmware first: a file that fails its check stops the program before
  // any port is opened.
  // So does a signature that does not hold, and with --require-signed a
  // file not signed.
  TFwImage Image = FwImage;
  std::string Source = "built-in";
  std::optional<TSignatureCheck> Signature;
  if (!Opt.Firmware.empty()) {
    std::string Message;
    TReleaseVerdict Verdict;
    const TSignaturePolicy Policy = Opt.RequireSigned ? TSignaturePolicy::Required : TSignaturePolicy::Optional;
    if (!LoadFirmwareFile(Opt.Firmware, Policy, ReleaseKeys(), Verdict, Message)) {
      std::fprintf(stderr, "%s\n", Message.c_str());
      return ExitUsage;
    }
    Image = Verdict.Image;
    Source = Opt.Firmware;
    Signature = Verdict.Signature;
    if (!Message.empty())
      std::fprintf(stderr, "xedo-update: %s\n", Message.c_str());
  }

  // As in the wizard: the loop that answers the server's one-byte exchange
  // sooner.
  ChooseEventLoop();
  TCliApplication App(Argc, Argv);

  if (Opt.Mode == TCliOptions::TMode::List)
    return ListPorts(Opt.Json, stdout, stderr);
  if (Opt.Mode == TCliOptions::TMode::Info)
    return ShowInfo(Image, Source, Signature, Opt.Json);
  if (Opt.Mode == TCliOptions::TMode::History)
    return PrintHistory(THistory(), Opt.Since.empty() ? std::nullopt : ParseHistoryTime(QString::fromStdString(Opt.Since)),
                        Opt.Json, stdout, stderr);

  KeepOnWhenReaderGoes();
  if (!Opt.Station.empty())
    return RunStation(Opt);

  const std::vector<std::string> ScanList = Opt.Ports.empty() ? ScanPortList() : std::vector<std::string>{};

  const TReporter::TStyle Style = Opt.Json                  ? TReporter::TStyle::Json
                                  : IsRedrawTerminal(stdout) ? TReporter::TStyle::Terminal
                                                            : TReporter::TStyle::Plain;
  TUpdateRun Run(Image, Source, Opt.Ports, ScanList, Style, Opt.Quiet);
  if (Signature)
    Run.SetFirmwareSignature(*Signature);
  if (!Opt.NoHistory && !THistory::OffByEnvironment()) {
    THistoryRecord Template = NewHistoryRecord("xedo-update");
    Template.Firmware = ImageTitle(Image);
    Template.Source = Source;
    Template.ImageSha256 = ImageSha256(Image);
    // A release file says whether a known key signed it; the built-in
    // firmware was not checked (null).
    if (Signature) {
      Template.Signed = Signature->Signed();
      if (Signature->Signed())
        Template.Signer = Signature->KeyId;
    }
    Run.SetHistory(std::make_unique<THistory>(), std::move(Template));
  }
  // The one place where stop requests (Ctrl+C, SIGTERM, the console closed,
  // ...) reach the run.
  TStopRequests Signals;
  QObject::connect(&Signals, &TStopRequests::received, &Run, &TUpdateRun::OnStopSignal);
  if (!Signals.Ok())
    std::fputs("xedo-update: cannot watch for Ctrl+C; stopping with it is not safe now\n", stderr);
  QObject::connect(&Run, &TUpdateRun::Done, &App, [](int Code) { QCoreApplication::exit(Code); });
  Run.Start();
  return App.exec();
}
