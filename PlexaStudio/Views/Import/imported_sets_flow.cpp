// imported_sets_flow: listing, removing and locating imported sets (see the header).
#include "Views/Import/imported_sets_flow.hpp"
#include "Engine/count_words.hpp"

#include "Engine/building_words.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/dialog.hpp"
#include "Shell/shell_messages.hpp"

#include <QPointer>

#include <exception>

namespace plexa::views {

// Holds the list of imported sets and the file list of one set, and carries out removing a set and
// pointing it to a new folder. Both changes end in afterLibrariesChangedAsync, which lists the
// sets again, lets the start page refresh and then announces the change, awaiting the work
// receivers add at each step. File listings are numbered through m_filesRun so that a late reply
// cannot replace a newer list. The session is read again after awaits where it is still needed,
// since it can go away meanwhile.
ImportedSetsFlow::ImportedSetsFlow(FlowHost& host, QObject* parent) : QObject(parent), m_host(host) {}

// Searches the last listing received, so an id that is not in it gets the caller's fallback text.
QString ImportedSetsFlow::displayName(const QString& packageId, const QString& unknown) const {
    for (const engine::PackageRow& row : m_packages)
        if (row.id == packageId) return row.name;
    return unknown;
}

// For a source "Live" with sets A and B this gives: ‘Live’ holds 2 sets: A, B.
QString ImportedSetsFlow::severalSetsLine(const QString& name, const QStringList& setNames) {
    return QString::fromUtf8("‘") + name + QString::fromUtf8("’ holds ") + QString::number(setNames.size()) +
           QStringLiteral(" sets: ") + setNames.join(QStringLiteral(", ")) + QStringLiteral(".");
}

// A failing request throws out of here; importPathAsync, removeAsync and locateAsync catch it and
// word it for their own case.
QCoro::Task<> ImportedSetsFlow::refreshPackagesAsync() {
    engine::EngineSession* session = m_host.session();
    if (!session) co_return;
    QPointer<ImportedSetsFlow> alive(this);
    std::vector<engine::PackageRow> rows = co_await session->listDonorsAsync();
    if (!alive) co_return;
    showPackages(std::move(rows));
    {
        // The inner scope ends the work object before the warning part begins, and the start page
        // is up to date before any dialog opens.
        FlowWork work;
        Q_EMIT startPageRefreshRequested(&work);
        co_await work.finish();
    }
    if (!alive) co_return;

    session = m_host.session();
    if (!session) co_return;
    // In the listing's order, newest import first.
    QStringList lines;
    for (const engine::PackageRow& row : m_packages) {
        const auto entry = session->severalSets.constFind(row.id);
        if (entry == session->severalSets.cend() || m_severalSetsWarned.contains(row.id)) continue;
        // Marked before the dialog opens, so another refresh that runs while it is showing does
        // not warn about the same set again.
        m_severalSetsWarned.insert(row.id);
        lines.append(severalSetsLine(entry.value().name, entry.value().setNames));
    }
    if (lines.isEmpty()) co_return;
    co_await shell::Dialog::informAsync(
        m_host.dialogOwner(), QStringLiteral("A source holds several sets"),
        lines.join(QLatin1Char('\n')) +
            QStringLiteral("\n\nPlexa Studio shows only one of them, and their samples can get mixed up. Remove it "
                           "under Sets and import the same folder again: each set is then imported on its own."),
        QStringLiteral("OK"));
}

// librariesChanged goes out only after the new listing is stored, so its receivers do not work
// from the old one.
QCoro::Task<> ImportedSetsFlow::afterLibrariesChangedAsync() {
    QPointer<ImportedSetsFlow> alive(this);
    co_await refreshPackagesAsync();
    if (!alive) co_return;
    FlowWork work;
    Q_EMIT librariesChanged(&work);
    co_await work.finish();
}

// The rows are stored before the signals, so receivers read the new list. The status line is
// overwritten here, which is why callers with an outcome of their own write it after the refresh.
void ImportedSetsFlow::showPackages(std::vector<engine::PackageRow> rows) {
    m_packages = std::move(rows);
    Q_EMIT packagesChanged();
    m_host.setStatusText(shell::ShellMessages::setsImported(static_cast<qint64>(m_packages.size())));
    Q_EMIT browseSourcesChanged();
}

// Raising the run number also invalidates a listing still under way, which would otherwise replace
// these rows when it arrives.
void ImportedSetsFlow::showFiles(std::vector<engine::FileRow> rows) {
    ++m_filesRun;
    m_files = std::move(rows);
    Q_EMIT filesChanged();
}

QCoro::Task<> ImportedSetsFlow::showFilesAsync(QString packageId) {
    engine::EngineSession* session = m_host.session();
    if (!session || packageId.isEmpty()) co_return;
    QPointer<ImportedSetsFlow> alive(this);
    // A listing that arrives after another set was chosen is dropped.
    const quint64 run = ++m_filesRun;
    try {
        std::vector<engine::FileRow> rows = co_await session->listFilesAsync(packageId);
        if (!alive || run != m_filesRun) co_return;
        // Must come after the run check, because showFiles raises the number itself.
        showFiles(std::move(rows));
    } catch (const std::exception& failure) {
        if (alive && run == m_filesRun) m_host.setStatusText(QStringLiteral("Files: ") + engine::failureText(failure));
    }
}

// Lets engine errors through to removeAsync, which decides between asking again and reporting.
// With force false the engine may refuse when sounds of the set are placed.
QCoro::Task<> ImportedSetsFlow::removeDonorAsync(QString packageId, QString name, bool force) {
    engine::EngineSession* session = m_host.session();
    if (!session) co_return;
    engine::Json params = engine::Json::object();
    params["packageId"] = packageId;
    params["force"] = force;
    QPointer<ImportedSetsFlow> alive(this);
    const engine::Json reply = co_await session->client().callAsync(QStringLiteral("donor.remove"), params);
    if (!alive) co_return;
    // A missing or non-integer count is taken as 0, and the final message then leaves out the
    // cleared slots.
    const qint64 cleared = engine::reply::member(reply, "removedPlacements") &&
                                   engine::reply::member(reply, "removedPlacements")->is_number_integer()
                               ? engine::reply::member(reply, "removedPlacements")->get<qint64>()
                               : 0;
    Q_EMIT setRemoved(packageId);
    // Drops any file listing still under way before emptying the list, so it cannot refill the
    // list after the removal.
    ++m_filesRun;
    m_files.clear();
    Q_EMIT filesChanged();
    co_await afterLibrariesChangedAsync();
    if (!alive) co_return;
    m_host.setStatusText(QStringLiteral("Removed '") + name + QStringLiteral("' from the library") +
                         (cleared > 0 ? QStringLiteral(" and cleared ") + engine::CountWords::of(qint64(cleared), QStringLiteral("placed slot")) + QStringLiteral(".")
                                      : QStringLiteral(".")) +
                         QStringLiteral(" Files on disk were not touched."));
}

QCoro::Task<> ImportedSetsFlow::removeAsync(QString packageId) {
    if (!m_host.session() || packageId.isEmpty() || m_host.isBusy()) co_return;
    QWidget* owner = m_host.dialogOwner();
    // Looked up before the removal, since the refreshed listing no longer has the row to take the
    // name from.
    const QString name = displayName(packageId, QString::fromLatin1(kRemoveUnknownName));
    QPointer<ImportedSetsFlow> alive(this);
    const bool confirmed = co_await shell::Dialog::confirmAsync(
        owner, QStringLiteral("Remove set"),
        QStringLiteral("Remove '") + name +
            QString::fromUtf8("' from the library?\n\nOnly the library entry is removed — the files on disk are not "
                              "touched. You can re-import the folder at any time."),
        QStringLiteral("Remove"), QStringLiteral("Cancel"), false);
    if (!confirmed || !alive) co_return;

    QString failure;
    try {
        // The inner try singles out the refusal about placed sounds. Any other error is rethrown
        // to the outer handler, which ends in the "not removed" dialog.
        try {
            co_await removeDonorAsync(packageId, name, false);
            co_return;
        } catch (const engine::EngineException& refusal) {
            if (refusal.error().reason != QLatin1String(engine::kSoundsPlacedReason)) throw;
            // Kept as the opening of the second question, which has to be asked outside the
            // handler because co_await is not allowed in it.
            failure = refusal.error().message;
        }
        // Sounds of the set are placed in the new set: ask once more, keeping them by default.
        const bool anyway = co_await shell::Dialog::confirmAsync(
            owner,
            QStringLiteral("Sounds from this set are in ") +
                engine::BuildingWords::yourSet(m_host.session() ? m_host.session()->addingTo : QString()),
            failure + QStringLiteral("\n\nRemove anyway? The placed slots will be cleared."),
            QStringLiteral("Remove anyway"), QStringLiteral("Keep it"), false);
        if (!anyway || !alive) co_return;
        failure.clear();
        co_await removeDonorAsync(packageId, name, true);
        co_return;
    } catch (const std::exception& error) {
        failure = engine::failureText(error);
    }
    if (!alive) co_return;
    m_host.setStatusText(failure);
    co_await shell::Dialog::informAsync(owner, QStringLiteral("The set was not removed"), failure, QStringLiteral("OK"));
}

// An engine refusal of the folder gets its own dialog, while other failures go to the status line.
// A cancelled picker or a pick that is not local ends without a message.
QCoro::Task<> ImportedSetsFlow::locateAsync(QString packageId) {
    engine::EngineSession* session = m_host.session();
    if (!session || packageId.isEmpty() || m_host.isBusy()) co_return;
    QWidget* owner = m_host.dialogOwner();
    const QString name = displayName(packageId, QString::fromLatin1(kLocateUnknownName));
    QPointer<ImportedSetsFlow> alive(this);
    QString failure;
    try {
        const std::optional<QString> path = co_await shell::DialogService::instance().pickFolder(
            owner, QStringLiteral("Choose the folder '") + name + QStringLiteral("' is in now"));
        if (!path || !isLocalPick(*path) || !alive) co_return;
        // The folder picker may have been open for long, so the session pointer from before it is
        // not reused.
        session = m_host.session();
        if (!session) co_return;
        bool refused = false;
        QString refusal;
        // Handled apart from the outer try so that only a refusal of the relocation itself is
        // worded as an unusable folder, not an engine error from the refresh that follows.
        try {
            co_await session->relocateDonorAsync(packageId, *path);
        } catch (const engine::EngineException& error) {
            refused = true;
            refusal = error.error().message;
        }
        if (!alive) co_return;
        if (refused) {
            co_await shell::Dialog::informAsync(owner, QStringLiteral("This folder cannot be used"), refusal,
                                              QStringLiteral("OK"));
            co_return;
        }
        co_await afterLibrariesChangedAsync();
        if (!alive) co_return;
        m_host.setStatusText(QStringLiteral("'") + name + QStringLiteral("' is connected to its folder again: ") + *path);
        co_return;
    } catch (const std::exception& error) {
        failure = engine::failureText(error);
    }
    if (alive) m_host.setStatusText(QStringLiteral("Locate the folder failed: ") + failure);
}

}  // namespace plexa::views
