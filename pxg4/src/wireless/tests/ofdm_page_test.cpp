// The OFDM page, its editors and its transmit loop: the form's clamps and
// labels, the built-in configurations, presets and configuration files
// (refused files keep the page), the export, the resource list's Add, Copy
// and Remove under a shown view, the mapping image of the 802.11a layout,
// the dialogs' keys, and what the loop sends over the recording device.
// Review images: "$PXG_BINARY_DIR/screenshots/wireless/ofdm-*-<style>.png".

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/error_queue.h"
#include "engine/output_engine.h"
#include "engine/testing/engine_rig.h"
#include "engine/testing/recording_device.h"
#include "engine/testing/run_testing.h"
#include "generators/ofdm_waveform.h"
#include "modes/tests/mode_run_rig.h"
#include "widgets/entry_widgets.h"
#include "widgets/iq_line_editor.h"
#include "widgets/range_editor.h"
#include "widgets/small_widgets.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/widget_test_app.h"
#include "wireless/ofdm_editors.h"
#include "wireless/ofdm_page.h"

namespace ofdm_page_test {

// Gives the waits in these tests one common bound. Callers assert the result, so a run that stalls
// fails its test instead of hanging it.
bool PumpUntil(const std::function<bool()>& cond) { return enginetest::PumpUntil(cond, 30000); }

// Searches a snapshot of the shared error list for a part of a description, case-sensitively.
// Clear the list before the step under test, or an older record can satisfy the search.
bool LoggedContaining(const QString& text) {
  for (const SystemError& e : ErrorQueue::Get().Snapshot())
    if (e.description.contains(text)) return true;
  return false;
}

// The page's loop on an output engine over the recording device.
struct Rig : enginetest::EngineRig {
  // The application is created while the base is being built, ahead of the engine and of any page
  // a test declares after the rig. Sample capture is switched on because the pattern test compares
  // the recorded samples one by one.
  Rig() : EngineRig(TestApp()) { device.SetCaptureSamples(true); }

