/*
 * Checks the LMX2594 synthesiser code from single register frames up to the full factory sweep.
 * The retune tests turn a frequency into a list of command words with Retune, then compare
 * registers with worked tables, or the output frequency with what a simulated unit decodes from
 * the same words. The VCO table tests swap measured presets in and out and expect the rest of the
 * list to stay the same. The last part runs pxgGetCBBTable on simulated devices, which must be
 * attached first and are detached at the end of each test.
 */
#include "lmx2594.h"
#include "pxg_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "synth_decode.h"

namespace {

constexpr bool kPxg41 = false;
constexpr bool kPxg52 = true;

// Result of one retune: freqMHz goes in as the request and comes back as SetFrequency leaves it,
// which with digital tuning is the frequency the frames produce.
struct Frames {
  std::vector<std::uint32_t> words;
  double freqMHz = 0.0;
  bool ok = false;
};

Frames Retune(double freqMHz, bool digitalTuning, bool isPxg52, const PxgCBBData& cbb) {
  Frames f;
  std::uint32_t words[LMX2594::kMaxRetuneWords + 4] = {};
  int index = 0;
  f.freqMHz = freqMHz;
  f.ok = LMX2594::SetFrequency(index, words, f.freqMHz, digitalTuning, isPxg52, cbb);
  f.words.assign(words, words + index);
  return f;
}

// A command word holds the register address in bits 24 to 30, its data in bits 8 to 23 and the
// opcode 0x0D in the low byte: 0x4E00BF0D is R78 = 0x00BF.
int Reg(std::uint32_t word) { return static_cast<int>((word >> 24) & 0x7F); }
int Data(std::uint32_t word) { return static_cast<int>((word >> 8) & 0xFFFF); }

// Value of the first frame for `reg`, -1 when the list has none.
int ValueOf(const std::vector<std::uint32_t>& words, int reg) {
  for (std::uint32_t w : words)
    if (Reg(w) == reg) return Data(w);
  return -1;
}

std::unique_ptr<PxgCBBData> NoTable() { return std::make_unique<PxgCBBData>(); }

// A measured table whose entry k is recognisable: core 1 + k mod 7,
// CAPCTRL k mod 256, DACISET 3k mod 256.
std::unique_ptr<PxgCBBData> PatternTable() {
  // Entry 26, which a VCO at 8000 MHz selects, becomes core 6, CAPCTRL 26 and DACISET 78. Entry 0
  // is 1, 0, 0, so the table does not look erased.
  auto cbb = std::make_unique<PxgCBBData>();
  for (int k = 0; k < PXG_CBB_ENTRIES; ++k) {
    cbb->vcoSel[k] = static_cast<std::uint8_t>(1 + k % 7);
    cbb->capCtrl[k] = static_cast<std::uint8_t>(k & 0xFF);
    cbb->dacISet[k] = static_cast<std::uint8_t>((3 * k) & 0xFF);
  }
  return cbb;
}

TEST(LMX2594Init, PowerUpListFramesAndOrder) {
  std::uint32_t words[LMX2594::kInitializeWords] = {};
  int index = 0;
  LMX2594::AddInitialize(index, words);
  ASSERT_EQ(index, 21);
  EXPECT_EQ(words[0], 0x00B7002Fu);
  EXPECT_EQ(words[1], 0x0802001Fu);
  // R0 is written twice at the start and twice at the end, so the list is compared by position; a
  // lookup by register would find just the first write.
  const std::pair<int, int> expected[19] = {
      {0, 0x2516},  {0, 0x2494},  {75, 0x08C0}, {46, 0x07FC}, {45, 0xC0C2}, {44, 0x0F24}, {43, 0x0000},
      {42, 0x0000}, {39, 0x3800}, {38, 0x1C9C}, {37, 0x0504}, {36, 0x0032}, {31, 0x43EC}, {14, 0x1E70},
      {9, 0x1604},  {7, 0x00B2},  {1, 0x0808},  {0, 0x2714},  {0, 0x271C}};
  for (int i = 0; i < 19; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(words[2 + i] & 0xFFu, 0x0Du);
    EXPECT_EQ(Reg(words[2 + i]), expected[i].first);
    EXPECT_EQ(Data(words[2 + i]), expected[i].second);
  }
}

TEST(LMX2594Init, AddLMXCommandShiftsFrameAboveOpcode) {
  std::uint32_t words[2] = {};
  int index = 0;
  LMX2594::AddLMXCommand(index, words, 0x4E00BF);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(words[0], 0x4E00BF0Du);
}

// ---- the retune edge cases ---------------------------------------------------------

struct RetuneCase {
  const char* name;
  bool isPxg52;
  double freqMHz;
  bool digitalTuning;
  int frameCount;
  std::vector<std::pair<int, int>> frames;  // in order when allFrames, else a subset
  bool allFrames;
  double producedMHz;
};

const std::vector<RetuneCase>& RetuneCases() {
  // R36 is the whole part of VCO / 160; the numerator is in R42 (high half) and R43, the
  // denominator in R38 (high half) and R39. PXG52 at 5000 MHz has its VCO at 10000, and 10000 /
  // 160 = 62.5, hence R36 = 62, R43 = 7, R39 = 14. R75 carries the divider code from bit 6 up:
  // code 1 gives 0x0840. With tuning off the denominator is 0x1C9C3800 = 480000000.
  static const std::vector<RetuneCase> cases = {
      {"PXG41 1000 MHz",
       kPxg41, 1000.0, true, 13,
       {{78, 0x00BF}, {20, 0x4C48}, {17, 0x0110}, {75, 0x0840}, {39, 0x000D}, {38, 0x0000}, {44, 0x3264},
        {43, 0}, {42, 0}, {37, 0x0504}, {36, 0x0032}, {31, 0x43EC}, {0, 0x271C}},
       true, 1000.0},
      // h = 200: 1600, 3200, 6400, then x1.5 = 9600 (division 48, code 8).
      {"PXG41 100 MHz", kPxg41, 100.0, true, 13,
       {{75, 0x0800 | 8 << 6}, {36, 60}, {43, 0}, {37, 0x0504}, {31, 0x43EC}, {44, 0x3264}}, false, 100.0},
      // h = 70: 560 .. 8960 (code 11), raised to 12 (division 128).
      {"PXG41 35 MHz", kPxg41, 35.0, true, 13, {{75, 0x0800 | 12 << 6}, {36, 56}, {43, 0}}, false, 35.0},
      // v = 9600.004: den 13, num 0, the last kHz is left to the digital shift.
      {"PXG41 2400.001 MHz", kPxg41, 2400.001, true, 13,
       {{75, 0x0840}, {39, 13}, {38, 0}, {43, 0}, {42, 0}, {36, 60}, {44, 0x32A4}}, false, 2400.0},
      {"PXG52 5000 MHz", kPxg52, 5000.0, true, 14,
       {{78, -1}, {20, -1}, {17, -1}, {75, 0x0800}, {39, 14}, {38, 0}, {45, 0xC0F2}, {44, 0x0064}, {43, 7},
        {42, 0}, {37, 0x0604}, {36, 62}, {31, 0x03EC}, {0, 0x271C}},
       true, 5000.0},
      {"PXG52 8000 MHz", kPxg52, 8000.0, true, 14,
       {{45, 0xC8F2}, {44, 0x32A4}, {75, 0x0840}, {36, 50}, {43, 0}}, false, 8000.0},
      // h = v = 7500 = 160 x 46.875: den 16, num 14; output doubled by the unit.
      {"PXG52 15000 MHz", kPxg52, 15000.0, true, 14,
       {{45, 0xC8F2}, {44, 0x32A4}, {36, 46}, {39, 16}, {43, 14}}, false, 15000.0},
      {"PXG52 10 MHz", kPxg52, 10.0, true, 0, {}, true, 10.0},
      {"PXG52 17.5 MHz", kPxg52, 17.5, true, 0, {}, true, 17.5},
      // Fixed denominator: 0.004 MHz of the VCO x 480e6 / 160 = 12000.
      {"PXG41 2400.001 MHz, tuning off", kPxg41, 2400.001, false, 13,
       {{39, 0x3800}, {38, 0x1C9C}, {43, 12000}, {42, 0}, {36, 60}}, false, 2400.001},
      {"PXG41 1000 MHz, tuning off", kPxg41, 1000.0, false, 13, {{39, 0x3800}, {38, 0x1C9C}, {43, 0}, {42, 0}},
       false, 1000.0},
      // 0.875 x 480e6 = 420e6 = 0x1908B100.
      {"PXG52 15000 MHz, tuning off", kPxg52, 15000.0, false, 14,
       {{39, 0x3800}, {38, 0x1C9C}, {43, 0xB100}, {42, 0x1908}, {36, 46}}, false, 15000.0},
      // PXG41 power field lowered between 3400 and 4380 MHz of the output stage.
      {"PXG41 4000 MHz", kPxg41, 4000.0, true, 13, {{44, 0x0FA4}, {75, 0x0800}, {31, 0x03EC}}, false, 4000.0},
      {"PXG41 1800 MHz", kPxg41, 1800.0, true, 13, {{44, 0x0F64}, {75, 0x0840}}, false, 1800.0},
  };
  return cases;
}

TEST(LMX2594Retune, EdgeCaseTable) {
  auto cbb = NoTable();
  for (const RetuneCase& c : RetuneCases()) {
    SCOPED_TRACE(c.name);
    const Frames f = Retune(c.freqMHz, c.digitalTuning, c.isPxg52, *cbb);
    ASSERT_TRUE(f.ok);
    // Zero frames with ok true is a valid answer: a PXG52 at 17.5 MHz or below gets no synthesiser
    // frames and keeps the requested frequency.
    ASSERT_EQ(static_cast<int>(f.words.size()), c.frameCount);
    for (std::uint32_t w : f.words) EXPECT_EQ(w & 0xFFu, 0x0Du);
    if (c.allFrames) {
      for (std::size_t i = 0; i < c.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Reg(f.words[i]), c.frames[i].first);
        if (c.frames[i].second >= 0) {
          EXPECT_EQ(Data(f.words[i]), c.frames[i].second);
        }
      }
    } else {
      for (const auto& rv : c.frames) {
        SCOPED_TRACE("R" + std::to_string(rv.first));
        EXPECT_EQ(ValueOf(f.words, rv.first), rv.second);
      }
    }
    EXPECT_NEAR(f.freqMHz, c.producedMHz, 1e-9);
    if (!c.digitalTuning) {
      // Exact on purpose: without digital tuning the request comes back untouched, not replaced by
      // the nearest frequency the fraction can reach.
      EXPECT_EQ(f.freqMHz, c.freqMHz);
    }
  }
}

