// A program that leaves (returns from main or calls exit) with a unit still
// open: the process ends normally and the unit is closed (RF off). Each case
// runs in a child process that really exits; the unit's capture file tells
// what it saw.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api_test_support.h"

namespace {

using apitest::UseUnits;

struct ExitCase {
  const char* name;
  bool pattern;  // a repeating pattern runs on its own thread at exit
};

class ApiExit : public ::testing::TestWithParam<ExitCase> {};

// The child re-runs the test body in a fresh process, so the path must not
// depend on the process: one per build folder and case.
std::string CapturePrefix(const char* name) {
  const std::string prefix = std::string(PXG_BINARY_DIR) + "/pxg_api_exit_" + name;
  std::remove((prefix + "-10000001.jsonl").c_str());
  std::remove((prefix + "-10000001.iq").c_str());
  return prefix;
}

// Child: open, stream, leave without closing.
[[noreturn]] void OpenStreamAndExit(const std::string& prefix, bool pattern) {
  if (!devsim::Reset(devsim::Config{"PXG41:10000001", prefix, "instant", ""})) std::_Exit(3);
  libseam::SetVirtualSleep(true);
  libseam::SetHomeDirectory(apitest::CacheHome());
  int h = -1;
  if (pxgOpenDeviceBySerial(&h, 10000001) < 0) std::_Exit(4);
  std::vector<float> iq(2 * 100000, 0.25f);
  if (pattern) {
    if (pxgRepeatWaveform(h, iq.data(), 1000) != 0) std::_Exit(5);
    // Leave only once the pattern is really playing; otherwise the exit may
    // come before its thread has sent a word and the case proves nothing.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    devsim::Counters c;
    while (!devsim::GetCounters("10000001", &c) || c.samples == 0) {
      if (std::chrono::steady_clock::now() > limit) std::_Exit(7);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } else {
    // One stream played out, a second one still queued at exit.
    if (pxgSubmitIQ(h, iq.data(), 100000) != 0 || pxgFlushAndWait(h) != 0) std::_Exit(5);
    if (pxgSubmitIQ(h, iq.data(), 100000) != 0) std::_Exit(6);
  }
  std::exit(0);
}

TEST_P(ApiExit, LeavingWithAnOpenUnitExitsCleanlyAndClosesIt) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  const std::string prefix = CapturePrefix(GetParam().name);
  EXPECT_EXIT(OpenStreamAndExit(prefix, GetParam().pattern), ::testing::ExitedWithCode(0), "");

  std::ifstream in(prefix + "-10000001.jsonl");
  ASSERT_TRUE(in) << prefix;
  std::string line, lastControl;
  int controls = 0;
  while (std::getline(in, line)) {
    if (line.find("\"ev\":\"control\"") != std::string::npos) {
      lastControl = line;
      ++controls;
    }
  }
  // Open turns the RF on; the close at exit sends the last control word,
  // with the RF off.
  ASSERT_GE(controls, 2);
  EXPECT_NE(lastControl.find("\"rf_on\":0"), std::string::npos) << lastControl;
  std::ifstream samples(prefix + "-10000001.iq", std::ios::binary | std::ios::ate);
  EXPECT_GT(static_cast<long>(samples.tellg()), 0) << "the unit played the stream";
}

INSTANTIATE_TEST_SUITE_P(Cases, ApiExit,
                         ::testing::Values(ExitCase{"Submitted", false}, ExitCase{"Pattern", true}),
                         [](const ::testing::TestParamInfo<ExitCase>& i) { return std::string(i.param.name); });

}  // namespace
