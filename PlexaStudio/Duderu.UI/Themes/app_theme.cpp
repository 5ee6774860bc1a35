// AppTheme: Fusion, the palette, the base font and one style sheet generated from the tokens
// for the stock widgets, re-applied on every variant or scale change. The style sheet names
// the style classes as [class~="name"]; an application event filter re-polishes a widget
// whose "class" changes, since style sheets do not watch dynamic properties themselves.
#include "Duderu.UI/Themes/app_theme.hpp"

#include "Duderu.UI/Themes/style_classes.hpp"
#include "Duderu.UI/Themes/text_styles.hpp"

#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace plexa::ui {
namespace {

// Builds the style sheet text with colours and metrics of one variant at one scale.
class SheetWriter {
public:
  SheetWriter(ThemeVariant variant, double scale) : variant(variant), scale(scale) {}

  QString c(std::string_view key) const {
    const QColor colour = Theme::instance().color(key, variant);
    if (!colour.isValid())
      return QStringLiteral("transparent");
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
  }
  QString px(double value) const { return QString::number(std::lround(value * scale)) + QStringLiteral("px"); }
  QString pxKey(std::string_view key) const { return px(Theme::instance().number(key)); }
  QString radius(std::string_view key) const { return px(Theme::instance().radius(key)); }
  QString box(double left, double top, double right, double bottom) const {
    return px(top) + u' ' + px(right) + u' ' + px(bottom) + u' ' + px(left);
  }
  QString box(std::string_view key) const {
    const QMarginsF m = Theme::instance().thickness(key);
    return box(m.left(), m.top(), m.right(), m.bottom());
  }
  QString pt(double pixels) const {
    return QString::number(Theme::pointsFromPixels(pixels * scale), 'f', 3) + QStringLiteral("pt");
  }
  QString ptKey(std::string_view key) const { return pt(Theme::instance().number(key)); }

  void rule(const QString& selector, const QString& body) {
    text += selector + QStringLiteral(" {\n") + body + QStringLiteral("}\n");
  }

