// The transmit loops of the multitone, step-sweep, ramp-sweep and AWGN pages
// over the recording device: what reaches the device (rate, frequency,
// level, samples, trigger markers, flushes) and in which order, built from
// the page's own settings record.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "dsp/error_queue.h"
#include "modes/mode_awgn.h"
#include "modes/mode_multitone.h"
#include "modes/mode_ramp_sweep.h"
#include "modes/mode_step_sweep.h"
#include "modes/tests/mode_run_rig.h"
#include "widgets/tests/widget_test_app.h"
#include "dsp/math_constants.h"

namespace {

using modetest::DeviceCall;
using modetest::LoopRig;

using pxgmath::kPi;

// Copies the matching calls in the order the device journaled them, so a caller can read both how
// often a call was made and what it carried.
std::vector<DeviceCall> Named(const LoopRig& rig, const std::string& name) {
  std::vector<DeviceCall> out;
  for (const DeviceCall& c : rig.device.Calls())
    if (c.name == name) out.push_back(c);
  return out;
}

// Checks that the call was made exactly once as well as reading it. Repeats are reported as a
// failure and the first value is returned. With no call the result is NaN, which fails every later
// EXPECT_EQ, EXPECT_NEAR or range test instead of reading an empty vector.
double OnlyArg(const LoopRig& rig, const std::string& name) {
  const auto calls = Named(rig, name);
  EXPECT_EQ(calls.size(), 1u) << name;
  return calls.empty() ? NAN : calls.front().args.at(0);
}

// dB of the mean |x|^2, worked out here rather than by the DSP layer.
double MeanPowerDb(const std::vector<c32>& x, std::size_t n) {
  // Samples are widened to double before squaring, so summing hundreds of thousands of them does
  // not lose the small terms. n must be above zero and no larger than x; an all-zero signal gives
  // minus infinity.
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) sum += std::norm(std::complex<double>(x[k]));
  return 10.0 * std::log10(sum / static_cast<double>(n));
}

// Largest magnitude of the first n samples, not of the whole capture, which usually runs on into a
// repeat of the pattern. n must not exceed x.size().
double Peak(const std::vector<c32>& x, std::size_t n) {
  double peak = 0.0;
  for (std::size_t k = 0; k < n; ++k) peak = std::max(peak, std::abs(std::complex<double>(x[k])));
  return peak;
}

// One bin of the length-n transform, by direct summation.
std::complex<double> Bin(const std::vector<c32>& x, int n, long long bin) {
  std::complex<double> acc = 0.0;
  for (int k = 0; k < n; ++k) {
    // The product is reduced modulo n first, so the angle stays within one turn and keeps its
    // precision. bin is long long because the product outgrows an int: bin 49664 of 50176 at the
    // last k gives about 2.49e9.
    const double ph = -2.0 * kPi * static_cast<double>((bin * k) % n) / n;
    acc += std::complex<double>(x[k]) * std::polar(1.0, ph);
  }
  return acc;
}

// Matches a fragment of the description against everything now in the shared queue. An error left
// by an earlier test would match too, so a test that relies on this calls SysErr::ClearErrors()
// before its run.
bool HasError(const QString& text) {
  for (const SystemError& e : ErrorQueue::Get().Snapshot())
    if (e.description.contains(text)) return true;
  return false;
}

// A stop condition for LoopRig::Run counted in accepted samples, so it does not depend on how the
// loop splits its submissions. It holds the rig by reference, so it must not outlive it.
std::function<bool(const DeviceCall&)> AfterSamples(LoopRig& rig, long long n) {
  return [&rig, n](const DeviceCall& c) { return c.name == "pxgSubmitIQ" && rig.device.AcceptedSamples() >= n; };
}

// ---- multitone --------------------------------------------------------------

