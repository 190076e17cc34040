/*
 * Checks the AWGN generator from its settings to the finished record. The first tests pin the
 * arithmetic that turns bandwidth and length into sample rate and sample count, and how the
 * setters treat bad input. The build tests then generate whole records and check repeatability,
 * peak and level offset. The spectrum test hands the raw noise and the finished record to Python,
 * which repeats the filtering independently and compares the two.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "dsp/signal_utils.h"
#include "generators/awgn_mode.h"
#include "python_check.h"

namespace {

TEST(AWGNRecord, RateAndLength) {
  struct Case {
    double bandwidth, length, rate;
    int n;
  };
  // The rate is 1.25 times the bandwidth, with bandwidth capped at 40 MHz, so 1e9 still gives 50
  // MS/s. The 50 kHz case shows the lower bound on length: 62500 x 100e-6 is about 6 samples, yet
  // the record has 65, the tap count of the filter.
  const Case cases[] = {
      {40e6, 0.01, 50e6, 500000}, {50e3, 100e-6, 62500, 65}, {1e9, 0.01, 50e6, 500000},
      {40e6, 0.2, 50e6, 10000000}, {1e6, 0.0003, 1.25e6, 375}, {8e6, 0.0007, 10e6, 7000},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(AWGNSampleRate(c.bandwidth), c.rate);
    EXPECT_EQ(AWGNRecordLength(c.bandwidth, c.length), c.n) << c.bandwidth << " " << c.length;
    EXPECT_TRUE(DeviceAcceptsSampleRate(AWGNSampleRate(c.bandwidth)));
  }
}

TEST(AWGNSettings, SettersClampRefuseAndTakeTheAbsoluteSeed) {
  AWGNSettings s;
  EXPECT_EQ(SetAWGNBandwidth(s, 1e9), SetOutcome::Clamped);
  EXPECT_EQ(s.bandwidth, 40e6);
  EXPECT_EQ(SetAWGNLength(s, 1.0), SetOutcome::Clamped);
  EXPECT_EQ(s.length, 0.2);
  // Non-finite input is refused rather than clamped, even infinity, so the earlier 40 MHz must
  // survive.
  EXPECT_EQ(SetAWGNBandwidth(s, std::numeric_limits<double>::quiet_NaN()), SetOutcome::Refused);
  EXPECT_EQ(SetAWGNLength(s, -std::numeric_limits<double>::infinity()), SetOutcome::Refused);
  EXPECT_EQ(s.bandwidth, 40e6);
  SetAWGNSeed(s, -5);
  EXPECT_EQ(s.seed, 5);
  // INT_MIN has no positive counterpart in int, so it is kept as it is.
  SetAWGNSeed(s, INT_MIN);
  EXPECT_EQ(s.seed, INT_MIN);
}

TEST(AWGNBuild, SameSeedSameRecordPeakOneLevelByPower) {
  AWGNSettings s;
  s.bandwidth = 10e6;
  s.length = 1e-3;
  const FinishedWaveform a = BuildAWGN(s);
  const FinishedWaveform b = BuildAWGN(s);
  ASSERT_TRUE(a.valid);
  ASSERT_EQ(a.samples.Size(), 12500);
  EXPECT_EQ(a.sampleRate, 12.5e6);
  EXPECT_EQ(a.playback, FinishedWaveform::Playback::Continuous);
  // Exact equality, not a tolerance: one seed must reproduce the record bit for bit.
  for (int i = 0; i < a.samples.Size(); ++i) ASSERT_EQ(a.samples[i], b.samples[i]) << i;
  EXPECT_NEAR(PeakMagnitude(a.samples.ptr(), a.samples.Size()), 1.0f, 1e-6f);
  EXPECT_DOUBLE_EQ(a.levelOffsetDb, -AveragePowerDBM(a.samples.ptr(), a.samples.Size()));
  s.seed = 24;
  const FinishedWaveform c = BuildAWGN(s);
  int same = 0;
  for (int i = 0; i < c.samples.Size(); ++i) same += c.samples[i] == a.samples[i];
  EXPECT_LT(same, 10);
}

// The circular 65-tap Blackman low-pass of the raw record equals numpy's on
// the same raw noise (scipy's firwin taps, FFT circular convolution, group
// delay removed); the spectrum (Welch) falls 6 dB at +-B/2; peak 1.0.
TEST(AWGNSpectrum, FilterAndBandEdgeAgainstScipy) {
  PXG_REQUIRE_PYTHON();
  AWGNSettings s;
  s.bandwidth = 8e6;
  s.length = 0.02;
  s.seed = 7;
  const FinishedWaveform w = BuildAWGN(s);
  ASSERT_TRUE(w.valid);
  const int n = w.samples.Size();
  ASSERT_EQ(n, 200000);
  // Needs the same count and seed as the build, or the filter comparison means nothing.
  const DSP::Vec<c32> raw = MakeAWGNRawNoise(n, s.seed);
  QTemporaryDir dir;
  ASSERT_TRUE(pycheck::WriteComplex(dir.filePath("raw.bin"), raw.ptr(), n));
  ASSERT_TRUE(pycheck::WriteComplex(dir.filePath("rec.bin"), w.samples.ptr(), n));
  const auto r = pycheck::Run(R"(
import sys, numpy as np
from scipy import signal
d = sys.argv[1]
raw = np.fromfile(d + '/raw.bin', dtype=np.complex64).astype(np.complex128)
rec = np.fromfile(d + '/rec.bin', dtype=np.complex64).astype(np.complex128)
n = len(raw)
print('rawstd %.6f' % np.std(raw.real))
h = signal.firwin(65, 0.8, window='blackman')
hp = np.zeros(n); hp[:65] = h
y = np.fft.ifft(np.fft.fft(raw) * np.fft.fft(hp))
y = np.roll(y, -32)
y = y / np.max(np.abs(y))
print('filter %.3e' % np.max(np.abs(y - rec)))
print('peak %.9f' % np.max(np.abs(rec)))
F = 10e6
f, p = signal.welch(rec, fs=F, nperseg=4096, return_onesided=False, window='hann')
band = np.mean(p[np.abs(f) < 2e6])
def at(x):
    return 10 * np.log10(np.interp(x, np.fft.fftshift(f), np.fft.fftshift(p)) / band)
print('upper %.4f' % at(4e6))
print('lower %.4f' % at(-4e6))
print('stop %.4f' % at(4.9e6))
)",
                              dir.path());
  ASSERT_EQ(r.count("error"), 0u);
  EXPECT_NEAR(r.at("rawstd"), 0.8408329, 0.01);
  // The script scales its result to peak 1.0 first, so this compares filter shape and alignment,
  // not gain. Its cutoff 0.8 is 4 MHz over the 5 MHz Nyquist frequency.
  EXPECT_LT(r.at("filter"), 2e-5);
  EXPECT_NEAR(r.at("peak"), 1.0, 1e-6);
  EXPECT_NEAR(r.at("upper"), -6.0, 1.0);
  EXPECT_NEAR(r.at("lower"), -6.0, 1.0);
  EXPECT_LT(r.at("stop"), -20.0);
}


TEST(AWGNBuild, NonFiniteFieldsAndLevel) {
  AWGNSettings s;
  s.bandwidth = std::numeric_limits<double>::quiet_NaN();
  s.length = std::numeric_limits<double>::infinity();
  // Non-finite fields written past the setters count as 40 MHz and 0.01 s: 50e6 x 0.01 = 500000.
  EXPECT_EQ(AWGNSampleRate(s.bandwidth), 50e6);
  EXPECT_EQ(AWGNRecordLength(s.bandwidth, s.length), 500000);
}

}  // namespace
