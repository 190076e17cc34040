// The arb and streaming pages and the sequence editor through their own
// widgets (offscreen), with their boxes and file dialogs answered.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <string>

#include "arb_modes_test_support.h"
#include "dsp/time_type.h"
#include "generators/tests/arb_test_support.h"
#include "modes/arb_sequence_editor.h"
#include "modes/mode_arb.h"
#include "modes/mode_streaming.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"

namespace {

using arbtest::Bytes;
using arbtest::TempFiles;
using modaltest::ModalAnswerer;

// Builds n sample pairs through Bytes: (1,-1), (2,-2), up to (n,-n). The values differ from pair
// to pair and stay in the 16-bit range as long as n is at most 32767. A file made with n = 100
// therefore counts as 100 samples in the tests.
std::string Int16File(int n) {
  Bytes b;
  for (int k = 0; k < n; ++k) b.I16(k + 1).I16(-k - 1);
  return b.b;
}

// Works like a user at the keyboard: selectAll makes the typed text replace the old value, and
// Return commits it. Calling setText instead would skip the key handling that the editor tests
// check.
void FocusAndType(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Finds a selector by its number of items, since the page offers no accessor for it. Adding or
// removing a menu item means changing the count at the call sites, which otherwise get nullptr or
// another box of that size.
MyComboBox* LoadBoxOf(QWidget* page, int itemCount) {
  for (MyComboBox* box : page->findChildren<MyComboBox*>())
    if (box->count() == itemCount) return box;
  return nullptr;
}

// Chooses the item with `data` in the box as a user does.
void Choose(MyComboBox* box, int data) {
  // setCurrentIndex alone does not send activated, which Qt keeps for user choices, so the signal
  // is emitted by hand afterwards. The assertion above it leaves just this helper; the calling
  // test goes on.
  const int index = box->findData(data);
  ASSERT_GE(index, 0);
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// Matches the exact caption. The tests click the result without checking it, so a renamed button
// has to be renamed in them too.
QPushButton* Button(QWidget* w, const QString& text) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// gtest builds a new fixture for each test, so temporary files are not shared between tests.
class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets need an application object, so this comes before any page is constructed.
    TestApp();
    // Drops errors recorded earlier, so that a test which reads them sees its own.
    arbtest::TakeErrors();
  }
  TempFiles files_;
};

// ---- arb page

TEST_F(Pages, ArbLoadsThroughItsMenuAndRefusesASecondFile) {
  ModeViewArb page;
  page.Preset();
  MyComboBox* load = LoadBoxOf(&page, 7);
  ASSERT_NE(load, nullptr);
  const QString csv = files_.Write("wave.csv", "1,0\n0.5,-0.5\n0,1\n");
  {
    // The answerer has to exist before the choice is made, because the dialog opens inside Choose
    // and blocks until it is answered.
    auto answer = ModalAnswerer::All(QMessageBox::Ok, csv);
    QSignalSpy spy(&page, &ModeWidget::updated);
    Choose(load, ModeViewArb::LoadCsv);
    EXPECT_EQ(answer.FileDialogs(), 1);
    EXPECT_EQ(spy.count(), 1);
  }
  // The box falls back to its first item after a load, so it acts as a menu and the same item can
  // be chosen again.
  EXPECT_EQ(load->currentIndex(), 0);
  EXPECT_TRUE(page.IsWaveformLoaded());
  EXPECT_EQ(page.GetState().name, QStringLiteral("wave.csv"));
  EXPECT_EQ(page.GetSampleCount(), 3);
  {
    // With a waveform present the refusal comes before any file dialog, hence one box and no
    // dialogs. The selector still returns to its first item.
    auto answer = ModalAnswerer::All(QMessageBox::Ok, csv);
    Choose(load, ModeViewArb::Load16sc);
    EXPECT_EQ(answer.FileDialogs(), 0);
    EXPECT_EQ(answer.BoxLines(), QStringList{QStringLiteral("Error: File already loaded into software.")});
  }
  EXPECT_EQ(load->currentIndex(), 0);
}

TEST_F(Pages, ArbBadCsvIsReportedAndKeepsTheWaveform) {
  ModeViewArb page;
  ASSERT_TRUE(page.LoadIQ({c32(1, 0), c32(0, 1)}));
  // Three ways to be invalid: no content at all, a second row with a value that is not a number,
  // and a row with one column instead of two.
  for (const std::string& content : {std::string(), std::string("1,2\n3,x\n"), std::string("5\n")}) {
    auto answer = ModalAnswerer::All();
    EXPECT_FALSE(page.LoadCSV(files_.Write("bad.csv", content)));
    // Runs the event loop for a moment so that a box that is still to appear is counted.
    QTest::qWait(50);
    EXPECT_EQ(answer.BoxLines().size(), 1) << content;
    // The two samples from LoadIQ and their name survive each failed load, so the file must be
    // parsed in full before the current waveform is replaced.
    EXPECT_EQ(page.GetState().name, QStringLiteral("Custom"));
    EXPECT_EQ(page.GetState().length, 2);
  }
}

// Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
// here. Both loaders have to turn it down without such a wait; the two calls share a bound of two
// seconds.
TEST_F(Pages, ArbFifoIsRefusedWithoutBlocking) {
  ModeViewArb page;
  const QString fifo = files_.Fifo("pipe.bin");
  ASSERT_FALSE(fifo.isEmpty());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(page.LoadBinary16sc(fifo));
  EXPECT_FALSE(page.LoadCSV(fifo));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(page.IsWaveformLoaded());
}

TEST_F(Pages, ArbClampsAndPresets) {
  ModeViewArb page;
  page.Preset();
  // Empties the error list after Preset, so that the messages read below come from the two
  // setters.
  arbtest::TakeErrors();
  page.setSampleRate(1e9);
  EXPECT_DOUBLE_EQ(page.GetSampleRate(), 54e6);
  // The scale is set by hand here, so automatic scaling is switched off first.
  page.setAutoScaling(false);
  page.setReferenceScale(0.0);
  EXPECT_DOUBLE_EQ(page.GetReferenceScale(), 0.01);
  const QStringList errors = arbtest::TakeErrors();
  EXPECT_TRUE(errors.join('|').contains("Arb sample rate clamped"));
  EXPECT_TRUE(errors.join('|').contains("Arb I/Q scale clamped"));

  QSettings ini(files_.Path("preset.ini"), QSettings::IniFormat);
  // Changes the trigger type so that the preset holds something besides the clamped values.
  page.setTriggerType(1);
  page.SavePreset(ini);
  ini.sync();
  ModeViewArb other;
  other.Preset();
  // Guards the check further down: the page must start with automatic scaling on for the unchanged
  // value to mean anything.
  ASSERT_TRUE(other.GetAutoScale());
  other.LoadPreset(ini);
  EXPECT_EQ(other.GetTriggerType(), 1);
  EXPECT_DOUBLE_EQ(other.GetSampleRate(), 54e6);
  EXPECT_TRUE(other.GetAutoScale());  // not a preset key to load
  ini.beginGroup("ARB");
  // AutoScale is written as false although LoadPreset left it on in the other page, so saving and
  // loading do not cover the same keys.
  EXPECT_EQ(ini.value("Scale").toDouble(), 0.01);
  EXPECT_EQ(ini.value("AutoScale").toBool(), false);
}

TEST_F(Pages, ArbSequenceDisablesTheSampleFields) {
  Bytes b;
  // One entry of 1,000,000 samples with a name and an I/Q value, followed by two frequency
  // changes, each with a name and a frequency.
  b.Text("PSEQ").U32(1).U32(161).Str("c").F32(0.5f).F32(0.5f).I32(1000000);
  b.U32(162).Str("f1").F64(2e9).U32(162).Str("f2").F64(3e9);
  ModeViewArb page;
  page.Preset();
  ASSERT_TRUE(page.LoadSequence(files_.Write("s.seq", b.b)));
  for (IntLineEdit* e : page.findChildren<IntLineEdit*>()) EXPECT_FALSE(e->isEnabled());
  // 1,000,000 samples at 1 MS/s and two changes.
  page.setSampleRate(1e6);
  // 1,000,000 samples at 1e6 per second last 1 s, and the two changes add 200 us each, giving
  // 1.0004 s.
  bool found = false;
  for (MyLabel* l : page.findChildren<MyLabel*>()) found = found || l->text() == TimeToString(1.0004);
  EXPECT_TRUE(found);
  auto answer = ModalAnswerer::All();
  EXPECT_FALSE(page.LoadSequence(files_.Write("bad.seq", "PSEQ\x02\0\0\0")));
  QTest::qWait(50);
  // A failed sequence load also drops the sequence that was loaded before, unlike a failed CSV
  // load, which keeps the old waveform.
  EXPECT_FALSE(page.IsWaveformLoaded());
  EXPECT_EQ(answer.BoxLines().size(), 1);
}

// ---- the answerer the page tests rely on

// A file dialog that never takes its file (it names no file, so the dialog
// answers each accept with its own box) fails the test within the bound
// instead of keeping it waiting.
TEST_F(Pages, AnswererGivesUpOnADialogThatNeverTakesItsFile) {
  static QString missing;
  static QStringList chosen;
  missing = files_.Path("missing.csv");
  // The answerer lives inside the macro's block, so the failure it raises is caught and compared
  // here instead of failing this test. The test passes when that failure occurs exactly once with
  // this text.
  EXPECT_NONFATAL_FAILURE(
      {
        auto answer = ModalAnswerer::All(QMessageBox::Ok, missing, 60);
        chosen = QFileDialog::getOpenFileNames(nullptr, QStringLiteral("Pick"), QFileInfo(missing).path(),
                                               QStringLiteral("CSV (*.csv)"));
      },
      "left unanswered: QFileDialog");
  // An empty list is what Qt returns for a dialog that ended without a choice.
  EXPECT_TRUE(chosen.isEmpty());
}

// ---- streaming page

TEST_F(Pages, StreamingLoadSkipsAFileThatDoesNotOpen) {
  ModeViewStreaming page;
  page.Preset();
  const QString a = files_.Write("a.bin", Int16File(100));
  const QString missing = files_.Path("missing.bin");
  const QString c = files_.Write("c.bin", Int16File(300));
  auto answer = ModalAnswerer::All();
  page.Load16sc({a, missing, c});
  QTest::qWait(50);
  // One box names the missing path, and the load carries on with the file after it, so two of the
  // three are kept.
  EXPECT_EQ(answer.BoxLines(),
            QStringList{QStringLiteral("Error Encountered: Unable to open ") + missing + QStringLiteral(". Skipping.")});
  EXPECT_EQ(page.FilesLoaded(), 2);
  bool two = false;
  for (MyLabel* l : page.findChildren<MyLabel*>()) two = two || l->text() == QStringLiteral("2 files loaded");
  EXPECT_TRUE(two);
  auto* list = page.findChild<MyListWidget*>();
  ASSERT_EQ(list->count(), 2);
  // Rows begin with the bare file name, not the path, and follow the order in which the files were
  // given.
  EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("a.bin -- ")));
}

