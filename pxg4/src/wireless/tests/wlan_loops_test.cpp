// The transmit loop of the 802.11a/g, 802.11n and 802.11ac pages over the
// recording device: what the device is configured with, the pattern between
// trigger markers (packet, then exactly the idle interval's zeros), the noise
// reference, single-trigger bursts, refusals, and the numpy receiver of the
// WLAN generator tests decoding what the device received.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/error_queue.h"
#include "dsp/prbs.h"
#include "generators/tests/python_check.h"
#include "modes/tests/mode_run_rig.h"
#include "widgets/tests/widget_test_app.h"
#include "wireless/wlan_pages.h"

namespace wlan_loops_test {

using modetest::DeviceCall;
using modetest::LoopRig;

double LastArg(const LoopRig& rig, const std::string& name) {
  double v = NAN;
  for (const DeviceCall& c : rig.device.Calls())
    if (c.name == name && !c.args.empty()) v = c.args[0];
  return v;
}

long long CallCount(const LoopRig& rig, const std::string& name) { return rig.device.CallCount(name); }

double MeanPowerDb(const std::vector<c32>& x, std::size_t from, std::size_t n) {
  double e = 0.0;
  for (std::size_t k = from; k < from + n; ++k) e += std::norm(std::complex<double>(x[k].real(), x[k].imag()));
  return 10.0 * std::log10(e / static_cast<double>(n));
}

std::unique_ptr<WLANModePage> Make(WLANFormat f) {
  switch (f) {
    case WLANFormat::NonHT:
      return std::make_unique<ModeViewWLANNonHT>();
    case WLANFormat::HT:
      return std::make_unique<ModeViewWLANHT>();
    case WLANFormat::VHT:
      return std::make_unique<ModeViewWLANVHT>();
    case WLANFormat::HE:
      break;
  }
  return std::make_unique<ModeViewWLANHE>();
}

class WLANLoop : public testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    SysErr::ClearErrors();
  }
};

// Every repetition is the packet (its length from the standard's symbol
// count) and then exactly the idle interval's zeros at the page's rate; the
// device gets that rate, the run's frequency and the run's level + 6 dB.
TEST_F(WLANLoop, DeviceSetUpAndPatternBetweenMarkers) {
  struct Case {
    const char* what;
    WLANFormat format;
    int mcs;
    double idle;
    double rate;
    long long packet;
    long long zeros;
  };
  const Case cases[] = {
      // 64 bytes: 534 data-field bits in ceil(534 / NDBPS) symbols.
      {"non-HT 54 Mb/s, 70 us at 20 MS/s", WLANFormat::NonHT, 7, 70e-6, 20e6, 400 + 80 * 3, 1400},
      {"non-HT 6 Mb/s, 1 ms", WLANFormat::NonHT, 0, 1e-3, 20e6, 400 + 80 * 23, 20000},
      {"HT MCS 7, no idle at 25 MS/s", WLANFormat::HT, 7, 0.0, 25e6, 720 + 80 * 3, 0},
      {"HT MCS 0, 0.3 ms at 5 MS/s", WLANFormat::HT, 0, 0.3e-3, 5e6, 720 + 80 * 21, 1500},
      {"VHT MCS 8, 0.7 ms at 10 MS/s", WLANFormat::VHT, 8, 0.7e-3, 10e6, 800 + 80 * 2, 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = Make(c.format);
    page->setMCS(c.mcs);
    page->setIdleInterval(c.idle);
    page->setSampleRate(c.rate);
    const long long length = c.packet + c.zeros;
    LoopRig rig;
    rig.snapshot.frequency = 2.412e9;
    rig.snapshot.level = -17.0;
    ASSERT_TRUE(rig.Run(page->MakeTransmitLoop(), [&](const DeviceCall&) { return rig.device.Markers().size() >= 3; }));
    EXPECT_EQ(LastArg(rig, "pxgSetSampleRate"), c.rate);
    EXPECT_EQ(LastArg(rig, "pxgSetFrequency"), 2.412e9);
    EXPECT_DOUBLE_EQ(LastArg(rig, "pxgSetLevel"), -17.0 + 6.0);
    const std::vector<long long> markers = rig.device.Markers();
    ASSERT_GE(markers.size(), 3u);
    EXPECT_EQ(markers[0], 0);
    // Short patterns go out several copies per submission, marked once.
    for (std::size_t k = 1; k < markers.size(); ++k) EXPECT_EQ((markers[k] - markers[k - 1]) % length, 0);
    const std::vector<c32> x = rig.device.Samples();
    ASSERT_GE(x.size(), static_cast<std::size_t>(2 * length));
    // The first repetition: the packet at -6 dB RMS, then zeros only.
    EXPECT_NEAR(MeanPowerDb(x, 0, static_cast<std::size_t>(c.packet)), -6.0, 0.01);
    EXPECT_NE(x[static_cast<std::size_t>(c.packet - 1)], c32(0, 0));
    for (long long k = c.packet; k < length; ++k) ASSERT_EQ(x[static_cast<std::size_t>(k)], c32(0, 0)) << k;
    // And it repeats without a gap.
    for (std::size_t k = static_cast<std::size_t>(length); k < x.size(); ++k)
      ASSERT_EQ(x[k], x[k - static_cast<std::size_t>(length)]) << k;
  }
}

// The noise is computed for a -6 dB signal: in the idle gap, where the
// pattern is zero, the device receives noise alone at -6 dB - SNR. (One page
// stands for the three: they share the loop.)
TEST_F(WLANLoop, NoiseReferenceIsTheMinusSixDbPacket) {
  {
    ModeViewWLANHT page;
    page.setIdleInterval(2e-3);
    LoopRig rig;
    rig.snapshot.impairments.awgnEnabled = true;
    rig.snapshot.impairments.awgnSnrDb = 20.0;
    rig.snapshot.impairments.awgnBandwidth = 40e6;
    // The 16 Mi-sample noise buffer takes a while under the sanitizers.
    ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), [&](const DeviceCall&) { return rig.device.Markers().size() >= 2; },
                        300000));
    const std::vector<c32> x = rig.device.Samples();
    const std::size_t packet = static_cast<std::size_t>(WLANPacketSamples(page.Settings()));
    ASSERT_GE(x.size(), packet + 40000);
    EXPECT_NEAR(MeanPowerDb(x, packet, 40000), -26.0, 0.3);
  }
}

