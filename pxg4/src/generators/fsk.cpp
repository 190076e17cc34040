#include "generators/fsk.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "dsp/dsp.h"
#include "dsp/dsp_filters.h"
#include "dsp/error_queue.h"
#include "dsp/signal_utils.h"
#include "generators/pulse_shaper.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

int GrayToBinary(int g) {
  int b = 0;
  for (; g != 0; g >>= 1) b ^= g;
  return b;
}

// Samples per pass of the phase-to-phasor stage.
constexpr int kPhasorChunk = 4096;

}  // namespace

int FskBitsPerSymbol(DigitalMod mod) {
  switch (mod) {
    case DigitalMod2FSK:
      return 1;
    case DigitalMod4FSK:
      return 2;
    case DigitalMod8FSK:
      return 3;
    case DigitalMod16FSK:
      return 4;
    default:
      return 0;
  }
}

float FskLevel(int s, int b) {
  if (b == 1) return s == 1 ? 1.0f : -1.0f;
  if (b < 1 || b > 4) return 0.0f;
  const int M = 1 << b;
  if (s < 0 || s >= M) return 0.0f;
  const int sign = (s >> (b - 1)) & 1;
  const int g = GrayToBinary(s & ((M >> 1) - 1));
  const double mag = static_cast<double>(M - 1 - 2 * g);
  return static_cast<float>(sign ? mag : -mag);
}

double MaxFskDeviation(double fs) { return 0.49 * fs; }

