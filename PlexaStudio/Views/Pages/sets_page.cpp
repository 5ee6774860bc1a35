// SetsPage: two painted lists over the imported-sets flow's rows (see the header). The row
// buttons are drawn by the delegate and answered in its editorEvent, so a library of many sets
// builds no widgets at all.
#include "Views/Pages/sets_page.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Engine/count_words.hpp"
#include "Duderu.UI/Themes/text_styles.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Shell/crash_reporter.hpp"
#include "Views/Common/page_heading.hpp"

#include "Views/Common/row_painting.hpp"
#include "Views/Pages/table_card.hpp"
#include <QAbstractListModel>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include <array>
#include <functional>

namespace plexa::views {

using ui::DesignTokens;
using ui::Theme;

namespace {

// These sizes are unscaled design pixels; the row code puts heights and button widths through
// rowScaled before use, so they follow the UI scale.
constexpr int kSetsCellPaddingX = 12;
constexpr int kSetsLineHeight = 40;
constexpr int kSetsSecondLineHeight = 30;
constexpr int kFilesRowHeight = 30;
// Set, Keyboard, Files, Size (MB), Imported (UTC), Path (the rest), the row's button.
// The last column holds "Edit my set…" and "Remove".
constexpr std::array<int, 7> kSetsColumns{260, 90, 60, 90, 170, 0, 212};
// "Edit my set…" gets what "Remove" and a gap of 6 leave of the last column: at scale 1 a box 212
// wide gives 212 - 86 - 6 = 120.
constexpr int kSetsRemoveWidth = 86;
// The header and the painted cells share these widths, so titles and cells line up. A change here
// must keep the title list in the constructor and the column indexes in SetFilesDelegate in step.
constexpr std::array<int, 4> kFilesColumns{240, 60, 100, 0};

// The tips are turned into QString with fromLatin1, so they must stay plain ASCII. A label that
// holds "…" goes through fromUtf8 instead.
const char* const kCleanupTip = "Find the sounds this set holds twice and what nothing in it plays (nothing is changed)";
const char* const kRemoveTip = "Remove this set from Plexa Studio (its files on disk are kept)";
const char* const kEditTip =
    "Change this set's Set Lists and sounds. Your set's own files stay as they are: you save an edited copy.";
const char* const kLocateTip = "Point at the folder the set is in now; your placed sounds stay connected";
// Both measured and painted: setsRowLayout puts the "Locate the folder…" button right after this
// text, so the two uses must share the words and the caption font.
const char* const kFolderGone = "Its folder is no longer where it was imported from.";

// A table card: the header's titles in the given widths over the list.
QFrame* setsTableCard(const QStringList& titles, const std::vector<int>& widths, QListView* list, QWidget* parent) {
    // The list comes in without a parent and is handed to the card here, which then owns it. The
    // caller still has to place the returned card in a layout.
    TableCard table = makeTableCard(parent, titles, widths);
    list->setParent(table.card);
    // Rows differ in height (a second line, a wrapped note), so the view has to ask for each row's
    // size instead of reusing the first one's.
    list->setUniformItemSizes(false);
    setUpPaintedList(list, QAbstractItemView::SingleSelection);
    // Row heights come from sizeHint and the view keeps the positions it worked out, so a new UI
    // scale needs a fresh layout. With the list as the context object, the connection ends when
    // the list is destroyed.
    QObject::connect(&Theme::instance(), &Theme::uiScaleChanged, list, [list] { list->doItemsLayout(); });
    table.layout->addWidget(list, 1);
    return table.card;
}

// Paints one button into `box`, which has to be the same box the click and tip code test. It
// leaves the font and pen changed, so the caller must wrap it in the painter's save and restore.
void setsButton(QPainter* painter, const QWidget* view, const QRect& box, const QFont& font, const QString& text,
                bool hovered) {
    QPainterPath path;
    // The half-pixel inset centres the 1-pixel outline on whole pixels, which keeps it sharp and
    // inside the box.
    path.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), rowScaled(5), rowScaled(5));
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillPath(path, DesignTokens::brush(view, hovered ? "BrushSurfaceHover" : "SurfaceControl"));
    painter->setPen(QPen(DesignTokens::color(view, "BorderDefault"), 1));
    painter->drawPath(path);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setFont(font);
    painter->setPen(DesignTokens::color(view, "BrushTextPrimary"));
    painter->drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
}

}  // namespace