  // Starts the run and returns; tests then pump events until the device has recorded what they
  // need, and call Stop before reading the results.
  void Start(const ModeWidget& page, double frequency = 1.5e9, double level = -10.0) {
    engine->StartStreaming(enginetest::PageRun(page, frequency, level));
  }
};

TEST(OFDMPage, BuiltWithTheSimpleConfiguration) {
  TestApp();
  ModeViewOFDM page;
  EXPECT_EQ(page.FFTBox()->currentData().toInt(), 64);
  EXPECT_EQ(page.SampleRateEdit()->GetFrequency(), 20e6);
  EXPECT_EQ(page.GuardLeftEdit()->GetInt(), 6);
  EXPECT_EQ(page.GuardRightEdit()->GetInt(), 5);
  EXPECT_EQ(page.SymbolCountEdit()->GetInt(), 16);
  EXPECT_EQ(page.GuardIntervalEdit()->text(), QStringLiteral("25.00"));
  EXPECT_EQ(page.WindowLengthEdit()->text(), QStringLiteral("50.00"));
  EXPECT_TRUE(page.NullDCBox()->isChecked());
  EXPECT_TRUE(page.WindowedBox()->isChecked());
  // The three labels are derived values: 20e6 / 64 = 312.5 kHz, 25 % of 64 = 16 samples of guard
  // interval, and 50 % of those 16 = 8 samples of window.
  EXPECT_EQ(page.SpacingLabel()->text(), QStringLiteral("312.500000 kHz"));
  EXPECT_EQ(page.GuardIntervalLabel()->text(), QStringLiteral("16 samples"));
  EXPECT_EQ(page.WindowLengthLabel()->text(), QStringLiteral("8 samples"));
  EXPECT_EQ(page.DefaultConfigBox()->currentIndex(), 0);
}

TEST(OFDMPage, SlotsClampAndLabelsFollow) {
  TestApp();
  ModeViewOFDM page;
  QSignalSpy updated(&page, &ModeWidget::updated);
  // The slots are called directly with values out of range; the held value has to appear in the
  // editor as well as in the configuration.
  page.symbolCountChanged(0);
  EXPECT_EQ(page.SymbolCountEdit()->GetInt(), 1);
  EXPECT_EQ(page.GetOFDMConfig().SymbolCount, 1);
  page.symbolCountChanged(20000);
  EXPECT_EQ(page.SymbolCountEdit()->GetInt(), 16384);
  page.sampleRateChanged(5e3);
  EXPECT_EQ(page.SampleRateEdit()->GetFrequency(), 12500.0);
  page.sampleRateChanged(100e6);
  EXPECT_EQ(page.SampleRateEdit()->GetFrequency(), 54e6);
  // NaN compares false with any limit, so plain clamping would not catch it; the rate set before
  // has to stay.
  page.sampleRateChanged(std::nan(""));
  EXPECT_EQ(page.SampleRateEdit()->GetFrequency(), 54e6);
  page.sampleRateChanged(20e6);
  EXPECT_EQ(page.SpacingLabel()->text(), QStringLiteral("312.500000 kHz"));
  // 150 % is held at 100 %, which makes the guard interval as long as the whole 64-point symbol.
  page.guardIntervalChanged(150.0);
  EXPECT_EQ(page.GuardIntervalEdit()->text(), QStringLiteral("100.00"));
  EXPECT_EQ(page.GuardIntervalLabel()->text(), QStringLiteral("64 samples"));
  page.guardIntervalChanged(25.0);
  page.windowLengthChanged(50.0);
  EXPECT_EQ(page.GuardIntervalLabel()->text(), QStringLiteral("16 samples"));
  EXPECT_EQ(page.WindowLengthLabel()->text(), QStringLiteral("8 samples"));
  // The label truncates 16 x 0.35 = 5.6; the generator's transition is 6.
  page.windowLengthChanged(35.0);
  EXPECT_EQ(page.WindowLengthLabel()->text(), QStringLiteral("5 samples"));
  // Guard counts are held below half the FFT size, also when it shrinks.
  page.GuardLeftEdit()->SetInt(40);
  page.guardBandCarriersChanged(40);
  EXPECT_EQ(page.GuardLeftEdit()->GetInt(), 31);
  // With 16 points the limit becomes 16 / 2 - 1 = 7: the left count drops from 31 to 7, while the
  // right count of 5 still fits and stays.
  page.FFTBox()->SetIndexByData(16);
  EXPECT_EQ(page.GuardLeftEdit()->GetInt(), 7);
  EXPECT_EQ(page.GuardRightEdit()->GetInt(), 5);
  // An empty string means that the configuration is accepted, so the clamping on the page leaves
  // nothing for the generator's check to refuse.
  EXPECT_EQ(CheckOFDMConfiguration(page.GetOFDMConfig()), QString());
  // Twelve changes were made above, counting the NaN one. More signals are allowed, as one change
  // may cause another.
  EXPECT_GE(updated.count(), 12);
}

TEST(OFDMPage, DefaultConfigurationsLoadAndTheComboReturns) {
  TestApp();
  ModeViewOFDM page;
  QSignalSpy updated(&page, &ModeWidget::updated);
  // The box serves as a menu: choosing an entry loads it and the index returns to 0. That lets the
  // same entry be chosen twice, since a combo box reports no change for the index it already has.
  page.DefaultConfigBox()->setCurrentIndex(2);
  EXPECT_EQ(page.DefaultConfigBox()->currentIndex(), 0);
  EXPECT_EQ(page.Configuration().resources.size(), 6u);
  EXPECT_EQ(page.SymbolCountEdit()->GetInt(), 24);
  // Loading fills many editors and resets the box, yet the run must be restarted just once.
  EXPECT_EQ(updated.count(), 1);
  EXPECT_EQ(page.DefaultConfigBox()->itemText(2), QStringLiteral("802.11a (QPSK)"));
  page.DefaultConfigBox()->setCurrentIndex(1);
  EXPECT_EQ(page.Configuration().resources.size(), 1u);
  EXPECT_EQ(page.SymbolCountEdit()->GetInt(), 16);
  // Showing a configuration of another FFT size restarts the run once, not
  // once more for the FFT item the page shows.
  page.FFTBox()->SetIndexByData(256);
  // Makes sure that the next load really changes the FFT size, without which the count of one
  // would prove nothing.
  ASSERT_EQ(page.GetOFDMConfig().FFTSize, 256);
  updated.clear();
  page.DefaultConfigBox()->setCurrentIndex(1);
  EXPECT_EQ(page.FFTBox()->currentData().toInt(), 64);
  EXPECT_EQ(page.GetOFDMConfig().FFTSize, 64);
  EXPECT_EQ(updated.count(), 1);
}

TEST(OFDMPage, PresetRoundTrip) {
  TestApp();
  QTemporaryDir dir;
  const QString path = dir.filePath("preset.ini");
  ModeViewOFDM page;
  page.Preset();
  page.setTriggerMode(1);
  page.setIdleInterval(0.25);
  page.DefaultConfigBox()->setCurrentIndex(2);
  // Configuration() gives access to the page's own record, so this edit is part of what is saved.
  // It comes after the built-in layout is loaded, which would replace it.
  page.Configuration().resources[4].Name = "Changed";
  {
    // The scope ends the settings object, and with it the write to disk, before the other page
    // opens the file.
    QSettings s(path, QSettings::IniFormat);
    page.SavePreset(s);
  }
  ModeViewOFDM other;
  other.Preset();
  {
    QSettings s(path, QSettings::IniFormat);
    other.LoadPreset(s);
  }
  EXPECT_EQ(other.GetTriggerType(), 1);
  EXPECT_TRUE(other.IsTriggered());
  EXPECT_EQ(other.GetIdleInterval(), 0.25);
  const OFDMConfiguration c = other.GetOFDMConfig();
  EXPECT_EQ(c.SymbolCount, 24);
  ASSERT_EQ(c.resources.size(), 6u);
  EXPECT_EQ(c.resources[4].Name, QStringLiteral("Changed"));
  // The I/Q values pass through text in the file and must come back exactly equal.
  EXPECT_EQ(c.resources[0].UserIQ, page.Configuration().resources[0].UserIQ);
}

TEST(OFDMPage, ConfigurationFiles) {
  TestApp();
  QTemporaryDir dir;
  ModeViewOFDM page;
  page.DefaultConfigBox()->setCurrentIndex(2);
  const QString path = dir.filePath("a.ini");
  ASSERT_TRUE(page.SaveConfigFile(path, false));
  ModeViewOFDM other;
  ASSERT_TRUE(other.LoadConfigFile(path, false));
  // The symbol count is read from its editor next, so the loaded configuration is put on the page
  // first.
  other.SetOFDMConfig();
  EXPECT_EQ(other.SymbolCountEdit()->GetInt(), 24);
  EXPECT_EQ(other.Configuration().resources.size(), 6u);

  // An unsafe file is refused with a record in the error log; the page keeps
  // its configuration.
  {
    QSettings s(path, QSettings::IniFormat);
    // 70 guard carriers cannot fit in a 64-point FFT. The rest of the file is still valid, so the
    // refusal is due to this one value.
    s.setValue("GuardCarriersRight", 70);
  }
  ModeViewOFDM third;
  SysErr::ClearErrors();
  EXPECT_FALSE(third.LoadConfigFile(path, false));
  EXPECT_TRUE(LoggedContaining(QStringLiteral("guard carriers")));
  // One resource and 5 right guard carriers are the built-in start values, so nothing of the
  // refused file was taken over, not even its valid resources.
  EXPECT_EQ(third.Configuration().resources.size(), 1u);
  EXPECT_EQ(third.Configuration().GuardCarriersRight, 5);

  // A write that fails is reported, not taken for a saved file.
  SysErr::ClearErrors();
  // (A folder where the file should go: QSettings creates missing folders.)
  ASSERT_TRUE(QDir(dir.path()).mkdir("taken.ini"));
  EXPECT_FALSE(page.SaveConfigFile(dir.filePath("taken.ini"), false));
  // Asserted and not merely expected, since front() on an empty list is undefined.
  ASSERT_GE(SysErr::GetErrorCount(), 1);
  EXPECT_EQ(ErrorQueue::Get().Snapshot().front().code, ErrUnableToSaveFile);
  EXPECT_EQ(ErrorQueue::Get().Snapshot().front().description, QStringLiteral("Unable to save file"));
  SysErr::ClearErrors();
}

TEST(OFDMPage, WaveformExport) {
  TestApp();
  QTemporaryDir dir;
  ModeViewOFDM page;
  const QString path = dir.filePath("ofdm_waveform.csv");
  ASSERT_TRUE(page.ExportWaveform(path, false));
  // Generated again from the same configuration, as the reference for the file's lines.
  const DSP::Vec<c32> w = GetOFDMWaveform(page.GetOFDMConfig());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
  QTextStream in(&f);
  int n = 0;
  while (!in.atEnd()) {
    const QStringList parts = in.readLine().split(QStringLiteral(", "));
    ASSERT_EQ(parts.size(), 2);
    // Checked before w[n] is read, so a file with too many lines fails here instead of reading
    // past the end.
    ASSERT_LT(n, w.Size());
    // The real part is compared as text, which fixes the format at six significant digits.
    EXPECT_EQ(parts[0], QString::number(static_cast<double>(w[n].real()), 'g', 6));
    // The imaginary part is compared by value: an absolute tolerance of 1e-5 up to magnitude 1 and
    // a relative one above, in keeping with six digits.
    EXPECT_NEAR(parts[1].toDouble(), w[n].imag(), 1e-5 * std::max(1.0f, std::abs(w[n].imag())));
    ++n;
  }
  // 16 symbols of 64 + 16 guard interval samples each, with no idle gap in the export.
  EXPECT_EQ(n, 1280);
  SysErr::ClearErrors();
  EXPECT_FALSE(page.ExportWaveform(dir.filePath("no/such/dir/w.csv"), false));
  EXPECT_TRUE(LoggedContaining(QStringLiteral("Unable to open file")));
  SysErr::ClearErrors();
}

// ---- editors -------------------------------------------------------------------------------

TEST(OFDMEditors, AddCopyRemoveKeepTheViewOnALiveResource) {
  TestApp();
  std::vector<OFDMResource> empty;
  {
    OFDMSymbolEditor editor(empty);
    EXPECT_EQ(editor.View(), nullptr);
    // With no resource there is nothing to remove or copy. Both calls must leave the list empty,
    // which the size of 1 after the add confirms.
    editor.removePressed();
    editor.copyPressed();
    editor.addPressed();
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].ID, 1);
  }

  std::vector<OFDMResource> list = GetOFDMConfig_Simple().resources;
  OFDMSymbolEditor editor(list);
  ASSERT_NE(editor.View(), nullptr);
  EXPECT_EQ(editor.List()->currentRow(), 0);
  // Growing the list moves its storage; the view must follow its resource.
  editor.addPressed();
  editor.addPressed();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].ID, 1);
  EXPECT_EQ(list[2].ID, 2);
  // Adding leaves the selection where it was, so the view still belongs to the first resource.
  EXPECT_EQ(editor.List()->currentRow(), 0);
  editor.View()->NameEdit()->setText("Payload");
  // QLineEdit::setText does not emit textEdited, which is reserved for typing, so the signal is
  // sent by hand.
  emit editor.View()->NameEdit()->textEdited("Payload");
  EXPECT_EQ(list[0].Name, QStringLiteral("Payload"));
  EXPECT_EQ(editor.List()->item(0)->text(), QStringLiteral("Payload"));

  editor.List()->setCurrentRow(0);
  // The row is made current and also marked as selected, so the copy has a definite source.
  editor.List()->item(0)->setSelected(true);
  editor.copyPressed();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3].Name, QStringLiteral("Payload Copy"));
  // The copy gets a new ID, following the 1 and 2 given to the added resources; its other fields
  // come from the source.
  EXPECT_EQ(list[3].ID, 3);
  EXPECT_TRUE(list[3].Enabled);
  EXPECT_EQ(list[3].SubcarrierIndices.values, list[0].SubcarrierIndices.values);
  EXPECT_EQ(editor.List()->item(3)->text(), QStringLiteral("Payload Copy"));

  // Removing the shown resource shows the one the list selects next.
  editor.removePressed();
  ASSERT_EQ(list.size(), 3u);
  ASSERT_NE(editor.View(), nullptr);
  // Compares addresses, not contents: the view has to refer to the very element now in the list,
  // not to one that the removal shifted or destroyed.
  EXPECT_EQ(&editor.View()->Resource(), &list[static_cast<std::size_t>(editor.List()->currentRow())]);
  while (editor.List()->count() > 0) {
    // The selection is set again on each pass, since the row that becomes current after a removal
    // need not be selected.
    editor.List()->currentItem()->setSelected(true);
    editor.removePressed();
  }
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(editor.View(), nullptr);
}

