/*
 * Turns a bandwidth, a length and a seed into one noise record ready for playback. BuildAWGN
 * derives the rate and sample count, then draws, filters and scales the samples in place, testing
 * for cancellation between the slow stages. The rate and length helpers run their arguments
 * through the setters, so page values and direct calls meet the same limits.
 */
#include "generators/awgn_mode.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "dsp/dsp.h"
#include "dsp/dsp_filters.h"
#include "dsp/signal_utils.h"

SetOutcome SetAWGNBandwidth(AWGNSettings& s, double bandwidth) {
  if (!std::isfinite(bandwidth)) return SetOutcome::Refused;
  const double b = std::clamp(bandwidth, kAWGNMinBandwidth, kAWGNMaxBandwidth);
  s.bandwidth = b;
  return b == bandwidth ? SetOutcome::Stored : SetOutcome::Clamped;
}

SetOutcome SetAWGNLength(AWGNSettings& s, double seconds) {
  if (!std::isfinite(seconds)) return SetOutcome::Refused;
  const double t = std::clamp(seconds, kAWGNMinLength, kAWGNMaxLength);
  s.length = t;
  return t == seconds ? SetOutcome::Stored : SetOutcome::Clamped;
}

SetOutcome SetAWGNSeed(AWGNSettings& s, int seed) {
  // std::abs(INT_MIN) is undefined because the result does not fit an int.
  s.seed = seed == INT_MIN ? seed : std::abs(seed);
  return SetOutcome::Stored;
}

double AWGNSampleRate(double bandwidth) {
  // A scratch record applies the setter's rules: an out-of-range bandwidth is clamped, and one
  // that is not finite leaves the default 40 MHz, giving 50 MS/s.
  AWGNSettings s;
  SetAWGNBandwidth(s, bandwidth);
  return 1.25 * s.bandwidth;
}

int AWGNRecordLength(double bandwidth, double seconds) {
  AWGNSettings s;
  SetAWGNLength(s, seconds);
  const std::int64_t n = TruncCount(s.length * AWGNSampleRate(bandwidth));
  // The shortest case, 50 kHz for 100 us, gives 62.5 kS/s and 6 samples, which is raised to 65.
  return static_cast<int>(std::max<std::int64_t>(n, kAWGNTaps));
}

DSP::Vec<c32> MakeAWGNRawNoise(int n, int seed) {
  DSP::Vec<c32> v(n);
  if (n > 0) {
    DSP::RandGaussDirect_32f(reinterpret_cast<float*>(v.ptr()), 2 * n, 0.0f, kAWGNStdDev, static_cast<unsigned>(seed));
  }
  return v;
}

DSP::Vec<c32> MakeAWGNTaps() {
  DSP::Vec<c32> taps(kAWGNTaps);
  DSP::GetLowpassFIRTaps_32fc(taps.ptr(), kAWGNTaps, kAWGNCutoff, DSP::WinBlackman, true);
  return taps;
}

FinishedWaveform BuildAWGN(const AWGNSettings& s, const BuildControl& control) {
  FinishedWaveform out;
  out.sampleRate = AWGNSampleRate(s.bandwidth);
  if (!CheckDeviceRate(out.sampleRate, QStringLiteral("AWGN"))) return out;
  const int n = AWGNRecordLength(s.bandwidth, s.length);
  if (control.Cancelled()) {
    out.cancelled = true;
    return out;
  }
  out.samples = MakeAWGNRawNoise(n, s.seed);
  if (control.Cancelled()) {
    out.samples = DSP::Vec<c32>();
    out.cancelled = true;
    return out;
  }
  {
    const DSP::Vec<c32> taps = MakeAWGNTaps();
    DSP::FIR_32fc fir;
    fir.SetTaps(taps.ptr(), taps.Size());
    CyclicFilter_I(fir, out.samples.ptr(), n);
  }
  if (control.Cancelled()) {
    out.samples = DSP::Vec<c32>();
    out.cancelled = true;
    return out;
  }
  NormalisePeak(out.samples.ptr(), n);
  // Power is measured after the peak scaling, since the offset must describe the samples actually
  // sent.
  const double power = AveragePowerDBM(out.samples.ptr(), n);
  out.levelOffsetDb = -power;
  out.valid = std::isfinite(out.levelOffsetDb);
  return out;
}