TEST(LMX2594Retune, PlanOfEdgeCases) {
  // Here h is the output stage, v the VCO and c the channel divider code. At 35 MHz a PXG41 runs
  // its output stage at 70, and 70 x 128 = 8960 lands between 7500 and 15000 with code 12.
  struct PlanCase {
    bool isPxg52;
    double f;
    int band;
    double h, v;
    int c, core;
  };
  const PlanCase cases[] = {
      {kPxg41, 1000.0, 0, 2000.0, 8000.0, 1, 1},   {kPxg41, 100.0, 0, 200.0, 9600.0, 8, 2},
      {kPxg41, 35.0, 0, 70.0, 8960.0, 12, 2},      {kPxg41, 800.0, 1, 800.0, 9600.0, 4, 2},
      {kPxg52, 5000.0, 2, 5000.0, 10000.0, 0, 3},  {kPxg52, 8000.0, 3, 8000.0, 8000.0, 1, 1},
      {kPxg52, 15000.0, 3, 7500.0, 7500.0, 1, 1},  {kPxg52, 6500.0, 3, 6500.0, 13000.0, 0, 6},
      {kPxg52, 14500.0, 3, 7250.0, 14500.0, 0, 7}, {kPxg52, 1000.0, 1, 2000.0, 8000.0, 1, 1},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.f);
    const LMXPlan p = PlanLMX2594(c.f, true, c.isPxg52, nullptr);
    ASSERT_TRUE(p.valid && p.frames);
    EXPECT_EQ(p.band, c.band);
    EXPECT_DOUBLE_EQ(p.outMHz, c.h);
    EXPECT_DOUBLE_EQ(p.vcoMHz, c.v);
    EXPECT_EQ(p.chanDivCode, c.c);
    EXPECT_EQ(p.core, c.core);
  }
  // The data-sheet presets of the 1000 MHz case.
  const LMXPlan p = PlanLMX2594(1000.0, true, kPxg41, nullptr);
  // These become the first three frames of the 1000 MHz case: 95 << 1 | 1 = 0x00BF in R78, 0x4448
  // | 1 << 11 = 0x4C48 in R20 and 272 = 0x0110 in R17.
  EXPECT_EQ(p.capCtrl, 95);
  EXPECT_EQ(p.dacISet, 272);
  EXPECT_EQ(p.vcoSel, 1);
}

