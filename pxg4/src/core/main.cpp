// pxg_software: builds the main window (which finds and opens the unit),
// shows it or keeps it hidden for remote control, and runs until the window
// closes or the process is asked to end.

#include <QApplication>
#include <QPointer>

#include "core/command_line.h"
#include "core/hidden.h"
#include "core/mainwindow.h"
#include "core/quit_signals.h"
#include "engine/signal_generator.h"
#include "pxk/fft.h"

namespace {
// The grace time is ample for a normal close (run stopped, unit closed,
// state saved); the last action's time lets an open under way end and its
// unit be closed. Both together stay within five seconds of the request.
constexpr int kQuitGraceMs = 2500;
constexpr int kQuitLastActionMs = 2000;
}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The program ends only when asked: Exit, the window's close control,
  // the remote close command and the quit signals all close the main window,
  // whose windowClosed quits below. Qt's own rule would also end it when a
  // dialog or box is closed while no window is visible (going to local in a
  // hidden run, a box closed from code while the window is hidden).
  QApplication::setQuitOnLastWindowClosed(false);
  const CommandLineOptions options = ParseCommandLine(QApplication::arguments().mid(1));
  Hidden::Set(options.hidden);
  // Measured transform plans from the user's wisdom; a size not measured yet
  // is measured in the background on its first use and is faster from then on.
  pxk::UseMeasuredFftPlans(pxk::DefaultFftWisdomFolder());

  // A request that comes while the window is still being built (the unit
  // may take seconds to open) closes it as soon as it stands. Whatever the
  // GUI thread is doing, the process ends within a few seconds of the
  // request: past the grace time the open units are closed (RF off) from
  // the watcher thread and the process exits.
  QuitSignalHandler quitSignals;
  quitSignals.ArmExitDeadline(kQuitGraceMs, kQuitLastActionMs, [](std::chrono::steady_clock::time_point deadline) {
    SignalGenerator::CloseAllForExit(deadline);
  });
  QPointer<MainWindow> window;
  bool quitRequested = false;
  QObject::connect(&quitSignals, &QuitSignalHandler::quitRequested, [&window, &quitRequested](int) {
    quitRequested = true;
    if (window != nullptr) window->close();
  });

  int result = 0;
  {
    MainWindowOptions windowOptions;
    windowOptions.scpiPort = options.scpiPort;
    MainWindow mainWindow(windowOptions);
    QObject::connect(&mainWindow, &MainWindow::windowClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (quitRequested || QuitSignalHandler::Requested()) {
      mainWindow.close();
    } else {
      window = &mainWindow;
      if (Hidden::Get())
        mainWindow.hide();
      else
        mainWindow.show();
      result = QApplication::exec();
    }
    window = nullptr;
  }
  return result;
}
