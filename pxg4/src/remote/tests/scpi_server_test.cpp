// The server: loopback only, one client at a time, port changes, HTTP
// clients dropped, replies at the line feed, deferred replies; and a real
// VISA client (pyvisa-py) against it.

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "remote/scpi_handler.h"
#include "remote/scpi_server.h"
#include "remote/tests/remote_test_support.h"

namespace {

using remotetest::FakeController;
using remotetest::TakeErrors;
using remotetest::WaitFor;

// A port nobody listens on right now.
int FreePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

struct ServerRig {
  ServerRig() {
    scpi.SetCallbackFunction([this](Scpi* s) { HandleScpiCommand(*s, controller); });
    controller.dialogVisible = true;
    controller.opc.SetRunning(true);
    controller.opc.SetWaveformActive(true);
    TakeErrors();
  }
  bool Start(int port) {
    settings.port = port;
    server.Startup(settings);
    return server.IsListening();
  }
  FakeController controller;
  Scpi scpi;
  ScpiServer server{scpi};
  ScpiServer::Settings settings;
};

// Connects and waits for the server to take the client (it stops
// listening then).
bool Connect(QTcpSocket& socket, int port, ServerRig& rig) {
  socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  return WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState && rig.server.Client() != nullptr; });
}

QByteArray ReadLine(QTcpSocket& socket) {
  if (!WaitFor([&] { return socket.canReadLine(); })) return "<nothing>";
  return socket.readLine();
}

TEST(ScpiServer, ListensOnLoopbackOnlyAndServesOneClientAtATime) {
  ServerRig rig;
  const int port = FreePort();
  ASSERT_TRUE(rig.Start(port));
  EXPECT_EQ(rig.server.ServerAddress(), QHostAddress(QHostAddress::LocalHost));
  EXPECT_EQ(rig.server.ServerPort(), port);

  // What the system says: bound to 127.0.0.1 only.
  QProcess ss;
  ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnH")});
  if (ss.waitForFinished(30000) && ss.exitCode() == 0) {
    const QString listing = QString::fromLatin1(ss.readAllStandardOutput());
    EXPECT_TRUE(listing.contains(QStringLiteral("127.0.0.1:%1 ").arg(port))) << listing.toStdString();
    EXPECT_FALSE(listing.contains(QStringLiteral("0.0.0.0:%1 ").arg(port)));
    EXPECT_FALSE(listing.contains(QStringLiteral("*:%1 ").arg(port)));
    EXPECT_FALSE(listing.contains(QStringLiteral("[::]:%1 ").arg(port)));
  }

  QTcpSocket first;
  ASSERT_TRUE(Connect(first, port, rig));
  EXPECT_FALSE(rig.server.IsListening());
  // A second client is refused while the first is served.
  QTcpSocket second;
  second.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  ASSERT_TRUE(WaitFor([&] { return second.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(second.error(), QAbstractSocket::ConnectionRefusedError);

  // Text without a line feed waits; the reply comes at the line feed.
  first.write("FREQ?;*ID");
  ASSERT_TRUE(first.waitForBytesWritten(5000));
  first.write("N?");
  ASSERT_TRUE(first.waitForBytesWritten(5000));
  QTest::qWait(0);
  EXPECT_FALSE(first.canReadLine());
  first.write("\r\n");
  EXPECT_EQ(ReadLine(first), QByteArray("1e+09;Dorvane,,,\n"));

  // After the client leaves, the same port accepts the next one.
  first.disconnectFromHost();
  ASSERT_TRUE(WaitFor([&] { return rig.server.IsListening(); }));
  QTcpSocket third;
  ASSERT_TRUE(Connect(third, port, rig));
  third.write("*IDN?\n");
  EXPECT_EQ(ReadLine(third), QByteArray("Dorvane,,,\n"));
  EXPECT_TRUE(TakeErrors().isEmpty());
}

TEST(ScpiServer, PortChangesApplyAtOnceOrWhenTheClientLeaves) {
  ServerRig rig;
  const int port = FreePort();
  ASSERT_TRUE(rig.Start(port));
  ScpiServer::Settings moved = rig.settings;
  moved.port = FreePort();
  ASSERT_NE(moved.port, port);
  rig.server.UpdatePort(moved);
  EXPECT_TRUE(rig.server.IsListening());
  EXPECT_EQ(rig.server.ServerPort(), moved.port);

  // While a client is served the new port waits for it to leave.
  QTcpSocket client;
  ASSERT_TRUE(Connect(client, moved.port, rig));
  ScpiServer::Settings again = moved;
  again.port = port;
  rig.server.UpdatePort(again);
  EXPECT_FALSE(rig.server.IsListening());
  client.write("*IDN?\n");
  EXPECT_EQ(ReadLine(client), QByteArray("Dorvane,,,\n"));
  client.disconnectFromHost();
  ASSERT_TRUE(WaitFor([&] { return rig.server.IsListening(); }));
  EXPECT_EQ(rig.server.ServerPort(), port);

  // Switched off: closed at once, a served client dropped; on again: listens.
  QTcpSocket dropped;
  ASSERT_TRUE(Connect(dropped, port, rig));
  ScpiServer::Settings off = again;
  off.enabled = false;
  rig.server.UpdatePort(off);
  EXPECT_FALSE(rig.server.IsListening());
  ASSERT_TRUE(WaitFor([&] { return dropped.state() == QAbstractSocket::UnconnectedState; }));
  rig.server.UpdatePort(again);
  EXPECT_TRUE(rig.server.IsListening());
  EXPECT_TRUE(TakeErrors().isEmpty());
}

// Each record has a code with a title of its own that says what went wrong,
// and its text names the port and the reason.
TEST(ScpiServer, BadPortsAreRecordedAndNeverTruncated) {
  ServerRig rig;
  // 70000 would be 4464 in 16 bits.
  for (int port : {0, -1, 70000, 65536 + 5024}) {
    EXPECT_FALSE(rig.Start(port)) << port;
    const QStringList errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("-2,Invalid parameter;Invalid SCPI port %1: not in 1 to 65535").arg(port));
  }
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
  EXPECT_FALSE(rig.Start(holder.serverPort()));
  const QStringList errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0], QStringLiteral("-6,Invalid operation;SCPI server cannot listen on port %1: %2")
                           .arg(holder.serverPort())
                           .arg(QStringLiteral("The bound address is already in use")));
}

