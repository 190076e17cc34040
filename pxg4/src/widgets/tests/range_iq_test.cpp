/*
 * Checks the texts that the range and I/Q editors accept, first through the parsing functions
 * alone and then through the widgets. The parsing tests need no application object, while the
 * widget tests create it in SetUp. Those edit both by calls and by simulated keys, then compare
 * the stored values, the validity flag and the number of change signals. A dialog or popup menu
 * holds up the call that opens it, so the code that reads and closes it is set up beforehand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <climits>
#include <cmath>

#include "widgets/iq_line_editor.h"
#include "widgets/range_editor.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"

namespace {

// Both ends are included, so Seq(-26, 26) has 53 values. The counter is wider than int because
// with last at INT_MAX the final addition would overflow before the loop test could end it. The
// step has to be positive.
std::vector<int> Seq(int first, int last, int step = 1) {
  std::vector<int> v;
  for (long long i = first; i <= last; i += step) v.push_back(static_cast<int>(i));
  return v;
}

struct RangeCase {
  const char* text;
  bool valid;
  std::vector<int> values;
};

class RangeText : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeText, ExpandsToASortedSet) {
  const RangeCase& c = GetParam();
  std::vector<int> out = {123};  // cleared first
  EXPECT_EQ(RangeToVector(QString::fromLatin1(c.text), out), c.valid) << c.text;
  EXPECT_EQ(out, c.values) << c.text;
  const CustomRange range = CreateCustomRange(QString::fromLatin1(c.text));
  EXPECT_EQ(range.text, QString::fromLatin1(c.text));
  EXPECT_EQ(range.values, c.values);
}

std::vector<int> WithoutZero(std::vector<int> v) {
  v.erase(std::remove(v.begin(), v.end(), 0), v.end());
  return v;
}

// Three parts mean start, step and end, so 0:5:14 stops at 10 because 15 would pass the end.
// Blanks vanish even inside a number (1 0 reads as 10), empty list entries are skipped, and a
// start above its end is valid but adds nothing. Near INT_MAX the next value must not be formed in
// int: from INT_MIN with step 2147483647 the values are INT_MIN, -1 and INT_MAX - 1, and one more
// step would overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, RangeText,
    testing::Values(
        RangeCase{"1,2,3,4,5", true, {1, 2, 3, 4, 5}}, RangeCase{"1:5", true, {1, 2, 3, 4, 5}},
        RangeCase{"0:5:15", true, {0, 5, 10, 15}}, RangeCase{"0:5:14", true, {0, 5, 10}},
        RangeCase{"-5:-3,-2:2:2,5", true, {-5, -4, -3, -2, 0, 2, 5}},
        RangeCase{"0,-2:2", true, {-2, -1, 0, 1, 2}}, RangeCase{"-26:-1,1:26", true, WithoutZero(Seq(-26, 26))},
        RangeCase{"5:1", true, {}}, RangeCase{"5:1:1", true, {}}, RangeCase{"1 0", true, {10}},
        RangeCase{" 3 : 1 : 5 ,, 9 ", true, {3, 4, 5, 9}}, RangeCase{"", true, {}}, RangeCase{" , ,", true, {}},
        RangeCase{"7,7,7", true, {7}}, RangeCase{"+4", true, {4}},
        // Invalid: four parts, an empty part, a letter, a step of zero or less.
        RangeCase{"1:2:3:4", false, {}}, RangeCase{"1:", false, {}}, RangeCase{":1", false, {}},
        RangeCase{"1,a", false, {}}, RangeCase{"1:0:5", false, {}}, RangeCase{"5:-1:1", false, {}},
        RangeCase{"1:0:0", false, {}}, RangeCase{"1.5", false, {}}, RangeCase{"2147483648", false, {}},
        RangeCase{"1:2:3:4,5", false, {}}, RangeCase{"x,1:2:3:4", false, {}},
        // The ends of the int range neither wrap nor loop.
        RangeCase{"2147483646:2147483647", true, {INT_MAX - 1, INT_MAX}},
        RangeCase{"2147483640:5:2147483647", true, {INT_MAX - 7, INT_MAX - 2}},
        RangeCase{"-2147483648:-2147483647", true, {INT_MIN, INT_MIN + 1}},
        RangeCase{"-2147483648:2147483647:2147483647", true, {INT_MIN, -1, INT_MAX - 1}},
        // Bounded: a text expands to at most a million values.
        RangeCase{"0:2147483647", false, {}}, RangeCase{"-2147483648:2147483647", false, {}},
        RangeCase{"1:1000001", false, {}}, RangeCase{"0:999999,0:1", false, {}}));

// The limit itself is allowed: a million values pass, while the table above refuses 1:1000001. It
// also refuses 0:999999,0:1, which has a million distinct values, so terms are counted before
// duplicates merge.
TEST(RangeTextSize, AMillionValuesAreStillValid) {
  std::vector<int> v;
  EXPECT_TRUE(RangeToVector("1:1000000", v));
  EXPECT_EQ(v.size(), 1000000u);
  EXPECT_EQ(v.front(), 1);
  EXPECT_EQ(v.back(), 1000000);
  EXPECT_TRUE(RangeToVector("-2147483648:4295:2147483647", v));
  // The int range spans 4294967295, which holds 999992 whole steps of 4295; the start adds one
  // more, giving 999993 values, just under the limit.
  EXPECT_EQ(v.size(), 4294967295u / 4295 + 1);
  EXPECT_EQ(v.front(), INT_MIN);
}

class RangeEditorWidget : public testing::Test {
 protected:
  void SetUp() override { TestApp(); }
};

TEST_F(RangeEditorWidget, ParsesMarksAndAnnouncesEveryEdit) {
  RangeEditor edit;
  QSignalSpy spy(&edit, &RangeEditor::rangeChanged);
  EXPECT_EQ(edit.contextMenuPolicy(), Qt::CustomContextMenu);

  edit.SetRange("1:3");
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(edit.property("ValidRange").toBool());
  EXPECT_EQ(edit.GetRange().values, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(edit.styleSheet(), "/* /");

  // A text set without editing finished keeps the old list.
  edit.setText("7");
  // GetRange reads the text live but the values from the last parse, so the two can disagree until
  // the next SetRange or Return.
  EXPECT_EQ(edit.GetRange().text, "7");
  EXPECT_EQ(edit.GetRange().values, (std::vector<int>{1, 2, 3}));

  edit.SetRange("1:");
  EXPECT_EQ(spy.count(), 2);
  EXPECT_FALSE(edit.property("ValidRange").toBool());
  EXPECT_TRUE(edit.GetRange().values.empty());

  // Typed and finished with Return: the same path.
  edit.selectAll();
  // The first key replaces the selected text. Without the selection the keys would be appended to
  // give 1:0:5:15, which has four parts and is invalid.
  QTest::keyClicks(&edit, "0:5:15");
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(spy.count(), 3);
  EXPECT_TRUE(edit.IsValid());
  EXPECT_EQ(edit.GetRange().values, (std::vector<int>{0, 5, 10, 15}));

  edit.SetRange("0:5:15");  // unchanged: announced all the same
  EXPECT_EQ(spy.count(), 4);
}

TEST_F(RangeEditorWidget, HelpDialogListsTheExamples) {
  RangeEditor edit;
  QString title;
  QStringList cells;
  modaltest::ModalAnswerer answer;
  answer.Expect<RangeEditorHelp>([&](RangeEditorHelp* d) {
    title = d->windowTitle();
    auto* grid = d->findChild<QGridLayout*>();
    for (int r = 0; grid != nullptr && r < grid->rowCount(); ++r) {
      for (int c = 0; c < grid->columnCount(); ++c) {
        cells << qobject_cast<QLabel*>(grid->itemAtPosition(r, c)->widget())->text();
      }
    }
    d->reject();
  });
  edit.showRangeEditorHelp();
  EXPECT_TRUE(answer.AllAnswered());
  EXPECT_EQ(title, "OFDM Range Editor Help");
  // One header row and five examples of three cells each. The size is asserted because the indexes
  // below rely on it: example row 4 has its input in cell 12 and its interpretation in cell 13.
  ASSERT_EQ(cells.size(), 18);
  EXPECT_EQ(cells.mid(0, 3), (QStringList{"Input", "Interpretation", "Description"}));
  EXPECT_EQ(cells.mid(12, 3), (QStringList{"-5:-3,-2:2:2,5", "-5,-4,-3,-2,0,2,5", "Combining several ranges"}));

  // The example texts read as their interpretations.
  for (int r = 1; r < 6; ++r) {
    std::vector<int> v;
    ASSERT_TRUE(RangeToVector(cells[r * 3], v));
    QStringList shown;
    for (int x : v) shown << QString::number(x);
    EXPECT_EQ(shown.join(','), cells[r * 3 + 1]);
  }
}

TEST_F(RangeEditorWidget, ContextMenuEndsWithHelp) {
  RangeEditor edit;
  QString last;
  // The timer is queued before the menu opens and fires inside the menu's own event loop, while
  // showContextMenu is still waiting; the captured locals are therefore alive.
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      last = menu->actions().last()->text();
      EXPECT_TRUE(menu->actions().at(menu->actions().size() - 2)->isSeparator());
      menu->close();
    }
  });
  // Fallback that closes a popup still open after three seconds, so the test can go on. It
  // captures nothing because it may fire after this test has returned.
  QTimer::singleShot(3000, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  edit.showContextMenu(QPoint(1, 1));
  EXPECT_EQ(last, "Help");
}

// ---------------------------------------------------------------------------

struct IQCase {
  const char* text;
  bool valid;
  // For an invalid text these are the complete samples read before the bad part, so the list need
  // not be empty.
  std::vector<c32> values;
};

class IQText : public testing::TestWithParam<IQCase> {};

TEST_P(IQText, ReadsAlternatingParts) {
  const IQCase& c = GetParam();
  std::vector<c32> out = {c32(9, 9)};
  EXPECT_EQ(TextToIQValues(QString::fromLatin1(c.text), out), c.valid) << c.text;
  EXPECT_EQ(out, c.values) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IQText,
    testing::Values(IQCase{"1,0,0.5", true, {c32(1, 0), c32(0.5f, 0)}}, IQCase{"", true, {}},
                    IQCase{" , ,,", true, {}}, IQCase{"1, 0, 0.5, -0.25, ", true, {c32(1, 0), c32(0.5f, -0.25f)}},
                    IQCase{"  -1 ,  2e-3 ", true, {c32(-1, 2e-3f)}}, IQCase{"3", true, {c32(3, 0)}},
                    IQCase{"1,x,2", false, {}}, IQCase{"1,0,x", false, {c32(1, 0)}},
                    IQCase{"1,0,2,x", false, {c32(1, 0)}},
                    // Not finite: no sample may carry it.
                    IQCase{"nan,0", false, {}}, IQCase{"1,0,0,inf", false, {c32(1, 0)}},
                    IQCase{"1,0,-inf", false, {c32(1, 0)}}, IQCase{"1e39,0", false, {}}));

TEST(IQTextFormat, TrailingZerosGo) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {{"1.500000", "1.5"}, {"2.000000", "2"}, {"100", "100"}, {"", ""},
                      {"-0.250000", "-0.25"}, {"0.000000", "0"}, {"10.", "10"}, {"1.05", "1.05"}};
  for (const Row& r : rows) {
    QString s = QString::fromLatin1(r.in);
    RemoveTrailingZeros(s);
    EXPECT_EQ(s, QString::fromLatin1(r.out)) << r.in;
  }
}

class IQLineEditWidget : public testing::Test {
 protected:
  void SetUp() override { TestApp(); }
};

TEST_F(IQLineEditWidget, WrittenTextReadsBackTheSameValues) {
  IQLineEdit edit;
  QSignalSpy spy(&edit, &IQLineEdit::valuesChanged);
  std::vector<c32> values = {c32(1, 0), c32(0.5f, -0.25f)};
  edit.SetValues(values);
  EXPECT_EQ(edit.text(), "1, 0, 0.5, -0.25, ");
  EXPECT_EQ(edit.GetValues(), values);
  // Unlike RangeEditor::SetRange, values set by the program are not announced.
  EXPECT_EQ(spy.count(), 0);

  std::vector<c32> many = {c32(0.123456f, -7.5f), c32(-1000.25f, 3.141593f), c32(1e-7f, -2.5e-7f),
                           c32(12345.678f, 0.000001f)};
  edit.SetValues(many);
  std::vector<c32> back;
  ASSERT_TRUE(TextToIQValues(edit.text(), back));
  ASSERT_EQ(back.size(), many.size());
  for (size_t i = 0; i < many.size(); ++i) {
    // Rounding to six decimals is off by at most 5e-7. Above 1 the tolerance grows with the value,
    // to about 0.006 for 12345.678, since a float has a limited number of digits.
    EXPECT_NEAR(back[i].real(), many[i].real(), 5e-7 * std::max(1.0f, std::abs(many[i].real()))) << i;
    EXPECT_NEAR(back[i].imag(), many[i].imag(), 5e-7 * std::max(1.0f, std::abs(many[i].imag()))) << i;
  }
  // Six decimals: 1e-7 is written as 0.
  EXPECT_TRUE(edit.text().contains(", 0, -0, ")) << edit.text().toStdString();
}

TEST_F(IQLineEditWidget, BaseColourShowsValidity) {
  IQLineEdit edit;
  QSignalSpy spy(&edit, &IQLineEdit::valuesChanged);
  edit.setText("1,0,x");
  edit.editChanged();
  EXPECT_FALSE(edit.IsValid());
  EXPECT_EQ(edit.GetValues(), std::vector<c32>{c32(1, 0)});
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    EXPECT_EQ(edit.palette().color(group, QPalette::Base), QColor(Qt::red));
  }
  EXPECT_FALSE(edit.property("ValidRange").toBool());
  EXPECT_EQ(spy.count(), 1);

  edit.selectAll();
  QTest::keyClicks(&edit, "0.5, 0.5");
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_TRUE(edit.IsValid());
  EXPECT_EQ(edit.GetValues(), std::vector<c32>{c32(0.5f, 0.5f)});
  EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Base), QColor(Qt::white));
  EXPECT_TRUE(edit.property("ValidRange").toBool());
  EXPECT_EQ(spy.count(), 2);

  // A colour set from outside stays until the next edit.
  std::vector<c32> none;
  edit.setText("bad");
  edit.editChanged();
  edit.SetValues(none);
  EXPECT_EQ(edit.text(), "");
  EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Base), QColor(Qt::red));
  // The third signal comes from editChanged on the bad text. SetValues neither announces nor
  // judges the new text, which is why the field is still red although it is now empty.
  EXPECT_EQ(spy.count(), 3);
}

}  // namespace