// Single: nothing until a trigger; each trigger sends the pattern once and
// flushes it.
TEST_F(WLANLoop, SingleTriggerSendsOneBurstAndFlushPerPress) {
  ModeViewWLANVHT page;
  page.setTriggerMode(TriggerSingle);
  page.setIdleInterval(0.2e-3);
  const long long length = WLANPacketSamples(page.Settings()) + 4000;
  LoopRig rig;
  rig.trigger.store(1);
  int flushes = 0;
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), [&](const DeviceCall& c) {
    if (c.name != "pxgFlushAndWait") return false;
    if (++flushes == 1) {
      // Nothing more until the next press.
      EXPECT_EQ(rig.device.AcceptedSamples(), length);
      rig.trigger.store(1);
    }
    return flushes == 2;
  }));
  EXPECT_EQ(rig.device.Markers(), (std::vector<long long>{0, length}));
  EXPECT_EQ(rig.device.Flushes(), (std::vector<long long>{length, 2 * length}));
  EXPECT_EQ(rig.device.AcceptedSamples(), 2 * length);
  EXPECT_DOUBLE_EQ(LastArg(rig, "pxgSetLevel"), -20.0 + 6.0);
}

// A pattern the builder refuses reaches neither the device set-up nor the
// device; the reason goes to the run's events once (the controller shows or
// records it), never straight to the error log from the output thread.
TEST_F(WLANLoop, RefusedPatternSendsNothing) {
  ModeViewWLANHT page;
  page.setData(9);
  page.setDataSeed(128);  // a PN9 seed; PN7 from it is all zeros
  page.setData(7);
  SysErr::ClearErrors();
  LoopRig rig;
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), {}));
  EXPECT_EQ(CallCount(rig, "pxgSetSampleRate"), 0);
  EXPECT_EQ(CallCount(rig, "pxgSetLevel"), 0);
  EXPECT_EQ(rig.device.AcceptedSamples(), 0);
  EXPECT_EQ(SysErr::GetErrorCount(), 0);
  std::lock_guard<std::mutex> lock(rig.events.mutex);
  ASSERT_EQ(rig.events.refusals.size(), 1u);
  EXPECT_TRUE(rig.events.refusals.front().startsWith("IEEE 802.11n: nothing sent, because"))
      << rig.events.refusals.front().toStdString();
  EXPECT_TRUE(rig.events.refusals.front().contains("PN7")) << rig.events.refusals.front().toStdString();
}

