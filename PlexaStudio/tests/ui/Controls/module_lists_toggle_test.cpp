// The module-chain lists and the compact toggle: card, arrow, node and track geometry, the
// colours of each state in both variants, selection and toggling by mouse and keyboard, and what
// screen readers hear.
#include "Duderu.UI/Controls/Parameters/compact_toggle.hpp"
#include "Duderu.UI/Controls/Lists/flow_strip.hpp"
#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Lists/signal_rail.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "ui/panel_probe.hpp"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace plexa::ui;
using namespace plexa::ui::testing;

namespace {

// The colour tests run through both variants, since a token that was mixed up might happen to look
// right in one of them.
constexpr ThemeVariant kModuleVariants[] = {ThemeVariant::Light, ThemeVariant::Dark};

// Sends the events straight to the widget, so the hover state has changed when this returns and
// the real pointer plays no part. Enter comes before the move, as it would from a real pointer,
// and no button is held.
void hoverAt(QWidget& widget, QPointF at) {
  QEnterEvent enter(at, at, widget.mapToGlobal(at));
  QCoreApplication::sendEvent(&widget, &enter);
  QMouseEvent move(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &move);
}

void leave(QWidget& widget) {
  QEvent event(QEvent::Leave);
  QCoreApplication::sendEvent(&widget, &event);
}

// Delivers only the event, without moving the application's real focus, so it also works on a
// widget that is not shown. The reason matters: it decides whether the focus ring appears.
void focusBy(QWidget& widget, Qt::FocusReason reason) {
  QFocusEvent event(QEvent::FocusIn, reason);
  QCoreApplication::sendEvent(&widget, &event);
}

// Undoes focusBy; it is needed before focusing again for another reason, so that the new reason
// starts from an unfocused widget.
void blur(QWidget& widget) {
  QFocusEvent event(QEvent::FocusOut, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(&widget, &event);
}

// The colour of a pixel as painted, ignoring how much of the pixel a thin line covers.
bool inked(const QColor& seen, const QColor& expected, int minAlpha = 100) {
  // The colour is compared apart from its alpha, within 4 per channel for rounding. The minimum
  // alpha keeps a bare or barely touched pixel from passing.
  return seen.alpha() >= minAlpha && std::abs(seen.red() - expected.red()) <= 4 &&
         std::abs(seen.green() - expected.green()) <= 4 && std::abs(seen.blue() - expected.blue()) <= 4;
}

// The line break in the second entry makes a card of two lines, which tests the shared height and
// the name that screen readers get.
const QStringList kChain = {"OSC 1", "Filter\nLow pass", "Amp"};

}  // namespace

TEST(FlowStrip, CardsArrowsAndSpacing) {
  // A single card has no arrow at all; three cards cover the first, a middle and the last place.
  for (int n : {1, 3}) {
    SCOPED_TRACE(n);
    FlowStrip strip;
    strip.setItems(kChain.mid(0, n));
    strip.resize(strip.sizeHint());
    const QList<QRectF> cards = strip.cardRects();
    // Arrows share the cards' index: arrow i stands in front of card i, so entry 0 exists but is
    // empty.
    const QList<QRectF> arrows = strip.connectorRects();
    ASSERT_EQ(cards.size(), n);
    EXPECT_EQ(cards[0].left(), 0);  // no arrow before the first card
    EXPECT_TRUE(arrows[0].isEmpty());
    for (int i = 1; i < n; ++i) {
      EXPECT_EQ(arrows[i].size(), QSizeF(16, 16));
      // With 4 on each side of a 16-pixel arrow, neighbouring cards are 24 apart.
      EXPECT_EQ(arrows[i].left() - cards[i - 1].right(), 4);
      EXPECT_EQ(cards[i].left() - arrows[i].right(), 4);
      EXPECT_EQ(arrows[i].center().y(), cards[i].center().y());
    }
    for (const QRectF& card : cards) {
      EXPECT_GE(card.width(), 118);  // including its border
      EXPECT_EQ(card.height(), cards[0].height());  // the row's cards share one height
    }
    EXPECT_EQ(strip.sizeHint().width(), std::ceil(cards.last().right()));
  }
  // A caption wider than the minimum: 1 border and 12 padding on each side, 9 and 10 above and below.
  FlowStrip wide;
  wide.setItems({"A caption much longer than the card's minimum"});
  wide.resize(wide.sizeHint());
  // The font comes from the theme's own size, so the widths below hold even if that size is
  // changed.
  const QFont font = panelFont(&wide, Theme::instance().number("FontSizeBody"));
  const QRectF card = wide.cardRects()[0];
  // The 26 is twice 1 + 12, the border and padding at both sides; the 21 below is two borders plus
  // 9 and 10. The text is rounded up first, so that it is never cut off.
  EXPECT_EQ(card.width(), std::ceil(panelTextSize(font, wide.items()[0]).width()) + 26);
  EXPECT_EQ(card.height(), std::ceil(QFontMetricsF(font).height()) + 21);
}

TEST(FlowStrip, ColoursPerStateFromTheTheme) {
  for (ThemeVariant variant : kModuleVariants) {
    SCOPED_TRACE(variantName(variant));
    FlowStrip strip;
    // The variant is set on this one widget, so the process-wide theme stays as it was and needs
    // no restoring.
    DesignTokens::setVariantOf(&strip, variant);
    strip.setItems(kChain);
    strip.resize(strip.sizeHint());
    const QList<QRectF> cards = strip.cardRects();
    const QRectF arrow = strip.connectorRects()[1];
    // Renders the strip as it stands now and checks one card: the fill near its lower left corner,
    // away from the caption, and the edge halfway down its left border. The image is returned so
    // that further pixels of the same state can be checked.
    const auto look = [&](int i, const char* fill, const char* edge) {
      const QImage image = render(strip);
      EXPECT_TRUE(near(pixel(image, cards[i].left() + 5, cards[i].bottom() - 4), tokenColour(strip, fill))) << fill;
      EXPECT_TRUE(near(pixel(image, cards[i].left(), cards[i].center().y()), tokenColour(strip, edge))) << edge;
      return image;
    };
    QImage image = look(0, "SurfaceRaised", "BorderDefault");
    EXPECT_TRUE(inked(pixel(image, arrow.left() + 5, arrow.top() + 8), tokenColour(strip, "TextTertiary")));
    EXPECT_EQ(pixel(image, arrow.left() - 2, arrow.center().y()).alpha(), 0);  // the margin is bare
    hoverAt(strip, cards[1].center());
    EXPECT_EQ(strip.hoveredIndex(), 1);
    look(1, "SurfaceControl", "BorderStrong");
    strip.setSelectedIndex(1);  // selected under the pointer keeps the selected look
    image = look(1, "SurfaceSelected", "BorderSelected");
    const QRectF bar = FlowStrip::selectedBarOf(cards[1]);
    // The bar lies inside the 1-pixel border, 2 high, and so leaves the border's own colour
    // visible around it.
    EXPECT_EQ(bar, QRectF(cards[1].left() + 1, cards[1].top() + 1, cards[1].width() - 2, 2));
    EXPECT_TRUE(near(pixel(image, bar.center().x(), bar.top() + 1), tokenColour(strip, "AccentPrimary")));
    // Only the selected card has the bar; the same spot on another card must not show the accent.
    EXPECT_FALSE(near(pixel(image, cards[0].center().x(), cards[0].top() + 2), tokenColour(strip, "AccentPrimary")));
    focusBy(strip, Qt::TabFocusReason);  // the ring shows on the selected card too
    look(1, "SurfaceSelected", "FocusRing");
    blur(strip);
    // Focus that came from the mouse must leave the border in its selected colour, where focus
    // from Tab replaced it with the ring.
    focusBy(strip, Qt::MouseFocusReason);
    look(1, "SurfaceSelected", "BorderSelected");
    leave(strip);
    // A card that is neither selected nor hovered keeps its resting look, so none of the states
    // above has spread to it.
    look(2, "SurfaceRaised", "BorderDefault");
  }
}

TEST(FlowStrip, SelectionByMouseAndKeyboard) {
  FlowStrip strip;
  strip.setItems(kChain);
  strip.resize(strip.sizeHint());
  strip.show();
  QSignalSpy changed(&strip, &ModuleList::selectedIndexChanged);
  EXPECT_EQ(strip.selectedIndex(), -1);  // nothing until someone picks a card
  QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.cardRects()[2].center().toPoint());
  EXPECT_EQ(strip.selectedIndex(), 2);
  EXPECT_FALSE(strip.isFocusVisible());  // a click shows no ring
  // The rows build on each other, starting from the clicked card 2. Left and Up both go back,
  // Right and Down both go on, and at either end the selection stays put instead of wrapping
  // round.
  const struct {
    Qt::Key key;
    int expected;
  } keys[] = {{Qt::Key_Right, 2}, {Qt::Key_Left, 1}, {Qt::Key_Up, 0}, {Qt::Key_Left, 0},
              {Qt::Key_End, 2},   {Qt::Key_Home, 0}, {Qt::Key_Down, 1}};
  for (const auto& step : keys) {
    QTest::keyClick(&strip, step.key);
    EXPECT_EQ(strip.selectedIndex(), step.expected) << step.key;
  }
  // The first key press turns the ring on, although the focus itself came from a click.
  EXPECT_TRUE(strip.isFocusVisible());
  // One change from the click and five from the keys; the two presses that stayed at an end send
  // no signal.
  EXPECT_EQ(changed.count(), 6);
  strip.setSelectedIndex(7);  // outside the items: nothing changes
  EXPECT_EQ(strip.selectedIndex(), 1);
  strip.setSelectedIndex(-1);
  EXPECT_EQ(strip.selectedIndex(), -1);
  QTest::keyClick(&strip, Qt::Key_Right);  // from nothing, the arrow lands on the focused card
  EXPECT_EQ(strip.selectedIndex(), 1);
  // New items drop the selection, as the old index may point past the end or at a different
  // module.
  strip.setItems({"Mixer"});
  EXPECT_EQ(strip.selectedIndex(), -1);
  // Space picks the focused card. That had been card 1, so the focus too must have moved back to a
  // card that exists.
  QTest::keyClick(&strip, Qt::Key_Space);
  EXPECT_EQ(strip.selectedIndex(), 0);
}

