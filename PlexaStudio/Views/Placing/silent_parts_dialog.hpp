#pragma once
// silent_parts_dialog: the main window's silent parts dialog. It lists the parts of placed
// Combinations that may play nothing on the target keyboard and makes the ticked ones play
// another Program in the new set only (a Program of an imported set, or a GM Program), or lets
// their earlier repoints go. Opened from a Set List slot's "Silent parts…" and, with "Export
// unchanged" in place of the take-back, before an export.
//
// Engine refusals of the repoint come back into the dialog; the outcome goes to the status line.
// After a change of the new set the flow raises `changed` for the window's reloads.
#include "Views/Common/flow_host.hpp"
#include "Views/Common/flow_work.hpp"
#include "Views/Common/silent_parts_words.hpp"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace plexa::views {

class SilentPartsDialog : public QObject {
    Q_OBJECT
public:
    static constexpr int kDialogWidth = 600;

    // How the dialog ended: "Use this Program" with the repoint sent, the middle button
    // ("Use their own Programs", or "Export unchanged" before an export), or "Cancel" or closed.
    enum Result { Cancelled = 0, Repointed = 1, Middle = 2 };

    explicit SilentPartsDialog(FlowHost& host, QObject* parent = nullptr);

    // The Set List builder's "Silent parts…" of a slot: asks the engine about the Combination
    // there and opens the dialog for it, or says that every part can play. Does nothing without
    // an engine or while it is already open. Failures other than the engine's reach the caller.
    QCoro::Task<> showSilentPartsAsync(QString targetSetList, int targetSlot);
    // Before an export: true to go on (a repoint made, or "Export unchanged"), false to stop.
    QCoro::Task<bool> askBeforeExportAsync(std::vector<SilentSound> sounds, QString model);
    // The dialog itself, shown through the dialog service until it ends.
    QCoro::Task<int> showSilentPartsDialogAsync(std::vector<SilentSound> sounds, QString model, bool beforeExport);

Q_SIGNALS:
    // The new set changed (parts repointed, or playing their own Programs again). Connect it
    // directly: the slots add their reloads to `work`, which the flow awaits before it ends.
    void changed(plexa::views::FlowWork* work);

private:
    QCoro::Task<std::vector<SilentPartsWords::ImportedSet>> importedSetsAsync();
    QCoro::Task<> afterChangeAsync();

    FlowHost& m_host;
    bool m_running = false;
};

}  // namespace plexa::views
