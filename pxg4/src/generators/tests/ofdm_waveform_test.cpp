// The OFDM waveform: numpy's forward FFT of every body against the grid the
// test places itself, cyclic prefixes, the 802.11a training layout against
// numpy's transform of the standard's sequences, and the boundary
// transitions against their closed form computed from the unwindowed
// waveform.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <random>

#include "dsp/dsp_filters.h"
#include "dsp/prbs.h"
#include "generators/ofdm_waveform.h"
#include "python_check.h"

namespace ofdm_waveform_test {

OFDMConfiguration Numerology(int n, int symbols, double gi) {
  OFDMConfiguration c = GetOFDMConfig_Simple();
  c.FFTSize = n;
  c.SymbolCount = symbols;
  c.GuardInterval = gi;
  c.GuardCarriersLeft = c.GuardCarriersRight = 0;
  c.NullDC = false;
  c.Windowed = false;
  c.resources.clear();
  return c;
}

OFDMResource IQResource(const QString& symbols, const QString& subcarriers, std::vector<c32> values) {
  OFDMResource r;
  r.Enabled = true;
  r.DataType = OFDMDataIQ;
  r.SymbolRange = CreateCustomRange(symbols);
  r.SubcarrierIndices = CreateCustomRange(subcarriers);
  r.UserIQ = std::move(values);
  return r;
}

// The centred grid row of symbol s recovered by the forward transform
// (scaled by 1/sqrt(N) as the inverse is).
std::vector<c32> Cells(const DSP::Vec<c32>& w, const OFDMConfiguration& c, int s) {
  const int N = c.FFTSize;
  const int P = static_cast<int>(N * c.GuardInterval);
  DSP::FFT_32fc fft(DSP::IntLog2(N), DSP::FFT_DIV_BY_SQRTN, DSP::AlgHintAccurate);
  std::vector<c32> out(static_cast<std::size_t>(N));
  fft.FwdFFTWithShift(w.ptr() + s * (N + P) + P, out.data());
  return out;
}

std::vector<c32> RandomValues(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<c32> v(static_cast<std::size_t>(n));
  for (c32& x : v) x = c32(g(rng), g(rng));
  return v;
}

TEST(OFDMIQGenerator, CyclesAndRestarts) {
  OFDMIQGenerator empty;
  EXPECT_EQ(empty.GetNext(), c32(0, 0));
  OFDMIQGenerator g({c32(1, 0), c32(2, 0), c32(3, 0)});
  std::vector<float> seen;
  for (int i = 0; i < 7; ++i) seen.push_back(g.GetNext().real());
  EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 1, 2, 3, 1}));
  g.SetValues({c32(5, 0), c32(6, 0)});
  EXPECT_EQ(g.GetNext(), c32(5, 0));
}

