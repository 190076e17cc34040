/*
 * Exercises the differential-offset and APSK ring editors through their tables and buttons,
 * checking what they show, accept, refuse and store. A test builds a dialog from offsets or a
 * modulation, edits cells or clicks buttons, runs it through ExecAccept for the result code and
 * the refusal text, then reads the outcome with GetOffsets or GetMod. The APSK point tests compare
 * against radii and angles worked out here, so an error in the generator cannot hide in the
 * expected values. The file tests share a temporary folder and arm their answers before the call
 * that opens a modal dialog, because that call blocks until the dialog closes.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cmath>
#include <vector>

#include "digital/apsk_dialog.h"
#include "digital/diff_encoding_dialog.h"
#include "widgets/small_widgets.h"
#include "digital/tests/editor_test_support.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"
#include "dsp/math_constants.h"

namespace {

using modaltest::ModalAnswerer;

using pxgmath::kPi;
// Radius expected for the outermost ring; the inner rings scale down from it by their ratio to the
// last ring's ratio.
constexpr double kInvSqrt2 = 0.7071067811865475;

using editortest::Button;
using editortest::Click;

using editortest::Column;

using editortest::ExecAccept;

// ---- differential offsets ---------------------------------------------------------------

TEST(DiffEncodingDialogTest, ShowsSymbolsDataBitsAndOffsets) {
  // Widgets need a QApplication, so this comes before the first dialog is built.
  TestApp();
  // The data column numbers the rows in binary, as wide as the last row needs: three or four rows
  // take two digits, two rows take one, and a single row has an empty label.
  const struct {
    std::vector<int> offsets;
    QStringList data;
  } cases[] = {
      {{0, 1, 3, 2}, {"00", "01", "10", "11"}},
      {{5}, {""}},
      {{0, 0, 0}, {"00", "01", "10"}},
      {{1, 2}, {"0", "1"}},
  };
  for (const auto& c : cases) {
    DiffEncodingDialog d(c.offsets);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Differential Encoding"));
    ASSERT_EQ(d.Table()->columnCount(), 3);
    EXPECT_EQ(d.Table()->horizontalHeaderItem(2)->text(), QStringLiteral("Offset"));
    EXPECT_TRUE(d.Table()->verticalHeader()->isHidden());
    EXPECT_EQ(Column(d.Table(), 1), c.data);
    QStringList offsets;
    for (int o : c.offsets) offsets << QString::number(o);
    EXPECT_EQ(Column(d.Table(), 2), offsets);
    EXPECT_EQ(d.Table()->item(0, 2)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
  }
}

TEST(DiffEncodingDialogTest, RowsAndReadBack) {
  TestApp();
  {
    // The row added after {0, 1} holds 1, not its row number 2, and the row added to an empty
    // table holds 0.
    DiffEncodingDialog d({0, 1});
    Click(d, "Add Row");
    EXPECT_EQ(d.GetOffsets(), (std::vector<int>{0, 1, 1}));
    Click(d, "Remove Row");
    Click(d, "Remove Row");
    Click(d, "Remove Row");
    // Three rows are left after the add, so this fourth removal meets an empty table and must do
    // nothing.
    Click(d, "Remove Row");
    EXPECT_TRUE(d.GetOffsets().empty());
    Click(d, "Add Row");
    EXPECT_EQ(d.GetOffsets(), (std::vector<int>{0}));
  }
  // Integers outside -4096 .. 4096 are clamped and surrounding spaces are ignored. Text that is
  // not an integer, or is too large to parse as one, keeps the old 7 rather than becoming 0 or a
  // limit.
  const struct {
    const char* typed;
    int stored;
  } cases[] = {{"5000", 4096}, {"-5000", -4096}, {"1.5", 7}, {"abc", 7}, {" -12 ", -12},
               {"99999999999999999999", 7}, {"", 7}, {"4096", 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    DiffEncodingDialog d({7, 3});
    d.Table()->item(1, 0)->setText("junk");  // never read back
    d.Table()->item(0, 2)->setText(QString::fromLatin1(c.typed));
    EXPECT_EQ(d.GetOffsets(), (std::vector<int>{c.stored, 3}));
    // The cell is rewritten with the stored number, so after typing 5000 the table shows 4096 and
    // agrees with GetOffsets.
    EXPECT_EQ(d.Table()->item(0, 2)->text(), QString::number(c.stored));
    EXPECT_EQ(d.Table()->item(1, 0)->text(), QStringLiteral("1"));
  }
}

TEST(DiffEncodingDialogTest, AcceptNeedsAPowerOfTwoOfAtLeastTwo) {
  TestApp();
  const struct {
    int count;
    bool accepted;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, true}, {6, false}, {8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // The offsets are all 1, so the row count alone decides each case.
    DiffEncodingDialog d(std::vector<int>(static_cast<std::size_t>(c.count), 1));
    QString box;
    // ExecAccept gives 1 when the dialog closes as accepted and 0 when a box refuses it; the box's
    // title and text arrive joined by a colon and a space.
    EXPECT_EQ(ExecAccept(d, &box), c.accepted ? 1 : 0);
    if (!c.accepted) {
      EXPECT_EQ(box, QStringLiteral("Invalid Number of States: The number of symbol states should be a power of two."));
    }
  }
  // Three offsets are refused; one row fewer is accepted.
  DiffEncodingDialog d({1, 2, 3});
  // The same dialog is run twice: a refusal has to leave its rows in place so the user can correct
  // them and accept again.
  QString box;
  EXPECT_EQ(ExecAccept(d, &box), 0);
  Click(d, "Remove Row");
  EXPECT_EQ(ExecAccept(d, &box), 1);
  EXPECT_EQ(d.GetOffsets(), (std::vector<int>{1, 2}));
}

// ---- APSK rings ----------------------------------------------------------------------------

// Angle in degrees, 0 .. 360.
double Degrees(const c32& p) {
  // atan2 gives -180 .. 180 degrees, so -135 becomes 225. The small tolerance keeps a point at 0
  // degrees, whose imaginary part may round to just below zero, from turning into nearly 360 and
  // failing the comparison.
  double a = std::atan2(p.imag(), p.real()) * 180.0 / kPi;
  return a < -1e-6 ? a + 360.0 : a;
}

// Neighbouring values differ in one bit, so neighbouring points within a ring do too. For example,
// 4 ^ 2 = 6 and 5 ^ 2 = 7.
int Gray(int x) { return x ^ (x >> 1); }

TEST(APSKDialogTest, OpensEmptyAndRefusesAnEmptyTable) {
  TestApp();
  // Starts from 16 points so the check after the refusal can tell the old modulation from an empty
  // one.
  APSK::APSKEncodingDialog d(get16QAM());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("APSK Editor"));
  EXPECT_EQ(d.Table()->rowCount(), 0);
  EXPECT_EQ(d.Table()->horizontalHeaderItem(2)->text(), QStringLiteral("R#/R0"));
  EXPECT_EQ(d.DefaultList()->count(), 3);
  QString box;
  EXPECT_EQ(ExecAccept(d, &box), 0);
  EXPECT_EQ(box, QStringLiteral("APSK Modulation: Total Number of symbols must be power of 2"));
  EXPECT_EQ(d.GetMod().points.size(), 16u);  // untouched
}

TEST(APSKDialogTest, The16APSKSetAgainstClosedForms) {
  TestApp();
  // The input is differential with offsets, and offset Q is switched on as well, so the checks at
  // the end can show that accepting clears both flags yet carries the offsets over.
  CustomIQMod in = getDQPSKMod();
  in.offsetQ = true;
  APSK::APSKEncodingDialog d(in);
  // Choosing an entry fills the table at once; no button is needed.
  d.DefaultList()->setCurrentIndex(1);
  EXPECT_EQ(d.DefaultList()->currentData().toInt(), 9);
  EXPECT_EQ(Column(d.Table(), 1), (QStringList{"4", "12"}));
  EXPECT_EQ(Column(d.Table(), 2), (QStringList{"1.000000", "2.570000"}));
  // Phases are in radians with six decimals: pi / 4 and pi / 12, the 45 and 15 degrees checked
  // below.
  EXPECT_EQ(Column(d.Table(), 3), (QStringList{"0.785398", "0.261799"}));
  QString box;
  ASSERT_EQ(ExecAccept(d, &box), 1);
  const CustomIQMod& m = d.GetMod();
  ASSERT_EQ(m.points.size(), 16u);
  // Inner ring: radius (1 / 2.57) / sqrt(2) at 45, 135, 225, 315 degrees;
  // outer ring: 1 / sqrt(2) from 15 degrees in steps of 30. Symbol numbers
  // run in Gray order across both rings.
  for (int k = 0; k < 4; ++k) {
    const c32 p = m.points[static_cast<std::size_t>(Gray(k))];
    EXPECT_NEAR(std::abs(p), kInvSqrt2 / 2.57, 1e-6);
    EXPECT_NEAR(Degrees(p), 45.0 + 90.0 * k, 1e-4);
  }
  for (int k = 0; k < 12; ++k) {
    const c32 p = m.points[static_cast<std::size_t>(Gray(4 + k))];
    EXPECT_NEAR(std::abs(p), kInvSqrt2, 1e-6);
    EXPECT_NEAR(Degrees(p), 15.0 + 30.0 * k, 1e-4);
  }
  // Checks the helper itself against values written by hand, since the loops above rely on it.
  EXPECT_EQ(std::vector<int>({Gray(0), Gray(1), Gray(2), Gray(3)}), std::vector<int>({0, 1, 3, 2}));
  EXPECT_EQ(Gray(4), 6);
  EXPECT_FALSE(m.differential);
  EXPECT_FALSE(m.offsetQ);
  EXPECT_EQ(m.offsets, in.offsets);
  EXPECT_FALSE(m.offsets.empty());
}

TEST(APSKDialogTest, The32APSKSetAgainstClosedForms) {
  TestApp();
  APSK::APSKEncodingDialog d(CustomIQMod{});
  d.DefaultList()->setCurrentIndex(2);
  ASSERT_EQ(d.Rings().size(), 3u);
  QString box;
  ASSERT_EQ(ExecAccept(d, &box), 1);
  const CustomIQMod& m = d.GetMod();
  ASSERT_EQ(m.points.size(), 32u);
  // Each row gives a ring's first symbol before Gray coding, its size, its radius and its first
  // angle in degrees. Ratios are divided by the last one, 4.3, so the middle ring has radius
  // 0.7071 * 2.53 / 4.3 = 0.4160.
  const struct {
    int first, count;
    double radius, phase0;
  } rings[] = {{0, 4, kInvSqrt2 / 4.3, 45}, {4, 12, kInvSqrt2 * 2.53 / 4.3, 15}, {16, 16, kInvSqrt2, 0}};
  for (const auto& r : rings) {
    for (int k = 0; k < r.count; ++k) {
      // Gray coding runs over the whole symbol number, not afresh in each ring: the outer ring's
      // first point is symbol Gray(16) = 24.
      const c32 p = m.points[static_cast<std::size_t>(Gray(r.first + k))];
      EXPECT_NEAR(std::abs(p), r.radius, 1e-6) << r.first << " " << k;
      EXPECT_NEAR(Degrees(p), r.phase0 + 360.0 / r.count * k, 1e-4) << r.first << " " << k;
    }
  }
}

TEST(APSKDialogTest, AcceptCheckTable) {
  TestApp();
  using R = APSK::APSKRingConfig;
  // Several refused tables have a total that is a power of two, so another check must catch them:
  // 12 - 4 = 8 has a negative ring, and 4096 + 4096 = 8192 is too large. A single point passes
  // because 1 is a power of two, unlike in the offset editor, which needs at least two rows.
  const struct {
    const char* what;
    std::vector<R> rings;
    bool accepted;
    const char* box;
  } cases[] = {
      {"4 + 4", {{0, 4, 1.0, 0.0}, {1, 4, 2.0, 0.5}}, true, nullptr},
      {"4 + 12 + 1", {{0, 4, 1.0, 0.0}, {1, 12, 2.0, 0.0}, {2, 1, 3.0, 0.0}}, false,
       "Total Number of symbols must be power of 2"},
      {"all zero states", {{0, 0, 1.0, 0.0}}, false, "Total Number of symbols must be power of 2"},
      {"a negative ring balancing a larger one", {{0, 12, 1.0, 0.0}, {1, -4, 2.0, 0.0}}, false,
       "A ring cannot have a negative number of states"},
      {"last ratio 0", {{0, 4, 1.0, 0.0}, {1, 4, 0.0, 0.0}}, false, "The last ring's R#/R0 must not be zero"},
      {"a single point", {{0, 1, 1.0, 0.0}}, true, nullptr},
      {"more than 4096 points", {{0, 4096, 1.0, 0.0}, {1, 4096, 2.0, 0.0}}, false,
       "Total Number of symbols must be at most 4096"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The 8PSK input lets the refused cases show that GetMod still returns the 8 original points.
    APSK::APSKEncodingDialog d(get8PSKMod());
    // Typed in as a user would: rows added, then cells edited.
    for (std::size_t i = 0; i < c.rings.size(); ++i) Click(d, "Add Row");
    for (int r = 0; r < static_cast<int>(c.rings.size()); ++r) {
      const R& ring = c.rings[static_cast<std::size_t>(r)];
      d.Table()->item(r, 1)->setText(QString::number(ring.numStates));
      d.Table()->item(r, 2)->setText(QString::number(ring.radiusRatio));
      d.Table()->item(r, 3)->setText(QString::number(ring.phase));
    }
    QString box;
    EXPECT_EQ(ExecAccept(d, &box), c.accepted ? 1 : 0);
    // A null text marks an accepted case, which has no message to compare.
    if (c.box) {
      EXPECT_EQ(box, QStringLiteral("APSK Modulation: ") + QString::fromLatin1(c.box));
      EXPECT_EQ(d.GetMod().points.size(), 8u);
    }
  }
}

TEST(APSKDialogTest, CellsThatDoNotParseKeepTheirValue) {
  TestApp();
  APSK::APSKEncodingDialog d(CustomIQMod{});
  d.DefaultList()->setCurrentIndex(1);
  const struct {
    int column;
    const char* typed;
    const char* shown;
  } cases[] = {
      {1, "many", "12"},         {2, "big", "2.570000"}, {2, "nan", "2.570000"}, {2, "inf", "2.570000"},
      {3, "-inf", "0.261799"},  {1, "3.5", "12"},       {2, "3", "3.000000"},   {0, "x", "1"},
  };
  // The cases share one dialog and edit its second ring in turn, so order matters: the bad ratios
  // must come before "3", which replaces the 2.570000 they expect to see kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    d.Table()->item(1, c.column)->setText(QString::fromLatin1(c.typed));
    EXPECT_EQ(d.Table()->item(1, c.column)->text(), QString::fromLatin1(c.shown));
    // Any edit selects the idle entry and rounds the doubles to six decimals.
    EXPECT_EQ(d.DefaultList()->currentData().toInt(), -1);
    // Only row 1 is edited, yet ring 0 changes from pi / 4 to exactly 0.785398, because an edit
    // reads the other row back from its text as well.
    EXPECT_EQ(d.Rings()[0].phase, 0.785398);
  }
}

TEST(APSKDialogTest, AddAndRemoveRows) {
  TestApp();
  APSK::APSKEncodingDialog d(CustomIQMod{});
  Click(d, "Add Row");
  Click(d, "Add Row");
  EXPECT_EQ(Column(d.Table(), 0), (QStringList{"0", "1"}));
  EXPECT_EQ(Column(d.Table(), 1), (QStringList{"0", "0"}));
  EXPECT_EQ(Column(d.Table(), 2), (QStringList{"0.000000", "0.000000"}));
  d.DefaultList()->setCurrentIndex(2);
  Click(d, "Add Row");
  // The 32APSK set uses ids 0 to 2, so the added ring continues with 3.
  EXPECT_EQ(d.Rings().back().ringId, 3);
  EXPECT_EQ(d.DefaultList()->currentData().toInt(), -1);
  Click(d, "Remove Row");
  EXPECT_EQ(d.Rings().size(), 3u);
  // One more removal than there are rings, so the last click meets an empty table.
  for (int i = 0; i < 4; ++i) Click(d, "Remove Row");
  EXPECT_TRUE(d.Rings().empty());
}

// Gives each test its own folder, which QTemporaryDir deletes with the fixture.
class APSKFileTest : public testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(dir_.isValid());
  }
  // Returns the path of the written file, ready to pass to LoadFile.
  QString Write(const QString& name, const QByteArray& content) {
    return editortest::WriteTestFile(dir_, name, content);
  }
  QTemporaryDir dir_;
};

TEST_F(APSKFileTest, SavedTableLoadsBackThroughTheButtons) {
  const QString path = dir_.path() + "/rings.csv";
  APSK::APSKEncodingDialog d(CustomIQMod{});
  d.DefaultList()->setCurrentIndex(2);
  ModalAnswerer answer;
  // One answer for the Save dialog and one for the Load dialog, both armed up front.
  answer.ExpectFile(path);
  answer.ExpectFile(path);
  Click(d, "Save");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The format is id, states, ratio and phase with no header line; ratios and phases have six
  // decimals, so a saved phase is rounded.
  EXPECT_EQ(f.readAll(), QByteArray("0,4,1.000000,0.785398\n1,12,2.530000,0.261799\n2,16,4.300000,0.000000\n"));
  APSK::APSKEncodingDialog back(CustomIQMod{});
  Click(back, "Load");
  EXPECT_TRUE(answer.AllAnswered());
  // Compares the shown text, which has the same six decimals as the file; the stored doubles may
  // differ beyond them.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Column(back.Table(), c), Column(d.Table(), c));
  EXPECT_EQ(back.DefaultList()->currentData().toInt(), -1);
}

TEST_F(APSKFileTest, FilesThatLoadPartlyOrNotAtAll) {
  // More lines than the 1000 rings a load keeps, all valid, so only the limit can cut the list.
  QByteArray many;
  for (int i = 0; i < 1200; ++i) many += QByteArray::number(i) + ",1,1.0,0.0\n";
  const struct {
    const char* what;
    QByteArray content;
    int rings;
  } cases[] = {
      {"1200 valid lines load 1000 rings", many, 1000},
      {"stops at the first bad line", "0,4,1,0\n1,x,2,0\n2,4,3,0\n", 1},
      {"a first bad line leaves the table empty", "id,states,ratio,phase\n0,4,1,0\n", 0},
      {"nan is no ratio", "0,4,nan,0\n", 0},
      {"a missing cell ends the list", "0,4,1,0\n1,4,2\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    APSK::APSKEncodingDialog d(CustomIQMod{});
    // Two rings are present before loading, so a count of 0 or 1 shows that the file replaced the
    // table rather than adding to it or leaving it alone.
    d.DefaultList()->setCurrentIndex(1);
    // Loading succeeds once the file can be read, even if no line parses; the ring count tells how
    // much was taken.
    EXPECT_TRUE(d.LoadFile(Write("r.csv", c.content)));
    EXPECT_EQ(static_cast<int>(d.Rings().size()), c.rings);
    EXPECT_EQ(d.Table()->rowCount(), c.rings);
    // Loading does not touch the list's selection.
    EXPECT_EQ(d.DefaultList()->currentData().toInt(), 9);
  }
  APSK::APSKEncodingDialog d(CustomIQMod{});
  d.DefaultList()->setCurrentIndex(1);
  EXPECT_FALSE(d.LoadFile(dir_.path() + "/missing.csv"));
  // A file that cannot be opened leaves the previous rings in place, unlike one whose first line
  // is bad.
  EXPECT_EQ(d.Rings().size(), 2u);
}

TEST_F(APSKFileTest, AFailedSaveIsReported) {
  APSK::APSKEncodingDialog d(CustomIQMod{});
  d.DefaultList()->setCurrentIndex(1);
  ModalAnswerer answer;
  answer.ExpectBox();
  // The parent folder does not exist, so the file cannot be created.
  EXPECT_FALSE(d.SaveFile(dir_.path() + "/no/folder/r.csv"));
  ASSERT_EQ(answer.Boxes().size(), 1u);
  EXPECT_EQ(answer.Boxes()[0].title, QStringLiteral("File Warning"));
  EXPECT_EQ(answer.Boxes()[0].text, QStringLiteral("Unable to save file."));
}

TEST_F(APSKFileTest, RingFileFromAnIndependentWriterLoads) {
  // The doubled backslash leaves the newline escape for Python to interpret; a single one would
  // break its string literal across two lines.
  const QString script = QStringLiteral(
      "import math, sys\n"
      "with open(sys.argv[1] + '/py_rings.csv', 'w') as f:\n"
      "    for r in ((0, 4, 1.0, math.pi / 4), (1, 12, 2.53, math.pi / 12), (2, 16, 4.3, 0.0)):\n"
      "        f.write('%d,%d,%f,%f\\n' % r)\n");
  QProcess py;
  py.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, dir_.path()});
  // A failed start, a timeout and a script error all skip the test, since none of them says
  // anything about the dialog.
  if (!py.waitForFinished(30000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
    GTEST_SKIP() << "python3 is missing";
  }
  APSK::APSKEncodingDialog d(CustomIQMod{});
  ASSERT_TRUE(d.LoadFile(dir_.path() + "/py_rings.csv"));
  ASSERT_EQ(d.Rings().size(), 3u);
  QString box;
  ASSERT_EQ(ExecAccept(d, &box), 1);
  const std::vector<c32> expected = APSK::GenerateAPSKPoints(APSK::Default32APSKRings());
  ASSERT_EQ(d.GetMod().points.size(), expected.size());
  // The expected points use unrounded phases while the file holds six decimals. That shifts a
  // phase by at most 5e-7 radians, so the tolerance covers it along with float rounding.
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(std::abs(d.GetMod().points[k] - expected[k]), 0.0f, 2e-6f);
}

}  // namespace
