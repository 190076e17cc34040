// Instrument presets: the whole instrument state in one INI file. Only the
// two path forms touch files, so a caller that takes a path from outside
// (remote control) has one place to confine it.

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <cmath>

#include "core/central_widget.h"
#include "core/hidden.h"
#include "core/program_version.h"
#include "core/version_checker.h"
#include "digital/impairment_editor.h"
#include "dsp/error_queue.h"
#include "dsp/gennix_lib.h"
#include "modes/mode_base.h"
#include "widgets/entry_widgets.h"
#include "widgets/small_widgets.h"

namespace {

const char* const kKeyMode = "Mode";
const char* const kKeyOutputState = "OutputState";
const char* const kKeyModulationState = "ModulationState";
const char* const kKeyTimebaseState = "TimebaseState";
const char* const kKeyFrequency = "Frequency";
const char* const kKeyFrequencyStep = "FrequencyStep";
const char* const kKeyPowerLevel = "PowerLevel";
const char* const kKeyPowerLevelStep = "PowerLevelStep";
const char* const kGroupVersion = "SoftwareVersion";

// The oldest power-on preset this version reads.
constexpr int kOldestPowerOnMajor = 1;
constexpr int kOldestPowerOnMinor = 0;
constexpr int kOldestPowerOnRevision = 5;

constexpr int kFirstQuickPreset = 1;
constexpr int kLastQuickPreset = 9;

// A stored number, or `current` when the key is missing or its value is not a
// finite number.
double ReadDouble(const QSettings& settings, const char* key, double current) {
  const QVariant v = settings.value(QLatin1String(key));
  if (!v.isValid()) return current;
  bool ok = false;
  const double value = v.toDouble(&ok);
  return ok && std::isfinite(value) ? value : current;
}

int ReadInt(const QSettings& settings, const char* key, int current) {
  const QVariant v = settings.value(QLatin1String(key));
  if (!v.isValid()) return current;
  bool ok = false;
  const int value = v.toInt(&ok);
  return ok ? value : current;
}

bool ReadBool(const QSettings& settings, const char* key, bool current) {
  const QVariant v = settings.value(QLatin1String(key));
  if (!v.isValid()) return current;
  const QString text = v.toString().trimmed().toLower();
  if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
  if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  return current;
}

bool QuickPresetNumberValid(int n) {
  if (n >= kFirstQuickPreset && n <= kLastQuickPreset) return true;
  SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Invalid preset number"));
  return false;
}

// Reports a file that could not be written completely.
void CheckWritten(QSettings& settings) {
  settings.sync();
  if (settings.status() != QSettings::NoError)
    SysErr::AddSystemError(ErrUnableToSaveFile, QStringLiteral("Unable to save file"));
}

}  // namespace

void CentralWidget::WritePresetFile(QSettings& settings) const {
  settings.setValue(QLatin1String(kKeyMode), static_cast<int>(CurrentMode()));
  settings.setValue(QLatin1String(kKeyOutputState), RFEnabled());
  settings.setValue(QLatin1String(kKeyModulationState), ModEnabled());
  settings.setValue(QLatin1String(kKeyTimebaseState), static_cast<int>(GetTimebase()));
  settings.setValue(QLatin1String(kKeyFrequency), CenterFrequency());
  settings.setValue(QLatin1String(kKeyFrequencyStep), StepFrequency());
  settings.setValue(QLatin1String(kKeyPowerLevel), Level());
  settings.setValue(QLatin1String(kKeyPowerLevelStep), LevelStep());
  if (impairments_ != nullptr) impairments_->SavePreset(settings);
  for (ModeWidget* page : pages_) page->SavePreset(settings);
}

void CentralWidget::SavePreset(const QString& path) {
  // A FIFO there would block the save in open(2); a folder or device cannot
  // take it either.
  const QFileInfo target(path);
  if (target.exists() && !target.isFile()) {
    SysErr::AddSystemError(ErrUnableToSaveFile, QStringLiteral("Unable to save file"));
    return;
  }
  FinishPages();
  QSettings settings(path, QSettings::IniFormat);
  // Rewritten from scratch: keys of pages that no longer exist go.
  settings.clear();
  settings.sync();
  WritePresetFile(settings);
  CheckWritten(settings);
}

