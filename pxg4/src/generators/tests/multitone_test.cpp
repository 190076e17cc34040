/*
 * Checks multitone generation in three stages: the setters that keep settings in range, the plan
 * that fixes rate, length, frequencies and phases, and the finished waveform built from it. Plans
 * are held against fixed tables. Waveforms are compared with a sum of separately generated tones
 * and with numpy's FFT, so neither comparison relies on the builder's own transform. Errors are
 * reported through a queue shared by the process, so a test that counts them has to clear it
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/dsp.h"
#include "dsp/error_queue.h"
#include "dsp/signal_utils.h"
#include "generators/multitone.h"
#include "python_check.h"
#include "dsp/math_constants.h"

namespace {

using pxgmath::kPi;

// Fields not named here, such as the seed, keep their defaults. Spacing and notch are in Hz, and
// the notch is a full width, centred on the carrier.
MultitoneSettings Tones(int n, double spacing, double notch = 0.0, MultiTonePhase law = MultiTonePhaseParabolic) {
  MultitoneSettings s;
  s.toneCount = n;
  s.spacing = spacing;
  s.notchWidth = notch;
  s.phase = law;
  return s;
}

TEST(MultitonePlan, RateAndLengthOfThePageRule) {
  struct Case {
    int n;
    double spacing;
    double b, rate;
    int length;
  };
  const Case cases[] = {
      {3, 1e6, 2, 4e6, 2048},        {2, 1e6, 2, 2e6, 2048},
      {40, 1e6, 49, 49e6, 50176},    {4001, 10e3, 2500, 50e6, 2560000},
      {4, 13333333.333333334, 4, 53333333.333333336, 4096},
  };
  // The length is 1024 b in every row. Odd counts put tones on multiples of the spacing and the
  // rate is 2 b times the spacing: 3 tones at 1 MHz with b = 2 give 4 MS/s and 2048 samples. Even
  // counts sit half a spacing off centre and the rate is b times the spacing: 40 tones with b = 49
  // give 49 MS/s and 50176 samples.
  for (const Case& c : cases) {
    const MultitonePlan p = PlanMultitone(Tones(c.n, c.spacing));
    EXPECT_EQ(p.oversampling, c.b) << c.n;
    EXPECT_DOUBLE_EQ(p.sampleRate, c.rate) << c.n;
    EXPECT_EQ(p.length, c.length) << c.n;
  }
}

// Where the page's rule leaves the device's range, the oversampling moves
// (finer steps above, more below) and the tones stay where they were asked.
TEST(MultitonePlan, RateBroughtIntoTheDeviceRange) {
  struct Case {
    int n;
    double spacing;
    double rate;
    int length;
  };
  const Case cases[] = {
      {3, 20e6, 50e6, 1280},     // the page's rule: 80 MS/s
      {5, 10e6, 50e6, 2560},     // 60 MS/s
      {6, 8e6, 52e6, 6656},      // 56 MS/s; b = 6.5
      {10, 1e3, 13e3, 13312},    // 12 kS/s
      {2, 1.0, 12500, 12800000},
      {3, 0.001, 12500, 12500000},  // fewer whole periods than 1024 b
  };
  // Length still follows the moved b: 5 tones at 10 MHz on 50 MS/s have b = 50 / 20 = 2.5, hence
  // 2560 samples. In the last row the pattern repeats after 1000 s, which is 12.5 million samples
  // at 12500 S/s; 1024 b would need 6.4 billion, so a single period is used.
  for (const Case& c : cases) {
    const MultitonePlan p = PlanMultitone(Tones(c.n, c.spacing));
    EXPECT_DOUBLE_EQ(p.sampleRate, c.rate) << c.n << " @ " << c.spacing;
    EXPECT_EQ(p.length, c.length) << c.n << " @ " << c.spacing;
    EXPECT_TRUE(DeviceAcceptsSampleRate(p.sampleRate));
    // A length that is not a whole number of periods would break the phase of the tones where the
    // waveform repeats.
    EXPECT_EQ(p.length % p.period, 0);
    // Every tone completes whole cycles in one period.
    for (const MultitoneTone& t : p.tones) {
      const double cycles = t.frequency * p.period;
      ASSERT_NEAR(cycles, std::round(cycles), 1e-6) << t.index;
      // The limit is actually reached: an outer tone at 20 MHz on 50 MS/s sits at 0.4, so the
      // margin is there to admit equality after rounding.
      ASSERT_LT(std::fabs(t.frequency), 0.4 + 1e-12);
    }
  }
}

TEST(MultitonePlan, PresetTonesPhasesAndNotch) {
  const MultitonePlan p = PlanMultitone(MultitoneSettings{});
  ASSERT_EQ(p.tones.size(), 3u);
  // Frequencies are fractions of the sample rate: 1 MHz / 4 MS/s = 0.25. The phases follow pi (m -
  // 1)^2 / n + pi / 4 with n = 3 and m = -1, 0, 1, so the squares are 4, 1 and 0. Phases are held
  // in single precision, hence the looser comparison.
  const double f[] = {-0.25, 0.0, 0.25};
  const double ph[] = {kPi * 4.0 / 3.0 + kPi / 4.0, kPi / 3.0 + kPi / 4.0, kPi / 4.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(p.tones[k].frequency, f[k]);
    EXPECT_NEAR(p.tones[k].phase, ph[k], 1e-6);
    EXPECT_FALSE(p.tones[k].notched);
  }
  // Strictly inside half the notch: 1.5 MHz removes the carrier tone only,
  // exactly 2 MHz keeps the tones at +-1 MHz.
  const MultitonePlan a = PlanMultitone(Tones(3, 1e6, 1.5e6));
  EXPECT_FALSE(a.tones[0].notched);
  EXPECT_TRUE(a.tones[1].notched);
  EXPECT_FALSE(a.tones[2].notched);
  EXPECT_EQ(a.audibleTones, 2);
  const MultitonePlan b = PlanMultitone(Tones(3, 1e6, 2e6));
  EXPECT_EQ(b.audibleTones, 2);
  const MultitonePlan c = PlanMultitone(Tones(3, 0.1, 0.2));  // 0.1 x 2 is not 0.2 in binary
  EXPECT_EQ(c.audibleTones, 2);
}

TEST(MultitonePlan, RandomPhasesFollowTheSeed) {
  const MultitonePlan a = PlanMultitone(Tones(50, 1e5, 0, MultiTonePhaseRandom));
  // Plans a and b use the same default seed and must match exactly; only c changes it.
  MultitoneSettings s = Tones(50, 1e5, 0, MultiTonePhaseRandom);
  const MultitonePlan b = PlanMultitone(s);
  s.seed = 24;
  const MultitonePlan c = PlanMultitone(s);
  int differ = 0;
  for (int k = 0; k < 50; ++k) {
    EXPECT_EQ(a.tones[k].phase, b.tones[k].phase);
    EXPECT_GE(a.tones[k].phase, 0.0f);
    EXPECT_LT(a.tones[k].phase, static_cast<float>(2.0 * kPi));
    differ += a.tones[k].phase != c.tones[k].phase;
  }
  // Two seeds may agree on a phase by chance, so a few equal values out of 50 are tolerated.
  EXPECT_GT(differ, 45);
}

// The inverse transform gives the same pattern as adding the tones one by
// one with the tone generator.
TEST(MultitoneBuild, EqualsTheSumOfSynthesisedTones) {
  // The second case drops two of its eight tones: half the notch is 250 kHz, which covers the
  // offsets at +-100 kHz but not those at +-300 kHz. The last case has its rate moved into the
  // device range.
  const MultitoneSettings cases[] = {Tones(3, 1e6), Tones(8, 2e5, 5e5), Tones(7, 1e3, 0, MultiTonePhaseRandom),
                                     Tones(5, 10e6)};
  for (const MultitoneSettings& s : cases) {
    const MultitonePlan p = PlanMultitone(s);
    const FinishedWaveform w = BuildMultitone(s);
    ASSERT_TRUE(w.valid);
    ASSERT_EQ(w.samples.Size(), p.length);
    std::vector<c32> sum(static_cast<std::size_t>(p.length), c32(0, 0)), tone(sum.size());
    for (const MultitoneTone& t : p.tones) {
      if (t.notched) continue;
      float phase = t.phase;
      // Negative frequencies are shifted up by one whole cycle per sample, which leaves the
      // sampled tone unchanged: -0.25 becomes 0.75.
      const double f = t.frequency < 0 ? t.frequency + 1.0 : t.frequency;
      std::vector<c64> d(sum.size());
      double ph = phase;
      DSP::ToneDirectAcc_64fc(d.data(), p.length, 1.0, f, &ph);
      for (int i = 0; i < p.length; ++i) sum[i] += c32(d[i]);
    }
    // The builder scales its result to a peak of 1, so the plain sum has to be divided by its own
    // peak before the two can be compared.
    const float peak = PeakMagnitude(sum.data(), p.length);
    double worst = 0.0;
    for (int i = 0; i < p.length; ++i) worst = std::max(worst, (double)std::abs(sum[i] / peak - w.samples[i]));
    EXPECT_LT(worst, 1e-4) << s.toneCount << " @ " << s.spacing;
  }
}

TEST(MultitoneBuild, NotchOverEveryToneSendsNothing) {
  // Errors left by an earlier test would upset the count of one expected below.
  SysErr::ClearErrors();
  const FinishedWaveform w = BuildMultitone(Tones(3, 1e6, 5e6));
  EXPECT_FALSE(w.valid);
  EXPECT_EQ(w.samples.Size(), 0);
  // With no tones the average power is zero and its logarithm is not finite, so the level offset
  // must not be computed from it.
  EXPECT_FALSE(std::isnan(w.levelOffsetDb));
  ASSERT_EQ(SysErr::GetErrorCount(), 1);
  EXPECT_EQ(SysErr::GetNextErrorAsString(), "-6,Invalid operation;Multitone notch removes every tone");
}

TEST(MultitoneBuild, CancelledBeforeBuilding) {
  BuildControl control;
  // The callback asks to stop from its first call. The result must then say cancelled as well as
  // not valid, which lets a caller tell a stop from a build that failed.
  control.cancelled = [] { return true; };
  const FinishedWaveform w = BuildMultitone(MultitoneSettings{}, control);
  EXPECT_TRUE(w.cancelled);
  EXPECT_FALSE(w.valid);
}

TEST(MultitoneSettings, CountAndSpacingShareTheSpan) {
  MultitoneSettings s;
  EXPECT_EQ(SetMultitoneToneCount(s, 100), SetOutcome::Clamped);
  EXPECT_EQ(s.toneCount, 40);
  MultitoneSettings t;
  // The outer tones may be at most 40 MHz apart, so the spacing limit is 40 MHz / (n - 1): 20 MHz
  // for 3 tones and 13.33 MHz for 4.
  EXPECT_EQ(SetMultitoneSpacing(t, 30e6), SetOutcome::Clamped);
  EXPECT_EQ(t.spacing, 20e6);
  t.toneCount = 4;
  SetMultitoneSpacing(t, 30e6);
  EXPECT_DOUBLE_EQ(t.spacing, 40e6 / 3.0);
  // Finite values out of range are moved to the nearest limit, but NaN and infinity have no
  // sensible nearest value and are refused. An unknown phase law is refused for the same reason.
  EXPECT_EQ(SetMultitoneSpacing(t, std::numeric_limits<double>::quiet_NaN()), SetOutcome::Refused);
  EXPECT_EQ(SetMultitoneNotchWidth(t, std::numeric_limits<double>::infinity()), SetOutcome::Refused);
  EXPECT_EQ(SetMultitoneNotchWidth(t, -1.0), SetOutcome::Clamped);
  EXPECT_EQ(t.notchWidth, 0.0);
  EXPECT_EQ(SetMultitoneSeed(t, 0), SetOutcome::Clamped);
  EXPECT_EQ(t.seed, 1);
  EXPECT_EQ(SetMultitonePhase(t, 3), SetOutcome::Refused);
  // Loaded values: the spacing yields to the count; NaN keeps the current.
  MultitoneSettings loaded;
  loaded.toneCount = 4001;
  loaded.spacing = 1e6;
  loaded.notchWidth = std::numeric_limits<double>::quiet_NaN();
  // The second argument supplies the value for any field that cannot be used. The count of 4001 is
  // kept and the spacing drops to 40 MHz / 4000 = 10 kHz.
  const MultitoneSettings l = SanitizeMultitone(loaded, MultitoneSettings{});
  EXPECT_EQ(l.toneCount, 4001);
  EXPECT_DOUBLE_EQ(l.spacing, 10e3);
  EXPECT_EQ(l.notchWidth, 0.0);
}

// numpy's FFT of the built pattern: a line at every requested offset outside
// the notch and nowhere else, equal magnitudes, the phase law, peak 1.0 and
// the level lowered by the average power.
TEST(MultitoneSpectrum, LinesPhasesPeakAndLevelAgainstNumpy) {
  PXG_REQUIRE_PYTHON();
  struct Case {
    int n;
    double spacing, notch;
    MultiTonePhase law;
  };
  const Case cases[] = {
      {3, 1e6, 0, MultiTonePhaseParabolic},    {3, 1e6, 1.5e6, MultiTonePhaseParabolic},
      {4, 1e6, 0, MultiTonePhaseParabolic},    {4, 1e6, 2.5e6, MultiTonePhaseParabolic},
      {41, 2e5, 0, MultiTonePhaseParabolic},   {40, 1e6, 5e6, MultiTonePhaseFixed},
      {10, 1e3, 0, MultiTonePhaseParabolic},   {5, 10e6, 0, MultiTonePhaseFixed},
      {200, 1e5, 3e6, MultiTonePhaseParabolic},
      {4001, 10e3, 0, MultiTonePhaseParabolic}, {4000, 10e3, 1e6, MultiTonePhaseParabolic},
  };
  QTemporaryDir dir;
  QString list;
  int k = 0;
  for (const Case& c : cases) {
    const FinishedWaveform w = BuildMultitone(Tones(c.n, c.spacing, c.notch, c.law));
    ASSERT_TRUE(w.valid);
    ASSERT_TRUE(pycheck::WriteComplex(dir.filePath(QString("mt%1.bin").arg(k)), w.samples.ptr(), w.samples.Size()));
    // Seventeen significant digits carry a double through text unchanged, so Python works with the
    // same rate and level. The index k ties each line to its sample file and to the suffix of its
    // results.
    list += QString::asprintf("%d %d %.17g %.17g %d %.17g %.17g\n", k, c.n, c.spacing, c.notch, int(c.law), w.sampleRate,
                              -10.0 + w.levelOffsetDb);
    ++k;
  }
  QFile f(dir.filePath("cases.txt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(list.toUtf8());
  // Closing flushes the list to disk before the script opens it.
  f.close();
  // The script rebuilds the expected lines from the settings alone. For 3 tones at 1 MHz with 2048
  // samples at 4 MS/s the bins are -512, 0 and 512, and -512 wraps to 1536. Phase errors are
  // wrapped through a complex exponential so that values near +-pi do not look a full turn apart.
  // The level offset must cancel the mean power: a mean power of 0.5 is -3.01 dB, so -10 becomes
  // -6.99.
  const auto r = pycheck::Run(R"(
import sys, numpy as np
d = sys.argv[1]
for line in open(d + '/cases.txt'):
    k, n, a, notch, law, F, level = line.split()
    k, n, law = int(k), int(n), int(law)
    a, notch, F, level = float(a), float(notch), float(F), float(level)
    x = np.fromfile(d + '/mt%d.bin' % k, dtype=np.complex64).astype(np.complex128)
    L = len(x)
    X = np.fft.fft(x) / L
    mags = np.abs(X)
    if n % 2:
        m = np.arange(-(n - 1) // 2, (n - 1) // 2 + 1)
        off = m * a
    else:
        m = np.arange(-n // 2, n // 2)
        off = (m + 0.5) * a
    keep = ~(0.5 * notch > np.abs(off))
    bins = np.round(off * L / F).astype(np.int64)
    print('whole%d %.3e' % (k, np.max(np.abs(off * L / F - bins))))
    lines = np.zeros(L, dtype=bool)
    lines[bins[keep] % L] = True
    print('count%d %d' % (k, np.count_nonzero(mags > 1e-4 * mags.max())))
    print('expected%d %d' % (k, np.count_nonzero(keep)))
    print('other%d %.3e' % (k, mags[~lines].max() / mags.max() if (~lines).any() else 0.0))
    amp = mags[bins[keep] % L]
    print('spread%d %.3e' % (k, (amp.max() - amp.min()) / amp.max()))
    if law == 2:
        ph = np.fmod(np.float32(np.pi * (m - 1.0)**2 / n + np.pi / 4), 2 * np.pi)
    else:
        ph = np.zeros(n)
    got = np.angle(X[bins[keep] % L])
    err = np.angle(np.exp(1j * (got - ph[keep])))
    print('phase%d %.3e' % (k, np.max(np.abs(err))))
    print('peak%d %.9f' % (k, np.abs(x).max()))
    p = 10 * np.log10(np.mean(np.abs(x)**2))
    print('level%d %.9f' % (k, level - (-10.0 - p)))
)",
                                dir.path());
  ASSERT_EQ(r.count("error"), 0u);
  // Each result is looked up by name plus case index, so a script that stops early fails here on
  // the missing entry instead of passing unnoticed.
  for (int i = 0; i < k; ++i) {
    const std::string s = std::to_string(i);
    EXPECT_LT(r.at("whole" + s), 1e-6) << i;
    EXPECT_EQ(r.at("count" + s), r.at("expected" + s)) << i;
    EXPECT_LT(r.at("other" + s), 1e-4) << i;
    EXPECT_LT(r.at("spread" + s), 1e-4) << i;
    EXPECT_LT(r.at("phase" + s), 1e-4) << i;
    EXPECT_NEAR(r.at("peak" + s), 1.0, 1e-6) << i;
    EXPECT_NEAR(r.at("level" + s), 0.0, 1e-6) << i;
  }
}


TEST(MultitoneBuild, NonFiniteFieldsAndLevel) {
  // The fields are written directly, past the setters, so the builder itself has to replace them.
  // An infinite notch taken literally would remove every tone; a valid result at 4 MS/s shows 3
  // tones at 1 MHz were used.
  MultitoneSettings s;
  s.spacing = std::numeric_limits<double>::quiet_NaN();
  s.notchWidth = std::numeric_limits<double>::infinity();
  const FinishedWaveform w = BuildMultitone(s);
  ASSERT_TRUE(w.valid);
  EXPECT_EQ(w.sampleRate, 4e6);
  EXPECT_TRUE(std::isfinite(w.levelOffsetDb));
}

}  // namespace
