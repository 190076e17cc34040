// The synthetic calibration of simulated units: the unit options of
// PXG_SIM_UNITS and where the image lands in flash.

#include <gtest/gtest.h>

#include <cstring>

#include "cal_image.h"
#include "devsim.h"

namespace {

using devsim::CalImageOptions;

// Uses EXPECT because ASSERT needs a function that returns void. After a failed read the test goes
// on with whatever is in out, so the comparison that follows fails too.
std::vector<std::uint8_t> Flash(const std::string& serial, std::size_t offset, std::size_t n) {
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(devsim::ReadFlashBytes(serial, offset, n, &out));
  return out;
}

// Reads four bytes without a bounds check, so at + 3 must lie inside b.
std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

TEST(CalImage, UnitOptionsParse) {
  struct Case {
    const char* text;
    bool ok;
    bool calibrated, vco, bad;
    std::int32_t date;
  } const cases[] = {
      {"nocal", true, false, true, false, devsim::kSimCalDate},
      {"novco", true, true, false, false, devsim::kSimCalDate},
      {"date0", true, true, true, false, 0},
      {"badsum", true, true, true, true, devsim::kSimCalDate},
      {"date=0x80000000", true, true, true, false, std::int32_t(0x80000000u)},
      {"date=20250101", true, true, true, false, 20250101},
      {"date=", false, true, true, false, devsim::kSimCalDate},
      {"date=0x100000000", false, true, true, false, devsim::kSimCalDate},
      {"date=12x", false, true, true, false, devsim::kSimCalDate},
      {"erased", false, true, true, false, devsim::kSimCalDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CalImageOptions o;
    EXPECT_EQ(devsim::ParseCalOption(c.text, &o), c.ok);
    // For a refused text only the return value is checked; the other columns of those rows are
    // filler.
    if (!c.ok) continue;
    EXPECT_EQ(o.calibrated, c.calibrated);
    EXPECT_EQ(o.vcoTable, c.vco);
    EXPECT_EQ(o.badChecksum, c.bad);
    EXPECT_EQ(o.date, c.date);
  }
}

TEST(CalImage, UnitsCarryTheirCalibrationAtItsFlashPages) {
  ASSERT_TRUE(devsim::Reset(devsim::Config{
      "PXG41:10000001,PXG52:20000002:badsum:novco,PXG41:10000003:nocal", "", "instant", ""}));
  // An unknown option refuses the whole text.
  EXPECT_FALSE(devsim::Reset(devsim::Config{"PXG41:10000001:bogus", "", "instant", ""}));

  const auto cal41 = devsim::BuildCalImage(devsim::kModelPxg41, {});
  // The PXG41 block fills flash pages 512 to 2047 of 1024 bytes, directly below the CBB image at
  // page 2048. These reads also show that the refused Reset above left the earlier units in place.
  EXPECT_EQ(Flash("10000001", 512 * 1024, cal41.size()), cal41);
  EXPECT_EQ(Flash("10000001", 2048 * 1024, 2048), devsim::BuildCbbImage());
  EXPECT_EQ(LE32(cal41, 0), std::uint32_t(devsim::kSimCalDate));
  // The PXG41 DAC log is the block's last page (flash page 2047).
  const auto log = Flash("10000001", 2047 * 1024, 8);
  EXPECT_EQ(log[0] | log[1] << 8, devsim::kSimDacLog[0]);
  // Bytes 6 and 7 are the fourth 16-bit entry, which still reads as erased flash.
  EXPECT_EQ(log[6] | log[7] << 8, 0xFFFF);

  CalImageOptions bad;
  bad.badChecksum = true;
  const auto cal52 = devsim::BuildCalImage(devsim::kModelPxg52, bad);
  ASSERT_EQ(cal52.size(), 5120u * 1024);
  // This unit was also given novco, yet the expected image has only the bad checksum: the option
  // must not change a PXG52 image.
  EXPECT_EQ(Flash("20000002", 512 * 1024, cal52.size()), cal52);
  // 512 + 5120 = 5632, so this is the first page after the block, and it must still be erased.
  EXPECT_EQ(Flash("20000002", 5632 * 1024, 2048), std::vector<std::uint8_t>(2048, 0xFF));
  std::uint32_t sum = 0;
  // The checksum is the sum of the 32-bit words after word 0, wrapping modulo 2^32. The bad image
  // stores that sum plus one.
  for (std::size_t at = 4; at < 4347072; at += 4) sum += LE32(cal52, at);
  EXPECT_EQ(LE32(cal52, 0), sum + 1);
  EXPECT_EQ(LE32(cal52, 4), std::uint32_t(devsim::kSimCalDate));

  // nocal leaves the calibration block erased but still writes the CBB image.
  EXPECT_EQ(Flash("10000003", 512 * 1024, 1536 * 1024), std::vector<std::uint8_t>(1536 * 1024, 0xFF));
  EXPECT_EQ(Flash("10000003", 2048 * 1024, 2048), devsim::BuildCbbImage());
}

TEST(CalImage, ValuesFollowTheirClosedForms) {
  const auto b = devsim::BuildCalImage(devsim::kModelPxg41, {});
  auto f32 = [&](std::size_t at) {
    const std::uint32_t u = LE32(b, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  };
  // RF amplitude [t=2][r=58][c=7] and flatness [t=5][r=0][k=32].
  EXPECT_EQ(f32(28 + 4 * ((2 * 309 + 58) * 40 + 7)), float(devsim::SimRFAmpl(1000, 30, 7)));
  // Flatness rows hold 33 floats, so the index is 5 * 309 * 33 + 32 = 51017.
  EXPECT_EQ(f32(311500 + 4 * ((5 * 309 + 0) * 33 + 32)), float(devsim::SimFlatness(50, 45, 25)));
  EXPECT_EQ(f32(4 + 4 * 3), 35.0f);
  // VCO table: cores ascend with the VCO frequency.
  EXPECT_EQ(devsim::SimVcoSel(0), 1);
  EXPECT_EQ(devsim::SimVcoSel(395), 7);
}

}  // namespace
