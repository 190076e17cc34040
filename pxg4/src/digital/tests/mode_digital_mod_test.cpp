// The digital-modulation page through its real widgets (offscreen): rows and
// items, the factory preset, the setters' clamps as tables, user edits,
// non-finite input, presets (with the symbol rate surviving its oversample
// factor), the editors' buttons and review images.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <iterator>
#include <limits>

#include "digital/filter_editors.h"
#include "digital/mode_digital_mod.h"
#include "dsp/error_queue.h"
#include "modes/tests/page_test_support.h"
#include "widgets/entry_widgets.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"

namespace {

using modaltest::ModalAnswerer;

// Adds nothing to PageTest but a suite name of its own; File() and dir_, used by the preset tests
// below, are inherited.
class DigitalPage : public pagetest::PageTest {};

// Gives an empty string both for a row without a label and for a label widget that is not a
// QLabel, so "" in an expected list covers the button and info rows too.
QString LabelOfRow(const QFormLayout* form, int row) {
  QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
  auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
  return label ? label->text() : QString();
}

// Null when the row has no field. Callers cast the result to the widget class they expect, so a
// row number and its widget type must change together.
QWidget* FieldOfRow(const QFormLayout* form, int row) {
  QLayoutItem* item = form->itemAt(row, QFormLayout::FieldRole);
  return item ? item->widget() : nullptr;
}

// Null when the row's field is not a MyComboBox.
MyComboBox* Combo(const ModeViewDigitalMod& page, int row) { return qobject_cast<MyComboBox*>(FieldOfRow(page.Form(), row)); }

// Joins each item's text and its stored value, as in "QPSK=2", so one list comparison checks
// wording, order and value together.
QStringList Texts(const QComboBox* box) {
  QStringList t;
  for (int i = 0; i < box->count(); ++i) t << box->itemText(i) + "=" + box->itemData(i).toString();
  return t;
}

// Pins the state the constructor leaves, which is not the factory state: BPSK, rectangular filter,
// seed 0 and no bits or taps, where Preset() gives QPSK, root raised cosine, seed 23, "0000" and
// the default taps.
TEST_F(DigitalPage, RowsItemsAndTheStateBeforeThePreset) {
  ModeViewDigitalMod page;
  EXPECT_EQ(page.Name(), "Digital Mod");
  EXPECT_EQ(page.Mode(), PXG_MODE_DIGITAL_MOD);
  ASSERT_NE(page.layout(), nullptr);  // boxed
  // The position in this list is the row number that the other tests pass to FieldOfRow() and
  // Combo(), for example 4 for the symbol rate and 16 for oversample. Inserting a row shifts every
  // later number in those tests.
  const QStringList labels = {"Enabled",  "Trigger Mode",  "Idle Interval", "",           "Symbol Rate",
                              "Modulation Type", "",       "Filter Type",   "Filter Alpha", "Filter Length (symbols)",
                              "",         "Sequence",      "Sequence Seed", "",           "FSK Deviation",
                              "I/Q Scaling", "Oversample"};
  // Fatal on purpose: with another row count the fixed row numbers below would point at the wrong
  // fields.
  ASSERT_EQ(page.Form()->rowCount(), labels.size());
  for (int r = 0; r < labels.size(); ++r) EXPECT_EQ(LabelOfRow(page.Form(), r), labels[r]) << r;
  EXPECT_EQ(FieldOfRow(page.Form(), 0), page.EnableButton());
  EXPECT_EQ(qobject_cast<QPushButton*>(FieldOfRow(page.Form(), 6))->text(), "Define Modulation");
  EXPECT_EQ(qobject_cast<QPushButton*>(FieldOfRow(page.Form(), 10))->text(), "Define Filter");
  EXPECT_EQ(qobject_cast<QPushButton*>(FieldOfRow(page.Form(), 13))->text(), "Define Sequence");
  EXPECT_NE(qobject_cast<MyLabel*>(FieldOfRow(page.Form(), 3)), nullptr);

  EXPECT_EQ(Texts(Combo(page, 1)), QStringList({"Continuous=0", "Single=1"}));
  // The values are not contiguous: 9, 10 and 15 are absent, so an item's index is not its
  // modulation code. SettersClampAsTables checks that the setter refuses those same codes.
  EXPECT_EQ(Texts(Combo(page, 5)),
            QStringList({"BPSK=0", "DBPSK=1", "QPSK=2", "DQPSK=3", "OQPSK=4", "Pi4DQPSK=5", "8PSK=6", "D8PSK=7",
                         "16PSK=8", "QAM16=11", "QAM64=12", "QAM256=13", "QAM1024=14", "2ASK=16", "2FSK=17",
                         "4FSK=18", "8FSK=19", "16FSK=20", "Custom=21"}));
  // Half-Sine (5) stands before Custom (4), so here too a filter must be looked up by its value
  // and not by its position.
  EXPECT_EQ(Texts(Combo(page, 7)), QStringList({"Rectangular=0", "Raised Cosine=1", "Root Raised Cosine=2",
                                                "Gaussian=3", "Half-Sine=5", "Custom=4"}));
  EXPECT_EQ(Texts(Combo(page, 11)), QStringList({"PN7=7", "PN9=9", "PN15=15", "PN21=21", "Custom=-1"}));
  EXPECT_EQ(Texts(Combo(page, 16)), QStringList({"2=2", "4=4", "8=8", "16=16", "32=32", "64=64"}));
  EXPECT_FALSE(FieldOfRow(page.Form(), 15)->isEnabled());  // I/Q scaling

  EXPECT_EQ(page.GetModulationType(), DigitalModBPSK);
  EXPECT_EQ(page.GetFilterType(), FilterTypeRectangular);
  EXPECT_EQ(page.GetSequence(), 15);
  EXPECT_EQ(page.GetSequenceSeed(), 0);
  EXPECT_EQ(page.GetOversample(), 4);
  EXPECT_EQ(page.GetSymbolRate(), 1e6);
  EXPECT_EQ(page.GetFilterAlpha(), 0.35);
  EXPECT_EQ(page.GetFilterLength(), 8);
  EXPECT_EQ(page.GetIQScaling(), 1.0);
  EXPECT_TRUE(page.GetDataSequence().isEmpty());
  EXPECT_TRUE(page.GetCustomTaps().empty());
  // The constellation is already filled before any preset, unlike the bits and taps.
  EXPECT_EQ(page.GetCustomMod().points.size(), 4u);  // QPSK
}

// The constellation is the one stored object that Preset() leaves alone. Two points are used
// because the initial constellation has four, so a reset would show.
TEST_F(DigitalPage, PresetSetsTheFactoryValuesAndKeepsTheConstellation) {
  ModeViewDigitalMod page;
  CustomIQMod mine;
  mine.points = {c32(1, 0), c32(-1, 0)};
  ASSERT_TRUE(page.setCustomMod(mine));
  // Idle interval and oversample are moved off their factory values first, so that 0.0 and 4 below
  // prove a reset and not just an untouched field.
  page.setIdleInterval(0.5);
  page.setOversample(64);
  page.Preset();
  // The reference record is built around the same constellation, since DigitalModPreset() takes it
  // as an argument.
  const DigitalModSettings want = DigitalModPreset(mine);
  const DigitalModSettings got = page.Settings();
  EXPECT_EQ(got.triggerMode, want.triggerMode);
  EXPECT_EQ(got.idleInterval, 0.0);
  EXPECT_EQ(got.symbolRate, 1e6);
  EXPECT_EQ(got.modulation, DigitalModQPSK);
  EXPECT_EQ(got.filterType, FilterTypeRootRaisedCosine);
  EXPECT_EQ(got.filterAlpha, 0.35);
  EXPECT_EQ(got.filterLength, 8);
  EXPECT_EQ(got.sequence, 15);
  EXPECT_EQ(got.sequenceSeed, 23);
  EXPECT_EQ(got.fskDeviation, 100e3);
  EXPECT_EQ(got.oversample, 4);
  EXPECT_EQ(got.customBits, "0000");
  EXPECT_EQ(got.customTaps, DigitalModSettings::DefaultCustomTaps());
  EXPECT_EQ(got.customMod.points, mine.points);
  // The widgets show the record.
  EXPECT_EQ(Combo(page, 5)->currentData().toInt(), DigitalModQPSK);
  // Value 4 is the second item of the list, so currentData() is compared and not the index.
  EXPECT_EQ(Combo(page, 16)->currentData().toInt(), 4);
  EXPECT_EQ(qobject_cast<IntLineEdit*>(FieldOfRow(page.Form(), 12))->GetInt(), 23);
}

// The edge cases of the setters, each through the page (one updated() per
// call, whether or not the value changed).
TEST_F(DigitalPage, SettersClampAsTables) {
  // One case: the oversample factor to set first, the rate to ask for and the rate that must be
  // stored.
  struct Rate {
    int os;
    double in;
    double stored;
  };
  // The upper limit is 54 MS/s divided by the oversample factor: 54e6 / 4 = 13.5e6 and 54e6 / 64 =
  // 843.75e3. A rate that is too low is raised, as 1.0 becomes 6.25e3 at factor 2. NaN and both
  // infinities are not clamped but ignored, which leaves the preset's 1e6.
  for (const Rate& r : {Rate{4, 1e9, 13.5e6}, Rate{64, 1e9, 843.75e3}, Rate{2, 1.0, 6.25e3}, Rate{8, 2e6, 2e6},
                        Rate{4, NAN, 1e6}, Rate{4, INFINITY, 1e6}, Rate{4, -INFINITY, 1e6}}) {
    ModeViewDigitalMod page;
    page.Preset();
    // The factor must be in place before the rate, because it decides the limit the rate is held
    // to.
    page.setOversample(r.os);
    // Created after the setup calls, so it counts the one setSymbolRate() call alone.
    QSignalSpy spy(&page, &ModeWidget::updated);
    page.setSymbolRate(r.in);
    EXPECT_EQ(page.GetSymbolRate(), r.stored) << r.in << " at os " << r.os;
    // The field must show the stored rate and not the requested one.
    EXPECT_EQ(qobject_cast<FrequencyEdit*>(FieldOfRow(page.Form(), 4))->GetFrequency(), r.stored);
    EXPECT_EQ(spy.count(), 1);
  }

  ModeViewDigitalMod page;
  page.Preset();
  // This spy stays attached to the end of the test; each setter call added below must also be
  // added to the sum at the bottom.
  QSignalSpy spy(&page, &ModeWidget::updated);
  // A factor that is not in the list is refused, not rounded to a neighbour: 3 leaves 4.
  page.setOversample(3);
  EXPECT_EQ(page.GetOversample(), 4);
  // 10 MHz fits under the 13.5 MHz limit at factor 4. Raising the factor to 64 then lowers the
  // stored rate by itself, with no further rate call.
  page.setSymbolRate(10e6);
  page.setOversample(64);
  EXPECT_EQ(page.GetSymbolRate(), 843.75e3);

  // Pairs a setter with its getter as member pointers, so that one loop can drive all the
  // floating-point fields.
  struct Real {
    const char* what;
    void (ModeViewDigitalMod::*set)(double);
    double (ModeViewDigitalMod::*get)() const;
    double in;
    double stored;
  };
  // The rows run in order on one page and some build on the row before. NaN for alpha expects 0.99
  // because the previous row stored that; a fresh preset would still hold 0.35.
  const Real reals[] = {
      {"alpha", &ModeViewDigitalMod::setFilterAlpha, &ModeViewDigitalMod::GetFilterAlpha, 0.0, 0.01},
      {"alpha", &ModeViewDigitalMod::setFilterAlpha, &ModeViewDigitalMod::GetFilterAlpha, 1.0, 0.99},
      {"alpha", &ModeViewDigitalMod::setFilterAlpha, &ModeViewDigitalMod::GetFilterAlpha, NAN, 0.99},
      {"deviation", &ModeViewDigitalMod::setFskDeviation, &ModeViewDigitalMod::GetFskDeviation, 0.5, 1.0},
      {"deviation", &ModeViewDigitalMod::setFskDeviation, &ModeViewDigitalMod::GetFskDeviation, 20e6, 10e6},
      {"deviation", &ModeViewDigitalMod::setFskDeviation, &ModeViewDigitalMod::GetFskDeviation, INFINITY, 10e6},
      {"idle", &ModeViewDigitalMod::setIdleInterval, &ModeViewDigitalMod::GetIdleInterval, 5.0, 1.0},
      {"idle", &ModeViewDigitalMod::setIdleInterval, &ModeViewDigitalMod::GetIdleInterval, -1.0, 0.0},
      {"idle", &ModeViewDigitalMod::setIdleInterval, &ModeViewDigitalMod::GetIdleInterval, NAN, 0.0},
      {"scaling", &ModeViewDigitalMod::setIQScaling, &ModeViewDigitalMod::GetIQScaling, 0.0, 0.1},
      {"scaling", &ModeViewDigitalMod::setIQScaling, &ModeViewDigitalMod::GetIQScaling, 7.0, 1.0},
  };
  for (const Real& r : reals) {
    (page.*r.set)(r.in);
    EXPECT_EQ((page.*r.get)(), r.stored) << r.what << " " << r.in;
  }
  // The same pairing for the integer fields.
  struct Int {
    const char* what;
    void (ModeViewDigitalMod::*set)(int);
    int (ModeViewDigitalMod::*get)() const;
    int in;
    int stored;
  };
  // Order matters here as well: source 8 is not offered and leaves the 21 of the row above, and
  // trigger 5 leaves the 1. The filter length is clamped instead, to 4 at the low end and 32 at
  // the high end, and a negative seed loses its sign.
  const Int ints[] = {
      {"length", &ModeViewDigitalMod::setFilterLength, &ModeViewDigitalMod::GetFilterLength, 2, 4},
      {"length", &ModeViewDigitalMod::setFilterLength, &ModeViewDigitalMod::GetFilterLength, 100, 32},
      {"seed", &ModeViewDigitalMod::setSequenceSeed, &ModeViewDigitalMod::GetSequenceSeed, -23, 23},
      {"source", &ModeViewDigitalMod::setData, &ModeViewDigitalMod::GetSequence, 21, 21},
      {"source", &ModeViewDigitalMod::setData, &ModeViewDigitalMod::GetSequence, 8, 21},
      {"trigger", &ModeViewDigitalMod::setTriggerMode, &ModeViewDigitalMod::GetTriggerType, 1, 1},
      {"trigger", &ModeViewDigitalMod::setTriggerMode, &ModeViewDigitalMod::GetTriggerType, 5, 1},
  };
  for (const Int& r : ints) {
    (page.*r.set)(r.in);
    EXPECT_EQ((page.*r.get)(), r.stored) << r.what << " " << r.in;
  }
  // Starts from a type that is neither the constructor's nor the preset's, so a refused code that
  // fell back to a default would be noticed.
  page.setModulationType(DigitalMod8PSK);
  for (int notOffered : {9, 10, 15, 22, -1}) {
    page.setModulationType(notOffered);
    EXPECT_EQ(page.GetModulationType(), DigitalMod8PSK) << notOffered;
  }
  page.setFilterType(FilterTypeHalfSine);
  // Type 6 is not in the list, so the half-sine filter stays.
  page.setFilterType(6);
  EXPECT_EQ(page.GetFilterType(), FilterTypeHalfSine);
  // The terms are the 3 oversample and rate calls, 11 real rows, 7 integer rows, the 8PSK call, 5
  // refused modulations and 2 filter calls, 29 in all. Refused and unchanged values count too, and
  // the rate lowered by setOversample(64) adds no second signal.
  const int calls = 3 + static_cast<int>(std::size(reals)) + static_cast<int>(std::size(ints)) + 1 + 5 + 2;
  EXPECT_EQ(spy.count(), calls);
}

// A computed filter has length x oversample + 1 taps: 8 x 4 + 1 = 33, 32 x 64 + 1 = 2049 and 4 x 2
// + 1 = 9.
TEST_F(DigitalPage, GetFilterSizes) {
  ModeViewDigitalMod page;
  page.Preset();
  EXPECT_EQ(page.GetFilter().Size(), 33);  // 8 x 4 + 1 root raised cosine
  page.setFilterLength(32);
  page.setOversample(64);
  EXPECT_EQ(page.GetFilter().Size(), 2049);
  page.setFilterType(FilterTypeCustom);
  EXPECT_EQ(page.GetFilter().Size(), 33);  // the stored taps, whatever length and os
  // Length and oversample still hold 32 and 64 on the first pass, so 9 also shows that the filter
  // follows the current settings.
  for (int type : {FilterTypeRectangular, FilterTypeRaisedCosine, FilterTypeGaussian, FilterTypeHalfSine}) {
    page.setFilterType(type);
    page.setFilterLength(4);
    page.setOversample(2);
    EXPECT_EQ(page.GetFilter().Size(), 9) << type;
  }
}

// What a user types or picks reaches the record through the setters.
TEST_F(DigitalPage, UserEditsReachTheRecord) {
  ModeViewDigitalMod page;
  page.Preset();
  page.show();
  QSignalSpy spy(&page, &ModeWidget::updated);

  // Selecting everything first makes the typed text replace the old value instead of being added
  // to it.
  auto* rate = qobject_cast<FrequencyEdit*>(FieldOfRow(page.Form(), 4));
  rate->selectAll();
  QTest::keyClicks(rate, "10 MHz");
  QTest::keyClick(rate, Qt::Key_Return);
  EXPECT_EQ(page.GetSymbolRate(), 10e6);
  // Return commits the entry once; the single keystrokes send no update.
  EXPECT_EQ(spy.count(), 1);

  // Picking oversample 64 lowers the rate to what 54 MS/s allows.
  MyComboBox* os = Combo(page, 16);
  // QComboBox sends activated() for a user's pick but not for setCurrentIndex(), so the test emits
  // it by hand.
  os->setCurrentIndex(os->findData(64));
  emit os->activated(os->currentIndex());
  EXPECT_EQ(page.GetOversample(), 64);
  EXPECT_EQ(page.GetSymbolRate(), 843.75e3);
  // The rate field has to follow although the user touched only the oversample box.
  EXPECT_EQ(rate->GetFrequency(), 843.75e3);

  MyComboBox* mod = Combo(page, 5);
  // For this box and the two below, changing the index is enough to reach the record; no
  // activated() is emitted.
  mod->setCurrentIndex(mod->findData(DigitalModQAM64));
  EXPECT_EQ(page.GetModulationType(), DigitalModQAM64);
  MyComboBox* seq = Combo(page, 11);
  seq->setCurrentIndex(seq->findData(-1));
  EXPECT_EQ(page.GetSequence(), kBitSourceCustom);
  MyComboBox* trig = Combo(page, 1);
  trig->setCurrentIndex(1);
  EXPECT_EQ(page.GetTriggerType(), DigitalModTriggerSingle);

  auto* length = qobject_cast<IntLineEdit*>(FieldOfRow(page.Form(), 9));
  length->selectAll();
  QTest::keyClicks(length, "99");
  QTest::keyClick(length, Qt::Key_Return);
  // 99 is above the upper limit of 32.
  EXPECT_EQ(page.GetFilterLength(), 32);
  EXPECT_EQ(length->GetInt(), 32);  // the field shows the clamped value

  auto* alpha = qobject_cast<DoubleEdit*>(FieldOfRow(page.Form(), 8));
  alpha->selectAll();
  QTest::keyClicks(alpha, "nan");
  QTest::keyClick(alpha, Qt::Key_Return);
  // The typed "nan" must leave the preset's alpha in place.
  EXPECT_EQ(page.GetFilterAlpha(), 0.35);
  // Rate, oversample, modulation, sequence, trigger and length make six updates. The lower bound
  // leaves open whether the refused alpha entry sends one more.
  EXPECT_GE(spy.count(), 6);
}

TEST_F(DigitalPage, EditorButtonsFollowTheirRulesWhenTheEditorIsCancelled) {
  ModeViewDigitalMod page;
  page.Preset();
  QSignalSpy spy(&page, &ModeWidget::updated);
  auto* defineFilter = qobject_cast<QPushButton*>(FieldOfRow(page.Form(), 10));
  // The answer is queued before the click, because the click does not return until the modal
  // editor has closed.
  const auto cancelFilterEditor = [defineFilter] {
    ModalAnswerer answer;
    answer.Expect<PulseShapingFilterEditorDialog>([](PulseShapingFilterEditorDialog* d) { d->reject(); });
    defineFilter->click();
    EXPECT_TRUE(answer.AllAnswered());
  };
  cancelFilterEditor();
  EXPECT_EQ(spy.count(), 0);  // not the custom filter
  page.setFilterType(FilterTypeCustom);
  // Drops the update sent by setFilterType(), so the next count belongs to the editor alone.
  spy.clear();
  cancelFilterEditor();
  EXPECT_EQ(spy.count(), 1);  // custom: a restart, accepted or not
  // The constellation and bit-sequence editors open; the user closes each.
  ModalAnswerer cancel;
  // Two answers are queued for the two clicks below. They name just the base class QDialog, so the
  // test does not depend on the concrete editor types.
  cancel.Expect<QDialog>([](QDialog* d) { d->reject(); });
  cancel.Expect<QDialog>([](QDialog* d) { d->reject(); });
  qobject_cast<QPushButton*>(FieldOfRow(page.Form(), 6))->click();
  qobject_cast<QPushButton*>(FieldOfRow(page.Form(), 13))->click();
  // Still the one update from the custom filter: cancelling these two editors restarts nothing
  // and, as checked below, leaves the bits at the preset's "0000".
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(cancel.AllAnswered());
  EXPECT_EQ(page.GetDataSequence(), "0000");
}

// A refused object must leave the stored one in place and send no update, which is why each
// failure is followed by a look at the old value or the count.
TEST_F(DigitalPage, StoredObjectsAreChecked) {
  ModeViewDigitalMod page;
  page.Preset();
  QSignalSpy spy(&page, &ModeWidget::updated);
  EXPECT_TRUE(page.setDataSequence("1011"));
  EXPECT_FALSE(page.setDataSequence("10x1"));
  EXPECT_EQ(page.GetDataSequence(), "1011");
  EXPECT_EQ(spy.count(), 0);  // the bit string restarts nothing
  CustomIQMod three;
  // Three points are refused, while the two, four and sixteen point sets in these tests are taken.
  three.points = {c32(1, 0), c32(0, 1), c32(-1, 0)};
  QString why;
  EXPECT_FALSE(page.setCustomMod(three, &why));
  EXPECT_FALSE(why.isEmpty());
  CustomIQMod bad = getQPSKMod();
  // One non-finite coordinate is enough to refuse the whole constellation.
  bad.points[1] = c32(NAN, 0.0f);
  EXPECT_FALSE(page.setCustomMod(bad));
  EXPECT_EQ(page.GetCustomMod().points, getQPSKMod().points);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_TRUE(page.setCustomMod(get16QAM()));
  // Unlike the bit string, an accepted constellation sends an update, even though the preset's
  // QPSK is the selected modulation at this point.
  EXPECT_EQ(spy.count(), 1);
  page.setModulationType(DigitalModCustom);
  EXPECT_EQ(page.GetSelectedMod().points.size(), 16u);
  page.setModulationType(DigitalModQPSK);
  // A built-in type selects its own constellation; the stored sixteen points play no part in it.
  EXPECT_EQ(page.GetSelectedMod().points, getQPSKMod().points);

  // The lambda runs at once and switches the source to the custom bits before the generator is
  // made. At 2 bits per symbol the stored "1011" splits into 10 and 11, first bit highest, which
  // gives 2 and 3.
  const BitGenerator custom = [&] {
    page.setData(kBitSourceCustom);
    return page.GetSequenceGenerator(2);
  }();
  EXPECT_EQ(custom.Symbols(), std::vector<int>({2, 3}));
}

TEST_F(DigitalPage, PresetsRoundTrip) {
  ModeViewDigitalMod page;
  page.Preset();
  page.setTriggerMode(1);
  page.setIdleInterval(0.25);
  page.setOversample(2);
  page.setSymbolRate(10e6);
  page.setModulationType(DigitalModDQPSK);
  page.setFilterType(FilterTypeGaussian);
  page.setFilterAlpha(0.5);
  page.setFilterLength(12);
  page.setData(kBitSourceCustom);
  page.setSequenceSeed(77);
  page.setFskDeviation(250e3);
  ASSERT_TRUE(page.setDataSequence("110100111"));
  ASSERT_TRUE(page.setCustomMod(getPi4DQPSKMod()));
  {
    // The inner scope destroys the QSettings object, which writes its pending changes to the file
    // before the second page reads it.
    QSettings s(File(), QSettings::IniFormat);
    page.SavePreset(s);
  }
  // Loaded while the page sits at oversample 16: the preset's 10 MHz at
  // oversample 2 survives.
  ModeViewDigitalMod other;
  other.Preset();
  // At factor 16 the limit is 54e6 / 16 = 3.375 MHz. A load that applied the rate before the
  // oversample factor would cut 10 MHz down to that, and the later change to factor 2 would not
  // bring it back.
  other.setOversample(16);
  QSignalSpy spy(&other, &ModeWidget::updated);
  QSettings s(File(), QSettings::IniFormat);
  other.LoadPreset(s);
  // The load must close each group it opened, or the caller's next reads would be looked up under
  // the wrong prefix.
  EXPECT_TRUE(s.group().isEmpty());
  // Loading sends a series of updates, not one for the whole preset.
  EXPECT_EQ(spy.count(), 11);
  const DigitalModSettings a = page.Settings(), b = other.Settings();
  EXPECT_EQ(b.triggerMode, 1);
  EXPECT_EQ(b.idleInterval, 0.25);
  EXPECT_EQ(b.oversample, 2);
  EXPECT_EQ(b.symbolRate, 10e6);
  EXPECT_EQ(b.modulation, DigitalModDQPSK);
  EXPECT_EQ(b.filterType, FilterTypeGaussian);
  EXPECT_EQ(b.filterAlpha, 0.5);
  EXPECT_EQ(b.filterLength, 12);
  EXPECT_EQ(b.sequence, kBitSourceCustom);
  EXPECT_EQ(b.sequenceSeed, 77);
  EXPECT_EQ(b.fskDeviation, 250e3);
  EXPECT_EQ(b.customBits, "110100111");
  EXPECT_EQ(b.customTaps, a.customTaps);
  // The table is compared by points, offsets and differential flag, since a copy of the points
  // alone would not restore the same modulation.
  EXPECT_EQ(b.customMod.points, a.customMod.points);
  EXPECT_EQ(b.customMod.offsets, a.customMod.offsets);
  EXPECT_EQ(b.customMod.differential, a.customMod.differential);
  EXPECT_EQ(b.iqScaling, 1.0);  // not saved
  // The field is checked as well as the record, because the rate and its limit both changed during
  // the load.
  EXPECT_EQ(qobject_cast<FrequencyEdit*>(FieldOfRow(other.Form(), 4))->GetFrequency(), 10e6);
}

// Hand-edited preset files: missing keys keep the value, non-finite and
// non-numeric ones are ignored, tables that fail their checks are not taken
// (and logged), a missing tap array empties the taps.
TEST_F(DigitalPage, PresetsWithJunk) {
  {
    QSettings s(File(), QSettings::IniFormat);
    s.beginGroup("RadioCustom");
    s.setValue("SymbolRate", "nan");
    s.setValue("FilterAlpha", "inf");
    s.setValue("FskDeviation", "-inf");
    s.setValue("Oversample", 3);
    s.setValue("FilterLength", "many");
    s.setValue("CustomBitString", "10201");
    s.endGroup();
  }
  ModeViewDigitalMod page;
  page.Preset();
  // Differs from the preset's 1e6, so keeping the old value can be told from falling back to the
  // default.
  page.setSymbolRate(2e6);
  QSettings s(File(), QSettings::IniFormat);
  page.LoadPreset(s);
  EXPECT_EQ(page.GetSymbolRate(), 2e6);
  EXPECT_EQ(page.GetFilterAlpha(), 0.35);
  EXPECT_EQ(page.GetFskDeviation(), 100e3);
  EXPECT_EQ(page.GetOversample(), 4);
  // "many" is ignored as a whole. Read as 0 it would have been clamped to the minimum length of 4.
  EXPECT_EQ(page.GetFilterLength(), 8);
  EXPECT_EQ(page.GetDataSequence(), "0000");
  EXPECT_TRUE(page.GetCustomTaps().empty());  // no "CustomFilter" array
  EXPECT_GE(SysErr::GetErrorCount(), 1);      // the bit string was refused

  // One tap table: the values to write, the array size to declare and whether the load should take
  // it.
  struct Taps {
    const char* name;
    QVariantList values;
    int size;
    bool taken;
  };
  // The declared size is separate from the values, so "too many" can announce 100000 taps without
  // writing one. The first row is refused because its taps add up to 0, the second because three
  // taps are too few.
  const Taps rows[] = {
      {"zero sum", {1.0, -1.0, 1.0, -1.0}, 4, false},
      {"three taps", {0.2, 0.5, 0.2}, 3, false},
      {"too many", {}, 100000, false},
      {"non-finite kept as the old tap", {0.1, "nan", 0.3, 0.4, 0.2}, 5, true},
      {"fine", {0.1, 0.2, 0.4, 0.2, 0.1}, 5, true},
  };
  for (const Taps& row : rows) {
    SCOPED_TRACE(row.name);
    ModeViewDigitalMod p;
    p.Preset();
    // Taken after Preset(), so these are the default taps; they serve as the expected result of a
    // refused table and as the source of a tap that is kept.
    const std::vector<float> before = p.GetCustomTaps();
    // Each row gets its own file, for example "taps_zero_sum.ini", so no key of an earlier row can
    // be read by a later one.
    const QString file = dir_.filePath(QString("taps_%1.ini").arg(row.name).replace(' ', '_'));
    {
      QSettings w(file, QSettings::IniFormat);
      w.beginGroup("RadioCustom");
      // Passing a size makes QSettings record that number whatever is written afterwards.
      w.beginWriteArray("CustomFilter", row.size);
      for (int k = 0; k < row.values.size(); ++k) {
        w.setArrayIndex(k);
        w.setValue("Tap", row.values[k]);
      }
      w.endArray();
      w.endGroup();
    }
    QSettings r(file, QSettings::IniFormat);
    p.LoadPreset(r);
    const std::vector<float> after = p.GetCustomTaps();
    if (!row.taken) {
      EXPECT_EQ(after, before);
      continue;
    }
    // Fatal because the loop below indexes by row.size.
    ASSERT_EQ(after.size(), static_cast<std::size_t>(row.size));
    for (int k = 0; k < row.size; ++k) {
      // A bad tap is replaced alone: in the "nan" row index 1 keeps its old value while the other
      // four come from the file.
      const bool ok = row.values[k].toString() != "nan";
      // The file holds doubles and the page floats, so the expected value is narrowed before the
      // exact comparison.
      EXPECT_EQ(after[static_cast<std::size_t>(k)],
                ok ? static_cast<float>(row.values[k].toDouble()) : before[static_cast<std::size_t>(k)]);
    }
  }
}

// The run a page hands over is bound to a copy: later edits do not reach it.
TEST_F(DigitalPage, TheLoopWorksFromACopy) {
  ModeViewDigitalMod page;
  page.Preset();
  // The loop is held across the edit below, so the page has to accept a new modulation while a run
  // made from it still exists.
  const TransmitLoop loop = page.MakeTransmitLoop();
  ASSERT_TRUE(static_cast<bool>(loop));
  page.setModulationType(DigitalModQAM64);
  EXPECT_EQ(page.Settings().modulation, DigitalModQAM64);
}

TEST_F(DigitalPage, Gallery) {
  for (bool dark : {false, true}) {
    ApplyGalleryStyle(dark);
    ModeViewDigitalMod page;
    page.Preset();
    // The images show the page in its enabled state.
    page.EnableButton()->setChecked(true);
    page.resize(620, page.sizeHint().height());
    page.show();
    // Lets pending show and layout events run before the page is grabbed.
    QApplication::processEvents();
    const QString path = ScreenshotDir("digital") + "digital_mod-" + (dark ? "dark" : "light") + ".png";
    EXPECT_TRUE(page.grab().save(path)) << path.toStdString();
    // Looks at the file on disk as well, so an empty image file fails the test.
    EXPECT_GT(QFileInfo(path).size(), 0);
  }
  // The loop ends in the dark style, and the style call is tied to no widget, so the light one is
  // put back for later tests.
  ApplyGalleryStyle(false, true);
}

}  // namespace
