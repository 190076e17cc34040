// The arb, arb-sequence and streaming loops over the recording device: what
// reaches the device, in which order, and where the frequency hops land.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "arb_modes_test_support.h"
#include "generators/tests/arb_test_support.h"
#include "modes/arb_loops.h"
#include "modes/mode_arb.h"
#include "modes/mode_streaming.h"
#include "widgets/tests/widget_test_app.h"

namespace {

using arbtest::Bytes;
using arbtest::TempFiles;

// 4 distinct samples x 3, a hop to 2 GHz, the constant (0.5, -0.5) x 2, a hop
// to 3 GHz: 14 samples with changes at 12 and 14.
std::string TwoHopSequence() {
  // Fields go in one after another with no separators, so a value added or left out shifts the
  // rest. The sample count 4 stands before the repetition count 3, and the four I/Q pairs follow
  // at once, giving 12 samples before the first hop.
  Bytes b;
  b.Text("PSEQ").U32(1);
  b.U32(160).Str("data").Str("d.bin").U32(4).I32(3);
  // Using k + 1 keeps the first pair off zero and makes the four pairs differ, so output shifted
  // by one sample cannot match.
  for (int k = 0; k < 4; ++k) b.F32(0.1f * (k + 1)).F32(-0.1f * (k + 1));
  b.U32(162).Str("hop A").F64(2e9);
  b.U32(161).Str("const").F32(0.5f).F32(-0.5f).I32(2);
  // This hop follows the last sample, so its index 14 is also the pass length, and it lands where
  // the next pass begins.
  b.U32(162).Str("hop B").F64(3e9);
  return b.b;
}

std::vector<c32> ExpectedPass() {
  // Uses the same float expressions as the sequence bytes, so tests with auto scaling off can
  // compare with exact equality instead of a tolerance.
  std::vector<c32> v;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) v.emplace_back(0.1f * (k + 1), -0.1f * (k + 1));
  v.emplace_back(0.5f, -0.5f);
  v.emplace_back(0.5f, -0.5f);
  return v;
}

class ArbPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pages are widgets, and Qt needs the application object before it can build one.
    TestApp();
    // Discards errors recorded so far, so a test that looks for errors sees those of its own run.
    arbtest::TakeErrors();
  }
  TempFiles files_;
};

TEST_F(ArbPlayback, SequenceHopsLandAtTheirSampleIndicesEveryPass) {
  ModeViewArb page;
  page.setAutoScaling(false);  // 100 %: samples as stored
  ASSERT_TRUE(page.LoadSequence(files_.Write("two.seq", TwoHopSequence())));
  ASSERT_TRUE(page.GetState().HoldsSequence());
  EXPECT_EQ(page.GetState().length, 14);
  EXPECT_FALSE(page.findChildren<IntLineEdit*>().isEmpty());

  modetest::Rig rig;
  // A limit of 41 samples falls inside the third pass, so the two passes compared below are
  // complete however the third one ends.
  rig.StopAfter(3 * 14 - 1);
  page.MakeTransmitLoop()(*rig.ctx);

  const std::vector<c32> played = rig.device.Samples();
  ASSERT_GE(played.size(), 28u);
  const std::vector<c32> pass = ExpectedPass();
  for (std::size_t k = 0; k < 28; ++k) EXPECT_EQ(played[k], pass[k % 14]) << k;

  // The configured frequency first, then each pass's two hops at 12 and 14.
  std::vector<std::pair<long long, double>> hops;
  // Pairs each frequency with the number of samples sent before it, which checks the place of a
  // hop in the stream as well as the order. The second pass adds 14 to both indices: 12 becomes 26
  // and 14 becomes 28.
  for (const auto& c : rig.Named("pxgSetFrequency")) hops.emplace_back(c.samplesBefore, c.args.at(0));
  ASSERT_GE(hops.size(), 5u);
  EXPECT_DOUBLE_EQ(hops[0].second, 1e9);
  EXPECT_EQ(hops[1], (std::pair<long long, double>(12, 2e9)));
  EXPECT_EQ(hops[2], (std::pair<long long, double>(14, 3e9)));
  EXPECT_EQ(hops[3], (std::pair<long long, double>(26, 2e9)));
  EXPECT_EQ(hops[4], (std::pair<long long, double>(28, 3e9)));
  // One trigger marker per pass, at its start.
  const std::vector<long long> markers = rig.device.Markers();
  ASSERT_GE(markers.size(), 2u);
  EXPECT_EQ(markers[0], 0);
  EXPECT_EQ(markers[1], 14);
}

