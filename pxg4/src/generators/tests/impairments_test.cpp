/*
 * Checks the impairment stage against results worked out independently: closed forms, direct sums
 * in double precision, and scipy or numpy run through python3 when it is found. The noise tests
 * drive an ImpairmentProcessor, where CalculateAWGN has to fill the noise buffer before Impair
 * adds anything, and Impair moves a read position from which the next call continues, so the steps
 * of the long noise test depend on their order. The channel filter, phase noise and flatness tests
 * call free functions on settings or tables built for the case. Random inputs made here use fixed
 * seeds, so a run can be repeated.
 */
#include "generators/impairments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "dsp/signal_utils.h"
#include "test_support.h"
#include "dsp/math_constants.h"

namespace {

using impair_test::Db;
using impair_test::Welch;

using pxgmath::kNaN;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kN = ImpairmentProcessor::kNoiseLength;

#ifdef PXG_SANITIZER_BUILD
// Divisor of the noise buffer for the spectrum estimate. A sixteenth of 2^24 leaves 2^20 samples,
// about a quarter of the segments that the normal build averages, so the estimate scatters about
// twice as much and the tolerance is wider.
constexpr int kWelchFraction = 16;
constexpr double kShapeToleranceDb = 0.4;
#else
constexpr int kWelchFraction = 4;
constexpr double kShapeToleranceDb = 0.25;
#endif

// The amplitude applies to the real and the imaginary part separately, so the power of a sample is
// 2 x amplitude^2. With 0.5 that is 0.5, or -3.01 dB, the reference the noise test expects.
std::vector<c32> RandomQpsk(int n, float amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<c32> v(static_cast<std::size_t>(n));
  for (c32& x : v) x = c32((rng() & 1) ? amplitude : -amplitude, (rng() & 1) ? amplitude : -amplitude);
  return v;
}

// Both parts have unit variance, so the mean power is 2, not 1. The seed alone fixes the sequence,
// which lets a test build the same input twice.
std::vector<c32> RandomComplex(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<c32> v(static_cast<std::size_t>(n));
  for (c32& x : v) x = c32(g(rng), g(rng));
  return v;
}

// Compares representations, not values: -0.0 differs from +0.0, and a NaN equals another NaN with
// the same bits. An ordinary float comparison would miss the first and reject the second.
bool BitEqual(const c32* a, const c32* b, int n) {
  return std::memcmp(a, b, sizeof(c32) * static_cast<std::size_t>(n)) == 0;
}

// ---- AWGN -----------------------------------------------------------------------------

TEST(AWGNBandwidth, CutoffHeldToTheRateAndBadValuesGiveNothing) {
  // The cutoff is half the bandwidth over the rate, and the result is twice the held cutoff times
  // the rate. 40 MHz at 1 MS/s asks for a cutoff of 20, is held at 0.4 and gives 2 x 0.4 x 1e6 =
  // 800e3; 1 kHz at 10 MS/s asks for 0.00005, is raised to 0.01 and gives 200e3.
  const struct {
    double bandwidth, rate, expected;
  } cases[] = {
      {40e6, 1e6, 800e3},    // cutoff held at 0.4
      {1e3, 10e6, 200e3},    // cutoff held at 0.01
      {10e6, 50e6, 10e6},    // inside: the bandwidth asked for
      {2e6, 8e6, 2e6},
      {40e6, 54e6, 40e6},
      {43.2e6, 54e6, 43.2e6},  // exactly 0.8 x rate
      {kNaN, 10e6, 0.0},
      {kInf, 10e6, 0.0},
      {1e6, kNaN, 0.0},
      {1e6, kInf, 0.0},
      {1e6, 0.0, 0.0},
      {1e6, -1e6, 0.0},
  };
  // The tolerance scales with the expected value, so for refused inputs it is 0 and the result has
  // to be exactly 0.
  for (const auto& c : cases) {
    // The cutoff travels as a float.
    EXPECT_NEAR(GetAWGNFilteredBandwidth(c.bandwidth, c.rate), c.expected, c.expected * 1e-7)
        << c.bandwidth << " at " << c.rate;
  }
}

TEST(AWGN, OffOrUnusableInputComputesNothing) {
  ImpairmentSettings s;
  s.awgnEnabled = true;
  // Each row spoils one argument and keeps the others usable, so a failure names the check that
  // let it through.
  const struct {
    const char* what;
    double ref, rate, snr, bw;
  } cases[] = {
      {"reference NaN", kNaN, 10e6, 30, 1e6},    {"reference +inf", kInf, 10e6, 30, 1e6},
      {"rate 0", -6, 0.0, 30, 1e6},              {"rate negative", -6, -5e6, 30, 1e6},
      {"rate NaN", -6, kNaN, 30, 1e6},           {"rate inf", -6, kInf, 30, 1e6},
      {"SNR NaN", -6, 10e6, kNaN, 1e6},          {"SNR -inf", -6, 10e6, -kInf, 1e6},
      {"bandwidth NaN", -6, 10e6, 30, kNaN},     {"bandwidth inf", -6, 10e6, 30, kInf},
  };
  for (const auto& c : cases) {
    // A new processor for each row keeps a noise flag set by one row from showing up in the next.
    ImpairmentProcessor p;
    s.awgnSnrDb = c.snr;
    s.awgnBandwidth = c.bw;
    EXPECT_EQ(p.CalculateAWGN(s, c.ref, c.rate), 0.0) << c.what;
    EXPECT_FALSE(p.NoiseComputed()) << c.what;
  }
  ImpairmentProcessor p;
  // Back to the factory settings, where the noise is switched off: good arguments must then give 0
  // as well.
  s = ImpairmentSettings();
  EXPECT_FALSE(s.awgnEnabled);
  EXPECT_EQ(p.CalculateAWGN(s, -6, 10e6), 0.0);
  EXPECT_FALSE(p.NoiseComputed());
}

// Covers the eight combinations of noise switch, conjugation and in-place use. Since CalculateAWGN
// is never called, the noise switch must make no difference, and the read position must stay at 0.
TEST(Impair, WithoutNoiseCopiesOrConjugates) {
  const std::vector<c32> in = RandomComplex(10000, 3);
  for (bool awgnSwitch : {false, true}) {
    for (bool invert : {false, true}) {
      for (bool inPlace : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "awgn " << awgnSwitch << " invert " << invert << " in place " << inPlace);
        ImpairmentSettings s;
        s.awgnEnabled = awgnSwitch;  // on, but never computed: no noise
        s.invertSpectrum = invert;
        ImpairmentProcessor p;
        // The fill value (7, 7) exposes samples that an out-of-place call fails to write; the
        // in-place case needs the real input there instead.
        std::vector<c32> out(in.size(), c32(7, 7));
        if (inPlace) out = in;
        p.Impair(s, inPlace ? out.data() : in.data(), out.data(), static_cast<int>(in.size()));
        std::vector<c32> expected = in;
        if (invert) {
          for (c32& x : expected) x = std::conj(x);
        }
        EXPECT_TRUE(BitEqual(out.data(), expected.data(), static_cast<int>(in.size())));
        EXPECT_EQ(p.NoisePosition(), 0);
        // Callers skip the pass exactly when it would change nothing.
        EXPECT_EQ(p.LeavesUnchanged(s), !invert);
      }
    }
  }
}

