/*
 * Builds the bit-level pieces of a Bluetooth basic-rate packet and modulates a fixed GFSK test
 * burst. The parity functions share one shift-register division and differ in degree, polynomial
 * and preset. The sync word comes from extending a LAP to 30 bits, scrambling them, adding 34
 * parity bits and scrambling the whole again. The burst takes a separate path: PRBS bits and a
 * repeated 01 pattern are joined, turned into frequency pulses, filtered and summed up to a phase.
 * One PRBS state runs through it, so the access bits must be drawn before the payload bits.
 */
#include "generators/bluetooth_br.h"

#include <cmath>
#include <complex>

#include "dsp/dsp.h"
#include "dsp/dsp_filters.h"
#include "dsp/pulse_shaping.h"
#include "pxk/assert.h"

namespace {

// Parity of D^r m(D) mod g(D): g's coefficients below D^r in gLow, the
// message's highest power first.
BtBitVec Remainder(const BtBitVec& bits, int r, std::uint64_t gLow, std::uint64_t init = 0) {
  // r must lie in 1..63 so that this shift and the one by r - 1 stay inside 64 bits; the largest
  // degree used here is 34.
  const std::uint64_t mask = (std::uint64_t{1} << r) - 1;
  std::uint64_t reg = init & mask;
  for (std::uint8_t b : bits) {
    // Feeding the message in at the top of the register multiplies it by D^r on the way, so no
    // zero bits need to be appended. With r = 3, gLow = 3 and the bits 1000, the register goes 3,
    // 6, 7, 5 and the parity is 101.
    const std::uint64_t f = ((reg >> (r - 1)) & 1u) ^ (b & 1u);
    reg = (reg << 1) & mask;
    if (f) reg ^= gLow & mask;
  }
  BtBitVec out;
  out.reserve(static_cast<std::size_t>(r));
  for (int k = r - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>((reg >> k) & 1u));
  return out;
}

// p_i of the sync-word sequence.
std::uint8_t SyncPN(int i) { return static_cast<std::uint8_t>((kBtSyncPN >> (63 - i)) & 1u); }

}  // namespace

BtBitVec BtXor(const BtBitVec& left, const BtBitVec& right) {
  PXG_ASSERT_MSG(left.size() == right.size(), "left.size() == right.size()");
  BtBitVec out(left.size());
  for (std::size_t i = 0; i < left.size(); ++i) out[i] = static_cast<std::uint8_t>(left[i] ^ right[i]);
  return out;
}

// The bit given out is the one fed back, not the one shifted out: state 2 yields 0, 0, 1 and
// becomes 17. State 0 would stay 0 and yield zeros for ever.
void genPrbs9(BtBitVec& bits, unsigned& state) {
  for (std::uint8_t& bit : bits) {
    const unsigned b = ((state >> 8) ^ (state >> 3)) & 1u;
    state = ((state << 1) | b) & 0x1FFu;
    bit = static_cast<std::uint8_t>(b);
  }
}

// in and out must be different vectors, because out is emptied before in is read.
void fec13(const BtBitVec& in, BtBitVec& out) {
  out.clear();
  out.reserve(in.size() * 3);
  for (std::uint8_t b : in) out.insert(out.end(), 3, b);
}

BtBitVec IntToBits(std::uint64_t value, int n) {
  BtBitVec out;
  for (int i = 0; i < n && i < 64; ++i) out.push_back(static_cast<std::uint8_t>((value >> i) & 1u));
  return out;
}

BtBitVec HexToBits(const std::string& hex) {
  BtBitVec out;
  out.reserve(hex.size() * 4);
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      return {};
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>((v >> k) & 1));
  }
  return out;
}

