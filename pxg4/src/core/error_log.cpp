/*
 * Shows the process-wide ErrorQueue as text. The dialog keeps no records itself: its methods for
 * adding, taking, counting and clearing act on the shared queue. A change comes back through the
 * queue's changed signal and listChanged to ScheduleUpdate, which marks the view stale, and
 * updateList later rebuilds the text from a snapshot.
 */
#include "core/error_log.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

ErrorLog* systemErrorLog = nullptr;

ErrorLog::ErrorLog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Error Info"));
  setObjectName(QStringLiteral("DV_Page"));
  setModal(false);
  resize(400, 250);

  auto* layout = new QVBoxLayout(this);
  view_ = new QPlainTextEdit(this);
  view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                 Qt::LinksAccessibleByKeyboard);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(view_);

  auto* row = new QHBoxLayout;
  row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto* clear = new QPushButton(tr("Clear"), this);
  clear->setFixedWidth(150);
  row->addWidget(clear);
  layout->addLayout(row);

  connect(clear, &QPushButton::clicked, this, &ErrorLog::clearList);
  // Automatic connection: an addition on another thread reaches the GUI
  // thread later. A bad client line may add thousands of records in one
  // go; rebuilding the view (up to 100 records) for each one held the GUI
  // thread for seconds, so additions only mark the view stale.
  connect(&ErrorQueue::Get(), &ErrorQueue::changed, this, &ErrorLog::listChanged);
  connect(this, &ErrorLog::listChanged, this, &ErrorLog::ScheduleUpdate);
  updateList();
}

ErrorLog::~ErrorLog() {
  // Only the instance the global names resets it, so destroying another ErrorLog leaves the
  // pointer alone.
  if (systemErrorLog == this) systemErrorLog = nullptr;
}

void ErrorLog::AddError(int code, const QString& description) { ErrorQueue::Get().Add(code, description); }

SystemError ErrorLog::GetNextError() { return ErrorQueue::Get().TakeFirst(); }

int ErrorLog::ErrorCount() const { return ErrorQueue::Get().Count(); }

void ErrorLog::Clear() { ErrorQueue::Get().Clear(); }

void ErrorLog::clearList() { Clear(); }

void ErrorLog::ScheduleUpdate() {
  // Set before the early return, so that a hidden dialog still knows to rebuild in showEvent.
  stale_ = true;
  // While one rebuild is queued, further changes only set stale_: 1000 additions in one turn post
  // a single call.
  if (!isVisible() || updateQueued_) return;
  updateQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared first, so that the next change can queue a rebuild again even when this call
        // does nothing. If the dialog was hidden meanwhile, stale_ stays set for showEvent.
        updateQueued_ = false;
        if (stale_ && isVisible()) updateList();
      },
      Qt::QueuedConnection);
}

void ErrorLog::showEvent(QShowEvent* event) {
  if (stale_) updateList();
  QDialog::showEvent(event);
}

void ErrorLog::updateList() {
  stale_ = false;
  // Works on a local copy, so other threads may go on adding records while the text is built.
  const QList<SystemError> records = ErrorQueue::Get().Snapshot();
  if (records.isEmpty()) {
    view_->setPlainText(QStringLiteral("No Errors"));
    return;
  }
  QString text;
  for (const SystemError& r : records) {
    // A record takes a line with its local time, then one with code, title and description, then a
    // blank line.
    text += r.time.toLocalTime().toString(QStringLiteral("MMM dd yyyy  HH:mm"));
    text += QLatin1Char('\n');
    text += QString::number(r.code);
    text += QStringLiteral(",  ");
    text += r.title;
    text += QStringLiteral(",  ");
    text += r.description;
    text += QStringLiteral("\n\n");
  }
  view_->clear();
  view_->setPlainText(text);
}
