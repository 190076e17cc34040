#pragma once
// What the simulated instrument played while a WLAN page ran, checked
// against the page's settings: the unit was tuned to the run's frequency,
// its trigger markers lie a whole number of patterns apart, a packet well
// into the run matches the page's own pattern, the idle gap is silent, and
// the numpy receiver of the WLAN generator tests decodes the packet with
// the SIG fields and payload the settings ask for. Shared by the engine-
// level and the application-level end-to-end tests.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devsim.h"
#include "engine/testing/unit_capture.h"
#include "generators/tests/python_check.h"
#include "generators/wlan_modes.h"

namespace wlanunit {

// What the unit played and logged during one run; `before` is its played
// count when the capture started.
struct Capture {
  std::vector<std::uint32_t> words;
  std::vector<devsim::Event> events;
  std::uint64_t before = 0;
};

inline std::map<std::string, double> Decode(const QString& dir) {
  std::map<std::string, double> out;
  QProcess p;
  p.start(pycheck::Interpreter(),
          {QStringLiteral(PXG_TEST_SOURCE_DIR "/../../generators/tests/wlan_rx.py"), dir, QStringLiteral("packet")});
  if (!p.waitForStarted(10000) || !p.waitForFinished(pycheck::kCheckerTimeoutMs) || p.exitCode() != 0) {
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

// `s`: the page's settings (played at 25 MS/s, the unit's own rate, so its
// words are the pattern's samples; scrambling and interleaving on).
// `expected`: fields the receiver must decode with these values ("seed",
// "lsig_rate", "htsig_mcs", ...); the payload must decode without errors and
// the idle gap must follow the packet.
inline void CheckPlayedPackets(const WLANPageSettings& s, const Capture& played, double frequency,
                               const std::map<std::string, double>& expected) {
  using enginetest::Word;
  const WLANFormat format = s.format;
  const WLANPattern reference = BuildWLANPattern(s);
  ASSERT_TRUE(reference.Ready());
  const long long packet = reference.packetSamples;
  const long long length = reference.samples.Size();
  const long long idle = length - packet;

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
  EXPECT_EQ(r.at("samples_left"), idle);
  for (const auto& [field, value] : expected) {
    ASSERT_EQ(r.count(field), 1u) << field;
    EXPECT_EQ(r.at(field), value) << field;
  }
}

}  // namespace wlanunit
