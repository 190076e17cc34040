// 802.11a and 802.11n in the running application: the controller over the
// real device library and the simulated instrument, the page chosen in the
// mode list and switched on with its "Enabled" box as a user does, the
// frequency, level and switches set on the controller's own controls. The
// unit then plays the page's packets at the set frequency, spaced by the
// idle interval, and the numpy receiver decodes one of them.

#include <gtest/gtest.h>

#include <QListWidgetItem>

#include <cstdint>
#include <map>
#include <string>

#include "central_widget_test_support.h"
#include "devsim.h"
#include "digital/impairment_editor.h"
#include "engine/testing/unit_capture.h"
#include "modes/tests/sim_unit.h"
#include "widgets/small_widgets.h"
#include "wireless/tests/wlan_unit_check.h"
#include "wireless/wlan_pages.h"

namespace {

using enginetest::Played;
using modetest::kSerial;

struct AppCase {
  const char* name;
  PXGMode mode;
  std::function<void(WLANModePage&)> settings;
  std::map<std::string, double> decoded;
};

TEST(WLANApplicationEndToEnd, SelectedPageSendsDecodablePacketsAtTheSetFrequency) {
  const AppCase cases[] = {
      {"802.11a, 36 Mb/s", PXG_MODE_WLAN_NON_HT, [](WLANModePage& p) { p.setMCS(5); },
       {{"seed", 93}, {"lsig_parity_ok", 1}, {"lsig_rate", 13}, {"lsig_length", 80}}},
      {"802.11n, MCS 3, short GI", PXG_MODE_WLAN_HT,
       [](WLANModePage& p) {
         p.setMCS(3);
         p.setGI(GUARD_INTERVAL_SHORT);
       },
       {{"seed", 93}, {"lsig_parity_ok", 1}, {"htsig_mcs", 3}, {"htsig_length", 80}, {"htsig_sgi", 1}, {"htsig_crc_ok", 1}}},
  };
  for (const AppCase& c : cases) {
    SCOPED_TRACE(c.name);
    coretest::App();
    coretest::SetScpiPreferences(false, 5024);
    ASSERT_TRUE(devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", "instant", ""}));
    SignalGenerator generator;  // the real library
    ASSERT_TRUE(generator.Open(10000001));
    WLANPageSettings settings;
    wlanunit::Capture played;
    const double frequency = 5.18e9;
    {
      ImpairmentWidget impairments;
      // Off, so the synthesiser makes the carrier itself and the unit's
      // words are the page's samples.
      impairments.setLowSpurMode(false);
      CentralWidget controller(generator, &impairments, nullptr);
      auto* page = qobject_cast<WLANModePage*>(controller.Page(c.mode));
      ASSERT_NE(page, nullptr);
      // The row pressed in the mode list shows the page; its box enables it.
      QListWidgetItem* row = nullptr;
      for (int i = 0; i < controller.ModeList()->count(); ++i)
        if (controller.ModeList()->item(i)->data(Qt::UserRole).toInt() == c.mode) row = controller.ModeList()->item(i);
      ASSERT_NE(row, nullptr);
      controller.modeSelectChanged(row);
      page->EnableButton()->click();
      ASSERT_EQ(controller.CurrentMode(), c.mode);
      c.settings(*page);
      page->setSampleRate(25e6);     // the unit's own rate
      page->setIdleInterval(60e-6);  // 1500 zeros
      page->setData(15);
      page->setDataSeed(1234);
      page->setDataLength(80);
      settings = page->Settings();
      controller.setCenterFrequency(frequency);
      controller.setLevel(-15.0);
      controller.setRFEnabled(true);
      controller.setModEnabled(true);

      devsim::ClearEvents(kSerial);
      devsim::RecordSamples(kSerial, true);
      devsim::TakeSamples(kSerial);
      played.before = Played(kSerial);
      controller.DeviceConnected();
      ASSERT_TRUE(coretest::WaitFor([&] { return Played(kSerial) >= played.before + 400000; }, 60000));
      controller.Shutdown();
    }
    played.words = devsim::TakeSamples(kSerial);
    played.events = devsim::Events(kSerial);
    devsim::RecordSamples(kSerial, false);
    generator.Close();
    EXPECT_EQ(WLANIdleSamples(settings), 1500);
    EXPECT_EQ(SysErr::GetErrorCount(), 0) << coretest::TakeErrors().front();
    wlanunit::CheckPlayedPackets(settings, played, frequency, c.decoded);
  }
}

}  // namespace
