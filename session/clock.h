// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The clock a session reads: how long an update takes, the time left, the
// server's answer times. Injected, so that tests and the web page give
// their own; TSteadyClock is the system's steady clock.
#pragma once

#include <chrono>
#include <cstdint>

class TClock {
public:
  virtual ~TClock() = default;
  // Microseconds on a clock that never goes back; only differences count.
  virtual std::int64_t NowUs() const = 0;
};

class TSteadyClock final : public TClock {
public:
  std::int64_t NowUs() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};
