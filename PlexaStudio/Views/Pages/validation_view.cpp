// ValidationView: the findings are rows of a list model painted by one delegate in the header's
// columns, wrapping their texts, so a long answer costs one view rather than widgets per row. A
// row's "Keep drums in place…" is painted too and answers a click on its box.
#include "Views/Pages/validation_view.hpp"
#include "Engine/count_words.hpp"

#include "Shell/Controls/info_bar.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/visibility_follower.hpp"
#include "Shell/window_placement.hpp"
#include "Engine/reply_reading.hpp"
#include "Views/Common/customer_notices.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/Common/keep_drums.hpp"
#include "Views/Common/row_painting.hpp"
#include "Views/Pages/table_card.hpp"

#include <QAbstractListModel>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace plexa::views {

using engine::Json;
using engine::ValidationRow;
namespace reply = engine::reply;

namespace {

// Shows what a validation run found as painted rows and turns a click on a row's button into a
// dialog. Each run is one coroutine that asks the engine, turns the JSON answer into rows for the
// model and fills the summary bar; the run button, a project change and showing the page can start
// it. Painting, row heights and hit testing share one layout function and must give it the same
// fonts and width. Flags for having run, being stale, running and having judged a folder decide on
// reruns. After a wait the coroutines check a guarded pointer before they touch the page.
const QString kValidationNeverRun = QStringLiteral("Run validation to check this set before you export it.");
const QString kValidationNoFindings = QStringLiteral("No findings — nothing to report.");

constexpr int kValidationPaddingX = 12;  // as the header band's, so cells sit under their titles
constexpr int kValidationRowMargin = 5;

QLabel* validationLabel(const QString& text, const QString& styleClass, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (!styleClass.isEmpty()) label->setProperty("class", styleClass);
    return label;
}

// Where each part of a row lies, for painting and for finding its button.
struct ValidationRowBoxes {
    QRect stripe;
    QRect badge;
    QRect glyph;
    QRect label;
    QRect check;
    QRect target;
    QRect message;
    // Stays a null rectangle when the row has no detail, as `button` does when it has no action. A
    // null rectangle contains no point, so a click cannot hit a button that was not laid out.
    QRect detail;
    QRect button;
    // Counts the margins above and below the content, so it can serve as the row's size hint as it
    // is.
    int height = 0;
};

// The fonts of a row, derived from one base font. Measuring and drawing must start from the same
// base, or the wrapped texts would no longer fit the boxes measured for them.
struct ValidationFonts {
    QFont badge;
    QFont badgeLabel;
    QFont check;
    QFont caption;
    QFont body;
    explicit ValidationFonts(const QFont& base)
        : badge(rowFont({}, base, 10.5)),
          badgeLabel(rowFont({}, base, 10.5, 600)),
          check(rowFont({}, base, 0, 600)),
          caption(rowFont({QStringLiteral("caption")}, base)),
          body(base) {}
};

// Gives 0 for an empty text or a column without width, so a missing text takes no room. The height
// of 1 << 20 is only a bound large enough not to limit the wrapped text.
int validationWrappedHeight(const QFont& font, int width, const QString& text) {
    if (text.isEmpty() || width <= 0) return 0;
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), rowWrapFlag(font, width, text), text).height();
}

// The target column's text as painted: a line per entry, so its height and its picture agree.
QString validationTargetText(const QFont& font, int width, const QString& text) {
    return ValidationView::targetLines(font, width, text).join(QLatin1Char('\n'));
}