namespace sets_page_detail {

// Records as the rows of a list: readers get `text` of each, the user role `key`.
template <typename Row, QString Row::*text, QString Row::*key = nullptr>
class SetsRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // Replaces everything through a model reset. That empties the view's selection without a
    // selectionChanged signal, so a caller that wants to keep the choice has to read it first and
    // set it again, as showPackages does.
    void setRows(std::vector<Row> rows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // Bounds are checked: an index outside the list throws std::out_of_range, and a negative one
    // does too, since it turns into a huge size_t. The reference holds until the next setRows.
    const Row& row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }
    // A flat list: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const Row& shown = row(index.row());
        // The delegates paint from row() and need no role at all. The text is given for the view's
        // own use, such as keyboard search, and for screen readers.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return shown.*text;
        // Decided at compile time, so a model without a key has no code that reads through the
        // null member pointer; its user role is just empty.
        if constexpr (key != nullptr)
            if (role == Qt::UserRole) return shown.*key;
        return {};
    }

private:
    // The model's own copy, so the flow may change its list while the view still shows the old
    // rows.
    std::vector<Row> m_rows;
};

}  // namespace sets_page_detail

using sets_page_detail::SetsRowsModel;

// The imported sets as rows, and the chosen set's files.
class ImportedSetsModel : public SetsRowsModel<engine::PackageRow, &engine::PackageRow::name, &engine::PackageRow::id> {
    using SetsRowsModel::SetsRowsModel;
};
// Takes no key, so Qt::UserRole gives an empty value here, unlike in ImportedSetsModel.
class SetFilesModel : public SetsRowsModel<engine::FileRow, &engine::FileRow::filename> {
    using SetsRowsModel::SetsRowsModel;
};

namespace {

// The one geometry of a set's row, used for painting, row height, clicks, tips and buttonRect.
// Boxes are in the coordinates of the area passed in. A part that isn't shown keeps an empty box,
// which contains no point, so it can't be clicked or give a tip.
struct SetsRowLayout {
    std::array<QRect, 7> columns;
    QRect edit;
    QRect remove;
    QRect cleanup;     // "Duplicates & unused…", left of "Remove"; the path gives it room
    QRect secondLine;  // the folder-missing line, empty unless the folder is missing
    QRect locate;      // its button
    QRect note;        // the incomplete note, wrapped, empty unless the set is incomplete
};

constexpr int kSetsNoteMaxWidth = 900;
// Left free above and below the note: setsNoteBox shifts the note down by it once, and
// setsRowHeight adds it twice.
constexpr int kSetsNotePaddingY = 6;

// The incomplete note's box at `top`, wrapped to the row's width (900 at the most).
QRect setsNoteBox(const QRect& area, int top, const engine::PackageRow& row, const QFont& base) {
    // The empty box is what the painter and setsRowHeight test to leave the note out.
    if (!row.isIncomplete()) return {};
    const int left = area.left() + rowScaled(kSetsCellPaddingX);
    // At scale 1 an area 700 wide gives 700 - 24 = 676, and one 1200 wide gives 1176, held to 900.
    const int width = std::min(rowScaled(kSetsNoteMaxWidth), area.width() - 2 * rowScaled(kSetsCellPaddingX));
    // The height of 100000 leaves the width as the one limit on wrapping. The floor of 1 keeps the
    // box valid while the view is still very narrow. The font and wrap flag must match those in
    // paint, or the text won't fit the height measured here.
    const QRect text = QFontMetrics(rowFont({QStringLiteral("caption")}, base))
                           .boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, row.incompleteNote);
    return QRect(left, top + rowScaled(kSetsNotePaddingY), std::max(1, width), text.height());
}

