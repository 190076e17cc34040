/*
 * Keeps the two installed callbacks in function-local statics, built at first use, and calls them
 * afresh on each query without caching a result.
 */
#include "widgets/widget_theme.h"

#include <utility>

namespace {
std::function<int()>& StyleProvider() {
  static std::function<int()> provider;
  return provider;
}
std::function<PlotColors()>& ColorProvider() {
  static std::function<PlotColors()> provider;
  return provider;
}
}  // namespace

// Passing nullptr removes the provider again.
void SetProgramStyleProvider(std::function<int()> provider) { StyleProvider() = std::move(provider); }

int CurrentProgramStyle() { return StyleProvider() ? StyleProvider()() : kProgramStyleLight; }

void SetPlotColorProvider(std::function<PlotColors()> provider) { ColorProvider() = std::move(provider); }

PlotColors CurrentPlotColors() { return ColorProvider() ? ColorProvider()() : PlotColors{}; }
