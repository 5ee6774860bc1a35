#pragma once
// set_list_control: the input both keyboards' Set List screens share. A press goes to the open
// dialog, then to the screen's own pages, then to the Comment Pad, the comment or the Play page's
// slots, header and buttons, each found at the screen's own places; drags, the wheel and the keys
// follow touchview_input. Each screen draws its pages and answers the hooks below.
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_input.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <span>
#include <vector>

namespace plexa::touchview {

// Where one keyboard's Play page has what its presses hit, in screen pixels.
struct SetListPlaces {
    std::span<const QRectF> sizeButtons;
    QRectF pageMenu;
    QRectF setListButton;
    QRectF setListField;
    QRectF headingBar;
    QRectF previous;
    QRectF next;
    // How far the selection bar rises above a tile; it takes the tile's presses.
    double tileRise = 0;
    QRectF (*commentArea)(SlotStyle style) = nullptr;
    // Rows a page of Set List Select shows, set as it opens; 0 leaves the list as it is.
    int setListSelectRows = 0;
    // Whether the wheel pages through an open select list (else it scrolls the comment).
    bool wheelPagesLists = false;
    // The Comment Pad: brightness tools, font buttons with their fonts, and its buttons.
    std::span<const QRectF> padTools;
    std::span<const QRectF> fontButtons;
    std::span<const CommentFont> fontOrder;
    QRectF padClose;
    QRectF padPrevious;
    QRectF padNext;
    QRectF padEdit;
    QRectF padText;
};

// The places a screen and its layout name alike (kHeadingBar, padTools(), ...); the screen sets
// the rest.
template <typename Screen, typename Layout>
SetListPlaces commonPlaces() {
    SetListPlaces places;
    places.sizeButtons = Layout::sizeButtons();
    places.setListButton = Screen::kSetListButton;
    places.headingBar = Screen::kHeadingBar;
    places.previous = Screen::kPreviousButton;
    places.next = Screen::kNextButton;
    places.commentArea = &Layout::commentArea;
    places.padTools = Layout::padTools();
    places.fontButtons = Layout::fontButtons();
    places.fontOrder = Layout::kFontOrder;
    places.padClose = Screen::kPadCloseButton;
    places.padPrevious = Screen::kPadPrevious;
    places.padNext = Screen::kPadNext;
    places.padEdit = Screen::kPadEditButton;
    places.padText = Screen::kPadTextArea;
    return places;
}

class SetListControl : public TouchViewScreen {
    Q_OBJECT
public:
    // The page state shown, or null when none is set (or it is not a Set List page state).
    SetListScreen* setListScreen() const;
    // Largest comment scroll position found by the last drawing of the comment or the pad.
    int commentMaxScroll() const { return m_commentMaxScroll; }
    // First text line shown by the text entry page.
    int textTopLine() const { return m_textTopLine; }

    // The tiles of the shown slots, in order (empty without a page state).
    virtual std::vector<QRectF> tileRects() const = 0;
    // Moves the text entry's caret by lines, as the screen lays its text out.
    virtual void moveTextLines(SetListScreen& screen, int lines) = 0;

    // (hits, grown and editable are the base control's)
    // A press on a slot tile selects it.
    bool slotPress(SetListScreen& screen, QPointF point);
    // The page-menu button, the Set List row, the slot style buttons and the heading.
    bool headerPress(SetListScreen& screen, QPointF point);
    void playPress(SetListScreen& screen, QPointF point);
    void padPress(SetListScreen& screen, QPointF point);

protected:
    SetListControl(double screenWidth, double screenHeight, double widthInches, const TouchViewPalette* palette,
                   const SetListPlaces& places, QWidget* parent);

    // A press on the open dialog; true starts a value drag.
    virtual bool dialogPress(SetListScreen& screen, QPointF point) = 0;
    // A press the screen's own pages take before the Play page's: none leaves it to the Play
    // page, else whether a value drag follows.
    virtual std::optional<bool> pagePress(SetListScreen& screen, QPointF point) = 0;
    // A press on the Play page's buttons besides the previous and next ones.
    virtual void buttonPress(SetListScreen& screen, QPointF point) = 0;
    // Lines Page Up and Page Down move the text entry's caret by.
    virtual int textPageLines() const = 0;
    // One page of the open select list up (−1) or down (+1), where the wheel pages lists.
    virtual void stepList(SetListScreen&, int) {}

    void startDrag(QPointF point);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Drawing bookkeeping the input relies on, and the press tracking.
    int m_commentMaxScroll = 0;
    int m_textTopLine = 0;
    TouchViewInput m_input;

private:
    void press(SetListScreen& screen, QPointF point);

    const SetListPlaces& m_places;
};

}  // namespace plexa::touchview