  QString text;

private:
  ThemeVariant variant;
  double scale;
};

QString cls(const char* widget, const char* name) {
  return QStringLiteral("%1[class~=\"%2\"]").arg(QLatin1String(widget), QLatin1String(name));
}

void writeWindows(SheetWriter& s) {
  s.rule("QMainWindow, QDialog",
         "background: " + s.c("BrushSurfaceBase") + "; color: " + s.c("BrushTextPrimary") + ";\n");
  s.rule("QToolTip", "background: " + s.c("ToolTipBackground") + "; color: " +
                         s.c("ToolTipForeground") + "; border: 1px solid " +
                         s.c("ToolTipBorderBrush") + "; border-radius: " + s.radius("RadiusMedium") +
                         "; padding: " + s.box("ToolTipBorderThemePadding") +
                         "; font-size: " + s.ptKey("ToolTipContentThemeFontSize") + ";\n");
}

void writeButtons(SheetWriter& s) {
  s.rule("QPushButton",
         "background: " + s.c("ButtonBackground") + "; color: " + s.c("ButtonForeground") +
             "; border: 1px solid " + s.c("ButtonBorderBrush") + "; border-radius: " +
             s.radius("RadiusSmall") + "; padding: " + s.box("ButtonPadding") +
             "; min-height: " + s.px(Theme::instance().number("ControlHeight") - 8) +
             "; font-weight: 500;\n");
  s.rule("QPushButton:hover", "background: " + s.c("ButtonBackgroundPointerOver") +
                                  "; border-color: " + s.c("ButtonBorderBrushPointerOver") +
                                  "; color: " + s.c("ButtonForegroundPointerOver") + ";\n");
  s.rule("QPushButton:pressed", "background: " + s.c("ButtonBackgroundPressed") +
                                    "; border-color: " + s.c("ButtonBorderBrushPressed") +
                                    "; color: " + s.c("ButtonForegroundPressed") + ";\n");
  s.rule("QPushButton:disabled", "background: " + s.c("ButtonBackgroundDisabled") +
                                     "; border-color: " + s.c("ButtonBorderBrushDisabled") +
                                     "; color: " + s.c("ButtonForegroundDisabled") + ";\n");
  // A checkable push button is the toggle button.
  s.rule("QPushButton[checkable=\"true\"]", "color: " + s.c("ToggleButtonForeground") + ";\n");
  s.rule("QPushButton:checked", "background: " + s.c("ToggleButtonBackgroundChecked") +
                                    "; border-color: " + s.c("ToggleButtonBorderBrushChecked") +
                                    "; color: " + s.c("ToggleButtonForegroundChecked") + ";\n");
  s.rule("QPushButton:checked:hover",
         "background: " + s.c("ToggleButtonBackgroundCheckedPointerOver") + "; border-color: " +
             s.c("ToggleButtonBorderBrushCheckedPointerOver") + "; color: " +
             s.c("ToggleButtonForegroundCheckedPointerOver") + ";\n");
  s.rule("QPushButton:checked:disabled",
         "background: " + s.c("ToggleButtonBackgroundCheckedDisabled") + "; border-color: " +
             s.c("ToggleButtonBorderBrushCheckedDisabled") + "; color: " +
             s.c("ToggleButtonForegroundCheckedDisabled") + ";\n");
  // Emphasised, flat and glyph buttons.
  const QString accent = cls("QPushButton", "accent");
  s.rule(accent, "background: " + s.c("AccentPrimary") + "; border-color: " + s.c("AccentPrimary") +
                     "; color: " + s.c("TextOnAccent") + ";\n");
  s.rule(accent + ":hover", "background: " + s.c("AccentHover") + "; border-color: " +
                                s.c("AccentHover") + "; color: " + s.c("TextOnAccent") + ";\n");
  s.rule(accent + ":pressed", "background: " + s.c("AccentPressed") + "; border-color: " +
                                  s.c("AccentPressed") + "; color: " + s.c("TextOnAccent") + ";\n");
  s.rule(accent + ":disabled", "background: " + s.c("SurfaceControl") + "; border-color: " +
                                   s.c("BorderSubtle") + "; color: " + s.c("TextDisabled") + ";\n");
  const QString ghost = cls("QPushButton", "ghost") + ", " + cls("QPushButton", "icon");
  s.rule(ghost, "background: transparent; border-color: transparent;\n");
  s.rule(cls("QPushButton", "ghost") + ":hover, " + cls("QPushButton", "icon") + ":hover",
         "background: " + s.c("HoverOverlay") + "; border-color: " + s.c("BorderDefault") + ";\n");
  s.rule(cls("QPushButton", "ghost") + ":pressed, " + cls("QPushButton", "icon") + ":pressed",
         "background: " + s.c("PressedOverlay") + ";\n");
  const QString side = s.pxKey("ControlHeight");
  s.rule(cls("QPushButton", "icon"), "min-width: " + side + "; max-width: " + side +
                                         "; min-height: " + side + "; max-height: " + side +
                                         "; padding: 0px;\n");
  s.rule(cls("QPushButton", "icon") + cls("", "small"),
         "min-width: " + s.px(18) + "; max-width: " + s.px(18) + "; min-height: " + s.px(18) +
             "; max-height: " + s.px(18) + ";\n");
  s.rule(cls("QToolButton", "spin") + ", " + cls("QPushButton", "spin"),
         "background: transparent; border: none; padding: 0px; min-height: 0px; border-radius: 0px;\n");
  s.rule(cls("QToolButton", "spin") + ":hover, " + cls("QPushButton", "spin") + ":hover",
         "background: " + s.c("HoverOverlay") + ";\n");
  // A link-like button of the app.
  s.rule(cls("QPushButton", "link"), "background: transparent; border: none; color: " +
                                         s.c("BrushAccent") + "; font-size: " + s.pt(12) +
                                         "; padding: 0px; min-height: 0px;\n");
  s.rule(cls("QPushButton", "link") + ":hover",
         "background: transparent; color: " + s.c("BrushCyan") + ";\n");
  // The pager's numbered toggles and the picker's cells, which those controls create.
  const QString page = cls("QAbstractButton", "page-number");
  s.rule(page, "min-width: " + s.px(16) + "; min-height: " + s.px(20) + "; max-height: " + s.px(22) +
                   "; padding: " + s.box(4, 0, 4, 0) + "; font-size: " + s.ptKey("FontSizeSmall") +
                   "; background: transparent; color: " + s.c("TextSecondary") +
                   "; border: 1px solid transparent; border-radius: " + s.radius("RadiusSmall") + ";\n");
  const QString cell = cls("QAbstractButton", "choice");
  s.rule(cell, "margin: " + s.px(2) + "; padding: " + s.box(8, 0, 8, 0) + "; font-size: " +
                   s.ptKey("FontSizeSmall") + "; text-align: left; background: " + s.c("SurfaceControl") +
                   "; color: " + s.c("ToggleButtonForeground") + "; border: 1px solid " +
                   s.c("ToggleButtonBorderBrush") + "; border-radius: " + s.radius("RadiusSmall") + ";\n");
  s.rule(cell + ":hover", "background: " + s.c("SurfaceControlHover") + ";\n");
  s.rule(page + ":checked, " + cell + ":checked",
         "background: " + s.c("SurfaceSelected") + "; color: " + s.c("AccentPrimary") + ";\n");
  s.rule(cell + ":checked", "border-color: " + s.c("ToggleButtonBorderBrushChecked") + ";\n");
  // The keyboard's cell: a wider focus border, the padding narrowed so the text stays put.
  s.rule(cell + cls("", "focused"), "border: 2px solid " + s.c("FocusRing") + "; padding: " +
                                        s.box(7, 0, 7, 0) + ";\n");
  s.rule("QToolButton", "background: transparent; color: " + s.c("ButtonForeground") +
                            "; border: 1px solid transparent; border-radius: " +
                            s.radius("RadiusSmall") + "; padding: 2px;\n");
  s.rule("QToolButton:hover", "background: " + s.c("HoverOverlay") + "; border-color: " +
                                  s.c("BorderDefault") + ";\n");
  s.rule("QToolButton:pressed, QToolButton:checked", "background: " + s.c("PressedOverlay") + ";\n");
}

void writeTextBoxes(SheetWriter& s) {
  const QString boxes = "QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox";
  // The text colour comes from the palette: a sheet colour would also dim into the
  // placeholder, which the palette keeps at its own token.
  s.rule(boxes, "background: " + s.c("TextControlBackground") + "; border: 1px solid " +
                    s.c("TextControlBorderBrush") + "; border-radius: " + s.radius("RadiusSmall") +
                    "; padding: " + s.box("TextControlThemePadding") + "; selection-background-color: " +
                    s.c("TextControlSelectionHighlightColor") + "; selection-color: " +
                    s.c("TextControlForeground") + ";\n");
  s.rule("QLineEdit, QAbstractSpinBox",
         "min-height: " + s.px(Theme::instance().number("TextControlThemeMinHeight") - 8) + ";\n");
  s.rule("QLineEdit:hover, QTextEdit:hover, QPlainTextEdit:hover, QAbstractSpinBox:hover",
         "border-color: " + s.c("TextControlBorderBrushPointerOver") + ";\n");
  s.rule("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus",
         "border-color: " + s.c("TextControlBorderBrushFocused") + "; background: " +
             s.c("TextControlBackgroundFocused") + ";\n");
  s.rule("QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled",
         "background: " + s.c("TextControlBackgroundDisabled") + "; border-color: " +
             s.c("TextControlBorderBrushDisabled") + ";\n");
  s.rule(cls("QLineEdit", "inline-editor"),
         "min-height: " + s.px(18) + "; max-height: " + s.px(20) + "; padding: " + s.box(4, 1, 4, 1) + ";\n");
  s.rule(cls("QLineEdit", "search"), "min-height: " + s.px(26) + "; padding: " + s.box(6, 4, 6, 4) + ";\n");
  s.rule(cls("QLineEdit", "password"), "lineedit-password-character: 9679;\n");
  // Sample-page fields: glass boxes and the bottom-ruled name field.
  s.rule(cls("QLineEdit", "glass"), "background: " + s.c("SmpFieldFill") + "; border-color: " +
                                        s.c("SmpFieldRule") + "; color: " + s.c("SmpDisplayText") +
                                        "; font-size: " + s.pt(12) + "; min-height: " + s.px(26) +
                                        "; padding: " + s.box(8, 4, 8, 4) + ";\n");
  s.rule(cls("QLineEdit", "glass") + ":hover", "background: " + s.c("SmpFieldFillHover") +
                                                   "; border-color: " + s.c("SmpFieldRuleHover") + ";\n");
  s.rule(cls("QLineEdit", "glass") + ":focus", "background: " + s.c("SmpFieldFillFocus") +
                                                   "; border-color: " + s.c("SmpAccent") + ";\n");
  s.rule(cls("QLineEdit", "name"),
         "background: transparent; border: none; border-bottom: 1px solid " + s.c("SmpFieldRule") +
             "; border-radius: 0px; color: " + s.c("SmpDisplayText") + "; font-size: " + s.pt(14) +
             "; font-weight: 600; min-height: " + s.px(24) + "; padding: " + s.px(2) + ";\n");
  s.rule(cls("QLineEdit", "name") + ":hover",
         "background: transparent; border-bottom-color: " + s.c("SmpFieldRuleHover") + ";\n");
  s.rule(cls("QLineEdit", "name") + ":focus",
         "background: transparent; border-bottom-color: " + s.c("SmpAccent") + ";\n");
}

void writeComboBoxes(SheetWriter& s) {
  s.rule("QComboBox", "background: " + s.c("ComboBoxBackground") + "; color: " +
                          s.c("ComboBoxForeground") + "; border: 1px solid " +
                          s.c("ComboBoxBorderBrush") + "; border-radius: " + s.radius("RadiusSmall") +
                          "; padding: " + s.box(10, 2, 6, 2) + "; min-height: " +
                          s.px(Theme::instance().number("ComboBoxMinHeight") - 6) + ";\n");
  s.rule("QComboBox:hover", "background: " + s.c("ComboBoxBackgroundPointerOver") +
                                "; border-color: " + s.c("ComboBoxBorderBrushPointerOver") + ";\n");
  s.rule("QComboBox:on", "background: " + s.c("ComboBoxBackgroundPressed") + "; border-color: " +
                             s.c("ComboBoxBorderBrushPressed") + ";\n");
  s.rule("QComboBox:focus", "border-color: " + s.c("ComboBoxBackgroundBorderBrushFocused") + ";\n");
  s.rule("QComboBox:disabled", "background: " + s.c("ComboBoxBackgroundDisabled") + "; color: " +
                                   s.c("ComboBoxForegroundDisabled") + "; border-color: " +
                                   s.c("ComboBoxBorderBrushDisabled") + ";\n");
  s.rule("QComboBox::drop-down", "border: none; width: " + s.px(20) + ";\n");
  s.rule("QComboBox QAbstractItemView",
         "background: " + s.c("ComboBoxDropDownBackground") + "; color: " +
             s.c("ComboBoxItemForeground") + "; border: 1px solid " +
             s.c("ComboBoxDropDownBorderBrush") + "; outline: none; selection-background-color: " +
             s.c("ComboBoxItemBackgroundSelected") + "; selection-color: " +
             s.c("ComboBoxItemForegroundSelected") + ";\n");
  s.rule("QComboBox QAbstractItemView::item", "min-height: " + s.px(24) + "; padding: " +
                                                  s.box(10, 3, 10, 3) + ";\n");
  s.rule(cls("QComboBox", "param"), "min-height: " + s.px(20) + "; max-height: " + s.px(22) +
                                        "; padding: " + s.box(8, 0, 0, 0) + ";\n");
}

void writeLists(SheetWriter& s) {
  s.rule("QAbstractItemView", "background: " + s.c("SurfaceInset") + "; color: " +
                                  s.c("TextPrimary") + "; border: 1px solid " + s.c("BorderSubtle") +
                                  "; outline: none; selection-background-color: " +
                                  s.c("SystemControlHighlightListAccentLowBrush") +
                                  "; selection-color: " + s.c("TextPrimary") + ";\n");
  s.rule("QAbstractItemView::item:hover", "background: " + s.c("SystemControlHighlightListLowBrush") + ";\n");
  // The view's colour holds in every state: an item that takes no choice is greyed by its own.
  s.rule("QAbstractItemView::item:disabled", "color: " + s.c("TextDisabled") + ";\n");
  s.rule("QAbstractItemView::item:selected",
         "background: " + s.c("SystemControlHighlightListAccentLowBrush") + "; color: " +
             s.c("TextPrimary") + ";\n");
  s.rule("QAbstractItemView::item:selected:hover",
         "background: " + s.c("SystemControlHighlightListAccentMediumBrush") + ";\n");
  s.rule("QHeaderView::section", "background: " + s.c("BrushSurfaceOverlay") + "; color: " +
                                     s.c("BrushTextMuted") + "; border: none; border-bottom: 1px solid " +
                                     s.c("BrushStrokeHairline") + "; padding: " + s.box(12, 8, 12, 8) +
                                     "; font-weight: 600;\n");
  // The main window's navigation pane.
  const QString nav = cls("QListView", "navPane");
  s.rule(nav, "background: " + s.c("NavigationViewDefaultPaneBackground") + "; padding: " +
                  s.box(7, 8, 7, 8) + "; border: none;\n");
  s.rule(nav + "::item", "padding: " + s.box(12, 9, 12, 9) + "; margin: " + s.box(0, 1, 0, 1) +
                             "; border-radius: " + s.px(6) + "; font-size: " + s.pt(13) + ";\n");
  s.rule(nav + "::item:hover", "background: " + s.c("SubtleFillColorSecondaryBrush") + ";\n");
  s.rule(nav + "::item:selected", "background: " + s.c("NavigationViewItemBackgroundSelected") +
                                      "; color: " + s.c("NavigationViewItemForegroundSelected") + ";\n");
  s.rule(nav + "::item:selected:hover",
         "background: " + s.c("NavigationViewItemBackgroundSelectedPointerOver") + ";\n");
  s.rule(nav + "::item:disabled", "padding: 0px; background: transparent;\n");
  // Bank tabs: a list drawn as a strip of underlined tabs.
  const QString tabs = cls("QListView", "bankTabs");
  s.rule(tabs, "background: transparent; border: none; border-bottom: 1px solid " +
                   s.c("BorderSubtle") + ";\n");
  s.rule(tabs + "::item", "padding: " + s.box(10, 6, 10, 6) + "; color: " + s.c("TextSecondary") +
                              "; border: none; border-bottom: 2px solid transparent; font-size: " +
                              s.ptKey("FontSizeBody") + ";\n");
  s.rule(tabs + "::item:selected", "color: " + s.c("TextPrimary") + "; border-bottom-color: " +
                                       s.c("AccentPrimary") + "; background: transparent;\n");
  // Sample-page lists sit on the panel.
  const QString glass = cls("QListView", "glass");
  s.rule(glass, "background: transparent; border: none; padding: 0px;\n");
  s.rule(glass + "::item", "padding: " + s.box(8, 5, 8, 5) + "; border-radius: " + s.px(3) +
                               "; background: transparent;\n");
  s.rule(glass + "::item:hover", "background: " + s.c("SmpRowHover") + ";\n");
  s.rule(glass + "::item:selected", "background: " + s.c("SmpRowSelected") + "; color: " +
                                        s.c("SmpDisplayText") + ";\n");
}

void writeMenusTabsBars(SheetWriter& s) {
  s.rule("QMenu", "background: " + s.c("MenuFlyoutPresenterBackground") + "; border: 1px solid " +
                      s.c("MenuFlyoutPresenterBorderBrush") + "; border-radius: " +
                      s.radius("RadiusMedium") + "; padding: " +
                      s.box("MenuFlyoutPresenterThemePadding") + ";\n");
  s.rule("QMenu::item", "background: transparent; color: " + s.c("MenuFlyoutItemForeground") +
                            "; padding: " + s.box("MenuFlyoutItemThemePadding") + ";\n");
  s.rule("QMenu::item:selected", "background: " + s.c("MenuFlyoutItemBackgroundPointerOver") +
                                     "; color: " + s.c("MenuFlyoutItemForegroundPointerOver") + ";\n");
  s.rule("QMenu::item:disabled", "color: " + s.c("MenuFlyoutItemForegroundDisabled") + ";\n");
  s.rule("QMenu::separator", "height: 1px; background: " + s.c("BorderSubtle") + "; margin: " +
                                 s.box(0, 4, 0, 4) + ";\n");
  s.rule("QTabWidget::pane", "border: none; border-top: 1px solid " + s.c("BorderSubtle") + ";\n");
  s.rule("QTabBar::tab", "background: " + s.c("TabItemHeaderBackgroundUnselected") + "; color: " +
                             s.c("TabItemHeaderForegroundUnselected") +
                             "; border: none; border-bottom: 2px solid transparent; padding: " +
                             s.box("TabItemHeaderMargin") + "; min-height: " +
                             s.px(Theme::instance().number("TabHeight") - 2) +
                             "; font-weight: 500; font-size: " + s.ptKey("TabItemHeaderFontSize") + ";\n");
  s.rule("QTabBar::tab:hover", "background: " + s.c("TabItemHeaderBackgroundUnselectedPointerOver") +
                                   "; color: " + s.c("TabItemHeaderForegroundUnselectedPointerOver") + ";\n");
  s.rule("QTabBar::tab:selected", "color: " + s.c("TabItemHeaderForegroundSelected") +
                                      "; border-bottom-color: " + s.c("TabItemHeaderSelectedPipeFill") + ";\n");
  s.rule("QTabBar::tab:disabled", "color: " + s.c("TabItemHeaderForegroundDisabled") + ";\n");
  s.rule("QScrollBar:vertical", "background: " + s.c("ScrollBarTrackFill") + "; width: " + s.px(10) +
                                    "; margin: 0px; border: none;\n");
  s.rule("QScrollBar:horizontal", "background: " + s.c("ScrollBarTrackFill") + "; height: " +
                                      s.px(10) + "; margin: 0px; border: none;\n");
  s.rule("QScrollBar::handle", "background: " + s.c("ScrollBarThumbBackgroundColor") +
                                   "; border-radius: " + s.px(3) + "; margin: " + s.px(2) + ";\n");
  s.rule("QScrollBar::handle:vertical", "min-height: " + s.px(24) + ";\n");
  s.rule("QScrollBar::handle:horizontal", "min-width: " + s.px(24) + ";\n");
  s.rule("QScrollBar::handle:hover", "background: " + s.c("ScrollBarThumbFillPointerOver") + ";\n");
  s.rule("QScrollBar::handle:pressed", "background: " + s.c("ScrollBarThumbFillPressed") + ";\n");
  s.rule("QScrollBar::add-line, QScrollBar::sub-line", "width: 0px; height: 0px; border: none;\n");
  s.rule("QScrollBar::add-page, QScrollBar::sub-page", "background: transparent;\n");
  s.rule("QProgressBar", "background: " + s.c("SurfaceControl") + "; border: none; border-radius: " +
                             s.px(3) + "; color: transparent; max-height: " + s.px(6) + ";\n");
  s.rule("QProgressBar::chunk", "background: " + s.c("SystemAccentColor") + "; border-radius: " +
                                    s.px(3) + ";\n");
  s.rule("QCheckBox, QRadioButton", "color: " + s.c("CheckBoxForegroundUnchecked") + "; spacing: " +
                                        s.px(8) + ";\n");
}

void writeLabels(SheetWriter& s) {
  for (const TextStyle& style : TextStyles::all()) {
    if (style.foregroundKey.empty())
      continue;
    s.rule(QStringLiteral("QLabel[class~=\"%1\"]")
               .arg(QLatin1String(style.className.data(), qsizetype(style.className.size()))),
           "color: " + s.c(style.foregroundKey) + ";\n");
  }
}

void writeFrames(SheetWriter& s) {
  // The app's boxes around tables, wells and badges.
  s.rule(cls("QFrame", "tableHeader"), "background: " + s.c("BrushSurfaceOverlay") +
                                           "; border: none; border-bottom: 1px solid " +
                                           s.c("BrushStrokeHairline") + "; padding: " +
                                           s.box(12, 8, 12, 8) + ";\n");
  s.rule(cls("QFrame", "tableCard"), "background: " + s.c("BrushSurfaceRaised") + "; border: 1px solid " +
                                         s.c("BrushStrokeHairline") + "; border-radius: " + s.px(8) + ";\n");
  s.rule(cls("QFrame", "insetPanel"), "background: " + s.c("BrushSurfaceOverlay") +
                                          "; border: 1px solid " + s.c("BrushStrokeHairline") +
                                          "; border-radius: " + s.px(7) + ";\n");
  s.rule(cls("QFrame", "chip"), "background: " + s.c("BrushSurfaceOverlay") + "; border: 1px solid " +
                                    s.c("BrushStrokeHairline") + "; border-radius: " + s.px(5) +
                                    "; padding: " + s.box(7, 2, 7, 2) + ";\n");
  const char* statuses[][3] = {{"accent", "BrushAccentSoft", "BrushAccent"},
                               {"donor", "BrushDonorSoft", "BrushDonor"},
                               {"success", "BrushSuccessSoft", "BrushSuccess"},
                               {"warning", "BrushWarningSoft", "BrushWarning"},
                               {"danger", "BrushDangerSoft", "BrushDanger"}};
  for (const auto& status : statuses) {
    s.rule(cls("QFrame", "chip") + cls("", status[0]),
           "background: " + s.c(status[1]) + "; border-color: " + s.c(status[2]) + ";\n");
  }
  // The app's layout boxes, over the library's tokens.
  s.rule(cls("QFrame", "card"), "background: " + s.c("SurfacePanel") + "; border: 1px solid " +
                                    s.c("BorderSubtle") + "; border-radius: " +
                                    s.radius("RadiusMedium") + ";\n");
  s.rule(cls("QFrame", "card-head"), "background: transparent; border: none; border-bottom: 1px solid " +
                                         s.c("BorderSubtle") + "; border-radius: 0px; padding: " +
                                         s.box(16, 11, 16, 11) + ";\n");
  s.rule(cls("QFrame", "card-body"), "background: transparent; border: none; padding: " +
                                         s.box(16, 14, 16, 14) + ";\n");
  s.rule(cls("QFrame", "choice"), "background: " + s.c("SurfaceRaised") + "; border: 1px solid " +
                                      s.c("BorderDefault") + "; border-radius: " +
                                      s.radius("RadiusMedium") + "; padding: " +
                                      s.box(18, 16, 18, 16) + ";\n");
  s.rule(cls("QFrame", "choice") + cls("", "chosen"),
         "border-color: " + s.c("AccentPrimary") + "; background: " + s.c("SurfaceSelected") + ";\n");
  s.rule(cls("QFrame", "pill"), "background: " + s.c("SurfaceControl") + "; border: 1px solid " +
                                    s.c("BorderDefault") + "; border-radius: " + s.px(3) +
                                    "; padding: " + s.box(7, 2, 7, 2) + ";\n");
  s.rule(cls("QFrame", "pill") + cls("", "accent"), "border-color: " + s.c("AccentPrimary") + ";\n");
  s.rule(cls("QFrame", "pill") + cls("", "accent") + " " + cls("QLabel", "pill-text"),
         "color: " + s.c("AccentPrimary") + ";\n");
  s.rule(cls("QFrame", "step"), "background: " + s.c("AccentPrimary") + "; border: none; border-radius: " +
                                    s.px(11) + "; min-width: " + s.px(22) + "; max-width: " + s.px(22) +
                                    "; min-height: " + s.px(22) + "; max-height: " + s.px(22) + ";\n");
  s.rule(cls("QFrame", "step") + " QLabel", "color: " + s.c("TextOnAccent") +
                                                "; font-weight: 700; font-size: " + s.pt(12) +
                                                "; background: transparent;\n");
  s.rule(cls("QLabel", "nav-section"), "margin: " + s.box(12, 14, 0, 4) + ";\n");
  s.rule(cls("QFrame", "separator"), "background: " + s.c("BorderSubtle") + "; border: none;\n");
}

// What the style sheet cannot say: the fonts of the text classes, and the masking of a
// "password" text box (the sheet only picks the mask character).
void finishPolish(QWidget* widget) {
  TextStyles::apply(widget);
  if (auto* box = qobject_cast<QLineEdit*>(widget)) {
    const bool password = StyleClasses::has(box, QStringLiteral("password"));
    if (password && box->echoMode() == QLineEdit::Normal)
      box->setEchoMode(QLineEdit::Password);
    else if (!password && box->echoMode() == QLineEdit::Password && box->property("plexaMasked").toBool())
      box->setEchoMode(QLineEdit::Normal);
    box->setProperty("plexaMasked", password);
  }
}

// Re-polishes widgets whose style classes change and gives labels their text-class fonts.
class ClassWatcher : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (!object->isWidgetType())
      return false;
    auto* widget = static_cast<QWidget*>(object);
    if (event->type() == QEvent::Polish) {
      finishPolish(widget);
    } else if (event->type() == QEvent::DynamicPropertyChange &&
               static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "class") {
      widget->style()->unpolish(widget);
      widget->style()->polish(widget);
      finishPolish(widget);
      widget->update();
    }
    return false;
  }
};

