/*
 * Gives the remote tests their surroundings: a Qt application without a display, a controller that
 * hands out the program's real mode pages, and a set of ":TEST" commands that exercise the
 * parser's parameter readers. A command's id leads ReaderHandler either to a keyword reader, found
 * by arithmetic on the id, or to a case of its switch. Values stored by one command stay in the
 * handler, so a later query can print them.
 */
#include "remote/tests/remote_test_support.h"

#include <QApplication>

#include "widgets/file_dialogs.h"

#include <gtest/gtest.h>

#include "digital/mode_digital_mod.h"
#include "modes/mode_am.h"
#include "modes/mode_arb.h"
#include "modes/mode_awgn.h"
#include "modes/mode_fm.h"
#include "modes/mode_multitone.h"
#include "modes/mode_pulse.h"
#include "modes/mode_ramp_sweep.h"
#include "modes/mode_step_sweep.h"
#include "modes/mode_streaming.h"
#include "wireless/wlan_pages.h"
#include "remote/scpi_keywords.h"

namespace remotetest {

namespace {

// Google Test runs SetUp once before the first test, so the widgets created by the tests find an
// application in place.
class RemoteEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // Qt allows one application object per process, so an existing one is kept.
    if (QCoreApplication::instance() == nullptr) {
      // QApplication holds on to argc by reference and to argv, so both must outlive this
      // function; hence the statics.
      static int argc = 1;
      static char name[] = "pxg4_remote_tests";
      static char* argv[] = {name, nullptr};
      // Has to come before the application is constructed, because the platform plugin is chosen
      // there.
      qputenv("QT_QPA_PLATFORM", "offscreen");
      new QApplication(argc, argv);
    }
    // The program's switch for a remote request: boxes go to the error log.
    SetMessageBoxHiddenProvider([] { return true; });
  }
};

// The initializer does the registering, before main runs; Google Test then owns the environment.
// The variable itself is not read.
[[maybe_unused]] testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new RemoteEnvironment);

// One keyword enumeration under test: its reader, and the function that turns the stored value
// back into text for the query.
struct KeywordReader {
  const char* pattern;
  bool (*read)(Scpi*, int&);
  QString (*print)(int);
};

// Set rows at odd ids 1, 3, ...; each query directly after its set row.
const KeywordReader kKeywordReaders[] = {
    {":TEST:IMBalance", GetNextParameterImbalanceCorrectionMode, ImbalanceCorrectionModeToText},
    {":TEST:SHAPe", GetNextParameterModShape, ModShapeToText},
    {":TEST:ROSCillator", GetNextParameterSenseRoscillatorSource, RoscillatorSourceToString},
    {":TEST:TRIGger", GetNextParameterTriggerType, TriggerTypeToString},
    {":TEST:GI", GetNextParameterGuardInterval, GuardIntervalToString},
    {":TEST:RETRigger", GetNextParameterRetriggerType, RetriggerTypeToString},
    {":TEST:SWEep", GetNextParameterStepSweepType, StepSweepTypeToString},
    {":TEST:PHASe", GetNextParameterMultiTonePhase, MultiTonePhaseToString},
    {":TEST:MODulation", GetNextParameterDigitalMod, DigitalModToString},
    {":TEST:FILTer", GetNextParameterFilterType, FilterTypeToString},
    {":TEST:DATA", GetNextParameterPNSequence, PNSequenceToString},
    {":TEST:BWIDth", GetNextParameterWLANBandwidth, WLANBandwidthToString},
    {":TEST:CODing", GetNextParameterWLANCoding, WLANCodingToString},
};
// Sizes the id range of the keyword pairs, so the ids that follow move along when a reader is
// added.
constexpr int kKeywordCount = static_cast<int>(sizeof(kKeywordReaders) / sizeof(kKeywordReaders[0]));

// Continues after the keyword pairs: 13 readers use ids 1 to 26, so kBitsSet is 27 and kBitsQuery
// 28.
enum ReaderId {
  kBitsSet = 2 * kKeywordCount + 1,
  kBitsQuery,
  kValueSet,  // stores a raw value into every keyword slot
  kTime,
  kFreq,
  kDouble,
  kInt,
  kBool,
  kFile,
  kBlock,
  kParameters,
  kTwoWords,  // two keyword readers in one command
  kThrow,
  kNumberQuery,
};

}  // namespace

