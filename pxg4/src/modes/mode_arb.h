#pragma once
// The arbitrary-waveform page: a waveform or arb sequence loaded from a file
// (or uploaded remotely) with its play settings. The loaded samples are held
// shared and immutable, so a run's copy of the state costs two pointers.

#include <QString>

#include <vector>

#include "generators/arb_state.h"
#include "modes/mode_base.h"
#include "widgets/entry_widgets.h"
#include "widgets/small_widgets.h"

class QPushButton;

class ModeViewArb : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewArb(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  const ArbState& GetState() const { return state_; }
  void CopyState(ArbState& out) const { out = state_; }
  const ArbSettings& Settings() const { return settings_; }
  bool IsWaveformLoaded() const { return state_.loaded; }
  int GetTriggerType() const { return settings_.triggerType; }
  bool IsTriggered() const { return settings_.IsTriggered(); }
  double GetSampleRate() const { return rateEdit_->GetFrequency(); }
  bool GetAutoScale() const { return autoScaleBox_->isChecked(); }
  double GetReferenceScale() const { return scaleEdit_->GetValue(); }
  bool GetOutputSignalAverage() const { return averageBox_->isChecked(); }
  int GetPeriod() const { return periodEdit_->GetInt(); }
  int GetSampleOffset() const { return offsetEdit_->GetInt(); }
  int GetSampleCount() const { return useEdit_->GetInt(); }

  // Loaders (also the remote handler's). True when the file was loaded; a
  // failure with a reason shows it in a box and keeps the previous state
  // (a refused sequence file leaves the page unloaded).
  bool LoadCSV(const QString& path);
  bool LoadBinary16sc(const QString& path);
  bool LoadBinary32fc(const QString& path);
  bool LoadMidasBlue(const QString& path);
  bool LoadWav(const QString& path);
  bool LoadSequence(const QString& path);
  bool LoadIQ(const std::vector<c32>& samples);
  // By the item data of the "Load" box.
  bool LoadFile(int type, const QString& path);
  void UnloadWaveform();

  // Item data of the "Load" box.
  enum LoadType { LoadNone = 0, LoadCsv = 1, Load16sc = 2, Load32fc = 3, LoadBlue = 4, LoadWavFile = 7, LoadSeq = 8 };

 public slots:
  void setTriggerType(int type);
  void setSampleRate(double rate);
  void setAutoScaling(bool on);
  void setReferenceScale(double percent);
  void setOutputSignalAverage(bool on);
  void setPeriod(int period);
  void setSampleOffset(int offset);
  void setSamplesToUse(int count);

 private slots:
  void triggerModeIndexChanged(int index);
  void loadWaveformPressed(int index);
  void unloadFileButtonPressed();

 private:
  bool Finish(const ArbLoadResult& r, bool wasLoaded);
  void UpdateLabels();
  void ClearLabels();

  ArbState state_;
  ArbSettings settings_;

  MyComboBox* triggerBox_ = nullptr;
  FrequencyEdit* rateEdit_ = nullptr;
  MyCheckBox* autoScaleBox_ = nullptr;
  DoubleEdit* scaleEdit_ = nullptr;
  MyCheckBox* averageBox_ = nullptr;
  IntLineEdit* periodEdit_ = nullptr;
  IntLineEdit* offsetEdit_ = nullptr;
  IntLineEdit* useEdit_ = nullptr;
  MyComboBox* loadBox_ = nullptr;
  QPushButton* unloadButton_ = nullptr;
  MyLabel* fileNameLabel_ = nullptr;
  MyLabel* samplesLabel_ = nullptr;
  MyLabel* signalLenLabel_ = nullptr;
  MyLabel* periodLenLabel_ = nullptr;
};
