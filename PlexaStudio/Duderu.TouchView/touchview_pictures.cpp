/*
 * Builds ready-made widgets that show the keyboard screens on fixed sample data. The screen
 * pictures share one template: it creates the control, a host holding the sample list and a page
 * state, joins them, lets a callback bring the state to the wanted page, then fixes scale and size
 * and calls `ready`. Host and state are QObject children of the control, so they live and die with
 * it. The overlay picture opens the preview over a plain window and uses the same kind of host.
 * The returned widgets have no parent, so the caller owns them.
 */
#include "Duderu.TouchView/touchview_pictures.hpp"

#include "Duderu.TouchView/duderu_set_list_screen.hpp"
#include "Duderu.TouchView/keyboard_preview.hpp"
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"


#include <type_traits>

namespace plexa::touchview {

namespace {

// Slots are pushed in order, so the position in slotList equals the slot number. The first sixteen
// are overwritten as Programs; later ones stay as initialSlot made them.
TouchViewSetList picturesSampleList() {
    TouchViewSetList list;
    list.number = 5;
    list.name = QStringLiteral("Live Set");
    list.style = static_cast<int>(SlotStyle::Slots16);
    // Three raised, three flat and three lowered bands put values on both sides of zero.
    list.eqBands = {36, 36, 36, 0, 0, 0, -36, -36, -36};
    list.eqTrim = 99;
    list.eqBypassed = false;
    for (int k = 0; k < SetListScreen::kSlotCount; ++k) {
        TouchViewSlot slot = SetListScreen::initialSlot(k);
        if (k < 16) {
            slot.kind = static_cast<int>(SlotKind::Program);
            slot.name.clear();
            slot.soundName = QStringLiteral("Sound %1").arg(k);
            // Pads the number to three digits: k = 7 gives "PRG I-A 007".
            slot.reference = QStringLiteral("PRG I-A %1").arg(k, 3, 10, QLatin1Char('0'));
            slot.color = k;
            slot.font = static_cast<int>(CommentFont::M);
            slot.transpose = 0;
            slot.number = k;
        }
        // Slot 0 is also the slot that PicturesHost reports as selected, so the commented slot is
        // the one the pictures show as current. The line break gives the comment two lines.
        if (k == 0) {
            slot.comment = QStringLiteral("Warm pad\nSplit at C4");
            slot.dynamicsOn = true;
            slot.dynamics = 64;
        }
        list.slotList.push_back(slot);
    }
    return list;
}

// An editing host that keeps the sample list as it is: the pictures show the screens, not a store.
class PicturesHost : public QObject, public IKeyboardPreviewSource, public ISetListEdits {
public:
    PicturesHost(QObject* parent, bool nautilus) : QObject(parent), m_list(picturesSampleList()), m_nautilus(nautilus) {}

    // The list never changes after construction, so the callback is dropped and an empty
    // connection is returned.
    QMetaObject::Connection onChanged(QObject*, std::function<void()>) override { return {}; }
    bool isNautilus() const override { return m_nautilus; }
    // Reports an editable list although the edit methods below are empty: an edit raises no error
    // and leaves the sample as it was built.
    bool canEdit() const override { return true; }
    bool isLive() const override { return false; }
    bool isSending() const override { return false; }
    int selectedSlot() const override { return 0; }
    bool canStepSetList() const override { return false; }
    QString idleStatus() const override {
        return QStringLiteral("As the export will write it. Changes are kept in your project and reach the keyboard with the next export.");
    }
    QString commentChangedStatus() const override { return QStringLiteral("It reaches the keyboard with the next export."); }
    // Returns a reference into the host, valid as long as the host lives.
    const TouchViewSetList& snapshot() const override { return m_list; }
    void chooseSlot(int) override {}
    void loadSetList(int) override {}
    void stepSetList(int) override {}

