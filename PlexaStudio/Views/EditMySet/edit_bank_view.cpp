// edit_bank_view: the bank tabs of the Edit my set window and their sound browser.
#include "Views/EditMySet/edit_bank_view.hpp"

#include "Shell/crash_reporter.hpp"
#include "Views/EditMySet/edit_set_window.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

using Json = EditWords::Json;
using Item = EditWords::Item;

// A label that wraps long text and lets the mouse select it, so that users can copy a sound's
// name, a refusal or a where-used line. It gets no parent here; the layout it is added to gives it
// one.
QLabel* bankWrapped(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Builds on bankWrapped, so headings wrap and can be selected too. The font is copied from the
// label and only its weight changed, which keeps its family and size.
QLabel* bankSemibold(const QString& text) {
    auto* label = bankWrapped(text);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QPushButton* bankButton(const QString& label, const QString& name, const QString& tooltip) {
    auto* button = new QPushButton(label);
    button->setObjectName(name);
    button->setProperty("class", "small");
    if (!tooltip.isEmpty()) button->setToolTip(tooltip);
    // Kept beside the real tooltip because updateButtons overwrites that with a reason while a
    // bank is left as it is, then restores it from here. It is set even when empty, so Rename gets
    // its empty tip back.
    button->setProperty("plainTip", tooltip);
    return button;
}

}  // namespace

// ---- rows -----------------------------------------------------------------------------------

void EditObjectRowsModel::setRows(std::vector<EditWords::ObjectRow> rows) {
    // The reset makes the view's selection model drop its current row and selection without
    // emitting its change signals. Callers therefore emit chosenChanged themselves after setting
    // rows.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int EditObjectRowsModel::rowCount(const QModelIndex& parent) const {
    // The rows form a flat list: only the invisible root has children, so a valid parent, which is
    // a row, has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EditObjectRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
    const auto& row = m_rows[std::size_t(index.row())];
    // The shown text appends the usage after four spaces when there is one. The accessible text
    // below is the line alone, so a screen reader does not read the usage with it.
    if (role == Qt::DisplayRole) {
        const QString used = row.used();
        return used.isEmpty() ? row.line() : row.line() + QStringLiteral("    ") + used;
    }
    if (role == Qt::AccessibleTextRole) return row.line();
    return {};
}

// ---- the browser ----------------------------------------------------------------------------

EditSoundBrowser::EditSoundBrowser(EditSetWindow& window, const QString& prefix, int listHeight, QWidget* parent)
    : QWidget(parent), m_window(window) {
    // The browser is a bank box above a list of that bank's slots, used both in the bank tabs and
    // as the picker of their dialogs. Choosing a bank loads its rows through the window; each
    // change of the chosen row or of the rows ends in chosenChanged, which owners listen to. The
    // prefix keeps the object names of different browsers apart.
    auto* grid = new QVBoxLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    auto* label = new QLabel(QStringLiteral("Bank"));
    m_bankBox = new QComboBox;
    m_bankBox->setObjectName(prefix + QStringLiteral("Bank"));
    m_bankBox->setMinimumWidth(320);
    m_message = bankWrapped({});
    m_message->hide();
    m_list = new QListView;
    m_list->setObjectName(prefix + QStringLiteral("Slots"));
    m_list->setUniformItemSizes(true);
    m_model = new EditObjectRowsModel(m_list);
    // Must come before the connections to selectionModel() below: setting a model gives the view a
    // new selection model, and connections to the earlier one would not follow it.
    m_list->setModel(m_model);
    // A positive height fixes the list and gives it no stretch, as in the dialogs (300, 260 or 220
    // pixels). With 0 the list takes whatever height the layout has left.
    if (listHeight > 0) m_list->setFixedHeight(listHeight);
    grid->addWidget(label);
    grid->addWidget(m_bankBox);
    grid->addWidget(m_message);
    grid->addWidget(m_list, listHeight > 0 ? 0 : 1);
    // A click makes a row current before it selects it: the choice follows the selection too.
    const auto chosenMoved = [this] {
        // m_updating is true while code fills the list or the bank box, so half-finished states
        // are not announced; the code that set it emits once at its end.
        if (!m_updating) Q_EMIT chosenChanged();
    };
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, chosenMoved);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, chosenMoved);
    connect(m_bankBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_updating || index < 0) return;
        // A slot cannot await, so the load runs detached. It passes no item, so a bank picked by
        // hand opens with no row chosen.
        shell::detach(QStringLiteral("EditSetWindow.SoundBrowser"), loadBankAsync(index, std::nullopt, false));
    });
}

