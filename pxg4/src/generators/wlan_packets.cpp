/*
 * Turns a payload into one finished WLAN packet of complex samples. A public create function
 * checks its configuration and timing, then fixed training pieces, BPSK signal symbols and the
 * coded data field are written at fixed offsets into one buffer, which is windowed at the end. The
 * timing functions come first because their symbol count, pad bits and sample total size the
 * buffer, fill the signal words and set the data loop's length. HT and VHT share one builder,
 * while non-HT has its own shorter one. Every stage must agree on the same MCS row, or the asserts
 * on coded size fail.
 */
#include "generators/wlan_packets.h"

#include <utility>
#include <vector>

#include "pxk/assert.h"

// Columns are modulation, code rate, streams, coded bits per carrier, data carriers, pilots, coded
// bits per symbol and data bits per symbol. The last two follow from the others: 64-QAM at 5/6
// gives 52 * 6 = 312 coded bits and 312 * 5 / 6 = 260 data bits.
const MCSParameter MCS_HT_20M[8] = {
    {WLAN_MOD_BPSK, WLAN_RATE_1_2, 1, 1, 52, 4, 52, 26},    {WLAN_MOD_QPSK, WLAN_RATE_1_2, 1, 2, 52, 4, 104, 52},
    {WLAN_MOD_QPSK, WLAN_RATE_3_4, 1, 2, 52, 4, 104, 78},   {WLAN_MOD_QAM16, WLAN_RATE_1_2, 1, 4, 52, 4, 208, 104},
    {WLAN_MOD_QAM16, WLAN_RATE_3_4, 1, 4, 52, 4, 208, 156}, {WLAN_MOD_QAM64, WLAN_RATE_2_3, 1, 6, 52, 4, 312, 208},
    {WLAN_MOD_QAM64, WLAN_RATE_3_4, 1, 6, 52, 4, 312, 234}, {WLAN_MOD_QAM64, WLAN_RATE_5_6, 1, 6, 52, 4, 312, 260},
};

// The first eight rows are copied from the HT table, so that table has to stay above this one in
// the file to be initialised first. The 256-QAM rows carry 52 * 8 = 416 coded bits; 3/4 of that is
// 312, while 5/6 would be 346.67.
const MCSParameter MCS_VHT_20M[10] = {
    MCS_HT_20M[0], MCS_HT_20M[1], MCS_HT_20M[2], MCS_HT_20M[3], MCS_HT_20M[4],
    MCS_HT_20M[5], MCS_HT_20M[6], MCS_HT_20M[7],
    {WLAN_MOD_QAM256, WLAN_RATE_3_4, 1, 8, 52, 4, 416, 312},
    {WLAN_MOD_QAM256, WLAN_RATE_5_6, 1, 8, 52, 4, 416, 346},
};

// Code 11 has no case of its own and lands in the default with the 24-bit row. An unknown code
// gets the same answer, so validity must be tested separately, as wlanNonHTCreateSignal does
// before it calls this.
MCSParameter wlanNonHTGetMCSInfo(int rateCode) {
  switch (rateCode) {
    case 15:
      return {WLAN_MOD_BPSK, WLAN_RATE_3_4, 1, 1, 48, 4, 48, 36};
    case 10:
      return {WLAN_MOD_QPSK, WLAN_RATE_1_2, 1, 2, 48, 4, 96, 48};
    case 14:
      return {WLAN_MOD_QPSK, WLAN_RATE_3_4, 1, 2, 48, 4, 96, 72};
    case 9:
      return {WLAN_MOD_QAM16, WLAN_RATE_1_2, 1, 4, 48, 4, 192, 96};
    case 13:
      return {WLAN_MOD_QAM16, WLAN_RATE_3_4, 1, 4, 48, 4, 192, 144};
    case 8:
      return {WLAN_MOD_QAM64, WLAN_RATE_2_3, 1, 6, 48, 4, 288, 192};
    case 12:
      return {WLAN_MOD_QAM64, WLAN_RATE_3_4, 1, 6, 48, 4, 288, 216};
    default:
      return {WLAN_MOD_BPSK, WLAN_RATE_1_2, 1, 1, 48, 4, 48, 24};
  }
}

