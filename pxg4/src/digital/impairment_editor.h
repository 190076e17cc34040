#pragma once
// The impairments panel: the single owner of every impairment setting. The
// live values are kept in one ImpairmentSettings record (the form's widgets
// show it); a run takes a copy with Settings() on the GUI thread, so the output
// thread never reads the panel. The output-side state (noise buffer, its
// position and the noise-computed flag) belongs to the output engine's
// ImpairmentProcessor.

#include <QSettings>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "dsp/dsp_vec.h"
#include "generators/impairments.h"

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

  // Table setters: no signal of their own.
  void SetChannelFilter(const DSP::Vec<c32>& taps);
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
  // Writes the record's values into the form's widgets (none yet).
  void ShowSettings();

  ImpairmentSettings s_;
};
