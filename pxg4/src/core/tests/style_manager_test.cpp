/*
 * Checks how theme sheets become the application style sheet and how the plot and accent colours
 * are stored. A variable sheet's ":root" block is read into a name-to-value map, accent values
 * computed from one colour are written over it, and the map is then substituted into the base
 * sheet's "var(--name)" references. The early tests drive these steps separately on sheets from
 * the resources or on literal text; the later ones run them together through SetMode and look at
 * the applied result. The applied style sheet and the shared ColorPrefs object outlive a test, so
 * tests that touch them reset them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

#include "core/color_prefs.h"
#include "core/style_manager.h"
#include "core_test_support.h"
#include "dsp/gennix_lib.h"

namespace {

using coretest::BoxWatcher;

// Names in the order the variable sheet declares them.
QStringList DeclaredNames(const QString& sheet) {
  QStringList names;
  // A name counts only when a colon follows it, so a reference such as "var(--x)" in a value is
  // not taken for a declaration, and neither is the colon in "url(:resources/x.png)".
  QRegularExpression decl(QStringLiteral("(--[A-Za-z0-9_-]+)\\s*:"));
  const int start = sheet.indexOf(QStringLiteral(":root {"));
  // The block ends at the first closing brace after its opening, so later rules in the sheet add
  // no names.
  const int end = sheet.indexOf(QLatin1Char('}'), start);
  // Matches come from left to right and repeats are kept, which the order and duplicate checks on
  // the result rely on.
  auto it = decl.globalMatch(sheet.mid(start, end - start));
  while (it.hasNext()) names << it.next().captured(1);
  return names;
}

// A set, because the base sheet may refer to one variable many times. The pattern allows no space
// inside the parentheses, matching the exact form that substitution accepts.
QSet<QString> UsedNames(const QString& base) {
  QSet<QString> names;
  QRegularExpression use(QStringLiteral("var\\((--[A-Za-z0-9_-]+)\\)"));
  auto it = use.globalMatch(base);
  while (it.hasNext()) names.insert(it.next().captured(1));
  return names;
}

// ---------------------------------------------------------------- sheets

TEST(StyleSheetResources, EveryVariableTheBaseSheetUsesIsDefinedByBothThemes) {
  const QString base = StyleManager::ReadSheet(StyleManager::BaseSheetPath());
  const QString light = StyleManager::ReadSheet(StyleManager::VariableSheetPath(StyleManager::kLight));
  const QString dark = StyleManager::ReadSheet(StyleManager::VariableSheetPath(StyleManager::kDark));
  // Fatal checks, since comparing names from an empty sheet would only bury the real cause, a
  // resource that could not be read.
  ASSERT_FALSE(base.isEmpty());
  ASSERT_FALSE(light.isEmpty());
  ASSERT_FALSE(dark.isEmpty());

  const QStringList lightNames = DeclaredNames(light);
  const QStringList darkNames = DeclaredNames(dark);
  // The variables the base sheet refers to: 38 colours and 7 images.
  EXPECT_EQ(lightNames.size(), 45);
  EXPECT_EQ(lightNames, darkNames);  // same names, same order
  // Turning the list into a set drops repeats, so 45 again means no name is declared twice in the
  // light sheet; the equality above carries that over to the dark one.
  EXPECT_EQ(QSet<QString>(lightNames.begin(), lightNames.end()).size(), 45);

  const QSet<QString> used = UsedNames(base);
  // Guards the loop below, which would pass without checking anything if the pattern matched
  // nothing. The check runs one way: a variable that is declared but not used is accepted.
  EXPECT_GT(used.size(), 30);
  for (const QString& name : used) {
    EXPECT_TRUE(lightNames.contains(name)) << name.toStdString();
    EXPECT_TRUE(darkNames.contains(name)) << name.toStdString();
  }

  // Substituted with either theme, nothing of the notation is left over.
  for (int style : {StyleManager::kLight, StyleManager::kDark}) {
    // A new manager for each theme, because variables persist across sheets: with a shared one, a
    // name missing from the dark sheet would be filled by the light value.
    StyleManager manager;
    manager.IngestStyleVariables(StyleManager::ReadSheet(StyleManager::VariableSheetPath(style)));
    // The accent comes after the sheet, since ingesting a sheet replaces values already in the
    // map.
    manager.SetAccentColor(style, QColor(QStringLiteral("#4d6081")));
    const QString sheet = manager.GenerateStylesheet(base);
    EXPECT_FALSE(sheet.contains(QStringLiteral("var("))) << style;
    // A value that brought in or swallowed a brace would upset this balance and break the rules
    // after it.
    EXPECT_EQ(sheet.count(QLatin1Char('{')), sheet.count(QLatin1Char('}'))) << style;
  }
}

TEST(StyleSheetResources, ThemeValuesAndImagesAreThere) {
  struct Case {
    int style;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {1, "--contrast-high", "rgb(0,0,0)"},
      {2, "--contrast-high", "rgb(221,221,221)"},
      {1, "--contrast-low", "rgb(255,255,255)"},
      {2, "--contrast-low", "rgb(17,17,17)"},
      {1, "--controls-tone-10", "rgb(239,239,242)"},
      {2, "--controls-tone-10", "rgb(34,34,34)"},
      {1, "--select-1", "rgb(229,195,101)"},
      {2, "--select-1", "rgb(124,73,24)"},
      {2, "--preset-4", "rgb(141,192,163)"},
      {1, "--check-select", "url(:resources/check_select-light.png)"},
      {2, "--check-select", "url(:resources/check_select-dark.png)"},
      {2, "--right-arrow", "url(:resources/right-arrow-dark.png)"},
      // A style other than 2 loads the light sheet.
      {0, "--contrast-low", "rgb(255,255,255)"},
      {7, "--arrow_up", "url(:resources/arrow_up-light.png)"},
  };
  for (const Case& c : cases) {
    StyleManager manager;
    manager.IngestStyleVariables(StyleManager::ReadSheet(StyleManager::VariableSheetPath(c.style)));
    // A name that is absent yields an empty string, so it fails here with the style and name in
    // the message.
    EXPECT_EQ(manager.Variables().value(QLatin1String(c.name)).toStdString(), c.value) << c.style << " " << c.name;
  }

  // Every image the two sheets name exists with the size its role needs.
  const struct {
    const char* stem;
    int width, height;
  } images[] = {{"check_select", 17, 16}, {"arrow_up", 64, 64},   {"arrow_down", 64, 64}, {"up-arrow", 16, 16},
                {"down-arrow", 16, 16},   {"left-arrow", 16, 16}, {"right-arrow", 16, 16}};
  for (const auto& image : images) {
    for (const char* theme : {"light", "dark"}) {
      // Both parts are filled in by one call: "check_select" and "light" give
      // ":resources/check_select-light.png", the path the variable sheets use.
      const QString path = QStringLiteral(":resources/%1-%2.png").arg(QLatin1String(image.stem), QLatin1String(theme));
      const QImage loaded(path);
      ASSERT_FALSE(loaded.isNull()) << path.toStdString();
      EXPECT_EQ(loaded.size(), QSize(image.width, image.height)) << path.toStdString();
      // This looks at the pixel format, not at whether some pixel is in fact transparent.
      EXPECT_TRUE(loaded.hasAlphaChannel()) << path.toStdString();
    }
  }
}

// ---------------------------------------------------------------- variables

TEST(StyleVariables, DeclarationsAreReadAsWrittenAndLaterSheetsReplaceValues) {
  struct Case {
    const char* what;
    const char* sheet;
    // An absent name reads back as an empty string, so "" cannot tell a missing variable from one
    // declared with an empty value.
    std::vector<std::pair<const char*, const char*>> expected;  // name, value ("" = absent)
  };
  // A declaration splits at its first colon only: "--a: b:c:d" gives the name "--a" and the value
  // "b:c:d". Semicolons separate declarations, and the last one may go without.
  const Case cases[] = {
      {"colon inside a value", ":root { --img: url(:resources/x.png); }", {{"--img", "url(:resources/x.png)"}}},
      {"several colons", ":root { --a: b:c:d; }", {{"--a", "b:c:d"}}},
      {"white space trimmed", ":root {\n\t  --a  :   rgb(1, 2, 3)  ;\n}", {{"--a", "rgb(1, 2, 3)"}}},
      {"last declaration without ;", ":root { --a: 1; --b: 2 }", {{"--a", "1"}, {"--b", "2"}}},
      {"empty parts skipped", ":root { ;; --a: 1;; }", {{"--a", "1"}}},
      {"no colon skipped", ":root { nonsense; --a: 1; }", {{"--a", "1"}, {"nonsense", ""}}},
      {"only the first block", ":root { --a: 1; } :root { --a: 2; --b: 3; }", {{"--a", "1"}, {"--b", ""}}},
      {"no block", "QWidget { --a: 1; }", {{"--a", ""}}},
      {"block needs its exact opening", ":root{ --a: 1; }", {{"--a", ""}}},
      {"text before the block", "/* c */ QLabel { color: red; }\n:root { --a: 1; }", {{"--a", "1"}}},
  };
  for (const Case& c : cases) {
    StyleManager manager;
    manager.IngestStyleVariables(QString::fromUtf8(c.sheet));
    for (const auto& [name, value] : c.expected) {
      EXPECT_EQ(manager.Variables().value(QLatin1String(name)).toStdString(), value) << c.what;
    }
  }

  // The map is never cleared: a later sheet replaces values and keeps the rest.
  StyleManager manager;
  // After the second sheet "--a" has gone from 1 to 3, while "--b", which that sheet does not
  // mention, is still 2.
  manager.IngestStyleVariables(QStringLiteral(":root { --a: 1; --b: 2; }"));
  manager.IngestStyleVariables(QStringLiteral(":root { --a: 3; }"));
  EXPECT_EQ(manager.Variables().value(QStringLiteral("--a")), QStringLiteral("3"));
  EXPECT_EQ(manager.Variables().value(QStringLiteral("--b")), QStringLiteral("2"));
}