// Works from the right edge inwards: "Remove", "Edit my set…", then the clean-up button, with the
// path column cut to what is left. `base` must be the view's font in each caller, since button
// widths are measured from it.
SetsRowLayout setsRowLayout(const QRect& area, const engine::PackageRow& row, const QFont& base) {
    SetsRowLayout layout;
    // Takes just the area's top, left and width. Its height is ignored, which lets setsRowHeight
    // ask for a layout before the height is known.
    const QRect first(area.left(), area.top(), area.width(), rowScaled(kSetsLineHeight));
    layout.columns = rowColumnBoxes(kSetsColumns, first, kSetsCellPaddingX);
    const int buttonHeight = rowScaled(26);
    const QRect last = layout.columns[6];
    const int removeWidth = rowScaled(kSetsRemoveWidth);
    // QRect::right() is left + width - 1, hence the + 1. For a box from x 1000, 212 wide, right is
    // 1211, "Remove" covers 1126 to 1211 and "Edit my set…" 1000 to 1119, with 6 pixels between
    // them.
    layout.remove = QRect(last.right() - removeWidth + 1, last.center().y() - buttonHeight / 2 + 1, removeWidth, buttonHeight);
    layout.edit = QRect(last.left(), layout.remove.top(), layout.remove.left() - rowScaled(6) - last.left(), buttonHeight);
    // Measured, as the label's width depends on the font; the extra 22 is room for both sides
    // together. The painter must draw this same label in `base`.
    const int cleanupWidth =
        QFontMetrics(base).horizontalAdvance(QString::fromUtf8("Duplicates & unused…")) + rowScaled(22);
    layout.cleanup = QRect(last.left() - rowScaled(6) - cleanupWidth, layout.remove.top(), cleanupWidth, buttonHeight);
    // The path gives up the room the clean-up button takes. The max stops the right edge from
    // passing the left one, so in a narrow window the column shrinks to 1 pixel and doesn't turn
    // inside out.
    layout.columns[5].setRight(std::max(layout.columns[5].left(), layout.cleanup.left() - rowScaled(6)));
    int bottom = first.bottom();
    if (row.folderMissing) {
        layout.secondLine = QRect(area.left() + rowScaled(kSetsCellPaddingX), bottom + 1,
                                  area.width() - 2 * rowScaled(kSetsCellPaddingX), rowScaled(kSetsSecondLineHeight));
        const QFont font = rowFont({}, base, 12);
        // The text is measured in the caption font and the button in the 12-size font, just as
        // paint draws them; otherwise the button would cover the end of the text or stand away
        // from it.
        const int textWidth = QFontMetrics(rowFont({QStringLiteral("caption")}, base)).horizontalAdvance(
                                  QString::fromLatin1(kFolderGone)) +
                              rowScaled(12);
        const int width = QFontMetrics(font).horizontalAdvance(QString::fromUtf8("Locate the folder…")) + rowScaled(22);
        const int height = QFontMetrics(font).height() + rowScaled(6);
        layout.locate = QRect(layout.secondLine.left() + textWidth, layout.secondLine.center().y() - height / 2 + 1,
                              width, height);
        // Moves the note below the second line. `bottom` is the last pixel row in use, so whatever
        // follows starts at bottom + 1.
        bottom = layout.secondLine.bottom();
    }
    layout.note = setsNoteBox(area, bottom + 1, row, base);
    return layout;
}

// The row's height: its first line, the folder-missing line and the wrapped note.
int setsRowHeight(const engine::PackageRow& row, int width, const QFont& base) {
    // The zero height is fine, as the layout reads no height from the area. The width must be the
    // one the row is painted at, because the note wraps to it.
    const SetsRowLayout layout = setsRowLayout(QRect(0, 0, width, 0), row, base);
    // Must add up to what setsRowLayout stacks. At scale 1, a missing folder and a note 32 high
    // give 40 + 30 + 32 + 12 = 114: the note starts at 76, ends at 107, and 6 pixels stay free
    // below it.
    int height = rowScaled(kSetsLineHeight) + (row.folderMissing ? rowScaled(kSetsSecondLineHeight) : 0);
    if (!layout.note.isEmpty()) height += layout.note.height() + 2 * rowScaled(kSetsNotePaddingY);
    return height;
}

// Whether the row's path is drawn cut short (or not at all) in its column.
bool pathIsCut(const SetsRowLayout& layout, const engine::PackageRow& row, const QFont& base) {
    // The 10 is the gap paint leaves at the right of the column, so this agrees with what is
    // drawn. In a column shrunk to 1 pixel the room is -9, and every path counts as cut.
    const int room = layout.columns[5].width() - rowScaled(10);
    return QFontMetrics(rowFont({QStringLiteral("caption")}, base)).horizontalAdvance(row.shownPath()) > room;
}

