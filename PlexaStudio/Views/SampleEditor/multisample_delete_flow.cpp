// multisample_delete_flow: dry run, question, deletion and the lists read again.
#include "Views/SampleEditor/multisample_delete_flow.hpp"

#include "Engine/engine_client.hpp"
#include "Shell/dialog.hpp"

#include <QPointer>
#include <QWidget>

namespace plexa::views {

using engine::MultisampleDelete;

// Yields no value when nothing was attempted or the user backed out, otherwise a sentence for the
// user. Failures derived from std::exception are turned into that sentence. Each step in `steps`
// may be left empty.
QCoro::Task<std::optional<QString>> MultisampleDeleteFlow::runAsync(engine::EngineClient& client, QWidget* owner, QString packageId,
                                                                std::optional<engine::MultisampleDetail> detail,
                                                                ReadAgain readAgain, Steps steps) {
    if (!MultisampleDelete::canDelete(detail)) co_return std::nullopt;
    // Relies on canDelete having refused a detail without an index.
    const int index = *detail->index;
    // The owner may be destroyed during an await; the question then gets a null parent instead of
    // a dangling one.
    QPointer<QWidget> guardOwner(owner);
    const auto closed = [&steps] { return steps.closed && steps.closed(); };
    QString outcome;
    bool deleted = false;  // the real call answered: the files are gone whatever its reply says
    try {
        const engine::Json dryRun = MultisampleDelete::arguments(packageId, index, true);
        if (steps.beginBusy) steps.beginBusy();
        engine::MultisampleDeletePlan plan;
        try {
            const engine::Json planReply = co_await client.callAsync(QStringLiteral("samples.remove"), dryRun, MultisampleDelete::kTimeout);
            plan = MultisampleDelete::parsePlan(&planReply);
        } catch (...) {
            // Ends the busy state before passing the failure to the outer handler, so each
            // beginBusy is matched on both paths.
            if (steps.endBusy) steps.endBusy();
            throw;
        }
        if (steps.endBusy) steps.endBusy();
        // Tested again after each wait, because the window can close while the engine or the
        // question is pending.
        if (closed()) co_return std::nullopt;
        const bool agreed = co_await shell::Dialog::confirmAsync(guardOwner.data(), QStringLiteral("Delete Multisample"),
                                                               MultisampleDelete::question(plan), QStringLiteral("Delete"),
                                                               QStringLiteral("Cancel"), false);
        if (!agreed || closed()) co_return std::nullopt;
        if (steps.beforeDeletion) steps.beforeDeletion();
        // The number noted before the dry run, not the plan's.
        const engine::Json realCall = MultisampleDelete::arguments(packageId, index, false);
        if (steps.beginBusy) steps.beginBusy();
        try {
            const engine::Json deletedReply = co_await client.callAsync(QStringLiteral("samples.remove"), realCall, MultisampleDelete::kTimeout);
            // Set before the reply is parsed, so a parsing failure is reported as a deletion that
            // took place.
            deleted = true;
            outcome = MultisampleDelete::done(MultisampleDelete::parseDeleted(&deletedReply));
        } catch (...) {
            if (steps.endBusy) steps.endBusy();
            throw;
        }
        if (steps.endBusy) steps.endBusy();
    } catch (const std::exception& failure) {
        // No answer came to the real call: nothing is announced and no list is read again.
        if (!deleted) co_return QStringLiteral("Could not delete the Multisample: ") + QString::fromUtf8(failure.what());
        // The files are gone: the lists must still be read again.
        outcome = QStringLiteral("The Multisample was deleted, but the engine's reply could not be read: ") +
                  QString::fromUtf8(failure.what());
    }
    // Runs even if the window has closed, since other listeners still need to learn of the change;
    // only the rereading below depends on the window.
    engine::SampleSetChanges::instance().announce(packageId);
    if (readAgain && !closed()) {
        QString failed;
        try {
            co_await readAgain();
        } catch (const std::exception& failure) {
            failed = QString::fromUtf8(failure.what());
        }
        // Tests for null, not empty, so an exception with an empty message still counts as a
        // failure.
        if (!failed.isNull()) outcome += QStringLiteral(" The lists could not be read again: ") + failed;
    }
    co_return outcome;
}

}  // namespace plexa::views