// Everything that needs the 2^24-sample noise buffer, from one refill: the
// buffer is large and a refill is the slowest step of the processing.
TEST(AWGN, OneRefillPowerSpectrumAndWrap) {
  ImpairmentSettings s;
  s.awgnEnabled = true;
  s.awgnSnrDb = 30.0;
  s.awgnBandwidth = 2e6;
  // Cutoff 0.125: the band edge falls on bin 128 of a 1024-point estimate.
  const double rate = 8e6;
  const int n = 1 << 20;
  // The signal and noise powers are known in advance: -3.01 dB for the signal, less 30 dB of SNR,
  // puts the noise at -33.01 dB.
  const std::vector<c32> clean = RandomQpsk(n, 0.5f, 11);
  const double ref = AveragePowerDBM(clean.data(), n);
  ASSERT_NEAR(ref, -3.0103, 1e-3);

  auto p = std::make_unique<ImpairmentProcessor>();
  const double bw = p->CalculateAWGN(s, ref, rate);
  EXPECT_NEAR(bw, 2e6, 1e-3);
  EXPECT_TRUE(p->NoiseComputed());
  EXPECT_EQ(p->NoisePosition(), 0);
  EXPECT_FALSE(p->LeavesUnchanged(s));
  // With the noise switched off in the settings, a filled buffer alone must not make the pass
  // count as a change.
  ImpairmentSettings off = s;
  off.awgnEnabled = false;
  EXPECT_TRUE(p->LeavesUnchanged(off));

  // (output - clean) carries the signal's power less the SNR.
  std::vector<c32> out(static_cast<std::size_t>(n));
  // Reads noise samples 0 to n - 1. The result is kept in out, because the pass over the whole
  // buffer further down is compared with it.
  p->Impair(s, clean.data(), out.data(), n);
  EXPECT_EQ(p->NoisePosition(), n);
  // Differences are taken in double precision so that the sum over 2^20 samples adds no rounding
  // of its own. This part of the buffer may miss the target by 0.05 dB, while the whole buffer is
  // held to 1e-3 dB below.
  double acc = 0;
  for (int k = 0; k < n; ++k) acc += std::norm(c64(out[k]) - c64(clean[k]));
  EXPECT_NEAR(Db(acc / n), ref - 30.0, 0.05);

  // A block that ends at the buffer's end leaves the position at 0, and the
  // next block of the buffer's length reads the whole buffer (0 + x is x).
  std::vector<c32> noise(static_cast<std::size_t>(kN));
  // Starts at position n and takes kN - n samples, so it ends exactly at the buffer's end. Its
  // output is thrown away; the call only moves the position.
  p->Impair(s, noise.data(), noise.data(), kN - n);
  EXPECT_EQ(p->NoisePosition(), 0);
  std::fill(noise.begin(), noise.end(), c32(0, 0));
  p->Impair(s, noise.data(), noise.data(), kN);
  EXPECT_EQ(p->NoisePosition(), 0);
  // The two noise values differ by the rounding of adding 0.5 and taking it off again in single
  // precision, hence a tolerance of 1e-6 and not a bit comparison.
  for (int k = 0; k < n; k += 4099) {
    EXPECT_NEAR(std::abs(noise[k] - (out[k] - clean[k])), 0.0f, 1e-6f) << k;
  }
  EXPECT_NEAR(AveragePowerDBM(noise.data(), kN), ref - 30.0, 1e-3);

  // The next block starts with noise sample 0; one that runs over the end
  // continues at the start.
  std::vector<c32> small(64);
  p->Impair(s, small.data(), small.data(), 10);
  EXPECT_TRUE(BitEqual(small.data(), noise.data(), 10));
  EXPECT_EQ(p->NoisePosition(), 10);
  {
    std::vector<c32> scratch(1 << 20);
    // The position is 10 here and should reach kN - 5, so kN - 15 samples are left to consume.
    // They go in blocks of at most 2^20: fifteen full ones and one of 2^20 - 15.
    long left = static_cast<long>(kN) - 5 - 10;
    while (left > 0) {
      const int m = static_cast<int>(std::min<long>(left, static_cast<long>(scratch.size())));
      p->Impair(s, scratch.data(), scratch.data(), m);
      left -= m;
    }
  }
  EXPECT_EQ(p->NoisePosition(), kN - 5);
  // Impair adds to what is there, and this buffer still holds the ten noise samples from the first
  // call. Without clearing it the comparison with the bare noise would fail.
  std::fill(small.begin(), small.end(), c32(0, 0));
  // Twelve samples from position kN - 5: five come from the buffer's end and seven from its start,
  // which leaves the position at 7.
  p->Impair(s, small.data(), small.data(), 12);
  EXPECT_TRUE(BitEqual(small.data(), noise.data() + (kN - 5), 5));
  EXPECT_TRUE(BitEqual(small.data() + 5, noise.data(), 7));
  EXPECT_EQ(p->NoisePosition(), 7);
  // Noise first, then the conjugation.
  s.invertSpectrum = true;
  std::vector<c32> tone(8, c32(0.25f, 0.5f));
  p->Impair(s, tone.data(), tone.data(), 8);
  // The position was 7, so tone sample k gets noise sample 7 + k. Conjugating before the addition
  // would leave the noise's imaginary part with the opposite sign.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(tone[k], std::conj(c32(0.25f, 0.5f) + noise[7 + k])) << k;
  // Conjugation has to be off again before the last checks, which expect a pass without noise to
  // return its input bit for bit.
  s.invertSpectrum = false;
  EXPECT_EQ(p->NoisePosition(), 15);
#ifndef PXG_SANITIZER_BUILD
  {
    // A block longer than the buffer wraps twice.
    std::vector<c32> longBlock(static_cast<std::size_t>(kN) + 20);
    // From position 15, the first kN - 15 samples run to the end of the buffer and the other 35
    // come from its start, so the position ends at 35.
    p->Impair(s, longBlock.data(), longBlock.data(), kN + 20);
    EXPECT_EQ(p->NoisePosition(), 35);
    EXPECT_TRUE(BitEqual(longBlock.data(), noise.data() + 15, kN - 15));
    EXPECT_TRUE(BitEqual(longBlock.data() + (kN - 15), noise.data(), 35));
  }
#endif

  // The noise spectrum is the 65-tap Blackman low-pass: half amplitude
  // (-6 dB) at +-BW/2, and the shape of scipy's design of the same filter.
  // A quarter of the buffer is 8191 segments: an estimate within a few
  // hundredths of a dB (a sixteenth and a looser bound under the slow
  // sanitizer builds).
  Welch welch(10, rate);
  welch.Add(noise.data(), kN / kWelchFraction);
  double total = 0;
  // Density times bin width, summed over the bins, is the total power again. This ties the
  // estimate's scale to the noise level before the shape is examined.
  for (int k = 0; k < welch.Size(); ++k) total += welch.Density(k) * welch.BinHz();
  EXPECT_NEAR(Db(total), ref - 30.0, 0.1);
  // The average over +-40 kHz, about five bins of 7.8 kHz on either side of 0, scatters less than
  // bin 0 alone. It is the 0 dB level for the comparisons that follow.
  const double dc = welch.MeanDensity(-40e3, 40e3);
  EXPECT_NEAR(Db(welch.Density(128) / dc), -6.02, kShapeToleranceDb);
  EXPECT_NEAR(Db(welch.Density(-128) / dc), -6.02, kShapeToleranceDb);
  // In cycles per sample, and multiples of 1/1024, so they fall on bins: 0.109375 is bin 112 and
  // 0.15625 is bin 160. None needs more than six significant digits, so the stream's default
  // precision writes them exactly.
  const std::vector<double> freqs = {0.0, 0.03125, 0.0625, 0.09375, 0.109375, 0.125, 0.140625, 0.15625};
  std::ostringstream args;
  for (double f : freqs) args << f << ' ';
  const auto reply = impair_test::RunPython(
      "import sys, numpy as np, scipy.signal as s\n"
      "h = s.firwin(65, 2 * 0.125, window='blackman')\n"
      "f = np.array([float(a) for a in sys.argv[1:]])\n"
      "w, H = s.freqz(h, worN=2 * np.pi * f)\n"
      "print(' '.join(repr(v) for v in 20 * np.log10(np.abs(H))))\n",
      args.str());
  if (!reply) {
    std::printf("python3 with scipy not found: the comparison with scipy's filter is skipped\n");
  } else {
    const std::vector<double> refDb = impair_test::Numbers(*reply);
    ASSERT_EQ(refDb.size(), freqs.size());
    for (std::size_t i = 0; i < freqs.size(); ++i) {
      const int bin = static_cast<int>(std::lround(freqs[i] * welch.Size()));
      // The taps are real, so the spectrum is symmetric and the same reference value serves both
      // signs of the frequency.
      for (int sign : {1, -1}) {
        EXPECT_NEAR(Db(welch.Density(sign * bin) / dc), refDb[i], kShapeToleranceDb) << "f = " << sign * freqs[i];
      }
    }
  }

  // Clearing the flag stops the noise at once; so does a refused refill.
  const int position = p->NoisePosition();
  p->ClearAWGN();
  std::vector<c32> again = clean;
  p->Impair(s, again.data(), again.data(), 1000);
  EXPECT_TRUE(BitEqual(again.data(), clean.data(), 1000));
  EXPECT_EQ(p->NoisePosition(), position);
  EXPECT_EQ(p->CalculateAWGN(s, kNaN, rate), 0.0);
  EXPECT_FALSE(p->NoiseComputed());
}