TEST(OFDMEditors, ViewWritesEveryFieldAndKeepsUnknownItems) {
  TestApp();
  std::vector<OFDMResource> list = GetOFDMConfig_80211A().resources;
  list[3].Modulation = 4;  // no item in the view's combo
  list[3].BitSelect = 7;
  OFDMResourceView view(list, 3);
  EXPECT_EQ(view.ModulationBox()->currentData().toInt(), 2);  // QPSK, its item before
  EXPECT_EQ(view.BitTypeBox()->currentData().toInt(), 23);
  EXPECT_EQ(view.IQCountLabel()->text(), QStringLiteral("1 I/Q values"));
  view.SymbolRangeEdit()->SetRange("2:4");
  EXPECT_EQ(list[3].SymbolRange.values, (std::vector<int>{2, 3, 4}));
  // Editing one field writes the others back too: the record's 4 and 7, for which the boxes have
  // no item, become the 2 and 23 shown in their place.
  EXPECT_EQ(list[3].Modulation, 2);
  EXPECT_EQ(list[3].BitSelect, 23);
  view.DataTypeBox()->SetIndexByData(1);
  view.IQEdit()->setText("1,0,0,1,-1,0");
  view.IQEdit()->editChanged();
  EXPECT_EQ(list[3].DataType, 1);
  EXPECT_EQ(list[3].UserIQ.size(), 3u);
  EXPECT_EQ(view.IQCountLabel()->text(), QStringLiteral("3 I/Q values"));
  // Text that is no range gives an empty list of carriers, but the text itself is kept so that the
  // user can go on correcting it.
  view.SubcarrierEdit()->SetRange("x:y");
  EXPECT_TRUE(list[3].SubcarrierIndices.values.empty());
  EXPECT_EQ(list[3].SubcarrierIndices.text, QStringLiteral("x:y"));
}

