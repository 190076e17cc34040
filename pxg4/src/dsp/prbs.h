#pragma once
// Pseudo-random bit sources: linear feedback shift registers, PN sequences,
// bit-text helpers and the cyclic symbol source that feeds the modulators.
// Everything is deterministic for a given seed and keeps no shared state.

#include <cstdint>
#include <vector>

#include <QString>

#include "dsp/bit_vector.h"

// Register steppers. A state holds the register in its low `order` bits,
// newest bit in bit 0. Each steps count times from state, writing every new
// full state to out, and leaves the last one in state. count < 1 writes
// nothing and leaves state alone.
void buildPRBS3(int* out, int count, int& state);
void buildPRBS7(int* out, int count, int& state);
void buildPRBS9(int* out, int count, int& state);
void buildPRBS15(int* out, int count, int& state);
void buildPRBS23(int* out, int count, int& state);

// One period (2^order - 1 bits) of a Fibonacci register whose new bit is the
// parity of the state masked with the order's taps; the first bit comes from
// the seed itself. Orders outside 1..31 give an empty vector.
BitVector GetPNSequence(int order, unsigned seed);

// One period of the order-9, 15 or 23 register from seed as '0'/'1' text (bit 0
// of every new state). Only the low `order` bits of the seed reach the
// register, so the seed is taken modulo 2^order; a seed that is 0 there gives
// "0". Other orders give an empty text.
QString buildPRBSString(int order, int seed);

// n bits (one per byte), each the low bit of rand().
BitVector GetRandomBits(int n);

// Binary text, first character most significant; any character other than
// '0' counts as 1; bit positions beyond 31 (from the end) fold onto
// position mod 32.
int bitStringToInt(const QString& text);

uint32_t HexCharToUint32(char c);
// First min(len, 8) characters, the first one being the least significant
// nibble; null text or len < 1 gives 0. Reading stops early at a NUL.
uint32_t HexStringToUint32(const char* text, int len);

// Cyclic source of symbols of bitsPerSymbol bits.
class BitGenerator {
 public:
  // Groups of bitsPerSymbol characters of the text, the last one padded with
  // '0' at its end, each read first character most significant. A
  // bitsPerSymbol below 1 yields no symbols.
  BitGenerator(const QString& bits, int bitsPerSymbol);

  // 2^order - 1 symbols from the register of order 9 or 15, or of order 23
  // for any other order; consecutive symbols take consecutive runs of
  // bitsPerSymbol register bits (oldest most significant), wrapping around
  // the list. Orders above 23 count as 23; orders below 1 yield no symbols;
  // a bitsPerSymbol below 1 makes every symbol 0.
  BitGenerator(int order, int bitsPerSymbol, int seed);

  // Copies count symbols from the current position, wrapping around; with no
  // symbols or count < 1 nothing is written.
  void GetBits(int* dst, int count);
  // The next symbol; 0 when there are none.
  int GetNext();

  int BitsPerSymbol() const { return bitsPerSymbol_; }
  int Size() const { return static_cast<int>(symbols_.size()); }
  const std::vector<int>& Symbols() const { return symbols_; }

 private:
  int bitsPerSymbol_ = 0;
  std::vector<int> symbols_;
  int index_ = 0;
};
