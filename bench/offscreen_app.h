// The application object for benchmarks that build the program's windows:
// the offscreen platform and a private home, so a run neither needs a
// display nor reads or writes the user's settings, presets, wisdom or
// calibration cache.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "core/preferences.h"

namespace benchapp {

// Points HOME and the XDG folders into `home` (the runtime folder private,
// as Qt requires) and selects the offscreen platform. Call before the
// application object exists.
inline void UsePrivateHome(const QTemporaryDir& home) {
  const QString path = home.path();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("HOME", path.toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (path + "/.config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (path + "/.local/share").toLocal8Bit());
  qputenv("XDG_CACHE_HOME", (path + "/.cache").toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", (path + "/runtime").toLocal8Bit());
  QDir().mkpath(path + "/runtime");
  QFile::setPermissions(path + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// One application object for the whole benchmark process, made on first use
// in a private home that lives as long as the process.
inline QApplication& OffscreenApp(const char* programName) {
  static QTemporaryDir home;
  static int argc = 1;
  static QByteArray name(programName);
  static char* argv[] = {name.data(), nullptr};
  static QApplication* app = [] {
    UsePrivateHome(home);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The same for benchmarks of the controller, which would otherwise start
// the remote-control server on the shared port.
inline QApplication& OffscreenAppWithoutServer(const char* programName) {
  static QApplication& app = [programName]() -> QApplication& {
    QApplication& created = OffscreenApp(programName);
    preferences.SetSCPIEnabled(false);
    return created;
  }();
  return app;
}

}  // namespace benchapp
