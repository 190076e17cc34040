#pragma once
// What the digital-modulation editors compute, apart from their windows:
// APSK rings to points, the data-bit column of the symbol tables, bit-text
// and bit-file parsing, the pulse-shaping presets and the random multipath
// channel. The dialogs call these and show the result; the remote setters
// run the same checks (see digital_mod_settings.h).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

#include "dsp/dsp_vec.h"
#include "pxk/types.h"

// ---- APSK rings ---------------------------------------------------------------------
namespace APSK {

struct APSKRingConfig {
  int ringId = 0;
  int numStates = 0;
  double radiusRatio = 0.0;  // relative to the other rings
  double phase = 0.0;        // radians, angle of the ring's first point
};

// 16APSK: {0, 4, 1.0, pi/4}, {1, 12, 2.57, pi/12}.
std::vector<APSKRingConfig> Default16APSKRings();
// 32APSK: {0, 4, 1.0, pi/4}, {1, 12, 2.53, pi/12}, {2, 16, 4.3, 0}.
std::vector<APSKRingConfig> Default32APSKRings();

// Most rings a ring file loads.
constexpr int kMaxApskRings = 1000;

// The accept check: at least one ring, no ring with a negative number of
// states, states adding up to a power of two (1, 2, 4, ...) of at most 4096,
// finite ratios and phases, and a last ring whose ratio is not zero (every
// radius is taken relative to it). The text is the editor's message.
bool CheckAPSKRings(const std::vector<APSKRingConfig>& rings, QString* why = nullptr);

// Points of the rings: ring r at radius (ratio_r / ratio_last) / sqrt(2),
// point k of a ring at angle k 2 pi / n_r + phase_r, placed at symbol
// gray(s + k) where s counts the points of the rings before. Empty when the
// rings fail CheckAPSKRings.
std::vector<c32> GenerateAPSKPoints(const std::vector<APSKRingConfig>& rings, QString* why = nullptr);

}  // namespace APSK

// ---- symbol tables ------------------------------------------------------------------
// Digits of the "Data" column for a table of `rows` entries: 0 for one row,
// else the number of bits of rows - 1.
int DataBitsForRows(int rows);
// k as `bits` binary digits, most significant first (empty for 0 bits).
QString SymbolDataText(int k, int bits);
// A differential offset as the editor stores it: clamped to +-4096.
int ClampDiffOffset(long long offset);

// ---- bit sequences ------------------------------------------------------------------
// The bytes of a text bit file read as the editor reads them: up to the first
// zero byte, Latin-1, white space removed; then only '0'/'1' (taken as bits)
// or hexadecimal digits (four bits each, most significant first; a text is
// hexadecimal as soon as one character other than 0/1 is a hex digit).
// False, with `bits` unchanged, for any other character or a result longer
// than maxBits; the text is the editor's message.
bool ParseBitTextFile(const QByteArray& bytes, QString& bits, QString* why = nullptr, int maxBits = 16 * 1024 * 1024);
// A binary bit file: 8 bits per byte, most significant first. False, with
// `bits` unchanged, when the result would exceed maxBits.
bool BinaryBytesToBits(const QByteArray& bytes, QString& bits, QString* why = nullptr, int maxBits = 16 * 1024 * 1024);
// The editor's seed field as a register seed: truncated, 0 .. 2^30 (a value
// that is not finite counts as 0).
int ClampEditorSeed(double value);

// ---- pulse-shaping presets ----------------------------------------------------------
enum class PulsePreset { RootRaisedCosine, Gaussian, Rectangular, HalfSine };
// 8 x sps + 1 taps of the preset design: RRC roll-off 0.35, Gaussian BT 0.5,
// rectangular with cutoff 1/sps, half sine. sps below 1 counts as 1.
std::vector<float> PulseShapingPreset(PulsePreset preset, int sps);

// ---- filter editor plots and cells ---------------------------------------------------
// Points of the filter editors' spectrum plots: the first min(n, 1024) taps,
// zeros up to 1024 samples, an unscaled forward FFT of 1024 points, 1e-7
// added to every bin's real part (so an empty bin shows about -140 dB rather
// than minus infinity), then 10 log10 |X|^2, all in single precision.
constexpr int kFilterSpectrumLength = 1024;
// Real taps: bins 0 .. 511, frequency 0 up to half the sample rate.
std::vector<float> PulseFilterSpectrumDb(const float* taps, int n);
// Complex taps: bins 512 .. 1023 and then 0 .. 511, so the plot runs from
// minus to plus half the sample rate.
std::vector<float> ChannelFilterSpectrumDb(const c32* taps, int n);

