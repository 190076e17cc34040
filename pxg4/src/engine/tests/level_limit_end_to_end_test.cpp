// A carrier at the top of the level range on calibrated simulated units,
// through the real device library: the level a unit cannot make at a
// frequency without clipping is made at its maximum there, no DAC sample
// reaches the end of its range, and the error log says so once per setting.

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "devsim.h"
#include "dsp/error_queue.h"
#include "engine/output_engine.h"
#include "engine/tests/engine_test_support.h"

namespace {

using enginetest::PumpUntil;

std::uint64_t Played(const char* serial) {
  devsim::Counters c;
  EXPECT_TRUE(devsim::GetCounters(serial, &c));
  return c.samples;
}

QStringList LimitRecords() {
  QStringList all;
  while (SysErr::GetErrorCount() > 0) all << SysErr::GetNextErrorAsString();
  QStringList limits;
  for (const QString& r : all)
    if (r.contains(QStringLiteral("level above the unit's maximum at this frequency"))) limits << r;
  return limits;
}

struct Model {
  const char* units;
  const char* serialText;
  int serial;
  std::vector<double> frequencies;
};

class LevelLimit : public ::testing::TestWithParam<Model> {};

TEST_P(LevelLimit, TopLevelAcrossTheBandNeverClipsAndIsRecordedOncePerSetting) {
  const Model& model = GetParam();
  enginetest::App();
  ASSERT_TRUE(devsim::Reset(devsim::Config{model.units, "", "instant", ""}));
  SignalGenerator generator;
  ASSERT_TRUE(generator.Open(model.serial));
  OutputEngine engine(generator);
  devsim::RecordSamples(model.serialText, true);

  auto run = [&](double hz) {
    devsim::TakeSamples(model.serialText);
    const std::uint64_t before = Played(model.serialText);
    auto s = std::make_shared<RunSnapshot>();
    s->modulationOn = false;
    s->frequency = hz;
    s->level = 10.0;
    s->impairments.lowSpurMode = false;
    engine.StartStreaming(s);
    EXPECT_TRUE(PumpUntil([&] { return Played(model.serialText) >= before + 400000; }, 60000));
    engine.StopStreaming();
    EXPECT_TRUE(engine.WaitIdle(std::chrono::seconds(30)));
    return devsim::TakeSamples(model.serialText);
  };

  SysErr::ClearErrors();
  for (double hz : model.frequencies) {
    SCOPED_TRACE(hz);
    const std::vector<std::uint32_t> words = run(hz);
    ASSERT_GT(words.size(), 300000u);
    double maxLevel = 0.0;
    ASSERT_EQ(LibraryDeviceApi::Get().pxgGetMaxLevel(generator.Handle(), &maxLevel), 0);
    // The last 200,000 words are the steady carrier (the retune and the
    // filters' start-up lie before them).
    int peak = 0;
    int atRail = 0;
    for (std::size_t k = words.size() - 200000; k < words.size(); ++k) {
      const int i = static_cast<std::int16_t>(words[k] & 0xFFFF);
      const int q = static_cast<std::int16_t>(words[k] >> 16);
      peak = std::max({peak, std::abs(i), std::abs(q)});
      if (i >= 32766 || i <= -32767 || q >= 32767 || q <= -32768) ++atRail;
    }
    EXPECT_EQ(atRail, 0) << "samples at the end of the DAC's range";
    const QStringList records = LimitRecords();
    if (maxLevel < 10.0 - 0.01) {
      // Made at the unit's maximum: the carrier uses the DAC's range nearly
      // to its end, and one record says so.
      EXPECT_GT(peak, 0.85 * 32768) << peak;
      ASSERT_EQ(records.size(), 1) << records.join(QLatin1Char('|')).toStdString();
      EXPECT_TRUE(records[0].contains(QString::number(hz / 1e6, 'f', 6))) << records[0].toStdString();
    } else {
      EXPECT_TRUE(records.isEmpty()) << records.join(QLatin1Char('|')).toStdString();
    }
    std::printf("[ figures ] %s at %.3f MHz: highest level %.2f dBm, carrier peak %d counts\n", model.units,
                hz / 1e6, maxLevel, peak);
  }
  // The same setting again: nothing new in the log.
  const double again = model.frequencies.back();
  run(again);
  EXPECT_TRUE(LimitRecords().isEmpty());

  // The highest level across the whole range (no playing needed).
  double lowest = 1e9, highest = -1e9, lowestAt = 0.0, highestAt = 0.0;
  const double first = model.frequencies.front(), last = model.frequencies.back();
  for (int k = 0; k <= 400; ++k) {
    const double hz = first * std::pow(last / first, k / 400.0);
    ASSERT_EQ(::pxgSetFrequency(generator.Handle(), hz), 0);
    double m = 0.0;
    ASSERT_EQ(::pxgGetMaxLevel(generator.Handle(), &m), 0);
    if (m < lowest) lowest = m, lowestAt = hz;
    if (m > highest) highest = m, highestAt = hz;
  }
  std::printf("[ figures ] %s: highest level without clipping from %.2f dBm (at %.1f MHz) to %.2f dBm (at %.1f MHz)\n",
              model.units, lowest, lowestAt / 1e6, highest, highestAt / 1e6);
  devsim::RecordSamples(model.serialText, false);
  engine.Shutdown();
  generator.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Models, LevelLimit,
    ::testing::Values(Model{"PXG41:10000001", "10000001", 10000001, {30e6, 400e6, 1e9, 2.45e9, 4e9, 6e9}},
                      Model{"PXG52:20000002", "20000002", 20000002, {100e3, 15e6, 400e6, 2.45e9, 6e9, 12e9, 20e9}}),
    [](const ::testing::TestParamInfo<Model>& info) { return info.param.serial == 10000001 ? "PXG41" : "PXG52"; });

}  // namespace
