#pragma once
// What the widgets take from the program's look, whose owners (the
// preferences and the plot-colour set) live in a higher layer. That layer
// installs two providers at start-up; the widgets ask them at every repaint
// or recolour, so a theme change takes effect at the next one. Without a
// provider the light theme's values apply. GUI thread only.
//
//   SetProgramStyleProvider([] { return int(preferences.GetProgramStyle()); });
//   SetPlotColorProvider([] {
//     const ColorPrefs& c = ColorPrefs::Get();
//     return PlotColors{c.background, c.text, c.graticule, c.trace};
//   });

#include <QColor>

#include <functional>

// Program style: 1 light, 2 dark (any other value reads as light).
constexpr int kProgramStyleLight = 1;
constexpr int kProgramStyleDark = 2;

void SetProgramStyleProvider(std::function<int()> provider);
int CurrentProgramStyle();

// The colours every plot draws with.
struct PlotColors {
  QColor background{255, 255, 255};
  QColor text{0, 0, 0};
  QColor graticule{0, 0, 0};
  QColor trace{0, 0, 0};
};

void SetPlotColorProvider(std::function<PlotColors()> provider);
PlotColors CurrentPlotColors();
