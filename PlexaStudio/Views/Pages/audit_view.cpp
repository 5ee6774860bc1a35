// AuditView: the events are rows of a list model painted by one delegate in the header's
// columns, so the 300 latest events cost one view, not a widget each.
#include "Views/Pages/audit_view.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/text_styles.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/Controls/info_bar.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/visibility_follower.hpp"

#include "Views/Common/row_painting.hpp"
#include "Views/Pages/table_card.hpp"
#include <QAbstractListModel>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <array>

namespace plexa::views {

using engine::AuditRow;
using engine::Json;
namespace reply = engine::reply;
using ui::DesignTokens;
using ui::Theme;

namespace {

// Used by the constructor and again by refreshAsync, because showFailure puts an error text into
// the same label.
const QString kAuditNoEventsText = QStringLiteral("No audit events recorded yet.");

// An empty styleClass leaves the "class" property unset, so the label keeps the plain look.
QLabel* auditLabel(const QString& text, const QString& styleClass, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (!styleClass.isEmpty()) label->setProperty("class", styleClass);
    return label;
}

// A problem of `audit.verify`: a text as it is, null as nothing, anything else its JSON text.
QString auditProblemText(const Json& problem) {
    // Strings are taken out directly because a JSON dump would wrap them in quotes and escape
    // their special characters.
    if (problem.is_string()) return QString::fromStdString(problem.get<std::string>());
    if (problem.is_null()) return {};
    return QString::fromStdString(quorvex::dump_json_compact(problem));
}

// Reads the scale on each call, so the next paint or layout picks up a change. At a scale of 1.25,
// 9 pixels become qRound(11.25) = 11.
int auditScaled(int pixels) {
    return qRound(pixels * Theme::instance().uiScale());
}

// One painted column of the table: its style classes and, for plain text, its colour key.
struct AuditColumn {
    QStringList classes;
    // A pointer to member lets paint() read whichever column it is on with the same expression,
    // `row.*look.field`.
    QString AuditRow::*field;
};

// The order is shared with kColumnWidths, the titles given to makeTableCard and the index tests in
// paint(): index 0 is shortened as a time and index 4 takes the remaining width. Move a column in
// all of them together.
const std::array<AuditColumn, 5>& auditColumns() {
    static const std::array<AuditColumn, 5> columns = {{
        {{QStringLiteral("mono")}, &AuditRow::tsUtc},
        {{}, &AuditRow::actionType},
        {{QStringLiteral("caption")}, &AuditRow::role},
        {{}, &AuditRow::targetRef},
        {{QStringLiteral("caption")}, &AuditRow::afterSummary},
    }};
    return columns;
}

// The header says the times are UTC, so a "+00:00" offset only costs the column its width.
QString shownAuditTime(const QString& tsUtc) {
    // "2024-05-01T10:00:00+00:00" loses its last 6 characters and ends at the seconds. A text with
    // another ending, such as "Z" or "+02:00", is shown unchanged, so a real offset is not hidden.
    return tsUtc.endsWith(QLatin1String("+00:00")) ? tsUtc.chopped(6) : tsUtc;
}

constexpr int kAuditCellPaddingX = 12;  // as the header's padding, so cells sit under their titles
constexpr int kAuditCellPaddingY = 9;

// The method bodies come after AuditRowModel, because paint() casts the index's model to that type
// and needs its full definition.
class AuditRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace

// The rows as the list shows them; the delegate reads the row itself through `row()`.
class AuditRowModel : public RowListModel<AuditRow> {
public:
    using RowListModel::RowListModel;

