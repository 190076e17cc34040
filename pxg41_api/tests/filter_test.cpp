/*
 * Checks the resampling plan, the FIR and tap design helpers, the polyphase interpolator, the
 * multi-pass cascade and the image-reject pair against closed forms or direct sums.
 * GetResampleState turns a rate into a plan, which FilterMultiPass must receive through
 * SetResampleState before Work; the FIRs, the interpolator and the pair likewise need SetTaps
 * first. These objects carry past input from call to call, so many tests feed one signal in uneven
 * pieces and expect what a single call gives. Setting a plan or taps again, or flushing, has to
 * drop that history, and several tests check this by running the same object twice.
 */
#include "filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using cld = std::complex<long double>;
constexpr long double kTwoPi = 6.283185307179586476925286766559L;

// ---- the plan -------------------------------------------------------------------------------

TEST(ResamplePlan, TapCountPerFactor) {
  // The expected count is 32 P + 1, with P the largest power of two not above the factor: 6 gives
  // P = 4 and 129 taps, 3 gives P = 2 and 65. The counts are odd, so the half length (T - 1) / 2
  // is a whole number of samples.
  const int cases[][2] = {{1, 33},  {2, 65},   {3, 65},   {4, 129},  {6, 129},
                          {8, 257}, {16, 513}, {32, 1025}, {64, 2049}};
  for (const auto& c : cases) EXPECT_EQ(InterpolationTapCount(c[0]), c[1]) << c[0];
}

