#pragma once
// 802.11b (DSSS) packets as this instrument builds them: long or short
// preamble and SFD, SIGNAL, SERVICE and a 16-bit field, then the payload,
// every bit spread to 11 chips and sent as real samples two per chip (the
// second always 0).
//
// What the packet leaves out, kept as it is because a receiver of these
// test packets expects exactly this: nothing is scrambled; no LENGTH field
// is sent (the 16 bits after SERVICE are the CRC routine's answer for a
// 16-bit header, all ones); the chips map to samples through a running sign
// that each 1 chip flips, rather than by spreading symbols; and the samples
// are zero-stuffed without a filter. Every rate is this one modulation: the
// rate reaches the packet only through the SIGNAL byte.

#include <QString>

#include <vector>

#include "dsp/bit_vector.h"
#include "dsp/dsp_vec.h"
#include "generators/wlan_coding.h"

struct WLAN_DSSS_TxCfg {
  WLAN_DSSSRate rate = WLAN_DSSS_1M;
  bool longPreamble = true;
};

constexpr int kDSSSChipsPerBit = 11;
constexpr int kDSSSSamplesPerChip = 2;

// The header bits: preamble zeros and SFD, SIGNAL (rate, low 8 bits, least
// significant first), SERVICE (8 zeros), the 16-bit field.
BitVector wlanDSSSHeaderBits(WLAN_DSSS_TxCfg cfg);

// 2 x 11 samples per header and payload bit.
DSP::Vec<c32> wlanDSSSCreateSignal(WLAN_DSSS_TxCfg cfg, const BitVector& payload);

// Item data of "Data Source": PN orders, or the custom bit string.
constexpr int kDSSSDataCustom = -1;

// The page's settings (it keeps no preset group).
struct WLANDSSSSettings {
  int triggerMode = 0;          // 0 continuous, 1 single
  double idleInterval = 0.001;  // s, 0 .. 0.1
  int rate = WLAN_DSSS_1M;      // 10, 20, 55, 110
  bool longPreamble = true;
  double sampleRate = 22e6;  // 5 .. 25 MHz
  int dataSource = 7;        // 7, 9, 15, 21 or -1
  int dataSeed = 1;          // stored as its absolute value
  int dataLength = 64;       // bytes, 1 .. 4095
  QString customBits = QStringLiteral("0000");
};

constexpr double kDSSSMaxIdle = 0.1;
constexpr double kDSSSMinSampleRate = 5e6;
constexpr double kDSSSMaxSampleRate = 25e6;
constexpr int kDSSSMinLength = 1;
constexpr int kDSSSMaxLength = 4095;

// The payload: the source brought to 8 x length bits (cut, or repeated from
// its first bit). An empty source gives zeros.
BitVector WLANDSSSPayload(const WLANDSSSSettings& s);
// The packet scaled to -6 dB RMS, then trunc(idle x rate) zeros.
std::vector<c32> BuildWLANDSSSWaveform(const WLANDSSSSettings& s);