TEST_F(ArbPlayback, SequenceWithOneChangeSetsItBeforeTheFirstSample) {
  // The 4 x 3 + 2 example with its change at the end: index 14, set once
  // before playback, the 14 samples then repeat as packets.
  Bytes b;
  b.Text("PSEQ").U32(1);
  b.U32(160).Str("data").Str("d.bin").U32(4).I32(3);
  for (int k = 0; k < 4; ++k) b.F32(0.1f * (k + 1)).F32(-0.1f * (k + 1));
  b.U32(161).Str("const").F32(0.5f).F32(-0.5f).I32(2);
  b.U32(162).Str("hop").F64(2.5e9);
  ModeViewArb page;
  page.setAutoScaling(false);
  ASSERT_TRUE(page.LoadSequence(files_.Write("one.seq", b.b)));

  // With a single change the frequency stays the same from pass to pass, so the run carries it as
  // a lead frequency and the samples can repeat as a plain pattern.
  ArbRun run = BuildArbRun(page.GetState(), page.Settings());
  EXPECT_EQ(run.action, ArbRun::SequencePattern);
  ASSERT_TRUE(run.leadFrequency.has_value());

  modetest::Rig rig;
  // A thousand samples are more than 71 passes of 14. A hop sent in each pass would show up as
  // dozens of calls, while exactly two are expected: the configured frequency and the lead
  // frequency.
  rig.StopAfter(1000);
  page.MakeTransmitLoop()(*rig.ctx);
  const auto hops = rig.Named("pxgSetFrequency");
  ASSERT_EQ(hops.size(), 2u);
  EXPECT_DOUBLE_EQ(hops[1].args.at(0), 2.5e9);
  EXPECT_EQ(hops[1].samplesBefore, 0);
  const std::vector<c32> played = rig.device.Samples();
  ASSERT_GE(played.size(), 28u);
  const std::vector<c32> pass = ExpectedPass();
  for (std::size_t k = 0; k < 28; ++k) EXPECT_EQ(played[k], pass[k % 14]) << k;
}

TEST_F(ArbPlayback, TriggeredSequenceWaitsForEachPressAndFlushesEachPass) {
  ModeViewArb page;
  page.setAutoScaling(false);
  page.setTriggerType(1);
  ASSERT_TRUE(page.LoadSequence(files_.Write("two.seq", TwoHopSequence())));
  modetest::Rig rig;
  rig.trigger.store(1);  // one press before the run: one pass
  int flushes = 0;
  // Without this hook the loop would go on waiting for a second press. The name is tested first,
  // so the counter moves on flush calls alone, and the run is told to stop once, at the first of
  // them.
  rig.device.SetHook([&](const enginetest::DeviceCall& c) {
    if (c.name == "pxgFlushAndWait" && ++flushes == 1) rig.streaming.store(false);
  });
  page.MakeTransmitLoop()(*rig.ctx);
  EXPECT_EQ(rig.device.AcceptedSamples(), 14);
  // The single flush comes after all 14 samples, so the whole pass is handed over before the loop
  // waits again. The press is used up, which leaves the trigger at 0.
  EXPECT_EQ(rig.device.Flushes(), std::vector<long long>{14});
  EXPECT_EQ(rig.trigger.load(), 0);
}

// Waiting for its first press, a triggered sequence counts as running, as
// triggered playback does: a client's "*OPC?" must not wait for a press the
// client can only send after it.
TEST_F(ArbPlayback, TriggeredSequenceReportsItsOutputRunningWhileItWaitsForAPress) {
  ModeViewArb page;
  page.setAutoScaling(false);
  page.setTriggerType(1);
  ASSERT_TRUE(page.LoadSequence(files_.Write("two.seq", TwoHopSequence())));
  modetest::Rig rig;
  // The transmit loop blocks the test's own thread, so another thread has to end it. It polls
  // until the output counts as running; after 60 seconds it stops the run anyway, and the check
  // below then fails instead of the test hanging.
  std::thread stopper([&rig] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!rig.opc.WaveformActive() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rig.streaming.store(false);
  });
  page.MakeTransmitLoop()(*rig.ctx);
  stopper.join();
  EXPECT_TRUE(rig.opc.WaveformActive());
  EXPECT_EQ(rig.device.AcceptedSamples(), 0);  // no press, no pass
}

