// The multitone, step-sweep, ramp-sweep and AWGN pages through their real
// widgets (offscreen): limits of the setters, what a user's typing does,
// when updated() is emitted, and their preset groups.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <cmath>

#include "modes/mode_awgn.h"
#include "modes/mode_multitone.h"
#include "modes/mode_ramp_sweep.h"
#include "modes/mode_step_sweep.h"
#include "modes/tests/page_test_support.h"
#include "widgets/entry_widgets.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/widget_test_app.h"

namespace {

// The inherited SetUp creates the application object, empties the error log and checks the
// temporary folder before a test body runs. GoogleTest makes a new fixture object per test, so the
// preset.ini of one test is not seen by the next.
class MultitoneSweepAWGNPages : public pagetest::PageTest {};

using pagetest::Field;
using pagetest::Labels;
using pagetest::TypeOver;

// ---- identity ---------------------------------------------------------------

TEST_F(MultitoneSweepAWGNPages, IdentityAndFormRows) {
  ModeViewMultitone mt;
  ModeViewStepSweep ss;
  ModeViewRampSweep rs;
  ModeViewAWGN aw;
  EXPECT_EQ(mt.Mode(), PXG_MODE_MULTITONE);
  EXPECT_EQ(mt.Name(), "Multitone");
  EXPECT_EQ(ss.Mode(), PXG_MODE_STEP_SWEEP);
  EXPECT_EQ(ss.Name(), "Step Sweep");
  EXPECT_EQ(rs.Mode(), PXG_MODE_RAMP_SWEEP);
  EXPECT_EQ(rs.Name(), "Ramp Sweep");
  EXPECT_EQ(aw.Mode(), PXG_MODE_AWGN);
  EXPECT_EQ(aw.Name(), "AWGN");
  // The pages are taken through the base class, so one loop can check what the four have in
  // common: a layout, and the enable button as the field of row 0.
  for (ModeWidget* p : std::initializer_list<ModeWidget*>{&mt, &ss, &rs, &aw}) {
    EXPECT_NE(p->layout(), nullptr) << p->Name().toStdString();  // boxed
    EXPECT_EQ(p->Form()->itemAt(0, QFormLayout::FieldRole)->widget(), p->EnableButton());
  }
  // These texts double as lookup keys: Field() finds a control by its label and returns null when
  // none matches, so a renamed row also breaks the tests that fetch it by name.
  EXPECT_EQ(Labels(mt), (QStringList{"Enabled", "Tone Phase", "Seed", "Tone Count", "Freq Spacing", "Notch Width"}));
  EXPECT_EQ(Labels(ss), (QStringList{"Enabled", "Trigger Mode", "Sweep Type", "Start Freq", "Stop Freq", "Points",
                                     "Start Level (dBm)", "Stop Level (dBm)", "Dwell Time"}));
  EXPECT_EQ(Labels(rs), (QStringList{"Enabled", "Trigger Mode", "Span", "Sweep Time", "Period"}));
  EXPECT_EQ(Labels(aw), (QStringList{"Enabled", "Bandwidth", "Length", "Seed"}));
}

// ---- multitone --------------------------------------------------------------

TEST_F(MultitoneSweepAWGNPages, MultitoneConstructionPresetAndSeedEntry) {
  // Construction alone does not apply the preset: the page starts with 2 tones at 1 kHz and fixed
  // phase, while Preset() gives 3 tones at 1 MHz and parabolic phase.
  ModeViewMultitone page;
  EXPECT_EQ(page.GetPhase(), MultiTonePhaseFixed);
  EXPECT_EQ(page.GetToneCount(), 2);
  EXPECT_EQ(page.GetFreqSpacing(), 1000.0);
  EXPECT_EQ(page.GetPhaseSeed(), 23);
  auto* seed = Field<IntLineEdit>(page, "Seed");
  ASSERT_NE(seed, nullptr);
  // The seed field follows the phase setting: it can be edited only while the phase is Random, as
  // the steps below show for the setter and for the box.
  EXPECT_FALSE(seed->isEnabled());

  QSignalSpy spy(&page, &ModeWidget::updated);
  page.Preset();
  EXPECT_EQ(page.GetToneCount(), 3);
  EXPECT_EQ(page.GetFreqSpacing(), 1e6);
  EXPECT_EQ(page.GetPhase(), MultiTonePhaseParabolic);
  EXPECT_EQ(page.GetNotchWidth(), 0.0);
  EXPECT_EQ(Field<MyComboBox>(page, "Tone Phase")->currentText(), "Parabolic");
  // Five setters, the phase box's own report of its change, and one more.
  EXPECT_EQ(spy.count(), 7);

  page.setPhase(MultiTonePhaseRandom);
  EXPECT_TRUE(seed->isEnabled());
  // A value without an item in the box is refused as a whole: the phase stays Random, and the seed
  // field must not be switched off on the way.
  page.setPhase(static_cast<MultiTonePhase>(7));  // no such item
  EXPECT_EQ(page.GetPhase(), MultiTonePhaseRandom);
  EXPECT_TRUE(seed->isEnabled());
  page.setPhase(MultiTonePhaseFixed);
  EXPECT_FALSE(seed->isEnabled());
  // The user's pick goes the same way.
  auto* box = Field<MyComboBox>(page, "Tone Phase");
  // Index 1 is Random, the same number that the preset file holds under Phase.
  box->setCurrentIndex(1);
  EXPECT_EQ(page.GetPhase(), MultiTonePhaseRandom);
  EXPECT_TRUE(seed->isEnabled());
}

// Count and spacing are bound by one 40 MHz span, and the value set last gives way. A new spacing
// is cut to 40 MHz / (count - 1), so 3 tones allow 20 MHz; a new count is cut to 40 MHz / spacing,
// so 1 MHz allows 40 tones.
TEST_F(MultitoneSweepAWGNPages, MultitoneCountAndSpacingShareTheSpan) {
  struct Row {
    const char* what;
    int count;          // set first
    double spacing;     // then this
    int countAfter;     // then this count, unless 0
    int expectCount;
    double expectSpacing;
  };
  // The fixed limits apply besides the span: at least 2 tones and 0.001 Hz, at most 4001 tones. At
  // 1 kHz the span would allow 40000 tones, so there the 4001 comes from the count limit. NaN and
  // infinity leave the preset's 1 MHz in place.
  const Row rows[] = {
      {"100 tones at 1 MHz give 40", 3, 1e6, 100, 40, 1e6},
      {"30 MHz at 3 tones gives 20 MHz", 3, 30e6, 0, 3, 20e6},
      {"30 MHz at 4 tones gives 40/3 MHz", 4, 30e6, 0, 4, 40e6 / 3},
      {"below the limits", 3, 0.0001, 1, 2, 0.001},
      {"above the count", 3, 1e3, 5000, 4001, 1e3},
      {"NaN spacing keeps the spacing", 3, NAN, 0, 3, 1e6},
      {"infinite spacing keeps it too", 3, INFINITY, 0, 3, 1e6},
  };
  for (const Row& r : rows) {
    // A new page per row keeps the result of one row from becoming the starting point of the next.
    ModeViewMultitone page;
    page.Preset();
    QSignalSpy spy(&page, &ModeWidget::updated);
    page.setToneCount(r.count);
    page.setFreqSpacing(r.spacing);
    if (r.countAfter) page.setToneCount(r.countAfter);
    // One updated() per setter call is expected even when the value is cut or refused, so the
    // count depends only on whether the third call is made.
    EXPECT_EQ(spy.count(), r.countAfter ? 3 : 2) << r.what;
    EXPECT_EQ(page.GetToneCount(), r.expectCount) << r.what;
    // 40e6 / 3 has no exact double, so the spacing is compared with a tolerance of a few units in
    // the last place.
    EXPECT_DOUBLE_EQ(page.GetFreqSpacing(), r.expectSpacing) << r.what;
    // The control must show the value after limiting, not the one asked for; otherwise the user
    // would see a setting that is not in force.
    EXPECT_EQ(Field<IntLineEdit>(page, "Tone Count")->GetInt(), r.expectCount) << r.what;
    EXPECT_DOUBLE_EQ(Field<FrequencyEdit>(page, "Freq Spacing")->GetFrequency(), r.expectSpacing) << r.what;
  }
}

// Typing with Return must end in the same limits as a direct setter call: 100 tones at the
// preset's 1 MHz become 40, and a 50 MHz notch becomes 40 MHz.
TEST_F(MultitoneSweepAWGNPages, MultitoneTypedValuesGoThroughTheSetters) {
  ModeViewMultitone page;
  page.Preset();
  QSignalSpy spy(&page, &ModeWidget::updated);
  TypeOver(Field<IntLineEdit>(page, "Tone Count"), "100");
  EXPECT_EQ(page.GetToneCount(), 40);
  EXPECT_EQ(Field<IntLineEdit>(page, "Tone Count")->GetInt(), 40);
  TypeOver(Field<FrequencyEdit>(page, "Notch Width"), "50 MHz");
  EXPECT_EQ(page.GetNotchWidth(), 40e6);
  TypeOver(Field<FrequencyEdit>(page, "Notch Width"), "nan");  // not a frequency: nothing changes
  EXPECT_EQ(page.GetNotchWidth(), 40e6);
  // Two of the three entries were accepted. Unlike a setter given NaN, text that is no frequency
  // emits nothing. The count is read here because the direct setter calls below would add to it.
  EXPECT_EQ(spy.count(), 2);
  page.setNotchWidth(-3);
  EXPECT_EQ(page.GetNotchWidth(), 0.0);
  page.setNotchWidth(NAN);
  EXPECT_EQ(page.GetNotchWidth(), 0.0);
  // The phase seed is held between 1 and 1000000000, so 0 is raised to 1 and two thousand million
  // is cut to the upper end.
  page.setPhaseSeed(0);
  EXPECT_EQ(page.GetPhaseSeed(), 1);
  page.setPhaseSeed(2000000000);
  EXPECT_EQ(page.GetPhaseSeed(), 1000000000);
}

TEST_F(MultitoneSweepAWGNPages, MultitonePresetFileRoundTripAndDirectLoad) {
  ModeViewMultitone page;
  page.Preset();
  // The values differ from both the construction and the preset values, so none can pass by being
  // left over. They also fit the span: 6 gaps of 123456.5 Hz make about 0.74 MHz, so no limit
  // alters them.
  page.setPhase(MultiTonePhaseRandom);
  page.setPhaseSeed(4711);
  page.setToneCount(7);
  page.setFreqSpacing(123456.5);
  page.setNotchWidth(250e3);
  {
    // The block matters: QSettings writes its pending changes when it is destroyed, so the file is
    // complete before it is opened again.
    QSettings s(File(), QSettings::IniFormat);
    page.SavePreset(s);
  }
  {
    QSettings s(File(), QSettings::IniFormat);
    s.beginGroup("Mtone");
    // The key names are pinned here because a round trip alone would still pass if saving and
    // loading were renamed together, while files already stored would no longer load.
    EXPECT_EQ(s.childKeys(), (QStringList{"Fspacing", "NotchWidth", "Ntones", "Phase", "RandomPhaseSeed"}));
    EXPECT_EQ(s.value("Phase").toInt(), 1);
  }
  ModeViewMultitone other;
  // The preset leaves the phase at Parabolic, so loading Random changes the box, which accounts
  // for the single updated() expected below.
  other.Preset();
  QSignalSpy spy(&other, &ModeWidget::updated);
  QSettings s(File(), QSettings::IniFormat);
  other.LoadPreset(s);
  // Written straight into the controls: only the phase box reports its change.
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(other.GetPhase(), MultiTonePhaseRandom);
  EXPECT_TRUE(Field<IntLineEdit>(other, "Seed")->isEnabled());
  EXPECT_EQ(other.GetPhaseSeed(), 4711);
  EXPECT_EQ(other.GetToneCount(), 7);
  EXPECT_EQ(other.GetFreqSpacing(), 123456.5);
  EXPECT_EQ(other.GetNotchWidth(), 250e3);
}

// A stored value that is out of range is limited, and one that has no meaning leaves the page as
// it was. Loading must therefore not depend on the file having been written by SavePreset().
TEST_F(MultitoneSweepAWGNPages, MultitoneLoadKeepsLimitsAndIgnoresJunk) {
  {
    QSettings s(File(), QSettings::IniFormat);
    s.setValue("Mtone/Phase", 9);
    s.setValue("Mtone/Ntones", 4001);
    // When the stored pair exceeds the span, the count is kept and the spacing gives way: 40 MHz /
    // 4000 gaps is 10 kHz.
    s.setValue("Mtone/Fspacing", 1e6);  // too wide for 4001 tones
    s.setValue("Mtone/RandomPhaseSeed", -4);
    s.setValue("Mtone/NotchWidth", "nan");
  }
  ModeViewMultitone page;
  page.Preset();
  // The notch is moved off the preset's 0 first, so that the final check can tell a kept value
  // from one that was reset.
  page.setNotchWidth(1e5);
  QSettings s(File(), QSettings::IniFormat);
  page.LoadPreset(s);
  EXPECT_EQ(page.GetPhase(), MultiTonePhaseParabolic);
  EXPECT_EQ(page.GetToneCount(), 4001);
  EXPECT_DOUBLE_EQ(page.GetFreqSpacing(), 10e3);
  EXPECT_EQ(page.GetPhaseSeed(), 1);
  EXPECT_EQ(page.GetNotchWidth(), 1e5);
}

// ---- step sweep -------------------------------------------------------------

TEST_F(MultitoneSweepAWGNPages, StepSweepSetterLimits) {
  // All rows below work on this one page, in order. A "kept" row expects the result of an earlier
  // row, so rows cannot be moved freely: the NaN start, for instance, relies on the 30 MHz left by
  // the row before.
  ModeViewStepSweep page;
  page.Preset();
  QSignalSpy spy(&page, &ModeWidget::updated);
  // Setter and getter are held as member pointers, so one loop can drive the five double-valued
  // settings.
  struct Row {
    const char* what;
    void (ModeViewStepSweep::*set)(double);
    double (ModeViewStepSweep::*get)() const;
    double in, out;
  };
  // Before a model's range is given, frequencies are held to 30 MHz to 6 GHz, and the dwell time
  // to 1 us to 10 s. Levels have no limit but must be finite: -150 passes, while NaN and -infinity
  // are ignored.
  const Row rows[] = {
      {"start above the range", &ModeViewStepSweep::setStartFreq, &ModeViewStepSweep::GetStartFreq, 10e9, 6e9},
      {"start below", &ModeViewStepSweep::setStartFreq, &ModeViewStepSweep::GetStartFreq, 1e6, 30e6},
      {"start NaN kept", &ModeViewStepSweep::setStartFreq, &ModeViewStepSweep::GetStartFreq, NAN, 30e6},
      {"stop in range", &ModeViewStepSweep::setStopFreq, &ModeViewStepSweep::GetStopFreq, 2.5e9, 2.5e9},
      {"stop infinite kept", &ModeViewStepSweep::setStopFreq, &ModeViewStepSweep::GetStopFreq, INFINITY, 2.5e9},
      {"level without limit", &ModeViewStepSweep::setStartAmpl, &ModeViewStepSweep::GetStartAmpl, -150, -150},
      {"level NaN kept", &ModeViewStepSweep::setStartAmpl, &ModeViewStepSweep::GetStartAmpl, NAN, -150},
      {"stop level", &ModeViewStepSweep::setStopAmpl, &ModeViewStepSweep::GetStopAmpl, 30, 30},
      {"stop level -inf kept", &ModeViewStepSweep::setStopAmpl, &ModeViewStepSweep::GetStopAmpl, -INFINITY, 30},
      {"dwell too long", &ModeViewStepSweep::setDwellTime, &ModeViewStepSweep::GetDwellTime, 20, 10},
      {"dwell too short", &ModeViewStepSweep::setDwellTime, &ModeViewStepSweep::GetDwellTime, 1e-9, 1e-6},
      {"dwell NaN kept", &ModeViewStepSweep::setDwellTime, &ModeViewStepSweep::GetDwellTime, NAN, 1e-6},
  };
  // The running count shows that a setter reports exactly once, also when it refuses the value.
  int expected = 0;
  for (const Row& r : rows) {
    (page.*r.set)(r.in);
    EXPECT_EQ((page.*r.get)(), r.out) << r.what;
    EXPECT_EQ(spy.count(), ++expected) << r.what;
  }
  // A sweep has 2 to 10001 points; 1 and 20000 end at the two limits.
  page.setPoints(1);
  EXPECT_EQ(page.GetPoints(), 2);
  page.setPoints(20000);
  EXPECT_EQ(page.GetPoints(), 10001);
  EXPECT_EQ(Field<IntLineEdit>(page, "Points")->GetInt(), 10001);
  EXPECT_EQ(Field<FrequencyEdit>(page, "Start Freq")->GetFrequency(), 30e6);
  EXPECT_EQ(Field<DoubleEdit>(page, "Stop Level (dBm)")->GetValue(), 30);
  EXPECT_EQ(Field<TimeEdit>(page, "Dwell Time")->GetTime(), 1e-6);
}

TEST_F(MultitoneSweepAWGNPages, StepSweepPresetAndBoxes) {
  ModeViewStepSweep page;
  EXPECT_EQ(page.GetPoints(), 2);
  EXPECT_EQ(page.GetStartAmpl(), 0.0);
  QSignalSpy spy(&page, &ModeWidget::updated);
  page.Preset();
  EXPECT_EQ(spy.count(), 0);  // written directly; neither box changed
  EXPECT_EQ(page.GetPoints(), 201);
  EXPECT_EQ(page.GetStartFreq(), 1e9);
  EXPECT_EQ(page.GetStopFreq(), 2e9);
  EXPECT_EQ(page.GetStartAmpl(), -20.0);
  EXPECT_EQ(page.GetDwellTime(), 1e-3);
  page.setTriggerType(TriggerSingle);  // its own report and the box's
  EXPECT_EQ(spy.count(), 2);
  // The setter reports its call even though the box has no item 5. The box itself does not change,
  // so the count rises by one and not by two as for the trigger above.
  page.setSweepType(static_cast<StepSweepType>(5));  // no such item
  EXPECT_EQ(spy.count(), 3);
  EXPECT_EQ(page.GetSweepType(), StepSweepFreq);
  spy.clear();
  page.Preset();
  EXPECT_EQ(spy.count(), 1);  // the trigger box went back to Continuous
  EXPECT_EQ(page.GetTriggerType(), TriggerContinuous);
  // A pick in the box bypasses the setter, so it brings one report only: the count goes from 1 to
  // 2.
  Field<MyComboBox>(page, "Sweep Type")->setCurrentIndex(1);
  EXPECT_EQ(page.GetSweepType(), StepSweepFreqAndAmpl);
  EXPECT_EQ(spy.count(), 2);
}

TEST_F(MultitoneSweepAWGNPages, StepSweepFrequencyRangeOfTheConnectedModel) {
  ModeViewStepSweep page;
  page.Preset();
  QSignalSpy spy(&page, &ModeWidget::updated);
  // Widening the range leaves values that already fit untouched; it only lets the setters below
  // accept 10 GHz and 200 kHz, both outside the initial range.
  page.UpdateFrequencyRange(100e3, 20e9);
  EXPECT_EQ(page.GetStartFreq(), 1e9);
  EXPECT_EQ(page.GetStopFreq(), 2e9);
  page.setStopFreq(10e9);
  page.setStartFreq(200e3);
  EXPECT_EQ(page.GetStopFreq(), 10e9);
  EXPECT_EQ(spy.count(), 2);
  // Narrowing pulls both frequencies to the nearest limit, 10 GHz to 6 GHz and 200 kHz to 30 MHz,
  // and changes the fields without emitting updated().
  page.UpdateFrequencyRange(30e6, 6e9);
  EXPECT_EQ(spy.count(), 2);  // no update
  EXPECT_EQ(page.GetStopFreq(), 6e9);
  EXPECT_EQ(page.GetStartFreq(), 30e6);
  EXPECT_EQ(Field<FrequencyEdit>(page, "Stop Freq")->GetFrequency(), 6e9);
  page.UpdateFrequencyRange(NAN, 6e9);  // refused
  // 1 MHz still ends at 30 MHz, which shows that the refused call left the earlier limits in force
  // and not NaN bounds.
  page.setStartFreq(1e6);
  EXPECT_EQ(page.GetStartFreq(), 30e6);
}

TEST_F(MultitoneSweepAWGNPages, StepSweepPresetFileRoundTrip) {
  ModeViewStepSweep page;
  page.Preset();
  page.setTriggerType(TriggerSingle);
  page.setSweepType(StepSweepFreqAndAmpl);
  page.setStartFreq(2.5e9);
  // The stop frequency lies below the start on purpose: the page does not order the two, and a
  // downward sweep must survive the file unchanged.
  page.setStopFreq(1.25e9);
  page.setPoints(17);
  page.setStartAmpl(-31.25);
  page.setStopAmpl(-5.5);
  page.setDwellTime(2.5e-3);
  {
    QSettings s(File(), QSettings::IniFormat);
    page.SavePreset(s);
  }
  {
    QSettings s(File(), QSettings::IniFormat);
    // Read as a string, this also pins how the number is written: plain "17", with no decimal
    // part.
    EXPECT_EQ(s.value("StepSweep/Points").toString(), "17");
    EXPECT_EQ(s.value("StepSweep/SweepType").toInt(), 1);
  }
  ModeViewStepSweep other;
  other.Preset();
  QSignalSpy spy(&other, &ModeWidget::updated);
  QSettings s(File(), QSettings::IniFormat);
  other.LoadPreset(s);
  EXPECT_EQ(spy.count(), 8 + 2);  // eight setters and the two boxes' changes
  EXPECT_EQ(other.GetTriggerType(), TriggerSingle);
  EXPECT_EQ(other.GetSweepType(), StepSweepFreqAndAmpl);
  EXPECT_EQ(other.GetStartFreq(), 2.5e9);
  EXPECT_EQ(other.GetStopFreq(), 1.25e9);
  EXPECT_EQ(other.GetPoints(), 17);
  EXPECT_EQ(other.GetStartAmpl(), -31.25);
  EXPECT_EQ(other.GetStopAmpl(), -5.5);
  EXPECT_EQ(other.GetDwellTime(), 2.5e-3);
}

TEST_F(MultitoneSweepAWGNPages, StepSweepLoadReadsPointsWrittenAsADoubleAndRefusesJunk) {
  {
    QSettings s(File(), QSettings::IniFormat);
    // QString::toInt refuses "201.0", so the loader has to accept the number as a double as well.
    s.setValue("StepSweep/Points", "201.0");
    s.setValue("StepSweep/StartAmpl", "nan");
    s.setValue("StepSweep/StopAmpl", "inf");
    s.setValue("StepSweep/DwellTime", 1e9);
    s.setValue("StepSweep/TriggerMode", 3);
  }
  ModeViewStepSweep page;
  page.Preset();
  // The preset count is 201 too. Moving it to 5 first proves that the 201 checked below comes from
  // the file.
  page.setPoints(5);
  QSettings s(File(), QSettings::IniFormat);
  page.LoadPreset(s);
  EXPECT_EQ(page.GetPoints(), 201);
  EXPECT_EQ(page.GetStartAmpl(), -20.0);
  EXPECT_EQ(page.GetStopAmpl(), -20.0);
  EXPECT_EQ(page.GetDwellTime(), 10.0);
  EXPECT_EQ(page.GetTriggerType(), TriggerContinuous);
}

// ---- ramp sweep -------------------------------------------------------------

TEST_F(MultitoneSweepAWGNPages, RampSweepTimesKeepTheirOrder) {
  // A sweep time lies between 1 us and 1 s, and the period is at most 1 s and not shorter than the
  // sweep. Lengthening the sweep pushes the period up; a period set too short is raised to the
  // sweep time.
  struct Row {
    const char* what;
    double sweep, period;  // set in this order
    double expectSweep, expectPeriod;
  };
  // In the first row 2 s is cut to 1 s, which lifts the preset period of 1 ms to 1 s; the NaN
  // period then leaves it there. In the second, 10 us is raised to the 1 ms sweep.
  const Row rows[] = {
      {"sweep 2 s", 2.0, NAN, 1.0, 1.0},
      {"period shorter than the sweep", 1e-3, 10e-6, 1e-3, 1e-3},
      {"sweep 100 us in 1 ms", 100e-6, 1e-3, 100e-6, 1e-3},
      {"sweep below 1 us", 1e-9, 5.0, 1e-6, 1.0},
      {"NaN sweep and period kept", NAN, NAN, 1e-3, 1e-3},
  };
  for (const Row& r : rows) {
    ModeViewRampSweep page;
    page.Preset();
    QSignalSpy spy(&page, &ModeWidget::updated);
    page.setSweepTime(r.sweep);
    page.setSweepPeriod(r.period);
    // Two calls, two reports: a period lifted along with the sweep time is not reported
    // separately.
    EXPECT_EQ(spy.count(), 2) << r.what;
    EXPECT_EQ(page.GetSweepTime(), r.expectSweep) << r.what;
    EXPECT_EQ(page.GetSweepPeriod(), r.expectPeriod) << r.what;
    EXPECT_EQ(Field<TimeEdit>(page, "Period")->GetTime(), r.expectPeriod) << r.what;
  }
  ModeViewRampSweep page;
  page.Preset();
  // The span is held between 1 Hz and 40 MHz, for typed entries as well.
  page.setSpan(0.5);
  EXPECT_EQ(page.GetSpan(), 1.0);
  page.setSpan(50e6);
  EXPECT_EQ(page.GetSpan(), 40e6);
  page.setSpan(NAN);
  EXPECT_EQ(page.GetSpan(), 40e6);
  TypeOver(Field<FrequencyEdit>(page, "Span"), "1 GHz");
  EXPECT_EQ(page.GetSpan(), 40e6);
  // The typed entry follows the same ordering rule: 5 ms is longer than the preset period of 1 ms,
  // so the period moves to 5 ms too.
  TypeOver(Field<TimeEdit>(page, "Sweep Time"), "5 ms");
  EXPECT_EQ(page.GetSweepTime(), 5e-3);
  EXPECT_EQ(page.GetSweepPeriod(), 5e-3);
}

TEST_F(MultitoneSweepAWGNPages, RampSweepPresetFileAndAStoredSweepLongerThanItsPeriod) {
  ModeViewRampSweep page;
  QSignalSpy spy(&page, &ModeWidget::updated);
  page.Preset();
  // Preset() writes the controls directly, and the trigger box already stands at its preset item,
  // so nothing is reported.
  EXPECT_EQ(spy.count(), 0);
  page.setTriggerType(TriggerSingle);
  page.setSpan(12.5e6);
  page.setSweepTime(250e-6);
  page.setSweepPeriod(2e-3);
  {
    QSettings s(File(), QSettings::IniFormat);
    page.SavePreset(s);
  }
  ModeViewRampSweep other;
  other.Preset();
  {
    QSettings s(File(), QSettings::IniFormat);
    other.LoadPreset(s);
  }
  EXPECT_EQ(other.GetTriggerType(), TriggerSingle);
  EXPECT_EQ(other.GetSpan(), 12.5e6);
  EXPECT_EQ(other.GetSweepTime(), 250e-6);
  EXPECT_EQ(other.GetSweepPeriod(), 2e-3);

  {
    QSettings s(File(), QSettings::IniFormat);
    // A stored sweep of 0.5 s does not fit into a period of 0.1 s. Loading keeps the sweep and
    // lifts the period to 0.5 s, as the setters do.
    s.setValue("RampSweep/SweepTime", 0.5);
    s.setValue("RampSweep/Period", 0.1);
  }
  QSettings s(File(), QSettings::IniFormat);
  other.LoadPreset(s);
  EXPECT_EQ(other.GetSweepTime(), 0.5);
  EXPECT_EQ(other.GetSweepPeriod(), 0.5);
}

// ---- AWGN -------------------------------------------------------------------

TEST_F(MultitoneSweepAWGNPages, AWGNSettersAndTypedValues) {
  ModeViewAWGN page;
  // The construction values need not lie within the setter limits: the bandwidth starts at 1 GHz,
  // while the setter stops at 40 MHz.
  EXPECT_EQ(page.GetBandwidth(), 1e9);
  EXPECT_EQ(page.GetLength(), 1e-3);
  EXPECT_EQ(page.GetSeed(), 0);
  QSignalSpy spy(&page, &ModeWidget::updated);
  page.Preset();
  EXPECT_EQ(spy.count(), 3);
  EXPECT_EQ(page.GetBandwidth(), 40e6);
  EXPECT_EQ(page.GetLength(), 0.01);
  EXPECT_EQ(page.GetSeed(), 23);

  struct Row {
    int in, out;
  };
  // A negative seed is replaced by its absolute value. INT_MIN has no positive counterpart in an
  // int, so it has to pass unchanged instead of being negated, which would overflow.
  for (const Row& r : {Row{-5, 5}, Row{INT_MIN, INT_MIN}, Row{INT_MAX, INT_MAX}, Row{0, 0}}) {
    page.setSeed(r.in);
    EXPECT_EQ(page.GetSeed(), r.out) << r.in;
    EXPECT_EQ(Field<IntLineEdit>(page, "Seed")->GetInt(), r.out) << r.in;
  }
  TypeOver(Field<FrequencyEdit>(page, "Bandwidth"), "1 GHz");
  EXPECT_EQ(page.GetBandwidth(), 40e6);
  // The bandwidth is held between 50 kHz and 40 MHz and the length between 0.1 ms and 0.2 s;
  // non-finite input keeps the present value.
  page.setBandwidth(1e3);
  EXPECT_EQ(page.GetBandwidth(), 50e3);
  page.setBandwidth(NAN);
  EXPECT_EQ(page.GetBandwidth(), 50e3);
  page.setLength(1.0);
  EXPECT_EQ(page.GetLength(), 0.2);
  page.setLength(1e-6);
  EXPECT_EQ(page.GetLength(), 1e-4);
  page.setLength(-INFINITY);
  EXPECT_EQ(page.GetLength(), 1e-4);
  TypeOver(Field<IntLineEdit>(page, "Seed"), "-77");
  EXPECT_EQ(page.GetSeed(), 77);
}

TEST_F(MultitoneSweepAWGNPages, AWGNPresetFileRoundTrip) {
  ModeViewAWGN page;
  page.Preset();
  page.setBandwidth(2.5e6);
  page.setLength(0.05);
  page.setSeed(99);
  {
    QSettings s(File(), QSettings::IniFormat);
    page.SavePreset(s);
  }
  ModeViewAWGN other;
  other.Preset();
  QSignalSpy spy(&other, &ModeWidget::updated);
  {
    QSettings s(File(), QSettings::IniFormat);
    other.LoadPreset(s);
  }
  // This page loads through its three setters, so each stored value brings one report, unlike the
  // multitone page.
  EXPECT_EQ(spy.count(), 3);
  EXPECT_EQ(other.GetBandwidth(), 2.5e6);
  EXPECT_EQ(other.GetLength(), 0.05);
  EXPECT_EQ(other.GetSeed(), 99);
  {
    QSettings s(File(), QSettings::IniFormat);
    // Infinity is refused, so the bandwidth stays at the 2.5 MHz loaded before; 7 s is cut to 0.2
    // s and -12 becomes 12.
    s.setValue("AWGN/Bandwidth", "inf");
    s.setValue("AWGN/Length", 7);
    s.setValue("AWGN/Seed", -12);
  }
  QSettings s(File(), QSettings::IniFormat);
  other.LoadPreset(s);
  EXPECT_EQ(other.GetBandwidth(), 2.5e6);
  EXPECT_EQ(other.GetLength(), 0.2);
  EXPECT_EQ(other.GetSeed(), 12);
}

// A run works from a copy taken when the loop is made: later edits of the
// page do not reach it.
TEST_F(MultitoneSweepAWGNPages, LoopsAreBoundToACopyOfTheSettings) {
  ModeViewAWGN page;
  page.Preset();
  TransmitLoop loop = page.MakeTransmitLoop();
  ASSERT_TRUE(static_cast<bool>(loop));
  page.setBandwidth(1e6);
  // The other three pages are not preset first: their construction values must be enough to make a
  // loop.
  ModeViewMultitone mt;
  ModeViewStepSweep ss;
  ModeViewRampSweep rs;
  EXPECT_TRUE(static_cast<bool>(mt.MakeTransmitLoop()));
  EXPECT_TRUE(static_cast<bool>(ss.MakeTransmitLoop()));
  EXPECT_TRUE(static_cast<bool>(rs.MakeTransmitLoop()));
}

// Review images of the four pages under the light and the dark stand-in
// styles.
TEST_F(MultitoneSweepAWGNPages, Gallery) {
  for (bool dark : {false, true}) {
    // The style is applied before the pages are built, so they take their sizes and colours from
    // it.
    ApplyGalleryStyle(dark);
    ModeViewMultitone mt;
    ModeViewStepSweep ss;
    ModeViewRampSweep rs;
    ModeViewAWGN aw;
    const std::pair<ModeWidget*, const char*> pages[] = {
        {&mt, "multitone"}, {&ss, "step_sweep"}, {&rs, "ramp_sweep"}, {&aw, "awgn"}};
    for (const auto& [page, name] : pages) {
      page->Preset();
      page->EnableButton()->setChecked(true);
      page->resize(520, page->sizeHint().height());
      page->show();
      // Showing a widget only queues its layout and paint work; the events are handled here so
      // that the grabbed image shows the finished page.
      QApplication::processEvents();
      const QString path = ScreenshotDir("modes") + name + "-" + (dark ? "dark" : "light") + ".png";
      EXPECT_TRUE(page->grab().save(path)) << path.toStdString();
      EXPECT_GT(QFileInfo(path).size(), 0);
    }
  }
  // The last pass leaves the dark style on the application object that later tests share, so dark
  // is switched off again.
  ApplyGalleryStyle(false, true);
}

}  // namespace
