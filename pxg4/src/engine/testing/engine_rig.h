#pragma once
// An output engine over the recording device, for the tests of the engine
// and of every layer above it: one PXG41 (serial 10000001) attached and, as
// a rule, opened; the device's journal starting with the engine; the engine
// shut down before the device goes. Header-only, like run_testing.h.

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/output_engine.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "engine/testing/recording_device.h"

namespace enginetest {

struct EngineRig {
  RecordingDevice device;
  SignalGenerator generator{device};
  std::unique_ptr<OutputEngine> engine;

  // `app`: the test binary's application object, made before the engine so
  // that the engine's signals reach the test thread. `open`: whether the unit
  // is opened or only attached.
  explicit EngineRig(const QCoreApplication* app, bool open = true) {
    EXPECT_EQ(app, QCoreApplication::instance());
    device.SetUnits({{10000001, PXG41}});
    if (open) {
      EXPECT_TRUE(generator.Open(10000001));
    }
    device.ClearJournal();
    engine = std::make_unique<OutputEngine>(generator);
  }
  ~EngineRig() { engine->Shutdown(); }
  EngineRig(const EngineRig&) = delete;
  EngineRig& operator=(const EngineRig&) = delete;

  // Stops the run; false when it has not ended within `timeout`.
  bool Stop(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    engine->StopStreaming();
    return engine->WaitIdle(timeout);
  }

  // The first argument of the last call of that name; NaN when there was none.
  double LastArg(const std::string& name) const {
    double v = NAN;
    for (const DeviceCall& c : device.Calls())
      if (c.name == name && !c.args.empty()) v = c.args[0];
    return v;
  }
};

// The names of the calls, in order.
inline std::vector<std::string> Names(const std::vector<DeviceCall>& calls) {
  std::vector<std::string> names;
  for (const DeviceCall& c : calls) names.push_back(c.name);
  return names;
}

// The calls with which a run configures the device, in the engine's order.
inline const std::vector<std::string> kConfigure = {"pxgSetImbalanceCorrectionMode", "pxgSetDigitalTuning",
                                                    "pxgSetSampleRate", "pxgSetFrequency", "pxgSetLevel"};

}  // namespace enginetest
