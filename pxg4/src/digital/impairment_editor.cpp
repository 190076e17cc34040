#include "digital/impairment_editor.h"

#include <algorithm>
#include <cmath>

namespace {

// Non-finite input keeps the current value: it never reaches a run.
bool Clamp(double v, double lo, double hi, double& out) {
  if (!std::isfinite(v)) return false;
  out = std::clamp(v, lo, hi);
  return true;
}

}  // namespace

ImpairmentWidget::ImpairmentWidget(QWidget* parent) : QWidget(parent) { Preset(); }

ImpairmentWidget::~ImpairmentWidget() = default;

void ImpairmentWidget::ShowSettings() {}

void ImpairmentWidget::Preset() {
  s_ = ImpairmentSettings();
  ShowSettings();
}

DSP::Vec<c32> ImpairmentWidget::GetChannelFilter() const {
  DSP::Vec<c32> taps(static_cast<int>(s_.channelFilter.size()));
  std::copy(s_.channelFilter.begin(), s_.channelFilter.end(), taps.ptr());
  return taps;
}

void ImpairmentWidget::SetChannelFilter(const DSP::Vec<c32>& taps) {
  s_.channelFilter.assign(taps.ptr(), taps.ptr() + taps.Size());
}

void ImpairmentWidget::SetUserFlatness(const std::vector<FlatnessEntry>& table) { s_.userFlatness = table; }

void ImpairmentWidget::SetPhaseNoiseCurve(const QVector<PhaseNoiseImpairmentPoint>& curve) {
  s_.phaseNoiseCurve = curve;
}

#define PXG_DOUBLE_SETTER(name, field, lo, hi)  \
  void ImpairmentWidget::name(double v) {       \
    if (!Clamp(v, lo, hi, s_.field)) return;     \
    ShowSettings();                              \
    emit impairmentsChanged();                   \
  }

PXG_DOUBLE_SETTER(setLevelOffset, levelOffset, -100.0, 100.0)
PXG_DOUBLE_SETTER(setTimebaseAdjust, timebaseOffsetPpm, -2.0, 2.0)
PXG_DOUBLE_SETTER(setFrequencyOffset, frequencyOffset, -1e12, 1e12)
PXG_DOUBLE_SETTER(setIQPhaseImbalance, phaseImbalanceDeg, -180.0, 180.0)
PXG_DOUBLE_SETTER(setIQAmplImbalance, amplImbalanceDb, -50.0, 50.0)
PXG_DOUBLE_SETTER(setSampleRateError, sampleRateErrorPpm, -2000.0, 2000.0)
PXG_DOUBLE_SETTER(setAWGNSNR, awgnSnrDb, 0.0, 100.0)
PXG_DOUBLE_SETTER(setAWGNBW, awgnBandwidth, 1e3, 40e6)
#undef PXG_DOUBLE_SETTER

#define PXG_BOOL_SETTER(name, field) \
  void ImpairmentWidget::name(bool on) { \
    s_.field = on;                        \
    ShowSettings();                       \
    emit impairmentsChanged();            \
  }

PXG_BOOL_SETTER(setUserFlatnessEnabled, userFlatnessEnabled)
PXG_BOOL_SETTER(setInvertSpectrum, invertSpectrum)
PXG_BOOL_SETTER(setLowSpurMode, lowSpurMode)
PXG_BOOL_SETTER(setAWGNEnabled, awgnEnabled)
PXG_BOOL_SETTER(setChannelFilterEnabled, channelFilterEnabled)
PXG_BOOL_SETTER(setPhaseNoiseEnabled, phaseNoiseEnabled)
#undef PXG_BOOL_SETTER

void ImpairmentWidget::setIOffset(int v) {
  s_.iOffset = std::clamp(v, -1024, 1024);
  ShowSettings();
  emit impairmentsChanged();
}

void ImpairmentWidget::setQOffset(int v) {
  s_.qOffset = std::clamp(v, -1024, 1024);
  ShowSettings();
  emit impairmentsChanged();
}

void ImpairmentWidget::defineUserFlatness() {}
void ImpairmentWidget::defineChannelFilter() { emit impairmentsChanged(); }
void ImpairmentWidget::definePhaseNoise() {}

void ImpairmentWidget::forceAWGNBandwidthSlot(double bandwidth) {
  if (!std::isfinite(bandwidth)) return;
  s_.awgnBandwidth = bandwidth;
  ShowSettings();
}

