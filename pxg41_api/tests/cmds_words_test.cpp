/*
 * Checks the 32-bit command words of the PXG41 and PXG52 bit by bit, without a device. Nearly
 * every test is a table: a row holds the inputs and the expected word, and a loop compares them
 * and prints the row's name or frequency on a mismatch. The frequency table comes before the
 * control-word tests because its filter codes reappear there as a field shifted left by four. The
 * death tests cover inputs the builders must refuse rather than encode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "pxg41_cmds.h"

namespace {

// The word is built while the table is initialised, so every builder call has run before the first
// comparison.
struct SimpleWordCase {
  const char* name;
  std::uint32_t got;
  std::uint32_t want;
};

// A wait keeps its ticks in the upper 16 bits: 2050 is 0x0802, giving 0x0802001F. The timer stores
// ticks minus 9, so 65544 is the largest count that fits, as 0xFFFF. An offset puts its first
// value in bits 8 to 19 and its second in bits 20 to 31, both in two's complement: {3000, -3000}
// clamps to 0x7FF and 0x800.
TEST(CommandWords, FixedLayouts) {
  const SimpleWordCase cases[] = {
      {"wait 0 is the padding filler", GetWaitCommand(0), 0x0000001F},
      {"wait 65535", GetWaitCommand(65535), 0xFFFF001F},
      {"wait 2050 of the power-up list", GetWaitCommand(2050), 0x0802001F},
      {"start timer of 9 ticks", GetStartTimerCommand(9), 0x00000009},
      {"start timer of 65544 ticks", GetStartTimerCommand(65544), 0xFFFF0009},
      {"start timer of 20000 ticks", GetStartTimerCommand(20000), (20000u - 9) << 16 | 0x09},
      {"finish timer", GetFinishTimerCommand(), 0x00000019},
      {"flush", GetFlushCommand(), 0x00000029},
      {"offset clamps to 12 bits", BuildIQOffsetCommand({3000, -3000}), 0x8007FF3F},
      {"offset zero", BuildIQOffsetCommand({0, 0}), 0x0000003F},
      {"offset -1, 1", BuildIQOffsetCommand({-1, 1}), 0x001FFF3F},
      {"offset at the limits", BuildIQOffsetCommand({-2048, 2047}), 0x7FF8003F},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(CommandWords, EveryBuiltWordHasBit0Set) {
  for (std::uint32_t t : {0u, 1u, 100u, 65535u}) EXPECT_EQ(GetWaitCommand(t) & 1, 1u);
  // The range runs past both 12-bit limits, so clamped values are covered too.
  for (int i = -3000; i <= 3000; i += 250)
    EXPECT_EQ(BuildIQOffsetCommand({std::int16_t(i), std::int16_t(-i)}) & 1, 1u);
}

// The timer's limit applies after 9 is subtracted: 65545 leaves 65536, and 8 wraps round to a huge
// unsigned number, so both fail the same check. Zero has its own check.
TEST(CommandWordsDeathTest, OutOfRangeTicks) {
  EXPECT_DEATH(GetWaitCommand(65536), "ticks < 65536");
  EXPECT_DEATH(GetStartTimerCommand(0), "ticks > 0");
  EXPECT_DEATH(GetStartTimerCommand(65545), "ticks < 65536");
  EXPECT_DEATH(GetStartTimerCommand(8), "ticks < 65536");
}

TEST(CommandWords, PowerAndTimebaseList) {
  std::vector<std::uint32_t> w(16, 0);
  // Starting at 3 shows that the list is appended at the caller's index, which moves on by ten;
  // the untouched words on either side prove nothing is written outside.
  int index = 3;
  InitializePowerAndTimebase(index, w.data());
  EXPECT_EQ(index, 13);
  const std::uint32_t want[10] = {0x00F7002F, 0x0802001F, 0x1FF0833D, 0x0802001F, 0x1FF0823D,
                                  0x0802001F, 0x0000043D, 0x0802001F, 0x0008013D, 0x0802001F};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(w[3 + i], want[i]) << i;
  EXPECT_EQ(w[2], 0u);
  EXPECT_EQ(w[13], 0u);
}

// Frequencies here are in MHz, while the control-word cases below use Hz.
struct LpfCase {
  double mhz;
  int lpf41, lpf52, band52;
};

TEST(CommandWords, FilterAndBandTables) {
  // Pairs such as 940 and 940.001 show that an upper limit belongs to the lower range. Band
  // numbers do not simply rise: 700.001 MHz is band 2, 940.001 is band 1 again.
  const LpfCase cases[] = {
      {0.1, 13, 0, 0},      {8.6, 13, 0, 0},       {17.5, 13, 0, 0},     {17.501, 13, 1, 1},
      {80, 13, 1, 1},       {80.001, 5, 2, 1},     {110, 5, 2, 1},       {110.001, 1, 3, 1},
      {180, 1, 3, 1},       {180.001, 9, 4, 1},    {340, 9, 4, 1},       {340.001, 4, 5, 1},
      {700, 4, 5, 1},       {700.001, 12, 11, 2},  {940, 12, 11, 2},     {940.001, 2, 10, 1},
      {1700, 2, 10, 1},     {1700.001, 14, 9, 1},  {2200, 14, 9, 1},     {2200.001, 14, 9, 2},
      {2600.001, 14, 8, 2}, {2900.001, 10, 8, 2},  {3000.001, 10, 7, 2}, {3500.001, 6, 7, 2},
      {4200.001, 6, 6, 2},  {5000.001, 8, 6, 2},   {6000, 8, 6, 2},      {6000.001, 8, 14, 3},
      {8000.001, 8, 13, 3}, {14000.001, 8, 15, 3}, {20000, 8, 15, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetLPFFromFreq(c.mhz), c.lpf41) << c.mhz;
    EXPECT_EQ(GetLPFFromFreq52(c.mhz), c.lpf52) << c.mhz;
    EXPECT_EQ(GetBand52(c.mhz), c.band52) << c.mhz;
  }
}

struct Control41Case {
  const char* name;
  bool dac3x;
  int atten;
  bool internalRef;
  double hz;
  int gain;
  bool rfOff;
  std::uint32_t want;
};

// For 1 GHz, attenuator 3 gives 0x030000, the fixed bits 0xC000, the internal reference 0x2000,
// the band 0x1800, the path 0x0300, filter 2 gives 0x20 and the code is 14: together 0x03FB2E,
// placed above the low byte 0x2F.
TEST(CommandWords, ControlWord41) {
  const Control41Case cases[] = {
      {"1 GHz gain 1", false, 3, true, 1e9, 1, false, 0x03FB2E2F},
      {"1 GHz gain 1 RF off", false, 3, true, 1e9, 1, true, 0x03F12C2F},
      {"800 MHz gain 0 dac3x", true, 0, false, 800e6, 0, false, 0x10C5C42F},
      // gain 2 above 940 MHz: 0x0300 and code 11; band bits above 2.2 GHz 0x0400.
      {"3 GHz gain 2", false, 0, true, 3e9, 2, false, (0x00E000u | 0x0400 | 10 << 4 | 0x0300 | 11) << 8 | 0x2F},
      // gain 2 at or below 940 MHz: no path bits, code 1.
      {"500 MHz gain 2", false, 15, false, 500e6, 2, false, (0x0FC000u | 0x1800 | 4 << 4 | 1) << 8 | 0x2F},
      // gain 1 at or below 940 MHz: code 14.
      {"100 MHz gain 1", false, 1, true, 100e6, 1, false, (0x01E000u | 0x1800 | 5 << 4 | 14) << 8 | 0x2F},
      {"RF off clears band bits 9..11", false, 0, true, 3e9, 2, true, (0x00E000u | 10 << 4 | 0x0100 | 12) << 8 | 0x2F},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BuildControlValue41(c.dac3x, c.atten, c.internalRef, c.hz, c.gain, c.rfOff), c.want)
        << c.name;
}

struct Control52Case {
  const char* name;
  bool dac3x;
  int atten;
  bool internalRef;
  double hz;
  int gain;
  bool rfOff;
  bool lowFreqUpper;
  std::vector<std::uint32_t> want;
};

// The number of words depends on the band: the low-frequency path starts with an extra 0x4D word,
// and band 3 puts a 0x2D word before the last. That word's value falls by 4078 per GHz above 6
// GHz: 15 GHz gives 57672 - 9 * 4078 = 20970, or 0x51EA.
TEST(CommandWords, ControlWords52) {
  const Control52Case cases[] = {
      {"10 MHz low-frequency path", false, 5, true, 10e6, 0, false, true,
       {0x00000A4D, 0x0600005D, 0x65E0012F}},
      {"15 GHz gain 3", false, 10, false, 15e9, 3, false, false,
       {0x0602B65D, 0x1951EA2D, 0x0ACFF72F}},
      {"8 GHz gain 1, DAC value above its floor", false, 2, true, 8e9, 1, false, false,
       {0x0602AE5D, ((57672u - 2 * 4078) << 8) + 0x1900002D,
        (0x02E000u | 0x0300 | 14 << 4 | 6) << 8 | 0x2F}},
      {"1 GHz gain 2 band 1", false, 4, true, 1e9, 2, false, false,
       {0x0600005D, (0x04E000u | 0x0100 | 2 << 10 | 10 << 4 | 11) << 8 | 0x2F}},
      {"500 MHz gain 2 band 1", true, 4, true, 500e6, 2, false, false,
       {0x0600005D, (0x14E000u | 0x0100 | 1 << 10 | 5 << 4 | 1) << 8 | 0x2F}},
      {"2.4 GHz gain 0 band 2", false, 0, false, 2.4e9, 0, false, false,
       {0x0600005D, (0x00C000u | 0x0200 | 9 << 4 | 4) << 8 | 0x2F}},
      {"2.4 GHz gain 1 RF off", false, 0, false, 2.4e9, 1, true, false,
       {0x0600005D, (0x00C000u | 0x0100 | 9 << 4 | 12) << 8 | 0x2F}},
      {"12 MHz gain 1", false, 0, true, 12e6, 1, false, true, {0x0000004D, 0x0600005D, 0x60E0002F}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> w(8, 0);
    int index = 0;
    EXPECT_EQ(AddControlValues52(index, w.data(), c.dac3x, c.atten, c.internalRef, c.hz, c.gain,
                                 c.rfOff, c.lowFreqUpper),
              0);
    // Cutting the buffer to the returned index makes the comparison check the word count as well.
    w.resize(std::size_t(index));
    EXPECT_EQ(w, c.want) << c.name;
  }
}

// An index of 16 would carry out of its four bits into 0x100000, the bit that dac3x sets.
TEST(CommandWordsDeathTest, AttenuatorIndexMustFitItsField) {
  EXPECT_DEATH(BuildControlValue41(false, 16, true, 1e9, 1, false), "atten");
  EXPECT_DEATH(BuildControlValue41(false, -1, true, 1e9, 1, false), "atten");
  EXPECT_DEATH(BuildControlValue41(false, 1, true, std::nan(""), 1, false), "finite");
}

}  // namespace
