// Review images of the main window with a unit connected, in the light and
// the dark style, with each mode page selected:
// "$PXG_BINARY_DIR/screenshots/mainwindow/<style>_<mode>_<name>.png".
// Also the start-up figures: time to a built window and the longest time the
// GUI thread is kept from its events during start-up, with a unit whose open
// takes a known time.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/central_widget.h"
#include "core/color_prefs.h"
#include "core/hidden.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core_test_support.h"
#include "dsp/gennix_lib.h"
#include "engine/testing/recording_device.h"
#include "modes/mode_base.h"
#include "widgets/tests/widget_test_app.h"

namespace {

MainWindowOptions Options(enginetest::RecordingDevice& device) {
  MainWindowOptions o;
  o.api = &device;
  o.versionFileUrl = QUrl(QStringLiteral("http://127.0.0.1:9/version.txt"));
  o.versionTimeoutMs = 200;
  return o;
}

void NoServer() {
  QSettings s(GetPreferencesIniPath(), QSettings::IniFormat);
  s.setValue(QStringLiteral("Preferences/SCPIEnabled"), false);
  s.sync();
  preferences.SetSCPIEnabled(false);
}

TEST(MainWindowScreenshots, EachPageInLightAndDark) {
  coretest::App();
  NoServer();
  Hidden::Set(false);
  enginetest::RecordingDevice device;
  device.SetUnits({{10000001, PXG41}});
  MainWindow w(Options(device));
  ASSERT_TRUE(w.Generator().IsOpen());
  w.show();
  const QString dir = ScreenshotDir(QStringLiteral("mainwindow"));
  for (int style : {1, 2}) {
    if (style == 1)
      ColorPrefs::Get().LoadDefaultsLight();
    else
      ColorPrefs::Get().LoadDefaultsDark();
    preferences.SetProgramStyle(style, true);
    const QList<ModeWidget*> pages = w.Central()->Pages();
    ASSERT_FALSE(pages.isEmpty());
    for (ModeWidget* page : pages) {
      // The external-library modes report in a box; with nobody to close it
      // here it goes to the error log instead.
      Hidden::Set(true);
      w.Central()->SetMode(page->Mode());
      Hidden::Set(false);
      QTest::qWait(20);
      QString name = page->Name();
      name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
      const QString file = dir + QStringLiteral("%1_%2_%3.png")
                                     .arg(style == 1 ? QStringLiteral("light") : QStringLiteral("dark"))
                                     .arg(static_cast<int>(page->Mode()), 2, 10, QLatin1Char('0'))
                                     .arg(name);
      QFile::remove(file);
      EXPECT_TRUE(w.SaveImage(file)) << file.toStdString();
      EXPECT_TRUE(QFile::exists(file));
    }
  }
  ColorPrefs::Get().LoadDefaultsLight();
  preferences.SetProgramStyle(1, true);
  w.close();
}

TEST(MainWindowStartUp, FiguresWithAUnitThatTakesAQuarterSecondToOpen) {
  coretest::App();
  NoServer();
  Hidden::Set(false);
  enginetest::RecordingDevice device;
  device.SetUnits({{10000001, PXG41}});
  const int openMs = 250;
  device.SetOpenResult(0, std::chrono::milliseconds(openMs));
  // A ticking timer: the longest gap between ticks (and from the start to
  // the first, the last to the end) is the longest block of the GUI thread.
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  tick.start();
  clock.start();
  std::unique_ptr<MainWindow> w = std::make_unique<MainWindow>(Options(device));
  w->show();
  const qint64 shown = clock.nsecsElapsed();
  longest = std::max(longest, shown - last);
  tick.stop();
  ASSERT_TRUE(w->Generator().IsOpen());
  const double shownMs = shown / 1e6;
  std::printf("[ figures ] start-up to a shown window: %.1f ms (%.1f ms without the unit's open); longest GUI block %.1f ms\n",
              shownMs, shownMs - openMs, longest / 1e6);
  EXPECT_LT(shownMs - openMs, 10000.0);  // a sanity bound only; the figures are reported
  w->close();
}

}  // namespace