struct ToneCase {
  const char* name;
  int count;
  double spacing;
  // Full width in Hz, centred on the carrier: 1.5 MHz reaches 0.75 MHz to each side. A tone
  // exactly on the edge stays, as the 2 MHz case with tones at +-1 MHz shows.
  double notch;
  MultiTonePhase phase;
  double rate;  // expected rate; 0: whatever the device accepts
  int length;   // expected pattern length; 0: not fixed here
  std::vector<double> present;  // tone offsets in Hz
  // Offsets where a tone was notched out, or where an even count leaves the carrier empty. Each
  // must stay below 1e-4 of the first present line.
  std::vector<double> absent;
};

// An odd count puts a tone on the carrier, an even one straddles it by half a spacing: 40 tones at
// 1 MHz reach 39 / 2 = 19.5 MHz. The fixed lengths put the tones on whole bins: 4 MHz / 2048 is
// 1953.125 Hz, so 1 MHz is bin 512, and 49 MHz / 50176 is 976.5625 Hz, so 1 MHz is bin 1024.
const std::vector<ToneCase> kToneCases = {
    {"preset, odd", 3, 1e6, 0, MultiTonePhaseParabolic, 4e6, 2048, {-1e6, 0, 1e6}, {}},
    {"two tones, even", 2, 1e6, 0, MultiTonePhaseParabolic, 2e6, 2048, {-5e5, 5e5}, {0}},
    {"notch 1.5 MHz takes the carrier tone", 3, 1e6, 1.5e6, MultiTonePhaseParabolic, 4e6, 2048, {-1e6, 1e6}, {0}},
    {"notch of exactly 2 MHz keeps the outer tones", 3, 1e6, 2e6, MultiTonePhaseFixed, 4e6, 2048, {-1e6, 1e6}, {0}},
    {"even with a notch", 4, 1e6, 2e6, MultiTonePhaseFixed, 0, 0, {-1.5e6, 1.5e6}, {-5e5, 5e5}},
    {"40 tones at 1 MHz", 40, 1e6, 0, MultiTonePhaseFixed, 49e6, 50176, {-19.5e6, -5e5, 5e5, 19.5e6}, {}},
    {"3 tones at 20 MHz stay within the device's rates", 3, 20e6, 0, MultiTonePhaseParabolic, 0, 0,
     {-20e6, 0, 20e6}, {}},
    {"10 tones at 1 kHz stay within the device's rates", 10, 1e3, 0, MultiTonePhaseParabolic, 0, 0,
     {-4.5e3, 4.5e3}, {0}},
};

class MultitoneLoop : public testing::TestWithParam<ToneCase> {
 protected:
  void SetUp() override { TestApp(); }
};

