#pragma once
// Every setting of the digital-modulation page as one value record, and the
// rules its setters follow. The page keeps the live record and writes its
// widgets from it; a run copies the record on the GUI thread and builds from
// the copy, so the output thread never reads a widget.
//
// Each Set* function applies one setter's clamp to the record and returns
// false when the request was refused and the record left as it was (a value
// that is not finite, an item the page does not offer, a table that fails
// its check). The caller writes the widget and emits updated() either way,
// as the page's setters do.

#include <QString>

#include <vector>

#include "dsp/custom_iq_state.h"
#include "dsp/dsp_vec.h"
#include "dsp/pulse_shaping.h"

// Trigger modes of the page (item data of "Trigger Mode").
enum DigitalModTrigger : int { DigitalModTriggerContinuous = 0, DigitalModTriggerSingle = 1 };

// Bit source of the custom bit string (the PN orders are their own values).
constexpr int kBitSourceCustom = -1;

// Limits shared with the editors and the remote commands.
constexpr double kMinDigitalSampleRate = 12.5e3;  // symbol rate x oversample, at least
constexpr double kMaxDigitalSampleRate = 54e6;    // symbol rate x oversample, at most
constexpr int kMinPulseTaps = 4;
constexpr int kMaxPulseTaps = 256;
constexpr int kMinConstellationPoints = 2;
constexpr int kMaxConstellationPoints = 4096;
constexpr int kMaxDiffOffset = 4096;
// Longest custom bit string a page keeps: a 2 MiB binary file.
constexpr int kMaxBitSequenceLength = 16 * 1024 * 1024;

struct DigitalModSettings {
  int triggerMode = DigitalModTriggerContinuous;
  double idleInterval = 0.0;  // s, 0 .. 1
  double symbolRate = 1e6;    // symbols per second
  DigitalMod modulation = DigitalModQPSK;
  FilterType filterType = FilterTypeRootRaisedCosine;
  double filterAlpha = 0.35;   // roll-off, or the Gaussian's BT
  int filterLength = 8;        // symbols
  int sequence = 15;           // PN order 7, 9, 15, 21 or kBitSourceCustom
  int sequenceSeed = 23;
  double fskDeviation = 100e3;  // Hz
  double iqScaling = 1.0;
  int oversample = 4;
  CustomIQMod customMod = getQPSKMod();
  std::vector<float> customTaps = DefaultCustomTaps();
  QString customBits = QStringLiteral("0000");

  // 33 root-raised-cosine taps, roll-off 0.35, 4 samples per symbol.
  static std::vector<float> DefaultCustomTaps();
};

// The record after the page's Preset(): the factory record, whose custom
// constellation is the one given (Preset leaves the constellation alone).
DigitalModSettings DigitalModPreset(const CustomIQMod& keepCustomMod);

// ---- setters ------------------------------------------------------------------
bool SetTriggerMode(DigitalModSettings& s, int mode);
bool SetIdleInterval(DigitalModSettings& s, double seconds);
// 12.5 kHz / os .. 54 MHz / os.
bool SetSymbolRate(DigitalModSettings& s, double rate);
// Only the offered types: 9 (16APSK), 10 (32APSK), 15 (QAM4096) are not.
bool SetModulationType(DigitalModSettings& s, int mod);
bool SetFilterType(DigitalModSettings& s, int type);
// 7, 9, 15, 21 or -1.
bool SetBitSource(DigitalModSettings& s, int source);
// The absolute value (the most negative int becomes the largest).
bool SetSequenceSeed(DigitalModSettings& s, int seed);
bool SetFilterAlpha(DigitalModSettings& s, double alpha);   // 0.01 .. 0.99
bool SetFilterLength(DigitalModSettings& s, int symbols);   // 4 .. 32
bool SetFskDeviation(DigitalModSettings& s, double hz);     // 1 Hz .. 10 MHz
bool SetIQScaling(DigitalModSettings& s, double scale);     // 0.1 .. 1
// 2, 4, 8, 16, 32 or 64, anything else 4; then the symbol-rate clamp.
bool SetOversample(DigitalModSettings& s, int os);
// The symbol-rate clamp with the current oversample factor.
void ClampSymbolRateWithOversample(DigitalModSettings& s);
// Only "0"/"1" text of at most kMaxBitSequenceLength characters.
bool SetDataSequence(DigitalModSettings& s, const QString& bits, QString* why = nullptr);
// Only a constellation that passes ValidateCustomMod.
bool SetCustomMod(DigitalModSettings& s, const CustomIQMod& mod, QString* why = nullptr);
// Only taps that pass ValidatePulseTaps, or none at all (a preset may carry
// none; a run then refuses the Custom filter).
bool SetCustomTaps(DigitalModSettings& s, const std::vector<float>& taps, QString* why = nullptr);

// ---- checks shared with the editors --------------------------------------------
// 2 .. 4096 finite points, a power of two; when differential also 2 .. 4096
// offsets, a power of two, each within +-4096.
bool ValidateCustomMod(const CustomIQMod& mod, QString* why = nullptr);
// 4 .. 256 finite taps whose sum is not (close to) zero: the pulse-shaping
// taps are scaled by os / sum.
bool ValidatePulseTaps(const float* taps, int n, QString* why = nullptr);
// minTaps .. 256 taps with finite parts (the channel filter divides by
// nothing).
bool ValidateChannelTaps(const c32* taps, int n, QString* why = nullptr, int minTaps = kMinPulseTaps);
// Every character '0' or '1' (the empty text too).
bool IsBitText(const QString& text);

// ---- derived values ---------------------------------------------------------------
// symbol rate x oversample.
double SampleRate(const DigitalModSettings& s);
// log2 of the count when it is a power of two of at least 2, else 0.
int BitsPerSymbolOf(int count);
// b of a constellation: from the offsets when differential, else from the points.
int BitsPerSymbol(const CustomIQMod& mod);
// The constellation to send: the custom one for type 21, else the built-in.
CustomIQMod SelectedMod(const DigitalModSettings& s);
// The pulse-shaping taps (L x os + 1 of the chosen design, or the custom taps).
std::vector<float> GetFilter(const DigitalModSettings& s);
