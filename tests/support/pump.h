// Test helpers: pump the UI thread until a condition holds, with a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/rtl/dispatcher.h"

// Processes messages until Done() is true or Ms milliseconds pass; returns Done().
inline bool PumpUntil(const std::function<bool()>& Done, int Ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) return Done();
    TDispatcher::ProcessMessages();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}