// Reads only the left, top and width of `line`, never its height. So the size hint can pass a line
// of height 0 and take the height from the result, while painting and hit testing pass the row's
// real rectangle and get boxes in its coordinates.
ValidationRowBoxes validationBoxes(const ValidationRow& row, const QRect& line, const ValidationFonts& fonts) {
    ValidationRowBoxes boxes;
    const int spacing = rowScaled(ValidationView::kColumnSpacing);
    const int top = line.top() + rowScaled(kValidationRowMargin);
    int x = line.left() + rowScaled(kValidationPaddingX);
    int widths[5];
    int fixed = 0;
    // The assignment inside the sum fills `widths` and totals the four fixed columns in one pass.
    for (int column = 0; column < 4; ++column) fixed += widths[column] = rowScaled(ValidationView::kColumnWidths[column]);
    // The details column takes what is left. At a scale of 1, with a list 800 wide, fixed columns
    // of 400 in total and a spacing of 10, that is 800 - 24 - 400 - 40 = 336. Below 40 it stops
    // shrinking, so in a very narrow list it runs past the right edge.
    widths[4] = std::max(40, line.width() - 2 * rowScaled(kValidationPaddingX) - fixed - 4 * spacing);
    int columnX[5];
    for (int column = 0; column < 5; ++column) {
        columnX[column] = x;
        x += widths[column] + spacing;
    }

    const QFontMetrics badgeMetrics(fonts.badge);
    const QFontMetrics labelMetrics(fonts.badgeLabel);
    // The spare pixel here and the two for the label give slack, as a bounding rectangle covers
    // the ink and can be narrower than the text's advance.
    const int glyphWidth = badgeMetrics.boundingRect(row.glyph()).width() + 1;
    const int labelWidth = labelMetrics.boundingRect(row.levelLabel()).width() + 2;
    const int badgeHeight = std::max(badgeMetrics.height(), labelMetrics.height()) + 2 * rowScaled(2);
    // Padding, glyph, gap, label and padding, capped at the column's width. At a scale of 1 a
    // glyph of 10 and a label of 40 give 7 + 10 + 5 + 40 + 7 = 69.
    const int badgeWidth = std::min(widths[1], rowScaled(7) + glyphWidth + rowScaled(5) + labelWidth + rowScaled(7));
    boxes.badge = QRect(columnX[1], top, badgeWidth, badgeHeight);
    boxes.glyph = QRect(columnX[1] + rowScaled(7), top, glyphWidth, badgeHeight);
    // QRect::right() is left + width - 1, hence the + 1. In the example above, with the badge at x
    // 0, its right is 68 and the glyph's is 16, so the label starts at 22 and is 68 - 7 - 16 - 5 =
    // 40 wide, as measured. When the badge is capped, the label's box is what shrinks, down to 0.
    boxes.label = QRect(boxes.glyph.right() + 1 + rowScaled(5), top,
                        std::max(0, boxes.badge.right() - rowScaled(7) - boxes.glyph.right() - rowScaled(5)), badgeHeight);

    boxes.check = QRect(columnX[2], top, widths[2], validationWrappedHeight(fonts.check, widths[2], row.check));
    const QString target = validationTargetText(fonts.caption, widths[3], row.target);
    // Measured with no wrap flag, because the text already carries its line breaks; a second
    // wrapping here could disagree with the lines that are painted.
    boxes.target = QRect(columnX[3], top, widths[3],
                         target.isEmpty() ? 0 : QFontMetrics(fonts.caption).boundingRect(QRect(0, 0, widths[3], 1 << 20), 0, target).height());
    int y = top;
    boxes.message = QRect(columnX[4], y, widths[4], validationWrappedHeight(fonts.body, widths[4], row.message));
    y += boxes.message.height();
    if (row.hasDetail()) {
        boxes.detail = QRect(columnX[4], y, widths[4], validationWrappedHeight(fonts.caption, widths[4], row.detail));
        y += boxes.detail.height();
    }
    if (row.hasAction()) {
        const QFontMetrics metrics(fonts.body);
        y += rowScaled(6);
        boxes.button = QRect(columnX[4], y, metrics.horizontalAdvance(row.actionLabel()) + 2 * rowScaled(12),
                             metrics.height() + 2 * rowScaled(5));
        y += boxes.button.height();
    }
    // The tallest column sets the row's height. `y` is the first free pixel below the details, and
    // bottom() + 1 is the same measure for the other boxes, since QRect::bottom() is the last
    // pixel inside.
    const int bottom = std::max({y, boxes.badge.bottom() + 1, boxes.check.bottom() + 1, boxes.target.bottom() + 1});
    boxes.height = bottom - line.top() + rowScaled(kValidationRowMargin);
    // The stripe keeps one pixel inside the content at both ends. With the line at 0, a margin of
    // 5 and a bottom of 50, the row is 55 high and the stripe starts at 6 with a height of 55 - 10
    // - 2 = 43, so it ends at pixel 48 while the content ends at 49.
    boxes.stripe = QRect(columnX[0], line.top() + rowScaled(kValidationRowMargin) + 1, widths[0],
                         std::max(1, boxes.height - 2 * rowScaled(kValidationRowMargin) - 2));
    return boxes;
}

// Leaves the render hints to the caller, who has to switch antialiasing on first for smooth
// corners.
void validationFill(QPainter* painter, const QRect& box, double radius, const QColor& colour) {
    QPainterPath path;
    path.addRoundedRect(QRectF(box), radius, radius);
    painter->fillPath(path, colour);
}

