// The Bluetooth LE transmit loop over the recording device: what reaches the
// device (rate, frequency, level, samples, markers) and in which order, the
// duration label, a preset's settings reaching the next run, and the noise
// reference; then once through the real library and the simulated
// instrument, where the unit's words show the packet's +-250 kHz deviation
// around the set frequency.

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "devsim.h"
#include "dsp/time_type.h"
#include "engine/output_engine.h"
#include "engine/testing/unit_capture.h"
#include "engine/testing/unit_run.h"
#include "engine/tests/engine_test_support.h"
#include "modes/tests/mode_run_rig.h"
#include "widgets/tests/widget_test_app.h"
#include "wireless/mode_ble.h"

namespace {

using modetest::DeviceCall;
using modetest::LoopRig;

double OnlyArg(const LoopRig& rig, const std::string& name) {
  std::vector<double> v;
  for (const DeviceCall& c : rig.device.Calls())
    if (c.name == name) v.push_back(c.args.at(0));
  EXPECT_EQ(v.size(), 1u) << name;
  return v.empty() ? NAN : v.front();
}

std::function<bool(const DeviceCall&)> AfterSamples(LoopRig& rig, long long n) {
  return [&rig, n](const DeviceCall& c) { return c.name == "pxgSubmitIQ" && rig.device.AcceptedSamples() >= n; };
}

TEST(BLELoop, FactoryPacketRepeatedWithAMarkerEachAtTheLevelOfItsPower) {
  TestApp();
  for (int phy : {BLEPhy1M, BLEPhy2M}) {
    ModeViewBLE page;
    page.Preset();
    page.setPhy(phy);
    const BLEPattern built = BuildBLEPattern(page.Settings());
    ASSERT_TRUE(built.waveform.valid);
    const int period = built.waveform.samples.Size();
    LoopRig rig;
    ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), AfterSamples(rig, 3LL * period)));

    EXPECT_EQ(OnlyArg(rig, "pxgSetSampleRate"), phy == BLEPhy2M ? 8e6 : 4e6);
    EXPECT_EQ(OnlyArg(rig, "pxgSetFrequency"), 1e9);
    EXPECT_NEAR(OnlyArg(rig, "pxgSetLevel"), -20.0 - built.powerDb, 1e-9);
    const std::vector<c32> x = rig.device.Samples();
    ASSERT_GE(x.size(), static_cast<std::size_t>(3 * period));
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < period; ++k) ASSERT_EQ(x[r * period + k], built.waveform.samples[k]) << r << " " << k;
    // One marker at the start of every repetition.
    const std::vector<long long> markers = rig.device.Markers();
    ASSERT_GE(markers.size(), 3u);
    for (std::size_t i = 0; i < markers.size(); ++i) EXPECT_EQ(markers[i] % period, 0) << i;
    const auto calls = rig.device.CallNames();
    const auto at = [&](const std::string& n) { return std::find(calls.begin(), calls.end(), n) - calls.begin(); };
    EXPECT_LT(at("pxgSetSampleRate"), at("pxgSubmitIQ"));
    EXPECT_LT(at("pxgSetLevel"), at("pxgSubmitIQ"));
  }
}

TEST(BLELoop, SingleTriggerSendsOnePacketPerPress) {
  TestApp();
  ModeViewBLE page;
  page.Preset();
  page.setTriggerMode(TriggerSingle);
  const int period = BuildBLEPattern(page.Settings()).waveform.samples.Size();
  LoopRig rig;
  rig.trigger.store(1);
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), LoopRig::After("pxgFlushAndWait", 1)));
  EXPECT_EQ(rig.device.AcceptedSamples(), period);
}

TEST(BLELoop, DurationShownWhileRunningAndClearedAfter) {
  TestApp();
  ModeViewBLE page;
  page.Preset();
  // Shown: the label's text during a run that is still playing.
  LoopRig running(false);
  std::atomic<bool> shownSeen{false};
  std::thread t([&] {
    running.Run(page.MakeTransmitLoop(), [&](const DeviceCall&) { return shownSeen.load(); }, 30000);
  });
  EXPECT_TRUE(enginetest::PumpUntil([&] { return page.SignalDurationText() == getTimeString(320e-6); }, 20000));
  shownSeen.store(true);
  t.join();
  ASSERT_TRUE(enginetest::PumpUntil([&] { return page.SignalDurationText().isEmpty(); }, 20000));
}

