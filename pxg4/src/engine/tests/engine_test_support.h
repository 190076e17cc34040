#pragma once
// Shared set-up of the engine tests: the application object (the test thread
// is the GUI thread), a receiver of the engine's signals on that thread, and
// waits that keep delivering queued signals.

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/output_engine.h"
#include "engine/testing/run_testing.h"

namespace enginetest {

inline QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "pxg4_engine_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                               : new QCoreApplication(argc, argv);
  return *app;
}

inline void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

// What the engine's signals delivered, and on which thread.
struct Received : QObject {
  std::vector<QString> status;
  std::vector<int> lost;
  std::vector<QString> temps;
  std::vector<double> awgn;
  bool offGuiThread = false;  // a delivery reached this object on another thread

  void Watch(OutputEngine& e) {
    QObject::connect(&e, &OutputEngine::updateStatusBarModeSignal, this, [this](QString t) {
      Check();
      status.push_back(t);
    });
    QObject::connect(&e, &OutputEngine::deviceConnectionLost, this, [this](int g) {
      Check();
      lost.push_back(g);
    });
    QObject::connect(&e, &OutputEngine::updateTemp, this, [this](QString t) {
      Check();
      temps.push_back(t);
    });
    QObject::connect(&e, &OutputEngine::forceAWGNBandwidthSignal, this, [this](double hz) {
      Check();
      awgn.push_back(hz);
    });
  }
  void Check() {
    if (QThread::currentThread() != thread()) offGuiThread = true;
  }
};

}  // namespace enginetest
