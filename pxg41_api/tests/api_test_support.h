#pragma once
// Shared set-up of the tests that drive the library against the simulated
// instrument: the attached units, a private cache folder, virtual settle
// sleeps, bounded calls and decoding of the captured sample words.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devsim.h"
#include "lib.h"
#include "pxg_api.h"

namespace apitest {

// A private home folder for the calibration cache files of this process,
// removed again when the process ends.
struct TempHome {
  std::string path;
  TempHome() {
    char tmpl[] = "/tmp/pxg_api_test_XXXXXX";
    if (const char* dir = mkdtemp(tmpl)) path = dir;
  }
  ~TempHome() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

inline const std::string& CacheHome() {
  static const TempHome home;
  return home.path;
}

// Replaces the attached units ("PXG41:10000001,PXG52:20000002", "none").
// Settle sleeps of the library run on a virtual clock so opens stay fast.
inline void UseUnits(const std::string& units, const std::string& fault = "", const std::string& pace = "instant") {
  ASSERT_TRUE(devsim::Reset(devsim::Config{units, "", pace, fault})) << units << " " << fault;
  libseam::SetVirtualSleep(true);
  libseam::SetHomeDirectory(CacheHome());
}

// Runs f on its own thread and waits at most `limit` for it. A call that does
// not return in time fails the test and ends the process rather than hang.
template <class F>
auto Bounded(F f, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) -> decltype(f()) {
  using R = decltype(f());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
  std::future<R> result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "call did not return within " << limit.count() << " ms";
    std::fflush(stdout);
    std::_Exit(1);
  }
  return result.get();
}

inline int OpenSerial(int serial) {
  int handle = -1;
  const int status = pxgOpenDeviceBySerial(&handle, serial);
  EXPECT_GE(status, 0) << "open " << serial;
  return status >= 0 ? handle : -1;
}

// Sample word as the unit plays it: I in the low, Q in the high half.
inline int16_t WordI(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
inline int16_t WordQ(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// The first event of a kind at or after index `from` in the list; -1 if none.
inline int FindEvent(const std::vector<devsim::Event>& ev, const std::string& kind, int from = 0) {
  for (int k = from; k < static_cast<int>(ev.size()); ++k)
    if (ev[static_cast<std::size_t>(k)].kind == kind) return k;
  return -1;
}

// n samples of the value (m + 0.25) / 16384 for I and Q: at ratio 1, with
// the single-point correction and a fixed scale of 0.5 at 1 GHz, each plays
// as m (I with bit 0 cleared).
inline std::vector<float> ConstantIQ(int n, int mI, int mQ) {
  std::vector<float> iq(2 * static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    iq[2 * k] = static_cast<float>((mI + 0.25) / 16384.0);
    iq[2 * k + 1] = static_cast<float>((mQ + 0.25) / 16384.0);
  }
  return iq;
}

// The simulated unit's counters (all zero, and a failure, for a serial no
// unit has).
inline devsim::Counters UnitCounters(const std::string& serial = "10000001") {
  devsim::Counters c;
  EXPECT_TRUE(devsim::GetCounters(serial, &c)) << serial;
  return c;
}

// Closes every handle a test left open, so one failing test does not leave
// slots taken for the next.
inline void CloseAll() {
  for (int h = 0; h < 8; ++h) pxgCloseDevice(h);
}

}  // namespace apitest
