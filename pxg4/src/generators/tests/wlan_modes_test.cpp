// The settings record of the three WLAN OFDM pages: setter rules, the byte
// limit per MCS and guard interval (against the standard's timing written out
// here), the payload built from the bit source, and the finished pattern.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dsp/prbs.h"
#include "generators/wlan_modes.h"

namespace wlan_modes_test {

// Non-finite inputs for the setters. NaN compares false with every limit, so a plain range clamp
// could let it through. The cases below therefore expect Refused with the old value kept, also for
// infinities, which a clamp would otherwise turn into a limit.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Writes the bits as '0' and '1' in index order, so expected payloads can be built with string
// joins and substr and a mismatch prints readably. An empty vector gives an empty string.
std::string Bits(const BitVector& v) {
  std::string s;
  for (int i = 0; i < v.Size(); ++i) s.push_back(static_cast<char>('0' + v[i]));
  return s;
}

const char* Name(WLANFormat f) { return WLANTraits(f).name; }

// The rows hold what may differ between the three pages. Everything checked with a literal in the
// loop body must be the same for all of them, including fields a page offers no setter for, such
// as the group ID on HT.
TEST(WLANRecord, PresetsDifferOnlyInTheirData) {
  struct Row {
    WLANFormat format;
    int mcs;
    const char* group;
    PXGMode mode;
  };
  // Each preset starts at the highest MCS its page accepts: the setter cases below clamp non-HT at
  // 7, refuse 8 on HT and refuse 9 on VHT.
  for (const Row& r : {Row{WLANFormat::NonHT, 7, "WLAN_NonHT", PXG_MODE_WLAN_NON_HT},
                       Row{WLANFormat::HT, 7, "WLAN_HT", PXG_MODE_WLAN_HT},
                       Row{WLANFormat::VHT, 8, "WLAN_VHT", PXG_MODE_WLAN_VHT}}) {
    SCOPED_TRACE(Name(r.format));
    const WLANPageSettings s = WLANPagePreset(r.format);
    EXPECT_EQ(s.mcs, r.mcs);
    EXPECT_STREQ(WLANTraits(r.format).presetGroup, r.group);
    EXPECT_EQ(WLANTraits(r.format).mode, r.mode);
    EXPECT_EQ(s.triggerMode, TriggerContinuous);
    EXPECT_EQ(s.idleInterval, 0.001);
    EXPECT_EQ(s.bandwidth, WLAN_BW_20MHZ);
    EXPECT_EQ(s.guardInterval, GUARD_INTERVAL_LONG);
    EXPECT_EQ(s.sampleRate, 20e6);
    EXPECT_TRUE(s.interleave);
    EXPECT_TRUE(s.scramble);
    EXPECT_EQ(s.scramblerInit, 93);
    EXPECT_EQ(s.groupId, 63);
    EXPECT_EQ(s.partialAid, 275);
    EXPECT_EQ(s.windowLength, 16);
    EXPECT_EQ(s.dataSource, 7);
    EXPECT_EQ(s.dataSeed, 1);
    EXPECT_EQ(s.bytes, 64);
    EXPECT_EQ(s.customBits, QStringLiteral("0000"));
  }
  // 54 Mb/s is RATE 12: 64-QAM at 3/4.
  const WLANPageSettings a = WLANPagePreset(WLANFormat::NonHT);
  // On the non-HT page the MCS is an index into the rates, not the RATE code itself: index 7 gives
  // code 12 here, and index 0 gives 11 in the setter cases. Code 12 is the standard's R1 to R4 =
  // 0011 read with R1 as the least significant bit.
  EXPECT_EQ(WLANRateCode(a), 12);
  // 48 data subcarriers x 6 bits x 3/4 = 216 data bits per symbol.
  EXPECT_EQ(WLANMCSRow(a).NDBPS, 216);
}

// One setter call on a preset record and what it must leave.
struct SetterCase {
  const char* what;
  WLANFormat format;
  // Runs one setter on the record. The second argument receives the note; rows that leave it
  // unnamed call setters without a note argument.
  std::function<SetOutcome(WLANPageSettings&, QString*)> call;
  SetOutcome outcome;
  // Checks the record after the call. For a refused value this means the preset's value is still
  // there, and for a clamped one that the limit was stored.
  std::function<bool(const WLANPageSettings&)> holds;
  // Whether the setter must leave a text in the note. Rows that omit it expect an empty note, so
  // an unexpected message fails them too.
  bool noted = false;
};

// Outcome and note are independent: a clamp can be silent (window 17) or noted (HT bytes 70000),
// and a stored value can still carry a note (scrambler 128, which is 0 mod 128 while scrambling is
// on).
TEST(WLANRecord, SettersClampRefuseAndNote) {
  using F = WLANFormat;
  using O = SetOutcome;
  // The sample rate and the subcarrier spacing are one stored value, rate = 64 x spacing: 250 kHz
  // stores 16 MHz, while 1 kHz would give 64 kHz and ends at the 5 MHz floor. Negative seeds count
  // as clamped and become their absolute value, -5 to 5; INT_MIN has no positive counterpart in an
  // int, so it must end at INT_MAX. HT bytes are bounded by the current MCS and guard interval,
  // hence the comparison with WLANMaxBytes instead of a fixed number.
  const std::vector<SetterCase> cases = {
      {"sample rate 1 MHz", F::NonHT, [](auto& s, auto*) { return SetWLANSampleRate(s, 1e6); }, O::Clamped,
       [](auto& s) { return s.sampleRate == 5e6 && s.sampleRate / 64 == 78125.0; }},
      {"sample rate 30 MHz", F::HT, [](auto& s, auto*) { return SetWLANSampleRate(s, 3e7); }, O::Clamped,
       [](auto& s) { return s.sampleRate == 25e6 && s.sampleRate / 64 == 390625.0; }},
      {"spacing 250 kHz", F::VHT, [](auto& s, auto*) { return SetWLANSubcarrierSpacing(s, 250000); }, O::Stored,
       [](auto& s) { return s.sampleRate == 16e6; }},
      {"spacing 1 kHz", F::NonHT, [](auto& s, auto*) { return SetWLANSubcarrierSpacing(s, 1000); }, O::Clamped,
       [](auto& s) { return s.sampleRate == 5e6; }},
      {"sample rate NaN", F::NonHT, [](auto& s, auto*) { return SetWLANSampleRate(s, kNaN); }, O::Refused,
       [](auto& s) { return s.sampleRate == 20e6; }},
      {"sample rate inf", F::HT, [](auto& s, auto*) { return SetWLANSampleRate(s, kInf); }, O::Refused,
       [](auto& s) { return s.sampleRate == 20e6; }},
      {"spacing -inf", F::VHT, [](auto& s, auto*) { return SetWLANSubcarrierSpacing(s, -kInf); }, O::Refused,
       [](auto& s) { return s.sampleRate == 20e6; }},
      {"idle NaN", F::NonHT, [](auto& s, auto*) { return SetWLANIdleInterval(s, kNaN); }, O::Refused,
       [](auto& s) { return s.idleInterval == 0.001; }},
      {"idle inf", F::VHT, [](auto& s, auto*) { return SetWLANIdleInterval(s, kInf); }, O::Refused,
       [](auto& s) { return s.idleInterval == 0.001; }},
      {"idle -1 s", F::NonHT, [](auto& s, auto*) { return SetWLANIdleInterval(s, -1); }, O::Clamped,
       [](auto& s) { return s.idleInterval == 0.0 && WLANIdleSamples(s) == 0; }},
      {"idle 5 s", F::HT, [](auto& s, auto*) { return SetWLANIdleInterval(s, 5); }, O::Clamped,
       [](auto& s) { return s.idleInterval == 0.1; }},
      {"window 17", F::NonHT, [](auto& s, auto*) { return SetWLANWindowLength(s, 17); }, O::Clamped,
       [](auto& s) { return s.windowLength == 16; }},
      {"window -3", F::VHT, [](auto& s, auto*) { return SetWLANWindowLength(s, -3); }, O::Clamped,
       [](auto& s) { return s.windowLength == 0; }},
      {"non-HT bytes 0", F::NonHT, [](auto& s, auto* n) { return SetWLANDataLength(s, 0, n); }, O::Clamped,
       [](auto& s) { return s.bytes == 1; }},
      {"non-HT bytes 70000", F::NonHT, [](auto& s, auto* n) { return SetWLANDataLength(s, 70000, n); },
       O::Clamped, [](auto& s) { return s.bytes == 4095; }},
      {"HT bytes -4", F::HT, [](auto& s, auto* n) { return SetWLANDataLength(s, -4, n); }, O::Clamped,
       [](auto& s) { return s.bytes == 0; }},
      {"non-HT MCS 9", F::NonHT, [](auto& s, auto* n) { return SetWLANMCS(s, 9, n); }, O::Clamped,
       [](auto& s) { return s.mcs == 7 && WLANRateCode(s) == 12; }},
      {"non-HT MCS -2", F::NonHT, [](auto& s, auto* n) { return SetWLANMCS(s, -2, n); }, O::Clamped,
       [](auto& s) { return s.mcs == 0 && WLANRateCode(s) == 11; }},
      {"HT MCS 8", F::HT, [](auto& s, auto* n) { return SetWLANMCS(s, 8, n); }, O::Refused,
       [](auto& s) { return s.mcs == 7; }},
      {"HT MCS -1", F::HT, [](auto& s, auto* n) { return SetWLANMCS(s, -1, n); }, O::Refused,
       [](auto& s) { return s.mcs == 7; }},
      {"HT MCS 3", F::HT, [](auto& s, auto* n) { return SetWLANMCS(s, 3, n); }, O::Stored,
       [](auto& s) { return s.mcs == 3 && WLANMCSRow(s).modulation == WLAN_MOD_QAM16; }},
      {"VHT MCS 9", F::VHT, [](auto& s, auto* n) { return SetWLANMCS(s, 9, n); }, O::Refused,
       [](auto& s) { return s.mcs == 8; }},
      {"GI 2", F::HT, [](auto& s, auto* n) { return SetWLANGuardInterval(s, 2, n); }, O::Refused,
       [](auto& s) { return s.guardInterval == GUARD_INTERVAL_LONG; }},
      {"GI short", F::VHT, [](auto& s, auto* n) { return SetWLANGuardInterval(s, 0, n); }, O::Stored,
       [](auto& s) { return s.guardInterval == GUARD_INTERVAL_SHORT; }},
      {"trigger 2", F::NonHT, [](auto& s, auto*) { return SetWLANTriggerMode(s, 2); }, O::Refused,
       [](auto& s) { return s.triggerMode == TriggerContinuous; }},
      {"data 8", F::NonHT, [](auto& s, auto* n) { return SetWLANDataSource(s, 8, n); }, O::Refused,
       [](auto& s) { return s.dataSource == 7; }},
      {"seed -5", F::NonHT, [](auto& s, auto* n) { return SetWLANDataSeed(s, -5, n); }, O::Clamped,
       [](auto& s) { return s.dataSeed == 5; }},
      {"seed INT_MIN", F::HT, [](auto& s, auto* n) { return SetWLANDataSeed(s, INT_MIN, n); }, O::Clamped,
       [](auto& s) { return s.dataSeed == INT_MAX; }},
      {"scrambler 300", F::NonHT, [](auto& s, auto* n) { return SetWLANScramblerInit(s, 300, n); }, O::Stored,
       [](auto& s) { return s.scramblerInit == 300; }},
      {"group ID 64", F::VHT, [](auto& s, auto*) { return SetWLANGroupID(s, 64); }, O::Clamped,
       [](auto& s) { return s.groupId == 63; }},
      {"group ID -1", F::VHT, [](auto& s, auto*) { return SetWLANGroupID(s, -1); }, O::Clamped,
       [](auto& s) { return s.groupId == 0; }},
      {"partial AID 600", F::VHT, [](auto& s, auto*) { return SetWLANPartialAid(s, 600); }, O::Clamped,
       [](auto& s) { return s.partialAid == 511; }},
      {"no guard interval on the non-HT page", F::NonHT,
       [](auto& s, auto* n) { return SetWLANGuardInterval(s, 0, n); }, O::Refused,
       [](auto& s) { return s.guardInterval == GUARD_INTERVAL_LONG; }},
      {"no group ID on the HT page", F::HT, [](auto& s, auto*) { return SetWLANGroupID(s, 5); }, O::Refused,
       [](auto& s) { return s.groupId == 63; }},
      {"custom 0110", F::HT, [](auto& s, auto* n) { return SetWLANCustomBits(s, QStringLiteral("0110"), n); },
       O::Stored, [](auto& s) { return s.customBits == QStringLiteral("0110"); }},
      {"custom empty", F::HT, [](auto& s, auto* n) { return SetWLANCustomBits(s, QString(), n); }, O::Stored,
       [](auto& s) { return s.customBits.isEmpty(); }},
      // Refused with a record.
      {"bandwidth 40 MHz", F::HT, [](auto& s, auto* n) { return SetWLANBandwidth(s, 1, n); }, O::Refused,
       [](auto& s) { return s.bandwidth == WLAN_BW_20MHZ; }, true},
      {"bandwidth 40 MHz VHT", F::VHT, [](auto& s, auto* n) { return SetWLANBandwidth(s, 1, n); }, O::Refused,
       [](auto& s) { return s.bandwidth == WLAN_BW_20MHZ; }, true},
      {"seed 0", F::NonHT, [](auto& s, auto* n) { return SetWLANDataSeed(s, 0, n); }, O::Refused,
       [](auto& s) { return s.dataSeed == 1; }, true},
      {"seed 128 with PN7", F::HT, [](auto& s, auto* n) { return SetWLANDataSeed(s, 128, n); }, O::Refused,
       [](auto& s) { return s.dataSeed == 1; }, true},
      {"custom 10x1", F::NonHT, [](auto& s, auto* n) { return SetWLANCustomBits(s, QStringLiteral("10x1"), n); },
       O::Refused, [](auto& s) { return s.customBits == QStringLiteral("0000"); }, true},
      {"custom 1 0", F::VHT, [](auto& s, auto* n) { return SetWLANCustomBits(s, QStringLiteral("1 0"), n); },
       O::Refused, [](auto& s) { return s.customBits == QStringLiteral("0000"); }, true},
      {"HT bytes 70000", F::HT, [](auto& s, auto* n) { return SetWLANDataLength(s, 70000, n); }, O::Clamped,
       [](auto& s) { return s.bytes == WLANMaxBytes(s) && s.bytes < 65535; }, true},
      {"scrambler 128 while scrambling", F::VHT,
       [](auto& s, auto* n) { return SetWLANScramblerInit(s, 128, n); }, O::Stored,
       [](auto& s) { return s.scramblerInit == 128; }, true},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(std::string(Name(c.format)) + ": " + c.what);
    // A fresh preset per case keeps the rows independent of their order, and the refused rows rely
    // on the preset values being in place.
    WLANPageSettings s = WLANPagePreset(c.format);
    QString note;
    EXPECT_EQ(c.call(s, &note), c.outcome);
    EXPECT_TRUE(c.holds(s));
    EXPECT_EQ(!note.isEmpty(), c.noted) << note.toStdString();
  }
}

// Some settings are valid alone and wrong only together, so the note has to come from whichever
// setter completes the bad combination. The order of the calls is what this test is about.
TEST(WLANRecord, SeedsAndScramblerCombinationsAreNotedWhenTheyArise) {
  WLANPageSettings s = WLANPagePreset(WLANFormat::HT);
  QString note;
  // 128 is a fine PN9 seed; switching to PN7 afterwards is noted, and a run
  // refuses to send all-zero data.
  ASSERT_EQ(SetWLANDataSource(s, 9, &note), SetOutcome::Stored);
  // 128 is 2^7: it sets a bit in a nine-bit register but leaves the low seven bits zero, and a PN7
  // register started at zero never leaves zero.
  ASSERT_EQ(SetWLANDataSeed(s, 128, &note), SetOutcome::Stored);
  EXPECT_TRUE(note.isEmpty());
  // The source change is stored and the seed is left as it was. The note only reports the clash,
  // and the build below is what stops it from being sent.
  EXPECT_EQ(SetWLANDataSource(s, 7, &note), SetOutcome::Stored);
  EXPECT_FALSE(note.isEmpty());
  EXPECT_FALSE(BuildWLANPattern(s).refusal.isEmpty());
  // With the custom source only 0 is refused.
  ASSERT_EQ(SetWLANDataSource(s, kWLANCustomData, &note), SetOutcome::Stored);
  // 256 has zero low seven bits just as 128 does, but a custom pattern does not come from a shift
  // register, so the PN check must not apply.
  EXPECT_EQ(SetWLANDataSeed(s, 256, &note), SetOutcome::Stored);
  EXPECT_EQ(SetWLANDataSeed(s, 0, &note), SetOutcome::Refused);
  EXPECT_EQ(s.dataSeed, 256);

  // Scrambler seed 0 (mod 128) is worth a note only while scrambling is on.
  WLANPageSettings n = WLANPagePreset(WLANFormat::NonHT);
  // Scrambling goes off first, so that 256 (0 mod 128) can be stored without a note. Turning it on
  // again then makes the same stored seed worth one.
  SetWLANScrambled(n, false, &note);
  SetWLANScramblerInit(n, 256, &note);
  EXPECT_TRUE(note.isEmpty());
  SetWLANScrambled(n, true, &note);
  EXPECT_FALSE(note.isEmpty());
  SetWLANScramblerInit(n, 300, &note);
  // 300 mod 128 is 44, a usable seed. The note held text from the call before, so this also shows
  // that a setter clears an old note when it has nothing to say.
  EXPECT_TRUE(note.isEmpty());
}

// The most bytes per MCS and guard interval, from the standard's timing: a
// packet of NSYM data symbols has L-LENGTH 3 x (T/4 + NSYM') - 3 with T = 16 us
// (HT) or 20 us (VHT) of fields after the legacy ones and NSYM' = NSYM (long
// GI) or ceil(0.9 NSYM) (short GI); L-LENGTH <= 4095 bounds NSYM, and the
// payload is what NSYM x NDBPS bits hold besides SERVICE and tail.
TEST(WLANRecord, BytesAreLimitedPerMCSAndGuardInterval) {
  // Data bits per symbol at 20 MHz with 52 data subcarriers: MCS 0 is 52 x 1 x 1/2 = 26, MCS 7 is
  // 52 x 6 x 5/6 = 260 and MCS 8 is 52 x 8 x 3/4 = 312. HT uses the first eight entries.
  const int ndbps[9] = {26, 52, 78, 104, 156, 208, 234, 260, 312};
  struct Limit {
    WLANFormat format;
    int gi;
    // Most data symbols a packet may have. L-LENGTH <= 4095 means T/4 + NSYM' <= 1366, so NSYM' is
    // at most 1362 for HT and 1361 for VHT. With the short guard interval ceil(0.9 NSYM) must stay
    // within that: 1362 / 0.9 = 1513.3 gives 1513, and 1361 / 0.9 = 1512.2 gives 1512.
    int nsym;
  };
  for (const Limit& l : {Limit{WLANFormat::HT, GUARD_INTERVAL_LONG, 1362}, Limit{WLANFormat::HT, GUARD_INTERVAL_SHORT, 1513},
                         Limit{WLANFormat::VHT, GUARD_INTERVAL_LONG, 1361},
                         Limit{WLANFormat::VHT, GUARD_INTERVAL_SHORT, 1512}}) {
    const int count = l.format == WLANFormat::HT ? 8 : 9;
    for (int mcs = 0; mcs < count; ++mcs) {
      WLANPageSettings s = WLANPagePreset(l.format);
      SetWLANMCS(s, mcs);
      SetWLANGuardInterval(s, l.gi);
      // 22 is 16 SERVICE bits plus 6 tail bits, and the division drops a partial byte. HT MCS 0
      // with the long guard interval: 1362 x 26 - 22 = 35390 bits, or 4423 bytes. The largest row,
      // VHT MCS 8 short, gives 58965, so the 65535 cap does not decide any of them.
      const int most = std::min(65535, (l.nsym * ndbps[mcs] - 22) / 8);
      EXPECT_EQ(WLANMaxBytes(s), most) << Name(l.format) << " MCS " << mcs << " GI " << l.gi;
      // The largest allowed payload builds; the generator refuses one more.
      if (mcs == 0 && l.gi == GUARD_INTERVAL_LONG) {
        SetWLANDataLength(s, most);
        ASSERT_EQ(s.bytes, most);
        const WLANPattern p = BuildWLANPattern(s);
        EXPECT_TRUE(p.Ready()) << p.refusal.toStdString();
        // Written straight into the field, because the setter would clamp it and the build's own
        // check would not be reached. For HT, 4424 bytes need 4424 x 8 + 22 = 35414 bits, two more
        // than 1362 symbols hold.
        s.bytes = most + 1;
        EXPECT_FALSE(BuildWLANPattern(s).refusal.isEmpty());
      }
    }
  }
  // About 4,420 bytes at MCS 0: the issue's own figure.
  WLANPageSettings ht = WLANPagePreset(WLANFormat::HT);
  SetWLANMCS(ht, 0);
  EXPECT_EQ(WLANMaxBytes(ht), 4423);
  // Non-HT stops at 4095 bytes, which 6 Mb/s carries in exactly 5.484 ms.
  WLANPageSettings a = WLANPagePreset(WLANFormat::NonHT);
  SetWLANMCS(a, 0);
  EXPECT_EQ(WLANMaxBytes(a), 4095);
  SetWLANDataLength(a, 4095);
  // 4095 x 8 + 22 = 32782 bits need 1366 symbols of 24 bits. At 4 us each plus 20 us of preamble
  // and SIGNAL that is 5484 us.
  EXPECT_TRUE(BuildWLANPattern(a).Ready());
}

// The byte limit depends on MCS and guard interval, so either setter must cut a byte count that no
// longer fits. The record then stays buildable in whatever order the fields are changed.
TEST(WLANRecord, ChangingMCSOrGuardIntervalReclampsTheBytes) {
  WLANPageSettings s = WLANPagePreset(WLANFormat::VHT);
  QString note;
  ASSERT_EQ(SetWLANDataLength(s, 40000, &note), SetOutcome::Stored);  // fits MCS 8
  EXPECT_TRUE(note.isEmpty());
  // The outcome speaks for the MCS, which was stored as asked. That the bytes were cut as a side
  // effect is told only by the note, so a caller that ignores the note misses it.
  EXPECT_EQ(SetWLANMCS(s, 0, &note), SetOutcome::Stored);
  EXPECT_EQ(s.bytes, WLANMaxBytes(s));
  // 1361 x 26 - 22 = 35364 bits, which is 4420 whole bytes.
  EXPECT_EQ(s.bytes, (1361 * 26 - 22) / 8);
  EXPECT_FALSE(note.isEmpty());
  // From the short guard interval back to the long one fits fewer symbols.
  SetWLANGuardInterval(s, GUARD_INTERVAL_SHORT, &note);
  SetWLANDataLength(s, 65535, &note);
  // 65535 is cut to the short guard interval's limit: 1512 x 26 - 22 = 39290 bits, or 4911 bytes.
  // That is more than the long one allows, so the next call has something to cut.
  EXPECT_EQ(s.bytes, (1512 * 26 - 22) / 8);
  EXPECT_EQ(SetWLANGuardInterval(s, GUARD_INTERVAL_LONG, &note), SetOutcome::Stored);
  EXPECT_EQ(s.bytes, (1361 * 26 - 22) / 8);
  EXPECT_FALSE(note.isEmpty());
  // Nothing to clamp, nothing noted.
  SetWLANMCS(s, 5, &note);
  // A higher MCS raises the limit, so the 4420 bytes stay as they are and the note left by the
  // call before must be gone.
  EXPECT_TRUE(note.isEmpty());
}

TEST(WLANPayload, SourceRepeatedFromItsFirstBitAndCut) {
  struct Case {
    const char* what;
    int source;
    int seed;
    QString custom;
    int bytes;
    // Called inside the loop. The lambdas capture the PN strings by reference, so those must be
    // declared before the table and outlive it.
    std::function<std::string()> expected;
  };
  const std::string pn7 = Bits(GetPNSequence(7, 1));
  const std::string pn9 = Bits(GetPNSequence(9, 3));
  const std::string pn15 = Bits(GetPNSequence(15, 1));
  // 64 bytes are 512 bits: 4 x 127 + 4 for PN7 and 511 + 1 for PN9, while PN15's period of 32767
  // is cut short. Repetition runs on across byte borders, so 101 fills one byte as 10110110. An
  // empty custom source gives no bits at all, whatever the byte count, rather than zeros.
  const std::vector<Case> cases = {
      {"PN7 64 bytes: four periods and 4 bits", 7, 1, {}, 64,
       [&] { return pn7 + pn7 + pn7 + pn7 + pn7.substr(0, 4); }},
      {"PN9 64 bytes: the period and its first bit", 9, 3, {}, 64, [&] { return pn9 + pn9.substr(0, 1); }},
      {"PN15 64 bytes: the first 512 bits", 15, 1, {}, 64, [&] { return pn15.substr(0, 512); }},
      {"custom 101, 1 byte", kWLANCustomData, 1, QStringLiteral("101"), 1, [] { return std::string("10110110"); }},
      {"custom of exactly 16 bits", kWLANCustomData, 1, QStringLiteral("1100101011110000"), 2,
       [] { return std::string("1100101011110000"); }},
      {"custom empty, 64 bytes", kWLANCustomData, 1, QString(), 64, [] { return std::string(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WLANPageSettings s = WLANPagePreset(WLANFormat::HT);
    // The fields are set directly so that each row tests the payload alone, free of the setters'
    // checks and clamping.
    s.dataSource = c.source;
    s.dataSeed = c.seed;
    s.customBits = c.custom;
    s.bytes = c.bytes;
    EXPECT_EQ(Bits(WLANPayload(s)), c.expected());
  }
  // The expected strings above are spliced on the assumption that GetPNSequence returns exactly
  // one period, 2^7 - 1 and 2^9 - 1 bits.
  EXPECT_EQ(pn7.size(), 127u);
  EXPECT_EQ(pn9.size(), 511u);
}

// Mean power of the first n samples in dB relative to 1. The sum is kept in double so that
// single-precision rounding does not build up. n must be above zero, and the caller passes the
// packet's length only, since idle zeros would pull the mean down.
double MeanPowerDb(const c32* x, long long n) {
  double e = 0.0;
  for (long long k = 0; k < n; ++k) e += std::norm(std::complex<double>(x[k].real(), x[k].imag()));
  return 10.0 * std::log10(e / static_cast<double>(n));
}

// Packet at -6 dB RMS, then exactly the idle interval's count of zeros at the
// sample rate (as the decimal settings mean it: 70 us at 20 MS/s is 1400).
TEST(WLANPattern, PacketAtMinusSixDbThenExactlyTheIdleZeros) {
  struct Case {
    WLANFormat format;
    int mcs;
    double idle;
    double rate;
    // Idle time x sample rate. The 0.1 s at 25 MS/s row takes both settings at their upper limits
    // and gives 2500000.
    long long zeros;
    // Fields before the data, plus 80 samples per 4 us symbol. The 400 are 320 of legacy preamble
    // and 80 of SIGNAL; HT and VHT add their own fields to reach 720 and 800. The count does not
    // change with the page's sample rate, which only plays the same samples slower or faster.
    long long packet;  // samples at 20 MHz timing
  };
  // Non-HT 54 Mb/s, 64 bytes: NSYM ceil(534 / 216) = 3; HT MCS 7 long GI:
  // ceil(534 / 260) = 3; VHT MCS 8: ceil(534 / 312) = 2.
  const Case cases[] = {
      {WLANFormat::NonHT, 7, 0.001, 20e6, 20000, 400 + 80 * 3},
      {WLANFormat::NonHT, 7, 70e-6, 20e6, 1400, 400 + 80 * 3},
      {WLANFormat::HT, 7, 0.0003, 5e6, 1500, 720 + 80 * 3},
      {WLANFormat::VHT, 8, 0.0007, 10e6, 7000, 800 + 80 * 2},
      {WLANFormat::VHT, 8, 0.1, 25e6, 2500000, 800 + 80 * 2},
      {WLANFormat::HT, 7, 0.0, 20e6, 0, 720 + 80 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.format)) + " idle " + std::to_string(c.idle) + " at " + std::to_string(c.rate));
    WLANPageSettings s = WLANPagePreset(c.format);
    SetWLANMCS(s, c.mcs);
    SetWLANIdleInterval(s, c.idle);
    SetWLANSampleRate(s, c.rate);
    // The idle count must come out whole: 70e-6 and similar decimals have no exact binary form,
    // and cutting off a product just below 1400 would lose a sample.
    ASSERT_EQ(WLANIdleSamples(s), c.zeros);
    ASSERT_EQ(WLANPacketSamples(s), c.packet);
    const WLANPattern p = BuildWLANPattern(s);
    ASSERT_TRUE(p.Ready()) << p.refusal.toStdString();
    // Checked before the loops below, which index up to this size. The longest pattern is 2500960
    // samples, well within the int used as index.
    ASSERT_EQ(p.samples.Size(), c.packet + c.zeros);
    EXPECT_EQ(p.packetSamples, c.packet);
    EXPECT_NEAR(MeanPowerDb(p.samples.ptr(), c.packet), -6.0, 0.01);
    for (long long k = c.packet; k < c.packet + c.zeros; ++k) ASSERT_EQ(p.samples[static_cast<int>(k)], c32(0, 0)) << k;
    EXPECT_NE(p.samples[static_cast<int>(c.packet / 2)], c32(0, 0));
    // Played at the page's rate, 6 dB up so the packet's power is the level,
    // a marker per repetition, filtered and with noise against -6 dB.
    EXPECT_EQ(p.sampleRate, c.rate);
    EXPECT_EQ(p.levelOffsetDb, 6.0);
    EXPECT_EQ(p.playback, FinishedWaveform::Playback::Packets);
    EXPECT_TRUE(p.channelFilter);
    EXPECT_TRUE(p.noise);
  }
  WLANPageSettings single = WLANPagePreset(WLANFormat::VHT);
  SetWLANTriggerMode(single, TriggerSingle);
  // The trigger mode changes how the pattern is played: the continuous presets above give Packets,
  // a single trigger gives Triggered.
  EXPECT_EQ(BuildWLANPattern(single).playback, FinishedWaveform::Playback::Triggered);
}

// An empty custom source is a valid setting and not an error: the build must succeed although the
// record still asks for 64 bytes.
TEST(WLANPattern, EmptyCustomSourceSendsAPacketWithoutPayload) {
  WLANPageSettings s = WLANPagePreset(WLANFormat::NonHT);
  SetWLANDataSource(s, kWLANCustomData);
  SetWLANCustomBits(s, QString());
  // Without idle time the pattern's size is the packet alone, so it can be compared with the
  // packet count directly.
  SetWLANIdleInterval(s, 0.0);
  // SERVICE and tail alone: one symbol.
  EXPECT_EQ(WLANPacketSamples(s), 480);
  const WLANPattern p = BuildWLANPattern(s);
  ASSERT_TRUE(p.Ready()) << p.refusal.toStdString();
  // 400 samples of preamble and SIGNAL plus one data symbol of 80: the 22 SERVICE and tail bits
  // fit in the 216 of a single symbol.
  EXPECT_EQ(p.samples.Size(), 480);
}

TEST(WLANPattern, StoppedBuildSendsNothingAndSaysNothing) {
  WLANPageSettings s = WLANPagePreset(WLANFormat::HT);
  BuildControl stop;
  // Answers true from the first time it is asked, so the build is stopped as early as it looks.
  stop.cancelled = [] { return true; };
  const WLANPattern p = BuildWLANPattern(s, stop);
  EXPECT_TRUE(p.cancelled);
  // A stop is the user's own doing and must not show up as a refusal.
  EXPECT_TRUE(p.refusal.isEmpty());
  // An empty refusal is therefore no proof of success. Callers have to ask Ready(), which is false
  // here although nothing was refused.
  EXPECT_FALSE(p.Ready());
}

}  // namespace wlan_test_file
