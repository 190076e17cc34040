#pragma once
// Bit-level building blocks of the WLAN PHY: constellation and code-rate
// enumerations, modulation-and-coding rows, the 802.11 data scrambler, the
// K=7 convolutional encoder with its puncture patterns, the per-symbol bit
// interleavers, the CRCs of the signal fields and the 802.11b header, the pad
// rule of BCC data fields and the legacy SIGNAL word. Free functions on bit
// vectors (one bit per element); none keeps state between calls.
//
// Bit orders are the usual trap here: a signal word is sent from bit 0
// upward, so RATE's R1 sits in bit 0 and the CRC-8 is returned bit-reversed
// (c7 in bit 0) to go on air in the right order when placed into a word.

#include <QString>

#include <array>
#include <cstdint>

#include "dsp/bit_vector.h"
#include "dsp/convolutional_encoder_712.h"

enum WLANModType : int {
  WLAN_MOD_BPSK = 0,
  WLAN_MOD_QPSK = 1,
  WLAN_MOD_QAM16 = 2,
  WLAN_MOD_QAM64 = 3,
  WLAN_MOD_QAM256 = 4,
  WLAN_MOD_QAM1024 = 5,
};

enum WLANCodeRate : int {
  WLAN_RATE_1_2 = 0,
  WLAN_RATE_2_3 = 1,
  WLAN_RATE_3_4 = 2,
  WLAN_RATE_5_6 = 3,
};

// 802.11b data rate in units of 100 kb/s.
enum WLAN_DSSSRate : int {
  WLAN_DSSS_1M = 10,
  WLAN_DSSS_2M = 20,
  WLAN_DSSS_5_5M = 55,
  WLAN_DSSS_11M = 110,
};

// Settings of the WLAN pages and transmit configurations.
enum WLAN_Tx_BW : int { WLAN_BW_20MHZ = 0, WLAN_BW_40MHZ = 1 };
enum WLAN_Tx_FEC : int { WLAN_FEC_BCC = 0, WLAN_FEC_LDPC = 1 };
enum GuardInterval : int { GUARD_INTERVAL_SHORT = 0, GUARD_INTERVAL_LONG = 1 };

// One modulation-and-coding row.
struct MCSParameter {
  int32_t modulation;  // WLANModType
  int32_t codeRate;    // WLANCodeRate
  int32_t numSS;       // spatial streams
  int32_t NBPSCS;      // coded bits per subcarrier
  int32_t NSD;         // data subcarriers per symbol
  int32_t NSP;         // pilot subcarriers per symbol
  int32_t NCBPS;       // coded bits per symbol
  int32_t NDBPS;       // data bits per symbol
};

// Signal words, sent from bit 0 upward (24 bits; SIG-B 26).
using WLAN_L_SIG = uint32_t;
using WLAN_HT_SIG1 = uint32_t;
using WLAN_HT_SIG2 = uint32_t;
using WLAN_VHT_SIG_A1 = uint32_t;
using WLAN_VHT_SIG_A2 = uint32_t;
using WLAN_VHT_SIG_B = uint32_t;

QString wlanGetModulationName(WLANModType mod);
QString wlanGetEncodingName(WLANCodeRate rate);
// Empty for a value outside the four rates.
QString wlanDSSSGetModulationName(WLAN_DSSSRate rate);
bool wlanNonHTIsValidRateBits(int rateCode);

// x^7 + x^4 + 1 over the seed's low 7 bits (x7 in bit 6); its own inverse.
// Seed 0 leaves the bits as they are.
BitVector wlanScrambler(uint8_t seed, BitVector bits);
// A fresh encoder (state 0) with the puncture pattern of the rate.
ConvolutionalEncoder712 wlanGetBCCEncoder(WLANCodeRate rate);

// One symbol's coded bits: exactly 48 x NBPSC (non-HT) or 52 x NBPSCS (HT).
BitVector wlanNonHTInterleave(BitVector bits, int NBPSC);
BitVector wlanHT20Interleave(BitVector bits, int NBPSCS);

// CRC-8 (x^8 + x^2 + x + 1, preset ones, complemented) of the first count
// bits of the word from bit 0 upward; result bit 0 holds c7.
uint8_t wlanOFDMCRCGenerate(uint64_t word, int count);
// Over the 24 bits of the first word and bits 0-9 of the second.
uint8_t wlanHTCRCGenerate(WLAN_HT_SIG1 sig1, WLAN_HT_SIG2 sig2);
uint8_t wlanVHTSIGACRCGenerate(WLAN_VHT_SIG_A1 sigA1, WLAN_VHT_SIG_A2 sigA2);
// Over 20 bits of the word (20 MHz), 21 (40 MHz) or 23 (any other value).
uint8_t wlanVHTCRCSIGBGenerate(WLAN_VHT_SIG_B sigB, WLAN_Tx_BW bandwidth);

// CRC-16 (x^16 + x^12 + x^5 + 1, preset ones, complemented) over bits in
// order; the low 16 bits of the result hold it.
int wlanCRC16(const uint8_t* bits, int n);
// The 802.11b header CRC: exactly 32 bits, else -1.
int wlanDSSSCalcCRC(BitVector header);

// B = 8 x bytes + 22 (SERVICE, payload, tail); NSYM = ceil(B / NDBPS);
// NPAD = NSYM x NDBPS - B. Negative byte counts count as 0.
int wlanBCCGetNumPadBits(int psduBytes, MCSParameter mcs);
int wlanBCCGetSymbolCount(int psduBytes, MCSParameter mcs);

// 24 bits, bit 0 first, parity bit 17 made even.
BitVector wlanLSIGToBits(WLAN_L_SIG word);

// ---- receive side (the generators never call these) ------------------------
// Scrambler state that turns seven zero bits into the 7-bit pattern used as
// index (first bit most significant).
extern const std::array<uint8_t, 128> wlan80211a_DescrambleLUT;
// Finds the seed from the first 7 (SERVICE) bits, reports it and returns the
// descrambled bits. At least 7 bits.
BitVector wlanDescrambler(BitVector bits, int& seed);

// Self-synchronising 802.11b descrambler: out = in ^ in[-4] ^ in[-7].
class WLAN_DSSSDescrambler {
 public:
  uint8_t Descramble(uint8_t bit);
  BitVector Descramble(const BitVector& bits);

 private:
  uint8_t history_ = 0;  // bit k holds the bit received k + 1 steps ago
};
BitVector wlanDSSS_Descramble(BitVector bits);

BitVector wlanNonHTDeinterleave(BitVector bits, int NBPSC);
BitVector wlanHT20Deinterleave(BitVector bits, int NBPSCS);
// 108 data subcarriers, 18 columns.
BitVector wlanHT40Deinterleave(BitVector bits, int NBPSCS);
// Exactly 24 bits.
WLAN_L_SIG wlanBitsToLSIG(BitVector bits);
