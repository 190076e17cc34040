#pragma once
// The three generators of the external waveform library behind one
// interface, so the 802.11ax and LTE builders do not care where their
// samples come from: the program uses the binding (generators/pxg_ml_api.h),
// which makes nothing on this platform; tests put a scripted generator in
// its place and so run everything the builders do with a result.
//
// Called on the output thread, one call at a time per run; an
// implementation keeps no state a call changes, or guards it.

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "generators/finished_waveform.h"
#include "pxk/types.h"

struct WLANaxRequest {
  std::string bandwidth;  // "CBW20" or "CBW40"
  int mcs = 0;
  std::string coding;     // "LDPC" or "BCC"
  double guardIntervalUs = 3.2;
  int ltfSize = 4;
  int scramblerInit = 0;
  int windowLength = 0;
  std::vector<std::uint8_t> payloadBits;  // one bit per element
  int payloadBytes = 0;
};

struct LTETestModelRequest {
  std::string model;      // "1.1" .. "3.3"
  std::string bandwidth;  // "1.4MHz" .. "20MHz"
  int cellId = 0;
  std::string duplex;     // "FDD" or "TDD"
  int subframes = 1;
  int windowLength = 0;
};

struct LTERMCRequest {
  std::string channel;  // "R.0" .. "R.9"
  int cellId = 0;
  std::vector<std::uint8_t> dataBits;
  std::string duplex;
  int subframes = 1;
  int windowLength = 0;
};

class WaveformLibrary {
 public:
  virtual ~WaveformLibrary() = default;
  // Each returns the finished samples; empty when nothing was made.
  virtual std::vector<c32> GenWLANax(const WLANaxRequest& r) const = 0;
  virtual std::vector<c32> GenLTETestModel(const LTETestModelRequest& r) const = 0;
  // `sampleRate` receives the samples' rate when samples are returned.
  virtual std::vector<c32> GenLTEDLRMC(const LTERMCRequest& r, double& sampleRate) const = 0;
};

// The binding: on this platform it returns nothing.
std::shared_ptr<const WaveformLibrary> BoundWaveformLibrary();

// What the 802.11ax and LTE builders do with a generator's result: scale it
// to a peak magnitude of 1, measure its average power (10 log10 of the mean
// of I^2 + Q^2), append `idleSamples` zeros, and fill `w`: samples, rate,
// level offset minus that power (so the run's level is the average power,
// and the noise is set against it), valid. An empty result, or one without
// a finite peak, leaves `w` invalid with a refusal that names `page`.
// Returns the power (NAN when refused).
double FinishLibraryWaveform(std::vector<c32> samples, double rate, long long idleSamples, const QString& page,
                             FinishedWaveform& w);
