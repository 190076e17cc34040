/*
 * Renders a window of sample controls, the about dialog in two states and the correction data
 * dialog under the light and then the dark theme, and saves each picture as a PNG. On the way it
 * compares text and background colours and fails when their contrast is below 4.5. Two version
 * checkers finish before the first theme is set, one served by a local server and one refused, and
 * both are used again in the second pass. Each pass sets the theme before it builds its widgets.
 * The style sheet belongs to the whole application, so it is cleared at the end.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "core/about_dialog.h"
#include "core/color_prefs.h"
#include "core/correction_data_dialog.h"
#include "core/style_manager.h"
#include "core/version_checker.h"
#include "core_test_support.h"
#include "widgets/tests/widget_test_app.h"

namespace {

// A window of the common controls the sheet styles, each in its usual states.
std::unique_ptr<QMainWindow> SampleWindow() {
  auto window = std::make_unique<QMainWindow>();
  window->setWindowTitle(QStringLiteral("Style sample"));
  window->menuBar()->addMenu(QStringLiteral("File"));
  window->menuBar()->addMenu(QStringLiteral("Edit"));
  window->menuBar()->addMenu(QStringLiteral("Help"));
  auto* status = new QStatusBar;
  status->addWidget(new QLabel(QStringLiteral("Mode: AM")), 1);
  status->addPermanentWidget(new QLabel(QStringLiteral("PXG41")));
  status->addPermanentWidget(new QLabel(QStringLiteral("S/N - 00012345")));
  window->setStatusBar(status);

  // Widgets are made here without a parent. The layouts and setCentralWidget hand them over to the
  // window, so the returned pointer ends up owning the whole tree.
  auto* central = new QWidget;
  auto* columns = new QHBoxLayout(central);

  auto* left = new QVBoxLayout;
  auto* buttons = new QGroupBox(QStringLiteral("Buttons"));
  auto* buttonRows = new QVBoxLayout(buttons);
  buttonRows->addWidget(new QPushButton(QStringLiteral("Push Button")));
  auto* disabled = new QPushButton(QStringLiteral("Disabled"));
  disabled->setEnabled(false);
  buttonRows->addWidget(disabled);
  auto* checked = new QPushButton(QStringLiteral("Checked"));
  checked->setCheckable(true);
  checked->setChecked(true);
  buttonRows->addWidget(checked);
  auto* preset = new QPushButton(QStringLiteral("Preset 1"));
  // A style sheet can select by object name or by property. Both are set before the window is
  // first shown, so they are already in place when the style is worked out and no second polish is
  // needed.
  preset->setObjectName(QStringLiteral("DVPresetButton"));
  buttonRows->addWidget(preset);
  auto* arrows = new QHBoxLayout;
  for (const char* name : {"ArrowUp", "ArrowDown"}) {
    auto* arrow = new QPushButton;
    arrow->setObjectName(QLatin1String(name));
    arrow->setIconSize(QSize(16, 16));
    arrows->addWidget(arrow);
  }
  buttonRows->addLayout(arrows);
  left->addWidget(buttons);

  auto* entries = new QGroupBox(QStringLiteral("Entries"));
  auto* entryRows = new QVBoxLayout(entries);
  entryRows->addWidget(new QLineEdit(QStringLiteral("1.000 000 GHz")));
  auto* invalid = new QLineEdit(QStringLiteral("99 GHz"));
  invalid->setProperty("ValidRange", false);
  entryRows->addWidget(invalid);
  auto* off = new QLineEdit(QStringLiteral("disabled"));
  off->setEnabled(false);
  entryRows->addWidget(off);
  auto* combo = new QComboBox;
  combo->addItems({QStringLiteral("QPSK"), QStringLiteral("16QAM"), QStringLiteral("64QAM")});
  entryRows->addWidget(combo);
  auto* check1 = new QCheckBox(QStringLiteral("Checked box"));
  check1->setChecked(true);
  entryRows->addWidget(check1);
  entryRows->addWidget(new QCheckBox(QStringLiteral("Unchecked box")));
  auto* check3 = new QCheckBox(QStringLiteral("Disabled box"));
  check3->setEnabled(false);
  entryRows->addWidget(check3);
  auto* radio = new QRadioButton(QStringLiteral("Radio button"));
  radio->setObjectName(QStringLiteral("DVRadioButton"));
  radio->setChecked(true);
  entryRows->addWidget(radio);
  auto* progress = new QProgressBar;
  progress->setValue(60);
  progress->setProperty("isBusy", false);
  entryRows->addWidget(progress);
  left->addWidget(entries);
  columns->addLayout(left);

  auto* right = new QVBoxLayout;
  auto* listLabel = new QLabel(QStringLiteral("Modes"));
  // ExpectReadable skips the label with this name, so a rename here must be made there too.
  listLabel->setObjectName(QStringLiteral("ListWidgetLabel"));
  right->addWidget(listLabel);
  auto* list = new QListWidget;
  for (const char* mode : {"CW", "AM", "FM", "Pulse", "Multitone", "Step Sweep", "Ramp Sweep", "AWGN", "Digital",
                           "OFDM", "WLAN", "Bluetooth LE", "Arb", "Arb Sequence", "File Streaming"}) {
    list->addItem(QLatin1String(mode));
  }
  list->setCurrentRow(1);
  // Fifteen entries do not fit into 140 pixels, so the picture also shows the list scrolled by a
  // scroll bar.
  list->setMaximumHeight(140);
  right->addWidget(list);
  auto* tabs = new QTabWidget;
  auto* table = new QTableWidget(3, 3);
  table->setHorizontalHeaderLabels({QStringLiteral("I"), QStringLiteral("Q"), QStringLiteral("Gain")});
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) table->setItem(r, c, new QTableWidgetItem(QString::number(r * 3 + c)));
  }
  tabs->addTab(table, QStringLiteral("Table"));
  // The tab added first stays current, so the saved picture shows the table and only the title of
  // this tab.
  auto* text = new QPlainTextEdit(QStringLiteral("-1,Setting clamped;Center frequency clamped"));
  tabs->addTab(text, QStringLiteral("Log"));
  right->addWidget(tabs);
  auto* note = new QLabel(QStringLiteral("A plain label"));
  right->addWidget(note);
  columns->addLayout(right);

  window->setCentralWidget(central);
  window->resize(700, 520);
  return window;
}

// Relative luminance as WCAG defines it: each channel is scaled to 0..1, made linear and weighted.
// The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored.
double Luminance(const QColor& c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    // Dark channels use the straight part of the curve: 10 / 255 = 0.0392 is still divided by
    // 12.92, while 11 / 255 = 0.0431 takes the power.
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The lighter colour goes on top, so the order of the arguments does not matter. The result runs
// from 1 for equal colours to 1.05 / 0.05 = 21 for black and white, and the 0.05 keeps a black
// background from dividing by zero.
double Contrast(const QColor& a, const QColor& b) {
  double la = Luminance(a), lb = Luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

// The theme's colours of text against the background it is drawn on, as the
// sheet sets them in each widget's palette.
void ExpectReadable(QWidget* root, const char* theme) {
  // The search goes down through all levels below root but leaves out root itself.
  for (QWidget* w : root->findChildren<QWidget*>()) {
    const bool text = qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QGroupBox*>(w) ||
                      qobject_cast<QRadioButton*>(w);
    // Disabled text is meant to look faint, so it is not held to the limit.
    if (!text || !w->isEnabled() || w->objectName() == QStringLiteral("ListWidgetLabel")) continue;
    if (qobject_cast<QStatusBar*>(w->parentWidget()) != nullptr) continue;  // white on the accent
    const QColor fg = w->palette().color(QPalette::WindowText);
    const QColor bg = w->palette().color(QPalette::Window);
    // 4.5 is the WCAG AA minimum for text of normal size: on white, #767676 reaches about 4.54 and
    // passes, #777777 about 4.48 and fails. EXPECT lets the loop go on, so one run reports all the
    // failing widgets.
    EXPECT_GE(Contrast(fg, bg), 4.5) << theme << " " << w->metaObject()->className() << " '"
                                     << w->property("text").toString().toStdString() << "' " << fg.name().toStdString()
                                     << " on " << bg.name().toStdString();
  }
}

void Save(QWidget* widget, const QString& name) {
  widget->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(widget, 60000));
  // Handles the layout and paint events still queued after the window appears, before its picture
  // is taken.
  QCoreApplication::processEvents();
  const QString path = ScreenshotDir(QStringLiteral("style")) + name + QStringLiteral(".png");
  EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
  EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
  // Reached even after a failed check above, because those are EXPECTs, so no window stays open
  // over the next one.
  widget->hide();
}

TEST(StyleScreenshots, WidgetsDialogsUnderBothThemes) {
  struct Theme {
    const char* name;
    int style;
  };
  // The about dialog in the states that colour its text; the server is a
  // port that refuses, or a local one that answers.
  QTcpServer server;
  // Port 0 lets the system choose a free port, which the address below reads back.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        socket->readAll();
        // Content-Length is the size of "1.0.20", 6 bytes, and has to change along with that text.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\n1.0.20");
        socket->disconnectFromHost();
      });
    }
  });
  VersionChecker newer(QUrl(QStringLiteral("http://127.0.0.1:%1/Versions/pxg41_version.txt").arg(server.serverPort())),
                       60000);
  // The server lives in this thread, so its answer can only be sent while the wait runs the event
  // loop.
  ASSERT_TRUE(coretest::WaitFor([&] { return newer.CheckDone(); }));
  ASSERT_TRUE(newer.NewerVersionAvailable());
  VersionChecker offline(QUrl(QStringLiteral("http://127.0.0.1:1/Versions/pxg41_version.txt")), 60000);
  ASSERT_TRUE(coretest::WaitFor([&] { return offline.CheckDone(); }));

  QTemporaryDir scratch;
  for (const Theme& theme : {Theme{"light", StyleManager::kLight}, Theme{"dark", StyleManager::kDark}}) {
    ColorPrefs colours(scratch.filePath(QStringLiteral("Preferences.ini")));
    if (theme.style == StyleManager::kLight) {
      colours.LoadDefaultsLight();
    } else {
      colours.LoadDefaultsDark();
    }
    StyleManager manager;
    // The accent is read after the defaults of this theme are loaded, so sheet and accent match.
    manager.SetMode(theme.style, true, colours.accent);
    const QString suffix = QLatin1Char('-') + QLatin1String(theme.name);

    auto window = SampleWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 60000));
    ExpectReadable(window.get(), theme.name);
    Save(window.get(), QStringLiteral("widgets") + suffix);

    AboutDialog aboutNewer(newer);
    {
      // The download link stays readable on the theme's background.
      const QRegularExpression colour(QStringLiteral("color: (#[0-9a-f]{6})"));
      // Only a six-digit lower-case colour matches. Without a match there would be no colour to
      // measure, so the test stops there.
      const auto match = colour.match(aboutNewer.StatusDetailLabel()->text());
      ASSERT_TRUE(match.hasMatch()) << theme.name;
      // The dialog has not been shown yet, so its style is applied here before the palette is
      // read.
      aboutNewer.ensurePolished();
      EXPECT_GE(Contrast(QColor(match.captured(1)), aboutNewer.palette().color(QPalette::Window)), 4.5) << theme.name;
    }
    Save(&aboutNewer, QStringLiteral("about-out-of-date") + suffix);
    AboutDialog aboutOffline(offline);
    Save(&aboutOffline, QStringLiteral("about-no-internet") + suffix);

    CorrectionDataDialog correction;
    ExpectReadable(&correction, theme.name);
    Save(&correction, QStringLiteral("correction-data") + suffix);
  }
  // Otherwise the dark sheet would stay on the application for the tests that run after this one.
  qApp->setStyleSheet(QString());
}

}  // namespace
