// The 802.11ax, LTE and NR pages (offscreen) and the 802.11ax and LTE loops
// over the recording device. With the program's own binding nothing is
// configured or played, also with the channel filter on, and the run ends
// at once saying why; with a scripted generator in its place the loops play
// at the level of the waveform's average power, at the device's rate, with
// the idle gap and the noise reference the settings give.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <complex>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "digital/symbol_editor.h"
#include "dsp/error_queue.h"
#include "generators/tests/scripted_waveform_library.h"
#include "modes/tests/mode_run_rig.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"
#include "wireless/mode_lte.h"
#include "wireless/mode_nr.h"
#include "wireless/wlan_pages.h"

namespace external_pages_test {

using modaltest::ModalAnswerer;
using modetest::DeviceCall;
using modetest::LoopRig;
using testlib::ScriptedWaveformLibrary;

// Gives one entry for each form row, an empty string where the row has no label widget, so the
// positions in the expected lists stay those of the rows. A label widget has to be a QLabel: the
// cast result is used unchecked.
QStringList Labels(MyFormLayout* form) {
  QStringList out;
  for (int r = 0; r < form->rowCount(); ++r) {
    auto* l = form->itemAt(r, QFormLayout::LabelRole);
    out << (l && l->widget() ? qobject_cast<QLabel*>(l->widget())->text() : QString());
  }
  return out;
}

// Walks the whole call log, so the last matching call wins and earlier set-ups are overwritten.
// Without a match the result stays NaN, which fails both EXPECT_EQ and EXPECT_NEAR, so a call that
// was never made cannot pass.
double LastArg(const LoopRig& rig, const std::string& name) {
  double v = NAN;
  for (const DeviceCall& c : rig.device.Calls())
    if (c.name == name && !c.args.empty()) v = c.args[0];
  return v;
}

// Averages |x|² over n samples and converts to dB, so samples of magnitude 1 give 0 dB. The caller
// must keep from + n within the vector and n above zero; nothing is checked here.
double MeanPowerDb(const std::vector<c32>& x, std::size_t from, std::size_t n) {
  double e = 0.0;
  for (std::size_t k = from; k < from + n; ++k) e += std::norm(std::complex<double>(x[k].real(), x[k].imag()));
  return 10.0 * std::log10(e / static_cast<double>(n));
}

class ExternalPages : public testing::Test {
 protected:
  // Runs before each test body: the application has to exist before a page is built, and the
  // shared error list is emptied so that records of an earlier test do not carry over.
  void SetUp() override {
    TestApp();
    SysErr::ClearErrors();
  }
};

// ---- 802.11ax page ---------------------------------------------------------------------

TEST_F(ExternalPages, HEPageRowsPresetAndSetters) {
  ModeViewWLANHE page;
  EXPECT_EQ(page.Name(), "IEEE 802.11ax");
  EXPECT_EQ(page.Mode(), PXG_MODE_WLAN_HE);
  EXPECT_EQ(Labels(page.Form()),
            (QStringList{"Enabled", "Trigger Mode", "Idle Interval", "", "PPDU Type", "Bandwidth Select", "Coding",
                         "MCS Select", "MCS Info", "Guard Interval", "Sample Rate", "Subcarrier Spacing",
                         "Scrambler Initialization", "Window Length (samples)", "Data Source", "Data Seed", "Bytes",
                         ""}));
  // The spacing is the sample rate over the FFT size, 20e6 / 256 = 78125 Hz. The device rate is a
  // separate figure, 22 MS/s here, and is the one the loop test below expects on the device.
  EXPECT_EQ(page.GetSampleRate(), 20e6);
  EXPECT_EQ(page.GetSubcarrierSpacing(), 78125.0);
  EXPECT_EQ(page.GetDeviceSampleRate(), 22e6);
  EXPECT_EQ(page.MCSInfoText(), "QAM64, R = 5/6");
  EXPECT_EQ(page.GetGIIndex(), 3);
  EXPECT_EQ(page.GetCodingString(), "LDPC");
  EXPECT_EQ(page.GetBWString(), "CBW20");
  EXPECT_EQ(page.GetFFTSize(), 256);
  EXPECT_EQ(page.GetSequence(), 15);

  QSignalSpy spy(&page, &ModeWidget::updated);
  // 5 is beyond the last bandwidth and ends on item 1. Rate and FFT size double together, 40e6 /
  // 512, so the spacing stays 78125 Hz, and the whole change is signalled once.
  page.setBandwidth(5);
  EXPECT_EQ(page.GetBW(), 1);
  EXPECT_EQ(page.GetSampleRate(), 40e6);
  EXPECT_EQ(page.GetSubcarrierSpacing(), 78125.0);
  EXPECT_EQ(page.GetFFTSize(), 512);
  EXPECT_EQ(spy.count(), 1);
  // Back to the 256-point FFT, on which the rate and spacing numbers further down depend.
  page.setBandwidth(0);
  spy.clear();
  // The coding box reports a change only.
  page.setCoding(WLAN_FEC_LDPC);
  EXPECT_EQ(spy.count(), 0);
  page.setCoding(WLAN_FEC_BCC);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(page.GetCodingString(), "BCC");
  // MCS 12 is no item: the selection stays, the label is rewritten.
  spy.clear();
  page.setMCS(12);
  EXPECT_EQ(page.GetMCSIndex(), 7);
  // Unlike setCoding above, setMCS signals even when the selection did not move.
  EXPECT_EQ(spy.count(), 1);
  page.setMCS(11);
  EXPECT_EQ(page.MCSInfoText(), "QAM1024, R = 5/6");
  page.setGIIndex(-1);
  EXPECT_EQ(page.GetGIIndex(), 0);
  page.setWindowLength(100);
  EXPECT_EQ(page.GetWindowLength(), 64);
  page.setDataLength(-5);
  EXPECT_EQ(page.GetDataLength(), 0);
  // A negative seed loses its sign, while the negative length above becomes zero.
  page.setDataSeed(-7);
  EXPECT_EQ(page.GetDataSeed(), 7);
  // 50 MS/s is held at the upper limit of 45 MS/s, and the spacing is recomputed from the held
  // value: 45e6 / 256 = 175781.25 Hz.
  page.setSampleRate(50e6);
  EXPECT_EQ(page.GetSampleRate(), 45e6);
  EXPECT_EQ(page.GetSubcarrierSpacing(), 175781.25);
  // Setting the spacing works backwards through the rate: 10e3 x 256 = 2.56 MS/s lies below the 5
  // MS/s minimum, so the rate becomes 5e6 and the spacing is read back as 5e6 / 256 = 19531.25 Hz.
  page.setSubcarrierSpacing(10e3);
  EXPECT_EQ(page.GetSubcarrierSpacing(), 19531.25);
  EXPECT_EQ(page.GetSampleRate(), 5e6);

  // The editor's text is stored; a PN source restarts nothing.
  spy.clear();
  // Searched by type alone, so the first push button found must be the one that opens the symbol
  // editor. A new button placed ahead of it would break this step.
  auto* button = page.findChild<QPushButton*>();
  ModalAnswerer answer;
  // The answer is registered before the click, because click() runs its slot synchronously and the
  // dialog has to be filled in and accepted while that call is still in progress.
  answer.Expect<SymbolEditorDialog>([](SymbolEditorDialog* d) {
    d->SetData("0110");
    d->accept();
  });
  button->click();
  EXPECT_TRUE(answer.AllAnswered());
  EXPECT_EQ(page.GetCustomBitString(), "0110");
  EXPECT_EQ(spy.count(), 0);
}

// Every key written and read back; "Bandwidth" resets the sample rate before
// "SampleRate" applies.
TEST_F(ExternalPages, HEPresetKeysRoundTrip) {
  QTemporaryDir dir;
  ModeViewWLANHE a;
  a.setTriggerMode(TriggerSingle);
  a.setIdleInterval(0.002);
  a.setBandwidth(1);
  a.setCoding(WLAN_FEC_BCC);
  a.setMCS(9);
  a.setGIIndex(1);
  // Has to follow setBandwidth, which puts the rate back to the channel's own. In the other order
  // the preset would hold 40 MS/s instead of 30.
  a.setSampleRate(30e6);
  a.setScramblerInit(-12);
  a.setWindowLength(33);
  a.setData(kWLANCustomData);
  a.setDataSeed(99);
  a.setDataLength(5000);
  a.setCustomBitString("10101");
  const QString path = dir.filePath("he.ini");
  {
    // The inner scope destroys the settings object, which writes the file out before the second
    // page reads it.
    QSettings s(path, QSettings::IniFormat);
    a.SavePreset(s);
    // Finds the keys only if SavePreset has closed its own group; otherwise this group would nest
    // inside it.
    s.beginGroup("WLAN_HE");
    // childKeys returns the names sorted, not in the order of writing. The subcarrier spacing has
    // no key, since it follows from the rate and the bandwidth.
    EXPECT_EQ(s.childKeys(), (QStringList{"Bandwidth", "Coding", "CustomData", "Data", "DataLength", "DataSeed", "GI",
                                          "IdleInterval", "MCS", "SampleRate", "ScramblerInit", "TriggerMode",
                                          "WindowLength"}));
  }
  ModeViewWLANHE b;
  {
    QSettings s(path, QSettings::IniFormat);
    b.LoadPreset(s);
  }
  const WLANPageSettings x = a.Settings(), y = b.Settings();
  EXPECT_EQ(y.triggerMode, x.triggerMode);
  EXPECT_EQ(y.idleInterval, x.idleInterval);
  EXPECT_EQ(y.bandwidth, 1);
  EXPECT_EQ(y.coding, WLAN_FEC_BCC);
  EXPECT_EQ(y.mcs, 9);
  EXPECT_EQ(y.guardInterval, 1);
  EXPECT_EQ(y.sampleRate, 30e6);
  // The scrambler value keeps its sign, unlike the data seed.
  EXPECT_EQ(y.scramblerInit, -12);
  EXPECT_EQ(y.windowLength, 33);
  EXPECT_EQ(y.dataSource, kWLANCustomData);
  EXPECT_EQ(y.dataSeed, 99);
  EXPECT_EQ(y.bytes, 5000);
  EXPECT_EQ(y.customBits, "10101");
  // Bandwidth without a sample rate: the channel's rate.
  {
    QSettings s(dir.filePath("bw.ini"), QSettings::IniFormat);
    s.setValue("WLAN_HE/Bandwidth", 1);
    s.setValue("WLAN_HE/GI", 7);  // no item: kept
    s.setValue("WLAN_HE/SampleRate", "nan");
    ModeViewWLANHE c;
    // 12 MS/s is neither the built-in 20 nor the channel's 40, so the check below tells a reset by
    // "Bandwidth" from a rate left alone or a default. The unusable "nan" must not replace that
    // reset value.
    c.setSampleRate(12e6);
    c.LoadPreset(s);
    EXPECT_EQ(c.GetSampleRate(), 40e6);
    EXPECT_EQ(c.GetGIIndex(), 3);
  }
}

// ---- LTE page --------------------------------------------------------------------------

TEST_F(ExternalPages, LTEPagePresetPanelsAndSetters) {
  ModeViewLTE page;
  page.show();
  EXPECT_EQ(page.Name(), "LTE");
  EXPECT_EQ(page.Mode(), PXG_MODE_LTE);
  EXPECT_TRUE(page.TMPanelShown());
  EXPECT_FALSE(page.RMCPanelShown());
  EXPECT_EQ(page.GetTMBWString(), "1.4MHz");
  EXPECT_EQ(page.TMSampleRateText(), "1.92 MS/s");
  EXPECT_EQ(page.GetTMCellID(), 101);
  EXPECT_EQ(page.GetTMDuplexModeString(), "FDD");
  EXPECT_EQ(page.GetTMSubframes(), 10);
  EXPECT_EQ(page.GetTMWindowing(), 0);
  EXPECT_EQ(page.GetRMCNameString(), "R.0");
  EXPECT_EQ(page.RMCDescriptionText(), "3MHz BW, 16QAM, R=1/2, 1RB");
  EXPECT_EQ(page.RMCSampleRateText(), "3.84 MHz");
  EXPECT_EQ(page.GetRMCDataSource(), 7);
  EXPECT_EQ(page.GetCustomBitString(), "1001");
  EXPECT_EQ(page.GetTMNameString(), "1.1");

  // 9 is past the end of the list and selects its last item, 20 MHz, the same one that index 5
  // selects in the loop test below. The device rate follows the test model's bandwidth while that
  // waveform type is chosen.
  page.setTMBW(9);
  EXPECT_EQ(page.GetTMBWString(), "20MHz");
  EXPECT_EQ(page.TMSampleRateText(), "30.72 MS/s");
  EXPECT_EQ(page.GetDeviceSampleRate(), 30.72e6);
  // The index is the position in the list, not the number in the name: item 10 is R.9.
  page.setRMCRC(10);
  EXPECT_EQ(page.GetRMCNameString(), "R.9");
  EXPECT_EQ(page.RMCDescriptionText(), "20MHz BW, 64QAM, R=3/4, 100RB");
  EXPECT_EQ(page.RMCSampleRateText(), "30.72 MHz");
  // Switching the test model to TDD replaces its subframe count of 10 with 20.
  page.setTMDuplexMode(1);
  EXPECT_EQ(page.GetTMSubframes(), 20);
  // The reference channel behaves differently: its count of 7, set first, survives the change of
  // duplex mode.
  page.setRMCSubframes(7);
  page.setRMCDuplexMode(1);
  EXPECT_EQ(page.GetRMCSubframes(), 7);
  page.setWaveformType(1);
  EXPECT_FALSE(page.TMPanelShown());
  EXPECT_TRUE(page.RMCPanelShown());
  EXPECT_TRUE(page.IsRMC());
  // Preset has to undo both the waveform type and the bandwidth changed above, which is why the
  // panel and the bandwidth text are checked again.
  page.Preset();
  EXPECT_TRUE(page.TMPanelShown());
  EXPECT_EQ(page.GetTMBWString(), "1.4MHz");
}

// The page's first rows and either panel below them share one field column.
TEST_F(ExternalPages, LTEPanelsLineUpWithThePageRows) {
  ModeViewLTE page;
  page.show();
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    page.setWaveformType(type);
    // Lets the layout settle after the panels were swapped; positions read before that could still
    // be the old ones.
    QApplication::processEvents();
    std::set<int> fieldStarts;
    for (QWidget* w : page.findChildren<QWidget*>()) {
      // The fields of the panel that is not shown are left out, as their positions mean nothing on
      // screen.
      if (!w->isVisible() || (!qobject_cast<QComboBox*>(w) && !qobject_cast<QLineEdit*>(w))) continue;
      if (qobject_cast<QComboBox*>(w->parentWidget())) continue;  // a combo box's own editor
      // Fields sit in different parent widgets, so each left edge is converted to page coordinates
      // before being compared. Equal edges collapse into one entry of the set.
      fieldStarts.insert(w->mapTo(&page, QPoint(0, 0)).x());
    }
    // Exactly one entry means that fields were found and that they all start at the same x.
    EXPECT_EQ(fieldStarts.size(), 1u);
  }
}

