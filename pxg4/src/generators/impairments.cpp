#include "generators/impairments.h"

#include <algorithm>
#include <cstring>

#include "dsp/dsp.h"
#include "dsp/signal_utils.h"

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

double GetFlatnessCorrection(const std::vector<FlatnessEntry>& table, double f) {
  if (table.empty()) return 0.0;
  if (table.size() == 1 || f <= table.front().frequency) return table.front().correction;
  if (f >= table.back().frequency) return table.back().correction;
  std::size_t i = 0;
  while (i + 2 < table.size() && f > table[i + 1].frequency) ++i;
  const double t = (f - table[i].frequency) / (table[i + 1].frequency - table[i].frequency);
  return (1.0 - t) * table[i].correction + t * table[i + 1].correction;
}

void ApplyChannelFilter(const ImpairmentSettings&, c32*, int) {
  // Filled in with the impairment processing.
}

bool GeneratePhaseNoiseImpairment(const ImpairmentSettings& s, double, DSP::Vec<c32>&) {
  return !s.phaseNoiseCurve.isEmpty() && false;
}

ImpairmentProcessor::ImpairmentProcessor() = default;

double ImpairmentProcessor::CalculateAWGN(const ImpairmentSettings&, double, double) { return 0.0; }

void ImpairmentProcessor::ClearAWGN() { noiseComputed_.store(false); }

bool ImpairmentProcessor::NoiseComputed() const { return noiseComputed_.load(); }

void ImpairmentProcessor::Impair(const ImpairmentSettings& s, const c32* in, c32* out, int n) {
  if (n <= 0) return;
  if (s.awgnEnabled && noiseComputed_.load(std::memory_order_relaxed) && noise_.Size() == kNoiseLength) {
    const int left = kNoiseLength - noisePos_;
    if (n < left) {
      DSP::Add(in, noise_.ptr() + noisePos_, out, n);
      noisePos_ += n;
    } else {
      DSP::Add(in, noise_.ptr() + noisePos_, out, left);
      DSP::Add(in + left, noise_.ptr(), out + left, n - left);
      noisePos_ = n - left;
    }
  } else if (in != out) {
    std::memcpy(out, in, sizeof(c32) * static_cast<std::size_t>(n));
  }
  if (s.invertSpectrum) DSP::Conj(out, out, n);
}
