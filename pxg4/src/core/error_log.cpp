#include "core/error_log.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <mutex>

ErrorLog* systemErrorLog = nullptr;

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

}  // namespace

// The records themselves. They must exist before the main window builds the
// dialog (the command line is read first) and outlive it, so they live in
// one object made on first use that the dialog merely watches.
class ErrorQueue : public QObject {
  Q_OBJECT

 public:
  static ErrorQueue& Get() {
    // Never destroyed: threads may still log while statics are torn down.
    static ErrorQueue* queue = new ErrorQueue;
    return *queue;
  }

  void Add(int code, const QString& description) {
    SystemError record;
    record.code = code;
    record.title = TitleOf(code);
    record.description = description;
    // UTC here, local time when read: the local-time conversion goes
    // through the C library's time-zone state, which is kept to the
    // reading (GUI) side rather than to every thread that logs.
    record.time = QDateTime::currentDateTimeUtc();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // When full the oldest records stay; the newest slot is overwritten.
      while (records_.size() >= ErrorLog::kMaxErrors) records_.removeLast();
      records_.append(record);
    }
    emit changed();
  }

  SystemError TakeFirst() {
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

  int Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
  }

  QList<SystemError> Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

  void Clear() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      records_ = QList<SystemError>();
    }
    emit changed();
  }

 signals:
  void changed();

 private:
  ErrorQueue() = default;

  mutable std::mutex mutex_;
  QList<SystemError> records_;
};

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
  // Automatic connections: an addition on another thread refreshes the view
  // later on the GUI thread, one on the GUI thread refreshes it at once.
  connect(&ErrorQueue::Get(), &ErrorQueue::changed, this, &ErrorLog::listChanged);
  connect(this, &ErrorLog::listChanged, this, &ErrorLog::updateList);
  updateList();
}

ErrorLog::~ErrorLog() {
  if (systemErrorLog == this) systemErrorLog = nullptr;
}

void ErrorLog::AddError(int code, const QString& description) { ErrorQueue::Get().Add(code, description); }

SystemError ErrorLog::GetNextError() { return ErrorQueue::Get().TakeFirst(); }

int ErrorLog::ErrorCount() const { return ErrorQueue::Get().Count(); }

void ErrorLog::Clear() { ErrorQueue::Get().Clear(); }

void ErrorLog::clearList() { Clear(); }

void ErrorLog::updateList() {
  const QList<SystemError> records = ErrorQueue::Get().Snapshot();
  if (records.isEmpty()) {
    view_->setPlainText(QStringLiteral("No Errors"));
    return;
  }
  QString text;
  for (const SystemError& r : records) {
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

#include "error_log.moc"
