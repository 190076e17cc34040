// The 802.11a and 802.11n pages through the real device library and the
// simulated instrument (linked in place of libusb): the unit is tuned to the
// run's frequency, plays the page's packets spaced by the idle interval, and
// the numpy receiver of the WLAN generator tests decodes a packet taken from
// what the unit played.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devsim.h"
#include "engine/output_engine.h"
#include "generators/tests/python_check.h"
#include "widgets/tests/widget_test_app.h"
#include "wireless/wlan_pages.h"

namespace wlan_end_to_end_test {

const char kSerial[] = "10000001";

std::uint64_t Played() {
  devsim::Counters c;
  EXPECT_TRUE(devsim::GetCounters(kSerial, &c));
  return c.samples;
}

std::complex<double> Word(std::uint32_t w) {
  return {static_cast<double>(static_cast<std::int16_t>(w & 0xFFFF)),
          static_cast<double>(static_cast<std::int16_t>(w >> 16))};
}

std::map<std::string, double> Decode(const QString& dir) {
  std::map<std::string, double> out;
  QProcess p;
  p.start(pycheck::Interpreter(),
          {QStringLiteral(PXG_TEST_SOURCE_DIR "/../../generators/tests/wlan_rx.py"), dir, QStringLiteral("packet")});
  if (!p.waitForStarted(10000) || !p.waitForFinished(300000) || p.exitCode() != 0) {
    ADD_FAILURE() << QString::fromUtf8(p.readAllStandardError()).toStdString();
    out["error"] = 1;
    return out;
  }
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList parts = line.simplified().split(' ');
    if (parts.size() == 2) out[parts[0].toStdString()] = parts[1].toDouble();
  }
  return out;
}

struct Capture {
  std::vector<std::uint32_t> words;
  std::vector<devsim::Event> events;
  std::uint64_t before = 0;
};

