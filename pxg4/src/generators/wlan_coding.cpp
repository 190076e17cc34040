/*
 * Converts bits to their on-air form and back, with each pair of directions sharing one mechanism.
 * Scrambler and descrambler run the same shift register, the interleavers and deinterleavers share
 * one index formula, and the signal-field CRCs go through one CRC-8 routine with different bit
 * counts. On receive, a table built from the same register recurrence turns the first seven bits
 * into the seed, which then drives the scrambler to undo itself.
 */
#include "generators/wlan_coding.h"

#include <array>
#include <utility>

#include "pxk/assert.h"

QString wlanGetModulationName(WLANModType mod) {
  switch (mod) {
    case WLAN_MOD_BPSK:
      return QStringLiteral("BPSK");
    case WLAN_MOD_QPSK:
      return QStringLiteral("QPSK");
    case WLAN_MOD_QAM16:
      return QStringLiteral("QAM16");
    case WLAN_MOD_QAM64:
      return QStringLiteral("QAM64");
    case WLAN_MOD_QAM256:
      return QStringLiteral("QAM256");
    case WLAN_MOD_QAM1024:
      return QStringLiteral("QAM1024");
  }
  PXG_ASSERT_MSG(false, "wlanGetModulationName: modulation outside the table");
  return QString();
}

QString wlanGetEncodingName(WLANCodeRate rate) {
  switch (rate) {
    case WLAN_RATE_1_2:
      return QStringLiteral("BCC 1/2");
    case WLAN_RATE_2_3:
      return QStringLiteral("BCC 2/3");
    case WLAN_RATE_3_4:
      return QStringLiteral("BCC 3/4");
    case WLAN_RATE_5_6:
      return QStringLiteral("BCC 5/6");
  }
  PXG_ASSERT_MSG(false, "wlanGetEncodingName: code rate outside the table");
  return QString();
}

QString wlanDSSSGetModulationName(WLAN_DSSSRate rate) {
  switch (rate) {
    case WLAN_DSSS_1M:
      return QStringLiteral("DBPSK 1Mbps");
    case WLAN_DSSS_2M:
      return QStringLiteral("DQPSK 2Mbps");
    case WLAN_DSSS_5_5M:
      return QStringLiteral("CCK 5.5Mbps");
    case WLAN_DSSS_11M:
      return QStringLiteral("CCK 11Mbps");
  }
  return QString();
}

// These are the 4-bit codes with bit 3 set. R1 sits in bit 0, so bit 3 is R4, which is 1 in all
// eight 802.11a RATE codes.
bool wlanNonHTIsValidRateBits(int rateCode) { return rateCode >= 8 && rateCode <= 15; }

BitVector wlanScrambler(uint8_t seed, BitVector bits) {
  unsigned state = seed & 0x7Fu;
  uint8_t* b = bits.data();
  const int n = bits.Size();
  for (int i = 0; i < n; ++i) {
    // The feedback depends on the state alone, not on the data, which is why a second run with the
    // same seed restores the input. Seed 127 on zero bits starts 0000111.
    const unsigned feedback = ((state >> 6) ^ (state >> 3)) & 1u;
    b[i] = static_cast<uint8_t>((b[i] ^ feedback) & 1u);
    state = ((state << 1) | feedback) & 0x7Fu;
  }
  return bits;
}

ConvolutionalEncoder712 wlanGetBCCEncoder(WLANCodeRate rate) {
  ConvolutionalEncoder712 enc;
  switch (rate) {
    case WLAN_RATE_1_2:
      enc.SetPuncturePattern(PuncturePattern712_12);
      return enc;
    case WLAN_RATE_2_3:
      enc.SetPuncturePattern(PuncturePattern712_23);
      return enc;
    case WLAN_RATE_3_4:
      enc.SetPuncturePattern(PuncturePattern712_34);
      return enc;
    case WLAN_RATE_5_6:
      enc.SetPuncturePattern(PuncturePattern712_56);
      return enc;
  }
  PXG_ASSERT_MSG(false, "wlanGetBCCEncoder: code rate outside the table");
  return enc;
}