TEST(LMX2594Retune, RequestsThatCannotBePlannedAppendNothing) {
  auto cbb = NoTable();
  // 1e-300 and 2.0 are positive but too low to plan, and 9000 is too high for this model.
  const double bad[] = {std::nan(""), INFINITY, -INFINITY, 0.0, -5.0, 1e-300, 2.0, 9000.0};
  for (double f : bad) {
    SCOPED_TRACE(f);
    const Frames r = Retune(f, true, kPxg41, *cbb);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.words.empty());
    // NaN equals nothing, itself included, so the unchanged request is compared for finite values
    // alone.
    if (std::isfinite(f)) {
      EXPECT_EQ(r.freqMHz, f);
      EXPECT_EQ(LMX2594::GetHWFrequency(f * 1e6, true, kPxg41, *cbb), f * 1e6);
    }
  }
  for (double f : {std::nan(""), 0.0, -1.0, 40000.0}) {
    SCOPED_TRACE(f);
    EXPECT_FALSE(Retune(f, true, kPxg52, *cbb).ok);
  }
}

TEST(LMX2594Denominator, SearchRules) {
  struct Case {
    double fraction;
    int divider;
    double f;
    int expected;
  };
  // The search wants the smallest denominator n, from 13 up, whose multiples of 1/n come closest
  // to the fraction: 0.3 needs n = 20 for 6/20. The usual limit is 25, then 80 above 6000 MHz and
  // 160 above 14000. In the last case the numerator rounds to 0 for each n, so the error stays at
  // 0.000025 and 13 must win despite rounding noise.
  const Case cases[] = {
      {0.0, 2, 1000.0, 13},       // every candidate exact: the first wins
      {0.5, 2, 5000.0, 14},       {0.875, 2, 15000.0, 16},
      {1.0 / 3.0, 2, 1000.0, 15},  // 13 and 14 are not multiples of 3
      {1.0 / 40.0, 4, 1000.0, 40},  // 40 allowed from divider 4
      {0.3, 2, 1000.0, 20},
      {1.0 / 80.0, 2, 7000.0, 80},   {1.0 / 160.0, 2, 15000.0, 160},
      {1.0 / 120.0, 2, 14000.0, 80},  // 14000 is not above 14000: up to 80
      {1.0 / 120.0, 2, 14000.5, 120},
      // The fraction exactly as the 2400.001 MHz retune forms it.
      {4.0 * 2400.001 / 160.0 - 60.0, 4, 2400.001, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    EXPECT_EQ(GetBestDenominator(c.fraction, c.divider, c.f), c.expected);
  }
}

TEST(LMX2594Denominator, MatchesExhaustiveReference) {
  // Independent reference in long double over the same candidates.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> frac(0.0, 1.0);
  for (int i = 0; i < 2000; ++i) {
    const double x = frac(rng);
    for (double f : {1000.0, 7000.0, 15000.0}) {
      const int limit = f > 14000.0 ? 160 : f > 6000.0 ? 80 : 25;
      const int got = GetBestDenominator(x, 2, f);
      long double bestErr = 2.0L;
      for (int n = 13; n <= limit; ++n) {
        // Distance from x to the nearest multiple of 1/n: x = 0.3 and n = 13 give 3.9, which is
        // 0.1 from 4, so 0.1 / 13 = 0.0077.
        const long double e = std::fabs(n * static_cast<long double>(x) - std::nearbyint(n * static_cast<long double>(x))) / n;
        bestErr = std::min(bestErr, e);
      }
      const long double gotErr =
          std::fabs(got * static_cast<long double>(x) - std::nearbyint(got * static_cast<long double>(x))) / got;
      // Compares errors, not denominators, because two candidates can tie; the slack covers double
      // against long double.
      EXPECT_LE(gotErr, bestErr + 1e-15L) << x << " f " << f;
      EXPECT_GE(got, 13);
      EXPECT_LE(got, limit);
    }
  }
}

// ---- the VCO table -----------------------------------------------------------------

TEST(LMX2594CBB, TableUseAndFallback) {
  auto pattern = PatternTable();
  auto none = NoTable();
  struct Case {
    const char* name;
    bool isPxg52;
    double f;
    int entry;
  };
  // v = 7500 selects entry 1, v = 8000 entry 26, v = 14999.98 entry 375.
  const Case cases[] = {{"PXG52 7500 (v 7500)", kPxg52, 7500.0, 1},
                        {"PXG41 3750 (v 7500)", kPxg41, 3750.0, 1},
                        {"PXG41 1000 (v 8000)", kPxg41, 1000.0, 26},
                        {"PXG52 14999.98 (v 14999.98)", kPxg52, 14999.98, 375}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frames f = Retune(c.f, true, c.isPxg52, *pattern);
    ASSERT_TRUE(f.ok);
    // Entry 375 shows the byte wrap: CAPCTRL is 375 - 256 = 119, so R78 is 119 << 1 | 1 = 239; the
    // core is 1 + 375 % 7 = 5, and DACISET is 1125 mod 256 = 101.
    EXPECT_EQ(ValueOf(f.words, 78), 1 | (c.entry & 0xFF) << 1);
    EXPECT_EQ(ValueOf(f.words, 20), 0x4448 | (1 + c.entry % 7) << 11);
    EXPECT_EQ(ValueOf(f.words, 17), (3 * c.entry) & 0xFF);
    // Everything but the three VCO presets is the same as without a table.
    const Frames g = Retune(c.f, true, c.isPxg52, *none);
    ASSERT_EQ(f.words.size(), g.words.size());
    // Frames 0 to 2 are R78, R20 and R17, the presets.
    for (std::size_t i = 3; i < f.words.size(); ++i) EXPECT_EQ(f.words[i], g.words[i]);
    EXPECT_EQ(f.freqMHz, g.freqMHz);
  }
}

TEST(LMX2594CBB, EntryIndexClamps) {
  // Entries are 20 MHz apart, starting with 1 at 7500: 7520 gives 2, and 15400 would give 396 but
  // stops at the last entry, 395.
  const std::pair<double, int> cases[] = {{7500.0, 1},   {7519.99, 1}, {7520.0, 2},    {15000.0, 376},
                                          {15400.0, 395}, {20000.0, 395}, {7000.0, 1}, {std::nan(""), 1}};
  for (const auto& c : cases) EXPECT_EQ(CBBEntryIndex(c.first), c.second) << c.first;
}

TEST(LMX2594CBB, ErasedFirstEntriesMeanNoTable) {
  auto t = PatternTable();
  // 0xFF in the three arrays at entry 0 marks the table as erased; the later entries still hold
  // the pattern, yet must not be used.
  t->vcoSel[0] = t->capCtrl[0] = t->dacISet[0] = 0xFF;
  EXPECT_FALSE(CBBTablePresent(*t));
  auto none = NoTable();
  const Frames a = Retune(1000.0, true, kPxg41, *t);
  const Frames b = Retune(1000.0, true, kPxg41, *none);
  EXPECT_EQ(a.words, b.words);
  // One of the three not erased is enough.
  t->capCtrl[0] = 0;
  EXPECT_TRUE(CBBTablePresent(*t));
  EXPECT_FALSE(CBBTablePresent(*none));
}

TEST(LMX2594CBB, EntriesThatDoNotFitTheirFieldFallBack) {
  auto none = NoTable();
  const Frames ref = Retune(1000.0, true, kPxg41, *none);  // entry 26
  // One bad core value drops the whole entry, CAPCTRL and DACISET included. The core is shifted
  // left by 11, so 0x80 would become 0x40000, beyond the 16 data bits and into the register
  // address.
  for (int sel : {0, 8, 0x1F, 0x80, 0xFF}) {
    SCOPED_TRACE(sel);
    auto t = PatternTable();
    t->vcoSel[26] = static_cast<std::uint8_t>(sel);
    t->capCtrl[26] = 0xFF;
    t->dacISet[26] = 0xFF;
    const Frames f = Retune(1000.0, true, kPxg41, *t);
    EXPECT_EQ(f.words, ref.words);
    // Never another register's address.
    for (std::uint32_t w : f.words) EXPECT_EQ(w & 0x800000FFu, 0x0Du);
    EXPECT_EQ(Reg(f.words[1]), 20);
  }
  // A full byte of CAPCTRL and DACISET fits its field and is used.
  auto t = PatternTable();
  t->capCtrl[26] = 0xFF;
  t->dacISet[26] = 0xFF;
  const Frames f = Retune(1000.0, true, kPxg41, *t);
  // CAPCTRL sits one bit up with bit 0 set, so a full byte gives 0xFF << 1 | 1 = 0x1FF.
  EXPECT_EQ(ValueOf(f.words, 78), 0x1FF);
  EXPECT_EQ(ValueOf(f.words, 17), 0xFF);
}

TEST(LMX2594CBB, SweepFractionSearch) {
  const CBBSweepSetting s = CBBSweepFraction(1870);  // x = 46.75
  EXPECT_EQ(s.n, 46u);
  EXPECT_EQ(s.num, 3u);
  EXPECT_EQ(s.den, 4u);
  const CBBSweepSetting z = CBBSweepFraction(2000);  // x = 50: exact
  EXPECT_EQ(z.n, 50u);
  EXPECT_EQ(z.num, 0u);
  // An exact ratio has numerator 0 and this fixed denominator, which the loop below tests for.
  EXPECT_EQ(z.den, 0xFFFFFFFFu);
  for (int row = 0; row < kCBBSweepRows; ++row) {
    const std::uint32_t m = CBBSweepRowMHz(row);
    if (m > kCBBSweepLastMeasured) continue;
    const CBBSweepSetting c = CBBSweepFraction(m);
    const long double x = 4.0L * m / 160.0L;
    const long double got = c.den == 0xFFFFFFFFu ? c.n : c.n + static_cast<long double>(c.num) / c.den;
    EXPECT_LT(std::fabs(got - x), 1.0L / 256) << m;
    if (c.num != 0) {
      EXPECT_LE(c.den, 256u) << m;
    }
  }
  EXPECT_EQ(CBBSweepRowMHz(395), 3845u);
}

// ---- decoding sweep: the simulated unit's own reading of the registers ----------------

// The RF path's band on a PXG52 (chosen by the path frames, not the synthesiser).
int Band52(double f) {
  // This test comes first because the last line would also take values above 6000 for band 2.
  if (f > 6000.0) return 3;
  if (f <= 17.5) return 0;
  return (f > 2200.0 || (f > 700.0 && f <= 940.0)) ? 2 : 1;
}

struct Decoded {
  double rfHz;
  double vcoHz;
};

Decoded DecodeRetune(const std::vector<std::uint32_t>& words, bool isPxg52, double fMHz) {
  uint16_t regs[113] = {};
  std::uint32_t init[LMX2594::kInitializeWords];
  int n = 0;
  LMX2594::AddInitialize(n, init);
  // The retune list covers at most 14 registers, so the start-up frames go in first to fill
  // others. Words with another opcode are not synthesiser frames and are skipped; the shift by 8
  // drops the opcode.
  for (int i = 0; i < n; ++i)
    if ((init[i] & 0xFFu) == 0x0Du) devsim_synth_write_frame(regs, init[i] >> 8);
  for (std::uint32_t w : words) devsim_synth_write_frame(regs, w >> 8);
  Decoded d;
  d.vcoHz = devsim_synth_vco_hz(regs);
  // The registers alone do not give the PXG52 output: 1000 MHz runs the stage at 2000 and 15000
  // MHz at 7500, so the decoder is told which of these applies.
  d.rfHz = isPxg52 ? devsim_synth_frequency52_hz(regs, Band52(fMHz) == 1, fMHz > 14000.0)
                   : devsim_synth_frequency_hz(regs, 0);
  return d;
}

// Requests at every band, divider, core and model edge, each with its two
// neighbours one part in 10^9 away.
std::vector<double> EdgeFrequencies(bool isPxg52) {
  std::vector<double> v;
  const double lo = isPxg52 ? 17.5 : 30.0, hi = isPxg52 ? 20000.0 : 6000.0;
  std::vector<double> edges = {lo, hi, 700.0, 940.0, 2200.0, 6000.0, 14000.0, 15000.0, 7500.0};
  const double vcoEdges[] = {7500, 8600, 9800, 10000, 10800, 11960, 12900, 13900, 15000, 5000};
  const double outEdges[] = {3750, 1875, 1400, 3400, 4380};
  // Dividing each VCO edge by 1, 1.5 or 3 times a power of two puts requests where the divider
  // choice changes: 7500 / (8 x 1.5) = 625.
  for (double q = 1; q <= 1536; q *= 2)
    for (double m : {1.0, 1.5, 3.0})
      for (double e : vcoEdges) edges.push_back(e / (q * m));
  for (double e : outEdges) {
    edges.push_back(e);
    edges.push_back(e / 2);
  }
  for (double e : edges)
    for (double s : {-1e-9, 0.0, 1e-9}) {
      const double f = e * (1.0 + s);
      // The lower end is left out here, since 17.5 itself yields no frames on a PXG52; the next
      // line lets it back in for PXG41.
      if (f > lo && f <= hi) v.push_back(f);
      if (isPxg52 == false && f == lo) v.push_back(f);
    }
  return v;
}

TEST(LMX2594Sweep, DecodedFrequencyMatchesPlanAcrossBothModels) {
  auto none = NoTable();
  auto pattern = PatternTable();
  std::mt19937_64 rng(2594);
  double worstShift[2] = {0, 0};
  double worstOff[2] = {0, 0};
  for (bool isPxg52 : {kPxg41, kPxg52}) {
    const double lo = isPxg52 ? 17.5 : 30.0, hi = isPxg52 ? 20000.0 : 6000.0;
    std::uniform_real_distribution<double> uni(lo, hi);
    std::vector<double> freqs = EdgeFrequencies(isPxg52);
    // The distribution can return lo but not hi; one step up shifts that to above lo, up to hi,
    // and keeps 17.5 out.
    for (int i = 0; i < 3000; ++i) freqs.push_back(std::nextafter(uni(rng), hi));
    for (double fMHz : freqs) {
      if (isPxg52 && fMHz <= 17.5) continue;
      const double fHz = fMHz * 1e6;
      for (bool dt : {true, false}) {
        // Odd whole MHz use the measured table and even ones none, so both preset sources are
        // swept without doubling the run.
        const PxgCBBData& cbb = (static_cast<int>(fMHz) & 1) ? *pattern : *none;
        const Frames fr = Retune(fHz / 1e6, dt, isPxg52, cbb);
        ASSERT_TRUE(fr.ok) << fMHz;
        ASSERT_EQ(fr.words.size(), isPxg52 ? 14u : 13u) << fMHz;
        const Decoded d = DecodeRetune(fr.words, isPxg52, fMHz);
        ASSERT_GT(d.rfHz, 0.0) << fMHz;
        EXPECT_GE(d.vcoHz, 7500e6) << fMHz;
        EXPECT_LE(d.vcoHz, 15000e6) << fMHz;
        const double hw = LMX2594::GetHWFrequency(fHz, dt, isPxg52, cbb);
        if (dt) {
          // The limit is absolute up to 1 GHz and relative above, where 1e-13 of the value exceeds
          // 1e-4 Hz.
          EXPECT_NEAR(d.rfHz, hw, std::max(1e-4, hw * 1e-13)) << fMHz;
          EXPECT_NEAR(hw, fr.freqMHz * 1e6, 1e-6) << fMHz;
          // The filter thread can shift at most half the lowest output rate.
          EXPECT_LT(std::fabs(fHz - hw), 0.5 * 22e6) << fMHz;
          worstShift[isPxg52] = std::max(worstShift[isPxg52], std::fabs(fHz - hw));
        } else {
          // The fixed denominator steps the VCO by 160 MHz / 480000000 = 1/3 Hz, and even doubled
          // at the output the rounding stays under 1 Hz.
          EXPECT_LT(std::fabs(d.rfHz - fHz), 1.0) << fMHz;
          EXPECT_NEAR(hw, fHz, fHz * 1e-15) << fMHz;
          worstOff[isPxg52] = std::max(worstOff[isPxg52], std::fabs(d.rfHz - fHz));
        }
      }
    }
  }
  std::printf("worst digital shift: PXG41 %.1f Hz, PXG52 %.1f Hz; worst error without tuning: %.3f / %.3f Hz\n",
              worstShift[0], worstShift[1], worstOff[0], worstOff[1]);
}

TEST(LMX2594Sweep, SameFramesWithAndWithoutTableExceptPresets) {
  auto none = NoTable();
  auto pattern = PatternTable();
  std::mt19937_64 rng(41);
  // Starting at 30 MHz keeps both models above the range where a PXG52 gets no frames.
  std::uniform_real_distribution<double> uni(30.0, 6000.0);
  for (int i = 0; i < 500; ++i) {
    const double f = uni(rng);
    for (bool isPxg52 : {kPxg41, kPxg52}) {
      const Frames a = Retune(f, true, isPxg52, *none), b = Retune(f, true, isPxg52, *pattern);
      ASSERT_EQ(a.words.size(), b.words.size());
      for (std::size_t k = 0; k < a.words.size(); ++k) {
        EXPECT_EQ(Reg(a.words[k]), Reg(b.words[k]));
        if (k >= 3) {
          EXPECT_EQ(a.words[k], b.words[k]);
        }
      }
    }
  }
}

}  // namespace