TEST(FlowStrip, ScreenReadersHearTheCards) {
  FlowStrip strip;
  strip.setItems(kChain);
  strip.setSelectedIndex(1);
  // Qt keeps this interface for the widget's lifetime, so the test must not delete it.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&strip);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  ASSERT_EQ(list->childCount(), 3);
  // The caption's line break is spoken as a space, so that the two lines are heard as one name.
  EXPECT_EQ(list->child(1)->text(QAccessible::Name), "Filter Low pass");
  EXPECT_EQ(list->child(1)->role(), QAccessible::ListItem);
  EXPECT_TRUE(list->child(1)->state().selected);
  EXPECT_FALSE(list->child(0)->state().selected);
  // Going from index to child and back must give the same index, since assistive tools use both
  // directions.
  EXPECT_EQ(list->indexOfChild(list->child(2)), 2);
  EXPECT_EQ(list->child(3), nullptr);
  // The interface fetched earlier has to follow the new items, so nothing about the cards may be
  // cached when it is created.
  strip.setItems({"Mixer"});
  EXPECT_EQ(list->childCount(), 1);
  EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Mixer");
}

TEST(SignalRail, CardsNodesAndSpine) {
  SignalRail rail;
  rail.setItems(kChain);
  // The width is given and the height taken from the hint, so the cards have to stretch to the
  // right edge at 200.
  rail.resize(200, rail.sizeHint().height());
  const QList<QRectF> items = rail.itemRects();
  const QList<QRectF> cards = rail.cardRects();
  const QList<QRectF> nodes = rail.nodeRects();
  ASSERT_EQ(cards.size(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cards[i].left(), 26);  // 4 right of the 22-pixel rail column
    EXPECT_EQ(cards[i].right(), 200);
    // An item is its card plus 3 above and below, so items touch while their cards stand 6 apart.
    EXPECT_EQ(cards[i].top() - items[i].top(), 3);
    EXPECT_EQ(items[i].bottom() - cards[i].bottom(), 3);
    EXPECT_EQ(nodes[i].size(), QSizeF(10, 10));
    // The node is centred in the 22-pixel column and always 20 below its item's top, so a taller
    // card with two lines does not move it.
    EXPECT_EQ(nodes[i].center(), QPointF(11, items[i].top() + 20));
    if (i > 0) {
      EXPECT_EQ(cards[i].top() - cards[i - 1].bottom(), 6);
      EXPECT_EQ(items[i].top(), items[i - 1].bottom());
    }
  }
  // The line is 2 wide around the nodes' centre at 11 and runs only from the first centre to the
  // last.
  EXPECT_EQ(rail.spineRect(), QRectF(10, nodes[0].center().y(), 2, nodes[2].center().y() - nodes[0].center().y()));
  const QImage image = render(rail);
  const QColor spine = tokenColour(rail, "BorderStrong");
  EXPECT_EQ(pixel(image, 11, nodes[0].top() - 3).alpha(), 0);  // nothing above the first node
  EXPECT_EQ(pixel(image, 11, nodes[2].bottom() + 3).alpha(), 0);  // nor below the last
  // The sample points lie between the nodes and include the place where two items meet, so a line
  // drawn piece by piece with a gap would be caught.
  for (double y : {nodes[0].bottom() + 2, items[1].top(), items[1].top() + 2, nodes[1].bottom() + 3, nodes[2].top() - 2})
    EXPECT_TRUE(near(pixel(image, 10.5, y), spine)) << y;  // through the gaps between cards

  SignalRail one;
  one.setItems({"Mixer"});
  one.resize(one.sizeHint());
  // With one item the first and last centres are the same, so there is no line to draw.
  EXPECT_TRUE(one.spineRect().isEmpty());
  const QImage alone = render(one);
  const QRectF node = one.nodeRects()[0];
  EXPECT_EQ(pixel(alone, 11, node.top() - 3).alpha(), 0);
  EXPECT_EQ(pixel(alone, 11, node.bottom() + 3).alpha(), 0);
  // An unselected node is outlined in the same colour as the line, so the line's colour serves
  // here although this rail has none.
  EXPECT_TRUE(inked(pixel(alone, 11, node.top() + 0.5), spine));
}