TEST(ResamplePlan, EdgeCases) {
  struct Case {
    double rate;
    bool lowFreq;
    int l1, l2, l3;
    double output, dac;
    int t1, t2, t3, delay, passes;
  };
  // The rows for 1e6 and 12.5e3 show how the delay builds up. For 12.5e3 the stages (4, 8, 64) add
  // 64, then 4 * 128 = 512, then 32 * 1024 = 32768, in total 33344 output samples. Stages with
  // factor 1 keep a nominal count of 33 taps but add no delay and no pass.
  const Case cases[] = {
      {50e6, false, 1, 1, 1, 50e6, 100e6, 33, 33, 33, 0, 0},
      {22e6, false, 2, 1, 1, 44e6, 88e6, 65, 33, 33, 32, 1},
      {10e6, false, 4, 1, 1, 40e6, 80e6, 129, 33, 33, 64, 1},
      {1e6, false, 4, 8, 1, 32e6, 96e6, 129, 257, 33, 576, 2},
      {12.5e3, false, 4, 8, 64, 25.6e6, 76.8e6, 129, 257, 2049, 33344, 3},
      {26e6, true, 1, 1, 1, 26e6, 78e6, 33, 33, 33, 0, 0},
      {25.9e6, true, 2, 1, 1, 51.8e6, 103.6e6, 65, 33, 33, 32, 1},
      {12e6, true, 3, 1, 1, 36e6, 72e6, 65, 33, 33, 32, 1},
      {54e6, false, 1, 1, 1, 54e6, 108e6, 33, 33, 33, 0, 0},
      {27e6, false, 1, 1, 1, 27e6, 81e6, 33, 33, 33, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const ResampleState s = GetResampleState(c.rate, c.lowFreq);
    EXPECT_EQ(s.L1, c.l1);
    EXPECT_EQ(s.L2, c.l2);
    EXPECT_EQ(s.L3, c.l3);
    EXPECT_EQ(s.passes, c.passes);
    EXPECT_DOUBLE_EQ(s.inputRate, c.rate);
    EXPECT_DOUBLE_EQ(s.outputRate, c.output);
    // The DAC runs at three times the output rate below 34e6 and at twice that rate otherwise:
    // 32e6 gives 96e6, while 36e6 gives 72e6.
    EXPECT_DOUBLE_EQ(s.DeviceDACRate(), c.dac);
    EXPECT_EQ(s.t1, c.t1);
    EXPECT_EQ(s.t2, c.t2);
    EXPECT_EQ(s.t3, c.t3);
    EXPECT_EQ(s.delay, c.delay);
    EXPECT_EQ(s.ResampleRatio(), c.l1 * c.l2 * c.l3);
    EXPECT_EQ(s.OutputSizeFromInputSize(1000), 1000 * c.l1 * c.l2 * c.l3);
  }
}

TEST(ResamplePlan, EveryRateLandsInTheOutputWindow) {
  for (bool lowFreq : {false, true}) {
    // The normal table excludes its lower edge: 12207.03125 itself must abort, as the death test
    // below expects, so this sweep starts just above it.
    const double lowest = lowFreq ? 11067.709 : 12207.0313;
    // Steps of 0.13 percent visit about 6500 rates in the normal table, close enough together to
    // land near both sides of a row's edges.
    for (double r = lowest; r <= 55e6; r *= 1.0013) {
      const ResampleState s = GetResampleState(r, lowFreq);
      EXPECT_GE(s.outputRate, 22e6) << r;
      EXPECT_LE(s.outputRate, 55e6) << r;
      // The window's lower end is open in the normal table: a rate of 22e6 is doubled to 44e6
      // rather than passed through.
      if (!lowFreq) {
        EXPECT_GT(s.outputRate, 22e6) << r;
      }
      EXPECT_EQ(s.dac3x, s.outputRate < 34e6) << r;
      // The delay is the sum of the stages' half lengths at the output rate.
      const int expect = (s.L1 > 1 ? (s.t1 - 1) / 2 : 0) + (s.L2 > 1 ? s.L1 * (s.t2 - 1) / 2 : 0) +
                         (s.L3 > 1 ? s.L1 * s.L2 * (s.t3 - 1) / 2 : 0);
      EXPECT_EQ(s.delay, expect);
    }
  }
}

TEST(ResamplePlanDeathTest, RatesBelowTheTableAreProgrammingErrors) {
  EXPECT_DEATH(GetResampleState(12207.03125, false), "false");
  // NaN compares false with every bound, so a table search cannot match it to a row and it has to
  // end in the same abort as a rate that is too low.
  EXPECT_DEATH(GetResampleState(std::nan(""), false), "false");
  EXPECT_DEATH(GetResampleState(11000.0, true), "false");
  // A rate too high fails on a different check: the plan can raise a rate but not lower it, so
  // 60e6 stays above the 55e6 limit of the output window.
  EXPECT_DEATH(GetResampleState(60e6, false), "outputRate");
}

// ---- FIR and design helpers --------------------------------------------------------------------

std::vector<c32> Noise(int n, unsigned seed) {
  // A seed repeats the same block within one build, which lets two objects be fed equal data. The
  // sequence of normal_distribution is left to the standard library, so the tests compute their
  // references instead of storing expected samples.
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<c32> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = c32(g(rng), g(rng));
  return v;
}

TEST(HostFir, ComplexFirMatchesConvolutionAcrossSplits) {
  const auto taps = Noise(16, 1);
  const auto x = Noise(1000, 2);
  FIR_32fc fir;
  fir.SetTaps(taps.data(), 16);
  std::vector<c32> y(x.size());
  // The pieces add up to 1000. A 16-tap filter needs 15 earlier samples, so after the pieces of 1
  // and 7 the history is still partly initial zeros, and the piece of 15 replaces it exactly once.
  const int splits[] = {1, 7, 100, 15, 400, 477};
  int pos = 0;
  for (int s : splits) {
    fir.Filter(x.data() + pos, y.data() + pos, s);
    pos += s;
  }
  ASSERT_EQ(pos, 1000);
  for (int n = 0; n < 1000; ++n) {
    cld ref = 0;
    // Stopping at k <= n treats the input before the first sample as zero, which is the state a
    // newly set filter must start from.
    for (int k = 0; k < 16 && k <= n; ++k) ref += cld(taps[k].real(), taps[k].imag()) * cld(x[n - k].real(), x[n - k].imag());
    EXPECT_NEAR(y[n].real(), static_cast<double>(ref.real()), 1e-4) << n;
    EXPECT_NEAR(y[n].imag(), static_cast<double>(ref.imag()), 1e-4) << n;
  }
  // Flush starts a fresh history: the first outputs equal the first ones again.
  fir.Flush();
  // Twenty outputs reach past the 15 samples of history, so a leftover from the first run would
  // show in the early ones. The match is to a tolerance, since y's values came from calls of 1, 7
  // and 100 samples instead of one call of 20.
  std::vector<c32> z(20);
  fir.Filter(x.data(), z.data(), 20);
  for (int n = 0; n < 20; ++n) EXPECT_LT(std::abs(z[n] - y[n]), 1e-5f) << n;
}

TEST(HostFir, RealFirMatchesConvolution) {
  // The taps are not symmetric, so applying them in reverse order would fail the comparison.
  std::vector<float> taps = {0.5f, -0.25f, 0.125f, 1.0f, 2.0f};
  std::vector<float> x(300);
  for (int i = 0; i < 300; ++i) x[i] = std::sin(0.1f * i) + (i % 7) * 0.1f;
  FIR_32f fir;
  fir.SetTaps(taps.data(), 5);
  std::vector<float> y(300);
  fir.Filter(x.data(), y.data(), 123);
  fir.Filter(x.data() + 123, y.data() + 123, 177);
  for (int n = 0; n < 300; ++n) {
    double ref = 0;
    for (int k = 0; k < 5 && k <= n; ++k) ref += static_cast<double>(taps[k]) * x[n - k];
    EXPECT_NEAR(y[n], ref, 1e-5) << n;
  }
}

TEST(HostFirDeathTest, Misuse) {
  FIR_32fc fir;
  c32 buf[4] = {};
  // The filter has no taps yet, and a death test runs its statement in a child process, so the
  // object stays in that state for the lines that follow.
  EXPECT_DEATH(fir.Filter(buf, buf, 4), "spec != nullptr");
  EXPECT_DEATH(fir.SetTaps(nullptr, 4), "taps");
  EXPECT_DEATH(fir.SetTaps(buf, 0), "tapsLen > 0");
  c32 t[8];
  // The cutoff is in cycles per sample and 0.5 itself is refused. NaN fails the same comparison,
  // so one check covers both.
  EXPECT_DEATH(GetLowpassFIRTaps_32fc(t, 8, 0.5, pxk::Window::Blackman, true), "cutoff < 0.5");
  EXPECT_DEATH(GetLowpassFIRTaps_32fc(t, 8, std::nan(""), pxk::Window::Blackman, true), "cutoff < 0.5");
  c32 d[8];
  // Four samples at factor 2 need exactly 8 outputs, so 7 aborts. The doubled backslash is there
  // because the expected text is a regular expression, in which a bare star would be an operator.
  EXPECT_DEATH(Upsample_32fc(buf, 4, d, 7, 2, 0), "dstLen == srcLen \\* factor");
  EXPECT_DEATH(Upsample_32fc(buf, 4, d, 8, 2, 1), "phase == 0");
}

TEST(HostDesign, LowpassFamily) {
  const int n = 65;
  std::vector<double> d(n);
  ASSERT_TRUE(GetLowpassFIRTaps_64f(d.data(), n, 0.25, pxk::Window::Blackman, true));
  std::vector<float> f(n);
  ASSERT_TRUE(GetLowpassFIRTaps_32f(f.data(), n, 0.25, pxk::Window::Blackman, true));
  std::vector<c32> c(n);
  GetLowpassFIRTaps_32fc(c.data(), n, 0.25, pxk::Window::Blackman, true);
  std::vector<c64> c64v(n);
  GetLowpassFIRTaps_64fc(c64v.data(), n, 0.25, pxk::Window::Blackman, true);
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += d[i];
    // Exact equality ties the four forms to one design: the float taps are the double ones rounded
    // once, and the complex ones add a zero imaginary part.
    EXPECT_EQ(f[i], static_cast<float>(d[i]));
    EXPECT_EQ(c[i], c32(f[i], 0.0f));
    EXPECT_EQ(c64v[i], c64(d[i], 0.0));
    EXPECT_NEAR(d[i], d[n - 1 - i], 1e-15);  // linear phase
  }
  // The last argument scales the taps to sum to 1, so a constant passes with unit gain.
  EXPECT_NEAR(sum, 1.0, 1e-12);
  // Windowed sinc at the centre: 2 fc.
  std::vector<double> raw(n);
  // Without that scaling the window is 1 at the centre tap, index 32 of 65, and the plain sinc
  // value 2 * 0.25 = 0.5 remains.
  ASSERT_TRUE(GetLowpassFIRTaps_64f(raw.data(), n, 0.25, pxk::Window::Blackman, false));
  EXPECT_NEAR(raw[32], 0.5, 1e-12);
  // The real-valued designs report bad arguments by returning false, where the complex float one
  // aborts, so their callers have to check the result.
  EXPECT_FALSE(GetLowpassFIRTaps_64f(raw.data(), n, 0.6, pxk::Window::Blackman, false));
  EXPECT_FALSE(GetLowpassFIRTaps_64f(raw.data(), 0, 0.2, pxk::Window::Blackman, false));
}

