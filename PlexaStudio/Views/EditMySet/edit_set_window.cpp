// edit_set_window: the Edit my set window: frame, change flow, Set Lists tab and Changes tab.
//
// Two g++ 12 faults shape the coroutines here. An awaited result is taken into a local before it
// is tested: a co_await in an if condition frees the waiting coroutine's frame. A lambda that
// captures more than pointers and references is handed to a coroutine as a named std::function,
// never as a temporary of the call: that temporary is destroyed twice.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Engine/engine_client.hpp"
#include "Shell/Controls/info_bar.hpp"
#include "Shell/Controls/progress_ring.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/slot_drag_formats.hpp"
#include "Shell/window_placement.hpp"
#include "Views/Common/slot_tile.hpp"
#include "Views/EditMySet/edit_bank_view.hpp"
#include "Views/EditMySet/edit_samples_tab.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDrag>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace plexa::views {

namespace {

using Json = EditWords::Json;

QPushButton* smallButton(const QString& label, const QString& name, const QString& tooltip = {}) {
    auto* button = new QPushButton(label);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setProperty("class", "small");
    if (!tooltip.isEmpty()) button->setToolTip(tooltip);
    return button;
}

QLabel* wrapped(const QString& text, int maximumWidth = 0) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (maximumWidth > 0) label->setMaximumWidth(maximumWidth);
    return label;
}

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QWidget* buttonRow(const std::vector<QPushButton*>& buttons) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (QPushButton* button : buttons) layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

// A control under its label (font size 12); an empty label leaves the text out.
QWidget* editLabelled(const QString& label, QWidget* control) {
    auto* panel = new QWidget;
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    if (!label.isEmpty()) {
        auto* text = new QLabel(label);
        QFont font = text->font();
        font.setPixelSize(12);
        text->setFont(font);
        stack->addWidget(text);
    }
    stack->addWidget(control);
    return panel;
}

// Structured bindings are kept out of coroutines: the box comes back through `box`.
QWidget* editNumber(const QString& label, int value, int minimum, int maximum, const QString& name, QSpinBox*& box) {
    box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    box->setSingleStep(1);
    box->setValue(value);  // clipped to the range
    box->setMinimumWidth(120);
    return editLabelled(label, box);
}

QWidget* editCombo(const QString& label, const QStringList& items, int index, const QString& name, int minimumWidth,
                   QComboBox*& combo) {
    combo = new QComboBox;
    combo->setObjectName(name);
    combo->setMinimumWidth(minimumWidth);
    combo->addItems(items);
    combo->setCurrentIndex(items.isEmpty() ? -1 : std::clamp(index, 0, int(items.size()) - 1));
    return editLabelled(label, combo);
}

int wholeOf(const QSpinBox* box) {
    return EditWords::whole(double(box->value()), double(box->minimum()));
}

QString failureMessage(std::exception_ptr failure) {
    return shell::CrashReporter::message(failure);
}

// Paints one slot row: swatch, number and what it shows, the sound, the comment.
class SlotRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
        const QRect area = option.rect.adjusted(4, 1, -4, -1);
        const bool used = index.data(EditSlotRowsModel::UsedRole).toBool();
        painter->save();
        const QRect swatch(area.left(), area.center().y() - 10, 8, 20);
        if (used) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(index.data(EditSlotRowsModel::ColorRole).value<QColor>());
            painter->drawRoundedRect(swatch, 2, 2);
        }
        const int rest = area.width() - 18 - 150 - 20;
        const QRect line(swatch.right() + 10, area.top(), rest / 2, area.height());
        const QRect sound(line.right() + 10, area.top(), 150, area.height());
        const QRect comment(sound.right() + 10, area.top(), area.right() - sound.right() - 10, area.height());
        const QPalette& palette = option.palette;
        painter->setOpacity(used ? 1.0 : 0.5);
        painter->setPen(palette.color(QPalette::Text));
        const QFontMetrics metrics(option.font);
        painter->drawText(line, Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, line.width()));
        painter->setOpacity(1.0);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(sound, Qt::AlignVCenter | Qt::AlignLeft, index.data(EditSlotRowsModel::SoundRole).toString());
        painter->drawText(comment, Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(index.data(EditSlotRowsModel::CommentRole).toString(), Qt::ElideRight,
                                             comment.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {400, std::max(22, QFontMetrics(option.font).height() + 4)};
    }
};

}  // namespace

// ---- slot rows ------------------------------------------------------------------------------

void EditSlotRowsModel::setRows(std::vector<EditWords::SlotRow> rows, EditWords::BankNamer bankName, bool nautilus) {
    beginResetModel();
    m_rows = std::move(rows);
    m_nautilus = nautilus;
    m_sounds.clear();
    for (const auto& row : m_rows) m_sounds << EditWords::slotSound(row, bankName);
    endResetModel();
}

int EditSlotRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EditSlotRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
    const auto& row = m_rows[std::size_t(index.row())];
    const QString& sound = m_sounds.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return EditWords::slotLine(row);
    case Qt::AccessibleTextRole:
        return row.used ? EditWords::slotLine(row) + QStringLiteral("  ") + sound : EditWords::slotLine(row);
    case Qt::ToolTipRole: return row.used ? SlotTile::paletteName(row.color, m_nautilus) : QString();
    case SlotRole: return row.slot;
    case SoundRole: return sound;
    case CommentRole: {
        QString comment = row.comment;
        comment.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return comment;
    }
    case UsedRole: return row.used;
    case ColorRole: return SlotTile::paletteColor(row.color, m_nautilus);
    case ColorNameRole: return SlotTile::paletteName(row.color, m_nautilus);
    default: return {};
    }
}

Qt::ItemFlags EditSlotRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList EditSlotRowsModel::mimeTypes() const {
    return {shell::SlotDragFormats::editSlots()};
}

QMimeData* EditSlotRowsModel::mimeData(const QModelIndexList& indexes) const {
    QList<int> numbers;
    for (const QModelIndex& index : indexes) numbers << index.data(SlotRole).toInt();
    std::sort(numbers.begin(), numbers.end());
    return shell::SlotDragFormats::forEditSlots(numbers);
}

EditSlotsView::EditSlotsView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setUniformItemSizes(true);
    setItemDelegate(new SlotRowDelegate(this));
}

void EditSlotsView::startDrag(Qt::DropActions actions) {
    if (canDrag && !canDrag()) return;
    QListView::startDrag(actions & Qt::MoveAction);
}

bool EditSlotsView::acceptsDrag(const QDropEvent* event) const {
    QList<int> numbers;
    return event->source() == this && shell::SlotDragFormats::tryGetEditSlots(event->mimeData(), numbers);
}

void EditSlotsView::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptsDrag(event)) return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void EditSlotsView::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptsDrag(event)) return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void EditSlotsView::dropEvent(QDropEvent* event) {
    QList<int> numbers;
    if (event->source() != this || !shell::SlotDragFormats::tryGetEditSlots(event->mimeData(), numbers))
        return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const QModelIndex target = indexAt(event->position().toPoint());
    if (!target.isValid()) return;
    emit slotsDropped(numbers, target.data(EditSlotRowsModel::SlotRole).toInt());
}

void EditSlotsView::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && modifiers == Qt::NoModifier) {
        event->accept();
        emit removeRequested();
        return;
    }
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && modifiers == Qt::AltModifier) {
        event->accept();
        emit stepRequested(event->key() == Qt::Key_Up ? -1 : 1);
        return;
    }
    QListView::keyPressEvent(event);
}

// ---- the frame ------------------------------------------------------------------------------