// ---- the numpy receiver --------------------------------------------------------------

QString ReceiverPath() { return QStringLiteral(PXG_TEST_SOURCE_DIR "/../../generators/tests/wlan_rx.py"); }

std::map<std::string, double> RunReceiver(const QString& dir) {
  std::map<std::string, double> out;
  QProcess p;
  p.start(pycheck::Interpreter(), {ReceiverPath(), dir, QStringLiteral("packet")});
  if (!p.waitForStarted(10000) || !p.waitForFinished(pycheck::kCheckerTimeoutMs) || p.exitCode() != 0) {
    out["error"] = 1;
    ADD_FAILURE() << QString::fromUtf8(p.readAllStandardError()).toStdString();
    return out;
  }
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList parts = line.simplified().split(' ');
    if (parts.size() == 2) out[parts[0].toStdString()] = parts[1].toDouble();
  }
  return out;
}

// The payload the settings ask for, worked out here: the source's text
// repeated from its start and cut to 8 x bytes bits.
std::string ExpectedPayload(const WLANPageSettings& s) {
  std::string source;
  if (s.dataSource == kWLANCustomData) {
    source = s.customBits.toStdString();
  } else {
    const BitVector pn = GetPNSequence(s.dataSource, static_cast<unsigned>(s.dataSeed));
    for (int i = 0; i < pn.Size(); ++i) source.push_back(static_cast<char>('0' + pn[i]));
  }
  std::string out;
  if (source.empty()) return out;
  while (out.size() < static_cast<std::size_t>(8 * s.bytes)) out += source;
  return out.substr(0, static_cast<std::size_t>(8 * s.bytes));
}

struct RxCase {
  const char* what;
  WLANFormat format;
  int mcs;
  int gi;
  int source;
  int seed;
  QString custom;
  int bytes;
  int scrambler = 93;
  bool interleave = true;
};