TEST(ScpiServer, HttpClientsAreDropped) {
  ServerRig rig;
  const int port = FreePort();
  ASSERT_TRUE(rig.Start(port));
  QTcpSocket browser;
  ASSERT_TRUE(Connect(browser, port, rig));
  browser.write("POST /scpi HTTP/1.1\r\nHost: 127.0.0.1:5024\r\nContent-Length: 11\r\n\r\n*RST;*TRG\n");
  ASSERT_TRUE(WaitFor([&] { return browser.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_TRUE(rig.controller.actions.isEmpty());
  ASSERT_TRUE(WaitFor([&] { return rig.server.IsListening(); }));
  QTcpSocket client;
  ASSERT_TRUE(Connect(client, port, rig));
  client.write("*IDN?\n");
  EXPECT_EQ(ReadLine(client), QByteArray("Dorvane,,,\n"));
}

TEST(ScpiServer, DeferredReplyWaitsWithoutBlockingAndKeepsOrder) {
  ServerRig rig;
  const int port = FreePort();
  ASSERT_TRUE(rig.Start(port));
  QTcpSocket client;
  ASSERT_TRUE(Connect(client, port, rig));
  rig.controller.open = true;  // without a unit nothing would be waited for
  rig.controller.opc.SetOperationsPending(true);
  rig.controller.opc.SetWaveformActive(false);
  client.write("*OPC?;FREQ?\n*IDN?\n");
  ASSERT_TRUE(WaitFor([&] { return rig.scpi.Waiting(); }));
  // The event loop runs meanwhile (we are in it); nothing is answered yet.
  QTest::qWait(50);
  EXPECT_FALSE(client.canReadLine());
  rig.controller.opc.SetOperationsPending(false);
  rig.controller.opc.SetWaveformActive(true);
  EXPECT_EQ(ReadLine(client), QByteArray("1;1e+09\n"));
  EXPECT_EQ(ReadLine(client), QByteArray("Dorvane,PXG41,1234,5678\n"));
  // A client that leaves while its reply waits: the next one starts clean.
  rig.controller.opc.SetWaveformActive(false);
  client.write("*OPC?\n");
  ASSERT_TRUE(WaitFor([&] { return rig.scpi.Waiting(); }));
  client.disconnectFromHost();
  ASSERT_TRUE(WaitFor([&] { return rig.server.IsListening() && !rig.scpi.Waiting(); }));
  QTcpSocket next;
  ASSERT_TRUE(Connect(next, port, rig));
  next.write("*IDN?\n");
  EXPECT_EQ(ReadLine(next), QByteArray("Dorvane,PXG41,1234,5678\n"));
}

// A real VISA client over a raw socket resource with line-feed termination.
TEST(ScpiServer, PyvisaClient) {
  const QString python = QStringLiteral("/usr/bin/python3");
  QProcess probe;
  probe.start(python, {QStringLiteral("-c"), QStringLiteral("import pyvisa, pyvisa_py")});
  if (!probe.waitForFinished(60000) || probe.exitCode() != 0) GTEST_SKIP() << "pyvisa-py missing";

  ServerRig rig;
  rig.controller.serials = {11};
  // Switching RF restarts the output, which reports a moment later.
  OPC& opc = rig.controller.opc;
  rig.controller.onChange = [&opc] {
    opc.SetOperationsPending(true);
    opc.SetWaveformActive(false);
    QTimer::singleShot(200, [&opc] {
      opc.SetOperationsPending(false);
      opc.SetWaveformActive(true);
    });
  };
  const int port = FreePort();
  ASSERT_TRUE(rig.Start(port));
  const QString script = QStringLiteral(R"(
import sys, time, pyvisa
rm = pyvisa.ResourceManager('@py')
inst = rm.open_resource('TCPIP0::127.0.0.1::%1::SOCKET', read_termination='\n', write_termination='\n', timeout=30000)
print(inst.query('*IDN?'))
inst.write('FREQ 2.4GHz')
print(inst.query('FREQ?'))
inst.write(':SYST:ERR:CLEA')
inst.write('FREQ 2 parsecs')
print(inst.query('SYST:ERR?'))
inst.write(':SYST:DEV:CON? 11')
print(inst.query('*IDN?'))
print(inst.read())
inst.write(':OUTP ON')
inst.write('*OPC')
deadline = time.time() + 60
zeros = 0
while inst.query('*ESR?') != '1':
    zeros += 1
    if time.time() > deadline:
        print('timeout')
        break
    time.sleep(0.01)
print('complete after waiting' if zeros > 0 else 'complete at once')
print(inst.query('*OPC?'))
inst.close()
)")
                             .arg(port);
  QProcess py;
  py.start(python, {QStringLiteral("-c"), script});
  ASSERT_TRUE(py.waitForStarted(60000));
  // The server answers from this thread's event loop while the client runs.
  ASSERT_TRUE(WaitFor([&] { return py.state() == QProcess::NotRunning; }, 120000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(lines, (QStringList{QStringLiteral("Dorvane,,,"), QStringLiteral("2.4e+09"),
                                QStringLiteral("-2,Invalid parameter;Unknown unit: FREQ"), QStringLiteral("1"),
                                QStringLiteral("Dorvane,PXG41,11,5678"), QStringLiteral("complete after waiting"), QStringLiteral("1")}));
  EXPECT_EQ(rig.controller.freq, 2.4e9);
}

}  // namespace
