#pragma once
// Runs a page's transmit loop as the output thread would, over the recording
// device: a context with the run's snapshot, the streaming flag and the
// software trigger, the loop on a thread of its own, and a stop made from the
// device's hook when a chosen call has been journaled (so the tests decide
// exactly how much is sent, whatever the machine's speed).

#include <QString>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/opc.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "engine/testing/recording_device.h"
#include "engine/testing/run_testing.h"
#include "generators/impairments.h"

namespace modetest {

using enginetest::DeviceCall;
using enginetest::RecordingDevice;

class RigEvents final : public RunEvents {
 public:
  void StatusText(const QString&) override {}
  void ConnectionLost(int) override { ++lost; }
  void ShowProgress() override { ++shown; }
  void SetProgress(int percent) override {
    std::lock_guard<std::mutex> lock(mutex);
    percents.push_back(percent);
  }
  void HideProgress() override { ++hidden; }
  void StreamingPosition(double) override {}
  void StreamingStopped() override {}
  void AWGNBandwidth(double) override {}
  void Refused(const QString& text, bool) override {
    std::lock_guard<std::mutex> lock(mutex);
    refusals.push_back(text);
  }

  std::atomic<int> lost{0};
  std::atomic<int> shown{0};
  std::atomic<int> hidden{0};
  std::mutex mutex;
  std::vector<int> percents;
  std::vector<QString> refusals;
};

struct LoopRig : enginetest::RunState {
  RecordingDevice device;
  SignalGenerator generator{device};
  RunSnapshot snapshot;
  RigEvents events;

  explicit LoopRig(bool capture = true) {
    device.SetUnits({{10000001, PXG41}});
    generator.Open(10000001);
    device.ClearJournal();
    device.SetCaptureSamples(capture);
    snapshot.modulationOn = true;
    snapshot.frequency = 1e9;
    snapshot.level = -20.0;
  }

  // Runs `loop` until `stopAfter` returns true for a journaled call (the
  // streaming flag is cleared right there), until `stopAtMs` has passed (when
  // not negative) or until the loop returns by itself. False when the loop
  // did not end within `timeoutMs`. `stoppedToEnd` receives the time from
  // a timed stop to the loop's return.
  bool Run(const TransmitLoop& loop, const std::function<bool(const DeviceCall&)>& stopAfter,
           int timeoutMs = 30000, int stopAtMs = -1, std::chrono::microseconds* stoppedToEnd = nullptr) {
    streaming.store(true);
    device.SetHook([this, stopAfter](const DeviceCall& c) {
      if (stopAfter && stopAfter(c)) streaming.store(false);
    });
    const OutputContext::Parts p = PartsFor(generator, snapshot, events);
    std::atomic<bool> done{false};
    std::thread t([&] {
      OutputContext ctx(p);
      if (loop) loop(ctx);
      done.store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(timeoutMs);
    std::chrono::steady_clock::time_point stoppedAt{};
    while (!done.load() && std::chrono::steady_clock::now() < end) {
      if (stopAtMs >= 0 && stoppedAt == std::chrono::steady_clock::time_point{} &&
          std::chrono::steady_clock::now() >= start + std::chrono::milliseconds(stopAtMs)) {
        stoppedAt = std::chrono::steady_clock::now();
        streaming.store(false);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const bool inTime = done.load();
    if (stoppedToEnd && stoppedAt != std::chrono::steady_clock::time_point{})
      *stoppedToEnd = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - stoppedAt);
    streaming.store(false);
    t.join();
    device.SetHook({});
    return inTime;
  }

  // Stops after the n-th call of the given name.
  static std::function<bool(const DeviceCall&)> After(const std::string& name, int n) {
    auto seen = std::make_shared<int>(0);
    return [=](const DeviceCall& c) { return c.name == name && ++*seen >= n; };
  }
};

// The mean power of the noise the run's settings give a signal of
// `referencePowerDb` at `sampleRate`, measured on zeros: what a loop that sets
// its noise against that reference adds to its idle samples. NaN when the
// settings give no noise.
inline double ReferenceNoisePower(const ImpairmentSettings& settings, double referencePowerDb, double sampleRate) {
  ImpairmentProcessor reference;
  if (!(reference.CalculateAWGN(settings, referencePowerDb, sampleRate) > 0.0)) return NAN;
  const int n = 1 << 20;
  std::vector<c32> zeros(n), noise(n);
  reference.Impair(settings, zeros.data(), noise.data(), n);
  double sum = 0.0;
  for (const c32& v : noise) sum += std::norm(std::complex<double>(v));
  return sum / n;
}

}  // namespace modetest
