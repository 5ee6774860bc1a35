// The NAUTILUS screen's own input: its places for the shared presses (set_list_control), the Edit
// page's presses routed before the Home page's, and the Home page's own buttons.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

#include <optional>

namespace plexa::touchview {

const SetListPlaces& NautilusSetListScreen::places() {
    static const SetListPlaces places = [] {
        SetListPlaces p = commonPlaces<NautilusSetListScreen, NautilusLayout>();
        // The page menu takes presses a little above and below its button.
        p.pageMenu = QRectF(707, 0, 93, 24);
        p.setListField = kSetListField;
        p.tileRise = 2.3;
        p.setListSelectRows = 20;
        p.wheelPagesLists = true;
        return p;
    }();
    return places;
}

bool NautilusSetListScreen::focus(SetListScreen& screen, EditField field) {
    // The field is focused either way; only an editable list lets a drag follow.
    screen.focus(field, 0);
    if (screen.canEdit()) return true;
    Q_EMIT unavailable(QStringLiteral("Changing values, in this set's file"));
    return false;
}

std::optional<bool> NautilusSetListScreen::pagePress(SetListScreen& screen, QPointF point) {
    if (screen.page() == ScreenPage::Edit) return editPress(screen, point);
    return std::nullopt;
}

void NautilusSetListScreen::buttonPress(SetListScreen& screen, QPointF point) {
    if (hits(kEqButton, point)) {
        screen.openGraphicEq();
    } else if (hits(kMixerTab, point)) {
        Q_EMIT unavailable(QStringLiteral("MIXER (it shows the sound's own mixer, on the keyboard)"));
    } else if (hits(kArpDrumTab, point)) {
        Q_EMIT unavailable(QStringLiteral("ARP/DRUM (the sound's arpeggiator and drum track, on the keyboard)"));
    } else if (hits(kToneAdjTab, point)) {
        Q_EMIT unavailable(QStringLiteral("TONE ADJ (the sound's Tone Adjust, on the keyboard)"));
    }
}

// Page Up and Page Down move the caret by the seven lines the text area shows.
int NautilusSetListScreen::textPageLines() const { return 7; }

}  // namespace plexa::touchview
