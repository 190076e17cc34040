// Review images of the main window with a unit connected, in the light and
// the dark style, with each mode page selected:
// "$PXG_BINARY_DIR/screenshots/mainwindow/<style>_<mode>_<name>.png", and
// just started: "startup_<style>.png".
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
#include <QHoverEvent>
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
#include <string>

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

// The program style a window started now reads from its preferences file.
void StyleOnFile(int style) {
  QSettings s(GetPreferencesIniPath(), QSettings::IniFormat);
  s.setValue(QStringLiteral("Preferences/ProgramStyle"), style);
  s.sync();
}

// The program style (1 light, 2 dark) with its default plot colours, as the
// Theme menu sets it.
void UseStyle(int style) {
  if (style == 1)
    ColorPrefs::Get().LoadDefaultsLight();
  else
    ColorPrefs::Get().LoadDefaultsDark();
  preferences.SetProgramStyle(style, true);
}

// The main window over a recording device with one unit, which it opens.
struct WindowWithAUnit {
  enginetest::RecordingDevice device;
  std::unique_ptr<MainWindow> window;

  WindowWithAUnit() {
    coretest::App();
    NoServer();
    Hidden::Set(false);
    device.SetUnits({{10000001, PXG41}});
    window = std::make_unique<MainWindow>(Options(device));
  }
};