EditSetWindow::EditSetWindow(const Json& openReply, Call call, UndoRedo undoRedo, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(EditWords::readState(openReply)), m_call(std::move(call)),
      m_undoRedo(std::move(undoRedo)) {
    setObjectName(QStringLiteral("EditSetWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Edit my set - ") + m_state.setName);
    resize(1220, 900);
    setMinimumSize(900, 620);

    auto* grid = new QVBoxLayout(this);
    grid->setContentsMargins(24, 18, 24, 14);
    grid->setSpacing(10);
    grid->addWidget(buildHeader());
    grid->addWidget(buildToolbar());
    m_warning = new shell::InfoBar;
    m_warning->setObjectName(QStringLiteral("EditWarning"));
    m_warning->setSeverity(shell::InfoBar::Severity::Warning);
    m_warning->setClosable(false);
    m_warning->setOpen(false);
    grid->addWidget(m_warning);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("EditTabs"));
    m_tabs->addTab(buildLists(), QStringLiteral("Set Lists"));
    for (const auto& kind : EditWords::kinds()) {
        auto* view = new EditBankView(*this, kind.id);
        m_bankViews[kind.id] = view;
        m_tabs->addTab(view, kind.title);
    }
    m_samplesTab = new EditSamplesTab(*this);
    m_tabs->addTab(m_samplesTab, QStringLiteral("Multisamples && samples"));
    m_tabs->addTab(buildChanges(), QStringLiteral("Changes"));
    // A tab's title doubles "&" so it shows; its automation name is the title itself.
    for (int i = 0; i < m_tabs->count(); ++i) m_tabs->widget(i)->setAccessibleName(m_tabs->tabText(i).replace(QStringLiteral("&&"), QStringLiteral("&")));
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { start([this] { return showTabAsync(); }); });
    grid->addWidget(m_tabs, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("EditStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setWordWrap(true);
    m_close = new QPushButton(QStringLiteral("Close"));
    m_close->setObjectName(QStringLiteral("EditClose"));
    m_close->setMinimumWidth(100);
    m_close->setToolTip(QStringLiteral("Leave Edit my set. Your changes stay with this set in the project."));
    connect(m_close, &QPushButton::clicked, this, [this] {
        start([this]() -> QCoro::Task<> {
            co_await leaveInEngineAsync();
            close();
        });
    });
    footer->addWidget(m_status, 1);
    footer->addWidget(m_close);
    grid->addLayout(footer);
    showState();
    updateButtons();
}

QWidget* EditSetWindow::buildHeader() {
    auto* header = new QWidget;
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* page = new QLabel(QStringLiteral("Edit my set"));
    page->setProperty("class", "page");
    auto* name = heading(m_state.setName);
    name->setObjectName(QStringLiteral("EditSetName"));
    m_stateLine = wrapped({});
    m_stateLine->setObjectName(QStringLiteral("EditStateLine"));
    auto* intro = wrapped(QStringLiteral(
        "Rework your own set: reorder your Set Lists, move, swap, copy, rename or clear sounds, bring in a better "
        "one. Every change is kept in this project and can be taken back. Your set's own files stay as they are: "
        "Save edited copy writes a new .PCG beside the set."));
    stack->addWidget(page);
    stack->addWidget(name);
    stack->addWidget(m_stateLine);
    stack->addWidget(intro);
    return header;
}

QWidget* EditSetWindow::buildToolbar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_undo = new QPushButton(QStringLiteral("Undo"));
    m_undo->setObjectName(QStringLiteral("EditUndo"));
    m_undo->setToolTip(QStringLiteral("Take back the last change of this project (also one made on another page)"));
    m_redo = new QPushButton(QStringLiteral("Redo"));
    m_redo->setObjectName(QStringLiteral("EditRedo"));
    m_redo->setToolTip(QStringLiteral("Make the change you took back again"));
    m_factoryBanks = new QCheckBox(QStringLiteral("Include KORG's factory banks"));
    m_factoryBanks->setObjectName(QStringLiteral("EditFactoryBanks"));
    m_factoryBanks->setToolTip(
        QStringLiteral("KORG fills some banks at the factory. We leave them as they are unless you tick this."));
    m_ring = new shell::ProgressRing;
    m_ring->setFixedSize(20, 20);
    m_ring->setActive(false);
    m_ring->hide();
    m_save = new QPushButton(QStringLiteral("Save edited copy\u2026"));
    m_save->setObjectName(QStringLiteral("EditSave"));
    m_save->setProperty("class", "accent");
    m_save->setToolTip(QStringLiteral("Writes the edited .PCG and a read-me with the change report into a new folder. "
                                      "Your set's own files stay as they are."));
    row->addWidget(m_undo);
    row->addWidget(m_redo);
    row->addSpacing(12);
    row->addWidget(m_factoryBanks);
    row->addStretch(1);
    row->addWidget(m_ring);
    row->addWidget(m_save);
    connect(m_undo, &QPushButton::clicked, this, [this] { start([this] { return undoRedoAsync(false); }); });
    connect(m_redo, &QPushButton::clicked, this, [this] { start([this] { return undoRedoAsync(true); }); });
    connect(m_save, &QPushButton::clicked, this, [this] { start([this] { return saveAsync(); }); });
    connect(m_factoryBanks, &QCheckBox::toggled, this, [this](bool ticked) {
        if (!ticked) return showState();
        shell::detach(QStringLiteral("EditSetWindow.FactoryBanks"), confirmFactoryBanksAsync());
    });
    return bar;
}

void EditSetWindow::start(std::function<QCoro::Task<>()> work) {
    shell::detach(QStringLiteral("EditSetWindow"), runAsync(std::move(work)));
}

QCoro::Task<> EditSetWindow::runAsync(std::function<QCoro::Task<>()> work) {
    if (m_busy || m_closed) co_return;
    m_busy = true;
    setIdle(false);
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!engine::isEngineFailure(failure)) shell::CrashReporter::logCrash(QStringLiteral("EditSetWindow"), failure);
        const QString message = failureMessage(failure);
        setStatus(message);
        if (!m_closed) {
            try {
                co_await noticeAsync(QStringLiteral("We could not do that"), message);
            } catch (...) {
                shell::CrashReporter::logCrash(QStringLiteral("EditSetWindow.Notice"), std::current_exception());
            }
        }
    }
    m_busy = false;
    setIdle(true);
    updateButtons();
    if (m_reloadPending && !m_closed) start([this] { return reloadAfterChangeAsync(); });
}

void EditSetWindow::projectChanged() {
    if (m_closed) return;
    m_reloadPending = true;
    closeDialogs();
    if (!m_busy) start([this] { return reloadAfterChangeAsync(); });
}

QCoro::Task<> EditSetWindow::openAsync() {
    if (m_opened) co_return;
    m_opened = true;
    co_await runAsync([this] { return loadEverythingAsync(); });
}

void EditSetWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_opened) return;
    shell::detach(QStringLiteral("EditSetWindow"), openAsync());
}

QCoro::Task<> EditSetWindow::loadEverythingAsync() {
    co_await loadStateAsync();
    co_await loadBanksAsync();
    co_await loadListsAsync();
    co_await showTabAsync();
}

QCoro::Task<bool> EditSetWindow::applyAsync(Json op) {
    const Json reply = co_await m_call(QStringLiteral("donor.edit_apply"), EditWords::request(m_state.packageId, op));
    if (!EditWords::boolOf(reply, "applied")) {
        co_await showNotKeptAsync(reply);
        co_return false;
    }
    setStatus(EditWords::appliedLine(reply));
    co_await reloadAfterChangeAsync();
    const QStringList notes = EditWords::warnings(reply);
    if (!notes.isEmpty()) co_await noticeAsync(QStringLiteral("Kept, with a note"), notes.join(QStringLiteral("\n\n")));
    co_return true;
}

QCoro::Task<> EditSetWindow::showNotKeptAsync(Json reply) {
    const QStringList refused = EditWords::refusals(reply);
    const QStringList notes = EditWords::warnings(reply);
    if (refused.isEmpty()) {
        setStatus(EditWords::nothingToChange());
        // Built before the co_await: g++ cannot keep a braced list's array in a coroutine frame.
        QStringList lines = notes;
        lines.prepend(EditWords::nothingToChange());
        co_await noticeAsync(QStringLiteral("Nothing to change"), lines.join(QStringLiteral("\n\n")));
        co_return;
    }
    setStatus(QStringLiteral("Not changed: ") + refused.first());
    co_await noticeAsync(QStringLiteral("Not changed"), (refused + notes).join(QStringLiteral("\n\n")));
}

QCoro::Task<Json> EditSetWindow::previewAsync(Json op) {
    co_return co_await m_call(QStringLiteral("donor.edit_preview"), EditWords::request(m_state.packageId, op));
}

QCoro::Task<> EditSetWindow::reloadAfterChangeAsync() {
    m_reloadPending = false;
    co_await loadStateAsync();
    co_await loadBanksAsync();
    for (const auto& [kind, view] : m_bankViews) view->markStale();
    m_samplesTab->markStale();
    m_compared = false;
    co_await loadListsAsync();
    co_await showTabAsync();
    emit changed();
}

QCoro::Task<> EditSetWindow::loadStateAsync() {
    const Json reply = co_await m_call(QStringLiteral("donor.edit_state"), args());
    m_state = EditWords::readState(reply);
    showState();
}

QCoro::Task<> EditSetWindow::loadBanksAsync() {
    m_banksReply = co_await m_call(QStringLiteral("donor.tidy_banks"), args());
    m_bankNames.clear();
    for (const auto& kind : EditWords::kinds())
        for (const auto& bank : EditWords::banks(m_banksReply, kind.id)) m_bankNames.set(kind.id, bank.bank, bank.name);
    for (const auto& [kind, view] : m_bankViews) view->setBanks(EditWords::banks(m_banksReply, kind));
}

QCoro::Task<> EditSetWindow::showTabAsync() {
    const int index = m_tabs->currentIndex();
    if (index == 0) co_await loadSlotsAsync();
    if (index >= 1 && index <= 4) co_await m_bankViews.at(EditWords::kinds()[std::size_t(index - 1)].id)->refreshAsync();
    if (index == 5) co_await m_samplesTab->loadAsync(false);
    if (index == 6) co_await loadChangesAsync();
}

void EditSetWindow::showState() {
    m_stateLine->setText(EditWords::stateLine(m_state));
    QString text = EditWords::warning(m_state);
    if (text.isEmpty() && m_factoryBanks->isChecked()) text = EditWords::factoryBanksWarning();
    m_warning->setMessage(text);
    m_warning->setOpen(!text.isEmpty());
}

void EditSetWindow::setIdle(bool idle) {
    for (QWidget* control : std::initializer_list<QWidget*>{m_tabs, m_undo, m_redo, m_save, m_close, m_factoryBanks})
        control->setEnabled(idle);
    m_ring->setVisible(!idle);
    m_ring->setActive(!idle);
}

void EditSetWindow::updateButtons() {
    updateListButtons();
    for (const auto& [kind, view] : m_bankViews) view->updateButtons();
    m_samplesTab->updateButtons();
    updateChangeButtons();
}

void EditSetWindow::setStatus(const QString& text) {
    m_status->setText(text);
}

Json EditSetWindow::args() const {
    Json out = Json::object();
    out["packageId"] = m_state.packageId;
    return out;
}

