/*
 * Fetches a small version file over HTTP once and reduces the outcome to two flags and two
 * signals. StartCheck starts the timer and sends the request. The slots for a late or oversized
 * reply just abort it, so the decision is left to fileDownloaded, which the manager calls when the
 * reply finishes. There the body passes through ParseServerVersion and IsVersionLessThan before a
 * flag changes.
 */
#include "core/version_checker.h"

#include <QList>
#include <QNetworkReply>
#include <QTimer>

#include "core/maker_links.h"
#include "core/program_version.h"

namespace {

const QString versionFileUrl = QString::fromLatin1(kVersionFileUrl);

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// At most nine digits: every such number fits an int.
bool ReadDecimal(const QByteArray& part, int* value) {
  // Leading zeros count as digits, so "0000000001" is refused. On failure *value stays as it was.
  if (part.isEmpty() || part.size() > 9) return false;
  int v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

bool ParseServerVersion(const QByteArray& body, ServerVersion* version) {
  QByteArray text = body;
  // Cutting at the zero byte comes before trimming, so the line end in "1.2.3\n\0x" is still
  // removed.
  const int zero = text.indexOf('\0');
  if (zero >= 0) text.truncate(zero);
  int begin = 0;
  int end = text.size();
  while (begin < end && IsAsciiSpace(text[begin])) ++begin;
  while (end > begin && IsAsciiSpace(text[end - 1])) --end;
  text = text.mid(begin, end - begin);

  // "1.2.10" gives 1, 2 and 10. "1..2.3" also passes, because its empty part is dropped, while
  // "1.2" fails the count.
  QList<QByteArray> parts = text.split('.');
  parts.removeAll(QByteArray());
  if (parts.size() != 3) return false;
  ServerVersion v;
  if (!ReadDecimal(parts[0], &v.major) || !ReadDecimal(parts[1], &v.minor) || !ReadDecimal(parts[2], &v.revision)) {
    return false;
  }
  *version = v;
  return true;
}

VersionChecker::VersionChecker(QObject* parent)
    : VersionChecker(QUrl(versionFileUrl), kDefaultTimeoutMs, Start::AtOnce, parent) {}

VersionChecker::VersionChecker(const QUrl& url, int timeoutMs, Start start, QObject* parent)
    : QObject(parent), timeoutMs_(timeoutMs) {
  request_.setUrl(url);
  // A captive portal answers with a redirect: that is no version file.
  request_.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &VersionChecker::timedOut);
  // With this as context, the call is dropped if the checker is destroyed before the event loop
  // runs.
  if (start == Start::AtOnce) QTimer::singleShot(0, this, &VersionChecker::StartCheck);
}

void VersionChecker::StartCheck() {
  if (started_) return;
  started_ = true;
  timer_->start(timeoutMs_);
  manager_ = new QNetworkAccessManager(this);
  connect(manager_, &QNetworkAccessManager::finished, this, &VersionChecker::fileDownloaded);
  reply_ = manager_->get(request_);
  connect(reply_.data(), &QNetworkReply::readyRead, this, &VersionChecker::replyDataArrived);
}

VersionChecker::~VersionChecker() {
  // The reply's end must not reach a checker that is half destroyed.
  if (manager_ != nullptr) manager_->disconnect(this);
  if (reply_ != nullptr) {
    reply_->disconnect(this);
    reply_->abort();
  }
}

bool VersionChecker::IsVersionLessThan(int major1, int minor1, int revision1, int major2, int minor2,
                                       int revision2) {
  // Numbers are compared, not text: 1.9.0 precedes 1.10.0.
  if (major1 != major2) return major1 < major2;
  if (minor1 != minor2) return minor1 < minor2;
  return revision1 < revision2;
}

void VersionChecker::replyDataArrived() {
  if (reply_ != nullptr && reply_->bytesAvailable() > kMaxBodyBytes) {
    // Set before abort(), which can run fileDownloaded before it returns.
    oversized_ = true;
    reply_->abort();
  }
}

void VersionChecker::timedOut() {
  if (reply_ != nullptr && reply_->isRunning()) reply_->abort();
}

void VersionChecker::fileDownloaded(QNetworkReply* reply) {
  if (reply == nullptr) return;
  timer_->stop();
  // A reply without an HTTP status yields 0 here and so fails the test for 200.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const bool answered = reply->error() == QNetworkReply::NoError && status == 200 && !oversized_;
  // Reading one byte past the limit makes a longer body show as 65 bytes, which the size check
  // below refuses.
  body_ = answered ? reply->read(kMaxBodyBytes + 1) : QByteArray();
  reply->deleteLater();
  reply_.clear();

  // Only a well-formed version from a successful answer counts; a failed
  // request, an error page or anything unexpected keeps "no internet".
  ServerVersion server;
  if (answered && body_.size() <= kMaxBodyBytes && ParseServerVersion(body_, &server)) {
    noInternetConnection_ = false;
    if (IsVersionLessThan(kProgramVersionMajor, kProgramVersionMinor, kProgramVersionRevision, server.major,
                          server.minor, server.revision)) {
      newerVersionAvailable_ = true;
      emit broadcastNewVersionAvailable();
    } else if (newerVersionAvailable_) {
      emit broadcastNewVersionAvailable();
    }
  }
  // Set before checkDone() so that its receivers see CheckDone() true.
  done_ = true;
  emit checkDone();
}
