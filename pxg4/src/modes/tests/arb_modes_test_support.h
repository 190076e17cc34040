#pragma once
// Shared pieces of the arb, sequence and streaming tests: a device and an
// output context as the output thread has them, a receiver of the run's
// reports.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "engine/opc.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "engine/testing/recording_device.h"
#include "engine/testing/run_testing.h"

namespace modetest {

class Reports final : public RunEvents {
 public:
  void StatusText(const QString& t) override { status.push_back(t); }
  void ConnectionLost(int) override { ++lost; }
  void ShowProgress() override {}
  void SetProgress(int) override {}
  void HideProgress() override {}
  void StreamingPosition(double p) override { positions.push_back(p); }
  void StreamingStopped() override { ++stopped; }
  void AWGNBandwidth(double) override {}
  void Refused(const QString& t, bool) override { refusals.push_back(t); }
  std::vector<QString> status;
  std::vector<double> positions;
  std::vector<QString> refusals;
  int lost = 0;
  int stopped = 0;
};

// The run happens on the test thread; the device's hook ends it.
struct Rig : enginetest::RunState {
  enginetest::RecordingDevice device;
  SignalGenerator generator{device};
  RunSnapshot snapshot;
  Reports events;
  std::unique_ptr<OutputContext> ctx;

  Rig() {
    device.SetUnits({{10000001, PXG41}});
    generator.Open(10000001);
    snapshot.frequency = 1e9;
    snapshot.level = -20.0;
    device.ClearJournal();
    device.SetCaptureSamples(true);
    const OutputContext::Parts p = PartsFor(generator, snapshot, events);
    ctx = std::make_unique<OutputContext>(p);
  }
  // Ends the run once the device has accepted more than n samples.
  void StopAfter(long long n) {
    device.SetHook([this, n](const enginetest::DeviceCall&) {
      if (device.AcceptedSamples() > n) streaming.store(false);
    });
  }
  std::vector<enginetest::DeviceCall> Named(const std::string& name) const {
    std::vector<enginetest::DeviceCall> out;
    for (const auto& c : device.Calls())
      if (c.name == name) out.push_back(c);
    return out;
  }
};

}  // namespace modetest