bool EditSetWindow::factoryBanks() const {
    return m_factoryBanks->isChecked();
}

QCoro::Task<> EditSetWindow::undoRedoAsync(bool redo) {
    const QString message = co_await m_undoRedo(redo);
    if (message == EditWords::busyMessage()) {
        setStatus(message);
        co_await noticeAsync(QStringLiteral("We could not do that"), message);
        co_return;
    }
    setStatus(message);
    co_await reloadAfterChangeAsync();
    if (EditWords::isAboutSet(message, m_state.setName)) co_return;
    co_await noticeAsync(redo ? QStringLiteral("Redo made a change elsewhere")
                              : QStringLiteral("Undo took back a change made elsewhere"),
                         EditWords::elsewhere(message));
}

void EditSetWindow::keyPressEvent(QKeyEvent* event) {
    // On Linux the primary key is Ctrl; Alt or Meta with it leaves the key alone.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool primaryZ = event->key() == Qt::Key_Z &&
                          (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
    if (!primaryZ) return QWidget::keyPressEvent(event);
    event->accept();
    const bool redo = modifiers.testFlag(Qt::ShiftModifier);
    start([this, redo] { return undoRedoAsync(redo); });
}

QCoro::Task<> EditSetWindow::confirmFactoryBanksAsync() {
    if (m_askingFactoryBanks) co_return;
    m_askingFactoryBanks = true;
    bool include = false;
    try {
        include = co_await askAsync(
            QStringLiteral("Include KORG's factory banks?"),
            wrapped(QStringLiteral("KORG fills some banks at the factory, and we leave them as they are. With this "
                                   "ticked, the changes you make next may also move, rename, clear or point at sounds "
                                   "in those banks. Every change can still be taken back."),
                    560),
            QStringLiteral("Include"), nullptr, 460);
    } catch (...) {
        shell::CrashReporter::logCrash(QStringLiteral("EditSetWindow.FactoryBanks"), std::current_exception());
    }
    if (!include) {
        const QSignalBlocker quiet(m_factoryBanks);
        m_factoryBanks->setChecked(false);
    }
    m_askingFactoryBanks = false;
    showState();
}

void EditSetWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (m_closed) return;
    m_closed = true;
    closeDialogs();
    shell::detach(QStringLiteral("EditSetWindow.Close"), leaveInEngineAsync());
    emit closed();
}

QCoro::Task<> EditSetWindow::leaveInEngineAsync() {
    if (m_leftEngine) co_return;
    m_leftEngine = true;
    const QString packageId = m_state.packageId;
    const Call call = m_call;
    try {
        const Json reply = co_await call(QStringLiteral("donor.edit_state"), Json::object());
        const auto engineState = EditWords::readState(reply);
        if (engineState.open && engineState.packageId == packageId)
            co_await call(QStringLiteral("donor.edit_close"), Json::object());
    } catch (...) {
        if (!engine::isEngineFailure(std::current_exception()))
            shell::CrashReporter::logCrash(QStringLiteral("EditSetWindow.Close"), std::current_exception());
    }
}

// ---- dialogs --------------------------------------------------------------------------------

QCoro::Task<bool> EditSetWindow::askAsync(QString title, QWidget* body, QString accept, std::function<bool()> check,
                                          int minimumWidth, std::function<void()> readBack) {
    if (m_closed) {
        delete body;
        co_return false;
    }
    QPointer<QDialog> dialog = shell::Dialog::create(this, title, body, accept, std::nullopt, QStringLiteral("Cancel"), 1,
                                                   nullptr, std::move(check), minimumWidth);
    // A question waits for the user, not for the engine: the window behind it is not shown
    // greyed and working while it is open (nothing else starts meanwhile: the work is still on).
    QPointer<EditSetWindow> self(this);
    const bool working = m_busy;
    if (working) setIdle(true);
    const int result = co_await shell::DialogService::instance().run(*dialog);
    if (self && working && !m_closed) setIdle(false);
    // The body's controls are read while the dialog still holds them.
    const bool accepted = dialog && result == shell::Dialog::Primary;
    if (accepted && readBack) readBack();
    delete dialog.data();
    co_return accepted;
}

QCoro::Task<std::optional<QString>> EditSetWindow::askTextAsync(QString title, QString prompt, QString initial,
                                                                int maximumLength) {
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(wrapped(prompt));
    auto* box = new QLineEdit;
    box->setObjectName(QStringLiteral("EditTextInput"));
    box->setMinimumWidth(360);
    box->setMaxLength(maximumLength);
    box->setText(initial);
    box->selectAll();
    stack->addWidget(box);
    QString typed;
    const bool accepted =
        co_await askAsync(title, body, QStringLiteral("Apply"), nullptr, 460, [&typed, box] { typed = box->text(); });
    if (!accepted) co_return std::nullopt;
    co_return typed;
}

