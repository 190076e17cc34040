// The parser beyond the transcripts: line length limit, input arriving
// while a line runs, a client leaving inside a command, replies that read
// back exactly (round trip through the set form, and Python's float()).

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "remote/scpi_handler.h"
#include "remote/tests/remote_test_support.h"

namespace {

using remotetest::FakeController;
using remotetest::TakeErrors;

// Drives the SCPI parser directly with byte strings, without a socket, and compares the reply
// lines, error records and controller actions that follow. AppParser joins a parser to the
// application's command handler and a fake controller: text goes in through SubmitInput, commands
// act on the controller, and finished lines collect in replies. Error records live outside the
// struct, so its constructor empties them and each test that checks them takes its own. The format
// and round-trip tests use a parser with an empty command table and submit values to it directly.
struct AppParser {
  AppParser() {
    // Both callbacks capture this, so an AppParser has to stay where it was built; a copy would
    // still call into the original.
    scpi.SetCallbackFunction([this](Scpi* s) { HandleScpiCommand(*s, controller); });
    scpi.SetOutput([this](const QByteArray& line) { replies << QString::fromUtf8(line); });
    controller.dialogVisible = true;
    TakeErrors();
  }
  FakeController controller;
  Scpi scpi;
  QStringList replies;
};

TEST(ScpiParser, OverlongLineIsDiscardedToItsLineFeedAndRecorded) {
  AppParser p;
  p.scpi.SetMaxLineLength(16);
  p.scpi.SubmitInput(QByteArray("FREQ 1;FREQ 2;FREQ 3;"));  // 21 bytes, no line feed yet
  // The limit applies before a line feed is seen: 21 bytes exceed 16, so the text is dropped at
  // once instead of being held.
  EXPECT_EQ(p.scpi.PendingBytes(), 0);
  // The first FREQ? is still the tail of the overlong line and is swallowed with its line feed.
  // Only the second is answered, and 1e+09 shows that none of the three settings ran.
  p.scpi.SubmitInput(QByteArray("FREQ?\nFREQ?\n"));
  EXPECT_EQ(p.replies, QStringList{QStringLiteral("1e+09\n")});
  const QStringList errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("-2,Invalid parameter;Input line longer than 16 bytes"))) << errors[0].toStdString();
  // Exactly at the limit is served.
  p.replies.clear();
  p.scpi.SubmitInput(QByteArray("FREQ 2e9;FREQ?\n"));  // 14 bytes
  p.scpi.SubmitInput(QByteArray("FREQ 3e9;:FREQ?\n"));  // 15 bytes
  // The line feed is not counted: 16 bytes of text plus the line feed still pass. The doubled
  // semicolon pads the line and causes neither a reply nor a record.
  p.scpi.SubmitInput(QByteArray("FREQ 4e9;;:FREQ?\n"));  // 16 bytes
  EXPECT_EQ(p.replies, (QStringList{QStringLiteral("2e+09\n"), QStringLiteral("3e+09\n"), QStringLiteral("4e+09\n")}));
  EXPECT_TRUE(TakeErrors().isEmpty());
}

// A record quotes at most a few hundred characters of what the client sent,
// however long its line.
TEST(ScpiParser, ARecordQuotingAMegabyteLineStoresAShortText) {
  AppParser p;
  const QByteArray header(1 << 20, 'x');
  p.scpi.SubmitInput(header + ";FREQ?\n");
  EXPECT_EQ(p.replies, QStringList{QStringLiteral("1e+09\n")});
  const QStringList errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0].toStdString(), "-4,Undefined header;" + std::string(100, 'x') + " ... (1048576 characters in all) ... " + std::string(100, 'x'));
}

