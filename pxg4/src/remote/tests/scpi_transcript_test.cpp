// Transcripts: the bytes a client sends and the lines, error records and
// controller actions that must follow, one file per subject under scpi/.
//
//   > text      sent, followed by a line feed (escapes \r \n \0 \\; a final
//               \c sends no line feed)
//   < text      the next reply line, without its line feed ("<" alone: an
//               empty line)
//   ! text      the next error record, "code,title;description"
//   = text      the next action the controller was asked for
//   @table app|reader, @device open|closed|opening, @serials n..., @waveform on|off,
//   @pending on|off, @run on|off, @poll     set-up between sends
//   @zeros NAME BYTES, @file NAME TEXT (escapes as in sends, no line feed
//   added), @hex NAME HEX, @fifo NAME, @dir NAME, @link NAME TARGET,
//   @maxbytes N               files of the controller's data folder (NAME
//                             relative to it) and its size cap
//   @model PXG41|PXG52        the open unit's name and frequency limits
//
// $DATA stands for the data folder, $OUT for a folder outside it, in every
// line.
//
// Each run of sends and set-ups is checked against the expectations that
// follow it: exactly those replies, records and actions, nothing else.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

#include "remote/scpi_handler.h"
#include "remote/tests/remote_test_support.h"

namespace {

using remotetest::FakeController;
using remotetest::TakeErrors;

QByteArray Unescape(const QString& text, bool& lineFeed) {
  QByteArray out;
  const QByteArray in = text.toUtf8();
  lineFeed = true;
  for (int i = 0; i < in.size(); ++i) {
    if (in[i] != '\\' || i + 1 == in.size()) {
      out.append(in[i]);
      continue;
    }
    const char e = in[++i];
    switch (e) {
      case 'r': out.append('\r'); break;
      case 'n': out.append('\n'); break;
      case '0': out.append('\0'); break;
      case 'c':
        if (i + 1 == in.size()) lineFeed = false;
        break;
      default: out.append(e); break;
    }
  }
  if (lineFeed) out.append('\n');
  return out;
}

struct Harness {
  explicit Harness(bool readerTable) {
    if (readerTable) {
      scpi = std::make_unique<Scpi>(remotetest::kReaderCommands, remotetest::ReaderCommandCount());
      scpi->SetCallbackFunction(remotetest::ReaderHandler());
    } else {
      scpi = std::make_unique<Scpi>();
      scpi->SetCallbackFunction([this](Scpi* s) { HandleScpiCommand(*s, controller); });
    }
    scpi->SetOutput([this](const QByteArray& line) {
      EXPECT_TRUE(line.endsWith('\n'));
      replies << QString::fromUtf8(line.left(line.size() - 1));
    });
    // A running output with nothing pending; the remote-mode dialog already
    // shown (its own transcript shows it coming back).
    controller.opc.SetRunning(true);
    controller.opc.SetWaveformActive(true);
    controller.dialogVisible = true;
  }
  FakeController controller;
  std::unique_ptr<Scpi> scpi;
  QStringList replies;
};

void RunTranscript(const QString& name) {
  const QString path = QStringLiteral(PXG_TEST_SOURCE_DIR "/scpi/") + name;
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
  QTextStream in(&file);
  in.setCodec("UTF-8");
  TakeErrors();
  auto harness = std::make_unique<Harness>(false);
  QStringList wantReplies, wantErrors, wantActions;
  bool expecting = false;
  bool inBlock = false;
  int blockLine = 0;
  auto check = [&] {
    const std::string where = name.toStdString() + ":" + std::to_string(blockLine);
    EXPECT_EQ(harness->replies, wantReplies) << where;
    EXPECT_EQ(TakeErrors(), wantErrors) << where;
    EXPECT_EQ(harness->controller.actions, wantActions) << where;
    harness->replies.clear();
    harness->controller.actions.clear();
    wantReplies.clear();
    wantErrors.clear();
    wantActions.clear();
    expecting = false;
    inBlock = false;
  };
  auto expand = [&harness](QString text) {
    FakeController& c = harness->controller;
    text.replace(QStringLiteral("$DATA"), QFileInfo(c.dataDir.path()).canonicalFilePath());
    text.replace(QStringLiteral("$OUT"), QFileInfo(c.outsideDir.path()).canonicalFilePath());
    return text;
  };
  auto fileOf = [&harness, &expand](const QString& name) {
    const QString path = expand(name);
    return QDir::isAbsolutePath(path) ? path : QDir(harness->controller.dataDir.path()).filePath(path);
  };
  auto writeFile = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    EXPECT_EQ(f.write(bytes), bytes.size());
  };
  int lineNo = 0;
  while (!in.atEnd()) {
    const QString line = expand(in.readLine());
    ++lineNo;
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QChar kind = line.at(0);
    const QString rest = line.size() > 2 ? line.mid(2) : QString();
    if (kind == QLatin1Char('>') || kind == QLatin1Char('@')) {
      if (expecting) check();
      if (!inBlock) blockLine = lineNo;
      inBlock = true;
    }
    if (kind == QLatin1Char('>')) {
      bool lf = true;
      harness->scpi->SubmitInput(Unescape(rest, lf));
    } else if (kind == QLatin1Char('@')) {
      const QStringList words = line.mid(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
      const QString what = words.value(0);
      const bool on = words.value(1) == QLatin1String("on") || words.value(1) == QLatin1String("open");
      FakeController& c = harness->controller;
      if (what == QLatin1String("table")) {
        harness = std::make_unique<Harness>(words.value(1) == QLatin1String("reader"));
      } else if (what == QLatin1String("device")) {
        c.open = on;
        c.opening = words.value(1) == QLatin1String("opening");
      } else if (what == QLatin1String("serials")) {
        c.serials.clear();
        for (int i = 1; i < words.size(); ++i) c.serials << words[i].toInt();
      } else if (what == QLatin1String("waveform")) {
        c.opc.SetWaveformActive(on);
      } else if (what == QLatin1String("pending")) {
        c.opc.SetOperationsPending(on);
      } else if (what == QLatin1String("run")) {
        c.opc.SetRunning(on);
      } else if (what == QLatin1String("zeros")) {
        writeFile(fileOf(words.value(1)), QByteArray(words.value(2).toInt(), '\0'));
      } else if (what == QLatin1String("file")) {
        bool lf = false;
        writeFile(fileOf(words.value(1)), Unescape(words.value(2) + QStringLiteral("\\c"), lf));
      } else if (what == QLatin1String("hex")) {
        writeFile(fileOf(words.value(1)), QByteArray::fromHex(words.value(2).toLatin1()));
      } else if (what == QLatin1String("fifo")) {
        EXPECT_EQ(::mkfifo(QFile::encodeName(fileOf(words.value(1))).constData(), 0600), 0);
      } else if (what == QLatin1String("dir")) {
        EXPECT_TRUE(QDir().mkpath(fileOf(words.value(1))));
      } else if (what == QLatin1String("link")) {
        EXPECT_TRUE(QFile::link(fileOf(words.value(2)), fileOf(words.value(1))));
      } else if (what == QLatin1String("maxbytes")) {
        c.maxFileBytes = words.value(1).toLongLong();
      } else if (what == QLatin1String("model")) {
        const bool second = words.value(1) == QLatin1String("PXG52");
        c.open = true;
        c.name = words.value(1);
        c.minFreq = second ? 100e3 : 30e6;
        c.maxFreq = second ? 20e9 : 6e9;
      } else if (what != QLatin1String("poll")) {
        ADD_FAILURE() << name.toStdString() << ":" << lineNo << ": unknown set-up " << what.toStdString();
      }
      harness->scpi->Poll();
    } else if (kind == QLatin1Char('<')) {
      wantReplies << rest;
      expecting = true;
    } else if (kind == QLatin1Char('!')) {
      wantErrors << rest;
      expecting = true;
    } else if (kind == QLatin1Char('=')) {
      wantActions << rest;
      expecting = true;
    } else {
      ADD_FAILURE() << name.toStdString() << ":" << lineNo << ": unknown line " << line.toStdString();
    }
  }
  check();
}

TEST(ScpiTranscript, Parser) { RunTranscript(QStringLiteral("parser.txt")); }
TEST(ScpiTranscript, Keywords) { RunTranscript(QStringLiteral("keywords.txt")); }
TEST(ScpiTranscript, OperationComplete) { RunTranscript(QStringLiteral("operation_complete.txt")); }
TEST(ScpiTranscript, CommonCommands) { RunTranscript(QStringLiteral("common_commands.txt")); }
TEST(ScpiTranscript, Impairments) { RunTranscript(QStringLiteral("impairments.txt")); }
TEST(ScpiTranscript, AnalogPages) { RunTranscript(QStringLiteral("analog.txt")); }
TEST(ScpiTranscript, DigitalModulation) { RunTranscript(QStringLiteral("digital.txt")); }
TEST(ScpiTranscript, ArbAndStreaming) { RunTranscript(QStringLiteral("arb.txt")); }
TEST(ScpiTranscript, SourceModesAndTriggers) { RunTranscript(QStringLiteral("modes.txt")); }
TEST(ScpiTranscript, Wlan) { RunTranscript(QStringLiteral("wlan.txt")); }

}  // namespace
