#include "generators/impairments.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/dsp.h"
#include "dsp/dsp_filters.h"
#include "dsp/signal_utils.h"
#include "pxk/assert.h"

namespace {

constexpr int kAWGNTaps = 65;
constexpr int kPhaseNoiseUpsample = 6;
constexpr int kPhaseNoiseInterpTaps = 129;
// Samples per piece of Impair: input, noise and output stay in the L1/L2 cache.
constexpr int kImpairChunk = 4096;

// Normalised cutoff of the noise filter; the caller has checked that both
// values are finite and the rate positive.
float AWGNCutoff(double bandwidth, double sampleRate) {
  return static_cast<float>(std::clamp(bandwidth / sampleRate * 0.5, 0.01, 0.4));
}

bool UsableTaps(const std::vector<c32>& taps) {
  if (taps.empty() || taps.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  return std::all_of(taps.begin(), taps.end(),
                     [](const c32& t) { return std::isfinite(t.real()) && std::isfinite(t.imag()); });
}

// A single 1 at the centre tap: with the group delay removed the filter is
// the identity, and skipping it keeps every sample (signed zeros included)
// as it was.
bool IsCentredIdentity(const std::vector<c32>& taps) {
  const std::size_t centre = taps.size() / 2;
  for (std::size_t k = 0; k < taps.size(); ++k) {
    if (taps[k] != (k == centre ? c32(1.0f, 0.0f) : c32(0.0f, 0.0f))) return false;
  }
  return true;
}

}  // namespace

std::vector<FlatnessEntry> GetDefaultUserFlatness() { return {{1e9, 0.0}, {2e9, 0.0}}; }

ImpairmentSettings::ImpairmentSettings() {
  const DSP::Vec32fc taps = GetDefaultChannelFilter();
  channelFilter.assign(taps.ptr(), taps.ptr() + taps.Size());
}

std::uint32_t GetIQOffset(const ImpairmentSettings& s) {
  const auto i = static_cast<std::uint16_t>(static_cast<std::int16_t>(s.iOffset));
  const auto q = static_cast<std::uint16_t>(static_cast<std::int16_t>(s.qOffset));
  return static_cast<std::uint32_t>(i) | (static_cast<std::uint32_t>(q) << 16);
}

double GetSampleRateMultiplier(const ImpairmentSettings& s) { return 1.0 + s.sampleRateErrorPpm * 1e-6; }

double GetUserFlatnessOffset(const ImpairmentSettings& s, double frequency) {
  return s.userFlatnessEnabled ? GetFlatnessCorrection(s.userFlatness, frequency) : 0.0;
}

namespace {

double FlatnessLookup(const std::vector<FlatnessEntry>& table, double f) {
  if (table.empty() || std::isnan(f)) return 0.0;
  if (table.size() == 1 || f <= table.front().frequency) return table.front().correction;
  if (f >= table.back().frequency) return table.back().correction;
  // f lies above table[i] and at or below table[i + 1], so the width is never
  // 0, whatever the order of the table.
  std::size_t i = 0;
  while (i + 2 < table.size() && f > table[i + 1].frequency) ++i;
  const double t = (f - table[i].frequency) / (table[i + 1].frequency - table[i].frequency);
  return (1.0 - t) * table[i].correction + t * table[i + 1].correction;
}

}  // namespace

double GetFlatnessCorrection(const std::vector<FlatnessEntry>& table, double f) {
  // The correction goes into the output level: a frequency or a table entry
  // that is not a number gives no correction rather than a NaN level.
  const double dB = FlatnessLookup(table, f);
  return std::isfinite(dB) ? dB : 0.0;
}

double GetAWGNFilteredBandwidth(double bandwidth, double sampleRate) {
  if (!std::isfinite(bandwidth) || !std::isfinite(sampleRate) || sampleRate <= 0.0) return 0.0;
  return 2.0 * sampleRate * static_cast<double>(AWGNCutoff(bandwidth, sampleRate));
}

void ApplyChannelFilter(const ImpairmentSettings& s, c32* samples, int n) {
  if (!samples || n < 1) return;
  // NaN compares unequal to 0 and so counts as set; IQImbalance itself
  // refuses values that are not finite.
  if (s.phaseImbalanceDeg != 0.0 || s.amplImbalanceDb != 0.0) {
    DSP::IQImbalance(samples, s.amplImbalanceDb, s.phaseImbalanceDeg, n);
  }
  if (!s.channelFilterEnabled || !UsableTaps(s.channelFilter) || IsCentredIdentity(s.channelFilter)) return;
  DSP::FIR_32fc fir;
  fir.SetTaps(s.channelFilter.data(), static_cast<int>(s.channelFilter.size()));
  CyclicFilter_I(fir, samples, n);
}

bool GeneratePhaseNoiseImpairment(const ImpairmentSettings& s, double outputRate, DSP::Vec<c32>& out) {
  if (s.phaseNoiseCurve.isEmpty()) return false;
  // The vector is applied at outputRate, so that is the rate it is built for:
  // synthesised at a sixth of it, then interpolated by 6.
  const double rate = (std::isfinite(outputRate) && outputRate > 0.0) ? outputRate : 0.0;
  const DSP::Vec<c64> seq = GetPhaseNoiseImpairment(rate / kPhaseNoiseUpsample, s.phaseNoiseCurve,
                                                    kPhaseNoiseSequenceLength);
  const int m = seq.Size();
  PXG_ASSERT(static_cast<long>(m) * kPhaseNoiseUpsample == kPhaseNoiseVectorLength);

  // Zero-stuffing by 6 with the gain of 6 that keeps the interpolated
  // phasors at unit magnitude; the phasors go to single precision first so
  // that no six-fold double copy is needed.
  // Every sample is rewritten, so a vector of another size is replaced
  // rather than resized (which would copy its old contents).
  if (out.Size() != kPhaseNoiseVectorLength) out = DSP::Vec<c32>(kPhaseNoiseVectorLength);
  c32* v = out.ptr();
  DSP::Zero(v, kPhaseNoiseVectorLength);
  const c64* p = seq.ptr();
  for (int k = 0; k < m; ++k) {
    v[static_cast<long>(k) * kPhaseNoiseUpsample] =
        c32(static_cast<float>(p[k].real() * kPhaseNoiseUpsample), static_cast<float>(p[k].imag() * kPhaseNoiseUpsample));
  }

  c32 taps[kPhaseNoiseInterpTaps];
  DSP::GetLowpassFIRTaps_32fc(taps, kPhaseNoiseInterpTaps, 1.0f / (2.0f * kPhaseNoiseUpsample), DSP::WinBlackman, true);
  DSP::FIR_32fc fir;
  fir.SetTaps(taps, kPhaseNoiseInterpTaps);
  CyclicFilter_I(fir, v, kPhaseNoiseVectorLength);
  return true;
}

ImpairmentProcessor::ImpairmentProcessor() = default;

double ImpairmentProcessor::CalculateAWGN(const ImpairmentSettings& s, double referencePowerDb, double sampleRate) {
  if (!s.awgnEnabled) return 0.0;
  const double bandwidth = GetAWGNFilteredBandwidth(s.awgnBandwidth, sampleRate);
  // -inf (a silent pattern) is fine: it asks for silent noise.
  const bool usable = bandwidth > 0.0 && std::isfinite(s.awgnSnrDb) && !std::isnan(referencePowerDb) &&
                      referencePowerDb != std::numeric_limits<double>::infinity();
  if (!usable) {
    ClearAWGN();
    return 0.0;
  }

  if (noise_.Size() != kNoiseLength) noise_.Resize(kNoiseLength);
  c32* noise = noise_.ptr();
  // Seed 0 every time: each refill starts from the same white noise.
  DSP::RandGaussDirect_32f(reinterpret_cast<float*>(noise), 2 * kNoiseLength, 0.0f, 1.0f, 0u);

  c32 taps[kAWGNTaps];
  DSP::GetLowpassFIRTaps_32fc(taps, kAWGNTaps, AWGNCutoff(s.awgnBandwidth, sampleRate), DSP::WinBlackman, true);
  {
    DSP::FIR_32fc fir;
    fir.SetTaps(taps, kAWGNTaps);
    CyclicFilter_I(fir, noise, kNoiseLength);
  }

  const double measured = AveragePowerDBM(noise, kNoiseLength);
  const float gain = static_cast<float>(std::sqrt(std::pow(10.0, (referencePowerDb - s.awgnSnrDb - measured) / 10.0)));
  DSP::MulC(reinterpret_cast<const float*>(noise), gain, reinterpret_cast<float*>(noise), 2 * kNoiseLength);

  noiseComputed_.store(true);
  return bandwidth;
}

void ImpairmentProcessor::ClearAWGN() { noiseComputed_.store(false); }

bool ImpairmentProcessor::NoiseComputed() const { return noiseComputed_.load(); }

bool ImpairmentProcessor::AddsNoise(const ImpairmentSettings& s) const {
  return s.awgnEnabled && noiseComputed_.load(std::memory_order_relaxed) && noise_.Size() == kNoiseLength;
}

bool ImpairmentProcessor::LeavesUnchanged(const ImpairmentSettings& s) const {
  return !s.invertSpectrum && !AddsNoise(s);
}

void ImpairmentProcessor::Impair(const ImpairmentSettings& s, const c32* in, c32* out, int n) {
  if (!in || !out || n <= 0) return;
  const bool addNoise = AddsNoise(s);
  // Worked in cache-sized pieces so that the conjugation reads what the
  // addition has just written.
  for (int done = 0; done < n;) {
    int m = std::min(kImpairChunk, n - done);
    if (addNoise) {
      m = std::min(m, kNoiseLength - noisePos_);
      DSP::Add(in + done, noise_.ptr() + noisePos_, out + done, m);
      noisePos_ += m;
      if (noisePos_ == kNoiseLength) noisePos_ = 0;
    } else if (in != out) {
      DSP::Copy(in + done, out + done, m);
    }
    if (s.invertSpectrum) DSP::Conj(out + done, out + done, m);
    done += m;
  }
}
