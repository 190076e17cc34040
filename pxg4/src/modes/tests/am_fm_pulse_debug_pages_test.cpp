// The debug, AM, FM and pulse pages through their real widgets (offscreen):
// limits and couplings of the setters, what user edits do, how often a
// change asks for a restart, presets, and values that are not numbers.

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/error_queue.h"
#include "modes/mode_am.h"
#include "modes/mode_debug.h"
#include "modes/mode_fm.h"
#include "modes/mode_pulse.h"
#include "widgets/entry_widgets.h"
#include "widgets/tests/widget_test_app.h"
#include "dsp/math_constants.h"

namespace {

using pxgmath::kNaN;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives each test its own temporary directory for the preset file and an empty error queue, so
// error counts and stored keys belong to that test alone.
class BasicPages : public testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is built, so this comes before
    // anything else.
    TestApp();
    ASSERT_TRUE(dir_.isValid());
    SysErr::ClearErrors();
  }
  // Returns the same path on each call, so one QSettings can write the file and a later one can
  // read it back.
  QString File() const { return dir_.filePath("preset.ini"); }
  QTemporaryDir dir_;
};

// Finds a control by its object name and type. A miss is recorded as a failure but does not stop
// the test, and null is returned to the caller.
template <typename T>
T* Child(QWidget& page, const char* name) {
  T* w = page.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Types a value into a field as a user does and finishes the edit.
void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  // Backspace removes the selected old text, so the typed text replaces it instead of being added
  // to it.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
  // Return makes the line edit report the edit as finished; typing alone only changes its text.
  QTest::keyClick(edit, Qt::Key_Return);
}

