// Device settings whose effect shows in what the unit plays: the PXG52's
// low-frequency plan and its attenuator-dependent carrier-leak correction,
// plus calls from several threads at once on one device.

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "api_test_support.h"
#include "device.h"
#include "filter.h"
#include "lmx2594.h"
#include "pxg41_cal_format.h"

namespace {

using apitest::Bounded;
using apitest::CloseAll;
using apitest::OpenSerial;
using apitest::UseUnits;
using apitest::WordI;
using apitest::WordQ;
using std::chrono::milliseconds;

class DeviceSettings : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* s : {"10000001", "20000002"}) devsim::RecordSamples(s, false);
    CloseAll();
  }
};

// Frequency (Hz) of a captured constant-input tone from its mean phase step.
double ToneHz(const std::vector<uint32_t>& words, size_t from, double outputRate) {
  std::complex<double> acc = 0;
  for (size_t k = from + 1; k < words.size(); ++k) {
    const std::complex<double> a(WordI(words[k - 1]), WordQ(words[k - 1]));
    const std::complex<double> b(WordI(words[k]), WordQ(words[k]));
    acc += b * std::conj(a);
  }
  return std::arg(acc) / (2 * M_PI) * outputRate;
}

// Leaving the PXG52's low-frequency plan changes the output rate; the
// residual shift must be the one for the new rate.
TEST_F(DeviceSettings, LeavingLowFrequencyModeShiftsForTheNewOutputRate) {
  UseUnits("PXG52:20000002:nocal");
  const int h = OpenSerial(20000002);
  ASSERT_GE(h, 0);
  constexpr double kRate = 12e6;
  constexpr double kFreq = 20.001e6;
  ASSERT_EQ(pxgSetImbalanceCorrectionMode(h, PxgImbalanceCorrectionSingle), 0);
  ASSERT_EQ(pxgSetSampleRate(h, kRate), 0);
  ASSERT_EQ(pxgSetFrequency(h, 10e6), 0);  // low-frequency plan
  ASSERT_EQ(pxgSetAtten(h, 0), 0);
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  ASSERT_EQ(pxgSetFrequency(h, kFreq), 0);  // and out of it again
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);

  devsim::RecordSamples("20000002", true);
  devsim::TakeSamples("20000002");
  std::vector<float> dc(2 * 200000);
  for (size_t k = 0; k < dc.size(); k += 2) dc[k] = 0.5f, dc[k + 1] = 0.0f;
  ASSERT_EQ(pxgSubmitIQ(h, dc.data(), 200000), 0);
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  const std::vector<uint32_t> words = devsim::TakeSamples("20000002");

  const ResampleState plan = GetResampleState(kRate, false);
  PxgCBBData cbb;
  const double residual = kFreq - LMX2594::GetHWFrequency(kFreq, true, true, cbb);
  ASSERT_GT(std::abs(residual), 100.0) << "the case needs a visible residual";
  ASSERT_EQ(words.size(), static_cast<size_t>(plan.ResampleRatio()) * 200000);
  // Past the filter's settling at the start.
  EXPECT_NEAR(ToneHz(words, 4096, plan.outputRate), residual, 1.0);
}

// On a PXG52 the calibrated carrier-leak offset belongs to the attenuator;
// a level change that moves the attenuator sends the offset of its own.
TEST_F(DeviceSettings, Pxg52LevelChangeCarriesTheOffsetOfItsAttenuator) {
  UseUnits("PXG52:20000002");
  const int h = OpenSerial(20000002);
  ASSERT_GE(h, 0);
  ASSERT_EQ(pxgSetFrequency(h, 3e9), 0);
  ASSERT_EQ(pxgSetLevel(h, 0.0), 0);
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);

  struct Offset {
    double i, q, atten;
  };
  // The offset the unit holds after each step, and the attenuator in use.
  auto lastOffset = [] {
    const std::vector<devsim::Event> ev = devsim::Events("20000002");
    Offset o{0, 0, -1};
    for (const devsim::Event& e : ev) {
      if (e.kind == "iq_offset") o.i = e.Field("i"), o.q = e.Field("q");
      if (e.kind == "control") o.atten = e.Field("atten");
    }
    return o;
  };
  const Offset before = lastOffset();
  ASSERT_EQ(pxgSetLevel(h, -60.0), 0);
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  const Offset afterLevel = lastOffset();
  ASSERT_NE(afterLevel.atten, before.atten) << "the level change must move the attenuator";
  // A retune at the same settings sends the offset calibration gives for
  // that attenuator: the level change must already have sent the same.
  ASSERT_EQ(pxgSetFrequency(h, 3e9), 0);
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  const Offset afterRetune = lastOffset();
  EXPECT_EQ(afterLevel.i, afterRetune.i);
  EXPECT_EQ(afterLevel.q, afterRetune.q);
  EXPECT_TRUE(afterLevel.i != before.i || afterLevel.q != before.q);
}

