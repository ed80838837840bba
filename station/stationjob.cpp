// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// One station port on a thread of its own (see stationjob.h).
#include "stationjob.h"

// ------------------------------------------------------ the engine's side

TStationEngine::TStationEngine(const TFwImage &FwImage, TStationPosition Position, TPortTimes PortTimes,
                               std::uint8_t Lang)
    : Image(FwImage), Where(std::move(Position)), Times(PortTimes), LangIdx(Lang), Due(this) {
  Due.setSingleShot(true);
  Due.setTimerType(Qt::PreciseTimer);
  connect(&Due, &QTimer::timeout, this, &TStationEngine::Wake);
}

TStationEngine::~TStationEngine() = default;

void TStationEngine::Start() {
  Live = std::make_unique<TLiveLink>(Image);
  // The position in every line of the trace: several ports run at once.
  Live->SetTraceLabel(QString::fromStdString(Where.Name));
  Port = std::make_unique<TStationPort>(Live->Session(), Clock, Where, Relay, Times);
  Port->SetLanguage(LangIdx);
  // The session's events go to the port; after each, the next wake-up.
  connect(Live.get(), &TLiveLink::StepChanged, this, [this](int Step) {
    Port->StepShown(static_cast<std::uint8_t>(Step));
    Schedule();
  });
  connect(Live.get(), &TLiveLink::ViewChanged, this, [this] { Port->ViewChanged(); });
  connect(Live.get(), &TLiveLink::Finished, this, [this](const TOutcome &Outcome) {
    Port->Ended(Outcome);
    Schedule();
  });
  emit TileChanged(Port->Tile());
  Schedule();
}

void TStationEngine::Schedule() {
  if (!Port)
    return;
  const std::int64_t At = Port->NextDueUs();
  if (At < 0) {
    Due.stop();
    return;
  }
  const std::int64_t InMs = std::max<std::int64_t>(0, (At - Clock.NowUs() + 999) / 1000);
  Due.start(static_cast<int>(std::min<std::int64_t>(InMs, 24 * 3600 * 1000)));
}

void TStationEngine::Wake() {
  if (!Port)
    return;
  Port->Poll();
  Schedule();
}

void TStationEngine::Stop(const std::string &Why) {
  if (!Port)
    return;
  Port->Stop(Why);
  Schedule();
}

void TStationEngine::StopNow(const std::string &Why) {
  if (!Port)
    return;
  Port->StopNow(Why);
  Schedule();
}

void TStationEngine::SetLanguage(std::uint8_t Lang) {
  LangIdx = Lang;
  if (Port)
    Port->SetLanguage(Lang);
}

void TStationEngine::Shut() {
  Due.stop();
  // The session tells its end no more: its Qt runtime goes first, then the
  // port's loop that it told.
  if (Live)
    Live->disconnect(this);
  Live.reset();
  Port.reset();
}

// ------------------------------------------------------- the main side

TStationJob::TStationJob(const TFwImage &Image, const TStationPosition &Position, TPortTimes Times,
                         std::uint8_t LangIdx)
    : Where(Position) {
  qRegisterMetaType<TTileShown>();
  qRegisterMetaType<TOutcome>();
  qRegisterMetaType<std::string>();
  Shown.Position = Where.Name;
  Shown.Port = Where.Port;
  Engine = new TStationEngine(Image, Where, Times, LangIdx);
  Thread.setObjectName(QStringLiteral("xedo-station-port"));
  Engine->moveToThread(&Thread);
  connect(
      Engine, &TStationEngine::TileChanged, this,
      [this](const TTileShown &Tile) {
        Shown = Tile;
        emit TileChanged();
      },
      Qt::QueuedConnection);
  connect(Engine, &TStationEngine::UnitEnded, this, &TStationJob::UnitEnded, Qt::QueuedConnection);
  connect(Engine, &TStationEngine::ProgrammingBegan, this, &TStationJob::ProgrammingBegan, Qt::QueuedConnection);
  connect(Engine, &TStationEngine::TakenAway, this, &TStationJob::TakenAway, Qt::QueuedConnection);
}

TStationJob::~TStationJob() {
  if (Thread.isRunning()) {
    // The port ends on its own thread (its timers, port and socket belong
    // there), then the thread; nothing of the job outlives it.
    QMetaObject::invokeMethod(Engine, &TStationEngine::Shut, Qt::BlockingQueuedConnection);
    Thread.quit();
    Thread.wait();
  }
  delete Engine;
}

void TStationJob::Start() {
  Thread.start();
  QMetaObject::invokeMethod(Engine, &TStationEngine::Start, Qt::QueuedConnection);
}

void TStationJob::Stop(const std::string &Why) {
  QMetaObject::invokeMethod(Engine, [E = Engine, Why] { E->Stop(Why); }, Qt::QueuedConnection);
}

void TStationJob::StopNow(const std::string &Why) {
  QMetaObject::invokeMethod(Engine, [E = Engine, Why] { E->StopNow(Why); }, Qt::QueuedConnection);
}

void TStationJob::SetLanguage(std::uint8_t LangIdx) {
  QMetaObject::invokeMethod(Engine, [E = Engine, LangIdx] { E->SetLanguage(LangIdx); }, Qt::QueuedConnection);
}