// The user picks an item in a combo box.
void Pick(QComboBox* box, int index) {
  // Changing the index from code emits currentIndexChanged but not activated, which Qt reserves
  // for user interaction. The next line therefore emits it by hand, so slots on either signal run.
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// Gives one entry per form row, in order. A row without a text label yields an empty string, so
// the positions still match the rows.
std::vector<QString> RowLabels(ModeWidget& page) {
  std::vector<QString> labels;
  for (int r = 0; r < page.Form()->rowCount(); ++r) {
    // itemAt returns null for an empty cell, and the cast below returns null when the label cell
    // holds something other than a QLabel.
    QLayoutItem* item = page.Form()->itemAt(r, QFormLayout::LabelRole);
    auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    labels.push_back(label ? label->text() : QString());
  }
  return labels;
}

// ---------------------------------------------------------------- AM

TEST_F(BasicPages, AMOpensAtItsConstructionValuesAndPresetsToItsDefaults) {
  ModeViewAM page;
  EXPECT_EQ(page.Mode(), PXG_MODE_AM);
  EXPECT_EQ(page.Name(), "AM");
  EXPECT_EQ(RowLabels(page), (std::vector<QString>{"Enabled", "Rate", "Depth(%)", "Shape"}));
  EXPECT_EQ(page.GetRate(), 1000.0);
  EXPECT_EQ(page.GetDepth(), 10.0);
  EXPECT_EQ(page.GetShape(), ModShapeSine);
  EXPECT_EQ(Child<DoubleEdit>(page, "Depth")->GetValue(), 10.0);
  auto* shape = Child<MyComboBox>(page, "Shape");
  ASSERT_EQ(shape->count(), 4);
  const char* names[] = {"Sine", "Square", "Triangle", "Ramp"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(shape->itemText(i), names[i]);
    // The item data equals the row, so picking row 2 later selects ModShapeTriangle.
    EXPECT_EQ(shape->itemData(i).toInt(), i);
  }
  QSignalSpy spy(&page, &ModeWidget::updated);
  page.Preset();
  // Three signals although only the depth changes, from 10 to 50: the rate of 1000 Hz and the sine
  // shape are already the construction values.
  EXPECT_EQ(spy.count(), 3);
  EXPECT_EQ(page.GetDepth(), 50.0);
  EXPECT_EQ(Child<DoubleEdit>(page, "Depth")->GetValue(), 50.0);
}

// Runs all rows on one page, so each value is set on top of the one before it.
TEST_F(BasicPages, AMSettersClampShowAndAlwaysEmit) {
  struct Row {
    bool rate;  // else depth
    double in;
    double stored;
  };
  // The rate is held within 1 Hz to 10 MHz and the depth within 0 to 100 %. Setting 3052 twice
  // shows that an unchanged value still signals.
  const Row rows[] = {
      {true, 0.5, 1.0},  {true, 2e7, 1e7},     {true, 3052.0, 3052.0}, {true, 3052.0, 3052.0},
      {false, -5, 0.0},  {false, 150, 100.0},  {false, 33.33, 33.33},
  };
  ModeViewAM page;
  QSignalSpy spy(&page, &ModeWidget::updated);
  int emitted = 0;
  for (const Row& r : rows) {
    if (r.rate) {
      page.setRate(r.in);
      EXPECT_EQ(page.GetRate(), r.stored) << r.in;
      EXPECT_EQ(Child<FrequencyEdit>(page, "Rate")->GetFrequency(), r.stored);
    } else {
      page.setDepth(r.in);
      EXPECT_EQ(page.GetDepth(), r.stored) << r.in;
      EXPECT_EQ(Child<DoubleEdit>(page, "Depth")->GetValue(), r.stored);
    }
    // The running count demands exactly one signal per call, so writing the clamped value back
    // into the field must not add another.
    EXPECT_EQ(spy.count(), ++emitted);
  }
  page.setShape(ModShapeRamp);
  EXPECT_EQ(page.GetShape(), ModShapeRamp);
  EXPECT_EQ(Child<MyComboBox>(page, "Shape")->currentText(), "Ramp");
  page.setShape(7);  // no item carries 7
  EXPECT_EQ(page.GetShape(), ModShapeRamp);
  EXPECT_EQ(Child<MyComboBox>(page, "Shape")->currentText(), "Ramp");
  // Both shape calls count, the accepted one and the refused one.
  EXPECT_EQ(spy.count(), emitted + 2);
}

// Drives the fields instead of the setters, to show that an edit gets the same clamping and the
// same single signal.
TEST_F(BasicPages, AMUserEditsGoThroughTheSetters) {
  ModeViewAM page;
  page.Preset();
  QSignalSpy spy(&page, &ModeWidget::updated);
  Type(Child<FrequencyEdit>(page, "Rate"), "0.2 Hz");  // below the page's 1 Hz
  EXPECT_EQ(page.GetRate(), 1.0);
  EXPECT_EQ(Child<FrequencyEdit>(page, "Rate")->GetFrequency(), 1.0);
  Type(Child<DoubleEdit>(page, "Depth"), "75");
  EXPECT_EQ(page.GetDepth(), 75.0);
  Pick(Child<MyComboBox>(page, "Shape"), 2);
  EXPECT_EQ(page.GetShape(), ModShapeTriangle);
  // One signal for each of the three edits, including the rate that was corrected from 0.2 to 1
  // Hz.
  EXPECT_EQ(spy.count(), 3);
}

// ---------------------------------------------------------------- FM

TEST_F(BasicPages, FMRateAndDeviationBringEachOtherAlong) {
  struct Row {
    double rate0, deviation0;  // starting pair
    bool setRate;              // else the deviation
    double in;
    double rate, deviation;  // afterwards
    int emitted;
  };
  const Row rows[] = {
      {1000, 1, true, 1e7, 1e7, 1e4, 2},        // deviation raised to rate / 1000
      {5000, 1000, false, 0.5, 1000, 1, 2},     // deviation 1, rate lowered to 1000
      {1000, 1000, true, 2000, 2000, 1000, 1},  // no coupling
      {1, 1, true, 1e7, 1e7, 1e4, 2},
      {1e7, 1e4, false, 1e8, 1e7, 1e7, 1},  // clamped to 1e7; the rate fits
      {10, 10, false, 2e4, 20, 2e4, 2},     // rate raised to deviation / 1000
  };
  // Rate and deviation stay within a factor of 1000 of each other, in both directions. The value
  // just set wins and the other one moves, which costs a second signal. With a rate of 5000, a
  // deviation of 0.5 is first clamped to 1, and the rate then falls to 1 x 1000.
  for (const Row& r : rows) {
    ModeViewFM page;
    page.setRate(r.rate0);
    page.setDeviation(r.deviation0);
    page.setRate(r.rate0);
    // Either setter can move the other value, so the starting pair is confirmed before the call
    // under test.
    ASSERT_EQ(page.GetRate(), r.rate0);
    ASSERT_EQ(page.GetDeviation(), r.deviation0);
    // Attached after the set-up calls, so it counts only the signals of the call below.
    QSignalSpy spy(&page, &ModeWidget::updated);
    if (r.setRate)
      page.setRate(r.in);
    else
      page.setDeviation(r.in);
    EXPECT_DOUBLE_EQ(page.GetRate(), r.rate) << r.in;
    EXPECT_DOUBLE_EQ(page.GetDeviation(), r.deviation) << r.in;
    EXPECT_DOUBLE_EQ(Child<FrequencyEdit>(page, "Rate")->GetFrequency(), r.rate);
    EXPECT_DOUBLE_EQ(Child<FrequencyEdit>(page, "Deviation")->GetFrequency(), r.deviation);
    EXPECT_EQ(spy.count(), r.emitted) << r.in;
  }
}

// Starts from values away from the defaults, so Preset has to move all three settings.
TEST_F(BasicPages, FMFormPresetAndUserEdits) {
  ModeViewFM page;
  EXPECT_EQ(page.Mode(), PXG_MODE_FM);
  EXPECT_EQ(page.Name(), "FM");
  EXPECT_EQ(RowLabels(page), (std::vector<QString>{"Enabled", "Rate", "Deviation", "Shape"}));
  page.setRate(50000);
  page.setDeviation(200000);
  page.setShape(ModShapeSquare);
  QSignalSpy spy(&page, &ModeWidget::updated);
  page.Preset();
  // One signal per setting. The way back from 50 kHz and 200 kHz stays within the factor of 1000,
  // so no coupling adds a fourth.
  EXPECT_EQ(spy.count(), 3);
  EXPECT_EQ(page.GetRate(), 1000.0);
  EXPECT_EQ(page.GetDeviation(), 1000.0);
  EXPECT_EQ(page.GetShape(), ModShapeSine);
  spy.clear();
  Type(Child<FrequencyEdit>(page, "Deviation"), "5 MHz");  // the rate must come up to 5 kHz
  EXPECT_EQ(page.GetDeviation(), 5e6);
  EXPECT_EQ(page.GetRate(), 5000.0);
  EXPECT_EQ(spy.count(), 2);
  Pick(Child<MyComboBox>(page, "Shape"), 3);
  EXPECT_EQ(page.GetShape(), ModShapeRamp);
  EXPECT_EQ(spy.count(), 3);
}

// ---------------------------------------------------------------- Pulse

TEST_F(BasicPages, PulseOpensAtOneMillisecondAndPresetsWithoutTheSetters) {
  ModeViewPulse page;
  EXPECT_EQ(page.Mode(), PXG_MODE_PULSE);
  EXPECT_EQ(page.Name(), "Pulse");
  EXPECT_EQ(RowLabels(page), (std::vector<QString>{"Enabled", "Trigger Mode", "Width", "Period", "Duty Cycle"}));
  EXPECT_EQ(page.GetPulseWidth(), 1e-3);
  EXPECT_EQ(page.GetPulsePeriod(), 1e-3);
  // The text is blank although 1 ms in 1 ms would be 100 %; it is filled by the Preset call below.
  EXPECT_TRUE(page.DutyCycleText().isEmpty());
  EXPECT_EQ(page.GetTriggerType(), TriggerContinuous);

  QSignalSpy spy(&page, &ModeWidget::updated);
  page.Preset();  // the trigger selection does not change: nothing emitted
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(page.GetPulseWidth(), 1e-3);
  EXPECT_EQ(page.GetPulsePeriod(), 2e-3);
  EXPECT_EQ(Child<TimeEdit>(page, "Period")->GetTime(), 2e-3);
  EXPECT_EQ(page.DutyCycleText(), "50.000 %");

  page.setTriggerType(TriggerSingle);
  // Drops the signals of the selection just made, so that only those of Preset are counted.
  spy.clear();
  page.Preset();  // the selection changes: once, through the box
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(page.GetTriggerType(), TriggerContinuous);
}

TEST_F(BasicPages, PulseWidthAndPeriodKeepTheirOrder) {
  struct Row {
    bool width;  // else the period
    double in;
    double width_, period;
    const char* duty;
    int emitted;
  };
  // From the preset 1 ms in 2 ms.
  const Row rows[] = {
      {true, 2.0, 1.0, 1.0, "100.000 %", 2},
      {false, 50e-9, 100e-9, 100e-9, "100.000 %", 2},
      {true, 0.5e-3, 0.5e-3, 2e-3, "25.000 %", 1},
      {false, 4e-3, 1e-3, 4e-3, "25.000 %", 1},
      {true, 10e-9, 100e-9, 2e-3, "0.005 %", 1},
      {false, 0.5e-3, 0.5e-3, 0.5e-3, "100.000 %", 2},
  };
  // The width may equal the period but not exceed it, and the value set last wins. A width of 2 s
  // is clamped to 1 s and lifts the 2 ms period to 1 s, with one signal for each. A period of 0.5
  // ms pulls the 1 ms width down in the same way.
  for (const Row& r : rows) {
    // A new page per row, so each one starts from the same preset pair.
    ModeViewPulse page;
    page.Preset();
    QSignalSpy spy(&page, &ModeWidget::updated);
    if (r.width)
      page.setPulseWidth(r.in);
    else
      page.setPulsePeriod(r.in);
    EXPECT_DOUBLE_EQ(page.GetPulseWidth(), r.width_) << r.in;
    EXPECT_DOUBLE_EQ(page.GetPulsePeriod(), r.period) << r.in;
    EXPECT_DOUBLE_EQ(Child<TimeEdit>(page, "Width")->GetTime(), r.width_);
    EXPECT_DOUBLE_EQ(Child<TimeEdit>(page, "Period")->GetTime(), r.period);
    // The duty cycle is width over period in percent with three decimals: 100 ns in 2 ms is
    // 0.00005, shown as 0.005 %.
    EXPECT_EQ(page.DutyCycleText(), r.duty);
    EXPECT_EQ(spy.count(), r.emitted) << r.in;
  }
}

TEST_F(BasicPages, PulseTriggerSelectionEmitsOnceMoreWhenItChanges) {
  ModeViewPulse page;
  page.Preset();
  QSignalSpy spy(&page, &ModeWidget::updated);
  page.setTriggerType(TriggerSingle);
  EXPECT_EQ(page.GetTriggerType(), TriggerSingle);
  // Two signals: one from the setter itself and one from the combo box, whose selection moved from
  // Continuous to Single.
  EXPECT_EQ(spy.count(), 2);
  page.setTriggerType(TriggerSingle);
  // The box already shows Single and stays silent, which leaves only the setter's own signal.
  EXPECT_EQ(spy.count(), 3);
  page.setTriggerType(5);
  EXPECT_EQ(page.GetTriggerType(), TriggerSingle);
  EXPECT_EQ(Child<MyComboBox>(page, "TriggerMode")->currentText(), "Single");
  // A type that no item carries leaves the selection alone but still signals once.
  EXPECT_EQ(spy.count(), 4);
  Child<MyComboBox>(page, "TriggerMode")->setCurrentIndex(0);  // the user picks Continuous
  EXPECT_EQ(page.GetTriggerType(), TriggerContinuous);
  // A change made in the box does not pass through the setter's extra signal, so it counts once.
  EXPECT_EQ(spy.count(), 5);
  Type(Child<TimeEdit>(page, "Width"), "3 ms");  // above the 2 ms period
  EXPECT_DOUBLE_EQ(page.GetPulseWidth(), 3e-3);
  EXPECT_DOUBLE_EQ(page.GetPulsePeriod(), 3e-3);
  // Two more signals, one for the width and one for the period it pushed up from 2 ms to 3 ms.
  EXPECT_EQ(spy.count(), 7);
}

// ---------------------------------------------------------------- Debug

TEST_F(BasicPages, DebugFormAndPresetWithoutRestart) {
  ModeViewDebug page;
  EXPECT_EQ(page.Mode(), PXG_MODE_DEBUG);
  EXPECT_EQ(page.Name(), "Debug");
  EXPECT_EQ(RowLabels(page), (std::vector<QString>{"Enabled", "Sample Rate", "CW Ratio", "CW Ratio", "Gain", "Atten",
                                                   "I/Q Scale", "Phase Imbal", "Amp Imbal"}));
  EXPECT_EQ(Child<FrequencyEdit>(page, "SampleRate")->GetFrequency(), 1e9);
  EXPECT_EQ(Child<QLabel>(page, "CWRatioText")->text(), "0.0");
  auto* gain = Child<MyComboBox>(page, "Gain");
  ASSERT_EQ(gain->count(), 3);
  EXPECT_EQ(gain->itemText(2), "+20 dB");
  // The item data is the index, not the decibel value; the same index ends up in the page's
  // settings.
  EXPECT_EQ(gain->itemData(2).toInt(), 2);
  auto* atten = Child<MyComboBox>(page, "Atten");
  ASSERT_EQ(atten->count(), 16);
  EXPECT_EQ(atten->itemText(15), "30 dB");
  EXPECT_EQ(atten->itemData(15).toInt(), 15);
  EXPECT_EQ(Child<DoubleEdit>(page, "IQScale")->GetValue(), 0.5);
  EXPECT_EQ(Child<DoubleEdit>(page, "AmpImbal")->GetValue(), 1.0);

  QSignalSpy spy(&page, &ModeWidget::updated);
  page.Preset();
  // Preset is silent on this page, unlike on the AM and FM pages, although it moves the rate from
  // 1 GHz to 50 MHz.
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(page.Settings().sampleRate, 50e6);
  EXPECT_EQ(Child<FrequencyEdit>(page, "SampleRate")->GetFrequency(), 50e6);
}

// Separates the rate that was typed from the rate a run can use, and checks that the field ends up
// showing the latter.
TEST_F(BasicPages, DebugRunShowsTheRateItUses) {
  struct Row {
    const char* typed;
    double used;
  };
  // Rates outside 12.5 kHz to 54 MHz are pulled to the nearer end; 20 MHz lies inside and passes
  // unchanged.
  const Row rows[] = {{"100 MHz", 54e6}, {"1 kHz", 12500.0}, {"20 MHz", 20e6}};
  for (const Row& r : rows) {
    ModeViewDebug page;
    page.Preset();
    QSignalSpy spy(&page, &ModeWidget::updated);
    Type(Child<FrequencyEdit>(page, "SampleRate"), r.typed);
    EXPECT_EQ(spy.count(), 1) << r.typed;
    // The usable rate is available right after the edit, before a loop is made.
    EXPECT_EQ(page.SampleRate(), r.used);
    TransmitLoop loop = page.MakeTransmitLoop();
    EXPECT_TRUE(static_cast<bool>(loop));
    // Handles pending events first, so a field update that was queued while the loop was made has
    // arrived before the field is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(Child<FrequencyEdit>(page, "SampleRate")->GetFrequency(), r.used) << r.typed;
    EXPECT_EQ(page.Settings().sampleRate, r.used);
    EXPECT_EQ(spy.count(), 1);  // showing the used rate restarts nothing
  }
}

TEST_F(BasicPages, DebugSliderMovesTheRatioWithoutARestart) {
  ModeViewDebug page;
  page.Preset();
  QSignalSpy spy(&page, &ModeWidget::updated);
  auto* slider = Child<QScrollBar>(page, "CWRatio");
  // The slider counts in hundredths, so position 25 is a ratio of 0.25 and the ratio stays below
  // half the sample rate on both sides.
  EXPECT_EQ(slider->minimum(), -49);
  EXPECT_EQ(slider->maximum(), 49);
  struct Row {
    int position;
    double ratio;
    const char* text;
  };
  // Zero comes last because the single step below starts from it. It reads "0" here, while the
  // untouched page shows "0.0".
  for (const Row& r : {Row{25, 0.25, "0.25"}, Row{-49, -0.49, "-0.49"}, Row{49, 0.49, "0.49"}, Row{0, 0.0, "0"}}) {
    slider->setValue(r.position);
    EXPECT_DOUBLE_EQ(page.Ratio(), r.ratio);
    EXPECT_EQ(Child<QLabel>(page, "CWRatioText")->text(), r.text);
  }
  slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // the user steps it
  EXPECT_DOUBLE_EQ(page.Ratio(), 0.01);
  // No slider move may signal, since updated() asks for a restart and the ratio is meant to change
  // within a run.
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(BasicPages, DebugControlsRestartTheRunExceptTheImbalanceFields) {
  ModeViewDebug page;
  page.Preset();
  QSignalSpy spy(&page, &ModeWidget::updated);
  // Setting the index is enough on this page, without the activated signal that the AM and FM
  // shape boxes are sent.
  Child<MyComboBox>(page, "Gain")->setCurrentIndex(2);
  EXPECT_EQ(page.Settings().gainIndex, 2);
  EXPECT_EQ(spy.count(), 1);
  Child<MyComboBox>(page, "Atten")->setCurrentIndex(7);
  EXPECT_EQ(page.Settings().attenIndex, 7);
  EXPECT_EQ(spy.count(), 2);
  Type(Child<DoubleEdit>(page, "IQScale"), "0.8");
  EXPECT_DOUBLE_EQ(page.Settings().iqScale, 0.8);
  EXPECT_EQ(spy.count(), 3);
  Type(Child<DoubleEdit>(page, "PhaseImbal"), "3");
  Type(Child<DoubleEdit>(page, "AmpImbal"), "0.9");
  EXPECT_EQ(page.Settings().phaseImbalance, 3.0);
  EXPECT_EQ(page.Settings().amplImbalance, 0.9);
  // Both imbalance values are stored, yet the count stays where the I/Q scale left it.
  EXPECT_EQ(spy.count(), 3);
}

TEST_F(BasicPages, DebugPresetFilesLeaveThePageAlone) {
  ModeViewDebug page;
  page.Preset();
  // Moves one setting off its preset value, so a load that quietly reset the page would show.
  Child<MyComboBox>(page, "Atten")->setCurrentIndex(3);
  {
    QSettings s(File(), QSettings::IniFormat);
    page.SavePreset(s);
    // The page writes no keys at all, so the key planted next is the only one in the file.
    EXPECT_TRUE(s.allKeys().isEmpty());
    s.setValue("Debug/SampleRate", 1e6);
  }
  QSignalSpy spy(&page, &ModeWidget::updated);
  // The first QSettings went out of scope above, and its destructor writes pending changes to the
  // file before this one opens it.
  QSettings s(File(), QSettings::IniFormat);
  page.LoadPreset(s);
  EXPECT_EQ(spy.count(), 0);
  // Still the preset rate and not the planted 1 MHz, so the page ignores a key even under its own
  // name.
  EXPECT_EQ(page.Settings().sampleRate, 50e6);
  EXPECT_EQ(page.Settings().attenIndex, 3);
}

// ---------------------------------------------------------------- Presets

TEST_F(BasicPages, PresetsRoundTrip) {
  {
    ModeViewAM am;
    am.setRate(3052);
    am.setDepth(12.34);
    am.setShape(ModShapeTriangle);
    ModeViewFM fm;
    // Together with the deviation of 1e4 this sits exactly on the coupling bound, 1e7 / 1000, so
    // rounding or a wrong load order would show in the reloaded pair.
    fm.setRate(1e7);
    fm.setDeviation(1e4);
    fm.setShape(ModShapeRamp);
    ModeViewPulse pulse;
    pulse.setTriggerType(TriggerSingle);
    // A 0.3 ms period pulls the construction width of 1 ms down with it; the 120 ns width set next
    // then fits without moving the period.
    pulse.setPulsePeriod(0.3e-3);
    pulse.setPulseWidth(120e-9);
    QSettings s(File(), QSettings::IniFormat);
    am.SavePreset(s);
    fm.SavePreset(s);
    pulse.SavePreset(s);
  }
  QSettings s(File(), QSettings::IniFormat);
  EXPECT_EQ(s.value("AM/Rate").toDouble(), 3052.0);
  EXPECT_EQ(s.value("AM/Depth").toDouble(), 12.34);
  // Shapes and trigger types are stored as their numbers, not as the words in the boxes.
  EXPECT_EQ(s.value("AM/Shape").toInt(), 2);
  EXPECT_EQ(s.value("FM/Deviation").toDouble(), 1e4);
  EXPECT_EQ(s.value("Pulse/Trigger").toInt(), 1);
  EXPECT_EQ(s.value("Pulse/Width").toDouble(), 120e-9);
  EXPECT_EQ(s.value("Pulse/Period").toDouble(), 0.3e-3);

  ModeViewAM am;
  ModeViewFM fm;
  ModeViewPulse pulse;
  // Moves the new pages to their defaults, so the values checked below can only come from the
  // file.
  am.Preset();
  fm.Preset();
  pulse.Preset();
  QSignalSpy amSpy(&am, &ModeWidget::updated);
  am.LoadPreset(s);
  fm.LoadPreset(s);
  pulse.LoadPreset(s);
  EXPECT_EQ(amSpy.count(), 3);
  EXPECT_EQ(am.GetRate(), 3052.0);
  EXPECT_EQ(am.GetDepth(), 12.34);
  EXPECT_EQ(am.GetShape(), ModShapeTriangle);
  EXPECT_EQ(fm.GetRate(), 1e7);
  EXPECT_EQ(fm.GetDeviation(), 1e4);
  EXPECT_EQ(fm.GetShape(), ModShapeRamp);
  EXPECT_EQ(pulse.GetTriggerType(), TriggerSingle);
  EXPECT_EQ(pulse.GetPulseWidth(), 120e-9);
  EXPECT_EQ(pulse.GetPulsePeriod(), 0.3e-3);
  // Each load must close the group it opened. A group left open would prefix the keys of the next
  // page that reads the same QSettings.
  EXPECT_TRUE(s.group().isEmpty());
}

// With no stored keys, each setter is handed the page's current value, so a load signals as usual
// without changing a setting.
TEST_F(BasicPages, AFileWithoutTheGroupsChangesNothingButEverySetterRuns) {
  {
    QSettings s(File(), QSettings::IniFormat);
    s.setValue("Other/Rate", 5);
  }
  ModeViewAM am;
  // Differs from the default of 1000, so the check below tells keeping the current value from
  // falling back to the default.
  am.setRate(777);
  ModeViewFM fm;
  fm.setDeviation(4321);
  ModeViewPulse pulse;
  pulse.Preset();
  pulse.setPulseWidth(0.7e-3);
  QSignalSpy amSpy(&am, &ModeWidget::updated);
  QSignalSpy fmSpy(&fm, &ModeWidget::updated);
  QSignalSpy pulseSpy(&pulse, &ModeWidget::updated);
  QSettings s(File(), QSettings::IniFormat);
  am.LoadPreset(s);
  fm.LoadPreset(s);
  pulse.LoadPreset(s);
  EXPECT_EQ(amSpy.count(), 3);
  EXPECT_EQ(fmSpy.count(), 3);
  // Trigger, width and period signal once each: the box selection does not change, and 0.7 ms fits
  // in the 2 ms period.
  EXPECT_EQ(pulseSpy.count(), 3);
  EXPECT_EQ(am.GetRate(), 777.0);
  EXPECT_EQ(am.GetDepth(), 10.0);
  EXPECT_EQ(fm.GetDeviation(), 4321.0);
  EXPECT_EQ(pulse.GetPulseWidth(), 0.7e-3);
  EXPECT_EQ(pulse.GetPulsePeriod(), 2e-3);
}

// Shows that a load takes the same path as the setters: limits apply first, then the coupling, in
// the order in which the page reads its keys.
TEST_F(BasicPages, StoredValuesAreClampedAndTheirOrderKept) {
  {
    QSettings s(File(), QSettings::IniFormat);
    s.setValue("AM/Rate", 5e7);
    s.setValue("AM/Depth", -20);
    s.setValue("AM/Shape", 9);
    s.setValue("FM/Rate", 1e7);
    s.setValue("FM/Deviation", 1);  // the stored pair breaks the bound: the deviation wins
    s.setValue("Pulse/Width", 5e-3);
    s.setValue("Pulse/Period", 3e-3);
  }
  QSettings s(File(), QSettings::IniFormat);
  ModeViewAM am;
  am.LoadPreset(s);
  EXPECT_EQ(am.GetRate(), 1e7);
  EXPECT_EQ(am.GetDepth(), 0.0);
  // The stored 9 matches no item, so the construction shape stays.
  EXPECT_EQ(am.GetShape(), ModShapeSine);
  ModeViewFM fm;
  // The rate of 1e7 goes in first and lifts the deviation to 1e4. The stored deviation of 1 then
  // replaces that and pulls the rate down to 1 x 1000.
  fm.LoadPreset(s);
  EXPECT_EQ(fm.GetDeviation(), 1.0);
  EXPECT_EQ(fm.GetRate(), 1000.0);
  // The width raises the period to 5 ms, then the period lowers both to 3 ms.
  ModeViewPulse pulse;
  pulse.Preset();
  pulse.LoadPreset(s);
  EXPECT_DOUBLE_EQ(pulse.GetPulseWidth(), 3e-3);
  EXPECT_DOUBLE_EQ(pulse.GetPulsePeriod(), 3e-3);
}

// ---------------------------------------------------------------- Not numbers

TEST_F(BasicPages, ValuesThatAreNotFiniteAreRefusedByEverySetter) {
  // NaN compares false with both limits, so a range check alone cannot be relied on to catch it.
  // The infinities could be clamped to a limit, but they are refused too.
  for (double bad : {kNaN, kInf, -kInf}) {
    // Cleared for each value, so the count of six below belongs to one round.
    SysErr::ClearErrors();
    ModeViewAM am;
    am.Preset();
    ModeViewFM fm;
    fm.Preset();
    ModeViewPulse pulse;
    pulse.Preset();
    QSignalSpy amSpy(&am, &ModeWidget::updated);
    am.setRate(bad);
    am.setDepth(bad);
    fm.setRate(bad);
    fm.setDeviation(bad);
    pulse.setPulseWidth(bad);
    pulse.setPulsePeriod(bad);
    // A refused value still signals: one for the rate and one for the depth.
    EXPECT_EQ(amSpy.count(), 2);
    EXPECT_EQ(am.GetRate(), 1000.0) << bad;
    EXPECT_EQ(am.GetDepth(), 50.0);
    // The field shows the kept value and not the refused one.
    EXPECT_EQ(Child<FrequencyEdit>(am, "Rate")->GetFrequency(), 1000.0);
    EXPECT_EQ(fm.GetRate(), 1000.0);
    EXPECT_EQ(fm.GetDeviation(), 1000.0);
    EXPECT_EQ(pulse.GetPulseWidth(), 1e-3);
    EXPECT_EQ(pulse.GetPulsePeriod(), 2e-3);
    EXPECT_EQ(pulse.DutyCycleText(), "50.000 %");
    // One logged error for each of the six refused calls.
    EXPECT_EQ(SysErr::GetErrorCount(), 6) << bad;
  }
}

TEST_F(BasicPages, PresetTextsThatAreNotNumbersKeepTheSetting) {
  {
    QSettings s(File(), QSettings::IniFormat);
    // Qt converts the texts nan and inf to doubles without reporting an error, so a successful
    // conversion does not prove that the value is usable.
    s.setValue("AM/Rate", "nan");
    s.setValue("AM/Depth", "inf");
    s.setValue("AM/Shape", "square");
    s.setValue("FM/Deviation", "-inf");
    s.setValue("Pulse/Width", "NaN");
    s.setValue("Pulse/Trigger", "x");
  }
  QSettings s(File(), QSettings::IniFormat);
  ModeViewAM am;
  am.Preset();
  am.LoadPreset(s);
  EXPECT_EQ(am.GetRate(), 1000.0);
  // The depth stays at 50 instead of going to 100, so an infinite text is refused and not clamped.
  EXPECT_EQ(am.GetDepth(), 50.0);
  EXPECT_EQ(am.GetShape(), ModShapeSine);
  ModeViewFM fm;
  fm.Preset();
  fm.LoadPreset(s);
  EXPECT_EQ(fm.GetDeviation(), 1000.0);
  ModeViewPulse pulse;
  pulse.Preset();
  pulse.LoadPreset(s);
  EXPECT_EQ(pulse.GetPulseWidth(), 1e-3);
  // The trigger text cannot be read as a number, and the preset's selection stays.
  EXPECT_EQ(pulse.GetTriggerType(), TriggerContinuous);
}

}  // namespace