TEST(OFDMEditors, MappingOfThe80211aLayout) {
  TestApp();
  OFDMConfiguration c = GetOFDMConfig_80211A();
  c.resources[5].Enabled = false;  // painted all the same
  std::vector<OFDMLegendItem> legend;
  const QImage image = OFDMMappingView::MakeImage(c, &legend);
  // One column for each of the 24 symbols and one row for each of the 64 FFT bins.
  ASSERT_EQ(image.width(), 24);
  ASSERT_EQ(image.height(), 64);
  const QRgb grey = QColor(192, 192, 192).rgba();
  for (int x = 0; x < 24; ++x) {
    for (int y = 0; y < 64; ++y) {
      const QRgb p = image.pixel(x, y);
      // Rows 0 to 5 are the six left guard carriers, rows 59 to 63 the five right ones, and row 32
      // is DC. Row y thus stands for carrier y - 32.
      if (y <= 5 || y >= 59 || y == 32) {
        EXPECT_EQ(p, grey) << x << " " << y;
      } else if (x <= 3) {
        // Columns 0 and 1 both belong to resource 0, column 2 to resource 1 and column 3 to
        // resource 2.
        const int r = x <= 1 ? 0 : x - 1;
        EXPECT_EQ(p, OFDMMappingView::GetNextColor(r).rgba()) << x << " " << y;
      } else if (y == 11 || y == 25 || y == 39 || y == 53) {
        EXPECT_EQ(p, QColor(Qt::yellow).rgba()) << x << " " << y;
      } else {
        // Column 4 carries resource 3 and the columns after it resource 4.
        EXPECT_EQ(p, (x == 4 ? QColor(Qt::cyan) : QColor(Qt::magenta)).rgba()) << x << " " << y;
      }
    }
  }
  // An entry for the unused cells comes first, then the six resources in list order, hence the i +
  // 1 below.
  ASSERT_EQ(legend.size(), 7u);
  EXPECT_EQ(legend[0].name, QStringLiteral("Unused"));
  EXPECT_EQ(legend[0].colour, QColor(192, 192, 192));
  const Qt::GlobalColor colours[] = {Qt::blue, Qt::green, Qt::red, Qt::cyan, Qt::magenta, Qt::yellow};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(legend[static_cast<std::size_t>(i + 1)].name, c.resources[static_cast<std::size_t>(i)].Name);
    EXPECT_EQ(legend[static_cast<std::size_t>(i + 1)].colour, QColor(colours[i]));
  }
  // The palette has twelve colours and starts over: 12 gives the colour of 0, and 11 is the last
  // one of its own.
  EXPECT_EQ(OFDMMappingView::GetNextColor(12), QColor(Qt::blue));
  EXPECT_EQ(OFDMMappingView::GetNextColor(11), QColor(Qt::darkYellow));
}

