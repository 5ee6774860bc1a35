#pragma once
// imported_sets_flow: the Sets page's side of the library: the list of imported sets (with a
// one-time warning about sources that hold several sets), the files of the chosen set, and the
// row commands that remove a set or connect it to the folder it was moved to. What the window
// must redo after a change (browse sources, start page, the pages that show the sets) it is
// told through signals; connect them directly: the ones with a FlowWork expect the slot's task
// in it, and the flow awaits it before its next step.
#include "Engine/row_models.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/Common/flow_work.hpp"

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace plexa::views {

class ImportedSetsFlow : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kRemoveUnknownName = "this set";
    static constexpr const char* kLocateUnknownName = "the set";

    explicit ImportedSetsFlow(FlowHost& host, QObject* parent = nullptr);

    // The rows of the last listing, and the files of the set chosen last.
    const std::vector<engine::PackageRow>& packages() const { return m_packages; }
    const std::vector<engine::FileRow>& files() const { return m_files; }
    // The listed set's name, or `unknown` when no row has that id.
    QString displayName(const QString& packageId, const QString& unknown) const;

    // Takes a listing of the imported sets (or of the chosen set's files) as the newest one: the
    // pages showing them follow. A files listing still under way is dropped.
    void showPackages(std::vector<engine::PackageRow> rows);
    void showFiles(std::vector<engine::FileRow> rows);

    // Lists the imported sets again and refreshes what depends on them; failures reach the caller.
    QCoro::Task<> refreshPackagesAsync();
    // The refresh after any change of the imported sets.
    QCoro::Task<> afterLibrariesChangedAsync();
    // The files of the chosen set; a failure goes to the status line.
    QCoro::Task<> showFilesAsync(QString packageId);
    // The row commands "Remove" and "Locate the folder…".
    QCoro::Task<> removeAsync(QString packageId);
    QCoro::Task<> removeDonorAsync(QString packageId, QString name, bool force);
    QCoro::Task<> locateAsync(QString packageId);

    // One line of the several-sets notice.
    static QString severalSetsLine(const QString& name, const QStringList& setNames);

Q_SIGNALS:
    void packagesChanged();
    void filesChanged();
    // The Programs and Combinations pages' source choices are to be rebuilt from `packages()`.
    void browseSourcesChanged();
    // The start page is to read the sets and the build mode again.
    void startPageRefreshRequested(plexa::views::FlowWork* work);
    // The Set Lists and Multisamples pages are out of date: reload the showing one now, the
    // other when it is next shown.
    void librariesChanged(plexa::views::FlowWork* work);
    // A set left the library: an Edit my set window showing it is to close.
    void setRemoved(const QString& packageId);

private:
    FlowHost& m_host;
    std::vector<engine::PackageRow> m_packages;
    std::vector<engine::FileRow> m_files;
    QSet<QString> m_severalSetsWarned;
    quint64 m_filesRun = 0;
};

}  // namespace plexa::views
