#pragma once
// nautilus_set_list_screen: the NAUTILUS Set List pages on the keyboard's 800 × 480 screen, drawn
// and driven like its touch screen. The class is split by subject: the frame, Home page and
// Comment Pad (nautilus_set_list_screen.cpp), its own input (nautilus_input.cpp; the rest is set_list_control's), the Edit page
// (nautilus_edit_page.cpp), dialogs and menus (nautilus_dialogs.cpp), the Set List and sound
// select pages (nautilus_select_pages.cpp), the graphic EQ (nautilus_graphic_eq.cpp), and text
// entry with the clip list (nautilus_text_entry.cpp).
#include "Duderu.TouchView/nautilus_layout.hpp"
#include "Duderu.TouchView/nautilus_text.hpp"
#include "Duderu.TouchView/set_list_control.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"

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

class NautilusSetListScreen : public SetListControl {
    Q_OBJECT
public:
    static constexpr double kWidth = 800;
    static constexpr double kHeight = 480;
    static constexpr double kWidthInches = 6.003;

    // Fixed places of the Home page, shared by the drawing and the hit tests.
    static constexpr QRectF kPageMenuButton{707, 2, 93, 18};
    static constexpr QRectF kSetListButton{13, 27, 24, 21};
    static constexpr QRectF kSetListField{38, 27, 306, 21};
    static constexpr QRectF kHeadingBar{13, 52, 774, 24};
    static constexpr QRectF kPreviousButton{10, 424, 108, 46};
    static constexpr QRectF kNextButton{682, 424, 108, 46};
    static constexpr QRectF kPreviousArrow{20, 432, 18, 29};
    static constexpr QRectF kNextArrow{762, 432, 18, 29};
    static constexpr QRectF kPlayTab{152, 426, 71, 44};
    static constexpr QRectF kMixerTab{232, 426, 52, 44};
    static constexpr QRectF kArpDrumTab{512, 426, 72, 44};
    static constexpr QRectF kToneAdjTab{588, 426, 64, 44};
    static constexpr QRectF kEqButton{305, 425, 198, 44};
    static constexpr QRectF kPadCloseButton{690, 80, 34, 26};
    static constexpr QRectF kPadTextArea{13, 108, 774, 329};
    static constexpr QRectF kPadPrevious{40, 437, 50, 34};
    static constexpr QRectF kPadNext{694, 437, 50, 34};
    static constexpr QRectF kPadEditButton{245, 445, 97, 20};

    explicit NautilusSetListScreen(QWidget* parent = nullptr);

    std::vector<QRectF> tileRects() const override;

    // ---- frame and Home page (nautilus_set_list_screen.cpp) ----
    static QString typeName(int kind);
    static QString soundText(const TouchViewSlot& slot);
    // The palette name of the comment colour for the screen's brightness.
    static const char* commentInk(const SetListScreen& screen);
    // The EQ level at a band position, a cosine blend of the neighbouring bands (half decibels).
    static double level(const TouchViewSetList& list, double position);

    // ---- input (nautilus_input.cpp) ----
    // (hits, grown and editable are the base control's; slot, header and pad presses the shared input's)
    // Focuses `field` (band 0); answers whether a drag may start, saying so when the list is read-only.
    bool focus(SetListScreen& screen, EditField field);

    // ---- Edit page (nautilus_edit_page.cpp) ----
    // True when the press focused a value, so a drag follows.
    bool editPress(SetListScreen& screen, QPointF point);

    // ---- dialogs and menus (nautilus_dialogs.cpp) ----
    struct MenuItem {
        QString text;
        bool enabled = true;
        bool operator==(const MenuItem&) const = default;
    };
    // A rectangle of that size in the middle of the screen, halves to even.
    static QRectF centred(double width, double height);
    static QRectF at(QPointF origin, double dx, double dy, double w, double h);
    static std::vector<MenuItem> menuItems(const SetListScreen& screen);
    static QRectF menuArea(int count);
    // The row under the point, or −1.
    static int menuHit(int count, const QRectF& rect, QPointF point);
    static QRectF swatch(int i);
    static QRectF fontChoice(int i);
    // True when a value drag is to start.
    bool dialogPress(SetListScreen& screen, QPointF point) override;

