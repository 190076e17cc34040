// Calibration block layouts: defaults, the PXG52 checksum, the agreement of the
// library's structures with the simulated instrument's byte-offset writer, and
// the replacement of implausible values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "cal_test_util.h"
#include "pxg41_cal_format.h"

namespace {

using caltest::Synthetic41;
using caltest::Synthetic52;

// Builds the word byte by byte, so neither alignment nor the byte order of the host matters. Each
// byte is widened before the shift, because a top byte of 0x80 or more shifted by 24 would not fit
// a signed int.
std::uint32_t LoadLE32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// The offset counts bytes, not floats. memcpy reads the value without relying on alignment or on
// the type stored there.
float LoadFloat(const void* base, std::size_t offset) {
  float f;
  std::memcpy(&f, static_cast<const std::uint8_t*>(base) + offset, 4);
  return f;
}

// Low byte first: 0x64 followed by 0x10 gives 0x1064, which is 4196.
std::uint16_t LoadLE16(const void* base, std::size_t offset) {
  const auto* p = static_cast<const std::uint8_t*>(base) + offset;
  return std::uint16_t(p[0] | p[1] << 8);
}

// Independent of ComputeChecksum52: the bytes as a little-endian word stream.
std::uint32_t ReferenceChecksum(const Pxg52CalData& b) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&b);
  std::uint64_t sum = 0;
  // Starts at 4 to leave out the checksum word itself and ends where the filler bytes begin. The
  // 1086767 words cannot overflow 64 bits, so keeping the low 32 bits at the end equals a sum that
  // wraps at every step.
  for (std::size_t at = 4; at < 4347072; at += 4) sum += LoadLE32(p + at);
  return std::uint32_t(sum & 0xFFFFFFFFu);
}

// Expected default of every field, read back at its byte offset.
template <typename Block>
void ExpectDefaults(const Block& b, std::size_t temps, std::size_t rfAmpl, std::size_t iqOffset,
                    std::size_t flat, std::size_t unused, std::size_t imbAmp, std::size_t imbPhase,
                    std::size_t filler, std::size_t counts, std::size_t log, int R) {
  // Number of temperature and frequency pairs, the row count of each table. For R = 309 it is
  // 1854, so the RF amplitudes take 1854 * 40 * 4 = 296640 bytes and, starting at 28, end at
  // 296668, where the I/Q offsets begin.
  const std::size_t tr = 6 * std::size_t(R);
  for (int t = 0; t < 6; ++t) EXPECT_EQ(LoadFloat(&b, temps + 4 * t), 0.0f);
  // The strides 97, 31 and 53 share no factor with the row lengths 40, 2 and 33, so the samples
  // reach every column without reading every value.
  for (std::size_t k = 0; k < tr * 40; k += 97) EXPECT_EQ(LoadFloat(&b, rfAmpl + 4 * k), 0.0f);
  for (std::size_t k = 0; k < tr * 2; k += 31) EXPECT_EQ(LoadFloat(&b, iqOffset + 4 * k), 0.0f);
  for (std::size_t k = 0; k < tr * 33; k += 53) {
    EXPECT_EQ(LoadFloat(&b, flat + 4 * k), 1.0f);
    EXPECT_EQ(LoadFloat(&b, unused + 4 * k), 0.0f);
    EXPECT_EQ(LoadFloat(&b, imbAmp + 4 * k), 1.0f);
    EXPECT_EQ(LoadFloat(&b, imbPhase + 4 * k), 0.0f);
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&b);
  // Filler is checked byte by byte right up to the counts field. ASSERT stops at the first
  // mismatch instead of reporting thousands.
  for (std::size_t at = filler; at < counts; ++at) ASSERT_EQ(bytes[at], 0xFF) << at;
  EXPECT_EQ(LoadLE16(&b, counts), 4196);
  EXPECT_EQ(LoadLE16(&b, log), 42654);
  // Entry 0 holds the start value 42654, so the unused 0xFFFF entries begin at 1.
  for (int k = 1; k < 512; ++k) ASSERT_EQ(LoadLE16(&b, log + 2 * k), 0xFFFF);
}

