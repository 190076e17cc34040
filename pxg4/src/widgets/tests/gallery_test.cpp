// Review images of the widgets in their usual states, under a light and a
// dark stand-in for the program's style sheets, written to
// "$PXG_BINARY_DIR/screenshots/widgets/". The checks here only make sure
// every image is written; the images are for people to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

#include "widgets/am_plot.h"
#include "widgets/entry_widgets.h"
#include "widgets/iq_line_editor.h"
#include "widgets/range_editor.h"
#include "widgets/small_widgets.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/widget_test_app.h"
#include "widgets/widget_theme.h"

namespace {

QWidget* Labelled(QFormLayout* form, const QString& label, QWidget* w) {
  form->addRow(label, w);
  return w;
}

// Builds a panel without a parent and hands it to the caller, as the other panel builders here do.
// Shoot() deletes it, and the rows go with it because the form makes them children of the panel.
QWidget* EntryPanel() {
  auto* panel = new QWidget;
  auto* form = new MyFormLayout;
  panel->setLayout(form);
  auto* freq = new FrequencyEdit(2.4e9);
  Labelled(form, "Frequency", freq);
  auto* negative = new FrequencyEdit(-12.5e3);
  negative->SetPrecision(3);
  Labelled(form, "Offset (3 decimals)", negative);
  auto* big = new FrequencyEdit(20e9);
  Labelled(form, "Widest", big);
  auto* selected = new FrequencyEdit(433.92e6);
  selected->selectAll();
  Labelled(form, "Selected", selected);
  auto* time = new TimeEdit;
  time->SetTime(0.0025);
  Labelled(form, "Pulse Width", time);
  auto* longTime = new TimeEdit;
  longTime->SetTime(12.5);
  Labelled(form, "Period", longTime);
  auto* integer = new IntLineEdit;
  integer->SetRange(1, 10000);
  integer->SetInt(5024);
  Labelled(form, "SCPI Port", integer);
  auto* real = new DoubleEdit;
  real->SetPrecision(2);
  real->SetValue(-23.5);
  Labelled(form, "Level (dBm)", real);
  auto* disabled = new DoubleEdit;
  disabled->SetValue(3.25);
  disabled->setEnabled(false);
  Labelled(form, "Disabled", disabled);
  Labelled(form, "Hex (max 8)", new HexEditor("1F2E", 8));
  Labelled(form, "Hex (fixed 8)", new FixedLengthHexEditor("A1B2C3D4", 8));
  return panel;
}

QWidget* SmallPanel() {
  auto* panel = new QWidget;
  auto* row = new QHBoxLayout(panel);
  auto* form = new MyFormLayout;
  row->addLayout(form);

  auto* combo = new MyComboBox;
  // count() is read before the item is added, so the data values run 0, 1, 2 and SetIndexByData(2)
  // picks QAM256 3/4.
  for (const char* s : {"BPSK", "QPSK", "QAM256 3/4"}) combo->addItem(s, combo->count());
  combo->SetIndexByData(2);
  Labelled(form, "Modulation", combo);
  auto* on = new MyCheckBox;
  on->setChecked(true);
  Labelled(form, "Enabled", on);
  Labelled(form, "Unchecked", new MyCheckBox);
  auto* off = new MyCheckBox;
  off->setEnabled(false);
  Labelled(form, "Disabled", off);
  auto* withText = new MyCheckBox("Invert Spectrum");
  Labelled(form, "", withText);
  Labelled(form, "Duty Cycle", new MyLabel("50.000 %"));
  form->addRow(new MyLabel);  // spacer row
  auto* color = new ColorButton;
  color->SetColor(QColor(77, 96, 129));
  Labelled(form, "Accent Color", color);
  auto* rf = new MyButtonGroup("On", "Off");
  auto* rfRow = new QWidget;
  auto* rfLayout = new QHBoxLayout(rfRow);
  rfLayout->setContentsMargins(0, 0, 0, 0);
  rfLayout->addWidget(rf->OnButton());
  rfLayout->addWidget(rf->OffButton());
  // The layout has already moved the two buttons into rfRow. The group gets the same parent so
  // that it is deleted with the row, and is hidden so that it does not show as an extra widget on
  // top of it.
  rf->setParent(rfRow);
  rf->hide();
  rf->SetOn(true);
  Labelled(form, "RF", rfRow);

  auto* list = new MyListWidget;
  const char* names[] = {"AM", "FM", "Pulse", "Multitone", "Arb", "Streaming"};
  // Matched to names by position: 13 belongs to Arb, the entry coloured below. Adding an entry
  // means changing both arrays and the loop bound of 6.
  const int modes[] = {1, 2, 3, 4, 13, 19};
  for (int i = 0; i < 6; ++i) {
    auto* item = new QListWidgetItem(names[i], list);
    item->setData(Qt::UserRole, modes[i]);
  }
  list->setActiveModeColored(13);
  list->setFixedSize(140, 150);
  row->addWidget(list);

  auto* table = new BasicTableWidget(4, 2);
  table->setHorizontalHeaderLabels({"Offset (kHz)", "dBc"});
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(20);
  for (int r = 0; r < 4; ++r) {
    // The rows run 1.000, 10.000, 100.000, 1000.000 against -80.00 down to -110.00, so the right
    // alignment has texts of different widths to show.
    auto* a = new QTableWidgetItem(QString::asprintf("%.3f", std::pow(10.0, r)));
    auto* b = new QTableWidgetItem(QString::asprintf("%.2f", -80.0 - 10 * r));
    a->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    b->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(r, 0, a);
    table->setItem(r, 1, b);
  }
  table->setFixedSize(240, 130);
  row->addWidget(table);
  return panel;
}

QWidget* ListEditPanel() {
  auto* panel = new QWidget;
  auto* form = new MyFormLayout;
  panel->setLayout(form);
  auto* valid = new RangeEditor;
  valid->SetRange("-26:-1,1:26");
  Labelled(form, "Subcarriers", valid);
  auto* invalid = new RangeEditor;
  invalid->SetRange("1:0:5");
  Labelled(form, "Invalid range", invalid);
  auto* iq = new IQLineEdit;
  std::vector<c32> values = {c32(1, 0), c32(0.5f, -0.25f), c32(-0.707107f, 0.707107f)};
  iq->SetValues(values);
  iq->editChanged();
  Labelled(form, "I/Q values", iq);
  auto* badIq = new IQLineEdit;
  badIq->setText("1, 0, x");
  badIq->editChanged();
  Labelled(form, "Invalid I/Q", badIq);
  panel->setMinimumWidth(420);
  return panel;
}

QWidget* PlotPanel() {
  auto* plot = new AMPlot;
  plot->SetTitle("Filter Response");
  plot->SetXLabel("Tap");
  plot->SetXRange(0, 32);
  plot->SetYRange(-0.25, 1);
  AMGraph* taps = plot->AddGraph();
  taps->SetGraphType(AMGraph::LineAndMarkers);
  for (int i = 0; i <= 32; ++i) {
    const double x = (i - 16) / 4.0;
    // A sinc curve. i = 16 gives x = 0, where the formula would divide zero by zero, so the peak
    // of 1 is given directly. i = 18 gives x = 0.5 and about 0.64, and i = 20 gives x = 1, a zero
    // crossing. The lowest point, about -0.22, fits the Y range set above.
    taps->points.append(QPointF(i, x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x)));
  }
  AMGraph* markers = plot->AddGraph();
  markers->SetGraphType(AMGraph::Markers);
  markers->points = {{4, 0.5}, {28, 0.5}};
  plot->resize(480, 300);
  return plot;
}