TEST_F(ExternalPages, LTEPresetKeysRoundTripAndDuplexOrder) {
  QTemporaryDir dir;
  ModeViewLTE a;
  a.setTriggerMode(TriggerSingle);
  a.setIdleInterval(0.004);
  a.setWaveformType(1);
  a.setTestModel(6);
  a.setTMBW(3);
  a.setTMCellID(7);
  a.setTMDuplexMode(1);
  // Set after the duplex mode, which would otherwise overwrite it with 20. 5 also differs from
  // both defaults, 10 and 20, so a value lost on loading shows up.
  a.setTMSubframeCount(5);
  a.setTMWindowingLength(12);
  a.setRMCRC(4);
  a.setRMCCellID(8);
  a.setRMCDuplexMode(1);
  a.setRMCSubframes(44);
  a.setRMCWindowLength(99);
  a.setRMCDataSource(kLTECustomData);
  a.setCustomBitString("0a1");
  const QString path = dir.filePath("lte.ini");
  {
    QSettings s(path, QSettings::IniFormat);
    a.SavePreset(s);
    s.beginGroup("LTE");
    // childKeys lists direct keys only, so the TM and RMC-DL subgroups do not appear here and are
    // opened one after the other below.
    EXPECT_EQ(s.childKeys(), (QStringList{"IdleInterval", "TriggerMode", "Ver", "WaveformType"}));
    EXPECT_EQ(s.value("Ver").toInt(), 1);
    // The model and the duplex mode are stored as text, not as list positions: item 6 is written
    // as "3.1a". Reordering the list therefore does not change what a saved file means.
    EXPECT_EQ(s.value("TM/ModelName").toString(), "3.1a");
    EXPECT_EQ(s.value("TM/DuplexMode").toString(), "TDD");
    s.beginGroup("TM");
    EXPECT_EQ(s.childKeys(), (QStringList{"Bandwidth", "CellID", "DuplexMode", "ModelName", "Subframes", "WindowLen"}));
    // Without closing TM first, the next group would be looked up as LTE/TM/RMC-DL.
    s.endGroup();
    s.beginGroup("RMC-DL");
    EXPECT_EQ(s.childKeys(), (QStringList{"CellID", "CustomData", "Data", "DuplexMode", "ReferenceChannel", "Subframes",
                                          "WindowLen"}));
  }
  ModeViewLTE b;
  {
    QSettings s(path, QSettings::IniFormat);
    b.LoadPreset(s);
  }
  const LTESettings x = a.Settings(), y = b.Settings();
  EXPECT_EQ(y.triggerMode, x.triggerMode);
  EXPECT_EQ(y.idleInterval, x.idleInterval);
  EXPECT_EQ(y.waveformType, 1);
  EXPECT_EQ(y.tmModel, 6);
  EXPECT_EQ(y.tmBandwidth, 3);
  EXPECT_EQ(y.tmCellId, 7);
  EXPECT_EQ(y.tmDuplex, LTETDD);
  EXPECT_EQ(y.tmSubframes, 5);  // read after the duplex change reset it
  EXPECT_EQ(y.tmWindow, 12);
  EXPECT_EQ(y.rmcChannel, 4);
  EXPECT_EQ(y.rmcCellId, 8);
  EXPECT_EQ(y.rmcDuplex, LTETDD);
  EXPECT_EQ(y.rmcSubframes, 44);
  EXPECT_EQ(y.rmcWindow, 99);
  EXPECT_EQ(y.rmcDataSource, kLTECustomData);
  EXPECT_EQ(y.customBits, "0a1");
  // The text "0a1" is stored as typed, while the bits made from it turn the letter into a 1.
  EXPECT_EQ(b.GetRMCData(), (std::vector<std::uint8_t>{0, 1, 1}));
  EXPECT_TRUE(b.RMCPanelShown());
  // Unknown names and non-finite numbers keep the settings.
  {
    QSettings s(dir.filePath("bad.ini"), QSettings::IniFormat);
    s.setValue("LTE/IdleInterval", "inf");
    s.setValue("LTE/TM/ModelName", "9.9");
    s.setValue("LTE/TM/DuplexMode", "XDD");
    // 21 matches no data source, so the built-in choice 7 remains.
    s.setValue("LTE/RMC-DL/Data", 21);
    ModeViewLTE c;
    c.LoadPreset(s);
    EXPECT_EQ(c.GetIdleInterval(), 0.0);
    EXPECT_EQ(c.GetTMNameString(), "1.1");
    EXPECT_EQ(c.GetTMDuplexModeString(), "FDD");
    EXPECT_EQ(c.GetRMCDataSource(), 7);
  }
}