namespace Bt {

void AppendAccessBarker(BtBitVec& bits) {
  if (bits.empty()) return;
  const std::uint8_t x = bits.back() & 1u;
  const std::uint8_t y = static_cast<std::uint8_t>(x ^ 1u);
  bits.insert(bits.end(), {x, x, y, y, x, y});
}

void AddAccessCodePreambles(BtBitVec& bits) {
  if (bits.empty()) return;
  // Each pattern carries the alternation on across its join: a first bit 1 gives 1010 1, a last
  // bit 1 gives 1 0101.
  const BtBitVec front = bits.front() ? BtBitVec{1, 0, 1, 0} : BtBitVec{0, 1, 0, 1};
  const BtBitVec back = bits.back() ? BtBitVec{0, 1, 0, 1} : BtBitVec{1, 0, 1, 0};
  bits.insert(bits.begin(), front.begin(), front.end());
  bits.insert(bits.end(), back.begin(), back.end());
}

BtBitVec BCH74(const BtBitVec& bits) { return Remainder(bits, 3, 0x3u); }
BtBitVec BCH6330(const BtBitVec& bits) { return Remainder(bits, 33, 0x17CD0EB67ull); }
BtBitVec BCH6430(const BtBitVec& bits) { return Remainder(bits, 34, 0x585713DA9ull); }

BtBitVec CalculateHec(const BtBitVec& bits, std::uint8_t init) { return Remainder(bits, 8, 0xA7u, init); }

BtBitVec BasicPayloadCRC16(const BtBitVec& bits, std::uint8_t init) { return Remainder(bits, 16, 0x1021u, init); }

BtBitVec GetBasicRateHeader(std::uint8_t hecInit) {
  BtBitVec header = {1, 0, 0, 0, 0, 1, 0, 0, 0, 1};
  const BtBitVec hec = CalculateHec(header, hecInit);
  header.insert(header.end(), hec.begin(), hec.end());
  return header;
}

BtBitVec GetBasicSyncWord(std::uint32_t lap) {
  // x0..x29: the LAP least significant bit first, then its Barker bits;
  // scrambled with p34..p63 before encoding.
  BtBitVec x = IntToBits(lap & 0xFFFFFFu, 24);
  // The six bits depend on the LAP's top bit x23: 001101 after a 0, 110010 after a 1.
  AppendAccessBarker(x);
  BtBitVec xt(30);
  for (int i = 0; i < 30; ++i) xt[i] = static_cast<std::uint8_t>(x[i] ^ SyncPN(34 + i));
  // x~(D) = sum x~_i D^i: the encoder takes its highest power (x~29) first
  // and returns c~33 .. c~0.
  const BtBitVec high(xt.rbegin(), xt.rend());
  const BtBitVec parity = BCH6430(high);
  BtBitVec s(64);
  // parity[0] is the coefficient of D^33, so the index is turned round to put c~0 at s0.
  for (int i = 0; i < 34; ++i) s[i] = parity[33 - i];
  for (int i = 0; i < 30; ++i) s[34 + i] = xt[i];
  // Bits 34 to 63 meet the same PN bits a second time, which restores x; the parity bits are
  // scrambled only here.
  for (int i = 0; i < 64; ++i) s[i] = static_cast<std::uint8_t>(s[i] ^ SyncPN(i));
  return s;
}

// The last bit used lands in bit 0, so a short vector such as 101 gives 5; bits after the 64th are
// ignored.
std::uint64_t SyncWordValue(const BtBitVec& syncWord) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < syncWord.size() && i < 64; ++i) v = (v << 1) | (syncWord[i] & 1u);
  return v;
}

}  // namespace Bt

BtBitVec BtTestBurstBits(unsigned* stateAfter) {
  unsigned state = 2;
  BtBitVec access(64);
  genPrbs9(access, state);
  Bt::AddAccessCodePreambles(access);
  BtBitVec header;
  for (int i = 0; i < 9; ++i) header.insert(header.end(), {0, 1});
  BtBitVec coded;
  fec13(header, coded);
  BtBitVec payload(216);
  genPrbs9(payload, state);
  BtBitVec bits = access;
  bits.insert(bits.end(), coded.begin(), coded.end());
  bits.insert(bits.end(), payload.begin(), payload.end());
  if (stateAfter) *stateAfter = state;
  return bits;
}

std::vector<c32> BtTestBurst() {
  constexpr int kTaps = 33;
  float taps[kTaps];
  DSP::GetGaussianFilter_32f(taps, kTaps, 0.5, kBtSamplesPerBit);
  DSP::NormalizeFilter_32f(taps, kTaps);
  DSP::MulC(taps, static_cast<float>(kBtSamplesPerBit), taps, kTaps);

  // One impulse per bit; with taps summing to 4 each bit turns the phase by
  // 2 pi x 4 x h / 8 = pi h.
  const BtBitVec bits = BtTestBurstBits();
  const int n = static_cast<int>(bits.size()) * kBtSamplesPerBit;
  const float step = static_cast<float>(kBtBasicRateModIndex / 8.0);
  std::vector<float> pulses(static_cast<std::size_t>(n), 0.0f);
  for (std::size_t i = 0; i < bits.size(); ++i) pulses[i * kBtSamplesPerBit] = bits[i] ? step : -step;
  // 342 bits give 1368 samples, and the filter's tail of 32 makes 1400.
  const int m = n + kTaps - 1;
  std::vector<float> v(static_cast<std::size_t>(m));
  DSP::Convolve_32f(pulses.data(), n, taps, kTaps, v.data());
  constexpr float kTwoPi = 6.2831855f;
  DSP::MulC(v.data(), kTwoPi, v.data(), m);
  std::vector<float> s(static_cast<std::size_t>(m)), c(static_cast<std::size_t>(m));
  DSP::SinCos(v.data(), s.data(), c.data(), m);

  std::vector<c32> out(static_cast<std::size_t>(std::max(m, kBtBurstBlock)), c32(0.0f, 0.0f));
  std::complex<double> acc(1.0, 0.0);
  for (int k = 0; k < m; ++k) {
    // Each value is a phase step, so multiplying the phasors adds the steps up. Dividing by the
    // magnitude keeps rounding from building up in the envelope.
    acc *= std::complex<double>(c[k], s[k]);
    acc /= std::abs(acc);
    out[k] = c32(static_cast<float>(acc.real()), static_cast<float>(acc.imag()));
  }
  const float ramp[5] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f};
  for (int k = 0; k < 5; ++k) {
    // The closing ramp counts back from m, not from the end of out, where the zero padding lies.
    out[k] *= ramp[k];
    out[m - 1 - k] *= ramp[k];
  }
  return out;
}