// The totals are shown from the start (an empty list has totals too) and
// again after an unload.
TEST_F(Pages, StreamingShowsTheEmptyListsTotals) {
  // Collects the text of every label, so the checks do not depend on which label shows which
  // total.
  auto totals = [](ModeViewStreaming& page) {
    QStringList texts;
    for (MyLabel* l : page.findChildren<MyLabel*>()) texts << l->text();
    return texts;
  };
  // Covers a page straight from its constructor as well as one after Preset, since both must show
  // totals.
  for (bool preset : {false, true}) {
    ModeViewStreaming page;
    if (preset) page.Preset();
    const QStringList shown = totals(page);
    EXPECT_TRUE(shown.contains(QStringLiteral("0 files loaded"))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("0"))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("0 seconds"))) << shown.join(QLatin1Char('|')).toStdString();
  }
  ModeViewStreaming page;
  page.Preset();
  page.setSampleRate(1e6);
  page.Load16sc({files_.Write("a.bin", Int16File(1000))});
  EXPECT_TRUE(totals(page).contains(QStringLiteral("1 file loaded")));
  // The thousands separator depends on the locale, so both spellings are accepted.
  EXPECT_TRUE(totals(page).contains(QStringLiteral("1,000")) || totals(page).contains(QStringLiteral("1000")));
  // 1000 samples at 1e6 per second last 1 ms.
  EXPECT_TRUE(totals(page).contains(QStringLiteral("1.000 ms")));
  page.UnloadFiles();
  EXPECT_TRUE(totals(page).contains(QStringLiteral("0 files loaded")));
  EXPECT_TRUE(totals(page).contains(QStringLiteral("0 seconds")));
  // Unloading clears the visible list along with the totals.
  EXPECT_EQ(page.findChild<MyListWidget*>()->count(), 0);
}