// Keeps no geometry between calls: each one lays the row out again, so a resize or a scale change
// leaves nothing stale here. The index's model is cast to ValidationRowModel without a check, so
// the delegate fits only a view that holds that model directly; a proxy model in between would
// break the casts.
class ValidationRowDelegate : public QStyledItemDelegate {
public:
    ValidationRowDelegate(std::function<void(int)> act, QObject* parent)
        : QStyledItemDelegate(parent), m_act(std::move(act)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    // Called with the row's number, not the row itself; the receiver looks the row up in the
    // model.
    std::function<void(int)> m_act;
};

}  // namespace

// The rows as the list shows them; the delegate reads the row itself through `row()`.
class ValidationRowModel : public RowListModel<ValidationRow> {
public:
    using RowListModel::RowListModel;

    QVariant data(const QModelIndex& index, int role) const override {
        // An index can be older than the rows, so its number is checked against the present count
        // before it is used on the vector.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const ValidationRow& row = m_rows[static_cast<size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            QStringList parts{row.levelLabel(), row.check, row.target, row.message, row.detail};
            // Drops the parts that are empty, so no separator stands beside a gap: a row with
            // neither target nor detail reads as level, check and message with two separators.
            parts.removeAll(QString());
            return parts.join(QStringLiteral(" · "));
        }
        return {};
    }
};

namespace {

// The rows wrap to the list's width, and a list flowing top to bottom lays its rows out again
// only when its height changes: a change of width (its scroll bar coming or going) does too.
class ValidationRelayoutOnWidth : public QObject {
public:
    // The list is the parent and so deletes this object, which is why the caller keeps no pointer
    // to it. The filter sits on the viewport because a scroll bar that comes or goes changes the
    // viewport's width while the list keeps its own.
    explicit ValidationRelayoutOnWidth(QListView* list) : QObject(list), m_list(list) {
        list->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const auto* resized = static_cast<const QResizeEvent*>(event);
            if (resized->size().width() != resized->oldSize().width()) m_list->doItemsLayout();
        }
        // False lets the viewport handle the event as usual; true would swallow the resize.
        return false;
    }

private:
    QListView* m_list;
};

// Paints from back to front: the ground, the stripe and badge, the texts, then the button. The
// painter is shared with the other rows, so save and restore keep this row's pen, font and hints
// from reaching the next one.
void ValidationRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const auto* model = static_cast<const ValidationRowModel*>(index.model());
    const ValidationRow& row = model->row(index.row());
    const QWidget* view = option.widget;
    // The view's own font comes first, as in the size hint and the hit test. With another font
    // here the texts could outgrow the height the row was given.
    const ValidationFonts fonts(view ? view->font() : option.font);
    const ValidationRowBoxes boxes = validationBoxes(row, option.rect, fonts);
    painter->save();
    paintRowGround(painter, option, index.row() + 1 < model->rowCount(), false);
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QColor badge = row.badgeBrush();
    validationFill(painter, boxes.stripe, rowScaled(2), badge);
    validationFill(painter, boxes.badge, rowScaled(5), badge);
    painter->setRenderHint(QPainter::Antialiasing, false);
    // The badge is measured to hold its words: they are drawn whole, never cut.
    painter->setPen(Qt::white);
    painter->setFont(fonts.badge);
    painter->drawText(boxes.glyph, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.glyph());
    painter->setFont(fonts.badgeLabel);
    painter->drawText(boxes.label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.levelLabel());

    const QColor primary = ui::DesignTokens::color(view, "BrushTextPrimary");
    const QColor secondary = ui::DesignTokens::color(view, ui::TextStyles::foregroundFor({QStringLiteral("caption")}));
    // Takes its wrap flag from the same call, font and width as validationWrappedHeight, so the
    // lines break where they were measured to break.
    const auto wrapped = [painter](const QRect& box, const QFont& font, const QColor& colour, const QString& text) {
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignTop | rowWrapFlag(font, box.width(), text), text);
    };
    wrapped(boxes.check, fonts.check, primary, row.check);
    painter->setFont(fonts.caption);
    painter->setPen(secondary);
    // Drawn without a wrap flag, as it was measured: the line breaks are already in the text, made
    // for this same width.
    painter->drawText(boxes.target, Qt::AlignLeft | Qt::AlignTop,
                      validationTargetText(fonts.caption, boxes.target.width(), row.target));
    wrapped(boxes.message, fonts.body, primary, row.message);
    if (row.hasDetail()) wrapped(boxes.detail, fonts.caption, secondary, row.detail);
    if (row.hasAction()) {
        QPainterPath path;
        // The inset of half a pixel puts the centre of the one-pixel border on pixel centres, so
        // the border covers whole pixels along the straight edges and stays inside the box that
        // answers clicks.
        path.addRoundedRect(QRectF(boxes.button).adjusted(0.5, 0.5, -0.5, -0.5), rowScaled(5), rowScaled(5));
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->fillPath(path, ui::DesignTokens::brush(view, "SurfaceControl"));
        painter->setPen(QPen(ui::DesignTokens::color(view, "BorderDefault"), 1));
        painter->drawPath(path);
        painter->setRenderHint(QPainter::Antialiasing, false);
        paintRowText(painter, boxes.button, fonts.body, row.actionLabel(), primary, Qt::AlignHCenter);
    }
    painter->restore();
}