    // ---- Set List and sound select pages (nautilus_select_pages.cpp) ----
    static QString selectTitle(int kind);
    static bool isGm(const TouchViewBank& bank);
    static std::vector<int> groupBanks(const std::vector<TouchViewBank>& banks, bool gm);
    static QString placeOf(const TouchViewBank& bank, int kind, int number);
    void setListSelectPress(SetListScreen& screen, QPointF point);
    void soundSelectPress(SetListScreen& screen, QPointF point);
    // One page of the open select list up (−1) or down (+1).
    void stepList(SetListScreen& screen, int step) override;

    // ---- graphic EQ (nautilus_graphic_eq.cpp) ----
    static QRectF eqValue(int band);
    static QRectF eqSlider(int band);
    bool graphicEqPress(SetListScreen& screen, QPointF point);

    // ---- text entry and clip list (nautilus_text_entry.cpp) ----
    // The character of a key, or none where the row is shorter.
    static std::optional<QChar> keyChar(const SetListScreen& screen, int row, int column);
    static std::unique_ptr<QTextLayout> textLayoutOf(const SetListScreen& screen);
    void moveTextLines(SetListScreen& screen, int lines) override;
    void textEditPress(SetListScreen& screen, QPointF point);
    void clipboardPress(SetListScreen& screen, QPointF point);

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

protected:
    void screenSet(QObject* screen) override;
    void draw(QPainter& painter) override;

    // The shared input's hooks (nautilus_input.cpp): the Edit page takes a press before the Home
    // page; the EQ button opens the graphic EQ, the sound's own tabs are the keyboard's.
    std::optional<bool> pagePress(SetListScreen& screen, QPointF point) override;
    void buttonPress(SetListScreen& screen, QPointF point) override;
    int textPageLines() const override;

    // ---- drawing helpers (nautilus_set_list_screen.cpp) ----
    // (ink, fill, fillRounded, text and centredText are the base control's, with this screen's palette)
    void scrollBar(QPainter& painter, int position, int maxPosition, int visible, int total, const QRectF& rect) const;
    void sun(QPainter& painter, int level, double cx, double cy) const;
    // The EQ curve in small, in `rect`, about the middle line, at vertical scale k.
    void eqGraph(QPainter& painter, const TouchViewSetList& list, const QRectF& rect, double middle, double k) const;
    void drawPreviousNext(QPainter& painter, const QString& previousLabel, const QString& nextLabel) const;

    // ---- the pages ----
    void drawTitleBar(QPainter& painter, const SetListScreen& screen);
    void drawSetListRow(QPainter& painter, const SetListScreen& screen);
    void drawHeading(QPainter& painter, const SetListScreen& screen);
    void drawComment(QPainter& painter, const SetListScreen& screen);
    void drawTiles(QPainter& painter, const SetListScreen& screen);
    void drawBottomBar(QPainter& painter, const SetListScreen& screen);
    void drawCommentPad(QPainter& painter, const SetListScreen& screen);
    // Edit page (nautilus_edit_page.cpp).
    void drawEditParameters(QPainter& painter, const SetListScreen& screen);
    void drawEditBar(QPainter& painter, const SetListScreen& screen);
    void field(QPainter& painter, const QString& text, const TextStyle& style, bool focused, const QRectF& rect, double inset) const;
    void rightLabel(QPainter& painter, const QString& text, double x, double y) const;
    void outlinedButton(QPainter& painter, const QString& label, const QRectF& rect) const;
    void pentagon(QPainter& painter, bool pointsDown, const QString& label, bool enabled, const QRectF& rect) const;
    // Dialogs (nautilus_dialogs.cpp): the popup of the open dialog over the page, and its kit.
    void drawPopup(QPainter& painter, const SetListScreen& screen);
    QRectF dialogFrame(QPainter& painter, const std::optional<QString>& title, const QRectF& rect) const;
    void button(QPainter& painter, const QString& label, bool highlighted, bool enabled, const QRectF& rect) const;
    void radio(QPainter& painter, bool on, double cx, double cy) const;
    void drawMenu(QPainter& painter, const std::vector<MenuItem>& items, const QRectF& rect) const;
    // Select pages (nautilus_select_pages.cpp).
    void drawSetListSelect(QPainter& painter, const SetListScreen& screen);
    void drawSoundSelect(QPainter& painter, const SetListScreen& screen);
    // Graphic EQ (nautilus_graphic_eq.cpp).
    void drawGraphicEq(QPainter& painter, const SetListScreen& screen);
    // Text entry (nautilus_text_entry.cpp).
    void drawTextEdit(QPainter& painter, const SetListScreen& screen);

