// An arb sequence with frequency hops through the real device library and
// the simulated instrument (linked in place of libusb): the unit retunes at
// the sequence's sample indices, pass after pass, and a stop ends the hops
// with the samples.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devsim.h"
#include "engine/output_engine.h"
#include "engine/testing/unit_capture.h"
#include "engine/testing/unit_retunes.h"
#include "engine/testing/unit_run.h"
#include "engine/tests/engine_test_support.h"
#include "generators/tests/arb_test_support.h"
#include "modes/mode_arb.h"
#include "widgets/tests/widget_test_app.h"
#include "modes/tests/sim_unit.h"

namespace {

using enginetest::Played;
using enginetest::RetunesTo;
using modetest::kSerial;

TEST(ArbSequenceEndToEnd, UnitRetunesAtTheSequencesSampleIndices) {
  TestApp();
  ASSERT_TRUE(devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", "instant", ""}));
  SignalGenerator generator;
  ASSERT_TRUE(generator.Open(10000001));

  // 10,000 samples x 3, hop to 1.2 GHz (at 30,000), a constant of 20,000,
  // hop to 1.4 GHz (at 50,000, the pass's end): one pass is 50,000 samples.
  arbtest::Bytes b;
  b.Text("PSEQ").U32(1);
  b.U32(160).Str("tone").Str("tone.bin").U32(10000).I32(3);
  for (int k = 0; k < 10000; ++k)
    b.F32(static_cast<float>(0.7 * std::cos(0.05 * k))).F32(static_cast<float>(0.7 * std::sin(0.05 * k)));
  b.U32(162).Str("A").F64(1.2e9);
  b.U32(161).Str("dc").F32(0.5f).F32(0.0f).I32(20000);
  b.U32(162).Str("B").F64(1.4e9);
  arbtest::TempFiles files;
  ModeViewArb page;
  page.Preset();
  page.setSampleRate(25e6);  // no interpolation: capture indices are sample indices
  ASSERT_TRUE(page.LoadSequence(files.Write("hops.seq", b.b)));

  devsim::ClearEvents(kSerial);
  const std::uint64_t before = Played(kSerial);
  {
    OutputEngine engine(generator);
    ASSERT_TRUE(enginetest::PlayOnUnit(engine, enginetest::UnitRun(page, 1e9, -20.0), kSerial, before + 400000));
  }
  generator.Close();

  const std::vector<std::uint64_t> a = RetunesTo(kSerial, 1.2e9), bb = RetunesTo(kSerial, 1.4e9);
  ASSERT_GE(a.size(), 4u);
  ASSERT_GE(bb.size(), 4u);
  // Each B follows its A by the constant's 20,000 samples, and the hops
  // repeat every 50,000 samples, whatever the latency of the path. The
  // output stopped after 400,000 samples; retunes around the stop are not
  // looked at.
  std::size_t checked = 0;
  for (std::size_t k = 0; k + 1 < a.size() && k < bb.size() && a[k + 1] < before + 350000; ++k, ++checked) {
    EXPECT_EQ(a[k + 1] - a[k], 50000u) << k;
    EXPECT_EQ(bb[k] - a[k], 20000u) << k;
  }
  EXPECT_GE(checked, 4u);
}

// A pass of the stop test: tone A x3, a constant, a hop to 1.1 GHz, tone B
// x2, tone C, a hop to 1.2 GHz.
constexpr std::size_t kHopsPerPass = 2;

void AppendTone(arbtest::Bytes& b, const char* name, double cyclesPerSample, int n, int repetitions) {
  b.U32(160).Str(name).Str(std::string(name) + ".bin").U32(static_cast<std::uint32_t>(n)).I32(repetitions);
  for (int k = 0; k < n; ++k) {
    const double phase = 2.0 * std::acos(-1.0) * cyclesPerSample * k;
    b.F32(static_cast<float>(0.5 * std::cos(phase))).F32(static_cast<float>(0.5 * std::sin(phase)));
  }
}

std::string ShortHopsSequence() {
  arbtest::Bytes b;
  b.Text("PSEQ").U32(1);
  AppendTone(b, "A", 1e6 / 25e6, 1000, 3);
  b.U32(161).Str("dc").F32(0.3f).F32(-0.2f).I32(250);
  b.U32(162).Str("hop 1").F64(1.1e9);
  AppendTone(b, "B", -2.5e6 / 25e6, 777, 2);
  AppendTone(b, "C", 4.2e6 / 25e6, 1500, 1);
  b.U32(162).Str("hop 2").F64(1.2e9);
  return b.b;
}

// Capture index of the next run's set-up: the first retune to the centre
// frequency after a hop (the open retunes there too); the capture's size
// when there is none.
std::size_t NextRunSetUp(const std::vector<devsim::Event>& ev) {
  bool hopped = false;
  for (std::size_t k = 0; k < ev.size(); ++k) {
    if (ev[k].kind != "synth_cal") continue;
    if (hopped && std::fabs(ev[k].Field("rf_hz") - 1e9) < 1.0) return k;
    if (std::fabs(ev[k].Field("rf_hz") - 1.1e9) < 1.0) hopped = true;
  }
  return ev.size();
}

// Retunes the unit made in a row, with no sample between them, just before
// capture event `end` (or, for the capture's end, before sample `played`).
std::size_t RetunesInARowBefore(const std::vector<devsim::Event>& ev, std::size_t end, std::uint64_t played) {
  const std::uint64_t at = end < ev.size() ? ev[end].sample : played;
  std::size_t n = 0;
  for (std::size_t k = 0; k < end && k < ev.size(); ++k)
    if (ev[k].kind == "synth_cal" && ev[k].sample == at) ++n;
  return n;
}

// Short passes (a quarter of a millisecond of samples) with two hops each
// let the loop queue hundreds of hops ahead of the unit. Whatever ends the
// run, the hops still queued go with the samples between them: at most one
// pass's hops reach the unit after its last sample, before the next run's
// set-up or the close.
TEST(ArbSequenceEndToEnd, StopLeavesAtMostOnePassOfHopsBehind) {
  TestApp();
  arbtest::TempFiles files;
  ModeViewArb page;
  page.Preset();
  page.setSampleRate(25e6);
  page.setAutoScaling(false);
  ASSERT_TRUE(page.LoadSequence(files.Write("seq.seq", ShortHopsSequence())));

  auto run = [&](double level, bool rfOn) {
    auto snap = std::make_shared<RunSnapshot>();
    snap->rfOn = rfOn;
    snap->modulationOn = true;
    snap->mode = PXG_MODE_ARB;
    snap->modeName = page.Name();
    snap->frequency = 1e9;
    snap->level = level;
    snap->impairments.lowSpurMode = false;
    snap->loop = page.MakeTransmitLoop();
    return snap;
  };
  struct Case {
    const char* what;
    // Ends the hopping run; the next run (if any) starts with a retune to
    // the centre frequency.
    std::function<void(OutputEngine&)> stop;
    bool nextRun;
    bool nextRunPlays;
  };
  const std::vector<Case> cases = {
      {"a level change restarts the run", [&](OutputEngine& e) { e.ApplySettings(run(-21.0, true), {}); }, true, true},
      {"RF off", [&](OutputEngine& e) { e.ApplySettings(run(-20.0, false), {}); }, true, false},
      {"the program ends", [](OutputEngine& e) { e.Shutdown(); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", "instant", ""}));
    SignalGenerator generator;
    ASSERT_TRUE(generator.Open(10000001));
    devsim::ClearEvents(kSerial);
    const std::uint64_t before = Played(kSerial);
    {
      OutputEngine engine(generator);
      engine.StartStreaming(run(-20.0, true));
      // Some hundred passes played: the loop is far ahead by then.
      ASSERT_TRUE(enginetest::PumpUntil([&] { return Played(kSerial) >= before + 600000; }, 60000));
      c.stop(engine);
      // The next run reports its output once it has queued its set-up. The
      // close that ends it drops what is still queued (set-up included) but
      // the newest retune: a run that plays has sent its set-up once the
      // unit plays its samples; one that does not has nothing queued after
      // it.
      if (c.nextRun) {
        ASSERT_TRUE(enginetest::PumpUntil(
            [&] { return !engine.Opc().OperationsPending() && engine.Opc().WaveformActive(); }, 60000));
      }
      if (c.nextRunPlays) {
        const std::uint64_t started = Played(kSerial);
        ASSERT_TRUE(enginetest::PumpUntil([&] { return Played(kSerial) > started; }, 60000));
      }
      ASSERT_TRUE(engine.WaitIdle(std::chrono::seconds(30)));
      engine.Shutdown();
    }
    generator.Close();

    const std::vector<devsim::Event> ev = devsim::Events(kSerial);
    ASSERT_GE(RetunesTo(ev, 1.1e9).size(), 4u);
    ASSERT_GE(RetunesTo(ev, 1.2e9).size(), 4u);
    const std::size_t end = c.nextRun ? NextRunSetUp(ev) : ev.size();
    if (c.nextRun) {
      ASSERT_LT(end, ev.size()) << "the next run set the unit up";
    }
    // A set-up's sample-rate setter first sends the unit the frequency the
    // device holds (the last hop's) once more, at the same sample.
    const std::size_t allowed = kHopsPerPass + (c.nextRun ? 1 : 0);
    EXPECT_LE(RetunesInARowBefore(ev, end, Played(kSerial)), allowed);
  }
}

}  // namespace
