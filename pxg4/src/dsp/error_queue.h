#pragma once
// The in-memory log of problems no message box reports (clamped settings,
// bad remote parameters, bad command-line arguments, device warnings): at
// most 100 records, shared by every thread. It lives below the widgets so
// that the output side can log without a window; the dialog that lists it
// watches this queue.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <mutex>

enum ErrorNum : int {
  ErrNoError = 0,
  ErrSettingClamped = -1,
  ErrInvalidParameter = -2,
  ErrTooFewParameters = -3,
  ErrUndefinedHeader = -4,
  ErrUnsupported = -5,
  ErrInvalidOperation = -6,
  ErrUnableToSaveFile = -100,
};

struct SystemError {
  int code = 0;
  QString title;
  QString description;
  QDateTime time;
};

// The records themselves. They must exist before the main window builds the
// dialog (the command line is read first) and outlive it, so they live in
// one object made on first use that the dialog merely watches.
class ErrorQueue : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxErrors = 100;

  static ErrorQueue& Get();

  // A description longer than a few hundred characters (a quoted client
  // line, a long path) is stored as its head and its tail, saying between
  // them how long it was.
  void Add(int code, const QString& description);
  SystemError TakeFirst();
  int Count() const;
  QList<SystemError> Snapshot() const;
  void Clear();

 signals:
  void changed();

 private:
  ErrorQueue() = default;

  mutable std::mutex mutex_;
  QList<SystemError> records_;
};

namespace SysErr {
void AddSystemError(ErrorNum code, const QString& description);
int GetErrorCount();
QString GetNextErrorAsString();
void ClearErrors();
}  // namespace SysErr
