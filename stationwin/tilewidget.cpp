// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Painting a station tile (see tilewidget.h).
#include "tilewidget.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QFont TileFont(int PixelSize, bool Bold) {
  QFont Font;
  Font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Arial")});
  Font.setStyleHint(QFont::SansSerif);
  Font.setPixelSize(std::max(8, PixelSize));
  Font.setBold(Bold);
  return Font;
}

// Draws Text in Box from the top (or the bottom): at PixelSize if it fits
// on one line, a little smaller if that makes it fit, else wrapped at
// PixelSize; the words stay whole and large. Returns the height used.
qreal DrawFitted(QPainter &P, const QRectF &Box, const QString &Text, int PixelSize, bool Bold, Qt::Alignment Align) {
  int Size = PixelSize;
  const int Least = std::max(8, PixelSize * 85 / 100);
  while (Size > Least && QFontMetricsF(TileFont(Size, Bold)).horizontalAdvance(Text) > Box.width())
    --Size;
  if (QFontMetricsF(TileFont(Size, Bold)).horizontalAdvance(Text) > Box.width())
    Size = PixelSize;
  P.setFont(TileFont(Size, Bold));
  const QRectF Used = P.boundingRect(Box, static_cast<int>(Align | Qt::TextWordWrap), Text);
  P.drawText(Box, static_cast<int>(Align | Qt::TextWordWrap), Text);
  return std::min(Used.height(), Box.height());
}

// Draws Text wrapped in Box, at PixelSize or smaller, down to half of it,
// until all of it fits the box's height: no line is cut off.
void DrawWrappedToFit(QPainter &P, const QRectF &Box, const QString &Text, int PixelSize) {
  const int Flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  int Size = PixelSize;
  for (const int Least = std::max(8, PixelSize / 2); Size > Least; --Size) {
    P.setFont(TileFont(Size, false));
    if (P.boundingRect(Box, Flags, Text).height() <= Box.height())
      break;
  }
  P.setFont(TileFont(Size, false));
  P.drawText(Box, Flags, Text);
}

} // namespace

TTileWidget::TTileWidget(QWidget *Parent) : QWidget(Parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Show(Tile, 0);
}

QColor TTileWidget::Background(TTileTone Tone) {
  switch (Tone) {
  case TTileTone::Waiting: return QColor(0xDD, 0xE3, 0xEA);
  case TTileTone::Busy: return QColor(0xF2, 0xB7, 0x05);
  case TTileTone::Good: return QColor(0x1E, 0x7B, 0x34);
  case TTileTone::Bad: return QColor(0xB7, 0x1C, 0x1C);
  case TTileTone::Problem: return QColor(0x6A, 0x3D, 0x9A);
  case TTileTone::Off: return QColor(0x55, 0x55, 0x55);
  }
  return Qt::lightGray;
}

QColor TTileWidget::Letters(TTileTone Tone) {
  return Tone == TTileTone::Waiting || Tone == TTileTone::Busy ? QColor(0x11, 0x11, 0x11) : QColor(Qt::white);
}

void TTileWidget::Show(const TTileShown &NewTile, std::uint8_t LangIdx) {
  TTileWords NewWords = TileWords(NewTile, LangIdx);
  const bool Same = NewTile == Tile && NewWords.Headline == Said.Headline && NewWords.Detail == Said.Detail &&
                    NewWords.Hint == Said.Hint;
  Tile = NewTile;
  Said = std::move(NewWords);
  if (Same)
    return;
  // What a screen reader says of the tile: the same words as on it.
  setAccessibleName(QString::fromStdString(Tile.Position + " " + Said.Headline));
  setAccessibleDescription(QString::fromStdString(Said.Detail + "\n" + Said.Hint));
  update();
}

void TTileWidget::paintEvent(QPaintEvent *) {
  QPainter P(this);
  P.setRenderHint(QPainter::Antialiasing);
  const QRectF Box = QRectF(rect()).adjusted(4, 4, -4, -4);
  const QColor Back = Background(Said.Tone), Ink = Letters(Said.Tone);
  QPainterPath Path;
  Path.addRoundedRect(Box, 10, 10);
  P.fillPath(Path, Back);
  P.setPen(QPen(Back.darker(140), 2));
  P.drawPath(Path);

  const qreal H = Box.height(), W = Box.width();
  const qreal Pad = std::max<qreal>(8, W * 0.04);
  const QRectF In = Box.adjusted(Pad, Pad * 0.7, -Pad, -Pad * 0.7);
  // The letters follow the tile's height, and narrow tiles keep them within
  // their width.
  const int Unit = static_cast<int>(std::min(H / 10.0, W / 14.0));
  P.setPen(Ink);

  // The position, large, and its port beside it.
  const QFont PosFont = TileFont(Unit * 2, true);
  P.setFont(PosFont);
  const QRectF PosBox(In.left(), In.top(), In.width(), Unit * 2.4);
  P.drawText(PosBox, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(Tile.Position));
  const qreal PosWidth = QFontMetricsF(PosFont).horizontalAdvance(QString::fromStdString(Tile.Position));
  P.setFont(TileFont(static_cast<int>(Unit * 0.8), false));
  const QRectF PortBox = PosBox.adjusted(PosWidth + Unit, 0, 0, 0);
  P.drawText(PortBox, Qt::AlignRight | Qt::AlignVCenter,
             QFontMetricsF(P.font()).elidedText(QString::fromStdString(Tile.Port), Qt::ElideMiddle, PortBox.width()));

  // The state: a symbol and its words, on two lines when one is too narrow.
  qreal Y = PosBox.bottom() + Unit * 0.2;
  const QRectF StateBox(In.left(), Y, In.width(), Unit * 3.6);
  Y += DrawFitted(P, StateBox, QString::fromStdString(Said.Symbol + "  " + Said.Headline),
                  static_cast<int>(Unit * 1.5), true, Qt::AlignLeft | Qt::AlignTop) +
       Unit * 0.3;

  // Reprogramming: a bar of the share done.
  if (Tile.State == TPortState::Updating) {
    const QRectF Bar(In.left(), Y, In.width(), Unit * 0.7);
    P.setPen(QPen(Ink, 1.5));
    P.setBrush(Qt::NoBrush);
    P.drawRoundedRect(Bar, 4, 4);
    const qreal Done = Bar.width() * std::clamp(Tile.Percent, 0, 100) / 100.0;
    if (Done > 0)
      P.fillRect(QRectF(Bar.left(), Bar.top(), Done, Bar.height()), Ink);
    Y = Bar.bottom() + Unit * 0.3;
  }

  // What to do, at the bottom (two lines at most), and what it shows between.
  P.setPen(Ink);
  const QRectF HintArea(In.left(), In.bottom() - Unit * 2.2, In.width(), Unit * 2.2);
  const QString Hint = QString::fromStdString(Said.Hint);
  P.setFont(TileFont(static_cast<int>(Unit * 0.85), true));
  const qreal HintHeight = std::min(HintArea.height(),
                                    P.boundingRect(HintArea, Qt::AlignLeft | Qt::TextWordWrap, Hint).height());
  DrawFitted(P, QRectF(In.left(), In.bottom() - HintHeight - 1, In.width(), HintHeight + 1), Hint,
             static_cast<int>(Unit * 0.85), true, Qt::AlignLeft | Qt::AlignBottom);
  const QRectF DetailBox(In.left(), Y, In.width(), In.bottom() - HintHeight - Unit * 0.3 - Y);
  DrawWrappedToFit(P, DetailBox, QString::fromStdString(Said.Detail), Unit);
}
