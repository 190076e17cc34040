// The transport against the simulated instrument.

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "devsim.h"
#include "lib.h"
#include "pxg41_cmds.h"
#include "usb.h"
#include "usb_test_util.h"

namespace {

using usbtest::RefWord;

// Replaces the whole set of simulated units, so a test can call it again to drop the fixture's
// default unit. Units are written as model:serial, separated by commas, with an optional suffix
// such as :nocal.
bool Configure(const std::string& units, const std::string& fault = "") {
  devsim::Config c;
  c.units = units;
  c.fault = fault;
  return devsim::Reset(c);
}

// The unit's complaints, for failure messages.
std::string Complaints(const std::string& serial = "10000001") {
  std::string text;
  for (const auto& e : devsim::Events(serial))
    if (e.kind.rfind("error", 0) == 0 || e.kind.rfind("refused", 0) == 0) text += e.json + "\n";
  return text;
}

// Gives each test one PXG41 and virtual sleeping, so the driver's settle times are counted instead
// of waited for. The misuse counter is compared with its value at the start. TearDown runs after
// the USBDevice objects local to the test body are destroyed, so transfers freed by their
// destructors are checked as well.
class UsbDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    libseam::SetVirtualSleep(true);
    ASSERT_TRUE(Configure("PXG41:10000001"));
    misuse_ = devsim::MisuseCount();
  }
  void TearDown() override {
    EXPECT_EQ(devsim::MisuseCount(), misuse_) << "a transfer was freed or reused while in flight";
    libseam::SetVirtualSleep(false);
  }
  std::uint64_t misuse_ = 0;
};

// Fills a command buffer with I/Q packets of varying lengths drawn from
// `source`, appending the expected sample words to `expect`.
void FillWithPackets(USBCommand& cmd, std::mt19937& rng, std::vector<std::uint32_t>& expect,
                     std::uint32_t waveformID = 0, IQ16 off = {0, 0}) {
  // The range goes a little past full scale, so some samples have to be clipped.
  std::uniform_real_distribution<float> u(-1.05f, 1.05f);
  std::uniform_int_distribution<int> len(1, 16383);
  std::vector<c32> s(16383);
  const int target = std::uniform_int_distribution<int>(1, 262144)(rng);
  // The target only decides when to stop: the last packet may run past it, but never past the
  // buffer, because n is limited to the spots left. AddIQ would abort on a packet that does not
  // fit.
  while (cmd.IQSpotsLeft() > 0 && cmd.Count() < target) {
    const int n = std::min(len(rng), cmd.IQSpotsLeft());
    for (int k = 0; k < n; ++k) s[k] = {u(rng), u(rng)};
    cmd.AddIQ(s.data(), off, false, waveformID, std::uint32_t(n));
    for (int k = 0; k < n; ++k) expect.push_back(RefWord(s[k], off));
  }
}

// The units to simulate and the serials and models expected from the listing, in the same order.
struct DiscoveryCase {
  const char* units;
  std::vector<std::pair<int, PxgDeviceType>> want;
};

TEST_F(UsbDeviceTest, DiscoveryOfBothModels) {
  const DiscoveryCase cases[] = {
      {"none", {}},
      {"PXG41:10000001", {{10000001, PXG41}}},
      {"PXG52:20000002", {{20000002, PXG52}}},
      {"PXG41:10000001,PXG52:20000002,PXG52:30000003",
       {{10000001, PXG41}, {20000002, PXG52}, {30000003, PXG52}}},
      // Serial strings other than exactly 8 decimal digits are never listed.
      {"PXG41:1234ABCD,PXG41:1234567,PXG52:00000042,PXG41:123456789", {{42, PXG52}}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Configure(c.units)) << c.units;
    // No serial is claimed here, so leaving out claimed units must make no difference.
    for (bool exclude : {true, false}) {
      std::vector<std::pair<int, PxgDeviceType>> got;
      for (const USBDeviceInfo& d : GetAllUSBDevices(exclude)) got.emplace_back(d.serial, d.type);
      EXPECT_EQ(got, c.want) << c.units;
    }
  }
}

TEST_F(UsbDeviceTest, ClaimedSerialsAreLeftOutOnlyWhenAsked) {
  ASSERT_TRUE(Configure("PXG41:10000001,PXG52:20000002,PXG52:30000003"));
  USBDevice dev;
  // Connecting claims the serial for this process, and Disconnect gives it back. The listing hides
  // the claimed unit only when asked to, and keeps the order of the others.
  ASSERT_TRUE(dev.Connect(20000002));
  EXPECT_TRUE(IsSerialNumberClaimed(20000002));
  std::vector<int> excl, all;
  for (const auto& d : GetAllUSBDevices(true)) excl.push_back(d.serial);
  for (const auto& d : GetAllUSBDevices(false)) all.push_back(d.serial);
  EXPECT_EQ(excl, (std::vector<int>{10000001, 30000003}));
  EXPECT_EQ(all, (std::vector<int>{10000001, 20000002, 30000003}));
  dev.Disconnect();
  EXPECT_FALSE(IsSerialNumberClaimed(20000002));
}

