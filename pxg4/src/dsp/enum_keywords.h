#pragma once
// One table per enumeration that the user picks from a list and a remote
// client names by a word: {value, list label, reply word, short word}. The
// pages fill their combo boxes from these tables and the remote keyword
// readers and printers use the same rows, so the two cannot drift.
//
// Each table lists its entries in the order the combo box shows them.
// Values are the enumerations' own (ModShape, TriggerType, FilterType, ...).

#include <QString>

#include <cstddef>

struct EnumEntry {
  int value;
  const char* label;      // the combo box's text
  const char* word;       // the word a query replies (lower case)
  const char* shortWord;  // an accepted abbreviation, or nullptr
};

struct EnumTable {
  const EnumEntry* entries;
  std::size_t count;
  const char* expectedText;  // the error when a word is not one of the table's
  const char* unknownText;   // the reply for a value that has no word

  const EnumEntry* begin() const { return entries; }
  const EnumEntry* end() const { return entries + count; }
  // The entry whose word or short word equals `lowerWord`, or nullptr.
  const EnumEntry* FindWord(const QString& lowerWord) const;
  // The reply word of `value`, or the unknown text.
  QString WordOf(int value) const;
};

extern const EnumTable kImbalanceCorrectionModeWords;
extern const EnumTable kModShapeWords;
extern const EnumTable kRoscillatorSourceWords;
extern const EnumTable kTriggerTypeWords;
extern const EnumTable kGuardIntervalWords;
extern const EnumTable kRetriggerTypeWords;
extern const EnumTable kStepSweepTypeWords;
extern const EnumTable kMultiTonePhaseWords;
extern const EnumTable kDigitalModWords;
extern const EnumTable kFilterTypeWords;
extern const EnumTable kPNSequenceWords;
extern const EnumTable kWLANBandwidthWords;
extern const EnumTable kWLANCodingWords;

// The printers.
QString ImbalanceCorrectionModeToText(int value);
QString ModShapeToText(int value);
QString RoscillatorSourceToString(int value);
QString TriggerTypeToString(int value);
QString GuardIntervalToString(int value);
QString RetriggerTypeToString(int value);
QString StepSweepTypeToString(int value);
QString MultiTonePhaseToString(int value);
QString DigitalModToString(int value);
QString FilterTypeToString(int value);
QString PNSequenceToString(int value);
QString WLANBandwidthToString(int value);
QString WLANCodingToString(int value);