// Largest magnitude a tap typed into a filter editor keeps.
constexpr double kMaxEditorTap = 1024.0;
// A filter editor's cell: a finite number, clamped to +-kMaxEditorTap and
// rounded to single precision. False (value untouched) for anything else.
bool ParseTapCell(const QString& text, float* value);

// ---- multipath channel -------------------------------------------------------------------
struct MultiPathParams {
  double sampleRate = 40e6;   // Hz; the tap spacing is 1 / sampleRate
  double delaySpread = 1e-7;  // s, time constant of the power decay
  int filterLength = 31;
  bool randomSeed = true;     // seed from the monotonic clock
  int seed = 19;              // used when randomSeed is false
};

// Longest multipath filter generated; the editor keeps at most 256 taps.
constexpr int kMaxMultiPathTaps = 65536;

// False, with the editor's message, for a sample rate or delay spread that is
// not a positive finite number, or a length above kMaxMultiPathTaps.
bool CheckMultiPathParams(const MultiPathParams& p, QString* why = nullptr);

// Rayleigh taps: tap i = (g1, g2) x sqrt(exp(-i Ts / delaySpread)), g1 and g2
// successive draws of one seeded Gaussian generator (mean 0, deviation 1).
// No taps for a length of 1 or less, or parameters that fail the check.
DSP::Vec<c32> GenerateMultiPathFilter(MultiPathParams p);

// ---- numbers and table files ---------------------------------------------------------------
// Table files are lists of rows of text cells (as CSVEditor reads and
// writes them, cells split at ","); these turn rows into values and back.

// A cell's number: decimal text that converts and is finite ("nan", "inf"
// and their kin are invalid input like any other non-number).
bool ParseFiniteNumber(const QString& text, double* value);
// Shortest decimal text that reads back to the same single-precision value.
QString ShortestFloatText(float value);

struct CustomIQMod;

// Most points or offsets a custom-modulation file may declare.
constexpr int kMaxFileStates = 4096;

// The custom-modulation file: "Version" 1, "States" N, N rows I,Q,
// "Differential" true/false, ("Diff States" M and M offset rows when
// differential), "OffsetQ" true/false.
std::vector<QStringList> CustomModToRows(const CustomIQMod& mod);
// False (mod unchanged) for a version other than 1 or a count that is
// negative or above kMaxFileStates; the text says which, and `tooLarge`
// tells the last case (which an editor reports) from the others (which it
// ignores silently). Missing or invalid numbers read as 0, offsets are
// clamped to +-4096.
bool CustomModFromRows(const std::vector<QStringList>& rows, CustomIQMod& mod, QString* why = nullptr,
                       bool* tooLarge = nullptr);

// Ring file: one row per ring, id, states, ratio and phase ("%d", "%d",
// "%f", "%f").
std::vector<QStringList> RingsToRows(const std::vector<APSK::APSKRingConfig>& rings);
// At most kMaxApskRings rings, up to the first row with a missing or invalid
// cell.
std::vector<APSK::APSKRingConfig> RingsFromRows(const std::vector<QStringList>& rows);

// Most taps a tap file loads into an editor (which accepts at most 256).
constexpr int kMaxFileTaps = 65536;
// Tap files: one tap per row (pulse shaping), or real and imaginary part
// per row (channel filter). Missing or invalid numbers, and numbers beyond
// the range of a float, read as 0. False,
// with the taps unchanged, for more than kMaxFileTaps rows.
std::vector<QStringList> PulseTapsToRows(const std::vector<float>& taps);
bool PulseTapsFromRows(const std::vector<QStringList>& rows, std::vector<float>& taps, QString* why = nullptr);
std::vector<QStringList> ChannelTapsToRows(const std::vector<c32>& taps);
bool ChannelTapsFromRows(const std::vector<QStringList>& rows, std::vector<c32>& taps, QString* why = nullptr);
