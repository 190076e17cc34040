#pragma once
// The impairments panel: the single owner of every impairment setting. The
// live values are kept in one ImpairmentSettings record; the form's widgets
// only show it. Every setter clamps, stores into the record, writes the
// widget with its signals blocked and emits impairmentsChanged(); a user edit
// reaches the same setter through the widget's change signal. A run takes a
// copy with Settings() on the GUI thread, so the output thread never reads
// the panel. The output-side state (noise buffer, its position and the
// noise-computed flag) belongs to the output engine's ImpairmentProcessor,
// which clears the flag at the start of every run.
//
// The form's controls carry object names equal to their preset keys
// ("LevelOffset", "AWGNBW", ...) and the three editor buttons
// "DefineUserFlatness", "DefineChannelFilter" and "DefinePhaseNoise".

#include <QSettings>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "dsp/dsp_vec.h"
#include "generators/impairments.h"

class DoubleEdit;
class FrequencyEdit;
class IntLineEdit;
class MyCheckBox;
class QPushButton;

class ImpairmentWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ImpairmentWidget(QWidget* parent = nullptr);
  ~ImpairmentWidget() override;

  // A copy of every setting and table, for a run's snapshot.
  ImpairmentSettings Settings() const { return s_; }

  // Factory values, written without any signal.
  void Preset();
  void SavePreset(QSettings& settings) const;
  void LoadPreset(QSettings& settings);

  double GetLevelOffset() const { return s_.levelOffset; }
  bool GetUserFlatnessEnabled() const { return s_.userFlatnessEnabled; }
  double GetUserFlatnessOffset(double frequency) const { return ::GetUserFlatnessOffset(s_, frequency); }
  double GetTimebaseOffset() const { return s_.timebaseOffsetPpm; }
  double GetFreqOffset() const { return s_.frequencyOffset; }
  bool GetInvertSpectrum() const { return s_.invertSpectrum; }
  bool GetLowSpurModeEnabled() const { return s_.lowSpurMode; }
  std::uint32_t GetIQOffset() const { return ::GetIQOffset(s_); }
  double GetIQPhaseImbalance() const { return s_.phaseImbalanceDeg; }
  double GetIQAmplImbalance() const { return s_.amplImbalanceDb; }
  double GetSampleRateError() const { return s_.sampleRateErrorPpm; }
  double GetSampleRateMultiplier() const { return ::GetSampleRateMultiplier(s_); }
  bool GetAWGNEnabled() const { return s_.awgnEnabled; }
  double GetAWGNSNR() const { return s_.awgnSnrDb; }
  double GetAWGNBW() const { return s_.awgnBandwidth; }
  bool GetChannelFilterEnabled() const { return s_.channelFilterEnabled; }
  bool GetPhaseNoiseEnabled() const { return s_.phaseNoiseEnabled; }
  DSP::Vec<c32> GetChannelFilter() const;
  std::vector<FlatnessEntry> GetUserFlatness() const { return s_.userFlatness; }
  QVector<PhaseNoiseImpairmentPoint> GetPhaseNoiseCurve() const { return s_.phaseNoiseCurve; }

  // Table setters: no signal of their own. Points that are not finite are
  // dropped (flatness, phase noise). The channel filter takes 1 to 256 taps
  // with finite parts (its editor lets out 4 or more); anything else is
  // refused whole (false, with the reason) and the taps stay.
  bool SetChannelFilter(const DSP::Vec<c32>& taps, QString* why = nullptr);
  void SetUserFlatness(const std::vector<FlatnessEntry>& table);
  void SetPhaseNoiseCurve(const QVector<PhaseNoiseImpairmentPoint>& curve);

 signals:
  void impairmentsChanged();
  void forceAWGNBandwidthSignal(double bandwidth);

 public slots:
  void dockLocationChanged(Qt::DockWidgetArea) {}
  void setLevelOffset(double db);
  void setUserFlatnessEnabled(bool on);
  void defineUserFlatness();
  void setTimebaseAdjust(double ppm);
  void setFrequencyOffset(double hz);
  void setInvertSpectrum(bool on);
  void setLowSpurMode(bool on);
  void setIOffset(int v);
  void setQOffset(int v);
  void setIQPhaseImbalance(double deg);
  void setIQAmplImbalance(double db);
  void setSampleRateError(double ppm);
  void setAWGNEnabled(bool on);
  void setAWGNSNR(double db);
  void setAWGNBW(double hz);
  void setChannelFilterEnabled(bool on);
  void defineChannelFilter();
  void setPhaseNoiseEnabled(bool on);
  void definePhaseNoise();
  void forceAWGNBandwidthSlot(double bandwidth);

 private:
  void BuildForm();
  // Writes the record's values into the form's widgets, emitting nothing.
  void ShowSettings();
  // Stores a clamped double and shows it; false (nothing stored) for a value
  // that is not finite.
  bool StoreDouble(double value, double lo, double hi, double& field);
  // Runs the channel-filter editor on `taps`; true (taps replaced) when the
  // user accepted its taps.
  bool EditChannelFilter(std::vector<c32>& taps);

  ImpairmentSettings s_;

  DoubleEdit* levelOffset_ = nullptr;
  MyCheckBox* userFlatness_ = nullptr;
  QPushButton* defineFlatness_ = nullptr;
  DoubleEdit* timebase_ = nullptr;
  FrequencyEdit* frequencyOffset_ = nullptr;
  MyCheckBox* invertSpectrum_ = nullptr;
  MyCheckBox* lowSpur_ = nullptr;
  IntLineEdit* iOffset_ = nullptr;
  IntLineEdit* qOffset_ = nullptr;
  DoubleEdit* phaseImbalance_ = nullptr;
  DoubleEdit* amplImbalance_ = nullptr;
  DoubleEdit* sampleRateError_ = nullptr;
  MyCheckBox* awgn_ = nullptr;
  DoubleEdit* snr_ = nullptr;
  FrequencyEdit* awgnBandwidth_ = nullptr;
  MyCheckBox* channelFilter_ = nullptr;
  QPushButton* defineChannelFilter_ = nullptr;
  MyCheckBox* phaseNoise_ = nullptr;
  QPushButton* definePhaseNoise_ = nullptr;
};