TEST_F(UsbDeviceTest, ConnectBySerial) {
  ASSERT_TRUE(Configure("PXG41:10000001,PXG52:20000002"));
  USBDevice a;
  EXPECT_FALSE(a.Connect(99999999));
  EXPECT_FALSE(a.IsConnected());
  ASSERT_TRUE(a.Connect(20000002));
  EXPECT_TRUE(a.IsConnected());
  EXPECT_EQ(a.SerialNumber(), 20000002);
  EXPECT_EQ(a.GetDeviceType(), PXG52);
  EXPECT_FALSE(a.HasFailed());
  // A serial this process holds is not connected twice.
  USBDevice b;
  EXPECT_FALSE(b.Connect(20000002));
  // The refused attempt leaves b usable, so it can still connect to a different unit.
  ASSERT_TRUE(b.Connect(10000001));
  EXPECT_EQ(b.GetDeviceType(), PXG41);
  a.Disconnect();
  EXPECT_FALSE(a.IsConnected());
  ASSERT_TRUE(a.Connect(20000002));
}

TEST_F(UsbDeviceTest, FirmwareVersionAndReset) {
  devsim::SetFirmwareVersion("10000001", 0x0213);
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  EXPECT_EQ(dev.FirmwareVersion(), 0x0213);
  dev.ResetDevice();
  EXPECT_FALSE(dev.HasFailed());
  // ResetDevice is called without looking at a result, so the unit's own log has to show that the
  // request arrived.
  bool reset = false;
  for (const auto& e : devsim::Events("10000001")) reset = reset || e.kind == "reset";
  EXPECT_TRUE(reset);
}

TEST_F(UsbDeviceTest, FlashRoundTripWithNorSemantics) {
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  const std::uint64_t slept0 = libseam::VirtualSleptMs();
  ASSERT_EQ(dev.SetSpiMode(true), 0);
  EXPECT_EQ(libseam::VirtualSleptMs() - slept0, 2000u);

  // A sector is 256 pages of 1 KiB, so sector 4 covers pages 1024 to 1279 and this is page 1041.
  const int page = 4 * 256 + 17;  // inside sector 4
  std::vector<std::uint8_t> a(1024), b(1024), got(1024);
  for (int i = 0; i < 1024; ++i) {
    a[i] = std::uint8_t(0xF0 ^ i);
    b[i] = std::uint8_t(i * 7 + 3);
  }
  ASSERT_EQ(dev.ClearFlash(4), 0);
  ASSERT_EQ(dev.ReadFlash(page, got.data()), 0);
  EXPECT_EQ(got, std::vector<std::uint8_t>(1024, 0xFF));

  ASSERT_EQ(dev.WriteFlash(page, a.data()), 0);
  ASSERT_EQ(dev.ReadFlash(page, got.data()), 0);
  EXPECT_EQ(got, a);
  std::vector<std::uint8_t> raw;
  // Reading the chip behind the driver's back catches an addressing error that WriteFlash and
  // ReadFlash share, which a round trip alone would not show.
  ASSERT_TRUE(devsim::ReadFlashBytes("10000001", std::size_t(page) * 1024, 1024, &raw));
  EXPECT_EQ(raw, a);

  // A second write without erasing can only clear bits.
  ASSERT_EQ(dev.WriteFlash(page, b.data()), 0);
  ASSERT_EQ(dev.ReadFlash(page, got.data()), 0);
  // Programming turns ones into zeros but not back, so the result is the AND of both patterns. At
  // i = 16, a is 0xE0 and b is 0x73, which leaves 0x60.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(got[i], std::uint8_t(a[i] & b[i])) << i;

  ASSERT_EQ(dev.ClearFlash(4), 0);
  ASSERT_EQ(dev.ReadFlash(page, got.data()), 0);
  EXPECT_EQ(got, std::vector<std::uint8_t>(1024, 0xFF));

  const devsim::Counters c = apitest::UnitCounters();
  // These are the four ReadFlash, two WriteFlash and two ClearFlash calls above; the direct look
  // at the chip is not counted.
  EXPECT_EQ(c.pageReads, 4u);
  EXPECT_EQ(c.pageWrites, 2u);
  EXPECT_EQ(c.sectorErases, 2u);
  EXPECT_EQ(dev.SetSpiMode(false), 0);
  EXPECT_FALSE(dev.HasFailed());
}

