#pragma once
// Turns SIGTERM and SIGINT into a Qt signal on the GUI thread, so that the
// program ends through its event loop: the window closes, the device is
// closed and the preferences are saved. The handler itself only writes a
// byte to a pipe and posts a semaphore (all it may do safely).
//
// The event loop may not get to the request in time: the window may still
// be being built (a unit's open takes seconds) or the GUI thread may be
// stuck. With an exit deadline armed, a watcher thread then ends the process
// itself: once the grace time after the first request has passed, it runs
// the last action (closing the open units, which turns their RF off) for a
// bounded time and exits with 128 + the signal number.

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QSocketNotifier;

class QuitSignalHandler : public QObject {
  Q_OBJECT

 public:
  explicit QuitSignalHandler(QObject* parent = nullptr);
  // Restores the previous actions; a deadline not yet reached is cancelled.
  ~QuitSignalHandler() override;

  bool Installed() const { return installed_; }

  // Starts the watcher (once; the program's main only, a test process must
  // not be ended by it).
  // The last action gets `lastActionMs` and is given the time it must be
  // done by.
  void ArmExitDeadline(int graceMs, int lastActionMs,
                       std::function<void(std::chrono::steady_clock::time_point)> lastAction);

  // A quit signal has arrived since this handler was made.
  static bool Requested();

 signals:
  // Once per signal received.
  void quitRequested(int signalNumber);

 private slots:
  void readSignal();

 private:
  void Watch();

  QSocketNotifier* notifier_ = nullptr;
  bool installed_ = false;
  int graceMs_ = 0;
  int lastActionMs_ = 0;
  std::function<void(std::chrono::steady_clock::time_point)> lastAction_;
  std::thread watcher_;
  std::mutex mutex_;
  std::condition_variable cancelled_;
  bool stopping_ = false;
};