namespace {

// Compares all eight columns, so a record with a single edited number no longer counts as the
// table's row.
bool SameRow(const MCSParameter& a, const MCSParameter& b) {
  return a.modulation == b.modulation && a.codeRate == b.codeRate && a.numSS == b.numSS && a.NBPSCS == b.NBPSCS &&
         a.NSD == b.NSD && a.NSP == b.NSP && a.NCBPS == b.NCBPS && a.NDBPS == b.NDBPS;
}

// Rounds up for a >= 0 and b > 0, for example (7 + 3) / 4 = 2. The 64-bit arguments leave room for
// products such as 9 * nsym.
int CeilDiv(long long a, long long b) { return static_cast<int>((a + b - 1) / b); }

// Payload bytes after padding to whole bytes.
int PaddedBytes(const BitVector& payload) { return (payload.Size() + 7) / 8; }

}  // namespace

// The constant part is the preamble and L-SIG: 20 us, or 400 samples at 20 samples per us. Each
// data symbol adds 4 us and 80 samples, so 10 symbols give 60 us and 1200 samples.
WLANPacketTiming wlanNonHTTiming(int bytes, const MCSParameter& mcs) {
  WLANPacketTiming t;
  t.bytes = bytes;
  t.nsym = wlanBCCGetSymbolCount(bytes, mcs);
  t.npad = wlanBCCGetNumPadBits(bytes, mcs);
  t.txtimeUs = 20 + 4 * t.nsym;
  t.lsigLength = bytes;
  t.samples = 400 + 80LL * t.nsym;
  return t;
}

// The fixed part before the data is 36 us (720 samples) for HT and 40 us (800 samples) for VHT.
// Here txtimeUs may be rounded up while samples stays exact, so neither can be derived from the
// other when the guard interval is short.
WLANPacketTiming wlanHTVHTTiming(int bytes, const MCSParameter& mcs, bool shortGI, bool vht) {
  WLANPacketTiming t;
  t.bytes = bytes;
  t.nsym = wlanBCCGetSymbolCount(bytes, mcs);
  t.npad = wlanBCCGetNumPadBits(bytes, mcs);
  const int t0 = vht ? 40 : 36;
  // A short-GI symbol lasts 3.6 us, and the data time is rounded up to a multiple of 4 us. Nine
  // symbols give ceil(81 / 10) = 9 units, so an HT packet takes 36 + 36 = 72 us although its
  // samples cover 68.4 us.
  t.txtimeUs = shortGI ? t0 + 4 * CeilDiv(9LL * t.nsym, 10) : t0 + 4 * t.nsym;
  // Makes a legacy receiver, which reads 6 Mb/s, compute the same duration: three bytes per 4 us
  // symbol after the first 20 us, less three for SERVICE and tail. With 72 us this is 3 * 13 - 3 =
  // 36 bytes, which need 310 bits, or 13 symbols of 24 bits.
  t.lsigLength = 3 * CeilDiv(t.txtimeUs - 20, 4) - 3;
  t.samples = (vht ? 800 : 720) + (shortGI ? 72LL : 80LL) * t.nsym;
  return t;
}

// RATE fills bits 0 to 3, LENGTH bits 5 to 16, and bit 4 and the tail from bit 18 stay zero. A
// length above 12 bits loses its upper part here, so limits have to be checked beforehand.
WLAN_L_SIG wlanMakeLSIG(int rateCode, int length) {
  WLAN_L_SIG w = (static_cast<uint32_t>(rateCode) & 0xFu) | ((static_cast<uint32_t>(length) & 0xFFFu) << 5);
  // Even parity over bits 0 to 16. Rate 12 has two ones and length 100 has three, so the sum is
  // odd and bit 17 is set.
  if (__builtin_popcount(w & 0x1FFFFu) % 2 != 0) w |= 1u << 17;
  return w;
}