TEST(HostDesign, NormalizeFilterToUnitEnergy) {
  std::vector<c64> t = {{3, 4}, {0, 0}, {0, -12}};  // energy 25 + 144 = 169
  // The taps are divided by the square root of the energy, here 13.
  NormalizeFilter_64fc(t.data(), 3);
  EXPECT_NEAR(t[0].real(), 3.0 / 13, 1e-15);
  EXPECT_NEAR(t[0].imag(), 4.0 / 13, 1e-15);
  EXPECT_NEAR(t[2].imag(), -12.0 / 13, 1e-15);
  std::vector<c64> zero(4, c64(0, 0));
  // Zero energy leaves the taps as they are; dividing by it would turn them into NaN.
  NormalizeFilter_64fc(zero.data(), 4);
  for (auto z : zero) EXPECT_EQ(z, c64(0, 0));
  std::vector<c64> keep = {{2, 0}};
  // Zero and negative lengths are accepted and change nothing.
  NormalizeFilter_64fc(keep.data(), 0);
  NormalizeFilter_64fc(keep.data(), -1);
  EXPECT_EQ(keep[0], c64(2, 0));
  // Infinite energy also leaves the taps alone. Dividing by it would have turned the second tap
  // from 1 into 0.
  std::vector<c64> inf = {{INFINITY, 0}, {1, 0}};
  NormalizeFilter_64fc(inf.data(), 2);
  EXPECT_EQ(inf[1], c64(1, 0));
}

