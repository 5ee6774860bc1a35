#pragma once
// SetsPage: the Sets page. The imported sets and the files of the chosen one, each in a list
// painted by one delegate (no widget per row). A row's "Remove" and, while its folder is
// missing, "Locate the folder…" start the imported-sets flows, its "Edit my set…" opens the set
// for editing and "Duplicates & unused…" asks for the set's clean-up window; choosing a row lists
// its files.
#include "Views/Import/imported_sets_flow.hpp"

#include <QRect>
#include <QWidget>

class QListView;

namespace plexa::views {

class ImportedSetsModel;
class SetFilesModel;

class SetsPage : public QWidget {
    Q_OBJECT
public:
    enum class RowButton { Edit, Remove, Locate, Cleanup };
    // Only the .PCG and .KSC files are fingerprinted at import: the samples are too many and too
    // large to hash each time.
    static constexpr const char* kCaption =
        "The sets you imported, only ever read: every .PCG and .KSC file is fingerprinted (SHA-256) and every "
        "import is recorded in the audit log.";

    explicit SetsPage(ImportedSetsFlow& flow, QWidget* parent = nullptr);

    QListView* setsList() const { return m_sets; }
    QListView* filesList() const { return m_files; }
    // Where a row's button is drawn, in the sets list's viewport; empty when the row has none.
    QRect buttonRect(int row, RowButton button) const;

Q_SIGNALS:
    // "Import a set…" was pressed.
    void importRequested();
    // A row's "Edit my set…" was pressed.
    void editMySetRequested(const QString& packageId);
    // A row's "Duplicates & unused…" was pressed.
    void cleanupRequested(const QString& packageId);

private:
    // Lists the flow's sets and keeps a set chosen: the one imported since, or the one chosen before.
    void showPackages();
    void onRowButton(const QString& packageId, RowButton button);

    ImportedSetsFlow& m_flow;
    ImportedSetsModel* m_setsModel = nullptr;
    SetFilesModel* m_filesModel = nullptr;
    QListView* m_sets = nullptr;
    QListView* m_files = nullptr;
    bool m_listed = false;
};

}  // namespace plexa::views
