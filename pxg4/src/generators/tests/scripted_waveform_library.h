#pragma once
// A stand-in for the external waveform library in tests: every generator
// returns the scripted samples (and, for a reference channel, the scripted
// rate) and keeps the requests it got. Safe to call from the output thread
// while a test reads it.

#include <mutex>
#include <vector>

#include "generators/waveform_library.h"

namespace testlib {

class ScriptedWaveformLibrary final : public WaveformLibrary {
 public:
  void SetResult(std::vector<c32> samples, double rmcRate = 0.0) {
    std::lock_guard<std::mutex> lock(mutex_);
    samples_ = std::move(samples);
    rmcRate_ = rmcRate;
  }
  std::vector<c32> GenWLANax(const WLANaxRequest& r) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    he_.push_back(r);
    return samples_;
  }
  std::vector<c32> GenLTETestModel(const LTETestModelRequest& r) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    tm_.push_back(r);
    return samples_;
  }
  std::vector<c32> GenLTEDLRMC(const LTERMCRequest& r, double& sampleRate) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    rmc_.push_back(r);
    if (!samples_.empty()) sampleRate = rmcRate_;
    return samples_;
  }
  std::vector<WLANaxRequest> HERequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return he_;
  }
  std::vector<LTETestModelRequest> TMRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tm_;
  }
  std::vector<LTERMCRequest> RMCRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rmc_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<c32> samples_;
  double rmcRate_ = 0.0;
  mutable std::vector<WLANaxRequest> he_;
  mutable std::vector<LTETestModelRequest> tm_;
  mutable std::vector<LTERMCRequest> rmc_;
};

}  // namespace testlib
