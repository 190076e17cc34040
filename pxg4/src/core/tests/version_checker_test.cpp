/*
 * Checks the version checker against a small HTTP server in the same process, and then what the
 * about dialog shows for each outcome. A test sets the server's answer, builds a checker on its
 * address, which starts the request, and runs the event loop until the check is done. Server and
 * test share one thread, so nothing is answered until a wait runs that loop. The expected results
 * rest on the program being version 1.0.19: a higher version counts as newer, and whatever is not
 * a proper version leaves the checker at "no internet connection".
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include "core/about_dialog.h"
#include "core/maker_links.h"
#include "core/version_checker.h"
#include "core_test_support.h"
#include "pxg_api.h"

namespace {

using coretest::WaitFor;

// A minimal HTTP server on 127.0.0.1 answering every request with one fixed
// response (or never answering, or closing without a word).
class LocalHttpServer : public QObject {
 public:
  // Silent takes the request and keeps the connection open, so the client has to end it. HangUp
  // closes it once the request is complete, without sending a byte.
  enum class Mode { Answer, Silent, HangUp };

  LocalHttpServer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Counted on accept, before a byte of the request is read, so a test can wait for a
        // connection that will get no answer.
        ++connections_;
        // The socket starts out as a child of server_. As a child of this object it is deleted by
        // the QObject destructor, after server_ is gone.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++disconnects_; });
      }
    });
  }

  // Serve reads these fields when a request is complete, so a new answer holds from the next
  // request on and one server can go through many cases. extraHeaders is inserted as it is, so
  // each header in it must bring its own line end.
  void Answer(int status, const QByteArray& body, const QByteArray& extraHeaders = QByteArray()) {
    mode_ = Mode::Answer;
    status_ = status;
    body_ = body;
    extra_ = extraHeaders;
  }
  void SetMode(Mode mode) { mode_ = mode; }

  QUrl Url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/Versions/pxg41_version.txt").arg(server_.serverPort()));
  }
  int Connections() const { return connections_; }
  int Disconnects() const { return disconnects_; }
  // Bytes are added and never cleared, so this starts with the first request the server received.
  // A test that looks at the start needs a server of its own.
  QByteArray LastRequest() const { return request_; }

 private:
  void Serve(QTcpSocket* socket) {
    // TCP may deliver a request in pieces, so the bytes are gathered until the blank line that
    // ends the headers. A GET has no body to wait for.
    request_ += socket->readAll();
    if (!request_.contains("\r\n\r\n")) return;
    if (mode_ == Mode::Silent) return;
    if (mode_ == Mode::HangUp) {
      socket->disconnectFromHost();
      return;
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status_) + " Status\r\n";
    response += "Content-Type: text/plain\r\n";
    // Taken from the body itself, so a zero byte inside it and what follows are counted and sent
    // too.
    response += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n";
    response += extra_;
    response += "Connection: close\r\n\r\n";
    response += body_;
    socket->write(response);
    // Closes only after the queued response has been written.
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  Mode mode_ = Mode::Answer;
  int status_ = 200;
  QByteArray body_;
  QByteArray extra_;
  QByteArray request_;
  int connections_ = 0;
  int disconnects_ = 0;
};

// What a check left behind, copied out because the checker is destroyed when RunCheck returns. The
// starting values are those of a check that has not finished.
struct Outcome {
  bool done = false;
  bool noInternet = true;
  bool newer = false;
  int emitted = 0;
};

// The local server answers at once: the check's own time-out is long, so a
// crowded machine never turns an answer into "no internet".
Outcome RunCheck(LocalHttpServer& server, int timeoutMs = 60000) {
  VersionChecker checker(server.Url(), timeoutMs);
  // The spy misses nothing although the request has already started: the answer needs the event
  // loop, which first runs in the wait below.
  QSignalSpy newer(&checker, &VersionChecker::broadcastNewVersionAvailable);
  Outcome out;
  // Waits 5 seconds longer than the checker itself does, so a check that times out is still seen
  // as done.
  out.done = WaitFor([&] { return checker.CheckDone(); }, timeoutMs + 5000);
  out.noInternet = checker.NoInternetConnection();
  out.newer = checker.NewerVersionAvailable();
  out.emitted = newer.count();
  return out;
}

TEST(VersionCheckerServer, BodiesOfTheVersionFile) {
  struct Case {
    QByteArray body;
    bool noInternet;
    bool newer;
  };
  // A lower part never outweighs a higher one: "0.9.99" is older than 1.0.19 in spite of its 99.
  // In the zero byte case the length 11 is 6 for "1.0.20", 1 for the zero and 4 for "junk";
  // without it the text would already be cut at the zero here.
  const Case cases[] = {
      {"1.0.19", false, false},
      {"1.0.20", false, true},
      {"1.1.0", false, true},
      {"2.0.0", false, true},
      {"0.9.99", false, false},
      {"1.0.18", false, false},
      {"1.0", true, false},
      {"", true, false},
      {"1..0.20", false, true},   // empty parts are dropped
      {"1.0.20\n", false, true},  // a file ending with a line end
      {"1.0.20\r\n", false, true},
      {" 1.0.20 ", false, true},
      {"1.0.19\n", false, false},
      {"001.000.020", false, true},
      {QByteArray("1.0.20\0junk", 11), false, true},  // text ends at the first zero byte
      // Bodies the program used to read as "up to date" (parts that are no
      // number counted as 0): they are no version.
      {"\xEF\xBB\xBF" "1.0.20", true, false},  // byte-order mark
      {"\xEF\xBB\xBF" "1.0.19", true, false},
      {"<html><body>Please log in.</body></html>", true, false},
      {"<html>1.0.20</html>", true, false},
      {"a.b.c", true, false},
      {"1.0.x", true, false},
      {"1.0.20a", true, false},
      {"+1.0.20", true, false},
      {"-1.0.20", true, false},
      {"1.0.-5", true, false},
      {"1.0.2 0", true, false},
      {"1.0.20.1", true, false},
      {"1.0.20\n1.0.21", true, false},
      {"99999999999.0.0", true, false},  // does not fit an int
      {"...", true, false},
  };
  LocalHttpServer server;
  for (const Case& c : cases) {
    // The body is replaced before each check, and each check makes its own request.
    server.Answer(200, c.body);
    const Outcome out = RunCheck(server);
    // Percent encoding makes line ends, zero bytes and the byte-order mark visible in a failure
    // message.
    const std::string what = c.body.toPercentEncoding().toStdString();
    EXPECT_TRUE(out.done) << what;
    EXPECT_EQ(out.noInternet, c.noInternet) << what;
    EXPECT_EQ(out.newer, c.newer) << what;
    EXPECT_EQ(out.emitted, c.newer ? 1 : 0) << what;
  }
}

TEST(VersionCheckerServer, OnlyASuccessfulAnswerCounts) {
  struct Case {
    const char* what;
    int status;
    QByteArray body;
    QByteArray headers;
  };
  // Most bodies hold 2.0.0, which would count as newer if the status or the size were ignored. The
  // redirect leads to a port that refuses, so following it brings no version either. The padded
  // body has 5 + 60 = 65 bytes, one more than is accepted.
  const Case cases[] = {
      {"not found", 404, "2.0.0", ""},
      {"server error", 500, "2.0.0", ""},
      {"captive portal redirect", 302, "2.0.0", "Location: http://127.0.0.1:1/login\r\n"},
      {"no content", 204, "", ""},
      {"body longer than a version file", 200, "2.0.0" + QByteArray(60, ' '), ""},
      {"huge body", 200, QByteArray(1 << 20, '7'), ""},
  };
  LocalHttpServer server;
  for (const Case& c : cases) {
    server.Answer(c.status, c.body, c.headers);
    const Outcome out = RunCheck(server);
    EXPECT_TRUE(out.done) << c.what;
    EXPECT_TRUE(out.noInternet) << c.what;
    EXPECT_FALSE(out.newer) << c.what;
    EXPECT_EQ(out.emitted, 0) << c.what;
  }
  // Up to 64 bytes is still read whole.
  server.Answer(200, "2.0.0" + QByteArray(59, ' '));
  // 5 + 59 = 64 bytes, the longest body accepted. The spaces are trimmed, which leaves 2.0.0.
  const Outcome out = RunCheck(server);
  EXPECT_FALSE(out.noInternet);
  EXPECT_TRUE(out.newer);
}

TEST(VersionCheckerServer, RequestIsOnePlainGetOfTheVersionFile) {
  LocalHttpServer server;
  server.Answer(200, "1.0.19");
  RunCheck(server);
  // One connection shows that the check neither repeats the request nor asks for anything else
  // first.
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_TRUE(server.LastRequest().startsWith("GET /Versions/pxg41_version.txt HTTP/1.1\r\n"))
      << server.LastRequest().toStdString();
  // The address built into the program is only taken apart here, never contacted.
  const QUrl program(QString::fromLatin1(kVersionFileUrl));
  EXPECT_EQ(program.scheme(), QStringLiteral("http"));
  EXPECT_TRUE(program.path().endsWith(QStringLiteral("/Versions/pxg41_version.txt")));
}

TEST(VersionCheckerServer, NoAnswerEndsWithTheTimeOut) {
  struct Case {
    const char* what;
    LocalHttpServer::Mode mode;
  };
  for (const Case& c : {Case{"server never answers", LocalHttpServer::Mode::Silent},
                        Case{"server hangs up", LocalHttpServer::Mode::HangUp}}) {
    // A new server for each case, so the connection counts start at zero.
    LocalHttpServer server;
    server.SetMode(c.mode);
    // Long enough for the request to reach the server on a crowded machine
    // (the network thread connects on its own): 300 ms was not always.
    VersionChecker checker(server.Url(), 3000);
    // The constructor returned with the request still open: start-up does
    // not wait for the server.
    EXPECT_FALSE(checker.CheckDone()) << c.what;
    // "No internet" is the state from the start, not only after a failure, so code that asks early
    // gets an answer that claims no version.
    EXPECT_TRUE(checker.NoInternetConnection()) << c.what;
    EXPECT_TRUE(WaitFor([&] { return checker.CheckDone(); })) << c.what;
    EXPECT_TRUE(checker.NoInternetConnection()) << c.what;
    EXPECT_FALSE(checker.NewerVersionAvailable()) << c.what;
    // (Qt retries once when the server hangs up before answering.)
    EXPECT_GE(server.Connections(), 1) << c.what;
    EXPECT_LE(server.Connections(), 2) << c.what;
    // No connection is left hanging.
    EXPECT_TRUE(WaitFor([&] { return server.Disconnects() == server.Connections(); })) << c.what;
  }
  // The tests pass their own time-outs, so the default is checked by its value instead of by
  // waiting 10 seconds.
  EXPECT_EQ(VersionChecker::kDefaultTimeoutMs, 10000);
}

TEST(VersionCheckerServer, RefusedConnectionKeepsNoInternet) {
  // The probe takes a free port and gives it up at the end of its block, which leaves a port
  // number nobody listens on. A connection to it is refused at once instead of running into the
  // time-out.
  quint16 port = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  VersionChecker checker(QUrl(QStringLiteral("http://127.0.0.1:%1/Versions/pxg41_version.txt").arg(port)), 60000);
  EXPECT_TRUE(WaitFor([&] { return checker.CheckDone(); }));
  EXPECT_TRUE(checker.NoInternetConnection());
  EXPECT_FALSE(checker.NewerVersionAvailable());
}

TEST(VersionCheckerServer, DestroyedWhileTheRequestIsOpen) {
  LocalHttpServer server;
  server.SetMode(LocalHttpServer::Mode::Silent);
  {
    VersionChecker checker(server.Url(), 10000);
    // The connection must exist before the checker goes out of scope, or there would be no open
    // request to abort. The silent server never closes it, so the disconnect awaited afterwards
    // can only come from the checker's destruction.
    ASSERT_TRUE(WaitFor([&] { return server.Connections() == 1; }));
  }
  // Let any late event of the aborted reply arrive.
  EXPECT_TRUE(WaitFor([&] { return server.Disconnects() == 1; }));
}

TEST(VersionComparison, ComparesMajorThenMinorThenRevision) {
  // The comparison is strict, so equal versions give false. {1, 5, 0} is less than {2, 0, 0}
  // although 5 is more than 0, because the major number decides first; {2, 0, 0} against {1, 99,
  // 99} tests the same the other way round.
  const struct {
    int a[3];
    int b[3];
    bool less;
  } cases[] = {
      {{1, 0, 19}, {1, 0, 19}, false}, {{1, 0, 19}, {1, 0, 20}, true},  {{1, 0, 19}, {1, 1, 0}, true},
      {{1, 0, 19}, {2, 0, 0}, true},   {{1, 0, 19}, {0, 9, 99}, false}, {{1, 0, 19}, {1, 0, 18}, false},
      {{1, 5, 0}, {2, 0, 0}, true},    {{2, 0, 0}, {1, 99, 99}, false}, {{1, 2, 3}, {1, 1, 99}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionChecker::IsVersionLessThan(c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]), c.less)
        << c.a[0] << "." << c.a[1] << "." << c.a[2] << " < " << c.b[0] << "." << c.b[1] << "." << c.b[2];
  }
}

// ---------------------------------------------------------------- about dialog

QStringList LabelTexts(const QDialog& dialog) {
  // Labels are found at any depth, so the tests depend on the texts and not on the dialog's
  // layout.
  QStringList texts;
  for (QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
  return texts;
}

TEST(AboutDialogStates, ShowsTheOutcomeOfTheCheckWhenOpened) {
  struct Case {
    const char* what;
    QByteArray body;  // null: the answer has not arrived yet
    const char* status;
    const char* statusStyle;
  };
  // An unreadable answer and a missing one must look the same to the user, so the last two cases
  // expect equal text and colour.
  const Case cases[] = {
      {"up to date", "1.0.19", "Software Up To Date", "QLabel { color: green; }"},
      {"out of date", "1.0.20", "Software Out Of Date", "QLabel { color: red; }"},
      {"no answer yet", QByteArray(), "No internet connection. Check for software update",
       "QLabel { color: #994400; }"},
      {"server error page", "<html>", "No internet connection. Check for software update",
       "QLabel { color: #994400; }"},
  };
  for (const Case& c : cases) {
    LocalHttpServer server;
    // Null is not the same as empty here: QByteArray() means no answer at all, while an empty body
    // would be sent as one.
    if (c.body.isNull()) {
      server.SetMode(LocalHttpServer::Mode::Silent);
    } else {
      server.Answer(200, c.body);
    }
    VersionChecker checker(server.Url(), 10000);
    // The silent case is not waited for, because the dialog has to open while the request is still
    // running.
    if (!c.body.isNull()) {
      ASSERT_TRUE(WaitFor([&] { return checker.CheckDone(); })) << c.what;
    }

    AboutDialog dialog(checker);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About the PXG Software")) << c.what;
    const QStringList texts = LabelTexts(dialog);
    // The 26 spaces at the end belong to the label's text, and contains() on a string list
    // compares whole strings.
    EXPECT_TRUE(texts.contains(QStringLiteral("Dorvane\u00AE PXG Software") + QString(26, QLatin1Char(' '))))
        << c.what;
    EXPECT_TRUE(texts.contains(QStringLiteral("Software Version 1.0.19"))) << c.what;
    EXPECT_TRUE(texts.contains(QStringLiteral("PXG API Version ") + QString::fromLatin1(pxgGetAPIVersion()))) << c.what;
    EXPECT_EQ(dialog.StatusLabel()->text().toStdString(), c.status) << c.what;
    EXPECT_EQ(dialog.StatusLabel()->styleSheet().toStdString(), c.statusStyle) << c.what;
    EXPECT_EQ(dialog.StatusLabel()->textFormat(), Qt::PlainText) << c.what;

    QLabel* detail = dialog.StatusDetailLabel();
    // The status is a plain C string, so it is wrapped to compare the characters and not the
    // pointers.
    if (QByteArray(c.status) == "Software Out Of Date") {
      EXPECT_EQ(detail->textFormat(), Qt::RichText);
      // The link works only with both settings: the label has to react to the mouse and to hand
      // the address on to the system.
      EXPECT_TRUE(detail->openExternalLinks());
      EXPECT_TRUE(detail->textInteractionFlags() & Qt::LinksAccessibleByMouse);
      // Only the start and the end of the link are fixed, which leaves the attributes between
      // them, such as a colour, free to vary.
      EXPECT_TRUE(detail->text().startsWith(
          QStringLiteral("<a href=\"%1\" ").arg(QLatin1String(kSoftwareDownloadUrl))));
      EXPECT_TRUE(detail->text().endsWith(QStringLiteral(">Download The Latest Version</a>")));
    } else if (QByteArray(c.status) == "Software Up To Date") {
      EXPECT_TRUE(detail->text().isEmpty());
    } else {
      EXPECT_EQ(detail->text(), QStringLiteral("at ") + QLatin1String(kSoftwarePageUrl));
      EXPECT_EQ(detail->styleSheet(), QStringLiteral("QLabel { color: #994400; }"));
      EXPECT_EQ(detail->textFormat(), Qt::PlainText);
    }

    // An open dialog keeps what it showed when it opened.
    if (c.body.isNull()) {
      server.Answer(200, "1.0.20");
      EXPECT_EQ(dialog.StatusLabel()->text().toStdString(), c.status);
    }

    QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    // Stops here unless there is exactly one button, because the lines below use buttons[0].
    ASSERT_EQ(buttons.size(), 1) << c.what;
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("OK"));
    EXPECT_FALSE(buttons[0]->autoDefault());
    // show() returns at once, where exec() would block before the click. The click has to close
    // the dialog as accepted.
    dialog.show();
    buttons[0]->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.what;
  }
}

// Whatever the server sends, the dialog shows only the program's own texts.
TEST(AboutDialogStates, ServerTextIsNeverShown) {
  LocalHttpServer server;
  // Without its markup this would read 2.0.0, a newer version. With it the first part is no
  // number, so the whole body is refused.
  server.Answer(200, "<a href=\"http://evil/\">2</a>.0.0");
  VersionChecker checker(server.Url(), 10000);
  ASSERT_TRUE(WaitFor([&] { return checker.CheckDone(); }));
  AboutDialog dialog(checker);
  // The host name from the body serves as the marker: if server text reached a label, it would
  // turn up here.
  for (const QString& text : LabelTexts(dialog)) EXPECT_FALSE(text.contains(QStringLiteral("evil")));
  EXPECT_TRUE(checker.NoInternetConnection());
}

}  // namespace