// Takes the expected length from the plan, runs the loop past one whole pattern, then compares the
// capture with a separate build from the same settings. The spectrum and level checks use this
// file's own sums, so they also test the builder and not just that the loop passed its result on.
TEST_P(MultitoneLoop, SendsTheBuiltPatternAtItsRateAndPowerCorrectedLevel) {
  const ToneCase& tc = GetParam();
  ModeViewMultitone page;
  page.Preset();
  page.setToneCount(tc.count);
  page.setFreqSpacing(tc.spacing);
  page.setToneCount(tc.count);
  page.setNotchWidth(tc.notch);
  page.setPhase(tc.phase);
  // The setters could leave the page with another count than the one asked for. The offsets in the
  // table would then describe a different signal, so the case stops here.
  ASSERT_EQ(page.GetToneCount(), tc.count);

  // Planned before the run because the stop condition needs the length; the built waveform is held
  // to the same length further down.
  const MultitonePlan plan = PlanMultitone(page.Settings());
  const int length = plan.length;
  if (tc.length) {
    EXPECT_EQ(length, tc.length);
  }
  LoopRig rig;
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), AfterSamples(rig, length + 1)));

  const double rate = OnlyArg(rig, "pxgSetSampleRate");
  if (tc.rate)
    EXPECT_EQ(rate, tc.rate);
  else
    EXPECT_TRUE(rate >= 12500.0 && rate <= 54e6) << rate;
  EXPECT_EQ(OnlyArg(rig, "pxgSetFrequency"), 1e9);

  const std::vector<c32> x = rig.device.Samples();
  ASSERT_GE(x.size(), static_cast<std::size_t>(length));
  // Exactly the builder's pattern, played from its start.
  const FinishedWaveform built = BuildMultitone(page.Settings());
  ASSERT_TRUE(built.valid);
  ASSERT_EQ(built.samples.Size(), length);
  // Exact equality is intended: both sides come from the same builder and settings, so any
  // difference means the loop changed, skipped or shifted samples. ASSERT stops at the first one
  // instead of reporting thousands.
  for (int k = 0; k < length; ++k) ASSERT_EQ(x[k], built.samples[k]) << k;
  EXPECT_NEAR(Peak(x, length), 1.0, 1e-6);
  // The samples are scaled to a peak of one, so their mean power is below 0 dB and the level is
  // raised by the shortfall. Two equal tones have amplitude 0.5 each and a mean power of 0.5, or
  // -3.01 dB, so a run level of -20 becomes about -16.99.
  EXPECT_NEAR(OnlyArg(rig, "pxgSetLevel"), -20.0 - MeanPowerDb(x, length), 1e-4);

  // The lines sit on whole bins of the pattern at the tones' offsets.
  std::vector<double> mags;
  for (double hz : tc.present) {
    // For example -1 MHz at 4 MS/s over 2048 samples is bin -512, which wraps to 1536 below. A
    // fractional bin would leak into its neighbours and make the amplitude comparison meaningless.
    const double bin = hz / rate * length;
    ASSERT_NEAR(bin, std::round(bin), 1e-6) << hz;
    long long b = std::llround(bin) % length;
    if (b < 0) b += length;
    mags.push_back(std::abs(Bin(x, length, b)) / length);
  }
  for (double m : mags) EXPECT_NEAR(m, mags.front(), 1e-4 * mags.front());
  for (double hz : tc.absent) {
    long long b = std::llround(hz / rate * length) % length;
    if (b < 0) b += length;
    EXPECT_LT(std::abs(Bin(x, length, b)) / length, 1e-4 * mags.front()) << hz;
  }
  // Ordered: rate, frequency and level before the first samples.
  const auto calls = rig.device.CallNames();
  // A name that was never called gives the journal's length, so a missing rate or level call
  // cannot pass as having come first.
  const auto at = [&](const std::string& n) { return std::find(calls.begin(), calls.end(), n) - calls.begin(); };
  EXPECT_LT(at("pxgSetSampleRate"), at("pxgSubmitIQ"));
  EXPECT_LT(at("pxgSetLevel"), at("pxgSubmitIQ"));
  // The table stops at 40 tones, far below the count from which the page shows its progress.
  EXPECT_EQ(rig.events.shown.load(), 0);
}

// Cases are named by index because the names in the table hold spaces and commas, which GoogleTest
// does not accept in a test name.
INSTANTIATE_TEST_SUITE_P(Cases, MultitoneLoop, testing::ValuesIn(kToneCases),
                         [](const testing::TestParamInfo<ToneCase>& i) { return "case" + std::to_string(i.index); });

TEST(MultitoneLoopPhases, ParabolicLawOnTheDevicesSamples) {
  TestApp();
  ModeViewMultitone page;
  page.Preset();  // 3 tones, 1 MHz, parabolic: F = 4 MS/s, L = 2048
  LoopRig rig;
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), AfterSamples(rig, 2049)));
  const std::vector<c32> x = rig.device.Samples();
  ASSERT_GE(x.size(), 2048u);
  const int n = 3;
  for (int m = -1; m <= 1; ++m) {
    const long long bin = (m * 512 + 2048) % 2048;
    // The tones m = -1, 0, 1 give 19/12, 7/12 and 1/4 of pi. The phases are absolute, so a pattern
    // started at another sample would fail here even with the right amplitudes.
    const double expected = std::fmod(kPi * (m - 1) * (m - 1) / n + kPi / 4, 2 * kPi);
    double got = std::arg(Bin(x, 2048, bin));
    // std::arg returns values up to pi, while the expected phase runs from 0 to 2 pi: the tone at
    // m = -1 is read as -5/12 pi and becomes 19/12 pi.
    if (got < 0) got += 2 * kPi;
    EXPECT_NEAR(got, expected, 1e-4) << m;
  }
}