    // Serves accessibility and tooltips. The delegate paints from the row itself, so a change to
    // this text does not alter the painted table, and the time here keeps its offset.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const AuditRow& row = m_rows[static_cast<size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QStringList{row.tsUtc, row.actionType, row.role, row.targetRef, row.afterSummary}.join(
                QStringLiteral(" \u00B7 "));
        // The two columns cut with an ellipsis, in full.
        if (role == Qt::ToolTipRole) {
            QStringList lines{row.targetRef, row.afterSummary};
            // An empty QString compares equal to a null one, so this drops empty fields too: with
            // no target, the tooltip is the summary alone and has no blank first line.
            lines.removeAll(QString());
            return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
        }
        return {};
    }
};

namespace {

void AuditRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast is unchecked and holds because the constructor gives this delegate's list an
    // AuditRowModel directly. A proxy model in between would make index.model() another type.
    const auto* model = static_cast<const AuditRowModel*>(index.model());
    const AuditRow& row = model->row(index.row());
    const QWidget* view = option.widget;
    const QRect area = option.rect;
    // Pairs with restore() below. The early exit in the loop is a `break`, not a `return`, so the
    // painter's font and pen are still put back.
    painter->save();
    paintRowGround(painter, option, index.row() + 1 < model->rowCount());

    const QFont base = view ? view->font() : option.font;
    int x = area.left() + auditScaled(kAuditCellPaddingX);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 in the last column's
    // width. In a row 800 wide at scale 1, right is 799 - 12 = 787; the first four columns and
    // their gaps put x at 12 + 630 + 40 = 682, which leaves 787 - 682 + 1 = 106 pixels.
    const int right = area.right() - auditScaled(kAuditCellPaddingX);
    for (size_t column = 0; column < auditColumns().size(); ++column) {
        const AuditColumn& look = auditColumns()[column];
        const int width = column < 4 ? auditScaled(AuditView::kColumnWidths[column]) : right - x + 1;
        // In a narrow list the fixed columns can use up the whole row. At 600 pixels wide the
        // summary would get 587 - 682 + 1 = -94, so it is left out.
        if (width <= 0) break;
        const QFont font = ui::TextStyles::fontFor(look.classes, base);
        // An empty key means the classes set no colour of their own, and the primary text colour
        // is used below.
        const std::string_view colourKey = ui::TextStyles::foregroundFor(look.classes);
        QString text = row.*look.field;
        if (column == 0) text = shownAuditTime(text);
        painter->setFont(font);
        painter->setPen(DesignTokens::color(view, colourKey.empty() ? std::string_view("BrushTextPrimary") : colourKey));
        const QRect cell(x, area.top(), width, area.height());
        // The text is elided with the metrics of the font it is drawn in; other metrics would cut
        // it too early or too late. TextSingleLine keeps a summary with line breaks on one line.
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
        x += width + auditScaled(AuditView::kColumnSpacing);
    }
    painter->restore();
}

// Takes the tallest of the column fonts plus padding above and below: a 17 pixel line at scale 1
// gives 17 + 18 = 35. The index is ignored, so every row gets the same height, which
// setUniformItemSizes in the constructor relies on.
QSize AuditRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFont base = option.widget ? option.widget->font() : option.font;
    int lineHeight = 0;
    for (const AuditColumn& look : auditColumns())
        lineHeight = std::max(lineHeight, QFontMetrics(ui::TextStyles::fontFor(look.classes, base)).height());
    return {0, lineHeight + 2 * auditScaled(kAuditCellPaddingY)};
}

}  // namespace

