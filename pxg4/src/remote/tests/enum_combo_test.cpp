// The pages offer exactly the choices the remote keywords know: every combo
// box whose first entry is an enumeration's first entry holds that
// enumeration's whole table, labels and values in order.

#include <QComboBox>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "digital/mode_digital_mod.h"
#include "dsp/enum_keywords.h"
#include "modes/mode_am.h"
#include "modes/mode_arb.h"
#include "modes/mode_fm.h"
#include "modes/mode_multitone.h"
#include "modes/mode_pulse.h"
#include "modes/mode_ramp_sweep.h"
#include "modes/mode_step_sweep.h"
#include "remote/tests/remote_test_support.h"
#include "wireless/wlan_pages.h"

namespace {

TEST(EnumCombos, PagesOfferTheKeywordTablesChoices) {
  std::vector<std::unique_ptr<QWidget>> pages;
  pages.emplace_back(new ModeViewAM);
  pages.emplace_back(new ModeViewFM);
  pages.emplace_back(new ModeViewPulse);
  pages.emplace_back(new ModeViewStepSweep);
  pages.emplace_back(new ModeViewRampSweep);
  pages.emplace_back(new ModeViewMultitone);
  pages.emplace_back(new ModeViewArb);
  pages.emplace_back(new ModeViewDigitalMod);
  pages.emplace_back(new ModeViewWLANNonHT);
  pages.emplace_back(new ModeViewWLANHT);
  pages.emplace_back(new ModeViewWLANVHT);
  const EnumTable* tables[] = {&kModShapeWords,      &kTriggerTypeWords, &kStepSweepTypeWords, &kMultiTonePhaseWords,
                               &kDigitalModWords,    &kFilterTypeWords,  &kPNSequenceWords,    &kGuardIntervalWords,
                               &kWLANBandwidthWords};
  int matched = 0;
  for (const auto& page : pages) {
    for (QComboBox* box : page->findChildren<QComboBox*>()) {
      for (const EnumTable* table : tables) {
        if (box->count() == 0 || box->itemText(0) != QString::fromUtf8(table->entries[0].label)) continue;
        ++matched;
        ASSERT_EQ(box->count(), static_cast<int>(table->count)) << table->expectedText;
        for (int i = 0; i < box->count(); ++i) {
          EXPECT_EQ(box->itemText(i), QString::fromUtf8(table->entries[i].label)) << table->expectedText;
          EXPECT_EQ(box->itemData(i).toInt(), table->entries[i].value) << table->expectedText;
          // And the keyword of every choice reads back to it.
          const EnumEntry* e = table->FindWord(table->WordOf(table->entries[i].value));
          ASSERT_NE(e, nullptr);
          EXPECT_EQ(e->value, table->entries[i].value);
        }
      }
    }
  }
  // AM and FM shape; pulse, step, ramp, arb and digital trigger; step type;
  // multitone phase; digital modulation, filter and sequence; the three
  // WLAN pages' trigger and data source, and the guard interval and
  // bandwidth of the 802.11n and 802.11ac pages.
  EXPECT_EQ(matched, 22);
}

}  // namespace
