#pragma once
// The in-memory log of problems no message box reports (clamped settings,
// bad remote parameters, bad command-line arguments): at most 100 records,
// shared by every thread, read over the remote interface and listed in a
// non-modal dialog.

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>

class QPlainTextEdit;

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

class ErrorLog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxErrors = 100;

  explicit ErrorLog(QWidget* parent = nullptr);
  ~ErrorLog() override;

  void AddError(int code, const QString& description);
  SystemError GetNextError();
  int ErrorCount() const;
  void Clear();

 signals:
  void listChanged();

 public slots:
  void updateList();
  void clearList();

 private:
  QPlainTextEdit* view_ = nullptr;
};

// The one dialog, created by the main window. Records added before it exists
// are kept and shown once it does.
extern ErrorLog* systemErrorLog;

namespace SysErr {
void AddSystemError(ErrorNum code, const QString& description);
int GetErrorCount();
QString GetNextErrorAsString();
void ClearErrors();
}  // namespace SysErr
