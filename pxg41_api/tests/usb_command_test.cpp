/*
 * Checks the host side of the USB protocol without any device: decoding the status word, parsing
 * serial number text, planning the clock generator registers for a DAC rate, and packing words and
 * I/Q packets into a command buffer. Expected values are mostly literal tables, and the packing is
 * also compared sample by sample with a reference conversion. The buffer holds 262144 words, or 1
 * MiB, and goes out in units of 32 KiB, which is 8192 words. Many of the numbers below follow from
 * these two sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "usb.h"
#include "usb_test_util.h"

namespace {

using usbtest::RefWord;

// The low 12 bits hold the temperature in sixteenths of a degree, bit 12 its sign, bit 14 the
// waveform identity and bit 15 the status. For 0x4190 that is 0x190 = 400, 400 / 16 = 25.0, with
// identity 1 and status 0.
struct StatusCase {
  std::uint16_t word;
  float temperature;
  int waveformID;
  int status;
};

TEST(UsbStatusWord, SignAndMagnitudeSixteenths) {
  const StatusCase cases[] = {
      {0x1010, -1.0f, 0, 0},   {0x0190, 25.0f, 0, 0},     {0xC000, 0.0f, 1, 1},
      {0x4190, 25.0f, 1, 0},   {0x8FFF, 255.9375f, 0, 1}, {0x1FFF, -255.9375f, 0, 0},
      {0x2001, 0.0625f, 0, 0},  // bit 13 is not used
      {0x1000, 0.0f, 0, 0},
  };
  for (const auto& c : cases) {
    const StatusBits b = DecodeStatusWord(c.word);
    EXPECT_EQ(b.temperature, c.temperature) << std::hex << c.word;
    EXPECT_EQ(b.waveformID, c.waveformID) << std::hex << c.word;
    EXPECT_EQ(b.status, c.status) << std::hex << c.word;
  }
}

struct SerialCase {
  const char* text;
  bool ok;
  int serial;
};

TEST(UsbSerialText, ExactlyEightDecimalDigits) {
  const SerialCase cases[] = {
      {"10000001", true, 10000001}, {"00000042", true, 42},  {"99999999", true, 99999999},
      {"1234ABCD", false, 0},       {"1234567", false, 0},   {"123456789", false, 0},
      {"-1234567", false, 0},       {" 1234567", false, 0},  {"+1234567", false, 0},
      {"1234567 ", false, 0},       {"", false, 0},          {"0x123456", false, 0},
  };
  for (const auto& c : cases) {
    // The starting value -7 shows that a refused text leaves the output argument untouched.
    int serial = -7;
    EXPECT_EQ(ParseSerialText(c.text, serial), c.ok) << c.text;
    EXPECT_EQ(serial, c.ok ? c.serial : -7) << c.text;
  }
  int s = 0;
  EXPECT_FALSE(ParseSerialText(nullptr, s));
}

// The divider goes to register 72 and n to register 30. The denominator is split over registers 34
// (high half) and 33 (low half), the numerator over 32 and 31 in the same way.
struct ClockCase {
  double hz;
  int p, d;
  std::uint32_t den, n, num;
  std::vector<std::uint16_t> values;  // registers 72, 47, 34, 33, 32, 31, 30, 0
};

TEST(UsbDacClock, RegisterPlans) {
  // For 100 MHz the dividers 5 x 5 need a VCO of 2.5 GHz, which is 80 MHz x 31.25: n = 31 and
  // 2000000 / 8000000 = 0.25. The denominator 8000000 is 0x7A1200, hence 0x007A and 0x1200.
  const ClockCase cases[] = {
      {100e6, 5, 5, 8000000, 31, 2000000, {5, 0x0208, 0x007A, 0x1200, 0x001E, 0x8480, 31, 0x0010}},
      {75e6, 4, 8, 8000000, 30, 0, {8, 0x0200, 0x007A, 0x1200, 0, 0, 30, 0x0010}},
      {76.8e6, 4, 8, 8000000, 30, 5760000, {8, 0x0200, 0x007A, 0x1200, 0x0057, 0xE400, 30, 0x0010}},
      // Closest to the 16 Hz grid: denominator 5000000.
      {100000016.0, 5, 5, 5000000, 31, 1250025, {5, 0x0208, 0x004C, 0x4B40, 0x0013, 0x12E9, 31, 0x0010}},
      // Closest to the 50/3 Hz grid: denominator 4800000.
      {66666667.0, 4, 9, 4800000, 30, 1, {9, 0x0200, 0x0049, 0x3E00, 0, 1, 30, 0x0010}},
      {110e6, 4, 6, 8000000, 33, 0, {6, 0x0200, 0x007A, 0x1200, 0, 0, 33, 0x0010}},
      {60e6, 4, 10, 8000000, 30, 0, {10, 0x0200, 0x007A, 0x1200, 0, 0, 30, 0x0010}},
  };
  const std::uint16_t regs[8] = {72, 47, 34, 33, 32, 31, 30, 0};
  for (const auto& c : cases) {
    const CdcePlan plan = PlanDACClock(c.hz);
    EXPECT_EQ(plan.prescaler, c.p) << c.hz;
    EXPECT_EQ(plan.divider, c.d) << c.hz;
    EXPECT_EQ(plan.den, c.den) << c.hz;
    EXPECT_EQ(plan.n, c.n) << c.hz;
    EXPECT_EQ(plan.num, c.num) << c.hz;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(plan.writes[i].reg, regs[i]);
      EXPECT_EQ(plan.writes[i].value, c.values[i]) << c.hz << " reg " << regs[i];
    }
    // Closed form: the PLL runs at 80 MHz x (N + num/den) and the output is
    // divided by P x D.
    const double made = 80e6 * (plan.n + double(plan.num) / plan.den) / (plan.prescaler * plan.divider);
    EXPECT_NEAR(made, c.hz, 1.0) << c.hz;
  }
}

// Whatever dividers are chosen, the VCO must stay between 2.3 and 2.65 GHz, and the fraction must
// stay below one so that n alone carries the whole part.
TEST(UsbDacClock, EveryRateOfTheWindowIsReproduced) {
  for (double hz = 60e6; hz <= 110e6; hz += 0.37e6) {
    const CdcePlan p = PlanDACClock(hz);
    const double vco = hz * p.prescaler * p.divider;
    EXPECT_GT(vco, 2.3e9) << hz;
    EXPECT_LT(vco, 2.65e9) << hz;
    EXPECT_LT(p.num, p.den);
    const double made = 80e6 * (p.n + double(p.num) / p.den) / (p.prescaler * p.divider);
    EXPECT_NEAR(made, hz, 2.0) << hz;
  }
}

// Zero is finite but is refused with the same message as NaN.
TEST(UsbDacClockDeathTest, NonFiniteRate) {
  EXPECT_DEATH(PlanDACClock(std::nan("")), "DAC rate");
  EXPECT_DEATH(PlanDACClock(0.0), "DAC rate");
}

TEST(UsbCommand, WordsAvailable) {
  USBCommand cmd;
  EXPECT_EQ(cmd.WordsAvailable(), 262144);
  // A packet needs one header word, so there is room for one sample fewer than there are free
  // words.
  EXPECT_EQ(cmd.IQSpotsLeft(), 262143);
  cmd.SendAtNextPossible();
  EXPECT_EQ(cmd.WordsAvailable(), 0);  // at 0 as at every 32 KiB boundary

  struct Case {
    int count;
    bool flag;
    int available;
    int spots;
  };
  // With the flag set, room ends at the next 32 KiB boundary: 8193 words leave 16384 - 8193 =
  // 8191, and exactly 8192 leave none. Without it the room runs to the end of the buffer. One free
  // word gives no sample spot, as the header would take it.
  const Case cases[] = {
      {8192, true, 0, 0},        {8193, true, 8191, 8190}, {8191, true, 1, 0},
      {8190, true, 2, 1},        {1, true, 8191, 8190},    {16384, true, 0, 0},
      {8192, false, 253952, 253951}, {262143, false, 1, 0}, {262144, false, 0, 0},
  };
  std::vector<std::uint32_t> words(262144, 0x1F);
  for (const auto& c : cases) {
    USBCommand b;
    b.AddWords(words.data(), c.count);
    if (c.flag) b.SendAtNextPossible();
    EXPECT_EQ(b.WordsAvailable(), c.available) << c.count << " " << c.flag;
    EXPECT_EQ(b.IQSpotsLeft(), c.spots) << c.count << " " << c.flag;
  }
}

// Padding rounds up to whole 32 KiB units, so 8193 words become 65536 bytes, and an empty buffer
// stays empty. The filler is written behind the content without being counted, so Count() keeps
// its value.
TEST(UsbCommand, PaddingToWholeTransfers) {
  struct Case {
    int count;
    int bytes;
  };
  const Case cases[] = {{1, 32768}, {8191, 32768}, {8192, 32768}, {8193, 65536}, {262144, 1048576}, {0, 0}};
  std::vector<std::uint32_t> words(262144, 0xABCD0D);
  for (const auto& c : cases) {
    USBCommand b;
    b.AddWords(words.data(), c.count);
    EXPECT_EQ(b.PadForTransfer(), c.bytes) << c.count;
    for (int i = 0; i < c.count; ++i) ASSERT_EQ(b.Mem()[i], 0xABCD0Du);
    for (int i = c.count; i < c.bytes / 4; ++i) ASSERT_EQ(b.Mem()[i], 0x0000001Fu) << i;
    EXPECT_EQ(b.Count(), c.count);
  }
}

TEST(UsbCommand, ClearResetsCountsAndFlag) {
  USBCommand b;
  const c32 s[3] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
  b.AddIQ(s, {0, 0}, false, 0, 3);
  b.SendAtNextPossible();
  EXPECT_EQ(b.Count(), 4);
  EXPECT_EQ(b.SampleCount(), 3);
  b.Clear();
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(b.SampleCount(), 0);
  // Full room shows that the flag is gone too; with it still set, an empty buffer would report 0.
  EXPECT_EQ(b.WordsAvailable(), 262144);
}

TEST(UsbCommand, AddIQHeaderAndEdgeSamples) {
  USBCommand b;
  const c32 s[] = {{1.0f, -1.0f}, {0.0f, 0.0f}, {-1.0f, 1.0f}, {2.0f, -3.0f},
                   {std::numeric_limits<float>::quiet_NaN(), 0.5f},
                   {0.5f / 32768, 1.5f / 32768},  // halves round to even: 0 and 2
                   {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}};
  const int n = int(sizeof s / sizeof s[0]);
  b.AddIQ(s, {0, 0}, true, 1, n);
  // The header holds the sample count from bit 16 up and 0x0B in the low bits. The true argument
  // and waveform identity 1 together set bits 4 and 5.
  EXPECT_EQ(b.Mem()[0], std::uint32_t(n) << 16 | 1 << 5 | 1 << 4 | 0x0B);
  EXPECT_EQ(b.Mem()[1], 0x80007FFEu);
  EXPECT_EQ(b.Mem()[2], 0x00000000u);
  EXPECT_EQ(b.Mem()[3], 0x7FFF8000u);
  EXPECT_EQ(b.Mem()[4], 0x80007FFEu);
  EXPECT_EQ(b.Mem()[5], 0x40000000u);
  EXPECT_EQ(b.Mem()[6], 0x00020000u);
  EXPECT_EQ(b.Mem()[7], 0x80007FFEu);
  b.AddIQ(s, {0, 0}, false, 0, 0);  // adds nothing
  EXPECT_EQ(b.Count(), n + 1);
  b.AddIQ(s, {0, 0}, false, 0, 1);
  EXPECT_EQ(b.Mem()[n + 1], 1u << 16 | 0x0B);
}

TEST(UsbCommand, AddIQMatchesReferenceForEveryLengthAndOffset) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.2f, 1.2f);
  std::vector<c32> s(16383);
  for (auto& x : s) x = {u(rng), u(rng)};
  // Exact halves and values close to the clip points.
  s[5] = {0.5f / 32768, -0.5f / 32768};
  s[6] = {2.5f / 32768, -3.5f / 32768};
  s[7] = {32767.5f / 32768, -32768.5f / 32768};
  // The offsets reach both ends of the 16-bit range, so sample plus offset can leave it: a
  // full-scale sample with an offset of 32767 comes to about 65535.
  const IQ16 offsets[] = {{0, 0}, {3, -5}, {-1024, 1024}, {32767, -32768}, {-2048, 2047}};
  for (const IQ16 off : offsets) {
    for (int len : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 1000, 16383}) {
      USBCommand b;
      b.AddIQ(s.data(), off, false, 0, std::uint32_t(len));
      for (int k = 0; k < len; ++k)
        ASSERT_EQ(b.Mem()[1 + k], RefWord(s[k], off)) << "len " << len << " k " << k << " off "
                                                      << off.i << "," << off.q;
    }
  }
}

// A full packet takes 16383 samples plus its header, 16384 words, so 16 packets fill the buffer to
// the last word and hold 262144 - 16 = 262128 samples.
TEST(UsbCommand, PacketsFillTheBufferExactly) {
  USBCommand b;
  std::vector<c32> s(16383, c32(0.25f, -0.25f));
  int packets = 0;
  while (b.IQSpotsLeft() > 0) {
    const int n = std::min(16383, b.IQSpotsLeft());
    b.AddIQ(s.data(), {0, 0}, false, 0, std::uint32_t(n));
    ++packets;
  }
  EXPECT_EQ(b.Count(), 262144);
  EXPECT_EQ(b.SampleCount(), 262144 - packets);
}

TEST(UsbCommandDeathTest, ProgrammingErrors) {
  std::vector<c32> s(16384);
  EXPECT_DEATH(
      {
        USBCommand b;
        b.AddIQ(s.data(), {0, 0}, false, 0, 16384);
      },
      "len <= 16383");
  EXPECT_DEATH(
      {
        USBCommand b;
        b.AddIQ(s.data(), {0, 0}, false, 2, 1);
      },
      "waveformID == 0 \\|\\| waveformID == 1");
  // Ten words are left, but ten samples need eleven with their header.
  EXPECT_DEATH(
      {
        USBCommand b;
        std::vector<std::uint32_t> w(262144 - 10, 0x1F);
        b.AddWords(w.data(), int(w.size()));
        b.AddIQ(s.data(), {0, 0}, false, 0, 10);
      },
      "false");
  // After 8193 words the flag limits the room to 8191, one word short of the 8192 added next,
  // although the buffer itself has plenty left.
  EXPECT_DEATH(
      {
        USBCommand b;
        std::vector<std::uint32_t> w(8200, 0x1F);
        b.AddWords(w.data(), 8193);
        b.SendAtNextPossible();
        b.AddWords(w.data(), 8192);
      },
      "false");
}

}  // namespace
