#include "core/preferences.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QVariant>

#include "core/color_prefs.h"
#include "dsp/gennix_lib.h"
#include "pxg_api.h"
#include "widgets/entry_widgets.h"
#include "widgets/enum_combo.h"
#include "widgets/small_widgets.h"

namespace {

const char* const kPreferencesGroup = "Preferences";

// A port from the file that is no TCP port (or no number at all) keeps the
// port in memory, as a missing key does.
int ReadPort(const QSettings& settings, int current) {
  bool ok = false;
  const int port = settings.value(QStringLiteral("SCPIPort"), current).toInt(&ok);
  return ok && Preferences::IsValidSCPIPort(port) ? port : current;
}

int ReadPreferenceInt(const QSettings& settings, const char* key, int current) {
  bool ok = false;
  const int value = settings.value(QLatin1String(key), current).toInt(&ok);
  return ok ? value : current;
}

}  // namespace

// Made during static initialisation, where nothing may be read: a settings
// file that blocks (a FIFO) would stop the program before main. The program
// loads it once main runs (the main window does, before any widget).
Preferences preferences(QString(), false);

Preferences::Preferences(const QString& iniPath, bool load) : iniPath_(iniPath) {
  if (load) LoadPreset();
}

namespace {
// The process-wide preferences are saved when the application object goes:
// at static destruction Qt's own settings machinery may already be gone.
void SaveProcessPreferences() { preferences.SaveAndForget(); }
}  // namespace

// Never loaded, never saved: defaults must not overwrite the user's file.
Preferences::~Preferences() {
  if (loaded_ && this != &preferences) SavePreset();
}

void Preferences::SaveAndForget() {
  if (!loaded_) return;
  SavePreset();
  loaded_ = false;
}

QString Preferences::IniPath() const { return iniPath_.isEmpty() ? GetPreferencesIniPath() : iniPath_; }

void Preferences::LoadPreset() {
  if (this == &preferences && !loaded_ && QCoreApplication::instance() != nullptr)
    qAddPostRoutine(SaveProcessPreferences);
  loaded_ = true;
  const QString path = IniPath();
  if (!SettingsFileUsable(path)) {
    // As if there were no file: the values in memory, applied.
    SetProgramStyle(programStyle_, true);
    SetPowerSavingCpuModeEnabled(powerSavingCpuMode_);
    SetImbalanceCorrectionMode(imbalanceMode_.load());
    return;
  }
  QSettings settings(path, QSettings::IniFormat);
  settings.beginGroup(QLatin1String(kPreferencesGroup));
  SetProgramStyle(ReadPreferenceInt(settings, "ProgramStyle", DVStyleLight), true);
  scpiEnabled_ = settings.value(QStringLiteral("SCPIEnabled"), scpiEnabled_).toBool();
  scpiPort_ = ReadPort(settings, scpiPort_);
  scpiLockoutDialogEnabled_ = settings.value(QStringLiteral("SCPILockoutDialogEnabled"), scpiLockoutDialogEnabled_).toBool();
  {
    bool ok = false;
    const qint64 bytes = settings.value(QStringLiteral("SCPIMaxFileBytes"), scpiMaxFileBytes_).toLongLong(&ok);
    if (ok) SetSCPIMaxFileBytes(bytes);
  }
  SetPowerSavingCpuModeEnabled(settings.value(QStringLiteral("PowerSavingCpuModeEnabled"), powerSavingCpuMode_).toBool());
  SetImbalanceCorrectionMode(ReadPreferenceInt(settings, "ImbalanceCorrectionMode", imbalanceMode_.load()));
  settings.endGroup();
}

void Preferences::SavePreset() const {
  if (!SettingsFileUsable(IniPath())) return;
  QSettings settings(IniPath(), QSettings::IniFormat);
  settings.beginGroup(QLatin1String(kPreferencesGroup));
  settings.setValue(QStringLiteral("ProgramStyle"), programStyle_);
  settings.setValue(QStringLiteral("SCPIEnabled"), scpiEnabled_);
  settings.setValue(QStringLiteral("SCPIPort"), scpiPort_);
  settings.setValue(QStringLiteral("SCPILockoutDialogEnabled"), scpiLockoutDialogEnabled_);
  settings.setValue(QStringLiteral("SCPIMaxFileBytes"), scpiMaxFileBytes_);
  settings.setValue(QStringLiteral("PowerSavingCpuModeEnabled"), powerSavingCpuMode_);
  settings.setValue(QStringLiteral("ImbalanceCorrectionMode"), imbalanceMode_.load());
  settings.endGroup();
  settings.sync();
}

