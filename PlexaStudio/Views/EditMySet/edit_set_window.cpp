// edit_set_window: the Edit my set window's frame: its header, toolbar, tabs and status line, the
// runner every action goes through, loading and showing the set's state, undo and redo, closing,
// and the dialogs every tab asks its questions with. Each tab and dialog is in a file of its own
// (edit_set_lists_tab, edit_list_actions, edit_slot_actions, edit_list_settings,
// edit_slot_settings, edit_slot_sound, edit_changes_tab, edit_save_copy; the slot rows in
// edit_slot_rows, the kinds' tabs in edit_bank_view and edit_samples_tab).
//
// Two g++ 12 faults shape the coroutines of the window's files. An awaited result is taken into a
// local before it is tested: a co_await in an if condition frees the waiting coroutine's frame. A
// lambda that captures more than pointers and references is handed to a coroutine as a named
// std::function, never as a temporary of the call: that temporary is destroyed twice.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Engine/engine_client.hpp"
#include "Shell/Controls/info_bar.hpp"
#include "Shell/Controls/progress_ring.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Views/EditMySet/edit_bank_view.hpp"
#include "Views/EditMySet/edit_samples_tab.hpp"
#include "Views/EditMySet/edit_set_parts.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <initializer_list>

namespace plexa::views {

using Json = EditWords::Json;

// ---- the frame ------------------------------------------------------------------------------

EditSetWindow::EditSetWindow(const Json& openReply, Call call, UndoRedo undoRedo, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(EditWords::readState(openReply)), m_call(std::move(call)),
      m_undoRedo(std::move(undoRedo)) {
    setObjectName(QStringLiteral("EditSetWindow"));
    // Closing hides the window and leaves the object alive. Work that is still waiting on the
    // engine can then come back, find m_closed set and finish with its members intact.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The state was read from the opening reply in the initialiser list, so the name is there
    // before any engine call.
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
    // The order in which the tabs are added is what showTabAsync goes by: 0 is the Set Lists, 1 to
    // 4 the kinds, 5 the samples and 6 the changes. Adding or moving a tab means changing the
    // numbers there too.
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
    // Connected after the tabs are in, because adding the first one already changes the current
    // tab. That signal would start work while the status line and the Close button, which setIdle
    // touches, do not exist yet.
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
        // Here the engine is told first and the window closes afterwards. closeEvent then calls
        // leaveInEngineAsync again, which returns at once because m_leftEngine is set.
        start([this]() -> QCoro::Task<> {
            co_await leaveInEngineAsync();
            close();
        });
    });
    footer->addWidget(m_status, 1);
    footer->addWidget(m_close);
    grid->addLayout(footer);
    // Both calls come last because they reach into every part of the window: the warning bar, the
    // state line and the buttons of all tabs.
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
    auto* name = editHeading(m_state.setName);
    name->setObjectName(QStringLiteral("EditSetName"));
    // Left empty here; showState writes the line at the end of the constructor and after each
    // reading of the state.
    m_stateLine = editWrapped({});
    m_stateLine->setObjectName(QStringLiteral("EditStateLine"));
    auto* intro = editWrapped(QStringLiteral(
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
    m_save->setToolTip(EditWords::saveCopyText());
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
    // Unticking takes effect at once, while ticking has to be confirmed. The box is already ticked
    // while the question is open, and confirmFactoryBanksAsync takes the tick back unless the user
    // agrees.
    connect(m_factoryBanks, &QCheckBox::toggled, this, [this](bool ticked) {
        if (!ticked) {
            showState();
            return updateButtons();
        }
        // Detached directly instead of through start, so the question does not occupy the runner.
        shell::detach(QStringLiteral("EditSetWindow.FactoryBanks"), confirmFactoryBanksAsync());
    });
    return bar;
}

// Starts an action and returns without waiting for it. If other work is running or the window is
// closed, runAsync drops the action; it is not queued.
void EditSetWindow::start(std::function<QCoro::Task<>()> work) {
    shell::detach(QStringLiteral("EditSetWindow"), runAsync(std::move(work)));
}

// Runs one piece of work at a time. The busy flag is set before the first suspension, so a second
// click finds it and returns. Whatever the work does, the end of this method frees the window
// again, and a project change reported meanwhile is read then.
QCoro::Task<> EditSetWindow::runAsync(std::function<QCoro::Task<>()> work) {
    if (m_busy || m_closed) co_return;
    m_busy = true;
    setIdle(false);
    // The exception is carried out of the handler, because C++ does not allow a co_await inside a
    // catch block and the notice has to be awaited.
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failure reported by the engine is only shown to the user; any other exception is
        // logged as a crash as well.
        if (!engine::isEngineFailure(failure)) shell::CrashReporter::logCrash(QStringLiteral("EditSetWindow"), failure);
        const QString message = editFailureMessage(failure);
        setStatus(message);
        if (!m_closed) {
            // The notice has a handler of its own: an exception from it would skip the lines below
            // and leave the window busy for good.
            try {
                co_await noticeAsync(QStringLiteral("We could not do that"), message);
            } catch (...) {
                shell::CrashReporter::logCrash(QStringLiteral("EditSetWindow.Notice"), std::current_exception());
            }
        }
    }
    // The flag is lowered before the pending reload is started, since start would otherwise drop
    // that reload.
    m_busy = false;
    setIdle(true);
    updateButtons();
    if (m_reloadPending && !m_closed) start([this] { return reloadAfterChangeAsync(); });
}

// Told that the project changed elsewhere. Open dialogs are rejected, because they ask about a
// state that is now old, and an action waiting on one gets its answer as a cancel. When the runner
// is busy the reload waits for the end of runAsync; otherwise it starts here.
void EditSetWindow::projectChanged() {
    if (m_closed) return;
    m_reloadPending = true;
    closeDialogs();
    if (!m_busy) start([this] { return reloadAfterChangeAsync(); });
}

// Loads the window's content once. The flag is set before the await, so a show event and a direct
// call cannot both start the loading.
QCoro::Task<> EditSetWindow::openAsync() {
    if (m_opened) co_return;
    m_opened = true;
    co_await runAsync([this] { return loadEverythingAsync(); });
}

// A window gets this event each time it is shown again; only the first one loads.
void EditSetWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_opened) return;
    shell::detach(QStringLiteral("EditSetWindow"), openAsync());
}

