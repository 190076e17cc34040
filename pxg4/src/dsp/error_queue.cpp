#include "dsp/error_queue.h"

namespace {

QString TitleOf(int code) {
  switch (code) {
    case ErrNoError: return QStringLiteral("No error");
    case ErrSettingClamped: return QStringLiteral("Setting clamped");
    case ErrInvalidParameter: return QStringLiteral("Invalid parameter");
    case ErrTooFewParameters: return QStringLiteral("Too few parameters");
    case ErrUndefinedHeader: return QStringLiteral("Undefined header");
    case ErrUnsupported: return QStringLiteral("Unsupported");
    case ErrInvalidOperation: return QStringLiteral("Invalid operation");
    case ErrUnableToSaveFile: return QStringLiteral("Unable to save file");
    default: return QStringLiteral("Unknown error");
  }
}

// A record may quote a client's whole line, megabytes of it, and every
// reader (the dialog, "SYSTem:ERRor?") copies it again: a long text keeps its
// head and its tail, with its whole length between them, so that a record
// costs about the same whatever it quotes and the reason that follows a long
// name or command is still there.
constexpr int kWholeText = 300;
constexpr int kKeptHead = 100;
constexpr int kKeptTail = 100;

int CharacterCount(const QString& text) {
  int n = text.size();
  for (int i = 0; i + 1 < text.size(); ++i)
    if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) --n;
  return n;
}

QString Shortened(const QString& text) {
  if (text.size() <= kWholeText) return text;
  // Never half a character at either cut.
  int head = kKeptHead;
  if (text.at(head - 1).isHighSurrogate()) --head;
  int tailFrom = text.size() - kKeptTail;
  if (text.at(tailFrom).isLowSurrogate()) ++tailFrom;
  return text.left(head) + QStringLiteral(" ... (%1 characters in all) ... ").arg(CharacterCount(text)) +
         text.mid(tailFrom);
}

}  // namespace

ErrorQueue& ErrorQueue::Get() {
  // Never destroyed: threads may still log while statics are torn down.
  static ErrorQueue* queue = new ErrorQueue;
  return *queue;
}

void ErrorQueue::Add(int code, const QString& description) {
  SystemError record;
  record.code = code;
  record.title = TitleOf(code);
  record.description = Shortened(description);
  // UTC here, local time when read: the local-time conversion goes
  // through the C library's time-zone state, which is kept to the
  // reading (GUI) side rather than to every thread that logs.
  record.time = QDateTime::currentDateTimeUtc();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // When full the oldest records stay; the newest slot is overwritten.
    while (records_.size() >= kMaxErrors) records_.removeLast();
    records_.append(record);
  }
  emit changed();
}

SystemError ErrorQueue::TakeFirst() {
  SystemError record;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!records_.isEmpty()) record = records_.takeFirst();
  }
  if (record.time.isValid()) {
    record.time = record.time.toLocalTime();
    return record;
  }
  record.code = ErrNoError;
  record.title = QStringLiteral("No Error");
  record.time = QDateTime::currentDateTime();
  return record;
}

int ErrorQueue::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.size();
}

QList<SystemError> ErrorQueue::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

void ErrorQueue::Clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    records_ = QList<SystemError>();
  }
  emit changed();
}

namespace SysErr {

void AddSystemError(ErrorNum code, const QString& description) {
  ErrorQueue::Get().Add(static_cast<int>(code), description);
}

int GetErrorCount() { return ErrorQueue::Get().Count(); }

QString GetNextErrorAsString() {
  const SystemError e = ErrorQueue::Get().TakeFirst();
  return QString::asprintf("%d,", e.code) + e.title + QLatin1Char(';') + e.description;
}

void ClearErrors() { ErrorQueue::Get().Clear(); }

}  // namespace SysErr
