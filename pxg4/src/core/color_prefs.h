#pragma once
// The five colours the plots draw with, and the accent colour the style
// sheet is built from. One set per process, kept in group "ColorPrefs" of
// "Preferences.ini" and saved when the process ends.

#include <QColor>
#include <QString>

class ColorPrefs {
 public:
  // The process-wide set, loaded from the data folder's "Preferences.ini" on
  // first use and saved there at exit.
  static ColorPrefs& Get();

  // A set of its own bound to the given settings file (empty: the data
  // folder's "Preferences.ini", looked up at each load and save). Starts
  // from the light defaults, then loads whatever the file holds.
  explicit ColorPrefs(const QString& iniPath = QString());
  ~ColorPrefs();
  ColorPrefs(const ColorPrefs&) = delete;
  ColorPrefs& operator=(const ColorPrefs&) = delete;

  void LoadDefaultsLight();
  void LoadDefaultsDark();
  // Reads group "ColorPrefs"; a missing key, or a value that is not a
  // colour, keeps the colour in memory.
  void Load();
  void Save() const;

  QColor accent;
  QColor background;
  QColor text;
  QColor graticule;
  QColor trace;

 private:
  QString IniPath() const;
  QString iniPath_;
};