// Impairment vectors replaced and cleared while another thread streams:
// nothing the transmit thread reads is freed under it (AddressSanitizer and
// ThreadSanitizer watch this test).
TEST_F(DeviceSettings, ImpairmentVectorsCanBeReplacedWhileStreaming) {
  UseUnits("PXG41:10000001:nocal");
  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread streamer([&] {
    std::vector<float> iq(2 * 50000, 0.1f);
    while (!stop.load())
      if (pxgSubmitIQ(h, iq.data(), 50000) != 0) ++bad;
  });
  std::vector<float> v(2 * 4000, 1.0f);
  for (int k = 0; k < 200; ++k) {
    const int n = 1 + (k * 37) % 4000;
    EXPECT_EQ(pxgSetImpairMul(h, v.data(), n), 0);
    EXPECT_EQ(pxgSetImpairAdd(h, v.data(), 4001 - n), 0);
    if (k % 7 == 0) {
      EXPECT_EQ(pxgClearImpair(h), 0);
    }
  }
  stop = true;
  streamer.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  EXPECT_EQ(pxgGetUSBStatus(h), 0);
}

// Temperature reads (direct status requests when idle) from one thread while
// another streams and flushes: the requests never collide on the unit's
// control transfer, so no transfer fails.
TEST_F(DeviceSettings, TemperatureReadsWhileStreamingNeverCollide) {
  UseUnits("PXG41:10000001:nocal");
  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  devsim::SetTemperature("10000001", 31.5);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread streamer([&] {
    std::vector<float> iq(2 * 20000, 0.1f);
    for (int k = 0; k < 150 && !stop.load(); ++k) {
      if (pxgSubmitIQ(h, iq.data(), 1 + (k * 131) % 20000) != 0) ++bad;
      if (k % 10 == 0 && pxgFlushAndWait(h) != 0) ++bad;
    }
  });
  int reads = 0;
  float t = 0;
  while (reads < 300) {
    if (pxgReadTemperature(h, &t) != 0) ++bad;
    ++reads;
  }
  stop = true;
  streamer.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(pxgGetUSBStatus(h), 0);
  EXPECT_EQ(Bounded([&] { return pxgReadTemperature(h, &t); }), 0);
  EXPECT_FLOAT_EQ(t, 31.5f);
}

// Flushes on one thread and aborts on another never steal each other's
// completion: both sides return, in bounded time, every time.
TEST_F(DeviceSettings, FlushAndAbortFromTwoThreadsBothReturn) {
  UseUnits("PXG41:10000001:nocal");
  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  std::atomic<int> bad{0};
  Bounded([&] {
    std::thread flusher([&] {
      std::vector<float> iq(2 * 30000, 0.2f);
      for (int k = 0; k < 60; ++k) {
        if (pxgSubmitIQ(h, iq.data(), 30000) != 0) ++bad;
        if (pxgFlushAndWait(h) != 0) ++bad;
      }
    });
    std::thread aborter([&] {
      for (int k = 0; k < 60; ++k)
        if (pxgAbort(h) != 0) ++bad;
    });
    flusher.join();
    aborter.join();
    return 0;
  }, milliseconds(60000));
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(pxgFlush(h), 1);
}

// The attenuator argument maps to gain and attenuator indexes; forced values
// survive a retune until a level is set again.
TEST_F(DeviceSettings, AttenuatorMappingAndForcedGainPersistence) {
  UseUnits("PXG41:10000001:nocal");
  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  auto lastControl = [] {
    const std::vector<devsim::Event> ev = devsim::Events("10000001");
    for (auto it = ev.rbegin(); it != ev.rend(); ++it)
      if (it->kind == "control") return *it;
    return devsim::Event{};
  };
  struct Case {
    int dB;
    int atten;
    int path;  // path code of gain index 2 (11), 1 (14) or 0 (4) at 1 GHz
  };
  const Case cases[] = {{20, 0, 11}, {0, 10, 11}, {-2, 1, 14}, {-20, 10, 14}, {-22, 1, 4}, {-50, 15, 4}};
  for (const Case& c : cases) {
    ASSERT_EQ(pxgSetAtten(h, c.dB), 0) << c.dB;
    ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
    EXPECT_EQ(lastControl().Field("atten"), c.atten) << c.dB;
    EXPECT_EQ(lastControl().Field("path"), c.path) << c.dB;
  }
  // The forced setting (-50 dB, scale 0.5) stays through a retune, where
  // calibration would have chosen a scale for the stored level ...
  ASSERT_EQ(pxgSetFrequency(h, 1.5e9), 0);
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  EXPECT_EQ(lastControl().Field("atten"), 15);
  double scale = 0;
  pxgGetIQScale(h, &scale);
  EXPECT_EQ(scale, 0.5);
  // ... until a level hands the choice back to calibration.
  ASSERT_EQ(pxgSetLevel(h, -60.0), 0);
  pxgGetIQScale(h, &scale);
  EXPECT_NEAR(scale, 0.5 * std::pow(10.0, -60.0 / 20.0), 1e-12);
}

