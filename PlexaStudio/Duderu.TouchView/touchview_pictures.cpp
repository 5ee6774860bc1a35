#include "Duderu.TouchView/touchview_pictures.hpp"

#include "Duderu.TouchView/duderu_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"

namespace plexa::touchview {

namespace {

TouchViewSetList picturesSampleList() {
    TouchViewSetList list;
    list.number = 5;
    list.name = QStringLiteral("Live Set");
    list.style = static_cast<int>(SlotStyle::Slots16);
    list.eqBands = {36, 36, 36, 0, 0, 0, -36, -36, -36};
    list.eqTrim = 99;
    list.eqBypassed = false;
    for (int k = 0; k < SetListScreen::kSlotCount; ++k) {
        TouchViewSlot slot = SetListScreen::initialSlot(k);
        if (k < 16) {
            slot.kind = static_cast<int>(SlotKind::Program);
            slot.name.clear();
            slot.soundName = QStringLiteral("Sound %1").arg(k);
            slot.reference = QStringLiteral("PRG I-A %1").arg(k, 3, 10, QLatin1Char('0'));
            slot.color = k;
            slot.font = static_cast<int>(CommentFont::M);
            slot.transpose = 0;
            slot.number = k;
        }
        if (k == 0) {
            slot.comment = QStringLiteral("Warm pad\nSplit at C4");
            slot.dynamicsOn = true;
            slot.dynamics = 64;
        }
        list.slotList.push_back(slot);
    }
    return list;
}

}  // namespace

QWidget* duderuPicture(const std::function<void(QWidget*)>& ready) {
    auto* control = new DuderuSetListScreen();
    auto* state = new SetListScreen(picturesSampleList(), 0, control);
    control->setScreen(state);
    control->setScaling(ScreenScaling::Native);
    control->setFixedSize(800, 600);
    if (ready) ready(control);
    return control;
}

}  // namespace plexa::touchview