void Preferences::SetProgramStyle(int style, bool quiet) {
  // StyleManager does nothing before the application object exists (static
  // initialisation), so no widget or box can be made that early.
  styles_.SetMode(style, quiet);
  programStyle_ = style;
  emit themeChanged();
}

bool Preferences::SetSCPIPort(int port) {
  if (!IsValidSCPIPort(port)) return false;
  scpiPort_ = port;
  return true;
}

void Preferences::SetPowerSavingCpuModeEnabled(bool enabled) {
  powerSavingCpuMode_ = enabled;
  pxgEnablePowerSavingCpuMode(enabled ? 1 : 0);
}

void Preferences::SetImbalanceCorrectionMode(int mode) {
  imbalanceMode_.store(mode);
  emit imbalanceCorrectionModeChanged(mode);
}

PreferencesEditor::PreferencesEditor(Preferences& prefs, QWidget* parent) : QDialog(parent), prefs_(prefs) {
  setWindowTitle(QStringLiteral("Edit Preferences"));
  auto* form = new MyFormLayout(this);
  form->setVerticalSpacing(QFontMetrics(font()).descent());
  form->setSizeConstraint(QLayout::SetFixedSize);
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

  auto note = [form](const QString& text) { form->addRow(new MyLabel, new MyLabel(text)); };
  auto blank = [form] { form->addRow(new MyLabel); };

  scpiEnabled_ = new MyCheckBox;
  scpiEnabled_->setChecked(prefs_.GetSCPIEnabled());
  form->addRow(QStringLiteral("SCPI Enabled"), scpiEnabled_);

  scpiPort_ = new IntLineEdit;
  // Only a TCP port can be listened on; the field keeps what it shows in range.
  scpiPort_->SetRange(1, 65535);
  scpiPort_->SetIncrement(true, 1);
  scpiPort_->SetInt(prefs_.GetSCPIPort());
  form->addRow(QStringLiteral("SCPI Port"), scpiPort_);

  lockout_ = new MyCheckBox;
  lockout_->setChecked(prefs_.GetSCPILockoutDialogEnabled());
  form->addRow(QStringLiteral("SCPI Lockout Dialog Enabled"), lockout_);
  note(QStringLiteral("*SCPI settings take effect at once; a new port once the connected client leaves."));
  blank();

  powerSaving_ = new MyCheckBox;
  powerSaving_->setChecked(prefs_.GetPowerSavingCpuModeEnabled());
  form->addRow(QStringLiteral("Power Saving CPU Mode"), powerSaving_);
  note(QStringLiteral("*New power efficient CPUs interfere with high throughput USB\n"
                      "applications. To migitage this, enable Power Saving CPU Mode.\n"
                      "CPU usage increases when this mode is enabled.\n"
                      "Read more about this in the PXG Software Manual.\n"));

  imbalance_ = new MyComboBox;
  FillEnumCombo(imbalance_, kImbalanceCorrectionModeWords);
  imbalance_->SetIndexByData(prefs_.GetImbalanceCorrectionMode());
  form->addRow(QStringLiteral("Image Imbalance Correction"), imbalance_);
  note(QStringLiteral("Full corrections offer the highest performing imbalance rejection\n"
                      "at the expense of higher CPU usage (Recommended).\n"
                      "Partial corrections trade worse image imbalance for lower CPU usage.\n"));
  blank();

  accent_ = new ColorButton;
  accent_->SetColor(ColorPrefs::Get().accent);
  form->addRow(QStringLiteral("Accent Color"), accent_);
  blank();

  auto* row = new QHBoxLayout;
  row->addStretch();
  accept_ = new QPushButton(QStringLiteral("Accept"));
  row->addWidget(accept_);
  form->addRow(row);
  connect(accept_, &QPushButton::pressed, this, &PreferencesEditor::userAccepted);
}

void PreferencesEditor::userAccepted() {
  prefs_.SetSCPIEnabled(scpiEnabled_->isChecked());
  prefs_.SetSCPIPort(scpiPort_->GetInt());
  prefs_.SetSCPILockoutDialogEnabled(lockout_->isChecked());
  prefs_.SetPowerSavingCpuModeEnabled(powerSaving_->isChecked());
  prefs_.SetImbalanceCorrectionMode(imbalance_->currentData().toInt());
  ColorPrefs& colours = ColorPrefs::Get();
  const bool accentChanged = accent_->GetColor() != colours.accent;
  colours.accent = accent_->GetColor();
  if (accentChanged) prefs_.SetProgramStyle(prefs_.GetProgramStyle(), false);
  accept();
}