// Each page's pattern, as the device received it, decodes to the signal
// fields and payload bits its settings ask for.
TEST_F(WLANLoop, ReceiverDecodesWhatTheDeviceReceived) {
  PXG_REQUIRE_PYTHON();
  using F = WLANFormat;
  const int S = GUARD_INTERVAL_SHORT, L = GUARD_INTERVAL_LONG;
  const RxCase cases[] = {
      {"non-HT 6 Mb/s PN9", F::NonHT, 0, L, 9, 77, {}, 100},
      {"non-HT 54 Mb/s custom 101", F::NonHT, 7, L, kWLANCustomData, 1, QStringLiteral("101"), 13},
      {"non-HT 36 Mb/s PN15, scrambler 300", F::NonHT, 5, L, 15, 3, {}, 70, 300},
      {"HT MCS 0 short GI PN15", F::HT, 0, S, 15, 1234, {}, 50},
      {"HT MCS 5 long GI custom", F::HT, 5, L, kWLANCustomData, 1, QStringLiteral("1100111"), 90},
      {"HT MCS 7 short GI PN7, not interleaved", F::HT, 7, S, 7, 5, {}, 64, 93, false},
      {"VHT MCS 8 short GI PN21", F::VHT, 8, S, 21, 99, {}, 120},
      {"VHT MCS 3 long GI custom, scrambler 300", F::VHT, 3, L, kWLANCustomData, 1, QStringLiteral("10"), 40, 300},
  };
  for (const RxCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = Make(c.format);
    page->setMCS(c.mcs);
    if (c.format != F::NonHT) page->setGI(static_cast<GuardInterval>(c.gi));
    // The receiver's FFT starts half a guard interval early: the fades
    // between symbols must stay within it.
    page->setWindowLength(c.gi == S ? 8 : 16);
    page->setData(c.source);
    page->setDataSeed(c.seed);
    page->setCustomBitString(c.custom);
    page->setDataLength(c.bytes);
    page->setScramblerInit(c.scrambler);
    page->setInterleaved(c.interleave);
    page->setIdleInterval(50e-6);
    page->setSampleRate(10e6);  // 500 zeros
    if (c.format == F::VHT) {
      page->setGroupID(17);
      page->setPartialAid(301);
    }
    const WLANPageSettings s = page->Settings();
    const long long packet = WLANPacketSamples(s);
    const long long length = packet + 500;

    LoopRig rig;
    ASSERT_TRUE(rig.Run(page->MakeTransmitLoop(), [&](const DeviceCall&) { return rig.device.Markers().size() >= 2; }));
    const std::vector<c32> x = rig.device.Samples();
    ASSERT_GE(x.size(), static_cast<std::size_t>(length));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(pycheck::WriteComplex(dir.filePath("pkt.iq"), x.data(), static_cast<int>(length)));
    const std::string payload = ExpectedPayload(s);
    ASSERT_EQ(payload.size(), static_cast<std::size_t>(8 * c.bytes));
    {
      QFile bits(dir.filePath("payload.bits"));
      ASSERT_TRUE(bits.open(QIODevice::WriteOnly));
      bits.write(payload.c_str());
      QFile cfg(dir.filePath("pkt.txt"));
      ASSERT_TRUE(cfg.open(QIODevice::WriteOnly | QIODevice::Text));
      const MCSParameter row = WLANMCSRow(s);
      QTextStream t(&cfg);
      t << "fmt " << (c.format == F::NonHT ? "nonht" : c.format == F::HT ? "ht" : "vht") << "\nnbpsc " << row.NBPSCS
        << "\nrate " << row.codeRate << "\nndbps " << row.NDBPS << "\ngi " << (c.gi == S ? 1 : 0) << "\nearly "
        << (c.gi == S ? 4 : 8) << "\nscramble 1\ninterleave " << (c.interleave ? 1 : 0) << "\n";
    }
    const auto r = RunReceiver(dir.path());
    ASSERT_EQ(r.count("error"), 0u);
    EXPECT_EQ(r.at("payload_errors"), 0);
    EXPECT_EQ(r.at("samples_left"), 500);  // the idle zeros
    EXPECT_EQ(r.at("seed"), c.scrambler & 0x7F);
    EXPECT_EQ(r.at("tail_ones"), 0);
    EXPECT_EQ(r.at("lsig_parity_ok"), 1);
    EXPECT_LT(r.at("signal_err"), 1e-3);
    EXPECT_LT(r.at("pilot_err"), 1e-3);
    switch (c.format) {
      case F::NonHT:
        EXPECT_EQ(r.at("lsig_rate"), page->GetRateBits());
        EXPECT_EQ(r.at("lsig_length"), c.bytes);
        break;
      case F::HT:
        EXPECT_EQ(r.at("lsig_rate"), 11);
        EXPECT_EQ(r.at("htsig_mcs"), c.mcs);
        EXPECT_EQ(r.at("htsig_cbw"), 0);
        EXPECT_EQ(r.at("htsig_length"), c.bytes);
        EXPECT_EQ(r.at("htsig_sgi"), c.gi == S ? 1 : 0);
        EXPECT_EQ(r.at("htsig_crc_ok"), 1);
        break;
      case F::VHT:
        EXPECT_EQ(r.at("lsig_rate"), 11);
        EXPECT_EQ(r.at("siga_bw"), 0);
        EXPECT_EQ(r.at("siga_gid"), 17);
        EXPECT_EQ(r.at("siga_paid"), 301);
        EXPECT_EQ(r.at("siga_mcs"), c.mcs);
        EXPECT_EQ(r.at("siga_sgi"), c.gi == S ? 1 : 0);
        EXPECT_EQ(r.at("siga_crc_ok"), 1);
        EXPECT_EQ(r.at("sigb_length"), (c.bytes + 3) / 4);
        EXPECT_EQ(r.at("service_crc_ok"), 1);
        break;
      case F::HE:
        ADD_FAILURE() << "the 802.11ax packet is not built here";
        break;
    }
  }
}

}  // namespace wlan_test_file
