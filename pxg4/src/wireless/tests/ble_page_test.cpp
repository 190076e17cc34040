// The Bluetooth LE page through its real widgets (offscreen): its rows,
// factory values, what typing does, when updated() is emitted, its preset
// group (what it refuses), the custom-data editor, and its images in the
// light and dark styles ("$PXG_BINARY_DIR/screenshots/wireless/").

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "digital/symbol_editor.h"
#include "dsp/error_queue.h"
#include "dsp/prbs.h"
#include "dsp/time_type.h"
#include "modes/tests/page_test_support.h"
#include "widgets/entry_widgets.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"
#include "wireless/mode_ble.h"

namespace {

using modaltest::ModalAnswerer;

// Gives the tests their own suite name and adds nothing to PageTest, from which File() comes: the
// settings path that the blocks of one test write and read in turn.
class BLEPage : public pagetest::PageTest {};

using pagetest::Field;
using pagetest::Labels;

// Typing as a user does, into the field that has the focus.
void Type(QLineEdit* edit, const QString& text) {
  // Moving the focus takes it from the field typed into before. This happens inside the counted
  // step of the tests, so a field that emitted again on losing focus would spoil the count of one.
  edit->setFocus();
  pagetest::TypeOver(edit, text);
}

// Searches by type and returns the first QPushButton among the page's descendants, which has to be
// the one that opens the custom data editor. Another push button on the page could change which
// one the tests click.
QPushButton* CustomButton(ModeViewBLE& page) { return page.findChild<QPushButton*>(); }

// Checks the rows in order, so a row added, moved or renamed on the page needs the same change in
// the list below.
TEST_F(BLEPage, IdentityRowsAndFactoryValues) {
  ModeViewBLE page;
  EXPECT_EQ(page.Mode(), PXG_MODE_BLE);
  EXPECT_EQ(page.Name(), "Bluetooth LE");
  EXPECT_NE(page.layout(), nullptr);  // boxed
  EXPECT_EQ(page.Form()->itemAt(0, QFormLayout::FieldRole)->widget(), page.EnableButton());
  const QStringList want = {"Enabled",
                            "Trigger Mode",
                            "Idle Interval",
                            "",
                            "Mode",
                            "Channel Index",
                            "Samples Per Symbol",
                            "FSK Modulation Index",
                            "Gaussian BT",
                            "Filter Length (symbols)",
                            "Access Address",
                            "CRC Attached",
                            "CRC Initialization",
                            "Data Whitening",
                            "PDU Data",
                            "PDU Data Seed",
                            "Bytes",
                            "",
                            "",
                            "Signal Duration"};
  EXPECT_EQ(Labels(page), want);

  QSignalSpy spy(&page, &ModeWidget::updated);
  // Moves two settings off their factory values, so that Preset has something to reset. The
  // channel must return to 37 while the oversampling stays at 9; clearing the spy discards what
  // these two calls emitted.
  page.setSamplesPerSymbol(9);
  page.setChannelIndex(3);
  spy.clear();
  page.Preset();
  // Preset resets the page silently; whoever calls it has to restart a run.
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(page.GetOversampleAmount(), 9);  // Preset leaves it
  const BLETxConfig c = page.GetConfig();
  EXPECT_EQ(c.phy, BLEPhy1M);
  EXPECT_EQ(c.channelIndex, 37);
  EXPECT_EQ(c.modulationIndex, 0.5);
  EXPECT_EQ(c.gaussianBT, 0.5);
  EXPECT_EQ(c.accessAddress, 0x5A3D2F1Eu);
  EXPECT_EQ(c.crcInit, 0x55555555u);
  EXPECT_TRUE(c.crcAttached);
  EXPECT_TRUE(c.whitening);
  EXPECT_FALSE(page.IsTriggered());
  EXPECT_EQ(page.GetFilterLength(), 8);
  EXPECT_DOUBLE_EQ(page.GetIdleInterval(), 0.001);
  EXPECT_EQ(page.Settings().pduSeed, 23);
  EXPECT_EQ(page.Settings().pduBytes, 32);
  EXPECT_EQ(page.Settings().customBits, "00000000");
  // The size is in bits: 32 bytes of 8 bits.
  EXPECT_EQ(page.GetPDU().Size(), 256);
  EXPECT_EQ(Field<QLineEdit>(page, "Access Address")->text(), "5A3D2F1E");
  EXPECT_EQ(Field<QLineEdit>(page, "CRC Initialization")->text(), "55555555");
  EXPECT_EQ(Field<QComboBox>(page, "PDU Data")->currentText(), "PN9");
  // Preset starts no run, so there is no duration to show yet.
  EXPECT_EQ(Field<QLabel>(page, "Signal Duration")->text(), "");
  // A fresh page shows 4 samples per symbol.
  ModeViewBLE fresh;
  EXPECT_EQ(fresh.GetOversampleAmount(), 4);
  EXPECT_EQ(Field<IntLineEdit>(fresh, "Samples Per Symbol")->GetInt(), 4);
}

// Each case types one text into the field with the given label and expects one updated() and the
// clamped value. The lambdas read the page when called, after the typing. Channel 45 ends at 39, 1
// sample per symbol at 2 and a filter of 64 symbols at 32, while 0.32 lies in range and stays.
TEST_F(BLEPage, TypingClampsAndEmitsOncePerChange) {
  ModeViewBLE page;
  page.Preset();
  page.show();
  QSignalSpy spy(&page, &ModeWidget::updated);
  struct Case {
    const char* label;
    const char* text;
    std::function<double()> value;
    double want;
  } cases[] = {
      {"Channel Index", "45", [&] { return page.Settings().channelIndex; }, 39},
      {"Samples Per Symbol", "1", [&] { return page.GetOversampleAmount(); }, 2},
      {"Filter Length (symbols)", "64", [&] { return page.GetFilterLength(); }, 32},
      {"FSK Modulation Index", "0.32", [&] { return page.Settings().modulationIndex; }, 0.32},
      {"Gaussian BT", "2", [&] { return page.Settings().gaussianBT; }, 0.99},
      {"Bytes", "300", [&] { return page.Settings().pduBytes; }, kBLEMaxPduBytes},
  };
  for (const Case& c : cases) {
    spy.clear();
    Type(Field<QLineEdit>(page, c.label), QString::fromLatin1(c.text));
    EXPECT_EQ(spy.count(), 1) << c.label;
    EXPECT_DOUBLE_EQ(c.value(), c.want) << c.label;
  }

  // Covers the controls without text entry: the two changes together must emit exactly twice.
  spy.clear();
  Field<QComboBox>(page, "Mode")->setCurrentIndex(1);
  EXPECT_EQ(page.GetConfig().phy, BLEPhy2M);
  Field<QCheckBox>(page, "Data Whitening")->click();
  EXPECT_FALSE(page.GetConfig().whitening);
  EXPECT_EQ(spy.count(), 2);

  // The hexadecimal fields take digits only, up to their length.
  spy.clear();
  // The first eight characters fill the field, the two z are no digits, and the final 01 finds no
  // room. Upper case is applied before comparing, so the test does not fix the case in which typed
  // digits appear.
  auto* aa = Field<QLineEdit>(page, "Access Address");
  Type(aa, "8e89bed6zz01");
  EXPECT_EQ(aa->text().toUpper(), "8E89BED6");
  EXPECT_EQ(page.GetConfig().accessAddress, 0x8E89BED6u);
  auto* init = Field<QLineEdit>(page, "CRC Initialization");
  // Nine digits are typed and the first six remain. The rejected keys must not emit, which the
  // count of two, one for each field, confirms.
  Type(init, "123456789");
  EXPECT_EQ(init->text().toUpper(), "123456");
  EXPECT_EQ(page.GetConfig().crcInit, 0x123456u);
  EXPECT_EQ(spy.count(), 2);
}

// Saves one page, loads a second one from the file, then loads damaged values into that second
// page. The values set first all differ from the factory ones, so a key that was not saved or not
// loaded cannot pass unnoticed.
TEST_F(BLEPage, PresetGroupRoundTripAndRefusals) {
  {
    ModeViewBLE page;
    page.Preset();
    page.setTriggerMode(TriggerSingle);
    page.setPhy(BLEPhy2M);
    page.setChannelIndex(12);
    page.setModulationIndex(0.45);
    page.setGaussianBT(0.3);
    page.setFilterLength(16);
    page.setAccessAddress("8E89BED6");
    page.setCRCEnabled(false);
    page.setCRCInit("ABCDEF");
    page.setWhitening(false);
    page.setPduSource(kBLEPduCustom);
    page.setPduSeed(-5);
    page.setPduBytes(7);
    page.setCustomBitString("1100101");
    page.setSamplesPerSymbol(12);
    page.setIdleInterval(0.05);
    // The QSettings object is destroyed at the end of this block, which writes the file before the
    // next block opens it.
    QSettings s(File(), QSettings::IniFormat);
    page.SavePreset(s);
  }
  {
    QSettings s(File(), QSettings::IniFormat);
    s.beginGroup("BLE");
    // Of the sixteen settings made above, the samples per symbol and the idle interval are not
    // stored, which leaves 14 keys. A new key in the group needs this number raised.
    EXPECT_EQ(s.childKeys().size(), 14);
    EXPECT_EQ(s.value("TriggerMode").toInt(), 1);
    EXPECT_EQ(s.value("PHY").toInt(), 1);
    EXPECT_EQ(s.value("AccessAddress").toString(), "8E89BED6");
    EXPECT_EQ(s.value("CRCInit").toString(), "ABCDEF");
    EXPECT_EQ(s.value("PDUDataSource").toInt(), -1);
    EXPECT_EQ(s.value("CustomBitString").toString(), "1100101");
    EXPECT_FALSE(s.contains("SamplesPerSymbol"));
  }
  ModeViewBLE page;
  page.Preset();
  QSignalSpy spy(&page, &ModeWidget::updated);
  {
    QSettings s(File(), QSettings::IniFormat);
    page.LoadPreset(s);
  }
  // Loading changes nearly every setting and still emits nothing, as with Preset.
  EXPECT_EQ(spy.count(), 0);
  // Has to refer to the page's live settings, because the checks after the second load read the
  // new values through the same name.
  const BLESettings& r = page.Settings();
  EXPECT_EQ(r.triggerMode, 1);
  EXPECT_EQ(r.phy, 1);
  EXPECT_EQ(r.channelIndex, 12);
  EXPECT_EQ(r.modulationIndex, 0.45);
  EXPECT_EQ(r.gaussianBT, 0.3);
  EXPECT_EQ(r.filterLength, 16);
  EXPECT_EQ(r.accessAddress, "8E89BED6");
  EXPECT_FALSE(r.crcEnabled);
  EXPECT_EQ(r.crcInit, "ABCDEF");
  EXPECT_FALSE(r.whitening);
  EXPECT_EQ(r.pduSource, -1);
  EXPECT_EQ(r.pduSeed, -5);
  EXPECT_EQ(r.pduBytes, 7);
  EXPECT_EQ(r.customBits, "1100101");
  EXPECT_EQ(r.samplesPerSymbol, 4);  // not stored
  // The first page had 0.05; the factory value here shows that the interval does not travel with
  // the preset.
  EXPECT_DOUBLE_EQ(r.idleInterval, 0.001);
  EXPECT_EQ(Field<QComboBox>(page, "Mode")->currentText(), "LE 2M");
  EXPECT_EQ(Field<QLineEdit>(page, "CRC Initialization")->text(), "ABCDEF");
  // Sets the base for the count after the second load: a valid preset records no error.
  EXPECT_EQ(SysErr::GetErrorCount(), 0);

  // Out-of-range values are clamped by the edits' ranges; unknown items,
  // non-numbers, non-hexadecimal texts and bit strings other than 0/1 are
  // refused, the last two recorded.
  {
    // Overwrites eleven keys and leaves the others in the file. Values that are refused must leave
    // what the first load set, for example PHY 5 leaves 1, whereas clamped ones move to the
    // nearest limit: channel 99 to 39, filter length 2 to 4, byte count -4 to 0.
    QSettings s(File(), QSettings::IniFormat);
    s.beginGroup("BLE");
    s.setValue("PHY", 5);
    s.setValue("TriggerMode", 7);
    s.setValue("ChannelIndex", 99);
    s.setValue("FilterLength", 2);
    s.setValue("ModulationIndex", "nan");
    s.setValue("GaussianBT", 5.0);
    s.setValue("PDUDataSource", 21);
    s.setValue("PDUByteCount", -4);
    s.setValue("AccessAddress", "XYZ");
    s.setValue("CRCInit", "12 34");
    s.setValue("CustomBitString", "0120");
  }
  {
    QSettings s(File(), QSettings::IniFormat);
    page.LoadPreset(s);
  }
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(r.phy, 1);
  EXPECT_EQ(r.triggerMode, 1);
  EXPECT_EQ(r.channelIndex, 39);
  EXPECT_EQ(r.filterLength, 4);
  EXPECT_EQ(r.modulationIndex, 0.45);
  EXPECT_EQ(r.gaussianBT, 0.99);
  EXPECT_EQ(r.pduSource, -1);
  EXPECT_EQ(r.pduBytes, 0);
  EXPECT_EQ(r.accessAddress, "8E89BED6");
  EXPECT_EQ(r.crcInit, "ABCDEF");
  EXPECT_EQ(r.customBits, "1100101");
  // One entry each for the access address, the CRC initialization and the bit string. The unknown
  // items and the NaN are refused without an entry.
  EXPECT_EQ(SysErr::GetErrorCount(), 3);
  // The PDU the loop gets: whole bytes of 0/1 only.
  EXPECT_EQ(page.GetPDU(), BitVector("11001010"));
}

TEST_F(BLEPage, CustomDataRestartsOnlyWhenCustomIsTheSource) {
  ModeViewBLE page;
  page.Preset();
  QSignalSpy spy(&page, &ModeWidget::updated);
  // Opens the editor through the button, enters the text and closes it with accept or reject. The
  // answer has to be registered before the click, because click() does not return until the modal
  // dialog is closed. AllAnswered turns a dialog that never opened into a failure.
  auto edit = [&](const QString& text, bool accept) {
    ModalAnswerer answer;
    answer.Expect<SymbolEditorDialog>([text, accept](SymbolEditorDialog* d) {
      d->SetData(text);
      if (accept)
        d->accept();
      else
        d->reject();
    });
    CustomButton(page)->click();
    EXPECT_TRUE(answer.AllAnswered());
  };
  edit("10100101", true);  // PN9 selected: kept, no restart
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(page.Settings().customBits, "10100101");
  // Still the 32 generated bytes: the new text is stored but is not the source yet.
  EXPECT_EQ(page.GetPDU().Size(), 256);

  page.setPduSource(kBLEPduCustom);  // selecting Custom restarts once
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(page.GetPDU(), BitVector("10100101"));

  edit("1111", true);
  EXPECT_EQ(spy.count(), 2);
  // Four bits are padded with zeros to one byte.
  EXPECT_EQ(page.GetPDU(), BitVector("11110000"));
  edit("0000", false);  // cancelled: nothing changes
  EXPECT_EQ(spy.count(), 2);
  EXPECT_EQ(page.Settings().customBits, "1111");

  // Longer than the longest PDU: refused with a box, kept as it was.
  ModalAnswerer answer;
  // The text is one whole byte above the limit, so its length is the only thing wrong with it. Two
  // windows are expected in order: the editor, which is accepted, and then the box with the
  // refusal.
  answer.Expect<SymbolEditorDialog>([](SymbolEditorDialog* d) {
    d->SetData(QString(kBLEMaxPduBytes * 8 + 8, QLatin1Char('1')));
    d->accept();
  });
  answer.ExpectBox();
  CustomButton(page)->click();
  EXPECT_TRUE(answer.AllAnswered());
  // A refused text neither restarts the run nor replaces the stored bits, although the dialog
  // itself was accepted.
  EXPECT_EQ(spy.count(), 2);
  EXPECT_EQ(page.Settings().customBits, "1111");
}

// Sets and clears the label directly, without a run; its text has to be exactly what getTimeString
// makes of the same duration.
TEST_F(BLEPage, DurationLabel) {
  ModeViewBLE page;
  page.SetSignalDuration(320e-6);
  EXPECT_EQ(page.SignalDurationText(), getTimeString(320e-6));
  EXPECT_FALSE(page.SignalDurationText().isEmpty());
  page.ClearSignalDuration();
  EXPECT_TRUE(page.SignalDurationText().isEmpty());
}

// Saves one image per style and checks only that a non-empty file was written; the look itself is
// not compared with anything.
TEST_F(BLEPage, ImagesLightAndDark) {
  for (bool dark : {false, true}) {
    // The style is applied before the page is created, so the page is built and sized under it.
    ApplyGalleryStyle(dark);
    ModeViewBLE page;
    page.Preset();
    page.EnableButton()->setChecked(true);
    // Fills the duration row by hand, since no run is there to do it and the row would be empty in
    // the image.
    page.SetSignalDuration(320e-6);
    page.resize(520, page.sizeHint().height());
    page.show();
    // Lets the pending layout and show events run before the page is grabbed.
    QApplication::processEvents();
    const QString path = ScreenshotDir("wireless") + "ble-" + (dark ? "dark" : "light") + ".png";
    EXPECT_TRUE(page.grab().save(path)) << path.toStdString();
    EXPECT_GT(QFileInfo(path).size(), 0);
  }
  // Goes back to the light style, so that later tests in the same process do not inherit the dark
  // one.
  ApplyGalleryStyle(false, true);
}

}  // namespace
