#pragma once
// The settings of the three WLAN OFDM pages (802.11a/g non-HT, 802.11n HT,
// 802.11ac VHT) as one value record, the rules of their setters, and the
// pattern a run sends: one packet scaled to -6 dB RMS followed by the idle
// gap's zeros. The three pages differ only in data (WLANFormatTraits): the
// MCS list, the byte limits, the preset group and the defaults.
//
// Each Set* function applies one setter's rule to the record. It returns
// Refused (record unchanged) for a value that is not finite, an item the
// page does not offer, or a value that would make a useless packet; Clamped
// when it stored the nearest allowed value. A setting the page's format does
// not have (the guard interval of the non-HT page, the group ID outside VHT)
// is refused. `note`, when given, receives the
// text the page records in the error log (empty when nothing is recorded).

#include <QString>

#include "dsp/bit_vector.h"
#include "dsp/dsp_vec.h"
#include "dsp/error_queue.h"
#include "dsp/pxg_mode.h"
#include "generators/finished_waveform.h"
#include "generators/mode_common.h"
#include "generators/wlan_packets.h"

enum class WLANFormat { NonHT, HT, VHT };

// Item data of "Data Source" for the custom bit string (PN orders are their
// own values).
constexpr int kWLANCustomData = -1;

// The level a packet is scaled to, and so what the device level is raised by
// and the noise reference the run uses.
constexpr double kWLANPatternLevelDb = -6.0;

constexpr double kWLANMaxIdle = 0.1;  // s
constexpr double kWLANMinSampleRate = 5e6;
constexpr double kWLANMaxSampleRate = 25e6;
constexpr double kWLANSubcarriers = 64.0;
constexpr int kWLANMaxWindow = 16;
constexpr int kWLANMaxGroupId = 63;
constexpr int kWLANMaxPartialAid = 511;
// Longest custom bit string kept: the bit-sequence editor's limit.
constexpr int kWLANMaxCustomBits = 16 * 1024 * 1024;

struct WLANFormatTraits {
  WLANFormat format;
  const char* name;         // page and mode-list name
  PXGMode mode;
  const char* presetGroup;
  int mcsCount;             // items of the rate / MCS list
  bool mcsClamps;           // an index outside the list is clamped (else ignored)
  int minBytes;
  int maxBytes;             // before the packet-length limit of HT and VHT
  int presetMcs;
};

const WLANFormatTraits& WLANTraits(WLANFormat format);

// The non-HT rate list: item text and RATE code per combo index.
struct WLANNonHTRate {
  const char* text;
  int rateCode;
};
extern const WLANNonHTRate kWLANNonHTRates[8];

struct WLANPageSettings {
  WLANFormat format = WLANFormat::NonHT;
  int triggerMode = TriggerContinuous;
  double idleInterval = 0.001;  // s
  int mcs = 7;                  // combo index: rate index (non-HT) or MCS
  int bandwidth = WLAN_BW_20MHZ;
  int guardInterval = GUARD_INTERVAL_LONG;
  double sampleRate = 20e6;
  bool interleave = true;
  bool scramble = true;
  int scramblerInit = 93;  // stored as given; its low 8 bits seed the scrambler
  int groupId = 63;
  int partialAid = 275;
  int windowLength = 16;
  int dataSource = 7;  // PN order 7, 9, 15, 21 or kWLANCustomData
  int dataSeed = 1;
  int bytes = 64;
  QString customBits = QStringLiteral("0000");
};

// The record after the page's Preset().
WLANPageSettings WLANPagePreset(WLANFormat format);

