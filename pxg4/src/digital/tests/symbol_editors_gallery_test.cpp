/*
 * Shows each editor with fixed content, grabs it and saves it as a picture, once per theme. The
 * checks cover the saving alone; how the editors look is left to whoever views the images.
 */
#include <gtest/gtest.h>

#include <QPixmap>
#include <QString>

#include "digital/apsk_dialog.h"
#include "digital/custom_iq_dialog.h"
#include "digital/diff_encoding_dialog.h"
#include "digital/symbol_editor.h"
#include "dsp/prbs.h"
#include "widgets/small_widgets.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/widget_test_app.h"

namespace {

// Review images of the bit-sequence, constellation, APSK and differential
// editors in both themes, written to "$PXG_BINARY_DIR/screenshots/digital/".
TEST(SymbolEditorsGallery, EditorsInBothThemes) {
  TestApp();
  const QString dir = ScreenshotDir(QStringLiteral("digital"));
  for (bool dark : {false, true}) {
    // Applied before the widgets are built, so each one is created under the theme it is pictured
    // in.
    ApplyGalleryStyle(dark);
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");

    SymbolEditorDialog symbols;
    // A fixed order and seed give the same 511 bits in each run, so pictures can be compared.
    symbols.SetData(buildPRBSString(9, 23));
    symbols.resize(640, 480);
    symbols.show();
    EXPECT_TRUE(symbols.grab().save(dir + "symbol_editor_" + theme + ".png"));

    SymbolLineEdit line;
    line.SetData(buildPRBSString(9, 23));
    line.show();
    EXPECT_TRUE(line.grab().save(dir + "symbol_line_edit_" + theme + ".png"));

    CustomIQDialog constellation(get16APSKMod());
    constellation.show();
    EXPECT_TRUE(constellation.grab().save(dir + "custom_iq_editor_" + theme + ".png"));

    APSK::APSKEncodingDialog apsk(CustomIQMod{});
    apsk.DefaultList()->setCurrentIndex(2);
    apsk.show();
    EXPECT_TRUE(apsk.grab().save(dir + "apsk_editor_" + theme + ".png"));

    DiffEncodingDialog diff(getDQPSKMod().offsets);
    diff.show();
    EXPECT_TRUE(diff.grab().save(dir + "diff_encoding_editor_" + theme + ".png"));
  }
  // The loop ends with dark applied, so the light theme is set again on the way out.
  ApplyGalleryStyle(false, true);
}

}  // namespace
