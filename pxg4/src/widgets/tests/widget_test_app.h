#pragma once
// The one application object of a widget test binary: offscreen platform,
// HOME and the XDG folders in a temporary folder (the user's settings are
// never touched), the C locale for number texts. Header-only so the test
// binaries of higher layers can use it too.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>

#include "widgets/small_widgets.h"

inline QApplication* TestApp() {
  static QApplication* app = [] {
    static QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/.runtime").toLocal8Bit());
    QDir().mkpath(home.path() + "/.runtime");
    QFile::setPermissions(home.path() + "/.runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QLocale::setDefault(QLocale::c());
    static int argc = 1;
    static char name[] = "pxg4_widget_tests";
    static char* argv[] = {name, nullptr};
    auto* created = new QApplication(argc, argv);
    // The common row size is kept from its first use; take it before any
    // test changes fonts or style sheets.
    GetDefaultWidgetSizeHint();
    return created;
  }();
  return app;
}

// The one folder for review images of every test binary:
// "<build folder>/screenshots/<sub>/", created when missing. The build folder
// is ctest's PXG_BINARY_DIR, else the one the binary was built in: never the
// working folder, which may be the source tree.
inline QString ScreenshotDir(const QString& sub) {
  QString base = qEnvironmentVariable("PXG_BINARY_DIR");
  if (base.isEmpty()) base = QStringLiteral(PXG_BINARY_DIR);
  const QString dir = base + "/screenshots/" + sub + "/";
  QDir().mkpath(dir);
  return dir;
}
