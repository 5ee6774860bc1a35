#pragma once
// engine_session: the started, signed-in engine and its typed calls.
//
// `startAsync` finds and starts the engine, asks `engine.info` who it is, opens the local
// owner's session and asks `engine.info` again for what it tells only then (the last export). The listings (imported sets, their files, Programs and Combinations) and the
// placement calls read the replies into the shared row records, so that pages never parse
// engine JSON for them. Failures of the engine reach the caller unchanged; a reply that lacks
// a required member fails the call as a whole (ReplyFormatError).
#include "Engine/destination_choices.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/row_models.hpp"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace plexa::engine {

// The Size column's word for a sound on its own samples whose bytes the engine could not count.
inline constexpr char kSizeNotKnown[] = "not known";
// The size shown for a sound that plays only the keyboard's own samples, short enough for the
// column; its tip says it whole.
inline constexpr char kSizeKeyboardSamples[] = "in ROM";
inline constexpr char kSizeKeyboardSamplesTip[] =
    "It plays the keyboard's own samples, which are always on the keyboard: it brings none of its own.";

class EngineSession {
public:
    template <typename Row>
    struct Browse {
        std::vector<Row> rows;
        int hiddenPlaceholders = 0;
        QString sourceLabel;
        int editedInits = 0;
        int keptCount = -1;  // the rows the set has as the changes kept for it leave it; -1: none kept
        bool operator==(const Browse&) const = default;
    };

    struct OccupiedSlots {
        QSet<int> occupied;
        QSet<int> locked;  // the user's own sounds in the user's own Set List (also in `slots`)
        bool intoMine = false;
    };

    // One object being placed, as `plexa.target_banks` names it.
    struct ObjectRef {
        QString packageId;
        int deviceBankId = 0;
        int slot = 0;
    };

    // A placed sound, as `plexa.pin_slot` names it: its Set List, its slot there and whether it
    // is in that Set List ("SETLIST") or in banks only ("BANK").
    struct PlacedRef {
        QString targetSetList;
        int targetSlot = 0;
        QString targetBank;
    };

    struct SeveralSetsEntry {
        QString name;
        QStringList setNames;
        bool operator==(const SeveralSetsEntry&) const = default;
    };

    explicit EngineSession(std::unique_ptr<EngineClient> client);
    ~EngineSession();

    // Starts the engine and signs the owner in; `dataDirectory` absent uses the default folder.
    // `onClient` is given the engine's client as soon as it exists, before the first wait, so a
    // caller that goes away meanwhile can end the start (EngineClient::end, then resumeWaitsNow).
    static QCoro::Task<std::unique_ptr<EngineSession>> startAsync(
        std::function<void(const QString&)> onLog = nullptr, std::optional<QString> dataDirectory = std::nullopt,
        std::function<void(EngineClient&)> onClient = nullptr);

