// The 802.11b page (not listed by the controller): its rows, preset, the
// slots' limits and signals, the waveform it builds, and its loop, which
// sends nothing.

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLabel>
#include <QSignalSpy>

#include "modes/tests/mode_run_rig.h"
#include "widgets/entry_widgets.h"
#include "widgets/tests/widget_test_app.h"
#include "wireless/mode_wlan_dsss.h"

namespace {

using modetest::LoopRig;

// Checks a page through its getters, its form and the waveform it returns, with a fresh page in
// each test so that no setting carries over. The values are read before Preset() is called, so
// construction alone must already give them.
TEST(WLANDSSSPage, RowsAndPreset) {
  TestApp();
  ModeViewWLANDSSS page;
  EXPECT_EQ(page.Mode(), PXG_MODE_WLAN_DSSS);
  EXPECT_EQ(page.Name(), "IEEE 802.11b");
  QStringList labels;
  // Rows without a label widget add an empty string, which keeps the list aligned with the row
  // numbers.
  for (int r = 0; r < page.Form()->rowCount(); ++r) {
    auto* l = page.Form()->itemAt(r, QFormLayout::LabelRole);
    labels << (l && l->widget() ? qobject_cast<QLabel*>(l->widget())->text() : QString());
  }
  EXPECT_EQ(labels, (QStringList{"Enabled", "Trigger Mode", "Idle Interval", "", "Rate Select", "Preamble",
                                 "Locked Clocks", "Sample Rate", "Oversample", "Data Source", "Data Seed",
                                 "PSDU Length (Bytes)", ""}));
  EXPECT_EQ(page.GetTriggerType(), 0);
  EXPECT_DOUBLE_EQ(page.GetIdleInterval(), 0.001);
  EXPECT_EQ(page.GetRate(), 10);
  EXPECT_EQ(page.GetRateIndex(), 0);
  EXPECT_TRUE(page.IsLongPreamble());
  EXPECT_EQ(page.GetDeviceSampleRate(), 22e6);
  EXPECT_EQ(page.GetSequence(), 7);
  EXPECT_EQ(page.GetDataSeed(), 1);
  EXPECT_EQ(page.GetDataLength(), 64);
  EXPECT_EQ(page.Settings().customBits, "0000");

  QSignalSpy spy(&page, &ModeWidget::updated);
  page.Preset();
  EXPECT_EQ(spy.count(), 2);  // the idle-interval and sample-rate setters only

  // No control is connected: typing changes nothing.
  spy.clear();
  // The field is picked by position, so adding or reordering IntLineEdits in the page can select
  // another one.
  auto* seed = page.findChildren<IntLineEdit*>().at(1);
  seed->SetInt(99);
  // Emitted by hand so that the signal fires whatever SetInt does.
  emit seed->valueChanged(99);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(page.GetDataSeed(), 1);
}

TEST(WLANDSSSPage, SlotsClampAndSignal) {
  TestApp();
  ModeViewWLANDSSS page;
  QSignalSpy spy(&page, &ModeWidget::updated);
  page.setIdleInterval(5.0);
  EXPECT_DOUBLE_EQ(page.GetIdleInterval(), 0.1);
  // NaN has to leave a finite value; 0.1 is also what the call before left.
  page.setIdleInterval(NAN);
  EXPECT_DOUBLE_EQ(page.GetIdleInterval(), 0.1);
  page.setSampleRate(1e9);
  EXPECT_EQ(page.GetDeviceSampleRate(), 25e6);
  page.setSampleRate(1.0);
  EXPECT_EQ(page.GetDeviceSampleRate(), 5e6);
  page.setDataLength(70000);
  EXPECT_EQ(page.GetDataLength(), 4095);
  page.setDataLength(0);
  EXPECT_EQ(page.GetDataLength(), 1);
  page.setDataSeed(-42);
  EXPECT_EQ(page.GetDataSeed(), 42);
  page.setData(21);
  EXPECT_EQ(page.GetSequence(), 21);
  // 8 is refused and the earlier 21 stays, whereas out-of-range numbers above move to the nearest
  // limit.
  page.setData(8);
  EXPECT_EQ(page.GetSequence(), 21);
  page.setTriggerMode(1);
  EXPECT_TRUE(page.IsTriggered());
  page.setTriggerMode(4);
  EXPECT_TRUE(page.IsTriggered());
  // One bad character refuses the whole string: dropping only the x would have given "101".
  page.setCustomBitString("10x1");
  EXPECT_EQ(page.Settings().customBits, "0000");
  page.setCustomBitString("101");
  EXPECT_EQ(page.Settings().customBits, "101");
  EXPECT_EQ(spy.count(), 13);  // every call, refused or not
}

TEST(WLANDSSSPage, WaveformAndSilentLoop) {
  TestApp();
  ModeViewWLANDSSS page;
  page.setDataLength(1);
  // The second term is the idle interval, 0.001 s at 22 MS/s = 22000 samples.
  EXPECT_EQ(page.CreateWaveform().size(), 4048u + 22000u);
  page.setLongPreamble(false);
  page.setIdleInterval(0.0);
  // With no idle only the packet is left: 2464 samples last 112 us against 184 us for 4048, so the
  // short preamble saves 72 us.
  EXPECT_EQ(page.CreateWaveform().size(), 2464u);

  LoopRig rig;
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), {}, 5000));
  EXPECT_EQ(rig.device.CallCount("pxgSubmitIQ"), 0);
  // The loop must leave the device's set-up alone too, although the page has just built a waveform
  // that is not empty.
  EXPECT_EQ(rig.device.CallCount("pxgSetSampleRate"), 0);
}

}  // namespace wlan_test_file