TEST_F(Pages, StreamingSelectorEmitsOnlyForALoad) {
  ModeViewStreaming page;
  MyComboBox* box = LoadBoxOf(&page, 4);
  ASSERT_NE(box, nullptr);
  QSignalSpy spy(&page, &ModeWidget::updated);
  // Item 0 is the resting item of the menu, so choosing it must not start a load.
  Choose(box, 0);
  {
    // No file is given to the answerer, so the dialog opens, is counted and ends without a choice.
    auto cancel = ModalAnswerer::All();
    Choose(box, StreamingBinary16sc);
    EXPECT_EQ(cancel.FileDialogs(), 1);
  }
  // Neither the resting item nor the cancelled dialog may announce a change; the signal is
  // expected once, after the real load below.
  EXPECT_EQ(spy.count(), 0);
  {
    auto pick = ModalAnswerer::All(QMessageBox::Ok, files_.Write("a.bin", Int16File(10)));
    Choose(box, StreamingBinary16sc);
  }
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(page.FilesLoaded(), 1);
  EXPECT_EQ(box->currentIndex(), 0);
}

TEST_F(Pages, StreamingClampsAndShowsThePosition) {
  ModeViewStreaming page;
  page.Preset();
  arbtest::TakeErrors();
  page.setSampleRate(60e6);
  page.setIQScale(0.0);
  EXPECT_DOUBLE_EQ(page.GetSampleRate(), 54e6);
  EXPECT_DOUBLE_EQ(page.GetIQScale(), 0.001);
  const QString errors = arbtest::TakeErrors().join('|');
  EXPECT_TRUE(errors.contains("Streaming sample rate clamped"));
  EXPECT_TRUE(errors.contains("Streaming I/Q scale clamped"));
  // The position is already a percentage and is shown with two decimals; stopping replaces it with
  // dashes.
  page.setStreamingPos(12.5);
  EXPECT_EQ(page.PlaybackText(), QStringLiteral("12.50 %"));
  page.stoppedStreaming();
  EXPECT_EQ(page.PlaybackText(), QStringLiteral("--"));

  QSettings ini(files_.Path("s.ini"), QSettings::IniFormat);
  page.SavePreset(ini);
  // This page gets no Preset call first, so the values checked below come from LoadPreset. They
  // are the clamped ones, not the 60e6 and 0.0 that were requested.
  ModeViewStreaming other;
  other.LoadPreset(ini);
  EXPECT_DOUBLE_EQ(other.GetSampleRate(), 54e6);
  EXPECT_DOUBLE_EQ(other.GetIQScale(), 0.001);
}

