#pragma once
// The settings of the WLAN OFDM pages (802.11a/g non-HT, 802.11n HT,
// 802.11ac VHT, 802.11ax HE) as one value record, the rules of their
// setters, and the pattern a run sends: one packet followed by the idle
// gap's zeros. The pages differ in data (WLANFormatTraits): the MCS list,
// the byte, window and rate limits, the preset group and the defaults. The
// 802.11ax packet comes from the external waveform library
// (generators/waveform_library.h); the others are built here.
//
// Each Set* function applies one setter's rule to the record. It returns
// Refused (record unchanged) for a value that is not finite, an item the
// page does not offer, or a value that would make a useless packet; Clamped
// when it stored the nearest allowed value. A setting the page's format does
// not have (the guard interval of the non-HT page, the group ID outside VHT)
// is refused. `note`, when given, receives the
// text the page records in the error log (empty when nothing is recorded).

#include <QString>

#include <cstdint>
#include <vector>

#include "dsp/bit_vector.h"
#include "dsp/dsp_vec.h"
#include "dsp/error_queue.h"
#include "dsp/pxg_mode.h"
#include "generators/finished_waveform.h"
#include "generators/mode_common.h"
#include "generators/waveform_library.h"
#include "generators/wlan_packets.h"

enum class WLANFormat { NonHT, HT, VHT, HE };

// Item data of "Data Source" for the custom bit string (PN orders are their
// own values).
constexpr int kWLANCustomData = -1;

// The level a packet is scaled to, and so what the device level is raised by
// and the noise reference the run uses.
constexpr double kWLANPatternLevelDb = -6.0;

constexpr double kWLANMaxIdle = 0.1;  // s
constexpr double kWLANMinSampleRate = 5e6;
constexpr double kWLANMaxSampleRate = 25e6;  // 45 MHz on the 802.11ax page
constexpr double kWLANHEMaxSampleRate = 45e6;
constexpr double kWLANSubcarriers = 64.0;  // FFT size; 256 or 512 on the 802.11ax page
constexpr int kWLANMaxWindow = 16;         // 64 on the 802.11ax page
constexpr int kWLANHEMaxWindow = 64;
// The 802.11ax packet is played 1.1 times faster than the page's rate.
constexpr double kWLANHEDeviceRateFactor = 1.1;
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
  int presetSource;  // data source after Preset()
  int maxWindow;
  double maxSampleRate;
};

const WLANFormatTraits& WLANTraits(WLANFormat format);

// The non-HT rate list: item text and RATE code per combo index.
struct WLANNonHTRate {
  const char* text;
  int rateCode;
};
extern const WLANNonHTRate kWLANNonHTRates[8];

// The 802.11ax single-user MCS rows (one stream, 234 data and 8 pilot
// subcarriers at 20 MHz).
extern const MCSParameter MCS_HE_SU_20M[12];

