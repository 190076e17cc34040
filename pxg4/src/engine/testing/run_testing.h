#pragma once
// What the tests of the engine and of every layer above it share: waiting for
// queued signals and the state a run's OutputContext is wired to. Header-
// only, beside the recording device (engine/testing/recording_device.h) and
// the simulated unit's view of what it played (engine/testing/unit_capture.h).

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "engine/opc.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "generators/impairments.h"

namespace enginetest {

// Keeps delivering queued signals until `cond` holds; false on time-out.
inline bool PumpUntil(const std::function<bool()>& cond, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Everything besides the device, the snapshot and the events that an
// OutputContext works with, as the output engine keeps it for a run.
struct RunState {
  ImpairmentProcessor processor;
  std::atomic<bool> streaming{true};
  std::atomic<int> trigger{0};
  OPC opc;
  std::vector<c32> submitBuffer;

  OutputContext::Parts PartsFor(SignalGenerator& generator, const RunSnapshot& snapshot, RunEvents& events) {
    OutputContext::Parts p;
    p.device = &generator;
    p.snapshot = &snapshot;
    p.processor = &processor;
    p.streaming = &streaming;
    p.softwareTrigger = &trigger;
    p.opc = &opc;
    p.events = &events;
    p.submitBuffer = &submitBuffer;
    p.generation = generator.ConnectionGeneration();
    return p;
  }
};

}  // namespace enginetest