TEST_F(UsbDeviceTest, FlashOutsideTheChipIsRefusedWithoutWrapping) {
  ASSERT_TRUE(Configure("PXG41:10000001,PXG52:20000002"));
  std::vector<std::uint8_t> firmware;
  // The first 256 KiB are sector 0, the one a wrapped sector number would erase.
  ASSERT_TRUE(devsim::ReadFlashBytes("10000001", 0, 256 * 1024, &firmware));
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  ASSERT_EQ(dev.SetSpiMode(true), 0);
  std::vector<std::uint8_t> buf(1024, 0);
  struct Case {
    const char* what;
    int status;
  };
  // The calls run here, in the order written, while the list is built. Sector 256 starts at page
  // 65536, which is 0 in 16 bits, and page 65536 + 512 would likewise turn into page 512.
  const Case cases[] = {
      {"sector 256 (would wrap to 0)", dev.ClearFlash(256)},
      {"sector 16 (past a 4 MiB chip)", dev.ClearFlash(16)},
      {"sector -1", dev.ClearFlash(-1)},
      {"page 4096", dev.ReadFlash(4096, buf.data())},
      {"page -1", dev.ReadFlash(-1, buf.data())},
      {"page 65536 + 512", dev.WriteFlash(65536 + 512, buf.data())},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, -4) << c.what;
  // Status -4 is a refusal of the arguments and leaves the connection usable, unlike -5, which
  // goes with a failed connection.
  EXPECT_FALSE(dev.HasFailed());
  std::vector<std::uint8_t> after;
  ASSERT_TRUE(devsim::ReadFlashBytes("10000001", 0, 256 * 1024, &after));
  EXPECT_EQ(after, firmware);
  EXPECT_EQ(apitest::UnitCounters().sectorErases, 0u);
  // The last sector and page of each model are reachable.
  EXPECT_EQ(dev.ClearFlash(15), 0);
  // A PXG41 has 4096 pages in 16 sectors, and a PXG52 has 8192 pages in 32, so the highest valid
  // numbers are 4095 and 15, or 8191 and 31.
  EXPECT_EQ(dev.ReadFlash(4095, buf.data()), 0);

  USBDevice d52;
  ASSERT_TRUE(d52.Connect(20000002));
  ASSERT_EQ(d52.SetSpiMode(true), 0);
  EXPECT_EQ(d52.ReadFlash(8191, buf.data()), 0);
  EXPECT_EQ(d52.ReadFlash(8192, buf.data()), -4);
  EXPECT_EQ(d52.ClearFlash(31), 0);
  EXPECT_EQ(d52.ClearFlash(32), -4);
}

// Page 0 holds firmware and must not read as blank, while page 512 reads as erased flash, all
// 0xFF, on a unit set up with nocal.
TEST_F(UsbDeviceTest, FirmwarePagesAndErasedCalibrationAtStart) {
  ASSERT_TRUE(Configure("PXG41:10000001:nocal"));
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  ASSERT_EQ(dev.SetSpiMode(true), 0);
  std::vector<std::uint8_t> p0(1024), p512(1024);
  ASSERT_EQ(dev.ReadFlash(0, p0.data()), 0);
  ASSERT_EQ(dev.ReadFlash(512, p512.data()), 0);
  EXPECT_NE(p0, std::vector<std::uint8_t>(1024, 0xFF));
  EXPECT_EQ(p512, std::vector<std::uint8_t>(1024, 0xFF));
}

// Reading without SPI mode is not just refused: it marks the connection as failed, so a caller
// must switch the mode first.
TEST_F(UsbDeviceTest, FlashNeedsSpiMode) {
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  std::vector<std::uint8_t> buf(1024);
  EXPECT_EQ(dev.ReadFlash(600, buf.data()), -5);
  EXPECT_TRUE(dev.HasFailed());
}

