#pragma once
// Gives the application its look: Fusion as the base style, the palette, the base font and the
// style sheet generated from the tokens, all for the theme's current variant, and follows every
// variant or scale change of the theme without a restart. Also keeps text-class fonts and style
// sheets live when a widget's "class" property changes.
#include "Duderu.UI/Themes/theme.hpp"

#include <QPalette>
#include <QString>

class QApplication;
class QStyle;

namespace plexa::ui {

class AppTheme {
public:
  // Installs the look on the application once; later calls only re-apply it.
  static void install(QApplication& app);
  // The palette and style sheet for a variant at a scale (pure; tests read them).
  static QPalette palette(ThemeVariant variant);
  static QString styleSheet(ThemeVariant variant, double scale = 1.0);
  // A new instance of the base style: Fusion, with check boxes and radio buttons drawn in the
  // theme's colours.
  static QStyle* createStyle();
};

}  // namespace plexa::ui