// Keeps no state of its own about rows: each paint, click and tip works the layout out again from
// the row and the rectangle given, so nothing goes stale when the list or the width changes.
class SetsRowDelegate : public QStyledItemDelegate {
public:
    SetsRowDelegate(std::function<void(const QString&, SetsPage::RowButton)> pressed, QObject* parent)
        : QStyledItemDelegate(parent), m_pressed(std::move(pressed)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cast relies on the view holding an ImportedSetsModel directly. A sorting or
        // filtering proxy put between them would make it wrong, here and in the other methods.
        const auto* model = static_cast<const ImportedSetsModel*>(index.model());
        const engine::PackageRow& row = model->row(index.row());
        const QWidget* view = option.widget;
        // The view's font comes before option.font because the click and tip code measure with it
        // too; a different font would shift the buttons away from where they are drawn.
        const QFont base = view ? view->font() : option.font;
        const QRect area = option.rect;
        painter->save();
        paintRowGround(painter, option, index.row() + 1 < model->rowCount());
        const SetsRowLayout layout = setsRowLayout(area, row, base);
        const QColor primary = DesignTokens::color(view, "BrushTextPrimary");
        const QColor secondary = DesignTokens::color(view, "BrushTextSecondary");
        const int gap = rowScaled(10);
        const QFont mono = rowFont({QStringLiteral("mono")}, base);
        const QFont caption = rowFont({QStringLiteral("caption")}, base);
        paintRowText(painter, layout.columns[0].adjusted(0, 0, -gap, 0), rowFont({}, base, 0, 600), row.name, primary);
        if (!row.keyboard.isEmpty()) {
            const QFont pill = rowFont({QStringLiteral("pill-text")}, base);
            paintRowChip(painter, view, rowChipBox(layout.columns[1], pill, row.keyboard, gap), pill, row.keyboard,
                         primary, true);
        }
        paintRowText(painter, layout.columns[2].adjusted(0, 0, -gap, 0), mono, QString::number(row.files), secondary);
        paintRowText(painter, layout.columns[3].adjusted(0, 0, -gap, 0), mono, row.sizeMb, secondary);
        paintRowText(painter, layout.columns[4].adjusted(0, 0, -gap, 0), mono, row.importedAt, secondary);
        paintRowText(painter, layout.columns[5].adjusted(0, 0, -gap, 0), caption, row.shownPath(), secondary);
        const bool hover = option.state & QStyle::State_MouseOver;
        const auto* list = qobject_cast<const QAbstractItemView*>(view);
        // The style option says that the pointer is over the row but not where, so the cursor is
        // mapped into the viewport, the coordinates option.rect uses. Without a view the point
        // falls outside the buttons.
        const QPoint mouse = list ? list->viewport()->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
        setsButton(painter, view, layout.edit, base, QString::fromUtf8("Edit my set…"), hover && layout.edit.contains(mouse));
        setsButton(painter, view, layout.cleanup, base, QString::fromUtf8("Duplicates & unused…"),
                   hover && layout.cleanup.contains(mouse));
        setsButton(painter, view, layout.remove, base, QStringLiteral("Remove"), hover && layout.remove.contains(mouse));
        if (!layout.secondLine.isEmpty()) {
            paintRowText(painter, layout.secondLine, caption, QString::fromLatin1(kFolderGone),
                         DesignTokens::color(view, "BrushDanger"));
            setsButton(painter, view, layout.locate, rowFont({}, base, 12), QString::fromUtf8("Locate the folder…"),
                       hover && layout.locate.contains(mouse));
        }
        if (!layout.note.isEmpty()) {
            painter->setFont(caption);
            painter->setPen(secondary);
            painter->drawText(layout.note, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.incompleteNote);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const ImportedSetsModel*>(index.model());
        const auto* list = qobject_cast<const QAbstractItemView*>(option.widget);
        // The viewport's width is used because option.rect need not have the row's final width
        // when sizes are asked for, and the height of a wrapped note depends on it. The returned
        // width of 0 asks for no room sideways.
        const int width = list ? list->viewport()->width() : option.rect.width();
        const QFont base = option.widget ? option.widget->font() : option.font;
        return {0, setsRowHeight(model->row(index.row()), width, base)};
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Buttons answer on release; presses, moves and other events go to the base class.
        if (event->type() != QEvent::MouseButtonRelease) return QStyledItemDelegate::editorEvent(event, model, option, index);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const engine::PackageRow& row = static_cast<const ImportedSetsModel*>(model)->row(index.row());
        const QFont base = option.widget ? option.widget->font() : option.font;
        const SetsRowLayout layout = setsRowLayout(option.rect, row, base);
        const QPoint at = mouse->position().toPoint();
        // Locate needs no check for a missing folder: its box is empty unless the folder is
        // missing. A release outside the buttons returns false, so it isn't reported as handled.
        if (layout.edit.contains(at)) m_pressed(row.id, SetsPage::RowButton::Edit);
        else if (layout.remove.contains(at)) m_pressed(row.id, SetsPage::RowButton::Remove);
        else if (layout.cleanup.contains(at)) m_pressed(row.id, SetsPage::RowButton::Cleanup);
        else if (layout.locate.contains(at)) m_pressed(row.id, SetsPage::RowButton::Locate);
        else return false;
        return true;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid()) return QStyledItemDelegate::helpEvent(event, view, option, index);
        const engine::PackageRow& row = static_cast<const ImportedSetsModel*>(index.model())->row(index.row());
        const SetsRowLayout layout = setsRowLayout(option.rect, row, view ? view->font() : option.font);
        QString tip;
        // Buttons are asked before columns, so a button's tip wins wherever boxes meet in a narrow
        // window.
        if (layout.edit.contains(event->pos())) tip = QString::fromLatin1(kEditTip);
        else if (layout.remove.contains(event->pos())) tip = QString::fromLatin1(kRemoveTip);
        else if (layout.cleanup.contains(event->pos())) tip = QString::fromLatin1(kCleanupTip);
        else if (layout.locate.contains(event->pos())) tip = QString::fromLatin1(kLocateTip);
        // The path is cut first when the window is narrow, down to nothing: its own tip and the
        // name's hold it whole.
        else if (layout.columns[5].contains(event->pos())) tip = row.shownPath();
        else if (layout.columns[0].contains(event->pos()))
            tip = pathIsCut(layout, row, view ? view->font() : option.font) ? row.name + QLatin1Char('\n') + row.shownPath()
                                                                           : row.name;
        // Hides a tip left from another part of the same row. Returning true keeps the base class
        // from looking for a tip of its own.
        if (tip.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }

private:
    // Gets the set's id, not its row number, so the receiver doesn't depend on the order of the
    // list.
    std::function<void(const QString&, SetsPage::RowButton)> m_pressed;
};

// Paints the chosen set's files. Rows have one fixed height and no buttons, so it needs no shared
// layout: paint and helpEvent each build the same column boxes, and a change to one must be made
// in the other.
class SetFilesDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const SetFilesModel*>(index.model());
        const engine::FileRow& row = model->row(index.row());
        const QWidget* view = option.widget;
        const QFont base = view ? view->font() : option.font;
        painter->save();
        paintRowGround(painter, option, index.row() + 1 < model->rowCount(), false);
        const auto columns = rowColumnBoxes(kFilesColumns, option.rect, kSetsCellPaddingX);
        const int gap = rowScaled(10);
        const QColor primary = DesignTokens::color(view, "BrushTextPrimary");
        const QColor secondary = DesignTokens::color(view, "BrushTextSecondary");
        const QFont mono = rowFont({QStringLiteral("mono")}, base);
        paintRowText(painter, columns[0].adjusted(0, 0, -gap, 0), base, row.filename, primary);
        if (!row.fileType.isEmpty()) {
            const QFont chip = rowFont({QStringLiteral("mono")}, base, 11);
            paintRowChip(painter, view, rowChipBox(columns[1], chip, row.fileType, gap), chip, row.fileType, secondary,
                         false);
        }
        paintRowText(painter, columns[2].adjusted(0, 0, -gap, 0), mono, engine::CountWords::size(row.sizeBytes), secondary);
        // The import fingerprints the .PCG and .KSC files; samples keep none.
        paintRowText(painter, columns[3], mono, row.sha256.isEmpty() ? QString::fromUtf8("—") : row.sha256, secondary);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, rowScaled(kFilesRowHeight)};
    }

    // A name or fingerprint cut short shows whole as the tip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid()) return QStyledItemDelegate::helpEvent(event, view, option, index);
        const engine::FileRow& row = static_cast<const SetFilesModel*>(index.model())->row(index.row());
        const QFont base = view ? view->font() : option.font;
        const auto columns = rowColumnBoxes(kFilesColumns, option.rect, kSetsCellPaddingX);
        const int gap = rowScaled(10);
        QString tip;
        // The name is painted 10 pixels short of its box and is compared with that smaller width:
        // at scale 1 a box 240 wide shows 230. The fingerprint is painted across its full box and
        // compared with that. A file without one measures 0, so its dash gives no tip.
        if (columns[0].contains(event->pos()) &&
            QFontMetrics(base).horizontalAdvance(row.filename) > columns[0].width() - gap)
            tip = row.filename;
        else if (columns[3].contains(event->pos()) &&
                 QFontMetrics(rowFont({QStringLiteral("mono")}, base)).horizontalAdvance(row.sha256) > columns[3].width())
            tip = row.sha256;
        if (tip.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }
};

}  // namespace