TEST_F(UsbDeviceTest, StreamDecodesBackToTheSamplesSent) {
  devsim::RecordSamples("10000001", true);
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  std::mt19937 rng(11);
  std::vector<std::uint32_t> expect;
  USBCommand cmd;
  const int transfers = 40;  // more than three rounds of the ring
  std::uint64_t paddedBytes = 0;
  for (int t = 0; t < transfers; ++t) {
    cmd.Clear();
    // The identity alternates between 0 and 1, and the offset moves from (-20, 0) to (19, 117), so
    // samples taken from the wrong transfer would not match.
    FillWithPackets(cmd, rng, expect, std::uint32_t(t & 1), {std::int16_t(t - 20), std::int16_t(3 * t)});
    // Expected words were computed with this transfer's offset.
    paddedBytes += std::uint64_t((cmd.Count() * 4 + 32767) / 32768 * 32768);
    // The same buffer is cleared and refilled as soon as this returns, even though earlier
    // transfers may still be in flight. The exact comparison below would fail if that disturbed
    // data already handed over.
    dev.SendCommand(cmd);
    EXPECT_LE(dev.ActiveXfers(), 12);
  }
  // Samples and counters are read only after this has drained the ring; before that the last
  // transfers could be missing.
  dev.FinishCommands();
  EXPECT_EQ(dev.ActiveXfers(), 0);
  EXPECT_FALSE(dev.HasFailed()) << Complaints();
  const std::vector<std::uint32_t> got = devsim::TakeSamples("10000001");
  ASSERT_EQ(got.size(), expect.size());
  for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], expect[k]) << "sample " << k;
  const devsim::Counters c = apitest::UnitCounters();
  EXPECT_EQ(c.bulkTransfers, std::uint64_t(transfers));
  EXPECT_EQ(c.bulkBytes, paddedBytes);
  EXPECT_EQ(c.samples, expect.size());
  EXPECT_EQ(c.decodeErrors, 0u);
  EXPECT_EQ(devsim::TransfersInFlight(), 0);
}

TEST_F(UsbDeviceTest, PaddingReachesTheUnitAsWaitZeroWords) {
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  USBCommand cmd;
  const std::uint32_t w = GetWaitCommand(100);
  // One word is padded with 8191 fillers, while the next command has exactly 8192 words and gets
  // none. Together they make 2 x 32768 bytes. The fillers wait for zero ticks, so the total stays
  // at 100.
  cmd.AddWords(&w, 1);
  dev.SendCommand(cmd);
  cmd.Clear();
  std::vector<std::uint32_t> full(8192, GetFlushCommand());
  cmd.AddWords(full.data(), 8192);
  dev.SendCommand(cmd);
  cmd.Clear();
  dev.SendCommand(cmd);  // empty: nothing is sent
  dev.FinishCommands();
  const devsim::Counters c = apitest::UnitCounters();
  EXPECT_EQ(c.bulkTransfers, 2u);
  EXPECT_EQ(c.bulkBytes, 65536u);
  EXPECT_EQ(c.fillerWords, 8191u);
  EXPECT_EQ(c.ticks, 100u);
}

TEST_F(UsbDeviceTest, RealtimeUnitPacesTheRing) {
  devsim::Config c;
  c.units = "PXG41:10000001:nocal";
  c.pace = "realtime";
  ASSERT_TRUE(devsim::Reset(c));
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  ASSERT_TRUE(dev.SetDACClock(100e6));  // 50 M samples per second
  USBCommand cmd;
  std::vector<c32> s(16383, c32(0.5f, -0.5f));
  // The buffer is filled to the last word once and then sent again for each transfer without a
  // Clear, so every transfer carries the same 262128 samples.
  while (cmd.IQSpotsLeft() > 0)
    cmd.AddIQ(s.data(), {0, 0}, false, 0, std::uint32_t(std::min(16383, cmd.IQSpotsLeft())));
  const double perTransferMs = cmd.SampleCount() / 50e6 * 1e3;  // about 5.2 ms
  const int transfers = 16;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < transfers; ++t) dev.SendCommand(cmd);
  dev.FinishCommands();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(dev.HasFailed()) << Complaints();
  // Transfer k completes once transfer k - 1 plays: the last one about
  // (transfers - 2) play-out times after the first.
  EXPECT_GE(ms, (transfers - 3) * perTransferMs);
#if !defined(PXG_SANITIZER_BUILD)
  // Keeping ahead of the unit is a matter of host speed, which sanitizer
  // builds and crowded machines do not have.
  double load[1] = {0.0};
  // Underruns are checked only while the load average does not exceed the number of hardware
  // threads. If the load cannot be read, the check is made.
  if (getloadavg(load, 1) == 1 && load[0] > static_cast<double>(std::thread::hardware_concurrency()))
    std::printf("[ skipped ] underrun check: the machine is too busy to judge host speed\n");
  else
    EXPECT_EQ(apitest::UnitCounters().underruns, 0u);
#endif
  EXPECT_EQ(apitest::UnitCounters().samples, std::uint64_t(transfers) * std::uint64_t(cmd.SampleCount()));
}