void wlanMakeHTSIG(const WLAN_HT_TxCfg& cfg, int bytes, WLAN_HT_SIG1* sig1, WLAN_HT_SIG2* sig2) {
  WLAN_HT_SIG1 s1 = (static_cast<uint32_t>(cfg.mcs) & 0x7Fu) | ((cfg.bandwidth == WLAN_BW_40MHZ ? 1u : 0u) << 7) |
                    ((static_cast<uint32_t>(bytes) & 0xFFFFu) << 8);
  // Smoothing, not sounding and the reserved bit are ones; aggregation,
  // STBC, FEC (BCC) and extension streams zero.
  WLAN_HT_SIG2 s2 = 0x7u | ((cfg.shortGI ? 1u : 0u) << 7);
  // The CRC is taken while bits 10 and up of s2 are still zero. Any new flag has to be set before
  // this line, or the CRC will not cover it.
  s2 |= static_cast<uint32_t>(wlanHTCRCGenerate(s1, s2)) << 10;
  *sig1 = s1;
  *sig2 = s2;
}

// Unlike the HT words, these depend on the symbol count, so the timing must be known before they
// are made.
void wlanMakeVHTSIGA(const WLAN_VHT_TxCfg& cfg, int nsym, WLAN_VHT_SIG_A1* a1, WLAN_VHT_SIG_A2* a2) {
  WLAN_VHT_SIG_A1 s1 = (cfg.bandwidth == WLAN_BW_40MHZ ? 1u : 0u) | (1u << 2) |
                       ((static_cast<uint32_t>(cfg.groupId) & 0x3Fu) << 4) |
                       ((static_cast<uint32_t>(cfg.partialAid) & 0x1FFu) << 13) | (1u << 23);
  // Bit 1 resolves an ambiguity of short GI: 9 and 10 symbols both round to 9 units of 4 us and so
  // give the same L-SIG LENGTH. It is set for 9, 19, 29 and so on, which lets a receiver drop the
  // extra symbol.
  WLAN_VHT_SIG_A2 s2 = (cfg.shortGI ? 1u : 0u) | ((cfg.shortGI && nsym % 10 == 9) ? 2u : 0u) |
                       ((static_cast<uint32_t>(cfg.mcs) & 0xFu) << 4) | (1u << 9);
  s2 |= static_cast<uint32_t>(wlanVHTSIGACRCGenerate(s1, s2)) << 10;
  *a1 = s1;
  *a2 = s2;
}

WLAN_VHT_SIG_B wlanMakeVHTSIGB(int bytes) {
  // The length counts units of four bytes, rounded up: 1000 bytes give 250 and 1001 give 251. Bits
  // 20 to 25 stay zero and act as the encoder's tail.
  const uint32_t length = static_cast<uint32_t>(CeilDiv(bytes, 4)) & 0x1FFFFu;
  return length | (0x7u << 17);
}