// Builds both lists, wires them to the flow, then fills them once by hand, since the flow may have
// its rows before this page exists. The page keeps a reference to the flow and reads it on each
// change, so the flow has to outlive the page's use of it.
SetsPage::SetsPage(ImportedSetsFlow& flow, QWidget* parent) : QWidget(parent), m_flow(flow) {
    setObjectName(QStringLiteral("SourcesView"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* top = new QGridLayout;
    top->setHorizontalSpacing(16);
    top->addWidget(pageHeader(QStringLiteral("CrumbMainWindow"), QStringLiteral("YOUR SETS"), QStringLiteral("Sets"),
                              QString::fromLatin1(SetsPage::kCaption),
                              this),
                   0, 0);
    auto* import = new QPushButton(QString::fromUtf8("Import a set…"), this);
    import->setObjectName(QStringLiteral("SourcesImportButton"));
    import->setProperty("class", QStringLiteral("accent"));
    connect(import, &QPushButton::clicked, this, &SetsPage::importRequested);
    top->addWidget(import, 0, 1, Qt::AlignRight | Qt::AlignTop);
    top->setColumnStretch(0, 1);
    page->addLayout(top);

    m_setsModel = new ImportedSetsModel(this);
    // Made without a parent; setsTableCard gives it to its card below.
    m_sets = new QListView;
    m_sets->setObjectName(QStringLiteral("PackagesList"));
    m_sets->setAccessibleName(QStringLiteral("Imported sets"));
    m_sets->setModel(m_setsModel);
    // Rows with a wrapped note change height with the width.
    m_sets->setResizeMode(QListView::Adjust);
    // A view doesn't own its delegate, so the list is made its parent to have it deleted with the
    // list.
    m_sets->setItemDelegate(new SetsRowDelegate(
        [this](const QString& id, RowButton button) { onRowButton(id, button); }, m_sets));
    QFrame* setsCard = setsTableCard({QStringLiteral("Set"), QStringLiteral("Keyboard"), QStringLiteral("Files"),
                                      QStringLiteral("Size (MB)"), QStringLiteral("Imported (UTC)"),
                                      QStringLiteral("Path"), QString()},
                                     {kSetsColumns.begin(), kSetsColumns.end()}, m_sets, this);
    // As tall as its rows, 300 at the most; the files take the rest.
    m_sets->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // Keeps room for one plain row, so the list doesn't collapse when there are no sets.
    m_sets->setMinimumHeight(rowScaled(kSetsLineHeight));
    m_sets->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setsCard->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The limit is on the card, so the header's height counts in it; further rows are reached by
    // scrolling.
    setsCard->setMaximumHeight(rowScaled(300));
    page->addSpacing(rowScaled(16));
    page->addWidget(setsCard, 0);
    page->addSpacing(rowScaled(12));

    m_filesModel = new SetFilesModel(this);
    m_files = new QListView;
    m_files->setObjectName(QStringLiteral("FilesList"));
    m_files->setAccessibleName(QStringLiteral("Files of the chosen set"));
    m_files->setModel(m_filesModel);
    m_files->setItemDelegate(new SetFilesDelegate(m_files));
    QFrame* filesCard = setsTableCard({QStringLiteral("File"), QStringLiteral("Type"), QStringLiteral("Size"),
                                       QStringLiteral("SHA-256 fingerprint")},
                                      {kFilesColumns.begin(), kFilesColumns.end()}, m_files, this);
    page->addWidget(filesCard, 1);

    connect(&m_flow, &ImportedSetsFlow::packagesChanged, this, [this] { showPackages(); });
    connect(&m_flow, &ImportedSetsFlow::filesChanged, this, [this] { m_filesModel->setRows(m_flow.files()); });
    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would hang on the old one.
    connect(m_sets->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList chosen = m_sets->selectionModel()->selectedRows();
        // Nothing is cleared here when the choice goes away; showPackages sees to that once it
        // knows no set is chosen.
        if (chosen.isEmpty()) return;
        shell::detach(QStringLiteral("OnPackageSelected"),
                    m_flow.showFilesAsync(m_setsModel->row(chosen.first().row()).id));
    });
    // Before showPackages, which may go on to choose a set or clear the files; its outcome then
    // has the last word.
    m_filesModel->setRows(m_flow.files());
    showPackages();
}

// Lists the sets again while keeping a choice by id, as row numbers may shift. The old choice and
// the old ids must both be read before setRows, which wipes them.
void SetsPage::showPackages() {
    QString chosen;
    if (const QModelIndexList rows = m_sets->selectionModel()->selectedRows(); !rows.isEmpty())
        chosen = m_setsModel->row(rows.first().row()).id;
    QSet<QString> before;
    for (int row = 0; row < m_setsModel->rowCount(); ++row) before.insert(m_setsModel->row(row).id);
    const std::vector<engine::PackageRow>& rows = m_flow.packages();
    // A set that came in since the last listing (an import, an edited copy) is chosen, so that
    // the files below are its own; otherwise the chosen set stays chosen.
    if (m_listed)
        for (const engine::PackageRow& row : rows)
            if (!before.contains(row.id)) {
                // The first new id in the flow's order wins: with A and B before and A, C, B, D
                // now, C is chosen. The constructor's call is the first listing and chooses
                // nothing, but it does count as one: if it found no sets, the first set of the
                // next listing is new and gets chosen.
                chosen = row.id;
                break;
            }
    m_listed = true;
    m_setsModel->setRows(rows);
    for (int row = 0; row < m_setsModel->rowCount(); ++row)
        if (!chosen.isEmpty() && m_setsModel->row(row).id == chosen) {
            // The reset left no selection, so this raises selectionChanged even for the set chosen
            // before, and its files are asked for again.
            m_sets->setCurrentIndex(m_setsModel->index(row));
            return;
        }
    // No set is chosen: no files are shown for one.
    if (!m_flow.files().empty()) m_flow.showFiles({});
}

// Where a row's button is drawn, in the viewport's coordinates. A row outside the list gives an
// empty box, and so does Locate while the folder is in place.
QRect SetsPage::buttonRect(int row, RowButton button) const {
    if (row < 0 || row >= m_setsModel->rowCount()) return {};
    const QRect area = m_sets->visualRect(m_setsModel->index(row));
    const SetsRowLayout layout = setsRowLayout(area, m_setsModel->row(row), m_sets->font());
    if (button == RowButton::Edit) return layout.edit;
    if (button == RowButton::Cleanup) return layout.cleanup;
    return button == RowButton::Remove ? layout.remove : layout.locate;
}

// Edit and Cleanup are passed on as signals for the page's owner to act on, while Remove and
// Locate run in the flow as detached tasks. This returns before those finish; the list is rebuilt
// when the flow reports packagesChanged.
void SetsPage::onRowButton(const QString& packageId, RowButton button) {
    if (button == RowButton::Edit) return Q_EMIT editMySetRequested(packageId);
    if (button == RowButton::Cleanup) return Q_EMIT cleanupRequested(packageId);
    if (button == RowButton::Remove) shell::detach(QStringLiteral("OnRemoveDonor"), m_flow.removeAsync(packageId));
    else shell::detach(QStringLiteral("OnLocateDonor"), m_flow.locateAsync(packageId));
}

}  // namespace plexa::views
