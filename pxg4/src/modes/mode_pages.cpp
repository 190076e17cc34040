#include "modes/mode_pages.h"

#include <QVBoxLayout>

PlaceholderModePage::PlaceholderModePage(const QString& name, PXGMode mode, QWidget* parent, bool boxed)
    : ModeWidget(name, mode, parent, boxed) {
  if (!boxed) {
    auto* box = new QVBoxLayout(this);
    box->addLayout(Form());
    box->addStretch(1);
  }
  Form()->addRow(QStringLiteral("Enabled"), EnableButton());
}

const std::vector<ModePageInfo>& ModePageTable() {
  static const std::vector<ModePageInfo> table = {
      {"AM", PXG_MODE_AM, true},
      {"FM", PXG_MODE_FM, true},
      {"Pulse", PXG_MODE_PULSE, true},
      {"Multitone", PXG_MODE_MULTITONE, true},
      {"Step Sweep", PXG_MODE_STEP_SWEEP, true},
      {"Ramp Sweep", PXG_MODE_RAMP_SWEEP, true},
      {"AWGN", PXG_MODE_AWGN, true},
      {"Digital Mod", PXG_MODE_DIGITAL_MOD, true},
      {"OFDM", PXG_MODE_OFDM, true},
      {"Bluetooth LE", PXG_MODE_BLE, true},
      {"IEEE 802.11a", PXG_MODE_WLAN_NON_HT, true},
      {"IEEE 802.11n", PXG_MODE_WLAN_HT, true},
      {"IEEE 802.11ac", PXG_MODE_WLAN_VHT, true},
      {"IEEE 802.11ax", PXG_MODE_WLAN_HE, true},
      {"LTE", PXG_MODE_LTE, false},
      {"Arb", PXG_MODE_ARB, true},
      {"Streaming", PXG_MODE_STREAMING, true},
      {"Debug", PXG_MODE_DEBUG, true},
  };
  return table;
}

std::vector<ModeWidget*> CreateModePages(QWidget* parent) {
  std::vector<ModeWidget*> pages;
  pages.reserve(ModePageTable().size());
  // Each page class replaces its placeholder here once it exists.
  for (const ModePageInfo& info : ModePageTable()) {
    pages.push_back(new PlaceholderModePage(QString::fromLatin1(info.name), info.mode, parent, info.boxed));
  }
  return pages;
}
