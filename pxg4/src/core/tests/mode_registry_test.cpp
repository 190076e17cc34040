// The one table of modes: the list the controller offers, the pages behind
// it, and the pages kept but not offered. The core tests' environment makes
// the application object.

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <set>
#include <vector>

#include "core/mode_registry.h"

namespace {

TEST(ModeRegistry, ListOrderNamesAndPages) {
  const std::vector<PXGMode> listOrder = {
      PXG_MODE_AM,          PXG_MODE_FM,     PXG_MODE_PULSE,      PXG_MODE_MULTITONE, PXG_MODE_STEP_SWEEP,
      PXG_MODE_RAMP_SWEEP,  PXG_MODE_AWGN,   PXG_MODE_DIGITAL_MOD, PXG_MODE_OFDM,     PXG_MODE_BLE,
      PXG_MODE_WLAN_NON_HT, PXG_MODE_WLAN_HT, PXG_MODE_WLAN_VHT,  PXG_MODE_WLAN_HE,   PXG_MODE_LTE,
      PXG_MODE_ARB,         PXG_MODE_STREAMING, PXG_MODE_DEBUG};
  QWidget parent;
  const std::vector<ModeWidget*> pages = CreateModePages(&parent);
  ASSERT_EQ(pages.size(), listOrder.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i]->Mode(), listOrder[i]) << i;
    EXPECT_EQ(pages[i]->Name(), QString::fromLatin1(PXGModeName(listOrder[i]))) << i;
    EXPECT_EQ(pages[i]->parent(), &parent);
  }
  EXPECT_EQ(PXGModeName(PXG_MODE_WLAN_NON_HT), QStringLiteral("IEEE 802.11a"));
  EXPECT_EQ(PXGModeName(PXG_MODE_BLE), QStringLiteral("Bluetooth LE"));
}

TEST(ModeRegistry, EveryModeOnceAndUnlistedPagesStillBuild) {
  std::set<int> seen;
  bool unlistedSeen = false;
  for (const ModeEntry& e : ModeRegistry()) {
    EXPECT_TRUE(seen.insert(e.mode).second) << "mode " << e.mode << " twice";
    EXPECT_STRNE(PXGModeName(e.mode), "") << e.mode;
    if (e.listed) {
      EXPECT_FALSE(unlistedSeen) << "listed modes come first, in list order";
      continue;
    }
    unlistedSeen = true;
    // Kept but not reachable from the list: its page still builds whole.
    ASSERT_NE(e.create, nullptr) << e.mode;
    std::unique_ptr<ModeWidget> page(e.create(nullptr));
    EXPECT_EQ(page->Mode(), e.mode);
    EXPECT_EQ(page->Name(), QString::fromLatin1(PXGModeName(e.mode)));
  }
  EXPECT_EQ(seen.count(PXG_MODE_BLUETOOTH), 1u);
  EXPECT_EQ(seen.count(PXG_MODE_WLAN_DSSS), 1u);
  for (const ModeEntry& e : ModeRegistry()) {
    if (e.mode == PXG_MODE_BLUETOOTH || e.mode == PXG_MODE_WLAN_DSSS) {
      EXPECT_FALSE(e.listed) << e.mode;
    }
  }
}

}  // namespace
