/*
 * Encodes bits at rate 1/2 and leaves out the coded bits that the puncture pattern marks with 0. A
 * table built once per Trellis712 holds both output bits and the next state for 64 states and two
 * inputs, so Encode only looks them up. Encode keeps its state for the next call, while setting a
 * pattern calls Reset.
 */
#include "dsp/convolutional_encoder_712.h"

namespace {
// The generators with the current input as the least significant bit of the
// 7-bit register.
constexpr unsigned kGenerator133 = 0x6D;
constexpr unsigned kGenerator171 = 0x4F;
}  // namespace

Trellis712::Trellis712() {
  for (unsigned s = 0; s < 64; ++s) {
    for (unsigned b = 0; b < 2; ++b) {
      // The new bit enters at the bottom. State 1 with input 1 gives r = 3, outputs 1 and 0, and
      // next state 3.
      const unsigned r = ((s << 1) & 0xFFu) | b;
      out[s][b][0] = static_cast<uint8_t>(__builtin_parity(r & kGenerator133));
      out[s][b][1] = static_cast<uint8_t>(__builtin_parity(r & kGenerator171));
      next[s][b] = static_cast<uint8_t>(r & 0x3Fu);
    }
  }
}

ConvolutionalEncoder712::ConvolutionalEncoder712() : puncturePattern_(PuncturePattern712_12) {}

void ConvolutionalEncoder712::SetPuncturePattern(const BitVector& newPattern) {
  if (newPattern.Size() == 0) {
    puncturePattern_ = PuncturePattern712_12;
  } else {
    // Encode reads the pattern in pairs, so an odd length would run past its end.
    PXG_ASSERT((newPattern.Size() % 2) == 0);
    puncturePattern_ = newPattern;
  }
  Reset();
}

BitVector ConvolutionalEncoder712::Encode(const BitVector& input) {
  PXG_ASSERT(input.Size() > 0);
  PXG_ASSERT_MSG(puncturePattern_.Size() > 0, "puncturePattern.Size() > 0");
  // The input must fill whole patterns, as each call starts at the pattern's first entry.
  PXG_ASSERT_MSG(((2 * input.Size()) % puncturePattern_.Size()) == 0,
                 "((2 * input.Size()) % puncturePattern.Size()) == 0");

  const int patternLen = puncturePattern_.Size();
  const int n = input.Size();
  // Pattern 1110 with 4 input bits gives 2 * 4 * 3 / 4 = 6 output bits.
  const long long outLen = 2LL * n * puncturePattern_.Ones() / patternLen;
  BitVector output(static_cast<int>(outLen));

  const uint8_t* in = input.data();
  const uint8_t* pattern = puncturePattern_.data();
  uint8_t* out = output.data();
  int o = 0;
  int p = 0;
  unsigned state = state_;
  for (int i = 0; i < n; ++i) {
    const unsigned d = in[i] & 1u;
    if (pattern[p]) out[o++] = trellis_.out[state][d][0];
    if (pattern[p + 1]) out[o++] = trellis_.out[state][d][1];
    state = trellis_.next[state][d];
    p += 2;
    if (p >= patternLen) p = 0;
  }
  state_ = static_cast<uint8_t>(state);
  return output;
}