TEST(HostDesign, UpsampleZeroStuffs) {
  const c32 src[3] = {{1, 2}, {3, 4}, {5, 6}};
  c32 dst[9];
  // Phase 0 puts each sample first in its group of three, so src[1] lands at dst[3] and is
  // followed by two zeros.
  Upsample_32fc(src, 3, dst, 9, 3, 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i], i % 3 == 0 ? src[i / 3] : c32(0, 0)) << i;
}

// ---- polyphase interpolation -------------------------------------------------------------------

TEST(Polyphase, EqualsZeroStuffingThenFiltering) {
  for (int L : {2, 3, 4, 6, 8, 16, 32, 64}) {
    SCOPED_TRACE(L);
    const int T = InterpolationTapCount(L);
    std::vector<float> taps(T);
    // The cutoff 0.5 / L is half the input rate, seen at the output rate. The interpolator is
    // compared with these taps as they are, so it adds no gain of its own: with a tap sum of 1, a
    // constant comes out at about 1 / L.
    ASSERT_TRUE(GetLowpassFIRTaps_32f(taps.data(), T, 0.5 / L, pxk::Window::Blackman, true));
    const int n = 150;
    const auto x = Noise(n, 10 + L);
    PolyphaseInterpolator pp;
    pp.SetTaps(taps.data(), T, L);
    std::vector<c32> y(static_cast<std::size_t>(n) * L);
    pp.Interpolate(x.data(), y.data(), 61);
    // The output pointer moves L samples for each input sample consumed, so the second call starts
    // at 61 * L. Its first outputs depend on input kept from the first call.
    pp.Interpolate(x.data() + 61, y.data() + 61 * L, n - 61);
    std::vector<c32> u(static_cast<std::size_t>(n) * L);
    Upsample_32fc(x.data(), n, u.data(), n * L, L, 0);
    double worst = 0;
    for (int m = 0; m < n * L; ++m) {
      cld ref = 0;
      // The sum runs over the stuffed zeros as well, so the reference shares no branch selection
      // with the polyphase code.
      for (int k = 0; k < T && k <= m; ++k) ref += static_cast<long double>(taps[k]) * cld(u[m - k].real(), u[m - k].imag());
      worst = std::max(worst, static_cast<double>(std::abs(cld(y[m].real(), y[m].imag()) - ref)));
    }
    EXPECT_LT(worst, 2e-6);
  }
}