QSize ValidationRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const ValidationRowModel*>(index.model());
    const auto* view = qobject_cast<const QListView*>(option.widget);
    // Rows wrap to the viewport, which is narrower than the list while a scroll bar takes up room.
    // Without a list view to ask, the width is at least 800.
    const int width = view ? view->viewport()->width() : std::max(option.rect.width(), 800);
    const ValidationFonts fonts(option.widget ? option.widget->font() : option.font);
    // Only the height matters here: the rows use whatever width the list has, so the hint asks for
    // none.
    return {0, validationBoxes(model->row(index.row()), QRect(0, 0, width, 0), fonts).height};
}

// The button is only painted, so a click is found by laying the row out again at its present
// rectangle and testing the point against the button's box. The view offers mouse events to the
// delegate before it looks at its edit triggers, so this works although the list allows no
// editing.
bool ValidationRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* rows = static_cast<const ValidationRowModel*>(model);
        const ValidationRow& row = rows->row(index.row());
        const ValidationFonts fonts(option.widget ? option.widget->font() : option.font);
        if (mouse->button() == Qt::LeftButton && row.hasAction() &&
            validationBoxes(row, option.rect, fonts).button.contains(mouse->position().toPoint())) {
            m_act(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// The busy overlay of the Keep drums in place dialog is the page's own `busy` and `idle`.
class ValidationActionHost : public FlowHost {
public:
    ValidationActionHost(engine::EngineSession* session, QWidget* owner, std::function<void(QString, QString)> busy,
                         std::function<void()> idle)
        : m_session(session), m_owner(owner), m_busy(std::move(busy)), m_idle(std::move(idle)) {}
    engine::EngineSession* session() const override { return m_session; }
    QWidget* dialogOwner() override { return m_owner; }
    QString statusText() const override { return m_status; }
    // Kept only for `statusText`; the text is not passed on to the page's own status signal.
    void setStatusText(const QString& text) override { m_status = text; }
    void showBusy(const QString& title, const QString& detail) override {
        m_shown = true;
        m_busy(title, detail);
    }
    void hideBusy() override {
        // Without a showBusy before it this does nothing, so the host does not send `idle` for a
        // busy state that it did not raise, such as that of a validation run.
        if (!m_shown) return;
        m_shown = false;
        m_idle();
    }
    bool isBusy() const override { return m_shown; }

private:
    engine::EngineSession* m_session;
    // Guarded, because the window can be destroyed while the dialog's coroutine waits; dialogOwner
    // then returns null.
    QPointer<QWidget> m_owner;
    std::function<void(QString, QString)> m_busy;
    std::function<void()> m_idle;
    QString m_status;
    bool m_shown = false;
};

}  // namespace

// Builds the page from top to bottom. The model belongs to the page, while the list, its delegate
// and its helpers hang below the table card, so the widget tree deletes them all.
ValidationView::ValidationView(QWidget* parent) : ValidationPage(parent), m_model(new ValidationRowModel(this)) {
    setObjectName(QStringLiteral("ValidationView"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Row 0: crumb and title with the run button; the description across the whole header.
    auto* header = new QVBoxLayout;
    header->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_crumb = validationLabel(QStringLiteral("YOUR NEW SET"), QStringLiteral("crumb"), this);
    m_crumb->setObjectName(QStringLiteral("CrumbValidationView"));
    titles->addWidget(m_crumb);
    titles->addWidget(validationLabel(QStringLiteral("Checks"), QStringLiteral("page"), this));
    titleRow->addLayout(titles, 1);
    m_run = new QPushButton(QStringLiteral("Run validation"), this);
    m_run->setObjectName(QStringLiteral("RunValidationButton"));
    m_run->setProperty("class", QStringLiteral("accent"));
    titleRow->addWidget(m_run, 0, Qt::AlignBottom);
    header->addLayout(titleRow);
    QLabel* description = validationLabel(
        QStringLiteral("Pre-flight checks before you walk to the keyboard: the sounds you added, your sets' files "
                       "against their recorded SHA-256 fingerprints, memory budget, and the last exported package "
                       "(structure, PCG checksums, Set List integrity)."),
        QStringLiteral("caption"), this);
    description->setWordWrap(true);
    header->addWidget(description);
    page->addLayout(header);

    // Row 1: the summary of the last run.
    auto* summaryBox = new QWidget(this);
    auto* summaryMargins = new QVBoxLayout(summaryBox);
    summaryMargins->setContentsMargins(0, 14, 0, 12);
    m_summary = new shell::InfoBar(summaryBox);
    m_summary->setObjectName(QStringLiteral("ValidationSummary"));
    m_summary->setClosable(false);
    m_summary->setOpen(false);
    summaryMargins->addWidget(m_summary);
    // The box holds the margins of 14 and 12, so it is hidden along with the closed bar; left
    // visible, it would keep 26 pixels of empty space.
    summaryBox->hide();
    m_summary->installEventFilter(new shell::VisibilityFollower(summaryBox, this));
    page->addWidget(summaryBox);
    // Without a summary the table keeps the bar's distance from the header.
    page->addSpacing(12);

    // Row 2: the table, its header band over the list with the empty text on top.
    TableCard table = makeTableCard(this, {QString(), "Result", "Check", "Target", "Details"},
                                    {kColumnWidths[0], kColumnWidths[1], kColumnWidths[2], kColumnWidths[3], 0},
                                    kColumnSpacing);
    auto* body = new QGridLayout;
    body->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(table.card);
    // Must come before setUpPaintedList, whose style sheet selects the list by this name.
    m_list->setObjectName(QStringLiteral("ValidationList"));
    m_list->setModel(m_model);
    // The view does not take ownership of its delegate, so the list is also given as its parent.
    m_list->setItemDelegate(new ValidationRowDelegate([this](int row) { onValidationAction(row); }, m_list));
    m_list->setResizeMode(QListView::Adjust);
    new ValidationRelayoutOnWidth(m_list);
    setUpPaintedList(m_list, QAbstractItemView::NoSelection);
    // A new scale changes the fonts and columns without resizing the list, so the rows have to be
    // measured again explicitly.
    connect(&ui::Theme::instance(), &ui::Theme::uiScaleChanged, m_list, [list = m_list] { list->doItemsLayout(); });
    m_empty = makeEmptyText(kValidationNeverRun, table.card);
    m_empty->setObjectName(QStringLiteral("ValidationEmpty"));
    body->addWidget(m_list, 0, 0);
    // The same cell as the list, so the text lies over it. Created later under the same parent, it
    // is also stacked above it.
    body->addWidget(m_empty, 0, 0);
    table.layout->addLayout(body, 1);
    page->addWidget(table.card, 1);

    connect(m_run, &QPushButton::clicked, this, [this] { onRunValidation(); });
}

ValidationView::~ValidationView() = default;

void ValidationView::setSectionTitle(const QString& text) {
    m_crumb->setText(text);
}

const std::vector<ValidationRow>& ValidationView::rows() const {
    return m_model->rows();
}

// Gives the button's box in the viewport's coordinates, or a null rectangle for a row that does
// not exist or has no action. visualRect follows the scroll position, so the result holds only
// until the list scrolls or is laid out again.
QRect ValidationView::actionButtonRect(int row) const {
    if (row < 0 || row >= m_model->rowCount() || !m_model->row(row).hasAction()) return {};
    const QRect line = m_list->visualRect(m_model->index(row));
    return validationBoxes(m_model->row(row), line, ValidationFonts(m_list->font())).button;
}

ValidationRow ValidationView::readFinding(const Json& finding) {
    ValidationRow row;
    // Only a missing level becomes "info"; one that is present is passed on as it was read.
    row.level = reply::member(finding, "level") ? reply::text(finding, "level") : QStringLiteral("info");
    row.check = reply::text(finding, "check");
    row.target = reply::text(finding, "target");
    row.message = reply::text(finding, "message");
    row.detail = reply::text(finding, "detail");
    const KeepDrums::FindingAction action = KeepDrums::findingAction(finding);
    // Without an action the row keeps its default action fields, and actOnRowAsync turns away a
    // row whose kind is empty.
    if (action.found) {
        row.actionKind = action.kind;
        row.actionSetList = action.targetSetList;
        row.actionSlot = action.targetSlot;
    }
    return row;
}

// Errors and warnings are named even when they are 0, while the notes appear only above 0. So the
// text ends after the warnings, or has one more part for the notes, and closes with a full stop
// either way.
QString ValidationView::summaryMessage(const QString& status, qint64 errors, qint64 warnings, qint64 notes) {
    // Passed checks are shown, not counted: the count is of what the user has to look at.
    return status + QStringLiteral(" — ") + engine::CountWords::of(qint64(errors), QStringLiteral("error")) + QStringLiteral(", ") +
           engine::CountWords::of(qint64(warnings), QStringLiteral("warning")) +
           (notes > 0 ? QStringLiteral(", ") + engine::CountWords::of(qint64(notes), QStringLiteral("note")) : QString()) +
           QLatin1Char('.');
}

namespace {

// A file name's parts, each ending where a break reads well: after "_", "-" or a dot of its
// stem. The extension stays whole, with the last part of the stem.
QStringList validationNameParts(const QString& word) {
    QStringList parts;
    // For "kick_01-hard.v2.wav" the stem is "kick_01-hard.v2" and the parts are "kick_", "01-",
    // "hard." and "v2.wav". A dot at the very start does not count as the start of an extension,
    // hence the test for above 0.
    const qsizetype dot = word.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? word.left(dot) : word;
    QString part;
    for (const QChar c : stem) {
        part += c;
        if (c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')) {
            parts.append(part);
            part.clear();
        }
    }
    // When the stem ends in a separator, `part` is empty here and the extension becomes a part of
    // its own: "kick_.wav" gives "kick_" and ".wav".
    if (dot > 0) part += word.mid(dot);
    if (!part.isEmpty()) parts.append(part);
    return parts;
}

// `name` cut in the middle of its stem to fit `width`, its extension whole after the cut; the
// whole name cut where not even the extension fits.
QString validationElided(const QFontMetrics& metrics, const QString& name, int width) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        const QString extension = name.mid(dot);
        const int room = width - metrics.horizontalAdvance(extension);
        // The stem needs room for at least two ellipses. With an ellipsis 10 wide and an extension
        // of 30, a width of 100 leaves 70 and the stem is cut to that; a width of 45 leaves only
        // 15, so the whole name is cut to 45.
        if (room >= 2 * metrics.horizontalAdvance(QStringLiteral("\u2026")))
            return metrics.elidedText(name.left(dot), Qt::ElideMiddle, room) + extension;
    }
    return metrics.elidedText(name, Qt::ElideMiddle, width);
}

}  // namespace

// Fills lines greedily: a piece joins the current line while it fits and otherwise starts the next
// one. A word that fits the column is one piece, and a wider one is split into the parts of a file
// name. An empty text gives no lines, which validationBoxes turns into a height of 0.
QStringList ValidationView::targetLines(const QFont& font, int width, const QString& text) {
    const QFontMetrics metrics(font);
    QStringList lines;
    QString line;
    const auto place = [&](const QString& piece, const QString& gap) {
        if (!line.isEmpty() && metrics.horizontalAdvance(line + gap + piece) <= width) {
            line += gap + piece;
            return;
        }
        if (!line.isEmpty()) lines.append(line);
        // A piece wider than the column alone is cut in its middle, its extension kept whole.
        line = metrics.horizontalAdvance(piece) <= width ? piece : validationElided(metrics, piece, width);
    };
    // With room for ten characters of equal width, "Kit kick_hard.wav" gives two lines. "Kit" is
    // placed first, the long word splits into "kick_" and "hard.wav", "Kit kick_" fits with nine
    // characters, and "hard.wav" starts the second line.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (metrics.horizontalAdvance(word) <= width) {
            place(word, QStringLiteral(" "));
            continue;
        }
        QStringList parts = validationNameParts(word);
        // A part wider than the column alone: the whole name is cut in its middle instead, so its
        // start and its extension show.
        if (std::any_of(parts.begin(), parts.end(),
                        [&](const QString& part) { return metrics.horizontalAdvance(part) > width; })) {
            // Being wider than the column, the word cannot join the current line, so `place`
            // closes that line and cuts the word on a new one.
            place(word, QStringLiteral(" "));
            continue;
        }
        // takeFirst needs a list that is not empty: SkipEmptyParts keeps empty words out, and any
        // other word yields at least one part. The first part may follow the previous word after a
        // space; the rest join without a gap, so the name reads unchanged.
        place(parts.takeFirst(), QStringLiteral(" "));
        for (const QString& part : parts) place(part, QString());
    }
    if (!line.isEmpty()) lines.append(line);
    return lines;
}