// ---- NR placeholder ----------------------------------------------------------------------

TEST_F(ExternalPages, NRPlaceholderHoldsNothingAndSendsNothing) {
  ModeViewNR page;
  EXPECT_EQ(page.Name(), "NR");
  EXPECT_EQ(page.Mode(), PXG_MODE_NR);
  EXPECT_EQ(page.GetDeviceSampleRate(), 10e6);
  // An unusual start value shows that GetWaveform leaves its output argument untouched when it
  // returns no samples.
  double power = -3.5;
  EXPECT_TRUE(page.GetWaveform(power).empty());
  EXPECT_EQ(power, -3.5);
  QTemporaryDir dir;
  {
    QSettings s(dir.filePath("nr.ini"), QSettings::IniFormat);
    // A foreign key makes both kinds of damage visible: a page that writes keys of its own and one
    // that clears what is there.
    s.setValue("Other/Key", 1);
    page.SavePreset(s);
    page.LoadPreset(s);
    EXPECT_EQ(s.group(), QString());  // the group was closed again
    EXPECT_EQ(s.allKeys(), QStringList{"Other/Key"});
  }
  LoopRig rig;
  // No stop condition is passed, so the loop has to come to its end by itself.
  ASSERT_TRUE(rig.Run(page.MakeTransmitLoop(), {}));
  EXPECT_TRUE(rig.device.Calls().empty());
}

