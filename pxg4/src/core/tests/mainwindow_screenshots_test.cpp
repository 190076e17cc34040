// Review images of the main window with a unit connected, in the light and
// the dark style, with each mode page selected:
// "$PXG_BINARY_DIR/screenshots/mainwindow/<style>_<mode>_<name>.png".
// Also the start-up figures: time to a built window and the longest time the
// GUI thread is kept from its events during start-up, with a unit whose open
// takes a known time.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QListWidgetItem>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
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
#include "widgets/small_widgets.h"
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

// WCAG contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
  auto lum = [](const QColor& c) {
    auto ch = [](double v) { v /= 255.0; return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * ch(c.red()) + 0.7152 * ch(c.green()) + 0.0722 * ch(c.blue());
  };
  const double la = lum(a), lb = lum(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most common colour of an image (its background) and the colour
// farthest from it (its text).
std::pair<QColor, QColor> BackgroundAndText(const QImage& image) {
  std::map<QRgb, int> count;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++count[image.pixel(x, y) | 0xFF000000u];
  QRgb bg = 0;
  int most = -1;
  for (const auto& c : count)
    if (c.second > most) most = c.second, bg = c.first;
  const QColor back(bg);
  QColor text = back;
  double best = 0.0;
  for (const auto& c : count) {
    const QColor q(c.first);
    const double d = std::abs(q.red() - back.red()) + std::abs(q.green() - back.green()) + std::abs(q.blue() - back.blue());
    if (d > best) best = d, text = q;
  }
  return {back, text};
}

// The mode list follows a style switch at once, in both directions; a
// selected row keeps readable text under the pointer; a short page shown
// after a tall one was scrolled starts at its top and does not scroll into
// blank space.
TEST(MainWindowScreenshots, ModeListFollowsTheStyleAndShortPagesDoNotScroll) {
  coretest::App();
  NoServer();
  Hidden::Set(false);
  enginetest::RecordingDevice device;
  device.SetUnits({{10000001, PXG41}});
  ColorPrefs::Get().LoadDefaultsLight();
  preferences.SetProgramStyle(1, true);
  MainWindow w(Options(device));
  ASSERT_TRUE(w.Generator().IsOpen());
  w.show();
  const QString dir = ScreenshotDir(QStringLiteral("mainwindow"));
  MyListWidget* list = w.Central()->ModeList();
  ASSERT_GT(list->count(), 3);

  // ---- 1: style switches, both ways. Row 2 is a mode that is not active.
  struct Switch {
    int style;
    QColor rowBackground;
    QColor rowText;
    const char* file;
  };
  const Switch switches[] = {{2, QColor(17, 17, 17), QColor(221, 221, 221), "modelist_light_to_dark.png"},
                             {1, QColor(255, 255, 255), QColor(0, 0, 0), "modelist_dark_to_light.png"}};
  for (const Switch& sw : switches) {
    SCOPED_TRACE(sw.file);
    if (sw.style == 1)
      ColorPrefs::Get().LoadDefaultsLight();
    else
      ColorPrefs::Get().LoadDefaultsDark();
    preferences.SetProgramStyle(sw.style, true);
    QListWidgetItem* row = list->item(2);
    EXPECT_EQ(row->data(Qt::BackgroundRole).value<QBrush>().color(), sw.rowBackground);
    EXPECT_EQ(row->data(Qt::ForegroundRole).value<QBrush>().color(), sw.rowText);
    QTest::qWait(20);
    const QImage shot = list->grab().toImage();
    EXPECT_TRUE(shot.save(dir + QLatin1String(sw.file)));
    // What is painted, not only the item data: the row's middle.
    const QRect r = list->visualItemRect(row);
    const QImage rowImage = shot.copy(r);
    const auto colours = BackgroundAndText(rowImage);
    EXPECT_EQ(colours.first, sw.rowBackground);
    EXPECT_GE(Contrast(colours.first, colours.second), 4.5);
  }

  // ---- 2: the selected row under the pointer, both styles.
  for (int style : {1, 2}) {
    SCOPED_TRACE(style);
    if (style == 1)
      ColorPrefs::Get().LoadDefaultsLight();
    else
      ColorPrefs::Get().LoadDefaultsDark();
    preferences.SetProgramStyle(style, true);
    QListWidgetItem* row = list->item(3);
    list->setCurrentItem(row);
    const QRect r = list->visualItemRect(row);
    QImage painted(r.size(), QImage::Format_ARGB32);
    painted.fill(Qt::transparent);
    {
      QPainter painter(&painted);
      QStyleOptionViewItem option;
      option.initFrom(list->viewport());
      option.rect = QRect(QPoint(0, 0), r.size());
      option.state |= QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_Enabled | QStyle::State_Active;
      option.showDecorationSelected = true;
      option.widget = list;
      list->itemDelegate()->paint(&painter, option, list->model()->index(3, 0));
    }
    EXPECT_TRUE(painted.save(dir + QStringLiteral("modelist_selected_hover_%1.png").arg(style == 1 ? "light" : "dark")));
    const auto colours = BackgroundAndText(painted);
    EXPECT_GE(Contrast(colours.first, colours.second), 4.5)
        << colours.first.name().toStdString() << " / " << colours.second.name().toStdString();
  }
  ColorPrefs::Get().LoadDefaultsLight();
  preferences.SetProgramStyle(1, true);

  // ---- 3: scroll the tall page to its end, then show a short one.
  QScrollArea* area = w.Central()->ModeScrollArea();
  w.Central()->SetMode(PXG_MODE_DIGITAL_MOD);
  ASSERT_TRUE(coretest::WaitFor([&] { return area->verticalScrollBar()->maximum() > 0; }));
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  QTest::qWait(20);
  for (PXGMode shortMode : {PXG_MODE_FM, PXG_MODE_AM}) {
    SCOPED_TRACE(static_cast<int>(shortMode));
    w.Central()->SetMode(shortMode);
    ModeWidget* page = w.Central()->Page(shortMode);
    ASSERT_NE(page, nullptr);
    // Laid out for the short page: no more scrolling than it needs.
    ASSERT_TRUE(coretest::WaitFor([&] {
      return area->widget()->height() <= std::max(area->viewport()->height(), page->minimumSizeHint().height()) + 2;
    })) << "stack " << area->widget()->height() << ", viewport " << area->viewport()->height() << ", page "
        << page->minimumSizeHint().height();
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    // "Enabled" (the first row) is in view.
    const QPoint top = page->EnableButton()->mapTo(area->viewport(), QPoint(0, 0));
    EXPECT_GE(top.y(), 0);
    EXPECT_LT(top.y(), area->viewport()->height());
    EXPECT_TRUE(w.SaveImage(dir + QStringLiteral("short_page_after_tall_%1.png").arg(page->Name().replace(' ', '_'))));
  }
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
  // No bound on the figures: a sanitized run on a crowded machine took over
  // ten seconds here. The start-up goal is startup_bench's to judge.
  w->close();
}

}  // namespace