TEST(BLELoop, PresetLoadedWithoutASignalReachesTheNextRun) {
  TestApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("p.ini");
  {
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup("BLE");
    s.setValue("PHY", 1);
    s.setValue("ChannelIndex", 0);
    s.setValue("PDUDataSource", 7);
    s.setValue("PDUByteCount", 4);
  }
  ModeViewBLE page;
  page.Preset();
  {
    QSettings s(file, QSettings::IniFormat);
    page.LoadPreset(s);
  }
  BLESettings want;
  want.phy = 1;
  want.channelIndex = 0;
  want.pduSource = 7;
  want.pduBytes = 4;
  const BLEPattern built = BuildBLEPattern(want);
  LoopRig rig;
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), AfterSamples(rig, built.waveform.samples.Size())));
  EXPECT_EQ(OnlyArg(rig, "pxgSetSampleRate"), 8e6);
  const std::vector<c32> x = rig.device.Samples();
  ASSERT_GE(x.size(), static_cast<std::size_t>(built.waveform.samples.Size()));
  for (int k = 0; k < built.waveform.samples.Size(); ++k) ASSERT_EQ(x[k], built.waveform.samples[k]) << k;
}

TEST(BLELoop, NoiseReferenceIsThePacketPower) {
  TestApp();
  ModeViewBLE page;
  page.Preset();
  LoopRig rig;
  rig.snapshot.impairments.awgnEnabled = true;
  rig.snapshot.impairments.awgnSnrDb = 20.0;
  rig.snapshot.impairments.awgnBandwidth = 1e6;
  const BLEPattern built = BuildBLEPattern(page.Settings());
  const int period = built.waveform.samples.Size();
  // The run first fills the panel's whole noise buffer: slow under the
  // sanitizers, hence the generous bound.
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), AfterSamples(rig, 40LL * period), 300000));
  const std::vector<c32> x = rig.device.Samples();
  // The noise the same settings give a signal of the packet's power at
  // 4 MS/s, measured on zeros.
  const double want = modetest::ReferenceNoisePower(rig.snapshot.impairments, built.powerDb, 4e6);
  ASSERT_GT(want, 0.0);
  // Noise over the idle zeros of many repetitions.
  double noise = 0.0;
  long count = 0;
  for (int r = 0; r < 40; ++r)
    for (int k = 1288 + 100; k < period - 100; ++k) {
      noise += std::norm(std::complex<double>(x[r * period + k]));
      ++count;
    }
  EXPECT_NEAR(10.0 * std::log10(noise / count), 10.0 * std::log10(want), 0.3);
}

// ---- through the simulated instrument ------------------------------------------

const char kSerial[] = "10000001";

using enginetest::Word;

TEST(BLEEndToEnd, TheUnitSendsThePacketAtTheSetFrequencyWith250kHzDeviation) {
  TestApp();
  ASSERT_TRUE(devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", "instant", ""}));
  SignalGenerator generator;
  ASSERT_TRUE(generator.Open(10000001));
  {
    OutputEngine engine(generator);
    ModeViewBLE page;
    page.Preset();
    page.setChannelIndex(0);
    page.setIdleInterval(100e-6);
    enginetest::RunCapture played;
    ASSERT_TRUE(
        enginetest::PlayAndCapture(engine, enginetest::UnitRun(page, 2.404e9, -10.0), kSerial, 1500000, &played));
    const double wordRate = played.wordRate;
    ASSERT_GT(wordRate, 0.0);
    const std::vector<std::uint32_t>& words = played.words;
    const std::uint64_t from = played.retuned + 100000;
    ASSERT_GT(words.size(), from + 500000);

    // Instantaneous frequency where the packet is on (well above the idle
    // gap): it spends its time near +-250 kHz and averages to the centre.
    double peakPower = 0.0;
    for (std::size_t k = from; k < from + 500000; ++k) peakPower = std::max(peakPower, std::norm(Word(words[k])));
    std::vector<double> f;
    for (std::size_t k = from; k + 1 < from + 500000; ++k) {
      if (std::norm(Word(words[k])) < 0.5 * peakPower || std::norm(Word(words[k + 1])) < 0.5 * peakPower) continue;
      f.push_back(std::arg(Word(words[k + 1]) * std::conj(Word(words[k]))) * wordRate / (2.0 * M_PI));
    }
    ASSERT_GT(f.size(), 100000u);
    std::sort(f.begin(), f.end());
    const double p02 = f[f.size() * 2 / 100], p98 = f[f.size() * 98 / 100];
    double mean = 0.0;
    for (double v : f) mean += v;
    mean /= static_cast<double>(f.size());
    EXPECT_NEAR(p98, 250e3, 25e3);
    EXPECT_NEAR(p02, -250e3, 25e3);
    EXPECT_LT(std::fabs(mean), 25e3);
    // The unit's filters overshoot the shaped pulse a little at most.
    EXPECT_LT(f.back(), 330e3);
    EXPECT_GT(f.front(), -330e3);
  }
  generator.Close();
}

}  // namespace