// The name goes into both the image's file name and the test's name, so it must be unique and use
// characters that gtest accepts there.
struct Theme {
  const char* name;
  bool dark;
};

class Gallery : public testing::TestWithParam<Theme> {
 protected:
  void SetUp() override {
    TestApp();
    ApplyGalleryStyle(GetParam().dark);
  }
  // The style belongs to the whole application, so without this reset later tests in the same
  // process would run with it.
  void TearDown() override { ApplyGalleryStyle(false, /*reset=*/true); }

  // Takes ownership of w and deletes it, so w must come from new. A failed save is reported
  // without ending the test, and the remaining images are still written.
  void Shoot(const QString& stem, QWidget* w) {
    w->show();
    w->adjustSize();
    // adjustSize() limits a window to part of the screen, so a wide panel could come out narrower
    // than its contents need.
    if (w->width() < w->minimumSizeHint().width()) w->resize(w->minimumSizeHint());
    // Lets pending layout and style events finish before the picture is taken.
    QApplication::processEvents();
    // Gives names such as entry_widgets-dark.png. The stem is appended directly, so
    // ScreenshotDir() has to return a path that ends in a slash.
    const QString path = ScreenshotDir("widgets") + stem + "-" + GetParam().name + ".png";
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo(path).size() > 0);
    delete w;
  }
};

TEST_P(Gallery, RendersEveryWidget) {
  Shoot("entry_widgets", EntryPanel());
  Shoot("small_widgets", SmallPanel());
  Shoot("range_iq_edits", ListEditPanel());
  Shoot("line_plot", PlotPanel());
  auto* help = new RangeEditorHelp;
  Shoot("range_help", help);
}

// The name function makes the test names end in light and dark in place of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Themes, Gallery, testing::Values(Theme{"light", false}, Theme{"dark", true}),
                         [](const testing::TestParamInfo<Theme>& info) { return std::string(info.param.name); });

}  // namespace