TEST(CalFormat, DefaultBlocksHoldTheirDefaultsAtEveryOffset) {
  std::unique_ptr<Pxg41CalData> b41(new Pxg41CalData());
  EXPECT_EQ(LoadLE32(reinterpret_cast<const std::uint8_t*>(b41.get())), 0u);
  ExpectDefaults(*b41, 4, 28, 296668, 311500, 556228, 800956, 1045684, 1290412, 1571838, 1571840,
                 309);

  std::unique_ptr<Pxg52CalData> b52(new Pxg52CalData());
  const auto* p52 = reinterpret_cast<const std::uint8_t*>(b52.get());
  EXPECT_EQ(LoadLE32(p52), 0u);
  EXPECT_EQ(LoadLE32(p52 + 4), 0u);
  // This block starts with a checksum word, so its temperatures lie at 8 instead of 4.
  ExpectDefaults(*b52, 8, 32, 969632, 1147392, 1947312, 2747232, 3547152, 4347072, 5503996,
                 5503998, 1010);
  // The attenuator offsets have no PXG41 counterpart, so they are checked here. They fill the gap
  // between the I/Q offsets and the flatness table: 1018112 + 1010 * 16 * 2 * 4 = 1147392.
  for (std::size_t k = 0; k < 1010 * 16 * 2; k += 7) EXPECT_EQ(LoadFloat(b52.get(), 1018112 + 4 * k), 0.0f);

  PxgCBBData* cbb = new PxgCBBData();
  const auto* pc = reinterpret_cast<const std::uint8_t*>(cbb);
  EXPECT_EQ(LoadLE32(pc), 1u);
  for (std::size_t k = 4; k < sizeof(PxgCBBData); ++k) ASSERT_EQ(pc[k], 0xFF) << k;
  delete cbb;
}

TEST(CalFormat, ChecksumIsTheWrappingSumOfTheWordsAfterTheFirst) {
  std::unique_ptr<Pxg52CalData> b(new Pxg52CalData());
  EXPECT_EQ(ComputeChecksum52(*b), ReferenceChecksum(*b));

  // Words that overflow the sum, and bytes beyond the summed range that must
  // not count.
  auto* bytes = reinterpret_cast<std::uint8_t*>(b.get());
  // Writes the word 0xFEFEFEFE once every 4096 bytes. Two such words already exceed 32 bits, so
  // the sum wraps many times.
  for (std::size_t at = 4; at < 4347072; at += 4096) std::memset(bytes + at, 0xFE, 4);
  const std::uint32_t before = ComputeChecksum52(*b);
  EXPECT_EQ(before, ReferenceChecksum(*b));
  // None of these three changes may move the sum: the checksum field comes before the summed
  // range, byte 4347072 is the first one after it, and the log lies further on.
  b->checksum = 0x12345678;
  bytes[4347072] ^= 0x5A;
  b->dacLog[3] = 7;
  EXPECT_EQ(ComputeChecksum52(*b), before);

  // The synthetic image carries a correct sum, or one off when asked.
  auto good = Synthetic52();
  EXPECT_EQ(good->checksum, ReferenceChecksum(*good));
  devsim::CalImageOptions bad;
  bad.badChecksum = true;
  auto wrong = Synthetic52(bad);
  // The reference sum skips the stored checksum, so it is still the correct value for the spoiled
  // image.
  EXPECT_EQ(wrong->checksum, ReferenceChecksum(*wrong) + 1u);
}

