#pragma once
// Shared set-up of the digital page's tests: the widget application (the
// test thread is the GUI thread), an output engine over the recording
// device, and the page's loop as a run.

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "digital/digital_mod_loop.h"
#include "digital/mode_digital_mod.h"
#include "engine/output_engine.h"
#include "engine/testing/engine_rig.h"
#include "engine/testing/recording_device.h"
#include "engine/testing/run_testing.h"
#include "widgets/tests/widget_test_app.h"

namespace digitest {

using enginetest::PumpUntil;

// The refusals an engine's runs report (delivered on the GUI thread).
struct Refusals : QObject {
  explicit Refusals(OutputEngine& engine) {
    QObject::connect(&engine, &OutputEngine::runRefused, this, [this](const QString& t, bool remote) {
      texts << t;
      remotes << remote;
    });
  }
  QStringList Texts() const { return texts; }
  QStringList texts;
  QList<bool> remotes;
};

struct Rig : enginetest::EngineRig {
  Rig() : EngineRig(TestApp()) {}

  // Runs the page's loop until `until` holds (or time-out), then stops.
  bool Run(const ModeViewDigitalMod& page, const std::function<bool()>& until, double frequency = 1.5e9,
           double level = -10.0, ImpairmentSettings imp = ImpairmentSettings()) {
    std::shared_ptr<RunSnapshot> s = enginetest::PageRun(page, frequency, level);
    s->impairments = std::move(imp);
    engine->StartStreaming(s);
    const bool ok = PumpUntil(until);
    EXPECT_TRUE(Stop());
    return ok;
  }
};

}  // namespace digitest