// A row of the plan tables, by a rate inside it.
struct Row {
  double rate;
  bool lowFreq;
};

std::vector<Row> PlanRows() {
  std::vector<Row> rows = {{54e6, false}, {27e6, false}, {22e6, false}, {12.5e3, false}};
  // The pushed rates run from 16380 to about 16.77e6, each a power of two below 33.5e6: 16380 *
  // 2048 and 16.77e6 * 2 both give about that. The loop thus walks down through ever smaller
  // ratios.
  for (double r = 12.6e3; r < 22e6; r *= 2) rows.push_back({r * 1.3, false});
  const double lowRates[] = {40e6,    26e6,    25.9e6, 12e6,  10e6,   6e6,    5e6,   3e6,
                             2.5e6,   1.5e6,   1.1e6,  1e6,   600e3,  400e3,  300e3, 200e3,
                             150e3,   100e3,   70e3,   50e3,  40e3,   25e3,   20e3,  12e3};
  for (double r : lowRates) rows.push_back({r, true});
  return rows;
}

std::vector<c32> Tone(int n, double cyclesPerSample) {
  std::vector<c32> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // The phase is computed from the index and reduced to a fraction of a turn before scaling, so
    // no error builds up along the block. For negative frequencies fmod keeps the sign, which
    // gives the same point on the circle.
    const long double ph = kTwoPi * std::fmod(static_cast<long double>(cyclesPerSample) * i, 1.0L);
    x[i] = c32(static_cast<float>(std::cos(ph)), static_cast<float>(std::sin(ph)));
  }
  return x;
}

// Holds what MeasureTone found for one tone. With a ratio of 1 there are no images, and
// worstImageDb is set to -400 so that it does not affect a maximum taken over several tones.
struct ToneResult {
  double amplitude;      // of the tone, relative to the input's
  double worstImageDb;   // relative to the tone
  int strongestBin;      // 0 when the tone is where it belongs
};