TEST_F(UsbDeviceTest, StatusReadRefreshesWhileStreaming) {
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  std::mt19937 rng(3);
  std::vector<std::uint32_t> expect;
  USBCommand cmd;
  devsim::SetTemperature("10000001", 31.5);
  for (int t = 0; t < 24; ++t) {
    cmd.Clear();
    FillWithPackets(cmd, rng, expect, 1);
    dev.SendCommand(cmd);
    // By transfer 14 the ring has gone round once, so a status read started in the first round has
    // been collected. The new temperature and flag are set only now and have to arrive through a
    // later read.
    if (t == 14) {
      EXPECT_FLOAT_EQ(dev.LastTemperature(), 31.5f);
      EXPECT_EQ(dev.LastWaveformID(), 1);
      EXPECT_FALSE(dev.StatusLatch());
      devsim::SetTemperature("10000001", -7.25);
      devsim::SetStatusFlag("10000001", true);
    }
  }
  // These further transfers carry identity 0 and let streaming pick up the changed status before
  // FinishCommands ends it.
  for (int t = 0; t < 3; ++t) {
    cmd.Clear();
    FillWithPackets(cmd, rng, expect, 0);
    dev.SendCommand(cmd);
  }
  dev.FinishCommands();
  EXPECT_FLOAT_EQ(dev.LastTemperature(), -7.25f);
  EXPECT_TRUE(dev.StatusLatch());
  // The unit now plays packets of identity 0.
  float temp = 0;
  // The values 9 and true differ from the expected 0 and false, so the direct read has to write
  // both outputs to pass.
  std::uint8_t id = 9;
  bool latch = true;
  devsim::SetStatusFlag("10000001", false);
  EXPECT_EQ(dev.DirectReadStatusBits(temp, id, latch), 0);
  EXPECT_FLOAT_EQ(temp, -7.25f);
  EXPECT_EQ(id, 0);
  EXPECT_FALSE(latch);  // assigned by a direct read
  EXPECT_FALSE(dev.HasFailed());
}

TEST_F(UsbDeviceTest, DirectStatusReadIsRefusedWhileOneRuns) {
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  USBCommand cmd;
  const std::uint32_t w = GetWaitCommand(1);
  cmd.AddWords(&w, 1);
  dev.SendCommand(cmd);  // slot 0 starts a status read
  float t;
  // The answer -11 means that a status read is already running. It does not fail the connection,
  // whereas the synchronous version request below returns 0 and does.
  EXPECT_EQ(dev.DirectReadTemp(t), -11);
  // A synchronous request meanwhile is a failure of the caller's protocol.
  EXPECT_EQ(dev.FirmwareVersion(), 0);
  EXPECT_TRUE(dev.HasFailed());
  // Draining works on a failed connection too and still leaves no transfer active.
  dev.FinishCommands();
  EXPECT_EQ(dev.ActiveXfers(), 0);
}

TEST_F(UsbDeviceTest, ClockGeneratorMakesTheRequestedDacClock) {
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  const std::uint64_t slept0 = libseam::VirtualSleptMs();
  ASSERT_TRUE(dev.InitializeCDCE6214());
  // Setting up the clock generator includes twelve waits of 20 ms, 240 ms in all.
  EXPECT_EQ(libseam::VirtualSleptMs() - slept0, 12u * 20);
  std::array<std::uint16_t, devsim::kCdceRegisterCount> regs;
  ASSERT_TRUE(devsim::CdceRegisters("10000001", &regs));
  // Each entry of the table is compared with the register the unit ended up with, so no later
  // write may change a register set earlier.
  for (const auto& w : CDCEConfigTable) EXPECT_EQ(regs[w.reg], w.value) << w.reg;
  for (double hz : {100e6, 75e6, 88e6, 76.8e6, 110e6, 66666667.0}) {
    ASSERT_TRUE(dev.SetDACClock(hz));
    // The clock comes from a fraction with a limited denominator, so a rate such as 66666667 Hz is
    // met to within 1 Hz and not exactly.
    EXPECT_NEAR(devsim::DacClockHz("10000001"), hz, 1.0) << hz;
  }
  bool logged = false;
  for (const auto& e : devsim::Events("10000001"))
    if (e.kind == "dac_clock" && std::abs(e.Field("hz") - 66666667.0) < 1) logged = true;
  EXPECT_TRUE(logged);
}