// ---- loops -------------------------------------------------------------------------------

// The binding makes nothing: no set-up, no samples, the run ends by itself
// and reports once why nothing went out; also with the channel filter on.
TEST_F(ExternalPages, LoopsOverTheBindingSendNothing) {
  ModeViewWLANHE he;
  ModeViewLTE lte;
  ModeViewLTE rmc;
  rmc.setWaveformType(1);
  for (const ModeWidget* page : {static_cast<const ModeWidget*>(&he), static_cast<const ModeWidget*>(&lte),
                                 static_cast<const ModeWidget*>(&rmc)}) {
    SCOPED_TRACE(page->Name().toStdString());
    for (bool filter : {false, true}) {
      // A new rig for each combination, so the call log and the list of refusals start empty and
      // the count of one below refers to this run.
      LoopRig rig;
      rig.snapshot.impairments.channelFilterEnabled = filter;
      ASSERT_TRUE(rig.Run(page->MakeTransmitLoop(), {}));
      EXPECT_TRUE(rig.device.Calls().empty());
      EXPECT_EQ(rig.device.AcceptedSamples(), 0);
      // The list of refusals is read under the mutex that belongs to the event record.
      std::lock_guard<std::mutex> lock(rig.events.mutex);
      ASSERT_EQ(rig.events.refusals.size(), 1u);
      EXPECT_TRUE(rig.events.refusals.front().contains("64-bit Windows only"))
          << rig.events.refusals.front().toStdString();
    }
  }
}