TEST(MultitoneLoopFaults, NotchOverEveryToneSendsNothingAndSaysWhy) {
  TestApp();
  SysErr::ClearErrors();
  ModeViewMultitone page;
  page.Preset();
  // Reaches 2 MHz to each side, past the preset's outer tones at +-1 MHz.
  page.setNotchWidth(4e6);
  LoopRig rig;
  // With no stop condition the streaming flag stays set, so the run passes only if the loop gives
  // up by itself within 5 seconds.
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), {}, 5000));
  EXPECT_EQ(rig.device.CallCount("pxgSubmitIQ"), 0);
  EXPECT_EQ(rig.device.CallCount("pxgSetLevel"), 0);  // no NaN level either
  EXPECT_TRUE(HasError("Multitone notch removes every tone"));
}

TEST(MultitoneLoopFaults, NonFiniteRunLevelSendsNothing) {
  TestApp();
  ModeViewMultitone page;
  page.Preset();
  LoopRig rig;
  // Replaces the rig's -20 dB after construction. The pattern itself is still valid here, so only
  // the level can stop the loop.
  rig.snapshot.level = NAN;
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), {}, 5000));
  EXPECT_EQ(rig.device.CallCount("pxgSubmitIQ"), 0);
  EXPECT_EQ(rig.device.CallCount("pxgSetLevel"), 0);
}

TEST(MultitoneLoopProgress, ShownAbove200TonesOnly) {
  TestApp();
  struct Row {
    int count;
    int shown;
  };
  // 200 and 201 sit on both sides of the threshold. At 10 kHz spacing even 4001 tones span only 40
  // MHz, inside the device's 54 MS/s.
  for (const Row& r : {Row{200, 0}, Row{201, 1}, Row{4001, 1}}) {
    ModeViewMultitone page;
    page.Preset();
    page.setFreqSpacing(1e4);
    page.setToneCount(r.count);
    LoopRig rig(false);
    ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), LoopRig::After("pxgSubmitIQ", 1)));
    EXPECT_EQ(rig.events.shown.load(), r.shown) << r.count;
    // Hidden as often as shown, so the progress display is not left open once the pattern has been
    // built.
    EXPECT_EQ(rig.events.hidden.load(), r.shown) << r.count;
    if (r.shown) {
      std::lock_guard<std::mutex> lock(rig.events.mutex);
      ASSERT_FALSE(rig.events.percents.empty());
      EXPECT_EQ(rig.events.percents.back(), 100);
    }
  }
}

// ---- step sweep -------------------------------------------------------------

struct SweepCase {
  const char* name;
  // Cast to StepSweepType. With 0 only the frequency moves and each point takes the run's level;
  // with 1 the level moves from startLevel to stopLevel as well.
  int sweepType;
  double start, stop;
  int points;
  double startLevel, stopLevel;
  double dwell;
  // The dwell time at the fixed 50 MS/s: 300 us is 15,000 samples and 1 us is 50.
  long long samplesPerPoint;
  std::vector<double> frequencies;  // expected, all points
  std::vector<double> levels;
};

// The last point is b itself, not a rounded sum, because the frequencies are compared for exact
// equality. It also keeps n = 1 from dividing by zero. From 1 to 2 GHz in 201 points the step is 5
// MHz.
std::vector<double> Linear(double a, double b, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(i == n - 1 ? b : a + i * (b - a) / (n - 1));
  return v;
}

