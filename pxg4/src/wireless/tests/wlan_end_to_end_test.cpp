// The 802.11a and 802.11n pages through the real device library and the
// simulated instrument (linked in place of libusb): the unit is tuned to the
// run's frequency, plays the page's packets spaced by the idle interval, and
// the numpy receiver of the WLAN generator tests decodes a packet taken from
// what the unit played. (The same through the controller, with the page
// selected as a user selects it: core/tests.)

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "devsim.h"
#include "engine/output_engine.h"
#include "engine/testing/run_testing.h"
#include "engine/testing/unit_capture.h"
#include "modes/tests/sim_unit.h"
#include "widgets/tests/widget_test_app.h"
#include "wireless/tests/wlan_unit_check.h"
#include "wireless/wlan_pages.h"

namespace wlan_end_to_end_test {

using enginetest::Played;
using modetest::kSerial;

// Runs the page's loop on the engine until the unit has played `samples`
// more samples, then stops; what the unit played and logged.
wlanunit::Capture PlayOnTheUnit(const WLANModePage& page, double frequency, std::uint64_t samples) {
  wlanunit::Capture out;
  SignalGenerator generator;
  EXPECT_TRUE(generator.Open(10000001));
  {
    OutputEngine engine(generator);
    devsim::ClearEvents(kSerial);
    devsim::RecordSamples(kSerial, true);
    devsim::TakeSamples(kSerial);
    out.before = Played(kSerial);
    auto snapshot = std::make_shared<RunSnapshot>();
    snapshot->modulationOn = true;
    snapshot->mode = page.Mode();
    snapshot->modeName = page.Name();
    snapshot->frequency = frequency;
    snapshot->level = -20.0;
    snapshot->impairments.lowSpurMode = false;  // the synthesiser makes the carrier itself
    snapshot->loop = page.MakeTransmitLoop();
    engine.StartStreaming(snapshot);
    EXPECT_TRUE(enginetest::PumpUntil([&] { return Played(kSerial) >= out.before + samples; }, 60000));
    engine.StopStreaming();
    EXPECT_TRUE(engine.WaitIdle(std::chrono::seconds(30)));
    engine.Shutdown();
  }
  out.words = devsim::TakeSamples(kSerial);
  out.events = devsim::Events(kSerial);
  devsim::RecordSamples(kSerial, false);
  generator.Close();
  return out;
}

class WLANEndToEnd : public testing::TestWithParam<WLANFormat> {};

TEST_P(WLANEndToEnd, TheUnitPlaysDecodablePacketsSpacedByTheIdleInterval) {
  TestApp();
  ASSERT_TRUE(devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", "instant", ""}));
  const WLANFormat format = GetParam();
  std::unique_ptr<WLANModePage> page;
  if (format == WLANFormat::NonHT) {
    page = std::make_unique<ModeViewWLANNonHT>();
    page->setMCS(4);  // 24 Mb/s
  } else {
    page = std::make_unique<ModeViewWLANHT>();
    page->setMCS(2);
    page->setGI(GUARD_INTERVAL_SHORT);
    page->setWindowLength(8);
  }
  // 25 MS/s: the unit's own rate, so its words are the pattern's samples.
  page->setSampleRate(25e6);
  page->setIdleInterval(40e-6);  // 1000 zeros
  page->setData(9);
  page->setDataSeed(37);
  page->setDataLength(100);
  const WLANPageSettings s = page->Settings();
  ASSERT_EQ(WLANIdleSamples(s), 1000);
  const double frequency = 2.412e9;
  const wlanunit::Capture played = PlayOnTheUnit(*page, frequency, 400000);
  const std::map<std::string, double> nonHT = {{"seed", 93}, {"lsig_parity_ok", 1}, {"lsig_rate", 9}, {"lsig_length", 100}};
  const std::map<std::string, double> ht = {{"seed", 93},        {"lsig_parity_ok", 1}, {"htsig_mcs", 2},
                                            {"htsig_length", 100}, {"htsig_sgi", 1},      {"htsig_crc_ok", 1}};
  wlanunit::CheckPlayedPackets(s, played, frequency, format == WLANFormat::NonHT ? nonHT : ht);
}

INSTANTIATE_TEST_SUITE_P(Pages, WLANEndToEnd, testing::Values(WLANFormat::NonHT, WLANFormat::HT),
                         [](const testing::TestParamInfo<WLANFormat>& info) {
                           return std::string(info.param == WLANFormat::NonHT ? "IEEE80211a" : "IEEE80211n");
                         });

}  // namespace wlan_end_to_end_test