TEST_F(UsbDeviceTest, SynthesiserWritesAndReadBack) {
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  // Register 36 (N) = 50, 39 (den) = 13, 43/42 (num) = 0, then R0 with FCAL_EN.
  const std::uint32_t frames[] = {0x240032, 0x27000D, 0x260000, 0x2B0000, 0x2A0000, 0x220000, 0x002718};
  dev.ConfigLMXSPI(frames, 7);
  std::array<std::uint16_t, devsim::kLmxRegisterCount> regs;
  ASSERT_TRUE(devsim::LmxRegisters("10000001", &regs));
  EXPECT_EQ(regs[36], 50);
  EXPECT_EQ(regs[39], 13);
  EXPECT_EQ(regs[0], 0x2718);
  EXPECT_EQ(dev.ReadLMXSPIReg(36) & 0xFFFF, 50u);
  // Address 164 is 36 + 128, and dropping the eighth bit leads back to register 36.
  EXPECT_EQ(dev.ReadLMXSPIReg(36 + 128) & 0xFFFF, 50u);  // only 7 address bits
  EXPECT_EQ(dev.ReadLMXSPIReg(39) & 0xFFFF, 13u);

  std::uint32_t sel, cap, dac;
  ASSERT_TRUE(dev.GetCBBVals(sel, cap, dac));
  ASSERT_TRUE(devsim::LmxRegisters("10000001", &regs));
  // The three results come from bits 5 to 7 of register 110, the low 8 bits of register 111 and
  // the low 9 bits of register 112.
  EXPECT_EQ(sel, (regs[110] >> 5) & 7u);
  EXPECT_EQ(cap, regs[111] & 0xFFu);
  EXPECT_EQ(dac, regs[112] & 0x1FFu);
  // With N = 50 and a zero fraction the VCO runs at 50 x 160 MHz = 8000 MHz.
  EXPECT_EQ(sel, 1u);  // 8000 MHz lies in core 1

  dev.ReconfigLMXFreq(3845 * 4 / 160, 1, 2);  // 15380 MHz: core 7
  ASSERT_TRUE(dev.GetCBBVals(sel, cap, dac));
  EXPECT_EQ(sel, 7u);
  EXPECT_FALSE(dev.HasFailed());
  double vco = 0;
  // The first R0 write has logged a calibration of its own, so the loop runs through to the end
  // and keeps the last one.
  for (const auto& e : devsim::Events("10000001"))
    if (e.kind == "synth_cal") vco = e.Field("vco_hz");
  // The integer division makes N = 96 and the fraction adds 1/2, so the expected VCO is 96.5 x 160
  // MHz = 15440 MHz.
  EXPECT_NEAR(vco, 96.5 * 160e6, 1.0);
}

TEST_F(UsbDeviceTest, LockPollIsBounded) {
  ASSERT_TRUE(Configure("PXG41:10000001", "no_lock"));
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  dev.ReconfigLMXFreq(50, 0, 13);
  // Starting from 9 shows that a failed poll sets all three results to zero instead of leaving
  // them as they were.
  std::uint32_t sel = 9, cap = 9, dac = 9;
  EXPECT_FALSE(dev.GetCBBVals(sel, cap, dac));
  EXPECT_EQ(sel, 0u);
  EXPECT_EQ(cap, 0u);
  EXPECT_EQ(dac, 0u);
  EXPECT_FALSE(dev.HasFailed());  // the link itself is fine
}

TEST_F(UsbDeviceTest, ClaimRefusedFailsTheConnect) {
  ASSERT_TRUE(Configure("PXG41:10000001", "claim_busy"));
  USBDevice dev;
  EXPECT_FALSE(dev.Connect(10000001));
  EXPECT_FALSE(dev.IsConnected());
  // A connect that fails at the interface must also give back the claim on the serial, or later
  // attempts in this process would be refused. Once the fault is removed, the same object
  // connects.
  EXPECT_FALSE(IsSerialNumberClaimed(10000001));
  ASSERT_TRUE(devsim::SetFaults("10000001", ""));
  EXPECT_TRUE(dev.Connect(10000001));
}

TEST_F(UsbDeviceTest, UnitHeldElsewhereIsNotConnected) {
  // Another holder of interface 0 (as another process would be).
  ASSERT_TRUE(InitializeLibUSB());
  libusb_device** list = nullptr;
  ASSERT_EQ(libusb_get_device_list(nullptr, &list), 1);
  libusb_device_handle* other = nullptr;
  ASSERT_EQ(libusb_open(list[0], &other), 0);
  // The open handle holds its own reference to the device, so the list and its references can be
  // released here.
  libusb_free_device_list(list, 1);
  ASSERT_EQ(libusb_claim_interface(other, 0), 0);

  USBDevice dev;
  EXPECT_FALSE(dev.Connect(10000001));
  EXPECT_FALSE(IsSerialNumberClaimed(10000001));
  // The interface is released before the handle is closed, and after that the same USBDevice can
  // connect.
  libusb_release_interface(other, 0);
  libusb_close(other);
  EXPECT_TRUE(dev.Connect(10000001));
}