// The simulated instrument writes its image from byte offsets; the library
// reads it through its structures. Both must meet at every field.
TEST(CalFormat, StructuresReadTheSimulatedImageAtEveryField) {
  auto b41 = Synthetic41();
  // Gives the frequency of each table row, which the simulator's formulas take in place of the row
  // index.
  const std::vector<double> g41 = devsim::SimRFGridMHz(devsim::kModelPxg41);
  EXPECT_EQ(b41->calDate, devsim::kSimCalDate);
  for (int t = 0; t < 6; ++t) EXPECT_EQ(b41->measuredTemp[t], float(devsim::SimCalTemp(t)));
  for (int t : {0, 3, 5}) {
    // The formulas work in double while the block stores float. Narrowing the expected value the
    // same way allows an exact comparison.
    const double T = devsim::SimCalTemp(t);
    for (int r : {0, 20, 21, 150, 308}) {
      for (int c : {0, 17, 39})
        EXPECT_EQ(b41->rfAmpl[t][r][c], float(devsim::SimRFAmpl(g41[r], T, c)));
      EXPECT_EQ(b41->iqOffset[t][r].i, float(devsim::SimIQOffsetI(t, r)));
      EXPECT_EQ(b41->iqOffset[t][r].q, float(devsim::SimIQOffsetQ(t, r)));
      for (int k : {0, 16, 32}) {
        // Turns the column into a frequency offset: column 0 is -25, column 16 is 0 and column 32
        // is +25.
        const double off = -25.0 + 1.5625 * k;
        EXPECT_EQ(b41->iqAmpFlatness[t][r][k], float(devsim::SimFlatness(g41[r], T, off)));
        EXPECT_EQ(b41->iqImbalanceAmp[t][r][k], float(devsim::SimImbalanceAmp(g41[r], T, off)));
        EXPECT_EQ(b41->iqImbalancePhase[t][r][k], float(devsim::SimImbalancePhase(g41[r], T, off)));
      }
    }
  }
  EXPECT_EQ(b41->dacCountsPerPPM, devsim::kSimDacCountsPerPPM);
  EXPECT_EQ(b41->dacLog[0], devsim::kSimDacLog[0]);
  EXPECT_EQ(b41->dacLog[2], devsim::kSimDacLog[2]);
  EXPECT_EQ(b41->dacLog[3], 0xFFFF);

  auto b52 = Synthetic52();
  const std::vector<double> g52 = devsim::SimRFGridMHz(devsim::kModelPxg52);
  EXPECT_EQ(b52->calDate, devsim::kSimCalDate);
  for (int t : {0, 5}) {
    const double T = devsim::SimCalTemp(t);
    for (int r : {0, 19, 20, 700, 1009}) {
      EXPECT_EQ(b52->rfAmpl[t][r][39], float(devsim::SimRFAmpl(g52[r], T, 39)));
      EXPECT_EQ(b52->iqOffset[t][r].q, float(devsim::SimIQOffsetQ(t, r)));
      EXPECT_EQ(b52->iqImbalancePhase[t][r][32], float(devsim::SimImbalancePhase(g52[r], T, 25.0)));
    }
  }
  for (int r : {0, 500, 1009}) {
    for (int a : {0, 15}) {
      // This table has no temperature index, only the frequency row and the attenuator step, so it
      // is checked outside the temperature loop.
      EXPECT_EQ(b52->iqOffsetAtten[r][a].i, float(devsim::SimIQOffsetAttenI(r, a)));
      EXPECT_EQ(b52->iqOffsetAtten[r][a].q, float(devsim::SimIQOffsetAttenQ(r, a)));
    }
  }
  // No flash page reaches the PXG52's reference DAC fields: they stay default.
  EXPECT_EQ(b52->dacCountsPerPPM, 4196);
  EXPECT_EQ(b52->dacLog[0], 42654);
}

TEST(CalFormat, SynthesisedBlocksPassSanitisingUntouched) {
  auto b41 = Synthetic41();
  EXPECT_EQ(SanitizeCalData(*b41), 0);
  auto b52 = Synthetic52();
  EXPECT_EQ(SanitizeCalData(*b52), 0);
  // In a default block all six temperatures are 0, so the check on their order has to accept equal
  // values.
  std::unique_ptr<Pxg41CalData> d41(new Pxg41CalData());
  EXPECT_EQ(SanitizeCalData(*d41), 0);
}

// One row of the table below: spoil damages a good block, repaired looks at the result, and
// replaced is the exact number of values that sanitising must report.
struct SanitizeCase {
  const char* what;
  std::function<void(Pxg52CalData&)> spoil;
  std::function<bool(const Pxg52CalData&)> repaired;
  int replaced;
};