TEST(ScpiParser, InputArrivingWhileALineRunsIsQueuedNotMerged) {
  AppParser p;
  // Connecting runs a local event loop in which more client text arrives.
  p.controller.serials = {7};
  // SubmitInput is re-entered here from inside a command. The running line must finish its own
  // reply first, and the unfinished *IDN with half a character has to stay buffered.
  p.controller.duringConnect = [&p] { p.scpi.SubmitInput(QByteArray("*IDN?\n:SYST:DEV:CON? 7;*IDN\xC3")); };
  p.scpi.SubmitInput(QByteArray(":SYST:DEV:CON? 7;:FREQ?\n"));
  // C3 and A9 together are U+00E9, so bytes may be decoded only once the line is complete;
  // decoding each read alone would spoil the character in the record.
  p.scpi.SubmitInput(QByteArray("\xA9?\n"));  // a UTF-8 character split across reads
  EXPECT_EQ(p.replies, (QStringList{QStringLiteral("1;1e+09\n"), QStringLiteral("Dorvane,PXG41,7,5678\n"),
                                    QStringLiteral("1;\n")}));
  // One open only: the nested request ran after the first had finished.
  EXPECT_EQ(p.controller.actions, QStringList{QStringLiteral("connect 7")});
  EXPECT_EQ(TakeErrors(), QStringList{QStringLiteral("-4,Undefined header;*IDN\u00E9?")});
}

TEST(ScpiParser, ClientLeavingInsideACommandEndsItsLine) {
  AppParser p;
  p.controller.serials = {7};
  p.controller.duringConnect = [&p] {
    p.scpi.SubmitInput(QByteArray("*IDN?\n"));
    // Reset while the command is still on the stack discards the queued *IDN?, the rest of the
    // running line, the line after it and the reply to the connect itself.
    p.scpi.Reset();
  };
  p.scpi.SubmitInput(QByteArray(":SYST:DEV:CON? 7;:FREQ?;*RST\n*RST\n"));
  EXPECT_TRUE(p.replies.isEmpty());
  EXPECT_EQ(p.controller.actions, QStringList{QStringLiteral("connect 7")});
  // The parser serves the next client from a clean state.
  p.scpi.SubmitInput(QByteArray("FREQ?\n"));
  EXPECT_EQ(p.replies, QStringList{QStringLiteral("1e+09\n")});
}

TEST(ScpiParser, ReplyFormatsAndIQList) {
  Scpi scpi(nullptr, 0);
  QByteArray out;
  scpi.SetOutput([&out](const QByteArray& line) { out += line; });
  scpi.SubmitReply(1e9);
  scpi.SubmitReply(0.5);
  scpi.SubmitReply(-10.0);
  scpi.SubmitReply(123456.0);
  scpi.SubmitReply(2.4e9);
  scpi.SubmitReply(true);
  scpi.SubmitReply(-7);
  // Commas join the values submitted before a commit, semicolons separate commits, and FlushReply
  // adds the line feed. The empty IQ list still takes a field, hence the trailing semicolon.
  scpi.CommitReply();
  DSP::Vec<c32> iq(2);
  // IQ samples are floats written with ten significant digits, so 0.1f shows as 0.1000000015.
  iq[0] = c32(1.0f, 0.1f);
  iq[1] = c32(-0.5f, 1e-7f);
  scpi.SubmitIQ(iq);
  scpi.CommitReply();
  scpi.SubmitIQ(DSP::Vec<c32>());
  scpi.CommitReply();
  scpi.FlushReply();
  EXPECT_EQ(out, QByteArray("1e+09,0.5,-10,123456,2.4e+09,1,-7;1,0.1000000015,-0.5,1.000000012e-07;\n"));
  out.clear();
  scpi.FlushReply();
  EXPECT_TRUE(out.isEmpty());
}

