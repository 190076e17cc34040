/*
 * Holds the LTE page's name and rate tables, the setters that guard its settings, and the builder
 * that turns those settings into a playable pattern. Setters refuse a value that has no sensible
 * neighbour and clamp one that lies on a scale, and their result tells the caller which happened.
 * The builder picks the downlink RMC or the test model branch, has the waveform library generate
 * the samples, then passes them with their rate and idle count to FinishLibraryWaveform.
 */
#include "generators/lte_mode.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "dsp/prbs.h"

// The position in this table is the stored tmModel, and the text goes to the library as the model
// name, so order and spelling both matter.
const char* const lteTestModelNames[kLTEModelCount] = {"1.1", "1.2", "2", "2a", "2b", "3.1", "3.1a", "3.1b", "3.2", "3.3"};
const char* const lteTestModelBWNames[kLTEBandwidthCount] = {"1.4MHz", "3MHz", "5MHz", "10MHz", "15MHz", "20MHz"};
const char* const lteSampleRateStrings[kLTEBandwidthCount] = {"1.92 MS/s",  "3.84 MS/s",  "7.68 MS/s",
                                                              "15.36 MS/s", "30.72 MS/s", "30.72 MS/s"};
// Indexed by tmBandwidth like the two tables above; 15 MHz and 20 MHz share 30.72e6, so a rate
// does not identify a bandwidth.
const double lteSampleRates[kLTEBandwidthCount] = {1.92e6, 3.84e6, 7.68e6, 15.36e6, 30.72e6, 30.72e6};
const char* const lteDLRMCNames[kLTEChannelCount] = {"R.0", "R.1", "R.2", "R.3", "R.4",
                                                     "R.5", "R.6", "R.7", "R.8", "R.9"};
const char* const lteDLRMCDesc[kLTEChannelCount] = {
    "3MHz BW, 16QAM, R=1/2, 1RB",   "20MHz BW, 16QAM, R=1/2, 1RB",  "10MHz BW, QPSK, R=1/3, 50RB",
    "10MHz BW, 16QAM, R=1/2, 50RB", "1.4MHz BW, QPSK, R=1/3, 6RB",  "3MHz BW, 64QAM, R=3/4, 15RB",
    "5MHz BW, 64QAM, R=3/4, 25RB",  "10MHz BW, 64QAM, R=3/4, 50RB", "15MHz BW, 64QAM, R=3/4, 75RB",
    "20MHz BW, 64QAM, R=3/4, 100RB"};
const double lteDLRMCSampleRates[kLTEChannelCount] = {3.84e6,  30.72e6, 15.36e6, 15.36e6, 1.92e6,
                                                      3.84e6,  7.68e6,  15.36e6, 30.72e6, 30.72e6};

namespace {

// The field always ends up inside [lo, hi]: with 0 to 5, a value of 9 stores 5 and reports
// Clamped.
SetOutcome StoreClamped(int& field, int value, int lo, int hi) {
  field = std::clamp(value, lo, hi);
  return field == value ? SetOutcome::Stored : SetOutcome::Clamped;
}

bool IsDuplex(int v) { return v == LTEFDD || v == LTETDD; }

}  // namespace

SetOutcome SetLTETriggerMode(LTESettings& s, int mode) {
  if (!IsValidTriggerType(mode)) return SetOutcome::Refused;
  s.triggerMode = mode;
  return SetOutcome::Stored;
}

SetOutcome SetLTEIdleInterval(LTESettings& s, double seconds) {
  // NaN would pass through std::clamp unchanged, so it has to be caught first; infinities are
  // refused here too instead of becoming the maximum.
  if (!std::isfinite(seconds)) return SetOutcome::Refused;
  s.idleInterval = std::clamp(seconds, 0.0, kLTEMaxIdle);
  return s.idleInterval == seconds ? SetOutcome::Stored : SetOutcome::Clamped;
}

SetOutcome SetLTEWaveformType(LTESettings& s, int type) {
  if (type != LTETestModel && type != LTEDownlinkRMC) return SetOutcome::Refused;
  s.waveformType = type;
  return SetOutcome::Stored;
}

SetOutcome SetLTETestModel(LTESettings& s, int index) {
  if (index < 0 || index >= kLTEModelCount) return SetOutcome::Refused;
  s.tmModel = index;
  return SetOutcome::Stored;
}

SetOutcome SetLTETMBandwidth(LTESettings& s, int index) {
  return StoreClamped(s.tmBandwidth, index, 0, kLTEBandwidthCount - 1);
}

SetOutcome SetLTETMCellID(LTESettings& s, int id) { return StoreClamped(s.tmCellId, id, 0, kLTEMaxCellId); }

// Also overwrites the subframe count, even when the duplex mode stays the same, so restoring saved
// settings must set the duplex before the subframes.
SetOutcome SetLTETMDuplex(LTESettings& s, int duplex) {
  if (!IsDuplex(duplex)) return SetOutcome::Refused;
  s.tmDuplex = duplex;
  // A TDD frame carries downlink in fewer subframes.
  s.tmSubframes = duplex == LTETDD ? 20 : 10;
  return SetOutcome::Stored;
}

SetOutcome SetLTETMSubframes(LTESettings& s, int n) { return StoreClamped(s.tmSubframes, n, 1, kLTEMaxSubframes); }

