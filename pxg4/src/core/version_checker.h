#pragma once
// Asks the maker's update server once for the newest released version and
// compares it with the program's own. The answer arrives later on the GUI
// thread; nothing waits for it.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkReply;
class QTimer;

// A version number read from the server's version file.
struct ServerVersion {
  int major = 0;
  int minor = 0;
  int revision = 0;
};

// Reads a version file body: surrounding white space (a line end) is
// ignored, the rest is cut at the first zero byte, split at "." with empty
// parts dropped, and must leave exactly three parts of decimal digits only.
// Anything else (a web page, a byte-order mark, a sign, a number too long
// for an int) is no version.
bool ParseServerVersion(const QByteArray& body, ServerVersion* version);

class VersionChecker : public QObject {
  Q_OBJECT

 public:
  // Without any answer within this time the check gives up (no internet).
  static constexpr int kDefaultTimeoutMs = 10000;
  // A version file is a few characters; a longer body is not one.
  static constexpr int kMaxBodyBytes = 64;

  // When the one request leaves.
  enum class Start {
    AtOnce,     // as soon as the event loop runs
    OnRequest,  // on StartCheck()
  };

  // Sends the request to the program's update server as soon as the event
  // loop runs: the network stack's first set-up (its plugins are loaded
  // then) stays out of the start-up of the window that owns the checker.
  explicit VersionChecker(QObject* parent = nullptr);
  // The same against another address and time-out (tests, other servers).
  VersionChecker(const QUrl& versionFileUrl, int timeoutMs, Start start = Start::AtOnce, QObject* parent = nullptr);
  ~VersionChecker() override;

  // Kept for the main window's start-up order; the request is on its way.
  void PerformVersionCheck() {}
  // Sends the request now, once; the time-out runs from here. The network
  // stack's first set-up costs the calling thread tens of milliseconds.
  void StartCheck();
  bool CheckStarted() const { return started_; }

  bool NewerVersionAvailable() const { return newerVersionAvailable_; }
  bool NoInternetConnection() const { return noInternetConnection_; }
  // True once the one request has ended (answered, failed or timed out).
  bool CheckDone() const { return done_; }
  QUrl RequestUrl() const { return request_.url(); }

  // True exactly when version 1 precedes version 2.
  static bool IsVersionLessThan(int major1, int minor1, int revision1, int major2, int minor2, int revision2);

 signals:
  void broadcastNewVersionAvailable();
  // Emitted once when the request has ended, whatever its outcome.
  void checkDone();

 public slots:
  void fileDownloaded(QNetworkReply* reply);

 private slots:
  void replyDataArrived();
  void timedOut();

 private:
  bool newerVersionAvailable_ = false;
  bool noInternetConnection_ = true;
  QNetworkAccessManager* manager_ = nullptr;  // made by StartCheck()
  QNetworkRequest request_;
  QByteArray body_;
  QPointer<QNetworkReply> reply_;
  QTimer* timer_ = nullptr;
  int timeoutMs_ = kDefaultTimeoutMs;
  bool started_ = false;
  bool oversized_ = false;
  bool done_ = false;
};
