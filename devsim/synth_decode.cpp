/*
 * Decodes a raw R0..R112 register image into frequencies, with -1 as the answer for settings that
 * give no signal. The wrappers with regs share the helpers above them: ActiveOutput picks the
 * output, OutputHz reads its mux field, MuxHz takes the VCO directly or divided, and VcoHz does
 * the fractional-N sum. The arithmetic stays in long double and is narrowed on return. The caller
 * owns the array, which devsim_synth_write_frame alone changes.
 */
#include "synth_decode.h"

namespace {

// The unit's reference path is fixed: a 160 MHz phase detector.
constexpr long double kPfdHz = 160e6L;

// R75 CHDIV codes 0..17 of the data sheet (code 10 is 72).
int ChannelDivision(unsigned code) {
  // Zero marks an unknown code; MuxHz tests for it before dividing.
  switch (code) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 6;
    case 3: return 8;
    case 4: return 12;
    case 5: return 16;
    case 6: return 24;
    case 7: return 32;
    case 8: return 48;
    case 9: return 64;
    case 10: return 72;
    case 11: return 96;
    case 12: return 128;
    case 13: return 192;
    case 14: return 256;
    case 15: return 384;
    case 16: return 512;
    case 17: return 768;
    default: return 0;
  }
}

long double VcoHz(const uint16_t r[113]) {
  const uint32_t n = static_cast<uint32_t>(r[36]) | (static_cast<uint32_t>(r[34] & 0x7u) << 16);
  const uint32_t num = static_cast<uint32_t>(r[42]) << 16 | r[43];
  const uint32_t den = static_cast<uint32_t>(r[38]) << 16 | r[39];
  // With N = 62, num = 7 and den = 14 the result is 160 MHz x 62.5 = 10 GHz.
  if (den == 0 || num >= den || n == 0) return -1.0L;
  return kPfdHz * (static_cast<long double>(n) + static_cast<long double>(num) / den);
}

// mux: 0 channel divider, 1 VCO, anything else no signal.
long double MuxHz(const uint16_t r[113], unsigned mux) {
  const long double vco = VcoHz(r);
  if (vco < 0) return -1.0L;
  if (mux == 1) return vco;
  if (mux != 0) return -1.0L;
  const int div = ChannelDivision((r[75] >> 6) & 0x1Fu);
  return div ? vco / div : -1.0L;
}

long double OutputHz(const uint16_t r[113], int output) {
  return output == 0 ? MuxHz(r, (r[45] >> 11) & 0x3u) : MuxHz(r, r[46] & 0x3u);
}

// The one enabled output (0 A, 1 B), -1 when none or both are.
int ActiveOutput(const uint16_t r[113]) {
  if (r[0] & 0x1u) return -1;  // POWERDOWN
  // Bits 6 and 7 of R44 are power-down bits, so a clear bit means the output is on.
  const bool aOn = !(r[44] & (1u << 6));
  const bool bOn = !(r[44] & (1u << 7));
  if (aOn == bOn) return -1;
  return aOn ? 0 : 1;
}

}  // namespace

double devsim_synth_vco_hz(const uint16_t regs[113]) {
  return static_cast<double>(VcoHz(regs));
}

double devsim_synth_output_hz(const uint16_t regs[113], int output) {
  return static_cast<double>(OutputHz(regs, output));
}

double devsim_synth_frequency_hz(const uint16_t regs[113], int model) {
  const int out = ActiveOutput(regs);
  if (out < 0) return -1.0;
  const long double hz = OutputHz(regs, out);
  if (hz < 0) return -1.0;
  if (model == 0) return static_cast<double>(out == 1 ? hz / 2 : hz);
  return static_cast<double>(hz);
}

double devsim_synth_frequency52_hz(const uint16_t regs[113], bool halfBand, bool doubler) {
  const int out = ActiveOutput(regs);
  if (out < 0) return -1.0;
  long double hz = OutputHz(regs, out);
  if (hz < 0) return -1.0;
  // The two stages are independent: 10 GHz becomes 5 GHz with halfBand and 20 GHz with doubler.
  if (halfBand) hz /= 2;
  if (doubler) hz *= 2;
  return static_cast<double>(hz);
}

void devsim_synth_write_frame(uint16_t regs[113], uint32_t frame) {
  if (frame & 0x800000u) return;
  const unsigned addr = (frame >> 16) & 0x7Fu;
  if (addr > 112) return;
  regs[addr] = static_cast<uint16_t>(frame & 0xFFFFu);
}
