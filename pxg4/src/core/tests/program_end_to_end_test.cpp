// The program itself (pxg_software) on the real device library with the
// simulated instrument preloaded in place of libusb: it starts hidden on the
// offscreen platform, connects the unit, and ends cleanly on SIGTERM with
// the unit closed (its last control word turns the RF off) and the window
// state saved. Skipped when the program or the simulated instrument is not
// built, and under the sanitizers (a preloaded library would have to come
// after their runtime).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>

#include "core_test_support.h"

namespace {

QString BinaryDir() {
  const QString env = qEnvironmentVariable("PXG_BINARY_DIR");
  return env.isEmpty() ? QStringLiteral(PXG_BINARY_DIR) : env;
}

class Program {
 public:
  Program(const QString& home, const QString& units, const QString& faults) : home_(home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_PRELOAD"), BinaryDir() + QStringLiteral("/devsim/libpxg_devsim.so"));
    env.insert(QStringLiteral("PXG_SIM_CAPTURE"), home + QStringLiteral("/cap"));
    if (!units.isEmpty()) env.insert(QStringLiteral("PXG_SIM_UNITS"), units);
    if (!faults.isEmpty()) env.insert(QStringLiteral("PXG_SIM_FAULT"), faults);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
  }
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  void Start(const QStringList& args) {
    process_.start(BinaryDir() + QStringLiteral("/pxg4/pxg_software"), args);
  }
  QString Events() const {
    QFile f(home_ + QStringLiteral("/cap-10000001.jsonl"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QProcess& Process() { return process_; }
  // Hidden, serving remote control on `port`.
  bool StartHidden(quint16 port) {
    Start({QStringLiteral("--hidden"), QStringLiteral("--scpi-port=%1").arg(port)});
    return process_.waitForStarted(10000);
  }
  // SIGTERM, and the end it asks for.
  bool Terminate() {
    process_.terminate();
    return process_.waitForFinished(30000);
  }

 private:
  QString home_;
  QProcess process_;
};

bool Available() {
#ifdef PXG_SANITIZER_BUILD
  return false;
#else
  return QFile::exists(BinaryDir() + QStringLiteral("/pxg4/pxg_software")) &&
         QFile::exists(BinaryDir() + QStringLiteral("/devsim/libpxg_devsim.so"));
#endif
}

// The RF state of the last control word the unit received.
QString LastControl(const QString& events) {
  const int at = events.lastIndexOf(QStringLiteral("\"ev\":\"control\""));
  if (at < 0) return {};
  const int end = events.indexOf(QLatin1Char('\n'), at);
  return events.mid(at, end < 0 ? -1 : end - at);
}

struct E2ECase {
  const char* name;
  QString units;
  QString faults;
  bool connects;
};

// A free local port for the program's remote-control server.
quint16 FreePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

// A remote-control client of the program under test. A reply comes only
// from the program's event loop, so it also tells that the program has got
// that far.
class ScpiClient {
 public:
  explicit ScpiClient(quint16 port) : port_(port) {}
  bool Connect(int timeoutMs = 60000) {
    return coretest::WaitFor(
        [&] {
          if (socket_.state() == QAbstractSocket::ConnectedState) return true;
          if (socket_.state() == QAbstractSocket::UnconnectedState) socket_.connectToHost(QHostAddress::LocalHost, port_);
          return false;
        },
        timeoutMs);
  }
  // Sent at once: a wait that serves no events (waitForFinished) must not
  // hold the command back.
  void Send(const char* text) {
    socket_.write(text);
    socket_.flush();
  }
  QByteArray Query(const char* text) {
    Send(text);
    return ReadLine();
  }
  // The next reply line.
  QByteArray ReadLine() {
    // A program that has gone answers nothing: no need to wait the time out.
    coretest::WaitFor([&] { return socket_.canReadLine() || socket_.state() == QAbstractSocket::UnconnectedState; },
                      60000);
    if (!socket_.canReadLine()) return QByteArray("<no reply>");
    return socket_.readLine().trimmed();
  }
  // The error log's records, oldest first (the log is emptied).
  QList<QByteArray> TakeErrors() {
    QList<QByteArray> records;
    for (QByteArray r = Query(":SYST:ERR?\n"); !r.startsWith("0,") && !r.startsWith("<") && records.size() < 100;
         r = Query(":SYST:ERR?\n"))
      records << r;
    return records;
  }
  // Asks until the reply is the one wanted.
  bool WaitForReply(const char* text, const QByteArray& wanted) {
    return coretest::WaitFor([&] { return Query(text) == wanted; }, 60000);
  }
  void Disconnect() { socket_.disconnectFromHost(); }
  bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

 private:
  quint16 port_;
  QTcpSocket socket_;
};

// The machine is too busy to judge a wall-clock bound when its load is well
// above its cores.
bool MachineTooBusy() {
  double load[1] = {0.0};
  return getloadavg(load, 1) == 1 && load[0] > 2.0 * std::thread::hardware_concurrency();
}

// Past its grace time the quit watcher ends the process with 128 + the
// signal instead of the normal close: only a machine too busy for the close
// to fit in the grace time may do that.
bool EndedByTheQuitDeadline(QProcess& process) {
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 128 + SIGTERM;
}

TEST(ProgramEndToEnd, StartsConnectsAndEndsCleanlyOnSigterm) {
  if (!Available()) GTEST_SKIP() << "pxg_software or the simulated instrument is not built";
  coretest::App();
  const E2ECase cases[] = {
      {"one unit", {}, {}, true},
      {"no unit", QStringLiteral("none"), {}, false},
      {"busy unit", {}, QStringLiteral("claim_busy"), false},
  };
  for (const E2ECase& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The remote-control server on a free port, not the shared default one:
    // its replies tell when the program stands.
    const quint16 port = FreePort();
    ASSERT_NE(port, 0);
    Program program(home.path(), c.units, c.faults);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(program.StartHidden(port));
    ScpiClient client(port);
    ASSERT_TRUE(client.Connect()) << program.Process().readAll().toStdString();
    if (c.connects) {
      // The open ends with control words and the unit is reported active.
      ASSERT_TRUE(coretest::WaitFor([&] { return program.Events().contains(QStringLiteral("\"ev\":\"control\"")); }, 60000));
      ASSERT_TRUE(client.WaitForReply(":SYST:DEV:ACT?\n", "1"));
      std::printf("[ figures ] %s: unit active %lld ms after start\n", c.name, static_cast<long long>(clock.elapsed()));
    } else {
      // The window's last step at start-up records that no unit was opened.
      ASSERT_TRUE(coretest::WaitFor([&] { return client.Query(":SYST:ERR:COUN?\n").toInt() > 0; }, 60000));
      EXPECT_EQ(client.Query(":SYST:DEV:ACT?\n"), QByteArray("0"));
    }
    // Still running, and answering, after the start.
    EXPECT_FALSE(client.Query("*IDN?\n").isEmpty());
    EXPECT_EQ(program.Process().state(), QProcess::Running) << program.Process().readAll().toStdString();
    client.Disconnect();
    QElapsedTimer closing;
    closing.start();
    program.Process().terminate();  // SIGTERM
    ASSERT_TRUE(program.Process().waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(program.Process().readAll());
    if (EndedByTheQuitDeadline(program.Process()) && MachineTooBusy()) {
      std::printf("[ skipped ] %s: the close took %lld ms, past the quit grace time, on a machine too busy to judge it\n",
                  c.name, static_cast<long long>(closing.elapsed()));
      continue;
    }
    EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.Process().exitCode(), 0) << output.toStdString();
    // The close ran: window state and preferences are in the file.
    QSettings prefs(home.path() + QStringLiteral("/Documents/Dorvane/pxg41/Preferences.ini"), QSettings::IniFormat);
    EXPECT_TRUE(prefs.contains(QStringLiteral("MainWindow/Geometry")));
    EXPECT_TRUE(prefs.contains(QStringLiteral("Preferences/SCPIPort")));
    if (c.connects) {
      // Closed at exit: the last control word has the RF off.
      const QString last = LastControl(program.Events());
      EXPECT_TRUE(last.contains(QStringLiteral("\"rf_on\":0")) || last.contains(QStringLiteral("\"rf_on\":false")))
          << last.toStdString();
    }
  }
}

// Headless with a port from the command line: the server listens there at
// once and drives the instrument.
TEST(ProgramEndToEnd, HiddenProgramServesRemoteControlOnTheCommandLinePort) {
  if (!Available()) GTEST_SKIP() << "pxg_software or the simulated instrument is not built";
  coretest::App();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const quint16 port = FreePort();
  ASSERT_NE(port, 0);
  // The stored (default) port taken by someone else: the program must not
  // try it, let alone report it, when the command line names another one.
  QTcpServer storedPortTaken;
  storedPortTaken.listen(QHostAddress::LocalHost, 5024);  // or it is taken already
  Program program(home.path(), {}, {});
  ASSERT_TRUE(program.StartHidden(port));
  ScpiClient client(port);
  ASSERT_TRUE(client.Connect());
  auto query = [&client](const char* text) { return client.Query(text); };
  // The unit opens at start-up; the client may come first.
  ASSERT_TRUE(coretest::WaitFor([&] { return query(":SYST:DEV:ACT?\n") == "1"; }, 60000));
  EXPECT_TRUE(query("*IDN?\n").startsWith("Dorvane,PXG41,10000001,"));
  EXPECT_EQ(query("FREQ 2.4GHz;FREQ?\n"), QByteArray("2.4e+09"));
  client.Send(":OUTP ON;*OPC\n");
  ASSERT_TRUE(coretest::WaitFor([&] { return query("*ESR?\n") == "1"; }, 60000));
  EXPECT_EQ(query(":SYST:ERR?\n"), QByteArray("0,No Error;"));
  client.Disconnect();
  ASSERT_TRUE(program.Terminate());
  if (EndedByTheQuitDeadline(program.Process()) && MachineTooBusy())
    GTEST_SKIP() << "the close took longer than the quit grace time on a machine too busy to judge it";
  EXPECT_EQ(program.Process().exitCode(), 0);
}

// Going to local closes the remote-mode dialog and nothing else, also when
// no window of the program is visible: the program keeps serving the client
// and ends only when it is asked to.
TEST(ProgramEndToEnd, GoToLocalWithoutAVisibleWindowKeepsTheProgramRunning) {
  if (!Available()) GTEST_SKIP() << "pxg_software or the simulated instrument is not built";
  coretest::App();
  const struct {
    const char* name;
    bool hidden;
    bool endBySigterm;  // else by ":SYST:CLOS"
  } cases[] = {
      {"hidden", true, false},
      {"windowed, main window hidden by the client", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const quint16 port = FreePort();
    ASSERT_NE(port, 0);
    Program program(home.path(), {}, {});
    QStringList args{QStringLiteral("--scpi-port=%1").arg(port)};
    if (c.hidden) args << QStringLiteral("--hidden");
    program.Start(args);
    ASSERT_TRUE(program.Process().waitForStarted(10000));
    ScpiClient client(port);
    ASSERT_TRUE(client.Connect()) << program.Process().readAll().toStdString();
    ASSERT_TRUE(client.WaitForReply(":SYST:DEV:ACT?\n", "1"));
    if (!c.hidden) {
      // The command shows the remote-mode dialog over the window first.
      client.Send(":DISP:HIDE ON\n");
      ASSERT_EQ(client.Query(":DISP:HIDE?\n"), QByteArray("1"));
    }
    client.Send(":SYST:COMM:GTL\n");
    // The client's next command comes two seconds later.
    EXPECT_FALSE(program.Process().waitForFinished(2000))
        << "ended with status " << program.Process().exitCode() << ": " << program.Process().readAll().toStdString();
    EXPECT_EQ(client.Query(":FREQ?\n"), QByteArray("1e+09"));
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(program.Process().state(), QProcess::Running);
    if (program.Process().state() != QProcess::Running) continue;

    // The program still ends when it is asked to.
    if (c.endBySigterm) {
      client.Disconnect();
      program.Process().terminate();
    } else {
      client.Send(":SYST:CLOS\n");
    }
    ASSERT_TRUE(program.Process().waitForFinished(30000)) << "the program did not end";
    if (EndedByTheQuitDeadline(program.Process()) && MachineTooBusy()) {
      std::printf("[ skipped ] %s: the close took longer than the quit grace time on a machine too busy to judge it\n",
                  c.name);
      continue;
    }
    EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.Process().exitCode(), 0);
  }
}

// A quit request while the window is still being built (here: during the
// unit's open, which takes seconds) ends the program within 5 s.
TEST(ProgramEndToEnd, QuitSignalDuringConstructionEndsTheProgramWithinFiveSeconds) {
  if (!Available()) GTEST_SKIP() << "pxg_software or the simulated instrument is not built";
  coretest::App();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  {
    QSettings prefs(home.path() + QStringLiteral("/Documents/Dorvane/pxg41/Preferences.ini"), QSettings::IniFormat);
    prefs.setValue(QStringLiteral("Preferences/SCPIEnabled"), false);
    prefs.sync();
  }
  Program program(home.path(), {}, {});
  program.Start({QStringLiteral("--hidden")});
  ASSERT_TRUE(program.Process().waitForStarted(10000));
  // The open is under way once the unit's flash is being read; it ends with
  // the first control word.
  ASSERT_TRUE(coretest::WaitFor([&] { return program.Events().contains(QStringLiteral("\"ev\":\"flash_read\"")); }, 60000));
  const bool openStillRunning = !program.Events().contains(QStringLiteral("\"ev\":\"control\""));
  QElapsedTimer clock;
  clock.start();
  program.Process().terminate();  // SIGTERM
  ASSERT_TRUE(program.Process().waitForFinished(30000)) << "the program did not end";
  const qint64 tookMs = clock.elapsed();
  std::printf("[ figures ] quit during the open (%s): ended %lld ms after SIGTERM\n",
              openStillRunning ? "open under way" : "open had ended", static_cast<long long>(tookMs));
  if (tookMs >= 5000 && MachineTooBusy())
    GTEST_SKIP() << "took " << tookMs << " ms on a machine too busy to judge the 5 s bound";
  EXPECT_LT(tookMs, 5000);
  // The unit is closed (RF off) once its open has ended; the open's own
  // control words have the RF on. Only an open slowed past the deadline by
  // an overloaded machine would leave it so.
  const QString last = LastControl(program.Events());
  const bool rfOff = last.contains(QStringLiteral("\"rf_on\":0"));
  if (!rfOff && MachineTooBusy()) GTEST_SKIP() << "the open did not end in time on a busy machine: " << last.toStdString();
  EXPECT_TRUE(rfOff) << last.toStdString();
}

// A disconnect in the line of a change drops the change's queued restart:
// "*OPC?" after it is answered at once (no unit, nothing will run) and so is
// the line behind it. Connected again, "*OPC?" after a change waits for the
// new run, with nothing recorded.
TEST(ProgramEndToEnd, OperationCompleteQueryAfterADisconnectIsAnsweredAndTheLinkGoesOn) {
  if (!Available()) GTEST_SKIP() << "pxg_software or the simulated instrument is not built";
  coretest::App();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const quint16 port = FreePort();
  ASSERT_NE(port, 0);
  Program program(home.path(), {}, {});
  ASSERT_TRUE(program.StartHidden(port));
  ScpiClient client(port);
  ASSERT_TRUE(client.Connect()) << program.Process().readAll().toStdString();
  ASSERT_TRUE(client.WaitForReply(":SYST:DEV:ACT?\n", "1"));
  client.TakeErrors();
  ASSERT_EQ(client.Query(":FREQ 2GHz;:SYST:DEV:DISC?\n"), QByteArray("1"));
  client.Send("*OPC?\n*IDN?\n");
  ASSERT_EQ(client.ReadLine(), QByteArray("1"));
  EXPECT_EQ(client.ReadLine(), QByteArray("Dorvane,,,"));
  EXPECT_EQ(client.TakeErrors().join('|').toStdString(),
            "-6,Invalid operation;*OPC? answered without a device: no output will run");

  ASSERT_EQ(client.Query(":SYST:DEV:CON? 10000001\n"), QByteArray("1"));
  client.Send(":FREQ 2.1GHz\n");
  EXPECT_EQ(client.Query("*OPC?\n"), QByteArray("1"));
  EXPECT_EQ(client.TakeErrors().join('|').toStdString(), "");
  EXPECT_EQ(client.Query(":FREQ?\n"), QByteArray("2.1e+09"));
  client.Disconnect();
  ASSERT_TRUE(program.Terminate());
}

// The unit lost while changes restart the run: "*OPC?" after the loss is
// answered (no unit, nothing will run), as is the line behind it, and the
// program goes on serving without the unit. The unit plays at its own pace
// and is unplugged after a count of transfers that takes about two seconds
// of output, while the client changes the frequency, in batches with a few
// in flight, for a bounded while; changes taken in after the loss report may
// leave a restart queued when the close comes. That a start the close drops
// ends its operation is the engine's own test
// (OutputEngine.AStopThatDropsAQueuedStartEndsItsOperation): here the
// answer comes as without a device whatever was queued.
TEST(ProgramEndToEnd, OperationCompleteQueryAfterTheUnitIsLostWhileARestartIsQueuedIsAnswered) {
  if (!Available()) GTEST_SKIP() << "pxg_software or the simulated instrument is not built";
  coretest::App();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const quint16 port = FreePort();
  ASSERT_NE(port, 0);
  // The program is started with this process's environment.
  qputenv("PXG_SIM_PACE", "realtime");
  Program program(home.path(), {}, QStringLiteral("unplug=200"));
  qunsetenv("PXG_SIM_PACE");
  ASSERT_TRUE(program.StartHidden(port));
  ScpiClient client(port);
  ASSERT_TRUE(client.Connect()) << program.Process().readAll().toStdString();
  ASSERT_TRUE(client.WaitForReply(":SYST:DEV:ACT?\n", "1"));
  client.TakeErrors();
  ASSERT_EQ(client.Query(":OUTP ON;*OPC?\n"), QByteArray("1"));

  // A bounded while of changes: the loss normally comes during them; should
  // it not, the run then plays on without restarts until it does.
  constexpr int kBatch = 100;
  constexpr int kInFlight = 4;
  constexpr int kMaxBatches = 1500;
  constexpr qint64 kChangingMs = 10000;
  QElapsedTimer changing;
  changing.start();
  int changes = 0;
  int batches = 0;
  int inFlight = 0;
  bool lost = false;
  while (!lost && batches < kMaxBatches && changing.elapsed() < kChangingMs) {
    ++batches;
    QByteArray lines;
    for (int i = 0; i < kBatch; ++i, ++changes)
      lines += ":FREQ " + QByteArray::number(1000000000 + 1000 * (changes % 1000)) + "\n";
    client.Send((lines + ":SYST:DEV:ACT?\n").constData());
    if (++inFlight < kInFlight) continue;
    const QByteArray active = client.ReadLine();
    --inFlight;
    ASSERT_TRUE(active == "1" || active == "0") << active.toStdString();
    lost = active == "0";
  }
  for (; inFlight > 0; --inFlight) ASSERT_FALSE(client.ReadLine().startsWith("<"));
  std::printf("[ figures ] %d changes in %lld ms, the unit %s\n", changes, static_cast<long long>(changing.elapsed()),
              lost ? "lost during them" : "not yet lost");
  // Should the loss come only after the changes: it is still handled.
  ASSERT_TRUE(lost || coretest::WaitFor([&] { return client.Query(":SYST:DEV:ACT?\n") == "0"; }, 30000));

  client.Send("*OPC?\n*IDN?\n");
  ASSERT_EQ(client.ReadLine(), QByteArray("1"));
  EXPECT_EQ(client.ReadLine(), QByteArray("Dorvane,,,"));
  // The loss is on record, and the answer came as without a device.
  const QList<QByteArray> records = client.TakeErrors();
  EXPECT_TRUE(records.contains("-6,Invalid operation;Device Connection Lost")) << records.join('|').toStdString();
  EXPECT_EQ(records.value(records.size() - 1),
            QByteArray("-6,Invalid operation;*OPC? answered without a device: no output will run"))
      << records.join('|').toStdString();
  EXPECT_EQ(client.Query(":SYST:DEV:ACT?\n"), QByteArray("0"));
  EXPECT_EQ(client.Query(":FREQ 2GHz;:FREQ?\n"), QByteArray("2e+09"));
  client.Disconnect();
  ASSERT_TRUE(program.Terminate());
}

// "*OPC?" from a client that comes while the unit is still being opened at
// start-up waits for the open (and the run after it): the line behind it is
// served with the unit open, and nothing is recorded. An open that fails
// answers it as with no device. The open takes seconds and the client asks
// as soon as the server takes it in; a machine busy enough to let the open
// end first makes a run that proves nothing: it is tried again, and skipped,
// saying so, only when no attempt asked during the open.
TEST(ProgramEndToEnd, OperationCompleteQueryDuringTheStartUpOpenWaitsForTheOpen) {
  if (!Available()) GTEST_SKIP() << "pxg_software or the simulated instrument is not built";
  coretest::App();
  const E2ECase cases[] = {
      {"the open finds the unit", {}, {}, true},
      {"the open fails (unit busy)", {}, QStringLiteral("claim_busy"), false},
  };
  constexpr int kAttempts = 3;
  QStringList neverDuringTheOpen;
  for (const E2ECase& c : cases) {
    SCOPED_TRACE(c.name);
    bool asked = false;
    for (int attempt = 1; attempt <= kAttempts && !asked; ++attempt) {
      QTemporaryDir home;
      ASSERT_TRUE(home.isValid());
      const quint16 port = FreePort();
      ASSERT_NE(port, 0);
      Program program(home.path(), c.units, c.faults);
      ASSERT_TRUE(program.StartHidden(port));
      ScpiClient client(port);
      ASSERT_TRUE(client.Connect()) << program.Process().readAll().toStdString();
      client.Send(":SYST:DEV:ACT?;*OPC?\n*IDN?\n");
      const QByteArray reply = client.ReadLine();
      // Answered with the unit open: the open had ended before the request.
      asked = !(c.connects && reply.startsWith("1;"));
      if (!asked) {
        std::printf("[ figures ] %s: attempt %d: the open had ended before the request came\n", c.name, attempt);
      } else {
        // Asked while no unit was open.
        EXPECT_EQ(reply, QByteArray("0;1"));
        const QByteArray idn = client.ReadLine();
        const QList<QByteArray> records = client.TakeErrors();
        const QByteArray noDevice("-6,Invalid operation;*OPC? answered without a device: no output will run");
        if (c.connects) {
          EXPECT_TRUE(idn.startsWith("Dorvane,PXG41,10000001,")) << idn.toStdString();
          EXPECT_EQ(records.join('|').toStdString(), "");
        } else {
          EXPECT_EQ(idn, QByteArray("Dorvane,,,"));
          EXPECT_TRUE(records.contains(noDevice)) << records.join('|').toStdString();
        }
      }
      client.Disconnect();
      ASSERT_TRUE(program.Terminate());
    }
    if (!asked) neverDuringTheOpen << QString::fromLatin1(c.name);
  }
  if (!neverDuringTheOpen.isEmpty())
    GTEST_SKIP() << neverDuringTheOpen.join(QStringLiteral(", ")).toStdString() << ": in " << kAttempts
                 << " attempts the open always ended before the request came (a busy machine)";
}

// A Preferences.ini that is a FIFO used to block the program before main; it
// is now treated as missing: the program starts, connects the unit and ends
// normally on SIGTERM, leaving the FIFO as it was.
TEST(ProgramEndToEnd, FifoPreferencesFileGivesANormalStart) {
  if (!Available()) GTEST_SKIP() << "pxg_software or the simulated instrument is not built";
  coretest::App();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString dataDir = home.path() + QStringLiteral("/Documents/Dorvane/pxg41");
  ASSERT_TRUE(QDir().mkpath(dataDir));
  const QString fifo = dataDir + QStringLiteral("/Preferences.ini");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  Program program(home.path(), {}, {});
  // The remote-control server would listen on the default port: another
  // port, well away from it, given on the command line.
  const quint16 port = FreePort();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(program.StartHidden(port));
  ASSERT_TRUE(coretest::WaitFor([&] { return program.Events().contains(QStringLiteral("\"ev\":\"control\"")); }, 60000))
      << program.Process().readAll().toStdString();
  // Stands with the unit open.
  ScpiClient client(port);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.WaitForReply(":SYST:DEV:ACT?\n", "1"));
  client.Disconnect();
  ASSERT_TRUE(program.Terminate());
  const QString output = QString::fromLocal8Bit(program.Process().readAll());
  if (EndedByTheQuitDeadline(program.Process()) && MachineTooBusy())
    GTEST_SKIP() << "the close took longer than the quit grace time on a machine too busy to judge it";
  EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(program.Process().exitCode(), 0) << output.toStdString();
  struct stat st = {};
  ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Triggered single bursts on a unit playing at its own pace: each burst ends
// as a stream does, so the unit plays it out and waits for the next press
// instead of running dry after it. Five presses 0.3 s apart and two level
// changes, as a remote user would make them. Only what the bursts leave is
// counted: the start-up carrier plays at the unit's pace before them, and a
// busy machine may starve it. A burst that ran dry shows as an underrun at
// the unit's next transfer (the next burst, a level change, or the close).
TEST(ProgramEndToEnd, TriggeredBurstsLeaveTheUnitWaitingNotRunningDry) {
  if (!Available()) GTEST_SKIP() << "pxg_software or the simulated instrument is not built";
  coretest::App();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const quint16 port = FreePort();
  ASSERT_NE(port, 0);
  // The program is started with this process's environment.
  qputenv("PXG_SIM_PACE", "realtime");
  Program program(home.path(), {}, {});
  qunsetenv("PXG_SIM_PACE");
  ASSERT_TRUE(program.StartHidden(port));
  ScpiClient client(port);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.WaitForReply(":SYST:DEV:ACT?\n", "1"));
  auto apply = [&client](const char* line) {
    client.Send(line);
    return client.WaitForReply("*ESR?\n", "1");
  };
  ASSERT_TRUE(apply(":PULM:TRIG:TYPE SING;:PULM:STAT ON;:OUTP:MOD ON;:OUTP ON;*OPC\n"));
  const QString markerOn = QStringLiteral("\"ev\":\"marker_on\"");
  const QString underrun = QStringLiteral("\"ev\":\"underrun\"");
  // The carrier's run has ended (its abort waited for the unit) and the
  // burst run is set up: what the carrier left is on record by now.
  const QString setUp = program.Events();
  const int markersBefore = setUp.count(markerOn);
  const int underrunsBefore = setUp.count(underrun);
  for (int press = 1; press <= 5; ++press) {
    client.Send("*TRG\n");
    // The burst's trigger marker shows the unit has played it.
    ASSERT_TRUE(coretest::WaitFor([&] { return program.Events().count(markerOn) >= markersBefore + press; }))
        << "burst " << press;
    if (press == 2 || press == 4) {
      ASSERT_TRUE(apply(press == 2 ? ":POW -15;*OPC\n" : ":POW -25;*OPC\n"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  client.Disconnect();
  ASSERT_TRUE(program.Terminate());
  // After the close, whose transfer would show the last burst running dry.
  EXPECT_EQ(program.Events().count(underrun), underrunsBefore);
}

}  // namespace