void ValidationView::onRunValidation() {
    shell::detach(QStringLiteral("ValidationView.OnRunValidation"), runAsync());
}

// Before the first run there is nothing to refresh. After it the change is only noted while the
// page is hidden or a run is under way: showEvent picks the flag up in the first case, the end of
// runAsync in the second.
void ValidationView::projectChanged() {
    if (!m_hasRun) return;
    m_stale = true;
    if (isVisible() && !m_running) shell::detach(QStringLiteral("ValidationView.Rerun"), runAsync());
}

void ValidationView::showEvent(QShowEvent* event) {
    ValidationPage::showEvent(event);
    // A run that judged the export's folder told of a drive that may have changed since (a stick
    // emptied, filled or pulled out): shown again, the page asks again.
    if ((m_stale || (m_hasRun && m_folderJudged)) && !m_running)
        shell::detach(QStringLiteral("ValidationView.Rerun"), runAsync());
}

// Clearing the flags keeps projectChanged and showEvent from starting a run on their own; the
// checks then wait for the user.
void ValidationView::forgetResults() {
    m_hasRun = false;
    m_folderJudged = false;
    m_stale = false;
    // With no rows and no open summary there is nothing to take away, so a page that was never run
    // gets no notice about lost results.
    if (m_model->rowCount() == 0 && !m_summary->isOpen()) return;
    m_model->setRows({});
    m_empty->setText(kValidationNeverRun);
    m_empty->setVisible(true);
    m_summary->setSeverity(shell::InfoBar::Severity::Informational);
    m_summary->setTitle(QStringLiteral("Run the checks again"));
    m_summary->setMessage(QStringLiteral("The engine stopped, so what the last checks found was taken away. Run "
                                         "validation again once the engine runs."));
    m_summary->setOpen(true);
}