// Fusion with check boxes and radio buttons drawn from the theme's tokens: Fusion outlines them
// a shade darker than the window, which all but hides them on the Night theme's dark ground.
class IndicatorStyle : public QProxyStyle {
public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    const Theme& theme = Theme::instance();
    const bool on = option->state & State_On;
    const bool partly = option->state & State_NoChange;
    const bool enabled = option->state & State_Enabled;
    const bool hover = enabled && (option->state & State_MouseOver);
    const bool pressed = option->state & State_Sunken;
    const bool filled = on || partly;
    QColor fill = filled ? theme.color(pressed  ? "CheckBoxCheckBackgroundFillCheckedPressed"
                                       : hover ? "CheckBoxCheckBackgroundFillCheckedPointerOver"
                                               : "CheckBoxCheckBackgroundFillChecked")
                         : theme.color("SurfaceInset");
    // The unticked ring in the text's secondary ink, which stands out on both grounds.
    QColor ring = filled ? fill : theme.color(hover ? "TextPrimary" : "CheckBoxCheckBackgroundStrokeUncheckedPointerOver");
    QColor glyph = theme.color("CheckBoxCheckGlyphForegroundChecked");
    if (!enabled)
      for (QColor* colour : {&fill, &ring, &glyph})
        colour->setAlphaF(colour->alphaF() * 0.45f);
    const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
    const double side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(ring, 1.5));
    painter->setBrush(fill);
    if (element == PE_IndicatorRadioButton) {
      painter->drawEllipse(square.adjusted(0.75, 0.75, -0.75, -0.75));
      if (on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(glyph);
        const double dot = side * 0.42;
        painter->drawEllipse(QRectF(square.center().x() - dot / 2, square.center().y() - dot / 2, dot, dot));
      }
    } else {
      const double corner = std::max(2.0, side * 0.2);
      painter->drawRoundedRect(square.adjusted(0.75, 0.75, -0.75, -0.75), corner, corner);
      painter->setPen(QPen(glyph, std::max(1.5, side * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter->setBrush(Qt::NoBrush);
      if (partly) {
        painter->drawLine(QPointF(square.left() + side * 0.28, square.center().y()),
                          QPointF(square.right() - side * 0.28, square.center().y()));
      } else if (on) {
        QPainterPath tick;
        tick.moveTo(square.left() + side * 0.25, square.top() + side * 0.52);
        tick.lineTo(square.left() + side * 0.43, square.top() + side * 0.70);
        tick.lineTo(square.left() + side * 0.76, square.top() + side * 0.32);
        painter->drawPath(tick);
      }
    }
    painter->restore();
  }
};

void applyLook(QApplication& app) {
  const Theme& theme = Theme::instance();
  app.setPalette(AppTheme::palette(theme.variant()));
  QToolTip::setPalette(AppTheme::palette(theme.variant()));
  app.setFont(theme.baseFont());
  app.setStyleSheet(AppTheme::styleSheet(theme.variant(), theme.uiScale()));
  for (QWidget* widget : QApplication::allWidgets()) {
    finishPolish(widget);
    widget->update();
  }
}

}  // namespace