// The lists come before the tab, because the Set Lists tab takes its title from the rows that
// loadListsAsync reads. The steps run one after another, and an exception in one leaves out the
// rest.
QCoro::Task<> EditSetWindow::loadEverythingAsync() {
    co_await loadStateAsync();
    co_await loadBanksAsync();
    co_await loadListsAsync();
    co_await showTabAsync();
}

// Sends the operation and reports whether the engine applied it. The operation is taken by value
// so that it lives in the coroutine's own frame for as long as the call lasts.
QCoro::Task<bool> EditSetWindow::applyAsync(Json op) {
    const Json reply = co_await m_call(QStringLiteral("donor.edit_apply"), EditWords::request(m_state.packageId, op));
    if (!EditWords::boolOf(reply, "applied")) {
        co_await showNotKeptAsync(reply);
        co_return false;
    }
    setStatus(EditWords::appliedLine(reply));
    // The reload comes before the notes are shown, so the window behind the notice already
    // displays the change the notes are about.
    co_await reloadAfterChangeAsync();
    const QStringList notes = EditWords::warnings(reply);
    if (!notes.isEmpty()) co_await noticeAsync(QStringLiteral("Kept, with a note"), notes.join(QStringLiteral("\n\n")));
    co_return true;
}

QCoro::Task<> EditSetWindow::showNotKeptAsync(Json reply) {
    const QStringList refused = EditWords::refusals(reply);
    const QStringList notes = EditWords::warnings(reply);
    // Without a refusal the operation simply had no effect; its notes follow that sentence in the
    // dialog. With refusals the status line has room for the first one only: two refusals and one
    // note give one line there and three paragraphs in the dialog.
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

// Builds the same request as applyAsync but reloads nothing, so what the window shows stays as it
// is.
QCoro::Task<Json> EditSetWindow::previewAsync(Json op) {
    co_return co_await m_call(QStringLiteral("donor.edit_preview"), EditWords::request(m_state.packageId, op));
}

// Brings the window up to date after a change, an undo or a redo, or news from the project. Only
// the tab in view is read now; the others are marked and left until they are shown.
QCoro::Task<> EditSetWindow::reloadAfterChangeAsync() {
    // Cleared first: a change reported during the awaits below sets it again and leads to another
    // reload. A reload that fails does not start itself over and over either.
    m_reloadPending = false;
    co_await loadStateAsync();
    co_await loadBanksAsync();
    // The marks and m_compared have to be set before showTabAsync, which loads the tab in view.
    for (const auto& [kind, view] : m_bankViews) view->markStale();
    m_samplesTab->markStale();
    m_compared = false;
    co_await loadListsAsync();
    co_await showTabAsync();
    // Sent last, when the window has taken in the new state; it is left out if one of the loads
    // throws.
    Q_EMIT changed();
}

QCoro::Task<> EditSetWindow::loadStateAsync() {
    const Json reply = co_await m_call(QStringLiteral("donor.edit_state"), args());
    m_state = EditWords::readState(reply);
    showState();
}

QCoro::Task<> EditSetWindow::loadBanksAsync() {
    // The reply is kept whole and read twice: once for the names by kind and bank, once for the
    // banks each view gets. The old names are cleared first, so a bank no longer in the reply does
    // not keep its name.
    m_banksReply = co_await m_call(QStringLiteral("donor.tidy_banks"), args());
    m_bankNames.clear();
    for (const auto& kind : EditWords::kinds())
        for (const auto& bank : EditWords::banks(m_banksReply, kind.id)) m_bankNames.set(kind.id, bank.bank, bank.name);
    for (const auto& [kind, view] : m_bankViews) view->setBanks(EditWords::banks(m_banksReply, kind));
}

// Loads what the current tab shows and nothing else. The kinds start one tab after the Set Lists,
// so tab 3 takes entry 2 of kinds(). The numbers follow the order of the addTab calls in the
// constructor.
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
    // The set's own warning goes first; the one about factory banks appears only when there is no
    // other. An empty text closes the bar.
    if (text.isEmpty() && m_factoryBanks->isChecked()) text = EditWords::factoryBanksWarning();
    m_warning->setMessage(text);
    m_warning->setOpen(!text.isEmpty());
}

