/*
 * Translates between numeric settings and the lower-case words that stand for them. Each setting
 * has a constant array of rows, wrapped by Table into an EnumTable together with two message
 * texts. FindWord goes from a word to its row, and WordOf goes from a value back to the word; the
 * conversion functions at the end each call WordOf on one table. A new choice therefore needs only
 * a new row to work in both directions.
 */
#include "dsp/enum_keywords.h"

#include "dsp/custom_iq_state.h"
#include "dsp/pulse_shaping.h"

namespace {

// Taking the array by reference lets the compiler deduce N, so the row count follows the array.
// The EnumTable refers to the rows rather than copying them, so the array must outlive it.
template <std::size_t N>
constexpr EnumTable Table(const EnumEntry (&entries)[N], const char* expected, const char* unknown) {
  return EnumTable{entries, N, expected, unknown};
}

// The last two strings of a row are the word and its short form; nullptr means that only the full
// word is accepted.
constexpr EnumEntry kImbalance[] = {
    {0, "Full", "full", nullptr},
    {1, "Partial", "partial", "part"},
};

constexpr EnumEntry kModShape[] = {
    {0, "Sine", "sine", nullptr},
    {1, "Square", "square", "squ"},
    {2, "Triangle", "triangle", "tri"},
    {3, "Ramp", "ramp", nullptr},
};

constexpr EnumEntry kRoscillator[] = {
    {0, "Internal", "internal", "int"},
    {1, "External", "external", "ext"},
};

constexpr EnumEntry kTrigger[] = {
    {0, "Continuous", "continuous", "cont"},
    {1, "Single", "single", "sing"},
};

constexpr EnumEntry kGuardInterval[] = {
    {0, "Short", "short", "shor"},
    {1, "Long", "long", nullptr},
};

constexpr EnumEntry kRetrigger[] = {
    {0, "On", "on", nullptr},
    {1, "Off", "off", nullptr},
    {2, "Immediate", "immediate", "imm"},
};

// The word leaves out the spaces and the ampersand of the label, so it stays a single token.
constexpr EnumEntry kStepSweepType[] = {
    {0, "Freq", "freq", nullptr},
    {1, "Freq & Ampl", "freqampl", nullptr},
};

constexpr EnumEntry kMultiTonePhase[] = {
    {0, "Fixed", "fixed", "fix"},
    {1, "Random", "random", "rand"},
    {2, "Parabolic", "parabolic", "para"},
};

// 16APSK, 32APSK and QAM4096 are reached through their editors, not by a
// word of their own.
constexpr EnumEntry kDigitalMod[] = {
    {DigitalModBPSK, "BPSK", "bpsk", nullptr},
    {DigitalModDBPSK, "DBPSK", "dbpsk", nullptr},
    {DigitalModQPSK, "QPSK", "qpsk", nullptr},
    {DigitalModDQPSK, "DQPSK", "dqpsk", nullptr},
    {DigitalModOQPSK, "OQPSK", "oqpsk", nullptr},
    {DigitalModPi4DQPSK, "Pi4DQPSK", "p4dqpsk", nullptr},
    {DigitalMod8PSK, "8PSK", "psk8", nullptr},
    {DigitalModD8PSK, "D8PSK", "d8psk", nullptr},
    {DigitalMod16PSK, "16PSK", "psk16", nullptr},
    {DigitalModQAM16, "QAM16", "qam16", nullptr},
    {DigitalModQAM64, "QAM64", "qam64", nullptr},
    {DigitalModQAM256, "QAM256", "qam256", nullptr},
    {DigitalModQAM1024, "QAM1024", "qam1024", nullptr},
    {DigitalMod2ASK, "2ASK", "ask", nullptr},
    {DigitalMod2FSK, "2FSK", "fsk2", nullptr},
    {DigitalMod4FSK, "4FSK", "fsk4", nullptr},
    {DigitalMod8FSK, "8FSK", "fsk8", nullptr},
    {DigitalMod16FSK, "16FSK", "fsk16", nullptr},
    {DigitalModCustom, "Custom", "custom", "cust"},
};

// Some words differ from their labels: "nyquist" or "nyq" selects Raised Cosine, and "rnyquist" or
// "rnyq" selects Root Raised Cosine.
constexpr EnumEntry kFilterType[] = {
    {FilterTypeRectangular, "Rectangular", "rectangle", "rect"},
    {FilterTypeRaisedCosine, "Raised Cosine", "nyquist", "nyq"},
    {FilterTypeRootRaisedCosine, "Root Raised Cosine", "rnyquist", "rnyq"},
    {FilterTypeGaussian, "Gaussian", "gaussian", "gaus"},
    {FilterTypeHalfSine, "Half-Sine", "halfsine", "half"},
    {FilterTypeCustom, "Custom", "custom", "cust"},
};

// The values are the numbers in the names, with -1 for Custom, and not row positions, so a value
// must be looked up and never used as an index.
constexpr EnumEntry kPNSequence[] = {
    {7, "PN7", "pn7", nullptr},
    {9, "PN9", "pn9", nullptr},
    {15, "PN15", "pn15", nullptr},
    {21, "PN21", "pn21", nullptr},
    {-1, "Custom", "custom", "cust"},
};

constexpr EnumEntry kWLANBandwidth[] = {
    {0, "20 MHz", "20m", nullptr},
    {1, "40 MHz", "40m", nullptr},
};

constexpr EnumEntry kWLANCoding[] = {
    {0, "BCC", "bcc", nullptr},
    {1, "LDPC", "ldpc", nullptr},
};

}  // namespace

