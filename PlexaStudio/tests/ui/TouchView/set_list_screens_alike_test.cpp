// What both keyboards' Set List screens do alike: without a page state they draw the background
// alone; a short comment leaves no room to scroll; a push on the comment scrolls it a line every 18
// pixels; a value dragged on the Edit page steps every 4 pixels and carries the rest to the next
// step; off the Play page the wheel steps a focused value. Presses at 1:1 and scaled to fit.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <string>

namespace plexa::touchview {
namespace {

constexpr double kScales[] = {1.0, 1.5};

// What tells the two screens apart in these tests.
template <typename Control>
struct Keyboard;

template <>
struct Keyboard<DuderuSetListScreen> {
    static const char* name() { return "Duderu"; }
    static const TouchViewPalette* palette() { return TouchViewPalette::duderu(); }
    static QColor background() { return duderuColour("Background"); }
    static constexpr double kCommentY = 150;  // a point on the Play page's comment
    static constexpr QPointF kVolumeBox{578, 141};  // on the Edit page
    // The volume focused as the user does: a press on its box.
    static void focusVolume(DuderuRig& rig) { rig.tap(kVolumeBox); }
};

template <>
struct Keyboard<NautilusSetListScreen> {
    static const char* name() { return "Nautilus"; }
    static const TouchViewPalette* palette() { return TouchViewPalette::nautilus(); }
    static QColor background() { return nautilusColour("Background"); }
    static constexpr double kCommentY = 135;
    static constexpr QPointF kVolumeBox{142, 122};
    // The Edit page's presses that focus a value are the edit page tests'.
    static void focusVolume(NautilusRig& rig) { rig.state.focus(EditField::Volume); }
};

struct KeyboardNames {
    template <typename Control>
    static std::string GetName(int) {
        return Keyboard<Control>::name();
    }
};

// A sample whose first comment is far longer than the comment area, its first slot at volume 100
// so that a step either way shows.
TouchViewSetList longComment() {
    TouchViewSetList list = duderuSample();
    QStringList lines;
    for (int k = 0; k < 40; ++k) lines.append(QStringLiteral("Line %1").arg(k));
    list.slotList[0].comment = lines.join(QLatin1Char('\n'));
    list.slotList[0].volume = 100;
    return list;
}

template <typename Control>
class SetListScreens : public ::testing::Test {};

using Screens = ::testing::Types<DuderuSetListScreen, NautilusSetListScreen>;
TYPED_TEST_SUITE(SetListScreens, Screens, KeyboardNames);

TYPED_TEST(SetListScreens, WithoutScreenOnlyBackground) {
    using Rig = TouchRig<TypeParam>;
    ASSERT_NE(Keyboard<TypeParam>::palette(), nullptr);
    TypeParam control;
    control.setScaling(ScreenScaling::Native);
    QImage image(Rig::kW, Rig::kH, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    control.renderInto(painter, QSizeF(Rig::kW, Rig::kH));
    painter.end();
    EXPECT_EQ(inkedPixels(image, QRectF(0, 0, Rig::kW, Rig::kH), Keyboard<TypeParam>::background()), 0);
    EXPECT_TRUE(control.tileRects().empty());
}

TYPED_TEST(SetListScreens, ShortCommentHasNoScrollRoom) {
    TouchRig<TypeParam> rig;
    rig.render();
    EXPECT_EQ(rig.control.commentMaxScroll(), 0);
}

TYPED_TEST(SetListScreens, CommentPushScrollsALineEveryEighteenPixels) {
    const double y = Keyboard<TypeParam>::kCommentY;
    for (const double scale : kScales) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        TouchRig<TypeParam> rig(longComment(), 0, true, scale);
        rig.render();
        ASSERT_GT(rig.control.commentMaxScroll(), 2);
        rig.press(QPointF(400, y));
        rig.move(QPointF(400, y - 17));
        EXPECT_EQ(rig.state.commentScroll(), 0);
        rig.move(QPointF(400, y - 18));
        EXPECT_EQ(rig.state.commentScroll(), 1);
        // The push restarts at the point that scrolled.
        rig.move(QPointF(400, y - 35));
        EXPECT_EQ(rig.state.commentScroll(), 1);
        rig.move(QPointF(400, y - 36));
        EXPECT_EQ(rig.state.commentScroll(), 2);
        EXPECT_FALSE(rig.state.commentPadOpen());
        rig.release(QPointF(400, y - 36));
        EXPECT_FALSE(rig.state.dragging());
    }
}

TYPED_TEST(SetListScreens, ValueDragStepsEveryFourPixelsAndCarriesTheRest) {
    const QPointF box = Keyboard<TypeParam>::kVolumeBox;
    const auto up = [&box](double pixels) { return box - QPointF(0, pixels); };
    for (const double scale : kScales) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        TouchRig<TypeParam> rig(longComment(), 0, true, scale);
        rig.state.showPage(ScreenPage::Edit);
        rig.press(box);
        rig.move(up(3));  // short of a step
        EXPECT_TRUE(rig.host.calls.isEmpty());
        rig.move(up(10));
        EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setVolume(0,102)")});
        rig.move(up(12));  // the 2 pixels left over make the third step
        EXPECT_EQ(rig.host.calls.size(), 2);
        EXPECT_EQ(rig.host.calls.last(), QStringLiteral("setVolume(0,103)"));
        rig.move(up(11));
        EXPECT_EQ(rig.host.calls.size(), 2);
        rig.move(up(4));
        EXPECT_EQ(rig.host.calls.last(), QStringLiteral("setVolume(0,101)"));
        rig.release(up(4));
        rig.move(up(41));  // the drag has ended
        EXPECT_EQ(rig.host.calls.size(), 3);
        EXPECT_EQ(rig.state.selectedSlot().volume, 101);
    }
}

TYPED_TEST(SetListScreens, WheelStepsAFocusedValueOffThePlayPage) {
    for (const double scale : kScales) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        TouchRig<TypeParam> rig(longComment(), 0, true, scale);
        rig.state.showPage(ScreenPage::Edit);
        Keyboard<TypeParam>::focusVolume(rig);
        rig.wheel(120);
        rig.wheel(-120);
        rig.wheel(-120);
        EXPECT_EQ(rig.host.calls,
                  (QStringList{QStringLiteral("setVolume(0,101)"), QStringLiteral("setVolume(0,100)"), QStringLiteral("setVolume(0,99)")}));
    }
}

}  // namespace
}  // namespace plexa::touchview