TEST(SignalRail, ColoursPerStateFromTheTheme) {
  for (ThemeVariant variant : kModuleVariants) {
    SCOPED_TRACE(variantName(variant));
    SignalRail rail;
    DesignTokens::setVariantOf(&rail, variant);
    rail.setItems(kChain);
    rail.resize(180, rail.sizeHint().height());
    const QList<QRectF> cards = rail.cardRects();
    const QRectF node = rail.nodeRects()[1];
    // Card 1 is checked each time, as the middle one has the line passing behind its node. The
    // node's rim is curved and only partly covers its pixels, so it is compared without its alpha.
    const auto look = [&](const char* fill, const char* edge, const char* nodeFill, const char* nodeEdge) {
      const QImage image = render(rail);
      EXPECT_TRUE(near(pixel(image, cards[1].right() - 5, cards[1].bottom() - 4), tokenColour(rail, fill))) << fill;
      EXPECT_TRUE(near(pixel(image, cards[1].right() - 1, cards[1].center().y()), tokenColour(rail, edge))) << edge;
      EXPECT_TRUE(near(pixel(image, node.center().x(), node.center().y()), tokenColour(rail, nodeFill))) << nodeFill;
      EXPECT_TRUE(inked(pixel(image, node.right() - 1, node.center().y()), tokenColour(rail, nodeEdge))) << nodeEdge;
    };
    look("SurfaceRaised", "BorderSubtle", "SurfaceBase", "BorderStrong");
    // Hovering changes the card and the node's outline but not the node's fill, which is kept for
    // the selection.
    hoverAt(rail, cards[1].center());
    look("SurfaceControl", "BorderDefault", "SurfaceBase", "TextTertiary");
    // The pointer is still over the card, so this also shows that selected wins over hovered.
    rail.setSelectedIndex(1);
    look("SurfaceSelected", "BorderSelected", "AccentPrimary", "AccentPrimary");
    // Shift+Tab counts as the keyboard just as Tab does, and the ring takes the card's edge only;
    // the node keeps its accent.
    focusBy(rail, Qt::BacktabFocusReason);
    look("SurfaceSelected", "FocusRing", "AccentPrimary", "AccentPrimary");
    blur(rail);
    leave(rail);
    // With focus and pointer gone and the selection moved to another card, card 1 has to return
    // fully to its resting look.
    rail.setSelectedIndex(0);
    look("SurfaceRaised", "BorderSubtle", "SurfaceBase", "BorderStrong");
  }
}