// ---- I/Q imbalance and channel filter ------------------------------------------------------

// Power of a tone at +bin over its image at -bin, in dB.
double ImageRejectionDb(const std::vector<c32>& x, int bin) {
  const int n = static_cast<int>(x.size());
  c64 wanted = 0, image = 0;
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * M_PI * bin * k / n;
    wanted += c64(x[k]) * std::polar(1.0, -a);
    image += c64(x[k]) * std::polar(1.0, a);
  }
  return Db(std::norm(wanted) / std::norm(image));
}

TEST(ApplyChannelFilter, ImbalanceImageRejectionMatchesClosedForms) {
  // A phase error p leaves an image ratio of cot^2(p / 2); dividing degrees by 360 instead of 180
  // takes the half angle. For 1 degree, cot(0.5 degrees) = 114.6, which is 41.18 dB.
  const auto phaseOnly = [](double deg) { return Db(std::pow(1.0 / std::tan(deg * M_PI / 360.0), 2)); };
  // With e the gain ratio of the two branches, the image ratio is ((1 + e) / (e - 1))^2. For 1 dB,
  // e = 1.122 and 2.122 / 0.122 = 17.4, which is 24.81 dB. Replacing e by 1 / e changes only the
  // sign inside the square, so -1 dB expects the same value.
  const auto amplOnly = [](double db) {
    const double e = std::pow(10.0, db / 20.0);
    return Db(std::pow((1.0 + e) / (e - 1.0), 2));
  };
  EXPECT_NEAR(phaseOnly(1.0), 41.18, 0.005);
  EXPECT_NEAR(amplOnly(1.0), 24.81, 0.005);
  const struct {
    double phaseDeg, amplDb, expectedDb;
  } cases[] = {
      {1.0, 0.0, phaseOnly(1.0)},   {-1.0, 0.0, phaseOnly(1.0)}, {5.0, 0.0, phaseOnly(5.0)},
      {0.1, 0.0, phaseOnly(0.1)},   {0.0, 1.0, amplOnly(1.0)},   {0.0, -1.0, amplOnly(1.0)},
      {0.0, 3.0, amplOnly(3.0)},    {0.0, 0.1, amplOnly(0.1)},
  };
  const int n = 4096, bin = 300;
  for (const auto& c : cases) {
    ImpairmentSettings s;
    s.phaseImbalanceDeg = c.phaseDeg;
    s.amplImbalanceDb = c.amplDb;
    std::vector<c32> x(n);
    for (int k = 0; k < n; ++k) {
      const c64 v = std::polar(0.7, 2.0 * M_PI * bin * k / n);
      x[k] = c32(static_cast<float>(v.real()), static_cast<float>(v.imag()));
    }
    ApplyChannelFilter(s, x.data(), n);
    EXPECT_NEAR(ImageRejectionDb(x, bin), c.expectedDb, 0.02) << c.phaseDeg << " deg, " << c.amplDb << " dB";
  }
}