    EngineClient& client() const { return *m_client; }
    // False once the engine has stopped (it crashed or was killed), until restartAsync.
    bool isRunning() const { return m_client && m_client->processId() != 0; }
    // Starts the stopped engine again over the same data folder and signs the owner in as the
    // start does, reading again what the engine tells of itself; failures reach the caller.
    QCoro::Task<> restartAsync();
    QString appVersion;
    QString dataDirectory;
    QString username;
    QString role;
    // The last export's package folder and the name it was exported under, as the engine's record
    // vouches for them once signed in (empty without one): the next export is proposed there and so.
    QString lastExportFolder;
    QString lastExportName;
    // An export the last engine was stopped in (the app closed or killed, a crash), as this
    // engine found it at start.
    struct StoppedExport {
        QString packageName;
        QString packageFolder;  // the whole package under its name; empty when none stands
        bool written = false;   // that package is the one the stopped export wrote
    };
    std::optional<StoppedExport> stoppedExport;
    // The engine's notices of its record of the last export: one it could not read and kept aside
    // (an export may have been cut short untold), one it could not keep aside or note, one it could
    // not read at all. Each is said with the stopped export's, until told; none else.
    struct ExportRecordNotice {
        QString words;
        QString keptAs;  // which record they are of (the engine's "keptAs"; empty for one not kept aside)
    };
    std::vector<ExportRecordNotice> exportRecordNotices;
    // The notices the user read, by their keptAs, until the engine heard it (plexa.export_told, one
    // word for them all): a newer one the engine tells meanwhile is never taken for them.
    std::vector<QString> toldKeptAs;
    // The app told the user how the last export ended while the engine was gone, so it never heard
    // (plexa.export_told): the engine started again still tells that export as cut short.
    bool exportToldUnheard = false;
    // Words of plexa.export_told sent and not answered yet: the last one answered, with nothing left
    // to tell, is what the engine heard.
    int exportToldOnTheirWay = 0;
    // The engine's sentence when its database was not in its folder while copies of an earlier one
    // stand beside it: this start made a new, empty one, and the sentence names the copy to bring
    // back. Empty at every other start.
    QString databaseStartedAfresh;
    // Imported sets whose source folder holds several sets, by package id.
    QMap<QString, SeveralSetsEntry> severalSets;
    // The keyboard the new set is built for as the last listing or keyboard choice said it, in the
    // words of `PackageRow::keyboard` ("Duderu", "Nautilus"; empty before either).
    QString targetKeyboard;
    void noteTargetKeyboard(const Json& device);
    // The user's own set the sounds are added to, as the window last showed the way of building;
    // empty while a new set is built.
    QString addingTo;

    // Listings.
    QCoro::Task<std::vector<PackageRow>> listDonorsAsync();
    QCoro::Task<Json> relocateDonorAsync(QString packageId, QString path);
    QCoro::Task<std::vector<FileRow>> listFilesAsync(QString packageId);
    QCoro::Task<Browse<ProgramRow>> listProgramsAsync(BrowseSource source);
    QCoro::Task<Browse<CombiRow>> listCombisAsync(BrowseSource source);
    QCoro::Task<Json> callBrowseAsync(QString method, BrowseSource source);

    // Destinations and placements.
    // `moving`: a placed sound whose destination is being changed, answered as one about to be placed.
    QCoro::Task<TargetBanks> targetBanksAsync(QString objectType, std::vector<ObjectRef> objects,
                                              std::optional<PlacedRef> moving = std::nullopt);
    QCoro::Task<OccupiedSlots> occupiedSetListSlotsAsync(QString targetSetList);
    QCoro::Task<int> placementCountAsync(QString targetSetList);
    QCoro::Task<Json> placeObjectsAsync(QString packageId, QString objectType, QString targetSetList, bool bankOnly,
                                        Json objects);
    // Where the export would put these objects of one package were they added now; nothing is added.
    QCoro::Task<Json> addingPlacesAsync(QString packageId, QString objectType, QString targetSetList, Json objects);
    // Chooses `bank` `slot` for the sound at `targetSlot` of the target Set List's placements of
    // kind `targetBank` ("BANK": in banks only; "SETLIST": in the Set List).
    QCoro::Task<Json> pinSlotAsync(QString targetSetList, int targetSlot, QString bank, int slot,
                                   QString targetBank = QStringLiteral("BANK"));
    QCoro::Task<Json> clearBankPlacementAsync(QString targetSetList, int targetSlot);
    QCoro::Task<Json> duplicateSetListAsync(QString sourceSetList);
    QCoro::Task<Json> deleteSetListAsync(QString targetSetList);

    // Readers shared by the listings (no engine call).
    static PackageRow readPackage(const Json& element);
    static FileRow readFile(const Json& element);
    static ProgramRow readProgram(const Json& element, const BrowseSource& source);
    static CombiRow readCombi(const Json& element, const BrowseSource& source);
    static TargetBanks readTargetBanks(const Json& result);
    static OccupiedSlots readOccupied(const Json& result);
    static QString korgBank(const Json& item);
    static int hidden(const Json& result);
    static int editedInits(const Json& result);
    static QString importedToTheMinute(const QString& text);
    static QString sizeMb(qint64 bytes);

private:
    // engine.info, the owner's session, then engine.info again for what it tells only then.
    QCoro::Task<> signInAsync();

    std::unique_ptr<EngineClient> m_client;
};

}  // namespace plexa::engine
