/*
 * Drives the small shared widgets as a user or the program would, and checks their state, their
 * sizes and how often their signals fire. The application object and the program style provider
 * are shared by the whole process, so the fixture creates the first and resets the second after
 * each test. Signal counts add up within a test, so an action inserted in the middle shifts the
 * numbers expected after it. The mode list is tested once for its colours, fed through the
 * provider, and once for its reports of user moves.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QButtonGroup>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <vector>

#include "widgets/small_widgets.h"
#include "widgets/tests/mouse_drag.h"
#include "widgets/tests/widget_test_app.h"
#include "widgets/widget_theme.h"

namespace {

class SmallWidgets : public testing::Test {
 protected:
  void SetUp() override { TestApp(); }
  // A test may install a provider that refers to its own local variables. Clearing it here keeps
  // later tests from calling into a finished one and brings back the light style.
  void TearDown() override { SetProgramStyleProvider(nullptr); }
};

TEST_F(SmallWidgets, ComboSelectsByItemData) {
  MyComboBox combo;
  combo.addItem("BPSK", 0);
  combo.addItem("QPSK", 1);
  combo.addItem("8PSK", 2);
  combo.addItem("again 1", 1);
  combo.addItem("text", "Abc");
  // The spy starts after the items are added: the first addItem moves the index from -1 to 0,
  // which would be counted too.
  QSignalSpy spy(&combo, QOverload<int>::of(&QComboBox::currentIndexChanged));

  combo.SetIndexByData(1);
  EXPECT_EQ(combo.currentIndex(), 1);  // the first item carrying it
  EXPECT_EQ(spy.count(), 1);

  // None of these three matches an item, and the selection has to stay where it is rather than
  // drop to -1.
  combo.SetIndexByData(7);
  combo.SetIndexByData(QVariant());
  combo.SetIndexByData("abc");  // exact, case-sensitive
  EXPECT_EQ(combo.currentIndex(), 1);
  EXPECT_EQ(spy.count(), 1);

  combo.SetIndexByData("Abc");
  EXPECT_EQ(combo.currentIndex(), 4);
}

TEST_F(SmallWidgets, CheckBoxTogglesOnPressOnly) {
  MyCheckBox box("Enabled");
  QSignalSpy toggled(&box, &QCheckBox::toggled);
  QSignalSpy clicked(&box, &QCheckBox::clicked);
  QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_EQ(clicked.count(), 1);
  // A plain QCheckBox toggles on release. Here the press has done it already, so a release that
  // toggled again would undo the click.
  QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_EQ(clicked.count(), 1);

  // Any button, anywhere on the widget (the label too).
  box.resize(200, box.sizeHint().height());
  QTest::mousePress(&box, Qt::RightButton, Qt::NoModifier, QPoint(150, 3));
  EXPECT_FALSE(box.isChecked());
  EXPECT_EQ(toggled.count(), 2);
  EXPECT_EQ(box.sizeHint(), GetDefaultWidgetSizeHint());
}

TEST_F(SmallWidgets, CommonRowSizeIsKeptForTheRun) {
  const QSize first = GetDefaultWidgetSizeHint();
  const QFont saved = QApplication::font();
  QFont big = saved;
  // pointSize is -1 for a font sized in pixels, hence the fixed 30 as the other choice.
  big.setPointSize(saved.pointSize() > 0 ? saved.pointSize() * 3 : 30);
  QApplication::setFont(big);
  EXPECT_EQ(GetDefaultWidgetSizeHint(), first);
  QApplication::setFont(saved);
  // Compared after the saved font is back, because a fresh QLineEdit takes its hint from the
  // current application font while the common size was fixed earlier.
  EXPECT_EQ(first, QLineEdit("QAM256 3/4").sizeHint());

  MyLabel empty;
  MyLabel text("Duty Cycle");
  EXPECT_EQ(empty.minimumHeight(), first.height());
  EXPECT_EQ(text.minimumHeight(), first.height());
  EXPECT_EQ(text.sizeHint(), first);
  EXPECT_EQ(text.text(), "Duty Cycle");

  // A note of several lines is not cut down to one row.
  MyLabel note("*SCPI settings require a software restart\nto take effect.\nA third line, rather longer than the others.");
  EXPECT_GE(note.sizeHint().height(), 3 * QFontMetrics(note.font()).lineSpacing());
  EXPECT_GE(note.sizeHint().width(), QFontMetrics(note.font()).horizontalAdvance("A third line, rather longer than the others."));
}

TEST_F(SmallWidgets, OnOffSwitch) {
  MyButtonGroup sw("On", "Off");
  EXPECT_EQ(sw.State(), MyButtonGroup::kOff);
  EXPECT_TRUE(sw.OffButton()->isChecked());
  EXPECT_FALSE(sw.OnButton()->isChecked());
  EXPECT_TRUE(sw.Group()->exclusive());
  EXPECT_EQ(sw.Group()->id(sw.OnButton()), 0);
  EXPECT_EQ(sw.Group()->id(sw.OffButton()), 1);
  EXPECT_EQ(sw.size(), QSize(50, 70));
  QSignalSpy spy(&sw, &MyButtonGroup::stateChanged);

  sw.SetOn(true);
  sw.SetOn(true);
  // SetOn emits on each call, whereas a click emits when the state changes: two calls, a click
  // without effect and two real clicks make the final count of 4.
  EXPECT_EQ(spy.count(), 2);  // also when nothing changed
  EXPECT_TRUE(sw.OnButton()->isChecked());
  EXPECT_TRUE(sw.IsOn());

  sw.OnButton()->click();  // already checked: nothing
  EXPECT_EQ(spy.count(), 2);
  // The exclusive group toggles both buttons on this click, yet a single signal must come out.
  sw.OffButton()->click();
  EXPECT_EQ(spy.count(), 3);
  EXPECT_EQ(sw.State(), MyButtonGroup::kOff);
  EXPECT_FALSE(sw.OnButton()->isChecked());
  sw.OnButton()->click();
  EXPECT_EQ(spy.count(), 4);
  EXPECT_TRUE(sw.IsOn());
}

// An item whose role was never set yields a default brush, and the colour of that reads as black.
QColor Background(const QListWidgetItem* item) { return item->data(Qt::BackgroundRole).value<QBrush>().color(); }
QColor Foreground(const QListWidgetItem* item) { return item->data(Qt::ForegroundRole).value<QBrush>().color(); }

TEST_F(SmallWidgets, ModeListFollowsThemeAndActiveMode) {
  int style = kProgramStyleLight;
  // The provider reads the variable by reference, so assigning the dark style later is enough; the
  // list picks it up at its next recolouring.
  SetProgramStyleProvider([&style] { return style; });
  MyListWidget list;
  const int modes[] = {1, 2, 13, 19};
  for (int m : modes) {
    auto* item = new QListWidgetItem(QString::number(m), &list);
    item->setData(Qt::UserRole, m);
  }
  // A header row carries -1, "no mode": never the active one.
  auto* header = new QListWidgetItem(QString(), &list);
  header->setData(Qt::UserRole, -1);
  EXPECT_EQ(list.ActiveMode(), -1);
  list.updateColors();
  EXPECT_EQ(list.ActiveRow(), -1);
  for (int i = 0; i < list.count(); ++i) {
    EXPECT_EQ(Background(list.item(i)), QColor(255, 255, 255));
    EXPECT_EQ(Foreground(list.item(i)), QColor(0, 0, 0));
  }

  list.setActiveModeColored(13);
  EXPECT_EQ(list.ActiveMode(), 13);
  // This is a row, not a mode: 13 is the third entry of 1, 2, 13, 19.
  EXPECT_EQ(list.ActiveRow(), 2);
  EXPECT_EQ(Background(list.item(2)), QColor(119, 215, 255));
  EXPECT_EQ(Foreground(list.item(2)), QColor(0, 0, 0));
  EXPECT_EQ(Background(list.item(0)), QColor(255, 255, 255));

  // A mode without an item keeps the previous one highlighted.
  list.setActiveModeColored(7);
  EXPECT_EQ(list.ActiveMode(), 13);
  EXPECT_EQ(Background(list.item(2)), QColor(119, 215, 255));

  style = kProgramStyleDark;
  list.updateColors();
  for (int i : {0, 1, 3}) {
    EXPECT_EQ(Background(list.item(i)), QColor(17, 17, 17));
    EXPECT_EQ(Foreground(list.item(i)), QColor(221, 221, 221));
  }
  EXPECT_EQ(Background(list.item(2)), QColor(119, 215, 255));

  // Recolours without a call to updateColors, and the row that loses the highlight takes the dark
  // background, not the light one it had before.
  list.setActiveModeColored(1);
  EXPECT_EQ(Background(list.item(0)), QColor(119, 215, 255));
  EXPECT_EQ(Background(list.item(2)), QColor(17, 17, 17));
}

// A move of the current item by the user is reported once, where it ends;
// a press (itemPressed tells that) and the program's own moves are not. The
// header row above the modes takes no highlight: the keys that aim at it
// stop at the first mode.
TEST_F(SmallWidgets, ModeListReportsMovesOfTheCurrentItemByTheUser) {
  MyListWidget list;
  auto* header = new QListWidgetItem(QStringLiteral("Modulation"), &list);
  // Without flags the header can be neither selected nor made current by keys, so the modes occupy
  // rows 1 to 5.
  header->setFlags(Qt::NoItemFlags);
  for (const char* name : {"AM", "FM", "Pulse", "Multitone", "AWGN"}) list.addItem(QLatin1String(name));
  list.resize(200, 300);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  std::vector<QListWidgetItem*> moved;
  QObject::connect(&list, &MyListWidget::currentItemMovedByUser, [&](QListWidgetItem* item) { moved.push_back(item); });
  int pressed = 0;
  QObject::connect(&list, &QListWidget::itemPressed, [&] { ++pressed; });
  QWidget* rows = list.viewport();
  auto centre = [&](int row) { return list.visualItemRect(list.item(row)).center(); };
  auto drag = [&](std::initializer_list<int> path) {
    std::vector<QPoint> points;
    for (int row : path) points.push_back(centre(row));
    DragWithButtonHeld(rows, points);
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    int current;
    int reports;  // moves reported by this step (each names the current item)
  };
  // The key and modifiers are captured by value because they are parameters of this call and are
  // gone when the returned step runs; the list outlives the steps.
  auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { return [&, k, m] { QTest::keyClick(&list, k, m); }; };
  // Every row is in view: a page key goes as far as the list goes.
  const Step steps[] = {
      {"press", [&] { QTest::mouseClick(rows, Qt::LeftButton, {}, centre(2)); }, 2, 0},
      {"Down", key(Qt::Key_Down), 3, 1},
      {"End", key(Qt::Key_End), 5, 1},
      {"End at the end", key(Qt::Key_End), 5, 0},
      {"Page Down at the end", key(Qt::Key_PageDown), 5, 0},
      {"Home", key(Qt::Key_Home), 1, 1},
      {"Home at the first mode", key(Qt::Key_Home), 1, 0},
      {"Up at the first mode", key(Qt::Key_Up), 1, 0},
      {"Page Up at the first mode", key(Qt::Key_PageUp), 1, 0},
      {"Page Down", key(Qt::Key_PageDown), 5, 1},
      {"Page Up", key(Qt::Key_PageUp), 1, 1},
      {"Ctrl+End", key(Qt::Key_End, Qt::ControlModifier), 5, 1},
      {"Ctrl+Home", key(Qt::Key_Home, Qt::ControlModifier), 1, 1},
      {"typing F", [&] { QTest::keyClicks(&list, QStringLiteral("F")); }, 2, 1},
      {"program", [&] { list.setCurrentRow(4); }, 4, 0},
      {"drag over two rows", [&] { drag({1, 2, 3}); }, 3, 1},
      {"drag back to where it started", [&] { drag({4, 5, 4}); }, 4, 0},
  };
  // Each step starts from the row the previous one left, so the table's order matters. The last
  // drag shows what a move is measured from: the current row is 3, the press makes it 4, and the
  // drag goes to 5 and back to 4. As it ends on the pressed row, nothing is reported.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    moved.clear();
    step.act();
    EXPECT_EQ(list.currentRow(), step.current);
    EXPECT_TRUE(list.currentItem()->isSelected());
    ASSERT_EQ(static_cast<int>(moved.size()), step.reports);
    for (QListWidgetItem* item : moved) EXPECT_EQ(item, list.currentItem());
  }
  // One click and two drags; the keys and setCurrentRow press nothing.
  EXPECT_EQ(pressed, 3);
}

TEST_F(SmallWidgets, ColorButtonShowsItsColour) {
  ColorButton button;
  EXPECT_EQ(button.objectName(), "ColorButton");
  EXPECT_EQ(button.GetColor(), QColor(0, 0, 0, 255));
  button.SetColor(QColor(77, 96, 129));
  EXPECT_EQ(button.GetColor(), QColor(77, 96, 129));
  EXPECT_EQ(button.styleSheet(), "background: rgb(77,96,129);");
}

TEST_F(SmallWidgets, FormRowsAreSpacedByTheFontDescent) {
  MyFormLayout form;
  // A default QFont is the application font, so this holds as long as earlier tests put that font
  // back.
  EXPECT_EQ(form.verticalSpacing(), QFontMetrics(QFont()).descent());
}

TEST_F(SmallWidgets, StackFindsPagesById) {
  MyStackedWidget stack;
  auto* a = new QLabel("a");
  auto* b = new QLabel("b");
  stack.AddPage(13, a);
  stack.AddPage(1, b);
  EXPECT_EQ(stack.count(), 2);
  EXPECT_TRUE(stack.ShowPage(1));
  EXPECT_EQ(stack.currentWidget(), b);
  // An unknown id leaves the current page showing. Ids are separate from positions: page 13 sits
  // at position 0 and page 1 at position 1.
  EXPECT_FALSE(stack.ShowPage(5));
  EXPECT_EQ(stack.currentWidget(), b);
  EXPECT_EQ(stack.Page(13), a);

  EXPECT_TRUE(stack.RemovePage(13));
  EXPECT_FALSE(stack.RemovePage(13));
  EXPECT_EQ(stack.Page(13), nullptr);
  EXPECT_EQ(stack.count(), 1);
  delete a;  // ours again after the removal

  // This page is still in the stack when it is deleted, so the lookup by id must notice the
  // deletion and return null instead of a dangling pointer.
  delete b;  // a page deleted by its owner is no longer found
  EXPECT_EQ(stack.Page(1), nullptr);
  EXPECT_TRUE(stack.Pages().empty());
}

TEST_F(SmallWidgets, TableIsAPlainTable) {
  BasicTableWidget table(3, 2);
  EXPECT_EQ(table.rowCount(), 3);
  EXPECT_EQ(table.columnCount(), 2);
}

}  // namespace