QCoro::Task<> EditSetWindow::noticeAsync(QString title, QString text) {
    if (m_closed) co_return;
    auto* label = wrapped(text, 640);
    label->setObjectName(QStringLiteral("plexa.dialogMessage"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(460);
    scroll->setWidget(label);
    QDialog* dialog = shell::Dialog::create(this, title, scroll, std::nullopt, std::nullopt, QStringLiteral("OK"), 0);
    co_await shell::DialogService::instance().run(*dialog);
    delete dialog;
}

QWidget* EditSetWindow::previewArea(std::function<std::optional<Json>()> build, std::function<std::optional<QString>()> check) {
    auto* area = new QWidget;
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* button = smallButton(QStringLiteral("Preview"), QStringLiteral("EditPreview"));
    auto* text = wrapped({}, 820);
    text->setObjectName(QStringLiteral("EditPreviewText"));
    stack->addWidget(buttonRow({button}));
    stack->addWidget(text);
    connect(button, &QPushButton::clicked, area, [this, button, text, build, check] {
        shell::detach(QStringLiteral("EditSetWindow.Preview"), previewIntoAsync(button, text, build, check));
    });
    return area;
}

QCoro::Task<> EditSetWindow::previewIntoAsync(QPointer<QPushButton> button, QPointer<QLabel> text,
                                              std::function<std::optional<Json>()> build,
                                              std::function<std::optional<QString>()> check) {
    // Runs while the action that opened the dialog holds the runner; the dialog may close meanwhile.
    button->setEnabled(false);
    try {
        std::optional<QString> reason;
        if (check) reason = check();
        std::optional<Json> op;
        if (!reason) op = build();
        if (reason) text->setText(*reason);
        if (op) {
            const Json reply = co_await previewAsync(*op);
            if (text) text->setText(EditWords::previewLines(reply).join(QLatin1Char('\n')));
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!engine::isEngineFailure(failure)) shell::CrashReporter::logCrash(QStringLiteral("EditSetWindow.Preview"), failure);
        if (text) text->setText(failureMessage(failure));
    }
    if (button) button->setEnabled(true);
}

void EditSetWindow::closeDialogs() {
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (dialog->isVisible()) dialog->reject();
}

// ---- Set Lists tab --------------------------------------------------------------------------

QWidget* EditSetWindow::buildLists() {
    auto* page = new QWidget;
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(0, 12, 0, 0);
    columns->setSpacing(16);

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(heading(QStringLiteral("Your Set Lists")));
    m_listsBox = new QListWidget;
    m_listsBox->setObjectName(QStringLiteral("EditListsList"));
    m_listsBox->setFixedWidth(300);
    left->addWidget(m_listsBox, 1);
    columns->addLayout(left);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    m_listTitle = heading({});
    m_listTitle->setObjectName(QStringLiteral("EditListTitle"));
    m_listInfo = wrapped({});
    m_listInfo->setObjectName(QStringLiteral("EditListInfo"));
    right->addWidget(m_listTitle);
    right->addWidget(m_listInfo);

    auto* rename = smallButton(QStringLiteral("Rename list\u2026"), QStringLiteral("EditListRename"));
    auto* duplicate = smallButton(QStringLiteral("Duplicate to\u2026"), QStringLiteral("EditListDuplicate"));
    auto* renumber = smallButton(QStringLiteral("Move to number\u2026"), QStringLiteral("EditListRenumber"));
    auto* swapLists = smallButton(QStringLiteral("Swap with\u2026"), QStringLiteral("EditListSwap"));
    auto* sort = smallButton(QStringLiteral("Sort by name"), QStringLiteral("EditListSort"));
    auto* clear = smallButton(QStringLiteral("Clear list"), QStringLiteral("EditListClear"));
    auto* settings = smallButton(QStringLiteral("List settings\u2026"), QStringLiteral("EditListSettings"));
    m_listButtons = {rename, duplicate, renumber, swapLists, sort, clear, settings};
    right->addWidget(buttonRow(m_listButtons));
    auto* hint = wrapped(EditWords::slotsHint(shell::PlatformKeys::primaryName()));
    hint->setObjectName(QStringLiteral("EditSlotsHint"));
    right->addWidget(hint);

    m_slotsBox = new EditSlotsView;
    m_slotsBox->setObjectName(QStringLiteral("EditSlotsList"));
    m_slotRows = new EditSlotRowsModel(m_slotsBox);
    m_slotsBox->setModel(m_slotRows);
    m_slotsBox->canDrag = [this] { return !m_busy; };
    right->addWidget(m_slotsBox, 1);

    m_slotUp = smallButton(QStringLiteral("Move up"), QStringLiteral("EditSlotUp"));
    m_slotDown = smallButton(QStringLiteral("Move down"), QStringLiteral("EditSlotDown"));
    m_slotInsert = smallButton(QStringLiteral("Insert empty slot"), QStringLiteral("EditSlotInsert"),
                               QStringLiteral("An empty slot here: this slot and the ones below move down one"));
    m_slotRemove = smallButton(QStringLiteral("Remove"), QStringLiteral("EditSlotRemove"),
                               QStringLiteral("Take the slots out: the slots below close up"));
    m_slotClear = smallButton(QStringLiteral("Clear"), QStringLiteral("EditSlotClear"),
                              QStringLiteral("Empty the chosen slots; nothing moves"));
    m_slotMoveTo = smallButton(QStringLiteral("Move to\u2026"), QStringLiteral("EditSlotMoveTo"));
    m_slotSwap = smallButton(QStringLiteral("Swap\u2026"), QStringLiteral("EditSlotSwap"));
    m_slotCopyTo = smallButton(QStringLiteral("Copy to list\u2026"), QStringLiteral("EditSlotCopyTo"));
    m_slotMoveToList = smallButton(QStringLiteral("Move to list\u2026"), QStringLiteral("EditSlotMoveToList"));
    m_slotSettings = smallButton(QStringLiteral("Slot settings\u2026"), QStringLiteral("EditSlotSettings"));
    m_slotAssign = smallButton(QStringLiteral("Choose sound\u2026"), QStringLiteral("EditSlotAssign"));
    m_slotWhere = smallButton(QStringLiteral("Where used"), QStringLiteral("EditSlotWhere"),
                              QStringLiteral("Show the sound this slot plays, with everything that uses it"));
    right->addWidget(buttonRow({m_slotUp, m_slotDown, m_slotMoveTo, m_slotInsert, m_slotRemove, m_slotSwap, m_slotClear}));
    right->addWidget(buttonRow({m_slotCopyTo, m_slotMoveToList, m_slotSettings, m_slotAssign, m_slotWhere}));
    columns->addLayout(right, 1);

    connect(m_listsBox, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (m_fillingLists || !item) return;
        const int list = item->data(Qt::UserRole).toInt();
        start([this, list]() -> QCoro::Task<> {
            m_listIndex = list;
            m_keepSlots.clear();
            co_await loadSlotsAsync();
        });
    });
    connect(m_slotsBox->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateListButtons(); });
    const auto step = [this](int by) {
        start([this, by] {
            return blockAsync(
                [this, by](int first, int count) {
                    return EditWords::setListMove(m_listIndex, first, count, first + by, true, false, factoryBanks());
                },
                [by](int first, int) { return first + by; });
        });
    };
    connect(m_slotUp, &QPushButton::clicked, this, [step] { step(-1); });
    connect(m_slotDown, &QPushButton::clicked, this, [step] { step(1); });
    connect(m_slotsBox, &EditSlotsView::stepRequested, this, step);
    const auto remove = [this] {
        start([this] {
            return blockAsync([this](int first, int count) { return EditWords::setListRemove(m_listIndex, first, count, factoryBanks()); },
                              [](int first, int) { return first; });
        });
    };
    connect(m_slotRemove, &QPushButton::clicked, this, remove);
    connect(m_slotsBox, &EditSlotsView::removeRequested, this, remove);
    connect(m_slotClear, &QPushButton::clicked, this, [this] {
        start([this] {
            return blockAsync([this](int first, int count) { return EditWords::setListClear(m_listIndex, first, count, factoryBanks()); },
                              [](int first, int) { return first; });
        });
    });
    connect(m_slotInsert, &QPushButton::clicked, this, [this] { start([this] { return insertSlotAsync(); }); });
    connect(m_slotsBox, &EditSlotsView::slotsDropped, this, [this](QList<int> numbers, int target) {
        start([this, numbers, target] { return dropAsync(numbers, target); });
    });
    connect(rename, &QPushButton::clicked, this, [this] { start([this] { return renameListAsync(); }); });
    connect(duplicate, &QPushButton::clicked, this, [this] { start([this] { return duplicateListAsync(); }); });
    connect(sort, &QPushButton::clicked, this, [this] {
        start([this] { return keepAsync(EditWords::setListSort(m_listIndex, factoryBanks())); });
    });
    connect(clear, &QPushButton::clicked, this, [this] { start([this] { return clearListAsync(); }); });
    connect(renumber, &QPushButton::clicked, this, [this] { start([this] { return renumberListAsync(); }); });
    connect(swapLists, &QPushButton::clicked, this, [this] { start([this] { return swapListsAsync(); }); });
    connect(settings, &QPushButton::clicked, this, [this] { start([this] { return listSettingsAsync(); }); });
    connect(m_slotMoveTo, &QPushButton::clicked, this, [this] { start([this] { return moveSlotsToAsync(); }); });
    connect(m_slotSwap, &QPushButton::clicked, this, [this] { start([this] { return swapSlotsAsync(); }); });
    connect(m_slotCopyTo, &QPushButton::clicked, this, [this] { start([this] { return copySlotsToListAsync(false); }); });
    connect(m_slotMoveToList, &QPushButton::clicked, this, [this] { start([this] { return copySlotsToListAsync(true); }); });
    connect(m_slotSettings, &QPushButton::clicked, this, [this] { start([this] { return slotSettingsAsync(); }); });
    connect(m_slotAssign, &QPushButton::clicked, this, [this] { start([this] { return assignAsync(); }); });
    connect(m_slotWhere, &QPushButton::clicked, this, [this] { start([this] { return showSlotSoundAsync(); }); });
    return page;
}

QString EditSetWindow::listName(int list) const {
    for (const auto& row : m_listRows)
        if (row.index == list) return row.name;
    return {};
}

QList<int> EditSetWindow::chosenSlots() const {
    QList<int> out;
    for (const QModelIndex& index : m_slotsBox->selectionModel()->selectedIndexes())
        out << index.data(EditSlotRowsModel::SlotRole).toInt();
    std::sort(out.begin(), out.end());
    return out;
}

