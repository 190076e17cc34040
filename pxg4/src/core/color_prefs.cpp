#include "core/color_prefs.h"

#include <QSettings>
#include <QVariant>

#include "dsp/gennix_lib.h"

namespace {

const char* const kGroup = "ColorPrefs";

// Stored values that do not read as a colour (a hand-edited or damaged file)
// would give invalid colours, which paint as black: a dark-theme plot would
// lose its text and trace. The colour in memory stays instead.
void ReadColour(const QSettings& settings, const char* key, QColor* colour) {
  const QVariant stored = settings.value(QLatin1String(key));
  if (!stored.isValid()) return;
  QColor read = stored.value<QColor>();
  if (!read.isValid() && stored.canConvert<QString>()) read = QColor(stored.toString());
  if (read.isValid()) *colour = read;
}

}  // namespace

ColorPrefs& ColorPrefs::Get() {
  static ColorPrefs instance;
  return instance;
}

ColorPrefs::ColorPrefs(const QString& iniPath) : iniPath_(iniPath) {
  // Whatever the program style, colours the file lacks come from the light
  // set; the Theme menu is what switches the plot colours.
  LoadDefaultsLight();
  Load();
}

ColorPrefs::~ColorPrefs() { Save(); }

void ColorPrefs::LoadDefaultsLight() {
  accent = QColor(QStringLiteral("#4d6081"));
  background = QColor(255, 255, 255);
  text = QColor(0, 0, 0);
  graticule = QColor(0, 0, 0);
  trace = QColor(0, 0, 0);
}

void ColorPrefs::LoadDefaultsDark() {
  accent = QColor(QStringLiteral("#19808f"));
  background = QColor(17, 17, 17);
  text = QColor(255, 255, 255);
  graticule = QColor(255, 255, 255);
  trace = QColor(255, 255, 0);
}

QString ColorPrefs::IniPath() const { return iniPath_.isEmpty() ? GetPreferencesIniPath() : iniPath_; }

void ColorPrefs::Load() {
  if (!SettingsFileUsable(IniPath())) return;
  QSettings settings(IniPath(), QSettings::IniFormat);
  settings.beginGroup(QLatin1String(kGroup));
  ReadColour(settings, "Accent", &accent);
  ReadColour(settings, "Background", &background);
  ReadColour(settings, "Text", &text);
  ReadColour(settings, "Graticule", &graticule);
  ReadColour(settings, "Trace", &trace);
  settings.endGroup();
}

void ColorPrefs::Save() const {
  if (!SettingsFileUsable(IniPath())) return;
  QSettings settings(IniPath(), QSettings::IniFormat);
  settings.beginGroup(QLatin1String(kGroup));
  settings.setValue(QStringLiteral("Accent"), accent);
  settings.setValue(QStringLiteral("Background"), background);
  settings.setValue(QStringLiteral("Text"), text);
  settings.setValue(QStringLiteral("Graticule"), graticule);
  settings.setValue(QStringLiteral("Trace"), trace);
  settings.endGroup();
}