const std::vector<SweepCase> kSweepCases = {
    {"preset", 0, 1e9, 2e9, 201, -20, -20, 1e-3, 50000, Linear(1e9, 2e9, 201), std::vector<double>(201, -7.5)},
    {"two points", 0, 1e9, 2e9, 2, 0, 0, 1e-3, 50000, {1e9, 2e9}, {-7.5, -7.5}},
    {"freq and level", 1, 1e9, 2e9, 3, -30, -10, 1e-3, 50000, {1e9, 1.5e9, 2e9}, {-30, -20, -10}},
    {"downward", 0, 3e9, 1e9, 3, 0, 0, 1e-3, 50000, {3e9, 2e9, 1e9}, {-7.5, -7.5, -7.5}},
    {"dwell 1 us", 0, 1e9, 2e9, 3, 0, 0, 1e-6, 50, {1e9, 1.5e9, 2e9}, {-7.5, -7.5, -7.5}},
    {"dwell 300 us is 15000 samples", 0, 1e9, 2e9, 2, 0, 0, 3e-4, 15000, {1e9, 2e9}, {-7.5, -7.5}},
    {"dwell 10 s in 1000 submissions", 0, 1e9, 2e9, 2, 0, 0, 10.0, 500000000, {1e9, 2e9}, {-7.5, -7.5}},
};

class StepSweepLoop : public testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override { TestApp(); }
};

TEST_P(StepSweepLoop, RateOnceThenFrequencyLevelAndExactSamplesPerPoint) {
  const SweepCase& sc = GetParam();
  ModeViewStepSweep page;
  page.Preset();
  page.setSweepType(static_cast<StepSweepType>(sc.sweepType));
  page.setStartFreq(sc.start);
  page.setStopFreq(sc.stop);
  page.setPoints(sc.points);
  page.setStartAmpl(sc.startLevel);
  page.setStopAmpl(sc.stopLevel);
  page.setDwellTime(sc.dwell);

  // Samples are kept only for the 50-sample dwell. The 10 s case would otherwise store a billion
  // of them; the other cases are checked from the call arguments alone.
  LoopRig rig(sc.samplesPerPoint < 1000);
  // The walk below needs the journal complete from its first call. The longest case makes just
  // over 2000 calls: two points of 1000 submissions and their settings.
  rig.device.SetJournalLimit(100000);
  // Unlike any level set on the page, so a -7.5 in the journal can only have come from the run.
  rig.snapshot.level = -7.5;
  const int n = sc.points;
  // One whole sweep, stopped as the second begins.
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), LoopRig::After("pxgSetFrequency", n + 1)));

  const auto calls = rig.device.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().name, "pxgSetSampleRate");
  EXPECT_EQ(calls.front().args.at(0), 50e6);
  EXPECT_EQ(rig.device.CallCount("pxgSetSampleRate"), 1);
  EXPECT_EQ(rig.device.CallCount("pxgSubmitTrigger"), 0);
  EXPECT_EQ(rig.device.CallCount("pxgFlushAndWait"), 0);
  EXPECT_TRUE(rig.opc.WaveformActive());

  // Each frequency call closes the count of the point before it and opens a new one. The start at
  // -1 skips the check for the first call, which has no point before it.
  int point = -1;
  long long submitted = 0;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const DeviceCall& c = calls[k];
    if (c.name == "pxgSetFrequency") {
      if (point >= 0) {
        EXPECT_EQ(submitted, sc.samplesPerPoint) << "point " << point;
      }
      ++point;
      submitted = 0;
      // Leaves before the tables are read, since they have no entry n.
      if (point == n) break;  // the next sweep's first point
      EXPECT_EQ(c.args.at(0), sc.frequencies[point]) << point;
      // Shows that the frequency changes exactly at the point's boundary in the sample stream, not
      // merely that the totals agree.
      EXPECT_EQ(c.samplesBefore, point * sc.samplesPerPoint) << point;
      ASSERT_LT(k + 1, calls.size());
      EXPECT_EQ(calls[k + 1].name, "pxgSetLevel");
      EXPECT_DOUBLE_EQ(calls[k + 1].args.at(0), sc.levels[point]) << point;
    } else if (c.name == "pxgSubmitIQ") {
      // At most 500,000 samples, or 10 ms at 50 MS/s, in one submission, which limits how long a
      // stop waits for the call in progress.
      EXPECT_LE(c.args.at(0), 500000);
      submitted += static_cast<long long>(c.args.at(0));
    }
  }
  EXPECT_EQ(point, n);
  if (sc.samplesPerPoint == 500000000) {
    EXPECT_EQ(rig.device.CallCount("pxgSubmitIQ"), 2000);
  }
  // A sweep point is a plain carrier, so every sample is full scale with zero phase.
  if (sc.samplesPerPoint < 1000) {
    for (const c32& s : rig.device.Samples()) ASSERT_EQ(s, c32(1.0f, 0.0f));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StepSweepLoop, testing::ValuesIn(kSweepCases),
                         [](const testing::TestParamInfo<SweepCase>& i) { return "case" + std::to_string(i.index); });