// z[m] = sum_k h[k] x[(m + T/2 - k) mod N], straight from the definition in
// double precision.
std::vector<c64> CircularReference(const std::vector<c32>& x, const std::vector<c32>& h) {
  const long n = static_cast<long>(x.size());
  const long t = static_cast<long>(h.size());
  std::vector<c64> z(x.size());
  for (long m = 0; m < n; ++m) {
    c64 acc = 0;
    for (long k = 0; k < t; ++k) acc += c64(h[k]) * c64(x[((m + t / 2 - k) % n + n) % n]);
    z[m] = acc;
  }
  return z;
}

TEST(ApplyChannelFilter, CyclicFilterIsCircularConvolutionWithTheDelayRemoved) {
  // Includes even and odd tap counts, and pairs such as 200 taps over 1 sample, where the filter
  // wraps round the pattern many times.
  const int tapCounts[] = {1, 2, 3, 14, 15, 64, 65, 200};
  const int lengths[] = {1, 5, 64, 65, 1000, 4099};
  for (int t : tapCounts) {
    std::vector<c32> h = RandomComplex(t, 100 + t);
    for (c32& v : h) v *= 0.2f;
    for (int n : lengths) {
      SCOPED_TRACE(::testing::Message() << t << " taps over " << n << " samples");
      ImpairmentSettings s;
      s.channelFilterEnabled = true;
      s.channelFilter = h;
      std::vector<c32> x = RandomComplex(n, 7 * n + t);
      // Taken before the call, because ApplyChannelFilter overwrites its input.
      const std::vector<c64> z = CircularReference(x, h);
      ApplyChannelFilter(s, x.data(), n);
      double err = 0, ref = 0;
      for (int k = 0; k < n; ++k) {
        err = std::max(err, std::abs(c64(x[k]) - z[k]));
        ref = std::max(ref, std::abs(z[k]));
      }
      // The bound follows the largest output sample, but does not shrink below 2e-5 when the
      // output is small, as it can be for very short patterns.
      EXPECT_LT(err, 2e-5 * std::max(ref, 1.0));
    }
  }
}

