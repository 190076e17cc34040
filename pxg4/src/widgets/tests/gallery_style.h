/*
 * Puts one style sheet, one palette and two provider callbacks on the whole application, or takes
 * them all off again. The dark flag picks one colour of each pair to fill a single shared sheet,
 * and the callbacks capture the same flag, so code that asks for the program style or the plot
 * colours gets an answer that matches the sheet. The state is global and stays until the next
 * call, so a test that sets it has to reset it. A QApplication must exist first.
 */
#pragma once
// A stand-in for the program's light and dark style sheets and plot colours,
// close enough to judge the widgets' sizes and colours in review images.
// Header-only so the page gallery of the modes layer can use it too.

#include <QApplication>
#include <QPalette>
#include <QString>

#include "widgets/widget_theme.h"

// With reset set, the dark flag is ignored: sheet, palette and both providers are cleared, and the
// call returns before new ones are chosen.
inline void ApplyGalleryStyle(bool dark, bool reset = false) {
  if (reset) {
    qApp->setStyleSheet(QString());
    qApp->setPalette(QPalette());
    SetProgramStyleProvider(nullptr);
    SetPlotColorProvider(nullptr);
    return;
  }
  const char* low = dark ? "rgb(17,17,17)" : "rgb(255,255,255)";
  const char* high = dark ? "rgb(221,221,221)" : "rgb(0,0,0)";
  const char* tone10 = dark ? "rgb(34,34,34)" : "rgb(239,239,242)";
  const char* tone2 = dark ? "rgb(68,68,68)" : "rgb(133,145,162)";
  const char* neutral8 = dark ? "rgb(54,54,54)" : "rgb(244,244,244)";
  const char* neutral7 = dark ? "rgb(48,48,48)" : "rgb(232,232,232)";
  const char* select1 = dark ? "rgb(124,73,24)" : "rgb(229,195,101)";
  const char* grid = dark ? "rgb(68,68,68)" : "rgb(216,216,216)";
  // The arguments of arg() fill %1 to %8 by position, so their order must match the sheet: %1 is
  // tone10, %2 high, %3 low, and so on up to %8 for grid. In dark, the QLabel rule therefore gets
  // rgb(221,221,221).
  QString sheet = QString(
                      "QWidget { background: %1; font-family: Arial; font-size: 9pt; }"
                      "QLabel { color: %2; }"
                      "QLineEdit { background: %3; color: %2; border: 1px solid %4; border-radius: 1px;"
                      " margin: 1px; padding: 2px 5px; }"
                      "QLineEdit:hover { border: 1px solid %7; }"
                      "QLineEdit:disabled { color: rgb(128,128,128); }"
                      "QLineEdit[ValidRange=\"false\"] { background: red; color: white; }"
                      "QComboBox { color: %2; background: %3; border: 1px solid %4; border-radius: 1px;"
                      " margin: 1px; padding: 2px 20px 2px 5px; }"
                      "QPushButton { border: 1px solid %4; border-radius: 1px; margin: 1px; padding: 2px 20px;"
                      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %5, stop:1 %6); color: %2; }"
                      "QPushButton:checked { background: %7; }"
                      "QPushButton#ColorButton { padding: 2px 10px; }"
                      "QCheckBox { color: %2; margin: 1px; }"
                      "QCheckBox::indicator { width: 12px; height: 12px; border: 1px solid %4; background: %3;"
                      " margin-right: 5px; }"
                      "QCheckBox::indicator:checked { background: %7; }"
                      "QListWidget { background: %3; color: %2; }"
                      "QTableWidget { background: %3; color: %2; gridline-color: %8; border: 1px solid %4; }"
                      "QHeaderView::section { padding: 3px; color: %2; border: none; border-right: 1px solid %4;"
                      " border-bottom: 1px solid %4;"
                      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %5, stop:1 %6); }")
                      .arg(tone10, high, low, tone2, neutral8, neutral7, select1, grid);
  // Light keeps the default palette. In dark the roles repeat the sheet's colours, such as 34 for
  // Window and tone10 or 17 for Base and low, for drawing that uses the palette instead of the
  // sheet.
  QPalette palette;
  if (dark) {
    palette.setColor(QPalette::Window, QColor(34, 34, 34));
    palette.setColor(QPalette::WindowText, QColor(221, 221, 221));
    palette.setColor(QPalette::Base, QColor(17, 17, 17));
    palette.setColor(QPalette::Text, QColor(221, 221, 221));
    palette.setColor(QPalette::Button, QColor(54, 54, 54));
    palette.setColor(QPalette::ButtonText, QColor(221, 221, 221));
  }
  qApp->setPalette(palette);
  qApp->setStyleSheet(sheet);
  // The flag is captured by value because the callbacks outlive this call.
  SetProgramStyleProvider([dark] { return dark ? kProgramStyleDark : kProgramStyleLight; });
  SetPlotColorProvider([dark] {
    PlotColors c;
    if (dark) c = PlotColors{QColor(17, 17, 17), QColor(255, 255, 255), QColor(255, 255, 255), QColor(255, 255, 0)};
    return c;
  });
}