TEST(StepSweepTrigger, SingleModeWithoutATriggerSendsNothingAndStopsPromptly) {
  TestApp();
  ModeViewStepSweep page;
  page.Preset();
  page.setTriggerType(TriggerSingle);
  LoopRig rig;
  std::chrono::microseconds took{0};
  // No trigger is ever given; the rig clears the streaming flag after 60 ms and measures how long
  // the loop then takes to return.
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), {}, 10000, 60, &took));
  EXPECT_EQ(rig.device.CallCount("pxgSubmitIQ"), 0);
  // The rate is set before the wait for a trigger, so it appears even though no sweep starts.
  EXPECT_EQ(rig.device.CallCount("pxgSetSampleRate"), 1);
  // It waits in 1 ms sleeps, so it ends at once; the bound leaves room for a
  // loaded machine and only catches a loop that waits for something else.
  EXPECT_LT(took.count(), 2000000);
}

TEST(StepSweepTrigger, OneWholeSweepAndAFlushPerTrigger) {
  TestApp();
  ModeViewStepSweep page;
  page.Preset();
  page.setTriggerType(TriggerSingle);
  page.setPoints(3);
  LoopRig rig(false);
  rig.trigger.store(1);  // pressed before the run: releases the first sweep
  int flushes = 0;
  // A press during the first sweep releases exactly one more. The run ends
  // at the second sweep's flush (an event, not a time: a crowded machine may
  // take seconds to get there); without a third press nothing more would
  // come (the single mode's own test above).
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), [&](const DeviceCall& c) {
    // The second frequency call falls inside the first sweep, so this press arrives while the loop
    // is busy and has to be remembered until that sweep has ended.
    if (c.name == "pxgSetFrequency" && rig.device.CallCount("pxgSetFrequency") == 2) rig.trigger.store(1);
    if (c.name == "pxgFlushAndWait") ++flushes;
    return flushes == 2;
  }, 120000));
  // Three points of 50,000 samples make 150,000 per sweep, and each flush comes only after all of
  // them.
  EXPECT_EQ(rig.device.Flushes(), (std::vector<long long>{150000, 300000}));
  EXPECT_EQ(rig.device.CallCount("pxgSetFrequency"), 6);
  EXPECT_EQ(rig.device.AcceptedSamples(), 300000);
  EXPECT_EQ(flushes, 2);
}

TEST(StepSweepFaults, LostConnectionEndsTheLoopOnceWithoutAFlush) {
  TestApp();
  ModeViewStepSweep page;
  page.Preset();
  page.setDwellTime(0.02);  // 1,000,000 samples per point: two submissions
  LoopRig rig(false);
  // The first 500,000 samples fit and the second submission crosses the limit, so the failure
  // comes in the middle of a point.
  rig.device.FailAfterSamples(750000);
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), {}, 10000));
  EXPECT_EQ(rig.events.lost.load(), 1);
  EXPECT_EQ(rig.device.CallCount("pxgFlushAndWait"), 0);
  // The failed submission is counted too. Two in all means that it was not retried and no further
  // point was begun.
  EXPECT_EQ(rig.device.CallCount("pxgSubmitIQ"), 2);
}