TEST(OFDMEditors, EnterNeverClosesTheDialogsEscapeDoes) {
  TestApp();
  OFDMSymbolEditorDialog editorDialog;
  OFDMMappingViewDialog mappingDialog;
  for (QDialog* d : {static_cast<QDialog*>(&editorDialog), static_cast<QDialog*>(&mappingDialog)}) {
    d->show();
    QSignalSpy rejected(d, &QDialog::rejected), accepted(d, &QDialog::accepted);
    // Return is the main key and Enter the one on the keypad. A plain QDialog can react to both by
    // pressing its default button.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      // sendEvent delivers the key before it returns, so the dialog's state can be checked without
      // running the event loop.
      QApplication::sendEvent(d, &press);
    }
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(accepted.count() + rejected.count(), 0);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(d, &escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(rejected.count(), 1);
  }
}

// ---- transmit loop -------------------------------------------------------------------------

TEST(OFDMLoop, PatternLevelAndRateOverTheRecordingDevice) {
  Rig rig;
  ModeViewOFDM page;
  page.Preset();  // Simple, idle 1 ms
  rig.Start(page, 2.4e9, -10.0);
  ASSERT_TRUE(PumpUntil([&] { return rig.device.Markers().size() >= 3; }));
  ASSERT_TRUE(rig.Stop());
  EXPECT_EQ(rig.LastArg("pxgSetSampleRate"), 20e6);
  EXPECT_EQ(rig.LastArg("pxgSetFrequency"), 2.4e9);
  // The requested -10 dBm minus the waveform's power of -6 dB gives a device level of -4.
  EXPECT_NEAR(rig.LastArg("pxgSetLevel"), -4.0, 1e-9);
  const std::vector<long long> markers = rig.device.Markers();
  ASSERT_GE(markers.size(), 3u);
  // A period is 16 x 80 = 1280 waveform samples and 1 ms x 20 MS/s = 20000 zeros.
  EXPECT_EQ(markers[1] - markers[0], 1280 + 20000);
  EXPECT_EQ(markers[2] - markers[1], 1280 + 20000);
  OFDMRun run;
  // The expected pattern is built from the page's configuration and the same 1 ms gap, then
  // compared from the first marker on, so samples recorded before it do not matter.
  run.config = page.GetOFDMConfig();
  run.idleSeconds = 0.001;
  const OFDMPattern want = BuildOFDMPattern(run);
  const std::vector<c32> got = rig.device.Samples();
  ASSERT_GE(got.size(), static_cast<std::size_t>(markers[0] + want.samples.Size()));
  for (int i = 0; i < want.samples.Size(); ++i)
    ASSERT_LT(std::abs(got[static_cast<std::size_t>(markers[0] + i)] - want.samples[i]), 1e-6) << i;
}

