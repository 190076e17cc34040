#pragma once
// The in-memory log of problems no message box reports (clamped settings,
// bad remote parameters, bad command-line arguments): at most 100 records,
// shared by every thread, read over the remote interface and listed in a
// non-modal dialog.

#include <QDialog>
#include <QString>

#include "dsp/error_queue.h"

class QPlainTextEdit;
class QShowEvent;

class ErrorLog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxErrors = ErrorQueue::kMaxErrors;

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

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // A change of the records: the shown view is rebuilt once, at the end of
  // the event-loop turn; a hidden one when it is shown.
  void ScheduleUpdate();

  QPlainTextEdit* view_ = nullptr;
  bool stale_ = false;
  bool updateQueued_ = false;
};

// The one dialog, created by the main window. Records added before it exists
// are kept and shown once it does.
extern ErrorLog* systemErrorLog;