// ---- setters ---------------------------------------------------------------------
SetOutcome SetWLANTriggerMode(WLANPageSettings& s, int mode);
SetOutcome SetWLANIdleInterval(WLANPageSettings& s, double seconds);  // 0 .. 0.1 s
// Non-HT clamps the index to 0 .. 7; HT (0 .. 7) and VHT (0 .. 8) keep the
// MCS for an index outside the list. HT and VHT then bring the bytes within
// the new MCS's limit (a clamp is noted).
SetOutcome SetWLANMCS(WLANPageSettings& s, int index, QString* note = nullptr);
// 0 short, 1 long (HT and VHT); the bytes follow as for the MCS.
SetOutcome SetWLANGuardInterval(WLANPageSettings& s, int gi, QString* note = nullptr);
// Only 20 MHz packets are built: anything else is refused and noted.
SetOutcome SetWLANBandwidth(WLANPageSettings& s, int bandwidth, QString* note = nullptr);
SetOutcome SetWLANSampleRate(WLANPageSettings& s, double rate);       // 5 .. 25 MHz
SetOutcome SetWLANSubcarrierSpacing(WLANPageSettings& s, double hz);  // rate / 64
SetOutcome SetWLANInterleaved(WLANPageSettings& s, bool on);
// A seed that leaves the 7-bit scrambler at zero while scrambling is on is
// stored with a note: the data field then goes out unscrambled.
SetOutcome SetWLANScrambled(WLANPageSettings& s, bool on, QString* note = nullptr);
SetOutcome SetWLANScramblerInit(WLANPageSettings& s, int init, QString* note = nullptr);
SetOutcome SetWLANGroupID(WLANPageSettings& s, int id);       // 0 .. 63
SetOutcome SetWLANPartialAid(WLANPageSettings& s, int aid);   // 0 .. 511
SetOutcome SetWLANWindowLength(WLANPageSettings& s, int n);   // 0 .. 16
// 7, 9, 15, 21 or -1; a seed that leaves the new register at zero is noted.
SetOutcome SetWLANDataSource(WLANPageSettings& s, int source, QString* note = nullptr);
// The absolute value (the most negative int becomes the largest). A seed
// that starts the selected PN register at zero (0 above all) would send
// all-zero data: refused and noted.
SetOutcome SetWLANDataSeed(WLANPageSettings& s, int seed, QString* note = nullptr);
// Non-HT: 1 .. 4095. HT and VHT: 0 .. the longest payload the MCS and guard
// interval allow (L-SIG LENGTH <= 4095, packet <= 5.484 ms); a clamp there
// is noted.
SetOutcome SetWLANDataLength(WLANPageSettings& s, int bytes, QString* note = nullptr);
// Only "0"/"1" text (the empty text too) of at most kWLANMaxCustomBits
// characters; anything else is refused and noted.
SetOutcome SetWLANCustomBits(WLANPageSettings& s, const QString& bits, QString* note = nullptr);

// ---- derived values -----------------------------------------------------------------
// RATE code of the selected non-HT rate.
int WLANRateCode(const WLANPageSettings& s);
// Modulation and coding of the selected rate or MCS.
MCSParameter WLANMCSRow(const WLANPageSettings& s);
// The most bytes one packet of this MCS and guard interval can carry.
int WLANMaxBytes(const WLANPageSettings& s);
// Samples of the packet the settings make (an empty payload still makes a
// packet of preamble, SERVICE and tail); played at the sample rate.
long long WLANPacketSamples(const WLANPageSettings& s);
// Zeros after the packet: the idle interval at the sample rate.
long long WLANIdleSamples(const WLANPageSettings& s);

// The payload: the bit source (custom text, or one period of the PN register
// from the seed) repeated from its first bit and cut to 8 x bytes bits;
// empty when the source is empty.
BitVector WLANPayload(const WLANPageSettings& s);

// What a run of the page sends: the packet at -6 dB RMS, then the idle
// zeros, played as packets (a marker per repetition) or once per trigger
// ("Single"). The device level is raised by 6 dB so the packet's average
// power is the run's level, and the noise is set against that -6 dB signal;
// the channel filter applies. `refusal` names the page ("802.11n: nothing
// sent, because ..."). `warning`: sent, but worth a record.
struct WLANPattern : FinishedWaveform {
  long long packetSamples = 0;
  QString warning;
};
WLANPattern BuildWLANPattern(const WLANPageSettings& s, const BuildControl& control = {});
