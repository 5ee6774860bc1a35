// The instrument-panel controls' gallery sections: every section builds and paints in both
// variants; with PLEXA_PICTURE_DIR set each one is written there as a PNG for a person to look at.
#include "Duderu.UI/Gallery/instrument_control_sections.hpp"
#include "Duderu.UI/Themes/app_theme.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace plexa::ui {
namespace {

TEST(InstrumentGallery, EverySectionPaintsInBothVariants) {
  AppTheme::install(*qApp);
  const GallerySections sections = instrument_control_sections();
  ASSERT_EQ(sections.size(), 8u);
  const QString pictures = qEnvironmentVariable("PLEXA_PICTURE_DIR");
  for (ThemeVariant variant : {ThemeVariant::Light, ThemeVariant::Dark}) {
    Theme::instance().setVariant(variant);
    for (std::size_t i = 0; i < sections.size(); ++i) {
      SCOPED_TRACE(sections[i].title.toStdString());
      QWidget host;
      host.setAutoFillBackground(true);
      QPalette pal = host.palette();
      pal.setColor(QPalette::Window, DesignTokens::color(&host, QStringLiteral("SurfaceBase")));
      host.setPalette(pal);
      auto* layout = new QVBoxLayout(&host);
      layout->setContentsMargins(16, 16, 16, 16);
      QWidget* section = sections[i].make(&host);
      ASSERT_NE(section, nullptr);
      layout->addWidget(section);
      host.adjustSize();
      host.show();  // the stage's scene paints only once shown, as on the gallery page
      QApplication::processEvents();
      const QImage picture = host.grab().toImage();
      EXPECT_FALSE(picture.isNull());
      if (pictures.isEmpty()) continue;
      QDir().mkpath(pictures);
      picture.save(QStringLiteral("%1/instrument-%2-%3.png")
                       .arg(pictures)
                       .arg(i + 1)
                       .arg(QString::fromLatin1(variantName(variant))));
    }
  }
  Theme::instance().setVariant(ThemeVariant::Light);
}

}  // namespace
}  // namespace plexa::ui