std::optional<EditWords::ObjectRow> EditSoundBrowser::chosen() const {
    // Both conditions are needed: a row can be current without being selected, for example after a
    // Ctrl+click deselects it, and such a row must not count as the choice of an edit.
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    if (!current.isValid() || !m_list->selectionModel()->isSelected(current)) return std::nullopt;
    return m_model->rows().at(std::size_t(current.row()));
}

void EditSoundBrowser::showFailure(const QString& message) {
    // The text stays until a later bank load succeeds and hides it.
    m_message->setText(message);
    m_message->show();
}

std::optional<EditWords::BankRow> EditSoundBrowser::bank() const {
    const int index = m_bankBox->currentIndex();
    if (index < 0 || index >= int(m_banks.size())) return std::nullopt;
    return m_banks[std::size_t(index)];
}

// Points the browser at a set and its banks, then loads the bank that holds `item`, or the first
// bank when there is no item or none holds it. `select` decides whether the item's row is chosen
// as well. The arguments are taken by value because a coroutine's frame can outlive the caller's
// variables.
QCoro::Task<> EditSoundBrowser::openAsync(QString packageId, QString kind, std::vector<EditWords::BankRow> banks,
                                          std::optional<Item> item, bool select) {
    m_packageId = packageId;
    m_kind = kind;
    m_banks = std::move(banks);
    int bankIndex = 0;
    for (std::size_t i = 0; item && i < m_banks.size(); ++i)
        for (const Item& slot : EditWords::bankItems(m_banks[i]))
            if (slot.sameSlot(item)) bankIndex = int(i);
    // Adding the first entry to an empty combo box makes it current, which would start a load of
    // bank 0 beside the one awaited below. The flag makes the box's handler return early.
    m_updating = true;
    m_bankBox->clear();
    for (const auto& bank : m_banks) m_bankBox->addItem(bank.line());
    m_bankBox->setCurrentIndex(m_banks.empty() ? -1 : bankIndex);
    m_updating = false;
    if (m_banks.empty()) {
        // Without banks there is nothing to ask the engine. The old rows are dropped and the
        // change announced, so that the owner does not go on showing a sound of the earlier set.
        m_model->setRows({});
        Q_EMIT chosenChanged();
        co_return;
    }
    co_await loadBankAsync(bankIndex, item, select);
}