TEST(StyleVariables, SubstitutionIsExactAndLeavesUnknownNames) {
  StyleManager manager;
  // "--a" is a prefix of "--a-2" on purpose: a replacement that ignored the closing parenthesis
  // would damage the longer reference.
  manager.IngestStyleVariables(QStringLiteral(":root { --a: red; --a-2: blue; --B: green; }"));
  const struct {
    const char* base;
    const char* expected;
  } cases[] = {
      {"x { color: var(--a); }", "x { color: red; }"},
      {"var(--a) var(--a)", "red red"},
      {"var(--a-2)", "blue"},  // not "red" followed by -2
      {"var(--b)", "var(--b)"},  // case-sensitive; unknown names stay
      {"var(--B)", "green"},
      {"var( --a)", "var( --a)"},
      {"var(--missing)", "var(--missing)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manager.GenerateStylesheet(QString::fromUtf8(c.base)).toStdString(), c.expected) << c.base;
  }
}

// ---------------------------------------------------------------- accent

// Channels may differ by the rounding of Qt's integer HSV form.
::testing::AssertionResult NearColour(const QString& actual, const char* expected) {
  const QColor a(actual);
  const QColor e = QColor(QString::fromLatin1(expected));
  // QColor also accepts names such as "red" and short forms such as "#abc", so the length and the
  // leading # are checked separately from validity.
  if (!a.isValid() || actual.size() != 7 || !actual.startsWith(QLatin1Char('#'))) {
    return ::testing::AssertionFailure() << "not a #rrggbb colour: " << actual.toStdString();
  }
  if (std::abs(a.red() - e.red()) > 2 || std::abs(a.green() - e.green()) > 2 || std::abs(a.blue() - e.blue()) > 2) {
    return ::testing::AssertionFailure() << actual.toStdString() << " vs " << expected;
  }
  return ::testing::AssertionSuccess();
}

TEST(StyleAccent, AccentVariablesFollowTheAccentColour) {
  // Expected values from Python's colorsys: darker(f) divides the HSV value
  // by f/100 and keeps hue and saturation; the fourth light accent is the
  // accent's hue at saturation 20 and value 235 (a grey has no hue and
  // stays grey).
  struct Case {
    int style;
    const char* accent;
    const char* a1;
    const char* a2;
    const char* a3;
    const char* a4;
  };
  // Worked for the grey #808080 in style 1: its value 128 divided by 1.8 gives 71 (#474747), and
  // divided by 1.15 gives 111 (#6f6f6f). For a fourth light accent, value 235 is the highest
  // channel (eb) and 235 × (1 − 20/255), about 217, the lowest (d9).
  const Case cases[] = {
      {1, "#4d6081", "#2b3548", "#435370", "#4d6081", "#d9dfeb"},
      {1, "#19808f", "#0e474f", "#166f7c", "#19808f", "#d9e9eb"},
      {2, "#19808f", "#19808f", "#0f4e57", "#0e474f", "#222222"},
      {2, "#4d6081", "#4d6081", "#2f3a4e", "#2b3548", "#222222"},
      {0, "#19808f", "#19808f", "#0f4e57", "#0e474f", "#222222"},  // any style but 1: the dark rule
      {1, "#808080", "#474747", "#6f6f6f", "#808080", "#ebebeb"},
  };
  for (const Case& c : cases) {
    StyleManager manager;
    manager.SetAccentColor(c.style, QColor(QString::fromLatin1(c.accent)));
    const auto& v = manager.Variables();
    EXPECT_TRUE(NearColour(v.value(QStringLiteral("--accent-1")), c.a1)) << c.style << c.accent;
    EXPECT_TRUE(NearColour(v.value(QStringLiteral("--accent-2")), c.a2)) << c.style << c.accent;
    // The accent itself and the fixed dark value are exact texts.
    if (c.style == 1) {
      // Compared as text, so the accents in the table must be written as lower-case #rrggbb.
      EXPECT_EQ(v.value(QStringLiteral("--accent-3")).toStdString(), c.accent);
    } else {
      EXPECT_TRUE(NearColour(v.value(QStringLiteral("--accent-3")), c.a3)) << c.style << c.accent;
    }
    if (c.style == 1) {
      EXPECT_TRUE(NearColour(v.value(QStringLiteral("--accent-4")), c.a4)) << c.style << c.accent;
    } else {
      // Outside style 1 the unchanged accent sits in the first variable instead of the third, and
      // the fourth no longer depends on it.
      EXPECT_EQ(v.value(QStringLiteral("--accent-1")).toStdString(), c.accent);
      EXPECT_EQ(v.value(QStringLiteral("--accent-4")).toStdString(), "#222222");
    }
  }
}

TEST(StyleAccent, FourthLightAccentKeepsTheHueWithLowSaturation) {
  // These accents all have a hue. A grey would not fit: Qt reports its hue as -1, and its fourth
  // accent stays at saturation 0.
  for (const char* accent : {"#4d6081", "#ff0000", "#19808f", "#123456"}) {
    StyleManager manager;
    const QColor a = QColor(QString::fromLatin1(accent));
    manager.SetAccentColor(StyleManager::kLight, a);
    const QColor fourth(manager.Variables().value(QStringLiteral("--accent-4")));
    // At saturation 20 and value 235 the channels span only about 18 steps, so one step of
    // rounding is worth about 3 degrees of hue. The comparison does not wrap at 360; pure red, at
    // hue 0, passes because its green and blue stay equal.
    EXPECT_NEAR(fourth.hsvHue(), a.hsvHue(), 3) << accent;
    EXPECT_NEAR(fourth.hsvSaturation(), 20, 2) << accent;
    EXPECT_EQ(fourth.value(), 235) << accent;
  }
}

TEST(StyleAccent, SheetAccentValuesAreReplacedWhenAThemeLoads) {
  StyleManager manager;
  const QColor accent(QStringLiteral("#336699"));
  manager.SetMode(StyleManager::kLight, true, accent);
  EXPECT_EQ(manager.Variables().value(QStringLiteral("--accent-3")), accent.name());
  // Finding this rgb() text would mean a value from the sheet had survived instead of the computed
  // one, which is written as #rrggbb.
  EXPECT_NE(manager.Variables().value(QStringLiteral("--accent-1")), QStringLiteral("rgb(41,56,85)"));
  manager.SetMode(StyleManager::kDark, true, accent);
  EXPECT_EQ(manager.Variables().value(QStringLiteral("--accent-4")), QStringLiteral("#222222"));
  EXPECT_EQ(manager.Variables().value(QStringLiteral("--accent-1")), accent.name());
  // Switching back replaces every value of the other theme.
  manager.SetMode(StyleManager::kLight, true, accent);
  EXPECT_EQ(manager.Variables().value(QStringLiteral("--contrast-low")), QStringLiteral("rgb(255,255,255)"));
  // 45 is the number of names one sheet declares, so the accents overwrite existing entries and
  // the switches add none.
  EXPECT_EQ(manager.Variables().size(), 45);
  // The style sheet belongs to the application, not to the manager, and would otherwise carry over
  // into later tests.
  qApp->setStyleSheet(QString());
}

// ---------------------------------------------------------------- applying

TEST(StyleApply, BusyBoxOnlyWhenNotQuiet) {
  struct Case {
    const char* what;
    int style;
    bool quiet;
    int boxes;
  };
  const Case cases[] = {
      {"start-up (quiet)", 1, true, 0},
      {"theme change to dark", 2, false, 1},
      {"theme change to light", 1, false, 1},
      {"quiet dark", 2, true, 0},
  };
  for (const Case& c : cases) {
    // The watcher has to exist before SetMode runs, because the box has already gone when that
    // call returns.
    BoxWatcher watcher;
    StyleManager manager;
    manager.SetMode(c.style, c.quiet, QColor(QStringLiteral("#4d6081")));
    // Fatal, because front() below needs a recorded box.
    ASSERT_EQ(static_cast<int>(watcher.Seen().size()), c.boxes) << c.what;
    if (c.boxes == 1) {
      const auto& box = watcher.Seen().front();
      EXPECT_EQ(box.title, QStringLiteral("Styles"));
      EXPECT_EQ(box.text, QStringLiteral("Loading style.."));
      EXPECT_TRUE(box.modal);
      // With no button the user cannot dismiss the box, so SetMode itself has to take it down.
      EXPECT_EQ(box.buttonCount, 0);
    }
    // The box is gone afterwards and the sheet is in place.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      EXPECT_FALSE(qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible()) << c.what;
    }
    const QString applied = qApp->styleSheet();
    // QStatusBar shows that the base sheet's rules arrived; the colour below shows which theme was
    // substituted into them.
    EXPECT_TRUE(applied.contains(QStringLiteral("QStatusBar"))) << c.what;
    EXPECT_FALSE(applied.contains(QStringLiteral("var("))) << c.what;
    EXPECT_TRUE(applied.contains(c.style == 2 ? QStringLiteral("rgb(17,17,17)") : QStringLiteral("rgb(239,239,242)")))
        << c.what;
  }
  qApp->setStyleSheet(QString());
}

