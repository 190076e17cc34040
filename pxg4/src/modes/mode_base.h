#pragma once
// The base of every mode page: the page's identity (mode number and display
// name), its form layout and its "Enabled" box, through which the
// controller's exclusive button group selects the current mode.
//
// The contract every page follows:
// - Constructor: ModeWidget(name, mode, parent, boxed); create the controls
//   with their defaults and ranges; add the row "Enabled" holding
//   EnableButton() first, then one labelled row per control; connect each
//   control's change signal to the page's setter slot or straight to
//   updated().
// - Setters (setRate, setDepth, ...): clamp to the page's limits
//   (ClampSetting), write the control (the entry widgets' setters emit
//   nothing), then emit updated() -- also when the value did not change.
//   A combo-box setter selects by item data and keeps the selection when no
//   item carries the value.
// - Getters return the current setting. The transmit loop never calls them:
//   MakeTransmitLoop() copies the settings on the GUI thread when a run
//   starts and binds the copy to the loop.
// - Preset(): every setter with its default.
// - SavePreset: one group (PresetGroup), one value per key.
// - LoadPreset: for each key the stored value with the current setting as
//   default (ReadPreset*), passed through its setter: a missing key keeps
//   the value, an out-of-range one is clamped, a non-numeric or non-finite
//   one is ignored; every setter still runs and emits updated().

#include <QPointer>
#include <QSettings>
#include <QString>
#include <QWidget>

#include <functional>

#include "dsp/pxg_mode.h"
#include "engine/run.h"
#include "widgets/small_widgets.h"

class ModeWidget : public QWidget {
  Q_OBJECT

 public:
  // boxed: the page's layout is the form at the left with the spare width
  // to its right. Otherwise no layout is installed and the page places the
  // form in a layout of its own.
  ModeWidget(const QString& name, PXGMode mode, QWidget* parent, bool boxed);
  // A mode's own page: named by PXGModeName.
  ModeWidget(PXGMode mode, QWidget* parent, bool boxed);
  ~ModeWidget() override;

  PXGMode Mode() const { return mode_; }
  QString Name() const { return name_; }
  MyCheckBox* EnableButton() const { return enableBox_; }
  MyFormLayout* Form() const { return form_; }

  virtual void Preset() = 0;
  virtual void SavePreset(QSettings& settings) const = 0;
  virtual void LoadPreset(QSettings& settings) = 0;

  // The page's transmit loop bound to a copy of its settings record, made on
  // the GUI thread when a run starts; the output thread never reads the page.
  // A page without a loop returns an empty one, which ends the run at once.
  virtual TransmitLoop MakeTransmitLoop() const { return {}; }

 signals:
  void updated();

 protected:
  // Runs `show`, which writes the page's settings record into its controls,
  // with every control of the page quiet: a control that reported the new
  // value would call its setter again (another clamp, another updated(), a
  // second restart) for a value the record already holds. Every page shows
  // its record through this one guard.
  void ShowRecord(const std::function<void()>& show);

  // The value held to [minimum, maximum]; a NaN keeps `current`.
  static double ClampSetting(double value, double minimum, double maximum, double current);
  static int ClampSetting(int value, int minimum, int maximum);

  // A stored value, or `current` when the key is missing or its value is
  // not a (finite) number of the setting's type.
  static double ReadPresetDouble(const QSettings& settings, const QString& key, double current);
  static int ReadPresetInt(const QSettings& settings, const QString& key, int current);
  static bool ReadPresetBool(const QSettings& settings, const QString& key, bool current);

 private:
  const PXGMode mode_;
  const QString name_;
  QPointer<MyFormLayout> form_;
  QPointer<MyCheckBox> enableBox_;
};

// beginGroup for the life of the object, endGroup at its end.
class PresetGroup {
 public:
  PresetGroup(QSettings& settings, const QString& group) : settings_(settings) { settings_.beginGroup(group); }
  ~PresetGroup() { settings_.endGroup(); }
  PresetGroup(const PresetGroup&) = delete;
  PresetGroup& operator=(const PresetGroup&) = delete;

 private:
  QSettings& settings_;
};
