// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// TStation, the update station's window, for the operator at the bench: a
// tile per port (tilewidget.h) in the order of the station file, the
// station's name and the release in use above them, the counts since the
// station started below, the language, and saving the shift. It paints
// what the run (station/stationrun.h) and each port's tile say, and
// carries the operator's few requests in; nothing of the station file can
// be changed from it.
//
// While any port is reprogramming a server the window is protected as the
// wizard's is, by the wizard's guard (wizard/updateguard.h): closing asks
// first (in the language chosen; "No" is the default and Escape's answer;
// the question does not hold up the ports and goes when no port is
// reprogramming any more), a request to end (SIGINT, SIGTERM, SIGHUP) waits
// for the units being reprogrammed and a second one does not, and the
// computer is kept from sleeping. Closing stops the station as a stop
// request does: the ports stop between units, and "Yes" (or a second
// signal) stops the ones reprogramming too; the window closes once every
// port has stopped.
#pragma once

#include "stationrun.h"
#include "stationsetup.h"

#include "updateguard.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class TTileWidget;

class TStation : public QWidget {
  Q_OBJECT

public:
  TStation(TStationRun &Run, const TStationRelease &Release, std::uint8_t LangIdx, QWidget *Parent = nullptr);
  ~TStation() override;

  std::uint8_t Language() const { return LangIdx; }
  void SetLanguage(std::uint8_t LangIdx);
  // A request to end by the signal Signal.
  void EndRequested(int Signal);
  // Saves the shift to Path (the format by its extension); false with
  // Error saying why. What the "Save shift…" button does once a file is
  // chosen.
  bool SaveShiftTo(const QString &Path, QString &Error);

  const std::vector<TTileWidget *> &Tiles() const { return TileList; }
  // The question before closing, while it shows; else nullptr.
  QMessageBox *Question() const;
  // What protects the units being reprogrammed: the question, the sleep lock.
  const TUpdateGuard &Guard() const { return *Protection; }

protected:
  void closeEvent(QCloseEvent *Event) override;

private:
  void Paint();
  void PaintTile(int Index);
  void PaintCounts();
  void ChooseShiftFile();
  void CloseWhenStopped();

  TStationRun &Run;
  const TStationRelease &Release;
  std::uint8_t LangIdx;
  QLabel *TitleTxt = nullptr;
  QLabel *ReleaseTxt = nullptr;
  QLabel *LangTxt = nullptr;
  QComboBox *LangCombo = nullptr;
  QLabel *CountsTxt = nullptr;
  QLabel *SavedTxt = nullptr;
  QPushButton *SaveBut = nullptr;
  std::vector<TTileWidget *> TileList;
  TUpdateGuard *Protection = nullptr;
  bool Closing = false;   // stopping to close; the window closes once all ports have stopped
  bool MayClose = false;  // every port has stopped: the next close goes through
};