// Entering and leaving the PXG52's low-frequency plan, and crossing 8.6 MHz
// inside it, each re-plan the sample rate (a new DAC clock); moving within one
// region does not.
TEST_F(DeviceSettings, Pxg52LowFrequencyPlanSwitching) {
  UseUnits("PXG52:20000002:nocal");
  const int h = OpenSerial(20000002);
  ASSERT_GE(h, 0);
  ASSERT_EQ(pxgSetSampleRate(h, 12e6), 0);
  struct Case {
    double hz;
    bool replan;
    double dacClock;  // after the step
  };
  const Case cases[] = {
      {17.5000001e6, false, 96e6},  // 12e6 x 4 x 2
      {17.5e6, true, 72e6},         // 12e6 x 3 x 2
      {9e6, false, 72e6},
      {8.6e6, true, 72e6},          // crosses 8.6 MHz: re-planned, same plan
      {5e6, false, 72e6},
      {17.5000001e6, true, 96e6},
      {1e9, false, 96e6},
  };
  for (const Case& c : cases) {
    devsim::ClearEvents("20000002");
    ASSERT_EQ(Bounded([&] { return pxgSetFrequency(h, c.hz); }), 0) << c.hz;
    ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
    const bool replanned = apitest::FindEvent(devsim::Events("20000002"), "dac_clock") >= 0;
    EXPECT_EQ(replanned, c.replan) << c.hz;
    EXPECT_NEAR(devsim::DacClockHz("20000002"), c.dacClock, 1.0) << c.hz;
    double rate = 0;
    pxgGetSampleRate(h, &rate);
    EXPECT_EQ(rate, 12e6) << c.hz;
  }
}

TEST_F(DeviceSettings, PresetResetsTheUnitAndEmptiesTheSlot) {
  UseUnits("PXG41:10000001:nocal");
  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  devsim::ClearEvents("10000001");
  EXPECT_EQ(Bounded([&] { return pxgPreset(h); }), 0);
  EXPECT_GE(apitest::FindEvent(devsim::Events("10000001"), "reset"), 0);
  double hz = 0;
  EXPECT_EQ(pxgGetFrequency(h, &hz), -2);
  int serials[2] = {};
  int count = 2;
  EXPECT_EQ(pxgGetDeviceList(serials, &count), 0);
  EXPECT_EQ(count, 1) << "the serial number was released";
}

