#pragma once
// Builds the application's style sheet: a base sheet that names its colours
// and images as var(--name), a variable sheet per theme that gives them
// values, and four accent variables computed from the accent colour.

#include <QColor>
#include <QHash>
#include <QString>

class StyleManager {
 public:
  // Program styles (the preferences' "ProgramStyle"): 1 light, 2 dark; any
  // other value loads the light variable sheet with the dark accent rule.
  static constexpr int kLight = 1;
  static constexpr int kDark = 2;

  // Loads the theme's variable sheet, computes the accent variables from the
  // accent of ColorPrefs::Get() (or the given colour) and applies the sheet
  // to the application. Without a QApplication (static initialisation)
  // nothing happens. Unless quiet, a "Loading style.." box is shown while
  // the sheet is applied.
  void SetMode(int style, bool quiet);
  void SetMode(int style, bool quiet, const QColor& accent);

  // Adds the variables of the first ":root { ... }" block of a sheet.
  void IngestStyleVariables(const QString& sheet);
  void SetAccentColor(int style);
  void SetAccentColor(int style, const QColor& accent);
  // Builds the sheet from the base sheet and applies it.
  void Update(bool quiet);
  // The base text with every var(--name) the map knows replaced by its value.
  QString GenerateStylesheet(const QString& base) const;
  void ApplyStylesheet(const QString& sheet, bool quiet);

  const QHash<QString, QString>& Variables() const { return variables_; }

  // Resource paths of the sheets.
  static QString BaseSheetPath();
  static QString VariableSheetPath(int style);
  // Reads a resource (or file) as 8-bit text up to the first zero byte; a
  // null string when it cannot be opened. Registers the style resources
  // first, so callers never depend on static-initialisation order.
  static QString ReadSheet(const QString& path);

 private:
  QHash<QString, QString> variables_;
};