QCoro::Task<> EditSoundBrowser::loadBankAsync(int bankIndex, std::optional<Item> item, bool select) {
    // One load at a time; a bank chosen meanwhile loads when this one ends.
    if (m_loading) {
        // Only the latest wish is kept: with bank 2 loading, choosing 3 and then 5 loads 5 next
        // and never 3. It is stored as a bare index, so that follow-up load chooses no row.
        m_pendingBank = bankIndex;
        co_return;
    }
    m_loading = true;
    // The browser can be destroyed while the engine answers, for example when its dialog closes.
    // After the await no member may be touched until this pointer has been checked, on the normal
    // path and in the catch alike.
    QPointer<EditSoundBrowser> alive(this);
    try {
        Json params = Json::object();
        params["packageId"] = m_packageId;
        params["items"] = EditWords::itemsJson(EditWords::bankItems(m_banks.at(std::size_t(bankIndex))));
        const Json reply = co_await m_window.callAsync(QStringLiteral("donor.edit_where_used"), params);
        if (!alive) co_return;
        m_message->hide();
        m_updating = true;
        // Rows are replaced only once the reply is here, so a failed call leaves the earlier rows
        // in the list with the message above them.
        m_model->setRows(EditWords::objects(reply, [this](int list) { return m_window.listName(list); }));
        if (item && select)
            for (int row = 0; row < m_model->rowCount(); ++row)
                if (m_model->rows()[std::size_t(row)].item.sameSlot(item)) {
                    // Setting the current index also selects the row, which chosen() requires. The
                    // signals this raises are held back by m_updating; the emit after the try
                    // block reports the final state once.
                    m_list->setCurrentIndex(m_model->index(row));
                    m_list->scrollTo(m_model->index(row));
                }
        m_updating = false;
    } catch (...) {
        if (!alive) co_return;
        m_updating = false;
        m_message->setText(shell::CrashReporter::message(std::current_exception()));
        m_message->show();
    }
    // Reached after success and after a handled failure alike. If it stayed true, each later bank
    // choice would only be noted as pending and never loaded.
    m_loading = false;
    Q_EMIT chosenChanged();
    if (m_pendingBank >= 0) {
        const int next = m_pendingBank;
        // Cleared before the nested load, which checks the same member at its own end; left set,
        // it would make that load start the same bank again without end.
        m_pendingBank = -1;
        co_await loadBankAsync(next, std::nullopt, false);
    }
}

// ---- the bank view --------------------------------------------------------------------------

EditBankView::EditBankView(EditSetWindow& window, const QString& kind, QWidget* parent)
    : QWidget(parent), m_window(window), m_kind(kind) {
    // The view joins the browser on the left to the where-used pane on the right. Buttons hand the
    // window a callable that starts the matching coroutine: it asks for what is missing, builds an
    // operation as Json and passes it to applyFocused, which also remembers the slot to show
    // afterwards. The kind ends the object names, so the tabs' widgets can be told apart.
    setObjectName(QStringLiteral("EditBank") + kind);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 12, 0, 0);
    columns->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    m_browser = new EditSoundBrowser(window, QStringLiteral("EditBank") + kind);
    left->addWidget(m_browser, 1);
    m_move = bankButton(QStringLiteral("Move to\u2026"), QStringLiteral("EditSoundMove") + kind,
                        QStringLiteral("Move it to an empty slot; everything that uses it follows"));
    m_swap = bankButton(QStringLiteral("Swap with\u2026"), QStringLiteral("EditSoundSwap") + kind,
                        QStringLiteral("Swap two slots; what uses each one follows"));
    m_copy = bankButton(QStringLiteral("Copy to\u2026"), QStringLiteral("EditSoundCopy") + kind,
                        QStringLiteral("A copy in an empty slot, for a variant; nothing else changes"));
    m_rename = bankButton(QStringLiteral("Rename\u2026"), QStringLiteral("EditSoundRename") + kind, {});
    m_init = bankButton(QStringLiteral("Set to Init\u2026"), QStringLiteral("EditSoundInit") + kind,
                        QStringLiteral("Empty the slot (KORG's Init); first see who uses it"));
    m_replace = bankButton(QStringLiteral("Replace from another set\u2026"), QStringLiteral("EditSoundReplace") + kind,
                           QStringLiteral("Put a sound of another imported set into this slot; everything that used the "
                                          "old one plays the new one"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    for (QPushButton* button : {m_move, m_swap, m_copy, m_rename, m_init, m_replace}) buttons->addWidget(button);
    buttons->addStretch(1);
    left->addLayout(buttons);
    columns->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(bankSemibold(QStringLiteral("Where used")));
    m_whereTitle = bankSemibold({});
    m_whereTitle->setObjectName(QStringLiteral("EditWhereTitle") + kind);
    right->addWidget(m_whereTitle);
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("EditWhere") + kind);
    m_where = new QVBoxLayout(pane);
    m_where->setContentsMargins(0, 0, 0, 0);
    m_where->setSpacing(2);
    right->addWidget(pane);
    right->addStretch(1);
    auto* rightHolder = new QWidget;
    rightHolder->setFixedWidth(360);
    rightHolder->setLayout(right);
    columns->addWidget(rightHolder);

    connect(m_browser, &EditSoundBrowser::chosenChanged, this, [this] {
        showWhere();
        updateButtons();
    });
    connect(m_move, &QPushButton::clicked, this, [this] {
        m_window.start([this] {
            // The flags differ by operation. Move and Copy ask for an empty slot and afterwards
            // follow the sound to its target; Swap takes any slot and stays on the slot it started
            // from.
            return targetAsync(QStringLiteral("Move a sound"), QStringLiteral("Move"), true,
                               [this](const Item& a, const Item& b) { return EditWords::moveObject(a, b, m_window.factoryBanks()); }, true);
        });
    });
    connect(m_swap, &QPushButton::clicked, this, [this] {
        m_window.start([this] {
            return targetAsync(QStringLiteral("Swap two sounds"), QStringLiteral("Swap with"), false,
                               [this](const Item& a, const Item& b) { return EditWords::swapObjects(a, b, m_window.factoryBanks()); }, false);
        });
    });
    connect(m_copy, &QPushButton::clicked, this, [this] {
        m_window.start([this] {
            return targetAsync(QStringLiteral("Copy a sound"), QStringLiteral("Copy"), true,
                               [this](const Item& a, const Item& b) { return EditWords::copyObject(a, b, m_window.factoryBanks()); }, true);
        });
    });
    connect(m_rename, &QPushButton::clicked, this, [this] { m_window.start([this] { return renameAsync(); }); });
    connect(m_init, &QPushButton::clicked, this, [this] { m_window.start([this] { return initAsync(); }); });
    connect(m_replace, &QPushButton::clicked, this, [this] { m_window.start([this] { return replaceAsync(); }); });
    // The new browser has announced nothing yet, so the initial state is set by hand: no row is
    // chosen, all buttons are disabled and the pane asks for a choice.
    updateButtons();
    showWhere();
}

