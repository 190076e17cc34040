// Review images of the debug, AM, FM and pulse pages in the light and dark
// styles: "$PXG_BINARY_DIR/screenshots/modes/<page>-<style>.png".

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QScrollBar>

#include <functional>
#include <memory>

#include "modes/mode_am.h"
#include "modes/mode_debug.h"
#include "modes/mode_fm.h"
#include "modes/mode_pulse.h"
#include "widgets/tests/gallery_style.h"
#include "widgets/tests/widget_test_app.h"

namespace {

TEST(BasicPagesGallery, EveryPageLightAndDark) {
  TestApp();
  struct Shot {
    const char* file;
    // Returns a new page that the caller must own; the loop below hands it to a unique_ptr.
    std::function<ModeWidget*()> make;
  };
  const Shot shots[] = {
      {"debug",
       [] {
         auto* p = new ModeViewDebug;
         p->Preset();
         // The scroll bar is found by its object name, so a new name in the page must be carried
         // over here.
         p->findChild<QScrollBar*>("CWRatio")->setValue(25);
         return p;
       }},
      {"am",
       [] {
         auto* p = new ModeViewAM;
         p->Preset();
         return p;
       }},
      {"fm",
       [] {
         auto* p = new ModeViewFM;
         p->Preset();
         p->setShape(ModShapeTriangle);
         return p;
       }},
      {"pulse",
       [] {
         auto* p = new ModeViewPulse;
         p->Preset();
         p->setPulseWidth(12.5e-6);
         return p;
       }},
  };
  for (bool dark : {false, true}) {
    // Set before the pages are built, so their size hints and drawing come from this style.
    ApplyGalleryStyle(dark);
    for (const Shot& s : shots) {
      std::unique_ptr<ModeWidget> page(s.make());
      page->EnableButton()->setChecked(true);
      page->resize(520, page->sizeHint().height());
      page->show();
      // Showing a widget queues layout and paint work; running it first gives the grab a finished
      // page.
      QApplication::processEvents();
      const QString path = ScreenshotDir("modes") + s.file + "-" + (dark ? "dark" : "light") + ".png";
      EXPECT_TRUE(page->grab().save(path)) << path.toStdString();
      EXPECT_GT(QFileInfo(path).size(), 0);
    }
  }
  // The style belongs to the whole application, so it is put back for tests that run later in the
  // same process.
  ApplyGalleryStyle(false, true);
}

}  // namespace