// A second reference by another route: numpy multiplies spectra, which gives circular convolution
// by itself. Rolling the zero-padded taps left by 65 // 2 = 32 puts the middle tap at index 0 and
// so takes out the filter's delay.
TEST(ApplyChannelFilter, AgreesWithNumpyRolledFftConvolution) {
  const int n = 1000, t = 65;
  std::vector<c32> h = RandomComplex(t, 5);
  std::vector<c32> x = RandomComplex(n, 6);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString xs = dir.filePath("x.bin"), hs = dir.filePath("h.bin");
  // Raw float pairs, the layout numpy reads as complex64, so the taps and samples reach the script
  // without rounding to text.
  for (const auto& [path, v] : {std::pair{xs, &x}, std::pair{hs, &h}}) {
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(v->data(), sizeof(c32), v->size(), f), v->size());
    std::fclose(f);
  }
  const auto reply = impair_test::RunPython(
      "import sys, numpy as np\n"
      "x = np.fromfile(sys.argv[1], dtype=np.complex64).astype(complex)\n"
      "h = np.fromfile(sys.argv[2], dtype=np.complex64).astype(complex)\n"
      "hp = np.zeros(len(x), complex); hp[:len(h)] = h\n"
      "z = np.fft.ifft(np.fft.fft(x) * np.fft.fft(np.roll(hp, -(len(h) // 2))))\n"
      "print(' '.join('%r %r' % (v.real, v.imag) for v in z))\n",
      "'" + xs.toStdString() + "' '" + hs.toStdString() + "'");
  if (!reply) GTEST_SKIP() << "python3 with numpy not found";
  const std::vector<double> z = impair_test::Numbers(*reply);
  ASSERT_EQ(z.size(), 2u * n);
  ImpairmentSettings s;
  s.channelFilterEnabled = true;
  s.channelFilter = h;
  ApplyChannelFilter(s, x.data(), n);
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(x[k].real(), z[2 * k], 2e-5) << k;
    EXPECT_NEAR(x[k].imag(), z[2 * k + 1], 2e-5) << k;
  }
}

