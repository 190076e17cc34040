#pragma once
// WLAN packet generators: one complete baseband packet (preamble, signal
// fields, BCC-coded data field, windowed symbol boundaries) of 802.11a/g
// non-HT, 802.11n HT-mixed or 802.11ac VHT format, one spatial stream, at one
// sample per 50 ns. The result is not normalised; the caller scales it.
//
// A generator refuses, returning an empty packet and the reason, what it
// cannot build as the standard's receivers would read it: a bandwidth other
// than 20 MHz (only 20 MHz packets are built, so a 40 MHz signal field would
// describe a packet that is not there), an L-SIG LENGTH above 4095 or a
// packet longer than 5.484 ms (the 12-bit field would wrap), an MCS outside
// its table or a configuration record that does not hold together.

#include <QString>

#include <cstdint>

#include "dsp/bit_vector.h"
#include "dsp/dsp_vec.h"
#include "generators/mode_common.h"
#include "generators/wlan_coding.h"
#include "generators/wlan_ofdm.h"

// The longest packet the L-SIG LENGTH can describe (aPPDUMaxTime), in us.
constexpr int kWlanMaxPpduMicroseconds = 5484;

// 802.11a/g non-HT.
struct WLAN_NonHT_TxCfg {
  int rateCode = 12;  // the 4-bit SIGNAL RATE value, R1 in bit 0
  MCSParameter mcs{WLAN_MOD_QAM64, WLAN_RATE_3_4, 1, 6, 48, 4, 288, 216};  // wlanNonHTGetMCSInfo(rateCode)
  bool interleave = true;
  bool scramble = true;
  uint8_t scramblerSeed = 93;
  int windowLength = 16;
};

// 802.11n HT-mixed.
struct WLAN_HT_TxCfg {
  int mcs = 7;  // 0 .. 7
  WLAN_Tx_BW bandwidth = WLAN_BW_20MHZ;
  bool shortGI = false;
  bool interleave = true;
  bool scramble = true;
  uint8_t scramblerSeed = 93;
  int windowLength = 16;
};

// 802.11ac VHT.
struct WLAN_VHT_TxCfg {
  int mcs = 8;  // 0 .. 8
  WLAN_Tx_BW bandwidth = WLAN_BW_20MHZ;
  bool shortGI = false;
  int groupId = 63;      // low 6 bits used
  int partialAid = 275;  // low 9 bits used
  bool interleave = true;
  bool scramble = true;
  uint8_t scramblerSeed = 93;
  int windowLength = 16;
};

// The unfinished 802.11ax generator's configuration; nothing is read.
struct WLAN_HE_TxCfg {};

// Outcome of a build beside the samples.
struct WLANBuildStatus {
  QString error;    // why nothing was built
  QString warning;  // built, but with something the caller should log
  bool cancelled = false;
};

extern const MCSParameter MCS_HT_20M[8];
// Row 9 (NDBPS 346 is not a whole number of bits) is never built.
extern const MCSParameter MCS_VHT_20M[10];

// The row of a RATE code; any other code gets the 6 Mb/s row.
MCSParameter wlanNonHTGetMCSInfo(int rateCode);

// Timing of a packet: NSYM, NPAD, TXTIME (us) and the L-SIG LENGTH.
struct WLANPacketTiming {
  int bytes = 0;
  int nsym = 0;
  int npad = 0;
  int txtimeUs = 0;
  int lsigLength = 0;
  long long samples = 0;
};
WLANPacketTiming wlanNonHTTiming(int bytes, const MCSParameter& mcs);
WLANPacketTiming wlanHTVHTTiming(int bytes, const MCSParameter& mcs, bool shortGI, bool vht);

// Signal words of a configuration and payload length (CRC filled in).
WLAN_L_SIG wlanMakeLSIG(int rateCode, int length);
void wlanMakeHTSIG(const WLAN_HT_TxCfg& cfg, int bytes, WLAN_HT_SIG1* sig1, WLAN_HT_SIG2* sig2);
void wlanMakeVHTSIGA(const WLAN_VHT_TxCfg& cfg, int nsym, WLAN_VHT_SIG_A1* a1, WLAN_VHT_SIG_A2* a2);
WLAN_VHT_SIG_B wlanMakeVHTSIGB(int bytes);

// Packets of 400 + 80 NSYM, 720 + (72 or 80) NSYM and 800 + (72 or 80) NSYM
// samples. The payload is padded with zero bits to whole bytes and goes on
// air in vector order. `control` is asked between stages whether the run was
// stopped (then the result is empty and status->cancelled set).
DSP::Vec<c32> wlanNonHTCreateSignal(WLAN_NonHT_TxCfg cfg, BitVector payload, WLANBuildStatus* status = nullptr,
                                    const BuildControl* control = nullptr);
DSP::Vec<c32> wlanHTCreateSignal(WLAN_HT_TxCfg cfg, BitVector payload, WLANBuildStatus* status = nullptr,
                                 const BuildControl* control = nullptr);
DSP::Vec<c32> wlanVHTCreateSignal(WLAN_VHT_TxCfg cfg, BitVector payload, WLANBuildStatus* status = nullptr,
                                  const BuildControl* control = nullptr);
// Always empty.
DSP::Vec<c32> wlanHECreateSignal(WLAN_HE_TxCfg cfg, BitVector payload);

namespace wlan_detail {
// The HT packet without the length limits of the L-SIG field (its LENGTH
// keeps the low 12 bits): what the generator builds once the configuration
// passed its checks. For measuring the chain on payloads no valid HT-mixed
// packet can carry.
DSP::Vec<c32> BuildHTPacket(const WLAN_HT_TxCfg& cfg, BitVector payload, const BuildControl* control);
}  // namespace wlan_detail
