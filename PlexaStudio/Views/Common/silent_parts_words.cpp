// SilentPartsWords: lenient reading of the engine's judgement of placed parts, the dialog's texts
// and the chooser's choices and request parameters.
#include "Views/Common/silent_parts_words.hpp"

#include "Engine/building_words.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace plexa::views {

namespace {

// A whole number that fits in 32 bits; anything else reads as the fallback, as a missing key would.
int silentPartsInt(const engine::Json& node, const char* key, int fallback) {
    // wholeNumber is handed member's result unchecked, so a missing key and a value of the wrong
    // kind both end in the fallback. Callers pick it by meaning: 0 for counts and timbres, -1 for
    // a bank or slot.
    return engine::reply::wholeNumber(engine::reply::member(node, key)).value_or(fallback);
}

// The array's elements that are objects; a missing or mistyped array reads as empty.
std::vector<const engine::Json*> silentPartsObjects(const engine::Json& node, const char* key) {
    // The pointers lead into `node` itself, nothing is copied, so the reply must outlive the
    // returned vector and stay unchanged while it is used.
    std::vector<const engine::Json*> objects;
    const engine::Json* array = engine::reply::member(node, key);
    if (!array || !array->is_array()) return objects;
    for (const engine::Json& element : *array) {
        // Elements that are not objects are dropped, so a position in the result need not be the
        // position in the reply's array.
        if (element.is_object()) objects.push_back(&element);
    }
    return objects;
}

// Zero padding only for the numbers the keyboard has; a missing slot (-1) stays readable.
QString silentPartsThreeDigits(int number) {
    // 7 gives 007 and 127 stays 127, while -1 is returned as -1 before any zeros could be mixed
    // with its sign.
    if (number < 0) return QString::number(number);
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

// Only exactly 1 is singular, so a count of 0 reads "0 parts".
QString silentPartsPlural(int count) {
    return count == 1 ? QString() : QStringLiteral("s");
}

SilentPart silentPartsReadPart(const engine::Json& node) {
    SilentPart part;
    part.timbre = silentPartsInt(node, "timbre", 0);
    part.off = engine::reply::isTrue(node, "off");
    part.program = engine::reply::stringOnly(node, "program");
    part.programWhere = engine::reply::stringOnly(node, "programWhere");
    // Only a string replaces the verdict. Otherwise the default SilentPart declares stays in
    // place, and repointable and verdictLabel judge the part by that.
    if (const engine::Json* verdict = engine::reply::member(node, "verdict"); verdict && verdict->is_string())
        part.verdict = QString::fromStdString(verdict->get<std::string>());
    if (const engine::Json* reasons = engine::reply::member(node, "reasons"); reasons && reasons->is_array()) {
        for (const engine::Json& reason : *reasons) {
            // Empty reasons are left out, so partLine neither joins blanks with "; " nor adds a
            // colon with nothing after it.
            if (reason.is_string() && !reason.get<std::string>().empty())
                part.reasons.append(QString::fromStdString(reason.get<std::string>()));
        }
    }
    part.ticked = engine::reply::isTrue(node, "ticked");
    // Without a "repoint" the name stays empty, and an empty repointName is what the rest of this
    // class takes to mean that the part still plays its own Program.
    if (const engine::Json* repoint = engine::reply::member(node, "repoint"))
        part.repointName = engine::reply::stringOnly(*repoint, "name");
    return part;
}

}  // namespace

// --- Reading and rules ---------------------------------------------------------------------------

std::vector<SilentSound> SilentPartsWords::read(const engine::Json& reply) {
    // A sound without readable timbres is kept with an empty part list; isWorthShowing filters it
    // out later, as no part of it can be repointable.
    std::vector<SilentSound> sounds;
    for (const engine::Json* node : silentPartsObjects(reply, "sounds")) {
        SilentSound sound{engine::reply::stringOnly(*node, "patchId"),
                          engine::reply::stringOnly(*node, "combination"),
                          engine::reply::stringOnly(*node, "where"),
                          {}};
        for (const engine::Json* part : silentPartsObjects(*node, "timbres"))
            sound.parts.push_back(silentPartsReadPart(*part));
        sounds.push_back(std::move(sound));
    }
    return sounds;
}

// Everything except "ok" counts, so "conditional", "unknown", "notInSet" and an empty verdict do
// too. The rows shown, the count and the note about switched-off parts all rest on this one test.
bool SilentPartsWords::repointable(const SilentPart& part) {
    return part.verdict != QLatin1StringView("ok");
}

// Narrower than repointable: only "silent" and "partial" parts raise the question, and only while
// they have no replacement. A sound with just an "unknown" part is worth showing but does not hold
// up an export. Whether the part is switched off makes no difference, in line with what offNote
// tells the user.
bool SilentPartsWords::shouldAskBeforeExport(const std::vector<SilentSound>& sounds) {
    for (const SilentSound& sound : sounds) {
        for (const SilentPart& part : sound.parts) {
            const bool mayNotPlay =
                part.verdict == QLatin1StringView("silent") || part.verdict == QLatin1StringView("partial");
            if (mayNotPlay && part.repointName.isEmpty()) return true;
        }
    }
    return false;
}

bool SilentPartsWords::isWorthShowing(const SilentSound& sound) {
    return std::ranges::any_of(sound.parts, repointable);
}

// Sounds are copied whole and in their order, so a shown sound still carries its "ok" parts beside
// those that need attention.
std::vector<SilentSound> SilentPartsWords::soundsWorthShowing(const std::vector<SilentSound>& sounds) {
    std::vector<SilentSound> shown;
    std::ranges::copy_if(sounds, std::back_inserter(shown), isWorthShowing);
    return shown;
}

// Counts parts, not sounds: one sound with "silent", "ok" and "unknown" and another with "partial"
// give 3.
int SilentPartsWords::repointableCount(const std::vector<SilentSound>& sounds) {
    int count = 0;
    for (const SilentSound& sound : sounds) count += int(std::ranges::count_if(sound.parts, repointable));
    return count;
}

// Both conditions must hold for the same part. A switched-off part that is "ok" does not bring up
// the note, nor does a silent one that is switched on.
bool SilentPartsWords::showsOffNote(const std::vector<SilentSound>& sounds) {
    return std::ranges::any_of(sounds, [](const SilentSound& sound) {
        return std::ranges::any_of(sound.parts, [](const SilentPart& part) { return part.off && repointable(part); });
    });
}

// Goes by the replacement alone and ignores the verdict, so a repointed part counts even when it
// now reads "ok".
bool SilentPartsWords::anyRepointed(const std::vector<SilentSound>& sounds) {
    return std::ranges::any_of(sounds, [](const SilentSound& sound) {
        return std::ranges::any_of(sound.parts, [](const SilentPart& part) { return !part.repointName.isEmpty(); });
    });
}

// The export case is tested first: before an export the button offers to go on unchanged even when
// parts are already repointed. Outside an export it offers the way back, and with nothing
// repointed there is no second button.
std::optional<QString> SilentPartsWords::secondButton(const std::vector<SilentSound>& sounds, bool beforeExport) {
    if (beforeExport) return exportUnchanged();
    if (anyRepointed(sounds)) return useOwnPrograms();
    return std::nullopt;
}

// --- Texts ---------------------------------------------------------------------------------------

QString SilentPartsWords::title() {
    return QStringLiteral("Parts that may not play");
}

QString SilentPartsWords::everyPartPlays() {
    return QStringLiteral("Every part of this Combination can play on this keyboard.");
}

QString SilentPartsWords::closeButton() {
    return QStringLiteral("Close");
}

// A single part is spelled out as "One part of a Combination", any other count is written in
// digits with both nouns in the plural, such as "3 parts of Combinations".
QString SilentPartsWords::intro(const QString& model, int parts) {
    const QString who = parts == 1 ? QStringLiteral("One part of a Combination you placed")
                                   : QString::number(parts) + QStringLiteral(" parts of Combinations you placed");
    return who + QStringLiteral(" may play nothing on a ") + model +
           QStringLiteral(
               ": its Program needs samples the keyboard does not have. The keyboard then shows "
               "\u201CSamples Not Loaded\u201D.");
}

// The set is named through BuildingWords::yourSet, as in repointed, so the explanation and the
// later status speak of it in the same words.
QString SilentPartsWords::explanation(const QString& addingTo) {
    return QStringLiteral("You can let such parts play another Program instead: choose one Program that plays, and tick "
                          "the parts. Only the parts you tick change, and only in ") +
           engine::BuildingWords::yourSet(addingTo) +
           QStringLiteral(": each keeps its own volume, key zone and transpose. Your original sets are never touched.");
}

QString SilentPartsWords::offNote() {
    return QStringLiteral(
        "A part marked (off) is switched off, but the keyboard checks it too and would show the message.");
}

// A verdict without a row falls through to "plays", which is how "ok" gets its label. repointable
// counts any word but "ok", so a new verdict needs a row here or its part would be listed as one
// that plays.
QString SilentPartsWords::verdictLabel(const QString& verdict) {
    struct Label {
        const char* verdict;
        const char* label;
    };
    static constexpr Label labels[] = {
        {"silent", "plays nothing"},
        {"partial", "plays only partly"},
        {"conditional", "plays only where its set's sample bank is installed"},
        {"unknown", "not tested on this keyboard"},
        {"notInSet", "its Program is not in the set"},
    };
    for (const Label& entry : labels) {
        // The labels are converted as Latin-1, so text added to the table has to stay within that
        // character set.
        if (verdict == QLatin1StringView(entry.verdict)) return QString::fromLatin1(entry.label);
    }
    return QStringLiteral("plays");
}

// A switched-off timbre 3 with verdict "silent", one reason and a replacement reads: Timbre 3
// (off)  'Strings'  [Set A]  plays nothing: no samples, followed by an arrow and now 'Piano'. The
// "(off)", the reasons and the replacement each appear only when present.
QString SilentPartsWords::partLine(const SilentPart& part) {
    QString line = QStringLiteral("Timbre ") + QString::number(part.timbre);
    if (part.off) line += QStringLiteral(" (off)");
    line += QStringLiteral("  '") + part.program + QStringLiteral("'  [") + part.programWhere + QStringLiteral("]  ") +
            verdictLabel(part.verdict);
    if (!part.reasons.isEmpty()) line += QStringLiteral(": ") + part.reasons.join(QStringLiteral("; "));
    if (!part.repointName.isEmpty()) line += QStringLiteral("  \u2192 now '") + part.repointName + QStringLiteral("'");
    return line;
}

QString SilentPartsWords::soundHeading(const SilentSound& sound) {
    return QStringLiteral("'") + sound.combination + QStringLiteral("' (") + sound.where + QStringLiteral(")");
}

QString SilentPartsWords::chooseProgram() {
    return QStringLiteral("Choose Program\u2026");
}

QString SilentPartsWords::searchWatermark() {
    return QStringLiteral("Type to find a Program");
}

QString SilentPartsWords::gmNumberLabel() {
    return QStringLiteral("Number (000-127)");
}

QString SilentPartsWords::gmSetEntry() {
    return QStringLiteral("A GM Program");
}

QString SilentPartsWords::chooseHint() {
    return QStringLiteral("Choose the Program these parts should play, then tick the parts.");
}

QString SilentPartsWords::useThisProgram() {
    return QStringLiteral("Use this Program");
}

QString SilentPartsWords::exportUnchanged() {
    return QStringLiteral("Export unchanged");
}

QString SilentPartsWords::useOwnPrograms() {
    return QStringLiteral("Use their own Programs");
}

QString SilentPartsWords::cancelButton() {
    return QStringLiteral("Cancel");
}

// "will play" suits any count, so only the noun changes, unlike in cleared.
QString SilentPartsWords::repointed(int parts, const QString& program, const QString& addingTo) {
    return QString::number(parts) + QStringLiteral(" part") + silentPartsPlural(parts) + QStringLiteral(" will play '") +
           program + QStringLiteral("' in ") + engine::BuildingWords::yourSet(addingTo) +
           QStringLiteral(". Undo takes it back.");
}

// Noun, verb and possessive change together: "1 part plays its own Program again." against "2
// parts play their own Program again."
QString SilentPartsWords::cleared(int parts) {
    return QString::number(parts) + QStringLiteral(" part") + silentPartsPlural(parts) + QStringLiteral(" play") +
           (parts == 1 ? QStringLiteral("s its") : QStringLiteral(" their")) + QStringLiteral(" own Program again.");
}

// The number is the one the engine reports, not the number of ticks sent; a reply without it reads
// as 0 parts. A warning in the reply follows the sentence after a space.
QString SilentPartsWords::repointedStatus(const engine::Json& reply, const QString& chosenName,
                                          const QString& addingTo) {
    QString status = repointed(silentPartsInt(reply, "repointed", 0), chosenName, addingTo);
    if (const QString warning = engine::reply::stringOnly(reply, "warning"); !warning.isEmpty())
        status += QLatin1Char(' ') + warning;
    return status;
}

QString SilentPartsWords::clearedStatus(const engine::Json& reply) {
    return cleared(silentPartsInt(reply, "cleared", 0));
}

// --- The chooser ---------------------------------------------------------------------------------

const std::vector<SilentPartsWords::GmBank>& SilentPartsWords::gmBanks() {
    // Built on the first call and kept until the program ends, so callers may hold references into
    // it, as gmChoice does.
    static const std::vector<GmBank> banks = [] {
        std::vector<GmBank> table{{QStringLiteral("GM"), 6}};
        // Gives g(1) the index 7 up to g(9) the index 15, so the eleven rows run from 6 to 16
        // without a gap.
        for (int variation = 1; variation <= 9; ++variation)
            table.push_back({QStringLiteral("g(%1)").arg(variation), 6 + variation});
        table.push_back({QStringLiteral("g(d)"), 16});
        return table;
    }();
    return banks;
}

// Keeps the order of gmBanks, because the position picked among these labels is what gmChoice uses
// as its row.
QStringList SilentPartsWords::gmBankLabels() {
    QStringList labels;
    for (const GmBank& bank : gmBanks()) labels.append(bank.label);
    return labels;
}

std::vector<SilentPartsWords::ImportedSet> SilentPartsWords::importedSets(const engine::Json& reply) {
    std::vector<ImportedSet> sets;
    for (const engine::Json* node : silentPartsObjects(reply, "packages"))
        sets.push_back({engine::reply::stringOnly(*node, "id"), engine::reply::stringOnly(*node, "name")});
    return sets;
}

// The GM entry goes last, so positions below the number of sets match `sets` directly. With two
// sets, 0 and 1 are sets and 2 is GM, which is the layout isGmPosition relies on.
QStringList SilentPartsWords::setBoxLabels(const std::vector<ImportedSet>& sets) {
    QStringList labels;
    for (const ImportedSet& set : sets) labels.append(set.name);
    labels.append(gmSetEntry());
    return labels;
}

// With no sets imported, position 0 is already the GM entry. A negative position, such as the -1
// Qt uses for no selection, is never GM.
bool SilentPartsWords::isGmPosition(int position, int setCount) {
    return position >= 0 && position >= setCount;
}

// Each entry carries the caller's package id, as programChoice later needs it for the request. An
// item without a bank id or slot is not dropped: it keeps -1, and its label then shows -1.
std::vector<SilentPartsWords::ProgramEntry> SilentPartsWords::programEntries(const engine::Json& reply,
                                                                             const QString& packageId) {
    std::vector<ProgramEntry> entries;
    for (const engine::Json* item : silentPartsObjects(reply, "items")) {
        const int bankId = silentPartsInt(*item, "deviceBankId", -1);
        const int slot = silentPartsInt(*item, "slot", -1);
        const QString name = engine::reply::stringOnly(*item, "name");
        entries.push_back(
            {programLabel(engine::reply::text(*item, "bankName"), slot, name), packageId, name, bankId, slot});
    }
    return entries;
}

// Gives for example "Bank 005  Piano". The two spaces before the name are not just layout:
// programChoice looks for them to split the place from the name, so both must change together.
QString SilentPartsWords::programLabel(const QString& bankName, int slot, const QString& name) {
    return bankName + QLatin1Char(' ') + silentPartsThreeDigits(slot) + QStringLiteral("  ") + name;
}

// An empty or blank query matches every label, so the list opens with the first maxListedPrograms
// entries. Matches past that limit appear only once the query is narrowed.
QStringList SilentPartsWords::listedLabels(const std::vector<ProgramEntry>& entries, const QString& query) {
    const QString wanted = query.trimmed();
    QStringList labels;
    for (const ProgramEntry& entry : entries) {
        if (labels.size() == maxListedPrograms) break;
        if (entry.label.contains(wanted, Qt::CaseInsensitive)) labels.append(entry.label);
    }
    return labels;
}

// The label is the key: it must equal an entry's label in full, letter case included, so
// half-typed text gives no choice. Should two entries share a label, the first one is taken.
std::optional<SilentPartsWords::Choice> SilentPartsWords::programChoice(const std::vector<ProgramEntry>& entries,
                                                                        const QString& label) {
    const auto found = std::ranges::find(entries, label, &ProgramEntry::label);
    if (label.isEmpty() || found == entries.end()) return std::nullopt;
    engine::Json replacement = engine::Json::object();
    replacement["packageId"] = found->packageId;
    replacement["deviceBankId"] = found->bankId;
    replacement["slot"] = found->slot;
    // "Bank 005  Piano" is cut at its double space into the place "Bank 005", and the hint
    // becomes: Play instead: 'Piano' (Bank 005). A label without the gap is used whole.
    const qsizetype gap = found->label.indexOf(QStringLiteral("  "));
    const QString place = gap < 0 ? found->label : found->label.left(gap);
    return Choice{
        std::move(replacement), found->name,
        QStringLiteral("Play instead: '") + found->name + QStringLiteral("' (") + place + QStringLiteral(")")};
}

// Always yields a choice. A position outside the table falls back to the first bank, a missing
// number to 0, and others are held within 0 to 127, so 200 becomes 127. Position 3 with number 5
// gives gm 9, slot 5 and the name "g(3) 005".
SilentPartsWords::Choice SilentPartsWords::gmChoice(int bankPosition, std::optional<int> number) {
    const std::vector<GmBank>& banks = gmBanks();
    const bool known = bankPosition >= 0 && bankPosition < int(banks.size());
    const GmBank& bank = banks[known ? std::size_t(bankPosition) : 0];
    const int slot = std::clamp(number.value_or(0), 0, 127);
    engine::Json replacement = engine::Json::object();
    // A GM replacement is told by its "gm" key, where programChoice writes "packageId" and
    // "deviceBankId" instead; "slot" is common to both.
    replacement["gm"] = bank.bankIndex;
    replacement["slot"] = slot;
    const QString name = bank.label + QLatin1Char(' ') + silentPartsThreeDigits(slot);
    return Choice{std::move(replacement), name, QStringLiteral("Play instead: ") + name};
}

// --- Requests ------------------------------------------------------------------------------------

engine::Json SilentPartsWords::repointParts(const std::vector<TickEntry>& entries) {
    engine::Json parts = engine::Json::array();
    for (const TickEntry& entry : entries) {
        if (!entry.ticked) continue;
        const std::string patchId = entry.patchId.toStdString();
        auto group = std::find_if(parts.begin(), parts.end(),
                                  [&](const engine::Json& part) { return part.at("patchId") == patchId; });
        if (group == parts.end()) {
            parts.push_back(engine::Json{{"patchId", patchId}, {"timbres", engine::Json::array()}});
            // push_back can move the array's elements and invalidate the iterator from the search,
            // so it is taken anew from the end, where the group was just added.
            group = std::prev(parts.end());
        }
        (*group)["timbres"].push_back(entry.timbre);
    }
    return parts;
}

// Takes every sound it is given, in order and without filtering; to ask about fewer sounds, pass a
// shorter list, such as the one from soundsWorthShowing.
engine::Json SilentPartsWords::patchIds(const std::vector<SilentSound>& sounds) {
    engine::Json ids = engine::Json::array();
    for (const SilentSound& sound : sounds) ids.push_back(sound.patchId);
    return ids;
}

}  // namespace plexa::views
