#pragma once
// The LTE page's settings as one value record: E-UTRA test models and
// downlink reference measurement channels, made by the external waveform
// library (generators/waveform_library.h). The pattern a run sends is the
// library's waveform scaled to a peak of 1, then the idle gap's zeros; the
// device level is the run's level minus the waveform's average power, so
// the level is the average power, and the noise is set against it.
//
// Setters follow the rules of the page's controls: ranges are clamped, an
// index or value no item carries is refused (record unchanged), non-finite
// numbers are refused.

#include <QString>

#include <vector>

#include "dsp/bit_vector.h"
#include "generators/finished_waveform.h"
#include "generators/mode_common.h"
#include "generators/waveform_library.h"

constexpr int kLTEModelCount = 10;
constexpr int kLTEBandwidthCount = 6;
constexpr int kLTEChannelCount = 10;
constexpr int kLTEMaxCellId = 503;
constexpr int kLTEMaxSubframes = 200;
constexpr int kLTEMaxWindow = 128;
constexpr double kLTEMaxIdle = 0.1;  // s
constexpr int kLTECustomData = -1;
// The PN registers of the reference channels' data start from this seed.
constexpr int kLTEDataSeed = 35;

extern const char* const lteTestModelNames[kLTEModelCount];
extern const char* const lteTestModelBWNames[kLTEBandwidthCount];
extern const char* const lteSampleRateStrings[kLTEBandwidthCount];
extern const double lteSampleRates[kLTEBandwidthCount];
extern const char* const lteDLRMCNames[kLTEChannelCount];
extern const char* const lteDLRMCDesc[kLTEChannelCount];
extern const double lteDLRMCSampleRates[kLTEChannelCount];

enum LTEWaveformType : int { LTETestModel = 0, LTEDownlinkRMC = 1 };
enum LTEDuplex : int { LTEFDD = 0, LTETDD = 1 };

struct LTESettings {
  int triggerMode = TriggerContinuous;
  double idleInterval = 0.0;  // s
  int waveformType = LTETestModel;
  // Test model.
  int tmModel = 0;  // index of lteTestModelNames
  int tmBandwidth = 0;
  int tmCellId = 101;
  int tmDuplex = LTEFDD;
  int tmSubframes = 10;
  int tmWindow = 0;
  // Downlink reference channel.
  int rmcChannel = 0;
  int rmcCellId = 101;
  int rmcDuplex = LTEFDD;
  int rmcSubframes = 10;
  int rmcWindow = 0;
  int rmcDataSource = 7;  // 7, 9, 15 or kLTECustomData
  QString customBits = QStringLiteral("1001");
};

SetOutcome SetLTETriggerMode(LTESettings& s, int mode);
SetOutcome SetLTEIdleInterval(LTESettings& s, double seconds);  // 0 .. 0.1 s
SetOutcome SetLTEWaveformType(LTESettings& s, int type);        // 0 or 1
SetOutcome SetLTETestModel(LTESettings& s, int index);          // 0 .. 9
SetOutcome SetLTETMBandwidth(LTESettings& s, int index);        // clamped to 0 .. 5
SetOutcome SetLTETMCellID(LTESettings& s, int id);              // 0 .. 503
// FDD or TDD; the test model's subframes become 10 (FDD) or 20 (TDD).
SetOutcome SetLTETMDuplex(LTESettings& s, int duplex);
SetOutcome SetLTETMSubframes(LTESettings& s, int n);  // 1 .. 200
SetOutcome SetLTETMWindow(LTESettings& s, int n);     // 0 .. 128
SetOutcome SetLTERMCChannel(LTESettings& s, int index);  // clamped to 0 .. 9
SetOutcome SetLTERMCCellID(LTESettings& s, int id);
// FDD or TDD; the subframes stay.
SetOutcome SetLTERMCDuplex(LTESettings& s, int duplex);
SetOutcome SetLTERMCSubframes(LTESettings& s, int n);
SetOutcome SetLTERMCWindow(LTESettings& s, int n);
SetOutcome SetLTERMCDataSource(LTESettings& s, int source);  // 7, 9, 15 or -1
SetOutcome SetLTECustomBits(LTESettings& s, const QString& bits);

const char* LTEDuplexName(int duplex);  // "FDD" for 0, "TDD" otherwise
// The reference channel's data: the custom text one bit per character ("0"
// gives 0, anything else 1; an empty text a single 0), or one period of the
// PN register from kLTEDataSeed.
std::vector<std::uint8_t> LTERMCData(const LTESettings& s);
// The test model's rate for its bandwidth.
double LTETestModelRate(const LTESettings& s);

// What a run of the page sends. `powerDb`: the average power of the scaled
// waveform without the idle gap (levelOffsetDb is its negative).
struct LTEPattern : FinishedWaveform {
  double powerDb = 0.0;
  int waveformSamples = 0;
};
LTEPattern BuildLTEPattern(const LTESettings& s, const WaveformLibrary& library, const BuildControl& control = {});