TEST(StepSweepFaults, NoNumberForTheLevelSendsNothing) {
  TestApp();
  SysErr::ClearErrors();
  ModeViewStepSweep page;
  page.Preset();
  LoopRig rig;
  rig.snapshot.level = NAN;  // "Freq" sweeps take the run's level
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), {}, 5000));
  // Not even the rate is set: the level is checked before the device is touched.
  EXPECT_TRUE(rig.device.Calls().empty());
  EXPECT_TRUE(HasError("Step sweep"));
}

// ---- ramp sweep -------------------------------------------------------------

TEST(RampSweepLoop, PresetChirpAsPacketsAtTheRunLevel) {
  TestApp();
  ModeViewRampSweep page;
  page.Preset();  // 20 MHz over 1 ms, period 1 ms: 50,000 samples, unshaped
  LoopRig rig;
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), LoopRig::After("pxgSubmitIQ", 3)));
  EXPECT_EQ(OnlyArg(rig, "pxgSetSampleRate"), 50e6);
  // No power correction here: the unshaped chirp has a magnitude of one throughout, so its mean
  // power is already 0 dB.
  EXPECT_EQ(OnlyArg(rig, "pxgSetLevel"), -20.0);
  EXPECT_EQ(rig.device.SubmitSizes(), (std::vector<int>{50000, 50000, 50000}));
  // One marker at the first sample of every 50,000-sample period.
  EXPECT_EQ(rig.device.Markers(), (std::vector<long long>{0, 50000, 100000}));

  const std::vector<c32> x = rig.device.Samples();
  const FinishedWaveform built = BuildRampSweep(page.Settings());
  for (int k = 0; k < 50000; ++k) ASSERT_EQ(x[k], built.samples[k]) << k;
  EXPECT_EQ(x[0], c32(1.0f, 0.0f));
  // Instantaneous frequency from the phase step: -W/2 rising by W/M.
  const double w = 20e6, m = 50000;
  // The frequency rises by 20 MHz / 50,000 = 400 Hz per sample, so the 60 Hz tolerance still
  // catches a chirp that is one sample off. The expected values run from -10 MHz at k = 1 through
  // -400 Hz at k = 25000 to 9.9992 MHz at k = 49999.
  for (int k : {1, 2, 1000, 25000, 49999}) {
    const double f = std::arg(std::complex<double>(x[k]) * std::conj(std::complex<double>(x[k - 1]))) /
                     (2 * kPi) * 50e6;
    EXPECT_NEAR(f, -w / 2 + (k - 1) * w / m, 60.0) << k;
  }
}

TEST(RampSweepLoop, ShortSweepHasShapedEndsAndSilence) {
  TestApp();
  ModeViewRampSweep page;
  page.Preset();
  page.setSweepTime(100e-6);  // M = 5000 in n = 50,000
  LoopRig rig;
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), LoopRig::After("pxgSubmitIQ", 1)));
  const std::vector<c32> x = rig.device.Samples();
  ASSERT_EQ(x.size(), 50000u);
  // The raised-cosine edge 0.5 - 0.5 cos(pi j / 4), which reaches full weight at j = 4. The end
  // mirrors the start, so sample 4999 is zero like sample 0.
  const double weights[] = {0.0, 0.1464466, 0.5, 0.8535534};
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(std::abs(std::complex<double>(x[j])), weights[j], 1e-6) << j;
    EXPECT_NEAR(std::abs(std::complex<double>(x[4999 - j])), weights[j], 1e-6) << j;
  }
  EXPECT_NEAR(std::abs(std::complex<double>(x[4])), 1.0, 1e-5);
  for (int k = 5000; k < 50000; ++k) ASSERT_EQ(x[k], c32(0.0f, 0.0f)) << k;
}

