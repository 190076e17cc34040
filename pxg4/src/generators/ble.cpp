/*
 * Builds a packet's bits and turns bits into a constant-envelope waveform. bleGenWaveform puts the
 * preamble and access address in front of a body made of PDU and CRC, which it whitens as one run.
 * BLEGfskModulate takes any bit vector, places one frequency impulse per bit, shapes the impulses
 * and accumulates them into phase. The functions share no state; each works on its arguments
 * alone.
 */
#include "generators/ble.h"

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/dsp.h"
#include "dsp/dsp_filters.h"
#include "dsp/pulse_shaping.h"

namespace {

constexpr std::uint32_t kCrcPoly = 0x65Bu;  // x^10 + x^9 + x^6 + x^4 + x^3 + x + 1 (x^24 implied)
constexpr std::uint32_t kCrcMask = 0xFFFFFFu;

void AppendAlternating(BitVector& out, int count, std::uint8_t first) {
  for (int i = 0; i < count; ++i) out.PushBack(static_cast<std::uint8_t>((first + i) & 1u));
}

}  // namespace

BitVector bleCRCGeneration(std::uint32_t init, const BitVector& bits) {
  std::uint32_t r = init & kCrcMask;
  for (int i = 0; i < bits.Size(); ++i) {
    // The register's top bit XOR the data bit decides whether the polynomial is applied after the
    // shift. From a zero register, a single 1 bit leaves 0x65B.
    const std::uint32_t f = ((r >> 23) & 1u) ^ bits[i];
    r = (r << 1) & kCrcMask;
    if (f) r ^= kCrcPoly;
  }
  BitVector out;
  out.Reserve(24);
  for (int b = 23; b >= 0; --b) out.PushBack(static_cast<std::uint8_t>((r >> b) & 1u));
  return out;
}

BitVector bleWhitening(std::uint8_t channelIndex, const BitVector& bits) {
  // Bit 6 is forced on, so the register cannot start at zero, where it would stay and whiten
  // nothing.
  unsigned w = (channelIndex & 0x3Fu) | 0x40u;
  BitVector out(bits.Size());
  for (int i = 0; i < bits.Size(); ++i) {
    const unsigned lsb = w & 1u;
    out[i] = static_cast<std::uint8_t>(bits[i] ^ lsb);
    // The bit shifted out re-enters at bit 6 and also flips bit 2. Channel 37 starts at 0x65: its
    // low bit 1 is used, the shift gives 0x72 and the flip 0x76.
    w = (w >> 1) | (lsb << 6);
    w ^= lsb << 2;
  }
  return out;
}

BitVector bleGenWaveform(BLETxConfig config, const BitVector& pdu) {
  BitVector out;
  if (config.phy != BLEPhy1M && config.phy != BLEPhy2M) return out;
  const int preamble = config.phy == BLEPhy2M ? 16 : 8;
  out.Reserve(preamble + 32 + pdu.Size() + 24);
  // Starting with the address's first transmitted bit, and having an even length, the preamble
  // ends on the opposite bit, so the alternation runs on into the address. An address ending in
  // hex E starts with 0, so the preamble is 0101...01.
  AppendAlternating(out, preamble, static_cast<std::uint8_t>(config.accessAddress & 1u));
  for (int b = 0; b < 32; ++b) out.PushBack(static_cast<std::uint8_t>((config.accessAddress >> b) & 1u));

  BitVector body = pdu;
  // The CRC is taken over the plain PDU and must be appended before whitening, which covers both
  // with one continuous register run.
  if (config.crcAttached) body += bleCRCGeneration(config.crcInit, pdu);
  if (config.whitening) body = bleWhitening(static_cast<std::uint8_t>(config.channelIndex & 0xFF), body);
  out += body;
  return out;
}

double BLESymbolRate(int phy) { return phy == BLEPhy2M ? 2e6 : 1e6; }

DSP::Vec<float> BLEFrequencyImpulses(const BitVector& bits, int sps, double h) {
  const int nBits = bits.Size();
  if (sps < 1 || nBits < 1) return {};
  const int n = nBits * sps;
  // Half a symbol late, so that each symbol's shaped pulse is centred on its
  // own samples.
  const float up = static_cast<float>(h / 2.0);
  const float down = static_cast<float>(-h / 2.0);
  const int delay = sps / 2;
  DSP::Vec<float> freq(n);
  DSP::Zero(freq.ptr(), n);
  // With 8 samples per symbol the impulses fall on samples 4, 12, 20 and so on; the last one stays
  // inside the vector because sps / 2 is less than sps.
  for (int i = 0; i < nBits; ++i) freq[i * sps + delay] = bits[i] ? up : down;
  return freq;
}

DSP::Vec<c32> BLEGfskModulate(const BitVector& bits, int sps, int filterSymbols, double h, double bt) {
  const int nBits = bits.Size();
  if (sps < 1 || nBits < 1 || filterSymbols < 0) return {};
  const int n = nBits * sps;

  const int tapCount = filterSymbols * sps + 1;
  std::vector<float> taps(static_cast<std::size_t>(tapCount));
  DSP::GetGaussianFilter_32f(taps.data(), tapCount, bt, sps);
  // Unit sum preserves each impulse's area, so shaping spreads a symbol's phase turn without
  // changing its total.
  DSP::NormalizeFilter_32f(taps.data(), tapCount);
  DSP::FIR_32f fir;
  fir.SetTaps(taps.data(), tapCount);

  DSP::Vec<float> freq = BLEFrequencyImpulses(bits, sps, h);
  CyclicFilter_I(fir, freq.ptr(), n);

  // Phase steps, then their running product. The product is kept in double
  // and held to unit magnitude, so a long packet ends as clean as it starts.
  constexpr float kTwoPi = 6.2831855f;
  // Cycles per sample become radians. An impulse of h / 2 turns the phase by pi h in total, a
  // quarter turn for h = 0.5.
  DSP::MulC(freq.ptr(), kTwoPi, freq.ptr(), n);
  DSP::Vec<float> s(n), c(n);
  DSP::SinCos(freq.ptr(), s.ptr(), c.ptr(), n);
  DSP::Vec<c32> y(n);
  std::complex<double> acc(1.0, 0.0);
  for (int k = 0; k < n; ++k) {
    acc *= std::complex<double>(c[k], s[k]);
    acc /= std::abs(acc);
    y[k] = c32(static_cast<float>(acc.real()), static_cast<float>(acc.imag()));
  }
  return y;
}
