#pragma once
// The digital-modulation page (mode 8, "Digital Mod"): modulation, symbol
// rate, oversampling, pulse-shaping filter, bit source, idle gap, FSK
// deviation and the three objects the editors define (custom constellation,
// custom taps, custom bit string). Its DigitalModSettings record is the
// truth; the widgets show it. Setters apply the record's clamps, rewrite the
// widgets without their signals and emit updated() once.

#include <QSettings>
#include <QString>

#include <vector>

#include "dsp/dsp_vec.h"
#include "dsp/prbs.h"
#include "generators/digital_mod_settings.h"
#include "modes/mode_base.h"

class FrequencyEdit;
class TimeEdit;
class IntLineEdit;
class DoubleEdit;
class QPushButton;

class ModeViewDigitalMod : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewDigitalMod(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  // A copy of the whole record (what a run is built from).
  DigitalModSettings Settings() const { return s_; }

  DigitalMod GetModulationType() const { return s_.modulation; }
  double GetSymbolRate() const { return s_.symbolRate; }
  FilterType GetFilterType() const { return s_.filterType; }
  double GetFilterAlpha() const { return s_.filterAlpha; }
  int GetSequence() const { return s_.sequence; }
  double GetFskDeviation() const { return s_.fskDeviation; }
  CustomIQMod GetCustomMod() const { return s_.customMod; }
  CustomIQMod GetSelectedMod() const { return SelectedMod(s_); }
  DSP::Vec32f GetFilter() const;
  int GetTriggerType() const { return s_.triggerMode; }
  double GetIdleInterval() const { return s_.idleInterval; }
  int GetFilterLength() const { return s_.filterLength; }
  int GetSequenceSeed() const { return s_.sequenceSeed; }
  int GetOversample() const { return s_.oversample; }
  double GetIQScaling() const { return s_.iqScaling; }
  QString GetDataSequence() const { return s_.customBits; }
  std::vector<float> GetCustomTaps() const { return s_.customTaps; }
  // The current bit source as symbols of `bitsPerSymbol` bits: the PN
  // register of the selected order from seed 2, or the custom bit string
  // ("0" when it is empty).
  BitGenerator GetSequenceGenerator(int bitsPerSymbol) const;

 public slots:
  void setTriggerMode(int mode);
  void setIdleInterval(double seconds);
  void setSymbolRate(double rate);
  void setModulationType(int mod);
  void setFilterType(int type);
  void setData(int source);
  void setSequenceSeed(int seed);
  void setFilterAlpha(double alpha);
  void setFilterLength(int symbols);
  void setFskDeviation(double hz);
  void setIQScaling(double scale);
  void setOversample(int os);
  void oversampleChanged();
  void ClampSymbolRateWithOversample();
  void defineCustomModulation();
  void defineCustomFilter();
  void defineCustomSequence();

 public:
  // Stores the custom bit string ("0"/"1" only); emits nothing. False, with
  // the reason, when refused (the string is kept).
  bool setDataSequence(const QString& bits, QString* why = nullptr);
  // What accepting the bit-sequence editor does (also the remote command):
  // stores the string as setDataSequence does, then emits updated() when
  // the bits are the data source, so a running output takes them.
  bool applyDataSequence(const QString& bits, QString* why = nullptr);
  // Replaces the custom constellation and emits updated(). False, with the
  // reason, when the constellation fails its check (nothing changes).
  bool setCustomMod(const CustomIQMod& mod, QString* why = nullptr);

 private:
  void ShowSettings();
  void Emit() { emit updated(); }

  DigitalModSettings s_;

  MyComboBox* trigger_ = nullptr;
  TimeEdit* idle_ = nullptr;
  FrequencyEdit* symbolRate_ = nullptr;
  MyComboBox* modulation_ = nullptr;
  QPushButton* defineMod_ = nullptr;
  MyComboBox* filter_ = nullptr;
  DoubleEdit* alpha_ = nullptr;
  IntLineEdit* length_ = nullptr;
  QPushButton* defineFilter_ = nullptr;
  MyComboBox* sequence_ = nullptr;
  IntLineEdit* seed_ = nullptr;
  QPushButton* defineSequence_ = nullptr;
  FrequencyEdit* deviation_ = nullptr;
  DoubleEdit* iqScaling_ = nullptr;
  MyComboBox* oversample_ = nullptr;
};
