// tidy_panel_kit: the runner, expander, texts and checkable lines of the cleanup window's panels.
#include "Views/Cleanup/tidy_panel_kit.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/engine_client.hpp"
#include "Shell/crash_reporter.hpp"

#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace plexa::views::tidy_kit {

namespace {

// A click anywhere on a line ticks it, not only on its box.
class CheckLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Works on the release and writes through the model, so a click, Space and setTicked all end
    // in CheckLinesModel::setData and meet the same lock check. Events other than the three mouse
    // kinds return false and stay with the view, which is why Space is handled in keyPressEvent.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A release by another button, or one outside this line's rectangle, changes nothing.
            if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint())) return false;
            // The new state is the opposite of the stored one. The model's answer is passed back,
            // so a refused tick on a locked row reports the event as not handled.
            const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        // The press and double click are taken so the default does not tick twice.
        return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The same 22 pixel floor stands in CheckLinesView::sizeHint; the two must change
        // together, or the view's height stops being a whole number of lines.
        size.setHeight(std::max(size.height(), 22));
        return size;
    }
};

}  // namespace

PanelRunner::PanelRunner(Hooks hooks) : m_hooks(std::move(hooks)) {}

// Sets the flag that running coroutines share through their own shared_ptr copies. They may resume
// after this object is gone and can learn it from that flag alone.
PanelRunner::~PanelRunner() { *m_alive = false; }

// The work is held by value in the coroutine frame, so whatever its closure captured lives until
// the awaited task ends. While busy the passed work is discarded and just the flag is set: three
// requests during one run still give a single follow-up.
QCoro::Task<> PanelRunner::runAsync(std::function<QCoro::Task<>()> work) {
    if (m_busy) {
        m_pending = true;
        co_return;
    }
    // Copied before the first suspension, because after it m_alive itself may no longer exist.
    const std::shared_ptr<bool> alive = m_alive;
    m_busy = true;
    if (m_hooks.busyChanged) m_hooks.busyChanged(true);
    // The exception is kept rather than handled in the catch block, so success and failure go
    // through the same liveness check and the same ending below.
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    // The liveness test comes before any member is touched: the destructor may have run during the
    // await, and then the hooks and flags are gone.
    if (!*alive || (failure && engine::isFailureOf<LateReply>(failure))) co_return;
    if (failure) {
        if (!engine::isEngineFailure(failure)) shell::CrashReporter::logCrash(m_hooks.context, failure);
        if (m_hooks.showFailure) m_hooks.showFailure(shell::CrashReporter::message(failure));
    }
    // Cleared before the follow-up is started; otherwise runAsync would take its busy branch and
    // merely set the pending flag again.
    m_busy = false;
    if (m_hooks.busyChanged) m_hooks.busyChanged(false);
    if (m_pending) {
        // Reset first, so a request that arrives during the follow-up counts as a new one, and a
        // follow-up without new requests does not start another.
        m_pending = false;
        if (m_hooks.followUp) start(m_hooks.followUp);
    }
}

void PanelRunner::start(std::function<QCoro::Task<>()> work) { shell::detach(m_hooks.context, runAsync(std::move(work))); }

// Differs from runAsync in the idle case: there is no work of the caller's to run, so the followUp
// hook itself is started. Without that hook the call has no effect.
void PanelRunner::askFollowUp() {
    if (m_busy) {
        m_pending = true;
        return;
    }
    if (m_hooks.followUp) start(m_hooks.followUp);
}

// Wraps an engine call for use inside a piece of work. An engine failure passes through the await
// unchanged and is caught in runAsync.
QCoro::Task<Json> PanelRunner::callAsync(const EngineCall& call, QString method, Json params) {
    const std::shared_ptr<bool> alive = m_alive;
    // The call is started before the first suspension, so the reference need not outlive it.
    QCoro::Task<Json> pending = call(std::move(method), std::move(params));
    Json reply = co_await std::move(pending);
    // Throwing, rather than returning an empty reply, unwinds the waiting piece of work before its
    // next statement can use the panel. runAsync then ends silently.
    if (!*alive) throw LateReply();
    co_return reply;
}

// ---- texts ------------------------------------------------------------------------------