void EditBankView::updateButtons() {
    const auto row = m_browser->chosen();
    const bool filled = row && !row->empty;
    // A bank left as it is offers only a copy out of it: the engine would refuse every other change.
    const auto bank = m_browser->bank();
    // A protected bank is still open to changes when it opens with the factory banks and the
    // window has those enabled. If either is missing the bank is left as it is; an unprotected
    // bank never is.
    const bool left = row && bank && bank->isProtected && (!bank->opensWithFactoryBanks() || !m_window.factoryBanks());
    const QString reason = left ? bank->leftAsItIs() : QString();
    // These four need a sound to act on. Swap and Replace need only a row, since an empty slot can
    // take part in a swap or receive a sound.
    for (QPushButton* button : {m_move, m_copy, m_rename, m_init}) button->setEnabled(filled);
    m_swap->setEnabled(row.has_value());
    m_replace->setEnabled(row.has_value());
    // Copy is missing from this list on purpose: it only reads from the chosen slot, so it keeps
    // its state and its own tip. The others get the reason as their tip, or their plain tip back
    // once the bank is open to changes.
    for (QPushButton* button : {m_move, m_swap, m_rename, m_init, m_replace}) {
        if (left) button->setEnabled(false);
        button->setToolTip(left && row ? reason : button->property("plainTip").toString());
    }
}