// A tone at m/K cycles per input sample through the cascade; N = R K output
// samples after the transient hold the tone and its R - 1 images exactly on
// the bins m + kK: folding by R leaves an R-point DFT.
ToneResult MeasureTone(FilterMultiPass& pass, const ResampleState& s, int m, int K) {
  const int R = s.ResampleRatio();
  // The cascade's response spans 2 * delay + 1 outputs, so this many inputs, rounded up and with
  // two to spare, are dropped. For delay 576 and R = 32 that is 1152 / 32 = 36, plus 2, or 38
  // inputs.
  const int skipIn = (2 * s.delay + R - 1) / R + 2;
  const int nIn = skipIn + K;
  auto x = Tone(nIn, static_cast<double>(m) / K);
  // Setting the plan also clears the history, so a pass that just measured another tone starts
  // clean.
  pass.SetResampleState(s);
  std::vector<c32> y(static_cast<std::size_t>(nIn) * R);
  pass.Work(x.data(), y.data(), nIn, 1.0);
  // The products mm * n below approach N squared, about 1.7e10 for R = 2048 and K = 64, which
  // overflows a 32-bit int.
  const long long N = static_cast<long long>(R) * K;
  std::vector<std::complex<double>> z(static_cast<std::size_t>(R), 0.0);
  for (long long n = 0; n < N; ++n) {
    const c32 v = y[static_cast<std::size_t>(skipIn) * R + n];
    // Brings a negative m into 0..N-1 without changing the tone: for m = -13, R = 4 and K = 64, N
    // is 256 and mm is 243.
    const long long mm = ((m % N) + N) % N;
    const double ph = -2.0 * M_PI * static_cast<double>((mm * n) % N) / static_cast<double>(N);
    // Turning the output back by the tone's frequency moves the tone to bin 0 and its images to
    // multiples of K. These repeat every R samples, so samples with equal n % R can be added
    // first; the cost falls from N * R steps to about N + R * R.
    z[static_cast<std::size_t>(n % R)] += std::complex<double>(v.real(), v.imag()) * std::polar(1.0, ph);
  }
  std::vector<std::complex<double>> twiddle(static_cast<std::size_t>(R));
  for (int j = 0; j < R; ++j) twiddle[j] = std::polar(1.0, -2.0 * M_PI * j / R);
  std::vector<double> mag(static_cast<std::size_t>(R));
  for (int k = 0; k < R; ++k) {
    std::complex<double> acc = 0;
    long long idx = 0;
    // idx follows k * r modulo R by repeated addition, so the table of R roots serves the whole
    // transform.
    for (int r = 0; r < R; ++r, idx = (idx + k) % R) acc += z[r] * twiddle[static_cast<std::size_t>(idx)];
    mag[k] = std::abs(acc);
  }
  ToneResult res;
  res.amplitude = mag[0] / static_cast<double>(N);
  res.strongestBin = static_cast<int>(std::max_element(mag.begin(), mag.end()) - mag.begin());
  double worst = 0;
  for (int k = 1; k < R; ++k) worst = std::max(worst, mag[k]);
  // The floor of 1e-30 keeps the logarithm finite when the images vanish entirely.
  res.worstImageDb = R > 1 ? 20.0 * std::log10(std::max(worst, 1e-30) / mag[0]) : -400.0;
  return res;
}

TEST(Interpolation, ToneKeepsFrequencyAndAmplitudeAndImagesAreSuppressed) {
  auto pass = std::make_unique<FilterMultiPass>();
  for (const Row& row : PlanRows()) {
    const ResampleState s = GetResampleState(row.rate, row.lowFreq);
    SCOPED_TRACE(testing::Message() << row.rate << (row.lowFreq ? " low" : "") << " (" << s.L1 << ","
                                    << s.L2 << "," << s.L3 << ")");
    // Tones within a quarter of the input rate either side, then one at 0.39
    // (in the transition band of the short factor-3 and factor-6 filters).
    double worstDb = -400;
    // With K = 64 these are 0.109, -0.203 and 0.25 of the input rate. The sign of -13 matters: a
    // stage that mirrored the spectrum would put its energy in the wrong bin.
    for (int m : {7, -13, 16}) {
      const ToneResult r = MeasureTone(*pass, s, m, 64);
      EXPECT_EQ(r.strongestBin, 0) << m;
      EXPECT_NEAR(r.amplitude, 1.0, 0.002) << m;
      worstDb = std::max(worstDb, r.worstImageDb);
    }
    EXPECT_LT(worstDb, -80.0);
    // At 25 / 64 = 0.39 the nearest image lies at 0.39 - 1 = -0.61, close to the cutoff at 0.5, so
    // the filter has little room to fall and the limits are looser than for the inner tones.
    const ToneResult edge = MeasureTone(*pass, s, 25, 64);
    EXPECT_EQ(edge.strongestBin, 0);
    EXPECT_NEAR(edge.amplitude, 1.0, 0.01);
    EXPECT_LT(edge.worstImageDb, -45.0);
    std::printf("  rate %11.1f %s (%d,%d,%d): worst image %.1f dB (tones to 0.25 of the rate), %.1f dB at 0.39\n",
                row.rate, row.lowFreq ? "low" : "   ", s.L1, s.L2, s.L3, worstDb, edge.worstImageDb);
  }
}