// Disabling the tab widget disables everything inside it. Qt keeps what was set on each child, so
// enabling it again does not wake buttons that updateListButtons had turned off.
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

// A fresh object for each call, so callers can add their own entries to it.
Json EditSetWindow::args() const {
    Json out = Json::object();
    out["packageId"] = m_state.packageId;
    return out;
}

bool EditSetWindow::factoryBanks() const {
    return m_factoryBanks->isChecked();
}

// The history belongs to the whole project, so a step can concern something other than this set.
// The window reloads in either case, and a step made elsewhere is also named in a notice, since
// nothing visible here may have changed.
QCoro::Task<> EditSetWindow::undoRedoAsync(bool redo) {
    const EditWords::UndoStep step = co_await m_undoRedo(redo);
    const QString& message = step.message;
    // A busy answer ends here with the message alone; nothing is reloaded.
    if (message == EditWords::busyMessage()) {
        setStatus(message);
        co_await noticeAsync(QStringLiteral("We could not do that"), message);
        co_return;
    }
    setStatus(message);
    co_await reloadAfterChangeAsync();
    if (EditWords::isAboutSet(step, m_state.packageId)) co_return;
    co_await noticeAsync(redo ? QStringLiteral("Redo made a change elsewhere")
                              : QStringLiteral("Undo took back a change made elsewhere"),
                         EditWords::elsewhere(message));
}