void ImpairmentWidget::SavePreset(QSettings& st) const {
  st.beginGroup(QStringLiteral("Impairments"));
  st.setValue(QStringLiteral("LevelOffset"), s_.levelOffset);
  st.setValue(QStringLiteral("UserFlatnessEnabled"), s_.userFlatnessEnabled);
  st.setValue(QStringLiteral("TimebaseAdjust"), s_.timebaseOffsetPpm);
  st.setValue(QStringLiteral("FreqOffset"), s_.frequencyOffset);
  st.setValue(QStringLiteral("InvertSpectrum"), s_.invertSpectrum);
  st.setValue(QStringLiteral("LowSpurMode"), s_.lowSpurMode);
  st.setValue(QStringLiteral("IOffset"), s_.iOffset);
  st.setValue(QStringLiteral("QOffset"), s_.qOffset);
  st.setValue(QStringLiteral("IQImbalancePhase"), s_.phaseImbalanceDeg);
  st.setValue(QStringLiteral("IQImbalanceAmpl"), s_.amplImbalanceDb);
  st.setValue(QStringLiteral("SampleRateError"), s_.sampleRateErrorPpm);
  st.setValue(QStringLiteral("AWGNEnabled"), s_.awgnEnabled);
  st.setValue(QStringLiteral("AWGNSNR"), s_.awgnSnrDb);
  st.setValue(QStringLiteral("AWGNBW"), s_.awgnBandwidth);
  st.setValue(QStringLiteral("ChannelFilterEnabled"), s_.channelFilterEnabled);
  st.beginWriteArray(QStringLiteral("UserFlatness"), static_cast<int>(s_.userFlatness.size()));
  for (int i = 0; i < static_cast<int>(s_.userFlatness.size()); ++i) {
    st.setArrayIndex(i);
    st.setValue(QStringLiteral("Frequency"), s_.userFlatness[static_cast<std::size_t>(i)].frequency);
    st.setValue(QStringLiteral("Correction"), s_.userFlatness[static_cast<std::size_t>(i)].correction);
  }
  st.endArray();
  st.beginWriteArray(QStringLiteral("ChannelFilter"), static_cast<int>(s_.channelFilter.size()));
  for (int i = 0; i < static_cast<int>(s_.channelFilter.size()); ++i) {
    st.setArrayIndex(i);
    st.setValue(QStringLiteral("Real"), static_cast<double>(s_.channelFilter[static_cast<std::size_t>(i)].real()));
    st.setValue(QStringLiteral("Imag"), static_cast<double>(s_.channelFilter[static_cast<std::size_t>(i)].imag()));
  }
  st.endArray();
  st.endGroup();
}

void ImpairmentWidget::LoadPreset(QSettings& st) {
  st.beginGroup(QStringLiteral("Impairments"));
  auto d = [&](const char* key, double current) { return st.value(QLatin1String(key), current).toDouble(); };
  auto b = [&](const char* key, bool current) { return st.value(QLatin1String(key), current).toBool(); };
  auto i = [&](const char* key, int current) { return st.value(QLatin1String(key), current).toInt(); };
  setLevelOffset(d("LevelOffset", s_.levelOffset));
  setUserFlatnessEnabled(b("UserFlatnessEnabled", s_.userFlatnessEnabled));
  setTimebaseAdjust(d("TimebaseAdjust", s_.timebaseOffsetPpm));
  setFrequencyOffset(d("FreqOffset", s_.frequencyOffset));
  setInvertSpectrum(b("InvertSpectrum", s_.invertSpectrum));
  setLowSpurMode(b("LowSpurMode", s_.lowSpurMode));
  setIOffset(i("IOffset", s_.iOffset));
  setQOffset(i("QOffset", s_.qOffset));
  setIQPhaseImbalance(d("IQImbalancePhase", s_.phaseImbalanceDeg));
  setIQAmplImbalance(d("IQImbalanceAmpl", s_.amplImbalanceDb));
  setSampleRateError(d("SampleRateError", s_.sampleRateErrorPpm));
  setAWGNEnabled(b("AWGNEnabled", s_.awgnEnabled));
  setAWGNSNR(d("AWGNSNR", s_.awgnSnrDb));
  setAWGNBW(d("AWGNBW", s_.awgnBandwidth));
  setChannelFilterEnabled(b("ChannelFilterEnabled", s_.channelFilterEnabled));

  std::vector<FlatnessEntry> table;
  const int points = st.beginReadArray(QStringLiteral("UserFlatness"));
  for (int k = 0; k < points; ++k) {
    st.setArrayIndex(k);
    const double f = st.value(QStringLiteral("Frequency"), 1e9).toDouble();
    const double c = st.value(QStringLiteral("Correction"), 0.0).toDouble();
    if (std::isfinite(f) && std::isfinite(c)) table.push_back({f, c});
  }
  st.endArray();
  s_.userFlatness = table;

  std::vector<c32> taps;
  const int count = st.beginReadArray(QStringLiteral("ChannelFilter"));
  for (int k = 0; k < count; ++k) {
    st.setArrayIndex(k);
    const auto re = static_cast<float>(st.value(QStringLiteral("Real"), 0.0).toDouble());
    const auto im = static_cast<float>(st.value(QStringLiteral("Imag"), 0.0).toDouble());
    taps.emplace_back(std::isfinite(re) ? re : 0.0f, std::isfinite(im) ? im : 0.0f);
  }
  st.endArray();
  s_.channelFilter = taps;
  st.endGroup();
  ShowSettings();
}
