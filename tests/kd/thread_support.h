// Support for tests of background threads: an application object on a
// QCoreApplication, the calling thread's Tls record, an event pump and a
// receiver that records what reaches it.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "client/kd/app/KDApp.h"
#include "core/tls.h"
#include "platform/ThreadMessages.h"

namespace qtest {

inline void ensure_core_app() {
  static int argc = 1;
  static char name[] = "kd-test";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
}

// Runs the event loop until done() holds; false after the time-out.
inline bool pump_until(const std::function<bool()>& done, int timeout_ms = 15000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Every slot of the table empty.
inline bool table_empty(const CKDApp& app) {
  for (int i = 0; i < app.ThreadSlots(); ++i)
    if (app.ThreadAt(i) != nullptr) return false;
  return true;
}

struct Recorder : Receiver {
  struct Got {
    int message;
    std::intptr_t wparam, lparam;
  };
  std::vector<Got> got;
  std::function<void(const Got&)> on;
  std::intptr_t onMessage(int message, std::intptr_t w, std::intptr_t l) override {
    got.push_back({message, w, l});
    if (on) on(got.back());
    return 0;
  }
  int count(int message) const {
    int n = 0;
    for (const Got& g : got) n += g.message == message;
    return n;
  }
};

}  // namespace qtest