TEST(OFDMLoop, RefusedConfigurationSendsNothing) {
  Rig rig;
  QStringList refusals;
  QObject::connect(rig.engine.get(), &OutputEngine::runRefused, [&](const QString& t, bool remote) {
    EXPECT_FALSE(remote);
    refusals << t;
  });
  ModeViewOFDM page;
  page.Configuration().resources[0].BitSelect = 4;  // only a broken record holds this
  rig.Start(page);
  ASSERT_TRUE(PumpUntil([&] { return !refusals.isEmpty(); }));
  ASSERT_TRUE(rig.Stop());
  EXPECT_FALSE(refusals.front().isEmpty());
  EXPECT_EQ(rig.device.CallCount("pxgSubmitIQ"), 0);
  EXPECT_EQ(rig.device.AcceptedSamples(), 0);
  // The refusal comes before the device is set up, not just before samples are submitted.
  EXPECT_EQ(rig.device.CallCount("pxgSetSampleRate"), 0);
}

// The noise is set against the waveform's scaled power (-6 dB), not against
// the run's level: measured over the idle zeros, it matches what the same
// settings give a -6 dB signal at the configuration's rate.
TEST(OFDMLoop, NoiseReferenceIsTheScaledWaveformPower) {
  TestApp();
  ModeViewOFDM page;
  page.Preset();  // Simple at 20 MS/s, 1280 samples then 20000 idle zeros
  modetest::LoopRig rig;
  rig.snapshot.impairments.awgnEnabled = true;
  rig.snapshot.impairments.awgnSnrDb = 20.0;
  rig.snapshot.impairments.awgnBandwidth = 5e6;
  const int period = 1280 + 20000;
  const int repetitions = 12;
  // The run first fills the panel's whole noise buffer: slow under the
  // sanitizers, hence the generous bound.
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(),
                      [&rig](const enginetest::DeviceCall& c) {
                        // 12 repetitions of 21280 samples are 255360; the 1LL makes the product 64
                        // bits wide, like the counter it is compared with.
                        return c.name == "pxgSubmitIQ" && rig.device.AcceptedSamples() >= 1LL * repetitions * period;
                      },
                      300000));
  ASSERT_TRUE(rig.events.refusals.empty());
  const std::vector<c32> x = rig.device.Samples();
  ASSERT_GE(x.size(), static_cast<std::size_t>(repetitions) * period);
  const double want = modetest::ReferenceNoisePower(rig.snapshot.impairments, -6.0, 20e6);
  // Both powers are turned into dB below, and the logarithm needs a positive reference.
  ASSERT_GT(want, 0.0);
  double noise = 0.0;
  long count = 0;
  for (int r = 0; r < repetitions; ++r)
    for (int k = 1280 + 100; k < period - 100; ++k) {
      noise += std::norm(std::complex<double>(x[static_cast<std::size_t>(r) * period + k]));
      ++count;
    }
  EXPECT_NEAR(10.0 * std::log10(noise / count), 10.0 * std::log10(want), 0.3);
}

