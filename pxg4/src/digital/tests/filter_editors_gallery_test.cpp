/*
 * Renders the pulse-shaping, channel and multipath filter dialogs in the light and then the dark
 * theme and saves each window as a PNG. Every pass sets the style before it builds its dialogs,
 * and the taps come from a preset or a fixed seed, so they don't change with the clock.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPixmap>
#include <QString>

#include <algorithm>
#include <vector>

#include "digital/filter_editors.h"
#include "dsp/dsp_filters.h"
#include "generators/modulation_editors.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/widget_test_app.h"

namespace {

// Review images of the three filter dialogs in both themes, written to
// "$PXG_BINARY_DIR/screenshots/digital/".
TEST(FilterEditorsGallery, DialogsInBothThemes) {
  TestApp();
  const QString dir = ScreenshotDir(QStringLiteral("digital"));
  for (bool dark : {false, true}) {
    ApplyGalleryStyle(dark);
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");

    // At 4 samples per symbol the preset has 8 * 4 + 1 = 33 taps.
    const std::vector<float> rrc = PulseShapingPreset(PulsePreset::RootRaisedCosine, 4);
    DSP::Vec<float> pulseTaps(static_cast<int>(rrc.size()));
    std::copy(rrc.begin(), rrc.end(), pulseTaps.ptr());
    PulseShapingFilterEditorDialog pulse(pulseTaps, 4);
    pulse.show();
    const QString pulseFile = dir + "pulse_filter_editor_" + theme + ".png";
    EXPECT_TRUE(pulse.grab().save(pulseFile));

    MultiPathParams p;
    // The multipath dialog below also opens with these parameters, so its seed field shows a fixed
    // seed in use.
    p.randomSeed = false;
    DSP::Vec<c32> channelTaps = GenerateMultiPathFilter(p);
    DSP::NormalizeFilter_32fc(channelTaps.ptr(), channelTaps.Size());
    ChannelFilterEditorDialog channel(channelTaps);
    channel.show();
    EXPECT_TRUE(channel.grab().save(dir + "channel_filter_editor_" + theme + ".png"));

    MultiPathEditorDialog multipath(p);
    multipath.show();
    EXPECT_TRUE(multipath.grab().save(dir + "multipath_editor_" + theme + ".png"));

    EXPECT_TRUE(QFileInfo::exists(pulseFile));
  }
  // The last pass leaves the dark theme on; this puts the application back to light for tests that
  // run later in the process.
  ApplyGalleryStyle(false, true);
}

}  // namespace