void colourText(QLabel* label, const char* brushKey) {
    // Captures the key as a bare pointer, not a copy, so it must stay valid as long as the label
    // does; string literals meet this. The palette is read anew on each run, which keeps its other
    // colours.
    auto apply = [label, brushKey] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ui::DesignTokens::color(label, brushKey));
        palette.setColor(QPalette::Text, ui::DesignTokens::color(label, brushKey));
        label->setPalette(palette);
    };
    // The label is the connection's context object, so Qt drops the connection when the label is
    // destroyed and the lambda is not called with a dangling pointer.
    QObject::connect(&ui::Theme::instance(), &ui::Theme::variantChanged, label, apply);
    apply();
}

QLabel* wrappedText(const QString& text, const char* brushKey) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    // Plain text keeps Qt from reading markup into names or engine messages that happen to contain
    // angle brackets.
    label->setTextFormat(Qt::PlainText);
    colourText(label, brushKey);
    return label;
}

QLabel* headingText(const QString& text, const char* brushKey) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    colourText(label, brushKey);
    return label;
}

QLabel* statusText() {
    // Starts empty; the owner fills it later, for instance through the runner's showFailure hook.
    QLabel* label = wrappedText(QString(), "TextPrimary");
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// ---- expander -----------------------------------------------------------------------------

SectionExpander::SectionExpander(const QString& header, QWidget* content, bool expanded, QWidget* parent)
    : QWidget(parent), m_content(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_header = new QToolButton;
    m_header->setText(header);
    m_header->setAccessibleName(header);
    m_header->setCheckable(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = m_header->font();
    font.setWeight(QFont::DemiBold);
    m_header->setFont(font);
    m_header->setAutoRaise(true);
    layout->addWidget(m_header);
    auto* indent = new QWidget;
    auto* indentLayout = new QVBoxLayout(indent);
    indentLayout->setContentsMargins(12, 0, 0, 6);
    // Adding the content to this layout reparents it, so from here on the section's widget tree
    // owns and deletes it.
    indentLayout->addWidget(content);
    layout->addWidget(indent);
    // The header's checked state is the one record of open or closed; the arrow and the body are
    // derived from it here. The indent wrapper is hidden, not the content, so the content's own
    // visibility stays free for its owner.
    connect(m_header, &QToolButton::toggled, this, [this, indent](bool open) {
        m_header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        indent->setVisible(open);
    });
    // toggled fires on a change only, and a new button is unchecked. For expanded = false the
    // calls go false, true, false and the last one hides the body; a lone setChecked(false) would
    // emit nothing and leave the body showing. The connection above must already exist.
    m_header->setChecked(!expanded);  // a real toggle, so the arrow and the body follow
    m_header->setChecked(expanded);
    // Maximum makes the size hint the upper limit of the height, so a closed section shrinks to
    // its header instead of taking spare space.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

bool SectionExpander::isExpanded() const { return m_header->isChecked(); }
void SectionExpander::setExpanded(bool expanded) { m_header->setChecked(expanded); }
QString SectionExpander::header() const { return m_header->text(); }

// ---- checkable lines ----------------------------------------------------------------------

void CheckLinesModel::setLines(const QStringList& lines, const std::vector<bool>& ticked) {
    // The reset tells views to forget their indexes, since rows may differ in number and meaning
    // afterwards. The four containers must keep equal length, as the other methods index them by
    // the same row.
    beginResetModel();
    m_lines = lines;
    m_ticked.assign(std::size_t(lines.size()), false);
    // Locks do not survive new lines; a caller that needs them has to call setLocked again after
    // setLines.
    m_locked.assign(std::size_t(lines.size()), false);
    m_whyLocked.assign(std::size_t(lines.size()), QString());
    // The tick list may be shorter or longer than the lines: with 3 lines and {true}, row 0 is
    // ticked and rows 1 and 2 are not; surplus entries are ignored.
    for (std::size_t row = 0; row < m_ticked.size() && row < ticked.size(); ++row) m_ticked[row] = ticked[row];
    endResetModel();
}

// A flat list: a valid parent is a line, and lines have no children.
int CheckLinesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_lines.size()); }

QVariant CheckLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_lines.size()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_lines[index.row()];
    case Qt::CheckStateRole:
        return m_ticked[std::size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
        // Why a greyed row takes no tick, where the user tries to tick it.
        if (isLocked(index.row()) && !m_whyLocked[std::size_t(index.row())].isEmpty())
            return m_whyLocked[std::size_t(index.row())];
        return {};
    case Qt::FontRole:
        return QVariant::fromValue(ui::Theme::instance().monospaceFont());
    default:
        return {};
    }
}