TEST(SignalRail, SelectionByMouseAndKeyboard) {
  SignalRail rail;
  rail.setItems(kChain);
  rail.resize(rail.sizeHint());
  rail.show();
  QTest::mouseClick(&rail, Qt::LeftButton, {}, rail.cardRects()[1].center().toPoint());
  EXPECT_EQ(rail.selectedIndex(), 1);
  QTest::mouseClick(&rail, Qt::LeftButton, {}, rail.nodeRects()[2].center().toPoint());  // the rail is the card's too
  EXPECT_EQ(rail.selectedIndex(), 2);
  // The last card is already selected, so Down has nowhere to go and must not wrap to the first.
  QTest::keyClick(&rail, Qt::Key_Down);
  EXPECT_EQ(rail.selectedIndex(), 2);
  // Two steps up from card 2 reach card 0, the state that the screen-reader checks below rely on.
  QTest::keyClick(&rail, Qt::Key_Up);
  QTest::keyClick(&rail, Qt::Key_Up);
  EXPECT_EQ(rail.selectedIndex(), 0);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&rail);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->child(2)->text(QAccessible::Name), "Amp");
  EXPECT_TRUE(list->child(0)->state().selected);
}

TEST(CompactToggle, TrackKnobAndLabelGeometry) {
  CompactToggle bare;
  EXPECT_EQ(bare.sizeHint(), QSize(28, 16));
  bare.resize(bare.sizeHint());
  EXPECT_EQ(bare.trackRect(), QRectF(0, 0, 28, 16));
  // The knob is 10 wide with 3 of track on each side of it: off it starts at 3, on it starts at 28
  // - 3 - 10 = 15.
  EXPECT_EQ(bare.knobRect(), QRectF(3, 3, 10, 10));
  EXPECT_TRUE(bare.labelRect().isEmpty());
  bare.setChecked(true);
  EXPECT_EQ(bare.knobRect(), QRectF(15, 3, 10, 10));  // 3 from the right end
  CompactToggle labelled("Key sync");
  labelled.resize(labelled.sizeHint());
  // The label starts 8 after the 28-pixel track, and a toggle without a label does not reserve
  // that gap.
  EXPECT_EQ(labelled.labelRect().left(), 36);
  EXPECT_EQ(labelled.sizeHint().width(), std::ceil(36 + labelled.labelRect().width()));
  EXPECT_EQ(labelled.trackRect().size(), QSizeF(28, 16));
  // The label can make the widget taller than 16; the track then keeps its size and is centred in
  // the height.
  EXPECT_EQ(labelled.trackRect().center().y(), labelled.height() / 2.0);
}

