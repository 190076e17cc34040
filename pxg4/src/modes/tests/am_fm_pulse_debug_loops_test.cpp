// The transmit loops of the debug, AM, FM and pulse pages over the recording
// device: a page's loop, taken the way the controller takes it when a run
// starts, configures the device at the rate and level its waveform needs and
// sends exactly that waveform, with the markers, bursts and flushes of its
// playback; a failed link ends every loop with one report.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "dsp/error_queue.h"
#include "engine/output_engine.h"
#include "engine/testing/engine_rig.h"
#include "engine/testing/recording_device.h"
#include "engine/tests/engine_test_support.h"
#include "generators/tests/python_check.h"
#include "modes/mode_am.h"
#include "modes/mode_debug.h"
#include "modes/mode_fm.h"
#include "modes/mode_pulse.h"
#include "widgets/entry_widgets.h"
#include "widgets/tests/widget_test_app.h"
#include "dsp/math_constants.h"

namespace {

using enginetest::DeviceCall;
using enginetest::PumpUntil;
using enginetest::Received;
using enginetest::RecordingDevice;

using pxgmath::kPi;
constexpr double kFrequency = 2e9;
constexpr double kLevel = -15.0;

struct Rig : enginetest::EngineRig {
  Received rx;

  Rig() : EngineRig(TestApp()) { rx.Watch(*engine); }
  ~Rig() { engine->Shutdown(); }  // the runs end before rx goes

  // A run of the page as the controller starts it, made now on this (the
  // GUI) thread.
  void Start(const ModeWidget& page) { engine->StartStreaming(enginetest::PageRun(page, kFrequency, kLevel)); }
  bool RunUntil(const std::string& call, long long count) {
    return PumpUntil([&] { return device.CallCount(call) >= count; }, 60000);
  }
  void Stop() { EXPECT_TRUE(EngineRig::Stop()); }
  // The device calls of the run apart from the sample blocks and status polls.
  std::vector<DeviceCall> Settings() const { return device.CallsExcept({"pxgSubmitIQ", "pxgGetUSBStatus"}); }
};

using enginetest::kConfigure;
using enginetest::Names;

// A run that configured once at `rate` and was then stopped by the engine.
void ExpectConfiguredOnce(const Rig& r, double rate, const std::vector<std::string>& between = {}) {
  const std::vector<DeviceCall> calls = r.Settings();
  std::vector<std::string> want = kConfigure;
  want.insert(want.end(), between.begin(), between.end());
  want.insert(want.end(), {"pxgAbort", "pxgClearImpair"});
  ASSERT_EQ(Names(calls), want);
  EXPECT_EQ(calls[2].args[0], rate);
  EXPECT_EQ(calls[3].args[0], kFrequency);
  EXPECT_EQ(calls[4].args[0], kLevel);  // the level is not corrected by these modes
}

// Every captured sample is the pattern played cyclically from its start.
void ExpectCyclic(const std::vector<c32>& got, const DSP::Vec<c32>& pattern) {
  ASSERT_GT(pattern.Size(), 0);
  long long bad = 0, first = -1;
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (got[k] != pattern[static_cast<int>(k % static_cast<std::size_t>(pattern.Size()))]) {
      if (first < 0) first = static_cast<long long>(k);
      ++bad;
    }
  }
  EXPECT_EQ(bad, 0) << "first difference at " << first;
}

std::complex<double> Bin(const std::vector<c32>& x, std::size_t from, int n, int k) {
  std::complex<double> sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double ph = -2.0 * kPi * k * i / n;
    sum += std::complex<double>(x[from + i].real(), x[from + i].imag()) * std::polar(1.0, ph);
  }
  return sum / static_cast<double>(n);
}

// ---------------------------------------------------------------- AM

