/*
 * Reads the next parameter of a remote command as an enumeration's value or as a checked bit
 * string. The named readers differ only in the table they hand to GetNextParameterWord, so
 * matching and error reporting happen in one place. Results go out through a reference that is
 * written only on success.
 */
#include "remote/scpi_keywords.h"

#include "dsp/error_queue.h"

// False has two causes: no parameter, or a word outside the table. Callers that must report the
// first tell them apart with LastParameterError(), because only the second is already in the error
// queue.
bool GetNextParameterWord(Scpi* scpi, const EnumTable& table, int& value) {
  QString word;
  if (!scpi->GetNextParameterString(word, true)) return false;
  if (const EnumEntry* e = table.FindWord(word)) {
    value = e->value;
    return true;
  }
  SysErr::AddSystemError(ErrInvalidParameter, QString::fromLatin1(table.expectedText));
  return false;
}

bool GetNextParameterImbalanceCorrectionMode(Scpi* s, int& v) { return GetNextParameterWord(s, kImbalanceCorrectionModeWords, v); }
bool GetNextParameterModShape(Scpi* s, int& v) { return GetNextParameterWord(s, kModShapeWords, v); }
bool GetNextParameterSenseRoscillatorSource(Scpi* s, int& v) { return GetNextParameterWord(s, kRoscillatorSourceWords, v); }
bool GetNextParameterTriggerType(Scpi* s, int& v) { return GetNextParameterWord(s, kTriggerTypeWords, v); }
bool GetNextParameterGuardInterval(Scpi* s, int& v) { return GetNextParameterWord(s, kGuardIntervalWords, v); }
bool GetNextParameterRetriggerType(Scpi* s, int& v) { return GetNextParameterWord(s, kRetriggerTypeWords, v); }
bool GetNextParameterStepSweepType(Scpi* s, int& v) { return GetNextParameterWord(s, kStepSweepTypeWords, v); }
bool GetNextParameterMultiTonePhase(Scpi* s, int& v) { return GetNextParameterWord(s, kMultiTonePhaseWords, v); }
bool GetNextParameterDigitalMod(Scpi* s, int& v) { return GetNextParameterWord(s, kDigitalModWords, v); }
bool GetNextParameterFilterType(Scpi* s, int& v) { return GetNextParameterWord(s, kFilterTypeWords, v); }
bool GetNextParameterPNSequence(Scpi* s, int& v) { return GetNextParameterWord(s, kPNSequenceWords, v); }
bool GetNextParameterWLANBandwidth(Scpi* s, int& v) { return GetNextParameterWord(s, kWLANBandwidthWords, v); }
bool GetNextParameterWLANCoding(Scpi* s, int& v) { return GetNextParameterWord(s, kWLANCodingWords, v); }

// The caller's string is assigned only after the whole text has passed: "0120" stops at the 2 with
// one error and leaves bits as it was.
bool GetNextBitSequence(Scpi* scpi, QString& bits) {
  QString text;
  if (!scpi->GetNextParameterString(text, true)) return false;
  for (QChar c : text) {
    if (c != QLatin1Char('0') && c != QLatin1Char('1')) {
      SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Invalid bit sequence. Must be all 0's and 1's"));
      return false;
    }
  }
  bits = text;
  return true;
}
