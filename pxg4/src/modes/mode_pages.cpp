/*
 * Turns a fixed table of modes into the widgets that show them. ModePageTable() holds the names
 * and the order, and CreateModePages() walks it, looks each mode up in a map of constructors and
 * falls back to PlaceholderModePage when the map has no entry. Position i of the result therefore
 * belongs to row i of the table, whichever kind of page it got.
 */
#include "modes/mode_pages.h"

#include <QVBoxLayout>

#include <functional>
#include <map>

#include "digital/mode_digital_mod.h"
#include "modes/mode_am.h"
#include "modes/mode_arb.h"
#include "modes/mode_awgn.h"
#include "modes/mode_debug.h"
#include "modes/mode_fm.h"
#include "modes/mode_multitone.h"
#include "modes/mode_pulse.h"
#include "modes/mode_ramp_sweep.h"
#include "modes/mode_step_sweep.h"
#include "modes/mode_streaming.h"
#include "wireless/mode_ble.h"
#include "wireless/ofdm_page.h"

PlaceholderModePage::PlaceholderModePage(const QString& name, PXGMode mode, QWidget* parent, bool boxed)
    : ModeWidget(name, mode, parent, boxed) {
  // An unboxed page has to place the form in a layout of its own; the stretch below takes the
  // spare height and keeps the row at the top. In the table only LTE is unboxed.
  if (!boxed) {
    auto* box = new QVBoxLayout(this);
    box->addLayout(Form());
    box->addStretch(1);
  }
  Form()->addRow(QStringLiteral("Enabled"), EnableButton());
}

const std::vector<ModePageInfo>& ModePageTable() {
  // Built once, on the first call, so the returned reference stays valid afterwards. A row added
  // here without a constructor in CreateModePages() shows up as a placeholder.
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
  // The modes whose page is not written yet keep a placeholder.
  const std::map<PXGMode, std::function<ModeWidget*()>> built = {
      {PXG_MODE_AM, [parent] { return new ModeViewAM(parent); }},
      {PXG_MODE_FM, [parent] { return new ModeViewFM(parent); }},
      {PXG_MODE_PULSE, [parent] { return new ModeViewPulse(parent); }},
      {PXG_MODE_MULTITONE, [parent] { return new ModeViewMultitone(parent); }},
      {PXG_MODE_STEP_SWEEP, [parent] { return new ModeViewStepSweep(parent); }},
      {PXG_MODE_RAMP_SWEEP, [parent] { return new ModeViewRampSweep(parent); }},
      {PXG_MODE_AWGN, [parent] { return new ModeViewAWGN(parent); }},
      {PXG_MODE_DIGITAL_MOD, [parent] { return new ModeViewDigitalMod(parent); }},
      {PXG_MODE_OFDM, [parent] { return new ModeViewOFDM(parent); }},
      {PXG_MODE_BLE, [parent] { return new ModeViewBLE(parent); }},
      {PXG_MODE_ARB, [parent] { return new ModeViewArb(parent); }},
      {PXG_MODE_STREAMING, [parent] { return new ModeViewStreaming(parent); }},
      {PXG_MODE_DEBUG, [parent] { return new ModeViewDebug(parent); }},
  };
  for (const ModePageInfo& info : ModePageTable()) {
    // The four IEEE 802.11 modes and LTE have no constructor in the map, so 5 of the 18 rows end
    // as placeholders. The row's name and boxed flag are used just for those; a built page is
    // given nothing but the parent.
    const auto page = built.find(info.mode);
    pages.push_back(page != built.end()
                        ? page->second()
                        : new PlaceholderModePage(QString::fromLatin1(info.name), info.mode, parent, info.boxed));
  }
  return pages;
}