TEST(Interpolation, AnyBlockSplitEqualsOneCall) {
  std::mt19937 rng(5);
  auto a = std::make_unique<FilterMultiPass>();
  auto b = std::make_unique<FilterMultiPass>();
  for (const Row& row : PlanRows()) {
    const ResampleState s = GetResampleState(row.rate, row.lowFreq);
    SCOPED_TRACE(row.rate);
    const int R = s.ResampleRatio();
    // Keeps the output near 60000 samples whatever the ratio, within 40 to 3000 inputs: R = 32
    // gives 1875, while R = 2048 would give 29 and is raised to 40.
    const int n = std::max(40, std::min(3000, 60000 / R));
    const auto x = Noise(n, 77);
    a->SetResampleState(s);
    b->SetResampleState(s);
    // Work scales its input in place, so both runs need a fresh copy of x; reusing the buffer
    // would apply the 0.5 twice.
    std::vector<c32> in = x;
    std::vector<c32> whole(static_cast<std::size_t>(n) * R), parts(whole.size());
    a->Work(in.data(), whole.data(), n, 0.5);
    in = x;
    std::uniform_int_distribution<int> len(1, std::max(2, n / 5));
    for (int pos = 0; pos < n;) {
      const int c = std::min(n - pos, len(rng));
      b->Work(in.data() + pos, parts.data() + static_cast<std::size_t>(pos) * R, c, 0.5);
      pos += c;
    }
    // The comparison is exact, so the way input is cut into blocks must not change how the sums
    // are rounded, including at the ends of blocks.
    ASSERT_EQ(whole, parts);
  }
}

TEST(Interpolation, ImpulsePeaksAtTheDelay) {
  auto f = std::make_unique<FilterMultiPass>();
  for (const Row& row : PlanRows()) {
    const ResampleState s = GetResampleState(row.rate, row.lowFreq);
    SCOPED_TRACE(row.rate);
    const int R = s.ResampleRatio();
    // Gives more than 2 * delay + 3 * R outputs, enough for the whole response and for the sample
    // at delay + 2 * R read below.
    const int n = 2 * s.delay / R + 4;
    std::vector<c32> x(static_cast<std::size_t>(n), c32(0, 0));
    x[0] = c32(1, 0);
    f->SetResampleState(s);
    std::vector<c32> y(static_cast<std::size_t>(n) * R);
    f->Work(x.data(), y.data(), n, 1.0);
    float peak = 0;
    for (const c32& v : y) peak = std::max(peak, std::abs(v));
    // The cascade's response is symmetric about the delay, where it peaks; its
    // top is so flat for long cascades that rounding decides the neighbours.
    EXPECT_GE(std::abs(y[s.delay]), peak * (1.0f - 1e-4f));
    // Short responses are compared at every offset; long ones in strides, about 200 pairs in all.
    // A delay of 33344 gives a stride of 166.
    for (int k = 1; k <= s.delay; k += std::max(1, s.delay / 200))
      EXPECT_NEAR(y[s.delay - k].real(), y[s.delay + k].real(), 2e-6) << k;
    if (R > 1) {
      EXPECT_LT(std::abs(y[s.delay + 2 * R]), 0.99f * std::abs(y[s.delay]));
    }
    // The zero-stuffing gain makes the peak about 1.
    EXPECT_NEAR(std::abs(y[s.delay]), 1.0, 0.02);
  }
}

TEST(Interpolation, NoPassesCopiesTheScaledInput) {
  const ResampleState s = GetResampleState(50e6, false);
  auto f = std::make_unique<FilterMultiPass>();
  f->SetResampleState(s);
  auto x = Noise(100, 3);
  const auto orig = x;
  std::vector<c32> y(100);
  f->Work(x.data(), y.data(), 100, 0.25);
  for (int i = 0; i < 100; ++i) {
    // The gain of 0.25 is a power of two, so scaling these floats is exact and equality can be
    // demanded.
    EXPECT_EQ(y[i], orig[i] * 0.25f);
    EXPECT_EQ(x[i], orig[i] * 0.25f);  // the input is scaled in place
  }
}

