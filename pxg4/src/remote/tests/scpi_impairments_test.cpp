// One path for the impairment commands: a remote set command leaves the
// panel exactly as the form's control does with the same value, and the
// panel signals the change once (the controller restarts the output once).

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "digital/impairment_editor.h"
#include "remote/scpi_handler.h"
#include "remote/tests/remote_test_support.h"

namespace {

using remotetest::FakeController;
using remotetest::TakeErrors;

// Every setting the remote rows reach, as one comparable text.
QString Record(const ImpairmentWidget& p) {
  const ImpairmentSettings s = p.Settings();
  QStringList out;
  // Seventeen significant digits bring a double back exactly, so two texts match only if the
  // settings hold the same values, not merely close ones. The channel filter enters by its size
  // alone; tap values are looked at in ChannelDataSignalsNothing.
  out << QString::number(s.levelOffset, 'g', 17) << QString::number(s.userFlatnessEnabled)
      << QString::number(s.timebaseOffsetPpm, 'g', 17) << QString::number(s.frequencyOffset, 'g', 17)
      << QString::number(s.invertSpectrum) << QString::number(s.lowSpurMode) << QString::number(s.iOffset)
      << QString::number(s.qOffset) << QString::number(s.phaseImbalanceDeg, 'g', 17)
      << QString::number(s.amplImbalanceDb, 'g', 17) << QString::number(s.sampleRateErrorPpm, 'g', 17)
      << QString::number(s.awgnEnabled) << QString::number(s.awgnSnrDb, 'g', 17)
      << QString::number(s.awgnBandwidth, 'g', 17) << QString::number(s.channelFilterEnabled)
      << QString::number(s.phaseNoiseEnabled) << QString::number(s.channelFilter.size());
  return out.join(QLatin1Char(' '));
}

// One row: a command line without its newline, which the loop adds, and the same change made
// through the panel's own setter.
struct Case {
  const char* command;
  std::function<void(ImpairmentWidget&)> gui;
};

TEST(ScpiImpairments, SetCommandsTakeTheFormsPath) {
  using W = ImpairmentWidget;
  // A unit in the command becomes a plain number for the setter: 12.5kHz stands against 12.5e3,
  // 20MHz against 20e6. Values such as 250 or -200 go to both sides as they are, so whatever limit
  // the panel applies has to show alike.
  const Case cases[] = {
      {":OUTP:IMP:LEV:OFFS -7.5", [](W& w) { w.setLevelOffset(-7.5); }},
      {":OUTP:IMP:LEV:OFFS 250", [](W& w) { w.setLevelOffset(250); }},
      {":OUTP:IMP:FLAT ON", [](W& w) { w.setUserFlatnessEnabled(true); }},
      {":OUTP:IMP:FREQ:OFFS 12.5kHz", [](W& w) { w.setFrequencyOffset(12.5e3); }},
      {":OUTP:IMP:FREQ:INV 1", [](W& w) { w.setInvertSpectrum(true); }},
      {":OUTP:IMP:LSP OFF", [](W& w) { w.setLowSpurMode(false); }},
      {":OUTP:IMP:IOFF -300", [](W& w) { w.setIOffset(-300); }},
      {":OUTP:IMP:QOFF 4000", [](W& w) { w.setQOffset(4000); }},
      {":OUTP:IMP:IMBA:AMPL 1.25", [](W& w) { w.setIQAmplImbalance(1.25); }},
      {":OUTP:IMP:IMBA:PHAS -200", [](W& w) { w.setIQPhaseImbalance(-200); }},
      {":OUTP:IMP:SRAT:MULT 3.5", [](W& w) { w.setSampleRateError(3.5); }},
      {":OUTP:IMP:AWGN ON", [](W& w) { w.setAWGNEnabled(true); }},
      {":OUTP:IMP:AWGN:SNR 33", [](W& w) { w.setAWGNSNR(33); }},
      {":OUTP:IMP:AWGN:IBW 20MHz", [](W& w) { w.setAWGNBW(20e6); }},
      {":OUTP:IMP:AWGN:IBW 100MHz", [](W& w) { w.setAWGNBW(100e6); }},
      {":OUTP:IMP:CHAN ON", [](W& w) { w.setChannelFilterEnabled(true); }},
      {":OUTP:IMP:PNOI ON", [](W& w) { w.setPhaseNoiseEnabled(true); }},
  };
  for (const Case& c : cases) {
    // The error log is reached through static calls and outlives a case, so records left by an
    // earlier row must go first or the check at the end of this pass would see them.
    TakeErrors();
    FakeController remote;
    Scpi scpi;
    // The callback holds `remote` by reference, so the controller is declared first and outlives
    // the parser.
    scpi.SetCallbackFunction([&remote](Scpi* s) { HandleScpiCommand(*s, remote); });
    scpi.SetOutput([](const QByteArray&) {});
    QSignalSpy remoteSpy(remote.panel.get(), &ImpairmentWidget::impairmentsChanged);
    scpi.SubmitInput(QByteArray(c.command) + '\n');

    ImpairmentWidget gui;
    QSignalSpy guiSpy(&gui, &ImpairmentWidget::impairmentsChanged);
    c.gui(gui);

    // Guards against an empty comparison: with a value equal to the default, both panels would
    // match even if the command were ignored.
    EXPECT_NE(Record(gui), Record(ImpairmentWidget())) << c.command << ": the case changes nothing";
    EXPECT_EQ(Record(*remote.panel), Record(gui)) << c.command;
    EXPECT_EQ(remoteSpy.count(), 1) << c.command;
    EXPECT_EQ(guiSpy.count(), 1) << c.command;
    EXPECT_TRUE(TakeErrors().isEmpty()) << c.command;
  }
}

// The taps are stored without a change signal: they reach the output with
// its next restart. A refused list neither signals nor replaces anything.
TEST(ScpiImpairments, ChannelDataSignalsNothing) {
  TakeErrors();
  FakeController remote;
  Scpi scpi;
  QByteArray replies;
  scpi.SetCallbackFunction([&remote](Scpi* s) { HandleScpiCommand(*s, remote); });
  scpi.SetOutput([&replies](const QByteArray& line) { replies += line; });
  QSignalSpy spy(remote.panel.get(), &ImpairmentWidget::impairmentsChanged);
  // Six numbers make three taps, real part before imaginary: (0.25, -0.5), (1, 0), (0.25, 0.5).
  scpi.SubmitInput(QByteArray(":OUTP:IMP:CHAN:DATA 0.25,-0.5,1,0,0.25,0.5\n"));
  EXPECT_EQ(spy.count(), 0);
  const DSP::Vec<c32> taps = remote.panel->GetChannelFilter();
  // Fatal, because the reads below need three elements. Quarters and halves are exact in a float,
  // so plain equality is enough.
  ASSERT_EQ(taps.Size(), 3);
  EXPECT_EQ(taps.ptr()[0], c32(0.25f, -0.5f));
  EXPECT_EQ(taps.ptr()[2], c32(0.25f, 0.5f));

  // 257 taps: one more than a run takes.
  QByteArray tooMany(":OUTP:IMP:CHAN:DATA 1,0");
  // "1,0" is the first tap and k = 1 to 256 adds 256 more.
  for (int k = 1; k < 257; ++k) tooMany += ",0,0";
  scpi.SubmitInput(tooMany + '\n');
  EXPECT_EQ(remote.panel->GetChannelFilter().Size(), 3);
  // Comparing the whole log also shows that the accepted list before it recorded nothing.
  EXPECT_EQ(TakeErrors(), QStringList{QStringLiteral("-2,Invalid parameter;Number of taps should be between 1 and 256.")});
  EXPECT_EQ(spy.count(), 0);
  EXPECT_TRUE(replies.isEmpty());
}

}  // namespace