    // The co_return makes this a coroutine, so awaiting it completes normally although nothing is
    // written.
    QCoro::Task<QString> writeAsync(int, QString) override { co_return QString(); }
    void refuse(const QString&) override {}
    void setSlotStyle(int) override {}
    void setCommentFont(int, int, int) override {}
    void setVolume(int, int) override {}
    void setHoldTime(int, int) override {}
    void setTranspose(int, int) override {}
    void setKeyboardTrack(int, int) override {}
    void setDynamics(int, bool, int) override {}
    void setEq(int, int) override {}
    void setEqTrim(int) override {}
    void setEqBypass(bool) override {}
    void setControlFromSlot(bool) override {}
    void setComment(int, const QString&) override {}
    void setSlotName(int, const QString&) override {}
    void setColor(int, int, int) override {}
    void setListName(const QString&) override {}
    void setSound(int, SlotKind, int, int) override {}
    void setSlots(int, const std::vector<TouchViewSlot>&) override {}

private:
    TouchViewSetList m_list;
    bool m_nautilus;
};

// The screen control alone, with the page state brought to the page the picture shows.
template <typename Control>
QWidget* picturesScreen(const std::function<void(QWidget*)>& ready, const std::function<void(SetListScreen&)>& arrange) {
    auto* control = new Control();
    // The keyboard flag is derived from the control type at compile time, so host and screen
    // cannot disagree about which keyboard is shown.
    auto* host = new PicturesHost(control, std::is_same_v<Control, NautilusSetListScreen>);
    auto* state = new SetListScreen(host->snapshot(), 0, control);
    state->setEdits(host, host);
    control->setScreen(state);
    // Runs after the edits are attached and the control has its state, so the page openers work on
    // a fully joined state. An empty function leaves the state on its first page.
    if (arrange) arrange(*state);
    control->setScaling(ScreenScaling::Native);
    // With Native scaling, a control of exactly the screen's size gets scale 1 and offsets 0, so
    // the picture has no margins.
    control->setFixedSize(static_cast<int>(Control::kWidth), static_cast<int>(Control::kHeight));
    // Comes last so that the callback sees the final page, scale and size.
    if (ready) ready(control);
    return control;
}

QWidget* duderuScreen(const std::function<void(QWidget*)>& ready, const std::function<void(SetListScreen&)>& arrange) {
    return picturesScreen<DuderuSetListScreen>(ready, arrange);
}

QWidget* nautilusScreen(const std::function<void(QWidget*)>& ready, const std::function<void(SetListScreen&)>& arrange) {
    return picturesScreen<NautilusSetListScreen>(ready, arrange);
}

}  // namespace

// The nullptr becomes an empty std::function, which picturesScreen tests before calling.
QWidget* duderuPicture(const std::function<void(QWidget*)>& ready) { return duderuScreen(ready, nullptr); }

QWidget* duderuEditPicture(const std::function<void(QWidget*)>& ready) {
    return duderuScreen(ready, [](SetListScreen& state) { state.showPage(ScreenPage::Edit); });
}

QWidget* duderuSurfacePicture(const std::function<void(QWidget*)>& ready) {
    return duderuScreen(ready, [](SetListScreen& state) { state.showPage(ScreenPage::ControlSurface); });
}

QWidget* duderuColorPicture(const std::function<void(QWidget*)>& ready) {
    return duderuScreen(ready, [](SetListScreen& state) {
        // The page is chosen before the dialog opens, so the dialog belongs to the Edit page and
        // not to the first page.
        state.showPage(ScreenPage::Edit);
        state.openSlotColor();
    });
}

QWidget* duderuTextPicture(const std::function<void(QWidget*)>& ready) {
    return duderuScreen(ready, [](SetListScreen& state) { state.openTextEdit(TextTarget::Comment); });
}

QWidget* nautilusPicture(const std::function<void(QWidget*)>& ready) { return nautilusScreen(ready, nullptr); }

QWidget* nautilusEditPicture(const std::function<void(QWidget*)>& ready) {
    return nautilusScreen(ready, [](SetListScreen& state) { state.showPage(ScreenPage::Edit); });
}

QWidget* nautilusEqPicture(const std::function<void(QWidget*)>& ready) {
    return nautilusScreen(ready, [](SetListScreen& state) { state.openGraphicEq(); });
}

QWidget* nautilusColorPicture(const std::function<void(QWidget*)>& ready) {
    return nautilusScreen(ready, [](SetListScreen& state) {
        state.showPage(ScreenPage::Edit);
        state.openSlotColor();
    });
}

QWidget* nautilusSetListsPicture(const std::function<void(QWidget*)>& ready) {
    return nautilusScreen(ready, [](SetListScreen& state) {
        // Set before the select opens, so that it opens with twenty rows a page already in force.
        state.setListPageSize(20);
        state.openSetListSelect();
    });
}

QWidget* nautilusTextPicture(const std::function<void(QWidget*)>& ready) {
    return nautilusScreen(ready, [](SetListScreen& state) { state.openTextEdit(TextTarget::Comment); });
}

QWidget* previewOverlayPicture(const std::function<void(QWidget*)>& ready) {
    auto* window = new QWidget();
    window->setObjectName(QStringLiteral("PreviewOverlayPicture"));
    window->setFixedSize(1280, 800);
    // The overlay takes the host by reference, so the host is a child of the window and not a
    // local that would end with this function.
    auto* host = new PicturesHost(window, false);
    // The window already has its final size and is visible when the overlay opens over it.
    window->show();
    KeyboardPreview::open(window, *host);
    if (ready) ready(window);
    return window;
}

}  // namespace plexa::touchview
