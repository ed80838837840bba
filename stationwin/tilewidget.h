// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// One port's tile in the station's window: its position and port, its
// state in words beside a symbol on the state's colour, what it shows (the
// unit's identity, the progress, the reason with its fix) and what the
// operator does now. The letters grow with the tile, so that it reads from
// two metres on a bench's screen. It paints what TileWords() says, as it is.
#pragma once

#include "tileview.h"

#include <QWidget>

#include <cstdint>

class TTileWidget : public QWidget {
  Q_OBJECT

public:
  explicit TTileWidget(QWidget *Parent = nullptr);

  void Show(const TTileShown &Tile, std::uint8_t LangIdx);
  const TTileShown &Shown() const { return Tile; }
  const TTileWords &Words() const { return Said; }

  QSize sizeHint() const override { return {320, 240}; }
  QSize minimumSizeHint() const override { return {200, 150}; }

  // The colour of a tone's background and of the letters on it.
  static QColor Background(TTileTone Tone);
  static QColor Letters(TTileTone Tone);

protected:
  void paintEvent(QPaintEvent *Event) override;

private:
  TTileShown Tile;
  TTileWords Said;
};