TEST(ApplyChannelFilter, IdentityAndNothingToDoLeaveThePatternBitIdentical) {
  std::vector<c32> x = RandomComplex(5000, 9);
  // Values a filter pass would disturb: signed zeros, subnormals, extremes.
  x[0] = c32(-0.0f, 0.0f);
  x[1] = c32(1e-42f, -1e-42f);
  x[2] = c32(3e38f, -3e38f);
  x[3] = c32(0.0f, -0.0f);
  // The unit tap sits at t / 2, the position whose delay the filter removes: index 32 for both 64
  // and 65 taps. Anywhere else the result would be a shifted pattern.
  const auto identity = [](int t) {
    std::vector<c32> h(static_cast<std::size_t>(t));
    h[static_cast<std::size_t>(t / 2)] = c32(1, 0);
    return h;
  };
  std::vector<ImpairmentSettings> cases(6);
  cases[0].channelFilterEnabled = false;  // nothing at all
  cases[1].channelFilterEnabled = true;   // the factory taps
  cases[2].channelFilterEnabled = true;
  cases[2].channelFilter = identity(1);
  cases[3].channelFilterEnabled = true;
  cases[3].channelFilter = identity(64);
  cases[4].channelFilterEnabled = true;
  cases[4].channelFilter = {};  // no taps: skipped
  cases[5].channelFilterEnabled = true;
  cases[5].channelFilter = identity(65);
  cases[5].channelFilter[3] = c32(std::numeric_limits<float>::quiet_NaN(), 0);  // refused taps
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<c32> y = x;
    ApplyChannelFilter(cases[i], y.data(), static_cast<int>(y.size()));
    EXPECT_TRUE(BitEqual(y.data(), x.data(), static_cast<int>(x.size()))) << "case " << i;
  }
  // An imbalance that is not a number changes nothing either.
  ImpairmentSettings s;
  s.phaseImbalanceDeg = kNaN;
  std::vector<c32> y = x;
  ApplyChannelFilter(s, y.data(), static_cast<int>(y.size()));
  EXPECT_TRUE(BitEqual(y.data(), x.data(), static_cast<int>(x.size())));
}

// An imbalance mixes in the conjugate of the signal. Applied after the filter it would conjugate
// the taps' effect as well, so for complex taps the two orders give different outputs.
TEST(ApplyChannelFilter, ImbalanceComesBeforeTheFilter) {
  // The imbalance does not commute with a complex filter: the two steps by
  // hand, in the order the output needs, are the reference.
  ImpairmentSettings s;
  s.phaseImbalanceDeg = 10.0;
  s.amplImbalanceDb = 2.0;
  s.channelFilterEnabled = true;
  s.channelFilter = RandomComplex(9, 4);
  std::vector<c32> x = RandomComplex(300, 8);
  std::vector<c32> expected = x;
  DSP::IQImbalance(expected.data(), 2.0, 10.0, 300);
  const std::vector<c64> z = CircularReference(expected, s.channelFilter);
  ApplyChannelFilter(s, x.data(), 300);
  for (int k = 0; k < 300; ++k) EXPECT_LT(std::abs(c64(x[k]) - z[k]), 1e-4) << k;
}

// ---- phase noise ----------------------------------------------------------------------------