namespace {

// Position j that input bit k of one symbol takes: the column write / row
// read permutation over `columns` columns, then the rotation within groups
// of s bits that alternates the significance of constellation bits.
inline int InterleavedIndex(int k, int ncbps, int columns, int s) {
  // The first step spreads neighbouring bits over distant subcarriers, and the second rotates
  // within a group of s. With ncbps 192, 16 columns and s = 2, k = 1 gives i = 12 and then
  // position 12 + 203 % 2 = 13.
  const int i = (ncbps / columns) * (k % columns) + k / columns;
  return s * (i / s) + (i + ncbps - (columns * i) / ncbps) % s;
}

BitVector Interleave(const BitVector& bits, int nsd, int columns, int nbpsc) {
  PXG_ASSERT(nbpsc >= 1);
  const int ncbps = nsd * nbpsc;
  PXG_ASSERT_MSG(bits.Size() == ncbps, "bits.Size() == NCBPS");
  // Half the bits per subcarrier, but at least 1: BPSK would otherwise give 0 and a division by
  // zero in the index formula.
  const int s = nbpsc / 2 > 1 ? nbpsc / 2 : 1;
  BitVector out(ncbps);
  for (int k = 0; k < ncbps; ++k) out[InterleavedIndex(k, ncbps, columns, s)] = bits[k];
  return out;
}

BitVector Deinterleave(const BitVector& bits, int nsd, int columns, int nbpsc) {
  PXG_ASSERT(nbpsc >= 1);
  const int ncbps = nsd * nbpsc;
  PXG_ASSERT_MSG(bits.Size() == ncbps, "bits.Size() == NCBPS");
  const int s = nbpsc / 2 > 1 ? nbpsc / 2 : 1;
  BitVector out(ncbps);
  // Reads through the index that Interleave writes through, so equal parameters make the two exact
  // inverses.
  for (int k = 0; k < ncbps; ++k) out[k] = bits[InterleavedIndex(k, ncbps, columns, s)];
  return out;
}

uint8_t Reverse8(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((v >> i) & 1u) << (7 - i)));
  return r;
}

}  // namespace

// In these wrappers the column count divides the subcarrier count (48/16 = 3, 52/13 = 4, 108/18 =
// 6). The index formula needs whole rows to reach each position exactly once.
BitVector wlanNonHTInterleave(BitVector bits, int NBPSC) { return Interleave(bits, 48, 16, NBPSC); }
BitVector wlanHT20Interleave(BitVector bits, int NBPSCS) { return Interleave(bits, 52, 13, NBPSCS); }
BitVector wlanNonHTDeinterleave(BitVector bits, int NBPSC) { return Deinterleave(bits, 48, 16, NBPSC); }
BitVector wlanHT20Deinterleave(BitVector bits, int NBPSCS) { return Deinterleave(bits, 52, 13, NBPSCS); }
BitVector wlanHT40Deinterleave(BitVector bits, int NBPSCS) { return Deinterleave(bits, 108, 18, NBPSCS); }

uint8_t wlanOFDMCRCGenerate(uint64_t word, int count) {
  // More than 64 would shift the word by its full width or beyond, which is undefined. A count of
  // 0 gives a CRC of 0.
  PXG_ASSERT(count >= 0 && count <= 64);
  unsigned reg = 0xFFu;
  for (int i = 0; i < count; ++i) {
    const unsigned feedback = ((reg >> 7) ^ static_cast<unsigned>(word >> i)) & 1u;
    reg = (reg << 1) & 0xFFu;
    if (feedback) reg ^= 0x07u;
  }
  return Reverse8(static_cast<uint8_t>(~reg & 0xFFu));
}

uint8_t wlanHTCRCGenerate(WLAN_HT_SIG1 sig1, WLAN_HT_SIG2 sig2) {
  // The second word is cut to its low 10 bits, so whatever already stands in its CRC and tail
  // positions cannot affect the result: 24 + 10 = 34 bits.
  const uint64_t word = (static_cast<uint64_t>(sig1) & 0xFFFFFFu) | ((static_cast<uint64_t>(sig2) & 0x3FFu) << 24);
  return wlanOFDMCRCGenerate(word, 34);
}

uint8_t wlanVHTSIGACRCGenerate(WLAN_VHT_SIG_A1 sigA1, WLAN_VHT_SIG_A2 sigA2) {
  return wlanHTCRCGenerate(sigA1, sigA2);
}

uint8_t wlanVHTCRCSIGBGenerate(WLAN_VHT_SIG_B sigB, WLAN_Tx_BW bandwidth) {
  const int count = bandwidth == WLAN_BW_20MHZ ? 20 : (bandwidth == WLAN_BW_40MHZ ? 21 : 23);
  return wlanOFDMCRCGenerate(sigB, count);
}

int wlanCRC16(const uint8_t* bits, int n) {
  unsigned reg = 0xFFFFu;
  for (int i = 0; i < n; ++i) {
    const unsigned feedback = ((reg >> 15) ^ bits[i]) & 1u;
    reg = (reg << 1) & 0xFFFFu;
    if (feedback) reg ^= 0x1021u;
  }
  return static_cast<int>(~reg & 0xFFFFu);
}

int wlanDSSSCalcCRC(BitVector header) {
  // A valid CRC lies in 0 to 65535, so -1 cannot be mistaken for one.
  if (header.Size() != 32) return -1;
  return wlanCRC16(header.data(), header.Size());
}

