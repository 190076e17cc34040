/*
 * These tests turn step and ramp sweep settings into a plan or a finished waveform and compare the
 * counts, frequencies, levels and samples with worked values. Step tests pass a settings struct
 * through setters or direct writes to PlanStepSweep, which yields a point list with a shared dwell
 * in samples. Ramp tests pass settings to BuildRampSweep and check the chirp against a closed form
 * of its phase or against numpy. At the 50 MHz sample rate used here, 1 ms is 50000 samples.
 * Setters report Stored, Clamped or Refused, and a refused value leaves the field as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "generators/sweeps.h"
#include "python_check.h"
#include "dsp/math_constants.h"

namespace {

using pxgmath::kPi;
using pxgmath::kNaN;

// ---- step sweep ---------------------------------------------------------------

TEST(StepSweepPlan, PresetPointsAtTheControllerLevel) {
  // With the preset sweep type the second argument supplies the level of the whole sweep, so -7.5
  // reappears at every point. The 201 points start at 1 GHz and rise by 5 MHz, and the dwell of
  // 50000 samples is 1 ms.
  const StepSweepPlan p = PlanStepSweep(StepSweepSettings{}, -7.5);
  EXPECT_EQ(p.sampleRate, 50e6);
  EXPECT_FALSE(p.triggered);
  ASSERT_EQ(p.points.size(), 201u);
  EXPECT_EQ(p.samplesPerPoint, 50000);
  for (int i = 0; i < 201; ++i) {
    EXPECT_DOUBLE_EQ(p.points[i].frequency, 1e9 + i * 5e6);
    EXPECT_EQ(p.points[i].level, -7.5);
    EXPECT_EQ(p.points[i].samples, 50000);
    // Points lie back to back, so point 200 starts at sample 10,000,000. The cast makes the
    // product 64 bits wide, as longer dwells would overflow an int within a few points.
    EXPECT_EQ(p.points[i].firstSample, static_cast<std::int64_t>(i) * 50000);
  }
  // The end is compared exactly, while the points in between may differ by a few rounding steps.
  EXPECT_EQ(p.points.back().frequency, 2e9);
}

TEST(StepSweepPlan, LevelsFrequenciesAndExactDwellCounts) {
  StepSweepSettings s;
  // In this type the levels come from the start and stop level, so the 0.0 passed to the planner
  // must not show up. Three points give steps of -1 GHz and +10 dB.
  s.sweepType = StepSweepFreqAndAmpl;
  s.points = 3;
  s.startLevel = -30.0;
  s.stopLevel = -10.0;
  s.startFrequency = 3e9;  // above the stop: the sweep runs downward
  s.stopFrequency = 1e9;
  s.trigger = TriggerSingle;
  const StepSweepPlan p = PlanStepSweep(s, 0.0);
  ASSERT_EQ(p.points.size(), 3u);
  const double f[] = {3e9, 2e9, 1e9};
  const double l[] = {-30.0, -20.0, -10.0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.points[i].frequency, f[i]);
    EXPECT_EQ(p.points[i].level, l[i]);
  }
  EXPECT_TRUE(p.triggered);
  struct Case {
    double dwell;
    std::int64_t samples;
  };
  // The count is dwell times 50e6, rounded: decimal times such as 0.0007 are not exact in binary,
  // and cutting off could lose a sample. The last case would be 15 samples but is raised to 50,
  // the 1 us minimum. The 10 s case gives 500,000,000.
  const Case dwells[] = {{1e-6, 50}, {10.0, 500000000}, {0.0003, 15000}, {0.0007, 35000}, {1.1e-5, 550}, {0.3e-6, 50}};
  for (const Case& c : dwells) {
    s.dwellTime = c.dwell;
    EXPECT_EQ(PlanStepSweep(s, 0.0).samplesPerPoint, c.samples) << c.dwell;
  }
}

TEST(StepSweepPlan, LevelOffsetHookPerPointFrequency) {
  StepSweepSettings s;
  s.points = 5;
  // The hook receives the point's frequency in Hz and returns dB to add to the level. Five points
  // from 1 to 2 GHz are 250 MHz apart, so the second gets 0.25 and becomes -19.75.
  const StepSweepPlan p = PlanStepSweep(s, -20.0, [](double f) { return (f - 1e9) / 1e9; });
  const double expected[] = {-20.0, -19.75, -19.5, -19.25, -19.0};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(p.points[i].level, expected[i]);
}

// Many points in a row must never bring the last frequency past the stop
// (a model's upper limit is often the stop itself).
TEST(StepSweepPlan, LastPointIsTheStopExactly) {
  StepSweepSettings s;
  s.startFrequency = 30e6;
  s.stopFrequency = 6e9;
  // Seven points give an even step of 995 MHz, but 9999 points divide 5.97 GHz by 9998, which has
  // no exact binary value. Start plus step times index could then round past the stop. 2 and 10001
  // are the smallest and largest counts the setter lets through.
  for (int n : {2, 3, 7, 9999, 10001}) {
    s.points = n;
    const StepSweepPlan p = PlanStepSweep(s, 0.0);
    EXPECT_EQ(p.points.back().frequency, 6e9);
    for (const StepSweepPoint& q : p.points) ASSERT_LE(q.frequency, 6e9);
  }
}

TEST(StepSweepSettings, LimitsRangeAndRefusals) {
  StepSweepSettings s;
  // Clamped means that the nearest limit was stored in place of the value asked for; here 10 GHz
  // becomes 6 GHz.
  EXPECT_EQ(SetStepSweepStopFrequency(s, 10e9), SetOutcome::Clamped);
  EXPECT_EQ(s.stopFrequency, 6e9);
  // Widening the range leaves the stored 6 GHz stop alone, hence Stored, and the next call can
  // then set 10 GHz. Narrowing it again pulls that stop back to 6 GHz and reports Clamped.
  EXPECT_EQ(SetStepSweepFrequencyRange(s, 100e3, 20e9), SetOutcome::Stored);
  EXPECT_EQ(SetStepSweepStopFrequency(s, 10e9), SetOutcome::Stored);
  EXPECT_EQ(SetStepSweepFrequencyRange(s, 30e6, 6e9), SetOutcome::Clamped);
  EXPECT_EQ(s.stopFrequency, 6e9);
  EXPECT_EQ(SetStepSweepFrequencyRange(s, kNaN, 6e9), SetOutcome::Refused);
  EXPECT_EQ(SetStepSweepPoints(s, 1), SetOutcome::Clamped);
  EXPECT_EQ(s.points, 2);
  EXPECT_EQ(SetStepSweepPoints(s, 20000), SetOutcome::Clamped);
  EXPECT_EQ(s.points, 10001);
  EXPECT_EQ(SetStepSweepDwellTime(s, 20.0), SetOutcome::Clamped);
  EXPECT_EQ(s.dwellTime, 10.0);
  EXPECT_EQ(SetStepSweepStartLevel(s, 200.0), SetOutcome::Stored);  // the page sets no limit
  const double bad[] = {kNaN, std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    EXPECT_EQ(SetStepSweepStartFrequency(s, v), SetOutcome::Refused);
    EXPECT_EQ(SetStepSweepStopLevel(s, v), SetOutcome::Refused);
    EXPECT_EQ(SetStepSweepStartLevel(s, v), SetOutcome::Refused);
    EXPECT_EQ(SetStepSweepDwellTime(s, v), SetOutcome::Refused);
  }
  // The refused calls in the loop must not have touched the level stored before it.
  EXPECT_EQ(s.startLevel, 200.0);
  // A number that is no enumerator has no nearest valid choice, so it is refused and not clamped.
  EXPECT_EQ(SetStepSweepType(s, 2), SetOutcome::Refused);
  EXPECT_EQ(SetStepSweepTrigger(s, -1), SetOutcome::Refused);
}

TEST(StepSweepPlan, CarrierChunk) {
  const DSP::Vec<c32> c = MakeStepSweepCarrier();
  ASSERT_EQ(c.Size(), 500000);
  EXPECT_EQ(c[0], c32(1, 0));
  EXPECT_EQ(c[499999], c32(1, 0));
}

// ---- ramp sweep -----------------------------------------------------------------

TEST(RampTiming, ChirpAndPeriodCounts) {
  struct Case {
    double sweep, period;
    int m, n;
  };
  // The last case has a sweep longer than its period: the 2 s are cut to 1 s, and chirp and period
  // both come to 50,000,000 samples. The 1 us case is 50 samples long.
  const Case cases[] = {{1e-3, 1e-3, 50000, 50000}, {100e-6, 1e-3, 5000, 50000}, {1e-6, 1e-6, 50, 50},
                        {0.0003, 0.0007, 15000, 35000}, {2.0, 1.0, 50000000, 50000000}};
  for (const Case& c : cases) {
    const RampTiming t = RampTimingFor(c.sweep, c.period);
    EXPECT_EQ(t.chirpSamples, c.m) << c.sweep;
    EXPECT_EQ(t.periodSamples, c.n) << c.period;
  }
}

TEST(RampSweepSettings, SweepTimeAndPeriodKeepTheirOrder) {
  RampSweepSettings s;
  // The period may not be shorter than the sweep time. Clamping 2 s to 1 s therefore also raises
  // the period from 1 ms to 1 s.
  EXPECT_EQ(SetRampSweepTime(s, 2.0), SetOutcome::Clamped);
  EXPECT_EQ(s.sweepTime, 1.0);
  EXPECT_EQ(s.period, 1.0);
  RampSweepSettings t;
  // In the other direction the sweep time wins: a period of 10 us is raised to the preset sweep
  // time of 1 ms.
  EXPECT_EQ(SetRampPeriod(t, 10e-6), SetOutcome::Clamped);
  EXPECT_EQ(t.period, 1e-3);
  // A stored sweep time above the stored period, loaded in key order.
  RampSweepSettings l;
  // The first call pushes the period up to 5 ms, and the second then finds 2 ms below the sweep
  // time and stores 5 ms. The loaded sweep time survives and the period gives way.
  SetRampSweepTime(l, 5e-3);
  SetRampPeriod(l, 2e-3);
  EXPECT_EQ(l.sweepTime, 5e-3);
  EXPECT_EQ(l.period, 5e-3);
  EXPECT_EQ(SetRampSpan(l, 50e6), SetOutcome::Clamped);
  EXPECT_EQ(l.span, 40e6);
  EXPECT_EQ(SetRampSpan(l, kNaN), SetOutcome::Refused);
  EXPECT_EQ(SetRampSweepTime(l, kNaN), SetOutcome::Refused);
  EXPECT_EQ(SetRampPeriod(l, kNaN), SetOutcome::Refused);
  EXPECT_EQ(l.span, 40e6);
  EXPECT_EQ(SetRampTrigger(l, 1), SetOutcome::Stored);
}

TEST(RampSweepBuild, PresetChirpFillsThePeriodUnshaped) {
  const FinishedWaveform w = BuildRampSweep(RampSweepSettings{});
  ASSERT_TRUE(w.valid);
  ASSERT_EQ(w.samples.Size(), 50000);
  EXPECT_EQ(w.sampleRate, 50e6);
  EXPECT_EQ(w.playback, FinishedWaveform::Playback::Packets);
  EXPECT_EQ(w.levelOffsetDb, 0.0);
  EXPECT_EQ(w.samples[0], c32(1, 0));
  // Closed form of the phase: 2 pi (-s k / 2 + s k (k - 1) / (2 M)).
  const double s = 20e6 / 50e6;
  // s is the span in cycles per sample, 0.4 here, and m the chirp length. For k = 1 the formula
  // gives -0.2 cycles, which is the start frequency of -10 MHz at 50 MHz.
  const int m = 50000;
  double worst = 0.0;
  for (int k = 0; k < m; k += 7) {
    const double cycles = -s * k / 2.0 + s * k * (k - 1.0) / (2.0 * m);
    // The phase runs down to about -2500 cycles in mid-chirp. Taking off whole cycles before the
    // multiplication by 2 pi keeps the rounding error small, and floor also brings negative values
    // into 0 to 1.
    const double ph = 2.0 * kPi * (cycles - std::floor(cycles));
    worst = std::max(worst, std::abs(std::complex<double>(w.samples[k]) - std::polar(1.0, ph)));
  }
  EXPECT_LT(worst, 1e-5);
  EXPECT_NEAR(std::abs(w.samples[m - 1]), 1.0, 1e-6);
}

// A long chirp is made in pieces: the closed form of the phase holds across
// every seam and at the far end.
TEST(RampSweepBuild, LongChirpFollowsTheClosedFormThroughout) {
  RampSweepSettings set;
  set.span = 40e6;
  set.sweepTime = 0.1;
  set.period = 0.1;
  const FinishedWaveform w = BuildRampSweep(set);
  ASSERT_TRUE(w.valid);
  const int m = w.samples.Size();
  ASSERT_EQ(m, 5000000);
  const double s = 40e6 / 50e6;
  double worst = 0.0;
  const auto check = [&](long k) {
    // Here the phase reaches about -500,000 cycles and k (k - 1) about 2.5e13, so the reference is
    // worked out in long double until the whole cycles are gone.
    const long double cycles = -s * k / 2.0L + s * static_cast<long double>(k) * (k - 1.0L) / (2.0L * m);
    const double ph = static_cast<double>(2.0L * kPi * (cycles - std::floor(cycles)));
    worst = std::max(worst, std::abs(std::complex<double>(w.samples[static_cast<int>(k)]) - std::polar(1.0, ph)));
  };
  // The first and last four samples are left out, since those are the ones that carry weights when
  // a chirp is shaped.
  for (long k = 4; k < m - 4; k += 997) check(k);
  // Rounded up eighth of the chirp, 625,000 samples here. The loop below looks at five samples
  // around each of the seven inner multiples, where a phase error between pieces would show.
  const long per = (m + 7) / 8;
  for (int c = 1; c < 8; ++c)
    for (long k = c * per - 2; k <= c * per + 2; ++k) check(k);
  check(m - 5);
  EXPECT_LT(worst, 2e-5);
}

// The chirp's instantaneous frequency (phase difference, numpy) rises from
// -W/2 by W/M per sample; the end weights are 0, 0.1464, 0.5, 0.8536 and the
// rest of the period is silent.
TEST(RampSweepBuild, LinearChirpEndsAndSilenceAgainstNumpy) {
  PXG_REQUIRE_PYTHON();
  RampSweepSettings s;
  s.span = 40e6;
  s.sweepTime = 100e-6;
  s.period = 1e-3;
  s.trigger = TriggerSingle;
  const FinishedWaveform w = BuildRampSweep(s);
  ASSERT_TRUE(w.valid);
  EXPECT_EQ(w.playback, FinishedWaveform::Playback::Triggered);
  ASSERT_EQ(w.samples.Size(), 50000);
  QTemporaryDir dir;
  ASSERT_TRUE(pycheck::WriteComplex(dir.filePath("ramp.bin"), w.samples.ptr(), w.samples.Size()));
  // Multiplying a sample by the conjugate of the one before leaves the phase step between them,
  // which times F / 2 pi is the frequency at k - 1. The weights at the tail are compared in
  // reverse order because the fade-out mirrors the fade-in.
  const auto r = pycheck::Run(R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1] + '/ramp.bin', dtype=np.complex64).astype(np.complex128)
M, F, W = 5000, 50e6, 40e6
# Between unshaped samples only: the weights are real and do not turn the phase.
k = np.arange(5, M - 4)
inst = np.angle(x[k] * np.conj(x[k - 1])) / (2 * np.pi) * F
expected = -W / 2 + (k - 1) * W / M
print('freq %.6f' % np.max(np.abs(inst - expected)))
w = np.array([0.0, 0.5 - 0.5 * np.cos(np.pi / 4), 0.5, 0.5 + 0.5 * np.cos(np.pi / 4)])
print('head %.3e' % np.max(np.abs(np.abs(x[:4]) - w)))
print('tail %.3e' % np.max(np.abs(np.abs(x[M-4:M][::-1]) - w)))
print('body %.3e' % np.max(np.abs(np.abs(x[4:M-4]) - 1)))
print('silence %.3e' % np.max(np.abs(x[M:])))
print('first %.6f' % (inst[0]))
)",
                              dir.path());
  // Checked first, because the at() calls below would throw if the script had failed and left no
  // figures.
  ASSERT_EQ(r.count("error"), 0u);
  EXPECT_LT(r.at("freq"), 1.0);  // Hz
  EXPECT_LT(r.at("head"), 1e-6);
  EXPECT_LT(r.at("tail"), 1e-6);
  EXPECT_LT(r.at("body"), 1e-6);
  EXPECT_EQ(r.at("silence"), 0.0);
  // The slope is 40 MHz / 5000 = 8000 Hz per sample, and the first step measured starts at sample
  // 4, hence 4 * 8000 above -20 MHz.
  EXPECT_NEAR(r.at("first"), -20e6 + 4 * 8000.0, 1.0);
}


TEST(StepSweepPlan, NoNumberInALevelSendsNothing) {
  StepSweepSettings s;
  EXPECT_TRUE(PlanStepSweep(s, -10.0).valid);
  // A level that is not a number makes the plan invalid whether it comes from the caller, the hook
  // or the stop level of an amplitude sweep.
  EXPECT_FALSE(PlanStepSweep(s, kNaN).valid);
  EXPECT_FALSE(PlanStepSweep(s, 0.0, [](double) { return kNaN; }).valid);
  s.sweepType = StepSweepFreqAndAmpl;
  s.stopLevel = kNaN;
  EXPECT_FALSE(PlanStepSweep(s, 0.0).valid);
  StepSweepSettings f;
  // Written directly, since the setters would refuse NaN. A bad frequency or dwell does not
  // invalidate the plan: the start becomes 30 MHz, not the preset 1 GHz, and the dwell returns to
  // 1 ms.
  f.startFrequency = kNaN;
  f.dwellTime = kNaN;
  const StepSweepPlan p = PlanStepSweep(f, 0.0);
  EXPECT_TRUE(p.valid);
  EXPECT_EQ(p.points.front().frequency, 30e6);
  EXPECT_EQ(p.samplesPerPoint, 50000);
}

TEST(RampSweepBuild, NonFiniteFieldsFallBackToFactoryValues) {
  RampSweepSettings s;
  s.span = kNaN;
  s.sweepTime = kNaN;
  s.period = kNaN;
  const FinishedWaveform w = BuildRampSweep(s);
  ASSERT_TRUE(w.valid);
  EXPECT_EQ(w.samples.Size(), 50000);
  // A NaN period next to a usable sweep time ends up as long as the chirp, 5000 samples for 100
  // us, and not as the preset 1 ms.
  const RampTiming t = RampTimingFor(100e-6, kNaN);
  EXPECT_EQ(t.periodSamples, 5000);
  EXPECT_EQ(t.chirpSamples, 5000);
}

}  // namespace