void impairRotate_32fc(const c32* src, c32* dst, double angle, int n) {
  const c32 rot(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
  DSP::MulC(src, rot, dst, n);
}

ModPattern BuildFskPattern(const DigitalModSettings& s, const BuildControl& control) {
  const int b = FskBitsPerSymbol(s.modulation);
  if (b == 0) return RefusedModPattern(QStringLiteral("Not an FSK type"));
  const int M = 1 << b;
  const int os = s.oversample;
  if (os != 2 && os != 4 && os != 8 && os != 16 && os != 32 && os != 64) {
    return RefusedModPattern(QStringLiteral("Oversample %1 is not offered").arg(os));
  }
  const double fs = s.symbolRate * os;
  if (!std::isfinite(fs) || !(fs > 0.0)) return RefusedModPattern(QStringLiteral("Invalid symbol rate"));
  if (!std::isfinite(s.fskDeviation) || !(s.fskDeviation > 0.0))
    return RefusedModPattern(QStringLiteral("Invalid FSK deviation"));
  if (!std::isfinite(s.idleInterval) || s.idleInterval < 0.0)
    return RefusedModPattern(QStringLiteral("Invalid idle interval"));
  double deviation = s.fskDeviation;
  if (deviation >= MaxFskDeviation(fs)) {
    deviation = MaxFskDeviation(fs);
    SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("FSK deviation clamped to %1 Hz, below half the sample rate")
                                                  .arg(deviation, 0, 'f', 1));
  }
  const double d = deviation / fs;

  std::vector<float> taps = GetFilter(s);
  if (taps.empty()) return RefusedModPattern(QStringLiteral("The custom filter has no taps"));
  if (s.filterType == FilterTypeCustom) {
    QString why;
    if (!ValidatePulseTaps(taps.data(), static_cast<int>(taps.size()), &why)) return RefusedModPattern(why);
  }
  const float tapSum = DSP::Sum(taps.data(), static_cast<int>(taps.size()));
  const double factor = static_cast<double>(os) / static_cast<double>(tapSum);
  if (!std::isfinite(factor)) return RefusedModPattern(QStringLiteral("The filter taps add up to zero"));
  DSP::MulC(taps.data(), static_cast<float>(factor), taps.data(), static_cast<int>(taps.size()));

  QString why;
  std::int64_t burst = 0, idle = 0;
  if (!PatternSize(s, b, 0, &burst, &idle, &why)) return RefusedModPattern(why);
  const std::vector<int> symbols = BuildSymbols(s, b, &why);
  if (symbols.empty()) return RefusedModPattern(why);
  if (static_cast<std::int64_t>(symbols.size()) * os != burst)
    return RefusedModPattern(QStringLiteral("Pattern size mismatch"));
  if (control.Cancelled()) return CancelledModPattern();

  // Frequency impulses, one per symbol period, shaped into cycles per sample.
  const int S = static_cast<int>(symbols.size());
  const int n = static_cast<int>(burst);
  DSP::Vec32f heights(S);
  for (int k = 0; k < S; ++k) {
    heights.ptr()[k] = static_cast<float>(d * FskLevel(symbols[static_cast<std::size_t>(k)], b) / (M - 1));
  }
  ModPattern out;
  out.samples = DSP::Vec32fc(static_cast<int>(burst + idle));
  c32* x = out.samples.ptr();
  // The shaped frequency lives in the second half of the burst's floats
  // (a c32 is two floats): phasor k covers floats 2k and 2k + 1, which are
  // below float n + k, so writing the phasors never reaches a frequency
  // value still to be read, and no second buffer of the pattern's size is
  // needed.
  float* f = reinterpret_cast<float*>(x) + n;
  if (!ShapeSymbolsCyclic(heights.ptr(), S, taps.data(), static_cast<int>(taps.size()), os, f, control)) {
    return CancelledModPattern();
  }
  heights = DSP::Vec32f();

  // Radians per sample; the running phase is kept in double and wrapped to
  // (-pi, pi], then each sample is the phasor of its phase.
  DSP::MulC(f, static_cast<float>(kTwoPi), f, n);
  float phBuf[kPhasorChunk];
  float sinBuf[kPhasorChunk];
  float cosBuf[kPhasorChunk];
  double phase = 0.0;
  for (int k0 = 0; k0 < n; k0 += kPhasorChunk) {
    if ((k0 & ((1 << 22) - 1)) == 0 && control.Cancelled()) return CancelledModPattern();
    const int count = std::min(kPhasorChunk, n - k0);
    const float* inc = f + k0;
    for (int i = 0; i < count; ++i) {
      phase += inc[i];
      if (phase > kPi || phase <= -kPi) phase = std::remainder(phase, kTwoPi);
      phBuf[i] = static_cast<float>(phase);
    }
    DSP::SinCos(phBuf, sinBuf, cosBuf, count);
    DSP::RealToCplx(cosBuf, sinBuf, x + k0, count);
  }

  const double p = AveragePowerDBM(x, n);
  if (!std::isfinite(p)) return RefusedModPattern(QStringLiteral("The pattern has no power"));
  if (idle > 0) DSP::Zero(x + n, static_cast<int>(idle));

  out.burstSamples = n;
  out.idleSamples = static_cast<int>(idle);
  out.symbols = S;
  out.bitsPerSymbol = b;
  out.sampleRate = fs;
  out.levelOffsetDb = -p;
  const bool single = s.triggerMode == DigitalModTriggerSingle;
  out.playback = PacketPlayback(single);
  // Streamed repetitions get the channel filter after the seam rotation
  // (FskRepeater), never on the pattern itself.
  out.channelFilter = single;
  out.noise = true;
  out.valid = true;
  return out;
}

void GrowContinuous(DSP::Vec32fc& pattern, int minLength) {
  const int L0 = pattern.Size();
  if (L0 < 1 || L0 >= minLength) return;
  int total = L0;
  while (total < minLength) total *= 2;
  pattern.Resize(total);
  c32* x = pattern.ptr();
  for (int k = L0; k < total; k += L0) {
    const c32 last = x[k - 1];
    const float theta = static_cast<float>(std::atan2(static_cast<double>(last.imag()), static_cast<double>(last.real())));
    impairRotate_32fc(x, x + k, theta, L0);
  }
}