// Matching is exact and case-sensitive, so the caller has to lower the word first. In kModShape
// both "square" and "squ" find value 1, but "squa" finds nothing and returns null. The result
// points into the table's own rows and is not to be freed.
const EnumEntry* EnumTable::FindWord(const QString& lowerWord) const {
  for (const EnumEntry& e : *this) {
    if (lowerWord == QLatin1String(e.word)) return &e;
    if (e.shortWord != nullptr && lowerWord == QLatin1String(e.shortWord)) return &e;
  }
  return nullptr;
}

// Gives the full word, not the label or the short form, so FindWord can read the result back. For
// kModShape, 1 gives "square", while 7 has no row and gives "Unknown modulation shape".
QString EnumTable::WordOf(int value) const {
  for (const EnumEntry& e : *this)
    if (e.value == value) return QString::fromLatin1(e.word);
  return QString::fromLatin1(unknownText);
}

const EnumTable kImbalanceCorrectionModeWords =
    Table(kImbalance, "Expected imbalance correction mode", "Unknown correction mode");
const EnumTable kModShapeWords = Table(kModShape, "Expected modulation shape", "Unknown modulation shape");
const EnumTable kRoscillatorSourceWords =
    Table(kRoscillator, "Expected reference oscillator source", "Unknown reference oscillator");
const EnumTable kTriggerTypeWords = Table(kTrigger, "Expected trigger type", "Unknown trigger type");
const EnumTable kGuardIntervalWords = Table(kGuardInterval, "Expected guard interval type", "Unknown guard interval");
const EnumTable kRetriggerTypeWords = Table(kRetrigger, "Expected retrigger type", "Unknown retrigger type");
const EnumTable kStepSweepTypeWords = Table(kStepSweepType, "Expected step sweep type", "Unknown sweep sweep type");
const EnumTable kMultiTonePhaseWords = Table(kMultiTonePhase, "Expected multi-tone phase", "Unknown multi-tone phase");
const EnumTable kDigitalModWords = Table(kDigitalMod, "Expected digital mod type", "Unknown digital mod type");
const EnumTable kFilterTypeWords = Table(kFilterType, "Expected filter type", "Unknown filter type");
const EnumTable kPNSequenceWords = Table(kPNSequence, "Expected PN sequence", "Unknown PN sequence");
const EnumTable kWLANBandwidthWords = Table(kWLANBandwidth, "Expected WLAN bandwidth", "Unknown bandwidth");
const EnumTable kWLANCodingWords = Table(kWLANCoding, "Expected WLAN coding", "Unknown coding");

// These functions take a plain int, so a value outside the table yields the table's unknown text
// instead of an error.
QString ImbalanceCorrectionModeToText(int value) { return kImbalanceCorrectionModeWords.WordOf(value); }
QString ModShapeToText(int value) { return kModShapeWords.WordOf(value); }
QString RoscillatorSourceToString(int value) { return kRoscillatorSourceWords.WordOf(value); }
QString TriggerTypeToString(int value) { return kTriggerTypeWords.WordOf(value); }
QString GuardIntervalToString(int value) { return kGuardIntervalWords.WordOf(value); }
QString RetriggerTypeToString(int value) { return kRetriggerTypeWords.WordOf(value); }
QString StepSweepTypeToString(int value) { return kStepSweepTypeWords.WordOf(value); }
QString MultiTonePhaseToString(int value) { return kMultiTonePhaseWords.WordOf(value); }
// A modulation without a row in kDigitalMod comes back as "Unknown digital mod type".
QString DigitalModToString(int value) { return kDigitalModWords.WordOf(value); }
QString FilterTypeToString(int value) { return kFilterTypeWords.WordOf(value); }
// Takes the sequence number itself: 9 gives "pn9", -1 gives "custom" and 8 gives the unknown text.
QString PNSequenceToString(int value) { return kPNSequenceWords.WordOf(value); }
// Takes the row's value, not a width in MHz: 1 gives "40m", while 40 gives "Unknown bandwidth".
QString WLANBandwidthToString(int value) { return kWLANBandwidthWords.WordOf(value); }
QString WLANCodingToString(int value) { return kWLANCodingWords.WordOf(value); }