// Doubles spread over the whole finite range and the values clients use.
std::vector<double> SampleDoubles() {
  std::vector<double> v = {0.0, -0.0, 1e9, 2.4e9, 0.1, 0.5, -10, 1e-7, 123456, 6e9, 3e7, 1e5, 1.7976931348623157e308,
                           2.2250738585072014e-308, 4.9406564584124654e-324, 5e-324, 1.0 / 3.0, 299792458.0, 12.5e3};
  // The fixed seed repeats the same sequence on every run, so a failing value can be reproduced.
  std::mt19937_64 rng(12345);
  while (v.size() < 4000) {
    const std::uint64_t bits = rng();
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    // Random bit patterns reach all exponents, but those with the top exponent are infinities or
    // NaN and are left out.
    if (std::isfinite(d)) v.push_back(d);
    std::uniform_real_distribution<double> decade(-12, 12);
    // Gives multiples of 0.001 up to 1e15: an exponent of 2 yields 1e8 / 1e3 = 1e5, while
    // exponents below about -6.3 round to 0.
    v.push_back(std::round(std::pow(10.0, decade(rng)) * 1e6) / 1e3);
  }
  return v;
}

QString ReplyOf(double value) {
  Scpi scpi(nullptr, 0);
  QString text;
  scpi.SetOutput([&text](const QByteArray& line) { text = QString::fromUtf8(line.left(line.size() - 1)); });
  scpi.SubmitReply(value);
  scpi.CommitReply();
  scpi.FlushReply();
  return text;
}

TEST(ScpiParser, EveryNumericReplyReadsBackToTheSameValue) {
  AppParser p;
  for (double v : SampleDoubles()) {
    const QString text = ReplyOf(v);
    double back = 0;
    ASSERT_TRUE(scpiParameterToDouble(QStringRef(&text), back)) << text.toStdString();
    // Compares bytes because 0.0 == -0.0 would hide a lost sign.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text.toStdString();
    ASSERT_TRUE(scpiParameterToFreq(QStringRef(&text), back)) << text.toStdString();
    EXPECT_EQ(back, v) << text.toStdString();
    // The signbit test also keeps out -0.0, which passes v >= 0.
    if (v >= 0 && !std::signbit(v)) {
      ASSERT_TRUE(scpiParameterToTime(QStringRef(&text), back)) << text.toStdString();
      EXPECT_EQ(back, v) << text.toStdString();
    }
    // Through the set and query forms of the instrument.
    p.replies.clear();
    p.scpi.SubmitInput((QStringLiteral("FREQ ") + text + QStringLiteral(";FREQ?;:POW ") + text +
                        QStringLiteral(";POW?;:FREQ:STEP ") + text + QStringLiteral(";:FREQ:STEP?\n"))
                           .toUtf8());
    ASSERT_EQ(p.replies.size(), 1);
    // A set command between two queries leaves an empty field, hence the double semicolons; the
    // leading one leaves nothing.
    EXPECT_EQ(p.replies[0], QStringLiteral("%1;;%1;;%1\n").arg(text)) << text.toStdString();
  }
  EXPECT_TRUE(TakeErrors().isEmpty());
}

TEST(ScpiParser, PythonFloatReadsEveryReplyExactly) {
  const QString python = QStringLiteral("/usr/bin/python3");
  if (!QFileInfo::exists(python)) GTEST_SKIP() << "python3 missing";
  QByteArray input;
  QStringList expected;
  for (double v : SampleDoubles()) {
    input += ReplyOf(v).toUtf8() + '\n';
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    // Bit patterns are compared as 16 hex digits, so 0.5 is 3fe0000000000000 on both sides and no
    // second decimal conversion can blur a difference.
    expected << QString::number(bits, 16).rightJustified(16, QLatin1Char('0'));
  }
  QProcess py;
  py.start(python, {QStringLiteral("-c"),
                    QStringLiteral("import sys, struct\n"
                                   "for line in sys.stdin:\n"
                                   "    print('%016x' % struct.unpack('<Q', struct.pack('<d', float(line)))[0])\n")});
  ASSERT_TRUE(py.waitForStarted(60000));
  py.write(input);
  // The script reads until end of input; without this close it would never exit.
  py.closeWriteChannel();
  ASSERT_TRUE(py.waitForFinished(120000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QStringList got = QString::fromLatin1(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(got.size(), expected.size());
  for (int i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

}  // namespace
