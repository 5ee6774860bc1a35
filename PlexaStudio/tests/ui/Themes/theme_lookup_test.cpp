// Lookups by key: resolution order, sizes, the app palette, widget scopes, drawing helpers and
// text styles.
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"
#include "Duderu.UI/Themes/text_styles.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "support/fixed_width.hpp"

#include <QFontInfo>
#include <QWidget>
#include <gtest/gtest.h>

namespace plexa::ui {
namespace {

// Switches the shared Theme to a variant for one scope. The destructor restores the variant found
// on entry, so a test that returns early from a failed ASSERT still hands the singleton back
// unchanged.
class VariantGuard {
public:
  // The old variant is read in the initialiser list, before the body switches. Read afterwards, it
  // would be the new one and nothing would be restored.
  explicit VariantGuard(ThemeVariant variant) : saved(Theme::instance().variant()) {
    Theme::instance().setVariant(variant);
  }
  ~VariantGuard() { Theme::instance().setVariant(saved); }

private:
  ThemeVariant saved;
};

// Needs the process-wide theme to be Light on entry, so a test that switches the variant has to
// switch it back before it ends.
TEST(ThemeLookup, LightIsTheDefaultAndSwitchingIsAnnouncedOnce) {
  Theme& theme = Theme::instance();
  EXPECT_EQ(theme.variant(), ThemeVariant::Light);
  int changes = 0;
  // The lambda holds a reference to a local counter and the connection has no receiver object to
  // end it, so it must be cut by hand before the counter goes out of scope.
  auto connection = QObject::connect(&theme, &Theme::variantChanged, [&] { ++changes; });
  EXPECT_EQ(theme.color("TextPrimary").rgba(), 0xFF15171Au);
  {
    // The guard's constructor makes the first change and its destructor the second. The setVariant
    // between them repeats the current variant and must stay silent, which is why the total is 2
    // and not 3.
    VariantGuard dark(ThemeVariant::Dark);
    theme.setVariant(ThemeVariant::Dark);
    EXPECT_EQ(theme.color("TextPrimary").rgba(), 0xFFE8E9EBu);
  }
  // Disconnecting comes after the inner block, otherwise the guard's return to Light would not be
  // counted.
  QObject::disconnect(connection);
  EXPECT_EQ(changes, 2);
}

TEST(ThemeLookup, SizesAreTheSameInBothVariants) {
  const Theme& t = Theme::instance();
  // An exact count, so adding or removing a size entry has to be reflected here.
  ASSERT_EQ(t.sizes().size(), 50u);
  EXPECT_EQ(t.number("FontSizeBody"), 12);
  EXPECT_EQ(t.number("FontSizeTechnical"), 10.5);
  EXPECT_EQ(t.number("ToolTipContentThemeFontSize"), 11.5);
  EXPECT_EQ(t.thickness("ButtonPadding"), QMarginsF(10, 3, 10, 3));
  EXPECT_EQ(t.thickness("TabItemHeaderMargin"), QMarginsF(12, 0, 12, 0));
  EXPECT_EQ(t.thickness("MenuFlyoutPresenterThemePadding"), QMarginsF(0, 4, 0, 4));
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(t.corner("RadiusMedium"), (CornerRadius{5, 5, 5, 5}));
  // Between the steps of a scale nothing is defined.
  EXPECT_FALSE(t.resource("Space10"));
  EXPECT_FALSE(t.resource("RadiusTiny4"));
  EXPECT_EQ(t.resource("Space8", ThemeVariant::Dark)->number, t.resource("Space8", ThemeVariant::Light)->number);
  // Colour keys are no sizes and sizes no brushes.
  EXPECT_EQ(t.number("SurfaceBase"), 0);
  // Asking for a value of the wrong kind gives a neutral default, 0 or an empty brush, and not an
  // error. A mistyped key therefore goes unnoticed by the caller.
  EXPECT_EQ(t.brush("Space8").style(), Qt::NoBrush);
}

TEST(ThemeLookup, AppPaletteComesFirstAndHoldsItsOwnEntries) {
  const Theme& t = Theme::instance();
  EXPECT_EQ(t.appPalette(ThemeVariant::Dark).size(), 84u);
  EXPECT_EQ(t.appPalette(ThemeVariant::Light).size(), 84u);
  struct Case {
    const char* key;
    QRgb dark;
    QRgb light;
  };
  // Each row gives the dark value before the light one. The top byte is alpha, so 0x00FFFFFF is a
  // fully transparent white, and comparing rgba() catches a lost alpha as well as a wrong colour.
  for (const Case& c : {Case{"BrushAccent", 0xFF4D7CFF, 0xFF2F6BF0},
                        Case{"SystemAccentColor", 0xFF4D7CFF, 0xFF4D7CFF},
                        Case{"SystemAccentColorDark3", 0xFF264093, 0xFF264093},
                        Case{"BrushSurfaceRaised", 0xFF161A20, 0xFFFFFFFF},
                        Case{"NavigationViewContentBackground", 0x00FFFFFF, 0x00FFFFFF},
                        Case{"ControlStrokeColorOnAccentDefaultBrush", 0xFF8CB0FF, 0xFF8CB0FF},
                        Case{"AccentTextFillColorPrimaryBrush", 0xFF9DBBFF, 0xFF2857C4}}) {
    EXPECT_EQ(t.color(c.key, ThemeVariant::Dark).rgba(), c.dark) << c.key;
    EXPECT_EQ(t.color(c.key, ThemeVariant::Light).rgba(), c.light) << c.key;
  }
  // The Token entry is a plain colour, so a brush lookup finds nothing under it, while the Brush
  // entry of the same surface does give a brush. color() reads both kinds.
  EXPECT_EQ(t.resource("TokenSurfaceBase")->kind, ResourceKind::Colour);
  EXPECT_EQ(t.brush("TokenSurfaceBase").style(), Qt::NoBrush);
  EXPECT_EQ(t.brush("BrushSurfaceBase").color(), t.color("TokenSurfaceBase"));
  EXPECT_EQ(t.corner("ControlCornerRadius"), (CornerRadius{6, 6, 6, 6}));
  EXPECT_EQ(t.corner("OverlayCornerRadius"), (CornerRadius{8, 8, 8, 8}));
  EXPECT_EQ(t.number("FontSizeMetric"), 13);
  EXPECT_EQ(t.fontFamilies("FontFamilyMono"),
            (QStringList{"Menlo", "SF Mono", "Cascadia Mono", "Consolas", "monospace"}));
  // fixedPitch() only repeats what the QFont asks for. The next check is the one that tests the
  // font really drawn.
  EXPECT_TRUE(t.monospaceFont().fixedPitch());
  EXPECT_TRUE(plexa::testing::drawsOneWidth(t.monospaceFont())) << QFontInfo(t.monospaceFont()).family().toStdString();
  // QFontInfo reports the family that was matched, so this fails when the base font is requested
  // but not available to the application.
  EXPECT_EQ(QFontInfo(t.baseFont()).family(), "Inter");
}

TEST(ThemeLookup, WidgetsFindOverridesOfTheirSubtreeThenTheThemeInTheirVariant) {
  // The chain is root, panel, knob. Variant and overrides are set on the panel, so the knob must
  // inherit them while the root above stays as it was.
  QWidget root;
  auto* panel = new QWidget(&root);
  auto* knob = new QWidget(panel);
  const Theme& t = Theme::instance();
  EXPECT_EQ(DesignTokens::color(knob, "KnobCap"), t.color("KnobCap", ThemeVariant::Light));
  DesignTokens::setVariantOf(panel, ThemeVariant::Dark);
  EXPECT_EQ(DesignTokens::variantOf(knob), ThemeVariant::Dark);
  EXPECT_EQ(DesignTokens::variantOf(&root), ThemeVariant::Light);
  EXPECT_EQ(DesignTokens::color(knob, "KnobCap"), t.color("KnobCap", ThemeVariant::Dark));

  DesignTokens::setLocal(panel, "KnobCap", QColor(0xFF112233));
  EXPECT_EQ(DesignTokens::color(knob, "KnobCap").rgba(), 0xFF112233u);
  // An override of KnobCap also answers under KnobCapColor, as a colour entry. ButtonBackground
  // gets no such companion, although its own key resolves.
  EXPECT_EQ(DesignTokens::localResource(knob, "KnobCapColor")->kind, ResourceKind::Colour);
  DesignTokens::setLocal(panel, "ButtonBackground", QColor(0xFF445566));
  EXPECT_FALSE(DesignTokens::localResource(knob, "ButtonBackgroundColor"));
  EXPECT_EQ(DesignTokens::color(knob, "ButtonBackground").rgba(), 0xFF445566u);
  // An accent shade is a colour entry in the catalogue, so its override is a colour too.
  DesignTokens::setLocal(panel, "SystemAccentColorLight2", QColor(0xFF778899));
  EXPECT_EQ(DesignTokens::localResource(knob, "SystemAccentColorLight2")->kind, ResourceKind::Colour);
  EXPECT_EQ(DesignTokens::brush(knob, "SystemAccentColorLight2").style(), Qt::NoBrush);
  // Only the override goes. The panel keeps its Dark scope, so the knob falls back to the dark
  // theme value and not to the light one.
  DesignTokens::clearLocal(panel, "KnobCap");
  EXPECT_EQ(DesignTokens::color(knob, "KnobCap"), t.color("KnobCap", ThemeVariant::Dark));
  // An empty optional lifts the scope's own variant, and the knob follows the theme again.
  DesignTokens::setVariantOf(panel, std::nullopt);
  EXPECT_EQ(DesignTokens::variantOf(knob), ThemeVariant::Light);

  // Missing keys and colour entries give no brush, and a pen from it draws nothing.
  EXPECT_EQ(DesignTokens::brush(knob, "NoSuchToken").style(), Qt::NoBrush);
  EXPECT_EQ(DesignTokens::brush(knob, "SurfaceBaseColor").style(), Qt::NoBrush);
  EXPECT_EQ(Draw::pen(DesignTokens::brush(knob, "NoSuchToken"), 1).style(), Qt::NoPen);
}

// Zones count from 0 while the eight keys count from 1, so 12 gives 12 % 8 = 4 and Zone5. In C++
// -9 % 8 is -1, so negative zones need a further 8 added: 7, which is Zone8.
TEST(ThemeLookup, ZoneKeysWrapBothWays) {
  struct Case {
    int zone;
    const char* key;
  };
  for (const Case& c : {Case{0, "Zone1"}, Case{7, "Zone8"}, Case{8, "Zone1"}, Case{9, "Zone2"},
                        Case{12, "Zone5"}, Case{-1, "Zone8"}, Case{-9, "Zone8"}}) {
    EXPECT_EQ(DesignTokens::zoneKey(c.zone), c.key) << c.zone;
  }
  QWidget widget;
  EXPECT_EQ(DesignTokens::zoneBrush(&widget, -1).color(), Theme::instance().color("Zone8"));
}

TEST(ThemeLookup, DrawingHelpers) {
  // The result is the floor plus one half. For -0.2 the floor is -1, giving -0.5; truncation
  // towards zero would give 0.5.
  for (auto [value, want] : {std::pair{10.0, 10.5}, {10.99, 10.5}, {-0.2, -0.5}})
    EXPECT_DOUBLE_EQ(Draw::crisp(value), want) << value;
  // With a scale of 2 the snapping happens in device pixels: 10.3 becomes 20.6, snaps to 20.5 and
  // returns as 10.25.
  EXPECT_DOUBLE_EQ(Draw::crisp(10.3, 2), 10.25);
  // Angles run clockwise because y grows downwards, so 90 degrees lies below the centre, at y 10 +
  // 5.
  const QPointF down = Draw::onCircle(10, 10, 5, 90);
  EXPECT_NEAR(down.x(), 10, 1e-9);
  EXPECT_NEAR(down.y(), 15, 1e-9);
  const QPen pen = Draw::pen(QBrush(Qt::red), 0.8);
  EXPECT_EQ(pen.capStyle(), Qt::FlatCap);
  EXPECT_EQ(pen.joinStyle(), Qt::MiterJoin);
  EXPECT_EQ(pen.miterLimit(), 10);
  EXPECT_EQ(pen.widthF(), 0.8);
  // A sweep past a full turn is clamped; clockwise on screen goes from right to bottom.
  const QPainterPath full = Draw::arc(0, 0, 10, 0, 720);
  const QPainterPath clamp = Draw::arc(0, 0, 10, 0, 359.9);
  EXPECT_EQ(full, clamp);
  const QPainterPath quarter = Draw::arc(0, 0, 10, 0, 90);
  EXPECT_NEAR(quarter.currentPosition().x(), 0, 1e-6);
  EXPECT_NEAR(quarter.currentPosition().y(), 10, 1e-6);
  // The end point alone would also fit a 270 degree arc the other way round. A midpoint below the
  // centre proves the short way was taken.
  EXPECT_GT(quarter.pointAtPercent(0.5).y(), 0);
  const QPainterPath back = Draw::arc(0, 0, 10, 0, -90);
  EXPECT_NEAR(back.currentPosition().y(), -10, 1e-6);
}

TEST(ThemeLookup, TextStylesCombineLaterWins) {
  const QFont base = Theme::instance().baseFont();
  // ASSERT stops the test on a null style, since the next line dereferences it.
  ASSERT_NE(TextStyles::find("param-value"), nullptr);
  EXPECT_TRUE(TextStyles::find("param-value")->tabularFigures);
  // Class names may come in any order: the style table's order decides which one wins, as the
  // swapped pairs below show.
  const QFont value = TextStyles::fontFor({"param-value"}, base);
  EXPECT_DOUBLE_EQ(value.pointSizeF(), Theme::pointsFromPixels(12));
  EXPECT_EQ(value.weight(), QFont::Medium);
  // meta + strong: body size, secondary colour, weight 600.
  const QFont metaStrong = TextStyles::fontFor({"strong", "meta"}, base);
  EXPECT_EQ(metaStrong.weight(), QFont::DemiBold);
  EXPECT_EQ(TextStyles::foregroundFor({"strong", "meta"}), "TextSecondary");
  // accent then primary: primary is later in the table.
  EXPECT_EQ(TextStyles::foregroundFor({"primary", "accent"}), "TextPrimary");
  // param-value + tech: technical size and spacing, weight 500 kept.
  const QFont tech = TextStyles::fontFor({"param-value", "tech"}, base);
  EXPECT_DOUBLE_EQ(tech.pointSizeF(), Theme::pointsFromPixels(10.5));
  EXPECT_EQ(tech.weight(), QFont::Medium);
  // 0.4 is 25.6 such steps, so it is stored as 25/64 or 26/64, and both lie within the tolerance.
  EXPECT_NEAR(tech.letterSpacing(), 0.4, 1.0 / 64);  // Qt keeps 1/64 pixel steps
  // strong alone keeps the inherited size.
  EXPECT_DOUBLE_EQ(TextStyles::fontFor({"strong"}, base).pointSizeF(), base.pointSizeF());
  // caption + mono: the mono family, size and colour; caption's wrapping.
  const QFont captionMono = TextStyles::fontFor({"caption", "mono"}, base);
  EXPECT_TRUE(plexa::testing::drawsOneWidth(captionMono)) << QFontInfo(captionMono).family().toStdString();
  EXPECT_EQ(TextStyles::foregroundFor({"caption", "mono"}), "BrushTextSecondary");
  EXPECT_EQ(TextStyles::find("body")->lineHeight, 19);
  int lineHeights = 0;
  // Taking the first 21 needs a table of at least that length. Each comparison adds 0 or 1, so the
  // sum is the number of those styles that set a line height.
  for (const TextStyle& s : TextStyles::all().first(21))
    lineHeights += s.lineHeight > 0;
  EXPECT_EQ(lineHeights, 1);
}

}  // namespace
}  // namespace plexa::ui