TEST(BasicLoops, AMPlaysOnePeriodAtRateTimesLength) {
  struct Case {
    double rate, depth;
    int shape;
    int length;  // samples per period
  };
  const Case cases[] = {
      {1000, 50, ModShapeSine, 16384},
      {3052, 30, ModShapeSine, 8192},  // 3052 x 16384 is above 50 MS/s
      {1e7, 100, ModShapeTriangle, 4},
      {1, 80, ModShapeRamp, 16384},
      {250e3, 0, ModShapeSquare, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Rig r;
    ModeViewAM page;
    page.setRate(c.rate);
    page.setDepth(c.depth);
    page.setShape(c.shape);
    const double rate = c.rate * c.length;
    const int block = static_cast<int>(rate / 60.0);
    r.device.SetCaptureSamples(true, 3 * static_cast<std::size_t>(block));
    r.Start(page);
    ASSERT_TRUE(r.RunUntil("pxgSubmitIQ", 3));
    r.Stop();
    ExpectConfiguredOnce(r, rate);
    for (int n : r.device.SubmitSizes()) ASSERT_EQ(n, block);
    const std::vector<c32> got = r.device.Samples();
    ASSERT_EQ(got.size(), 3u * static_cast<std::size_t>(block));
    const FinishedWaveform built = BuildAM(page.Settings());
    ASSERT_EQ(built.samples.Size(), c.length);
    ExpectCyclic(got, built.samples);
    if (c.length == 4) {
      // Triangle over four samples at 100 %: 0.5 + 0.5 x (-1, 0, 1, 0).
      EXPECT_EQ(std::vector<c32>(got.begin(), got.begin() + 4),
                (std::vector<c32>{c32(0, 0), c32(0.5f, 0), c32(1, 0), c32(0.5f, 0)}));
    }
    if (c.shape == ModShapeSine && c.depth > 0) {
      // One period: the carrier 0.5 in bin 0, each sideband depth / 400.
      const double carrier = std::abs(Bin(got, 0, c.length, 0));
      EXPECT_NEAR(carrier, 0.5, 1e-6);
      for (int k : {1, c.length - 1}) {
        const double dbc = 20.0 * std::log10(std::abs(Bin(got, 0, c.length, k)) / carrier);
        EXPECT_NEAR(dbc, 20.0 * std::log10(c.depth / 200.0), 0.01) << k;
      }
    }
  }
}

// ---------------------------------------------------------------- FM

TEST(BasicLoops, FMPlaysItsPhasorPeriodAtAnAcceptedRate) {
  struct Case {
    double rate, deviation;
    int shape;
    double sampleRate;
    int patternLength;
  };
  const Case cases[] = {
      {1000, 1000, ModShapeSine, 3e6, 3000},
      {1e7, 1e7, ModShapeSine, 4e7, 1024},  // N = 4, repeated to 1024 samples
      // 3000 samples of 1 Hz would be 3 kS/s, which the device refuses: the
      // period takes more samples instead.
      {1, 1, ModShapeTriangle, 12500, 12500},
      {1e6, 1000, ModShapeTriangle, 2e6, 1024},  // N = 2: a quarter period of half a sample
      {5000, 20000, ModShapeRamp, 15e6, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    SysErr::ClearErrors();
    Rig r;
    ModeViewFM page;
    page.setRate(c.rate);
    page.setDeviation(c.deviation);
    page.setRate(c.rate);
    page.setShape(c.shape);
    ASSERT_EQ(page.GetDeviation(), c.deviation);
    const int block = std::max(1, static_cast<int>(c.sampleRate / 60.0));
    r.device.SetCaptureSamples(true, 3 * static_cast<std::size_t>(block));
    r.Start(page);
    ASSERT_TRUE(r.RunUntil("pxgSubmitIQ", 3));
    r.Stop();
    ExpectConfiguredOnce(r, c.sampleRate);
    EXPECT_EQ(SysErr::GetErrorCount(), 0);
    const FinishedWaveform built = BuildFM(page.Settings());
    ASSERT_EQ(built.samples.Size(), c.patternLength);
    ExpectCyclic(r.device.Samples(), built.samples);
  }
}

// Sine FM through the loop: lines at k x rate of |J_k(deviation / rate)|
// (scipy), the carrier gone at 2.4048.
TEST(BasicLoops, FMLinesFollowBesselFunctionsInTheSentStream) {
  PXG_REQUIRE_PYTHON();
  QTemporaryDir dir;
  const double betas[] = {0.5, 1.0, 2.4048, 5.0};
  for (int k = 0; k < 4; ++k) {
    Rig r;
    ModeViewFM page;
    page.setDeviation(betas[k] * 1000.0);
    // One period: 3000 x min(rate, deviation) samples a second.
    const int n = FMPeriodLength(1000.0, betas[k] * 1000.0);
    r.device.SetCaptureSamples(true, static_cast<std::size_t>(n));
    r.Start(page);
    ASSERT_TRUE(r.RunUntil("pxgSubmitIQ", 1));
    r.Stop();
    ASSERT_EQ(r.Settings()[2].args[0], 1000.0 * n);
    const std::vector<c32> got = r.device.Samples();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
    ASSERT_TRUE(pycheck::WriteComplex(dir.filePath(QString("fm%1.bin").arg(k)), got.data(), n));
  }
  const auto out = pycheck::Run(R"(
import sys, numpy as np
from scipy.special import jv
d = sys.argv[1]
for k, b in enumerate([0.5, 1.0, 2.4048, 5.0]):
    x = np.fromfile(d + '/fm%d.bin' % k, dtype=np.complex64).astype(np.complex128)
    X = np.abs(np.fft.fft(x)) / len(x)
    worst = 0.0
    for m in range(-12, 13):
        ref = abs(jv(m, b))
        if ref < 1e-2:
            continue
        worst = max(worst, abs(20*np.log10(X[m % len(x)]) - 20*np.log10(ref)))
    print('worst%d %.9f' % (k, worst))
    print('carrier%d %.9f' % (k, 20*np.log10(max(X[0], 1e-30))))
)",
                                dir.path());
  ASSERT_EQ(out.count("error"), 0u);
  for (int k = 0; k < 4; ++k) EXPECT_LT(out.at("worst" + std::to_string(k)), 0.1) << betas[k];
  EXPECT_LT(out.at("carrier2"), -60.0);
}

// ---------------------------------------------------------------- Pulse

TEST(BasicLoops, PulsePresetIsOneMarkedPacketPerPeriod) {
  Rig r;
  ModeViewPulse page;
  page.Preset();
  r.device.SetCaptureSamples(true, 3 * 80000);
  r.Start(page);
  ASSERT_TRUE(r.RunUntil("pxgSubmitIQ", 4));
  r.Stop();
  const std::vector<DeviceCall> calls = r.Settings();
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(Names(std::vector<DeviceCall>(calls.begin(), calls.begin() + 5)), kConfigure);
  EXPECT_EQ(calls[2].args[0], 40e6);
  EXPECT_EQ(calls[4].args[0], kLevel);
  for (int n : r.device.SubmitSizes()) ASSERT_EQ(n, 80000);
  const std::vector<long long> markers = r.device.Markers();
  ASSERT_GE(markers.size(), 4u);
  for (std::size_t k = 0; k < markers.size(); ++k) EXPECT_EQ(markers[k], static_cast<long long>(k) * 80000);
  EXPECT_TRUE(r.device.Flushes().empty());
  // d = 40000 on-samples: 0, 0.5, 1 ... 1, 0.5, 0, then silence.
  const std::vector<c32> got = r.device.Samples();
  ASSERT_EQ(got.size(), 3u * 80000u);
  for (int p = 0; p < 3; ++p) {
    const c32* x = got.data() + p * 80000;
    ASSERT_EQ(x[0], c32(0, 0));
    ASSERT_EQ(x[1], c32(0.5f, 0));
    for (int i = 2; i < 40000; ++i) ASSERT_EQ(x[i], c32(1, 0)) << i;
    ASSERT_EQ(x[40000], c32(0.5f, 0));
    for (int i = 40001; i < 80000; ++i) ASSERT_EQ(x[i], c32(0, 0)) << i;
  }
}

TEST(BasicLoops, PulsePacketsShortAndLong) {
  struct Case {
    double width, period;
    double rate;
    int periodSamples;
    std::vector<int> sizes;  // the submissions after each marker
  };
  const Case cases[] = {
      // 200 ns periods, repeated into blocks of at least 0.5 ms, one marker each.
      {100e-9, 200e-9, 40e6, 8, {}},
      // 50 ms at 40 MS/s: more than a 20 ms packet block.
      {1e-3, 50e-3, 40e6, 2000000, {800000, 800000, 400000}},
      // d = 4 on-samples in 120 ns.
      {120e-9, 1e-3, 4.0 / 120e-9, 33333, {33333}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    Rig r;
    ModeViewPulse page;
    page.Preset();
    page.setPulsePeriod(c.period);
    page.setPulseWidth(c.width);
    const FinishedWaveform built = BuildPulse(page.Settings());
    ASSERT_EQ(built.samples.Size(), c.periodSamples);
    r.device.SetCaptureSamples(true, 2 * 2000000);
    r.Start(page);
    ASSERT_TRUE(r.RunUntil("pxgSubmitTrigger", 3));
    r.Stop();
    const std::vector<DeviceCall> calls = r.Settings();
    EXPECT_DOUBLE_EQ(calls[2].args[0], c.rate);
    const std::vector<long long> markers = r.device.Markers();
    const std::vector<int> sizes = r.device.SubmitSizes();
    ASSERT_GE(markers.size(), 3u);
    if (c.sizes.empty()) {
      // Whole periods, just long enough for 0.5 ms.
      const int block = sizes.front();
      EXPECT_EQ(block % c.periodSamples, 0);
      EXPECT_GE(block / c.rate, 0.0005 - 1e-12);
      EXPECT_LT((block - c.periodSamples) / c.rate, 0.0005);
      for (std::size_t k = 0; k < markers.size(); ++k) EXPECT_EQ(markers[k], static_cast<long long>(k) * block);
    } else {
      for (std::size_t k = 0; k + 1 < markers.size(); ++k)
        EXPECT_EQ(markers[k], static_cast<long long>(k) * c.periodSamples);
      for (std::size_t k = 0; k + 1 < sizes.size(); ++k) EXPECT_EQ(sizes[k], c.sizes[k % c.sizes.size()]) << k;
    }
    ExpectCyclic(r.device.Samples(), built.samples);
  }
}

TEST(BasicLoops, PulseSingleSendsOneBurstAndFlushPerTrigger) {
  Rig r;
  ModeViewPulse page;
  page.Preset();
  page.setTriggerType(TriggerSingle);
  r.device.SetCaptureSamples(true);
  r.Start(page);
  ASSERT_TRUE(PumpUntil([&] { return r.engine->Opc().WaveformActive(); }));
  enginetest::Pump(100);
  EXPECT_EQ(r.device.CallCount("pxgSubmitIQ"), 0);  // waits for a press
  r.engine->TriggerPressed();
  ASSERT_TRUE(r.RunUntil("pxgFlushAndWait", 1));
  enginetest::Pump(100);
  EXPECT_EQ(r.device.AcceptedSamples(), 80000);
  r.engine->TriggerPressed();
  ASSERT_TRUE(r.RunUntil("pxgFlushAndWait", 2));
  enginetest::Pump(50);
  r.Stop();
  EXPECT_EQ(r.device.Markers(), (std::vector<long long>{0, 80000}));
  EXPECT_EQ(r.device.Flushes(), (std::vector<long long>{80000, 160000}));
  EXPECT_EQ(r.device.SubmitSizes(), (std::vector<int>{80000, 80000}));
  ExpectConfiguredOnce(r, 40e6, {"pxgSubmitTrigger", "pxgFlushAndWait", "pxgSubmitTrigger", "pxgFlushAndWait"});
  ExpectCyclic(r.device.Samples(), BuildPulse(page.Settings()).samples);
}

// ---------------------------------------------------------------- Debug

TEST(BasicLoops, DebugConfiguresTheForcedPathAndSendsTheCarrierAtRatioZero) {
  Rig r;
  ModeViewDebug page;
  page.Preset();
  auto* rate = page.findChild<FrequencyEdit*>("SampleRate");
  rate->selectAll();
  QTest::keyClicks(rate, "1 MHz");
  QTest::keyClick(rate, Qt::Key_Return);
  page.findChild<QComboBox*>("Gain")->setCurrentIndex(2);
  page.findChild<QComboBox*>("Atten")->setCurrentIndex(5);
  auto* scale = page.findChild<DoubleEdit*>("IQScale");
  scale->selectAll();
  QTest::keyClicks(scale, "0.75");
  QTest::keyClick(scale, Qt::Key_Return);
  r.device.SetCaptureSamples(true, 30000);
  r.Start(page);
  ASSERT_TRUE(r.RunUntil("pxgSubmitIQ", 12));
  // Running once a tenth of a second of samples has gone out.
  ASSERT_TRUE(PumpUntil([&] { return r.engine->Opc().WaveformActive(); }));
  r.Stop();
  const std::vector<DeviceCall> calls = r.Settings();
  ASSERT_EQ(Names(calls),
            (std::vector<std::string>{"pxgSetImbalanceCorrectionMode", "pxgSetDigitalTuning", "pxgSetSampleRate",
                                      "pxgSetFrequency", "pxgCalSetGainAttenScale", "pxgAbort", "pxgClearImpair"}));
  EXPECT_EQ(calls[2].args[0], 1e6);
  EXPECT_EQ(calls[3].args[0], kFrequency);
  EXPECT_EQ(calls[4].args, (std::vector<double>{2, 5, 0.75}));
  for (int n : r.device.SubmitSizes()) ASSERT_EQ(n, 10000);  // 10 ms blocks
  const std::vector<c32> got = r.device.Samples();
  ASSERT_EQ(got.size(), 30000u);
  for (const c32& v : got) ASSERT_EQ(v, c32(1, 0));
}

TEST(BasicLoops, DebugRatioFollowsTheSliderWithoutRestartOrPhaseJump) {
  Rig r;
  ModeViewDebug page;
  page.Preset();
  auto* rate = page.findChild<FrequencyEdit*>("SampleRate");
  rate->selectAll();
  QTest::keyClicks(rate, "1 MHz");
  QTest::keyClick(rate, Qt::Key_Return);
  auto* slider = page.findChild<QScrollBar*>("CWRatio");
  constexpr int kBlock = 10000;

  // The loop waits after its 3rd and 6th block until the slider was moved.
  std::promise<void> at3, at6, moved3, moved6;
  std::shared_future<void> go3 = moved3.get_future().share(), go6 = moved6.get_future().share();
  std::atomic<int> blocks{0};
  r.device.SetHook([&, go3, go6](const DeviceCall& call) {
    if (call.name != "pxgSubmitIQ") return;
    const int k = ++blocks;
    if (k == 3) {
      at3.set_value();
      go3.wait_for(std::chrono::seconds(20));
    } else if (k == 6) {
      at6.set_value();
      go6.wait_for(std::chrono::seconds(20));
    }
  });
  r.device.SetCaptureSamples(true, 9 * kBlock);
  r.Start(page);
  ASSERT_EQ(at3.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  slider->setValue(25);
  moved3.set_value();
  ASSERT_EQ(at6.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  slider->setValue(-25);
  moved6.set_value();
  ASSERT_TRUE(r.RunUntil("pxgSubmitIQ", 9));
  r.Stop();
  EXPECT_EQ(r.engine->RunsStarted(), 1);

  const std::vector<c32> got = r.device.Samples();
  ASSERT_EQ(got.size(), 9u * kBlock);
  for (int i = 0; i < 3 * kBlock; ++i) ASSERT_EQ(got[i], c32(1, 0)) << i;
  // The step between neighbours is the ratio of the block the first of them
  // belongs to: +90 degrees, then -90 degrees (a quarter of the rate above
  // the carrier, then below it), with no other step anywhere.
  double worst = 0.0;
  for (int i = 3 * kBlock - 1; i + 1 < 9 * kBlock; ++i) {
    const double want = i < 3 * kBlock ? 0.0 : i < 6 * kBlock ? kPi / 2 : -kPi / 2;
    const std::complex<double> a(got[i].real(), got[i].imag()), b(got[i + 1].real(), got[i + 1].imag());
    worst = std::max(worst, std::abs(std::arg(b * std::conj(a) * std::polar(1.0, -want))));
    ASSERT_NEAR(std::abs(b), 1.0, 1e-3) << i;
  }
  EXPECT_LT(worst, 2e-3);
}

// ---------------------------------------------------------------- Lost link

TEST(BasicLoops, EveryLoopEndsOnALostLinkWithOneReport) {
  auto am = [] {
    auto* p = new ModeViewAM;
    p->Preset();
    return static_cast<ModeWidget*>(p);
  };
  auto fm = [] {
    auto* p = new ModeViewFM;
    p->Preset();
    return static_cast<ModeWidget*>(p);
  };
  auto pulse = [] {
    auto* p = new ModeViewPulse;
    p->Preset();
    return static_cast<ModeWidget*>(p);
  };
  auto debug = [] {
    auto* p = new ModeViewDebug;
    p->Preset();
    return static_cast<ModeWidget*>(p);
  };
  for (auto make : {+am, +fm, +pulse, +debug}) {
    Rig r;
    std::unique_ptr<ModeWidget> page(make());
    SCOPED_TRACE(page->Name().toStdString());
    r.device.FailAfterSamples(1000000);
    r.Start(*page);
    ASSERT_TRUE(PumpUntil([&] { return !r.rx.lost.empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return r.device.CallCount("pxgClearImpair") == 1; }));
    const long long submits = r.device.CallCount("pxgSubmitIQ");
    enginetest::Pump(50);
    EXPECT_EQ(r.device.CallCount("pxgSubmitIQ"), submits);  // the loop has returned
    EXPECT_EQ(r.rx.lost, std::vector<int>{r.generator.ConnectionGeneration()});
    EXPECT_GT(r.device.AcceptedSamples(), 1000000);
    r.Stop();
  }
}

}  // namespace
