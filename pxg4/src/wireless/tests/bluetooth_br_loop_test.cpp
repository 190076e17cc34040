// The Bluetooth basic-rate loop over the recording device (the fixed block
// at 4 MS/s, level unchanged, no impairments of its own, no markers) and its
// unlisted page.

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLabel>

#include "modes/tests/mode_run_rig.h"
#include "widgets/tests/widget_test_app.h"
#include "wireless/mode_bluetooth.h"

namespace {

using modetest::DeviceCall;
using modetest::LoopRig;

TEST(BluetoothLoop, PlaysTheFixedBlockContinuously) {
  TestApp();
  ModeViewBluetooth page;
  page.Preset();
  LoopRig rig;
  rig.snapshot.level = -17.5;
  rig.snapshot.frequency = 2.441e9;
  // A channel filter and noise set on the panel do not reach this mode.
  rig.snapshot.impairments.awgnEnabled = true;
  rig.snapshot.impairments.awgnSnrDb = 10.0;
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), [&](const DeviceCall& c) {
    return c.name == "pxgSubmitIQ" && rig.device.AcceptedSamples() >= 5 * kBtBurstBlock;
  }));
  EXPECT_EQ(rig.device.SampleRate(), 4e6);
  EXPECT_EQ(rig.device.Level(), -17.5);
  EXPECT_EQ(rig.device.Frequency(), 2.441e9);
  EXPECT_TRUE(rig.device.Markers().empty());
  const std::vector<c32> block = BtTestBurst();
  const std::vector<c32> x = rig.device.Samples();
  ASSERT_GE(x.size(), 5u * kBtBurstBlock);
  for (int r = 0; r < 5; ++r)
    for (int k = 0; k < kBtBurstBlock; ++k) ASSERT_EQ(x[r * kBtBurstBlock + k], block[k]) << r << " " << k;
}

TEST(BluetoothPage, RowsPresetAndNoListEntry) {
  TestApp();
  ModeViewBluetooth page;
  EXPECT_EQ(page.Mode(), PXG_MODE_BLUETOOTH);
  EXPECT_EQ(page.Name(), "Bluetooth");
  QStringList labels;
  for (int r = 0; r < page.Form()->rowCount(); ++r)
    labels << qobject_cast<QLabel*>(page.Form()->itemAt(r, QFormLayout::LabelRole)->widget())->text();
  EXPECT_EQ(labels, (QStringList{"Enabled", "Symbol Rate", "Device Address (Hex)", "Packet Type", "Payload Data",
                                 "Custom Payload (Hex)", "Rise Time (symbols)", "Fall Time (symbols)",
                                 "Trigger Mode"}));
  EXPECT_EQ(page.GetSampleRate(), 1e9);
  page.Preset();
  EXPECT_EQ(page.GetSampleRate(), 1e6);
  EXPECT_EQ(page.GetPacketType(), 0);
}

}  // namespace