void EditBankView::showWhere() {
    // takeAt hands over the layout item but leaves the label a child of the pane, so both are
    // deleted; otherwise old lines would stay visible under the new ones. It returns null when the
    // layout is empty, which ends the loop.
    while (QLayoutItem* item = m_where->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto row = m_browser->chosen();
    if (!row) {
        m_whereTitle->setText(QStringLiteral("Choose a sound to see what uses it."));
        return;
    }
    m_whereTitle->setText(row->words());
    // An empty slot lists no users even if its row carries some, and gets a blank label instead of
    // the sentence that nothing uses it.
    const QStringList lines = row->empty ? QStringList() : row->users;
    if (lines.isEmpty()) m_where->addWidget(bankWrapped(row->empty ? QString() : QStringLiteral("Nothing in this set uses it.")));
    for (const QString& line : lines) m_where->addWidget(bankWrapped(line));
}

QCoro::Task<> EditBankView::refreshAsync() {
    // A tab shown again without a change keeps its bank and selection and asks nothing.
    if (!m_stale && m_browser->hasRows() && !m_focus) co_return;
    // The slot to return to: first the one an edit asked for, otherwise the row chosen now.
    std::optional<Item> keep = m_focus;
    if (!keep) {
        if (const auto row = m_browser->chosen()) keep = row->item;
    }
    // Both are cleared before the await, so that a focus or a stale mark set while the rows load
    // is kept for the next refresh.
    m_focus.reset();
    m_stale = false;
    // With no slot to return to, the first item of the current bank stands in, only so that the
    // same bank opens again. The last argument below is then false and no row is chosen.
    std::optional<Item> openAt = keep;
    if (!openAt) {
        if (const auto bank = m_browser->bank()) {
            const auto items = EditWords::bankItems(*bank);
            if (!items.empty()) openAt = items.front();
        }
    }
    co_await m_browser->openAsync(m_window.state().packageId, m_kind, m_banks, openAt, keep.has_value());
}

// Starts a dialog's picker in the bank the view shows, with no row chosen, so the user has to pick
// one. It runs detached so that the dialog can be built and shown while the rows are still
// loading.
void EditBankView::openPicker(EditSoundBrowser* picker) {
    std::optional<Item> openAt;
    if (const auto bank = m_browser->bank()) {
        const auto items = EditWords::bankItems(*bank);
        if (!items.empty()) openAt = items.front();
    }
    shell::detach(QStringLiteral("EditSetWindow.Picker"),
                picker->openAsync(m_window.state().packageId, m_kind, m_banks, openAt, false));
}

QCoro::Task<> EditBankView::applyFocused(Json op, Item focus) {
    // Set before the operation is applied, so that a refresh that runs during the call already
    // finds the slot to show. When the change is not kept the focus is dropped, or a later refresh
    // would jump to a slot where nothing happened.
    m_focus = focus;
    const bool kept = co_await m_window.applyAsync(op);
    if (!kept) m_focus.reset();
}

QCoro::Task<> EditBankView::targetAsync(QString title, QString verb, bool needsEmpty,
                                        std::function<Json(const Item&, const Item&)> makeOp, bool focusOnTarget) {
    // The row is a copy, so the source stays the same sound even if the view's selection changes
    // while the dialog is open. needsEmpty chooses only the wording of the instruction; makeOp
    // builds the operation.
    const auto row = m_browser->chosen();
    if (!row) co_return;
    auto* body = new QWidget;
    body->setMinimumWidth(640);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(bankSemibold(verb + QStringLiteral(": ") + row->words()));
    stack->addWidget(bankWrapped(needsEmpty ? QStringLiteral("Choose an empty slot.") : QStringLiteral("Choose the slot.")));
    auto* picker = new EditSoundBrowser(m_window, QStringLiteral("EditPick"), 300);
    stack->addWidget(picker);
    const Item from = row->item;
    // The first callable builds the operation to preview, or none without a target; the second
    // gives the text that explains why there is none. Both read the picker each time they are
    // called.
    QWidget* preview = m_window.previewArea(
        [picker, from, makeOp]() -> std::optional<Json> {
            const auto target = picker->chosen();
            if (!target) return std::nullopt;
            return makeOp(from, target->item);
        },
        [picker]() -> std::optional<QString> {
            if (picker->chosen()) return std::nullopt;
            return QStringLiteral("Choose the slot.");
        });
    stack->addWidget(preview);
    auto* previewText = preview->findChild<QLabel*>(QStringLiteral("EditPreviewText"));
    openPicker(picker);
    std::optional<Item> picked;
    // The check refuses Apply until a row is chosen, and the last callback relies on that when it
    // reads the choice without testing it. `picked` lives in this coroutine's frame, so the
    // reference to it holds across the await.
    const bool accepted = co_await m_window.askAsync(
        title, body, QStringLiteral("Apply"),
        [picker, previewText] {
            if (picker->chosen()) return true;
            previewText->setText(QStringLiteral("Choose the slot."));
            return false;
        },
        680, [&picked, picker] { picked = picker->chosen()->item; });
    if (!accepted || !picked) co_return;
    co_await applyFocused(makeOp(row->item, *picked), focusOnTarget ? *picked : row->item);
}

QCoro::Task<> EditBankView::renameAsync() {
    const auto row = m_browser->chosen();
    if (!row || row->empty) co_return;
    // The dialog starts from the present name. No name in return means the user gave up, and
    // nothing is sent.
    const auto name = co_await m_window.askTextAsync(QStringLiteral("Rename a sound"), EditWords::renameLabel(row->words()),
                                                     row->name, 24);
    if (!name) co_return;
    co_await applyFocused(EditWords::renameObject(row->item, *name, m_window.factoryBanks()), row->item);
}

QCoro::Task<> EditBankView::initAsync() {
    const auto row = m_browser->chosen();
    if (!row || row->empty) co_return;
    // A trial Init that says nothing about users decides what follows. If the preview shows it
    // would do something, a confirmation is enough. If not, and there are users, the user chooses
    // what becomes of them; without users, the window shows why the change is not kept.
    const Json plain = EditWords::initObject(row->item, QString(), std::nullopt, m_window.factoryBanks());
    const Json preview = co_await m_window.previewAsync(plain);
    const QStringList users = EditWords::initUsers(preview, [this](int list) { return m_window.listName(list); });
    if (EditWords::boolOf(preview, "doesSomething")) {
        auto* text = bankWrapped(EditWords::initConfirm(row->words()) + QStringLiteral("\n\n") +
                                 EditWords::previewLines(preview).join(QLatin1Char('\n')));
        text->setMaximumWidth(620);
        const bool asked = co_await m_window.askAsync(QStringLiteral("Set to Init"), text, QStringLiteral("Set to Init"), nullptr, 460);
        if (!asked) co_return;
        co_await applyFocused(plain, row->item);
        co_return;
    }
    if (users.isEmpty()) {
        co_await m_window.showNotKeptAsync(preview);
        co_return;
    }
    auto* body = new QWidget;
    body->setMinimumWidth(660);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(bankSemibold(QStringLiteral("Set to Init: ") + row->words()));
    stack->addWidget(bankWrapped(EditWords::refusalReasons(preview).join(QLatin1Char(' '))));
    stack->addWidget(bankSemibold(QStringLiteral("Who uses it")));
    auto* usersPane = new QWidget;
    usersPane->setObjectName(QStringLiteral("EditInitUsers"));
    auto* usersStack = new QVBoxLayout(usersPane);
    usersStack->setSpacing(2);
    for (const QString& line : users) usersStack->addWidget(bankWrapped(line));
    stack->addWidget(usersPane);
    auto* repoint = new QRadioButton(QStringLiteral("Point them at another sound"));
    repoint->setObjectName(QStringLiteral("EditInitRepoint"));
    auto* picker = new EditSoundBrowser(m_window, QStringLiteral("EditPick"), 220);
    auto* clear = new QRadioButton(QStringLiteral("Clear their Set List slots"));
    clear->setObjectName(QStringLiteral("EditInitClear"));
    auto* group = new QButtonGroup(body);
    group->addButton(repoint);
    group->addButton(clear);
    repoint->setChecked(true);
    // Clearing is offered only when all users are Set List slots. Otherwise the button is disabled
    // and a line explains it, leaving repointing as the one way on.
    const bool canClear = EditWords::usersOnlyInLists(preview);
    clear->setEnabled(canClear);
    stack->addWidget(repoint);
    stack->addWidget(picker);
    stack->addWidget(clear);
    if (!canClear) stack->addWidget(bankWrapped(QStringLiteral("Only Set List slots can be cleared.")));
    // The two radio buttons exclude each other, so choosing Clear unchecks this one and hides the
    // picker, which Clear does not need; going back shows it again with its choice.
    connect(repoint, &QRadioButton::toggled, picker, &QWidget::setVisible);
    openPicker(picker);
    const Item item = row->item;
    std::optional<Json> op;
    // Shared by the preview, the check and the final read, so that what is applied is built by the
    // same rules as what was previewed. Clear is tested first: a sound still chosen in the hidden
    // picker is then ignored.
    const auto build = [this, item, clear, picker]() -> std::optional<Json> {
        if (clear->isChecked()) return EditWords::initObject(item, QStringLiteral("clear"), std::nullopt, m_window.factoryBanks());
        const auto target = picker->chosen();
        if (!target) return std::nullopt;
        return EditWords::initObject(item, QStringLiteral("repoint"), target->item, m_window.factoryBanks());
    };
    QWidget* previewPane = m_window.previewArea(build, [repoint, picker]() -> std::optional<QString> {
        if (repoint->isChecked() && !picker->chosen()) return QStringLiteral("Choose the sound they play instead first.");
        return std::nullopt;
    });
    stack->addWidget(previewPane);
    auto* previewText = previewPane->findChild<QLabel*>(QStringLiteral("EditPreviewText"));
    // Named, not temporaries of the call: g++ 12 destroys a lambda converted for a coroutine's
    // parameter twice.
    const std::function<bool()> check = [build, previewText] {
        // Only a missing target makes build() return none, because Clear needs no target; the one
        // message therefore fits each refusal.
        if (build()) return true;
        previewText->setText(QStringLiteral("Choose the sound they play instead first."));
        return false;
    };
    const std::function<void()> readBack = [&op, build] { op = build(); };
    const bool accepted =
        co_await m_window.askAsync(QStringLiteral("Set to Init"), body, QStringLiteral("Apply"), check, 700, readBack);
    // Needs both an accepted dialog and an operation read back from it. The focus stays on the
    // slot that was set to Init.
    if (!accepted || !op) co_return;
    co_await applyFocused(*op, item);
}

QCoro::Task<> EditBankView::showSetAsync(QPointer<EditSoundBrowser> picker, QString packageId) {
    // The picker browses the other set: its banks, then its rows through its own where-used.
    try {
        // Runs detached while the dialog is open, so the picker is held in a QPointer and checked
        // after the call and again in the catch. A failure is shown inside the picker, since no
        // caller awaits this task to report it.
        Json params = Json::object();
        params["packageId"] = packageId;
        const Json reply = co_await m_window.callAsync(QStringLiteral("donor.tidy_banks"), params);
        if (!picker) co_return;
        // No item is passed, so the other set opens at its first bank with nothing chosen, even
        // though select is true.
        co_await picker->openAsync(packageId, m_kind, EditWords::banks(reply, m_kind), std::nullopt, true);
    } catch (...) {
        if (picker) picker->showFailure(shell::CrashReporter::message(std::current_exception()));
    }
}

QCoro::Task<> EditBankView::replaceAsync() {
    const auto row = m_browser->chosen();
    if (!row) co_return;
    const Json listed = co_await m_window.callAsync(QStringLiteral("donor.list"), Json::object());
    const QString platform = m_window.state().platform;
    const QString own = m_window.state().packageId;
    QStringList ids;
    QStringList choices;
    // A reply of the wrong shape counts as an empty list and leads to the notice below instead of
    // an exception.
    const Json packages = listed.is_object() && listed.contains("packages") ? listed["packages"] : Json::array();
    for (const Json& package : packages.is_array() ? packages : Json::array()) {
        const QString id = EditWords::text(package, "id");
        // Only sets that can supply a sound are offered: loaded, with their folder present, with
        // an id, of the same platform, and not the set being edited.
        if (!EditWords::boolOf(package, "loaded") || EditWords::boolOf(package, "folderMissing")) continue;
        if (id.isEmpty() || id == own || EditWords::text(package, "platform") != platform) continue;
        // The two lists grow together, so a position in the combo box is also the position of that
        // set's id. Sorting or filtering one alone would take the sound from the wrong set.
        ids << id;
        choices << EditWords::setChoice(EditWords::text(package, "name"), EditWords::text(package, "platform"));
    }
    if (ids.isEmpty()) {
        co_await m_window.noticeAsync(QStringLiteral("Replace from another set"),
                                      QStringLiteral("Import another set of the same keyboard first: its sounds can then "
                                                     "replace this one."));
        co_return;
    }
    auto* body = new QWidget;
    body->setMinimumWidth(640);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(bankSemibold(QStringLiteral("Replace: ") + row->words()));
    stack->addWidget(bankWrapped(QStringLiteral("Put a sound of another imported set into this slot; everything that used "
                                                "the old one plays the new one.")));
    stack->addWidget(new QLabel(QStringLiteral("From the set")));
    auto* sets = new QComboBox;
    sets->setObjectName(QStringLiteral("EditReplaceSet"));
    sets->setMinimumWidth(360);
    sets->addItems(choices);
    sets->setCurrentIndex(0);
    stack->addWidget(sets);
    auto* picker = new EditSoundBrowser(m_window, QStringLiteral("EditPick"), 260);
    stack->addWidget(picker);
    const Item item = row->item;
    const bool factory = m_window.factoryBanks();
    const auto build = [picker, sets, ids, item, factory]() -> std::optional<Json> {
        const auto from = picker->chosen();
        if (!from || sets->currentIndex() < 0) return std::nullopt;
        return EditWords::replaceObject(item, ids.at(sets->currentIndex()), from->item, factory);
    };
    QWidget* previewPane = m_window.previewArea(build, [picker]() -> std::optional<QString> {
        if (picker->chosen()) return std::nullopt;
        return QStringLiteral("Choose the slot.");
    });
    stack->addWidget(previewPane);
    auto* previewText = previewPane->findChild<QLabel*>(QStringLiteral("EditPreviewText"));
    // Called once by hand below because the first set was made current before the signal was
    // connected. The picker is the connection's context object, so the connection ends when the
    // picker is destroyed.
    const auto showSet = [this, picker, sets, ids] {
        if (sets->currentIndex() < 0) return;
        shell::detach(QStringLiteral("EditSetWindow.Picker"), showSetAsync(picker, ids.at(sets->currentIndex())));
    };
    connect(sets, &QComboBox::currentIndexChanged, picker, showSet);
    showSet();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(680);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The horizontal scroll bar is off, so the area must be at least as wide as the body's minimum
    // or its right edge would be cut off. setWidget then makes the scroll area the owner of the
    // body.
    scroll->setMinimumWidth(body->minimumSizeHint().width());
    scroll->setWidget(body);
    std::optional<Json> op;
    const std::function<bool()> check = [build, previewText] {
        if (build()) return true;
        if (previewText) previewText->setText(QStringLiteral("Choose the slot."));
        return false;
    };
    // Reads the operation from the set and slot chosen when the dialog calls it, not from an
    // earlier preview.
    const std::function<void()> readBack = [&op, build] { op = build(); };
    const bool accepted = co_await m_window.askAsync(QStringLiteral("Replace from another set"), scroll,
                                                     QStringLiteral("Apply"), check, 680, readBack);
    if (!accepted || !op) co_return;
    co_await applyFocused(*op, item);
}

}  // namespace plexa::views