// A fault to inject, and enough transfers for it to strike and be noticed before the state is
// checked.
struct FaultCase {
  const char* fault;
  int transfers;  // sent before the check
};

TEST_F(UsbDeviceTest, FailedTransfersAreSticky) {
  const FaultCase cases[] = {
      {"bulk_fail=3", 20},       {"bulk_short=2", 20},        {"bulk_timeout=4", 20},
      {"stall=0xB1", 20},        {"control_timeout=0xB1", 20}, {"unplug=5", 20},
      {"stall=0xB1:2", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(Configure("PXG41:10000001", c.fault));
    USBDevice dev;
    ASSERT_TRUE(dev.Connect(10000001));
    USBCommand cmd;
    // Each command is 20000 words, 80000 bytes, and is padded to three 32 KiB units. A wait of
    // zero ticks costs the unit no playing time.
    std::vector<std::uint32_t> words(20000, GetWaitCommand(0));
    for (int t = 0; t < c.transfers; ++t) {
      cmd.Clear();
      cmd.AddWords(words.data(), 20000);
      dev.SendCommand(cmd);
    }
    dev.FinishCommands();
    EXPECT_TRUE(dev.HasFailed());
    EXPECT_EQ(dev.ActiveXfers(), 0);
    // After the failure this count must stand still: SendCommand may still be called, but nothing
    // more may reach the unit.
    const std::uint64_t sent = apitest::UnitCounters().bulkTransfers;
    for (int t = 0; t < 5; ++t) dev.SendCommand(cmd);
    dev.FinishCommands();
    EXPECT_EQ(apitest::UnitCounters().bulkTransfers, sent) << "a failed connection sent more";
    std::vector<std::uint8_t> page(1024, 0);
    const std::uint64_t requests = apitest::UnitCounters().controlRequests;
    const std::uint64_t slept = libseam::VirtualSleptMs();
    EXPECT_EQ(dev.SetSpiMode(true), -5);
    EXPECT_EQ(dev.ReadFlash(600, page.data()), -5);
    EXPECT_EQ(dev.WriteFlash(600, page.data()), -5);
    EXPECT_EQ(dev.ClearFlash(3), -5);
    EXPECT_EQ(dev.FirmwareVersion(), 0);
    float temp;
    // The result is 0 here although no request goes out, as the counter below shows, so 0 alone
    // does not prove that a temperature was read.
    EXPECT_EQ(dev.DirectReadTemp(temp), 0);
    EXPECT_EQ(apitest::UnitCounters().controlRequests, requests) << "a failed connection sent a request";
    // The settle times still pass: SPI mode, page write, sector erase.
    EXPECT_EQ(libseam::VirtualSleptMs() - slept, 2000u + 50 + 3000);
    // A failed connection still has to be disconnected; that gives back the serial for the next
    // case in the loop.
    dev.Disconnect();
    EXPECT_EQ(devsim::TransfersInFlight(), 0);
    EXPECT_FALSE(IsSerialNumberClaimed(10000001));
  }
}

TEST_F(UsbDeviceTest, UnpluggedUnitDisappears) {
  ASSERT_TRUE(Configure("PXG41:10000001,PXG52:20000002", "unplug=3"));
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  USBCommand cmd;
  const std::uint32_t w = GetWaitCommand(0);
  cmd.AddWords(&w, 1);
  for (int t = 0; t < 8; ++t) dev.SendCommand(cmd);
  dev.FinishCommands();
  EXPECT_TRUE(dev.HasFailed());
  // Eight sends are made, but the unit is gone after the third, and the listing then shows only
  // the other unit.
  EXPECT_EQ(apitest::UnitCounters().bulkTransfers, 3u);
  std::vector<int> listed;
  for (const auto& d : GetAllUSBDevices(false)) listed.push_back(d.serial);
  EXPECT_EQ(listed, std::vector<int>{20000002});
}

TEST_F(UsbDeviceTest, DisconnectWaitsForTransfersStillInFlight) {
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  USBCommand cmd;
  const std::uint32_t w = GetWaitCommand(0);
  cmd.AddWords(&w, 1);
  for (int t = 0; t < 7; ++t) dev.SendCommand(cmd);
  // Without something still in flight here, the Disconnect below would have nothing to wait for.
  // All seven transfers must reach the unit, so they are completed and not cancelled.
  EXPECT_GT(devsim::TransfersInFlight(), 0);
  dev.Disconnect();  // without FinishCommands
  EXPECT_EQ(devsim::TransfersInFlight(), 0);
  EXPECT_EQ(apitest::UnitCounters().bulkTransfers, 7u);
}

// The inner scope destroys a connected device without a Disconnect, and the destructor has to
// release both the serial and the interface for the next connect to succeed.
TEST_F(UsbDeviceTest, DestructionDisconnects) {
  {
    USBDevice dev;
    ASSERT_TRUE(dev.Connect(10000001));
    EXPECT_TRUE(IsSerialNumberClaimed(10000001));
  }
  EXPECT_FALSE(IsSerialNumberClaimed(10000001));
  USBDevice again;
  EXPECT_TRUE(again.Connect(10000001));
}

// A transfer the unit never completes, not even when cancelled: the wait is
// bounded, the connection fails and nothing libusb may still write is freed.
TEST_F(UsbDeviceTest, HungTransferIsNeverFreedAndNothingHangs) {
  ASSERT_TRUE(Configure("PXG41:10000001", "bulk_hang=2"));
  USBDevice dev;
  ASSERT_TRUE(dev.Connect(10000001));
  USBCommand cmd;
  const std::uint32_t w = GetWaitCommand(0);
  cmd.AddWords(&w, 1);
  for (int t = 0; t < 4; ++t) dev.SendCommand(cmd);
  // This is real time from the steady clock, which the virtual sleep does not shorten, so it
  // bounds how long the caller is really held up.
  const auto start = std::chrono::steady_clock::now();
  dev.FinishCommands();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0);
  EXPECT_TRUE(dev.HasFailed());
  // The hung transfer is no longer counted as active, although libusb may still write to its
  // memory until it completes below.
  EXPECT_EQ(dev.ActiveXfers(), 0);
  dev.Disconnect();
  EXPECT_FALSE(IsSerialNumberClaimed(10000001));
  // The unit goes away: libusb completes the transfer into memory that is
  // still there (AddressSanitizer would report otherwise).
  ASSERT_TRUE(Configure("none"));
  EXPECT_EQ(GetAllUSBDevices(false).size(), 0u);
  timeval tv{0, 1000};
  // Completions are delivered while libusb handles events, so this call, limited to 1 ms, gives
  // the late transfer a chance to finish before the count is checked.
  libusb_handle_events_timeout_completed(nullptr, &tv, nullptr);
  EXPECT_EQ(devsim::TransfersInFlight(), 0);
}