namespace {

constexpr int kN = 64;

enum class Format { NonHT, HT, VHT };

// A null control means the build cannot be stopped.
bool Cancelled(const BuildControl* control) { return control && control->Cancelled(); }

// The 64 samples of a centred symbol, with a cp-sample prefix, at out.
void EmitSymbol(DSP::FFT_32fc& fft, const c32* centred, int cp, c32* scratch, c32* out) {
  wlanSymbolToTime(fft, centred, scratch);
  // The prefix repeats the end of the symbol, samples 48 to 63 for cp = 16, so the signal runs on
  // without a break into sample 0. scratch needs 64 samples and out needs cp + 64.
  DSP::Copy(scratch + kN - cp, out, cp);
  DSP::Copy(scratch, out + cp, kN);
}

// BPSK signal symbols of 24 bits each (48 coded bits, non-HT interleaving,
// pilots +1), rotated by +90 degrees where `rotate` says so.
void SignalSymbols(DSP::FFT_32fc& fft, const BitVector& bits, const std::vector<bool>& rotate, c32* out) {
  ConvolutionalEncoder712 enc = wlanGetBCCEncoder(WLAN_RATE_1_2);
  // The whole bit string is encoded in one run, so the encoder's state carries over from the first
  // signal symbol to the second.
  const BitVector coded = enc.Encode(bits);
  const int symbols = coded.Size() / 48;
  PXG_ASSERT(static_cast<int>(rotate.size()) == symbols);
  DSP::Vec<float> pilots(4);
  DSP::Set(pilots.ptr(), 1.0f, 4);
  DSP::Vec<c32> t(kN);
  for (int s = 0; s < symbols; ++s) {
    BitVector block(48);
    for (int i = 0; i < 48; ++i) block[i] = coded[48 * s + i];
    DSP::Vec<c32> data = wlanMap(wlanNonHTInterleave(block, 1), WLAN_MOD_BPSK);
    // Turns +1 and -1 into +i and -i, which is how receivers tell the formats apart. It comes
    // before the pilots are added, so they stay unrotated.
    if (rotate[static_cast<std::size_t>(s)]) DSP::MulC(data.ptr(), c32(0.0f, 1.0f), data.ptr(), data.Size());
    const DSP::Vec<c32> f = wlanNonHTBuildSymbol(data, pilots);
    EmitSymbol(fft, f.ptr(), 16, t.ptr(), out + 80 * s);
  }
}

// VHT-SIG-B: 26 bits, 52 coded bits, HT interleaving, pilots 1, 1, 1, -1.
void SigBSymbol(DSP::FFT_32fc& fft, WLAN_VHT_SIG_B word, c32* out) {
  BitVector bits(26);
  for (int i = 0; i < 26; ++i) bits[i] = static_cast<uint8_t>((word >> i) & 1u);
  ConvolutionalEncoder712 enc = wlanGetBCCEncoder(WLAN_RATE_1_2);
  const DSP::Vec<c32> data = wlanMap(wlanHT20Interleave(enc.Encode(bits), 1), WLAN_MOD_BPSK);
  const DSP::Vec<c32> f = wlanHT20BuildSymbol(data, wlanHT20GetPilots(0));
  DSP::Vec<c32> t(kN);
  EmitSymbol(fft, f.ptr(), 16, t.ptr(), out);
}

// Sends the low 24 bits of each word least significant bit first, a before b, which matches the
// bit numbering used by the word builders.
BitVector WordBits(uint32_t a, uint32_t b) {
  BitVector bits(48);
  for (int i = 0; i < 24; ++i) {
    bits[i] = static_cast<uint8_t>((a >> i) & 1u);
    bits[24 + i] = static_cast<uint8_t>((b >> i) & 1u);
  }
  return bits;
}

// The data field's bits before coding: SERVICE, payload, pad and tail,
// scrambled with the tail set back to zero.
BitVector DataFieldBits(const BitVector& payload, int bytes, int npad, Format format, uint8_t serviceCrc,
                        bool scramble, uint8_t seed) {
  // The total has to be a whole number of symbols. For 100 bytes at 216 data bits per symbol, 16 +
  // 800 + 6 = 822 bits need 42 pad bits to reach 4 * 216 = 864.
  const int total = 16 + 8 * bytes + npad + 6;
  BitVector field(total);
  if (format == Format::VHT)
    for (int i = 0; i < 8; ++i) field[8 + i] = static_cast<uint8_t>((serviceCrc >> i) & 1u);
  const int n = payload.Size();
  // Bits past the payload's end, up to the whole byte, are not written and rely on the new vector
  // being zero.
  for (int i = 0; i < n; ++i) field[16 + i] = payload[i] & 1u;
  if (!scramble) return field;
  field = wlanScrambler(seed, std::move(field));
  // VHT puts the tail after the padding, at the very end; the other formats put it directly after
  // the payload with the padding behind it. For 100 non-HT bytes it starts at bit 816.
  const int tail = format == Format::VHT ? total - 6 : 16 + 8 * bytes;
  // Scrambling has changed the six tail zeros, and they are needed to bring the encoder back to
  // its zero state.
  for (int i = 0; i < 6; ++i) field[tail + i] = 0;
  return field;
}

// Data symbols into out: per symbol one block of coded bits interleaved,
// mapped, assembled with its pilots, transformed and prefixed, all in
// buffers made once for the field. False when the run was stopped.
bool DataSymbols(DSP::FFT_32fc& fft, const BitVector& field, const MCSParameter& mcs, bool interleave, Format format,
                 bool shortGI, int nsym, const BuildControl* control, c32* out) {
  ConvolutionalEncoder712 enc = wlanGetBCCEncoder(static_cast<WLANCodeRate>(mcs.codeRate));
  const BitVector coded = enc.Encode(field);
  // The symbol loop reads nsym blocks straight from the coded data, so a shorter result would be
  // read past its end.
  PXG_ASSERT(coded.Size() == nsym * mcs.NCBPS);
  if (Cancelled(control)) return false;

  const bool nonHT = format == Format::NonHT;
  const int ncbps = mcs.NCBPS;
  const int nsd = nonHT ? 48 : 52;
  PXG_ASSERT(ncbps == nsd * mcs.NBPSCS);
  // Where each coded bit of a symbol goes: the interleaver run on the bit
  // planes of the indices 0 .. NCBPS-1 tells which index lands where.
  std::vector<int> perm(static_cast<std::size_t>(ncbps));
  // from[j] collects, one binary digit per pass, the input index that ends up at output j. For 48
  // bits, planes 0 to 5 are enough because 1 << 6 exceeds 47.
  std::vector<int> from(static_cast<std::size_t>(ncbps), 0);
  for (int plane = 0; interleave && (1 << plane) < ncbps; ++plane) {
    BitVector v(ncbps);
    for (int k = 0; k < ncbps; ++k) v[k] = static_cast<uint8_t>((k >> plane) & 1);
    const BitVector moved = nonHT ? wlanNonHTInterleave(v, mcs.NBPSCS) : wlanHT20Interleave(v, mcs.NBPSCS);
    for (int j = 0; j < ncbps; ++j) from[static_cast<std::size_t>(j)] |= moved[j] << plane;
  }
  // Inverts the table: if output 3 holds input 1, then perm[1] = 3. Without interleaving the
  // mapping is the identity.
  for (int j = 0; j < ncbps; ++j)
    perm[static_cast<std::size_t>(interleave ? from[static_cast<std::size_t>(j)] : j)] = j;
  const std::array<int32_t, 64>& dataMask = nonHT ? wlanNonHTDataMask : wlanHT20DataMask;
  const std::array<int32_t, 64>& pilotMask = nonHT ? wlanNonHTPilotMask : wlanHT20PilotMask;
  std::vector<int> dataPos, pilotPos;
  // Lists carrier positions in ascending order of the centred spectrum, so the d-th mapped value
  // goes to the d-th data carrier. The masks must yield nsd data and four pilot positions.
  for (int i = 0; i < kN; ++i) {
    if (dataMask[static_cast<std::size_t>(i)]) dataPos.push_back(i);
    if (pilotMask[static_cast<std::size_t>(i)]) pilotPos.push_back(i);
  }
  // The pilot polarity sequence also counts the signal symbols before the data: L-SIG alone for
  // non-HT, two more for HT-SIG, and a further one for VHT-SIG-B. HT symbol 124 thus wraps to
  // entry (124 + 3) % 127 = 0.
  const int polarityOffset = nonHT ? 1 : (format == Format::HT ? 3 : 4);
  const int cp = shortGI ? 8 : 16;
  const int step = kN + cp;

  std::vector<uint8_t> bits(static_cast<std::size_t>(ncbps));
  std::vector<c32> values(static_cast<std::size_t>(nsd));
  DSP::Vec<c32> freq(kN), time(kN);
  // Clearing once is enough, since each symbol overwrites the same data and pilot carriers and the
  // unused ones stay zero.
  DSP::Zero(freq.ptr(), kN);
  const uint8_t* src = coded.data();
  for (int n = 0; n < nsym; ++n) {
    // Asks on symbols 255, 511 and so on, which bounds the wait for a stop without a call per
    // symbol.
    if ((n & 255) == 255 && Cancelled(control)) return false;
    const uint8_t* block = src + static_cast<std::size_t>(n) * ncbps;
    for (int k = 0; k < ncbps; ++k) bits[static_cast<std::size_t>(perm[static_cast<std::size_t>(k)])] = block[k];
    wlanMapInto(bits.data(), nsd, static_cast<WLANModType>(mcs.modulation), values.data());
    for (int d = 0; d < nsd; ++d) freq[dataPos[static_cast<std::size_t>(d)]] = values[static_cast<std::size_t>(d)];
    const float polarity = wlanNonHTPilotSeq[static_cast<std::size_t>((n + polarityOffset) % 127)];
    for (int m = 0; m < 4; ++m) {
      // Non-HT pilots take fixed signs from the mask. HT and VHT pilots step through the table by
      // one entry per symbol, so pilot 3 uses entry 3 in symbol 0 and entry 0 in symbol 1.
      const float v = nonHT ? static_cast<float>(pilotMask[static_cast<std::size_t>(pilotPos[static_cast<std::size_t>(m)])])
                            : wlanHT20PilotTable[0][(n + m) % 4];
      freq[pilotPos[static_cast<std::size_t>(m)]] = c32(v * polarity, 0.0f);
    }
    EmitSymbol(fft, freq.ptr(), cp, time.ptr(), out + static_cast<std::size_t>(n) * step);
  }
  return true;
}

// Copies the whole piece with no bounds check; at plus its size has to lie inside the packet.
void Put(DSP::Vec<c32>& packet, int at, const DSP::Vec<c32>& piece) { DSP::Copy(piece.ptr(), packet.ptr() + at, piece.Size()); }

// Returns false so that a check can report and return in one expression. With no status the reason
// is dropped.
bool Fail(WLANBuildStatus* status, const QString& why) {
  if (status) status->error = why;
  return false;
}

// Checks the scrambler seed; a zero state leaves the data as it is.
void CheckSeed(bool scramble, uint8_t seed, WLANBuildStatus* status) {
  // Only the low seven bits count, so 128 warns just as 0 does. The build still goes on.
  if (scramble && (seed & 0x7Fu) == 0 && status)
    status->warning = QStringLiteral("Scrambler seed is 0 (mod 128): the data field is sent unscrambled");
}

// Must run before the packet is allocated, since t.samples grows with the payload. Both limits
// meet at the same point: 4095 bytes at 6 Mb/s need 1366 symbols, and 20 + 4 * 1366 = 5484 us,
// which still passes.
bool CheckTiming(const WLANPacketTiming& t, WLANBuildStatus* status) {
  if (t.lsigLength > 4095)
    return Fail(status, QStringLiteral("L-SIG LENGTH %1 exceeds 4095: use fewer bytes or a higher rate").arg(t.lsigLength));
  if (t.txtimeUs > kWlanMaxPpduMicroseconds)
    return Fail(status,
                QStringLiteral("Packet of %1 us exceeds the longest packet of %2 us: use fewer bytes or a higher rate")
                    .arg(t.txtimeUs)
                    .arg(kWlanMaxPpduMicroseconds));
  return true;
}

DSP::Vec<c32> CancelledResult(WLANBuildStatus* status) {
  if (status) status->cancelled = true;
  return DSP::Vec<c32>();
}

// HT-mixed or VHT packet (after the checks).
DSP::Vec<c32> BuildHTVHT(Format format, const MCSParameter& row, bool shortGI, bool interleave,
                         bool scramble, uint8_t seed, int windowLength, const WLAN_HT_TxCfg* ht,
                         const WLAN_VHT_TxCfg* vht, BitVector payload, const BuildControl* control,
                         WLANBuildStatus* status) {
  // Exactly one of ht and vht is used, chosen by format, and that one must not be null.
  const bool isVht = format == Format::VHT;
  const int bytes = PaddedBytes(payload);
  const WLANPacketTiming t = wlanHTVHTTiming(bytes, row, shortGI, isVht);
  DSP::Vec<c32> packet(static_cast<int>(t.samples));
  DSP::FFT_32fc fft(6, DSP::FFT_DIV_INV_BY_N, DSP::AlgHintAccurate);
  Put(packet, 0, wlanLSTF20MHz());
  Put(packet, 160, wlanLLTF20MHz());
  // RATE 11 is sent whatever the real MCS is, because legacy receivers only use this symbol to
  // learn how long the channel is busy.
  SignalSymbols(fft, wlanLSIGToBits(wlanMakeLSIG(11, t.lsigLength)), {false}, packet.ptr() + 320);
  // Running write offset. It has to reach 720 for HT and 800 for VHT, the constants in
  // wlanHTVHTTiming, or the data would overrun the buffer.
  int at = 400;
  uint8_t serviceCrc = 0;
  if (!isVht) {
    WLAN_HT_SIG1 s1;
    WLAN_HT_SIG2 s2;
    wlanMakeHTSIG(*ht, bytes, &s1, &s2);
    SignalSymbols(fft, WordBits(s1, s2), {true, true}, packet.ptr() + at);
    at += 160;
    Put(packet, at, wlanHTLSTF20MHz());
    Put(packet, at + 80, wlanHTLLTF20MHz());
    at += 160;
  } else {
    WLAN_VHT_SIG_A1 a1;
    WLAN_VHT_SIG_A2 a2;
    wlanMakeVHTSIGA(*vht, t.nsym, &a1, &a2);
    SignalSymbols(fft, WordBits(a1, a2), {false, true}, packet.ptr() + at);
    at += 160;
    Put(packet, at, wlanVHTSTF20MHz());
    Put(packet, at + 80, wlanVHTLTF20MHz());
    at += 160;
    // SIG-B has to exist before the data bits, because its CRC travels in the SERVICE field.
    const WLAN_VHT_SIG_B sigB = wlanMakeVHTSIGB(bytes);
    SigBSymbol(fft, sigB, packet.ptr() + at);
    serviceCrc = wlanVHTCRCSIGBGenerate(sigB, vht->bandwidth);
    at += 80;
  }
  if (Cancelled(control)) return CancelledResult(status);
  const BitVector field = DataFieldBits(payload, bytes, t.npad, format, serviceCrc, scramble, seed);
  // The field now holds its own copy of the bits, so the payload is let go before coding needs
  // more memory.
  payload = BitVector();
  if (!DataSymbols(fft, field, row, interleave, format, shortGI, t.nsym, control, packet.ptr() + at))
    return CancelledResult(status);
  if (Cancelled(control)) return CancelledResult(status);
  // The 9 or 10 counts the 80-sample units before the data: 720 / 80 and 800 / 80.
  return wlanWindowWaveform(std::move(packet), kN, isVht ? 10 : 9, t.nsym, shortGI, windowLength);
}

}  // namespace