void EditSetWindow::keyPressEvent(QKeyEvent* event) {
    // On Linux the primary key is Ctrl; Alt or Meta with it leaves the key alone.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // The modifiers are compared as a whole, not tested one by one: Ctrl+Z and Ctrl+Shift+Z match,
    // Ctrl+Alt+Z does not. The event arrives here only if the focused child let it pass, so a text
    // box with its own undo keeps the key.
    const bool primaryZ = event->key() == Qt::Key_Z &&
                          (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
    if (!primaryZ) return QWidget::keyPressEvent(event);
    event->accept();
    const bool redo = modifiers.testFlag(Qt::ShiftModifier);
    start([this, redo] { return undoRedoAsync(redo); });
}

QCoro::Task<> EditSetWindow::confirmFactoryBanksAsync() {
    // One question at a time: ticking again while it is open does not put up a second one.
    if (m_askingFactoryBanks) co_return;
    m_askingFactoryBanks = true;
    bool include = false;
    try {
        include = co_await askAsync(
            QStringLiteral("Include KORG's factory banks?"),
            editWrapped(QStringLiteral("KORG fills some banks at the factory, and we leave them as they are. With this "
                                   "ticked, the changes you make next may also move, rename, clear or point at sounds "
                                   "in those banks. Every change can still be taken back."),
                    560),
            QStringLiteral("Include"), nullptr, 460);
    } catch (...) {
        shell::CrashReporter::logCrash(QStringLiteral("EditSetWindow.FactoryBanks"), std::current_exception());
    }
    if (!include) {
        // Blocked because setChecked would fire toggled and run showState and updateButtons there,
        // and both follow below anyway.
        const QSignalBlocker quiet(m_factoryBanks);
        m_factoryBanks->setChecked(false);
    }
    m_askingFactoryBanks = false;
    // Comes after the box has its final value, since the warning text depends on it.
    showState();
    updateButtons();
}

void EditSetWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (m_closed) return;
    // Set before the dialogs are rejected: the actions waiting on them go on from there, and
    // askAsync and noticeAsync then refuse to open another one. The test above keeps a second
    // close event from sending closed() twice.
    m_closed = true;
    closeDialogs();
    shell::detach(QStringLiteral("EditSetWindow.Close"), leaveInEngineAsync());
    Q_EMIT closed();
}

// Tells the engine that this window is done with the set, once, whether Close or the window frame
// was used.
QCoro::Task<> EditSetWindow::leaveInEngineAsync() {
    if (m_leftEngine) co_return;
    m_leftEngine = true;
    // Both are copied into the coroutine, and no member is read after the first await, so the
    // window may be gone when the replies arrive.
    const QString packageId = m_state.packageId;
    const Call call = m_call;
    try {
        const Json reply = co_await call(QStringLiteral("donor.edit_state"), Json::object());
        const auto engineState = EditWords::readState(reply);
        // The engine may have another set open by now, so it is asked first and closed only if its
        // set is still this one.
        if (engineState.open && engineState.packageId == packageId)
            co_await call(QStringLiteral("donor.edit_close"), Json::object());
    } catch (...) {
        // An engine failure is passed over here, since the window is going away and has nowhere to
        // show it.
        if (!engine::isEngineFailure(std::current_exception()))
            shell::CrashReporter::logCrash(QStringLiteral("EditSetWindow.Close"), std::current_exception());
    }
}

// ---- dialogs --------------------------------------------------------------------------------