// Builds the whole page without a session. The model is made in the initialiser list, so it exists
// before the list view is attached to it.
AuditView::AuditView(QWidget* parent) : QWidget(parent), m_model(new AuditRowModel(this)) {
    setObjectName(QStringLiteral("AuditView"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Row 0: crumb, title and caption; the check's button on the right.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel* crumb = auditLabel(QStringLiteral("MORE"), QStringLiteral("crumb"), this);
    crumb->setObjectName(QStringLiteral("CrumbAuditView"));
    titles->addWidget(crumb);
    titles->addWidget(auditLabel(QStringLiteral("Logs & Audit"), QStringLiteral("page"), this));
    texts->addLayout(titles);
    texts->addWidget(auditLabel(
        QStringLiteral("Append-only audit history with a SHA-256 hash chain. Administrator only."),
        QStringLiteral("caption"), this));
    header->addLayout(texts, 1);
    auto* verify = new QPushButton(QStringLiteral("Verify integrity"), this);
    verify->setObjectName(QStringLiteral("VerifyIntegrityButton"));
    // `this` as the context object ends the connection with the page, so the lambda cannot run on
    // a deleted view.
    connect(verify, &QPushButton::clicked, this, [this] { onVerifyAudit(); });
    header->addWidget(verify, 0, Qt::AlignTop);
    page->addLayout(header);

    // Row 1: the result bar.
    auto* bannerBox = new QWidget(this);
    auto* bannerMargins = new QVBoxLayout(bannerBox);
    bannerMargins->setContentsMargins(0, 14, 0, 12);
    m_banner = new shell::InfoBar(bannerBox);
    m_banner->setObjectName(QStringLiteral("AuditBanner"));
    m_banner->setClosable(true);
    m_banner->setOpen(false);
    bannerMargins->addWidget(m_banner);
    bannerBox->hide();
    // Installing an event filter does not pass ownership, so the follower gets the page as its
    // parent.
    m_banner->installEventFilter(new shell::VisibilityFollower(bannerBox, this));
    page->addWidget(bannerBox);

    // Row 2: the table card, its header over the list with the empty text on top.
    TableCard table = makeTableCard(this, {"Time (UTC)", "Action", "Role", "Target", "Summary"},
                                    {kColumnWidths[0], kColumnWidths[1], kColumnWidths[2], kColumnWidths[3], 0},
                                    kColumnSpacing);
    auto* body = new QGridLayout;
    body->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(table.card);
    m_list->setObjectName(QStringLiteral("AuditList"));
    m_list->setModel(m_model);
    // setItemDelegate does not take ownership either; the list as parent deletes the delegate.
    m_list->setItemDelegate(new AuditRowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    setUpPaintedList(m_list, QAbstractItemView::SingleSelection);
    // With uniform sizes the view keeps the row height it measured, so a new scale needs a fresh
    // layout to ask sizeHint again.
    connect(&Theme::instance(), &Theme::uiScaleChanged, m_list, [list = m_list] { list->doItemsLayout(); });
    m_empty = makeEmptyText(kAuditNoEventsText, table.card);
    m_empty->setObjectName(QStringLiteral("AuditEmpty"));
    body->addWidget(m_list, 0, 0);
    // Both widgets share grid cell 0,0. The label was created after the list under the same
    // parent, so it is stacked above it.
    body->addWidget(m_empty, 0, 0);
    table.layout->addLayout(body, 1);
    QFrame* card = table.card;
    page->addWidget(card, 1);
}

AuditView::~AuditView() = default;

const std::vector<AuditRow>& AuditView::rows() const {
    return m_model->rows();
}

// The values are matched to AuditRow's fields by position. All are strings, so a swapped pair
// would still compile and show up under the wrong titles.
AuditRow AuditView::readAuditRow(const Json& event) {
    return {reply::text(event, "ts_utc"), reply::text(event, "action_type"), reply::text(event, "role"),
            reply::text(event, "target_ref"), reply::text(event, "after_summary")};
}

// The pointer is kept for later refreshes and checks but not owned, so the session has to outlive
// its use here. With null, refreshAsync returns at once.
QCoro::Task<> AuditView::initializeAsync(engine::EngineSession* session) {
    m_session = session;
    co_await refreshAsync();
}

QCoro::Task<> AuditView::refreshAsync() {
    if (!m_session) co_return;
    // The page can be deleted while the call is awaited. This guard lives in the coroutine's
    // frame, not in the page, so it can still be read afterwards.
    QPointer<AuditView> alive(this);
    // Numbers the refreshes. If run 1 is still waiting when run 2 starts, m_refreshRun is 2, and
    // run 1 drops its reply or error whichever arrives first.
    const quint64 run = ++m_refreshRun;
    engine::EngineSession* session = m_session;
    try {
        const Json result = co_await session->client().callAsync(
            QStringLiteral("audit.recent"), engine::JsonArgs::of("limit", kRecentLimit));
        // Gone, or overtaken by a newer refresh: that one shows its own reply.
        if (!alive || run != m_refreshRun) co_return;
        // Rows are collected in a local vector first, so an exception while reading an event
        // leaves the model's earlier rows in place.
        std::vector<AuditRow> rows;
        for (const Json& event : reply::requiredArray(result, "events")) rows.push_back(readAuditRow(event));
        m_model->setRows(std::move(rows));
        // Undoes an earlier showFailure, which hid the list and replaced the label's text.
        m_list->show();
        m_empty->setText(kAuditNoEventsText);
        m_empty->setVisible(m_model->rowCount() == 0);
    } catch (const std::exception& failure) {
        // `alive` is tested first because m_refreshRun is itself a member of the page that may be
        // gone.
        if (!alive || run != m_refreshRun) co_return;
        showFailure(engine::failureText(failure));
    }
}

// The list keeps its rows but steps aside, so the message is not printed over them.
void AuditView::showFailure(const QString& message) {
    // Only the view is hidden; rows() still returns the last rows loaded.
    m_list->hide();
    m_empty->setText(message);
    m_empty->show();
}

void AuditView::onVerifyAudit() {
    shell::detach(QStringLiteral("AuditView.OnVerifyAudit"), verifyAsync());
}

QCoro::Task<> AuditView::verifyAsync() {
    if (!m_session) {
        Q_EMIT engineNeeded();
        co_return;
    }
    QPointer<AuditView> alive(this);
    engine::EngineSession* session = m_session;
    // Becomes true once a reply has been read, also when that reply says the chain is broken. A
    // failed call leaves it false, and the list is then not reloaded.
    bool verified = false;
    try {
        const Json result = co_await session->client().callAsync(QStringLiteral("audit.verify"), std::nullopt,
                                                                 kVerifyTimeout);
        if (!alive) co_return;
        const bool ok = reply::isTrue(result, "ok");
        const qint64 count = reply::optionalInt(result, "eventCount", 0);
        QStringList problems;
        for (const Json& problem : reply::optionalArray(result, "problems")) problems.append(auditProblemText(problem));
        m_banner->setSeverity(ok ? shell::InfoBar::Severity::Success : shell::InfoBar::Severity::Error);
        m_banner->setTitle(ok ? QStringLiteral("Hash chain intact") : QStringLiteral("Hash chain broken"));
        // The count is filled in before the problems are appended, so a "%1" inside a problem text
        // is left as it is. Two problems among 12 events read "12 event(s) checked. a · b".
        m_banner->setMessage(
            ok ? QStringLiteral("%1 event(s) verified \u2014 the log has not been altered or truncated.").arg(count)
               : QStringLiteral("%1 event(s) checked. ").arg(count) + problems.join(QStringLiteral(" \u00B7 ")));
        m_banner->setOpen(true);
        // A slot of this signal may delete the page, so from here on the code touches local
        // variables and tests `alive` before using the page again.
        Q_EMIT status(ok ? QStringLiteral("Audit verified: %1 event(s), chain intact.").arg(count)
                       : QStringLiteral("Audit verification FAILED."));
        verified = true;
    } catch (const std::exception& failure) {
        if (!alive) co_return;
        m_banner->setSeverity(shell::InfoBar::Severity::Error);
        m_banner->setTitle(QStringLiteral("Could not verify"));
        m_banner->setMessage(engine::failureText(failure));
        m_banner->setOpen(true);
    }
    // A listener of `status` may have closed the page.
    if (verified && alive) co_await refreshAsync();
}

}  // namespace plexa::views
