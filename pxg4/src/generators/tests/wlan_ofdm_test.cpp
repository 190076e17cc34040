// WLAN symbols, training fields, windowing and normalisation: the 802.11a
// worked example's frequency- and time-domain tables, Parseval for the field
// powers, and closed forms for the window and the boundary cross-fades.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "generators/wlan_ofdm.h"
#include "wlan_test_support.h"

using namespace wlan_test;

namespace {

// Centred symbol (index k + 32) from a table in inverse-FFT input order.
std::vector<c32> Centred(const std::vector<c32>& ifftOrder) {
  // Moves bin k from transform order to index k + 32. Input 0 (the centre) lands at 32, and input
  // 38, which is k = -26, lands at (38 + 32) % 64 = 6.
  std::vector<c32> out(64);
  for (int i = 0; i < 64; ++i) out[static_cast<std::size_t>((i + 32) % 64)] = ifftOrder[static_cast<std::size_t>(i)];
  return out;
}

// Largest deviation between our samples [from, to) and the table's.
double MaxDiff(const c32* ours, const std::vector<c32>& table, int from, int to, int tableOffset = 0) {
  // The range is half open, so callers pass from = 1 to skip a first sample that the printed
  // tables halve.
  double worst = 0.0;
  for (int i = from; i < to; ++i)
    worst = std::max(worst, static_cast<double>(std::abs(ours[i] - table[static_cast<std::size_t>(i + tableOffset)])));
  return worst;
}

// A negative count means everything from the start index to the end. A count of zero would divide
// 0.0 by 0 and return NaN, which fails any comparison, so the range must not be empty.
double MeanPower(const DSP::Vec<c32>& v, int from = 0, int count = -1) {
  if (count < 0) count = v.Size() - from;
  double acc = 0.0;
  for (int i = from; i < from + count; ++i) acc += std::norm(v[i]);
  return acc / count;
}

DSP::Vec<c32> ToTime(const DSP::Vec<c32>& centred) {
  // Order 6 is a 64-point transform. The division by N belongs to the inverse here, which is the
  // scale of the printed time-domain tables. The prefix then turns 64 samples into 80.
  DSP::FFT_32fc fft(6, DSP::FFT_DIV_INV_BY_N, DSP::AlgHintAccurate);
  DSP::Vec<c32> t(64);
  wlanSymbolToTime(fft, centred.ptr(), t.ptr());
  return wlanAddCyclicPrefix(t);
}

// The rounding of the printed tables (three to four decimals).
constexpr double kTableTol = 1.5e-3;

TEST(WlanAnnexExample, ShortAndLongTrainingFields) {
  const std::vector<c32> g2 = Centred(AnnexComplex("G02"));
  const std::vector<c32> g5 = Centred(AnnexComplex("G05"));
  ASSERT_EQ(g2.size(), 64u);
  for (int i = 0; i < 64; ++i) {
    // The stored short-field table lacks the example's amplitude factor, so it is applied here
    // before comparing. The long-field table needs none and is compared exactly on the next line.
    EXPECT_NEAR(std::abs(wlan_L_SFT_20M[static_cast<std::size_t>(i)] * 1.4719602f - g2[static_cast<std::size_t>(i)]), 0, 1e-3) << i;
    EXPECT_EQ(wlan_L_LTF[static_cast<std::size_t>(i)], g5[static_cast<std::size_t>(i)]) << i;
  }
  const DSP::Vec<c32> stf = wlanLSTF20MHz();
  const DSP::Vec<c32> ltf = wlanLLTF20MHz();
  ASSERT_EQ(stf.Size(), 160);
  ASSERT_EQ(ltf.Size(), 160);
  const std::vector<c32> g3 = AnnexComplex("G03");
  // The table is one bare 64-sample transform, yet no offset is needed to skip a prefix: the short
  // field repeats every 16 samples, so it starts in the same phase as the transform.
  EXPECT_LT(MaxDiff(stf.ptr(), g3, 0, 64), kTableTol);
  // G.4 and G.6 halve their first sample (the example's window); sample 160
  // is the field continued, halved as well.
  const std::vector<c32> g4 = AnnexComplex("G04");
  const std::vector<c32> g6 = AnnexComplex("G06");
  ASSERT_EQ(g4.size(), 161u);
  ASSERT_EQ(g6.size(), 161u);
  EXPECT_LT(MaxDiff(stf.ptr(), g4, 1, 160), kTableTol);
  EXPECT_LT(MaxDiff(ltf.ptr(), g6, 1, 160), kTableTol);
  EXPECT_LT(std::abs(0.5f * stf[0] - g4[0]), kTableTol);
  EXPECT_LT(std::abs(0.5f * ltf[0] - g6[0]), kTableTol);
  EXPECT_LT(std::abs(0.5f * stf[0] - g4[160]), kTableTol);  // periodic: x[160] = x[0]
  // The long field is 32 prefix samples and two 64-sample bodies, so continuing it by one sample
  // gives x[160] = x[32 + 2 * 64] = x[32], not x[0] as in the short field.
  EXPECT_LT(std::abs(0.5f * ltf[32] - g6[160]), kTableTol);
}

TEST(WlanAnnexExample, SignalAndFirstDataSymbol) {
  // SIGNAL: the interleaved bits of G.9, BPSK, pilots all +1 (polarity p0).
  DSP::Vec<float> ones(4);
  DSP::Set(ones.ptr(), 1.0f, 4);
  const DSP::Vec<c32> sig = wlanNonHTBuildSymbol(wlanMap(AnnexBits("G09"), WLAN_MOD_BPSK), ones);
  const std::vector<c32> g11 = Centred(AnnexComplex("G11"));
  // BPSK points and pilots are exactly 1 or -1, so the printed table has no rounding here and the
  // tight tolerance holds.
  EXPECT_LT(MaxDiff(sig.ptr(), g11, 0, 64), 1e-6);
  const DSP::Vec<c32> sigTime = ToTime(sig);
  const std::vector<c32> g12 = AnnexComplex("G12");
  ASSERT_EQ(g12.size(), 81u);
  // Samples 0 and 80 are left out because the example's window alters them at the symbol edges,
  // while this symbol is unwindowed.
  EXPECT_LT(MaxDiff(sigTime.ptr(), g12, 1, 80), kTableTol);

  // First data symbol: G.21 in QAM16, pilots of polarity p1 = +1.
  const DSP::Vec<c32> data = wlanNonHTBuildSymbol(wlanMap(AnnexBits("G21"), WLAN_MOD_QAM16), ones);
  const std::vector<c32> g22 = Centred(AnnexComplex("G22"));
  EXPECT_LT(MaxDiff(data.ptr(), g22, 0, 64), kTableTol);
  // Justifies reusing the vector of ones as the pilot polarity of the first data symbol above.
  EXPECT_EQ(wlanNonHTPilotSeq[1], 1.0f);
}

TEST(WlanMappers, ConstellationsAndEdgeCases) {
  // Five bits fill two QPSK symbols, and the odd bit left over is dropped.
  EXPECT_EQ(wlanMapQPSK(BitVector("10110")).Size(), 2);
  // 1024-QAM yields an empty result both from its own function and through the dispatcher, so
  // callers must check the size before indexing.
  EXPECT_EQ(wlanMapQAM1024(RandomBits(100, 1)).Size(), 0);
  EXPECT_EQ(wlanMap(RandomBits(100, 1), WLAN_MOD_QAM1024).Size(), 0);
  const DSP::Vec<c32> q = wlanMap(BitVector("1101"), WLAN_MOD_QAM16);
  ASSERT_EQ(q.Size(), 1);
  // The first two bits choose the real part and the last two the imaginary part. With levels 00,
  // 01, 11, 10 at -3, -1, 1, 3, the input 1101 gives 1 - j, scaled by 1/sqrt(10) = 0.3162.
  EXPECT_FLOAT_EQ(q[0].real(), 0.31622776f);
  EXPECT_FLOAT_EQ(q[0].imag(), -0.31622776f);
  const DSP::Vec<c32> b = wlanMap(BitVector("01"), WLAN_MOD_BPSK);
  EXPECT_EQ(b[0], c32(-1, 0));
  EXPECT_EQ(b[1], c32(1, 0));
  EXPECT_EQ(wlanMap(BitVector("0110"), static_cast<WLANModType>(9))[1], c32(1, 0));  // outside the table: BPSK

  // Unit average power over every point; neighbouring levels differ in one bit.
  const struct {
    WLANModType mod;
    int bits;
  } mods[] = {{WLAN_MOD_BPSK, 1}, {WLAN_MOD_QPSK, 2}, {WLAN_MOD_QAM16, 4}, {WLAN_MOD_QAM64, 6}, {WLAN_MOD_QAM256, 8}};
  for (const auto& m : mods) {
    // Lists each bit pattern once, most significant bit first, so that point number v carries the
    // bits of v. The Gray check below depends on this when it takes u ^ v as the differing bits.
    BitVector all;
    for (int v = 0; v < (1 << m.bits); ++v)
      for (int j = m.bits - 1; j >= 0; --j) all.PushBack(static_cast<uint8_t>((v >> j) & 1));
    const DSP::Vec<c32> pts = wlanMap(all, m.mod);
    ASSERT_EQ(pts.Size(), 1 << m.bits);
    EXPECT_NEAR(MeanPower(pts), 1.0, 1e-6) << m.mod;
    for (int v = 0; v < pts.Size(); ++v) {
      for (int u = 0; u < pts.Size(); ++u) {
        const double d = std::abs(pts[v] - pts[u]);
        // Point 0 is the corner of the constellation, so twice its real part spans the whole axis.
        // For 16-QAM that is 2 * 0.9487 over 3 gaps, or 0.632; BPSK has one gap of 2.
        const double step = 2.0 * std::abs(pts[0].real()) / (m.bits > 1 ? (1 << (m.bits / 2)) - 1 : 1);
        // Diagonal neighbours are 1.41 steps apart and legitimately differ in two bits. The factor
        // 1.01 keeps them out while allowing for float rounding.
        if (u != v && d < 1.01 * step) {
          EXPECT_EQ(__builtin_popcount(static_cast<unsigned>(u ^ v)), 1) << m.mod << " " << u << " " << v;
        }
      }
    }
    // The hard decisions give the bits back, also with a little noise.
    const BitVector bits = RandomBits(m.bits * 300, static_cast<unsigned>(m.bits));
    DSP::Vec<c32> rx = wlanMap(bits, m.mod);
    std::mt19937 rng(5);
    // The densest case, 256-QAM, has its decision boundaries 1/sqrt(170) = 0.077 from each point,
    // more than seven times this deviation, so an error here means a wrong threshold rather than
    // bad luck.
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (int i = 0; i < rx.Size(); ++i) rx[i] += c32(noise(rng), noise(rng));
    EXPECT_EQ(wlanDemap(rx, m.mod), bits) << m.mod;
  }
  EXPECT_EQ(wlanDemapQAM1024(wlanMap(RandomBits(8, 1), WLAN_MOD_QAM16)).Size(), 0);
}

TEST(WlanMappers, DemapperThresholds) {
  struct Case {
    WLANModType mod;
    float v;
    const char* bits;  // the in-phase half (the quadrature part is the same value)
  };
  // The values sit close to the boundaries between levels. For 16-QAM the outer boundary is
  // 2/sqrt(10) = 0.632, so 0.6 is still 11 and 0.7 is already 10; exactly 0.0 counts as positive.
  const Case cases[] = {
      {WLAN_MOD_QAM16, -0.7f, "00"},  {WLAN_MOD_QAM16, -0.5f, "01"},  {WLAN_MOD_QAM16, 0.0f, "11"},
      {WLAN_MOD_QAM16, 0.6f, "11"},   {WLAN_MOD_QAM16, 0.7f, "10"},   {WLAN_MOD_QAM64, -0.95f, "000"},
      {WLAN_MOD_QAM64, -0.7f, "001"}, {WLAN_MOD_QAM64, -0.4f, "011"}, {WLAN_MOD_QAM64, -0.1f, "010"},
      {WLAN_MOD_QAM64, 0.1f, "110"},  {WLAN_MOD_QAM64, 0.4f, "111"},  {WLAN_MOD_QAM64, 0.7f, "101"},
      {WLAN_MOD_QAM64, 0.95f, "100"}, {WLAN_MOD_QAM256, -1.2f, "0000"}, {WLAN_MOD_QAM256, -0.1f, "0100"},
      {WLAN_MOD_QAM256, 0.1f, "1100"}, {WLAN_MOD_QAM256, 0.35f, "1111"}, {WLAN_MOD_QAM256, 1.2f, "1000"},
  };
  for (const Case& c : cases) {
    DSP::Vec<c32> s(1);
    // The same value on both axes should give the same bits twice, so one table entry checks the
    // real and the imaginary decisions together.
    s[0] = c32(c.v, c.v);
    std::string both = std::string(c.bits) + c.bits;
    EXPECT_EQ(Str(wlanDemap(s, c.mod)), both) << c.mod << " " << c.v;
  }
}

TEST(WlanSymbols, MasksPilotsAndAssembly) {
  auto ones = [](const auto& mask) {
    int n = 0;
    for (auto v : mask) n += v != 0;
    return n;
  };
  EXPECT_EQ(ones(wlanNonHTDataMask), 48);
  EXPECT_EQ(ones(wlanHT20DataMask), 52);
  EXPECT_EQ(ones(wlanHT40DataMask), 108);
  EXPECT_EQ(ones(wlanHT40PilotMask), 6);
  for (int k : {-21, -7, 7, 21}) {
    EXPECT_NE(wlanNonHTPilotMask[static_cast<std::size_t>(k + 32)], 0);
    EXPECT_EQ(wlanNonHTDataMask[static_cast<std::size_t>(k + 32)], 0);
    EXPECT_EQ(wlanHT20DataMask[static_cast<std::size_t>(k + 32)], 0);
  }
  // HT symbols reach out to subcarrier 28 on either side while non-HT ones end at 26, hence
  // occupied at -28 here and empty at -27 in the non-HT mask below.
  EXPECT_EQ(wlanHT20DataMask[32 - 28], 1);
  EXPECT_EQ(wlanNonHTDataMask[32 - 27], 0);
  EXPECT_EQ(wlanHT20DataMask[32], 0);

  // The polarity sequence is the scrambler's output from all ones.
  const BitVector seq = wlanScrambler(127, BitVector(127));
  for (int i = 0; i < 127; ++i) EXPECT_EQ(wlanNonHTPilotSeq[static_cast<std::size_t>(i)], seq[i] ? -1.0f : 1.0f) << i;
  // Literal values pin the sequence itself, because the comparison above would still pass if the
  // table and the scrambler were wrong in the same way.
  const float first[16] = {1, 1, 1, 1, -1, -1, -1, 1, -1, -1, -1, -1, 1, 1, -1, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(wlanNonHTPilotSeq[static_cast<std::size_t>(i)], first[i]);

  auto pilots = [](int n) {
    const DSP::Vec<c32> p = wlanHT20GetPilots(n);
    return std::vector<float>{p[0].real(), p[1].real(), p[2].real(), p[3].real()};
  };
  // The HT pilot pattern rotates left by one place per symbol, so the -1 moves from the last pilot
  // to the third, and after four symbols it is back where it began.
  EXPECT_EQ(pilots(0), (std::vector<float>{1, 1, 1, -1}));
  EXPECT_EQ(pilots(1), (std::vector<float>{1, 1, -1, 1}));
  EXPECT_EQ(pilots(4), pilots(0));

  // Data in subcarrier order, pilots where they belong, extracted back.
  DSP::Vec<c32> d48(48), d52(52);
  for (int i = 0; i < 52; ++i) {
    // Each subcarrier gets a different real part, so a swap or shift anywhere in the mapping shows
    // up as a wrong value.
    if (i < 48) d48[i] = c32(static_cast<float>(i + 1), 0.5f);
    d52[i] = c32(static_cast<float>(i + 1), -0.5f);
  }
  DSP::Vec<float> pol(4);
  DSP::Set(pol.ptr(), -1.0f, 4);
  const DSP::Vec<c32> s = wlanNonHTBuildSymbol(d48, pol);
  EXPECT_EQ(s[32 - 26], d48[0]);
  EXPECT_EQ(s[32 + 26], d48[47]);
  EXPECT_EQ(s[32], c32(0, 0));
  // The non-HT builder multiplies the polarity by the pilot signs in its mask, 1, 1, 1, -1. With
  // polarity -1 the pilot at -21 becomes -1 and the one at +21 becomes +1.
  EXPECT_EQ(s[32 - 21], c32(-1, 0));
  EXPECT_EQ(s[32 + 21], c32(1, 0));
  EXPECT_EQ(wlanNonHTExtractPilots(s)[3], c32(1, 0));
  const DSP::Vec<c32> back48 = wlanNonHTExtractSubcarriers(s);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(back48[i], d48[i]);
  DSP::Vec<c32> hp = wlanHT20GetPilots(1);
  // An imaginary value cannot come from a table of signs, so it shows whether the HT builder uses
  // the caller's pilots themselves.
  hp[0] = c32(0.0f, 1.0f);
  const DSP::Vec<c32> h = wlanHT20BuildSymbol(d52, hp);
  EXPECT_EQ(h[32 - 28], d52[0]);
  EXPECT_EQ(h[32 - 21], c32(0, 1));  // placed as given, not times the mask
  EXPECT_EQ(h[32 + 21], c32(1, 0));
  const DSP::Vec<c32> back52 = wlanHT20ExtractSubcarriers(h);
  for (int i = 0; i < 52; ++i) EXPECT_EQ(back52[i], d52[i]);
  DSP::Vec<c32> wide(128);
  // Each bin holds its own index, so an extracted value tells where it was read. The centre of a
  // 40 MHz symbol is index 64.
  for (int i = 0; i < 128; ++i) wide[i] = c32(static_cast<float>(i), 0);
  EXPECT_EQ(wlanHT40ExtractSubcarriers(wide).Size(), 108);
  EXPECT_EQ(wlanHT40ExtractSubcarriers(wide)[0], c32(64 - 58, 0));
  EXPECT_EQ(wlanHT40ExtractPilots(wide)[0], c32(64 - 53, 0));

  // Wrong sizes are broken preconditions that end the process instead of returning an error. A
  // death test runs the statement in a child process and searches its error output for the given
  // text.
  EXPECT_DEATH(wlanNonHTBuildSymbol(DSP::Vec<c32>(47), pol), "48");
  EXPECT_DEATH(wlanHT20BuildSymbol(d52, DSP::Vec<c32>(3)), "4");

  const DSP::Vec<c32> cp = wlanAddCyclicPrefix(d48.Extract(0, 32));
  ASSERT_EQ(cp.Size(), 40);
  // The prefix is a quarter of the body: 32 samples get 8 in front, copied from samples 24 to 31,
  // and the body starts at index 8.
  EXPECT_EQ(cp[0], d48[24]);
  EXPECT_EQ(cp[8], d48[0]);
}

TEST(WlanTrainingFields, SizesPowersAndPeriodicity) {
  const DSP::Vec<c32> lstf = wlanLSTF20MHz(), lltf = wlanLLTF20MHz();
  const DSP::Vec<c32> hstf = wlanHTLSTF20MHz(), hltf = wlanHTLLTF20MHz();
  ASSERT_EQ(hstf.Size(), 80);
  ASSERT_EQ(hltf.Size(), 80);
  // Parseval: a field of T active unit tones has mean power T / 64^2.
  EXPECT_NEAR(MeanPower(lstf), 52.0 / 4096, 1e-6);
  EXPECT_NEAR(MeanPower(lltf), 52.0 / 4096, 1e-6);
  EXPECT_NEAR(MeanPower(hltf, 16, 64), 56.0 / 4096, 1e-6);  // the body: the prefix repeats a part
  // The HT short field has the power of the HT long field and the data.
  EXPECT_NEAR(10 * std::log10(MeanPower(hstf) / MeanPower(hltf, 16, 64)), 0.0, 0.01);
  // The HT long field has four more unit tones than the legacy one, so it is expected to be 10
  // log10(56 / 52) = 0.32 dB stronger, not equal.
  EXPECT_NEAR(10 * std::log10(MeanPower(hltf, 16, 64) / MeanPower(lltf)), 10 * std::log10(56.0 / 52.0), 0.01);
  for (int i = 0; i < 80; ++i) {
    EXPECT_EQ(wlanVHTSTF20MHz()[i], hstf[i]);
    EXPECT_EQ(wlanVHTLTF20MHz()[i], hltf[i]);
    EXPECT_NEAR(std::abs(lstf[i] - lstf[i + 16]), 0, 1e-6);       // period 16
    EXPECT_NEAR(std::abs(hstf[i] - hstf[(i + 16) % 80]), 0, 1e-6);
  }
  // The prefix must be a copy of the last 16 samples, so equality is exact. In the legacy long
  // field below, the prefix is 32 samples and its source starts at 160 - 32 = 128.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(hltf[i], hltf[64 + i]);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(lltf[i], lltf[128 + i]);
  const DSP::Vec<c32> w40 = wlanHTLLTF40MHz();
  ASSERT_EQ(w40.Size(), 160);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(w40[i], w40[128 + i]);
  int tones = 0;
  for (float v : wlan_HTLTF_40M) tones += v != 0.0f;
  EXPECT_EQ(tones, 114);
  // The 40 MHz body follows a 32-sample prefix and comes from a 128-point transform, so the
  // divisor is 128 squared instead of 64 squared.
  EXPECT_NEAR(MeanPower(w40, 32, 128), 114.0 / (128.0 * 128.0), 1e-6);
  int short40 = 0;
  for (c32 v : wlan_HT_SFT_40M) short40 += std::abs(v) > 0.0f;
  EXPECT_EQ(short40, 24);
}

TEST(WlanWindow, RampValues) {
  EXPECT_EQ(wlanGetWindow(0).Size(), 0);
  EXPECT_EQ(wlanGetWindow(-4).Size(), 0);
  const DSP::Vec<c32> one = wlanGetWindow(1);
  ASSERT_EQ(one.Size(), 1);
  // The ramp divides by its length minus one, which is zero for a single sample; the result must
  // still be a number.
  EXPECT_TRUE(std::isfinite(one[0].real()));
  const DSP::Vec<c32> two = wlanGetWindow(2);
  EXPECT_NEAR(two[0].real(), 0.0f, 1e-7);
  EXPECT_NEAR(two[1].real(), 1.0f, 1e-7);
  const DSP::Vec<c32> w = wlanGetWindow(16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(w[i].real(), 0.5 - 0.5 * std::cos(M_PI * i / 15.0), 1e-7);
    EXPECT_EQ(w[i].imag(), 0.0f);
    // Mirrored weights add up to one. A cross-fade therefore leaves the signal unchanged wherever
    // the outgoing and incoming symbols agree.
    EXPECT_NEAR(w[i].real() + w[15 - i].real(), 1.0f, 1e-6);
  }
}

// A packet of P preamble units (16 + 64) and S data symbols (8 or 16 + 64),
// each a random cyclic symbol; the bodies are kept for the reference.
struct SyntheticPacket {
  DSP::Vec<c32> x;
  std::vector<std::vector<c32>> bodies;
  // starts[u] is the first prefix sample of unit u, so its body begins at starts[u] + cps[u].
  std::vector<int> starts, cps;
};

SyntheticPacket MakePacket(int P, int S, bool shortGI) {
  SyntheticPacket p;
  std::mt19937 rng(11);
  std::normal_distribution<float> g;
  int total = 0;
  for (int u = 0; u < P + S; ++u) {
    // The short guard interval applies to data symbols alone; preamble units keep 16 samples even
    // when it is on.
    const int cp = (u >= P && shortGI) ? 8 : 16;
    std::vector<c32> body(64);
    for (c32& v : body) v = c32(g(rng), g(rng));
    p.bodies.push_back(body);
    p.starts.push_back(total);
    p.cps.push_back(cp);
    total += cp + 64;
  }
  p.x = DSP::Vec<c32>(total);
  // Index arithmetic modulo 64 writes prefix and body in one pass. With a prefix of 16, i = 0
  // reads body sample 48 and i = 16 reads sample 0.
  for (std::size_t u = 0; u < p.bodies.size(); ++u)
    for (int i = 0; i < p.cps[u] + 64; ++i)
      p.x[p.starts[u] + i] = p.bodies[u][static_cast<std::size_t>((i - p.cps[u] + 64) % 64)];
  return p;
}

TEST(WlanWindow, BoundaryCrossFadesMatchTheCyclicExtensions) {
  for (bool shortGI : {false, true}) {
    // Covers an even length, an odd one that is rounded up to 8, the maximum of 16, and 40, which
    // is cut to 16.
    for (int w : {4, 7, 16, 40}) {
      const int P = 9, S = 5;
      const SyntheticPacket p = MakePacket(P, S, shortGI);
      const DSP::Vec<c32> y = wlanWindowWaveform(p.x, 64, P, S, shortGI, w);
      ASSERT_EQ(y.Size(), p.x.Size());
      const int ww = std::min(w + (w % 2), 16);
      const int E = ww / 2;
      std::vector<c32> expect(p.x.ptr(), p.x.ptr() + p.x.Size());
      // Symbol u continued cyclically at absolute position n.
      auto ext = [&](std::size_t u, int n) {
        // The position can lie before the body, giving a negative remainder in C++, or beyond it.
        // Adding 64 and reducing again brings both cases into 0 to 63.
        const int rel = n - p.starts[u] - p.cps[u];
        return p.bodies[u][static_cast<std::size_t>(((rel % 64) + 64) % 64)];
      };
      // Starts at the second unit because the first has no predecessor; the beginning of the
      // packet is expected to stay unramped.
      for (std::size_t u = 1; u < p.bodies.size(); ++u) {
        const int B = p.starts[u];
        for (int k = -E; k < E; ++k) {
          // The weight of the new symbol runs from exactly 0 at k = -E to exactly 1 at k = E - 1.
          // For a window of 4 the weights are 0, 0.25, 0.75 and 1.
          const double t = 0.5 - 0.5 * std::cos(M_PI * (k + E) / (ww - 1));
          expect[static_cast<std::size_t>(B + k)] =
              ext(u - 1, B + k) * static_cast<float>(1 - t) + ext(u, B + k) * static_cast<float>(t);
        }
      }
      const int n = y.Size();
      // No symbol follows the last one, so just the first half of the falling ramp fits into the
      // packet. With a window of 16 it goes from 1 down to about 0.55, not to zero.
      for (int k = 0; k < E; ++k)
        expect[static_cast<std::size_t>(n - E + k)] *= static_cast<float>(0.5 + 0.5 * std::cos(M_PI * k / (ww - 1)));
      double worst = 0;
      for (int i = 0; i < n; ++i) worst = std::max(worst, static_cast<double>(std::abs(y[i] - expect[static_cast<std::size_t>(i)])));
      EXPECT_LT(worst, 1e-5) << "shortGI " << shortGI << " w " << w;
    }
  }
}

TEST(WlanWindow, ShortLengthsLeaveThePacketAlone) {
  const SyntheticPacket p = MakePacket(5, 3, false);
  // A window of 2 has weights 0 and 1, so the sample before a boundary stays with the old symbol
  // and the one after it with the new. Length 1 rounds up to 2, and lengths of zero or less do
  // nothing.
  for (int w : {-3, 0, 1, 2}) {
    const DSP::Vec<c32> y = wlanWindowWaveform(p.x, 64, 5, 3, false, w);
    ASSERT_EQ(y.Size(), p.x.Size());
    for (int i = 0; i < y.Size(); ++i) ASSERT_NEAR(std::abs(y[i] - p.x[i]), 0, 1e-6) << w << " " << i;
  }
  // 17 rounds up to 18 and is then limited to 16, so the two packets must match exactly.
  const DSP::Vec<c32> a = wlanWindowWaveform(p.x, 64, 5, 3, false, 17);
  const DSP::Vec<c32> b = wlanWindowWaveform(p.x, 64, 5, 3, false, 16);
  for (int i = 0; i < a.Size(); ++i) ASSERT_EQ(a[i], b[i]);
}

TEST(WlanNormalize, LevelsAndSignalsWithoutAScale) {
  EXPECT_EQ(wlan_NormalizeSignal(DSP::Vec<c32>(), -6).Size(), 0);
  DSP::Vec<c32> four(4);
  four[0] = c32(1, 0);
  four[1] = c32(-1, 0);
  four[2] = c32(0, 1);
  four[3] = c32(0, -1);
  const DSP::Vec<c32> same = wlan_NormalizeSignal(four, 0.0);
  // These samples already have unit power, so 0 dB asks for a scale of one and the values must
  // come back exactly.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(same[i], four[i]);

  DSP::Vec<c32> x(1000);
  std::mt19937 rng(2);
  std::normal_distribution<float> g(0.0f, 3.0f);
  for (int i = 0; i < 1000; ++i) x[i] = c32(g(rng), g(rng));
  // The level is the root mean square amplitude in dB: -20 gives 0.1 and -6 gives about 0.501.
  for (double level : {-6.0, 0.0, -20.0}) EXPECT_NEAR(std::sqrt(MeanPower(wlan_NormalizeSignal(x, level))), std::pow(10.0, level / 20), 1e-5);

  // No scale gives the level: the samples come back as they were, never NaN.
  DSP::Vec<c32> zeros(64);
  DSP::Zero(zeros.ptr(), 64);
  const DSP::Vec<c32> z = wlan_NormalizeSignal(zeros, -6.0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], c32(0, 0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const DSP::Vec<c32> n1 = wlan_NormalizeSignal(x, nan);
  EXPECT_EQ(n1[5], x[5]);
  const DSP::Vec<c32> n2 = wlan_NormalizeSignal(x, std::numeric_limits<double>::infinity());
  EXPECT_EQ(n2[5], x[5]);
  DSP::Vec<c32> bad = x;
  // One infinite sample makes the total power infinite, and scaling by its reciprocal would wipe
  // out the other samples; they must stay as they were.
  bad[3] = c32(std::numeric_limits<float>::infinity(), 0);
  EXPECT_EQ(wlan_NormalizeSignal(bad, -6)[5], x[5]);
}

TEST(WlanReceiveHelpers, TriggersAlignmentAndCarrierOffset) {
  // 300 quiet samples, then the legacy preamble and a long tail of it.
  DSP::Vec<c32> rx(300);
  DSP::Zero(rx.ptr(), 300);
  for (int r = 0; r < 15; ++r) {
    rx.Append(wlanLSTF20MHz());
    rx.Append(wlanLLTF20MHz());
  }
  EXPECT_EQ(wlan_VideoTrigger(rx.ptr(), rx.Size(), -70.0, 64), 300);
  // The quiet stretch is 300 samples long. A last argument of 301 asks for one more than there is,
  // and the result is -1 instead of an index.
  EXPECT_EQ(wlan_VideoTrigger(rx.ptr(), rx.Size(), -70.0, 301), -1);
  // Starts with a value that is not a valid result, so a call that fails to write its output is
  // noticed.
  int idx = -2;
  wlan_MovingAvgTrigger(rx.ptr(), rx.Size(), 32, 10.0, idx);
  // A 32-sample average begins to rise as soon as its window touches sample 300, so an index up to
  // 32 samples early is accepted.
  EXPECT_GE(idx, 300 - 32);
  EXPECT_LT(idx, 300);
  DSP::Vec<c32> flat(200);
  DSP::Set(flat.ptr(), c32(1, 0), 200);
  // A constant level has no rise to detect. The index still holds the previous hit, so this also
  // checks that a miss overwrites it with -1.
  wlan_MovingAvgTrigger(flat.ptr(), flat.Size(), 16, 3.0, idx);
  EXPECT_EQ(idx, -1);
  const int start = wlan80211a_FindPacketStart(rx.ptr(), rx.Size(), 16);
  EXPECT_GE(start, 300 - 32);
  EXPECT_LE(start, 300 - 32 + 48);
  EXPECT_EQ(wlan80211a_FindPacketStart(rx.ptr(), 1000, 16), -1);  // fewer than 2000 samples follow

  std::vector<float> metric;
  DSP::Vec<c32> periodic(200);
  // Any 16 consecutive samples hold exactly one pulse, so no offset is better than another and the
  // first, 0, is expected.
  for (int i = 0; i < 200; ++i) periodic[i] = c32(i % 16 == 5 ? 1.0f : 0.1f, 0);
  EXPECT_EQ(wlan80211a_SymbolAlignSimple(periodic.ptr(), 16, 16, 10, metric), 0);
  EXPECT_EQ(metric.size(), 10u);
  EXPECT_EQ(wlan80211a_GetSymbolSyncArray(periodic.ptr(), 16, 16, 10), metric);

  DSP::Vec<c32> tone(100);
  const double omega = 0.05;
  // The phase advances 0.05 rad per sample, or 0.8 rad over 16 samples. That is below pi, so a
  // phase difference measured over that distance does not wrap.
  for (int i = 0; i < 100; ++i) tone[i] = std::polar(1.0f, static_cast<float>(omega * i));
  EXPECT_NEAR(wlan80211a_CarrierOffsetEstimationSimple(tone.ptr(), 16, 16), omega, 1e-5);
}

}  // namespace
