/*
 * Checks the decoding of a synthesizer's 16-bit register image into output frequencies, and the
 * unpacking of write frames into that image. The decode tests build images with Make and pass the
 * raw array to the devsim_synth functions, expecting 160 MHz x (N + NUM/DEN), then the divider and
 * path scaling. Images that yield no single usable output must give -1.
 */
#include "synth_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

struct Regs {
  // Indices 0 to 112 are valid; the constructor zeroes them, so registers a test leaves alone read
  // as 0.
  uint16_t r[113];
  Regs() { std::memset(r, 0, sizeof r); }
};

// A register file set by hand: N, NUM, DEN, channel-divider code, R44/R45/R46.
Regs Make(uint32_t n, uint32_t num, uint32_t den, int chdiv, uint16_t r44, uint16_t r45 = 0xC0C2,
          uint16_t r46 = 0x07FC) {
  Regs g;
  g.r[0] = 0x271C;
  g.r[36] = static_cast<uint16_t>(n & 0xFFFF);
  // N spans 19 bits: R36 holds the low 16 and R34 the top 3, so 0x10001 is stored as 1 in each.
  g.r[34] = static_cast<uint16_t>((n >> 16) & 7);
  g.r[42] = static_cast<uint16_t>(num >> 16);
  g.r[43] = static_cast<uint16_t>(num & 0xFFFF);
  g.r[38] = static_cast<uint16_t>(den >> 16);
  g.r[39] = static_cast<uint16_t>(den & 0xFFFF);
  // The divider code starts at bit 6; codes up to 31 stay clear of the fixed bit 11.
  g.r[75] = static_cast<uint16_t>(0x0800 | chdiv << 6);
  g.r[44] = r44;
  g.r[45] = r45;
  g.r[46] = r46;
  return g;
}

TEST(SynthDecode, FrequencyOfRegisterSets) {
  struct Case {
    const char* name;
    Regs regs;
    int model;
    double hz;
  };
  const Case cases[] = {
      // 160 MHz x 50 = 8000 MHz VCO, divided by 4.
      {"A, divider 4", Make(50, 0, 13, 1, 0x32A4), 0, 2000e6},
      {"B halved on PXG41", Make(50, 0, 13, 1, 0x3264), 0, 1000e6},
      {"B on PXG52 is the output", Make(50, 0, 13, 1, 0x0064), 1, 2000e6},
      // 160 x (62 + 7/14) = 10000 MHz, divider 2.
      {"fraction", Make(62, 7, 14, 0, 0x0064), 1, 5000e6},
      // 160 x (60 + 12000/480e6) = 9600.004 MHz, divider 4.
      {"fixed denominator", Make(60, 12000, 480000000, 1, 0x32A4), 0, 2400.001e6},
      // 160 x 56 = 8960, divider 128 (code 12), output B halved.
      {"divider 128", Make(56, 0, 13, 12, 0x3264), 0, 35e6},
      {"divider 72 (code 10)", Make(45, 0, 1, 10, 0x32A4), 0, 100e6},
      {"divider 768 (code 17)", Make(48, 0, 1, 17, 0x32A4), 0, 10e6},
      // Output A straight from the VCO: 160 x 46.875 = 7500.
      {"VCO straight", Make(46, 14, 16, 1, 0x32A4, 0xC8F2), 1, 7500e6},
      {"N above 16 bits", Make(0x10001, 0, 1, 0, 0x32A4), 0, 160e6 * 65537 / 2},
  };
  // The trace adds the case name to a failure, since the cases share one assertion line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(devsim_synth_frequency_hz(c.regs.r, c.model), c.hz, 1e-6);
  }
}

TEST(SynthDecode, RegistersThatDescribeNoOutput) {
  struct Case {
    const char* name;
    Regs regs;
  };
  // This set decodes to 2000 MHz in the test above, so setting bit 0 of R0 alone accounts for the
  // -1.
  Regs powered = Make(50, 0, 13, 1, 0x32A4);
  powered.r[0] |= 1;
  const Case cases[] = {
      {"zero denominator", Make(50, 0, 0, 1, 0x32A4)},
      {"numerator not below denominator", Make(50, 13, 13, 1, 0x32A4)},
      {"both outputs on", Make(50, 0, 13, 1, 0x0F24)},
      {"both outputs off", Make(50, 0, 13, 1, 0x32E4)},
      {"unknown divider code", Make(50, 0, 13, 31, 0x32A4)},
      {"output A high impedance", Make(50, 0, 13, 1, 0x32A4, 0xD8F2)},
      {"output B high impedance", Make(50, 0, 13, 1, 0x3264, 0xC0C2, 0x07FF)},
      {"N zero", Make(0, 0, 13, 1, 0x32A4)},
      {"powered down", powered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sentinel is compared exactly, and both entry points must agree on it.
    EXPECT_EQ(devsim_synth_frequency_hz(c.regs.r, 0), -1.0);
    EXPECT_EQ(devsim_synth_frequency52_hz(c.regs.r, false, false), -1.0);
  }
}

TEST(SynthDecode, Pxg52PathScaling) {
  const Regs b = Make(50, 0, 13, 1, 0x0064);
  EXPECT_DOUBLE_EQ(devsim_synth_frequency52_hz(b.r, true, false), 1000e6);
  EXPECT_DOUBLE_EQ(devsim_synth_frequency52_hz(b.r, false, false), 2000e6);
  const Regs a = Make(46, 14, 16, 1, 0x32A4, 0xC8F2);
  // The last flag doubles the 7500 MHz from output A, while the middle flag above halves 2000 MHz
  // to 1000.
  EXPECT_DOUBLE_EQ(devsim_synth_frequency52_hz(a.r, false, true), 15000e6);
  EXPECT_DOUBLE_EQ(devsim_synth_vco_hz(a.r), 7500e6);
  EXPECT_DOUBLE_EQ(devsim_synth_output_hz(a.r, 0), 7500e6);
  EXPECT_DOUBLE_EQ(devsim_synth_output_hz(a.r, 1), 1875e6);  // B through the divider
}

TEST(SynthDecode, FrameWrites) {
  Regs g;
  devsim_synth_write_frame(g.r, 0x4E00BF);
  EXPECT_EQ(g.r[78], 0x00BF);
  // Bit 23 marks a read, so register 78 (0x4E) must keep 0x00BF rather than take 0x1234.
  devsim_synth_write_frame(g.r, 0x800000 | 0x4E1234);  // a read
  EXPECT_EQ(g.r[78], 0x00BF);
  devsim_synth_write_frame(g.r, 0x7F1234);  // no register 127
  for (int i = 0; i < 113; ++i) {
    if (i != 78) {
      EXPECT_EQ(g.r[i], 0) << i;
    }
  }
}

}  // namespace