DSP::Vec<c32> wlanNonHTCreateSignal(WLAN_NonHT_TxCfg cfg, BitVector payload, WLANBuildStatus* status,
                                    const BuildControl* control) {
  // This test comes before the row comparison, since an unknown code would otherwise match the 6
  // Mb/s row.
  if (!wlanNonHTIsValidRateBits(cfg.rateCode)) {
    Fail(status, QStringLiteral("RATE code %1 is not one of the eight rates").arg(cfg.rateCode));
    return DSP::Vec<c32>();
  }
  // L-SIG announces the rate code while cfg.mcs drives the coding. If they differed, the packet
  // would announce a rate it does not use.
  if (!SameRow(cfg.mcs, wlanNonHTGetMCSInfo(cfg.rateCode))) {
    Fail(status, QStringLiteral("Modulation and coding do not match RATE code %1").arg(cfg.rateCode));
    return DSP::Vec<c32>();
  }
  const int bytes = PaddedBytes(payload);
  const WLANPacketTiming t = wlanNonHTTiming(bytes, cfg.mcs);
  if (!CheckTiming(t, status)) return DSP::Vec<c32>();
  CheckSeed(cfg.scramble, cfg.scramblerSeed, status);

  DSP::Vec<c32> packet(static_cast<int>(t.samples));
  DSP::FFT_32fc fft(6, DSP::FFT_DIV_INV_BY_N, DSP::AlgHintAccurate);
  Put(packet, 0, wlanLSTF20MHz());
  Put(packet, 160, wlanLLTF20MHz());
  SignalSymbols(fft, wlanLSIGToBits(wlanMakeLSIG(cfg.rateCode, bytes)), {false}, packet.ptr() + 320);
  if (Cancelled(control)) return CancelledResult(status);
  const BitVector field = DataFieldBits(payload, bytes, t.npad, Format::NonHT, 0, cfg.scramble, cfg.scramblerSeed);
  payload = BitVector();
  if (!DataSymbols(fft, field, cfg.mcs, cfg.interleave, Format::NonHT, false, t.nsym, control, packet.ptr() + 400))
    return CancelledResult(status);
  if (Cancelled(control)) return CancelledResult(status);
  return wlanWindowWaveform(std::move(packet), kN, 5, t.nsym, false, cfg.windowLength);
}