// ---- sequence editor

TEST_F(Pages, EditorEntriesEditThroughTheirForms) {
  ArbSequenceEditor editor;
  editor.show();
  Button(&editor, "Insert Arb")->click();
  ASSERT_EQ(editor.EntryList()->count(), 1);
  EXPECT_EQ(editor.EntryList()->item(0)->text(), QStringLiteral("I/Q Data"));
  EXPECT_EQ(editor.SampleCountText(), QStringLiteral("Samples in sequence: 0"));
  // Views are looked up by entry id, not by row, so the link holds when rows move or go away.
  auto* iq = qobject_cast<ArbSequenceIQView*>(editor.ViewFor(editor.List().At(0)->id));
  ASSERT_NE(iq, nullptr);
  FocusAndType(iq->NameEdit(), "Burst");
  EXPECT_EQ(editor.EntryList()->item(0)->text(), QStringLiteral("Burst"));
  ASSERT_TRUE(iq->LoadFile(2, files_.Write("b.bin", Int16File(250))));
  // Repetitions are held between 1 and 10000: 0 becomes 1 here and 20000 becomes 10000 below.
  FocusAndType(iq->RepetitionsEdit(), "0");
  EXPECT_EQ(editor.List().At(0)->repetitions, 1);
  FocusAndType(iq->RepetitionsEdit(), "20000");
  EXPECT_EQ(editor.List().At(0)->repetitions, 10000);
  // 250 samples times 10000 repetitions make 2,500,000. %L1 formats the number by locale, as the
  // editor's text does.
  EXPECT_EQ(editor.SampleCountText(), QStringLiteral("Samples in sequence: %L1").arg(2500000));
  EXPECT_TRUE(editor.isVisible());  // Return did not close it

  Button(&editor, "Insert Constant")->click();
  auto* constant = qobject_cast<ArbSequenceConstantView*>(editor.ViewFor(editor.List().At(1)->id));
  ASSERT_NE(constant, nullptr);
  FocusAndType(constant->IEdit(), "2");
  FocusAndType(constant->LengthEdit(), "5");
  EXPECT_EQ(editor.List().At(1)->length, 5);
  // A length of 5 is taken as it is, while 0 is raised to 1.
  FocusAndType(constant->LengthEdit(), "0");
  EXPECT_EQ(editor.List().At(1)->i, 1.0f);
  EXPECT_EQ(editor.List().At(1)->length, 1);

  Button(&editor, "Insert Freq")->click();
  auto* freq = qobject_cast<ArbSequenceFreqChangeView*>(editor.ViewFor(editor.List().At(2)->id));
  ASSERT_NE(freq, nullptr);
  // 10 kHz lies below the smallest change allowed and is raised to 100 kHz.
  FocusAndType(freq->FrequencyField(), "10 kHz");
  EXPECT_DOUBLE_EQ(editor.List().At(2)->frequency, 100e3);

  // Clear Selected: nothing selected does nothing; one selected goes.
  Button(&editor, "Clear Selected")->click();
  EXPECT_EQ(editor.List().Size(), 3);
  // Keeps the id while the entry exists, so that the lookup after the removal can show that its
  // view is gone as well.
  const int id = editor.List().At(1)->id;
  editor.EntryList()->setCurrentRow(1);
  EXPECT_EQ(editor.Pages()->currentWidget(), editor.ViewFor(id));
  Button(&editor, "Clear Selected")->click();
  EXPECT_EQ(editor.List().Size(), 2);
  EXPECT_EQ(editor.ViewFor(id), nullptr);
  // With the constant removed, the count is that of the I/Q entry alone; the remaining frequency
  // change adds no samples.
  EXPECT_EQ(editor.SampleCountText(), QStringLiteral("Samples in sequence: %L1").arg(2500000));
  editor.hide();
}

