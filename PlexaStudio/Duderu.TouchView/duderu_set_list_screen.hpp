#pragma once
// duderu_set_list_screen: the DUDERU Set List pages on the keyboard's 800 × 600 screen, drawn and
// driven like the keyboard's touch screen. The class is split by subject: the frame and Play page
// (duderu_set_list_screen.cpp), its own input (duderu_input.cpp; the rest is set_list_control's), dialogs and menus (duderu_dialogs.cpp),
// select lists and text entry (duderu_select_lists.cpp), the Edit page (duderu_edit_page.cpp) and
// the Control Surface page (duderu_control_surface.cpp).
#include "Duderu.TouchView/set_list_control.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextLayout;

namespace plexa::touchview {

class DuderuSetListScreen : public SetListControl {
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

    static QString pageTitle(ScreenPage page);
    static QRectF tabOf(ScreenPage page);
    // The palette name of the comment colour for a brightness.
    static QString commentInk(int brightness);
    std::vector<QRectF> tileRects() const override;
    // The EQ curve's level at t (0…1) and its 61 points in screen pixels.
    static double eqLevel(const TouchViewSetList& list, double t);
    static std::vector<QPointF> eqCurve(const TouchViewSetList& list);
    // The x of the nine band grid lines, halves to even.
    static std::vector<double> eqGridLefts();

    // Restores the painter however a drawing step leaves.
    class Saved {
    public:
        explicit Saved(QPainter& painter) : m_painter(painter) { m_painter.save(); }
        ~Saved() { m_painter.restore(); }
        Saved(const Saved&) = delete;
        Saved& operator=(const Saved&) = delete;

    private:
        QPainter& m_painter;
    };
    // A style's line height: its own, else the font's as laid out.
    static double lineHeightOf(const TextStyle& style, const QTextLayout& layout);

    // Shared drawing routines of the DUDERU pages.
    static void rounded(QPainter& painter, const QBrush* fill, const QBrush* outline, const QRectF& rect);
    static void scrollBar(QPainter& painter, const QBrush* track, const QBrush* thumb, int position, int maxPosition, int visible,
                          int total, double x, double y, double w, double h);
    void sun(QPainter& painter, int level, double cx, double cy) const;


    // ---- dialogs and menus ----
    // The type menu's rows: Program, Combination, Song.
    static constexpr std::array<SlotKind, 3> kTypeOrder = {SlotKind::Program, SlotKind::Combination, SlotKind::Song};
    // The static places of the dialogs and select lists.
    struct DialogLayout {
        static QRectF swatch(int i);
        static const std::array<QRectF, 5>& commentFontButtons();
        static QRectF tab(int i);
        static QRectF item(int i);
        static constexpr std::array<double, 6> kKeyRowTops = {330, 374, 418, 462, 506, 550};
    };
    // n with at least three digits: 5 gives "005".
    static QString number(int n);
    static QString kindName(int kind);
    static QRectF menuRow(int i, double x, double y, double width);

    // ---- select lists and text entry ----
    enum class KeyKind {
        Char = 0, LineFeed = 1, PageUp = 2, PageDown = 3, Up = 4, Down = 5, Left = 6, Right = 7, Home = 8, End = 9,
        Select = 10, Space = 11, Delete = 12, Shift = 13, Lock = 14, Copy = 15, Paste = 16, Clipboard = 17, Clear = 18,
        Cancel = 19, Ok = 20,
    };
    struct KeyCap {
        QRectF r;
        KeyKind kind = KeyKind::Char;
        QString label;
        QChar character;  // null for named keys
        bool operator==(const KeyCap&) const = default;
    };
    // The on-screen keyboard's 67 keys, in drawing order.
    static const std::vector<KeyCap>& keys();
    static QString keyLabel(const SetListScreen& screen, QChar character);
    // What a select list shows, made afresh for every drawing and press.
    struct ListView {
        QString title;
        QStringList tabs;
        QStringList rows;
        int tab = -1;
        int choice = 0;
        bool more = false;
    };
    static ListView listOf(const SetListScreen& screen);
    // The text being entered, laid out as the text entry page shows it.
    static std::unique_ptr<QTextLayout> textEditLayout(const SetListScreen& screen);
    static int textLinesShown();
    QPointF textOrigin() const;
    void moveTextLines(SetListScreen& screen, int lines) override;

    // ---- Control Surface ----
    struct SurfaceLayout {
        static const std::array<QRectF, 6>& layerTabs();
        static constexpr std::array<double, 9> kBandFrequencies = {63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
        static const QStringList& bandLabels();
        static double bandCentre(int band) { return 225.0 + 62.4 * band; }
        // 24 Hz at the plot's left edge, 24 kHz at its right.
        static double plotX(double frequency);
    };
    // The EQ level at a frequency, between the bands on a raised-cosine curve.
    static double bandLevel(const TouchViewSetList& list, double frequency);