TEST(MainWindowScreenshots, EachPageInLightAndDark) {
  WindowWithAUnit rig;
  MainWindow& w = *rig.window;
  ASSERT_TRUE(w.Generator().IsOpen());
  w.show();
  const QString dir = ScreenshotDir(QStringLiteral("mainwindow"));
  for (int style : {1, 2}) {
    UseStyle(style);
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
  UseStyle(1);
  w.close();
}

// WCAG contrast ratio of two colours.
double ContrastRatio(const QColor& a, const QColor& b) {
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

// Distance of two colours in RGB (0 to 255 a channel).
double ColourDistance(const QColor& a, const QColor& b) {
  return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

// Puts the pointer on a row: the row under the pointer is the item view's
// hover index, which the viewport takes from hover events.
void PointAt(QListWidget* list, QListWidgetItem* item) {
  const QPoint at = list->visualItemRect(item).center();
  QHoverEvent hover(QEvent::HoverMove, at, at - QPoint(1, 1));
  QApplication::sendEvent(list->viewport(), &hover);
}

// An item's row of a grab of the list's viewport, scaled like the grab (a
// high-density screen grabs more pixels than the row's logical size).
QImage RowOfGrab(const QImage& grab, const QListWidget* list, QListWidgetItem* item) {
  const qreal scale = grab.devicePixelRatio();
  const QRect r = list->visualItemRect(item);
  return grab.copy(QRect(r.topLeft() * scale, r.size() * scale));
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
  UseStyle(1);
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
    UseStyle(sw.style);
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
    EXPECT_GE(ContrastRatio(colours.first, colours.second), 4.5);
  }

  // ---- 2: the selected row under the pointer, both styles.
  for (int style : {1, 2}) {
    SCOPED_TRACE(style);
    UseStyle(style);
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
    EXPECT_GE(ContrastRatio(colours.first, colours.second), 4.5)
        << colours.first.name().toStdString() << " / " << colours.second.name().toStdString();
  }
  UseStyle(1);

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

// Selection, the row under the pointer and the running mode are told
// apart in both styles: each state has a colour of its own, and the running
// mode's colour stays visible on its row while that row is selected or under
// the pointer. The three grabs of each style are saved side by side in
// "modelist_states_<style>.png": (1) running AM, selected FM, pointer on
// Pulse; (2) running AM selected, pointer on Pulse; (3) running AM under the
// pointer, selected FM.
TEST(MainWindowScreenshots, ModeListTellsSelectionPointerAndRunningModeApart) {
  WindowWithAUnit rig;
  MainWindow& w = *rig.window;
  ASSERT_TRUE(w.Generator().IsOpen());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QString dir = ScreenshotDir(QStringLiteral("mainwindow"));
  CentralWidget* c = w.Central();
  MyListWidget* list = c->ModeList();
  c->SetMode(PXG_MODE_AM);
  ASSERT_EQ(list->ActiveMode(), PXG_MODE_AM);
  auto row = [&](const char* name) {
    const QList<QListWidgetItem*> found = list->findItems(QLatin1String(name), Qt::MatchExactly);
    EXPECT_EQ(found.size(), 1) << name;
    return found.isEmpty() ? nullptr : found.first();
  };
  QListWidgetItem* running = row("AM");
  QListWidgetItem* selected = row("FM");
  QListWidgetItem* pointed = row("Pulse");
  QListWidgetItem* plain = row("Multitone");
  ASSERT_TRUE(running && selected && pointed && plain);
  const QColor runningColour = running->data(Qt::BackgroundRole).value<QBrush>().color();
  EXPECT_EQ(runningColour, QColor(119, 215, 255));

  auto pixelsOf = [](const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += QColor(image.pixel(x, y)) == colour ? 1 : 0;
    return n;
  };
  // Colours at least this far apart (RGB, 0 to 255 a channel) are told apart
  // at a glance. The sheets' two select colours are 18 apart in the light
  // theme and one colour in the dark theme: not enough for two states.
  constexpr double kApart = 40.0;

  for (int style : {1, 2}) {
    const char* styleName = style == 1 ? "light" : "dark";
    SCOPED_TRACE(styleName);
    UseStyle(style);
    struct Shot {
      QListWidgetItem* current;
      QListWidgetItem* under;
    };
    const Shot shots[] = {{selected, pointed}, {running, pointed}, {selected, running}};
    std::vector<QImage> grabs;
    for (const Shot& shot : shots) {
      list->setCurrentItem(shot.current);
      PointAt(list, shot.under);
      grabs.push_back(list->viewport()->grab().toImage());
    }
    QImage sheet(grabs[0].width() * 3 + 8, grabs[0].height(), QImage::Format_ARGB32);
    sheet.fill(Qt::gray);
    {
      QPainter painter(&sheet);
      for (int i = 0; i < 3; ++i) painter.drawImage((grabs[0].width() + 4) * i, 0, grabs[static_cast<std::size_t>(i)]);
    }
    const QString path = dir + QStringLiteral("modelist_states_%1.png").arg(QLatin1String(styleName));
    EXPECT_TRUE(sheet.save(path)) << path.toStdString();

    struct State {
      const char* what;
      QImage image;
    };
    const State states[] = {{"plain", RowOfGrab(grabs[0], list, plain)},
                            {"selected", RowOfGrab(grabs[0], list, selected)},
                            {"under the pointer", RowOfGrab(grabs[0], list, pointed)},
                            {"running", RowOfGrab(grabs[0], list, running)},
                            {"running, selected", RowOfGrab(grabs[1], list, running)},
                            {"running, under the pointer", RowOfGrab(grabs[2], list, running)}};
    std::vector<QColor> backgrounds;
    for (const State& st : states) {
      SCOPED_TRACE(st.what);
      const auto colours = BackgroundAndText(st.image);
      backgrounds.push_back(colours.first);
      EXPECT_GE(ContrastRatio(colours.first, colours.second), 4.5)
          << colours.first.name().toStdString() << " / " << colours.second.name().toStdString();
    }
    // plain, selected, pointer, running: four colours told apart; the
    // running row takes the state's colour when selected or pointed at.
    for (std::size_t a = 0; a < 4; ++a)
      for (std::size_t b = a + 1; b < 4; ++b)
        EXPECT_GE(ColourDistance(backgrounds[a], backgrounds[b]), kApart)
            << states[a].what << " " << backgrounds[a].name().toStdString() << ", " << states[b].what << " "
            << backgrounds[b].name().toStdString();
    EXPECT_EQ(backgrounds[3], runningColour);
    EXPECT_EQ(backgrounds[4], backgrounds[1]);
    EXPECT_EQ(backgrounds[5], backgrounds[2]);
    // ... and shows the running colour along its edges: at least a pixel
    // deep around the whole row.
    for (std::size_t i : {std::size_t{4}, std::size_t{5}}) {
      SCOPED_TRACE(states[i].what);
      const QImage& image = states[i].image;
      EXPECT_GE(pixelsOf(image, runningColour), 2 * (image.width() + image.height()) - 4);
    }
    // No other row shows it.
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) EXPECT_EQ(pixelsOf(states[i].image, runningColour), 0) << states[i].what;
  }
  UseStyle(1);
  w.close();
}

// A window just started, in each style, shows the AM page with its row
// selected, and the selection is the strongest mark of the list: it stands
// out from a plain row more than the row under the pointer does, it is told
// apart at a glance from that row and from the header bar, and it looks the
// same with the pointer on it. "startup_<style>.png" shows the window with
// the pointer resting on FM.
TEST(MainWindowScreenshots, StartUpHighlightsTheShownPagesRow) {
  coretest::App();
  const QString dir = ScreenshotDir(QStringLiteral("mainwindow"));
  // A state's mark needs 3:1 against what surrounds it to be seen at all.
  constexpr double kMarkContrast = 3.0;
  // Two marks are told apart at a glance when they differ in lightness, not
  // in hue alone, and are far apart as colours.
  constexpr double kApartContrast = 1.5;
  constexpr double kApartDistance = 100.0;
  // The light style again afterwards, on file too, whatever stops the test.
  struct BackToLight {
    ~BackToLight() {
      UseStyle(1);
      StyleOnFile(1);
    }
  } backToLight;
  for (int style : {1, 2}) {
    const QString styleName = style == 1 ? QStringLiteral("light") : QStringLiteral("dark");
    SCOPED_TRACE(styleName.toStdString());
    // The style the window starts in is the one its preferences file names.
    UseStyle(style);
    StyleOnFile(style);
    WindowWithAUnit rig;
    MainWindow& w = *rig.window;
    ASSERT_TRUE(w.Generator().IsOpen());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    CentralWidget* c = w.Central();
    MyListWidget* list = c->ModeList();
    ASSERT_GT(list->count(), 4);
    QListWidgetItem* header = list->item(0);
    QListWidgetItem* am = list->item(1);
    QListWidgetItem* pointed = list->item(2);
    QListWidgetItem* plain = list->item(3);
    ASSERT_EQ(am->text(), QStringLiteral("AM"));
    ASSERT_EQ(pointed->text(), QStringLiteral("FM"));
    EXPECT_EQ(c->ModeStack()->currentWidget(), c->Page(PXG_MODE_AM));
    EXPECT_EQ(list->currentItem(), am);
    EXPECT_TRUE(am->isSelected());
    QTest::qWait(20);
    PointAt(list, pointed);
    const QString file = dir + QStringLiteral("startup_%1.png").arg(styleName);
    EXPECT_TRUE(w.SaveImage(file)) << file.toStdString();

    const QImage grab = list->viewport()->grab().toImage();
    PointAt(list, am);
    const QImage selectedRowPointed = RowOfGrab(list->viewport()->grab().toImage(), list, am);
    auto background = [&](QListWidgetItem* item) { return BackgroundAndText(RowOfGrab(grab, list, item)).first; };
    const QColor headerColour = background(header);
    const QColor selected = background(am);
    const QColor hovered = background(pointed);
    const QColor plainColour = background(plain);
    auto show = [](const char* what, const QColor& a, const char* other, const QColor& b) {
      return std::string(what) + " " + a.name().toStdString() + ", " + other + " " + b.name().toStdString() +
             ": contrast " + std::to_string(ContrastRatio(a, b)) + ", distance " + std::to_string(ColourDistance(a, b));
    };
    // Without the pointer's mark on its row there would be nothing to compare.
    EXPECT_NE(hovered, plainColour) << hovered.name().toStdString();
    EXPECT_GE(ContrastRatio(selected, plainColour), kMarkContrast) << show("selected", selected, "plain", plainColour);
    EXPECT_GT(ContrastRatio(selected, plainColour), ContrastRatio(hovered, plainColour))
        << show("selected", selected, "plain", plainColour) << "; " << show("hovered", hovered, "plain", plainColour);
    struct Other {
      const char* what;
      QColor colour;
    };
    for (const Other& other : {Other{"hovered", hovered}, Other{"header", headerColour}}) {
      const std::string figures = show("selected", selected, other.what, other.colour);
      EXPECT_GE(ContrastRatio(selected, other.colour), kApartContrast) << figures;
      EXPECT_GE(ColourDistance(selected, other.colour), kApartDistance) << figures;
    }
    // The pointer on the selected row leaves its look alone, text included.
    const auto pointedColours = BackgroundAndText(selectedRowPointed);
    EXPECT_EQ(pointedColours.first, selected) << pointedColours.first.name().toStdString();
    EXPECT_GE(ContrastRatio(pointedColours.first, pointedColours.second), 4.5)
        << pointedColours.first.name().toStdString() << " / " << pointedColours.second.name().toStdString();
    w.close();
  }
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