TEST_F(Pages, EditorSavesInRowOrderAndRefusesOneChange) {
  ArbSequenceEditor editor;
  Button(&editor, "Insert Constant")->click();
  Button(&editor, "Insert Freq")->click();
  const QString path = files_.Path("out.seq");
  {
    // A path is offered, yet no file dialog may open: the sequence is checked before the user is
    // asked where to save.
    auto answer = ModalAnswerer::All(QMessageBox::Ok, path);
    Button(&editor, "Save Sequence")->click();
    EXPECT_EQ(answer.FileDialogs(), 0);
    EXPECT_EQ(answer.BoxLines(), QStringList{QStringLiteral(
                                "Invalid Sequence: Invalid number of frequency changes. Cannot be exactly 1 frequency change.")});
  }
  EXPECT_TRUE(editor.ChangesPending());
  // A second frequency change makes the sequence valid, as exactly one is refused.
  Button(&editor, "Insert Freq")->click();
  const int lastId = editor.List().At(2)->id;
  // Moves the last row to the top through the list's model, behind the editor's buttons. The order
  // goes from constant, change, change to change, constant, change, and the save has to follow it.
  ASSERT_TRUE(editor.EntryList()->model()->moveRow(QModelIndex(), 2, QModelIndex(), 0));
  {
    auto answer = ModalAnswerer::All(QMessageBox::Ok, path);
    Button(&editor, "Save Sequence")->click();
    EXPECT_EQ(answer.FileDialogs(), 1);
    EXPECT_TRUE(answer.BoxLines().isEmpty());
  }
  EXPECT_FALSE(editor.ChangesPending());
  ArbSequenceList back;
  // Reads the file into a separate list, so the order is checked as written and not as the editor
  // holds it.
  ASSERT_TRUE(back.LoadArbSequence(path));
  ASSERT_EQ(back.Size(), 3);
  EXPECT_EQ(back.At(0)->kind, ArbSeqFrequencyChange);
  EXPECT_EQ(back.At(1)->kind, ArbSeqConstant);
  (void)lastId;
}

TEST_F(Pages, EditorFailedSaveWarnsAndKeepsChangesPending) {
  ArbSequenceEditor editor;
  Button(&editor, "Insert Constant")->click();
  auto answer = ModalAnswerer::All();
  // The folder does not exist, so the file cannot be created. The entry must still count as
  // unsaved, or closing the editor would lose it without a question.
  EXPECT_FALSE(editor.SaveTo(files_.Path("no/such/folder/x.seq")));
  QTest::qWait(50);
  EXPECT_EQ(answer.BoxLines().size(), 1);
  EXPECT_TRUE(editor.ChangesPending());
}

