#pragma once
// What the tests of the engine and of every layer above it share: waiting for
// queued signals, a page's run and the state a run's OutputContext is wired
// to. Header-only, beside the recording device
// (engine/testing/recording_device.h) and the simulated unit's view of what
// it played (engine/testing/unit_capture.h).

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/opc.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "generators/impairments.h"

namespace enginetest {

// Keeps delivering queued signals until `cond` holds; false on time-out.
// The bound only ends a run that went wrong: under the thread sanitizer on a
// crowded machine a step of milliseconds may take a minute.
inline bool PumpUntil(const std::function<bool()>& cond, int ms = 120000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A run of a page's transmit loop as the controller starts it: modulation
// on, at `frequency` and `level`, the loop bound to a copy of the page's
// settings made now.
template <typename Page>
std::shared_ptr<RunSnapshot> PageRun(const Page& page, double frequency, double level) {
  auto s = std::make_shared<RunSnapshot>();
  s->modulationOn = true;
  s->mode = page.Mode();
  s->modeName = page.Name();
  s->frequency = frequency;
  s->level = level;
  s->loop = page.MakeTransmitLoop();
  return s;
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