void EditSetWindow::chooseSlots(const QList<int>& slotNumbers) {
    QItemSelection selection;
    for (int row = 0; row < m_slotRows->rowCount(); ++row) {
        const QModelIndex index = m_slotRows->index(row);
        if (slotNumbers.contains(index.data(EditSlotRowsModel::SlotRole).toInt())) selection.select(index, index);
    }
    m_slotsBox->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QCoro::Task<> EditSetWindow::loadListsAsync() {
    const Json reply = co_await m_call(QStringLiteral("donor.edit_set_lists"), args());
    m_listRows = EditWords::lists(reply);
    m_fillingLists = true;
    m_listsBox->clear();
    for (const auto& row : m_listRows) {
        auto* item = new QListWidgetItem(row.line() + QStringLiteral("    ") + row.detail(), m_listsBox);
        item->setData(Qt::UserRole, row.index);
        item->setData(Qt::AccessibleTextRole, row.line() + QStringLiteral("  ") + row.detail());
    }
    if (m_listIndex < 0 && !m_listRows.empty()) {
        const auto used = std::find_if(m_listRows.begin(), m_listRows.end(), [](const auto& row) { return row.used != 0; });
        m_listIndex = used != m_listRows.end() ? used->index : m_listRows.front().index;
    }
    for (int row = 0; row < m_listsBox->count(); ++row)
        if (m_listsBox->item(row)->data(Qt::UserRole).toInt() == m_listIndex) m_listsBox->setCurrentRow(row);
    m_fillingLists = false;
}

QCoro::Task<> EditSetWindow::loadSlotsAsync() {
    if (m_listIndex < 0) co_return;
    Json params = args();
    params["list"] = m_listIndex;
    const Json reply = co_await m_call(QStringLiteral("donor.edit_set_lists"), params);
    const auto current = std::find_if(m_listRows.begin(), m_listRows.end(), [this](const auto& row) { return row.index == m_listIndex; });
    m_listTitle->setText(current != m_listRows.end() ? current->title() : QString());
    m_listInfo->setText(current != m_listRows.end() ? EditWords::listInfo(*current) : QString());
    m_slotRows->setRows(EditWords::slotRows(reply), [this](const QString& kind, int bank) { return bankName(kind, bank); },
                        m_state.nautilus());
    const QList<int> keep(m_keepSlots.begin(), m_keepSlots.end());
    chooseSlots(keep);
    if (!keep.isEmpty()) m_slotsBox->scrollTo(m_slotRows->index(std::clamp(keep.first(), 0, std::max(0, m_slotRows->rowCount() - 1))));
    updateListButtons();
}

void EditSetWindow::updateListButtons() {
    const QList<int> chosen = chosenSlots();
    const auto block = EditWords::block(chosen);
    for (QPushButton* button : m_listButtons) button->setEnabled(m_listIndex >= 0);
    m_slotUp->setEnabled(block.isBlock && block.first > 0);
    m_slotDown->setEnabled(block.isBlock && block.first + block.count < 128);
    for (QPushButton* button : {m_slotMoveTo, m_slotInsert, m_slotRemove, m_slotClear, m_slotCopyTo, m_slotMoveToList})
        button->setEnabled(!chosen.isEmpty());
    m_slotSwap->setEnabled(chosen.size() == 1 || chosen.size() == 2);
    m_slotSettings->setEnabled(chosen.size() == 1);
    m_slotAssign->setEnabled(chosen.size() == 1);
    const auto row = chosenSlotRow();
    m_slotWhere->setEnabled(row && row->sound());
}

QCoro::Task<> EditSetWindow::keepAsync(Json op, std::optional<QList<int>> keep) {
    const QList<int> kept = keep ? *keep : chosenSlots();
    m_keepSlots = std::set<int>(kept.begin(), kept.end());
    co_await applyAsync(op);
}

QCoro::Task<> EditSetWindow::blockAsync(std::function<Json(int, int)> makeOp, std::function<int(int, int)> keepSlot) {
    const auto block = EditWords::block(chosenSlots());
    if (!block.isBlock) {
        co_await noticeAsync(EditWords::neighboursTitle(), EditWords::neighboursText());
        co_return;
    }
    const QList<int> keep = QList<int>() << keepSlot(block.first, block.count);
    co_await keepAsync(makeOp(block.first, block.count), keep);
}

QCoro::Task<> EditSetWindow::dropAsync(QList<int> slotNumbers, int target) {
    if (slotNumbers.isEmpty()) co_return;
    const auto block = EditWords::block(slotNumbers);
    if (!block.isBlock) {
        co_await noticeAsync(EditWords::neighboursTitle(), EditWords::neighboursText());
        co_return;
    }
    const int to = std::min(target, 128 - block.count);
    const auto op = EditWords::dragMove(m_listIndex, slotNumbers, to, factoryBanks());
    if (!op) co_return;
    QList<int> keep;
    for (int slot = to; slot < to + block.count; ++slot) keep << slot;
    co_await keepAsync(*op, keep);
}

QCoro::Task<> EditSetWindow::insertSlotAsync() {
    const QList<int> chosen = chosenSlots();
    if (chosen.isEmpty()) co_return;
    const auto block = EditWords::block(chosen);
    const QList<int> keep = QList<int>() << chosen.first();
    co_await keepAsync(EditWords::setListInsert(m_listIndex, chosen.first(), block.isBlock ? block.count : 1, factoryBanks()),
                       keep);
}

QCoro::Task<> EditSetWindow::renameListAsync() {
    const auto name = co_await askTextAsync(QStringLiteral("Rename Set List"), QStringLiteral("Name"), listName(m_listIndex), 24);
    if (!name) co_return;
    co_await keepAsync(EditWords::setListRename(m_listIndex, *name, factoryBanks()));
}

int EditSetWindow::proposedEmptyList() const {
    for (const auto& row : m_listRows)
        if (row.used == 0) return row.index;
    return 0;
}

QCoro::Task<> EditSetWindow::duplicateListAsync() {
    const QString shownName = listName(m_listIndex);
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    body->setMinimumWidth(420);
    stack->addWidget(wrapped(EditWords::duplicateLabel(shownName), 520));
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("EditListCombo"));
    combo->setMinimumWidth(360);
    const int proposed = proposedEmptyList();
    for (const auto& row : m_listRows) {
        combo->addItem(row.choice(), row.index);
        if (row.index == proposed) combo->setCurrentIndex(combo->count() - 1);
    }
    stack->addWidget(combo);
    stack->addWidget(new QLabel(QStringLiteral("Name")));
    auto* nameBox = new QLineEdit(shownName);
    nameBox->setObjectName(QStringLiteral("EditTextInput"));
    nameBox->setMaxLength(24);
    stack->addWidget(nameBox);
    auto* overwrite = new QCheckBox(QStringLiteral("Write over a list that is in use"));
    stack->addWidget(overwrite);
    int target = m_listRows.empty() ? 0 : m_listRows.front().index;
    QString typed;
    bool writeOver = false;
    const bool accepted = co_await askAsync(QStringLiteral("Duplicate Set List"), body, QStringLiteral("Apply"), nullptr, 460, [&] {
        if (combo->currentIndex() >= 0) target = combo->currentData().toInt();
        typed = nameBox->text() == shownName ? QString() : nameBox->text();
        writeOver = overwrite->isChecked();
    });
    if (!accepted) co_return;
    const bool applied = co_await applyAsync(EditWords::setListDuplicate(m_listIndex, target, writeOver, typed, factoryBanks()));
    if (applied) co_await chooseListAsync(target);
}

QCoro::Task<> EditSetWindow::clearListAsync() {
    const QString text = QStringLiteral("Empty every slot of '%1'? The list keeps its name and settings. Undo takes it back.")
                             .arg(listName(m_listIndex));
    const bool asked = co_await askAsync(QStringLiteral("Clear Set List"), wrapped(text, 520), QStringLiteral("Clear"), nullptr, 460);
    if (!asked)
        co_return;
    co_await keepAsync(EditWords::setListClear(m_listIndex, std::nullopt, 0, factoryBanks()), QList<int>{});
}

QCoro::Task<> EditSetWindow::chooseListAsync(int list) {
    m_listIndex = list;
    m_keepSlots.clear();
    co_await loadListsAsync();
    co_await loadSlotsAsync();
}

std::optional<EditWords::ListRow> EditSetWindow::currentList() const {
    for (const auto& row : m_listRows)
        if (row.index == m_listIndex) return row;
    return std::nullopt;
}

std::optional<EditWords::SlotRow> EditSetWindow::chosenSlotRow() const {
    const QList<int> chosen = chosenSlots();
    if (chosen.size() != 1) return std::nullopt;
    for (const auto& row : m_slotRows->rows())
        if (row.slot == chosen.first()) return row;
    return std::nullopt;
}

QComboBox* EditSetWindow::listCombo(int list) const {
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("EditListCombo"));
    combo->setMinimumWidth(360);
    for (const auto& row : m_listRows) {
        combo->addItem(row.choice(), row.index);
        if (row.index == list) combo->setCurrentIndex(combo->count() - 1);
    }
    if (combo->currentIndex() < 0 && combo->count() > 0) combo->setCurrentIndex(0);
    return combo;
}

namespace {

// The list a combo box of `listCombo` has chosen: the first row's when nothing is.
int chosenListOf(const QComboBox* combo, int fallback) {
    if (combo->count() == 0) return fallback;
    return combo->itemData(std::max(0, combo->currentIndex())).toInt();
}

QWidget* listPanel(QWidget* body, const QString& text) {
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    body->setMinimumWidth(420);
    stack->addWidget(wrapped(text, 520));
    return body;
}

}  // namespace

QCoro::Task<> EditSetWindow::renumberListAsync() {
    int proposed = 0;
    for (const auto& row : m_listRows)
        if (row.used == 0) {
            proposed = row.index;
            break;
        }
    auto* body = listPanel(new QWidget, EditWords::renumberLabel(listName(m_listIndex)));
    QComboBox* combo = listCombo(proposed);
    body->layout()->addWidget(combo);
    body->layout()->addWidget(wrapped(QStringLiteral("Choose an empty Set List: it takes this list's old number.")));
    int target = proposed;
    const bool asked = co_await askAsync(QStringLiteral("Move Set List to another number"), body, QStringLiteral("Apply"),
                                         nullptr, 460, [&target, combo, proposed] { target = chosenListOf(combo, proposed); });
    if (!asked)
        co_return;
    const bool kept = co_await applyAsync(EditWords::setListMoveList(m_listIndex, target, factoryBanks()));
    if (kept) co_await chooseListAsync(target);
}

QCoro::Task<> EditSetWindow::swapListsAsync() {
    int proposed = 0;
    for (const auto& row : m_listRows)
        if (row.index != m_listIndex) {
            proposed = row.index;
            break;
        }
    auto* body = listPanel(new QWidget, EditWords::swapListsLabel(listName(m_listIndex)));
    QComboBox* combo = listCombo(proposed);
    body->layout()->addWidget(combo);
    int other = proposed;
    const bool asked = co_await askAsync(QStringLiteral("Swap two Set Lists"), body, QStringLiteral("Apply"), nullptr, 460,
                                         [&other, combo, proposed] { other = chosenListOf(combo, proposed); });
    if (!asked)
        co_return;
    const bool kept = co_await applyAsync(EditWords::setListSwapLists(m_listIndex, other, factoryBanks()));
    if (kept) co_await chooseListAsync(other);
}

QCoro::Task<> EditSetWindow::moveSlotsToAsync() {
    const auto block = EditWords::block(chosenSlots());
    if (!block.isBlock) {
        co_await noticeAsync(EditWords::neighboursTitle(), EditWords::neighboursText());
        co_return;
    }
    auto* body = listPanel(new QWidget, EditWords::slotsWords(m_listIndex, block.first, block.count));
    QSpinBox* number = nullptr;
    QWidget* numberPanel = editNumber(QStringLiteral("Slot"), block.first, 0, 128 - block.count, QStringLiteral("EditSlotNumber"), number);
    auto* shift = new QRadioButton(QStringLiteral("Move the others along (the list is re-ordered)"));
    shift->setObjectName(QStringLiteral("EditMoveShift"));
    auto* intoEmpty = new QRadioButton(QStringLiteral("Into empty slots (the old slots are emptied)"));
    intoEmpty->setObjectName(QStringLiteral("EditMoveIntoEmpty"));
    auto* group = new QButtonGroup(body);
    group->addButton(shift);
    group->addButton(intoEmpty);
    shift->setChecked(true);
    auto* overwrite = new QCheckBox(QStringLiteral("Write over slots that are in use"));
    overwrite->setObjectName(QStringLiteral("EditOverwrite"));
    for (QWidget* control : std::vector<QWidget*>{numberPanel, shift, intoEmpty, overwrite}) body->layout()->addWidget(control);
    int to = block.first;
    bool shifted = true;
    bool writeOver = false;
    QSpinBox* box = number;
    const bool asked = co_await askAsync(QStringLiteral("Move slots"), body, QStringLiteral("Apply"), nullptr, 460, [&, box, shift, overwrite] {
            to = wholeOf(box);
            shifted = shift->isChecked();
            writeOver = overwrite->isChecked();
        });
    if (!asked)
        co_return;
    QList<int> keep;
    for (int slot = to; slot < to + block.count; ++slot) keep << slot;
    co_await keepAsync(EditWords::setListMove(m_listIndex, block.first, block.count, to, shifted, writeOver, factoryBanks()), keep);
}