// Carries one run from the request to the summary. Without a running session it only asks for the
// engine and leaves the page as it is. Success and failure both continue below the try block,
// where the button is enabled again and `idle` answers the `busy` sent here.
QCoro::Task<> ValidationView::runAsync() {
    if (!m_session || !m_session->isRunning()) {
        Q_EMIT engineNeeded();
        co_return;
    }
    // The page can be destroyed while the engine works, so this is tested after the wait before a
    // member is touched.
    QPointer<ValidationView> alive(this);
    engine::EngineSession* session = m_session;
    m_run->setEnabled(false);
    m_running = true;
    // Cleared before the request, so that a change arriving during the run sets it again and is
    // seen at the end.
    m_stale = false;
    Q_EMIT busy(QStringLiteral("Validating…"), QStringLiteral("Re-checking your sets' files and the last export."));
    try {
        // The folder the user chose for the export, while it is there: the export's own room check
        // judges it too, so "Ready to export" means ready to export there.
        Json params = Json::object();
        if (const QString folder = shell::LastFolder::load(shell::FolderKind::Packages); !folder.isEmpty())
            params["outputRoot"] = folder.toStdString();
        // Once a run has succeeded, this makes showEvent check again whenever the page is shown,
        // even if the project did not change.
        m_folderJudged = params.contains("outputRoot");
        const Json result = co_await session->client().callAsync(QStringLiteral("validation.run"), params, kRunTimeout);
        if (!alive) co_return;
        m_hasRun = true;
        std::vector<ValidationRow> rows;
        for (const Json& finding : reply::optionalArray(result, "findings")) rows.push_back(readFinding(finding));
        // Taken before the rows are moved into the model, since `rows` cannot be relied on for its
        // size afterwards.
        const qint64 count = static_cast<qint64>(rows.size());
        // The notes the export's result counts, by the engine's own count of them.
        const qint64 notes = reply::wholeNumber(reply::member(result, "notes")).value_or(0);
        m_model->setRows(std::move(rows));
        m_empty->setText(kValidationNoFindings);
        m_empty->setVisible(count == 0);
        // A count that cannot be read is taken as 0.
        const qint64 errors = reply::wholeNumber(reply::member(result, "errors")).value_or(0);
        const qint64 warnings = reply::wholeNumber(reply::member(result, "warnings")).value_or(0);
        const QString said = CustomerNotices::checkStatusWords(reply::text(result, "status"));
        using Severity = shell::InfoBar::Severity;
        // The worst kind decides: 1 error and 3 warnings give Error, 3 warnings alone give
        // Warning. Notes do not raise the severity.
        const Severity severity = errors > 0 ? Severity::Error : warnings > 0 ? Severity::Warning : Severity::Success;
        m_summary->setSeverity(severity);
        // An export now would be refused before anything is written: said as plainly as that.
        const bool refused = reply::isTrue(result, "exportRefused");
        // A refusal comes before the counts: with 2 errors the title is "Cannot export yet" if the
        // export would be refused and "Do not export yet" if not. Only the title depends on it;
        // the severity comes from the counts alone.
        m_summary->setTitle(refused          ? QStringLiteral("Cannot export yet")
                            : errors > 0     ? QStringLiteral("Do not export yet")
                            : warnings > 0 ? QStringLiteral("Export with care")
                                           : QStringLiteral("Ready to export"));
        m_summary->setMessage(summaryMessage(said, errors, warnings, notes));
        m_summary->setOpen(true);
        Q_EMIT status(QStringLiteral("Validation: ") + said + QStringLiteral(" (") + engine::CountWords::of(qint64(errors), QStringLiteral("error")) + QStringLiteral(", ") + engine::CountWords::of(qint64(warnings), QStringLiteral("warning")) + QStringLiteral(")."));
    } catch (const std::exception& failure) {
        if (!alive) co_return;
        // When the call itself fails, the rows and the empty text of an earlier run stay; only the
        // summary tells of the failure.
        m_summary->setSeverity(shell::InfoBar::Severity::Error);
        m_summary->setTitle(QStringLiteral("Validation could not run"));
        m_summary->setMessage(engine::failureText(failure));
        m_summary->setOpen(true);
        Q_EMIT status(QStringLiteral("Validation: ") + engine::failureText(failure));
    }
    // Slots of the status signal run inside the emit and may have destroyed the page, so it is
    // tested again.
    if (!alive) co_return;
    m_running = false;
    m_run->setEnabled(true);
    Q_EMIT idle();
    // Changed again while the checks ran: run once more for the set as it is now.
    if (m_stale && isVisible()) shell::detach(QStringLiteral("ValidationView.Rerun"), runAsync());
}

