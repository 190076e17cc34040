// The step sweep follows the connected unit's frequency range. A power-on
// preset sweeping 8 to 10 GHz, loaded after a connect as the main window does
// it, reaches 8 to 10 GHz on a PXG52, seen in the simulated unit's own
// synthesiser; a PXG41 keeps its sweep within 6 GHz and records the clamp.
// The real device library runs against the simulated instrument.

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "central_widget_test_support.h"
#include "devsim.h"
#include "digital/impairment_editor.h"
#include "dsp/gennix_lib.h"
#include "modes/mode_step_sweep.h"

namespace {

using coretest::TakeErrors;

void WriteSweepPowerOnPreset(double start, double stop) {
  const QString path = GetPowerOnPresetFileName();
  QFile::remove(path);
  QSettings s(path, QSettings::IniFormat);
  s.setValue("Mode", static_cast<int>(PXG_MODE_STEP_SWEEP));
  s.setValue("OutputState", true);
  s.setValue("ModulationState", true);
  s.setValue("Frequency", 1e9);
  s.setValue("PowerLevel", -10.0);
  s.beginGroup("StepSweep");
  s.setValue("TriggerMode", 0);
  s.setValue("SweepType", 0);
  s.setValue("StartFreq", start);
  s.setValue("StopFreq", stop);
  s.setValue("Points", 3.0);
  s.setValue("DwellTime", 0.001);
  s.endGroup();
  s.beginGroup("SoftwareVersion");
  s.setValue("Major", 1);
  s.setValue("Minor", 0);
  s.setValue("Revision", 19);
  s.endGroup();
  s.sync();
}

// The RF frequencies the unit's synthesiser was calibrated to, in order.
std::vector<double> TunedFrequencies(const std::string& serial) {
  std::vector<double> f;
  for (const devsim::Event& e : devsim::Events(serial))
    if (e.kind == "synth_cal") f.push_back(e.Field("rf_hz"));
  return f;
}

bool Near(double a, double b) { return std::fabs(a - b) < 1.0; }

TEST(StepSweepRange, PowerOnPresetSweepsTheConnectedUnitsRange) {
  struct Case {
    const char* model;
    const char* unit;
    int serial;
    std::vector<double> points;  // the sweep's points as the unit must reach them
    bool clampRecorded;
  };
  const std::vector<Case> cases = {
      {"PXG52", "PXG52:20000002:nocal", 20000002, {8e9, 9e9, 10e9}, false},
      {"PXG41", "PXG41:10000001:nocal", 10000001, {6e9}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    coretest::App();
    coretest::SetScpiPreferences(false, 5024);
    ASSERT_TRUE(devsim::Reset(devsim::Config{c.unit, "", "instant", ""}));
    const std::string serial = std::to_string(c.serial);
    WriteSweepPowerOnPreset(8e9, 10e9);
    SignalGenerator generator;  // the real library
    ASSERT_TRUE(generator.Open(c.serial));
    {
      ImpairmentWidget impairments;
      CentralWidget controller(generator, &impairments, nullptr);
      devsim::ClearEvents(serial);
      SysErr::ClearErrors();
      controller.DeviceConnected();
      controller.LoadPowerOnPreset();
      auto* sweep = qobject_cast<ModeViewStepSweep*>(controller.Page(PXG_MODE_STEP_SWEEP));
      ASSERT_NE(sweep, nullptr);
      EXPECT_EQ(sweep->GetStartFreq(), std::min(8e9, c.points.back()));
      EXPECT_EQ(sweep->GetStopFreq(), c.points.back());
      ASSERT_TRUE(coretest::WaitFor(
          [&] {
            const std::vector<double> f = TunedFrequencies(serial);
            return std::all_of(c.points.begin(), c.points.end(), [&f](double p) {
              return std::any_of(f.begin(), f.end(), [p](double x) { return Near(x, p); });
            });
          },
          60000));
      const std::vector<double> tuned = TunedFrequencies(serial);
      for (double f : tuned) EXPECT_LE(f, c.points.back() + 1.0) << f;
      controller.Shutdown();
    }
    generator.Close();
    const std::vector<std::string> records = TakeErrors();
    const bool clamped = std::any_of(records.begin(), records.end(), [](const std::string& r) {
      return r.rfind("-1:", 0) == 0 && r.find("Step sweep") != std::string::npos;
    });
    EXPECT_EQ(clamped, c.clampRecorded);
  }
  QFile::remove(GetPowerOnPresetFileName());
}

}  // namespace
