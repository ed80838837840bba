// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The station's release and ports checked (see stationsetup.h).
#include "stationsetup.h"

#include "history.h"
#include "imagehash.h"
#include "portnames.h"
#include "releasefile.h"
#include "releaseread.h"

// Errors is only added to. A refusal puts its cause first and then the line of the station file
// that names the release, so the operator sees both places.
bool LoadStationRelease(const TStationSetup &S, const std::vector<TTrustedKey> &Keys, TStationRelease &R,
                        std::vector<std::string> &Errors) {
  // Reset first, so a station that names no release gets the built-in image with no signature, and
  // a refused one leaves nothing of an earlier call in R.
  R = TStationRelease{};
  if (S.Release.empty())
    return true;
  const std::string Named = StationError(S.Path, S.ReleaseLine, "the release named here is refused");
  std::string Bytes, Message;
  if (!ReadReleaseFile(S.Release, Bytes, Message)) {
    Errors.push_back(Message);
    Errors.push_back(Named);
    return false;
  }
  // A station sends only a release a release key signed.
  const TReleaseVerdict V =
      JudgeRelease(Bytes, S.Release, CheckSignatureOfFile(S.Release, Bytes, Keys), TSignaturePolicy::Required);
  const std::string SigPath = S.Release + ".minisig";
  // Only None returns from inside the switch. Every other verdict falls out to the shared ending,
  // which adds Named and returns false, so R is filled only with a release that was accepted.
  switch (V.Refusal) {
  case TReleaseRefusal::None:
    R.Image = V.Image;
    R.Source = S.Release;
    R.Signature = V.Signature;
    return true;
  case TReleaseRefusal::HexRefused: Errors.push_back(HexRefusalLine(V.Hex)); break;
  case TReleaseRefusal::BadSignature: Errors.push_back(SigPath + ": error: " + V.Signature.Problem); break;
  case TReleaseRefusal::NotSigned:
    Errors.push_back(S.Release + ": error: not signed (no " + SigPath +
                     " beside it): a station sends only releases signed by a release key");
    break;
  case TReleaseRefusal::CannotCheck:
    Errors.push_back(SigPath + ": error: this build cannot check signatures, and a station sends only releases "
                               "signed by a release key");
    break;
  }
  Errors.push_back(Named);
  return false;
}

bool CheckStationPorts(const TStationSetup &S, std::vector<std::string> &Errors) {
  // Errors may already hold messages of earlier checks, so success means that the list did not
  // grow, not that it is empty.
  const std::size_t Before = Errors.size();
  const std::vector<std::string> Consoles = ConsoleDevices();
  for (std::size_t I = 0; I < S.Positions.size(); ++I) {
    const TStationPosition &P = S.Positions[I];
    const std::string Device = DevicePath(P.Port);
    // The system's console is never opened.
    if (IsConsoleDevice(Device, Consoles)) {
      Errors.push_back(StationError(S.Path, P.Line, "port " + P.Port + " is the system's console: it is never used"));
      // Not compared with the ports before it, but later ports are still compared with this one.
      continue;
    }
    // Looking only at earlier positions reports a clash once, on the later line. If A1, A2 and A3
    // share one device, A2 and A3 each get one message, both naming A1.
    for (std::size_t J = 0; J < I; ++J)
      if (SameDevice(Device, DevicePath(S.Positions[J].Port))) {
        Errors.push_back(StationError(S.Path, P.Line, "port " + P.Port + " leads to the same device as " +
                                                          S.Positions[J].Port + " (position " +
                                                          S.Positions[J].Name + ")"));
        break;
      }
  }
  return Errors.size() == Before;
}

// Holds what is the same for every unit; TStationRun::Record copies it and adds the time, the
// position and the outcome. Without a signature, as for the built-in release, Signed and Signer
// stay as NewHistoryRecord made them.
THistoryRecord StationTemplate(const std::string &Program, const TStationSetup &S, const TStationRelease &R) {
  THistoryRecord T = NewHistoryRecord(Program);
  T.Firmware = ImageTitle(R.Image);
  T.Source = R.Source;
  T.ImageSha256 = ImageSha256(R.Image);
  if (R.Signature) {
    T.Signed = R.Signature->Signed();
    if (R.Signature->Signed())
      T.Signer = R.Signature->KeyId;
  }
  T.Station = S.Name;
  return T;
}