    // Each file's own members go below, in its section.
    // ---- nautilus_set_list_screen.cpp ----
    // ---- nautilus_input.cpp ----
    // Where the Home page has what its presses hit.
    static const SetListPlaces& places();
    // ---- nautilus_edit_page.cpp ----
    // ---- nautilus_dialogs.cpp ----
    void drawSlotColor(QPainter& painter, const SetListScreen& screen);
    void drawCommentFont(QPainter& painter, const SetListScreen& screen);
    // The This Slot and Slots rows of the colour and font dialogs; `preview` draws after This Slot.
    void drawScope(QPainter& painter, const SetListScreen& screen, QPointF origin, const std::function<void()>& preview, double row);
    void drawWrite(QPainter& painter, const SetListScreen& screen);
    void drawInitialize(QPainter& painter, const SetListScreen& screen);
    void pageMenuPress(SetListScreen& screen, QPointF point);
    // True when a range field took the press, so a drag follows.
    bool scopePress(SetListScreen& screen, QPointF origin, const QRectF& cancel, const QRectF& ok, QPointF point);
    bool writePress(SetListScreen& screen, QPointF point);
    // ---- nautilus_select_pages.cpp ----
    // The texts of a Set List row, a bank view row (no bank: empty) and a category row.
    static QString setListRowText(const SetListScreen& screen, int number);
    static QString bankRowText(const TouchViewBank* bank, int kind, int number);
    static QString categoryRowText(const TouchViewSound& sound);
    void drawSelectFrame(QPainter& painter) const;
    void drawBankList(QPainter& painter, const SetListScreen& screen);
    void drawCategoryList(QPainter& painter, const SetListScreen& screen);
    // `rows` rows a page of `count` entries, labelled and marked by entry.
    void drawSoundRows(QPainter& painter, const SetListScreen& screen, int rows, int count, const std::function<QString(int)>& label,
                       const std::function<bool(int)>& selected, const QRectF& rect) const;
    void drawHScroll(QPainter& painter, int page, int pages, const QRectF& rect, double fraction) const;
    void drawVScroll(QPainter& painter, int page, int pages, const QRectF& rect, double fraction) const;
    void findButton(QPainter& painter, const QRectF& rect) const;
    void drawSelectTab(QPainter& painter, const QString& label, bool lit, const QRectF& rect) const;
    // ---- nautilus_graphic_eq.cpp ----
    // Where a frequency label starts: centred on its frequency, but never ending beyond x 782.
    static double frequencyLabelLeft(const QString& label, double hertz);
    void drawEqGrid(QPainter& painter, const SetListScreen& screen) const;
    void drawEqKnob(QPainter& painter, int trim) const;
    void drawEqBand(QPainter& painter, const SetListScreen& screen, int band) const;
    // ---- nautilus_text_entry.cpp ----
    // The clip list box for `count` clips (centred), and clip i's row and removal tick in `box`.
    static QRectF clipboardBox(int count);
    static QRectF clipRow(const QRectF& box, int i);
    static QRectF clipTick(const QRectF& box, int i);
    void drawEntryText(QPainter& painter, const SetListScreen& screen);
    void drawEntryKeys(QPainter& painter, const SetListScreen& screen);
    void drawEntryBottomKeys(QPainter& painter, const SetListScreen& screen);
    void drawClipboard(QPainter& painter, const SetListScreen& screen);
};

}  // namespace plexa::touchview
