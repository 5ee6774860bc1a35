// The DUDERU screen's own input: its places for the shared presses (set_list_control), its page
// tabs, and the Edit and Control Surface pages' presses routed before the Play page's.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"

#include "Duderu.TouchView/touchview_layout.hpp"

#include <array>
#include <optional>

namespace plexa::touchview {

const SetListPlaces& DuderuSetListScreen::places() {
    static const SetListPlaces places = [] {
        SetListPlaces p = commonPlaces<DuderuSetListScreen, TouchViewLayout>();
        p.pageMenu = kPageMenuButton;
        p.setListField = QRectF(42, 33, 300, 18);
        return p;
    }();
    return places;
}

bool DuderuSetListScreen::focus(SetListScreen& screen, EditField field) {
    if (!screen.canEdit()) {
        Q_EMIT unavailable(QStringLiteral("Changing values, in this set's file"));
        return false;
    }
    screen.focus(field);
    return true;
}

std::optional<bool> DuderuSetListScreen::pagePress(SetListScreen& screen, QPointF point) {
    if (tabPress(screen, point)) return false;
    switch (screen.page()) {
    case ScreenPage::Edit: return editPress(screen, point);
    case ScreenPage::ControlSurface: return surfacePress(screen, point);
    case ScreenPage::Play: break;
    }
    return std::nullopt;
}

bool DuderuSetListScreen::tabPress(SetListScreen& screen, QPointF point) {
    static const std::array<ScreenPage, 3> pages = {ScreenPage::Play, ScreenPage::Edit, ScreenPage::ControlSurface};
    // The hit area starts at the frame line, two pixels above the tab.
    if (point.y() < 550 || point.y() > 598) return false;
    for (const ScreenPage page : pages) {
        const QRectF tab = tabOf(page);
        if (point.x() < tab.left() || point.x() > tab.left() + tab.width()) continue;
        if (page != screen.page()) screen.showPage(page);
        return true;
    }
    return false;
}

void DuderuSetListScreen::buttonPress(SetListScreen& screen, QPointF point) {
    if (hits(kEqButton, point)) screen.showPage(ScreenPage::ControlSurface);  // the EQ lives on the Control Surface page
}

int DuderuSetListScreen::textPageLines() const { return textLinesShown(); }

}  // namespace plexa::touchview
