// Every panel control gallery section builds and paints in both variants.
#include "Duderu.UI/Gallery/panel_control_sections.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"

#include <QDir>
#include <QImage>
#include <QPalette>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace plexa::ui;

// Set PLEXA_GALLERY_PICTURES to a folder to keep the pictures for a look.
TEST(PanelGallery, EverySectionRendersInBothVariants) {
  // Builds each section on a fresh page once per variant, paints it into an image and fails when a
  // section gives no widget or an empty picture. The variant is set on the page itself through
  // DesignTokens, so Theme's own variant is left alone and needs no reset.
  const QString folder = qEnvironmentVariable("PLEXA_GALLERY_PICTURES");
  const GallerySections sections = panel_control_sections();
  ASSERT_EQ(sections.size(), 12u);
  int index = 0;
  for (const GallerySection& section : sections) {
    for (ThemeVariant variant : {ThemeVariant::Light, ThemeVariant::Dark}) {
      SCOPED_TRACE(section.title.toStdString());
      auto page = std::make_unique<QWidget>();
      // Has to come before the palette is filled, because the two colours below are looked up for
      // this widget.
      DesignTokens::setVariantOf(page.get(), variant);
      page->setAutoFillBackground(true);
      QPalette palette = page->palette();
      palette.setColor(QPalette::Window, DesignTokens::color(page.get(), std::string_view("SurfaceBase")));
      palette.setColor(QPalette::WindowText, DesignTokens::color(page.get(), std::string_view("TextPrimary")));
      page->setPalette(palette);
      QWidget* content = section.make(page.get());
      ASSERT_NE(content, nullptr);
      content->adjustSize();
      // The page has no layout, so it takes the size the content has just settled on.
      page->resize(content->size());
      page->show();
      const QImage picture = page->grab().toImage();
      EXPECT_FALSE(picture.isNull());
      if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        // Index 3 with a title starting "Knobs, " gives "03-knobs-" and the variant's name. The
        // index keeps sections apart whose titles share a first word.
        const QString name = QStringLiteral("%1-%2-%3.png")
                                 .arg(index, 2, 10, QLatin1Char('0'))
                                 .arg(section.title.section(u' ', 0, 0).toLower().remove(u','))
                                 .arg(QString::fromLatin1(variantName(variant)));
        EXPECT_TRUE(picture.save(QDir(folder).filePath(name)));
      }
    }
    ++index;
  }
}