QCoro::Task<> EditSetWindow::swapSlotsAsync() {
    const QList<int> chosen = chosenSlots();
    if (chosen.size() == 2) {
        co_await keepAsync(EditWords::setListSwapSlots(m_listIndex, chosen.first(), m_listIndex, chosen.last(), factoryBanks()),
                           chosen);
        co_return;
    }
    if (chosen.size() != 1) co_return;
    const int slot = chosen.first();
    auto* body = listPanel(new QWidget, EditWords::slotsWords(m_listIndex, slot, 1));
    QComboBox* combo = listCombo(m_listIndex);
    QSpinBox* number = nullptr;
    QWidget* numberPanel = editNumber(QStringLiteral("Slot"), slot == 127 ? 0 : slot + 1, 0, 127, QStringLiteral("EditSlotNumber"), number);
    body->layout()->addWidget(editLabelled(QStringLiteral("Set List"), combo));
    body->layout()->addWidget(numberPanel);
    int listB = m_listIndex;
    int b = 0;
    QSpinBox* box = number;
    const int shown = m_listIndex;
    const bool asked = co_await askAsync(QStringLiteral("Swap two slots"), body, QStringLiteral("Apply"), nullptr, 460, [&, box, combo, shown] {
            listB = chosenListOf(combo, shown);
            b = wholeOf(box);
        });
    if (!asked)
        co_return;
    co_await keepAsync(EditWords::setListSwapSlots(m_listIndex, slot, listB, b, factoryBanks()), chosen);
}

QCoro::Task<> EditSetWindow::copySlotsToListAsync(bool move) {
    const QList<int> chosen = chosenSlots();
    const auto block = EditWords::block(chosen);
    if (!block.isBlock) {
        co_await noticeAsync(EditWords::neighboursTitle(), EditWords::neighboursText());
        co_return;
    }
    int proposed = m_listIndex;
    for (const auto& row : m_listRows)
        if (row.index != m_listIndex && row.used == 0) {
            proposed = row.index;
            break;
        }
    auto* body = listPanel(new QWidget, EditWords::slotsWords(m_listIndex, block.first, block.count));
    QComboBox* combo = listCombo(proposed);
    QSpinBox* number = nullptr;
    QWidget* numberPanel = editNumber(QStringLiteral("Slot"), 0, 0, 128 - block.count, QStringLiteral("EditSlotNumber"), number);
    auto* overwrite = new QCheckBox(QStringLiteral("Write over slots that are in use"));
    overwrite->setObjectName(QStringLiteral("EditOverwrite"));
    body->layout()->addWidget(editLabelled(QStringLiteral("Set List"), combo));
    body->layout()->addWidget(numberPanel);
    body->layout()->addWidget(overwrite);
    int toList = proposed;
    int to = 0;
    bool writeOver = false;
    QSpinBox* box = number;
    const QString title = move ? QStringLiteral("Move slots to a list") : QStringLiteral("Copy slots to a list");
    const bool asked = co_await askAsync(title, body, QStringLiteral("Apply"), nullptr, 460, [&, box, combo, overwrite, proposed] {
            toList = chosenListOf(combo, proposed);
            to = wholeOf(box);
            writeOver = overwrite->isChecked();
        });
    if (!asked)
        co_return;
    co_await keepAsync(EditWords::setListCopySlots(m_listIndex, block.first, block.count, toList, to, move, writeOver,
                                                   factoryBanks()),
                       chosen);
}

QCoro::Task<> EditSetWindow::listSettingsAsync() {
    const auto current = currentList();
    if (!current) co_return;
    const EditWords::ListRow row = *current;
    const EditWords::ListSettings shown = EditWords::shownListSettings(row.settings);
    const bool nautilus = m_state.nautilus();
    auto* body = new QWidget;
    body->setMinimumWidth(560);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(heading(row.title()));
    QComboBox* style = nullptr;
    QWidget* stylePanel = editCombo(QStringLiteral("Slot Style"), EditWords::slotsPerPage(), shown.slotStyle, QStringLiteral("EditSlotStyle"), 160, style);
    stack->addWidget(stylePanel);
    auto* bypass = new QCheckBox(QStringLiteral("Graphic EQ Bypass"));
    bypass->setObjectName(QStringLiteral("EditEqBypass"));
    bypass->setChecked(shown.eqBypass);
    stack->addWidget(bypass);
    QSpinBox* trim = nullptr;
    QWidget* trimPanel = editNumber(QStringLiteral("Input Trim"), shown.eqTrim, 0, 99, QStringLiteral("EditEqTrim"), trim);
    stack->addWidget(trimPanel);
    stack->addWidget(heading(QStringLiteral("Graphic EQ (dB)")));
    auto* bandsRow = new QWidget;
    auto* bandsLayout = new QHBoxLayout(bandsRow);
    bandsLayout->setContentsMargins(0, 0, 0, 0);
    bandsLayout->setSpacing(4);
    std::vector<QDoubleSpinBox*> bands;
    for (int i = 0; i < 9; ++i) {
        auto* band = new QDoubleSpinBox;
        band->setObjectName(QStringLiteral("EditEqBand%1").arg(i));
        band->setRange(-18.0, 18.0);
        band->setSingleStep(0.5);
        band->setDecimals(1);
        band->setFixedWidth(92);
        band->setValue(shown.eqBands[std::size_t(i)] / 2.0);
        auto* label = new QLabel(EditWords::eqFrequencies().at(i));
        QFont font = label->font();
        font.setPixelSize(12);
        label->setFont(font);
        auto* cell = new QVBoxLayout;
        cell->setSpacing(2);
        cell->addWidget(label);
        cell->addWidget(band);
        bandsLayout->addLayout(cell);
        bands.push_back(band);
    }
    auto* bandsScroll = new QScrollArea;
    bandsScroll->setFrameShape(QFrame::NoFrame);
    bandsScroll->setWidget(bandsRow);
    bandsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bandsScroll->setMinimumHeight(bandsRow->sizeHint().height() + 16);
    stack->addWidget(bandsScroll);
    QSpinBox* mode = nullptr;
    QCheckBox* fromSlot = nullptr;
    if (!nautilus) {
        QSpinBox* modeBox = nullptr;
    QWidget* modePanel = editNumber(QStringLiteral("Control Surface Mode"), shown.controlMode, 0, 8, QStringLiteral("EditControlMode"), modeBox);
        mode = modeBox;
        stack->addWidget(modePanel);
        fromSlot = new QCheckBox(QStringLiteral("Assign From slot"));
        fromSlot->setObjectName(QStringLiteral("EditControlFromSlot"));
        fromSlot->setChecked(shown.controlFromSlot);
        stack->addWidget(fromSlot);
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(560);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(body->minimumSizeHint().width());
    scroll->setWidget(body);
    EditWords::ListSettings chosen = shown;
    QComboBox* styleBox = style;
    QSpinBox* trimBox = trim;
    const bool asked = co_await askAsync(QStringLiteral("Set List settings"), scroll, QStringLiteral("Apply"), nullptr, 600, [&] {
            chosen.eqBypass = bypass->isChecked();
            chosen.eqTrim = wholeOf(trimBox);
            for (std::size_t i = 0; i < bands.size(); ++i) chosen.eqBands[i] = EditWords::whole(bands[i]->value() * 2.0, -36.0);
            chosen.slotStyle = std::max(0, styleBox->currentIndex());
            chosen.controlMode = mode ? wholeOf(mode) : row.settings.controlMode;
            chosen.controlFromSlot = fromSlot && fromSlot->isChecked();
        });
    if (!asked)
        co_return;
    // What a control showed and was left alone is not sent.
    const Json changes = EditWords::changedListSettings(row.settings, chosen.eqBypass, chosen.eqTrim, chosen.eqBands,
                                                        chosen.slotStyle, chosen.controlMode, chosen.controlFromSlot, nautilus);
    if (changes.empty()) co_return;
    co_await keepAsync(EditWords::setListSettings(row.index, changes, factoryBanks()));
}

QCoro::Task<> EditSetWindow::slotSettingsAsync() {
    const auto chosenRow = chosenSlotRow();
    if (!chosenRow) co_return;
    const EditWords::SlotRow row = *chosenRow;
    const int list = m_listIndex;
    const bool nautilus = m_state.nautilus();
    const EditWords::SlotValues shown = EditWords::shownSlotValues(row, nautilus);
    auto* body = new QWidget;
    body->setMinimumWidth(520);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(heading(EditWords::slotHeader(list, row)));
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("EditSlotName"));
    name->setMaxLength(24);
    name->setText(row.nickname);
    stack->addWidget(editLabelled(QStringLiteral("Name"), name));
    QStringList colors;
    for (int i = 0; i < 16; ++i) colors << EditWords::colorChoice(i, SlotTile::paletteName(i, nautilus));
    QComboBox* color = nullptr;
    QWidget* colorPanel = editCombo(QStringLiteral("Slot Color"), colors, shown.color, QStringLiteral("EditSlotColor"), 200, color);
    stack->addWidget(colorPanel);
    QStringList fonts;
    for (const auto& size : EditWords::fontSizes()) fonts << size.label;
    QComboBox* font = nullptr;
    QWidget* fontPanel = editCombo(QStringLiteral("Font"), fonts, EditWords::fontIndexOf(row.settings.font), QStringLiteral("EditSlotFont"), 120, font);
    stack->addWidget(fontPanel);
    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(12);
    QSpinBox* transpose = nullptr;
    QWidget* transposePanel = editNumber(QStringLiteral("Transpose"), shown.transpose, -24, 24, QStringLiteral("EditSlotTranspose"), transpose);
    QSpinBox* volume = nullptr;
    QWidget* volumePanel = editNumber(QStringLiteral("Volume"), shown.volume, 0, 127, QStringLiteral("EditSlotVolume"), volume);
    QStringList holds;
    for (int stored = 0; stored <= 22; ++stored) holds << EditWords::holdTimeText(stored);
    QComboBox* hold = nullptr;
    QWidget* holdPanel = editCombo(QStringLiteral("Hold Time"), holds, shown.holdTime, QStringLiteral("EditSlotHoldTime"), 120, hold);
    numbers->addWidget(transposePanel);
    numbers->addWidget(volumePanel);
    numbers->addWidget(holdPanel);
    numbers->addStretch(1);
    stack->addLayout(numbers);
    QSpinBox* track = nullptr;
    if (row.kind == QLatin1String("Song")) {
        QSpinBox* trackBox = nullptr;
    QWidget* trackPanel = editNumber(QStringLiteral("Keyboard Track"), shown.keyboardTrack + 1, 1, 16,
                                                       QStringLiteral("EditSlotKeyboardTrack"), trackBox);
        track = trackBox;
        stack->addWidget(trackPanel);
    }
    QCheckBox* dynamicsOn = nullptr;
    QSpinBox* dynamics = nullptr;
    if (nautilus) {
        auto* dynamicsRow = new QHBoxLayout;
        dynamicsRow->setSpacing(12);
        dynamicsOn = new QCheckBox(QStringLiteral("DYNAMICS"));
        dynamicsOn->setObjectName(QStringLiteral("EditSlotDynamicsOn"));
        dynamicsOn->setChecked(shown.dynamicsOn);
        QSpinBox* dynamicsBox = nullptr;
    QWidget* dynamicsPanel = editNumber({}, shown.dynamics, 0, 127, QStringLiteral("EditSlotDynamics"), dynamicsBox);
        dynamics = dynamicsBox;
        dynamicsRow->addWidget(dynamicsOn, 0, Qt::AlignBottom);
        dynamicsRow->addWidget(dynamicsPanel);
        dynamicsRow->addStretch(1);
        stack->addLayout(dynamicsRow);
    }
    auto* comment = new QPlainTextEdit;
    comment->setObjectName(QStringLiteral("EditSlotComment"));
    comment->setFixedHeight(90);
    comment->setPlainText(shown.comment);
    // The keyboard keeps at most 512 characters of a comment.
    connect(comment, &QPlainTextEdit::textChanged, comment, [comment] {
        const QString text = comment->toPlainText();
        if (text.size() > 512) comment->setPlainText(text.left(512));
    });
    stack->addWidget(editLabelled(QStringLiteral("Comment"), comment));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(600);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(body->minimumSizeHint().width());
    scroll->setWidget(body);
    EditWords::SlotValues values = shown;
    QComboBox* colorBox = color;
    QComboBox* fontBox = font;
    QComboBox* holdBox = hold;
    QSpinBox* transposeBox = transpose;
    QSpinBox* volumeBox = volume;
    const bool asked = co_await askAsync(QStringLiteral("Slot settings"), scroll, QStringLiteral("Apply"), nullptr, 560, [&] {
            values.name = name->text();
            values.color = std::max(0, colorBox->currentIndex());
            values.font = EditWords::fontSizes().at(std::size_t(std::max(0, fontBox->currentIndex()))).value;
            values.transpose = wholeOf(transposeBox);
            values.volume = wholeOf(volumeBox);
            values.holdTime = std::max(0, holdBox->currentIndex());
            values.comment = EditWords::lineFeedsOnly(comment->toPlainText());
            values.keyboardTrack = track ? wholeOf(track) - 1 : row.settings.keyboardTrack;
            values.dynamics = dynamics ? wholeOf(dynamics) : row.settings.dynamics;
            values.dynamicsOn = dynamicsOn && dynamicsOn->isChecked();
        });
    if (!asked)
        co_return;
    const Json changes = EditWords::changedSlotSettings(row, values, nautilus);
    if (changes.empty()) co_return;
    co_await keepAsync(EditWords::setListSlotSettings(list, row.slot, changes, factoryBanks()));
}

