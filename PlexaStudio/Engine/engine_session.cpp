/*
 * Signs in to the engine through one owned client, then turns its JSON replies into rows and
 * session state for the pages. Each listing awaits a single call and hands the reply to a static
 * reader that makes no call itself, so a reply can be read without a running engine. Placement
 * calls that change something mostly pass the raw reply back. Sign-in fills the fields about the
 * engine, the user and the last export, and runs again after a restart; listing the imported sets
 * refreshes `severalSets` and, when the reply names a keyboard, `targetKeyboard`.
 */
#include "Engine/engine_session.hpp"

#include "Engine/reply_reading.hpp"
#include "Engine/slot_conditions.hpp"

#include <QLocale>

namespace plexa::engine {

namespace {

// Matches the platform word exactly, case included. An unknown or empty platform gives an empty
// label, which noteTargetKeyboard takes as "keep what is known".
QString keyboardLabel(const QString& platform) {
    if (platform == QLatin1String("duderu")) return QStringLiteral("Duderu");
    if (platform == QLatin1String("nautilus")) return QStringLiteral("Nautilus");
    return {};
}

// Clamps instead of wrapping, so an oversized number from the engine keeps its sign: 3000000000
// becomes 2147483647, where a plain cast would give a negative slot or count.
int int32(qint64 value) {
    return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Keeps "no condition told" (nullopt) apart from a condition that is told, so that
// SlotConditions::badge can treat the two differently.
std::optional<QString> optionalCondition(const Json& element) {
    const Json* condition = reply::member(element, "slotCondition");
    if (!condition) return std::nullopt;
    return reply::optionalText(element, "slotCondition");
}

// The members that Programs and Combinations read alike.
template <typename Row>
void readCommon(Row& row, const Json& element, const BrowseSource& source) {
    // The two kinds of source say their place differently. A row of the user's own set has it
    // ready as text in `whereBank` and `whereNumber`; a row of an imported package has a bank name
    // or letter and a numeric slot.
    const bool own = source.isOwnSet();
    if (own) {
        row.bank = reply::optionalText(element, "whereBank");
        row.slot = reply::optionalText(element, "whereNumber");
    } else {
        row.bank = EngineSession::korgBank(element);
        // Pads the slot to three digits, so 7 reads "007" and 127 stays "127". The slot is
        // required here, so a package row without one fails the whole listing.
        row.slot = QStringLiteral("%1").arg(reply::requiredInt(element, "slot"), 3, 10, QLatin1Char('0'));
    }
    row.name = reply::requiredText(element, "name");
    row.kind = reply::optionalText(element, "sampleTransfer");
    row.transfer = Transfers::label(row.kind);
    // The engine's own size text is the starting value; the two cases below replace it and so must
    // come after it. They treat a missing `sampleBytes` differently: for "ships" the member has to
    // be there and be 0, while for "rom" a missing one counts as 0.
    row.size = reply::optionalText(element, "sampleSize");
    // A sound on its own samples never weighs nothing: when the engine found none of their bytes,
    // the size is not known, and "0 B" would tell otherwise.
    if (row.kind == QLatin1String("ships") && reply::member(element, "sampleBytes") &&
        reply::optionalInt(element, "sampleBytes", -1) == 0)
        row.size = QString::fromLatin1(kSizeNotKnown);
    // A ROM sound brings no samples of its own: it plays the keyboard's, which "0 B" would hide.
    if (row.kind == QLatin1String("rom") && reply::optionalInt(element, "sampleBytes", 0) == 0) {
        row.size = QString::fromLatin1(kSizeKeyboardSamples);
        row.sizeTip = QString::fromLatin1(kSizeKeyboardSamplesTip);
    }
    // A row of the own set belongs to no package, so its package id stays empty and its bank id
    // and slot index are -1. For a package row, -1 means that the engine did not tell the number;
    // 0 is a real value and must not be used for "none".
    row.packageId = own ? QString() : source.packageId;
    row.deviceBankId = own ? -1 : int32(reply::optionalInt(element, "deviceBankId", -1));
    row.slotIndex = own ? -1 : int32(reply::optionalInt(element, "slot", -1));
    row.bankOnly = reply::optionalBool(element, "bankOnly", false);
    row.targetSetList = reply::optionalText(element, "targetSetList");
    row.targetSlot = reply::optionalText(element, "targetSlot");
    row.destination = reply::optionalText(element, "destination");
    row.badge = SlotConditions::badge(optionalCondition(element));
}

}  // namespace

// Only takes ownership of the client. Nothing is asked of the engine here, so the fields stay at
// their defaults until signInAsync has run; startAsync does both.
EngineSession::EngineSession(std::unique_ptr<EngineClient> client) : m_client(std::move(client)) {}

EngineSession::~EngineSession() = default;

// The parameters are taken by value because the coroutine outlives the call expression: references
// could dangle once it is suspended. If the sign-in fails, the exception leaves through the
// co_await, the session is destroyed together with its client, and the caller gets no
// half-signed-in session.
QCoro::Task<std::unique_ptr<EngineSession>> EngineSession::startAsync(std::function<void(const QString&)> onLog,
                                                                      std::optional<QString> dataDirectory,
                                                                      std::function<void(EngineClient&)> onClient) {
    const EngineLaunchSpec spec = EngineLocator::resolve(dataDirectory);
    auto client = std::make_unique<EngineClient>(spec);
    // The log handler is set before `onClient` and the first call, so it is in place for what is
    // logged during the sign-in.
    client->onLog = std::move(onLog);
    if (onClient) onClient(*client);
    auto session = std::make_unique<EngineSession>(std::move(client));
    co_await session->signInAsync();
    co_return session;
}

// Keeps the same client object, so references taken from client() stay valid. The sign-in rereads
// only its own fields: `severalSets`, `targetKeyboard`, `addingTo` and the told-notice fields keep
// their values from before the restart.
QCoro::Task<> EngineSession::restartAsync() {
    m_client->restart();
    co_await signInAsync();
}

// Writes the fields as each reply arrives, not all at once at the end. If a later call fails,
// earlier fields are already new while later ones still hold the previous sign-in's values.
QCoro::Task<> EngineSession::signInAsync() {
    const Json info = co_await m_client->infoAsync();
    appVersion = reply::text(info, "appVersion");
    // The engine's word for the folder wins. The launch folder fills in only while none is known,
    // so a restart whose reply lacks `dataDir` keeps the folder told before.
    if (reply::member(info, "dataDir")) dataDirectory = reply::text(info, "dataDir");
    else if (dataDirectory.isEmpty()) dataDirectory = m_client->launchSpec().dataDirectory;
    const Json owner = co_await m_client->callAsync(QStringLiteral("auth.owner_session"));
    username = reply::text(owner, "username");
    role = reply::text(owner, "role");
    // The user's own facts (the last export, one the last engine was stopped in) are told only
    // once signed in.
    const Json signedIn = co_await m_client->infoAsync();
    // Cleared before reading, because this also runs on a restart: a reply without `lastExport`
    // must leave both empty and not the earlier engine's export.
    lastExportFolder.clear();
    lastExportName.clear();
    if (const Json* last = reply::member(signedIn, "lastExport")) {
        lastExportFolder = reply::stringOnly(*last, "path");
        lastExportName = reply::stringOnly(*last, "packageName");
    }
    // Reset for the same reason: a stopped export read at an earlier sign-in must not be shown
    // again once the engine no longer tells it.
    stoppedExport.reset();
    if (const Json* stopped = reply::member(signedIn, "stoppedExport"))
        stoppedExport = StoppedExport{reply::stringOnly(*stopped, "packageName"), reply::stringOnly(*stopped, "packageFolder"),
                                      reply::isTrue(*stopped, "written")};
    // Each notice under its own key: every one is said, and told by its own keptAs.
    exportRecordNotices.clear();
    for (const char* key : {"damagedExportRecord", "damagedExportRecordUnsettled", "exportRecordUnread"})
        if (const Json* notice = reply::member(signedIn, key))
            exportRecordNotices.push_back({reply::stringOnly(*notice, "words"), reply::stringOnly(*notice, "keptAs")});
    // Overwritten at each sign-in, so the sentence of an earlier start does not linger after a
    // restart.
    databaseStartedAfresh = reply::stringOnly(signedIn, "databaseStartedAfresh");
}

// ---- listings ----

QString EngineSession::sizeMb(qint64 bytes) {
    // Divides by 1024 × 1024 and keeps one decimal in the user's locale: 1572864 bytes give "1.5",
    // or "1,5" where the comma is the decimal sign. Small files round down to nothing: 50000 bytes
    // show as "0.0". The unit is left to the caller.
    return QLocale().toString(static_cast<double>(bytes) / 1048576.0, 'f', 1);
}

// Expects ten characters of date, a 'T' and then the time. It keeps the date and the five
// characters after the 'T', so a time of 13:45:30 shows as 13:45. The length test comes first
// because it makes reading position 10 valid. Text of another shape is returned unchanged, and no
// time zone is converted.
QString EngineSession::importedToTheMinute(const QString& text) {
    if (text.size() >= 16 && text[10] == QLatin1Char('T')) return text.left(10) + ' ' + text.mid(11, 5);
    return text;
}

// Falls back to `bank` also when `bankName` is there but empty, unlike bankOf, which goes by the
// member's presence.
QString EngineSession::korgBank(const Json& item) {
    const QString name = reply::optionalText(item, "bankName");
    if (!name.isEmpty()) return name;
    return reply::optionalText(item, "bank");
}

// A reply without the count reads as nothing hidden.
int EngineSession::hidden(const Json& result) {
    return int32(reply::optionalInt(result, "hiddenPlaceholders", 0));
}

int EngineSession::editedInits(const Json& result) {
    return int32(reply::optionalInt(result, "editedInits", 0));
}

// A missing required member throws, and since the rows are read in one loop, a single bad package
// fails the whole listing. Absent `bytes` are no failure and show as a size of zero.
PackageRow EngineSession::readPackage(const Json& element) {
    PackageRow row;
    row.id = reply::requiredText(element, "id");
    row.name = reply::requiredText(element, "name");
    row.files = reply::requiredInt(element, "files");
    row.sizeMb = sizeMb(reply::optionalInt(element, "bytes", 0));
    row.importedAt = importedToTheMinute(reply::requiredText(element, "imported_at"));
    row.rootPath = reply::requiredText(element, "root_path");
    row.keyboard = keyboardLabel(reply::optionalText(element, "platform"));
    row.incompleteNote = reply::optionalText(element, "incompleteNote");
    row.folderMissing = reply::optionalBool(element, "folderMissing", false);
    row.copiedFrom = reply::optionalText(element, "copiedFrom");
    return row;
}

QCoro::Task<std::vector<PackageRow>> EngineSession::listDonorsAsync() {
    const Json result = co_await m_client->callAsync(QStringLiteral("donor.list"));
    std::vector<PackageRow> rows;
    // Collected locally and moved into `severalSets` only after the loop, so a reply that fails to
    // read halfway leaves the earlier map whole.
    QMap<QString, SeveralSetsEntry> several;
    for (const Json& element : reply::requiredArray(result, "packages")) {
        rows.push_back(readPackage(element));
        QStringList names;
        for (const Json& item : reply::optionalArray(element, "severalSets")) {
            // An item that is not a string is shown as its compact JSON, so it still counts as a
            // set; null and empty names are dropped.
            const QString name = item.is_null() ? QString() : (item.is_string() ? QString::fromStdString(item.get<std::string>())
                                                                                : QString::fromStdString(quorvex::dump_json_compact(item)));
            if (!name.isEmpty()) names.append(name);
        }
        // One name alone is the ordinary case and gets no entry. The test counts the names left
        // after the empty ones are dropped: "A", null and "B" make an entry of two, "A" and null
        // make none.
        if (names.size() >= 2) several.insert(rows.back().id, {rows.back().name, names});
    }
    severalSets = std::move(several);
    // Done after the rows are read, so a failed listing does not change the target keyboard
    // either.
    if (const Json* device = reply::member(result, "device")) noteTargetKeyboard(*device);
    co_return rows;
}

// An absent or unknown platform does not erase the keyboard noted before; only a recognised one
// replaces it.
void EngineSession::noteTargetKeyboard(const Json& device) {
    const QString keyboard = keyboardLabel(reply::optionalText(device, "platform"));
    if (!keyboard.isEmpty()) targetKeyboard = keyboard;
}

QCoro::Task<Json> EngineSession::relocateDonorAsync(QString packageId, QString path) {
    Json result = co_await m_client->callAsync(QStringLiteral("donor.relocate"),
                                           JsonArgs::of("packageId", packageId, "path", path));
    co_return result;
}

// The values are given by position, so their order must follow FileRow's own. All four are
// required.
FileRow EngineSession::readFile(const Json& element) {
    return {reply::requiredText(element, "filename"), reply::requiredText(element, "file_type"),
            reply::requiredInt(element, "size_bytes"), reply::requiredText(element, "sha256")};
}

QCoro::Task<std::vector<FileRow>> EngineSession::listFilesAsync(QString packageId) {
    const Json result = co_await m_client->callAsync(QStringLiteral("donor.files"), JsonArgs::of("packageId", packageId));
    std::vector<FileRow> rows;
    for (const Json& element : reply::requiredArray(result, "files")) rows.push_back(readFile(element));
    co_return rows;
}

// The engine expects either `source` set to "plexa" for the user's own set or the `packageId` of
// an imported one, and just one of them is sent. The source is taken by value, so it stays alive
// while the reply is awaited.
QCoro::Task<Json> EngineSession::callBrowseAsync(QString method, BrowseSource source) {
    const Json params = source.isOwnSet() ? JsonArgs::of("source", "plexa") : JsonArgs::of("packageId", source.packageId);
    Json result = co_await m_client->callAsync(method, params);
    co_return result;
}

ProgramRow EngineSession::readProgram(const Json& element, const BrowseSource& source) {
    ProgramRow row;
    readCommon(row, element, source);
    // Two engines "A" and "B" become "A · B"; a Program without an engine list gets an empty text.
    QStringList engines;
    for (const Json& item : reply::optionalArray(element, "engines"))
        engines.append(item.is_string() ? QString::fromStdString(item.get<std::string>())
                                        : (item.is_null() ? QString() : QString::fromStdString(quorvex::dump_json_compact(item))));
    row.engine = engines.join(QStringLiteral(" · "));
    return row;
}

CombiRow EngineSession::readCombi(const Json& element, const BrowseSource& source) {
    CombiRow row;
    readCommon(row, element, source);
    const Json* timbres = reply::member(element, "timbres");
    // Empty text means that the engine gave no count, which differs from a told "0".
    row.timbres = timbres ? QString::number(reply::optionalInt(element, "timbres", 0)) : QString();
    // A part without its timbre number or slot fails the listing, since it could not be placed;
    // its bank name and sound name may be missing.
    for (const Json& part : reply::optionalArray(element, "timbreParts"))
        row.parts.push_back({int32(reply::requiredInt(part, "timbre")), reply::optionalText(part, "bankName"),
                             int32(reply::requiredInt(part, "slot")), reply::optionalText(part, "name")});
    return row;
}

QCoro::Task<EngineSession::Browse<ProgramRow>> EngineSession::listProgramsAsync(BrowseSource source) {
    const Json result = co_await callBrowseAsync(QStringLiteral("donor.programs"), source);
    Browse<ProgramRow> browse;
    for (const Json& element : reply::requiredArray(result, "items")) browse.rows.push_back(readProgram(element, source));
    browse.hiddenPlaceholders = hidden(result);
    browse.sourceLabel = source.label;
    browse.editedInits = editedInits(result);
    // The default is -1 and not 0, because 0 would say that the kept changes leave the set without
    // rows.
    browse.keptCount = int32(reply::optionalInt(result, "keptCount", -1));
    co_return browse;
}

// Runs as listProgramsAsync does, with readCombi as the row reader; a change to the shared counts
// belongs in both.
QCoro::Task<EngineSession::Browse<CombiRow>> EngineSession::listCombisAsync(BrowseSource source) {
    const Json result = co_await callBrowseAsync(QStringLiteral("donor.combis"), source);
    Browse<CombiRow> browse;
    for (const Json& element : reply::requiredArray(result, "items")) browse.rows.push_back(readCombi(element, source));
    browse.hiddenPlaceholders = hidden(result);
    browse.sourceLabel = source.label;
    browse.editedInits = editedInits(result);
    browse.keptCount = int32(reply::optionalInt(result, "keptCount", -1));
    co_return browse;
}

// ---- destinations and placements ----

namespace {

// Goes by whether `bankName` is present, not by whether it holds text; the letter serves only when
// the member is absent.
QString bankOf(const Json& element) {
    if (reply::member(element, "bankName")) return reply::optionalText(element, "bankName");
    return reply::optionalText(element, "bankLetter");
}

}  // namespace

// Builds the choices in a local value and returns it only when the whole reply has been read, so a
// missing required member yields no partial list of banks.
TargetBanks EngineSession::readTargetBanks(const Json& result) {
    TargetBanks banks;
    for (const Json& element : reply::requiredArray(result, "banks")) {
        BankChoice choice;
        choice.label = reply::requiredText(element, "label");
        choice.bank = bankOf(element);
        // Both counts are the engine's own and are not worked out from the slots read below, so
        // they are not checked against the length of that list.
        choice.slotCount = int32(reply::requiredInt(element, "slotCount"));
        choice.freeCount = int32(reply::requiredInt(element, "freeCount"));
        for (const Json& slot : reply::requiredArray(element, "slots")) {
            SlotChoice slotChoice{int32(reply::requiredInt(slot, "slot")), reply::optionalText(slot, "occupant"),
                                  reply::optionalBool(slot, "planned", false)};
            // The note is added only to a named occupant. Appending it to an empty one would make
            // the slot look occupied to code that tests the occupant for text.
            if (reply::optionalText(slot, "slotCondition") == QLatin1String("editedInit") && !slotChoice.occupant.isEmpty())
                slotChoice.occupant += QStringLiteral("  (Edited Init — kept)");
            choice.slotChoices.push_back(slotChoice);
        }
        choice.bankType = reply::optionalText(element, "bankType");
        // A bank accepts the sound unless the engine says otherwise, so only an explicit false
        // closes it.
        choice.accepts = reply::optionalBool(element, "accepts", true);
        choice.reachable = true;
        choice.keptEditedInits = int32(reply::optionalInt(element, "editedInitCount", 0));
        choice.takenWholeBy = reply::optionalText(element, "takenWholeBy");
        choice.identitySound = reply::optionalText(element, "identitySound");
        banks.banks.push_back(std::move(choice));
    }
    // These banks are kept in a list of their own, with no slots read and `accepts` off, so that a
    // page can name them without offering them as destinations.
    for (const Json& element : reply::optionalArray(result, "unreachableBanks")) {
        BankChoice choice;
        choice.label = reply::requiredText(element, "label");
        choice.bank = bankOf(element);
        choice.bankType = reply::optionalText(element, "bankType");
        choice.accepts = false;
        choice.reachable = false;
        banks.unreachable.push_back(std::move(choice));
    }
    // Here `bank` is the label to show and `bankName` is a separate, optional text; korgBank's
    // fallback between the two is not used.
    for (const Json& element : reply::optionalArray(result, "carriedPlaces")) {
        CarriedPlace place;
        place.name = reply::optionalText(element, "name");
        place.bankLabel = reply::requiredText(element, "bank");
        place.slot = int32(reply::requiredInt(element, "slot"));
        place.bankName = reply::optionalText(element, "bankName");
        place.fromBank = reply::optionalText(element, "fromBank");
        place.fromSet = reply::optionalText(element, "fromSet");
        place.fromKeyboard = reply::optionalText(element, "fromKeyboard");
        banks.carried.push_back(std::move(place));
    }
    // Entries that are not strings are skipped, so one odd entry does not fail the reply.
    for (const Json& refusal : reply::optionalArray(result, "refusals"))
        if (refusal.is_string()) banks.refusals.append(QString::fromStdString(refusal.get<std::string>()));
    // Presence alone is not enough: the conversion fields are filled only from an object, and stay
    // at their defaults for a value of another kind.
    if (const Json* conversion = reply::member(result, "needsConversion"); conversion && conversion->is_object()) {
        for (const Json& sound : reply::optionalArray(*conversion, "sounds"))
            if (sound.is_string()) banks.conversionSounds.append(QString::fromStdString(sound.get<std::string>()));
        banks.conversionTitle = reply::optionalText(*conversion, "title");
        banks.conversionSteps = ConversionWords::steps(*conversion);
        banks.conversionAdding = reply::optionalText(*conversion, "adding");
    }
    banks.incomingType = reply::optionalText(result, "incomingType");
    banks.baseIsPinned = reply::optionalBool(result, "baseIsPinned", false);
    banks.basePcgReason = reply::optionalText(result, "basePcgReason");
    // Holds the engine's platform word, not the label keyboardLabel makes of it; a reply without
    // one is read as "nautilus".
    banks.platform = reply::optionalText(result, "platform", QStringLiteral("nautilus"));
    banks.baseNote = reply::optionalText(result, "baseNote");
    banks.noteReason = reply::optionalText(result, "noteReason");
    banks.baseChange = reply::optionalText(result, "baseChange");
    return banks;
}

// Sends each object by package, bank id and slot. The reply covers all of them together, not one
// by one.
QCoro::Task<TargetBanks> EngineSession::targetBanksAsync(QString objectType, std::vector<ObjectRef> objects,
                                                         std::optional<PlacedRef> moving) {
    Json list = Json::array();
    for (const ObjectRef& object : objects)
        list.push_back(JsonArgs::of("packageId", object.packageId, "deviceBankId", object.deviceBankId, "slot", object.slot));
    Json params = JsonArgs::of("objectType", objectType, "objects", list);
    // The key is added only for a sound being moved, so a request for new sounds carries no
    // `moving` at all.
    if (moving)
        params["moving"] = JsonArgs::of("targetSetList", moving->targetSetList, "targetSlot", moving->targetSlot,
                                        "targetBank", moving->targetBank);
    const Json result = co_await m_client->callAsync(QStringLiteral("plexa.target_banks"), params);
    co_return readTargetBanks(result);
}

// Merges two sources, the placements and the locked slots. A locked slot goes into both sets, so
// `locked` is always a part of `occupied`; a slot found in both sources counts once.
EngineSession::OccupiedSlots EngineSession::readOccupied(const Json& result) {
    OccupiedSlots occupied;
    occupied.intoMine = reply::text(result, "intoMySetList") == QLatin1String("true");
    for (const Json& placement : reply::requiredArray(result, "placements")) {
        // A placement without a target slot takes no place here. The test must stay before
        // requiredInt, which would fail the whole reply for it.
        if (!reply::member(placement, "targetSlot")) continue;
        occupied.occupied.insert(int32(reply::requiredInt(placement, "targetSlot")));
    }
    for (const LockedSlot& locked : IntoMySetList::parseLocked(result)) {
        occupied.occupied.insert(locked.slot);
        occupied.locked.insert(locked.slot);
    }
    return occupied;
}

QCoro::Task<EngineSession::OccupiedSlots> EngineSession::occupiedSetListSlotsAsync(QString targetSetList) {
    const Json result = co_await m_client->callAsync(QStringLiteral("plexa.state"), JsonArgs::of("targetSetList", targetSetList));
    co_return readOccupied(result);
}

// Asks the same `plexa.state` as occupiedSetListSlotsAsync but counts placements, not slots: those
// without a `targetSlot` count too and locked slots do not. With three placements, one of them
// without a slot, this gives 3 while they fill at most two slots. A missing list counts as 0 here
// but fails readOccupied.
QCoro::Task<int> EngineSession::placementCountAsync(QString targetSetList) {
    const Json result = co_await m_client->callAsync(QStringLiteral("plexa.state"), JsonArgs::of("targetSetList", targetSetList));
    co_return static_cast<int>(reply::optionalArray(result, "placements").size());
}

// `objects` is JSON already built by the caller and is moved into the request unchecked; the
// engine's raw reply is handed back.
QCoro::Task<Json> EngineSession::placeObjectsAsync(QString packageId, QString objectType, QString targetSetList, bool bankOnly,
                                                   Json objects) {
    Json result = co_await m_client->callAsync(QStringLiteral("plexa.place_object"),
                                           JsonArgs::of("packageId", packageId, "objectType", objectType, "targetSetList", targetSetList, "bankOnly", bankOnly, "objects", std::move(objects)));
    co_return result;
}

// Takes the same arguments as placeObjectsAsync except `bankOnly`, so a caller can ask with the
// very objects it is about to place.
QCoro::Task<Json> EngineSession::addingPlacesAsync(QString packageId, QString objectType, QString targetSetList,
                                                   Json objects) {
    Json result = co_await m_client->callAsync(QStringLiteral("plexa.adding_places"),
                                           JsonArgs::of("packageId", packageId, "objectType", objectType, "targetSetList", targetSetList, "objects", std::move(objects)));
    co_return result;
}

// Two places travel together and are easy to swap: `targetSetList`, `targetSlot` and `targetBank`
// name the sound already placed, while `bank` and `slot` are the destination chosen for it.
QCoro::Task<Json> EngineSession::pinSlotAsync(QString targetSetList, int targetSlot, QString bank, int slot,
                                              QString targetBank) {
    Json result = co_await m_client->callAsync(
        QStringLiteral("plexa.pin_slot"), JsonArgs::of("targetSetList", targetSetList, "targetSlot", targetSlot,
                                                       "targetBank", targetBank, "bank", bank, "slot", slot));
    co_return result;
}

// `targetBank` is fixed to "BANK", so the request names the banks-only placement at that slot and
// not one in the Set List with the same number.
QCoro::Task<Json> EngineSession::clearBankPlacementAsync(QString targetSetList, int targetSlot) {
    Json result = co_await m_client->callAsync(
        QStringLiteral("plexa.clear"),
        JsonArgs::of("targetSetList", targetSetList, "targetSlot", targetSlot, "targetBank", "BANK"));
    co_return result;
}

// The session keeps no copy of Set Lists or placements. After this call, as after
// deleteSetListAsync, a page that shows them has to ask the engine again.
QCoro::Task<Json> EngineSession::duplicateSetListAsync(QString sourceSetList) {
    Json result = co_await m_client->callAsync(QStringLiteral("plexa.duplicate_setlist"),
                                           JsonArgs::of("sourceSetList", sourceSetList));
    co_return result;
}

QCoro::Task<Json> EngineSession::deleteSetListAsync(QString targetSetList) {
    Json result = co_await m_client->callAsync(QStringLiteral("plexa.delete_setlist"),
                                           JsonArgs::of("targetSetList", targetSetList));
    co_return result;
}

}  // namespace plexa::engine
