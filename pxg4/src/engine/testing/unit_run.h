#pragma once
// One run through the real device library on the simulated instrument, for
// the end-to-end tests of every layer: the run's snapshot, playing it until
// the unit has played enough, and the words it played from its retune to the
// run's frequency on (what it played: engine/testing/unit_capture.h; where it
// retuned: engine/testing/unit_retunes.h).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devsim.h"
#include "engine/output_engine.h"
#include "engine/run.h"
#include "engine/testing/run_testing.h"
#include "engine/testing/unit_capture.h"
#include "engine/testing/unit_retunes.h"

namespace enginetest {

// A run of the page at `frequency` and `level` (PageRun) with the
// synthesiser making the frequency itself (no low-spur offset), so the unit
// retunes to exactly `frequency`.
template <typename Page>
std::shared_ptr<RunSnapshot> UnitRun(const Page& page, double frequency, double level) {
  std::shared_ptr<RunSnapshot> s = PageRun(page, frequency, level);
  s->impairments.lowSpurMode = false;
  return s;
}

// Streams `snapshot` until the unit with this serial has played `until`
// samples (its own count), then stops the run and shuts the engine down.
// False, with the reason, when the unit fell short within a minute or the
// engine did not come to rest.
inline bool PlayOnUnit(OutputEngine& engine, std::shared_ptr<RunSnapshot> snapshot, const std::string& serial,
                       std::uint64_t until) {
  engine.StartStreaming(std::move(snapshot));
  const bool played = PumpUntil([&] { return Played(serial) >= until; }, 60000);
  engine.StopStreaming();
  const bool idle = engine.WaitIdle(std::chrono::seconds(30));
  engine.Shutdown();
  if (!played) ADD_FAILURE() << "the unit played " << Played(serial) << " samples, not " << until;
  if (!idle) ADD_FAILURE() << "the run did not end";
  return played && idle;
}

// What the unit played during one run.
struct RunCapture {
  std::vector<std::uint32_t> words;  // from the run's start
  std::uint64_t retuned = 0;         // index of the first word after the last retune to the run's frequency
  double wordRate = 0.0;             // words a second (engine/testing/unit_capture.h: WordRate)
};

// Plays `snapshot` as PlayOnUnit does until the unit has played `samples`
// more, capturing its words; the capture ends with the run. False, with the
// reason, when the run failed or the unit never retuned to the snapshot's
// frequency.
inline bool PlayAndCapture(OutputEngine& engine, std::shared_ptr<RunSnapshot> snapshot, const std::string& serial,
                           std::uint64_t samples, RunCapture* out) {
  const double hz = snapshot->frequency;
  const std::uint64_t before = StartCapture(serial);
  const bool ran = PlayOnUnit(engine, std::move(snapshot), serial, before + samples);
  out->words = devsim::TakeSamples(serial);
  devsim::RecordSamples(serial, false);
  out->wordRate = WordRate(serial);
  const std::optional<std::uint64_t> retuned = RetunedAt(serial, hz, before);
  if (!retuned) ADD_FAILURE() << "no retune to " << hz / 1e9 << " GHz";
  out->retuned = retuned.value_or(0);
  return ran && retuned.has_value();
}

}  // namespace enginetest
