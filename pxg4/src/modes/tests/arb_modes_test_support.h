#pragma once
// Shared pieces of the arb, sequence and streaming tests: a device and an
// output context as the output thread has them, a receiver of the run's
// reports, and an answerer of the modal boxes and file dialogs the pages open.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "engine/opc.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "engine/testing/recording_device.h"

namespace modetest {

class Reports final : public RunEvents {
 public:
  void StatusText(const QString& t) override { status.push_back(t); }
  void ConnectionLost(int) override { ++lost; }
  void ShowProgress() override {}
  void SetProgress(int) override {}
  void HideProgress() override {}
  void StreamingPosition(double p) override { positions.push_back(p); }
  void StreamingStopped() override { ++stopped; }
  void AWGNBandwidth(double) override {}
  std::vector<QString> status;
  std::vector<double> positions;
  int lost = 0;
  int stopped = 0;
};

// The run happens on the test thread; the device's hook ends it.
struct Rig {
  enginetest::RecordingDevice device;
  SignalGenerator generator{device};
  RunSnapshot snapshot;
  ImpairmentProcessor processor;
  std::atomic<bool> streaming{true};
  std::atomic<int> trigger{0};
  OPC opc;
  Reports events;
  std::vector<c32> submitBuffer;
  std::unique_ptr<OutputContext> ctx;

  Rig() {
    device.SetUnits({{10000001, PXG41}});
    generator.Open(10000001);
    snapshot.frequency = 1e9;
    snapshot.level = -20.0;
    device.ClearJournal();
    device.SetCaptureSamples(true);
    OutputContext::Parts p;
    p.device = &generator;
    p.snapshot = &snapshot;
    p.processor = &processor;
    p.streaming = &streaming;
    p.softwareTrigger = &trigger;
    p.opc = &opc;
    p.events = &events;
    p.submitBuffer = &submitBuffer;
    p.generation = generator.ConnectionGeneration();
    ctx = std::make_unique<OutputContext>(p);
  }
  // Ends the run once the device has accepted more than n samples.
  void StopAfter(long long n) {
    device.SetHook([this, n](const enginetest::DeviceCall&) {
      if (device.AcceptedSamples() > n) streaming.store(false);
    });
  }
  std::vector<enginetest::DeviceCall> Named(const std::string& name) const {
    std::vector<enginetest::DeviceCall> out;
    for (const auto& c : device.Calls())
      if (c.name == name) out.push_back(c);
    return out;
  }
};

// Answers every modal box and file dialog that opens while it lives: a box
// is answered with `button` and its title and text are kept; a file dialog
// gets `file` (or is cancelled when it is empty).
//
// Nothing it answers may keep a test waiting: a box or dialog that is still
// open after maxTries polls (3 s by default) is closed by force and the test
// fails with what was left open. A file dialog is accepted only once it reports `file` as its
// selection, because a dialog accepts silently nothing when its name field
// has the focus (selectFile then leaves the field alone) or when an earlier
// file is still selected in its list.
class ModalAnswerer {
 public:
  static constexpr int kPollMs = 10;

  explicit ModalAnswerer(QMessageBox::StandardButton button = QMessageBox::Ok, QString file = QString())
      : button_(button), file_(std::move(file)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(kPollMs);
  }
  ~ModalAnswerer() {
    timer_.stop();
    for (const QString& f : failures) ADD_FAILURE() << f.toStdString();
  }
  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;

  void SetFile(const QString& file) { file_ = file; }
  void SetButton(QMessageBox::StandardButton b) { button_ = b; }
  void SetMaxTries(int n) { maxTries_ = n; }
  QStringList boxes;  // "title: text"
  int dialogs = 0;
  QStringList failures;  // widgets that had to be closed by force

 private:
  // What is known of one modal widget; polls are counted per widget, so a
  // dialog that keeps opening the same box still reaches its limit.
  struct Seen {
    QPointer<QWidget> widget;
    int tries = 0;
    int nextAnswer = 0;
  };

  Seen& Find(QWidget* w, bool* first) {
    for (Seen& s : seen_)
      if (s.widget == w) {
        *first = false;
        return s;
      }
    *first = true;
    seen_.push_back(Seen{w});
    return seen_.back();
  }

  // Answers are posted, not given inside the poll: a timer does not fire
  // again while its own slot runs, so a box opened from within the answer
  // (a dialog's own question on accept) would otherwise never be seen.
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !w->isVisible()) return;
    bool first = false;
    Seen& seen = Find(w, &first);
    if (++seen.tries > maxTries_) {
      if (seen.tries == maxTries_ + 1)
        failures << QStringLiteral("left unanswered: ") + QString::fromLatin1(w->metaObject()->className()) +
                        QStringLiteral(" \"") + w->windowTitle() + QStringLiteral("\"");
      if (auto* d = qobject_cast<QDialog*>(w))
        QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
      else
        QMetaObject::invokeMethod(w, "close", Qt::QueuedConnection);
      return;
    }
    if (seen.tries < seen.nextAnswer) return;  // the last answer may still be on its way
    seen.nextAnswer = seen.tries + 10;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      if (first) boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
      QAbstractButton* b = box->button(button_);
      if (b == nullptr) b = box->buttons().value(0);
      if (b) QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
      if (first) ++dialogs;
      if (file_.isEmpty()) {
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
      } else if (Choose(dialog)) {
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
      }
    }
  }

  // Puts the file into the dialog; true once the dialog reports it alone.
  bool Choose(QFileDialog* dialog) const {
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
      if (view->selectionModel()) view->selectionModel()->clearSelection();
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      edit->setText(file_);
    else
      dialog->selectFile(file_);
    const QStringList chosen = dialog->selectedFiles();
    return chosen.size() == 1 && QFileInfo(chosen.first()).absoluteFilePath() == QFileInfo(file_).absoluteFilePath();
  }

  QTimer timer_;
  QMessageBox::StandardButton button_;
  QString file_;
  int maxTries_ = 300;
  std::vector<Seen> seen_;
};

}  // namespace modetest