TEST_F(ArbPlayback, WaveformIsCutScaledAndPaddedToThePeriod) {
  std::vector<c32> iq;
  for (int k = 0; k < 1000; ++k) iq.emplace_back(0.25f * std::sin(0.01f * k), 0.125f);
  ModeViewArb page;
  ASSERT_TRUE(page.LoadIQ(iq));
  // Samples 100 to 899 are used, and the period of 1500 leaves 700 zeros after them. Auto scaling
  // keeps its default here, unlike in the sequence tests.
  page.setSampleOffset(100);
  page.setSamplesToUse(800);
  page.setPeriod(1500);
  EXPECT_EQ(page.GetPeriod(), 1500);
  EXPECT_EQ(page.GetSampleCount(), 800);

  modetest::Rig rig;
  rig.StopAfter(3000);
  page.MakeTransmitLoop()(*rig.ctx);
  const std::vector<c32> played = rig.device.Samples();
  ASSERT_GE(played.size(), 3000u);
  float peak = 0.0f;
  for (int k = 100; k < 900; ++k) peak = std::max({peak, std::fabs(iq[k].real()), std::fabs(iq[k].imag())});
  for (int rep = 0; rep < 2; ++rep) {
    for (int k = 0; k < 800; ++k) {
      EXPECT_NEAR(played[rep * 1500 + k].real(), iq[100 + k].real() / peak, 1e-6) << k;
      EXPECT_NEAR(played[rep * 1500 + k].imag(), iq[100 + k].imag() / peak, 1e-6) << k;
    }
    for (int k = 800; k < 1500; ++k) EXPECT_EQ(played[rep * 1500 + k], c32(0.0f, 0.0f)) << k;
  }
  // Output Signal Average: the level is lowered by the unpadded samples' power.
  const auto levels = rig.Named("pxgSetLevel");
  ASSERT_FALSE(levels.empty());
  double power = 0.0;
  for (int k = 0; k < 800; ++k) power += std::norm(played[k]);
  // The 800 samples have a mean power of about 0.80, or -0.96 dB, so -20 becomes about -19.04.
  // Counting the 700 zeros as well would halve the mean and give about -16.3, far outside the
  // tolerance.
  EXPECT_NEAR(levels.back().args.at(0), -20.0 - 10.0 * std::log10(power / 800.0), 0.05);
}

TEST_F(ArbPlayback, NothingLoadedSendsNothingAndSaysSo) {
  ModeViewArb page;
  modetest::Rig rig;
  // No stop is arranged, so the loop has to return by itself when nothing is loaded.
  page.MakeTransmitLoop()(*rig.ctx);
  EXPECT_EQ(rig.device.AcceptedSamples(), 0);
  ASSERT_EQ(rig.events.status.size(), 1u);
  EXPECT_EQ(rig.events.status[0], QStringLiteral("No Arb File Loaded"));
}

// ---- streaming

std::string Int16File(int n, int base) {
  Bytes b;
  for (int k = 0; k < n; ++k) b.I16(base + k).I16(-(base + k));
  return b.b;
}