void ValidationView::onValidationAction(int row) {
    // The number comes from outside the model, so it is checked against the rows held now.
    if (row < 0 || row >= m_model->rowCount()) return;
    shell::detach(QStringLiteral("ValidationView.OnValidationAction"), actOnRowAsync(m_model->row(row)));
}

// Takes the row by value: a new run can replace the model's rows while the dialog is open, and a
// reference would then dangle.
QCoro::Task<> ValidationView::actOnRowAsync(ValidationRow row) {
    QWidget* owner = window();
    // window() returns the widget itself when it stands in no other window; the page then has no
    // owner to give the dialog and does nothing.
    if (!m_session || row.actionKind.isEmpty() || !owner || owner == this) co_return;
    QPointer<ValidationView> alive(this);
    try {
        ValidationActionHost host(
            m_session, owner,
            [alive](QString title, QString detail) {
                // The host can call back after the page is gone, so the signals go through the
                // guarded pointer rather than through `this`.
                if (alive) Q_EMIT alive->busy(title, detail);
            },
            [alive] {
                if (alive) Q_EMIT alive->idle();
            });
        KeepDrumsDialog dialog(host);
        const std::optional<QString> done = co_await dialog.runAsync(row.actionSetList, row.actionSlot);
        // An empty result ends here, with no signal and no new run.
        if (!alive || !done) co_return;
        Q_EMIT status(*done);
        if (!alive) co_return;
        Q_EMIT setListChanged(row.actionSetList);
        if (!alive) co_return;
        // The findings on show date from before the action, so the checks run again once the
        // listeners have heard of the changed set list.
        onRunValidation();
    } catch (const std::exception& failure) {
        shell::CrashReporter::logCrash(QStringLiteral("OnValidationAction"), std::current_exception());
        if (alive) Q_EMIT status(engine::failureText(failure));
    }
}

}  // namespace plexa::views
