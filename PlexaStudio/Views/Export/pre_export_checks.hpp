#pragma once
// pre_export_checks: the questions asked before an export writes anything. Each check sends one
// engine request under the busy overlay and turns the reply into a refusal, a question or nothing,
// answering whether the export may go on. The export command runs them in its own order and
// builds the export itself; the silent parts dialog and the room reply's reading are handed in.
#include "Engine/reply_reading.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/Common/room_question.hpp"
#include "Views/Common/silent_parts_words.hpp"

#include <QLabel>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace plexa::views {

class PreExportChecks : public QObject {
    Q_OBJECT
public:
    // The silent parts dialog opened before an export (sounds, keyboard model); true to go on.
    using SilentPartsDialog = std::function<QCoro::Task<bool>(std::vector<SilentSound> sounds, QString model)>;

    // The answer of the layer question: whether to go on, and whether to switch the layers off.
    struct MuteLayersAnswer {
        bool proceed = true;
        bool switchOff = false;
        bool operator==(const MuteLayersAnswer&) const = default;
    };

    // Reads a `plexa.room_check` reply; none when everything fits.
    using RoomReader = std::function<std::optional<RoomQuestion>(const engine::Json& reply)>;

    PreExportChecks(FlowHost& host, SilentPartsDialog silentParts, RoomReader roomReader, QObject* parent = nullptr);

    // Each completes with true to go on, false to stop the export.
    QCoro::Task<bool> confirmNoNautilusForDuderuAsync();
    QCoro::Task<bool> confirmNoUsersampleSurveyForNautilusAsync();
    QCoro::Task<bool> confirmKnownLimitationsAsync();
    // Asked only when building a new set.
    QCoro::Task<MuteLayersAnswer> askAboutMuteLayersAsync();
    QCoro::Task<bool> askAboutMuteTimbresAsync();
    // Asked only when adding into the user's own set.
    QCoro::Task<bool> askAboutRoomAsync();

    // A wrapping text block of at most 500 wide; the export's own dialogs use it too.
    static QLabel* paragraph(const QString& text);

    // --- Texts built from replies --------------------------------------------------------------

    static QString nautilusForDuderuText(const engine::Json& reply);
    static QString nautilusForDuderuStatus(int sounds);
    static QString usersampleSurveyText(const engine::Json& reply);
    static QString usersampleSurveyTitle(const engine::Json& reply);
    static QString usersampleSurveyStatus(int sounds);
    // One sound of `plexa.mute_layers`; `namesOtherSets` is set when the line names other sets.
    static QString muteLayersLine(const engine::Json& sound, bool* namesOtherSets = nullptr);
    static QString muteLayersIntro(int sounds);

private:
    // Sends the request under the busy overlay, which is hidden however the request ends.
    QCoro::Task<engine::Json> checkRequestAsync(QString method);

    FlowHost& m_host;
    SilentPartsDialog m_silentParts;
    RoomReader m_roomReader;
};

}  // namespace plexa::views