// Runs the page's loop on the engine until the unit has played `samples`
// more samples, then stops; what the unit played and logged.
Capture PlayOnTheUnit(const WLANModePage& page, double frequency, std::uint64_t samples) {
  Capture out;
  SignalGenerator generator;
  EXPECT_TRUE(generator.Open(10000001));
  {
    OutputEngine engine(generator);
    devsim::ClearEvents(kSerial);
    devsim::RecordSamples(kSerial, true);
    devsim::TakeSamples(kSerial);
    out.before = Played();
    auto snapshot = std::make_shared<RunSnapshot>();
    snapshot->modulationOn = true;
    snapshot->mode = page.Mode();
    snapshot->modeName = page.Name();
    snapshot->frequency = frequency;
    snapshot->level = -20.0;
    snapshot->impairments.lowSpurMode = false;  // the synthesiser makes the carrier itself
    snapshot->loop = page.MakeTransmitLoop();
    engine.StartStreaming(snapshot);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Played() < out.before + samples && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
  const WLANPattern reference = BuildWLANPattern(s);
  ASSERT_TRUE(reference.Ready());
  const long long packet = reference.packetSamples;
  const long long length = reference.samples.Size();
  ASSERT_EQ(length, packet + 1000);

  const double frequency = 2.412e9;
  const Capture played = PlayOnTheUnit(*page, frequency, 400000);

  // Tuned to the run's frequency; markers a whole number of patterns apart.
  std::uint64_t from = UINT64_MAX;
  std::vector<std::uint64_t> markers;
  for (const devsim::Event& e : played.events) {
    if (e.kind == "synth_cal" && std::fabs(e.Field("rf_hz") - frequency) < 1.0) from = e.sample;
    if (e.kind == "marker_on" && from != UINT64_MAX) markers.push_back(e.sample);
  }
  ASSERT_NE(from, UINT64_MAX) << "no retune to 2.412 GHz";
  ASSERT_GE(markers.size(), 5u);
  for (std::size_t k = 1; k < markers.size(); ++k)
    EXPECT_EQ((markers[k] - markers[k - 1]) % static_cast<std::uint64_t>(length), 0u) << k;

  // A packet well into the run: where the reference correlates best near a
  // marker (the unit's path delays the samples a little).
  const std::vector<std::uint32_t>& words = played.words;
  const std::uint64_t mark = markers[markers.size() / 2] - played.before;
  ASSERT_LT(mark + 2 * length + 64, words.size());
  double best = 0.0;
  std::uint64_t start = mark;
  double energyRef = 0.0;
  for (long long n = 0; n < packet; ++n) energyRef += std::norm(std::complex<double>(reference.samples[static_cast<int>(n)]));
  for (std::uint64_t at = mark >= 64 ? mark - 64 : 0; at <= mark + 64; ++at) {
    std::complex<double> d = 0.0;
    double e = 0.0;
    for (long long n = 0; n < packet; ++n) {
      const std::complex<double> w = Word(words[at + static_cast<std::uint64_t>(n)]);
      d += w * std::conj(std::complex<double>(reference.samples[static_cast<int>(n)]));
      e += std::norm(w);
    }
    const double c = std::abs(d) / std::sqrt(e * energyRef);
    if (c > best) {
      best = c;
      start = at;
    }
  }
  // The unit's path delays by half a sample, which a wideband packet does
  // not survive sample for sample (the receiver equalises it away).
  EXPECT_GT(best, 0.7);
  // The gap is silent away from the path filter's ringing at its ends.
  double idlePeak = 0.0, packetPeak = 0.0;
  for (long long n = 0; n < length; ++n) {
    const double a = std::abs(Word(words[start + static_cast<std::uint64_t>(n)]));
    if (n < packet) packetPeak = std::max(packetPeak, a);
    if (n >= packet + 16 && n < length - 16) idlePeak = std::max(idlePeak, a);
  }
  EXPECT_GT(packetPeak, 1000.0);
  EXPECT_LT(idlePeak, packetPeak * 1e-3);

  PXG_REQUIRE_PYTHON();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<c32> x(static_cast<std::size_t>(length));
  for (long long n = 0; n < length; ++n) {
    const std::complex<double> w = Word(words[start + static_cast<std::uint64_t>(n)]);
    x[static_cast<std::size_t>(n)] = c32(static_cast<float>(w.real()), static_cast<float>(w.imag()));
  }
  ASSERT_TRUE(pycheck::WriteComplex(dir.filePath("pkt.iq"), x.data(), static_cast<int>(length)));
  {
    const BitVector payload = WLANPayload(s);
    std::string bits;
    for (int i = 0; i < payload.Size(); ++i) bits.push_back(static_cast<char>('0' + payload[i]));
    QFile f(dir.filePath("payload.bits"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bits.c_str());
    QFile cfg(dir.filePath("pkt.txt"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly | QIODevice::Text));
    const MCSParameter row = WLANMCSRow(s);
    const bool shortGI = s.guardInterval == GUARD_INTERVAL_SHORT && format != WLANFormat::NonHT;
    QTextStream t(&cfg);
    t << "fmt " << (format == WLANFormat::NonHT ? "nonht" : "ht") << "\nnbpsc " << row.NBPSCS << "\nrate "
      << row.codeRate << "\nndbps " << row.NDBPS << "\ngi " << (shortGI ? 1 : 0) << "\nearly " << (shortGI ? 4 : 8)
      << "\nscramble 1\ninterleave 1\n";
  }
  const auto r = Decode(dir.path());
  ASSERT_EQ(r.count("error"), 0u);
  EXPECT_EQ(r.at("payload_errors"), 0);
  EXPECT_EQ(r.at("samples_left"), 1000);
  EXPECT_EQ(r.at("seed"), 93);
  EXPECT_EQ(r.at("lsig_parity_ok"), 1);
  if (format == WLANFormat::NonHT) {
    EXPECT_EQ(r.at("lsig_rate"), 9);
    EXPECT_EQ(r.at("lsig_length"), 100);
  } else {
    EXPECT_EQ(r.at("htsig_mcs"), 2);
    EXPECT_EQ(r.at("htsig_length"), 100);
    EXPECT_EQ(r.at("htsig_sgi"), 1);
    EXPECT_EQ(r.at("htsig_crc_ok"), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, WLANEndToEnd, testing::Values(WLANFormat::NonHT, WLANFormat::HT),
                         [](const testing::TestParamInfo<WLANFormat>& info) {
                           return std::string(info.param == WLANFormat::NonHT ? "IEEE80211a" : "IEEE80211n");
                         });

}  // namespace wlan_test_file
