/*
 * Drives the flatness editor dialog through its table, buttons and file calls, and checks the
 * points it hands back. Points go in as Hz and dB pairs, appear in the table as MHz text with six
 * decimals, and come out of GetData() in Hz again. Edits are made by setting item text, and files
 * are written to a temporary folder before they are loaded. Where a message box or file dialog is
 * expected, the answer is set up first and the action that opens it runs afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <vector>

#include "digital/flatness_editor.h"
#include "generators/flatness_file.h"
#include "digital/tests/editor_test_support.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"

namespace {

class FlatnessEditorTest : public testing::Test {
 protected:
  // Runs before each test body, so before any editor is built; Qt widgets need a running
  // application object.
  void SetUp() override { TestApp(); }

  // Scales only the frequency and keeps the given order: {2000, -0.5} becomes {2e9, -0.5}.
  static std::vector<FlatnessEntry> Mhz(std::initializer_list<std::pair<double, double>> points) {
    std::vector<FlatnessEntry> t;
    for (const auto& p : points) t.push_back({p.first * 1e6, p.second});
    return t;
  }

  // Matches the whole label exactly, so renaming a button breaks the lookup. A null return always
  // comes with a recorded failure.
  static QPushButton* Button(FlatnessEditor& e, const char* text) {
    for (QPushButton* b : e.findChildren<QPushButton*>()) {
      if (b->text() == QLatin1String(text)) return b;
    }
    ADD_FAILURE() << "no button " << text;
    return nullptr;
  }

  // Copies the texts out as a snapshot. Every cell in both columns must hold an item, since each
  // one is dereferenced.
  static std::vector<std::pair<QString, QString>> Cells(const FlatnessEditor& e) {
    std::vector<std::pair<QString, QString>> out;
    for (int r = 0; r < e.Table()->rowCount(); ++r) {
      out.emplace_back(e.Table()->item(r, 0)->text(), e.Table()->item(r, 1)->text());
    }
    return out;
  }

  QString Write(const QString& name, const QByteArray& content) {
    return editortest::WriteTestFile(dir_, name, content);
  }

  // Each test gets its own fixture and so its own folder, which is deleted with its contents when
  // the test ends. File names can repeat between tests.
  QTemporaryDir dir_;
};

TEST_F(FlatnessEditorTest, ShowsTheTableInMHzAndHandsItBackInHz) {
  FlatnessEditor e(Mhz({{1000, 0}, {2000, -0.5}}));
  EXPECT_EQ(e.windowTitle(), QStringLiteral("User Flatness Editor"));
  EXPECT_EQ(e.Table()->horizontalHeaderItem(0)->text(), QStringLiteral("Frequency (MHz)"));
  EXPECT_EQ(e.Table()->horizontalHeaderItem(1)->text(), QStringLiteral("Correction (dB)"));
  const auto cells = Cells(e);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].first, QStringLiteral("1000.000000"));
  EXPECT_EQ(cells[1].second, QStringLiteral("-0.500000"));
  const auto data = e.GetData();
  EXPECT_EQ(data[0].frequency, 1e9);
  EXPECT_EQ(data[1].frequency, 2e9);
}

TEST_F(FlatnessEditorTest, EditedFrequencyReordersAndStaysSelected) {
  FlatnessEditor e(Mhz({{1000, 0}, {2000, 1}, {3000, 2}}));
  // Setting the text acts like a finished edit: 2500 belongs between 2000 and 3000, so the point
  // moves from row 0 to row 1 with its 0 dB. Cells are read again afterwards because row 0 now
  // shows another point.
  e.Table()->item(0, 0)->setText("2500");
  const auto cells = Cells(e);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].first, QStringLiteral("2000.000000"));
  EXPECT_EQ(cells[1].first, QStringLiteral("2500.000000"));
  EXPECT_EQ(cells[1].second, QStringLiteral("0.000000"));
  EXPECT_EQ(cells[2].first, QStringLiteral("3000.000000"));
  EXPECT_EQ(e.Table()->currentRow(), 1);
  EXPECT_EQ(e.Table()->currentColumn(), 0);
  EXPECT_EQ(e.GetData()[1].frequency, 2500e6);
}

TEST_F(FlatnessEditorTest, TextThatIsNotAFiniteNumberPutsBackThePreviousValue) {
  for (const char* text : {"abc", "", "nan", "inf", "-inf", "1e999", "1,5"}) {
    SCOPED_TRACE(text);
    FlatnessEditor e(Mhz({{1000, 0.25}, {2000, 1}}));
    // The starting 0.25 is exact in binary, so it survives the trip through the text "0.250000"
    // and can be compared with ==.
    e.Table()->item(0, 1)->setText(QString::fromLatin1(text));
    EXPECT_EQ(e.Table()->item(0, 1)->text(), QStringLiteral("0.250000"));
    EXPECT_EQ(e.GetData()[0].correction, 0.25);
  }
}

TEST_F(FlatnessEditorTest, AddRowStartsAt1000MHzOrRepeatsTheLastPoint) {
  FlatnessEditor e({});
  Button(e, "Add Row")->click();
  ASSERT_EQ(e.Table()->rowCount(), 1);
  EXPECT_EQ(e.GetData()[0].frequency, 1e9);
  EXPECT_EQ(e.GetData()[0].correction, 0.0);
  // The first point has the default 1000 MHz, so only a changed correction can tell a repeated
  // last point from a fresh default one.
  e.Table()->item(0, 1)->setText("1.5");
  Button(e, "Add Row")->click();
  const auto data = e.GetData();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[1].frequency, 1e9);
  EXPECT_EQ(data[1].correction, 1.5);
  // The new row's frequency is open for typing.
  EXPECT_EQ(e.Table()->currentRow(), 1);
  EXPECT_EQ(e.Table()->currentColumn(), 0);
}

TEST_F(FlatnessEditorTest, AddRowRefusesThe6002ndPoint) {
  std::vector<FlatnessEntry> full;
  // Fills the table exactly to the limit, from 1 MHz upwards in 1 MHz steps, so that one more row
  // is the first to be refused.
  for (int k = 0; k < kMaxFlatnessPoints; ++k) full.push_back({1e6 * (k + 1), 0.0});
  FlatnessEditor e(full);
  auto boxes = modaltest::ModalAnswerer::All();
  e.handleAddRowBtn();
  EXPECT_EQ(e.Table()->rowCount(), kMaxFlatnessPoints);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Maximum Reached"));
  // The number is spelled out in the message, so a change to kMaxFlatnessPoints also needs a
  // change here and in the long file test.
  EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Can not add more than 6001 points."));
}

TEST_F(FlatnessEditorTest, DeleteRemovesTheCurrentRowAndClearEmpties) {
  FlatnessEditor e(Mhz({{1000, 0}, {2000, 1}, {3000, 2}}));
  Button(e, "Delete")->click();  // nothing current
  EXPECT_EQ(e.GetData().size(), 3u);
  // Row 1 is the 2000 MHz point. Choosing its correction cell shows that the whole row goes,
  // whichever column is current.
  e.Table()->setCurrentCell(1, 1);
  Button(e, "Delete")->click();
  const auto data = e.GetData();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[1].frequency, 3000e6);
  Button(e, "Clear")->click();
  EXPECT_EQ(e.Table()->rowCount(), 0);
  EXPECT_TRUE(e.GetData().empty());
}

TEST_F(FlatnessEditorTest, LoadSortsTheFile) {
  FlatnessEditor e({});
  ASSERT_TRUE(e.LoadFile(Write("t.csv", "3000,1\n1000,0\n2000,0.5\n")));
  const auto data = e.GetData();
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0].frequency, 1000e6);
  EXPECT_EQ(data[1].frequency, 2000e6);
  EXPECT_EQ(data[1].correction, 0.5);
  EXPECT_EQ(data[2].frequency, 3000e6);
}

// A refused file reports why and keeps the table as it was: a bad line, an
// empty last line, a line longer than any fixed piece, non-finite numbers,
// and a file that cannot be opened at all.
TEST_F(FlatnessEditorTest, RefusedFilesKeepTheTableAndSaySo) {
  const QString longValid = QString("1000.") + QString(100, '0') + ",0.5\n";
  // In "three_fields" the first line is valid, so a loader that stored points while reading would
  // lose the old table. "long_bad_line" has three fields as a whole, but cut after 76 characters
  // it would give two pieces that each look like a valid pair: 74 ones with ",0", then 80 ones
  // with ",1".
  const struct {
    const char* name;
    QByteArray content;
    const char* text;
  } cases[] = {
      {"three_fields", "1000,0\n2000,0,1\n", "Invalid file format. Please see user manual."},
      {"empty_last_line", "1000,0\n\n", "Invalid file format. Please see user manual."},
      {"nan", "1000,nan\n", "Invalid file format. Please see user manual."},
      {"inf", "inf,0\n", "Invalid file format. Please see user manual."},
      {"overflow", "1e999,0\n", "Invalid file format. Please see user manual."},
      {"long_bad_line", QByteArray(74, '1') + ",0" + QByteArray(80, '1') + ",1\n",
       "Invalid file format. Please see user manual."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 1500 MHz occurs in none of the files, so finding it afterwards proves the old table
    // survived.
    FlatnessEditor e(Mhz({{1500, 0.75}}));
    auto boxes = modaltest::ModalAnswerer::All();
    EXPECT_FALSE(e.LoadFile(Write(c.name, c.content)));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QString::fromLatin1(c.text));
    ASSERT_EQ(e.GetData().size(), 1u);
    EXPECT_EQ(e.GetData()[0].frequency, 1500e6);
  }
  {
    FlatnessEditor e(Mhz({{1500, 0.75}}));
    auto boxes = modaltest::ModalAnswerer::All();
    EXPECT_FALSE(e.LoadFile(dir_.path() + "/missing.csv"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("File Warning"));
    EXPECT_EQ(e.Table()->rowCount(), 1);
  }
  {
    // A valid line longer than 75 characters is one point.
    FlatnessEditor e({});
    auto boxes = modaltest::ModalAnswerer::All();
    EXPECT_TRUE(e.LoadFile(Write("long_valid.csv", longValid.toLatin1())));
    EXPECT_EQ(boxes.Boxes().size(), 0u);
    ASSERT_EQ(e.GetData().size(), 1u);
    EXPECT_EQ(e.GetData()[0].frequency, 1000e6);
  }
}

TEST_F(FlatnessEditorTest, LongFileLoadsItsFirst6001PointsAndSaysSo) {
  QByteArray content;
  // Frequencies fall from 7000 to 1, which shows that the cut comes before the sort. Sorting first
  // would keep 1 to 6001 MHz instead of 1000 to 7000.
  for (int k = 0; k < 7000; ++k) content += QByteArray::number(7000 - k) + ",0\n";
  FlatnessEditor e({});
  auto boxes = modaltest::ModalAnswerer::All();
  // Cutting the file short still counts as success, unlike a badly formed line.
  ASSERT_TRUE(e.LoadFile(Write("long.csv", content)));
  EXPECT_EQ(e.Table()->rowCount(), 6001);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Maximum Reached"));
  EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Loaded first 6001 points."));
  // The first 6001 lines of the file (7000 down to 1000), sorted.
  EXPECT_EQ(e.GetData().front().frequency, 1000e6);
  EXPECT_EQ(e.GetData().back().frequency, 7000e6);
}

TEST_F(FlatnessEditorTest, SaveWritesSixDigitsAndLoadsBack) {
  FlatnessEditor e(Mhz({{1234.5678, -0.125}, {2000, 3}}));
  const QString path = dir_.path() + "/saved.csv";
  ASSERT_TRUE(e.SaveFile(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The file keeps six significant digits, not the six decimals of the table, so 1234.5678 becomes
  // 1234.57 and the reloaded point differs from the original. Reading without text mode also pins
  // the bare "\n" line ends.
  EXPECT_EQ(f.readAll(), QByteArray("1234.57,-0.125\n2000,3\n"));
  FlatnessEditor back({});
  ASSERT_TRUE(back.LoadFile(path));
  EXPECT_EQ(back.GetData()[0].frequency, 1234.57e6);
  EXPECT_EQ(back.GetData()[1].correction, 3.0);
}

TEST_F(FlatnessEditorTest, FailedSaveIsReported) {
  FlatnessEditor e(Mhz({{1000, 0}}));
  auto boxes = modaltest::ModalAnswerer::All();
  // The parent folders do not exist, so the file cannot be created.
  EXPECT_FALSE(e.SaveFile(dir_.path() + "/no/such/folder/t.csv"));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("File Warning"));
  EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Unable to save file."));
}

// The "Load" button goes through the open-file dialog, "Save As" through
// the save dialog; a cancelled dialog changes nothing.
TEST_F(FlatnessEditorTest, ButtonsAskForTheFile) {
  const QString source = Write("in.csv", "500,1\n");
  FlatnessEditor e(Mhz({{1000, 0}}));
  // An empty name is what a cancelled file dialog returns. The answer has to be in place before
  // click(), which runs the button's handler before it returns.
  modaltest::AnswerNextFile(QString());
  Button(e, "Load")->click();
  EXPECT_EQ(e.GetData()[0].frequency, 1000e6);
  modaltest::AnswerNextFile(source, QStringLiteral("Open Table"));
  Button(e, "Load")->click();
  ASSERT_EQ(e.GetData().size(), 1u);
  EXPECT_EQ(e.GetData()[0].frequency, 500e6);

  const QString target = dir_.path() + "/out.csv";
  modaltest::AnswerNextFile(target, QStringLiteral("Save Table"));
  Button(e, "Save As")->click();
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The saved text matches the loaded file, so "Save As" writes the current table and not the
  // point the editor started with.
  EXPECT_EQ(f.readAll(), QByteArray("500,1\n"));
}

TEST_F(FlatnessEditorTest, ReturnAndEnterNeverCloseEscapeRejectsDoneAccepts) {
  FlatnessEditor e(Mhz({{1000, 0}}));
  e.show();
  QTest::keyClick(&e, Qt::Key_Return);
  QTest::keyClick(&e, Qt::Key_Enter);
  // Not even on a focused button ("Done" would accept, "Load" would open a
  // file dialog).
  for (const char* text : {"Done", "Clear", "Delete"}) {
    QPushButton* b = Button(e, text);
    // Focus matters because a focused push button in a QDialog normally becomes the one that
    // Return presses.
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Return);
    QTest::keyClick(b, Qt::Key_Enter);
  }
  EXPECT_EQ(e.Table()->rowCount(), 1);
  EXPECT_TRUE(e.isVisible());
  // QDialog::Rejected is also 0, so the result alone cannot tell an open dialog from a rejected
  // one; the visibility checks before and after Escape do that.
  EXPECT_EQ(e.result(), 0);
  QTest::keyClick(&e, Qt::Key_Escape);
  EXPECT_FALSE(e.isVisible());
  EXPECT_EQ(e.result(), QDialog::Rejected);

  FlatnessEditor f(Mhz({{1000, 0}}));
  f.show();
  Button(f, "Done")->click();
  EXPECT_EQ(f.result(), QDialog::Accepted);
}

}  // namespace