// numpy: fft(body)/sqrt(N) equals the grid cell by cell, every prefix is its
// symbol's tail, and the layout is S x (N + P) samples.
TEST(OFDMWaveform, BodiesAndPrefixesAgainstNumpy) {
  PXG_REQUIRE_PYTHON();
  struct Shape {
    int n;
    int symbols;
    double gi;
  };
  for (const Shape& sh : {Shape{64, 5, 0.25}, Shape{16, 3, 1.0}, Shape{256, 4, 0.1}, Shape{2048, 2, 0.5}}) {
    SCOPED_TRACE(sh.n);
    OFDMConfiguration c = Numerology(sh.n, sh.symbols, sh.gi);
    c.GuardCarriersLeft = 2;
    c.GuardCarriersRight = 3;
    c.NullDC = true;
    const int half = sh.n / 2;
    // Two overlapping resources: the second overwrites the first's middle.
    const std::vector<c32> v1 = RandomValues(1000, 1), v2 = RandomValues(37, 2);
    c.resources.push_back(IQResource(QStringLiteral("1:%1").arg(sh.symbols), QStringLiteral("%1:%2").arg(-half).arg(half - 1), v1));
    c.resources.push_back(IQResource(QStringLiteral("2:%1").arg(sh.symbols), QStringLiteral("-3:3"), v2));
    const DSP::Vec<c32> w = GetOFDMWaveform(c);
    const int P = static_cast<int>(sh.n * sh.gi);
    ASSERT_EQ(w.Size(), sh.symbols * (sh.n + P));

    // The grid as this test places it, centred columns.
    std::vector<c32> grid(static_cast<std::size_t>(sh.symbols * sh.n));
    std::size_t a = 0, b = 0;
    for (int s = 0; s < sh.symbols; ++s)
      for (int col = 0; col < sh.n; ++col) grid[static_cast<std::size_t>(s * sh.n + col)] = v1[a++ % v1.size()];
    for (int s = 1; s < sh.symbols; ++s)
      for (int i = -3; i <= 3; ++i) grid[static_cast<std::size_t>(s * sh.n + half + i)] = v2[b++ % v2.size()];
    for (int s = 0; s < sh.symbols; ++s) {
      c32* row = grid.data() + s * sh.n;
      row[half] = 0;
      for (int col = 0; col < 2; ++col) row[col] = 0;
      for (int col = sh.n - 3; col < sh.n; ++col) row[col] = 0;
    }

    QTemporaryDir dir;
    ASSERT_TRUE(pycheck::WriteComplex(dir.filePath("w.bin"), w.ptr(), w.Size()));
    ASSERT_TRUE(pycheck::WriteComplex(dir.filePath("g.bin"), grid.data(), static_cast<int>(grid.size())));
    const auto r = pycheck::Run(QStringLiteral(R"(
import sys, numpy as np
d, N, S, P = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
w = np.fromfile(d + '/w.bin', dtype=np.complex64).astype(np.complex128).reshape(S, N + P)
g = np.fromfile(d + '/g.bin', dtype=np.complex64).astype(np.complex128).reshape(S, N)
body = w[:, P:]
cells = np.fft.fftshift(np.fft.fft(body, axis=1), axes=1) / np.sqrt(N)
print('grid_err', np.max(np.abs(cells - g)))
print('cp_err', np.max(np.abs(w[:, :P] - body[:, N - P:])) if P > 0 else 0.0)
)"), dir.path(), {QString::number(sh.n), QString::number(sh.symbols), QString::number(P)});
    ASSERT_EQ(r.count("error"), 0u);
    EXPECT_LT(r.at("grid_err"), 2e-5);
    EXPECT_EQ(r.at("cp_err"), 0.0);
  }
}

// The built-in 802.11a layout with windowing off: ten 16-sample short
// training repetitions, then a 32-sample guard interval and two identical
// long training symbols equal to numpy's transform of the long sequence.
TEST(OFDMWaveform, Builtin80211aTrainingAgainstNumpy) {
  PXG_REQUIRE_PYTHON();
  OFDMConfiguration c = GetOFDMConfig_80211A();
  c.Windowed = false;
  const DSP::Vec<c32> w = GetOFDMWaveform(c);
  ASSERT_EQ(w.Size(), 24 * 80);
  QTemporaryDir dir;
  ASSERT_TRUE(pycheck::WriteComplex(dir.filePath("w.bin"), w.ptr(), w.Size()));
  const auto r = pycheck::Run(QStringLiteral(R"(
import sys, numpy as np
w = np.fromfile(sys.argv[1] + '/w.bin', dtype=np.complex64).astype(np.complex128)
L = np.array([1,1,-1,-1,1,1,-1,1,-1,1,1,1,1,1,1,-1,-1,1,1,-1,1,-1,1,1,1,1,0,
              1,-1,-1,1,1,-1,1,-1,1,-1,-1,-1,-1,-1,1,1,-1,-1,1,-1,1,-1,1,1,1,1], dtype=complex)
X = np.zeros(64, dtype=complex)
for k in range(-26, 27):
    X[k % 64] = L[k + 26]
ltf = np.fft.ifft(X) * np.sqrt(64)
S = np.zeros(64, dtype=complex)
for k in range(-24, 25, 4):
    if k != 0:
        S[k % 64] = {-24:1,-20:-1,-16:1,-12:-1,-8:-1,-4:1,4:-1,8:-1,12:1,16:1,20:1,24:1}[k] * (1 + 1j)
stf = np.fft.ifft(S) * np.sqrt(64)
print('ltf1_err', np.max(np.abs(w[192:256] - ltf)))
print('ltf2_err', np.max(np.abs(w[256:320] - ltf)))
print('gi_err', np.max(np.abs(w[160:192] - ltf[32:])))
rep = w[0:160].reshape(10, 16)
print('stf_rep_err', np.max(np.abs(rep - stf[:16])))
)"),
                              dir.path());
  ASSERT_EQ(r.count("error"), 0u);
  EXPECT_LT(r.at("ltf1_err"), 1e-5);
  EXPECT_LT(r.at("ltf2_err"), 1e-5);
  EXPECT_LT(r.at("gi_err"), 1e-5);
  EXPECT_LT(r.at("stf_rep_err"), 1e-5);
}

TEST(OFDMWaveform, SameSamplesOnEveryCall) {
  for (bool windowed : {false, true}) {
    OFDMConfiguration c = GetOFDMConfig_80211A();
    c.Windowed = windowed;
    const DSP::Vec<c32> a = GetOFDMWaveform(c), b = GetOFDMWaveform(c);
    ASSERT_EQ(a.Size(), b.Size());
    EXPECT_EQ(0, std::memcmp(a.ptr(), b.ptr(), sizeof(c32) * static_cast<std::size_t>(a.Size())));
  }
}

TEST(OFDMWaveform, EmptyAndSilentConfigurations) {
  OFDMConfiguration c = GetOFDMConfig_Simple();
  c.SymbolCount = 0;
  EXPECT_EQ(GetOFDMWaveform(c).Size(), 0);

  c = GetOFDMConfig_Simple();
  c.resources[0].Enabled = false;
  DSP::Vec<c32> w = GetOFDMWaveform(c);
  ASSERT_EQ(w.Size(), 16 * 80);
  for (int i = 0; i < w.Size(); ++i) ASSERT_EQ(w[i], c32(0, 0));
  c.resources.clear();
  EXPECT_EQ(GetOFDMWaveform(c).Size(), 16 * 80);

  // No prefix, no windowing: every symbol is exactly its N-sample body.
  c = GetOFDMConfig_Simple();
  c.GuardInterval = 0.0;
  w = GetOFDMWaveform(c);
  ASSERT_EQ(w.Size(), 16 * 64);
  c.Windowed = false;
  const DSP::Vec<c32> plain = GetOFDMWaveform(c);
  EXPECT_EQ(0, std::memcmp(w.ptr(), plain.ptr(), sizeof(c32) * static_cast<std::size_t>(w.Size())));
}

TEST(OFDMWaveform, IQListsWrapAcrossSymbols) {
  const QString sub = QStringLiteral("-26:-1,1:26");
  OFDMConfiguration c = Numerology(64, 2, 0.25);
  c.resources.push_back(IQResource("1:2", sub, {c32(0.5f, -0.25f)}));
  DSP::Vec<c32> w = GetOFDMWaveform(c);
  for (int s = 0; s < 2; ++s) {
    const std::vector<c32> cells = Cells(w, c, s);
    for (int i = -32; i < 32; ++i) {
      const c32 want = (i == 0 || i < -26 || i > 26) ? c32(0, 0) : c32(0.5f, -0.25f);
      EXPECT_LT(std::abs(cells[static_cast<std::size_t>(32 + i)] - want), 1e-5) << s << " " << i;
    }
  }
  // 53 values on 52 cells a symbol: the second symbol starts at the 53rd
  // value and then wraps to the first.
  std::vector<c32> values;
  for (int v = 0; v < 53; ++v) values.push_back(c32(static_cast<float>(v + 1), 0.0f));
  c.resources[0].UserIQ = values;
  w = GetOFDMWaveform(c);
  const std::vector<c32> second = Cells(w, c, 1);
  EXPECT_LT(std::abs(second[32 - 26] - c32(53, 0)), 1e-4);
  EXPECT_LT(std::abs(second[32 - 25] - c32(1, 0)), 1e-4);
  EXPECT_LT(std::abs(second[32 + 26] - c32(51, 0)), 1e-4);
  // Indices beyond the grid consume no values; symbols outside 1..S neither.
  c.resources[0] = IQResource("-3:0,1,9", "-40:-31", {c32(1, 0), c32(2, 0), c32(3, 0)});
  w = GetOFDMWaveform(c);
  const std::vector<c32> first = Cells(w, c, 0);
  EXPECT_LT(std::abs(first[0] - c32(1, 0)), 1e-5);  // index -32
  EXPECT_LT(std::abs(first[1] - c32(2, 0)), 1e-5);  // index -31
  EXPECT_LT(std::abs(Cells(w, c, 1)[0]), 1e-5);
}

TEST(OFDMWaveform, GuardsAndDCOverrideResources) {
  OFDMConfiguration c = Numerology(64, 3, 0.25);
  c.GuardCarriersLeft = 6;
  c.GuardCarriersRight = 5;
  c.NullDC = true;
  c.resources.push_back(IQResource("1:3", "-32:31", {c32(1, 1)}));
  const DSP::Vec<c32> w = GetOFDMWaveform(c);
  for (int s = 0; s < 3; ++s) {
    const std::vector<c32> cells = Cells(w, c, s);
    for (int col = 0; col < 64; ++col) {
      const bool cleared = col <= 5 || col >= 59 || col == 32;
      EXPECT_LT(std::abs(cells[static_cast<std::size_t>(col)] - (cleared ? c32(0, 0) : c32(1, 1))), 1e-5) << col;
    }
  }
}

// QPSK from the PN9 symbol source with seed 2: one 2-bit symbol per cell,
// cells in ascending subcarrier order, symbols in ascending order.
TEST(OFDMWaveform, BitSourcePicksConstellationPoints) {
  OFDMConfiguration c = Numerology(64, 3, 0.25);
  OFDMResource r;
  r.Enabled = true;
  r.Modulation = DigitalModQPSK;
  r.BitSelect = 9;
  r.SymbolRange = CreateCustomRange("1:3");
  r.SubcarrierIndices = CreateCustomRange("-24:-1,1:24");
  c.resources.push_back(r);
  const DSP::Vec<c32> w = GetOFDMWaveform(c);
  BitGenerator pn(9, 2, 2);
  const std::vector<c32> points = GetIQModulation(DigitalModQPSK).points;
  for (int s = 0; s < 3; ++s) {
    const std::vector<c32> cells = Cells(w, c, s);
    for (int i : r.SubcarrierIndices.values) {
      const c32 want = points[static_cast<std::size_t>(pn.GetNext())];
      ASSERT_LT(std::abs(cells[static_cast<std::size_t>(32 + i)] - want), 1e-5) << s << " " << i;
    }
  }
  // Custom bits, custom constellation: the text's symbols in order, cyclic.
  c.resources[0].BitSelect = -1;
  c.resources[0].UserBits = "011011";
  c.resources[0].Modulation = DigitalModCustom;
  c.resources[0].CustomMod.points = {c32(1, 0), c32(0, 1), c32(-1, 0), c32(0, -1)};
  const std::vector<c32> cells = Cells(GetOFDMWaveform(c), c, 0);
  const int expect[] = {1, 2, 3, 1, 2, 3};
  for (int j = 0; j < 6; ++j)
    EXPECT_LT(std::abs(cells[static_cast<std::size_t>(8 + j)] - c.resources[0].CustomMod.points[expect[j]]), 1e-5);
}

// Sources with nothing to give place something harmless and finish.
TEST(OFDMWaveform, DegenerateSourcesStayInside) {
  OFDMConfiguration c = Numerology(64, 2, 0.25);
  OFDMResource r;
  r.Enabled = true;
  r.SymbolRange = CreateCustomRange("1:2");
  r.SubcarrierIndices = CreateCustomRange("-26:26");
  r.Modulation = DigitalModCustom;
  r.BitSelect = -1;
  for (auto setup : {+[](OFDMResource& x) { x.UserBits.clear(); },
                     +[](OFDMResource& x) { x.CustomMod.points = {c32(1, 0), c32(0, 1), c32(-1, 0)}; },
                     +[](OFDMResource& x) { x.CustomMod.points = {c32(0.5f, 0.5f)}; },
                     +[](OFDMResource& x) { x.CustomMod.points.clear(); },
                     +[](OFDMResource& x) { x.DataType = OFDMDataIQ; x.UserIQ.clear(); }}) {
    OFDMConfiguration d = c;
    d.resources.push_back(r);
    setup(d.resources[0]);
    const DSP::Vec<c32> w = GetOFDMWaveform(d);
    ASSERT_EQ(w.Size(), 160);
    for (int i = 0; i < w.Size(); ++i) ASSERT_TRUE(std::isfinite(w[i].real()) && std::isfinite(w[i].imag()));
  }
  // A record no file could load (guard counts beyond the row, a size that
  // is not a power of two) builds nothing instead of writing outside.
  OFDMConfiguration bad = GetOFDMConfig_Simple();
  bad.GuardCarriersRight = 70;
  EXPECT_EQ(GetOFDMWaveform(bad).Size(), 0);
  bad = GetOFDMConfig_Simple();
  bad.FFTSize = 100;
  EXPECT_EQ(GetOFDMWaveform(bad).Size(), 0);
}

// The transition at every boundary against its closed form from the
// unwindowed waveform: A x reversed ramp + B x ramp over W samples, H on
// each side of the boundary; nothing else changes.
TEST(OFDMWaveform, BoundaryTransitions) {
  struct Case {
    double gi, wl;
    int P, W;
  };
  const Case cases[] = {{0.25, 0.5, 16, 8}, {0.25, 0.35, 16, 6}, {0.2, 0.5, 12, 6}, {0.3, 1.0, 19, 20}, {1.0, 1.0, 64, 64},
                        {0.25, 0.06, 16, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.gi);
    SCOPED_TRACE(k.wl);
    OFDMConfiguration c = Numerology(64, 6, k.gi);
    c.resources.push_back(IQResource("1:6", "-26:26", RandomValues(400, 7)));
    c.WindowLength = k.wl;
    const DSP::Vec<c32> plain = GetOFDMWaveform(c);
    c.Windowed = true;
    const DSP::Vec<c32> w = GetOFDMWaveform(c);
    const int N = 64, L = N + k.P, H = k.W / 2;
    ASSERT_EQ(w.Size(), 6 * L);
    std::vector<bool> touched(static_cast<std::size_t>(w.Size()), false);
    for (int b = 1; b < 6 && H > 0; ++b) {
      const int m = b * L;
      for (int j = 0; j < k.W; ++j) {
        const double up = 0.5 + 0.5 * std::cos(M_PI * j / (k.W - 1) + M_PI);
        const double down = 0.5 + 0.5 * std::cos(M_PI * (k.W - 1 - j) / (k.W - 1) + M_PI);
        const std::complex<double> want = std::complex<double>(plain[m - N - H + j]) * down +
                                          std::complex<double>(plain[m + N - H + j]) * up;
        EXPECT_LT(std::abs(std::complex<double>(w[m - H + j]) - want), 1e-5) << b << " " << j;
        touched[static_cast<std::size_t>(m - H + j)] = true;
      }
    }
    for (int i = 0; i < w.Size(); ++i)
      if (!touched[static_cast<std::size_t>(i)]) {
        ASSERT_EQ(w[i], plain[i]) << i;
      }
  }
}

OFDMPattern Pattern(const OFDMConfiguration& c, double idleSeconds, const BuildControl& control = {}) {
  OFDMRun run;
  run.config = c;
  run.idleSeconds = idleSeconds;
  return BuildOFDMPattern(run, control);
}

TEST(OFDMWaveform, CancelledBuildGivesNothing) {
  OFDMConfiguration c = GetOFDMConfig_Simple();
  BuildControl stop;
  stop.cancelled = [] { return true; };
  EXPECT_EQ(GetOFDMWaveform(c, stop).Size(), 0);
  const OFDMPattern p = Pattern(c, 0.001, stop);
  EXPECT_FALSE(p.valid);
  EXPECT_TRUE(p.cancelled);
  EXPECT_FALSE(p.Ready());
  EXPECT_TRUE(p.refusal.isEmpty());  // a stop is no refusal
}

TEST(OFDMPattern, NormalisedWaveformThenIdleZeros) {
  const OFDMConfiguration c = GetOFDMConfig_Simple();
  const OFDMPattern p = Pattern(c, 0.001);
  ASSERT_TRUE(p.Ready());
  EXPECT_EQ(p.waveformLength, 1280);
  // Played in packets with the channel filter and the noise; the device
  // level is raised by what the scaling took off, and the noise is set
  // against the scaled power.
  EXPECT_EQ(p.levelOffsetDb, 6.0);
  EXPECT_EQ(p.playback, FinishedWaveform::Playback::Packets);
  EXPECT_TRUE(p.channelFilter);
  EXPECT_TRUE(p.noise);
  OFDMRun single;
  single.config = c;
  single.triggered = true;
  EXPECT_EQ(BuildOFDMPattern(single).playback, FinishedWaveform::Playback::Triggered);
  EXPECT_EQ(p.samples.Size(), 1280 + 20000);
  EXPECT_EQ(p.sampleRate, 20e6);
  double power = 0.0;
  for (int i = 0; i < 1280; ++i) power += std::norm(std::complex<double>(p.samples[i]));
  EXPECT_NEAR(10.0 * std::log10(power / 1280), -6.0, 1e-4);
  for (int i = 1280; i < p.samples.Size(); ++i) ASSERT_EQ(p.samples[i], c32(0, 0));
  // Same shape as the unscaled waveform.
  const DSP::Vec<c32> raw = GetOFDMWaveform(c);
  const double ratio = std::abs(p.samples[100]) / std::abs(raw[100]);
  for (int i = 0; i < 1280; i += 37)
    if (std::abs(raw[i]) > 1e-3) {
      EXPECT_NEAR(std::abs(p.samples[i]) / std::abs(raw[i]), ratio, 1e-4);
    }

  // Decimal settings count as the basic modes count them: 0.0003 s at
  // 50 MS/s is 15000 samples, not 14999.
  OFDMConfiguration fast = c;
  fast.SampleRate = 50e6;
  EXPECT_EQ(Pattern(fast, 0.0003).samples.Size(), 1280 + 15000);
  EXPECT_EQ(Pattern(fast, 0.0).samples.Size(), 1280);

  // Without power: zeros, never NaN.
  OFDMConfiguration silent = c;
  silent.resources[0].Enabled = false;
  const OFDMPattern z = Pattern(silent, 0.0);
  ASSERT_TRUE(z.valid);
  for (int i = 0; i < z.samples.Size(); ++i) ASSERT_EQ(z.samples[i], c32(0, 0));
}

TEST(OFDMPattern, RefusalsSayWhy) {
  OFDMConfiguration c = GetOFDMConfig_Simple();
  c.GuardCarriersLeft = 40;
  OFDMPattern p = Pattern(c, 0.0);
  EXPECT_FALSE(p.valid);
  EXPECT_FALSE(p.refusal.isEmpty());
  c = GetOFDMConfig_Simple();
  for (double idle : {std::nan(""), -1.0, 2.0, HUGE_VAL}) {
    p = Pattern(c, idle);
    EXPECT_FALSE(p.valid);
    EXPECT_FALSE(p.refusal.isEmpty());
  }
}

}  // namespace ofdm_waveform_test