TEST(CalFormat, ImplausibleValuesFallBackToTheirDefaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const SanitizeCase cases[] = {
      {"NaN RF amplitude", [&](Pxg52CalData& b) { b.rfAmpl[2][100][5] = nan; },
       [](const Pxg52CalData& b) { return b.rfAmpl[2][100][5] == 0.0f; }, 1},
      {"infinite RF amplitude", [&](Pxg52CalData& b) { b.rfAmpl[0][0][0] = -inf; },
       [](const Pxg52CalData& b) { return b.rfAmpl[0][0][0] == 0.0f; }, 1},
      {"zero flatness", [](Pxg52CalData& b) { b.iqAmpFlatness[1][2][3] = 0.0f; },
       [](const Pxg52CalData& b) { return b.iqAmpFlatness[1][2][3] == 1.0f; }, 1},
      {"negative imbalance ratio", [](Pxg52CalData& b) { b.iqImbalanceAmp[5][1009][32] = -1.0f; },
       [](const Pxg52CalData& b) { return b.iqImbalanceAmp[5][1009][32] == 1.0f; }, 1},
      {"phase beyond pi", [](Pxg52CalData& b) { b.iqImbalancePhase[0][7][0] = 4.0f; },
       [](const Pxg52CalData& b) { return b.iqImbalancePhase[0][7][0] == 0.0f; }, 1},
      {"I offset beyond 16 bits", [](Pxg52CalData& b) { b.iqOffset[3][3].i = 40000.0f; },
       [](const Pxg52CalData& b) { return b.iqOffset[3][3].i == 0.0f && b.iqOffset[3][3].q != 0.0f; },
       1},
      {"NaN attenuator offset", [&](Pxg52CalData& b) { b.iqOffsetAtten[9][15].q = nan; },
       [](const Pxg52CalData& b) { return b.iqOffsetAtten[9][15].q == 0.0f; }, 1},
      {"NaN temperature", [&](Pxg52CalData& b) { b.measuredTemp[3] = nan; },
       [](const Pxg52CalData& b) {
         // One bad temperature discards the whole set, hence a count of 6 for a single NaN.
         for (float t : b.measuredTemp)
           if (t != 0.0f) return false;
         return true;
       },
       6},
      {"temperatures out of order", [](Pxg52CalData& b) { b.measuredTemp[4] = 10.0f; },
       [](const Pxg52CalData& b) { return b.measuredTemp[5] == 0.0f; }, 6},
  };
  for (const SanitizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh block for each case keeps the damage of one from counting in the next.
    auto b = Synthetic52();
    c.spoil(*b);
    EXPECT_EQ(SanitizeCalData(*b), c.replaced);
    EXPECT_TRUE(c.repaired(*b));
  }

  // Erased flash: every float word is the NaN 0xFFFFFFFF.
  std::unique_ptr<Pxg41CalData> erased(new Pxg41CalData());
  std::memset(reinterpret_cast<std::uint8_t*>(erased.get()), 0xFF, sizeof(Pxg41CalData));
  // Only a lower bound, as the exact count would depend on the number of checked fields in the
  // layout.
  EXPECT_GT(SanitizeCalData(*erased), 0);
  std::unique_ptr<Pxg41CalData> defaults(new Pxg41CalData());
  // The tables are compared as bytes with a default block, so every entry has to be restored, not
  // just a sample.
  EXPECT_EQ(std::memcmp(erased->rfAmpl, defaults->rfAmpl, sizeof defaults->rfAmpl), 0);
  EXPECT_EQ(std::memcmp(erased->iqAmpFlatness, defaults->iqAmpFlatness,
                        sizeof defaults->iqAmpFlatness),
            0);
  EXPECT_EQ(std::memcmp(erased->iqImbalanceAmp, defaults->iqImbalanceAmp,
                        sizeof defaults->iqImbalanceAmp),
            0);
}

}  // namespace
