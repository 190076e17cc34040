/*
 * Fills the page of a mode that sends nothing with choices from fixed text tables. The constructor
 * creates the controls, lays them out and connects none of their signals, so a choice stays in its
 * widget. The transmit loop returns as soon as it is called, and the waveform is an empty vector.
 */
#include "wireless/mode_nr.h"

#include <QHBoxLayout>
#include <QSpacerItem>

#include "widgets/entry_widgets.h"
#include "widgets/small_widgets.h"

// The first text is what the combo box shows, the second is stored as the item's data. The size is
// repeated in the header's extern declaration, so both must change together.
const NRWaveformName nrWaveformNames[19] = {
    {"FR1-TM 1.1", "NR-FR1-TM1.1"},       {"FR1-TM 1.2", "NR-FR1-TM1.2"},       {"FR1-TM 2", "NR-FR1-TM2"},
    {"FR1-TM 2a", "NR-FR1-TM2a"},         {"FR1-TM 3.1", "NR-FR1-TM3.1"},       {"FR1-TM 3.1a", "NR-FR1-TM3.1a"},
    {"FR1-TM 3.2", "NR-FR1-TM3.2"},       {"FR1-TM 3.3", "NR-FR1-TM3.3"},       {"FR2-TM 1.1", "NR-FR2-TM1.1"},
    {"FR2-TM 2", "NR-FR2-TM2"},           {"FR2-TM 2a", "NR-FR2-TM2a"},         {"FR2-TM 3.1", "NR-FR2-TM3.1"},
    {"FR2-TM 3.1a", "NR-FR2-TM3.1a"},     {"FR1-FRC QPSK", "DL-FRC-FR1-QPSK"},  {"FR1-FRC 64QAM", "DL-FRC-FR1-64QAM"},
    {"FR1-FRC 256QAM", "DL-FRC-FR1-256QAM"}, {"FR2-FRC QPSK", "DL-FRC-FR2-QPSK"}, {"FR2-FRC 16QAM", "DL-FRC-FR2-16QAM"},
    {"FR2-FRC 64QAM", "DL-FRC-FR2-64QAM"},
};
const char* const nrBandwithStrings[7] = {"5MHz", "10MHz", "15MHz", "20MHz", "25MHz", "30MHz", "40MHz"};
const char* const nrSubcarrierSpacingStrings[4] = {"15kHz", "30kHz", "60kHz", "120kHz"};

void NRThread(OutputContext&) {}

namespace {

// Each text serves as label and as item data. The pointer carries no length, so n must not exceed
// the table's size.
MyComboBox* NRTextCombo(const char* const* texts, int n) {
  auto* box = new MyComboBox;
  for (int i = 0; i < n; ++i) box->addItem(QString::fromLatin1(texts[i]), QString::fromLatin1(texts[i]));
  return box;
}

}  // namespace

ModeViewNR::ModeViewNR(QWidget* parent) : ModeWidget(PXG_MODE_NR, parent, false) {
  waveform_ = new MyComboBox;
  for (const NRWaveformName& w : nrWaveformNames)
    waveform_->addItem(QString::fromLatin1(w.display), QString::fromLatin1(w.actual));
  bandwidth_ = NRTextCombo(nrBandwithStrings, 7);
  spacing_ = NRTextCombo(nrSubcarrierSpacingStrings, 4);
  cellId_ = new IntLineEdit;
  cellId_->SetIncrement(true, 1);
  const char* const duplex[] = {"FDD", "TDD"};
  duplex_ = NRTextCombo(duplex, 2);
  window_ = new IntLineEdit;
  window_->SetIncrement(true, 1);

  MyFormLayout* form = Form();
  form->addRow(QStringLiteral("Enabled"), EnableButton());
  form->addRow(QString(), new MyLabel);
  form->addRow(QStringLiteral("Waveform"), waveform_);
  form->addRow(QStringLiteral("Bandwidth"), bandwidth_);
  form->addRow(QStringLiteral("Subcarrier Spacing"), spacing_);
  form->addRow(QStringLiteral("Cell ID"), cellId_);
  form->addRow(QStringLiteral("Duplex Mode"), duplex_);
  form->addRow(QStringLiteral("Window Length"), window_);
  // The controls were created without a parent; adding their form to the layout installed on the
  // page gives them one. The expanding spacer takes the spare width and keeps the form at the
  // left.
  auto* box = new QHBoxLayout(this);
  box->addLayout(form);
  box->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void ModeViewNR::SavePreset(QSettings& settings) const { PresetGroup group(settings, QStringLiteral("NR")); }

void ModeViewNR::LoadPreset(QSettings& settings) { PresetGroup group(settings, QStringLiteral("NR")); }

// The lambda captures nothing, so the loop does not depend on the page staying alive.
TransmitLoop ModeViewNR::MakeTransmitLoop() const { return [](OutputContext& ctx) { NRThread(ctx); }; }

std::vector<c32> ModeViewNR::GetWaveform(double&) const { return {}; }
