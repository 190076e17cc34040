#pragma once
// Turns SIGTERM and SIGINT into a Qt signal on the GUI thread, so that the
// program ends through its event loop: the window closes, the device is
// closed and the preferences are saved. The handler itself only writes a
// byte to a pipe (all it may do safely).

#include <QObject>

class QSocketNotifier;

class QuitSignalHandler : public QObject {
  Q_OBJECT

 public:
  explicit QuitSignalHandler(QObject* parent = nullptr);
  // Restores the previous actions.
  ~QuitSignalHandler() override;

  bool Installed() const { return installed_; }

 signals:
  // Once per signal received.
  void quitRequested(int signalNumber);

 private slots:
  void readSignal();

 private:
  QSocketNotifier* notifier_ = nullptr;
  bool installed_ = false;
};
