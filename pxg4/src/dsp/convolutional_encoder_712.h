#pragma once
// The K=7, rate-1/2 binary convolutional code of IEEE 802.11 (generators 133
// and 171 octal), optionally punctured. The state carries over from one
// Encode call to the next so that a frame may be encoded in pieces.

#include <cstdint>

#include "dsp/bit_vector.h"

struct Trellis712 {
  Trellis712();
  // Indexed by the state (the six previous inputs, newest in bit 0) and the
  // input bit.
  uint8_t out[64][2][2];
  uint8_t next[64][2];
};

class ConvolutionalEncoder712 {
 public:
  ConvolutionalEncoder712();

  // Pairs of bits per input bit: whether the first, then the second, output
  // is sent. An empty pattern selects rate 1/2; the length must be even.
  // Resets the state.
  void SetPuncturePattern(const BitVector& newPattern);
  void Reset() { state_ = 0; }
  // Coded, punctured bits of the input; the pattern restarts at every call,
  // the state does not. Twice the input length must be a multiple of the
  // pattern length.
  BitVector Encode(const BitVector& input);

  uint8_t State() const { return state_; }

 private:
  Trellis712 trellis_;
  BitVector puncturePattern_;
  uint8_t state_ = 0;
};