TEST(RampSweepLoop, SingleModeOneBurstAndFlushPerTrigger) {
  TestApp();
  ModeViewRampSweep page;
  page.Preset();
  page.setTriggerType(TriggerSingle);
  LoopRig rig(false);
  rig.trigger.store(1);  // pressed before the run: releases the first burst
  int flushes = 0;
  // Two presses during the first burst release exactly one more. The run
  // ends at the second burst's flush (an event, not a time).
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), [&](const DeviceCall& c) {
    // Limited to the first submission, so the second burst does not add presses of its own. Adding
    // instead of storing leaves more than one press pending, which a plain one-press test would
    // not cover.
    if (c.name == "pxgSubmitIQ" && rig.device.CallCount("pxgSubmitIQ") == 1) {
      rig.trigger.fetch_add(1);
      rig.trigger.fetch_add(1);
    }
    if (c.name == "pxgFlushAndWait") ++flushes;
    return flushes == 2;
  }, 120000));
  EXPECT_EQ(rig.device.Markers(), (std::vector<long long>{0, 50000}));
  EXPECT_EQ(rig.device.Flushes(), (std::vector<long long>{50000, 100000}));
  EXPECT_EQ(rig.device.AcceptedSamples(), 100000);
  EXPECT_EQ(flushes, 2);
}

// ---- AWGN -------------------------------------------------------------------

TEST(AWGNLoop, PresetRecordAtItsRateAndPowerCorrectedLevel) {
  TestApp();
  ModeViewAWGN page;
  page.Preset();  // 40 MHz, 10 ms, seed 23: 50 MS/s, 500,000 samples
  LoopRig rig;
  // One sample more than the record, so the loop has to go back to its start before it is stopped.
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), AfterSamples(rig, 500001)));
  EXPECT_EQ(OnlyArg(rig, "pxgSetSampleRate"), 50e6);
  const std::vector<c32> x = rig.device.Samples();
  ASSERT_GE(x.size(), 500000u);
  const FinishedWaveform built = BuildAWGN(page.Settings());
  ASSERT_EQ(built.samples.Size(), 500000);
  for (int k = 0; k < 500000; ++k) ASSERT_EQ(x[k], built.samples[k]) << k;
  // Cyclic: the record starts again right after its end.
  for (int k = 0; k < 100 && 500000 + k < static_cast<int>(x.size()); ++k) ASSERT_EQ(x[500000 + k], x[k]);
  EXPECT_NEAR(Peak(x, 500000), 1.0, 1e-6);
  // Noise peaks lie far above its mean, so scaling to a peak of one leaves a low mean power and
  // the level correction is larger than for a few tones.
  EXPECT_NEAR(OnlyArg(rig, "pxgSetLevel"), -20.0 - MeanPowerDb(x, 500000), 1e-4);
}

TEST(AWGNLoop, SameSeedSameSamplesOtherSeedOthers) {
  TestApp();
  // Every call makes a new page and rig, so equal samples can come only from the seed and not from
  // state kept between runs. 1 ms at 50 MS/s keeps the records short.
  auto run = [](int seed) {
    ModeViewAWGN page;
    page.Preset();
    page.setLength(1e-3);
    page.setSeed(seed);
    LoopRig rig;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns the
    // samples.
    EXPECT_TRUE(rig.Run(page.MakeTransmitLoop(), LoopRig::After("pxgSubmitIQ", 1)));
    return rig.device.Samples();
  };
  const auto a = run(23), b = run(23), c = run(24);
  // Two empty captures would compare equal and let the next check pass without any samples.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(AWGNLoop, NarrowestShortestRecordRepeatsEvery65Samples) {
  TestApp();
  ModeViewAWGN page;
  page.Preset();
  page.setBandwidth(50e3);
  page.setLength(100e-6);
  LoopRig rig;
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), LoopRig::After("pxgSubmitIQ", 1)));
  EXPECT_EQ(OnlyArg(rig, "pxgSetSampleRate"), 62500.0);
  const std::vector<c32> x = rig.device.Samples();
  // 62,500 / 60 is 1041.67, cut to whole samples. That is sixteen 65-sample records and one sample
  // more, enough to see the repeat within a single submission.
  ASSERT_EQ(x.size(), 1041u);  // one 1/60 s block
  for (std::size_t k = 65; k < x.size(); ++k) ASSERT_EQ(x[k], x[k - 65]) << k;
}

}  // namespace
