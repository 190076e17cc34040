/*
 * Packs device settings into 32-bit command words, either returned singly or appended to the
 * caller's array through the index. The control builders convert Hz to MHz, look up filter and
 * band codes, collect the path bits in a value and finally shift it above the opcode. Frequency
 * limits are strict, so a frequency exactly on a limit belongs to the lower range.
 */
#include "pxg41_cmds.h"

#include <algorithm>
#include <cmath>

#include "pxk/assert.h"

// The count fills the upper 16 bits: 2050 is 0x0802, giving the 0x0802001F seen in the power-up
// list.
std::uint32_t GetWaitCommand(std::uint32_t ticks) {
  PXG_ASSERT_MSG(ticks < 65536, "ticks < 65536");
  return ticks << 16 | 0x1F;
}

// The word carries ticks - 9, so 9 to 65544 are accepted; 100 gives 0x005B0009.
std::uint32_t GetStartTimerCommand(std::uint32_t ticks) {
  PXG_ASSERT_MSG(ticks > 0, "ticks > 0");
  // The lower bound is tested first because the unsigned subtraction would wrap below 9.
  PXG_ASSERT_MSG(ticks >= 9 && ticks - 9 < 65536, "ticks < 65536");
  return (ticks - 9) << 16 | 0x09;
}

std::uint32_t GetFinishTimerCommand() { return 0x00000019; }
std::uint32_t GetFlushCommand() { return 0x00000029; }

std::uint32_t BuildIQOffsetCommand(IQ16 offset) {
  const int i = std::clamp<int>(offset.i, -2048, 2047);
  const int q = std::clamp<int>(offset.q, -2048, 2047);
  return (std::uint32_t(q) & 0xFFF) << 20 | (std::uint32_t(i) & 0xFFF) << 8 | 0x3F;
}

// Advances the index by ten, so the caller needs room for ten more words.
void InitializePowerAndTimebase(int& index, std::uint32_t* words) {
  static const std::uint32_t list[10] = {0x00F7002F, 0x0802001F, 0x1FF0833D, 0x0802001F,
                                         0x1FF0823D, 0x0802001F, 0x0000043D, 0x0802001F,
                                         0x0008013D, 0x0802001F};
  for (std::uint32_t w : list) words[index++] = w;
}

int GetLPFFromFreq(double f) {
  if (f > 5000) return 8;
  if (f > 3500) return 6;
  if (f > 2900) return 10;
  if (f > 1700) return 14;
  if (f > 940) return 2;
  if (f > 700) return 12;
  if (f > 340) return 4;
  if (f > 180) return 9;
  if (f > 110) return 1;
  if (f > 80) return 5;
  return 13;
}

int GetLPFFromFreq52(double f) {
  if (f > 14000) return 15;
  if (f > 8000) return 13;
  if (f > 6000) return 14;
  if (f > 4200) return 6;
  if (f > 3000) return 7;
  if (f > 2600) return 8;
  if (f > 1700) return 9;
  if (f > 940) return 10;
  if (f > 700) return 11;
  if (f > 340) return 5;
  if (f > 180) return 4;
  if (f > 110) return 3;
  if (f > 80) return 2;
  if (f > 17.5) return 1;
  return 0;
}

// Band 2 covers two separate ranges, above 700 to 940 and above 2200 to 6000 MHz; band 1 takes
// what lies between 17.5 and 6000 otherwise. So 800 gives 2 but 1000 gives 1.
int GetBand52(double f) {
  if (f > 6000) return 3;
  if (f <= 17.5) return 0;
  return (f > 2200 || (f > 700 && f <= 940)) ? 2 : 1;
}

namespace {
// The attenuator field is 4 bits wide; an index outside it would spill into
// the DAC-rate and low-frequency bits.
std::uint32_t AttenField(int atten) {
  PXG_ASSERT_MSG(atten >= 0 && atten <= 15, "atten >= 0 && atten <= 15");
  return std::uint32_t(atten) << 16;
}
}  // namespace