// The curve's level at f: dB interpolated over log frequency, held at the
// end points.
double CurveLevel(const QVector<PhaseNoiseImpairmentPoint>& c, double f) {
  if (f <= c.front().offset) return c.front().level;
  if (f >= c.back().offset) return c.back().level;
  for (int i = 1; i < c.size(); ++i) {
    if (f <= c[i].offset) {
      const double a = std::log10(c[i - 1].offset), b = std::log10(c[i].offset);
      return c[i - 1].level + (std::log10(f) - a) / (b - a) * (c[i].level - c[i - 1].level);
    }
  }
  return c.back().level;
}

// sqrt(2 x the integral of L(f) from 0 to the last offset): the RMS phase of
// both sidebands.
double CurveRmsPhase(const QVector<PhaseNoiseImpairmentPoint>& c) {
  const double step = 10.0;
  double area = 0;
  for (double f = step / 2; f < c.back().offset; f += step) area += std::pow(10.0, CurveLevel(c, f) / 10.0) * step;
  return std::sqrt(2.0 * area);
}

TEST(PhaseNoiseVector, EmptyCurveLeavesTheVectorAlone) {
  ImpairmentSettings s;
  s.phaseNoiseCurve.clear();
  DSP::Vec<c32> v(3);
  v[0] = c32(5, 5);
  EXPECT_FALSE(GeneratePhaseNoiseImpairment(s, 50e6, v));
  EXPECT_EQ(v.Size(), 3);
  EXPECT_EQ(v[0], c32(5, 5));
}

TEST(PhaseNoiseVector, RmsPhaseAndSpectrumFollowTheCurveAtTheGivenRate) {
  ImpairmentSettings s;
  const QVector<PhaseNoiseImpairmentPoint>& curve = s.phaseNoiseCurve;
  const double sigma = CurveRmsPhase(curve);
  EXPECT_NEAR(sigma, 0.0205, 0.0005);
  // Rates at which the device library applies the vector, across its output
  // range (22 to 55 MS/s).
#ifdef PXG_SANITIZER_BUILD
  const double rates[] = {54e6};
#else
  const double rates[] = {23e6, 37.5e6, 54e6};
#endif
  for (double rate : rates) {
    SCOPED_TRACE(::testing::Message() << "rate " << rate);
    DSP::Vec<c32> v;
    ASSERT_TRUE(GeneratePhaseNoiseImpairment(s, rate, v));
    ASSERT_EQ(v.Size(), kPhaseNoiseVectorLength);
    std::vector<double> phi(static_cast<std::size_t>(v.Size()));
    double maxMagErr = 0, acc = 0;
    for (int k = 0; k < v.Size(); ++k) {
      maxMagErr = std::max(maxMagErr, std::fabs(std::abs(c64(v[k])) - 1.0));
      // With an RMS phase near 0.02 rad the angle stays far from +-pi, so it needs no unwrapping
      // before it is squared or transformed.
      phi[k] = std::arg(c64(v[k]));
      acc += phi[k] * phi[k];
    }
    EXPECT_LT(maxMagErr, 1e-3);
    EXPECT_NEAR(std::sqrt(acc / v.Size()), sigma, 0.05 * sigma);

    // L(f) is the two-sided density of the phase.
    Welch welch(16, rate);
    welch.Add(phi.data(), static_cast<long>(phi.size()));
    for (double f : {10e3, 20e3, 50e3, 100e3, 200e3, 500e3, 1e6}) {
      const double measured =
          0.5 * (welch.MeanDensity(0.9 * f, 1.1 * f) + welch.MeanDensity(-1.1 * f, -0.9 * f));
      EXPECT_NEAR(Db(measured), CurveLevel(curve, f), 2.0) << "offset " << f;
    }
  }
}

TEST(PhaseNoiseVector, RatesThatAreNotUsableCountAsZero) {
  ImpairmentSettings s;
  DSP::Vec<c32> fromNaN, fromZero;
  ASSERT_TRUE(GeneratePhaseNoiseImpairment(s, kNaN, fromNaN));
  ASSERT_EQ(fromNaN.Size(), kPhaseNoiseVectorLength);
  for (int k = 0; k < fromNaN.Size(); k += 997) {
    ASSERT_TRUE(std::isfinite(fromNaN[k].real()) && std::isfinite(fromNaN[k].imag())) << k;
    ASSERT_NEAR(std::abs(fromNaN[k]), 1.0f, 0.01f) << k;
  }
#ifndef PXG_SANITIZER_BUILD
  ASSERT_TRUE(GeneratePhaseNoiseImpairment(s, 0.0, fromZero));
  ASSERT_EQ(fromZero.Size(), kPhaseNoiseVectorLength);
  // Equal bits show that NaN is handled as rate 0, and also that the generator gives the same
  // vector for the same settings on repeated calls.
  EXPECT_TRUE(BitEqual(fromZero.ptr(), fromNaN.ptr(), kPhaseNoiseVectorLength));
#endif
}