TEST(CompactToggle, ColoursPerStateFromTheTheme) {
  for (ThemeVariant variant : kModuleVariants) {
    SCOPED_TRACE(variantName(variant));
    CompactToggle toggle("Key sync");
    DesignTokens::setVariantOf(&toggle, variant);
    toggle.resize(toggle.sizeHint());
    const QRectF track = toggle.trackRect();
    // Sets the checked state itself, then checks track, outline, knob and label in one image, so
    // callers only arrange hover and focus beforehand.
    const auto look = [&](bool on, const char* edge, const char* labelToken) {
      toggle.setChecked(on);
      const QImage image = render(toggle);
      const QRectF knob = toggle.knobRect();
      // Off, the knob covers 3 to 13 and the sample is at 21; on, it covers 15 to 25 and the
      // sample is at 7.
      const double bare = on ? track.left() + 7 : track.right() - 7;  // track away from the knob
      EXPECT_TRUE(near(pixel(image, bare, track.center().y()), tokenColour(toggle, on ? "KnobArc" : "SurfaceInset")));
      EXPECT_TRUE(near(pixel(image, track.center().x(), track.top()), tokenColour(toggle, edge))) << edge;
      EXPECT_TRUE(near(pixel(image, knob.center().x(), knob.center().y()),
                       tokenColour(toggle, on ? "SurfaceRaised" : "TextTertiary")));
      // The label's solid strokes are in its colour.
      const QColor text = tokenColour(toggle, labelToken);
      int solid = 0;
      const QRect label = toggle.labelRect().toAlignedRect();
      for (int y = label.top(); y <= label.bottom(); ++y) {
        for (int x = label.left(); x <= label.right(); ++x) {
          const QColor seen = image.pixelColor(x, y);
          // Glyph edges are blended with the bare background, so only fully covered pixels can
          // show the label's exact colour.
          if (seen.alpha() < 255) continue;
          ++solid;
          EXPECT_TRUE(near(seen, text, 4)) << labelToken;
        }
      }
      // Without this, a label that was not drawn at all would pass, since the loop would have had
      // nothing to compare.
      EXPECT_GT(solid, 0);
      return image;
    };
    look(false, "BorderStrong", "TextSecondary");
    look(true, "KnobArc", "TextPrimary");
    hoverAt(toggle, track.center());
    EXPECT_TRUE(toggle.isHovered());
    // While off, hovering changes both the outline and the label; while on, the label is already
    // at its strongest colour.
    look(false, "TextTertiary", "TextPrimary");
    look(true, "KnobArc", "TextPrimary");  // the on outline wins over the hover one
    focusBy(toggle, Qt::TabFocusReason);
    // The ring replaces the outline in both states, so here it also wins over the on colour that
    // hovering could not displace.
    for (bool on : {false, true}) {
      const QImage image = look(on, "FocusRing", "TextPrimary");
      // 1.5 wide inside the track, which stays 28 by 16.
      QColor ring = tokenColour(toggle, "FocusRing");
      // The ring fills the first pixel row and covers half of the second. That second row
      // therefore shows the ring at half strength over the track's fill, which is the blend
      // expected here.
      ring.setAlphaF(0.5);
      EXPECT_TRUE(near(pixel(image, track.center().x(), track.top() + 1),
                       over(ring, tokenColour(toggle, on ? "KnobArc" : "SurfaceInset")), 10));
      EXPECT_EQ(image.height(), 16);
    }
    // Focus and hover are cleared first, so that the disabled look is tested by itself.
    blur(toggle);
    leave(toggle);
    toggle.setEnabled(false);
    for (bool on : {false, true}) {
      toggle.setChecked(on);
      const QImage image = render(toggle);
      const QColor knob = pixel(image, toggle.knobRect().center().x(), toggle.knobRect().center().y());
      // A disabled toggle is painted at 0.45 opacity, about 115 of 255, while the colours beneath
      // stay those of the enabled state.
      EXPECT_NEAR(knob.alpha(), 0.45 * 255, 2);
      EXPECT_TRUE(inked(knob, tokenColour(toggle, on ? "SurfaceRaised" : "TextTertiary"), 100));
    }
  }
}

