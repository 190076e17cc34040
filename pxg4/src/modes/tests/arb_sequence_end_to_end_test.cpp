// An arb sequence with frequency hops through the real device library and
// the simulated instrument (linked in place of libusb): the unit retunes at
// the sequence's sample indices, pass after pass.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

}  // namespace