bool CheckLinesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.row() >= m_lines.size()) return false;
    // The delegate does not look at the flags, so this refusal is what keeps a locked row
    // unticked. Taking a tick away is still accepted.
    if (m_locked[std::size_t(index.row())] && value.toInt() == Qt::Checked) return false;
    m_ticked[std::size_t(index.row())] = value.toInt() == Qt::Checked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags CheckLinesModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Without ItemIsEnabled the view paints the row greyed and it cannot be selected.
    if (isLocked(index.row())) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void CheckLinesModel::setLocked(int row, bool locked, const QString& why) {
    if (row < 0 || std::size_t(row) >= m_locked.size()) return;
    // Stored before the equality check below, so locking an already locked row again with another
    // reason replaces its tooltip.
    m_whyLocked[std::size_t(row)] = locked ? why : QString();
    if (m_locked[std::size_t(row)] == locked) return;
    m_locked[std::size_t(row)] = locked;
    // Together with the refusal in setData this keeps the invariant that a locked row is never
    // ticked, so tickedRows cannot return one. Unlocking does not bring the old tick back.
    if (locked) m_ticked[std::size_t(row)] = false;
    // No roles are named, which means all of them: tick, tooltip and greyed look may have changed
    // at once.
    Q_EMIT dataChanged(index(row, 0), index(row, 0));
}

bool CheckLinesModel::anyLocked() const { return std::find(m_locked.begin(), m_locked.end(), true) != m_locked.end(); }

bool CheckLinesModel::isLocked(int row) const {
    return row >= 0 && std::size_t(row) < m_locked.size() && m_locked[std::size_t(row)];
}

bool CheckLinesModel::isTicked(int row) const { return row >= 0 && std::size_t(row) < m_ticked.size() && m_ticked[std::size_t(row)]; }

// A row out of range gives an invalid index, which setData turns down, so the call then does
// nothing.
void CheckLinesModel::setTicked(int row, bool ticked) { setData(index(row, 0), ticked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole); }

std::vector<int> CheckLinesModel::tickedRows() const {
    std::vector<int> rows;
    for (std::size_t row = 0; row < m_ticked.size(); ++row)
        if (m_ticked[row]) rows.push_back(int(row));
    return rows;
}

CheckLinesView::CheckLinesView(CheckLinesModel* model, QWidget* parent) : QListView(parent), m_model(model) {
    setModel(model);
    setItemDelegate(new CheckLineDelegate(this));
    // Lets the view measure one line instead of each of them, which matters for long lists.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Layouts cache size hints, so a change in the number of lines has to announce that sizeHint
    // now gives another height.
    const auto fit = [this] { updateGeometry(); };
    connect(model, &QAbstractItemModel::modelReset, this, fit);
    connect(model, &QAbstractItemModel::rowsInserted, this, fit);
    connect(model, &QAbstractItemModel::rowsRemoved, this, fit);
}

// An empty list keeps the height of one line, and 20 lines count as 14. With 3 lines of 22 pixels
// and a frame of 1 the height is 3 * 22 + 2 * 1 + 4 = 72.
QSize CheckLinesView::sizeHint() const {
    const int rows = std::clamp(model() ? model()->rowCount() : 0, 1, kMaximumVisibleLines);
    // sizeHintForRow gives -1 when there is no row to measure; the floor of 22 covers that too.
    const int line = std::max(22, sizeHintForRow(0));
    return {QListView::sizeHint().width(), rows * line + 2 * frameWidth() + 4};
}

// The same height as the hint, so a crowded layout cannot squeeze the list below its visible
// lines.
QSize CheckLinesView::minimumSizeHint() const { return {120, sizeHint().height()}; }

// Space is taken here and not passed on, so the current line toggles once. Other keys keep the
// list's usual navigation.
void CheckLinesView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        m_model->setTicked(currentIndex().row(), !m_model->isTicked(currentIndex().row()));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// The layout reparents the widgets to the returned one, which has no parent itself and belongs to
// the caller until it is placed. The closing stretch takes the spare width, so the widgets stay at
// the left.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    layout->addStretch(1);
    return line;
}

}  // namespace plexa::views::tidy_kit