DSP::Vec<c32> wlanHTCreateSignal(WLAN_HT_TxCfg cfg, BitVector payload, WLANBuildStatus* status,
                                 const BuildControl* control) {
  if (cfg.mcs < 0 || cfg.mcs > 7) {
    Fail(status, QStringLiteral("HT MCS %1 is outside 0 .. 7").arg(cfg.mcs));
    return DSP::Vec<c32>();
  }
  if (cfg.bandwidth != WLAN_BW_20MHZ) {
    Fail(status, QStringLiteral("Only 20 MHz HT packets can be built; 40 MHz is not available"));
    return DSP::Vec<c32>();
  }
  const MCSParameter& row = MCS_HT_20M[cfg.mcs];
  const int bytes = PaddedBytes(payload);
  // HT-SIG has 16 bits for the length and would keep only the lower part.
  if (bytes > 0xFFFF) {
    Fail(status, QStringLiteral("HT payload of %1 bytes exceeds 65535").arg(bytes));
    return DSP::Vec<c32>();
  }
  if (!CheckTiming(wlanHTVHTTiming(bytes, row, cfg.shortGI, false), status)) return DSP::Vec<c32>();
  CheckSeed(cfg.scramble, cfg.scramblerSeed, status);
  return BuildHTVHT(Format::HT, row, cfg.shortGI, cfg.interleave, cfg.scramble, cfg.scramblerSeed,
                    cfg.windowLength, &cfg, nullptr, std::move(payload), control, status);
}