// A restart arriving while the resource editor is open: the running loop
// and the next one work on their own copies while the GUI keeps editing
// the page's list (TSan watches this one).
TEST(OFDMLoop, EditingWhileRunsRestartDoesNotRace) {
  Rig rig;
  ModeViewOFDM page;
  page.Preset();
  // The editor works on the page's own list by reference, so the edits below change what the next
  // Start copies.
  OFDMSymbolEditor editor(page.Configuration().resources);
  editor.show();
  for (int round = 0; round < 4; ++round) {
    rig.Start(page);
    for (int k = 0; k < 20; ++k) {
      // Each add can move the list's storage while the loop is playing, which would break a loop
      // that read the page's list instead of its own copy.
      editor.addPressed();
      editor.View()->NameEdit()->setText(QStringLiteral("n%1").arg(k));
      emit editor.View()->NameEdit()->textEdited(QString());
      editor.View()->SymbolRangeEdit()->SetRange(QStringLiteral("1:%1").arg(k + 1));
      QCoreApplication::processEvents();
    }
    // The count is taken after the edits, so more accepted samples prove that the run is still
    // playing and did not end during them.
    const long long before = rig.device.AcceptedSamples();
    ASSERT_TRUE(PumpUntil([&] { return rig.device.AcceptedSamples() > before; }));
    ASSERT_TRUE(rig.Stop());
  }
}