// ---- corrections read by the device wrapper --------------------------------------------------

TEST(Flatness, LookupInterpolatesAndHoldsTheEnds) {
  const std::vector<FlatnessEntry> two = {{1e9, 0.0}, {2e9, 2.0}};
  // Two entries at 2 GHz make a step. At 2 GHz itself the first one counts, giving 1.0; just
  // above, interpolation starts from the second, so 2.5 GHz gives (3 + 5) / 2 = 4.
  const std::vector<FlatnessEntry> dup = {{1e9, 0.0}, {2e9, 1.0}, {2e9, 3.0}, {3e9, 5.0}};
  const struct {
    const std::vector<FlatnessEntry>* table;
    double f, expected;
  } cases[] = {
      {&two, 1.5e9, 1.0}, {&two, 0.5e9, 0.0}, {&two, 3e9, 2.0},  {&two, 1e9, 0.0},  {&two, 2e9, 2.0},
      {&two, -kInf, 0.0}, {&two, kInf, 2.0},  {&dup, 2e9, 1.0},  {&dup, 2.5e9, 4.0}, {&dup, 1.5e9, 0.5},
      {&two, kNaN, 0.0},  // a frequency that is not a number gets no correction
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(GetFlatnessCorrection(*c.table, c.f), c.expected) << c.f;
  EXPECT_EQ(GetFlatnessCorrection({}, 1e9), 0.0);
  // One entry that is not finite voids the table, even where the lookup could avoid it: in the
  // third case 2 GHz lies between good entries at 1 and 3 GHz and still gets 0.
  EXPECT_EQ(GetFlatnessCorrection({{1e9, 0.0}, {2e9, kNaN}}, 1.5e9), 0.0);
  EXPECT_EQ(GetFlatnessCorrection({{1e9, 0.0}, {2e9, kInf}}, 3e9), 0.0);
  EXPECT_EQ(GetFlatnessCorrection({{1e9, 1.0}, {kNaN, 2.0}, {3e9, 3.0}}, 2e9), 0.0);
  EXPECT_EQ(GetFlatnessCorrection({{5e9, -1.5}}, 1e6), -1.5);
  EXPECT_EQ(GetFlatnessCorrection({{5e9, -1.5}}, 1e10), -1.5);

  ImpairmentSettings s;
  s.userFlatness = two;
  EXPECT_EQ(GetUserFlatnessOffset(s, 1.5e9), 0.0);
  s.userFlatnessEnabled = true;
  EXPECT_DOUBLE_EQ(GetUserFlatnessOffset(s, 1.5e9), 1.0);
}

TEST(ImpairmentSettings, FactoryValuesAndDeviceWords) {
  const ImpairmentSettings s;
  ASSERT_EQ(s.channelFilter.size(), 15u);
  // The single 1 at index 7 = 15 / 2 makes the factory filter an identity, so enabling it changes
  // nothing.
  for (int k = 0; k < 15; ++k) EXPECT_EQ(s.channelFilter[k], k == 7 ? c32(1, 0) : c32(0, 0)) << k;
  ASSERT_EQ(s.userFlatness.size(), 2u);
  EXPECT_EQ(s.userFlatness[0].frequency, 1e9);
  EXPECT_EQ(s.userFlatness[1].frequency, 2e9);
  EXPECT_EQ(s.phaseNoiseCurve.size(), 10);
  EXPECT_TRUE(s.lowSpurMode);
  EXPECT_EQ(s.awgnSnrDb, 100.0);
  EXPECT_EQ(s.awgnBandwidth, 10e6);

  ImpairmentSettings t;
  t.iOffset = -3;
  t.qOffset = 5;
  EXPECT_EQ(GetIQOffset(t), 0x0005FFFDu);
  t.iOffset = 1024;
  t.qOffset = -1024;
  EXPECT_EQ(GetIQOffset(t), 0xFC000400u);
  t.sampleRateErrorPpm = -2000;
  // The multiplier is 1 + ppm x 1e-6, so -2000 ppm gives 0.998.
  EXPECT_DOUBLE_EQ(GetSampleRateMultiplier(t), 0.998);
}

}  // namespace
