#pragma once
// The generic OFDM waveform: the resources of a configuration placed on the
// symbol x subcarrier grid, guard and DC subcarriers cleared, every symbol
// inverse-transformed (scaled by 1/sqrt(N)) with its cyclic prefix, and
// optionally raised-cosine transitions overlap-added at the symbol
// boundaries, all computed from the unwindowed samples.

#include <vector>

#include "dsp/dsp_vec.h"
#include "generators/finished_waveform.h"
#include "generators/mode_common.h"
#include "generators/ofdm_config.h"
#include "pxk/types.h"

// Cyclic reader of a resource's I/Q list; an empty list yields 0 + 0j.
class OFDMIQGenerator {
 public:
  OFDMIQGenerator() = default;
  explicit OFDMIQGenerator(const std::vector<c32>& values) : values_(values) {}

  c32 GetNext();
  void SetValues(const std::vector<c32>& values);

 private:
  std::vector<c32> values_;
  std::size_t next_ = 0;
};

// SymbolCount x (FFTSize + int(FFTSize x GuardInterval)) samples, not
// normalised. Empty when the symbol count is 0, when the configuration is
// one CheckOFDMConfiguration refuses, or when `control` reports the build
// cancelled.
DSP::Vec<c32> GetOFDMWaveform(const OFDMConfiguration& config, const BuildControl& control = {});

// What the OFDM transmit loop sends, copied on the GUI thread when the run
// starts: the page's configuration, its idle interval and its trigger.
struct OFDMRun {
  OFDMConfiguration config;
  double idleSeconds = 0.0;
  bool triggered = false;  // "Single": one pattern per trigger
};

// The RMS level the builder scales the waveform to; the record's level
// offset makes up for it at the device, and the noise is set against it.
constexpr double kOFDMLevelDb = -6.0;

// What the OFDM transmit loop plays: the waveform scaled to -6 dB RMS,
// followed by `idleSeconds` of zeros at the configuration's rate (counted
// as the basic modes count from decimal settings), built in one allocation;
// played in packets (one per trigger when triggered) with the channel filter
// and the noise. A refused configuration gives a record with `refusal` set;
// a waveform without power is sent as it is (zeros).
struct OFDMPattern : FinishedWaveform {
  int waveformLength = 0;  // samples before the idle zeros
};
OFDMPattern BuildOFDMPattern(const OFDMRun& run, const BuildControl& control = {});
