/*
 * Maps each signal mode to a function that builds its page, and builds pages from that map. The
 * table is the shared state: it is created once and then only read. CreateModePages walks it in
 * row order and hands each listed row to CreateModePage, which calls the row's factory or, where
 * that is null, makes a placeholder.
 */
#include "core/mode_registry.h"

#include <QVBoxLayout>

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
#include "wireless/mode_bluetooth.h"
#include "wireless/mode_lte.h"
#include "wireless/mode_nr.h"
#include "wireless/mode_wlan_dsss.h"
#include "wireless/ofdm_page.h"
#include "wireless/wlan_pages.h"

PlaceholderModePage::PlaceholderModePage(PXGMode mode, QWidget* parent, bool boxed)
    : ModeWidget(mode, parent, boxed) {
  // A widget takes only one top-level layout, so this one is installed for the unboxed case alone.
  if (!boxed) {
    auto* box = new QVBoxLayout(this);
    box->addLayout(Form());
    // The stretch takes the spare height and keeps the form at the top.
    box->addStretch(1);
  }
  Form()->addRow(QStringLiteral("Enabled"), EnableButton());
}

namespace {

// A constructor has no address to store, so each instantiation supplies a plain function pointer
// for the table. Page must derive from ModeWidget and be constructible from a parent alone.
template <typename Page>
ModeWidget* Make(QWidget* parent) {
  return new Page(parent);
}

}  // namespace

const std::vector<ModeEntry>& ModeRegistry() {
  // Built on the first call and kept until exit, so references to its rows stay valid. Row order
  // decides page order.
  static const std::vector<ModeEntry> table = {
      {PXG_MODE_AM, true, true, &Make<ModeViewAM>},
      {PXG_MODE_FM, true, true, &Make<ModeViewFM>},
      {PXG_MODE_PULSE, true, true, &Make<ModeViewPulse>},
      {PXG_MODE_MULTITONE, true, true, &Make<ModeViewMultitone>},
      {PXG_MODE_STEP_SWEEP, true, true, &Make<ModeViewStepSweep>},
      {PXG_MODE_RAMP_SWEEP, true, true, &Make<ModeViewRampSweep>},
      {PXG_MODE_AWGN, true, true, &Make<ModeViewAWGN>},
      {PXG_MODE_DIGITAL_MOD, true, true, &Make<ModeViewDigitalMod>},
      {PXG_MODE_OFDM, true, true, &Make<ModeViewOFDM>},
      {PXG_MODE_BLE, true, true, &Make<ModeViewBLE>},
      {PXG_MODE_WLAN_NON_HT, true, true, &Make<ModeViewWLANNonHT>},
      {PXG_MODE_WLAN_HT, true, true, &Make<ModeViewWLANHT>},
      {PXG_MODE_WLAN_VHT, true, true, &Make<ModeViewWLANVHT>},
      {PXG_MODE_WLAN_HE, true, true, &Make<ModeViewWLANHE>},
      {PXG_MODE_LTE, false, true, &Make<ModeViewLTE>},
      {PXG_MODE_ARB, true, true, &Make<ModeViewArb>},
      {PXG_MODE_STREAMING, true, true, &Make<ModeViewStreaming>},
      {PXG_MODE_DEBUG, true, true, &Make<ModeViewDebug>},
      // Pages that exist but that the mode list does not offer.
      {PXG_MODE_WLAN_DSSS, true, false, &Make<ModeViewWLANDSSS>},
      {PXG_MODE_BLUETOOTH, true, false, &Make<ModeViewBluetooth>},
      // A placeholder of settings only: NR waveforms need the external
      // library; a request for the mode is reported, nothing is built.
      {PXG_MODE_NR, false, false, &Make<ModeViewNR>},
  };
  return table;
}

ModeWidget* CreateModePage(const ModeEntry& entry, QWidget* parent) {
  // Only the placeholder receives entry.boxed; a factory gets just the parent, so changing the
  // flag in a row does not alter how its real page is constructed.
  return entry.create != nullptr ? entry.create(parent) : new PlaceholderModePage(entry.mode, parent, entry.boxed);
}

std::vector<ModeWidget*> CreateModePages(QWidget* parent) {
  std::vector<ModeWidget*> pages;
  pages.reserve(ModeRegistry().size());
  for (const ModeEntry& entry : ModeRegistry()) {
    // Skipped rows leave no gap: the 21 rows give 18 pages, and an index here matches the table's
    // only while unlisted rows come last.
    if (entry.listed) pages.push_back(CreateModePage(entry, parent));
  }
  return pages;
}