QCoro::Task<> EditSetWindow::assignAsync() {
    const auto chosenRow = chosenSlotRow();
    if (!chosenRow) co_return;
    const EditWords::SlotRow row = *chosenRow;
    const int list = m_listIndex;
    auto* body = new QWidget;
    body->setMinimumWidth(640);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(heading(EditWords::slotHeader(list, row)));
    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(16);
    auto* programs = new QRadioButton(QStringLiteral("Programs"));
    programs->setObjectName(QStringLiteral("EditAssignPrograms"));
    auto* combinations = new QRadioButton(QStringLiteral("Combinations"));
    combinations->setObjectName(QStringLiteral("EditAssignCombinations"));
    auto* group = new QButtonGroup(body);
    group->setObjectName(QStringLiteral("EditAssignKind"));
    group->addButton(programs);
    group->addButton(combinations);
    (row.kind == QLatin1String("Combination") ? combinations : programs)->setChecked(true);
    kinds->addWidget(programs);
    kinds->addWidget(combinations);
    kinds->addStretch(1);
    stack->addLayout(kinds);
    auto* caption = wrapped(QStringLiteral(
        "A Set List slot plays a sound of this set (banks up to the first 32). To play a sound of another set, first bring "
        "it into an empty slot with Replace from another set\u2026 on the Programs or Combinations tab."));
    stack->addWidget(caption);
    auto* browser = new EditSoundBrowser(*this, QStringLiteral("EditPick"), 260);
    stack->addWidget(browser);
    auto* keepName = new QCheckBox(QStringLiteral("Keep the slot's own name"));
    keepName->setObjectName(QStringLiteral("EditAssignKeepName"));
    stack->addWidget(keepName);
    const bool factory = factoryBanks();
    const auto build = [browser, keepName, row, list, factory]() -> std::optional<Json> {
        const auto target = browser->chosen();
        if (!target) return std::nullopt;
        return EditWords::setListAssign(list, row.slot, target->item, keepName->isChecked(), factory);
    };
    const auto check = [browser]() -> std::optional<QString> {
        if (browser->chosen()) return std::nullopt;
        return QStringLiteral("Choose the slot.");
    };
    QWidget* preview = previewArea(build, check);
    stack->addWidget(preview);
    auto* previewText = preview->findChild<QLabel*>(QStringLiteral("EditPreviewText"));
    const QString packageId = m_state.packageId;
    const auto showKind = [this, browser, programs, row, packageId] {
        const QString kind = programs->isChecked() ? QStringLiteral("Program") : QStringLiteral("Combination");
        std::vector<EditWords::BankRow> banks;
        for (const auto& bank : EditWords::banks(m_banksReply, kind))
            if (bank.setListReach) banks.push_back(bank);
        std::optional<EditWords::Item> item = row.sound();
        if (item && item->kind != kind) item.reset();
        shell::detach(QStringLiteral("EditSetWindow.Picker"), browser->openAsync(packageId, kind, std::move(banks), item, false));
    };
    connect(programs, &QRadioButton::toggled, browser, [showKind](bool on) {
        if (on) showKind();
    });
    connect(combinations, &QRadioButton::toggled, browser, [showKind](bool on) {
        if (on) showKind();
    });
    showKind();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(640);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(body->minimumSizeHint().width());
    scroll->setWidget(body);
    std::optional<Json> op;
    const std::function<bool()> chosenCheck = [browser, previewText] {
        if (browser->chosen()) return true;
        if (previewText) previewText->setText(QStringLiteral("Choose the slot."));
        return false;
    };
    const std::function<void()> readBack = [&op, build] { op = build(); };
    const bool accepted = co_await askAsync(QStringLiteral("Choose the sound this slot plays"), scroll, QStringLiteral("Apply"),
                                            chosenCheck, 680, readBack);
    if (!accepted || !op) co_return;
    co_await keepAsync(*op);
}

QCoro::Task<> EditSetWindow::showSlotSoundAsync() {
    const auto row = chosenSlotRow();
    if (!row || !row->sound()) co_return;
    const EditWords::Item sound = *row->sound();
    const auto& kinds = EditWords::kinds();
    const auto kind = std::find_if(kinds.begin(), kinds.end(), [&sound](const auto& k) { return k.id == sound.kind; });
    if (kind == kinds.end()) co_return;
    EditBankView* view = m_bankViews.at(sound.kind);
    view->focusOn(sound);
    m_tabs->setCurrentIndex(int(kind - kinds.begin()) + 1);
    co_await view->refreshAsync();
}

// ---- Changes tab ----------------------------------------------------------------------------

