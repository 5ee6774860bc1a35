// silent_parts_dialog: the two entries of the silent parts dialog and its answers (see the header).
#include "Views/Placing/silent_parts_dialog.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Views/Placing/silent_parts_view.hpp"

#include <QDialog>
#include <QPointer>

#include <algorithm>

namespace plexa::views {

namespace {

using engine::EngineException;
using engine::Json;
using engine::JsonArgs;

// A dialog freed when the flow is done with it, unless its owner already took it down.
struct SilentPartsDialogHold {
    // A QPointer turns null when the dialog is destroyed elsewhere, for example along with its
    // owner, so the destructor then deletes null, which does nothing, instead of freeing the
    // dialog twice.
    QPointer<QDialog> dialog;
    ~SilentPartsDialogHold() { delete dialog.data(); }
};

// Clears the running mark however the command ends, unless the flow went first.
struct SilentPartsRunning {
    // Guards the reference below: `running` refers to a member of the flow, so it may be written
    // only while this pointer is still set.
    QPointer<QObject> flow;
    bool& running;
    ~SilentPartsRunning() {
        if (flow) running = false;
    }
};

}  // namespace

SilentPartsDialog::SilentPartsDialog(FlowHost& host, QObject* parent) : QObject(parent), m_host(host) {}

// The arguments are taken by value because the coroutine outlives the caller's statement;
// references could dangle after the first suspension.
QCoro::Task<> SilentPartsDialog::showSilentPartsAsync(QString targetSetList, int targetSlot) {
    engine::EngineSession* session = m_host.session();
    if (!session || m_running) co_return;
    // Set before the first suspension, so a second request made while the engine answers or the
    // dialog is open returns at the check above.
    m_running = true;
    QPointer<SilentPartsDialog> alive(this);
    SilentPartsRunning running{this, m_running};
    Json reply;
    try {
        reply = co_await session->client().callAsync(QStringLiteral("plexa.mute_timbres"),
                                                     JsonArgs::of("targetSetList", targetSetList, "targetSlot", targetSlot));
    } catch (const EngineException& failure) {
        if (alive) m_host.setStatusText(failure.error().message);
        co_return;
    }
    // The flow may have been destroyed during the call; from here on its members are used again.
    if (!alive) co_return;
    std::vector<SilentSound> sounds = SilentPartsWords::read(reply);
    // One sound worth showing is enough to open the dialog, and it then gets the whole list. An
    // empty list matches nothing and ends in the notice that every part plays.
    if (std::ranges::any_of(sounds, SilentPartsWords::isWorthShowing)) {
        co_await showSilentPartsDialogAsync(std::move(sounds), engine::reply::text(reply, "model"), false);
        co_return;
    }
    co_await shell::Dialog::informAsync(m_host.dialogOwner(), SilentPartsWords::title(), SilentPartsWords::everyPartPlays(),
                                      SilentPartsWords::closeButton());
}

// True lets the export go on: both a replacement made and the middle button count as yes.
// Cancelling gives false, and so does having no session.
QCoro::Task<bool> SilentPartsDialog::askBeforeExportAsync(std::vector<SilentSound> sounds, QString model) {
    const int result = co_await showSilentPartsDialogAsync(std::move(sounds), std::move(model), true);
    co_return result != Cancelled;
}

QCoro::Task<std::vector<SilentPartsWords::ImportedSet>> SilentPartsDialog::importedSetsAsync() {
    engine::EngineSession* session = m_host.session();
    if (!session) co_return {};
    try {
        const Json reply = co_await session->client().callAsync(QStringLiteral("donor.list"));
        co_return SilentPartsWords::importedSets(reply);
    } catch (const EngineException&) {
        // Without the sets a GM Program can still be chosen.
        co_return {};
    }
}

// Runs the dialog until it is answered for good. Cancelled means no change was made here, Middle
// the second button, and Repointed that the engine accepted a replacement.
QCoro::Task<int> SilentPartsDialog::showSilentPartsDialogAsync(std::vector<SilentSound> sounds, QString model,
                                                               bool beforeExport) {
    engine::EngineSession* session = m_host.session();
    if (!session) co_return Cancelled;
    QPointer<SilentPartsDialog> alive(this);
    std::vector<SilentPartsWords::ImportedSet> sets = co_await importedSetsAsync();
    if (!alive) co_return Cancelled;

    auto* content = new SilentPartsView(sounds, model, std::move(sets), &session->client(), nullptr, session->addingTo);
    const std::optional<QString> middle = SilentPartsWords::secondButton(sounds, beforeExport);
    // From here each way out, an early co_return included, destroys the dialog through the hold.
    SilentPartsDialogHold hold{shell::Dialog::create(m_host.dialogOwner(), SilentPartsWords::title(), content->view(),
                                                   SilentPartsWords::useThisProgram(), middle,
                                                   SilentPartsWords::cancelButton(), beforeExport ? 2 : 0, nullptr,
                                                   nullptr, kDialogWidth)};
    content->setParent(hold.dialog);  // the chooser lives as long as its controls
    QPointer<SilentPartsView> view(content);

    // The same dialog is run again after a refused answer, so ticks and choice stay as the user
    // left them. With a Program chosen but no part ticked, for instance, the hint appears and the
    // loop waits for another answer.
    for (;;) {
        const int answer = co_await shell::DialogService::instance().run(*hold.dialog);
        if (!alive || !view) co_return Cancelled;
        if (answer == shell::Dialog::Third) {
            // Before an export this button changes nothing in the engine; it only lets the caller
            // carry on.
            if (beforeExport) co_return Middle;
            try {
                const Json reply = co_await session->client().callAsync(
                    QStringLiteral("plexa.clear_timbre_repoint"), JsonArgs::of("patchIds", SilentPartsWords::patchIds(sounds)));
                // `sounds` was only lent to the view, so the clearing covers every sound listed,
                // whatever is ticked.
                if (!alive) co_return Middle;
                m_host.setStatusText(SilentPartsWords::clearedStatus(reply));
                co_await afterChangeAsync();
            } catch (const EngineException& failure) {
                if (alive) m_host.setStatusText(failure.error().message);
            }
            co_return Middle;
        }
        if (answer != shell::Dialog::Primary) co_return Cancelled;

        const std::optional<SilentPartsWords::Choice> choice = view->choice();
        if (!choice || !view->anyTicked()) {
            view->setError(SilentPartsWords::chooseHint());
            continue;
        }
        Json reply;
        try {
            reply = co_await session->client().callAsync(
                QStringLiteral("plexa.set_timbre_repoint"),
                JsonArgs::of("parts", SilentPartsWords::repointParts(view->ticks()), "replacement", choice->replacement));
        } catch (const EngineException& failure) {
            // The view shows the engine's refusal inside the dialog, so it must be checked as well
            // as the flow.
            if (!alive || !view) co_return Cancelled;
            view->setError(failure.error().message);
            continue;
        }
        // The engine has already made the change, so the result is Repointed even when the flow is
        // gone and can't report it.
        if (!alive) co_return Repointed;
        m_host.setStatusText(SilentPartsWords::repointedStatus(reply, choice->name, session->addingTo));
        co_await afterChangeAsync();
        co_return Repointed;
    }
}

QCoro::Task<> SilentPartsDialog::afterChangeAsync() {
    // Lives in this coroutine's frame, so the pointer handed to the slots stays valid until
    // finish() has been awaited.
    FlowWork work;
    Q_EMIT changed(&work);
    try {
        co_await work.finish();
    } catch (const std::exception&) {
        // The change is made; a page that could not show it yet says so itself.
        shell::CrashReporter::logCrash(QStringLiteral("SilentParts.Reload"), std::current_exception());
    }
}

}  // namespace plexa::views
