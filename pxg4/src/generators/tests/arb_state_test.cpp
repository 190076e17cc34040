/*
 * Exercises arb waveform state from three sides: the setters that bound its numbers, the loaders
 * that fill it from files or memory, and BuildArbRun, which turns a state plus ArbSettings into
 * the samples and level to play. A typical test loads a waveform, sets offset, then count, then
 * period, builds a run and compares the result. That order matters because each limit depends on
 * the value set before it. Clamping is reported through a shared error list, which tests drain
 * with TakeErrors so that one step's report cannot show up in the next check. Expected values are
 * worked out by hand or computed by a Python script independently of the code under test.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>
#include <cstring>

#include "arb_test_support.h"
#include "dsp/signal_utils.h"
#include "generators/arb_state.h"
#include "generators/user_file.h"

using arbtest::Bytes;
using arbtest::Clamped;
using arbtest::TempFiles;

namespace {

// The error list outlives a single test, so it is cleared on both sides: before, against leftovers
// from earlier code, and after, so that clamps a test did not drain go no further. The aliases
// below reuse this one fixture under other suite names.
class ArbStateTest : public ::testing::Test {
 protected:
  void SetUp() override { SysErr::ClearErrors(); }
  void TearDown() override { SysErr::ClearErrors(); }
};

// Sample k is (0.001k, -0.001k), so every sample differs and a test can tell from a value which
// position it came from. EXPECT is used because gtest's ASSERT macros need a function returning
// void.
ArbState Loaded(int n) {
  ArbState s;
  std::vector<c32> v;
  for (int k = 0; k < n; ++k) v.emplace_back(0.001f * static_cast<float>(k), -0.001f * static_cast<float>(k));
  EXPECT_TRUE(LoadArbIQ(s, std::move(v)).ok);
  return s;
}

// ------------------------------------------------------------- setters

using ArbStateSetters = ArbStateTest;

// Both setters return true even when they clamp: the result says that the value was usable, not
// that it was in range. The log entry is the only sign of a clamp.
TEST_F(ArbStateSetters, SampleRateAndScaleClampWithTheirTexts) {
  struct Case {
    double in;
    double out;
    bool logged;
  };
  // The limits themselves are legal and must log nothing: 54e6 and 12500 come back unchanged,
  // while 1 becomes 12500 with one entry.
  const Case rates[] = {{1e9, 54e6, true}, {54e6, 54e6, false}, {12500, 12500, false}, {1, 12500, true}};
  for (const Case& c : rates) {
    ArbState s;
    EXPECT_TRUE(ArbSetSampleRate(s, c.in));
    EXPECT_EQ(s.sampleRate, c.out) << c.in;
    // The whole list is compared, so a second or unexpected entry fails too. Taking it also
    // empties it for the next case.
    EXPECT_EQ(arbtest::TakeErrors(), c.logged ? QStringList{Clamped("Arb sample rate clamped")} : QStringList{});
  }
  const Case scales[] = {{0, 0.01, true}, {100, 100, false}, {2e6, 1e6, true}};
  for (const Case& c : scales) {
    ArbSettings s;
    EXPECT_TRUE(ArbSetReferenceScale(s, c.in));
    EXPECT_EQ(s.referenceScale, c.out) << c.in;
    EXPECT_EQ(arbtest::TakeErrors(), c.logged ? QStringList{Clamped("Arb I/Q scale clamped")} : QStringList{});
  }
}

// Refusal differs from clamping in three ways: the setter returns false, the old value stays and
// nothing is logged. Infinity in particular is not pulled down to the upper limit. The values
// checked are the defaults of freshly built objects.
TEST_F(ArbStateSetters, NonFiniteValuesAreRefused) {
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    ArbState s;
    ArbSettings t;
    EXPECT_FALSE(ArbSetSampleRate(s, bad));
    EXPECT_FALSE(ArbSetReferenceScale(t, bad));
    EXPECT_EQ(s.sampleRate, 50e6);
    EXPECT_EQ(t.referenceScale, 100.0);
  }
  EXPECT_TRUE(arbtest::TakeErrors().isEmpty());
}

// One state is carried through all the steps, so each relies on what the previous ones left. The
// rules: offset lies in 0 to length, samplesToUse is at most length - offset, and period lies
// between samplesToUse and 200000000. Offset and period clamps are reported, cuts of samplesToUse
// are not.
TEST_F(ArbStateSetters, PeriodOffsetAndSamplesToUse) {
  ArbState s = Loaded(1000);
  ASSERT_EQ(s.length, 1000);

  // The lower bound is the number of samples in use, here all 1000, so asking for 0 gives 1000.
  ArbSetPeriod(s, 0);
  EXPECT_EQ(s.period, 1000);
  EXPECT_EQ(arbtest::TakeErrors(), QStringList{Clamped("Arb period clamped")});
  ArbSetPeriod(s, 300000000);
  EXPECT_EQ(s.period, 200000000);
  EXPECT_EQ(arbtest::TakeErrors(), QStringList{Clamped("Arb period clamped")});
  // A period longer than the used samples is legal; BuildArbRun fills the remaining 500 with
  // zeros.
  ArbSetPeriod(s, 1500);
  EXPECT_EQ(s.period, 1500);
  EXPECT_TRUE(arbtest::TakeErrors().isEmpty());

  ArbSetSampleOffset(s, -5);
  EXPECT_EQ(s.offset, 0);
  EXPECT_EQ(arbtest::TakeErrors(), QStringList{Clamped("Arb sample offset clamped")});

  // Past the end: offset = length, nothing left to use (silently), period
  // kept.
  ArbSetSampleOffset(s, 1001);
  EXPECT_EQ(s.offset, 1000);
  EXPECT_EQ(s.samplesToUse, 0);
  EXPECT_EQ(s.period, 1500);
  EXPECT_EQ(arbtest::TakeErrors(), QStringList{Clamped("Arb sample offset clamped")});

  // The offset has to move first, since it decides the cut: 1000 - 100 leaves 900, and 5000 is
  // reduced to that.
  ArbSetSampleOffset(s, 100);
  ArbSetSamplesToUse(s, 5000);  // cut to length - offset, silently
  EXPECT_EQ(s.samplesToUse, 900);
  EXPECT_TRUE(arbtest::TakeErrors().isEmpty());
  // The same request as in the first step now gives 900, which shows that the lower bound is
  // samplesToUse and not the length.
  ArbSetPeriod(s, 0);
  EXPECT_EQ(s.period, 900);
  // Drops the report of the clamp just made; otherwise the check for an empty list below would
  // fail.
  arbtest::TakeErrors();

  // Negative counts are kept (runs then send nothing); the period follows
  // only upwards.
  ArbSetSamplesToUse(s, -3);
  EXPECT_EQ(s.samplesToUse, -3);
  EXPECT_EQ(s.period, 900);
  EXPECT_TRUE(arbtest::TakeErrors().isEmpty());
  EXPECT_EQ(BuildArbRun(s, ArbSettings{}).action, ArbRun::Nothing);

  // Using more than the period raises the period with a report.
  ArbSetSamplesToUse(s, 900);
  ArbSetPeriod(s, 900);
  // The offset must be back at 0 before the next call. At 100 the request for 1000 would be cut to
  // 900, which does not exceed the period, and nothing would be raised or reported.
  ArbSetSampleOffset(s, 0);
  ArbSetSamplesToUse(s, 1000);
  EXPECT_EQ(s.period, 1000);
  EXPECT_EQ(arbtest::TakeErrors(), QStringList{Clamped("Arb period clamped")});
}

// Each setting is first moved off its default, so a preset that skipped one would be noticed. With
// a waveform loaded, the preset logs exactly one period clamp on its way to the unloaded state.
TEST_F(ArbStateSetters, PresetReportsThePeriodOfALoadedWaveformThenUnloads) {
  ArbState s = Loaded(10);
  ArbSettings t;
  t.triggerType = 1;
  t.autoScale = false;
  t.referenceScale = 5;
  t.outputSignalAverage = false;
  s.sampleRate = 1e6;
  ArbPreset(t, s);
  EXPECT_EQ(arbtest::TakeErrors(), QStringList{Clamped("Arb period clamped")});
  EXPECT_FALSE(s.loaded);
  EXPECT_EQ(s.sampleRate, 50e6);
  EXPECT_EQ(s.length + s.period + s.offset + s.samplesToUse, 0);
  EXPECT_FALSE(t.IsTriggered());
  EXPECT_TRUE(t.autoScale && t.outputSignalAverage);
  EXPECT_EQ(t.referenceScale, 100.0);
}

// -------------------------------------------------------------- loading

using ArbStateCsv = ArbStateTest;

// The text mixes what the parser must tolerate: a byte order mark, CRLF and LF endings, spaces and
// tabs around numbers, a third field and blank lines at the end.
TEST_F(ArbStateCsv, LoadsPairsAndIgnoresFurtherFields) {
  TempFiles tmp;
  ArbState s;
  // Differs from the 50e6 default, so a loader that reset the rate would be caught.
  s.sampleRate = 2e6;
  // The literal is split after the byte order mark because a hex escape takes in every hex digit
  // that follows, and the "1" would become part of it.
  const ArbLoadResult r =
      LoadArbCSV(s, tmp.Write("w.csv", "\xEF\xBB\xBF" "1, 2,3\r\n-0.5 ,\t0.25\n 1e-3,-2E2\n\n\n"));
  ASSERT_TRUE(r.ok) << r.error.text.toStdString();
  EXPECT_EQ(arbtest::ToStd(s.Samples()), (std::vector<c32>{{1, 2}, {-0.5f, 0.25f}, {1e-3f, -200}}));
  EXPECT_TRUE(s.loaded);
  EXPECT_EQ(s.name, "w.csv");
  EXPECT_EQ(s.length, 3);
  EXPECT_EQ(s.period, 3);
  EXPECT_EQ(s.samplesToUse, 3);
  EXPECT_EQ(s.offset, 0);
  EXPECT_EQ(s.sampleRate, 2e6);  // the rate is the page's
}

// Parsing has to finish before the state is touched: one bad line anywhere leaves samples, name,
// length and period as they were.
TEST_F(ArbStateCsv, BadOrEmptyFilesNameTheLineAndKeepThePreviousWaveform) {
  TempFiles tmp;
  struct Case {
    const char* content;
    const char* text;
  };
  // Blank lines are accepted only at the end; one between samples is an error with its own line
  // number. 1e39 is a valid double but exceeds the range of float (about 3.4e38), so it is refused
  // like nan.
  const Case cases[] = {
      {"", "The file holds no samples."},
      {"\n\n", "The file holds no samples."},
      {"0.5\n1,2\n", "Line 1 of the file is not an I,Q pair of numbers."},
      {"I,Q\n1,2\n", "Line 1 of the file is not an I,Q pair of numbers."},
      {"1,2\n3,4\n5,x\n7,8\n", "Line 3 of the file is not an I,Q pair of numbers."},
      {"1,2\n3,\n", "Line 2 of the file is not an I,Q pair of numbers."},
      {"1,2\n\n3,4\n", "Line 2 of the file is not an I,Q pair of numbers."},
      {"1,2\n3,nan\n", "Line 2 of the file is not an I,Q pair of numbers."},
      {"1,2\n3,1e39\n", "Line 2 of the file is not an I,Q pair of numbers."},
  };
  for (const Case& c : cases) {
    ArbState s = Loaded(7);
    // A successful load sets the period to the length, so 20 against a length of 7 reveals a
    // loader that resets it before failing.
    ArbSetPeriod(s, 20);
    const auto before = s.iq;
    const ArbLoadResult r = LoadArbCSV(s, tmp.Write("bad.csv", c.content));
    EXPECT_FALSE(r.ok) << c.content;
    EXPECT_EQ(r.error.title, "Error");
    EXPECT_EQ(r.error.text, c.text) << c.content;
    EXPECT_EQ(s.iq, before);
    EXPECT_EQ(s.name, "Custom");
    EXPECT_EQ(s.length, 7);
    EXPECT_EQ(s.period, 20);
  }
}

using ArbStateFiles = ArbStateTest;

TEST_F(ArbStateFiles, RawBinaryFilesLoadWhole) {
  TempFiles tmp;
  ArbState s;
  // 16-bit: value / 32768; a trailing partial sample is never read.
  ASSERT_TRUE(LoadArbBinary16sc(s, tmp.Write("a.iq", Bytes().I16(-32768).I16(16384).I16(32767).I16(-1).U8(7).b)).ok);
  // Full scale is asymmetric: -32768 gives exactly -1, but 32767 stays just below 1. Dividing by a
  // power of two is exact in float, so plain equality works. The nine bytes hold two 4-byte
  // samples and one spare byte.
  EXPECT_EQ(arbtest::ToStd(s.Samples()), (std::vector<c32>{{-1.0f, 0.5f}, {32767.0f / 32768.0f, -1.0f / 32768.0f}}));
  EXPECT_EQ(s.name, "a.iq");
  EXPECT_EQ(s.length, 2);

  ASSERT_TRUE(LoadArbBinary32fc(s, tmp.Write("b.bin", Bytes().F32(0.25f).F32(-3.0f).F32(1e-6f).F32(0).b)).ok);
  EXPECT_EQ(arbtest::ToStd(s.Samples()), (std::vector<c32>{{0.25f, -3.0f}, {1e-6f, 0}}));
  EXPECT_EQ(s.name, "b.bin");

  // An empty file changes nothing, without a message.
  const ArbLoadResult r = LoadArbBinary16sc(s, tmp.Write("empty.iq", ""));
  // A load can fail with an empty error text, so callers must go by ok and not by the text.
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.text.isEmpty());
  EXPECT_EQ(s.name, "b.bin");
}

// Items 0 and 5 select no loader and leave the state unloaded. Item 3 reads the file as 32-bit
// floats and item 2 as 16-bit integers, so the resulting length tells which loader ran.
TEST_F(ArbStateFiles, LoadBoxItemsChooseTheLoader) {
  TempFiles tmp;
  const QString path = tmp.Write("f.bin", Bytes().F32(0.5f).F32(0.25f).b);
  ArbState s;
  EXPECT_FALSE(LoadArbFile(s, 0, path).ok);
  EXPECT_FALSE(LoadArbFile(s, 5, path).ok);
  EXPECT_FALSE(s.loaded);
  ASSERT_TRUE(LoadArbFile(s, 3, path).ok);
  EXPECT_EQ(arbtest::ToStd(s.Samples()), (std::vector<c32>{{0.5f, 0.25f}}));
  ASSERT_TRUE(LoadArbFile(s, 2, path).ok);  // the same 8 bytes as two 16-bit samples
  EXPECT_EQ(s.length, 2);
}

// The limit must be decided from the file size alone. The time bound stands in for this, since
// reading 800 MB first would normally take longer, and the loaded waveform has to survive.
TEST_F(ArbStateFiles, MoreThanTheLimitIsRefusedBeforeAnythingIsRead) {
  TempFiles tmp;
  // A sparse file of 200,000,001 16-bit samples: 800 MB that take no disk.
  const QString path = tmp.Sparse(QStringLiteral("huge.iq"), (kMaxArbSamples + 1) * 4);
  ASSERT_FALSE(path.isEmpty());
  ArbState s = Loaded(3);
  QElapsedTimer t;
  t.start();
  const ArbLoadResult r = LoadArbBinary16sc(s, path);
  EXPECT_LT(t.elapsed(), 2000);
  EXPECT_FALSE(r.ok);
  // %L1 groups the digits by the default locale, so the expected text is built with the same call
  // instead of being spelled out.
  EXPECT_EQ(r.error.text, QStringLiteral("The file holds more than %L1 samples, more than can be loaded.")
                              .arg(kMaxArbSamples));
  EXPECT_EQ(s.length, 3);
}

// Opening a FIFO for reading normally waits for a writer, so each loader has to refuse it without
// such a wait. The 18 loads, six loaders on three paths, share the five seconds.
TEST_F(ArbStateFiles, PathsThatAreNoRegularFileFailWithoutBlocking) {
  TempFiles tmp;
  const QString fifo = tmp.Fifo(QStringLiteral("pipe"));
  ASSERT_FALSE(fifo.isEmpty());
  using Loader = ArbLoadResult (*)(ArbState&, const QString&);
  const Loader loaders[] = {LoadArbCSV, LoadArbBinary16sc, LoadArbBinary32fc, LoadArbWav, LoadArbMidasBlue,
                            LoadArbSequence};
  QElapsedTimer t;
  t.start();
  for (Loader load : loaders) {
    for (const QString& path : {fifo, tmp.Dir(), tmp.Path(QStringLiteral("missing"))}) {
      // Built anew for each load, so every failure is checked against an intact waveform. This
      // holds for LoadArbSequence too: a path it cannot open keeps the state, unlike a file it
      // opens and then refuses.
      ArbState s = Loaded(4);
      EXPECT_FALSE(load(s, path).ok);
      EXPECT_EQ(s.length, 4);
    }
  }
  EXPECT_LT(t.elapsed(), 5000);
}

TEST_F(ArbStateFiles, UploadsAreNamedCustomAndReplaceASequence) {
  TempFiles tmp;
  ArbState s;
  const QString seq =
      tmp.Write("s.seq", Bytes().Text("PSEQ").U32(1).U32(161).Str("c").F32(1).F32(0).I32(10).U32(162).Str("f").F64(1e9).b);
  ASSERT_TRUE(LoadArbSequence(s, seq).ok);
  EXPECT_TRUE(s.HoldsSequence());
  EXPECT_EQ(s.name, "s.seq");
  EXPECT_EQ(s.length, 10);
  EXPECT_EQ(s.samplesToUse, 10);
  // A sequence keeps no expanded samples in the state: the length of 10 comes from the count in
  // the file, and BuildArbRun produces the samples later.
  EXPECT_EQ(s.Samples().Size(), 0);

  ASSERT_TRUE(LoadArbIQ(s, {{0.5f, 0.5f}}).ok);
  EXPECT_FALSE(s.HoldsSequence());
  EXPECT_EQ(s.name, "Custom");
  EXPECT_EQ(s.length, 1);

  // A single NaN component refuses the whole upload. The earlier waveform stays, in contrast to
  // the refused sequence below.
  const ArbLoadResult bad = LoadArbIQ(s, {{0.5f, std::nanf("")}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error.text, "Invalid sample value");
  EXPECT_EQ(arbtest::ToStd(s.Samples()), (std::vector<c32>{{0.5f, 0.5f}}));

  // A sequence file that opens but is refused leaves the state unloaded.
  const ArbLoadResult refused = LoadArbSequence(s, tmp.Write("bad.seq", "NOPE1234"));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error.title, "Invalid File");
  EXPECT_FALSE(s.loaded);
}

// Copies must behave as independent values, so that a run can go on with the waveform it was
// started with while the page loads another one or is reset.
TEST_F(ArbStateFiles, ACopyIsUntouchedByLaterLoads) {
  ArbState page = Loaded(5);
  const ArbState run = page;
  ASSERT_TRUE(LoadArbIQ(page, {{1, 1}}).ok);
  EXPECT_EQ(run.length, 5);
  ASSERT_EQ(run.Samples().Size(), 5);
  // Exact comparison holds because multiplying 0.001f by 4 changes only the exponent.
  EXPECT_EQ(run.Samples()[4], c32(0.004f, -0.004f));
  page.Reset();
  EXPECT_EQ(run.Samples().Size(), 5);
}

// ------------------------------------------------------------------ runs

using ArbStateRun = ArbStateTest;

// The two outcomes are distinct: NotLoaded when there is no waveform at all, Nothing when one is
// loaded but an offset equal to its length leaves 0 samples to use.
TEST_F(ArbStateRun, NothingToPlay) {
  ArbState s;
  EXPECT_EQ(BuildArbRun(s, ArbSettings{}).action, ArbRun::NotLoaded);
  s = Loaded(10);
  ArbSetSampleOffset(s, 10);
  EXPECT_EQ(BuildArbRun(s, ArbSettings{}).action, ArbRun::Nothing);
}

// Covers the order of work in BuildArbRun: cut to samples 10 to 29, scale by the peak of that
// stretch, then pad to the period. If the peak were taken before the cut, the 0.9 at index 50
// would give a factor of about 1.11 instead of 4.
TEST_F(ArbStateRun, CutScalePadAndLevel) {
  ArbState s;
  std::vector<c32> v(100, c32(0, 0));
  v[10] = c32(0.25f, -0.125f);
  v[11] = c32(-0.0625f, 0.1f);
  v[50] = c32(0.9f, 0.9f);  // outside the used stretch
  ASSERT_TRUE(LoadArbIQ(s, v).ok);
  ArbSetSampleOffset(s, 10);
  ArbSetSamplesToUse(s, 20);
  ArbSetPeriod(s, 30);
  ArbSettings t;
  t.triggerType = 1;

  const ArbRun run = BuildArbRun(s, t);
  ASSERT_EQ(run.action, ArbRun::Pattern);
  EXPECT_EQ(run.playback, FinishedWaveform::Playback::Triggered);
  EXPECT_EQ(run.sampleRate, 50e6);
  ASSERT_EQ(run.samples.Size(), 30);
  // Largest component 0.25: everything times 4.
  EXPECT_EQ(run.samples[0], c32(1.0f, -0.5f));
  EXPECT_EQ(run.samples[1], c32(-0.25f, 0.4f));
  // Indexes 2 to 19 are zeros from the waveform, 20 to 29 are padding up to the period of 30.
  for (int k = 2; k < 30; ++k) EXPECT_EQ(run.samples[k], c32(0, 0)) << k;
  // The sum of squares is 1.4725, and over 20 samples the level is about -11.33 dB. Counting the
  // padding as well would give about -13.09 dB.
  const double p = (1.0 + 0.25 + 0.0625 + 0.16) / 20.0;  // over the 20 used samples only
  EXPECT_NEAR(run.ReferenceLevel(), 10 * std::log10(p), 1e-5);

  // Without averaging the level is fixed at 0, whatever the samples hold.
  t.outputSignalAverage = false;
  EXPECT_EQ(BuildArbRun(s, t).ReferenceLevel(), 0.0);

  // A fixed scale of 50 %.
  t.autoScale = false;
  t.referenceScale = 50;
  EXPECT_EQ(BuildArbRun(s, t).samples[0], c32(0.125f, -0.0625f));

  // Used beyond the period: no padding, nothing cut.
  ArbSetSamplesToUse(s, 90);
  // At offset 10, a count of 90 reaches the end of the waveform and pulls the period up from 30 to
  // 90. The request for 0 is then clamped to 90 again. Both clamps are reported, and the next line
  // discards the reports.
  ArbSetPeriod(s, 0);
  arbtest::TakeErrors();
  EXPECT_EQ(BuildArbRun(s, t).samples.Size(), 90);
}

TEST_F(ArbStateRun, HundredPercentAndSilenceAreLeftAlone) {
  ArbState s;
  // Components beyond full scale and a tiny one: at 100 percent they must come through bit for
  // bit, neither clipped nor rounded.
  const std::vector<c32> odd{{1.7f, -3.3f}, {1e-30f, 0.1f}};
  ASSERT_TRUE(LoadArbIQ(s, odd).ok);
  ArbSettings t;
  t.autoScale = false;
  const ArbRun run = BuildArbRun(s, t);
  ASSERT_EQ(run.samples.Size(), 2);
  EXPECT_EQ(std::memcmp(run.samples.ptr(), odd.data(), sizeof(c32) * 2), 0);

  // The peak of silence is 0, so auto-scaling has no usable factor and must leave the zeros alone
  // instead of producing infinities or NaN. The logarithm of zero power is avoided likewise.
  ASSERT_TRUE(LoadArbIQ(s, std::vector<c32>(8, c32(0, 0))).ok);
  t.autoScale = true;
  const ArbRun silent = BuildArbRun(s, t);
  EXPECT_EQ(arbtest::ToStd(silent.samples), std::vector<c32>(8, c32(0, 0)));
  EXPECT_EQ(silent.ReferenceLevel(), 0.0);  // no power: the level stays as set
}

// A sequence becomes a single pattern when one frequency can hold for all of it, and otherwise a
// list of steps that alternate between frequency changes and submitted pieces.
TEST_F(ArbStateRun, SequencesPlayAsOnePatternOrInPasses) {
  TempFiles tmp;
  const Bytes header = Bytes().Text("PSEQ").U32(1);
  ArbState s;
  ArbSetSampleRate(s, 12500);  // 125-sample pieces

  // One change after the samples: set once, before the whole pattern.
  Bytes one = header;
  // The two floats are a constant I/Q value and the integer is its repeat count: 300 samples of
  // (0.5, 0), which auto-scaling doubles to (1, 0).
  one.U32(161).Str("c").F32(0.5f).F32(0).I32(300).U32(162).Str("f").F64(2e9);
  ASSERT_TRUE(LoadArbSequence(s, tmp.Write("one.seq", one.b)).ok);
  ArbRun run = BuildArbRun(s, ArbSettings{});
  ASSERT_EQ(run.action, ArbRun::SequencePattern);
  ASSERT_TRUE(run.leadFrequency.has_value());
  EXPECT_EQ(*run.leadFrequency, 2e9);
  EXPECT_EQ(arbtest::ToStd(run.samples), std::vector<c32>(300, c32(1.0f, 0)));  // auto-scaled
  EXPECT_NEAR(run.ReferenceLevel(), 0.0, 1e-9);

  // Two changes: passes with the hops in place.
  Bytes two = header;
  two.U32(162).Str("a").F64(1e9).U32(161).Str("c").F32(0.5f).F32(0.5f).I32(300).U32(162).Str("b").F64(3e9);
  two.U32(161).Str("d").F32(0.25f).F32(0).I32(10);
  ASSERT_TRUE(LoadArbSequence(s, tmp.Write("two.seq", two.b)).ok);
  run = BuildArbRun(s, ArbSettings{});
  ASSERT_EQ(run.action, ArbRun::SequencePasses);
  EXPECT_FALSE(run.leadFrequency.has_value());
  ASSERT_EQ(run.samples.Size(), 310);
  // One scale factor serves the whole sequence: the peak of 0.5 doubles both parts, so (0.5, 0.5)
  // becomes (1, 1) and (0.25, 0) becomes (0.5, 0), and their relative strength is kept.
  EXPECT_EQ(run.samples[0], c32(1, 1));
  EXPECT_EQ(run.samples[309], c32(0.5f, 0));
  std::vector<std::pair<int, int>> submits;
  std::vector<double> hops;
  for (const auto& step : run.pass) {
    if (step.kind == ArbSequenceStep::Submit) {
      submits.emplace_back(step.start, step.count);
    } else {
      hops.push_back(step.frequency);
      // The start of a hop is the index of the sample it comes before. The frequency was pushed
      // just above, so a size of 1 means the first hop.
      EXPECT_EQ(step.start, hops.size() == 1 ? 0 : 300);
    }
  }
  EXPECT_EQ(hops, (std::vector<double>{1e9, 3e9}));
  // A piece never spans a hop: 300 samples split into 125, 125 and 50, and the 10 after the second
  // hop start a piece of their own, although they would have fitted into the third.
  EXPECT_EQ(submits, (std::vector<std::pair<int, int>>{{0, 125}, {125, 125}, {250, 50}, {300, 10}}));
}

// ------------------------------------------ files of independent writers

// Expected cut, auto-scale, padding and level, computed by python3 from the
// file itself (stdlib only).
const char* kPythonWavTruth = R"PY(
import json, math, struct, sys, wave
path, offset, use, period = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
w = wave.open(path, 'rb')
assert w.getnchannels() == 2 and w.getsampwidth() == 2
raw = w.readframes(w.getnframes())
v = struct.unpack('<%dh' % (len(raw) // 2), raw)
iq = [x / 32768.0 for x in v][2 * offset: 2 * (offset + use)]
peak = max(abs(x) for x in iq)
scaled = [x / peak for x in iq]
p = sum(scaled[2 * k] ** 2 + scaled[2 * k + 1] ** 2 for k in range(use)) / use
scaled += [0.0] * (2 * (period - use))
print(json.dumps({'frames': w.getnframes(), 'samples': scaled, 'level': 10 * math.log10(p)}))
)PY";

void ExpectRunMatches(const ArbRun& run, const QJsonObject& truth) {
  const QJsonArray want = truth["samples"].toArray();
  ASSERT_EQ(run.samples.Size() * 2, want.size());
  for (int k = 0; k < want.size(); ++k) {
    const c32 s = run.samples[k / 2];
    EXPECT_NEAR(k % 2 == 0 ? s.real() : s.imag(), want[k].toDouble(), 2e-7) << k;
  }
  EXPECT_NEAR(run.ReferenceLevel(), truth["level"].toDouble(), 1e-5);
}

TEST_F(ArbStateFiles, WavMadeBySox) {
  const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
  const QString python = arbtest::FindPython();
  if (sox.isEmpty() || python.isEmpty()) GTEST_SKIP() << "sox or python3 not found";
  TempFiles tmp;
  // A raw stereo ramp of known 16-bit values, made a WAV file by sox.
  Bytes raw;
  constexpr int kFrames = 400;
  for (int k = 0; k < kFrames; ++k) raw.I16(k * 61 - 12000).I16(9000 - k * 37);
  const QString rawPath = tmp.Write("in.raw", raw.b);
  const QString wavPath = tmp.Path(QString::fromUtf8("t\u00f6ne.wav"));
  QProcess p;
  p.start(sox, {"-t", "raw", "-r", "48000", "-e", "signed-integer", "-b", "16", "-c", "2", "-L", rawPath, wavPath});
  // The exit code means something only once the process has finished, so the wait is tested first.
  ASSERT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();

  ArbState s;
  const ArbLoadResult r = LoadArbWav(s, wavPath);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(s.name, QString::fromUtf8("t\u00f6ne.wav"));
  EXPECT_EQ(s.length, kFrames);
  EXPECT_EQ(s.sampleRate, 50e6);  // the file's own rate is not taken
  ArbSetSampleOffset(s, 37);
  ArbSetSamplesToUse(s, 250);
  ArbSetPeriod(s, 300);

  QString err;
  const QByteArray json = arbtest::RunPython(python, kPythonWavTruth, {wavPath, "37", "250", "300"}, &err);
  ASSERT_FALSE(json.isNull()) << err.toStdString();
  const QJsonObject truth = QJsonDocument::fromJson(json).object();
  EXPECT_EQ(truth["frames"].toInt(), kFrames);
  ExpectRunMatches(BuildArbRun(s, ArbSettings{}), truth);

  // The same samples as 32-bit float, converted by sox.
  const QString floatPath = tmp.Path(QStringLiteral("float.wav"));
  p.start(sox, {wavPath, "-e", "floating-point", "-b", "32", floatPath});
  ASSERT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
  ArbState f;
  ASSERT_TRUE(LoadArbWav(f, floatPath).ok);
  // A 16-bit value divided by 32768 fits a float exactly, so both files must give identical
  // samples. The offset and count set on s do not matter here, as Samples() returns the whole
  // waveform.
  EXPECT_EQ(arbtest::ToStd(f.Samples()), arbtest::ToStd(s.Samples()));
}

// A BLUE type-1000 file written from the published header layout.
const char* kPythonBlue = R"PY(
import json, math, struct, sys
path, fmt, rate, n = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
h = bytearray(512)
h[0:4] = b'BLUE'; h[4:8] = b'EEEI'; h[8:12] = b'EEEI'
struct.pack_into('<i', h, 12, 0)
size = 4 if fmt == 'I' else 8
struct.pack_into('<dd', h, 32, 512.0, float(n * size))
struct.pack_into('<i', h, 48, 1000)
h[52:54] = b'C' + fmt.encode()
struct.pack_into('<d', h, 256 + 8, 1.0 / rate)
if fmt == 'I':
    vals = [((k * 977) % 20001) - 10000 for k in range(2 * n)]
    data = struct.pack('<%dh' % (2 * n), *vals); iq = [v / 32767.0 for v in vals]
else:
    vals = [math.sin(0.01 * k) * 0.3 for k in range(2 * n)]
    data = struct.pack('<%df' % (2 * n), *vals); iq = list(struct.unpack('<%df' % (2 * n), data))
open(path, 'wb').write(bytes(h) + data)
if n == 0:
    print('{}'); raise SystemExit(0)
peak = max(abs(x) for x in iq)
scaled = [x / peak for x in iq]
p = sum(scaled[2 * k] ** 2 + scaled[2 * k + 1] ** 2 for k in range(n)) / n
print(json.dumps({'samples': scaled, 'level': 10 * math.log10(p)}))
)PY";

// Here the rate does come from the file, unlike with WAV: the header stores the time step 1 /
// rate, and the loader has to invert it. The rate is therefore compared with a few units of
// rounding allowed.
TEST_F(ArbStateFiles, MidasBlueWrittenByPython) {
  const QString python = arbtest::FindPython();
  if (python.isEmpty()) GTEST_SKIP() << "python3 not found";
  TempFiles tmp;
  struct Case {
    const char* format;
    const char* rate;
    double expectedRate;
  };
  const Case cases[] = {{"F", "2000000", 2e6}, {"I", "20000", 20000}};
  for (const Case& c : cases) {
    // A non-ASCII name: the path reaches the C library in the file-system
    // encoding.
    const QString path = tmp.Path(QString::fromUtf8("bl\u00fce_%1.tmp").arg(c.format));
    QString err;
    const QByteArray json = arbtest::RunPython(python, kPythonBlue, {path, c.format, c.rate, "500"}, &err);
    ASSERT_FALSE(json.isNull()) << err.toStdString();
    ArbState s;
    const ArbLoadResult r = LoadArbMidasBlue(s, path);
    ASSERT_TRUE(r.ok) << c.format << " " << r.error.text.toStdString();
    EXPECT_EQ(s.name, FileNameOf(path));
    EXPECT_DOUBLE_EQ(s.sampleRate, c.expectedRate);
    EXPECT_EQ(s.length, 500);
    // Failures inside the helper name only the sample index; the trace adds which format was being
    // checked.
    SCOPED_TRACE(c.format);
    ExpectRunMatches(BuildArbRun(s, ArbSettings{}), QJsonDocument::fromJson(json).object());
  }
}

// The accepted rates match those of ArbSetSampleRate, but a file outside them is refused, not
// clamped: 12499 fails although it is only 1 below the limit.
TEST_F(ArbStateFiles, MidasBlueRefusals) {
  const QString python = arbtest::FindPython();
  if (python.isEmpty()) GTEST_SKIP() << "python3 not found";
  TempFiles tmp;
  struct Case {
    const char* rate;
    const char* n;
    const char* text;
  };
  const Case cases[] = {
      {"60000000", "10", "Invalid sample rate"},
      {"12499", "10", "Invalid sample rate"},
      {"1000000", "0", "Invalid sample count"},
  };
  for (const Case& c : cases) {
    const QString path = tmp.Path(QStringLiteral("x.tmp"));
    QString err;
    // With a count of 0 the script writes the bare header and prints an empty object, so its
    // output is still not null and the test goes on to the loader.
    ASSERT_FALSE(arbtest::RunPython(python, kPythonBlue, {path, "F", c.rate, c.n}, &err).isNull())
        << err.toStdString();
    // The two samples and the 50e6 default must both survive, so header values may be stored only
    // after all the checks have passed.
    ArbState s = Loaded(2);
    const ArbLoadResult r = LoadArbMidasBlue(s, path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.title, "Error");
    EXPECT_EQ(r.error.text, c.text) << c.rate << " " << c.n;
    EXPECT_EQ(s.length, 2);
    EXPECT_EQ(s.sampleRate, 50e6);
  }
  ArbState s;
  EXPECT_EQ(LoadArbMidasBlue(s, tmp.Write("n.tmp", "not blue")).error.text, "Unable to open Midas Blue file");
}

}  // namespace