    // ---- input, for the other pages' presses ----
    // (hits, grown and editable are the base control's; slot, header and pad presses the shared input's)
    // Focuses `field` for a drag when the list can be edited; otherwise says so and answers false.
    bool focus(SetListScreen& screen, EditField field);
    // Presses of the dialogs, the Edit page and the Control Surface page; true starts a value drag.
    bool dialogPress(SetListScreen& screen, QPointF point) override;
    bool editPress(SetListScreen& screen, QPointF point);
    bool surfacePress(SetListScreen& screen, QPointF point);
    void listPress(SetListScreen& screen, QPointF point);
    void textEditPress(SetListScreen& screen, QPointF point);

protected:
    void draw(QPainter& painter) override;

    // The shared input's hooks (duderu_input.cpp): the page tabs, then the Edit and Control
    // Surface pages, take a press before the Play page; the EQ button shows the Control Surface.
    std::optional<bool> pagePress(SetListScreen& screen, QPointF point) override;
    void buttonPress(SetListScreen& screen, QPointF point) override;
    int textPageLines() const override;

    // The pages and overlays drawn in the other files of the class.
    void drawTextEntryPage(QPainter& painter, const SetListScreen& screen);
    void drawControlSurfacePage(QPainter& painter, const SetListScreen& screen);
    // The Edit page's parameters above the tiles and its buttons below them.
    void drawEditParameters(QPainter& painter, const SetListScreen& screen);
    void drawEditButtons(QPainter& painter, const SetListScreen& screen);
    void drawDialog(QPainter& painter, const SetListScreen& screen, ScreenDialog dialog);
    void drawList(QPainter& painter, const SetListScreen& screen);

    // The dialog kit, shared with the lists and the Control Surface page.
    void dialogFrame(QPainter& painter, const QString& title, const char* titleColour, const QRectF& rect) const;
    void dialogButton(QPainter& painter, const QString& label, bool enabled, const QRectF& rect) const;
    void radio(QPainter& painter, bool on, double cx, double cy) const;
    void inset(QPainter& painter, bool focused, const QRectF& rect) const;
    void focused(QPainter& painter, const QRectF& rect) const;
    void circlePopup(QPainter& painter, const QRectF& rect) const;
    void drawMenu(QPainter& painter, const QStringList& items, const std::function<bool(int)>& enabled,
                  const std::function<std::optional<bool>(int)>& check, const QRectF& rect) const;

    // ---- dialogs and menus (duderu_dialogs.cpp) ----
    void drawPageMenu(QPainter& painter, const SetListScreen& screen);
    void drawTypeMenu(QPainter& painter, const SetListScreen& screen);
    void drawSlotColor(QPainter& painter, const SetListScreen& screen);
    void drawCommentFontDialog(QPainter& painter, const SetListScreen& screen);
    void drawScopePart(QPainter& painter, const SetListScreen& screen, const QString& fieldText, bool commentField, const QRectF& field);
    void drawWriteSetList(QPainter& painter, const SetListScreen& screen);
    void drawInitializeSetList(QPainter& painter, const SetListScreen& screen);
    void pageMenuPress(SetListScreen& screen, QPointF point);
    void typeMenuPress(SetListScreen& screen, QPointF point);
    bool scopePress(SetListScreen& screen, QPointF point);
    bool writePress(SetListScreen& screen, QPointF point);

    // ---- select lists and text entry (duderu_select_lists.cpp) ----
    void moreTab(QPainter& painter, bool up, bool bright, const QRectF& rect) const;

    // ---- Edit page (duderu_edit_page.cpp) ----
    void popupButton(QPainter& painter, const QRectF& rect) const;
    void textButton(QPainter& painter, const QRectF& rect) const;
    void labelButton(QPainter& painter, const QString& label, bool chevron, const QRectF& rect) const;
    void valueBox(QPainter& painter, const QString& text, bool focused, const QRectF& rect) const;
    void editTab(QPainter& painter, const QString& label, bool pointsDown, bool enabled, const QRectF& rect) const;

    // ---- Control Surface page (duderu_control_surface.cpp) ----
    void drawPlot(QPainter& painter, const SetListScreen& screen);
    void drawSliders(QPainter& painter, const SetListScreen& screen);
    void check(QPainter& painter, const QRectF& rect) const;

    // Where the Play page has what its presses hit.
    static const SetListPlaces& places();
    bool tabPress(SetListScreen& screen, QPointF point);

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
};

}  // namespace plexa::touchview
