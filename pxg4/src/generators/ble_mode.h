#pragma once
// The Bluetooth LE mode's settings record, its setters' rules, the PDU it
// sends and the finished pattern: one GFSK packet at the level that puts its
// average power at the set level, then rise and fall ramps and the idle gap.

#include <QString>

#include <cstdint>

#include "dsp/bit_vector.h"
#include "dsp/dsp_vec.h"
#include "generators/ble.h"
#include "generators/mode_common.h"

// Item data of "PDU Data": the PN orders, or the custom bit string.
constexpr int kBLEPduCustom = -1;

// Limits of the page's settings.
constexpr int kBLEMinChannel = 0;
constexpr int kBLEMaxChannel = 39;
constexpr int kBLEMinSamplesPerSymbol = 2;
constexpr int kBLEMaxSamplesPerSymbol = 16;
constexpr double kBLEMinIndex = 0.01;  // h and BT
constexpr double kBLEMaxIndex = 0.99;
constexpr int kBLEMinFilterSymbols = 4;
constexpr int kBLEMaxFilterSymbols = 32;
// The longest LE PDU: a 2-byte header and 255 payload bytes. Longer
// payloads, PN or custom, are no Bluetooth LE packet and would only cost
// memory.
constexpr int kBLEMaxPduBytes = 257;
// The idle gap after each packet: above 0, at most 0.1 s (3.2 M samples at
// the highest rate).
constexpr double kBLEMaxIdleInterval = 0.1;
// The PN payload always starts from this register state.
constexpr unsigned kBLEPnStartState = 255;
// Ramps ApplyRiseFallTime puts around the packet.
constexpr int kBLERampSamples = 8;

extern const char* const defaultAccessAddress;  // "5A3D2F1E"
extern const char* const defaultCRCInit;        // "55555555"

// Preset group "BLE". The idle interval and the samples per symbol are not
// stored in presets.
struct BLESettings {
  int triggerMode = TriggerContinuous;
  double idleInterval = 0.001;  // s
  int phy = BLEPhy1M;
  int channelIndex = 37;
  int samplesPerSymbol = 4;
  double modulationIndex = 0.5;
  double gaussianBT = 0.5;
  int filterLength = 8;  // symbols
  QString accessAddress = QString::fromLatin1(defaultAccessAddress);
  bool crcEnabled = true;
  QString crcInit = QString::fromLatin1(defaultCRCInit);
  bool whitening = true;
  int pduSource = 9;  // 7, 9, 15 or kBLEPduCustom
  int pduSeed = 23;   // kept and stored; the PN payload starts at kBLEPnStartState
  int pduBytes = 32;
  QString customBits = QStringLiteral("00000000");
};

// ---- setters (Refused leaves the record as it was) ------------------------
SetOutcome SetBLETriggerMode(BLESettings& s, int mode);        // 0 or 1
SetOutcome SetBLEIdleInterval(BLESettings& s, double seconds);  // (0, 0.1]
SetOutcome SetBLEPhy(BLESettings& s, int phy);                  // 0 or 1
SetOutcome SetBLEChannelIndex(BLESettings& s, int channel);     // 0..39
SetOutcome SetBLESamplesPerSymbol(BLESettings& s, int sps);     // 2..16
SetOutcome SetBLEModulationIndex(BLESettings& s, double h);     // 0.01..0.99
SetOutcome SetBLEGaussianBT(BLESettings& s, double bt);         // 0.01..0.99
SetOutcome SetBLEFilterLength(BLESettings& s, int symbols);     // 4..32
// Hexadecimal digits only (either case, none allowed: reads as 0).
SetOutcome SetBLEAccessAddress(BLESettings& s, const QString& hex);
SetOutcome SetBLECRCInit(BLESettings& s, const QString& hex);
SetOutcome SetBLEPduSource(BLESettings& s, int source);  // 7, 9, 15 or -1
SetOutcome SetBLEPduBytes(BLESettings& s, int bytes);    // 0..kBLEMaxPduBytes
// "0" and "1" only, at most kBLEMaxPduBytes x 8 of them.
SetOutcome SetBLECustomBits(BLESettings& s, const QString& bits);

// True for a text of hexadecimal digits only (the empty text too).
bool IsHexText(const QString& text);
// The value of the text's last 8 hexadecimal digits, the first of them most
// significant; 0 for an empty or non-hexadecimal text.
std::uint32_t HexTextToUint32(const QString& text);

// The record as the bit builder's configuration.
BLETxConfig BLEConfigOf(const BLESettings& s);

// The PDU: the custom bits, padded with 0 bits to a whole byte; or the PN
// sequence of the chosen order from kBLEPnStartState repeated end to end
// and cut to bytes x 8 bits.
BitVector BLEPduBits(const BLESettings& s);

// Bits of the packet the settings give (what bleGenWaveform returns).
int BLEPacketBits(const BLESettings& s);

// The finished pattern of one run. `waveform.levelOffsetDb` is minus
// `powerDb`, the packet's average power, which is also the noise reference.
struct BLEPattern {
  FinishedWaveform waveform;
  double powerDb = 0.0;
  double duration = 0.0;  // s, the packet's bits at the symbol rate
  int bits = 0;
  int packetSamples = 0;  // without ramps and idle gap
};

// Packet (ramps around it when the idle gap holds more than 7 samples, the
// gap then 8 samples shorter) and idle zeros. A packet without bits or
// without finite power is refused: nothing to send, recorded in the error
// log. A cancelled build returns at its next stage with nothing to send.
BLEPattern BuildBLEPattern(const BLESettings& s, const BuildControl& control = {});