DSP::Vec<c32> wlanVHTCreateSignal(WLAN_VHT_TxCfg cfg, BitVector payload, WLANBuildStatus* status,
                                  const BuildControl* control) {
  // Row 9 has no whole number of data bits per symbol at 20 MHz.
  if (cfg.mcs < 0 || cfg.mcs > 8) {
    Fail(status, QStringLiteral("VHT MCS %1 is outside 0 .. 8").arg(cfg.mcs));
    return DSP::Vec<c32>();
  }
  if (cfg.bandwidth != WLAN_BW_20MHZ) {
    Fail(status, QStringLiteral("Only 20 MHz VHT packets can be built; 40 MHz is not available"));
    return DSP::Vec<c32>();
  }
  const MCSParameter& row = MCS_VHT_20M[cfg.mcs];
  const int bytes = PaddedBytes(payload);
  // The time limit also bounds the SIG-B length: at most 1512 short-GI symbols of 312 bits fit,
  // about 59000 bytes, far below its 17-bit field.
  if (!CheckTiming(wlanHTVHTTiming(bytes, row, cfg.shortGI, true), status)) return DSP::Vec<c32>();
  CheckSeed(cfg.scramble, cfg.scramblerSeed, status);
  return BuildHTVHT(Format::VHT, row, cfg.shortGI, cfg.interleave, cfg.scramble, cfg.scramblerSeed,
                    cfg.windowLength, nullptr, &cfg, std::move(payload), control, status);
}

DSP::Vec<c32> wlanHECreateSignal(WLAN_HE_TxCfg, BitVector) { return DSP::Vec<c32>(); }

namespace wlan_detail {
DSP::Vec<c32> BuildHTPacket(const WLAN_HT_TxCfg& cfg, BitVector payload, const BuildControl* control) {
  // A bad MCS is a programming error here, not a reported refusal. No status is passed on, so a
  // cancelled build shows only as an empty vector, and cfg.bandwidth has to be 20 MHz because the
  // samples are.
  PXG_ASSERT(cfg.mcs >= 0 && cfg.mcs <= 7);
  return BuildHTVHT(Format::HT, MCS_HT_20M[cfg.mcs], cfg.shortGI, cfg.interleave, cfg.scramble,
                    cfg.scramblerSeed, cfg.windowLength, &cfg, nullptr, std::move(payload), control, nullptr);
}
}  // namespace wlan_detail