struct WLANPageSettings {
  WLANFormat format = WLANFormat::NonHT;
  int triggerMode = TriggerContinuous;
  double idleInterval = 0.001;  // s
  int mcs = 7;                  // combo index: rate index (non-HT) or MCS
  int bandwidth = WLAN_BW_20MHZ;
  // HT and VHT: GUARD_INTERVAL_SHORT or _LONG. 802.11ax: the index of
  // "0.8us - 1X LTF", "0.8us - 2X LTF", "1.6us - 2X LTF", "3.2us - 4X LTF".
  int guardInterval = GUARD_INTERVAL_LONG;
  double sampleRate = 20e6;
  bool interleave = true;
  bool scramble = true;
  int scramblerInit = 93;  // stored as given; its low 8 bits seed the scrambler
  int coding = WLAN_FEC_LDPC;  // 802.11ax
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
// 0 short, 1 long (HT and VHT); the bytes follow as for the MCS. 802.11ax:
// the index clamped to 0 .. 3.
SetOutcome SetWLANGuardInterval(WLANPageSettings& s, int gi, QString* note = nullptr);
// HT and VHT build only 20 MHz packets: anything else is refused and noted.
// 802.11ax: the index clamped to 0 .. 1, the sample rate set to 20 or 40 MHz.
SetOutcome SetWLANBandwidth(WLANPageSettings& s, int bandwidth, QString* note = nullptr);
// 802.11ax only: WLAN_FEC_LDPC or WLAN_FEC_BCC.
SetOutcome SetWLANCoding(WLANPageSettings& s, int coding);
SetOutcome SetWLANSampleRate(WLANPageSettings& s, double rate);       // 5 .. 25 (45) MHz
SetOutcome SetWLANSubcarrierSpacing(WLANPageSettings& s, double hz);  // rate / FFT size
SetOutcome SetWLANInterleaved(WLANPageSettings& s, bool on);
// A seed that leaves the 7-bit scrambler at zero while scrambling is on is
// stored with a note: the data field then goes out unscrambled.
SetOutcome SetWLANScrambled(WLANPageSettings& s, bool on, QString* note = nullptr);
SetOutcome SetWLANScramblerInit(WLANPageSettings& s, int init, QString* note = nullptr);
SetOutcome SetWLANGroupID(WLANPageSettings& s, int id);       // 0 .. 63
SetOutcome SetWLANPartialAid(WLANPageSettings& s, int aid);   // 0 .. 511
SetOutcome SetWLANWindowLength(WLANPageSettings& s, int n);   // 0 .. 16 (64)
// 7, 9, 15, 21 or -1; a seed that leaves the new register at zero is noted.
SetOutcome SetWLANDataSource(WLANPageSettings& s, int source, QString* note = nullptr);
// The absolute value (the most negative int becomes the largest). A seed
// that starts the selected PN register at zero (0 above all) would send
// all-zero data: refused and noted.
SetOutcome SetWLANDataSeed(WLANPageSettings& s, int seed, QString* note = nullptr);
// Non-HT: 1 .. 4095. 802.11ax: 0 .. 65535. HT and VHT: 0 .. the longest payload the MCS and guard
// interval allow (L-SIG LENGTH <= 4095, packet <= 5.484 ms); a clamp there
// is noted.
SetOutcome SetWLANDataLength(WLANPageSettings& s, int bytes, QString* note = nullptr);
// Only "0"/"1" text (the empty text too) of at most kWLANMaxCustomBits
// characters; anything else is refused and noted.
SetOutcome SetWLANCustomBits(WLANPageSettings& s, const QString& bits, QString* note = nullptr);

// ---- derived values -----------------------------------------------------------------
// Subcarriers of the OFDM symbol: 64, or 256 (20 MHz) / 512 (40 MHz) on the
// 802.11ax page. The spacing is the sample rate over this.
int WLANFFTSize(const WLANPageSettings& s);
// The rate the device plays at: the page's rate, 1.1 times it on 802.11ax.
double WLANDeviceSampleRate(const WLANPageSettings& s);
// RATE code of the selected non-HT rate.
int WLANRateCode(const WLANPageSettings& s);
// Modulation and coding of the selected rate or MCS.
MCSParameter WLANMCSRow(const WLANPageSettings& s);
// The most bytes one packet of this MCS and guard interval can carry.
int WLANMaxBytes(const WLANPageSettings& s);
// Samples of the packet the settings make (an empty payload still makes a
// packet of preamble, SERVICE and tail); played at the sample rate.
long long WLANPacketSamples(const WLANPageSettings& s);
// Zeros after the packet: the idle interval at the device's rate.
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

// ---- 802.11ax ------------------------------------------------------------------------
// "CBW20" or "CBW40".
const char* WLANHEBandwidthText(const WLANPageSettings& s);
// "LDPC" or "BCC" as the page shows; the library gets LDPC also for MCS 10
// and 11 and at 40 MHz, which BCC does not serve.
const char* WLANHECodingText(const WLANPageSettings& s);
const char* WLANHERequestedCodingText(const WLANPageSettings& s);
// Guard interval (us) and HE-LTF size of the guard-interval index.
double WLANHEGuardIntervalUs(int index);
int WLANHELTFSize(int index);
// The payload bits the library gets: the custom text, or one period of the
// PN register from the seed (2^order - 1 bits); the byte count goes apart.
std::vector<std::uint8_t> WLANHEPayloadBits(const WLANPageSettings& s);
WLANaxRequest WLANHERequestOf(const WLANPageSettings& s);
// The library's packet scaled to a peak of 1, then the idle zeros at the
// device's rate (1.1 x the page's rate). The device level is the run's
// level minus the packet's average power and the noise is set against that
// power, so both hold whatever the packet's peak-to-average ratio.
WLANPattern BuildWLANHEPattern(const WLANPageSettings& s, const WaveformLibrary& library,
                               const BuildControl& control = {});
