// The 802.11a/g, 802.11n and 802.11ac pages through their real widgets
// (offscreen): rows, presets, setter limits and records, what a user's edit
// does, the bit-sequence editor, their preset groups, and review images.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "digital/symbol_editor.h"
#include "dsp/error_queue.h"
#include "dsp/time_type.h"
#include "modes/tests/page_test_support.h"
#include "widgets/entry_widgets.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"
#include "wireless/wlan_pages.h"

namespace wlan_pages_test {

using modaltest::ModalAnswerer;

// Each test builds a new page, drives it in one of three ways (setter calls, edits of the field
// widgets, or a preset file) and then compares the page's getters, the text in its fields, the
// updated() signal and the error queue. The getters and the fields are checked side by side
// because a page holds a value in its settings and shows it in a widget, and the two must agree.
// The error queue is shared by the whole process, so the table tests empty it before each case.
// Make() also returns a page for HE, though no test here asks for one.
std::unique_ptr<WLANModePage> Make(WLANFormat f) {
  switch (f) {
    case WLANFormat::NonHT:
      return std::make_unique<ModeViewWLANNonHT>();
    case WLANFormat::HT:
      return std::make_unique<ModeViewWLANHT>();
    case WLANFormat::VHT:
      return std::make_unique<ModeViewWLANVHT>();
    // Leaves the switch so that the return below also covers a value outside the enumerators and
    // no path ends without a page.
    case WLANFormat::HE:
      break;
  }
  return std::make_unique<ModeViewWLANHE>();
}

using pagetest::Field;
using pagetest::Labels;
using pagetest::TypeOver;

// Matches on part of the description, so a case can name the telling words and stay independent of
// the rest of the message. It sees whatever is still in the shared queue, so clear the queue first
// if only new records should count.
int Records(const QString& part) {
  int n = 0;
  for (const SystemError& e : ErrorQueue::Get().Snapshot())
    if (e.description.contains(part)) ++n;
  return n;
}

class WLANPages : public pagetest::PageTest {
 protected:
  // Writes `lines` under [group] and loads them into the page. Each load has a
  // file of its own: QSettings keeps what it parsed of a file by name, and a
  // rewrite of the same size within the file system's time stamp granularity
  // would read as the text before it.
  void LoadText(WLANModePage& page, const QString& group, const QStringList& lines) {
    // The counter is raised before use, so the first file is loaded1.ini and two loads within a
    // test never share a name.
    const QString path = dir_.filePath(QStringLiteral("loaded%1.ini").arg(++loads_));
    QFile f(path);
    // A failing ASSERT returns from this helper only. The calling test goes on with a page that
    // has loaded nothing.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream t(&f);
    t << "[" << group << "]\n";
    for (const QString& l : lines) t << l << "\n";
    // The lines have to be in the file before QSettings opens it by name below, hence the flush
    // and close at this point and not at the end of the scope.
    t.flush();
    f.close();
    QSettings s(path, QSettings::IniFormat);
    page.LoadPreset(s);
  }
  int loads_ = 0;
};

TEST_F(WLANPages, RowsIdentityAndPreset) {
  // The expected rows are joined as head, middle and tail and compared as one ordered list, so a
  // row that is added, renamed or moved fails the test. A new row common to all pages belongs in
  // one of these shared lists, and one for a single format belongs in that format's middle.
  const QStringList head = {"Enabled", "Trigger Mode", "Idle Interval", ""};
  const QStringList tail = {"Window Length (samples)", "Data Source", "Data Seed", "Bytes", "", "Signal Duration"};
  const QStringList common = {"Sample Rate", "Subcarrier Spacing", "Interleave Bits", "Scramble Bits",
                              "Scrambler Initialization"};
  struct Row {
    WLANFormat format;
    const char* name;
    int mode;
    QStringList middle;
    QString modulation, encoding;
    int mcs;
    // Worked out, non-HT has 640 samples, which last 32 us at 20 MHz. HT and VHT both come to 960
    // samples, 48 us, by different sums. The label is compared as text, so the expected value goes
    // through TimeToString().
    QString duration;  // 400 + 80 x 3, 720 + 80 x 3, 800 + 80 x 2 samples at 20 MHz
  };
  const Row rows[] = {
      {WLANFormat::NonHT, "IEEE 802.11a", 11, QStringList{"Rate Select", "Modulation Type", "Encoding"} + common,
       "QAM64", "BCC 3/4", 7, TimeToString(32e-6)},
      {WLANFormat::HT, "IEEE 802.11n", 16,
       QStringList{"Bandwidth Select", "MCS Select", "Modulation Type", "Encoding", "Guard Interval"} + common,
       "QAM64", "BCC 5/6", 7, TimeToString(48e-6)},
      {WLANFormat::VHT, "IEEE 802.11ac", 18,
       QStringList{"Bandwidth Select", "MCS Select", "Modulation Type", "Encoding", "Guard Interval"} + common +
           QStringList{"Group ID", "Partial AID"},
       "QAM256", "BCC 3/4", 8, TimeToString(48e-6)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto page = Make(r.format);
    EXPECT_EQ(page->Name(), QString::fromLatin1(r.name));
    // Compared as a plain number, so renumbering the mode enumeration fails here even if the names
    // stay the same.
    EXPECT_EQ(static_cast<int>(page->Mode()), r.mode);
    EXPECT_EQ(Labels(*page), head + r.middle + tail);
    EXPECT_EQ(Field<MyLabel>(*page, "Modulation Type")->text(), r.modulation);
    EXPECT_EQ(Field<MyLabel>(*page, "Encoding")->text(), r.encoding);
    EXPECT_EQ(Field<MyLabel>(*page, "Signal Duration")->text(), r.duration);
    EXPECT_EQ(page->GetMCSIndex(), r.mcs);
    EXPECT_EQ(Field<FrequencyEdit>(*page, "Sample Rate")->GetFrequency(), 20e6);
    // The spacing is the sample rate divided by 64: 20 MHz / 64 = 312.5 kHz. The setter and edit
    // tests below rely on the same ratio in both directions.
    EXPECT_EQ(Field<FrequencyEdit>(*page, "Subcarrier Spacing")->GetFrequency(), 312500.0);
    EXPECT_TRUE(Field<MyCheckBox>(*page, "Interleave Bits")->isChecked());
    EXPECT_TRUE(Field<MyCheckBox>(*page, "Scramble Bits")->isChecked());
    EXPECT_EQ(Field<IntLineEdit>(*page, "Scrambler Initialization")->GetInt(), 93);
    EXPECT_EQ(Field<IntLineEdit>(*page, "Window Length (samples)")->GetInt(), 16);
    EXPECT_EQ(Field<MyComboBox>(*page, "Data Source")->currentText(), "PN7");
    EXPECT_EQ(Field<IntLineEdit>(*page, "Data Seed")->GetInt(), 1);
    EXPECT_EQ(Field<IntLineEdit>(*page, "Bytes")->GetInt(), 64);
    EXPECT_EQ(Field<TimeEdit>(*page, "Idle Interval")->GetTime(), 0.001);
    EXPECT_EQ(page->GetCustomBitString(), "0000");
    EXPECT_EQ(page->findChild<QPushButton*>()->text(), "Custom Data");
    // The non-HT page has no Bandwidth Select or Guard Interval row and the other pages have no
    // Rate Select row, so the lookups must stay within their own branch.
    if (r.format != WLANFormat::NonHT) {
      auto* bw = Field<MyComboBox>(*page, "Bandwidth Select");
      EXPECT_FALSE(bw->isEnabled());
      EXPECT_EQ(bw->currentText(), "20 MHz");
      EXPECT_EQ(Field<MyComboBox>(*page, "Guard Interval")->currentText(), "Long");
      EXPECT_FALSE(page->IsShortGI());
      // 1 is the long guard interval, and entry 0 of the list is the short one.
      EXPECT_EQ(page->GetGI(), 1);
    } else {
      EXPECT_EQ(Field<MyComboBox>(*page, "Rate Select")->currentText(), "54 Mb/s");
      EXPECT_EQ(page->GetRateBits(), 12);
    }
    if (r.format == WLANFormat::VHT) {
      EXPECT_EQ(Field<IntLineEdit>(*page, "Group ID")->GetInt(), 63);
      EXPECT_EQ(Field<IntLineEdit>(*page, "Partial AID")->GetInt(), 275);
    }
  }
}

// The rate list of the non-HT page and the MCS lists of the others, with the
// labels every item gives.
TEST_F(WLANPages, RateAndMCSListsAndTheirLabels) {
  ModeViewWLANNonHT a;
  const char* texts[8] = {"6 Mb/s", "9 Mb/s", "12 Mb/s", "18 Mb/s", "24 Mb/s", "36 Mb/s", "48 Mb/s", "54 Mb/s"};
  // The codes do not rise with the rate, so the position in the list and the item's data are
  // different things. Position 4, 24 Mb/s, carries code 9, and GetMCSIndex() reports the 4 while
  // GetRateBits() reports the 9.
  const int codes[8] = {11, 15, 10, 14, 9, 13, 8, 12};
  const char* mods[8] = {"BPSK", "BPSK", "QPSK", "QPSK", "QAM16", "QAM16", "QAM64", "QAM64"};
  const char* encs[8] = {"BCC 1/2", "BCC 3/4", "BCC 1/2", "BCC 3/4", "BCC 1/2", "BCC 3/4", "BCC 2/3", "BCC 3/4"};
  auto* rate = Field<MyComboBox>(a, "Rate Select");
  // Stops the test on a wrong count, since the loop below indexes both the list and the
  // eight-entry tables.
  ASSERT_EQ(rate->count(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(rate->itemText(i), texts[i]);
    EXPECT_EQ(rate->itemData(i).toInt(), codes[i]);
    // QComboBox signals a changed index only when it really changes. The page starts at position
    // 7, so going to 0 and then up by one makes each step a real change.
    rate->setCurrentIndex(i);  // as the user picks it
    EXPECT_EQ(a.GetMCSIndex(), i);
    EXPECT_EQ(a.GetRateBits(), codes[i]);
    EXPECT_EQ(Field<MyLabel>(a, "Modulation Type")->text(), mods[i]);
    EXPECT_EQ(Field<MyLabel>(a, "Encoding")->text(), encs[i]);
  }
  // One table serves both formats: HT uses the first eight entries and VHT all nine, the last
  // being QAM256 with BCC 3/4.
  const char* htMods[9] = {"BPSK", "QPSK", "QPSK", "QAM16", "QAM16", "QAM64", "QAM64", "QAM64", "QAM256"};
  const char* htEncs[9] = {"BCC 1/2", "BCC 1/2", "BCC 3/4", "BCC 1/2", "BCC 3/4",
                           "BCC 2/3", "BCC 3/4", "BCC 5/6", "BCC 3/4"};
  for (WLANFormat f : {WLANFormat::HT, WLANFormat::VHT}) {
    auto page = Make(f);
    auto* mcs = Field<MyComboBox>(*page, "MCS Select");
    ASSERT_EQ(mcs->count(), f == WLANFormat::HT ? 8 : 9);
    for (int i = 0; i < mcs->count(); ++i) {
      EXPECT_EQ(mcs->itemText(i), QString::number(i));
      EXPECT_EQ(mcs->itemData(i).toInt(), i);
      // Goes in through the setter, whereas the non-HT loop above goes in through the widget, so
      // both ways of reaching the labels are covered.
      page->setMCS(i);
      EXPECT_EQ(Field<MyLabel>(*page, "Modulation Type")->text(), htMods[i]) << i;
      EXPECT_EQ(Field<MyLabel>(*page, "Encoding")->text(), htEncs[i]) << i;
    }
  }
}

// Setter calls on each page after Preset(): what they store and show, that
// each emits updated() once, and which leave a record.
TEST_F(WLANPages, SettersClampShowEmitAndRecord) {
  // One setter call on a new page and the condition that must hold afterwards. The page starts
  // from its preset each time, so cases do not depend on their order.
  struct Case {
    const char* what;
    WLANFormat format;
    std::function<void(WLANModePage&)> call;
    std::function<bool(WLANModePage&)> holds;
    // Null is a condition too: the case then fails if the error queue holds anything at all.
    const char* record = nullptr;  // text of the record it leaves
  };
  using F = WLANFormat;
  // Every ordered comparison with NaN is false, so a plain minimum and maximum check would let it
  // through. The cases expect the earlier value to stay: 20 MHz for the sample rate and 1 ms for
  // the idle interval.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"sample rate 1 MHz", F::NonHT, [](auto& p) { p.setSampleRate(1e6); },
       [](auto& p) {
         // 1 MHz is raised to the lower limit of 5 MHz, and the spacing field must follow the
         // clamped rate, not the requested one: 5 MHz / 64 = 78125 Hz.
         return p.GetSampleRate() == 5e6 && Field<FrequencyEdit>(p, "Subcarrier Spacing")->GetFrequency() == 78125.0;
       }},
      {"sample rate 30 MHz", F::HT, [](auto& p) { p.setSampleRate(3e7); },
       [](auto& p) {
         // The upper limit: 30 MHz becomes 25 MHz, and 25 MHz / 64 = 390625 Hz.
         return Field<FrequencyEdit>(p, "Sample Rate")->GetFrequency() == 25e6 && p.GetSubcarrierSpacing() == 390625.0;
       }},
      {"spacing 250 kHz", F::VHT, [](auto& p) { p.setSubcarrierSpacing(250000); },
       [](auto& p) { return Field<FrequencyEdit>(p, "Sample Rate")->GetFrequency() == 16e6; }},
      {"sample rate NaN", F::NonHT, [=](auto& p) { p.setSampleRate(nan); },
       [](auto& p) { return p.GetSampleRate() == 20e6; }},
      {"idle NaN", F::VHT, [=](auto& p) { p.setIdleInterval(nan); },
       [](auto& p) { return p.GetIdleInterval() == 0.001; }},
      {"idle 5 s", F::HT, [](auto& p) { p.setIdleInterval(5); },
       [](auto& p) { return Field<TimeEdit>(p, "Idle Interval")->GetTime() == 0.1; }},
      {"idle -1 s", F::NonHT, [](auto& p) { p.setIdleInterval(-1); }, [](auto& p) { return p.GetIdleInterval() == 0; }},
      {"window 17", F::NonHT, [](auto& p) { p.setWindowLength(17); },
       [](auto& p) { return Field<IntLineEdit>(p, "Window Length (samples)")->GetInt() == 16; }},
      {"non-HT bytes 70000", F::NonHT, [](auto& p) { p.setDataLength(70000); },
       [](auto& p) { return Field<IntLineEdit>(p, "Bytes")->GetInt() == 4095; }},
      {"non-HT MCS 9", F::NonHT, [](auto& p) { p.setMCS(9); },
       [](auto& p) { return p.GetMCSIndex() == 7 && p.GetRateBits() == 12; }},
      {"non-HT MCS -2", F::NonHT, [](auto& p) { p.setMCS(-2); },
       [](auto& p) {
         // A negative index goes to 0, whose rate code is 11. The list and the label are checked
         // as well, because a setter has to update them along with the stored index.
         return p.GetRateBits() == 11 && Field<MyComboBox>(p, "Rate Select")->currentText() == "6 Mb/s" &&
                Field<MyLabel>(p, "Modulation Type")->text() == "BPSK";
       }},
      {"HT MCS 8", F::HT, [](auto& p) { p.setMCS(8); }, [](auto& p) { return p.GetMCSIndex() == 7; }},
      {"HT MCS 3", F::HT, [](auto& p) { p.setMCS(3); },
       [](auto& p) {
         return Field<MyLabel>(p, "Modulation Type")->text() == "QAM16" && Field<MyLabel>(p, "Encoding")->text() == "BCC 1/2";
       }},
      {"VHT MCS 9", F::VHT, [](auto& p) { p.setMCS(9); }, [](auto& p) { return p.GetMCSIndex() == 8; }},
      {"GI short", F::HT, [](auto& p) { p.setGI(GUARD_INTERVAL_SHORT); },
       [](auto& p) { return p.IsShortGI() && Field<MyComboBox>(p, "Guard Interval")->currentText() == "Short"; }},
      {"GI 2", F::VHT, [](auto& p) { p.setGIIndex(2); }, [](auto& p) { return p.GetGI() == 1; }},
      {"data 8", F::NonHT, [](auto& p) { p.setData(8); }, [](auto& p) { return p.GetSequence() == 7; }},
      {"seed -5", F::NonHT, [](auto& p) { p.setDataSeed(-5); },
       [](auto& p) { return Field<IntLineEdit>(p, "Data Seed")->GetInt() == 5; }},
      {"scrambler 300", F::NonHT, [](auto& p) { p.setScramblerInit(300); },
       [](auto& p) { return p.GetScramblerInit() == 300; }},
      {"group ID 64", F::VHT, [](auto& p) { p.setGroupID(64); },
       [](auto& p) { return Field<IntLineEdit>(p, "Group ID")->GetInt() == 63; }},
      {"partial AID 600", F::VHT, [](auto& p) { p.setPartialAid(600); }, [](auto& p) { return p.GetPartialAid() == 511; }},
      {"seed 0", F::HT, [](auto& p) { p.setDataSeed(0); },
       [](auto& p) { return p.GetDataSeed() == 1 && Field<IntLineEdit>(p, "Data Seed")->GetInt() == 1; },
       "data seed 0 refused"},
      {"custom 12", F::VHT, [](auto& p) { EXPECT_FALSE(p.setCustomBitString("12")); },
       [](auto& p) { return p.GetCustomBitString() == "0000"; }, "custom data refused"},
      {"HT bytes 70000 at MCS 0", F::HT,
       [](auto& p) {
         // The MCS comes first because the byte limit depends on the settings in force, and 4423
         // is the limit at MCS 0. Unlike the non-HT case above, which is cut to 4095 without a
         // record, this cut has to leave one.
         p.setMCS(0);
         p.setDataLength(70000);
       },
       [](auto& p) { return p.GetDataLength() == 4423 && Field<IntLineEdit>(p, "Bytes")->GetInt() == 4423; },
       "bytes clamped from 70000 to 4423"},
      {"scrambler 0 while scrambling", F::HT, [](auto& p) { p.setScramblerInit(0); },
       [](auto& p) { return p.GetScramblerInit() == 0; }, "unscrambled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Runs before the page is built, so an error raised during construction also fails a case that
    // expects no record.
    SysErr::ClearErrors();
    auto page = Make(c.format);
    // Attached after construction, so signals sent while the page applies its preset are not
    // counted.
    QSignalSpy spy(page.get(), &ModeWidget::updated);
    c.call(*page);
    EXPECT_TRUE(c.holds(*page));
    // A lower bound, since the case with 70000 bytes at MCS 0 makes two setter calls. A refused
    // value must emit as well: NaN, seed 0 and custom data "12" all leave the setting alone and
    // are still expected to signal, which gives the field a chance to show the value really held.
    EXPECT_GE(spy.count(), 1);
    if (c.record) {
      // Only records with the given text are counted here, so another record beside it does not
      // fail the case.
      EXPECT_EQ(Records(QString::fromLatin1(c.record)), 1);
    } else {
      EXPECT_EQ(SysErr::GetErrorCount(), 0);
    }
  }
}

TEST_F(WLANPages, UserEditsGoThroughTheSetters) {
  ModeViewWLANHT page;
  QSignalSpy spy(&page, &ModeWidget::updated);
  // The typed text has to end up in the same clamp as setSampleRate(): 1 MHz becomes 5 MHz, and
  // the spacing field follows.
  TypeOver(Field<FrequencyEdit>(page, "Sample Rate"), "1M");
  EXPECT_EQ(page.GetSampleRate(), 5e6);
  EXPECT_EQ(Field<FrequencyEdit>(page, "Subcarrier Spacing")->GetFrequency(), 78125.0);
  // An edit of the spacing sets the sample rate: 250 kHz x 64 = 16 MHz.
  TypeOver(Field<FrequencyEdit>(page, "Subcarrier Spacing"), "250k");
  EXPECT_EQ(page.GetSampleRate(), 16e6);
  TypeOver(Field<IntLineEdit>(page, "Bytes"), "99999");
  // The expected limit is computed from the page's current settings, so it follows the sample rate
  // left by the edits above and the preset MCS.
  EXPECT_EQ(page.GetDataLength(), WLANMaxBytes(page.Settings()));
  EXPECT_EQ(Field<IntLineEdit>(page, "Bytes")->GetInt(), page.GetDataLength());
  Field<MyComboBox>(page, "Guard Interval")->setCurrentIndex(0);
  EXPECT_TRUE(page.IsShortGI());
  // 4 is the position in the list, while GetSequence() returns the value that entry stands for.
  Field<MyComboBox>(page, "Data Source")->setCurrentIndex(4);
  EXPECT_EQ(page.GetSequence(), kWLANCustomData);
  // click() toggles, and the box starts checked, so one click turns scrambling off.
  Field<MyCheckBox>(page, "Scramble Bits")->click();
  EXPECT_FALSE(page.GetIsScrambled());
  // The sign is dropped, as in the setter case where -5 gives 5.
  TypeOver(Field<IntLineEdit>(page, "Data Seed"), "-77");
  EXPECT_EQ(page.GetDataSeed(), 77);
  // Seven edits were made above: four typed fields, two lists and one check box. Each has to
  // signal at least once.
  EXPECT_GE(spy.count(), 7);
}

TEST_F(WLANPages, BitSequenceEditorStoresOnAcceptAndRestartsOnlyForCustomData) {
  ModeViewWLANNonHT page;
  QSignalSpy spy(&page, &ModeWidget::updated);
  auto* button = page.findChild<QPushButton*>();
  // Opens the editor through the page's button and closes it with the given text. The answer is
  // registered before the click because the dialog is modal and click() does not return until it
  // has been closed. The check after the click fails if no editor came up.
  const auto edit = [button](const QString& text, bool accept) {
    ModalAnswerer answer;
    answer.Expect<SymbolEditorDialog>([=](SymbolEditorDialog* d) {
      d->SetData(text);
      accept ? d->accept() : d->reject();
    });
    button->click();
    EXPECT_TRUE(answer.AllAnswered());
  };
  edit("1011", true);
  EXPECT_EQ(page.GetCustomBitString(), "1011");
  // The new bits are stored, but they are not what is being played, so nothing has to restart.
  EXPECT_EQ(spy.count(), 0);  // PN7 is the source
  page.setData(kWLANCustomData);
  // Drops the signal from the change of data source, so the counts below belong to the editor
  // alone.
  spy.clear();
  edit("", true);
  EXPECT_EQ(page.GetCustomBitString(), "");
  EXPECT_EQ(spy.count(), 1);
  edit("111", false);
  EXPECT_EQ(page.GetCustomBitString(), "");
  // The spy is not cleared between the two edits, so a count still at 1 shows that the cancelled
  // one sent nothing.
  EXPECT_EQ(spy.count(), 1);
}

// Save, then load into a fresh page: the whole record comes back; each group
// holds the page's own keys and no others.
TEST_F(WLANPages, PresetRoundTripAndKeys) {
  struct Row {
    WLANFormat format;
    const char* group;
    QStringList keys;
  };
  // The lists are complete: a key that is added to or dropped from SavePreset() has to be changed
  // here too. The non-HT list has no DataSeed, which the comparison further down allows for.
  const Row rows[] = {
      {WLANFormat::NonHT, "WLAN_NonHT",
       {"TriggerMode", "IdleInterval", "Rate", "SampleRate", "Interleaved", "Scrambled", "ScramblerInit",
        "WindowLength", "Data", "DataLength", "CustomData"}},
      {WLANFormat::HT, "WLAN_HT",
       {"TriggerMode", "IdleInterval", "Bandwidth", "Rate", "GI", "SampleRate", "Interleaved", "Scrambled",
        "ScramblerInit", "WindowLength", "Data", "DataSeed", "DataLength", "CustomData"}},
      {WLANFormat::VHT, "WLAN_VHT",
       {"TriggerMode", "Bandwidth", "Rate", "GI", "SampleRate", "Interleaved", "Scrambled", "ScramblerInit",
        "GroupID", "PartialAID", "WindowLength", "Data", "DataSeed", "DataLength", "CustomData", "IdleInterval"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.group);
    // All three formats save to the same file. A group left by the row before would break the
    // check that the file holds one group only.
    QFile::remove(File());
    auto page = Make(r.format);
    page->setTriggerMode(TriggerSingle);
    // From here on the values differ from those of a new page, so a key that is not saved or not
    // loaded shows up as the old value, for example 64 bytes in place of 777.
    page->setIdleInterval(70e-6);
    page->setMCS(2);
    page->setSampleRate(12.5e6);
    page->setInterleaved(false);
    page->setScramblerInit(300);
    page->setWindowLength(3);
    page->setData(15);
    page->setDataSeed(12345);
    page->setDataLength(777);
    page->setCustomBitString("110");
    // These last three calls are made on every page, though non-HT saves no GI and only VHT saves
    // GroupID and PartialAID. The comparison below still covers those fields, so it passes only if
    // a page without the key still holds the value a new page has.
    page->setGI(GUARD_INTERVAL_SHORT);
    page->setGroupID(5);
    page->setPartialAid(77);
    {
      // The scope matters: the QSettings destructor writes pending changes out, so the block has
      // to end before the file is read again.
      QSettings s(File(), QSettings::IniFormat);
      page->SavePreset(s);
    }
    {
      QSettings s(File(), QSettings::IniFormat);
      EXPECT_EQ(s.childGroups(), QStringList{r.group});
      s.beginGroup(r.group);
      QStringList keys = s.childKeys();
      QStringList want = r.keys;
      // Both lists are sorted, so only the set of keys counts and not the order in which they are
      // stored.
      keys.sort();
      want.sort();
      EXPECT_EQ(keys, want);
    }

    auto other = Make(r.format);
    QSignalSpy spy(other.get(), &ModeWidget::updated);
    QSettings s(File(), QSettings::IniFormat);
    other->LoadPreset(s);
    EXPECT_GE(spy.count(), 1);
    // A copy and not const, because the expected seed is adjusted for the non-HT page.
    WLANPageSettings want = page->Settings();
    const WLANPageSettings got = other->Settings();
    if (r.format == WLANFormat::NonHT) {
      // The saving page had seed 12345, so 1 shows that the loading page kept its own value.
      EXPECT_EQ(got.dataSeed, 1);  // the non-HT page keeps its seed out of presets
      want.dataSeed = 1;
    }
    EXPECT_EQ(got.triggerMode, want.triggerMode);
    // The floating-point settings are compared exactly, so the text form in the file has to give
    // back the very same number: 70 us here and 12.5 MHz below.
    EXPECT_EQ(got.idleInterval, want.idleInterval);
    EXPECT_EQ(got.mcs, want.mcs);
    EXPECT_EQ(got.guardInterval, want.guardInterval);
    EXPECT_EQ(got.sampleRate, want.sampleRate);
    EXPECT_EQ(got.interleave, want.interleave);
    EXPECT_EQ(got.scramble, want.scramble);
    EXPECT_EQ(got.scramblerInit, want.scramblerInit);
    EXPECT_EQ(got.groupId, want.groupId);
    EXPECT_EQ(got.partialAid, want.partialAid);
    EXPECT_EQ(got.windowLength, want.windowLength);
    EXPECT_EQ(got.dataSource, want.dataSource);
    EXPECT_EQ(got.dataSeed, want.dataSeed);
    EXPECT_EQ(got.bytes, want.bytes);
    EXPECT_EQ(got.customBits, want.customBits);
    // The queue is not cleared inside this loop, so a record left by an earlier row fails here
    // too.
    EXPECT_EQ(SysErr::GetErrorCount(), 0);
  }
}

// Loading what hand-written or foreign files hold: missing and unknown
// values keep the setting; refused ones leave a record and lose nothing.
TEST_F(WLANPages, LoadKeepsWhatIsMissingOrUnknownAndRefusesUnsafeValues) {
  // Like the setter cases, but the input is the raw lines of a preset group, and the page is
  // judged only after the whole group has been loaded.
  struct Case {
    const char* what;
    WLANFormat format;
    QStringList lines;
    std::function<bool(const WLANModePage&)> holds;
    const char* record = nullptr;
  };
  using F = WLANFormat;
  // Numbers outside a range are clamped (GroupID 100 gives 63, PartialAID -7 gives 0, DataLength 0
  // gives 1), while values that match no list entry leave the setting alone. A refused key must
  // not stop the rest: Bandwidth=1 with Rate=2 still loads MCS 2. In the last case the 9000 bytes
  // are cut to 4423, the limit at MCS 0, so the loaded Rate has to be in force when the length is
  // limited.
  const Case cases[] = {
      {"empty group keeps everything", F::HT, {},
       [](const auto& p) { return p.GetMCSIndex() == 7 && p.GetSequence() == 7 && p.GetDataLength() == 64; }},
      {"non-HT Rate is a RATE code: 9 is 24 Mb/s", F::NonHT, {"Rate=9"},
       [](const auto& p) { return p.GetMCSIndex() == 4 && p.GetRateBits() == 9; }},
      {"non-HT Rate 7 is no RATE code", F::NonHT, {"Rate=7"}, [](const auto& p) { return p.GetRateBits() == 12; }},
      {"HT Rate is an MCS index", F::HT, {"Rate=3"}, [](const auto& p) { return p.GetMCSIndex() == 3; }},
      {"HT Rate 12 keeps the MCS", F::HT, {"Rate=12"}, [](const auto& p) { return p.GetMCSIndex() == 7; }},
      {"VHT Rate 9 keeps the MCS", F::VHT, {"Rate=9"}, [](const auto& p) { return p.GetMCSIndex() == 8; }},
      {"GI 5 keeps the guard interval", F::HT, {"GI=5"}, [](const auto& p) { return p.GetGI() == 1; }},
      {"Data without an item", F::NonHT, {"Data=8"}, [](const auto& p) { return p.GetSequence() == 7; }},
      {"non-HT DataLength 0 gives 1 byte", F::NonHT, {"DataLength=0"},
       [](const auto& p) { return p.GetDataLength() == 1; }},
      {"VHT GroupID 100 and PartialAID -7", F::VHT, {"GroupID=100", "PartialAID=-7"},
       [](const auto& p) { return p.GetGroupID() == 63 && p.GetPartialAid() == 0; }},
      {"non-finite numbers", F::HT, {"SampleRate=nan", "IdleInterval=inf", "DataSeed=abc"},
       [](const auto& p) { return p.GetSampleRate() == 20e6 && p.GetIdleInterval() == 0.001 && p.GetDataSeed() == 1; }},
      {"non-HT seed is not read", F::NonHT, {"DataSeed=55"}, [](const auto& p) { return p.GetDataSeed() == 1; }},
      {"Bandwidth 1 refused", F::HT, {"Bandwidth=1"},
       [](const auto& p) { return p.GetBW() == 0 && p.ModulationText() == "QAM64"; }, "bandwidth 1 refused"},
      {"VHT Bandwidth 1 refused", F::VHT, {"Bandwidth=1", "Rate=2"},
       [](const auto& p) { return p.GetBW() == 0 && p.GetMCSIndex() == 2; }, "bandwidth 1 refused"},
      {"CustomData with other characters", F::NonHT, {"CustomData=10a1", "Data=-1"},
       [](const auto& p) { return p.GetCustomBitString() == "0000" && p.GetSequence() == kWLANCustomData; },
       "custom data refused"},
      {"PN seed 0", F::VHT, {"DataSeed=0"}, [](const auto& p) { return p.GetDataSeed() == 1; }, "data seed 0 refused"},
      {"HT DataLength above the MCS 0 limit", F::HT, {"Rate=0", "DataLength=9000"},
       [](const auto& p) { return p.GetMCSIndex() == 0 && p.GetDataLength() == 4423; }, "bytes clamped from 9000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SysErr::ClearErrors();
    auto page = Make(c.format);
    // The group name comes from the format's traits, so these cases follow a renamed group,
    // whereas the round-trip test spells the names out and would fail.
    LoadText(*page, QString::fromLatin1(WLANTraits(c.format).presetGroup), c.lines);
    EXPECT_TRUE(c.holds(*page));
    if (c.record) {
      EXPECT_EQ(Records(QString::fromLatin1(c.record)), 1);
      // Stricter than the setter test: the expected record must be the only one, so the other keys
      // of the group have to load without complaint.
      EXPECT_EQ(SysErr::GetErrorCount(), 1);
    } else {
      EXPECT_EQ(SysErr::GetErrorCount(), 0);
    }
  }
}

// Writes one image per page and style, six in all. The checks only make sure that each file was
// written and is not empty; how a page looks is left to the person viewing the images.
TEST(WLANPagesGallery, EveryPageLightAndDark) {
  // This test does not use the fixture, and Qt needs an application object before the first widget
  // is created.
  TestApp();
  struct Shot {
    const char* file;
    // A function and not a ready page, so each page is created after the style for its pass has
    // been applied. It returns a bare pointer, which the loop takes over in a unique_ptr.
    std::function<WLANModePage*()> make;
  };
  const Shot shots[] = {
      {"wlan-nonht", [] { return new ModeViewWLANNonHT; }},
      {"wlan-ht",
       [] {
         auto* p = new ModeViewWLANHT;
         p->setGI(GUARD_INTERVAL_SHORT);
         return p;
       }},
      {"wlan-vht", [] { return new ModeViewWLANVHT; }},
  };
  for (bool dark : {false, true}) {
    ApplyGalleryStyle(dark);
    for (const Shot& s : shots) {
      std::unique_ptr<WLANModePage> page(s.make());
      page->EnableButton()->setChecked(true);
      // The width is fixed and the height comes from the page's own hint, so pages with more rows
      // give taller images.
      page->resize(520, page->sizeHint().height());
      page->show();
      // Lets the events queued by show() be handled before the page is captured.
      QApplication::processEvents();
      // The directory and the file name are joined without a separator, so the directory string
      // has to bring its own. A resulting name is wlan-ht-dark.png.
      const QString path = ScreenshotDir("wireless") + s.file + "-" + (dark ? "dark" : "light") + ".png";
      EXPECT_TRUE(page->grab().save(path)) << path.toStdString();
      EXPECT_GT(QFileInfo(path).size(), 0);
    }
  }
  // The loop ends on the dark pass, so the light style is put back for whatever runs later in the
  // same process.
  ApplyGalleryStyle(false, true);
}

}  // namespace wlan_test_file
