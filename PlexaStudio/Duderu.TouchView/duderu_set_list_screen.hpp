#pragma once
// duderu_set_list_screen: the DUDERU Set List pages on the keyboard's 800 × 600 screen. This file
// draws the frame every page shares and the Play page; the other pages, the dialogs and the input
// handlers plug into the protected hooks below.
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

namespace plexa::touchview {

class DuderuSetListScreen : public TouchViewScreen {
    Q_OBJECT
public:
    static constexpr double kWidth = 800;
    static constexpr double kHeight = 600;
    static constexpr double kWidthInches = 6.4;

    // Fixed places on the screen, shared by the drawing and the hit tests.
    static constexpr QRectF kPageMenuButton{708, 3, 90, 20};
    static constexpr QRectF kSetListButton{13, 35, 24, 15};
    static constexpr QRectF kHeadingBar{13, 59, 774, 29};
    static constexpr QRectF kPreviousButton{13, 487, 144, 53};
    static constexpr QRectF kNextButton{642, 487, 145, 53};
    static constexpr QRectF kEqButton{285, 487, 230, 53};
    static constexpr QRectF kEqGraphArea{360, 491, 148, 45};
    static constexpr QRectF kPlayPageTab{6, 552, 75, 46};
    static constexpr QRectF kEditPageTab{85, 552, 76, 46};
    static constexpr QRectF kSurfacePageTab{717, 552, 76, 46};
    static constexpr QRectF kPadArea{8, 90, 785, 455};
    static constexpr QRectF kPadTitleRect{176, 92, 448, 32};
    static constexpr QRectF kPadCloseButton{690, 94, 34, 27};
    static constexpr QRectF kPadTextArea{13, 125, 774, 376};
    static constexpr QRectF kPadPrevious{40, 503, 50, 41};
    static constexpr QRectF kPadNext{710, 503, 50, 41};
    static constexpr QRectF kPadBarRect{145, 506, 510, 34};
    static constexpr QRectF kPadEditButton{245, 510, 97, 26};

    explicit DuderuSetListScreen(QWidget* parent = nullptr);

    // The page state shown, or null when none is set (or it is not a Set List page state).
    SetListScreen* setListScreen() const;
    // Largest comment scroll position found by the last drawing of the comment or the pad.
    int commentMaxScroll() const { return m_commentMaxScroll; }

    static QString pageTitle(ScreenPage page);
    static QRectF tabOf(ScreenPage page);
    // The palette name of the comment colour for a brightness.
    static QString commentInk(int brightness);
    // The tiles of the shown slots, in order (empty without a page state).
    std::vector<QRectF> tileRects() const;
    // The EQ curve's level at t (0…1) and its 61 points in screen pixels.
    static double eqLevel(const TouchViewSetList& list, double t);
    static std::vector<QPointF> eqCurve(const TouchViewSetList& list);
    // The x of the nine band grid lines, halves to even.
    static std::vector<double> eqGridLefts();

    // Shared drawing routines of the DUDERU pages.
    static void rounded(QPainter& painter, const QBrush* fill, const QBrush* outline, const QRectF& rect);
    static void scrollBar(QPainter& painter, const QBrush* track, const QBrush* thumb, int position, int maxPosition, int visible,
                          int total, double x, double y, double w, double h);
    void sun(QPainter& painter, int level, double cx, double cy) const;

protected:
    void draw(QPainter& painter) override;

    // Hooks of the pages and overlays drawn elsewhere; each draws nothing here.
    virtual void drawTextEntryPage(QPainter& painter, const SetListScreen& screen);
    virtual void drawControlSurfacePage(QPainter& painter, const SetListScreen& screen);
    // The Edit page's parameters above the tiles and its buttons below them.
    virtual void drawEditParameters(QPainter& painter, const SetListScreen& screen);
    virtual void drawEditButtons(QPainter& painter, const SetListScreen& screen);
    virtual void drawDialog(QPainter& painter, const SetListScreen& screen, ScreenDialog dialog);

    // Parts of the pages, shared with the Edit page.
    void drawFrame(QPainter& painter, const SetListScreen& screen);
    void drawPageTabs(QPainter& painter, const SetListScreen& screen);
    void drawSetListRow(QPainter& painter, const SetListScreen& screen);
    void drawHeading(QPainter& painter, const SetListScreen& screen);
    void drawComment(QPainter& painter, const SetListScreen& screen);
    void drawTiles(QPainter& painter, const SetListScreen& screen);
    void drawSelectionFrame(QPainter& painter, const QRectF& tile, const QBrush* accent, const QBrush& slotColour);
    void drawTransposeMark(QPainter& painter, double x, double y, int transpose);
    void drawBottomButtons(QPainter& painter, const SetListScreen& screen);
    void drawEqBox(QPainter& painter, const SetListScreen& screen);
    void drawCommentPad(QPainter& painter, const SetListScreen& screen);

    // A palette colour for drawing, or null (logged once) so the element is skipped.
    const QBrush* ink(const char* name) const;
    void fill(QPainter& painter, const char* name, const QRectF& rect) const;
    static void fillRounded(QPainter& painter, const QBrush* brush, const QRectF& rect, double radius);
    void text(QPainter& painter, const QString& text, const TextStyle& style, const char* colour, double x, double y) const;
    void centred(QPainter& painter, const QString& text, const TextStyle& style, const char* colour, const QRectF& rect) const;

    // Input state, kept for the pointer, wheel and key handlers.
    int m_commentMaxScroll = 0;
    int m_textTopLine = 0;
    bool m_commentPress = false;
    QPointF m_commentPressStart;
    bool m_padOpenedByDrag = false;
    bool m_valueDrag = false;
    QPointF m_valueDragStart;

private:
    const TouchViewPalette* m_palette;
};

}  // namespace plexa::touchview