// Creates a page on first request and returns the same one afterwards, so a setting made by one
// command is still there for the next query. The map owns the page; callers get a plain pointer.
ModeWidget* FakeController::Page(PXGMode mode) {
  auto found = pages.find(mode);
  if (found != pages.end()) return found->second.get();
  // The program's own page classes of the modes the remote commands reach;
  // other modes have no page here.
  std::unique_ptr<ModeWidget> page;
  switch (mode) {
    case PXG_MODE_AM: page = std::make_unique<ModeViewAM>(); break;
    case PXG_MODE_FM: page = std::make_unique<ModeViewFM>(); break;
    case PXG_MODE_PULSE: page = std::make_unique<ModeViewPulse>(); break;
    case PXG_MODE_MULTITONE: page = std::make_unique<ModeViewMultitone>(); break;
    case PXG_MODE_STEP_SWEEP: page = std::make_unique<ModeViewStepSweep>(); break;
    case PXG_MODE_RAMP_SWEEP: page = std::make_unique<ModeViewRampSweep>(); break;
    case PXG_MODE_AWGN: page = std::make_unique<ModeViewAWGN>(); break;
    case PXG_MODE_DIGITAL_MOD: page = std::make_unique<ModeViewDigitalMod>(); break;
    case PXG_MODE_ARB: page = std::make_unique<ModeViewArb>(); break;
    case PXG_MODE_STREAMING: page = std::make_unique<ModeViewStreaming>(); break;
    case PXG_MODE_WLAN_NON_HT: page = std::make_unique<ModeViewWLANNonHT>(); break;
    case PXG_MODE_WLAN_HT: page = std::make_unique<ModeViewWLANHT>(); break;
    case PXG_MODE_WLAN_VHT: page = std::make_unique<ModeViewWLANVHT>(); break;
    case PXG_MODE_WLAN_HE: page = std::make_unique<ModeViewWLANHE>(); break;
    // Nothing is stored for such a mode, and the null lets a test reach the "Not available" path.
    default: return nullptr;
  }
  // The controller presets every page when it starts.
  page->Preset();
  return (pages[mode] = std::move(page)).get();
}

// The keyword ids are written as numbers and must follow the order of kKeywordReaders: the entry
// at index n has set id 2n + 1 and query id 2n + 2.
const ScpiCommand kReaderCommands[] = {
    {":TEST:IMBalance", 1},        {":TEST:IMBalance?", 2},   {":TEST:SHAPe", 3},        {":TEST:SHAPe?", 4},
    {":TEST:ROSCillator", 5},      {":TEST:ROSCillator?", 6}, {":TEST:TRIGger", 7},      {":TEST:TRIGger?", 8},
    {":TEST:GI", 9},               {":TEST:GI?", 10},         {":TEST:RETRigger", 11},   {":TEST:RETRigger?", 12},
    {":TEST:SWEep", 13},           {":TEST:SWEep?", 14},      {":TEST:PHASe", 15},       {":TEST:PHASe?", 16},
    {":TEST:MODulation", 17},      {":TEST:MODulation?", 18}, {":TEST:FILTer", 19},      {":TEST:FILTer?", 20},
    {":TEST:DATA", 21},            {":TEST:DATA?", 22},       {":TEST:BWIDth", 23},      {":TEST:BWIDth?", 24},
    {":TEST:CODing", 25},          {":TEST:CODing?", 26},     {":TEST:BITS", kBitsSet},  {":TEST:BITS?", kBitsQuery},
    {":TEST:VALue", kValueSet},    {":TEST:TIME", kTime},     {":TEST:FREQuency", kFreq}, {":TEST:DOUBle", kDouble},
    {":TEST:INTeger", kInt},       {":TEST:BOOLean", kBool},  {":TEST:FILE", kFile},     {":TEST:BLOCk", kBlock},
    {":TEST:PARameters", kParameters}, {":TEST:TWO", kTwoWords}, {":TEST:THRow", kThrow}, {":TEST:NUMBer?", kNumberQuery},
};

int ReaderCommandCount() { return static_cast<int>(sizeof(kReaderCommands) / sizeof(kReaderCommands[0])); }