// With a scripted generator: the device level is the run's level minus the
// waveform's average power, the rate the device's, the idle gap's zeros
// between markers, and the noise (20 dB SNR) set against that power: in the
// gap it lies at power - 20 dB.
TEST_F(ExternalPages, LoopsOverAScriptedGeneratorPlayAtTheAveragePower) {
  auto library = std::make_shared<ScriptedWaveformLibrary>();
  std::vector<c32> wave(4000, c32(0, 0));
  // Average power -8 dB once scaled to a peak of 1.
  const int ones = static_cast<int>(std::lround(4000 * std::pow(10.0, -0.8)));
  // The step of about 6.3 places keeps the 634 positions distinct, and |0.6 - 0.8i| = 1 gives each
  // a power of exactly one and the waveform a peak of 1.
  for (int k = 0; k < ones; ++k) wave[static_cast<std::size_t>(k * 4000 / ones)] = c32(0.6f, -0.8f);
  // Recomputed from the rounded count: about -7.9997 dB instead of -8, a difference larger than
  // the 1e-4 allowed on the level below.
  const double power = 10.0 * std::log10(static_cast<double>(ones) / 4000.0);
  library->SetResult(wave, 7.68e6);

  struct Case {
    const char* what;
    std::function<std::unique_ptr<ModeWidget>()> make;
    double rate;
    // The idle interval times the device rate: 0.0011 x 22e6 = 24200, 0.002 x 30.72e6 = 61440 and
    // 0.003 x 7.68e6 = 23040. The last case is the one that runs at the rate the scripted
    // generator reports.
    long long zeros;
  };
  const Case cases[] = {
      {"802.11ax, 1.1 ms at 20 MHz",
       [&] {
         auto p = std::make_unique<ModeViewWLANHE>();
         p->SetWaveformLibrary(library);
         p->setIdleInterval(0.0011);
         return std::unique_ptr<ModeWidget>(std::move(p));
       },
       22e6, 24200},
      {"LTE test model, 20 MHz, 2 ms",
       [&] {
         auto p = std::make_unique<ModeViewLTE>();
         p->SetWaveformLibrary(library);
         p->setTMBW(5);
         p->setIdleInterval(0.002);
         return std::unique_ptr<ModeWidget>(std::move(p));
       },
       30.72e6, 61440},
      {"LTE reference channel, the generator's rate",
       [&] {
         auto p = std::make_unique<ModeViewLTE>();
         p->SetWaveformLibrary(library);
         p->setWaveformType(1);
         p->setIdleInterval(0.003);
         return std::unique_ptr<ModeWidget>(std::move(p));
       },
       7.68e6, 23040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ModeWidget> page = c.make();
    const long long length = 4000 + c.zeros;
    LoopRig rig;
    rig.snapshot.level = 0.0;
    rig.snapshot.impairments.awgnEnabled = true;
    rig.snapshot.impairments.awgnSnrDb = 20.0;
    rig.snapshot.impairments.awgnBandwidth = 5e6;
    // Two markers are enough to measure a period and to have a complete waveform and gap recorded.
    ASSERT_TRUE(rig.Run(page->MakeTransmitLoop(), [&](const DeviceCall&) { return rig.device.Markers().size() >= 2; },
                        300000));
    EXPECT_EQ(LastArg(rig, "pxgSetSampleRate"), c.rate);
    EXPECT_NEAR(LastArg(rig, "pxgSetLevel"), -power, 1e-4);  // 8 dBm for the -8 dB waveform
    const std::vector<long long> markers = rig.device.Markers();
    ASSERT_GE(markers.size(), 2u);
    // Compared modulo the period, so a distance of several whole repetitions is accepted too.
    EXPECT_EQ((markers[1] - markers[0]) % length, 0);
    const std::vector<c32> x = rig.device.Samples();
    ASSERT_GE(x.size(), static_cast<std::size_t>(length));
    // The gap of the first repetition starts right after the 4000 waveform samples and holds
    // nothing but noise, expected near -8 - 20 = -28 dB.
    EXPECT_NEAR(MeanPowerDb(x, 4000, static_cast<std::size_t>(c.zeros)), power - 20.0, 0.3);
  }
}

// Does not use the fixture, so it creates the application itself. Each page is drawn in both
// styles, and saving fails the test if no image file results.
TEST(ExternalPagesGallery, LightAndDark) {
  TestApp();
  for (bool dark : {false, true}) {
    ApplyGalleryStyle(dark);
    std::vector<std::pair<const char*, std::unique_ptr<ModeWidget>>> pages;
    pages.emplace_back("wlan-he", std::make_unique<ModeViewWLANHE>());
    pages.emplace_back("lte-test-model", std::make_unique<ModeViewLTE>());
    auto rmc = std::make_unique<ModeViewLTE>();
    rmc->setWaveformType(1);
    pages.emplace_back("lte-rmc", std::move(rmc));
    pages.emplace_back("nr", std::make_unique<ModeViewNR>());
    for (auto& [file, page] : pages) {
      page->EnableButton()->setChecked(true);
      page->resize(560, page->sizeHint().height());
      page->show();
      // Showing a widget only queues layout and paint work; it is processed here so that the grab
      // gets the finished page.
      QApplication::processEvents();
      const QString path = ScreenshotDir("wireless") + file + "-" + (dark ? "dark" : "light") + ".png";
      EXPECT_TRUE(page->grab().save(path)) << path.toStdString();
      EXPECT_GT(QFileInfo(path).size(), 0);
    }
  }
  // The loop ends in the dark style, and the application is shared with tests that run later, so
  // the light one is put back.
  ApplyGalleryStyle(false, true);
}

}  // namespace external_pages_test
