#pragma once
// Bluetooth LE packets on the uncoded LE 1M and LE 2M physical layers: the
// over-the-air bits (preamble, access address, PDU, CRC-24, whitening) and
// their GFSK waveform.
//
// Bit orders are the trap here: every sequence is in transmission order;
// the access address goes out least significant bit first, the CRC most
// significant bit first, and whitening covers the PDU and the CRC only.

#include <cstdint>

#include "dsp/bit_vector.h"
#include "dsp/dsp_vec.h"

enum BLEPhy : int { BLEPhy1M = 0, BLEPhy2M = 1 };

// Passed by value; the loop reads h and BT, the bit builder the rest.
struct BLETxConfig {
  int phy = BLEPhy1M;           // 0 LE 1M, 1 LE 2M; anything else gives an empty packet
  int channelIndex = 37;        // 0..39; its low 8 bits seed the whitening
  double modulationIndex = 0.5; // GFSK h
  double gaussianBT = 0.5;      // Gaussian filter bandwidth-time product
  std::uint32_t accessAddress = 0x5A3D2F1Eu;
  bool crcAttached = true;
  std::uint32_t crcInit = 0x555555u;  // low 24 bits preset the CRC register
  bool whitening = true;
};

// Preamble, access address, PDU, CRC (when attached), the PDU and CRC
// whitened (when on). An unknown PHY gives no bits.
BitVector bleGenWaveform(BLETxConfig config, const BitVector& pdu);

// CRC-24 (x^24 + x^10 + x^9 + x^6 + x^4 + x^3 + x + 1) over the bits, the
// register preset with the low 24 bits of init (bit 0 of init is the
// register's bit 0); the 24 bits of the register, bit 23 first.
BitVector bleCRCGeneration(std::uint32_t init, const BitVector& bits);

// The bits XORed with the x^7 + x^4 + 1 whitening sequence whose register
// starts at (channel & 0x3F) | 0x40. Its own inverse.
BitVector bleWhitening(std::uint8_t channelIndex, const BitVector& bits);

// Symbols per second of the PHY: 2 M for LE 2M, 1 M otherwise.
double BLESymbolRate(int phy);

// The frequency impulses before shaping: n x sps samples, +h/2 for a 1 bit
// and -h/2 for a 0 bit at sample i x sps + sps / 2, zeros elsewhere.
DSP::Vec<float> BLEFrequencyImpulses(const BitVector& bits, int sps, double h);

// The GFSK waveform of `bits` at `sps` samples per symbol: impulses of
// +-h/2 cycles per symbol delayed by sps / 2 samples, shaped cyclically by a
// Gaussian of `filterSymbols` x sps + 1 taps (unit sum), the phase
// accumulated. Unit magnitude; the phase turns by +-pi h over each symbol in
// a run of equal bits. Because the shaping is cyclic, the tail of the last
// symbol's pulse wraps round into the first samples (the preamble), so the
// packet repeats without a frequency step at its seam. sps < 1 or no bits
// give an empty vector.
DSP::Vec<c32> BLEGfskModulate(const BitVector& bits, int sps, int filterSymbols, double h, double bt);