QWidget* EditSetWindow::buildChanges() {
    auto* page = new QWidget;
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(0, 12, 0, 0);
    columns->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(heading(QStringLiteral("Changes kept for this set")));
    m_changesList = new QListWidget;
    m_changesList->setObjectName(QStringLiteral("EditChangesList"));
    m_changesList->setWordWrap(true);
    left->addWidget(m_changesList, 1);
    m_takeBack = smallButton(QStringLiteral("Take back this change"), QStringLiteral("EditTakeBack"),
                             QStringLiteral("Take out the chosen change; the changes after it are worked out again"));
    left->addWidget(buttonRow({m_takeBack}));
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(heading(QStringLiteral("Compared with your set as saved")));
    m_compare = smallButton(QStringLiteral("Compare with original"), QStringLiteral("EditCompare"),
                            QStringLiteral("What differs from your set as saved, read from the edited file"));
    right->addWidget(buttonRow({m_compare}));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("EditCompareRows"));
    scroll->setWidgetResizable(true);
    // The rows wrap to the pane's width: it scrolls down only.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* pane = new QWidget;
    // Not its wrapped labels' narrowest layout: the pane takes the viewport's width and the
    // height its rows need at that width.
    pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_comparePane = new QVBoxLayout(pane);
    m_comparePane->setSpacing(6);
    m_comparePane->addStretch(1);
    scroll->setWidget(pane);
    right->addWidget(scroll, 1);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    connect(m_changesList, &QListWidget::currentRowChanged, this, [this] { updateChangeButtons(); });
    connect(m_takeBack, &QPushButton::clicked, this, [this] { start([this] { return takeBackAsync(); }); });
    connect(m_compare, &QPushButton::clicked, this, [this] { start([this] { return compareAsync(); }); });
    return page;
}

namespace {

void emptyPane(QVBoxLayout* pane) {
    while (pane->count() > 1) {
        QLayoutItem* item = pane->takeAt(0);
        delete item->widget();
        delete item;
    }
}

}  // namespace

QCoro::Task<> EditSetWindow::loadChangesAsync() {
    const Json reply = co_await m_call(QStringLiteral("donor.edit_list"), args());
    m_changes = EditWords::changes(reply);
    m_changesList->clear();
    if (m_changes.empty()) new QListWidgetItem(QStringLiteral("No changes yet."), m_changesList);
    for (const auto& change : m_changes) {
        QStringList lines{EditWords::changeLine(change.index, change.label)};
        for (int i = 0; i < std::min<int>(6, int(change.lines.size())); ++i) lines << QStringLiteral("   ") + change.lines.at(i);
        if (change.lines.size() > 6) lines << EditWords::moreLines(int(change.lines.size()) - 6);
        auto* item = new QListWidgetItem(lines.join(QLatin1Char('\n')), m_changesList);
        item->setData(Qt::UserRole, change.index);
        item->setData(Qt::AccessibleTextRole, EditWords::changeLine(change.index, change.label));
    }
    if (!m_compared) {
        emptyPane(m_comparePane);
        m_comparePane->insertWidget(0, wrapped(QStringLiteral("What differs from your set as saved, read from the edited file.")));
    }
    updateChangeButtons();
}

void EditSetWindow::updateChangeButtons() {
    const QListWidgetItem* item = m_changesList->currentItem();
    m_takeBack->setEnabled(item && item->data(Qt::UserRole).isValid());
}

QCoro::Task<> EditSetWindow::takeBackAsync() {
    const QListWidgetItem* item = m_changesList->currentItem();
    if (!item || !item->data(Qt::UserRole).isValid()) co_return;
    const int chosen = item->data(Qt::UserRole).toInt();
    QString label;
    int later = 0;
    for (const auto& change : m_changes) {
        if (change.index == chosen) label = change.label;
        if (change.index > chosen) ++later;
    }
    if (later > 0) {
        const bool asked = co_await askAsync(QStringLiteral("Take back this change"),
                                             wrapped(EditWords::takeBackConfirm(label, later), 560),
                                             QStringLiteral("Take back"), nullptr, 460);
        if (!asked) co_return;
    }
    // A change made meanwhile elsewhere may have moved the one shown: never take back another.
    const auto current = EditWords::changes(co_await m_call(QStringLiteral("donor.edit_list"), args()));
    const auto same = std::find_if(current.begin(), current.end(), [&](const auto& c) { return c.index == chosen; });
    if (same == current.end() || same->label != label) {
        const QString stale = QStringLiteral("The changes of this set changed meanwhile; here they are again. Nothing was taken back.");
        co_await reloadAfterChangeAsync();
        setStatus(stale);
        co_await noticeAsync(QStringLiteral("The changes changed meanwhile"), stale);
        co_return;
    }
    Json params = args();
    params["opIndex"] = chosen;
    const Json reply = co_await m_call(QStringLiteral("donor.edit_remove"), params);
    setStatus(EditWords::removed(reply));
    co_await reloadAfterChangeAsync();
    const QStringList notes = EditWords::removedNotes(reply);
    if (!notes.isEmpty())
        co_await noticeAsync(QStringLiteral("Taken back: some later changes no longer apply"), notes.join(QStringLiteral("\n\n")));
}

QCoro::Task<> EditSetWindow::compareAsync() {
    const Json reply = co_await m_call(QStringLiteral("donor.edit_report"), args());
    const auto sections = EditWords::compare(reply, [this](const QString& kind, int bank) { return bankName(kind, bank); });
    emptyPane(m_comparePane);
    m_compared = true;
    int at = 0;
    if (sections.empty())
        m_comparePane->insertWidget(at++, wrapped(QStringLiteral("The edited set is the same as your set as saved."), 560));
    for (const auto& section : sections) {
        auto* title = heading(EditWords::sectionTitle(section.title, int(section.rows.size())));
        m_comparePane->insertWidget(at++, title);
        auto* grid = new QWidget;
        auto* cells = new QGridLayout(grid);
        cells->setHorizontalSpacing(12);
        cells->setVerticalSpacing(2);
        cells->setColumnStretch(1, 1);
        cells->setColumnStretch(3, 1);
        const int shown = std::min<int>(400, int(section.rows.size()));
        for (int row = 0; row < shown; ++row) {
            const auto& entry = section.rows[std::size_t(row)];
            cells->addWidget(wrapped(entry.where), row, 0);
            cells->addWidget(wrapped(entry.before), row, 1);
            cells->addWidget(new QLabel(QStringLiteral("\u2192")), row, 2);
            cells->addWidget(wrapped(entry.after), row, 3);
        }
        m_comparePane->insertWidget(at++, grid);
        if (section.rows.size() > 400)
            m_comparePane->insertWidget(at++, wrapped(EditWords::moreCompared(int(section.rows.size()) - 400)));
    }
}

// ---- Save edited copy -----------------------------------------------------------------------

QCoro::Task<> EditSetWindow::saveAsync() {
    auto* body = new QWidget;
    body->setMinimumWidth(520);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(wrapped(QStringLiteral("Writes the edited .PCG and a read-me with the change report into a new "
                                            "folder. Your set's own files stay as they are."),
                             600));
    stack->addWidget(heading(QStringLiteral("What to save")));
    auto* whole = new QRadioButton(QStringLiteral("The whole set"));
    auto* onlyChanged = new QRadioButton(QStringLiteral("Only the banks I changed (to load over the same set on the keyboard)"));
    onlyChanged->setObjectName(QStringLiteral("EditSaveOnlyChanged"));
    auto* what = new QButtonGroup(body);
    what->addButton(whole);
    what->addButton(onlyChanged);
    whole->setChecked(true);
    stack->addWidget(whole);
    stack->addWidget(onlyChanged);
    stack->addWidget(heading(QStringLiteral("Where")));
    auto* beside = new QRadioButton(QStringLiteral("A new folder beside the set"));
    auto* chosen = new QRadioButton(QStringLiteral("A folder I choose\u2026"));
    chosen->setObjectName(QStringLiteral("EditSaveChooseFolder"));
    auto* where = new QButtonGroup(body);
    where->addButton(beside);
    where->addButton(chosen);
    beside->setChecked(true);
    stack->addWidget(beside);
    stack->addWidget(chosen);
    bool onlyChangedBanks = false;
    bool choose = false;
    const bool asked = co_await askAsync(QStringLiteral("Save edited copy"), body, QStringLiteral("Save"), nullptr, 460, [&] {
            onlyChangedBanks = onlyChanged->isChecked();
            choose = chosen->isChecked();
        });
    if (!asked)
        co_return;
    Json params = args();
    params["onlyChangedBanks"] = onlyChangedBanks;
    if (choose) {
        const auto folder = co_await shell::DialogService::instance().pickFolder(
            this, QStringLiteral("Choose where to save the edited copy"));
        if (!folder || folder->trimmed().isEmpty()) co_return;
        params["folder"] = *folder;
    }
    const Json reply = co_await m_call(QStringLiteral("donor.edit_save"), params);
    setStatus(EditWords::savedStatus(reply));
    auto* text = wrapped(EditWords::savedLines(reply).join(QLatin1Char('\n')), 700);
    text->setObjectName(QStringLiteral("EditSavedText"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(520);
    scroll->setWidget(text);
    QDialog* dialog = shell::Dialog::create(this, QStringLiteral("Edited copy saved"), scroll, std::nullopt, std::nullopt,
                                          QStringLiteral("OK"), 0);
    co_await shell::DialogService::instance().run(*dialog);
    delete dialog;
}

}  // namespace plexa::views