TEST(Interpolation, ConstantSettlesToTheConstant) {
  const ResampleState s = GetResampleState(10e6, false);  // (4, 1, 1)
  auto f = std::make_unique<FilterMultiPass>();
  f->SetResampleState(s);
  std::vector<c32> x(200, c32(0.3f, -0.2f));
  std::vector<c32> y(800);
  f->Work(x.data(), y.data(), 200, 1.0);
  // The first 2 * 64 = 128 outputs still mix in the zeros from before the start. After that the
  // four tap phases take turns, and their sums differ slightly, hence the tolerance.
  for (int i = 2 * s.delay; i < 800; ++i) {
    EXPECT_NEAR(y[i].real(), 0.3, 1e-3) << i;
    EXPECT_NEAR(y[i].imag(), -0.2, 1e-3) << i;
  }
  // A new plan starts a fresh history.
  f->SetResampleState(s);
  // Had the constant stayed in the history, its tail would show in these outputs, so exact zeros
  // prove it was dropped.
  std::vector<c32> zeros(10, c32(0, 0));
  std::vector<c32> out(40);
  f->Work(zeros.data(), out.data(), 10, 1.0);
  for (auto v : out) EXPECT_EQ(v, c32(0, 0));
}

}  // namespace

namespace {

// The one-pass image-reject pair against its definition: two complex FIRs,
// I from filter A's output and Q from filter B's.
TEST(ImageReject, EqualsTheRealPartOfAAndTheImaginaryPartOfB) {
  const auto a = Noise(16, 21), b = Noise(16, 22);
  const int n = 9001;  // crosses the internal chunk and leaves odd tails
  const auto x = Noise(n, 23);
  ImageRejectPair pair;
  pair.SetTaps(a.data(), b.data(), 16);
  std::vector<c32> y = x;
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> len(1, 5000);
  for (int pos = 0; pos < n;) {
    const int c = std::min(n - pos, len(rng));
    // The output overwrites the input, so the pair must keep the last 15 original samples itself,
    // or the next block would be filtered with outputs as its past.
    pair.Apply_I(y.data() + pos, c);  // in place
    pos += c;
  }
  std::vector<c32> whole(n);
  ImageRejectPair one;
  one.SetTaps(a.data(), b.data(), 16);
  one.Apply(x.data(), whole.data(), n);
  EXPECT_EQ(whole, y);
  for (int i = 0; i < n; ++i) {
    cld fa = 0, fb = 0;
    for (int k = 0; k < 16 && k <= i; ++k) {
      const cld xv(x[i - k].real(), x[i - k].imag());
      fa += cld(a[k].real(), a[k].imag()) * xv;
      fb += cld(b[k].real(), b[k].imag()) * xv;
    }
    // Each filter gives a full complex sum, of which one half is used: the real part from a and
    // the imaginary part from b.
    ASSERT_NEAR(y[i].real(), static_cast<double>(fa.real()), 2e-5) << i;
    ASSERT_NEAR(y[i].imag(), static_cast<double>(fb.imag()), 2e-5) << i;
  }
  // Flush: a fresh history.
  pair.Flush();
  std::vector<c32> again = x;
  pair.Apply_I(again.data(), 100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(again[i], whole[i]) << i;
}

// The filter thread re-sets the taps on every tuning or plan change and
// relies on that dropping what the old stream left in the history.
TEST(ImageReject, NewTapsStartAFreshHistory) {
  const auto a = Noise(16, 31), b = Noise(16, 32), a2 = Noise(16, 33), b2 = Noise(16, 34);
  const auto x = Noise(300, 35);
  ImageRejectPair pair;
  pair.SetTaps(a.data(), b.data(), 16);
  std::vector<c32> first = x;
  // Leaves the end of this stream in the history; the output itself is not checked.
  pair.Apply_I(first.data(), 300);
  pair.SetTaps(a2.data(), b2.data(), 16);
  std::vector<c32> y = x;
  pair.Apply_I(y.data(), 300);
  ImageRejectPair fresh;
  fresh.SetTaps(a2.data(), b2.data(), 16);
  std::vector<c32> want(300);
  fresh.Apply(x.data(), want.data(), 300);
  // Exact equality with a pair that has seen no other input shows that neither old samples nor old
  // taps survive SetTaps.
  EXPECT_EQ(y, want);
}

TEST(ImageRejectDeathTest, ApplyBeforeTaps) {
  ImageRejectPair pair;
  c32 buf[4] = {};
  EXPECT_DEATH(pair.Apply_I(buf, 4), "spec != nullptr");
}

}  // namespace
