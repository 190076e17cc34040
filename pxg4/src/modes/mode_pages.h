#pragma once
// The controller's mode pages: one function that builds every page in the
// order of the mode list. A mode whose page is not written yet gets a
// placeholder with the mode's name and number, so the list, the stack, the
// button group and the preset files already have their full shape.

#include <QString>

#include <vector>

#include "modes/mode_base.h"

// A page without settings: it stores nothing in presets and its loop is
// empty, so selecting it ends a run at once.
class PlaceholderModePage : public ModeWidget {
  Q_OBJECT

 public:
  PlaceholderModePage(const QString& name, PXGMode mode, QWidget* parent, bool boxed);

  void Preset() override {}
  void SavePreset(QSettings&) const override {}
  void LoadPreset(QSettings&) override {}
};

struct ModePageInfo {
  const char* name;
  PXGMode mode;
  bool boxed;
};

// The 18 pages' names and modes, in list order.
const std::vector<ModePageInfo>& ModePageTable();

// Builds the 18 pages, each with `parent`, in list order.
std::vector<ModeWidget*> CreateModePages(QWidget* parent);