TEST_F(Pages, EditorAsksBeforeLoadDropsUnsavedChanges) {
  Bytes b;
  b.Text("PSEQ").U32(1).U32(161).Str("loaded").F32(0.5f).F32(0.5f).I32(7);
  const QString seq = files_.Write("in.seq", b.b);
  ArbSequenceEditor editor;
  Button(&editor, "Insert Constant")->click();
  {
    // Answering No stops the load before the file dialog, and the unsaved entry stays.
    auto no = ModalAnswerer::All(QMessageBox::No, seq);
    Button(&editor, "Load Sequence")->click();
    EXPECT_EQ(no.BoxLines().size(), 1);
    EXPECT_EQ(no.FileDialogs(), 0);
  }
  EXPECT_EQ(editor.List().Size(), 1);
  EXPECT_EQ(editor.List().At(0)->name, QStringLiteral("Constant"));
  {
    // Answering Yes goes on to the dialog. The loaded entry replaces the old one instead of
    // joining it, and a freshly loaded sequence counts as having no changes.
    auto yes = ModalAnswerer::All(QMessageBox::Yes, seq);
    Button(&editor, "Load Sequence")->click();
    EXPECT_EQ(yes.FileDialogs(), 1);
  }
  ASSERT_EQ(editor.List().Size(), 1);
  EXPECT_EQ(editor.List().At(0)->name, QStringLiteral("loaded"));
  EXPECT_EQ(editor.EntryList()->item(0)->text(), QStringLiteral("loaded"));
  EXPECT_FALSE(editor.ChangesPending());
  // Nothing pending: no question; a cancelled dialog leaves it empty.
  {
    // No would stop the load if the question came up, so the one dialog counted below also shows
    // that it did not.
    auto cancel = ModalAnswerer::All(QMessageBox::No);
    Button(&editor, "Load Sequence")->click();
    EXPECT_TRUE(cancel.BoxLines().isEmpty());
    EXPECT_EQ(cancel.FileDialogs(), 1);
  }
  EXPECT_EQ(editor.List().Size(), 0);
}

TEST_F(Pages, EditorAsksOnCloseOnlyWithPendingChanges) {
  ArbSequenceEditor editor;
  editor.show();
  Button(&editor, "Insert Freq")->click();
  {
    // Answering No keeps the window open; the close request is refused.
    auto no = ModalAnswerer::All(QMessageBox::No);
    editor.close();
    EXPECT_EQ(no.BoxLines().size(), 1);
  }
  EXPECT_TRUE(editor.isVisible());
  // Saving needs a second frequency change, since a sequence with exactly one is invalid. The save
  // then clears the pending changes, and the next close goes through without a box.
  Button(&editor, "Insert Freq")->click();
  ASSERT_TRUE(editor.SaveTo(files_.Path("two.seq")));
  {
    auto none = ModalAnswerer::All();
    editor.close();
    EXPECT_TRUE(none.BoxLines().isEmpty());
  }
  EXPECT_FALSE(editor.isVisible());
}

// Saves each page in both styles for people to look at. The test checks that the images were
// written, not what they show.
TEST_F(Pages, Screenshots) {
  for (bool dark : {false, true}) {
    ApplyGalleryStyle(dark);
    const QString dir = ScreenshotDir("modes");
    const QString tag = dark ? "-dark.png" : "-light.png";
    {
      ModeViewArb page;
      page.Preset();
      page.LoadIQ(std::vector<c32>(48000, c32(0.5f, 0.5f)));
      page.resize(520, 560);
      // grab renders the widget without showing it, and save returns false if the file cannot be
      // written. The folder text is joined directly to the file name.
      EXPECT_TRUE(page.grab().save(dir + "arb" + tag));
    }
    {
      ModeViewStreaming page;
      page.Preset();
      page.Load16sc({files_.Write("capture_a.bin", Int16File(5000)), files_.Write("capture_b.bin", Int16File(12000))});
      // Gives the page a playback position to display, as no run is active here.
      page.setStreamingPos(37.5);
      page.resize(640, 460);
      EXPECT_TRUE(page.grab().save(dir + "streaming" + tag));
    }
    {
      ArbSequenceEditor editor;
      Button(&editor, "Insert Arb")->click();
      Button(&editor, "Insert Constant")->click();
      Button(&editor, "Insert Freq")->click();
      // Selects the frequency change so that its form is in the picture.
      editor.EntryList()->setCurrentRow(2);
      editor.resize(760, 360);
      EXPECT_TRUE(editor.grab().save(dir + "sequence_editor" + tag));
    }
  }
  // Goes back to the light style, so the dark one from the last round does not stay in force after
  // this test.
  ApplyGalleryStyle(false, true);
}

}  // namespace