SetOutcome SetLTETMWindow(LTESettings& s, int n) { return StoreClamped(s.tmWindow, n, 0, kLTEMaxWindow); }

SetOutcome SetLTERMCChannel(LTESettings& s, int index) {
  return StoreClamped(s.rmcChannel, index, 0, kLTEChannelCount - 1);
}

SetOutcome SetLTERMCCellID(LTESettings& s, int id) { return StoreClamped(s.rmcCellId, id, 0, kLTEMaxCellId); }

// Unlike the test model setter, this leaves the subframe count alone.
SetOutcome SetLTERMCDuplex(LTESettings& s, int duplex) {
  if (!IsDuplex(duplex)) return SetOutcome::Refused;
  s.rmcDuplex = duplex;
  return SetOutcome::Stored;
}

SetOutcome SetLTERMCSubframes(LTESettings& s, int n) { return StoreClamped(s.rmcSubframes, n, 1, kLTEMaxSubframes); }

SetOutcome SetLTERMCWindow(LTESettings& s, int n) { return StoreClamped(s.rmcWindow, n, 0, kLTEMaxWindow); }

// 7, 9 and 15 are handed to GetPNSequence as they are; the custom marker selects the user's bits
// instead.
SetOutcome SetLTERMCDataSource(LTESettings& s, int source) {
  if (source != 7 && source != 9 && source != 15 && source != kLTECustomData) return SetOutcome::Refused;
  s.rmcDataSource = source;
  return SetOutcome::Stored;
}

SetOutcome SetLTECustomBits(LTESettings& s, const QString& bits) {
  s.customBits = bits;
  return SetOutcome::Stored;
}

const char* LTEDuplexName(int duplex) { return duplex == LTEFDD ? "FDD" : "TDD"; }

// Yields one bit per byte. In custom data every character except '0' counts as 1, spaces included,
// so "01 0" gives 0, 1, 1, 0.
std::vector<std::uint8_t> LTERMCData(const LTESettings& s) {
  std::vector<std::uint8_t> out;
  if (s.rmcDataSource == kLTECustomData) {
    // The request gets at least one data bit, a single 0, when no custom bits are entered.
    if (s.customBits.isEmpty()) return {0};
    out.reserve(static_cast<std::size_t>(s.customBits.size()));
    for (const QChar c : s.customBits) out.push_back(c == QLatin1Char('0') ? 0 : 1);
    return out;
  }
  // The seed is constant, so the same source gives the same bits on every build.
  const BitVector pn = GetPNSequence(s.rmcDataSource, kLTEDataSeed);
  out.resize(static_cast<std::size_t>(pn.Size()));
  for (int i = 0; i < pn.Size(); ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pn[i]);
  return out;
}

double LTETestModelRate(const LTESettings& s) {
  return lteSampleRates[std::clamp(s.tmBandwidth, 0, kLTEBandwidthCount - 1)];
}

LTEPattern BuildLTEPattern(const LTESettings& s, const WaveformLibrary& library, const BuildControl& control) {
  LTEPattern p;
  p.playback = PacketPlayback(s.triggerMode == TriggerSingle);
  p.channelFilter = true;
  p.noise = true;
  std::vector<c32> samples;
  double rate = NAN;
  if (s.waveformType == LTEDownlinkRMC) {
    LTERMCRequest r;
    // The record's fields can be written without the setters, so the indices are clamped again
    // before they reach a table.
    r.channel = lteDLRMCNames[std::clamp(s.rmcChannel, 0, kLTEChannelCount - 1)];
    r.cellId = s.rmcCellId;
    r.dataBits = LTERMCData(s);
    r.duplex = LTEDuplexName(s.rmcDuplex);
    r.subframes = s.rmcSubframes;
    r.windowLength = s.rmcWindow;
    // The generator reports the rate of what it made.
    samples = library.GenLTEDLRMC(r, rate);
  } else {
    LTETestModelRequest r;
    r.model = lteTestModelNames[std::clamp(s.tmModel, 0, kLTEModelCount - 1)];
    r.bandwidth = lteTestModelBWNames[std::clamp(s.tmBandwidth, 0, kLTEBandwidthCount - 1)];
    r.cellId = s.tmCellId;
    r.duplex = LTEDuplexName(s.tmDuplex);
    r.subframes = s.tmSubframes;
    r.windowLength = s.tmWindow;
    samples = library.GenLTETestModel(r);
    rate = LTETestModelRate(s);
  }
  // The library call gets no cancel control, so a request made during generation takes effect only
  // here, and the samples are dropped.
  if (control.Cancelled()) {
    p.cancelled = true;
    return p;
  }
  // Must be read before the samples are moved away below; the count is capped to fit an int.
  p.waveformSamples = static_cast<int>(std::min<std::size_t>(samples.size(), INT_MAX));
  // An idle time of 0.001 s at 30.72e6 samples per second asks for 30720 samples; a rate still NaN
  // gives no idle instead of an undefined count.
  const long long idle = std::isfinite(rate) ? TruncCount(s.idleInterval * rate) : 0;
  p.powerDb = FinishLibraryWaveform(std::move(samples), rate, idle, QStringLiteral("LTE"), p);
  return p;
}