// There is no fixture here, so virtual sleeping is switched on and off by hand. The statements
// expected to abort run in a child process, so the serial claimed by the first one does not stay
// claimed in this process.
TEST(UsbDeviceDeathTest, Preconditions) {
  libseam::SetVirtualSleep(true);
  ASSERT_TRUE(Configure("PXG41:10000001:nocal,PXG41:10000002:nocal"));
  EXPECT_DEATH(
      {
        USBDevice dev;
        dev.Connect(10000001);
        dev.Connect(10000002);
      },
      "false");
  EXPECT_DEATH(
      {
        USBDevice dev;
        dev.Disconnect();
      },
      "deviceConnected");
  // Releasing a serial that was never claimed aborts instead of being ignored, so each release
  // needs a claim before it.
  EXPECT_DEATH(ReleaseSerialNumber(12345678), "serial number not claimed");
  int serial = 0;
  EXPECT_DEATH(GetSerialNumberOfUSBDevice(nullptr, serial), "handle");
  libseam::SetVirtualSleep(false);
}

// The driver and the simulated instrument each define the identifiers and flash sizes. If they
// drifted apart, other tests would fail for reasons hard to trace, so the values are compared
// directly.
TEST(UsbConstants, AgreeWithTheSimulatedInstrument) {
  EXPECT_EQ(kPxgVendorId, devsim::kVendorId);
  EXPECT_EQ(kPxg41ProductId, devsim::kProductIdPxg41);
  EXPECT_EQ(kPxg52ProductId, devsim::kProductIdPxg52);
  EXPECT_EQ(FlashPageCount(PXG41), devsim::FlashPages(devsim::kModelPxg41));
  EXPECT_EQ(FlashPageCount(PXG52), devsim::FlashPages(devsim::kModelPxg52));
  // The tests folder's path is absolute whatever the compiler was given
  // (a compiler cache may hand it relative paths).
  std::ifstream f(PXG_TEST_SOURCE_DIR "/../../devsim/VENDOR_ID");
  std::string text;
  ASSERT_TRUE(std::getline(f, text));
  // The file holds the vendor number as hexadecimal text, hence base 16.
  EXPECT_EQ(std::stoi(text, nullptr, 16), kPxgVendorId);
}

}  // namespace
