// One path for the mode pages' commands: a remote set command leaves the
// page's record exactly as the page's own setter does with the same value,
// and the page signals the change as often as it does for the control (so
// the controller restarts the output the same number of times).

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "digital/mode_digital_mod.h"
#include "modes/mode_am.h"
#include "modes/mode_arb.h"
#include "modes/mode_awgn.h"
#include "modes/mode_fm.h"
#include "modes/mode_multitone.h"
#include "modes/mode_pulse.h"
#include "modes/mode_ramp_sweep.h"
#include "modes/mode_step_sweep.h"
#include "modes/mode_streaming.h"
#include "remote/scpi_handler.h"
#include "wireless/wlan_pages.h"
#include "remote/tests/remote_test_support.h"

namespace {

using remotetest::FakeController;
using remotetest::TakeErrors;

// The page's whole record as it stores it, one "key=value" per setting.
QString PageRecord(const ModeWidget& page) {
  // The directory is declared before the settings object, so the file is closed before its folder
  // is removed. Values are read back through the same QSettings object that the page has just
  // written to.
  QTemporaryDir dir;
  QSettings file(dir.filePath(QStringLiteral("record.ini")), QSettings::IniFormat);
  page.SavePreset(file);
  QStringList out;
  for (const QString& key : file.allKeys()) out << key + QLatin1Char('=') + file.value(key).toString();
  // What the page keeps outside its stored settings.
  if (const auto* digital = qobject_cast<const ModeViewDigitalMod*>(&page)) {
    // Nine significant digits are enough to tell any two floats apart, so the points are compared
    // exactly and in order. Of the offsets only the number is recorded.
    const CustomIQMod mod = digital->GetCustomMod();
    out << QStringLiteral("constellation=%1/%2/%3").arg(mod.differential).arg(mod.offsets.size()).arg(mod.offsetQ);
    for (const c32& p : mod.points) out << QString::number(p.real(), 'g', 9) + QLatin1Char(',') + QString::number(p.imag(), 'g', 9);
  }
  if (const auto* arb = qobject_cast<const ModeViewArb*>(&page)) {
    const ArbState& st = arb->GetState();
    // The samples themselves are left out: two waveforms with the same name, length, offset and
    // count give the same text. A row that loads data therefore checks these figures, not the
    // contents.
    out << QStringLiteral("waveform=%1/%2/%3/%4/%5")
               .arg(st.loaded)
               .arg(st.name)
               .arg(st.length)
               .arg(arb->GetSampleOffset())
               .arg(arb->GetSampleCount());
  }
  if (const auto* wlan = qobject_cast<const WLANModePage*>(&page)) {
    const WLANPageSettings w = wlan->Settings();
    // These come from the page's live settings, so a field that SavePreset might leave out still
    // takes part in the comparison. The sample rate is a double and gets 17 digits to survive the
    // conversion unchanged.
    out << QStringLiteral("wlan=%1/%2/%3/%4/%5/%6/%7/%8")
               .arg(w.dataSeed)
               .arg(w.groupId)
               .arg(w.partialAid)
               .arg(w.guardInterval)
               .arg(w.mcs)
               .arg(w.bandwidth)
               .arg(w.coding)
               .arg(w.sampleRate, 0, 'g', 17);
  }
  if (const auto* stream = qobject_cast<const ModeViewStreaming*>(&page)) out << QStringLiteral("files=%1").arg(stream->FilesLoaded());
  return out.join(QLatin1Char(' '));
}

// One row of the tables below. `mode` picks the page, `command` goes to the remote side without
// its newline, and `gui` makes the same change on the other page. A row without `prepare` leaves
// an empty function, which ExpectOnePath tests for before calling.
struct PageCase {
  PXGMode mode;
  const char* command;
  std::function<void(ModeWidget&)> gui;
  // Run on both pages first (a waveform to work on).
  std::function<void(ModeWidget&)> prepare = {};
};

// Turns a call on a concrete page into one that takes the base class, so that rows for different
// pages fit one table. The page class has to be written out, as in On<AM>, because it cannot be
// deduced from a lambda. It must also be the class that the row's mode yields, since the result of
// the cast is used directly.
template <typename Page>
std::function<void(ModeWidget&)> On(std::function<void(Page&)> call) {
  return [call](ModeWidget& w) { call(*qobject_cast<Page*>(&w)); };
}

// Runs every case on fresh pages: the remote command on one, the page's
// setter on another of the same mode.
void ExpectOnePath(const std::vector<PageCase>& cases) {
  for (const PageCase& c : cases) {
    TakeErrors();
    // Both pages come from a controller of the same kind, so they are made and preset the same way
    // and start out equal. New controllers for each row keep one row's settings out of the next.
    FakeController remote;
    FakeController local;
    ModeWidget* remotePage = remote.Page(c.mode);
    ModeWidget* guiPage = local.Page(c.mode);
    // A fatal failure returns from this function only: the remaining rows of the table are
    // skipped, while the calling test carries on.
    ASSERT_NE(remotePage, nullptr) << c.command;
    // Preparation comes before the starting record and before either spy is attached, so neither
    // its changes nor its signals are taken for the effect of the row.
    if (c.prepare) {
      c.prepare(*remotePage);
      c.prepare(*guiPage);
    }
    // The starting point is the state after preparation, not necessarily the preset one. Loading a
    // waveform first, for instance, cannot by itself satisfy the check that the row changes
    // something.
    const QString factory = PageRecord(*guiPage);
    Scpi scpi;
    scpi.SetCallbackFunction([&remote](Scpi* s) { HandleScpiCommand(*s, remote); });
    scpi.SetOutput([](const QByteArray&) {});
    QSignalSpy remoteSpy(remotePage, &ModeWidget::updated);
    // No mode is selected beforehand, so the command is submitted without a SetMode call from the
    // test.
    scpi.SubmitInput(QByteArray(c.command) + '\n');
    // Both sides write to the same log. It has to be emptied here, before the setter runs, or the
    // second TakeErrors would return the records of both.
    const QStringList remoteErrors = TakeErrors();

    QSignalSpy guiSpy(guiPage, &ModeWidget::updated);
    c.gui(*guiPage);
    // What the page itself records (a clamp it reports) is recorded alike.
    EXPECT_EQ(remoteErrors, TakeErrors()) << c.command;

    // A row must move the page away from its starting record; otherwise two untouched pages would
    // compare equal and the row would prove nothing.
    EXPECT_NE(PageRecord(*guiPage), factory) << c.command << ": the case changes nothing";
    EXPECT_EQ(PageRecord(*remotePage), PageRecord(*guiPage)) << c.command;
    // At least one signal is required, but the number is left to the page: a setter may signal
    // more than once, and the command then has to do so as often. A setting that changes silently
    // cannot be a row here.
    EXPECT_GE(guiSpy.count(), 1) << c.command;
    EXPECT_EQ(remoteSpy.count(), guiSpy.count()) << c.command;
  }
}

TEST(ScpiPages, AnalogSetCommandsTakeThePagesPath) {
  using AM = ModeViewAM;
  using FM = ModeViewFM;
  using Pulse = ModeViewPulse;
  using Tones = ModeViewMultitone;
  using Step = ModeViewStepSweep;
  using Ramp = ModeViewRampSweep;
  using Noise = ModeViewAWGN;
  // Suffixed values are paired with the same quantity in base units: 2.5kHz with 2500, 500us with
  // 500e-6, 7GHz with 7e9. Keywords are paired with the enumerator the setter takes, such as TRI
  // with ModShapeTriangle. The RAMP rows have no leading colon, unlike the others, so that
  // spelling is exercised too.
  ExpectOnePath({
      {PXG_MODE_AM, ":AM:FREQ 2.5kHz", On<AM>([](AM& p) { p.setRate(2500); })},
      {PXG_MODE_AM, ":AM:FREQ 20MHz", On<AM>([](AM& p) { p.setRate(20e6); })},
      {PXG_MODE_AM, ":AM:SHAP TRI", On<AM>([](AM& p) { p.setShape(ModShapeTriangle); })},
      {PXG_MODE_AM, ":AM:DEPT 150", On<AM>([](AM& p) { p.setDepth(150); })},
      {PXG_MODE_FM, ":FM:FREQ 5MHz", On<FM>([](FM& p) { p.setRate(5e6); })},
      {PXG_MODE_FM, ":FM:DEV 12kHz", On<FM>([](FM& p) { p.setDeviation(12e3); })},
      {PXG_MODE_FM, ":FM:SHAP SQU", On<FM>([](FM& p) { p.setShape(ModShapeSquare); })},
      {PXG_MODE_PULSE, ":PULM:INT:PWID 2ms", On<Pulse>([](Pulse& p) { p.setPulseWidth(2e-3); })},
      {PXG_MODE_PULSE, ":PULM:INT:PER 500us", On<Pulse>([](Pulse& p) { p.setPulsePeriod(500e-6); })},
      {PXG_MODE_MULTITONE, ":MTON:PHAS RAND", On<Tones>([](Tones& p) { p.setPhase(MultiTonePhaseRandom); })},
      {PXG_MODE_MULTITONE, ":MTON:PHAS:SEED 77", On<Tones>([](Tones& p) { p.setPhaseSeed(77); })},
      {PXG_MODE_MULTITONE, ":MTON:NTON 100", On<Tones>([](Tones& p) { p.setToneCount(100); })},
      {PXG_MODE_MULTITONE, ":MTON:FSP 30MHz", On<Tones>([](Tones& p) { p.setFreqSpacing(30e6); })},
      {PXG_MODE_MULTITONE, ":MTON:FNOT 1.5MHz", On<Tones>([](Tones& p) { p.setNotchWidth(1.5e6); })},
      {PXG_MODE_STEP_SWEEP, ":STEP:TYPE FREQAMPL", On<Step>([](Step& p) { p.setSweepType(StepSweepFreqAndAmpl); })},
      {PXG_MODE_STEP_SWEEP, ":STEP:FREQ:STAR 100MHz", On<Step>([](Step& p) { p.setStartFreq(100e6); })},
      {PXG_MODE_STEP_SWEEP, ":STEP:FREQ:STOP 7GHz", On<Step>([](Step& p) { p.setStopFreq(7e9); })},
      {PXG_MODE_STEP_SWEEP, ":STEP:POIN 1", On<Step>([](Step& p) { p.setPoints(1); })},
      {PXG_MODE_STEP_SWEEP, ":STEP:AMPL:STAR -30.5", On<Step>([](Step& p) { p.setStartAmpl(-30.5); })},
      {PXG_MODE_STEP_SWEEP, ":STEP:AMPL:STOP 5", On<Step>([](Step& p) { p.setStopAmpl(5); })},
      {PXG_MODE_STEP_SWEEP, ":STEP:DWEL 20us", On<Step>([](Step& p) { p.setDwellTime(20e-6); })},
      {PXG_MODE_RAMP_SWEEP, "RAMP:FREQ:SPAN 5MHz", On<Ramp>([](Ramp& p) { p.setSpan(5e6); })},
      {PXG_MODE_RAMP_SWEEP, "RAMP:SWE:TIME 2ms", On<Ramp>([](Ramp& p) { p.setSweepTime(2e-3); })},
      {PXG_MODE_RAMP_SWEEP, "RAMP:SWE:PER 5ms", On<Ramp>([](Ramp& p) { p.setSweepPeriod(5e-3); })},
      {PXG_MODE_AWGN, ":RAD:AWGN:BWID 1MHz", On<Noise>([](Noise& p) { p.setBandwidth(1e6); })},
      {PXG_MODE_AWGN, ":RAD:AWGN:LEN 20ms", On<Noise>([](Noise& p) { p.setLength(20e-3); })},
      {PXG_MODE_AWGN, ":RAD:AWGN:SEED -5", On<Noise>([](Noise& p) { p.setSeed(-5); })},
  });
}

TEST(ScpiPages, DigitalSetCommandsTakeThePagesPath) {
  using D = ModeViewDigitalMod;
  CustomIQMod square;
  // The same four points as in the MOD:CUST row, whose eight numbers are read as pairs: 1,0 then
  // 0,1 then -1,0 then 0,-0.5. The last has a different magnitude from the rest. The other fields
  // keep their defaults, and as PageRecord includes them, the command has to leave them so too.
  square.points = {c32(1, 0), c32(0, 1), c32(-1, 0), c32(0, -0.5f)};
  // PN9 is passed to setData as the number 9. The bit string command has no row here: it may
  // rightly send no signal, which ExpectOnePath would reject, so
  // DigitalBitSequenceSignalsLikeTheEditor covers it.
  ExpectOnePath({
      {PXG_MODE_DIGITAL_MOD, ":RAD:CUST:IDLE 250us", On<D>([](D& p) { p.setIdleInterval(250e-6); })},
      {PXG_MODE_DIGITAL_MOD, ":RAD:CUST:SRAT 20MHz", On<D>([](D& p) { p.setSymbolRate(20e6); })},
      {PXG_MODE_DIGITAL_MOD, ":RAD:CUST:MOD QAM64", On<D>([](D& p) { p.setModulationType(DigitalModQAM64); })},
      {PXG_MODE_DIGITAL_MOD, ":RAD:CUST:MOD:CUST 1,0,0,1,-1,0,0,-0.5",
       On<D>([square](D& p) { p.setCustomMod(square); })},
      {PXG_MODE_DIGITAL_MOD, ":RAD:CUST:FILT GAUS", On<D>([](D& p) { p.setFilterType(FilterTypeGaussian); })},
      {PXG_MODE_DIGITAL_MOD, ":RAD:CUST:FILT:ALPH 1.5", On<D>([](D& p) { p.setFilterAlpha(1.5); })},
      {PXG_MODE_DIGITAL_MOD, ":RAD:CUST:FILT:LEN 12", On<D>([](D& p) { p.setFilterLength(12); })},
      {PXG_MODE_DIGITAL_MOD, ":RAD:CUST:DATA PN9", On<D>([](D& p) { p.setData(9); })},
      {PXG_MODE_DIGITAL_MOD, ":RAD:CUST:DATA:SEED -42", On<D>([](D& p) { p.setSequenceSeed(-42); })},
      {PXG_MODE_DIGITAL_MOD, ":RAD:CUST:MOD:FSK:DEV 25kHz", On<D>([](D& p) { p.setFskDeviation(25e3); })},
      {PXG_MODE_DIGITAL_MOD, ":RAD:CUST:OVER 16", On<D>([](D& p) { p.setOversample(16); })},
  });
}

TEST(ScpiPages, ArbAndStreamingSetCommandsTakeThePagesPath) {
  using A = ModeViewArb;
  using S = ModeViewStreaming;
  // Preparation for the rows that need a waveform: 1000 equal samples, so that an offset of 250 or
  // a count of 10 lies within it and a period of 4000 is longer than it.
  const auto loaded = On<A>([](A& p) { p.LoadIQ(std::vector<c32>(1000, c32(0.5f, -0.5f))); });
  // What "1,0,0,1" means as I/Q pairs: two samples, (1, 0) and (0, 1).
  const std::vector<c32> two = {c32(1, 0), c32(0, 1)};
  ExpectOnePath({
      {PXG_MODE_ARB, ":RAD:ARB:SRAT 100MHz", On<A>([](A& p) { p.setSampleRate(100e6); })},
      {PXG_MODE_ARB, ":RAD:ARB:SRAT 2.5MHz", On<A>([](A& p) { p.setSampleRate(2.5e6); })},
      {PXG_MODE_ARB, ":RAD:ARB:IQ:SCAL:AUTO OFF", On<A>([](A& p) { p.setAutoScaling(false); })},
      {PXG_MODE_ARB, ":RAD:ARB:IQ:SCAL 2e6", On<A>([](A& p) { p.setReferenceScale(2e6); })},
      {PXG_MODE_ARB, ":RAD:ARB:IQ:SCAL:AVER OFF", On<A>([](A& p) { p.setOutputSignalAverage(false); })},
      {PXG_MODE_ARB, ":RAD:ARB:SAMP:PER 1", On<A>([](A& p) { p.setPeriod(1); }),
       [loaded](ModeWidget& w) {
         // The waveform goes in first, so the period is set with its 1000 samples in place. The
         // starting record then holds a period of 4000, and the row shows a change to whatever the
         // page makes of a request for 1.
         loaded(w);
         qobject_cast<A*>(&w)->setPeriod(4000);
       }},
      {PXG_MODE_ARB, ":RAD:ARB:SAMP:PER 4000", On<A>([](A& p) { p.setPeriod(4000); }), loaded},
      {PXG_MODE_ARB, ":RAD:ARB:SAMP:OFFS 250", On<A>([](A& p) { p.setSampleOffset(250); }), loaded},
      {PXG_MODE_ARB, ":RAD:ARB:SAMP:COUN 10", On<A>([](A& p) { p.setSamplesToUse(10); }), loaded},
      {PXG_MODE_ARB, ":RAD:ARB:WAV:LOAD:IQ:ASCII 1,0,0,1", On<A>([two](A& p) { p.LoadIQ(two); })},
      {PXG_MODE_ARB, ":RAD:ARB:WAV:UNLOAD", On<A>([](A& p) { p.UnloadWaveform(); }), loaded},
      {PXG_MODE_STREAMING, ":STREAM:SRAT 1MHz", On<S>([](S& p) { p.setSampleRate(1e6); })},
      {PXG_MODE_STREAMING, ":STREAM:IQ:SCAL 1e8", On<S>([](S& p) { p.setIQScale(1e8); })},
  });
}

TEST(ScpiPages, TriggerTypesTakeThePagesPath) {
  // The setters differ in name and argument, some taking TriggerSingle and others 1, while the
  // remote keyword is SING throughout. Since a row has to change the record, it also relies on the
  // page not starting with the single trigger.
  ExpectOnePath({
      {PXG_MODE_PULSE, ":PULM:TRIG:TYPE SING", On<ModeViewPulse>([](ModeViewPulse& p) { p.setTriggerType(1); })},
      {PXG_MODE_STEP_SWEEP, ":STEP:TRIG:TYPE SING",
       On<ModeViewStepSweep>([](ModeViewStepSweep& p) { p.setTriggerType(TriggerSingle); })},
      {PXG_MODE_RAMP_SWEEP, ":RAMP:TRIG:TYPE SING",
       On<ModeViewRampSweep>([](ModeViewRampSweep& p) { p.setTriggerType(TriggerSingle); })},
      {PXG_MODE_DIGITAL_MOD, ":RAD:CUST:TRIG:TYPE SING",
       On<ModeViewDigitalMod>([](ModeViewDigitalMod& p) { p.setTriggerMode(1); })},
      {PXG_MODE_ARB, ":RAD:ARB:TRIG:TYPE SING", On<ModeViewArb>([](ModeViewArb& p) { p.setTriggerType(1); })},
  });
}

TEST(ScpiPages, WlanSetCommandsTakeThePagesPath) {
  using L = WLANModePage;
  // Some keywords map to an index: BWID 40M to bandwidth 1, COD BCC to 0 and LDPC to 1. The LDPC
  // row first sets coding 0, because BCC passing without preparation means the page does not start
  // there, and LDPC might then find nothing to change. GI 7 likewise starts from index 0, so that
  // the value the page settles on can be seen as a change. The DATA:SEQ rows choose no data source
  // first, yet must signal at least once, unlike the digital modulation page.
  ExpectOnePath({
      {PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:TRIG:TYPE SING", On<L>([](L& p) { p.setTriggerMode(1); })},
      {PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:IDLE 20ms", On<L>([](L& p) { p.setIdleInterval(20e-3); })},
      {PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:MCS 3", On<L>([](L& p) { p.setMCS(3); })},
      {PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:SRAT 10MHz", On<L>([](L& p) { p.setSampleRate(10e6); })},
      {PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:INTER OFF", On<L>([](L& p) { p.setInterleaved(false); })},
      {PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:SCRAM OFF", On<L>([](L& p) { p.setScrambled(false); })},
      {PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:SCRAM:INIT 17", On<L>([](L& p) { p.setScramblerInit(17); })},
      {PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:WIN:LEN 4", On<L>([](L& p) { p.setWindowLength(4); })},
      {PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:DATA PN9", On<L>([](L& p) { p.setData(9); })},
      {PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:DATA:SEED 5", On<L>([](L& p) { p.setDataSeed(5); })},
      {PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:DATA:LEN 100", On<L>([](L& p) { p.setDataLength(100); })},
      {PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:DATA:SEQ 0110", On<L>([](L& p) { p.setCustomBitString(QStringLiteral("0110")); })},
      {PXG_MODE_WLAN_HT, ":RAD:WLAN:HT:GI SHORT", On<L>([](L& p) { p.setGI(GUARD_INTERVAL_SHORT); })},
      {PXG_MODE_WLAN_HT, ":RAD:WLAN:HT:MCS 2", On<L>([](L& p) { p.setMCS(2); })},
      {PXG_MODE_WLAN_VHT, ":RAD:WLAN:VHT:GID 12", On<L>([](L& p) { p.setGroupID(12); })},
      {PXG_MODE_WLAN_VHT, ":RAD:WLAN:VHT:PAID 5", On<L>([](L& p) { p.setPartialAid(5); })},
      // Every row of the 802.11ax page, clamps included.
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:TRIG:TYPE SING", On<L>([](L& p) { p.setTriggerMode(1); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:IDLE 20ms", On<L>([](L& p) { p.setIdleInterval(20e-3); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:BWID 40M", On<L>([](L& p) { p.setBandwidth(1); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:COD BCC", On<L>([](L& p) { p.setCoding(0); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:COD LDPC", On<L>([](L& p) { p.setCoding(1); }),
       On<L>([](L& p) { p.setCoding(0); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:MCS 9", On<L>([](L& p) { p.setMCS(9); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:GI 2", On<L>([](L& p) { p.setGIIndex(2); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:GI 7", On<L>([](L& p) { p.setGIIndex(7); }),
       On<L>([](L& p) { p.setGIIndex(0); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:SRAT 10MHz", On<L>([](L& p) { p.setSampleRate(10e6); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:SCRAM:INIT 17", On<L>([](L& p) { p.setScramblerInit(17); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:WIN:LEN 4", On<L>([](L& p) { p.setWindowLength(4); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:DATA PN9", On<L>([](L& p) { p.setData(9); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:DATA:SEED 5", On<L>([](L& p) { p.setDataSeed(5); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:DATA:LEN 100", On<L>([](L& p) { p.setDataLength(100); })},
      {PXG_MODE_WLAN_HE, ":RAD:WLAN:HE:DATA:SEQ 0110", On<L>([](L& p) { p.setCustomBitString(QStringLiteral("0110")); })},
  });
}

// The bit string reaches a running output the way the editor's does: a
// change signal while the bits are the data source, none otherwise.
TEST(ScpiPages, DigitalBitSequenceSignalsLikeTheEditor) {
  // The first pass keeps the page's preset data source, the second switches to the custom bits.
  // Only the signal count should differ between them.
  for (const bool custom : {false, true}) {
    TakeErrors();
    FakeController remote;
    auto* page = qobject_cast<ModeViewDigitalMod*>(remote.Page(PXG_MODE_DIGITAL_MOD));
    // Covers both a controller without such a page and a page of another class, as the cast gives
    // null in either case.
    ASSERT_NE(page, nullptr);
    // Done before the spy is attached, so a signal from changing the source is not counted with
    // that of the bit string.
    if (custom) page->setData(kBitSourceCustom);
    Scpi scpi;
    scpi.SetCallbackFunction([&remote](Scpi* s) { HandleScpiCommand(*s, remote); });
    QSignalSpy spy(page, &ModeWidget::updated);
    scpi.SubmitInput(QByteArray(":RAD:CUST:DATA:SEQ 0110111\n"));
    // The string is stored in both passes, so a missing signal does not mean the command was
    // ignored.
    EXPECT_EQ(page->GetDataSequence(), QStringLiteral("0110111"));
    EXPECT_EQ(spy.count(), custom ? 1 : 0);
    EXPECT_TRUE(TakeErrors().isEmpty());
  }
}

}  // namespace