// Example: 1000 MHz, gain 2, attenuator 3, flags off. 0xC000 gains 0x1800, filter 2 as 0x20, then
// 0x0300 and code 11, making 0xDB2B; with the attenuator the word is 0x03DB2B2F.
std::uint32_t BuildControlValue41(bool dac3x, int atten, bool internalRef, double freqHz, int gain,
                                  bool rfOff) {
  PXG_ASSERT_MSG(std::isfinite(freqHz), "freqHz is finite");
  const double f = freqHz / 1e6;
  std::uint32_t v = 0xC000;
  if (internalRef) v |= 0x2000;
  if (dac3x) v |= 0x100000;
  v |= ((f > 700 && f <= 940) || f > 2200) ? 0x0400 : 0x1800;
  v |= std::uint32_t(GetLPFFromFreq(f)) << 4;
  std::uint32_t code;
  if (gain != 0 && f > 940) {
    v |= 0x0300;
    code = gain == 2 ? 11 : 14;
  } else if (gain == 0) {
    v |= 0x0100;
    code = 4;
  } else {
    code = gain == 2 ? 1 : 14;
  }
  if (rfOff) {
    // RF off overrides the gain choice, so it must follow the gain branches and precede merging
    // the code. Filter and attenuator bits stay.
    v = (v & ~0x0E00u) | 0x0100;
    code = 12;
  }
  v |= code;
  return (AttenField(atten) | v) << 8 | 0x2F;
}

// Appends two words in bands 1 and 2 and three in bands 0 and 3, with the control word last.
int AddControlValues52(int& index, std::uint32_t* words, bool dac3x, int atten, bool internalRef,
                       double freqHz, int gain, bool rfOff, bool lowFreqUpper) {
  PXG_ASSERT_MSG(std::isfinite(freqHz), "freqHz is finite");
  const double f = freqHz / 1e6;
  // Computed up front so that the range check runs before any word is written or the raw index is
  // used below.
  const std::uint32_t attenField = AttenField(atten);
  const std::uint32_t b = f > 700 ? 2 : 1;
  const int band = GetBand52(f);
  std::uint32_t v = 0xC000;
  if (internalRef) v |= 0x2000;
  if (dac3x) v |= 0x100000;
  std::uint32_t code;
  if (band == 0) {
    code = gain == 0 ? 1 : 0;
    words[index++] = (std::uint32_t(atten) << 9) + 0x4D;
    words[index++] = 0x0600005D;
  } else if (band <= 2) {
    v |= std::uint32_t(band) << 8;
    if (gain >= 2) v |= b << 10;
    if (gain == 2) code = f > 700 ? 11 : 1;
    else if (gain == 0) code = 4;
    else code = 14;
    words[index++] = 0x0600005D;
  } else {
    v |= 0x0300;
    if (gain == 3) v |= 0x0C00;
    switch (gain) {
      case 0: code = 12; break;
      case 1: code = 6; break;
      case 2: code = 5; break;
      case 3: code = 7; break;
      default: code = 14; break;
    }
    words[index++] = f > 14000 ? 0x0602B65D : 0x0602AE5D;
    // Falls by 4078 per step and reaches the floor exactly at index 9 (57672 - 36702 = 20970), so
    // 9 to 15 give the same value. It stays under 65536 and cannot carry into the top byte.
    const std::uint32_t dac = std::uint32_t(std::max(57672 - 4078 * atten, 20970));
    words[index++] = (dac << 8) + 0x1900002D;
  }
  v |= std::uint32_t(GetLPFFromFreq52(f)) << 4;
  if (rfOff) {
    v = (v & ~0x0E00u) | 0x0100;
    code = 12;
  }
  // Set after the RF-off masking, so these bits apply with the output off too.
  if (lowFreqUpper) v |= 0x600000;
  v |= code;
  words[index++] = (attenField | v) << 8 | 0x2F;
  return 0;
}
