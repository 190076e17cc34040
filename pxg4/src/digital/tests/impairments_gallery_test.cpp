/*
 * Builds an impairment panel, a flatness editor and a phase noise editor afresh in each of two
 * passes, light then dark, and saves a grab of each as a PNG. The style is applied before the
 * widgets exist, and the theme name goes into the file names so the passes do not overwrite each
 * other. The last call leaves the light style for whatever runs next.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPixmap>
#include <QString>

#include "digital/flatness_editor.h"
#include "digital/impairment_editor.h"
#include "digital/phase_noise_editor.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/widget_test_app.h"

namespace {

// Review images of the panel and its two editors in both themes, written to
// "$PXG_BINARY_DIR/screenshots/impairments/".
TEST(ImpairmentsGallery, PanelAndEditorsInBothThemes) {
  TestApp();
  const QString dir = ScreenshotDir(QStringLiteral("impairments"));
  for (bool dark : {false, true}) {
    ApplyGalleryStyle(dark);
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");

    ImpairmentWidget panel;
    panel.setAWGNEnabled(true);
    panel.setAWGNSNR(30);
    panel.setIOffset(-3);
    panel.setFrequencyOffset(-2e6);
    // The minimum height of 0 never wins, so this widens the panel to at least 420 and keeps its
    // hinted height.
    panel.resize(panel.sizeHint().expandedTo(QSize(420, 0)));
    panel.show();
    QPixmap shot = panel.grab();
    EXPECT_GT(shot.height(), 300);
    const QString panelFile = dir + "panel_" + theme + ".png";
    EXPECT_TRUE(shot.save(panelFile));

    FlatnessEditor flatness({{1e9, 0.0}, {1.5e9, -0.75}, {2e9, 0.5}, {3.25e9, 1.25}});
    flatness.resize(520, 360);
    flatness.show();
    EXPECT_TRUE(flatness.grab().save(dir + "flatness_editor_" + theme + ".png"));

    PhaseNoiseEditor phaseNoise(GetDefaultPhaseNoiseCurve());
    phaseNoise.show();
    EXPECT_TRUE(phaseNoise.grab().save(dir + "phase_noise_editor_" + theme + ".png"));

    EXPECT_TRUE(QFileInfo::exists(panelFile));
  }
  ApplyGalleryStyle(false, true);
}

}  // namespace
