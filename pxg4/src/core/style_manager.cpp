#include "core/style_manager.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>

#include <memory>

#include "core/color_prefs.h"

// Resources compiled into a static library are only linked and registered
// when something refers to their initialiser; the macro must stand outside
// any namespace.
static void InitStyleResources() { Q_INIT_RESOURCE(styles); }

namespace {

bool HaveApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

QString StyleManager::BaseSheetPath() { return QStringLiteral(":resources/style_sheet_base.css"); }

QString StyleManager::VariableSheetPath(int style) {
  return style == kDark ? QStringLiteral(":resources/style_sheet_dark.css")
                        : QStringLiteral(":resources/style_sheet_light.css");
}

QString StyleManager::ReadSheet(const QString& path) {
  InitStyleResources();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  const QByteArray bytes = file.readAll();
  file.close();
  const int end = bytes.indexOf('\0');
  return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}

void StyleManager::SetMode(int style, bool quiet) {
  // Static initialisation creates the preferences before any application
  // object: there is nothing to style yet, and ColorPrefs must not be
  // created that early either.
  if (!HaveApplication()) return;
  SetMode(style, quiet, ColorPrefs::Get().accent);
}

void StyleManager::SetMode(int style, bool quiet, const QColor& accent) {
  if (!HaveApplication()) return;
  const QString sheet = ReadSheet(VariableSheetPath(style));
  if (sheet.isNull()) return;
  IngestStyleVariables(sheet);
  SetAccentColor(style, accent);
  Update(quiet);
}

void StyleManager::IngestStyleVariables(const QString& sheet) {
  static const QRegularExpression root(QStringLiteral(":root {[^}]*}"));
  const QRegularExpressionMatch match = root.match(sheet);
  if (!match.hasMatch()) return;
  QString block = match.captured(0);
  block.chop(1);
  block = block.mid(block.indexOf(QLatin1Char('{')) + 1).trimmed();
  const QStringList declarations = block.split(QLatin1Char(';'));
  for (const QString& declaration : declarations) {
    const QStringList pieces = declaration.trimmed().split(QLatin1Char(':'));
    if (pieces.size() < 2) continue;
    // Values such as url(:resources/x.png) hold a colon of their own.
    QString value = pieces[1];
    for (int i = 2; i < pieces.size(); ++i) value += QLatin1Char(':') + pieces[i];
    variables_.insert(pieces[0].trimmed(), value.trimmed());
  }
}

void StyleManager::SetAccentColor(int style) { SetAccentColor(style, ColorPrefs::Get().accent); }

void StyleManager::SetAccentColor(int style, const QColor& accent) {
  if (style == kLight) {
    variables_.insert(QStringLiteral("--accent-1"), accent.darker(180).name());
    variables_.insert(QStringLiteral("--accent-2"), accent.darker(115).name());
    variables_.insert(QStringLiteral("--accent-3"), accent.name());
    variables_.insert(QStringLiteral("--accent-4"), QColor::fromHsv(accent.hsvHue(), 20, 235).name());
  } else {
    variables_.insert(QStringLiteral("--accent-1"), accent.name());
    variables_.insert(QStringLiteral("--accent-2"), accent.darker(165).name());
    variables_.insert(QStringLiteral("--accent-3"), accent.darker(180).name());
    variables_.insert(QStringLiteral("--accent-4"), QStringLiteral("#222222"));
  }
}

void StyleManager::Update(bool quiet) {
  const QString base = ReadSheet(BaseSheetPath());
  if (base.isNull()) return;
  ApplyStylesheet(GenerateStylesheet(base), quiet);
}

QString StyleManager::GenerateStylesheet(const QString& base) const {
  QString sheet = base;
  for (auto it = variables_.cbegin(); it != variables_.cend(); ++it) {
    sheet.replace(QStringLiteral("var(%1)").arg(it.key()), it.value(), Qt::CaseSensitive);
  }
  return sheet;
}

void StyleManager::ApplyStylesheet(const QString& sheet, bool quiet) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  // The box is built only to be shown: at start-up (quiet) it would cost
  // the GUI thread for nothing.
  std::unique_ptr<QMessageBox> box;
  if (!quiet) {
    box = std::make_unique<QMessageBox>();
    box->setWindowTitle(QStringLiteral("Styles"));
    box->setText(QStringLiteral("Loading style.."));
    box->setModal(true);
    // Without this the box adds an OK button of its own when shown.
    box->setStandardButtons(QMessageBox::NoButton);
    box->show();
    QCoreApplication::processEvents();
  }
  app->setStyleSheet(sheet);
  if (box) box->close();
}
