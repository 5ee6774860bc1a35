// Instrument families: role lookups with their fall-backs, the colour lift, gradients, remapping
// a subtree's tokens, printed text and lamp switches.
#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Duderu.UI/Themes/token_aliases.hpp"

#include <QPainter>
#include <gtest/gtest.h>

namespace plexa::ui {
namespace {

// Looks the key up from the widget's own place in the tree, so an expected colour follows the
// active theme and anything stored on an ancestor.
QColor tokenColour(const QWidget* widget, const char* key) {
  return DesignTokens::color(widget, QString::fromLatin1(key));
}

// The family is set on the panel but asked of its child, so each lookup also has to walk up the
// parents.
TEST(Instrument, RoleBrushesFallBackToGenericTokens) {
  QWidget panel;
  auto* inner = new QWidget(&panel);
  EXPECT_EQ(Instrument::brush(inner, QStringLiteral("Face"), "SurfacePanel").color(), tokenColour(inner, "SurfacePanel"));
  // With neither a family nor a generic token to fall back to, the result is an empty brush
  // instead of some default colour.
  EXPECT_EQ(Instrument::brush(inner, QStringLiteral("WoodHi")).style(), Qt::NoBrush);
  Instrument::setPalette(&panel, QStringLiteral("Smp"));
  EXPECT_EQ(Instrument::paletteOf(inner), "Smp");
  // A literal colour is needed here: comparing with SurfacePanel could not show that the family's
  // own Face was found.
  EXPECT_EQ(Instrument::brush(inner, QStringLiteral("Face"), "SurfacePanel").color(), QColor(0x22, 0x25, 0x2A));
  // A family name that has no such role acts like no family at all, so the generic token comes
  // back.
  Instrument::setPalette(&panel, QStringLiteral("Nope"));
  EXPECT_EQ(Instrument::brush(inner, QStringLiteral("Face"), "SurfacePanel").color(), tokenColour(inner, "SurfacePanel"));
  // A null name takes the family off again, and the child then sees a null name, not merely an
  // empty one.
  Instrument::setPalette(&panel, QString());
  EXPECT_TRUE(Instrument::paletteOf(inner).isNull());
}

TEST(Instrument, LiftTruncatesTowardsWhiteOrBlack) {
  struct Case { QRgb in; double amount; QRgb out; };
  // A negative amount scales each channel towards 0: 0x2A is 42, 42 * 0.75 = 31.5, cut to 31
  // (0x1F). A positive one moves it towards 255: 0xA3 is 163, 163 + 92 * 0.14 = 175.88, cut to 175
  // (0xAF). Rounding to nearest would fail both rows. Alpha passes through unchanged.
  for (const Case& c : {Case{0xFF2A2D32, -0.25, 0xFF1F2125}, Case{0xFFA39C93, 0.14, 0xFFAFA9A2},
                        Case{0x80FFFFFF, 0.5, 0x80FFFFFF}, Case{0x40123456, 0, 0x40123456}}) {
    // fromRgba and rgba carry the alpha along; with rgb every result would read as opaque and the
    // last two cases could not match.
    EXPECT_EQ(Instrument::lift(QColor::fromRgba(c.in), c.amount).rgba(), c.out) << std::hex << c.in;
  }
}

TEST(Instrument, GradientsRunDownOrAcrossTheFilledShape) {
  for (bool diagonal : {false, true}) {
    QImage image(20, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    // The image starts with undefined pixels, but the opaque gradient covers all of them.
    painter.fillRect(image.rect(), Instrument::gradient(Qt::black, Qt::white, diagonal));
    painter.end();
    // The ends are not exactly 0 and 255, because a pixel is sampled at its centre: half a pixel
    // into 20 is 2.5 percent of the way, about 6 of 255.
    EXPECT_LT(image.pixelColor(0, 0).red(), 20);
    EXPECT_GT(image.pixelColor(19, 19).red(), 235);
    // Two pixels of one row tell the directions apart: they match when the gradient runs straight
    // down and differ when it also runs across.
    const bool rowsAreEven = image.pixelColor(0, 10) == image.pixelColor(19, 10);
    EXPECT_EQ(rowsAreEven, !diagonal);
  }
}

TEST(Instrument, RemapWritesDerivedTokensAndRemovesThemAgain) {
  QWidget panel;
  Instrument::setPalette(&panel, QStringLiteral("Smp"));
  Instrument::setRemaps(&panel, true);
  // Gives a false value when the panel itself holds no such key, which is how the removal is
  // checked further down.
  auto local = [&panel](const char* key) { return DesignTokens::localResource(&panel, QString::fromLatin1(key)); };
  // Must stop the test on failure, since the next lines dereference the result.
  ASSERT_TRUE(local("BorderDefault"));
  EXPECT_EQ(local("BorderDefault")->color.rgba(), 0x66A39C93u);  // 255 * 0.4 = 102
  EXPECT_EQ(local("TextDisabled")->color.rgba(), 0x80A39C93u);   // 127.5 rounds to the even 128
  EXPECT_EQ(local("HoverOverlay")->color.rgba(), 0x12E8E6E1u);   // 17.85 rounds to 18
  // A key ending in Color holds a plain colour, next to the brush of the same name without that
  // ending.
  EXPECT_EQ(local("HoverOverlayColor")->kind, ResourceKind::Colour);
  // Counts the aliases that the remap stored on the panel. Adding an alias to the table can change
  // this number, so the expected count has to be revisited along with it.
  int written = 0;
  for (const TokenAlias& alias : TokenAliases::all())
    if (local(std::string(alias.key).c_str())) ++written;
  EXPECT_EQ(written, 156);  // all but the two focus-ring keys
  EXPECT_FALSE(local("SystemControlFocusVisualPrimaryBrush"));
  EXPECT_EQ(local("SystemAccentColor")->kind, ResourceKind::Colour);
  EXPECT_EQ(local("ButtonBackground")->kind, ResourceKind::Brush);
  // An alias takes the derived colour of the token it stands for, so the two must be equal within
  // the same remap.
  EXPECT_EQ(local("SliderTrackValueFill")->color, local("AccentPrimary")->color);
  // The subtree now finds the derived colours.
  auto* inner = new QWidget(&panel);
  EXPECT_EQ(tokenColour(inner, "BorderDefault").rgba(), 0x66A39C93u);

  // Switching off has to clear each sort of key that was stored: a derived brush, its Color twin
  // and the aliases.
  Instrument::setRemaps(&panel, false);
  EXPECT_FALSE(local("BorderDefault"));
  EXPECT_FALSE(local("BorderDefaultColor"));
  EXPECT_FALSE(local("ButtonBackground"));
  EXPECT_FALSE(local("SliderTrackValueFill"));
}

TEST(Instrument, RemapsAgainWhenPlacedUnderAParent) {
  QWidget parent;
  auto* panel = new QWidget;
  Instrument::setPalette(panel, QStringLiteral("Smp"));
  Instrument::setRemaps(panel, true);
  // Shows that the key was there to begin with; otherwise finding it after the move would prove
  // less.
  ASSERT_TRUE(DesignTokens::localResource(panel, QStringLiteral("KnobArc")));
  // Taking one key away by hand makes a second run visible, because only a fresh remap can put it
  // back.
  DesignTokens::clearLocal(panel, QStringLiteral("KnobArc"));
  panel->setParent(&parent);
  EXPECT_TRUE(DesignTokens::localResource(panel, QStringLiteral("KnobArc")));
  // Only once: a later move does not remap by itself.
  DesignTokens::clearLocal(panel, QStringLiteral("KnobArc"));
  // Declared after the first parent and so destroyed before it; it owns the panel by then, which
  // is deleted once.
  QWidget other;
  panel->setParent(&other);
  EXPECT_FALSE(DesignTokens::localResource(panel, QStringLiteral("KnobArc")));
}

TEST(PrintText, PrintsInTheRoleItsFlagsChoose) {
  QWidget panel;
  Instrument::setPalette(&panel, QStringLiteral("Smp"));
  auto* text = new PrintText(QStringLiteral("SAMPLING"), &panel);
  struct Case { const char* name; bool dim, accent; const char* ink; const char* token; };
  // An ink names the role to print in, and dim does not alter it while the family has that role.
  // Without an ink, accent is asked before dim. When the family lacks the role, the text falls
  // back to a generic token, and there dim does count: TextTertiary instead of TextSecondary.
  const Case cases[] = {
      {"plain", false, false, nullptr, "SmpPrint"},
      {"dim", true, false, nullptr, "SmpPrintDim"},
      {"accent", false, true, nullptr, "SmpAccent"},
      {"accent wins over dim", true, true, nullptr, "SmpAccent"},
      {"display ink", true, false, "DisplayText", "SmpDisplayText"},
      {"missing role", false, false, "Lamp", "TextSecondary"},
      {"missing role, dim", true, false, "Lamp", "TextTertiary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three settings are written in every round, so that nothing is left over from the case
    // before, such as the accent that the fourth case turns on.
    text->setIsDim(c.dim);
    text->setIsAccent(c.accent);
    text->setInk(c.ink ? QString::fromLatin1(c.ink) : QString());
    EXPECT_EQ(text->printColour(), tokenColour(text, c.token));
    // The palette entry is what a label paints with, so it has to follow each setter at once,
    // along with the computed colour.
    EXPECT_EQ(text->palette().color(QPalette::WindowText), tokenColour(text, c.token));
  }
  // Without a family the accent has no fall-back of its own.
  Instrument::setPalette(&panel, QString());
  text->setInk(QString());
  // The last case left dim on, which would give TextTertiary here.
  text->setIsDim(false);
  EXPECT_EQ(text->printColour(), tokenColour(text, "TextSecondary"));
  // An explicit foreground replaces the colour chosen from the role.
  text->setForeground(QColor(1, 2, 3));
  EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(1, 2, 3));
}

TEST(LampSwitch, LampFollowsTheCheckedState) {
  QWidget panel;
  Instrument::setPalette(&panel, QStringLiteral("Smp"));
  auto* button = new LampSwitch(&panel);
  button->setCaption(QStringLiteral("PLAY"));
  // The lamp's position is read below, so the switch gets its real size and is shown first, which
  // lets its layout settle.
  button->resize(button->sizeHint());
  panel.show();
  auto* lamp = button->findChild<QWidget*>(QStringLiteral("PART_Lamp"));
  ASSERT_NE(lamp, nullptr);
  // QRect::center rounds down for even sizes: for 6 pixels from 0 it gives 2. One more step lands
  // on 3, still well inside the lamp and away from its blended rim.
  const QPoint centre = lamp->geometry().center() + QPoint(1, 1);
  const QColor accent = tokenColour(&panel, "SmpAccent");
  EXPECT_NE(button->grab().toImage().pixelColor(centre), accent);
  button->setChecked(true);
  // An exact match is possible only where the lamp covers the whole pixel with its plain colour.
  EXPECT_EQ(button->grab().toImage().pixelColor(centre), accent);
}

// The caption is drawn in the family's print in Day and Night alike: inside a button a label would
// take the button's text colour, which is dark in the Day theme, as if the switch were disabled.
TEST(LampSwitch, CaptionIsDrawnInTheFamilysPrintInEitherTheme) {
  // The theme is shared by the whole process, so its variant is kept here and put back after the
  // loop for the tests that follow.
  const ThemeVariant before = Theme::instance().variant();
  for (ThemeVariant variant : {ThemeVariant::Light, ThemeVariant::Dark}) {
    Theme::instance().setVariant(variant);
    QWidget panel;
    Instrument::setPalette(&panel, QStringLiteral("Smp"));
    auto* button = new LampSwitch(&panel);
    button->setCaption(QStringLiteral("PLAY"));
    QLabel* caption = nullptr;
    // The switch can hold more than one printed text, so the caption is picked out by its words.
    for (auto* print : button->findChildren<PrintText*>())
      if (print->text() == QLatin1String("PLAY")) caption = print;
    ASSERT_NE(caption, nullptr);
    // Asks for the role that the label really paints with. Checking WindowText alone would pass
    // even if the label drew in the button's text colour.
    EXPECT_EQ(caption->palette().color(caption->foregroundRole()), tokenColour(caption, "SmpPrint"))
        << (variant == ThemeVariant::Light ? "Day" : "Night");
  }
  Theme::instance().setVariant(before);
}

// The spoken name is chosen in order: the accessible name, then the caption unless it is null,
// then the state text.
TEST(LampSwitch, LightsWhileCheckedAndNamesItself) {
  LampSwitch button;
  button.setCaption(QStringLiteral("LOOP"));
  button.setStateText(QStringLiteral("PLAYS ONCE"));
  EXPECT_FALSE(button.isOn());
  button.click();
  EXPECT_TRUE(button.isOn());
  EXPECT_EQ(button.spokenName(), "LOOP");
  // A null caption counts as not set, so the state text is spoken instead.
  button.setCaption(QString());
  EXPECT_EQ(button.spokenName(), "PLAYS ONCE");
  button.setCaption(QStringLiteral(""));
  EXPECT_EQ(button.spokenName(), "");  // an empty caption counts as set
  button.setAccessibleName(QStringLiteral("Loop switch"));
  EXPECT_EQ(button.spokenName(), "Loop switch");
  button.setChecked(false);
  EXPECT_FALSE(button.isOn());
}

}  // namespace
}  // namespace plexa::ui