TEST_F(ArbPlayback, StreamingPlaysFilesInRowOrderInChunksWithThePosition) {
  ModeViewStreaming page;
  page.setSampleRate(12500);  // chunk 500
  page.Load16sc({files_.Write("a.bin", Int16File(1000, 1)), files_.Write("b.bin", Int16File(1000, 2001))});
  ASSERT_EQ(page.FilesLoaded(), 2);
  modetest::Rig rig;
  // The limit of 3999 falls in the eighth chunk, so both files have been played twice by the end
  // of it.
  rig.StopAfter(4000 - 1);
  page.MakeTransmitLoop()(*rig.ctx);

  const std::vector<int> sizes = rig.device.SubmitSizes();
  ASSERT_GE(sizes.size(), 8u);
  for (int s : sizes) EXPECT_EQ(s, 500);
  ASSERT_GE(rig.events.positions.size(), 8u);
  // The position is a percentage of all files together: 500 of 2000 samples is 25. The chunk that
  // completes the list reports 0, not 100.
  const std::vector<double> want{25, 50, 75, 0, 25, 50, 75, 0};
  for (std::size_t k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(rig.events.positions[k], want[k]) << k;
  EXPECT_EQ(rig.events.stopped, 1);
  // Its output ran: "*OPC" may complete.
  EXPECT_TRUE(rig.opc.WaveformActive());
  const std::vector<c32> played = rig.device.Samples();
  ASSERT_GE(played.size(), 4000u);
  for (int k = 0; k < 4000; ++k) {
    const int file = (k / 1000) % 2, i = k % 1000;
    // Multiplying by 32768 undoes the scaling from 16-bit integers to floats. For k = 1500 the
    // file is 1 and i is 500, so 2501 is expected.
    EXPECT_FLOAT_EQ(played[k].real() * 32768.0f, static_cast<float>(file * 2000 + 1 + i)) << k;
  }
}

TEST_F(ArbPlayback, StreamingFollowsTheRowsAfterAReorder) {
  ModeViewStreaming page;
  page.setSampleRate(12500);
  page.Load16sc({files_.Write("a.bin", Int16File(1000, 1)), files_.Write("b.bin", Int16File(600, 2001))});
  // Created after loading, so it counts only the signal from the move.
  QSignalSpy spy(&page, &ModeWidget::updated);
  auto* list = page.findChild<MyListWidget*>();
  ASSERT_NE(list, nullptr);
  // Moves row 1 in front of row 0 through the list's own model, so the page has to learn of the
  // new order from the model.
  ASSERT_TRUE(list->model()->moveRow(QModelIndex(), 1, QModelIndex(), 0));
  EXPECT_EQ(spy.count(), 1);
  const auto order = page.GetFileList();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_TRUE(order[0].path.endsWith("b.bin"));

  modetest::Rig rig;
  rig.StopAfter(1600 - 1);
  page.MakeTransmitLoop()(*rig.ctx);
  // b in blocks of 500 and 100 (its end), then a.
  const std::vector<int> sizes = rig.device.SubmitSizes();
  ASSERT_GE(sizes.size(), 4u);
  EXPECT_EQ(sizes[0], 500);
  EXPECT_EQ(sizes[1], 100);
  // Chunks do not run across files: the last 100 samples of b go out alone, and a starts with a
  // full block of 500.
  EXPECT_EQ(sizes[2], 500);
  const std::vector<c32> played = rig.device.Samples();
  EXPECT_FLOAT_EQ(played[0].real() * 32768.0f, 2001.0f);
  EXPECT_FLOAT_EQ(played[600].real() * 32768.0f, 1.0f);
}

TEST_F(ArbPlayback, StreamingFilesWithoutSamplesStopWithARecord) {
  ModeViewStreaming page;
  page.Load16sc({files_.Write("e1.bin", std::string()), files_.Write("e2.bin", std::string())});
  modetest::Rig rig;
  // Both files are empty, so going round the list never yields a sample. No stop is arranged, so
  // the loop must notice this and end the run.
  page.MakeTransmitLoop()(*rig.ctx);
  EXPECT_EQ(rig.device.AcceptedSamples(), 0);
  EXPECT_EQ(rig.events.stopped, 1);
  EXPECT_FALSE(arbtest::TakeErrors().isEmpty());
}

TEST_F(ArbPlayback, StreamingEndsOnALostConnection) {
  ModeViewStreaming page;
  page.setSampleRate(12500);
  page.Load16sc({files_.Write("a.bin", Int16File(1000, 1))});
  modetest::Rig rig;
  rig.device.FailAfterSamples(1200);
  rig.StopAfter(100000);  // a safety net; the loss ends the run first
  page.MakeTransmitLoop()(*rig.ctx);
  EXPECT_EQ(rig.events.lost, 1);
  // The device fails at 1200 samples, in the third chunk. The bound of 2000 leaves room for the
  // chunk in progress but is far below the safety net's 100,000.
  EXPECT_LE(rig.device.AcceptedSamples(), 2000);
  EXPECT_EQ(rig.events.stopped, 1);
}

TEST_F(ArbPlayback, EmptyStreamingListSendsNothing) {
  ModeViewStreaming page;
  modetest::Rig rig;
  page.MakeTransmitLoop()(*rig.ctx);
  // Stricter than counting samples: with an empty list not even a frequency or level is set, and
  // the output never counts as running.
  EXPECT_TRUE(rig.device.Calls().empty());
  EXPECT_FALSE(rig.opc.WaveformActive());
}

}  // namespace
