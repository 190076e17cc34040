/*
 * Passes waveform requests to the external binding and turns the samples that come back into a
 * playable waveform. FinishLibraryWaveform refuses empty, overlong, unplayable or powerless
 * results with a message, and marks the output valid only as its last step.
 */
#include "generators/waveform_library.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "dsp/dsp_vec.h"
#include "dsp/signal_utils.h"
#include "generators/mode_common.h"
#include "generators/pxg_ml_api.h"

namespace {

class BindingLibrary final : public WaveformLibrary {
 public:
  std::vector<c32> GenWLANax(const WLANaxRequest& r) const override {
    std::vector<c32> out;
    pxgMLGenWLANax(out, r.bandwidth.c_str(), r.mcs, r.coding.c_str(), r.guardIntervalUs, r.ltfSize, r.scramblerInit,
                   r.windowLength, r.payloadBits, r.payloadBytes);
    return out;
  }
  std::vector<c32> GenLTETestModel(const LTETestModelRequest& r) const override {
    std::vector<c32> out;
    pxgMLGenLTETestModel(out, r.model.c_str(), r.bandwidth.c_str(), r.cellId, r.duplex.c_str(), r.subframes,
                         r.windowLength);
    return out;
  }
  std::vector<c32> GenLTEDLRMC(const LTERMCRequest& r, double& sampleRate) const override {
    std::vector<c32> out;
    pxgMLGenLTEDLRMC(out, sampleRate, r.channel.c_str(), r.cellId, r.dataBits, r.duplex.c_str(), r.subframes,
                     r.windowLength);
    return out;
  }
};

}  // namespace

std::shared_ptr<const WaveformLibrary> BoundWaveformLibrary() {
  // Built once on first use, and thread-safe by the language's rule for local statics. The object
  // has no fields, so callers can share it.
  static const std::shared_ptr<const WaveformLibrary> library = std::make_shared<BindingLibrary>();
  return library;
}

double FinishLibraryWaveform(std::vector<c32> samples, double rate, long long idleSamples, const QString& page,
                             FinishedWaveform& w) {
  // Cleared first so that each early return leaves the waveform invalid.
  w.valid = false;
  if (samples.empty()) {
    w.refusal = QStringLiteral("%1: nothing sent, because the external waveform library made no waveform (it is "
                               "available on 64-bit Windows only)")
                    .arg(page);
    return NAN;
  }
  // Summed in 64 bits, with negative idle counts taken as 0, so the INT_MAX test below also proves
  // that both later casts to int fit.
  const long long total = static_cast<long long>(samples.size()) + std::max(idleSamples, 0LL);
  if (total > INT_MAX || !std::isfinite(rate) || !DeviceAcceptsSampleRate(rate)) {
    w.refusal = QStringLiteral("%1: nothing sent, because the waveform of %2 samples at %3 S/s cannot be played")
                    .arg(page)
                    .arg(samples.size())
                    .arg(rate);
    return NAN;
  }
  const int n = static_cast<int>(samples.size());
  if (!NormalisePeak(samples.data(), n)) {
    w.refusal = QStringLiteral("%1: nothing sent, because the generated waveform has no power").arg(page);
    return NAN;
  }
  // Measured after peak scaling but before the idle zeros are added, so padding does not lower the
  // figure. A power of -9.5 gives a level offset of +9.5.
  const double power = AveragePowerDBM(samples.data(), n);
  w.samples = DSP::Vec<c32>(static_cast<int>(total));
  DSP::Copy(samples.data(), w.samples.ptr(), n);
  if (total > n) DSP::Zero(w.samples.ptr() + n, static_cast<int>(total - n));
  w.sampleRate = rate;
  w.levelOffsetDb = -power;
  w.valid = true;
  return power;
}
