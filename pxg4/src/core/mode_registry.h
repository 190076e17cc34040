#pragma once
// The one table of the signal modes the program knows: for each its number,
// its name (PXGModeName), how its page is laid out, whether the mode list
// offers it, and how its page is made. The controller builds its list,
// stack, button group and preset files from it; nothing else lists modes.
// A mode whose page is not written yet gets a placeholder with the mode's
// name and number, so the list and the preset files already have their
// full shape.

#include <QString>

#include <vector>

#include "modes/mode_base.h"

// A page without settings: it stores nothing in presets and its loop is
// empty, so selecting it ends a run at once.
class PlaceholderModePage : public ModeWidget {
  Q_OBJECT

 public:
  PlaceholderModePage(PXGMode mode, QWidget* parent, bool boxed);

  void Preset() override {}
  void SavePreset(QSettings&) const override {}
  void LoadPreset(QSettings&) override {}
};

struct ModeEntry {
  PXGMode mode;
  bool boxed;    // the page's form at the left with the spare width beside it
  bool listed;   // offered in the mode list (pages kept but not reachable: false)
  ModeWidget* (*create)(QWidget* parent);  // null: a placeholder page
};

// Every mode with a page, the listed ones first in list order.
const std::vector<ModeEntry>& ModeRegistry();

// The page of one entry, with `parent`.
ModeWidget* CreateModePage(const ModeEntry& entry, QWidget* parent);

// The pages of the listed modes, each with `parent`, in list order.
std::vector<ModeWidget*> CreateModePages(QWidget* parent);
