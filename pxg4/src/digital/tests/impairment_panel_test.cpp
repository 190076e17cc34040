/*
 * Drives the impairment panel the way its users do, by typing into fields, clicking boxes and
 * answering modal editors, and also through its setters, preset files and a signal from another
 * thread. After each action the tests compare up to three views of one value: the Settings()
 * record or getter, the control in the form, and the number of impairmentsChanged signals. That
 * count matters as much as the value, because each signal restarts the output: an accepted edit
 * must give exactly one, while refused input, Preset and a forced bandwidth must give none. Spies
 * are therefore created after the setup calls whose signals are not wanted.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "digital/filter_editors.h"
#include "digital/flatness_editor.h"
#include "digital/impairment_editor.h"
#include "digital/phase_noise_editor.h"
#include "dsp/error_queue.h"
#include "dsp/signal_utils.h"
#include "widgets/entry_widgets.h"
#include "widgets/small_widgets.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own panel and its
// own empty directory. Only the rows of a table loop inside one test share state, which is why
// those loops reset what they depend on.
class ImpairmentPanel : public testing::Test {
 protected:
  void SetUp() override { TestApp(); }

  // Looks a control up by object name and widget class together, so a renamed control or one of
  // another class gives null. The check here is non-fatal and null is still returned; callers that
  // loop over rows follow it with an ASSERT before they use the pointer.
  template <typename W>
  W* Control(const char* name) {
    W* w = panel_.findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // What a user does: select the field's text, type, press Return.
  static void Type(QLineEdit* edit, const QString& text) {
    // Without the selection the keys would be added to the text already in the field instead of
    // replacing it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }

  // Lies in the fixture's temporary directory, which is removed with the fixture, so a preset
  // written by one test is not seen by another. Writer and reader open the same path through
  // separate QSettings objects.
  QString PresetPath() const { return dir_.path() + QStringLiteral("/preset.ini"); }

  ImpairmentWidget panel_;
  QTemporaryDir dir_;
};

// Typed values pass through the setters' clamps; the field shows the value
// the getter returns, and every accepted edit restarts the output once.
TEST_F(ImpairmentPanel, TypedValuesAreClampedShownAndSignalledOnce) {
  struct Case {
    const char* control;
    const char* typed;
    // Holds a pointer to a const getter; std::function lets it be called as get(panel_), so one
    // loop can serve controls with different getters.
    std::function<double(const ImpairmentWidget&)> get;
    double expected;
    const char* shown;
  };
  // Rows go past one end of a range or stay inside it. Typing 150 into the level field must store
  // 100.0 and show "100.00"; typing 3.25 must pass unchanged. The level field shows two decimals
  // and the others three, so -1.234 keeps all its digits.
  const Case cases[] = {
      {"LevelOffset", "150", &ImpairmentWidget::GetLevelOffset, 100.0, "100.00"},
      {"LevelOffset", "-250.5", &ImpairmentWidget::GetLevelOffset, -100.0, "-100.00"},
      {"LevelOffset", "3.25", &ImpairmentWidget::GetLevelOffset, 3.25, "3.25"},
      {"TimebaseAdjust", "5", &ImpairmentWidget::GetTimebaseOffset, 2.0, "2.000"},
      {"TimebaseAdjust", "-1.234", &ImpairmentWidget::GetTimebaseOffset, -1.234, "-1.234"},
      {"IQImbalancePhase", "-200", &ImpairmentWidget::GetIQPhaseImbalance, -180.0, "-180.000"},
      {"IQImbalanceAmpl", "60", &ImpairmentWidget::GetIQAmplImbalance, 50.0, "50.000"},
      {"SampleRateError", "-3000", &ImpairmentWidget::GetSampleRateError, -2000.0, "-2000.000"},
      {"AWGNSNR", "-5", &ImpairmentWidget::GetAWGNSNR, 0.0, "0.000"},
      {"AWGNSNR", "250", &ImpairmentWidget::GetAWGNSNR, 100.0, "100.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " <- " + c.typed);
    // Puts each row back at factory values, so a result cannot be left over from the row before.
    // It runs before the spy exists and so cannot affect the count.
    panel_.Preset();
    auto* edit = Control<DoubleEdit>(c.control);
    ASSERT_NE(edit, nullptr);
    QSignalSpy changed(&panel_, &ImpairmentWidget::impairmentsChanged);
    Type(edit, QString::fromLatin1(c.typed));
    EXPECT_DOUBLE_EQ(c.get(panel_), c.expected);
    // The field must be rewritten with the clamped value: a panel that clamped only its record
    // would still show the typed "150".
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
    EXPECT_DOUBLE_EQ(edit->GetValue(), c.expected);
    // Writing the clamped text back into the field must not be taken for a second edit, which
    // would make this 2.
    EXPECT_EQ(changed.count(), 1);
  }
}

TEST_F(ImpairmentPanel, FrequencyAndIntegerFieldsFollowTheirSetters) {
  struct Case {
    const char* control;
    const char* typed;
    std::function<double(const ImpairmentWidget&)> get;
    double expected;
  };
  // Typed text carries a unit and is compared in Hz. The noise bandwidth is held between 1 kHz and
  // 40 MHz, so "10 Hz" becomes 1000.0 and "100 MHz" becomes 40e6. The frequency offset takes
  // negative values, and 30 GHz passes unclamped.
  const Case cases[] = {
      {"AWGNBW", "10 Hz", &ImpairmentWidget::GetAWGNBW, 1000.0},
      {"AWGNBW", "100 MHz", &ImpairmentWidget::GetAWGNBW, 40e6},
      {"AWGNBW", "2.5 MHz", &ImpairmentWidget::GetAWGNBW, 2.5e6},
      {"FreqOffset", "-2 MHz", &ImpairmentWidget::GetFreqOffset, -2e6},
      {"FreqOffset", "30 GHz", &ImpairmentWidget::GetFreqOffset, 30e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " <- " + c.typed);
    panel_.Preset();
    auto* edit = Control<FrequencyEdit>(c.control);
    ASSERT_NE(edit, nullptr);
    QSignalSpy changed(&panel_, &ImpairmentWidget::impairmentsChanged);
    Type(edit, QString::fromLatin1(c.typed));
    EXPECT_DOUBLE_EQ(c.get(panel_), c.expected);
    EXPECT_DOUBLE_EQ(edit->GetFrequency(), c.expected);
    EXPECT_EQ(changed.count(), 1);
  }

  const struct {
    const char* control;
    const char* typed;
    int expected;
  } ints[] = {{"IOffset", "-5000", -1024}, {"IOffset", "77", 77}, {"QOffset", "5000", 1024}, {"QOffset", "-3", -3}};
  for (const auto& c : ints) {
    SCOPED_TRACE(std::string(c.control) + " <- " + c.typed);
    panel_.Preset();
    auto* edit = Control<IntLineEdit>(c.control);
    ASSERT_NE(edit, nullptr);
    QSignalSpy changed(&panel_, &ImpairmentWidget::impairmentsChanged);
    Type(edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit->GetInt(), c.expected);
    EXPECT_EQ(edit->text(), QString::number(c.expected));
    EXPECT_EQ(changed.count(), 1);
  }
  // The loop reads only the field, so this confirms that the value also reached the record. It
  // depends on the last row being QOffset with -3.
  EXPECT_EQ(panel_.Settings().qOffset, -3);
}

// The setters the controller and the remote side call, at and beyond each
// control's range; non-finite input changes nothing and restarts nothing.
TEST_F(ImpairmentPanel, SettersClampSilentlyAndRefuseNonFiniteValues) {
  panel_.setLevelOffset(150);
  EXPECT_EQ(panel_.GetLevelOffset(), 100.0);
  EXPECT_EQ(Control<DoubleEdit>("LevelOffset")->text(), QStringLiteral("100.00"));
  panel_.setAWGNBW(10);
  EXPECT_EQ(panel_.GetAWGNBW(), 1000.0);
  panel_.setIOffset(-5000);
  EXPECT_EQ(panel_.Settings().iOffset, -1024);
  panel_.setFrequencyOffset(-2e6);
  EXPECT_EQ(panel_.GetFreqOffset(), -2e6);
  EXPECT_EQ(Control<FrequencyEdit>("FreqOffset")->GetFrequency(), -2e6);

  using Setter = void (ImpairmentWidget::*)(double);
  // Pointers to members let one nested loop make 8 x 3 = 24 calls, one for each setter and bad
  // value. A new setter taking a double has to be added here by hand to be covered.
  const Setter setters[] = {&ImpairmentWidget::setLevelOffset,      &ImpairmentWidget::setTimebaseAdjust,
                            &ImpairmentWidget::setFrequencyOffset,  &ImpairmentWidget::setIQPhaseImbalance,
                            &ImpairmentWidget::setIQAmplImbalance,  &ImpairmentWidget::setSampleRateError,
                            &ImpairmentWidget::setAWGNSNR,          &ImpairmentWidget::setAWGNBW};
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  // Starts only after the valid calls above, so that just the non-finite ones are counted.
  QSignalSpy changed(&panel_, &ImpairmentWidget::impairmentsChanged);
  const ImpairmentSettings before = panel_.Settings();
  for (Setter s : setters) {
    for (double v : bad) (panel_.*s)(v);
  }
  EXPECT_EQ(changed.count(), 0);
  const ImpairmentSettings after = panel_.Settings();
  // Exact comparison is enough to catch a stored NaN too, since NaN compares unequal to
  // everything.
  EXPECT_EQ(after.levelOffset, before.levelOffset);
  EXPECT_EQ(after.frequencyOffset, before.frequencyOffset);
  EXPECT_EQ(after.awgnBandwidth, before.awgnBandwidth);
  EXPECT_EQ(after.awgnSnrDb, before.awgnSnrDb);
  // The field must also be untouched: it still shows the clamped result of the first call in this
  // test.
  EXPECT_EQ(Control<DoubleEdit>("LevelOffset")->text(), QStringLiteral("100.00"));
}

TEST_F(ImpairmentPanel, TypedTextThatIsNotAFiniteNumberIsUndone) {
  auto* level = Control<DoubleEdit>("LevelOffset");
  // Set before the spy starts. 4.5 is neither zero nor the factory level, so an undo that fell
  // back to a default instead of the current value would show.
  panel_.setLevelOffset(4.5);
  QSignalSpy changed(&panel_, &ImpairmentWidget::impairmentsChanged);
  // Covers words that number parsers may accept as special values, plain text, and 1e999, which is
  // written as a number but is too large for a double. After each one the field must show the
  // stored 4.5 again in its two-decimal form.
  for (const char* text : {"nan", "inf", "-inf", "abc", "1e999"}) {
    Type(level, QString::fromLatin1(text));
    EXPECT_EQ(level->text(), QStringLiteral("4.50")) << text;
  }
  EXPECT_EQ(panel_.GetLevelOffset(), 4.5);
  EXPECT_EQ(changed.count(), 0);
}

// Every box click is one setter call: the record, the getter and the box
// agree and the output restarts once.
TEST_F(ImpairmentPanel, CheckBoxClicksGoThroughTheirSetters) {
  const struct {
    const char* control;
    std::function<bool(const ImpairmentWidget&)> get;
  } boxes[] = {
      {"UserFlatnessEnabled", &ImpairmentWidget::GetUserFlatnessEnabled},
      {"InvertSpectrum", &ImpairmentWidget::GetInvertSpectrum},
      {"LowSpurMode", &ImpairmentWidget::GetLowSpurModeEnabled},
      {"AWGNEnabled", &ImpairmentWidget::GetAWGNEnabled},
      {"ChannelFilterEnabled", &ImpairmentWidget::GetChannelFilterEnabled},
      {"PhaseNoiseEnabled", &ImpairmentWidget::GetPhaseNoiseEnabled},
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.control);
    auto* box = Control<MyCheckBox>(b.control);
    ASSERT_NE(box, nullptr);
    // Read instead of assumed, because the boxes need not start in the same state; the checks then
    // work for both directions.
    const bool was = b.get(panel_);
    // A new spy for each box, so the counts of 1 and 2 below belong to this box alone.
    QSignalSpy changed(&panel_, &ImpairmentWidget::impairmentsChanged);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(b.get(panel_), !was);
    EXPECT_EQ(box->isChecked(), !was);
    EXPECT_EQ(changed.count(), 1);
    // The second click tests the opposite direction and leaves the box as it was found, so rows do
    // not influence each other.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(b.get(panel_), was);
    EXPECT_EQ(changed.count(), 2);
  }
}

TEST_F(ImpairmentPanel, SetterWritesTheBoxWithoutASecondSignal) {
  QSignalSpy changed(&panel_, &ImpairmentWidget::impairmentsChanged);
  panel_.setAWGNEnabled(true);
  panel_.setLowSpurMode(false);
  EXPECT_TRUE(Control<MyCheckBox>("AWGNEnabled")->isChecked());
  EXPECT_FALSE(Control<MyCheckBox>("LowSpurMode")->isChecked());
  // Two setter calls, two signals. Ticking the box from code must not run its click path back into
  // the setter, or each call would count twice.
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(ImpairmentPanel, PresetRestoresFactoryValuesWithoutSignal) {
  // Moves switches, numbers and all three tables away from their factory values first, since a
  // Preset that skipped one of them could not be noticed otherwise.
  panel_.setLevelOffset(5);
  panel_.setLowSpurMode(false);
  panel_.setAWGNEnabled(true);
  panel_.setAWGNSNR(20);
  panel_.setAWGNBW(2e6);
  panel_.setPhaseNoiseEnabled(true);
  panel_.setChannelFilterEnabled(true);
  panel_.setUserFlatnessEnabled(true);
  panel_.setInvertSpectrum(true);
  panel_.setIOffset(9);
  panel_.SetUserFlatness({{5e9, 1.0}});
  DSP::Vec<c32> fourTaps(4);
  std::fill(fourTaps.ptr(), fourTaps.ptr() + 4, c32(0.5f, 0.0f));
  // The setter can refuse taps. If it did so here, the 15-tap check further down would pass
  // without Preset having restored anything.
  ASSERT_TRUE(panel_.SetChannelFilter(fourTaps));
  panel_.SetPhaseNoiseCurve({{1e4, -90.0}});

  QSignalSpy changed(&panel_, &ImpairmentWidget::impairmentsChanged);
  // Must reset both the record and the form without a signal, so a caller that wants the output
  // restarted after a preset has to see to that itself.
  panel_.Preset();
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(panel_.GetLowSpurModeEnabled());
  EXPECT_TRUE(Control<MyCheckBox>("LowSpurMode")->isChecked());
  for (const char* off : {"UserFlatnessEnabled", "InvertSpectrum", "AWGNEnabled", "ChannelFilterEnabled",
                          "PhaseNoiseEnabled"}) {
    EXPECT_FALSE(Control<MyCheckBox>(off)->isChecked()) << off;
  }
  EXPECT_FALSE(panel_.GetAWGNEnabled() || panel_.GetChannelFilterEnabled() || panel_.GetPhaseNoiseEnabled() ||
               panel_.GetUserFlatnessEnabled() || panel_.GetInvertSpectrum());
  EXPECT_EQ(panel_.GetAWGNSNR(), 100.0);
  EXPECT_EQ(panel_.GetAWGNBW(), 10e6);
  EXPECT_EQ(Control<FrequencyEdit>("AWGNBW")->GetFrequency(), 10e6);
  EXPECT_EQ(panel_.GetLevelOffset(), 0.0);
  EXPECT_EQ(panel_.GetIQOffset(), 0u);
  // The factory table is two points, at 1 GHz and 2 GHz, with 0 dB at the first. Other tests rely
  // on this size and these frequencies.
  const std::vector<FlatnessEntry> flat = panel_.GetUserFlatness();
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_EQ(flat[0].frequency, 1e9);
  EXPECT_EQ(flat[1].frequency, 2e9);
  EXPECT_EQ(flat[0].correction, 0.0);
  const DSP::Vec<c32> taps = panel_.GetChannelFilter();
  ASSERT_EQ(taps.Size(), 15);
  // The factory filter is a single unit tap in the middle, index 7 of 0..14. Such a filter leaves
  // the shape of a signal unchanged and only delays it by 7 samples.
  for (int k = 0; k < 15; ++k) EXPECT_EQ(taps.ptr()[k], k == 7 ? c32(1, 0) : c32(0, 0)) << k;
  EXPECT_EQ(panel_.GetPhaseNoiseCurve().size(), GetDefaultPhaseNoiseCurve().size());
}

TEST_F(ImpairmentPanel, IQOffsetWordHoldsSignedHalves) {
  const struct {
    int i, q;
    std::uint32_t word;
  } cases[] = {{-3, 5, 0x0005FFFDu}, {0, 0, 0u}, {1024, -1024, 0xFC000400u}, {-1, -1, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    panel_.setIOffset(c.i);
    panel_.setQOffset(c.q);
    EXPECT_EQ(panel_.GetIQOffset(), c.word) << c.i << "," << c.q;
  }
}

TEST_F(ImpairmentPanel, PresetRoundTripRestoresEveryKeyAndTheTablesExactly) {
  panel_.setLevelOffset(-12.34);
  panel_.setUserFlatnessEnabled(true);
  panel_.setTimebaseAdjust(-0.125);
  panel_.setFrequencyOffset(-1234.5);
  panel_.setInvertSpectrum(true);
  panel_.setLowSpurMode(false);
  panel_.setIOffset(-3);
  panel_.setQOffset(-1024);
  panel_.setIQPhaseImbalance(-1.5);
  panel_.setIQAmplImbalance(0.75);
  panel_.setSampleRateError(-12.5);
  panel_.setAWGNEnabled(true);
  panel_.setAWGNSNR(17.25);
  panel_.setAWGNBW(123456.0);
  panel_.setChannelFilterEnabled(true);
  panel_.setPhaseNoiseEnabled(true);
  // One third has no exact decimal form, and two points share 2.25 GHz with different corrections.
  // The load must therefore keep full precision, the order of points and duplicates, without
  // sorting or merging.
  panel_.SetUserFlatness({{1.5e9, -0.3}, {2.25e9, 1.0 / 3.0}, {2.25e9, 0.1}});
  // Taps with no short decimal form: a float written as a double must read
  // back as the same float.
  DSP::Vec<c32> taps(4);
  taps.ptr()[0] = c32(0.1f, -0.2f);
  taps.ptr()[1] = c32(1.0f / 3.0f, 3.0e-8f);
  taps.ptr()[2] = c32(-7.654321f, 0.0f);
  // The float directly above 1.0 differs from it only in the last bit, so any rounding on the way
  // through the text file shows here.
  taps.ptr()[3] = c32(std::nextafter(1.0f, 2.0f), -1e-30f);
  panel_.SetChannelFilter(taps);
  const ImpairmentSettings saved = panel_.Settings();
  {
    // The inner scope is needed: the QSettings destructor writes pending changes to disk, and the
    // file must be complete before the second panel opens it.
    QSettings st(PresetPath(), QSettings::IniFormat);
    panel_.SavePreset(st);
  }

  // A second panel does the loading, so a value that was never read cannot pass by still being
  // there from the setters above.
  ImpairmentWidget other;
  // Given a state unlike the saved one, switch off against on and a different curve, so the checks
  // at the end can tell that loading left both alone.
  other.setPhaseNoiseEnabled(false);
  other.SetPhaseNoiseCurve({{2e4, -99.0}});
  QSignalSpy changed(&other, &ImpairmentWidget::impairmentsChanged);
  {
    QSettings st(PresetPath(), QSettings::IniFormat);
    other.LoadPreset(st);
  }
  // Fifteen scalars go through their setters with one signal each; the two tables add none. A new
  // scalar key in the preset group changes this number.
  EXPECT_EQ(changed.count(), 15);  // one per scalar key
  const ImpairmentSettings loaded = other.Settings();
  // These comparisons are exact on purpose: a double must survive the text form of the file
  // without losing a bit.
  EXPECT_EQ(loaded.levelOffset, saved.levelOffset);
  EXPECT_EQ(loaded.userFlatnessEnabled, true);
  EXPECT_EQ(loaded.timebaseOffsetPpm, saved.timebaseOffsetPpm);
  EXPECT_EQ(loaded.frequencyOffset, saved.frequencyOffset);
  EXPECT_EQ(loaded.invertSpectrum, true);
  EXPECT_EQ(loaded.lowSpurMode, false);
  EXPECT_EQ(loaded.iOffset, -3);
  EXPECT_EQ(loaded.qOffset, -1024);
  EXPECT_EQ(other.GetIQOffset(), panel_.GetIQOffset());
  EXPECT_EQ(loaded.phaseImbalanceDeg, saved.phaseImbalanceDeg);
  EXPECT_EQ(loaded.amplImbalanceDb, saved.amplImbalanceDb);
  EXPECT_EQ(loaded.sampleRateErrorPpm, saved.sampleRateErrorPpm);
  EXPECT_EQ(loaded.awgnEnabled, true);
  EXPECT_EQ(loaded.awgnSnrDb, saved.awgnSnrDb);
  EXPECT_EQ(loaded.awgnBandwidth, saved.awgnBandwidth);
  EXPECT_EQ(loaded.channelFilterEnabled, true);
  ASSERT_EQ(loaded.userFlatness.size(), saved.userFlatness.size());
  for (std::size_t k = 0; k < saved.userFlatness.size(); ++k) {
    EXPECT_EQ(loaded.userFlatness[k].frequency, saved.userFlatness[k].frequency) << k;
    EXPECT_EQ(loaded.userFlatness[k].correction, saved.userFlatness[k].correction) << k;
  }
  ASSERT_EQ(loaded.channelFilter.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(loaded.channelFilter[k], taps.ptr()[k]) << k;
  // Not part of the group: the phase-noise switch and curve stay.
  EXPECT_FALSE(loaded.phaseNoiseEnabled);
  ASSERT_EQ(loaded.phaseNoiseCurve.size(), 1);
  EXPECT_EQ(loaded.phaseNoiseCurve[0].level, -99.0);
  // The form shows what was loaded.
  EXPECT_EQ(other.findChild<IntLineEdit*>("QOffset")->text(), QStringLiteral("-1024"));
  EXPECT_EQ(other.findChild<DoubleEdit*>("LevelOffset")->text(), QStringLiteral("-12.34"));
  EXPECT_TRUE(other.findChild<MyCheckBox*>("ChannelFilterEnabled")->isChecked());
}

TEST_F(ImpairmentPanel, LoadingAPresetWithoutKeysKeepsValuesAndEmptiesMissingTables) {
  {
    // Writes a file with a single key and no arrays, then closes it by scope so that it is on disk
    // before the load.
    QSettings st(PresetPath(), QSettings::IniFormat);
    st.beginGroup("Impairments");
    st.setValue("AWGNSNR", 42.0);
    st.endGroup();
  }
  // Set away from factory values, so keeping the current value can be told apart from falling back
  // to a default.
  panel_.setLevelOffset(7);
  panel_.setIOffset(-11);
  panel_.setAWGNEnabled(true);
  {
    QSettings st(PresetPath(), QSettings::IniFormat);
    panel_.LoadPreset(st);
  }
  EXPECT_EQ(panel_.GetLevelOffset(), 7.0);
  EXPECT_EQ(panel_.Settings().iOffset, -11);
  EXPECT_TRUE(panel_.GetAWGNEnabled());
  EXPECT_EQ(panel_.GetAWGNSNR(), 42.0);
  // Tables behave differently from scalars: a missing scalar key keeps the current value, but a
  // missing array counts as an empty one and replaces the table.
  EXPECT_TRUE(panel_.GetUserFlatness().empty());
  EXPECT_EQ(panel_.GetChannelFilter().Size(), 0);
  // With no table, the flatness lookup is 0 dB everywhere.
  panel_.setUserFlatnessEnabled(true);
  EXPECT_EQ(panel_.GetUserFlatnessOffset(1.5e9), 0.0);
}

// A preset file edited by hand: values that are not finite numbers keep the
// setting (never NaN, never 0), points that are not finite are dropped, taps
// beyond the float range are zeroed, out-of-range values are clamped.
TEST_F(ImpairmentPanel, DamagedPresetValuesNeverReachTheSettings) {
  {
    QSettings st(PresetPath(), QSettings::IniFormat);
    st.beginGroup("Impairments");
    st.setValue("LevelOffset", "nan");
    st.setValue("TimebaseAdjust", "inf");
    st.setValue("FreqOffset", "garbage");
    st.setValue("AWGNSNR", "1e999");
    // A valid number that is merely out of range, so it is clamped to the 1 kHz floor instead of
    // being ignored. QOffset below is the same case at its upper end: 99999 becomes 1024.
    st.setValue("AWGNBW", 5.0);
    st.setValue("IOffset", "x");
    st.setValue("QOffset", 99999);
    st.setValue("AWGNEnabled", "maybe");
    // Only the first of the three points has two finite halves. The second fails on its frequency
    // and the third on its correction, so one point is left.
    st.beginWriteArray("UserFlatness", 3);
    st.setArrayIndex(0);
    st.setValue("Frequency", 1e9);
    st.setValue("Correction", 1.0);
    st.setArrayIndex(1);
    st.setValue("Frequency", "nan");
    st.setValue("Correction", 2.0);
    st.setArrayIndex(2);
    st.setValue("Frequency", 3e9);
    st.setValue("Correction", "-inf");
    st.endArray();
    st.beginWriteArray("ChannelFilter", 2);
    st.setArrayIndex(0);
    // 1e300 fits a double but not a float, whose largest value is about 3.4e38. Both parts of this
    // tap become 0 but the tap itself stays, because dropping it would shift the taps behind it to
    // other delays.
    st.setValue("Real", 1e300);
    st.setValue("Imag", "nan");
    st.setArrayIndex(1);
    // This tap has no Imag key at all; the missing part is read as 0, giving (0.5, 0).
    st.setValue("Real", 0.5);
    st.endArray();
    st.endGroup();
  }
  // Non-zero values, so a failed conversion that yielded 0 would be seen as a change.
  panel_.setLevelOffset(1.5);
  panel_.setTimebaseAdjust(0.5);
  panel_.setFrequencyOffset(10.0);
  panel_.setAWGNSNR(30.0);
  panel_.setIOffset(4);
  panel_.setAWGNEnabled(true);
  {
    QSettings st(PresetPath(), QSettings::IniFormat);
    panel_.LoadPreset(st);
  }
  const ImpairmentSettings s = panel_.Settings();
  EXPECT_EQ(s.levelOffset, 1.5);
  EXPECT_EQ(s.timebaseOffsetPpm, 0.5);
  EXPECT_EQ(s.frequencyOffset, 10.0);
  EXPECT_EQ(s.awgnSnrDb, 30.0);
  EXPECT_EQ(s.awgnBandwidth, 1000.0);
  EXPECT_EQ(s.iOffset, 4);
  EXPECT_EQ(s.qOffset, 1024);
  EXPECT_TRUE(s.awgnEnabled);
  ASSERT_EQ(s.userFlatness.size(), 1u);
  EXPECT_EQ(s.userFlatness[0].frequency, 1e9);
  ASSERT_EQ(s.channelFilter.size(), 2u);
  EXPECT_EQ(s.channelFilter[0], c32(0, 0));
  EXPECT_EQ(s.channelFilter[1], c32(0.5f, 0));
}

// A preset array whose count is beyond the editor's limit, or which lacks an
// entry it counts, is refused whole with a record; the table in use stays.
// A count of 2^31 - 1 with no entries costs nothing (it used to add a default
// entry for each, heading for tens of gigabytes on the GUI thread).
TEST_F(ImpairmentPanel, ArraysBeyondTheEditorsLimitOrWithMissingEntriesAreRefused) {
  // The tables that must survive a refusal. Their sizes, two points and four taps, match no row's
  // written count, so a partly loaded table could not be mistaken for them.
  const std::vector<FlatnessEntry> flat = {{1.5e9, -0.5}, {2.5e9, 0.25}};
  DSP::Vec<c32> fourTaps(4);
  for (int i = 0; i < 4; ++i) fourTaps[i] = c32(0.25f * static_cast<float>(i + 1), -0.125f);
  struct Case {
    const char* name;
    const char* array;
    int count;    // the size the file claims
    int written;  // entries actually written
    bool loads;
  };
  // The limits are 6001 flatness points and 256 taps, each tested at the limit and one above it.
  // The missing-entry rows claim more than they write, such as 5 claimed and 3 written, and must
  // be refused although the count itself is allowed.
  const Case cases[] = {
      {"flatness 2^31-1, none written", "UserFlatness", 2147483647, 0, false},
      {"taps 2^31-1, none written", "ChannelFilter", 2147483647, 0, false},
      {"flatness one above the editor's limit", "UserFlatness", 6002, 6002, false},
      {"taps one above the panel's limit", "ChannelFilter", 257, 257, false},
      {"flatness with a missing entry", "UserFlatness", 5, 3, false},
      {"taps with a missing entry", "ChannelFilter", 6, 5, false},
      {"flatness at the editor's limit", "UserFlatness", 6001, 6001, true},
      {"taps at the panel's limit", "ChannelFilter", 256, 256, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool isFlatness = QString::fromLatin1(c.array) == QLatin1String("UserFlatness");
    // QSettings adds to a file that already exists, so entries from an earlier row would remain
    // and fill the gaps that the missing-entry rows depend on.
    QFile::remove(PresetPath());
    {
      QSettings st(PresetPath(), QSettings::IniFormat);
      st.beginGroup("Impairments");
      st.beginWriteArray(c.array, c.written);
      for (int k = 0; k < c.written; ++k) {
        st.setArrayIndex(k);
        if (isFlatness) {
          // Points are 1 MHz apart from 1 GHz, so a table of 6001 points ends at 7 GHz with
          // strictly rising frequencies.
          st.setValue("Frequency", 1e9 + 1e6 * k);
          st.setValue("Correction", 0.5);
        } else {
          st.setValue("Real", 1.0 / (k + 1));
          st.setValue("Imag", 0.0);
        }
      }
      st.endArray();
      // QSettings keeps an array's length under "<name>/size". Writing that key after endArray
      // replaces the true count with the claimed one; done earlier, it could be overwritten by the
      // array calls.
      st.setValue(QStringLiteral("%1/size").arg(QLatin1String(c.array)), c.count);
      st.endGroup();
    }
    // Both tables are set again for every row, because the load before it may have replaced one
    // and emptied the other.
    panel_.SetUserFlatness(flat);
    ASSERT_TRUE(panel_.SetChannelFilter(fourTaps));
    // The error queue is not part of the fixture, so records from earlier work have to go before
    // this row's are counted.
    SysErr::ClearErrors();
    QElapsedTimer clock;
    clock.start();
    {
      QSettings st(PresetPath(), QSettings::IniFormat);
      panel_.LoadPreset(st);
    }
    // A refusal reads at most the entries that are there (a handful here).
    if (!c.loads) {
      EXPECT_LT(clock.elapsed(), 1000);
    }
    // Draining the queue collects the records for the checks and leaves it empty for the next row.
    QStringList records;
    while (SysErr::GetErrorCount() > 0) records << SysErr::GetNextErrorAsString();
    if (c.loads) {
      EXPECT_TRUE(records.isEmpty()) << records.join(QLatin1Char('|')).toStdString();
      if (isFlatness) {
        EXPECT_EQ(panel_.GetUserFlatness().size(), static_cast<std::size_t>(c.count));
      } else {
        EXPECT_EQ(panel_.GetChannelFilter().Size(), c.count);
      }
      continue;
    }
    // Exactly one record per refused array, not one per missing entry. It has to be fatal, since
    // the next line reads records[0].
    ASSERT_EQ(records.size(), 1) << records.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(records[0].contains(QLatin1String(c.array))) << records[0].toStdString();
    const std::vector<FlatnessEntry> keptFlat = panel_.GetUserFlatness();
    const DSP::Vec<c32> keptTaps = panel_.GetChannelFilter();
    // Only the table named by the row is compared. The file lacks the other array, and a missing
    // array empties its table.
    if (isFlatness) {
      ASSERT_EQ(keptFlat.size(), flat.size());
      for (std::size_t i = 0; i < flat.size(); ++i) {
        EXPECT_EQ(keptFlat[i].frequency, flat[i].frequency);
        EXPECT_EQ(keptFlat[i].correction, flat[i].correction);
      }
    } else {
      ASSERT_EQ(keptTaps.Size(), 4);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(keptTaps[i], fourTaps[i]);
    }
  }
}

TEST_F(ImpairmentPanel, ForcedBandwidthIsShownUnclampedWithoutSignal) {
  QSignalSpy changed(&panel_, &ImpairmentWidget::impairmentsChanged);
  // Takes a bandwidth reported by the run and writes record and field directly, without the clamp
  // of setAWGNBW and without a signal: a reported value is not an edit and must not restart the
  // output.
  panel_.forceAWGNBandwidthSlot(800e3);
  EXPECT_EQ(panel_.GetAWGNBW(), 800e3);
  EXPECT_EQ(Control<FrequencyEdit>("AWGNBW")->GetFrequency(), 800e3);
  // No clamp: the field keeps what the run really used, even below the
  // setter's floor.
  panel_.forceAWGNBandwidthSlot(500.0);
  EXPECT_EQ(panel_.GetAWGNBW(), 500.0);
  // NaN is still refused although there is no clamp, so the previous 500 Hz stays.
  panel_.forceAWGNBandwidthSlot(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(panel_.GetAWGNBW(), 500.0);
  EXPECT_EQ(changed.count(), 0);
}

// The output thread emits the forced bandwidth; only the GUI thread may
// write the field, so the value arrives through the event loop.
TEST_F(ImpairmentPanel, ForcedBandwidthFromAnotherThreadArrivesOnTheGuiThread) {
  std::thread output([this] { emit panel_.forceAWGNBandwidthSignal(200e3); });
  // Joining first proves that the emit has finished. The unchanged value below then means the call
  // is waiting in the event queue, not that the thread has yet to run.
  output.join();
  EXPECT_EQ(panel_.GetAWGNBW(), 10e6);  // not yet: queued
  // Runs the event loop until the queued call has been delivered, and fails after two seconds if
  // it never is.
  QTRY_COMPARE_WITH_TIMEOUT(panel_.GetAWGNBW(), 200e3, 2000);
  EXPECT_EQ(Control<FrequencyEdit>("AWGNBW")->GetFrequency(), 200e3);
}

TEST_F(ImpairmentPanel, ChannelFilterButtonRestartsOnceAndKeepsTheTaps) {
  QSignalSpy changed(&panel_, &ImpairmentWidget::impairmentsChanged);
  // The answer must be set up before the click: the click opens a modal dialog and does not return
  // until that dialog is closed.
  modaltest::AnswerNext<ChannelFilterEditorDialog>([](ChannelFilterEditorDialog* d) { d->reject(); });
  QTest::mouseClick(Control<QPushButton>("DefineChannelFilter"), Qt::LeftButton);
  // This editor signals once even when it is rejected, unlike the phase-noise and flatness
  // editors, where cancelling gives no signal.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(panel_.GetChannelFilter().Size(), 15);
}

TEST_F(ImpairmentPanel, PhaseNoiseEditorAcceptedReplacesCurveAndRestartsCancelledDoesNothing) {
  QSignalSpy changed(&panel_, &ImpairmentWidget::impairmentsChanged);
  modaltest::AnswerNext<PhaseNoiseEditor>([](PhaseNoiseEditor* d) { d->reject(); });
  QTest::mouseClick(Control<QPushButton>("DefinePhaseNoise"), Qt::LeftButton);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(panel_.GetPhaseNoiseCurve().size(), GetDefaultPhaseNoiseCurve().size());

  // Escape is a second way to cancel and has to behave like reject(): no new curve and no signal.
  modaltest::AnswerNext<PhaseNoiseEditor>([](PhaseNoiseEditor* d) {
    QTest::keyClick(d, Qt::Key_Escape);
  });
  panel_.definePhaseNoise();
  EXPECT_EQ(changed.count(), 0);

  modaltest::AnswerNext<PhaseNoiseEditor>([](PhaseNoiseEditor* d) {
    // Clearing first means the accepted curve holds just the row that addRow creates, with its
    // starting values of 10 kHz and -100, which are checked below.
    d->clearPoints();
    d->addRow();
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  panel_.definePhaseNoise();
  // One spy covers all three dialogs, so 1 here also shows that the two cancelled ones added
  // nothing.
  EXPECT_EQ(changed.count(), 1);
  const QVector<PhaseNoiseImpairmentPoint> curve = panel_.GetPhaseNoiseCurve();
  ASSERT_EQ(curve.size(), 1);
  EXPECT_EQ(curve[0].offset, 10000.0);
  EXPECT_EQ(curve[0].level, -100.0);
}

TEST_F(ImpairmentPanel, FlatnessEditorAcceptedRestartsOnceInHzEscapeChangesNothing) {
  QSignalSpy changed(&panel_, &ImpairmentWidget::impairmentsChanged);
  modaltest::AnswerNext<FlatnessEditor>([](FlatnessEditor* d) {
    // Return and Enter must not close the editor, since users press them to finish a cell; the
    // visibility check would fail if either triggered a default button.
    QTest::keyClick(d, Qt::Key_Return);
    QTest::keyClick(d, Qt::Key_Enter);
    EXPECT_TRUE(d->isVisible());
    // Column 1 holds the correction. The change is made before Escape to show that edits stay
    // inside the dialog until it is accepted.
    d->Table()->item(0, 1)->setText("0.5");
    QTest::keyClick(d, Qt::Key_Escape);
  });
  QTest::mouseClick(Control<QPushButton>("DefineUserFlatness"), Qt::LeftButton);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(panel_.GetUserFlatness()[0].correction, 0.0);

  modaltest::AnswerNext<FlatnessEditor>([](FlatnessEditor* d) {
    d->Table()->item(0, 1)->setText("0.5");
    // The button is found by its caption, so changing "Done" would leave the dialog unanswered by
    // this loop.
    for (QPushButton* b : d->findChildren<QPushButton*>()) {
      if (b->text() == "Done") b->click();
    }
  });
  panel_.defineUserFlatness();
  EXPECT_EQ(changed.count(), 1);
  const std::vector<FlatnessEntry> table = panel_.GetUserFlatness();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].frequency, 1e9);
  EXPECT_EQ(table[0].correction, 0.5);
  panel_.setUserFlatnessEnabled(true);
  // The lookup interpolates linearly between points: 1.5 GHz is halfway between 0.5 dB at 1 GHz
  // and 0 dB at 2 GHz, so the result is 0.25 dB.
  EXPECT_DOUBLE_EQ(panel_.GetUserFlatnessOffset(1.5e9), 0.25);
}

TEST_F(ImpairmentPanel, SnapshotIsACopyUnaffectedByLaterEdits) {
  panel_.setAWGNSNR(33);
  const ImpairmentSettings snap = panel_.Settings();
  panel_.setAWGNSNR(44);
  // Empties the panel's table while the snapshot is still held. The snapshot must keep its two
  // factory points, so it cannot share storage with the panel in a way that lets later edits
  // through.
  panel_.SetUserFlatness({});
  EXPECT_EQ(snap.awgnSnrDb, 33.0);
  EXPECT_EQ(snap.userFlatness.size(), 2u);
}

TEST_F(ImpairmentPanel, TableSettersDropValuesThatAreNotFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One bad half is enough to drop a point: the second entry has a bad frequency and the third a
  // bad correction. The rest of the table is still taken, whereas the channel filter is refused as
  // a whole.
  panel_.SetUserFlatness({{1e9, 0.0}, {nan, 1.0}, {2e9, std::numeric_limits<double>::infinity()}});
  EXPECT_EQ(panel_.GetUserFlatness().size(), 1u);
  panel_.SetPhaseNoiseCurve({{1e4, -90.0}, {2e4, nan}});
  EXPECT_EQ(panel_.GetPhaseNoiseCurve().size(), 1);
}

// The channel-filter setter is what a remote client reaches: it takes 1 to
// 256 taps with finite parts and otherwise keeps the taps it had.
TEST_F(ImpairmentPanel, ChannelFilterSetterTakesOnlyRunnableTaps) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    int taps;
    c32 odd;  // put into tap 1 when there is one
    bool ok;
  };
  // Lengths 0 and 257 lie just outside the allowed range, 1 and 256 just inside. The 8-tap rows
  // put NaN or an infinity into either part of tap 1. The last row is extreme but finite and must
  // be accepted.
  const Row rows[] = {{0, c32(0, 0), false},   {1, c32(0, 0), true},    {3, c32(0, 0), true},    {4, c32(0, 0), true},
                      {256, c32(0, 0), true},  {257, c32(0, 0), false}, {8, c32(nan, 1), false},
                      {8, c32(0.5f, inf), false}, {8, c32(-inf, 0), false}, {4, c32(1e30f, -1e-30f), true}};
  for (const Row& r : rows) {
    // Installed again for every row. No row uses five taps, so the length alone already tells
    // whether the old or the new set is in use.
    DSP::Vec<c32> before(5);
    for (int k = 0; k < 5; ++k) before.ptr()[k] = c32(0.125f * k, -0.25f);
    ASSERT_TRUE(panel_.SetChannelFilter(before));
    DSP::Vec<c32> taps(r.taps);
    for (int k = 0; k < r.taps; ++k) taps.ptr()[k] = k == 1 ? r.odd : c32(0.0f, 0.0f);
    QString why;
    EXPECT_EQ(panel_.SetChannelFilter(taps, &why), r.ok) << r.taps;
    // The expected result is the whole new set or the whole old one, never a mixture or a
    // shortened copy.
    const DSP::Vec<c32>& want = r.ok ? taps : before;
    const DSP::Vec<c32> got = panel_.GetChannelFilter();
    ASSERT_EQ(got.Size(), want.Size()) << r.taps;
    for (int k = 0; k < got.Size(); ++k) EXPECT_EQ(got.ptr()[k], want.ptr()[k]) << r.taps << " tap " << k;
    // The reason is filled in only on refusal; an accepted filter must leave the string empty.
    EXPECT_EQ(why.isEmpty(), r.ok) << r.taps;
  }
}

TEST_F(ImpairmentPanel, FormRowsFollowTheSettingsOrder) {
  auto* form = panel_.findChild<MyFormLayout*>();
  ASSERT_NE(form, nullptr);
  // The empty strings at rows 2, 16 and 18 stand for rows without a label. The loop turns a
  // missing label into an empty string, so such rows compare equal.
  const char* labels[] = {"Level Offset (dB)", "User Flatness", "", "Timebase Offset (ppm)", "Frequency Offset",
                          "Invert Spectrum", "Low Spur Mode", "I Offset", "Q Offset",
                          "I/Q Phase Imbalance (deg)", "I/Q Ampl Imbalance (dB)", "Sample Rate Error (ppm)",
                          "AWGN Enabled", "AWGN SNR (dB)", "AWGN Bandwidth", "Channel Filter Enabled", "",
                          "Phase Noise Enabled", ""};
  // Checked before the loop because the label array has exactly 19 entries; adding a form row
  // means extending both the array and this count.
  ASSERT_EQ(form->rowCount(), 19);
  for (int r = 0; r < 19; ++r) {
    QLayoutItem* item = form->itemAt(r, QFormLayout::LabelRole);
    const auto* label = item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    EXPECT_EQ(label != nullptr ? label->text() : QString(), QString::fromLatin1(labels[r])) << r;
  }
  EXPECT_EQ(Control<QPushButton>("DefineUserFlatness")->text(), QStringLiteral("Define User Flatness"));
  EXPECT_EQ(Control<QPushButton>("DefineChannelFilter")->text(), QStringLiteral("Define Channel Filter"));
  EXPECT_EQ(Control<QPushButton>("DefinePhaseNoise")->text(), QStringLiteral("Define Phase Noise Impairments"));
}

}  // namespace