void CentralWidget::SavePreset(int n) {
  if (QuickPresetNumberValid(n)) SavePreset(GetPresetFileName(n));
}

void CentralWidget::ApplyPresetFile(QSettings& settings) {
  ++presetLoads_;
  if (impairments_ != nullptr) {
    impairments_->LoadPreset(settings);
    changedWhileSuspended_ = true;
  }
  for (ModeWidget* page : pages_) page->LoadPreset(settings);

  setRFEnabled(ReadBool(settings, kKeyOutputState, RFEnabled()));
  setModEnabled(ReadBool(settings, kKeyModulationState, ModEnabled()));
  const int timebase = ReadInt(settings, kKeyTimebaseState, static_cast<int>(GetTimebase()));
  setReference(timebase == 1 ? PxgTimebaseExternal : PxgTimebaseInternal);
  setCenterFrequency(ReadDouble(settings, kKeyFrequency, CenterFrequency()));
  setStepFrequency(ReadDouble(settings, kKeyFrequencyStep, StepFrequency()));
  setLevel(ReadDouble(settings, kKeyPowerLevel, Level()));
  setLevelStep(ReadDouble(settings, kKeyPowerLevelStep, LevelStep()));
  SetMode(static_cast<PXGMode>(ReadInt(settings, kKeyMode, static_cast<int>(CurrentMode()))));
  --presetLoads_;
}

void CentralWidget::LoadPreset(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    ShowWarningBox(this, QStringLiteral("No Preset"), QStringLiteral("Unable to load preset."), ErrInvalidOperation);
    return;
  }
  FinishPages();
  QSettings settings(path, QSettings::IniFormat);
  // The state is replaced as a whole: one restart (or one start with a
  // device open) when the load is done.
  RestartSuspension hold(*this, true);
  ApplyPresetFile(settings);
}

void CentralWidget::LoadPreset(int n) {
  if (QuickPresetNumberValid(n)) LoadPreset(GetPresetFileName(n));
}

void CentralWidget::SavePowerOnPreset() {
  const QString path = GetPowerOnPresetFileName();
  SavePreset(path);
  if (!QFileInfo(path).isFile()) return;
  QSettings settings(path, QSettings::IniFormat);
  settings.beginGroup(QLatin1String(kGroupVersion));
  settings.setValue(QStringLiteral("Major"), kProgramVersionMajor);
  settings.setValue(QStringLiteral("Minor"), kProgramVersionMinor);
  settings.setValue(QStringLiteral("Revision"), kProgramVersionRevision);
  settings.endGroup();
  CheckWritten(settings);
}

void CentralWidget::LoadPowerOnPreset() {
  const QString path = GetPowerOnPresetFileName();
  // A FIFO, folder or device there is recorded and skipped, as is no file.
  if (!SettingsFileUsable(path) || !QFileInfo(path).isFile()) return;
  int major = -1;
  int minor = -1;
  int revision = -1;
  {
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QLatin1String(kGroupVersion));
    major = ReadInt(settings, "Major", -1);
    minor = ReadInt(settings, "Minor", -1);
    revision = ReadInt(settings, "Revision", -1);
  }
  if (VersionChecker::IsVersionLessThan(major, minor, revision, kOldestPowerOnMajor, kOldestPowerOnMinor,
                                        kOldestPowerOnRevision)) {
    ShowInformationBox(this, tr("Power On Preset"),
                       tr("Power On preset was created with an older version of PXG software that is not "
                          "compatible with the current version."),
                       ErrInvalidOperation);
    return;
  }
  LoadPreset(path);
}

void CentralWidget::DeletePowerOnPreset() { QFile::remove(GetPowerOnPresetFileName()); }