// A keyword set stores its value without replying, while most of the plain readers answer at once
// with what they read.
void ReaderHandler::operator()(Scpi* s) {
  const int id = s->CurrentCommandId();
  if (id >= 1 && id <= 2 * kKeywordCount) {
    // Both ids of a pair land on one index: 7 and 8 each give 3, the trigger type. An odd id is
    // the set, an even one the query.
    const KeywordReader& r = kKeywordReaders[(id - 1) / 2];
    int& slot = values_[(id - 1) / 2];
    if (id % 2 == 1) {
      // Read into a local so that a refused word leaves the stored value as it was.
      int v = 0;
      if (r.read(s, v)) slot = v;
    } else {
      s->SubmitReply(r.print(slot));
    }
    return;
  }
  // The plain readers reply what they read (or "refused") and nothing is
  // recorded by the parser itself.
  auto answer = [s](bool ok, const QString& text) { s->SubmitReply(ok ? text : QStringLiteral("refused")); };
  switch (id) {
    case kBitsSet: {
      QString bits;
      if (GetNextBitSequence(s, bits)) bits_ = bits;
      return;
    }
    case kBitsQuery:
      s->SubmitReply(bits_);
      return;
    // Takes any integer without checking it against a table, so a test can see how each query
    // prints a value that no keyword has.
    case kValueSet: {
      int v = 0;
      if (s->GetNextParameterInt(v))
        for (int& slot : values_) slot = v;
      return;
    }
    case kTime:
    case kFreq:
    case kDouble: {
      double v = 0;
      // The three readers share one path because each yields a double; only the id decides which
      // one runs.
      const bool ok = id == kTime ? s->GetNextParameterTime(v) : id == kFreq ? s->GetNextParameterFreq(v) : s->GetNextParameterDouble(v);
      if (ok) {
        // Kept for kNumberQuery, which can print it again in a later command.
        number_ = v;
        s->SubmitReply(v);
      } else {
        // An unknown unit gets its own answer, so a test can tell it from a missing or unreadable
        // number.
        s->SubmitReply(s->LastParameterError() == ScpiParamError::UnknownUnit ? QStringLiteral("unit") : QStringLiteral("refused"));
      }
      return;
    }
    case kInt: {
      int v = 0;
      const bool ok = s->GetNextParameterInt(v);
      answer(ok, QString::number(v));
      return;
    }
    case kBool: {
      bool v = false;
      const bool ok = s->GetNextParameterBool(v);
      answer(ok, QString::number(int(v)));
      return;
    }
    case kFile: {
      QString v;
      const bool ok = s->GetNextParameterFileName(v);
      answer(ok, QStringLiteral("[%1]").arg(v));
      return;
    }
    case kBlock: {
      // Starts with a stray byte: a reader that appended to the vector instead of replacing its
      // contents would show an x ahead of the data.
      std::vector<unsigned char> v{'x'};
      const bool ok = s->GetNextParameterBinary(v);
      // Latin-1 turns each byte into one character, and the explicit length keeps zero bytes from
      // ending the text.
      answer(ok, QStringLiteral("[%1]").arg(QString::fromLatin1(reinterpret_cast<const char*>(v.data()), int(v.size()))));
      return;
    }
    case kParameters: {
      QStringList shown;
      // Brackets make blanks and empty parameters visible. Two parameters a and b reply "2:[a]
      // [b]", and none reply "0:".
      for (const QString& p : s->GetParameters()) shown << QStringLiteral("[%1]").arg(p);
      s->SubmitReply(QStringLiteral("%1:%2").arg(shown.size()).arg(shown.join(QLatin1Char(' '))));
      return;
    }
    case kTwoWords: {
      // A reader that fails leaves its -1 in the reply. The second read runs whatever the first
      // returned, which shows that an unknown word is still consumed: a bad word followed by a
      // good one gives -1 and then the good one's value.
      int a = -1, b = -1;
      GetNextParameterTriggerType(s, a);
      GetNextParameterTriggerType(s, b);
      s->SubmitReply(QStringLiteral("%1 %2").arg(a).arg(b));
      return;
    }
    case kThrow:
      // Leaves the handler by an exception with no reply submitted, to test what the caller does
      // then.
      throw std::runtime_error("boom");
    case kNumberQuery:
      s->SubmitReply(number_);
      return;
    default:
      return;
  }
}

}  // namespace remotetest