TEST_F(DeviceSettings, OpeningAnOpenDeviceChangesNothing) {
  UseUnits("PXG41:10000001:nocal,PXG41:10000002:nocal");
  pxg::Device dev;
  ASSERT_EQ(dev.Open(10000001), 0);
  EXPECT_EQ(dev.Open(10000002), -1);
  EXPECT_EQ(dev.GetSerialNumber(), 10000001);
  EXPECT_TRUE(dev.IsOpen());
  dev.Close(true);
  EXPECT_FALSE(dev.IsOpen());
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// With the busy-thread mode on, an idle device's filter thread polls its
// queue and keeps a core busy; off again, it blocks and the process idles.
TEST_F(DeviceSettings, BusyThreadModeKeepsTheIdleFilterThreadRunning) {
  UseUnits("PXG41:10000001:nocal");
  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  auto cpuOver = [](int ms) {
    const double c0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(milliseconds(ms));
    return ProcessCpuSeconds() - c0;
  };
  // A polling thread gains CPU time whenever the machine lets it run; on a
  // crowded machine that takes longer than on a quiet one, so wait for it
  // (a blocked thread gains none, however long we wait).
  auto cpuWithin = [](double wanted, int maxMs) {
    const double c0 = ProcessCpuSeconds();
    const auto end = std::chrono::steady_clock::now() + milliseconds(maxMs);
    while (ProcessCpuSeconds() - c0 < wanted && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(milliseconds(20));
    return ProcessCpuSeconds() - c0;
  };
  pxgEnablePowerSavingCpuMode(1);
  const std::vector<float> iq(2 * 1000, 0.1f);
  ASSERT_EQ(pxgSubmitIQ(h, iq.data(), 1000), 0);  // wakes the thread into polling
  const double busy = cpuWithin(0.15, 30000);
  pxgEnablePowerSavingCpuMode(0);
  ASSERT_EQ(pxgSubmitIQ(h, iq.data(), 1000), 0);
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  std::this_thread::sleep_for(milliseconds(50));
  const double idle = cpuOver(200);
  EXPECT_GT(busy, 0.1) << "a core kept busy";
  EXPECT_LT(idle, 0.05) << "the filter thread blocks again";
}

// The highest level and the scale a level gets depend on the correction
// filters of the frequency and rate alone: each setting on a freshly opened
// unit, then all of them on one unit in the reverse order, with level
// changes and the other correction mode between them, give the same values
// to the bit.
TEST_F(DeviceSettings, LevelLimitsDependOnTheSettingsNotOnTheirOrder) {
  UseUnits("PXG41:10000001");
  struct Setting {
    double rate, hz;
  };
  const std::vector<Setting> settings = {{50e6, 1e9},    {50e6, 1.005e9}, {10e6, 1e9},    {50e6, 6e9},
                                         {1e6, 30e6},    {50e6, 2.45e9},  {10e6, 2.45e9}, {50e6, 1e9}};
  struct Limits {
    double maxLevel, scaleAtTop, scaleLow;
  };
  auto measure = [](int h, const Setting& s) {
    Limits l{};
    EXPECT_EQ(pxgSetSampleRate(h, s.rate), 0);
    EXPECT_EQ(pxgSetFrequency(h, s.hz), 0);
    EXPECT_EQ(pxgSetLevel(h, 10.0), 0);
    EXPECT_EQ(pxgGetMaxLevel(h, &l.maxLevel), 0);
    EXPECT_EQ(pxgGetIQScale(h, &l.scaleAtTop), 0);
    EXPECT_EQ(pxgSetLevel(h, -35.0), 0);
    EXPECT_EQ(pxgGetIQScale(h, &l.scaleLow), 0);
    return l;
  };
  std::vector<Limits> fresh;
  for (const Setting& s : settings) {
    const int h = OpenSerial(10000001);
    ASSERT_GE(h, 0);
    fresh.push_back(measure(h, s));
    CloseAll();
  }
  // The settings differ where it matters: neither limit is one constant.
  EXPECT_NE(fresh[0].maxLevel, fresh[2].maxLevel);
  EXPECT_NE(fresh[0].scaleAtTop, fresh[3].scaleAtTop);
  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  for (std::size_t k = settings.size(); k-- > 0;) {
    SCOPED_TRACE(k);
    ASSERT_EQ(pxgSetImbalanceCorrectionMode(h, PxgImbalanceCorrectionSingle), 0);
    ASSERT_EQ(pxgSetFrequency(h, 1.5e9), 0);
    ASSERT_EQ(pxgSetImbalanceCorrectionMode(h, PxgImbalanceCorrectionFull), 0);
    const Limits again = measure(h, settings[k]);
    EXPECT_EQ(again.maxLevel, fresh[k].maxLevel);
    EXPECT_EQ(again.scaleAtTop, fresh[k].scaleAtTop);
    EXPECT_EQ(again.scaleLow, fresh[k].scaleLow);
  }
}

TEST_F(DeviceSettings, ServiceForwardsReachCalibrationAndFlash) {
  UseUnits("PXG41:10000001");
  pxg::Device dev;
  ASSERT_EQ(dev.Open(10000001), 0);
  EXPECT_EQ(dev.SetAdjustMode(true, 7), 2);
  EXPECT_EQ(dev.SetAdjustMode(false, 0), 0);
  EXPECT_EQ(dev.GetAvailableDACSlots(), 509) << "three of the unit's log entries are used";
  ASSERT_EQ(dev.SetSpiMode(true), 0);
  std::vector<uint8_t> page(1024);
  ASSERT_EQ(dev.ReadFlash(512, page.data()), 0);
  std::vector<uint8_t> want;
  ASSERT_TRUE(devsim::ReadFlashBytes("10000001", 512 * 1024, 1024, &want));
  EXPECT_EQ(page, want);
  EXPECT_EQ(dev.SetSpiMode(false), 0);
  EXPECT_EQ(dev.GetUSBStatus(), 0);
  dev.Close(true);
}

}  // namespace