TEST(CompactToggle, TogglesByMouseAndSpace) {
  CompactToggle toggle("Key sync");
  toggle.resize(toggle.sizeHint());
  toggle.show();
  QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.trackRect().center().toPoint());
  EXPECT_TRUE(toggle.isChecked());
  // The label belongs to the clickable area, so a click on it toggles just as one on the track
  // does.
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.labelRect().center().toPoint());
  EXPECT_FALSE(toggle.isChecked());
  QTest::keyClick(&toggle, Qt::Key_Space);
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_EQ(toggled.count(), 3);
  // Once disabled, neither mouse nor keyboard may change the state or send the signal, so the
  // count stays at the three toggles above.
  toggle.setEnabled(false);
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.trackRect().center().toPoint());
  QTest::keyClick(&toggle, Qt::Key_Space);
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_EQ(toggled.count(), 3);
}

TEST(CompactToggle, ScreenReadersHearTheLabel) {
  CompactToggle toggle("Key sync");
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&toggle);
  ASSERT_NE(spoken, nullptr);
  EXPECT_EQ(spoken->role(), QAccessible::CheckBox);
  EXPECT_EQ(spoken->text(QAccessible::Name), "Key sync");
  EXPECT_FALSE(spoken->state().checked);
  // Assistive tools toggle through this action instead of a click, and the widget and its spoken
  // state must both follow.
  spoken->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_TRUE(spoken->state().checked);
  // A name set explicitly is spoken in place of the label, even after the interface was created.
  toggle.setAccessibleName("Sync to key");
  EXPECT_EQ(spoken->text(QAccessible::Name), "Sync to key");
  CompactToggle bare;
  // Without a label the name is empty; nothing is made up to fill it, so the user of a bare toggle
  // has to give it a name.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&bare)->text(QAccessible::Name), "");
}