QPalette AppTheme::palette(ThemeVariant variant) {
  const Theme& t = Theme::instance();
  auto c = [&](std::string_view key) { return t.color(key, variant); };
  QPalette p;
  p.setColor(QPalette::Window, c("BrushSurfaceBase"));
  p.setColor(QPalette::WindowText, c("BrushTextPrimary"));
  p.setColor(QPalette::Base, c("SurfaceInset"));
  p.setColor(QPalette::AlternateBase, c("SurfacePanel"));
  p.setColor(QPalette::Text, c("TextControlForeground"));
  p.setColor(QPalette::PlaceholderText, c("TextControlPlaceholderForeground"));
  p.setColor(QPalette::Button, c("ButtonBackground"));
  p.setColor(QPalette::ButtonText, c("ButtonForeground"));
  p.setColor(QPalette::BrightText, c("TextOnAccent"));
  p.setColor(QPalette::Highlight, c("SystemAccentColor"));
  p.setColor(QPalette::HighlightedText, c("TextOnAccent"));
  p.setColor(QPalette::ToolTipBase, c("ToolTipBackground"));
  p.setColor(QPalette::ToolTipText, c("ToolTipForeground"));
  p.setColor(QPalette::Link, c("BrushAccent"));
  p.setColor(QPalette::LinkVisited, c("BrushViolet"));
  p.setColor(QPalette::Light, c("BorderSubtle"));
  p.setColor(QPalette::Midlight, c("BorderDefault"));
  p.setColor(QPalette::Mid, c("BorderStrong"));
  p.setColor(QPalette::Dark, c("BorderStrong"));
  p.setColor(QPalette::Shadow, c("KnobDropShadow"));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, c("TextDisabled"));
  }
  p.setColor(QPalette::Disabled, QPalette::Button, c("ButtonBackgroundDisabled"));
  p.setColor(QPalette::Disabled, QPalette::Base, c("TextControlBackgroundDisabled"));
  return p;
}

QString AppTheme::styleSheet(ThemeVariant variant, double scale) {
  SheetWriter sheet(variant, scale);
  writeWindows(sheet);
  writeButtons(sheet);
  writeTextBoxes(sheet);
  writeComboBoxes(sheet);
  writeLists(sheet);
  writeMenusTabsBars(sheet);
  writeLabels(sheet);
  writeFrames(sheet);
  return sheet.text;
}

QStyle* AppTheme::createStyle() { return new IndicatorStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

void AppTheme::install(QApplication& app) {
  static ClassWatcher* watcher = nullptr;
  if (!watcher) {
    app.setStyle(createStyle());
    watcher = new ClassWatcher(&app);
    app.installEventFilter(watcher);
    Theme& theme = Theme::instance();
    QObject::connect(&theme, &Theme::variantChanged, watcher, [&app] { applyLook(app); });
    QObject::connect(&theme, &Theme::uiScaleChanged, watcher, [&app] { applyLook(app); });
  }
  applyLook(app);
}

}  // namespace plexa::ui