int wlanBCCGetNumPadBits(int psduBytes, MCSParameter mcs) {
  PXG_ASSERT(mcs.NDBPS > 0);
  // The 22 is 16 SERVICE bits plus 6 tail bits. For 100 bytes at NDBPS 24, b = 822, which needs 35
  // symbols or 840 bits, leaving 18 pad bits.
  const long long b = 8LL * (psduBytes > 0 ? psduBytes : 0) + 22;
  const long long nsym = (b + mcs.NDBPS - 1) / mcs.NDBPS;
  return static_cast<int>(nsym * mcs.NDBPS - b);
}

int wlanBCCGetSymbolCount(int psduBytes, MCSParameter mcs) {
  PXG_ASSERT(mcs.NDBPS > 0);
  const long long b = 8LL * (psduBytes > 0 ? psduBytes : 0) + 22;
  // Divides without remainder because the padding fills the last symbol: (822 + 18) / 24 = 35.
  // Both functions must keep the same formula for b.
  return static_cast<int>((b + wlanBCCGetNumPadBits(psduBytes, mcs)) / mcs.NDBPS);
}

BitVector wlanLSIGToBits(WLAN_L_SIG word) {
  BitVector bits(24);
  for (int i = 0; i < 24; ++i) bits[i] = static_cast<uint8_t>((word >> i) & 1u);
  // The count includes bit 17 itself, so a word that already has even parity passes unchanged.
  // Word 1 has a single one and gets bit 17 set.
  if (bits.Ones() % 2 != 0) bits[17] ^= 1u;
  return bits;
}

WLAN_L_SIG wlanBitsToLSIG(BitVector bits) {
  PXG_ASSERT_MSG(bits.Size() == 24, "bits.Size() == 24");
  WLAN_L_SIG word = 0;
  for (int i = 0; i < 24; ++i) word |= static_cast<WLAN_L_SIG>(bits[i] & 1u) << i;
  // Parity is not checked here; the caller gets the word as received.
  return word;
}

namespace {
// The scrambler's first seven outputs on zero input are its state read
// through an invertible map, so every 7-bit pattern names exactly one seed.
constexpr std::array<uint8_t, 128> MakeDescrambleLut() {
  std::array<uint8_t, 128> lut{};
  for (unsigned seed = 0; seed < 128; ++seed) {
    unsigned state = seed;
    unsigned pattern = 0;
    for (int i = 0; i < 7; ++i) {
      const unsigned feedback = ((state >> 6) ^ (state >> 3)) & 1u;
      // The first output ends up as the most significant bit, and the lookup in wlanDescrambler
      // must read its bits in that order. Seed 127 yields 0000111, so entry 7 holds 127.
      pattern = (pattern << 1) | feedback;
      state = ((state << 1) | feedback) & 0x7Fu;
    }
    lut[pattern] = static_cast<uint8_t>(seed);
  }
  return lut;
}
}  // namespace

const std::array<uint8_t, 128> wlan80211a_DescrambleLUT = MakeDescrambleLut();

BitVector wlanDescrambler(BitVector bits, int& seed) {
  PXG_ASSERT_MSG(bits.Size() >= 7, "bits.Size() >= 7");
  // Works only if the first seven bits were zero before scrambling, since they then show the bare
  // scrambler sequence. An all-zero pattern gives seed 0, which leaves the bits unchanged.
  seed = wlan80211a_DescrambleLUT[bits.ToIntFromPos<unsigned>(0, 7)];
  return wlanScrambler(static_cast<uint8_t>(seed), std::move(bits));
}

uint8_t WLAN_DSSSDescrambler::Descramble(uint8_t bit) {
  const uint8_t in = bit & 1u;
  const uint8_t out = static_cast<uint8_t>(in ^ ((history_ >> 3) & 1u) ^ ((history_ >> 6) & 1u));
  // Stores the received bit, not the output, so after seven bits the starting state no longer
  // matters. One wrong received bit disturbs three outputs: its own and those 4 and 7 steps later.
  history_ = static_cast<uint8_t>((history_ << 1) | in);
  return out;
}

BitVector WLAN_DSSSDescrambler::Descramble(const BitVector& bits) {
  BitVector out(bits.Size());
  // History carries over between calls, so a stream may be fed in pieces.
  for (int i = 0; i < bits.Size(); ++i) out[i] = Descramble(bits[i]);
  return out;
}

BitVector wlanDSSS_Descramble(BitVector bits) {
  // A new object starts with zero history, so the first seven outputs are right only if the
  // sender's register also started at zero.
  WLAN_DSSSDescrambler d;
  return d.Descramble(bits);
}
