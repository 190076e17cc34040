#pragma once
// Bluetooth basic rate: the baseband pieces of a packet (access code from a
// LAP, header with its HEC, payload CRC, the rate-1/3 repetition code, the
// PRBS9 payload source) and the fixed GFSK test burst the basic-rate loop
// plays.
//
// Bit vectors hold one bit per byte in transmission order. Polynomials are
// written with bit k the coefficient of D^k.

#include <cstdint>
#include <string>
#include <vector>

#include "pxk/types.h"

using BtBitVec = std::vector<std::uint8_t>;

// The 64-bit sync-word pseudo-random sequence, p0 its most significant bit.
constexpr std::uint64_t kBtSyncPN = 0x3F2A33DD69B121C1ull;
// Modulation index of the test burst. The radio allows 0.28 to 0.35; the
// burst keeps 0.5, a quarter turn per bit.
constexpr double kBtBasicRateModIndex = 0.5;
// Samples per bit, rate (S/s) and length of the test burst's block.
constexpr int kBtSamplesPerBit = 4;
constexpr double kBtBurstSampleRate = 4e6;
constexpr int kBtBurstBlock = 2500;

// Element-wise exclusive or; the lengths must match (asserted).
BtBitVec BtXor(const BtBitVec& left, const BtBitVec& right);

// Fills bits (its size is the count wanted) from a 9-bit register: per bit
// b = bit 8 ^ bit 3 of the state, state = ((state << 1) | b) & 0x1FF. The
// state is left where it stopped.
void genPrbs9(BtBitVec& bits, unsigned& state);
// Every input bit three times in a row; out is emptied first.
void fec13(const BtBitVec& in, BtBitVec& out);
// n bits of the value, least significant first (n at most 64).
BtBitVec IntToBits(std::uint64_t value, int n);
// Four bits per hexadecimal digit, most significant first. A text with any
// other character gives no bits.
BtBitVec HexToBits(const std::string& hex);

namespace Bt {

// Appends x x y y x y: x the last bit, y its inverse. Nothing for an empty
// vector.
void AppendAccessBarker(BtBitVec& bits);
// 1010 in front when the first bit is 1, else 0101; 0101 behind when the
// last bit is 1, else 1010. Nothing for an empty vector.
void AddAccessCodePreambles(BtBitVec& bits);

// Parity bits of D^r m(D) mod g(D), the first input bit the highest power
// of m, the parity's highest coefficient first: (7,4) Hamming with
// g = D^3 + D + 1, the (63,30) BCH code and the (64,30) expurgated BCH code
// of the sync word (g = octal 260534236651).
BtBitVec BCH74(const BtBitVec& bits);
BtBitVec BCH6330(const BtBitVec& bits);
BtBitVec BCH6430(const BtBitVec& bits);

// HEC (g = D^8 + D^7 + D^5 + D^2 + D + 1) of the bits, the register's
// position k preset with bit k of init (the UAP, or 0 for the DCI); the 8
// positions read from 7 down to 0.
BtBitVec CalculateHec(const BtBitVec& bits, std::uint8_t init);
// Payload CRC-16 (D^16 + D^12 + D^5 + 1), positions 0..7 preset with the
// bits of init, the 16 positions read from 15 down to 0.
BtBitVec BasicPayloadCRC16(const BtBitVec& bits, std::uint8_t init);
// The ten header bits 1000010001 and their HEC from init: 18 bits.
BtBitVec GetBasicRateHeader(std::uint8_t hecInit);
// The 64-bit sync word of a LAP (low 24 bits), s0 first: the (64,30)
// codeword of the LAP with its Barker bits, XORed with the PN sequence so
// that s34..s63 carry the LAP and Barker bits unchanged.
BtBitVec GetBasicSyncWord(std::uint32_t lap);
// The sync word as a number, s0 most significant.
std::uint64_t SyncWordValue(const BtBitVec& syncWord);

}  // namespace Bt

// The 342 bits of the test burst from PRBS9 state 2: 72-bit access code
// (64 PRBS bits with preamble and trailer), 01 x 9 repeated three times,
// and the next 216 PRBS bits. `stateAfter` receives the PRBS state.
BtBitVec BtTestBurstBits(unsigned* stateAfter = nullptr);
// The test block: the burst's bits GFSK-modulated at 4 samples per bit
// (Gaussian BT 0.5, 33 taps, full convolution: 1400 samples), five-sample
// ramps at both ends, zeros to 2500 samples.
std::vector<c32> BtTestBurst();