bool FskRepeater::Init(DSP::Vec32fc pattern, int blockSize, const ImpairmentSettings& imp) {
  out_ = DSP::Vec32fc();
  theta_ = 0.0;
  rot_ = c32(1.0f, 0.0f);
  if (pattern.Size() < 1 || blockSize < 1) return false;
  std::int64_t grown = pattern.Size();
  while (grown < blockSize) grown *= 2;
  if (grown > kMaxPatternSamples) return false;
  GrowContinuous(pattern, blockSize);
  const int S = pattern.Size();
  lastClean_ = pattern.ptr()[S - 1];

  imbalance_ = imp.phaseImbalanceDeg != 0.0 || imp.amplImbalanceDb != 0.0;  // NaN counts as non-zero
  amplDb_ = imp.amplImbalanceDb;
  phaseDeg_ = imp.phaseImbalanceDeg;

  const std::vector<c32>& h = imp.channelFilter;
  bool tapsUsable = !h.empty() && h.size() <= static_cast<std::size_t>(kMaxPulseTaps);
  for (const c32& t : h) tapsUsable = tapsUsable && std::isfinite(t.real()) && std::isfinite(t.imag());
  if (imp.channelFilterEnabled && tapsUsable) {
    // The stream is y[m S + i] = G[i] e^{j m phi}, phi the phase where G
    // ends. Written as y[n] = e^{j n phi / S} P[n mod S] with P periodic,
    // the stream's filter output over one repetition is
    //   e^{j n phi / S} (h' (*) P)[n],  h'[k] = h[k] e^{j (D - k) phi / S},
    // with (*) the cyclic filter with the group delay D removed; repetition
    // m is then that block turned by m phi, the same turn as the clean one.
    const double phi = std::atan2(static_cast<double>(lastClean_.imag()), static_cast<double>(lastClean_.real()));
    const double w = phi / S;
    c32* x = pattern.ptr();
    std::complex<double> r(1.0, 0.0);
    const std::complex<double> step = std::polar(1.0, -w);
    for (int i = 0; i < S; ++i) {
      if ((i & 1023) == 0) r = std::polar(1.0, -w * i);
      x[i] = c32(static_cast<float>(x[i].real() * r.real() - x[i].imag() * r.imag()),
                 static_cast<float>(x[i].real() * r.imag() + x[i].imag() * r.real()));
      r *= step;
    }
    const int T = static_cast<int>(h.size());
    const int D = T / 2;
    std::vector<c32> hm(h.size());
    for (int k = 0; k < T; ++k) {
      const std::complex<double> t = std::complex<double>(h[static_cast<std::size_t>(k)]) * std::polar(1.0, (D - k) * w);
      hm[static_cast<std::size_t>(k)] = c32(static_cast<float>(t.real()), static_cast<float>(t.imag()));
    }
    DSP::FIR_32fc fir;
    fir.SetTaps(hm.data(), T);
    CyclicFilter_I(fir, x, S);
    const std::complex<double> up = std::polar(1.0, w);
    r = 1.0;
    for (int i = 0; i < S; ++i) {
      if ((i & 1023) == 0) r = std::polar(1.0, w * i);
      x[i] = c32(static_cast<float>(x[i].real() * r.real() - x[i].imag() * r.imag()),
                 static_cast<float>(x[i].real() * r.imag() + x[i].imag() * r.real()));
      r *= up;
    }
  }
  out_ = std::move(pattern);
  return true;
}

void FskRepeater::Read(int pos, int count, c32* dst) const {
  if (count < 1 || pos < 0 || pos > out_.Size() - count) return;
  DSP::MulC(out_.ptr() + pos, rot_, dst, count);
  if (imbalance_) DSP::IQImbalance(dst, amplDb_, phaseDeg_, count);
}

void FskRepeater::Advance() {
  // Where the clean repetition just sent ends.
  const c32 last = lastClean_ * rot_;
  theta_ = std::atan2(static_cast<double>(last.imag()), static_cast<double>(last.real()));
  rot_ = c32(static_cast<float>(std::cos(theta_)), static_cast<float>(std::sin(theta_)));
}
