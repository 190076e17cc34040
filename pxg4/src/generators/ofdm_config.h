#pragma once
// The generic OFDM waveform description: the numerology and an ordered list
// of resources, each filling a set of symbols x subcarriers of the grid with
// constellation points from a bit source or with a user I/Q list. The record
// is written to and read from the current group of a QSettings object; that
// layout is both the OFDM configuration file and the page's preset group.

#include <QString>

#include <vector>

#include "dsp/custom_iq_state.h"
#include "dsp/custom_range.h"
#include "pxk/types.h"

class QSettings;

struct OFDMResource {
  OFDMResource();

  int ID = 0;
  bool Enabled = false;
  QString Name = QStringLiteral("Unnamed");
  CustomRange SymbolRange;        // symbol numbers from 1
  CustomRange SubcarrierIndices;  // relative to DC, negative below it
  int Modulation = DigitalModBPSK;
  CustomIQMod CustomMod;  // used when Modulation is DigitalModCustom
  double Scalar = 1.0;    // kept and edited; the generator does not apply it
  int DataType = 0;       // OFDMDataBits or OFDMDataIQ
  std::vector<c32> UserIQ{c32(1.0f, 0.0f)};
  int BitSelect = 9;  // PN order 9, 15, 23, or -1 for UserBits
  QString UserBits = QStringLiteral("0011");
};

enum OFDMDataType : int { OFDMDataBits = 0, OFDMDataIQ = 1 };

struct OFDMConfiguration {
  int FFTSize = 64;
  double SampleRate = 20e6;
  int GuardCarriersLeft = 0;
  int GuardCarriersRight = 0;
  int SymbolCount = 0;
  double GuardInterval = 0.0;  // cyclic prefix as a fraction of FFTSize
  bool NullDC = false;
  bool Windowed = false;
  double WindowLength = 0.0;  // transition as a fraction of the prefix
  std::vector<OFDMResource> resources;

  void Save(QSettings& settings) const;
  // Reads a configuration from the current group. False, with this record
  // unchanged, when the group holds no version-1 configuration or when what
  // it holds is outside what the page and the generator accept (see
  // CheckOFDMConfiguration); `error` then tells why (empty for a missing or
  // other version).
  bool Load(QSettings& settings, QString* error = nullptr);
};

// Limits of what a configuration may hold; a file beyond them is refused.
constexpr int kOFDMMinFFTSize = 16;
constexpr int kOFDMMaxFFTSize = 2048;
constexpr double kOFDMMinSampleRate = 12500.0;
constexpr double kOFDMMaxSampleRate = 54e6;
constexpr int kOFDMMinSymbols = 1;
constexpr int kOFDMMaxSymbols = 16384;
constexpr int kOFDMMaxResources = 4096;
constexpr int kOFDMMaxUserIQ = 1 << 20;
constexpr int kOFDMMaxUserBits = 1 << 24;

bool IsOFDMFFTSize(int n);
// Empty when the configuration is one the generator builds safely and the
// page can show: FFT size from the page's list, sample rate and symbol count
// within the page's ranges, guard counts from 0 to below half the FFT size,
// fractions within 0..1, known modulations, data types and bit sources,
// custom bits of "0" and "1" only, bounded finite I/Q lists. Otherwise the
// first problem found, as a sentence for the error log.
QString CheckOFDMConfiguration(const OFDMConfiguration& config);

// IDs 0, 1, 2, ... in list order.
void setListIDs(std::vector<OFDMResource>& resources);
// The largest ID plus 1, the largest taken as at least 0 (1 for an empty list).
int getNextListID(const std::vector<OFDMResource>& resources);

// The two built-in configurations: 16 symbols of QAM16 on subcarriers
// -26..26, and the 802.11a-like layout (training fields, SIGNAL, QAM16
// payload and pilots) over 24 symbols.
OFDMConfiguration GetOFDMConfig_Simple();
OFDMConfiguration GetOFDMConfig_80211A();

// The 53 training values for subcarriers -26..26 (0 at DC): the short
// training sequence without its power factor, the long one multiplied by
// j^(-k), and the long one. Functions, not globals: they are made from the
// WLAN unit's tables, whose initialisation order across files is unknown.
const std::vector<c32>& wlan80211a_preamble_short();
const std::vector<c32>& wlan80211a_preamble_long_1();
const std::vector<c32>& wlan80211a_preamble_long_2();