// ---- the factory sweep on the simulated unit ---------------------------------------

#include "devsim.h"
#include "lib.h"

namespace {

// Replaces the simulated setup; the tests pass an empty unit list at their end to detach their
// device.
bool Attach(const char* units, const char* fault = "") {
  return devsim::Reset(devsim::Config{units, "", "instant", fault});
}

// The sweep's settle times are real sleeps on hardware; here they only
// advance the library's clock.
class VirtualSleep {
 public:
  VirtualSleep() { libseam::SetVirtualSleep(true); }
  // A failing ASSERT returns from the test at once; real sleeping comes back even then.
  ~VirtualSleep() { libseam::SetVirtualSleep(false); }
};

// Data-sheet presets at a VCO frequency, from the published core table.
void DataSheetAt(double v, std::uint32_t& sel, std::uint32_t& cap, std::uint32_t& dac) {
  // Core 7 is the answer when none of the six boundaries exceeds v.
  int core = 7;
  for (int i = 0; i < 6; ++i)
    if (VCOCoreBoundaryTable[i] > v) {
      core = i + 1;
      break;
    }
  // Outside the VCO's range (the sweep's first and last rows) the core
  // settles at its end.
  const double r = std::min(1.0, std::max(0.0, (v - VCO_FCoreMinTable[core]) /
                                                   (VCO_FCoreMaxTable[core] - VCO_FCoreMinTable[core])));
  sel = static_cast<std::uint32_t>(core);
  // Linear between the core's two ends, with floor(x + 0.5) rounding to the nearest step; r = 0 is
  // the core's lowest frequency.
  cap = static_cast<std::uint32_t>(
      std::floor(VCO_CCoreMinTable[core] + 0.5 - (VCO_CCoreMinTable[core] - VCO_CCoreMaxTable[core]) * r));
  dac = static_cast<std::uint32_t>(
      std::floor((VCO_ACoreMaxTable[core] - VCO_ACoreMinTable[core]) * r + VCO_ACoreMinTable[core] + 0.5));
}

TEST(LMX2594Sweep, FactoryTableFromTheSimulatedUnit) {
  VirtualSleep quick;
  ASSERT_TRUE(Attach("PXG41:11111111"));
  std::vector<std::vector<std::uint32_t>> rows = {{1, 2, 3}};
  ASSERT_EQ(pxgGetCBBTable(rows), 0);
  ASSERT_EQ(rows.size(), 396u);
  for (int i = 0; i < 396; ++i) {
    const std::uint32_t m = 1870u + 5u * i;
    ASSERT_EQ(rows[i].size(), 4u);
    EXPECT_EQ(rows[i][0], m);
    // Rows from 3760 up hold zeros but still exist, so row i keeps its place at 1870 + 5i.
    if (m >= 3760) {
      EXPECT_EQ(rows[i][1], 0u);
      EXPECT_EQ(rows[i][2], 0u);
      EXPECT_EQ(rows[i][3], 0u);
      continue;
    }
    // The unit settles on the data-sheet presets of the VCO it was set to.
    const CBBSweepSetting s = CBBSweepFraction(m);
    // Uses the fraction actually set, not 4 x m, because the limited denominator can move the VCO
    // slightly. Row 0 gives 160 x 46.75 = 7480, just below the VCO's range.
    const double v = 160.0 * (s.n + (s.num == 0 ? 0.0 : static_cast<double>(s.num) / s.den));
    std::uint32_t sel, cap, dac;
    DataSheetAt(v, sel, cap, dac);
    EXPECT_EQ(rows[i][1], sel) << m;
    EXPECT_EQ(rows[i][2], cap) << m;
    EXPECT_EQ(rows[i][3], dac) << m;
  }
  ASSERT_TRUE(Attach(""));
}

TEST(LMX2594Sweep, FactoryTableNeedsItsUnit) {
  VirtualSleep quick;
  // The neighbouring tests sweep units numbered 11111111; with 10000001 alone the call must fail
  // and leave the caller's rows as they were.
  ASSERT_TRUE(Attach("PXG41:10000001"));
  std::vector<std::vector<std::uint32_t>> rows = {{1, 2, 3}};
  EXPECT_EQ(pxgGetCBBTable(rows), -1);
  EXPECT_EQ(rows.size(), 1u);
  ASSERT_TRUE(Attach(""));
}

// A sweep that cannot measure a point stops there with an error and leaves
// no table behind, instead of returning rows of zeros as a good table. The
// bound is the lock poll of the first point (about 2 s of settle sleeps).
TEST(LMX2594Sweep, UnitThatNeverLocksFailsAtTheFirstPoint) {
  VirtualSleep quick;
  struct Case {
    const char* fault;
    int status;
  } const cases[] = {{"no_lock", PXG_STATUS_INVALID_OPERATION}, {"stall=0xBE:3", PXG_STATUS_USB_ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(Attach("PXG52:11111111", c.fault));
    std::vector<std::vector<std::uint32_t>> rows = {{1, 2, 3}};
    const std::uint64_t before = libseam::VirtualSleptMs();
    EXPECT_EQ(pxgGetCBBTable(rows), c.status);
    // Unlike a missing unit, which leaves rows alone, a sweep that fails part way empties it, the
    // dummy row included.
    EXPECT_TRUE(rows.empty());
    const std::uint64_t slept = libseam::VirtualSleptMs() - before;
    EXPECT_LE(slept, 2500u);
    // The unit is free again for the next call.
    ASSERT_TRUE(Attach("PXG52:11111111"));
    EXPECT_EQ(pxgGetCBBTable(rows), 0);
    EXPECT_EQ(rows.size(), 396u);
  }
  ASSERT_TRUE(Attach(""));
}

}  // namespace