TEST(StyleApply, AppliedSheetStylesWidgets) {
  StyleManager manager;
  manager.SetMode(StyleManager::kDark, true, QColor(QStringLiteral("#19808f")));
  QLabel label(QStringLiteral("x"));
  // Qt applies a style sheet to a widget when it is polished, normally on first show. This label
  // is never shown, so without the call its palette would still hold the default colour.
  label.ensurePolished();
  EXPECT_EQ(label.palette().color(label.foregroundRole()), QColor(221, 221, 221));
  manager.SetMode(StyleManager::kLight, true, QColor(QStringLiteral("#4d6081")));
  QLabel label2(QStringLiteral("x"));
  label2.ensurePolished();
  EXPECT_EQ(label2.palette().color(label2.foregroundRole()), QColor(0, 0, 0));
  qApp->setStyleSheet(QString());
}

// A first start with "ProgramStyle" 2 stored but no "ColorPrefs" group: the
// dark sheet, with the light default accent and the light plot colours.
TEST(StyleApply, DarkStyleWithoutStoredColoursUsesTheLightAccent) {
  QFile::remove(GetPreferencesIniPath());
  {
    // The inner scope matters: destroying the QSettings object writes the file before Load reads
    // it.
    QSettings settings(GetPreferencesIniPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Preferences/ProgramStyle"), 2);
  }
  ColorPrefs& colours = ColorPrefs::Get();
  // The object is shared, so earlier tests may have left other colours in it, and Load keeps
  // whatever is in memory for keys the file lacks.
  colours.LoadDefaultsLight();
  colours.Load();
  EXPECT_EQ(colours.accent, QColor(QStringLiteral("#4d6081")));
  EXPECT_EQ(colours.background, QColor(255, 255, 255));

  StyleManager manager;
  // No accent is passed. The dark rule copies the accent into "--accent-1" unchanged, which makes
  // the light default visible there.
  manager.SetMode(2, true);
  EXPECT_EQ(manager.Variables().value(QStringLiteral("--accent-1")), QStringLiteral("#4d6081"));
  EXPECT_EQ(manager.Variables().value(QStringLiteral("--accent-4")), QStringLiteral("#222222"));
  EXPECT_EQ(manager.Variables().value(QStringLiteral("--contrast-low")), QStringLiteral("rgb(17,17,17)"));
  qApp->setStyleSheet(QString());
}

// ---------------------------------------------------------------- ColorPrefs

class ColorPrefsFile : public testing::Test {
 protected:
  // Google Test builds a new fixture for each test, so each starts without a preferences file. The
  // directory outlives ColorPrefs objects local to a test body, which save into it when destroyed.
  QTemporaryDir dir_;
  QString Ini() const { return dir_.filePath(QStringLiteral("Preferences.ini")); }
};

TEST_F(ColorPrefsFile, DefaultsOfBothThemes) {
  ColorPrefs colours(Ini());
  const QColor light[] = {QColor(0x4d, 0x60, 0x81), QColor(255, 255, 255), QColor(0, 0, 0), QColor(0, 0, 0),
                          QColor(0, 0, 0)};
  const QColor dark[] = {QColor(0x19, 0x80, 0x8f), QColor(17, 17, 17), QColor(255, 255, 255), QColor(255, 255, 255),
                         QColor(255, 255, 0)};
  // Captures by reference, so each call reads the current colours. The order must match the two
  // arrays above: accent, background, text, graticule, trace.
  auto all = [&] {
    return std::vector<QColor>{colours.accent, colours.background, colours.text, colours.graticule, colours.trace};
  };
  EXPECT_EQ(all(), std::vector<QColor>(std::begin(light), std::end(light)));  // a missing file: light
  colours.LoadDefaultsDark();
  EXPECT_EQ(all(), std::vector<QColor>(std::begin(dark), std::end(dark)));
  for (const QColor& c : all()) EXPECT_EQ(c.alpha(), 255);
  colours.LoadDefaultsLight();
  EXPECT_EQ(all(), std::vector<QColor>(std::begin(light), std::end(light)));
}

TEST_F(ColorPrefsFile, SavedAtDestructionAndReadBack) {
  {
    ColorPrefs colours(Ini());
    colours.LoadDefaultsDark();
    // Changed after loading the dark defaults, so the file must hold the current colours and not
    // just a theme's defaults.
    colours.accent = QColor(1, 2, 3);
  }
  {
    const QSettings settings(Ini(), QSettings::IniFormat);
    const QStringList keys = {"ColorPrefs/Accent", "ColorPrefs/Background", "ColorPrefs/Text", "ColorPrefs/Graticule",
                              "ColorPrefs/Trace"};
    for (const QString& key : keys) EXPECT_TRUE(settings.contains(key)) << key.toStdString();
    EXPECT_EQ(settings.value(QStringLiteral("ColorPrefs/Accent")).value<QColor>(), QColor(1, 2, 3));
  }
  // A new object falls back to light defaults, so the dark background and trace below can only
  // have come from the file.
  ColorPrefs again(Ini());
  EXPECT_EQ(again.accent, QColor(1, 2, 3));
  EXPECT_EQ(again.background, QColor(17, 17, 17));
  EXPECT_EQ(again.trace, QColor(255, 255, 0));
}

TEST_F(ColorPrefsFile, MissingOrUnreadableKeysKeepTheColourInMemory) {
  {
    QFile file(Ini());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One readable colour, one plain text that names no colour, and one damaged value in the
    // notation QSettings uses for binary variants. The file closes at the end of the scope, so the
    // data is on disk before it is read.
    file.write("[ColorPrefs]\nTrace=#00ff00\nText=not a colour\nGraticule=@Variant(garbage)\n");
  }
  ColorPrefs colours(Ini());
  EXPECT_EQ(colours.trace, QColor(0, 255, 0));
  EXPECT_EQ(colours.text, QColor(0, 0, 0));       // unreadable: the light default stays
  EXPECT_EQ(colours.graticule, QColor(0, 0, 0));  // unreadable
  EXPECT_EQ(colours.accent, QColor(QStringLiteral("#4d6081")));  // missing
  colours.LoadDefaultsDark();
  // Dark defaults first turn the trace yellow; loading makes it green again from the file, while
  // the unreadable text entry leaves the dark white alone.
  colours.Load();
  EXPECT_EQ(colours.text, QColor(255, 255, 255));  // the dark value in memory survives
  EXPECT_EQ(colours.trace, QColor(0, 255, 0));
}

}  // namespace