QCoro::Task<bool> EditSetWindow::askAsync(QString title, QWidget* body, QString accept, std::function<bool()> check,
                                          int minimumWidth, std::function<void()> readBack) {
    // The body belongs to this method from the call on, so it is deleted even when no dialog
    // opens.
    if (m_closed) {
        delete body;
        co_return false;
    }
    QPointer<QDialog> dialog = shell::Dialog::create(this, title, body, accept, std::nullopt, QStringLiteral("Cancel"), 1,
                                                   nullptr, std::move(check), minimumWidth);
    // A question waits for the user, not for the engine: the window behind it is not shown
    // greyed and working while it is open (nothing else starts meanwhile: the work is still on).
    QPointer<EditSetWindow> self(this);
    // Not every question comes from the runner, the factory banks one for instance, so the greyed
    // look is restored only if it was there before.
    const bool working = m_busy;
    if (working) setIdle(true);
    const int result = co_await shell::DialogService::instance().run(*dialog);
    if (self && working && !m_closed) setIdle(false);
    // The body's controls are read while the dialog still holds them.
    const bool accepted = dialog && result == shell::Dialog::Primary;
    if (accepted && readBack) readBack();
    // The pointer is null if the dialog was already destroyed along with its window, and deleting
    // null does nothing.
    delete dialog.data();
    co_return accepted;
}

QCoro::Task<std::optional<QString>> EditSetWindow::askTextAsync(QString title, QString prompt, QString initial,
                                                                int maximumLength) {
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(editWrapped(prompt));
    auto* box = new QLineEdit;
    box->setObjectName(QStringLiteral("EditTextInput"));
    box->setMinimumWidth(360);
    // The limit is set before the text, so an initial text that is too long is cut to it.
    box->setMaxLength(maximumLength);
    box->setText(initial);
    box->selectAll();
    stack->addWidget(box);
    QString typed;
    // The variable is captured by reference; it lives in this coroutine's frame, which lasts until
    // askAsync has returned.
    const bool accepted =
        co_await askAsync(title, body, QStringLiteral("Apply"), nullptr, 460, [&typed, box] { typed = box->text(); });
    // No value means cancelled, while an empty string means the user accepted an empty box;
    // callers can tell the two apart.
    if (!accepted) co_return std::nullopt;
    co_return typed;
}

QCoro::Task<> EditSetWindow::noticeAsync(QString title, QString text) {
    if (m_closed) co_return;
    auto* label = editWrapped(text, 640);
    label->setObjectName(QStringLiteral("plexa.dialogMessage"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A long message scrolls within this height instead of growing the dialog.
    scroll->setMaximumHeight(460);
    scroll->setWidget(label);
    QDialog* dialog = shell::Dialog::create(this, title, scroll, std::nullopt, std::nullopt, QStringLiteral("OK"), 0);
    co_await shell::DialogService::instance().run(*dialog);
    delete dialog;
}

// A Preview button with a text under it, for a dialog's body. check gives a reason why nothing can
// be previewed yet, and build gives the operation; both are called anew at each click, so they see
// what the controls hold at that moment.
QWidget* EditSetWindow::previewArea(std::function<std::optional<Json>()> build, std::function<std::optional<QString>()> check) {
    auto* area = new QWidget;
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* button = editSmallButton(QStringLiteral("Preview"), QStringLiteral("EditPreview"));
    auto* text = editWrapped({}, 820);
    text->setObjectName(QStringLiteral("EditPreviewText"));
    stack->addWidget(editButtonRow({button}));
    stack->addWidget(text);
    // The area is the connection's context, so the connection ends with the dialog. The work is
    // detached because start would drop it: the action that opened the dialog is still running.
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
        // A reason from check is shown in place of a preview, and build is then not called. If
        // build gives no operation, the text stays as it was.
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
        if (text) text->setText(editFailureMessage(failure));
    }
    // Reached after a failure too, so the user can change the answers and preview again.
    if (button) button->setEnabled(true);
}

// Dialogs are created with this window as their parent, so the direct children are enough.
// Rejecting one ends its run with a result other than Primary, which askAsync hands on as not
// accepted.
void EditSetWindow::closeDialogs() {
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (dialog->isVisible()) dialog->reject();
}

}  // namespace plexa::views
