/*
 * Checks the behaviour that mode pages inherit from ModeWidget, using small pages defined here in
 * place of real ones. SamplePage follows a setting all the way round: a user edit or a stored
 * preset reaches a setter, which clamps it, writes the control and emits updated(). EchoPage has
 * controls that also report changes made by code, to show what ShowRecord holds back. The fixture
 * creates the application first and gives each test its own directory for the settings file.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPixmap>
#include <QSettings>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

#include "modes/mode_base.h"
#include "widgets/entry_widgets.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/widget_test_app.h"

namespace {

// A page written the way every mode page is: setters clamp, write the
// control and emit updated(); presets go through the setters.
class SamplePage : public ModeWidget {
  Q_OBJECT

 public:
  static constexpr double kMinRate = 1.0;
  static constexpr double kMaxRate = 1e6;

  explicit SamplePage(bool boxed = true, QWidget* parent = nullptr)
      : ModeWidget("Sample", PXG_MODE_AM, parent, boxed) {
    rate_ = new FrequencyEdit(1e3);
    depth_ = new DoubleEdit;
    depth_->SetPrecision(1);
    shape_ = new MyComboBox;
    shape_->addItem("Sine", 0);
    shape_->addItem("Square", 1);
    shape_->addItem("Triangle", 2);
    count_ = new IntLineEdit;
    count_->SetIncrement(true, 1);
    invert_ = new MyCheckBox;
    Form()->addRow("Enabled", EnableButton());
    Form()->addRow("Rate", rate_);
    Form()->addRow("Depth (%)", depth_);
    Form()->addRow("Shape", shape_);
    Form()->addRow("Count", count_);
    Form()->addRow("Invert", invert_);
    // Each control calls its setter, which writes the clamped value back to the same control. That
    // write must not raise the connected signal again, or one edit would run the setter twice.
    connect(rate_, &FrequencyEdit::valueChanged, this, &SamplePage::setRate);
    connect(depth_, &DoubleEdit::editUpdated, this, &SamplePage::setDepth);
    // The activated signal comes from user choices alone, so setShape can move the selection
    // without being called back. The row index is turned into the item's data, which is what the
    // setter and the presets use.
    connect(shape_, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { setShape(shape_->itemData(index).toInt()); });
    connect(count_, &IntLineEdit::valueChanged, this, &SamplePage::setCount);
    connect(invert_, &QCheckBox::toggled, this, &SamplePage::setInvert);
  }

  void Preset() override {
    setRate(1e3);
    setDepth(50);
    setShape(0);
    setCount(1);
    setInvert(false);
  }
  void SavePreset(QSettings& s) const override {
    // Opens the group for the lifetime of this object; leaving the function closes it, so the
    // caller's settings are back at their own level.
    PresetGroup group(s, "Sample");
    s.setValue("Rate", GetRate());
    s.setValue("Depth", GetDepth());
    s.setValue("Shape", GetShape());
    s.setValue("Count", GetCount());
    s.setValue("Invert", GetInvert());
  }
  void LoadPreset(QSettings& s) override {
    PresetGroup group(s, "Sample");
    // The current value is the fallback, so a missing or unreadable key keeps the setting. The
    // setter runs all the same, which clamps stored values and emits updated() once per setting.
    setRate(ReadPresetDouble(s, "Rate", GetRate()));
    setDepth(ReadPresetDouble(s, "Depth", GetDepth()));
    setShape(ReadPresetInt(s, "Shape", GetShape()));
    setCount(ReadPresetInt(s, "Count", GetCount()));
    setInvert(ReadPresetBool(s, "Invert", GetInvert()));
  }

  double GetRate() const { return rate_->GetFrequency(); }
  double GetDepth() const { return depth_->GetValue(); }
  int GetShape() const { return shape_->currentData().toInt(); }
  int GetCount() const { return count_->GetInt(); }
  bool GetInvert() const { return invert_->isChecked(); }

 public slots:
  void setRate(double hz) {
    // The current rate is passed along for NaN, which has no place in the range: NaN keeps the
    // setting, while infinity goes to the nearer limit.
    rate_->SetFrequency(ClampSetting(hz, kMinRate, kMaxRate, GetRate()));
    emit updated();
  }
  void setDepth(double percent) {
    depth_->SetValue(ClampSetting(percent, 0.0, 100.0, GetDepth()));
    emit updated();
  }
  void setShape(int shape) {
    // Data that no item carries leaves the selection as it was, yet updated() is still emitted.
    shape_->SetIndexByData(shape);
    emit updated();
  }
  void setCount(int n) {
    count_->SetInt(ClampSetting(n, 1, 64));
    emit updated();
  }
  void setInvert(bool on) {
    // toggled also fires on changes made by code, so without the blocker this write would call
    // setInvert again and emit updated() twice. The blocker covers the check box only, not the
    // page's own signal.
    const QSignalBlocker block(invert_);
    invert_->setChecked(on);
    emit updated();
  }

 private:
  FrequencyEdit* rate_;
  DoubleEdit* depth_;
  MyComboBox* shape_;
  IntLineEdit* count_;
  MyCheckBox* invert_;
};

// A page whose controls report programmatic changes too (currentIndexChanged,
// toggled): showing its record without the guard calls the setters back.
class EchoPage : public ModeWidget {
  Q_OBJECT

 public:
  EchoPage() : ModeWidget("Echo", PXG_MODE_FM, nullptr, true) {
    shape_ = new MyComboBox;
    shape_->addItem("Sine", 0);
    shape_->addItem("Square", 1);
    invert_ = new MyCheckBox;
    Form()->addRow("Enabled", EnableButton());
    Form()->addRow("Shape", shape_);
    Form()->addRow("Invert", invert_);
    // Connected after the items are added, because the first item changes the current index and
    // would be counted.
    connect(shape_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) { ++setterCalls; });
    connect(invert_, &QCheckBox::toggled, this, [this](bool) { ++setterCalls; });
  }
  void Preset() override {}
  void SavePreset(QSettings&) const override {}
  void LoadPreset(QSettings&) override {}

  void Show(int shape, bool invert, bool guarded) {
    const auto show = [&] {
      shape_->SetIndexByData(shape);
      invert_->setChecked(invert);
    };
    if (guarded) {
      // Runs the same writes as the unguarded branch, so any difference in the count comes from
      // the guard.
      ShowRecord(show);
    } else {
      show();
    }
    emit updated();
  }

  MyComboBox* shape_;
  MyCheckBox* invert_;
  int setterCalls = 0;
};

class ModePage : public testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(dir_.isValid());
  }
  QString File() const { return dir_.filePath("preset.ini"); }
  // The test framework builds a new fixture for each test, so no test finds a preset file left by
  // another.
  QTemporaryDir dir_;
};

TEST_F(ModePage, IdentityFormAndEnableBox) {
  SamplePage page;
  EXPECT_EQ(page.Mode(), PXG_MODE_AM);
  EXPECT_EQ(page.Name(), "Sample");
  ASSERT_NE(page.EnableButton(), nullptr);
  EXPECT_TRUE(page.EnableButton()->text().isEmpty());
  EXPECT_EQ(page.EnableButton()->parentWidget(), &page);  // placed in the form
  EXPECT_EQ(page.Form()->verticalSpacing(), QFontMetrics(QFont()).descent());
  EXPECT_EQ(page.Form()->rowCount(), 6);
  EXPECT_EQ(page.Form()->itemAt(0, QFormLayout::FieldRole)->widget(), page.EnableButton());
}

TEST_F(ModePage, BoxedPagesKeepTheFormAtTheLeft) {
  SamplePage boxed(true);
  auto* box = qobject_cast<QHBoxLayout*>(boxed.layout());
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemAt(0)->layout(), boxed.Form());
  QSpacerItem* spacer = box->itemAt(1)->spacerItem();
  ASSERT_NE(spacer, nullptr);
  EXPECT_EQ(spacer->sizeHint(), QSize(10, 10));
  EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
}

TEST_F(ModePage, UnboxedPagesHaveNoLayoutUntilTheyMakeOne) {
  SamplePage page(false);
  EXPECT_EQ(page.layout(), nullptr);
  auto* own = new QVBoxLayout(&page);
  // Form items get a parent widget only once their layout belongs to one. Adding the form here is
  // what makes the page the parent of the enable box.
  own->addLayout(page.Form());
  EXPECT_EQ(page.EnableButton()->parentWidget(), &page);
}

TEST_F(ModePage, APageThatNeverPlacesItsPartsDoesNotLeakThem) {
  // Built only to be destroyed: LeakSanitizer finds what it would leave.
  class Bare : public ModeWidget {
   public:
    Bare() : ModeWidget("Bare", PXG_MODE_DEBUG, nullptr, false) {}
    void Preset() override {}
    void SavePreset(QSettings&) const override {}
    void LoadPreset(QSettings&) override {}
  };
  auto* bare = new Bare;
  // A QPointer turns null when its object is destroyed, which shows that the page deleted a box it
  // had never placed.
  QPointer<MyCheckBox> box = bare->EnableButton();
  delete bare;
  EXPECT_TRUE(box.isNull());
}

TEST_F(ModePage, SettersClampWriteAndAlwaysEmit) {
  SamplePage page;
  QSignalSpy spy(&page, &ModeWidget::updated);
  struct Row {
    double in;
    double stored;
  };
  // The order matters: -3 leaves the rate at 1, and the NaN row then expects that same 1. The
  // repeated 500 shows that updated() is emitted even when nothing changes.
  const Row rows[] = {{500, 500}, {500, 500}, {5e9, 1e6}, {-3, 1}, {NAN, 1}, {INFINITY, 1e6}};
  int expected = 0;
  for (const Row& r : rows) {
    page.setRate(r.in);
    EXPECT_EQ(page.GetRate(), r.stored) << r.in;
    EXPECT_EQ(spy.count(), ++expected);
  }
  page.setShape(2);
  EXPECT_EQ(page.GetShape(), 2);
  page.setShape(9);  // no such item: the selection stays
  EXPECT_EQ(page.GetShape(), 2);
  EXPECT_EQ(spy.count(), expected + 2);
}

TEST_F(ModePage, UserEditsReachTheSetters) {
  SamplePage page;
  page.Preset();
  QSignalSpy spy(&page, &ModeWidget::updated);
  auto* depth = page.findChildren<DoubleEdit*>().first();
  // Selects the preset 50 so that the typed digits replace it; Return then commits the edit as a
  // single update.
  depth->selectAll();
  QTest::keyClicks(depth, "250");
  QTest::keyClick(depth, Qt::Key_Return);
  EXPECT_EQ(page.GetDepth(), 100);  // clamped by the page, not only by the field
  EXPECT_EQ(spy.count(), 1);
  // Only a press is sent, with no release, so this box toggles on the press. It is the invert box,
  // which was added to the form after the enable box.
  QTest::mousePress(page.findChildren<MyCheckBox*>().last(), Qt::LeftButton);
  EXPECT_TRUE(page.GetInvert());
  EXPECT_EQ(spy.count(), 2);
}

TEST_F(ModePage, PresetsRoundTripThroughTheSetters) {
  SamplePage page;
  page.setRate(12345);
  page.setDepth(33.3);
  page.setShape(1);
  page.setCount(7);
  page.setInvert(true);
  {
    QSettings s(File(), QSettings::IniFormat);
    page.SavePreset(s);
  }
  SamplePage other;
  // Starts from values that differ from the saved ones and runs before the spy exists, so the five
  // signals counted come from LoadPreset alone.
  other.Preset();
  QSignalSpy spy(&other, &ModeWidget::updated);
  QSettings s(File(), QSettings::IniFormat);
  other.LoadPreset(s);
  EXPECT_EQ(spy.count(), 5);
  EXPECT_EQ(other.GetRate(), 12345);
  EXPECT_DOUBLE_EQ(other.GetDepth(), 33.3);
  EXPECT_EQ(other.GetShape(), 1);
  EXPECT_EQ(other.GetCount(), 7);
  EXPECT_TRUE(other.GetInvert());
  EXPECT_TRUE(s.group().isEmpty());  // the group is closed again
}

TEST_F(ModePage, MissingGroupKeepsEverySettingButEverySetterRuns) {
  SamplePage page;
  page.setRate(777);
  page.setCount(5);
  page.setInvert(true);
  QSignalSpy spy(&page, &ModeWidget::updated);
  {
    QSettings s(File(), QSettings::IniFormat);
    // Puts the same key in another group, which shows that a rate outside the page's own group is
    // not picked up.
    s.setValue("Other/Rate", 1);
  }
  QSettings s(File(), QSettings::IniFormat);
  page.LoadPreset(s);
  EXPECT_EQ(spy.count(), 5);
  EXPECT_EQ(page.GetRate(), 777);
  EXPECT_EQ(page.GetCount(), 5);
  EXPECT_TRUE(page.GetInvert());
}

TEST_F(ModePage, StoredValuesOutsideTheLimitsAreClampedAndJunkIsIgnored) {
  {
    QSettings s(File(), QSettings::IniFormat);
    s.setValue("Sample/Rate", 9e9);
    s.setValue("Sample/Depth", "nan");
    s.setValue("Sample/Shape", "two");
    s.setValue("Sample/Count", -5);
    s.setValue("Sample/Invert", "maybe");
  }
  SamplePage page;
  page.Preset();
  // Differs from the preset's 50, so the later checks can tell a kept setting from one that was
  // reset.
  page.setDepth(20);
  QSettings s(File(), QSettings::IniFormat);
  page.LoadPreset(s);
  EXPECT_EQ(page.GetRate(), 1e6);
  EXPECT_EQ(page.GetDepth(), 20);
  EXPECT_EQ(page.GetShape(), 0);
  EXPECT_EQ(page.GetCount(), 1);
  EXPECT_FALSE(page.GetInvert());

  {
    QSettings w(File(), QSettings::IniFormat);
    // Stored infinity is ignored like NaN and the depth stays at 20. A setter given infinity
    // directly would clamp it to the upper limit.
    w.setValue("Sample/Depth", "inf");
    w.setValue("Sample/Invert", "true");
  }
  QSettings again(File(), QSettings::IniFormat);
  page.LoadPreset(again);
  EXPECT_EQ(page.GetDepth(), 20);
  EXPECT_TRUE(page.GetInvert());
}

// Review images of a page under the light and the dark stand-in styles,
// beside the widget gallery's.
TEST_F(ModePage, ShowingTheRecordCallsNoSetterBackAndKeepsOwnBlocks) {
  EchoPage page;
  QSignalSpy updated(&page, &ModeWidget::updated);
  page.Show(1, true, false);
  EXPECT_EQ(page.setterCalls, 2) << "the fixture's controls echo when unguarded";

  page.setterCalls = 0;
  // Both values differ from those on show. Had they been equal, the controls would have stayed
  // silent even without the guard and a count of 0 would prove nothing.
  page.Show(0, false, true);
  EXPECT_EQ(page.setterCalls, 0);
  EXPECT_EQ(page.shape_->currentData().toInt(), 0);
  EXPECT_FALSE(page.invert_->isChecked());
  EXPECT_EQ(updated.count(), 2) << "the page's own signal is never blocked";

  // After the guard every control reports again, except one its owner had
  // blocked before.
  page.invert_->blockSignals(true);
  page.Show(1, true, true);
  // The guard must put back the state it found; simply unblocking at the end would undo the
  // owner's own block.
  EXPECT_TRUE(page.invert_->signalsBlocked());
  page.invert_->blockSignals(false);
  page.shape_->SetIndexByData(0);
  // The counter was still 0 after both guarded calls, so this 1 is the shape box reporting its
  // move from 1 to 0.
  EXPECT_EQ(page.setterCalls, 1);
}

TEST_F(ModePage, Gallery) {
  for (bool dark : {false, true}) {
    ApplyGalleryStyle(dark);
    // Built inside the loop so that each style draws a new page, with nothing carried over from
    // the other.
    SamplePage page;
    page.Preset();
    page.EnableButton()->setChecked(true);
    page.resize(520, page.sizeHint().height());
    page.show();
    QApplication::processEvents();
    const QString path = ScreenshotDir("widgets") + "mode_page-" + (dark ? "dark" : "light") + ".png";
    EXPECT_TRUE(page.grab().save(path)) << path.toStdString();
    EXPECT_GT(QFileInfo(path).size(), 0);
  }
  ApplyGalleryStyle(false, true);
}

}  // namespace

#include "mode_base_test.moc"