// ---- screenshots ---------------------------------------------------------------------------

TEST(OFDMGallery, PageEditorAndMappingLightAndDark) {
  TestApp();
  for (bool dark : {false, true}) {
    ApplyGalleryStyle(dark);
    const QString style = dark ? "dark" : "light";
    ModeViewOFDM page;
    page.Preset();
    page.EnableButton()->setChecked(true);
    page.resize(520, page.sizeHint().height());
    page.show();
    QApplication::processEvents();
    const QString dir = ScreenshotDir("wireless");
    EXPECT_TRUE(page.grab().save(dir + "ofdm-page-" + style + ".png"));

    // Loaded after the page image was saved: that image shows the simple configuration, while the
    // editor and the mapping show the 802.11a one.
    page.DefaultConfigBox()->setCurrentIndex(2);
    OFDMSymbolEditorDialog editorDialog;
    editorDialog.setWindowTitle("OFDM Symbol Editor");
    auto* layout = new QHBoxLayout(&editorDialog);
    // The dialog is the parent and deletes the editor, while the editor goes on using the page's
    // list, so the page has to outlive the dialog.
    layout->addWidget(new OFDMSymbolEditor(page.Configuration().resources, &editorDialog));
    editorDialog.resize(760, 520);
    editorDialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(editorDialog.grab().save(dir + "ofdm-symbol-editor-" + style + ".png"));

    OFDMMappingViewDialog mapping;
    auto* ml = new QHBoxLayout(&mapping);
    auto* view = new OFDMMappingView(&mapping);
    // A copy with a name, because Update takes a pointer; it stays in scope until the image has
    // been grabbed.
    const OFDMConfiguration shown = page.GetOFDMConfig();
    view->Update(&shown);
    ml->addWidget(view);
    mapping.resize(800, 600);
    mapping.show();
    QApplication::processEvents();
    const QString path = dir + "ofdm-mapping-" + style + ".png";
    EXPECT_TRUE(mapping.grab().save(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
  }
  ApplyGalleryStyle(false, true);
}

}  // namespace ofdm_page_test
