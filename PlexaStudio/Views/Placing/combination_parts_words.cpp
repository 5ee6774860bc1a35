// CombinationPartsWords: the readers are lenient member by member, but a reply whose shape is
// wrong (a result that is no object, a list that is no list) fails whole, so the dialog treats it
// as an unexpected fault rather than showing half a Combination.
#include "Views/Placing/combination_parts_words.hpp"

#include "Engine/building_words.hpp"
#include "Engine/count_words.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace plexa::views {

namespace {

namespace reply = engine::reply;

// Read once, when the class is first used.
const QStringList& combinationPartsActions() {
    // These words are the endings of the engine's method names; `method` accepts no others, so a
    // new action has to be added here first.
    static const QStringList actions = {QStringLiteral("parts"), QStringLiteral("candidates"), QStringLiteral("preview"),
                                        QStringLiteral("set"), QStringLiteral("clear")};
    return actions;
}

// A missing result reads as an empty reply; anything but an object is not a reply of ours.
const engine::Json& combinationPartsResult(const engine::Json& result) {
    // Null passes and is then read as a reply without members; a list, text or number throws.
    if (!result.is_null() && !result.is_object()) throw engine::ReplyFormatError("The engine's reply is not an object.");
    return result;
}

// The member object, nullptr when missing or null; any other value fails the reading.
const engine::Json* combinationPartsObject(const engine::Json& node, const char* key) {
    const engine::Json* value = reply::member(node, key);
    if (!value) return nullptr;
    if (!value->is_object())
        throw engine::ReplyFormatError(std::string("The engine's reply has no object '") + key + "'.");
    return value;
}

// Reads one part leniently. A replacement that is no object counts as none here, whereas
// ReplacementPreview::parse fails on one. A missing Timbre number becomes -1, and missing flags
// become false, so such a part is neither playing nor replaceable.
TimbrePart combinationPartsPart(const engine::Json& item) {
    using Words = CombinationPartsWords;
    std::optional<TimbreSwap> replacement;
    const engine::Json* swap = reply::member(item, "replacement");
    if (swap && swap->is_object())
        replacement = TimbreSwap{Words::text(reply::member(*swap, "name")),
                                 Words::text(reply::member(*swap, "set")),
                                 Words::text(reply::member(*swap, "where")),
                                 Words::boolValue(reply::member(*swap, "active")),
                                 Words::boolValue(reply::member(*swap, "bringsItsOwnSet")),
                                 Words::boolValue(reply::member(*swap, "fromEdit"))};
    // The values are given by position, so their order must follow the members of TimbrePart; two
    // texts or two flags swapped would still compile.
    return {Words::intValue(reply::member(item, "timbre")),
            Words::text(reply::member(item, "status")),
            Words::boolValue(reply::member(item, "plays")),
            Words::text(reply::member(item, "program")),
            Words::text(reply::member(item, "where")),
            Words::boolValue(reply::member(item, "replaceable")),
            Words::text(reply::member(item, "why")),
            replacement};
}

}  // namespace

CombinationParts CombinationParts::parse(const engine::Json& result) {
    using Words = CombinationPartsWords;
    const engine::Json& top = combinationPartsResult(result);
    CombinationParts parts;
    // Elements that are no objects are skipped, so there can be fewer parts than elements in the
    // reply. Find a part by its `timbre`, not by its position.
    for (const engine::Json& item : reply::optionalArray(top, "parts"))
        if (item.is_object()) parts.parts.push_back(combinationPartsPart(item));
    parts.combination = Words::text(reply::member(top, "combination"));
    parts.set = Words::text(reply::member(top, "set"));
    parts.model = Words::text(reply::member(top, "model"));
    parts.stale = Words::boolValue(reply::member(top, "stale"));
    parts.notes = Words::texts(reply::member(top, "notes"));
    parts.patchId = Words::text(reply::member(top, "patchId"));
    return parts;
}

// A set that cannot be used keeps its name and gains a remark, so "Studio Pads" reads "Studio Pads
// (not for this keyboard)".
QString ReplacementSet::toString() const {
    return usable ? name : name + QStringLiteral(" (not for this keyboard)");
}

// The name is trimmed but the place is not: place "A 001" and name "Glass Pad  " give "A 001
// Glass Pad", with the remark added when `plays` is false.
QString ReplacementProgram::text() const {
    QString line = where + QStringLiteral("  ") + name.trimmed();
    if (!plays) line += QStringLiteral("  · may not play");
    return line;
}

ReplacementCandidates ReplacementCandidates::parse(const engine::Json& result) {
    using Words = CombinationPartsWords;
    const engine::Json& top = combinationPartsResult(result);
    ReplacementCandidates candidates;
    for (const engine::Json& item : reply::optionalArray(top, "sets")) {
        if (!item.is_object()) continue;
        // Sets that are not usable are kept along with their reason; firstOffered is what passes
        // over them.
        candidates.sets.push_back({Words::text(reply::member(item, "packageId")),
                                   Words::text(reply::member(item, "name")),
                                   Words::boolValue(reply::member(item, "usable")),
                                   Words::text(reply::member(item, "why"))});
    }
    // Programs carry no set of their own: the reply lists one set's Programs.
    const QString packageId = Words::text(reply::member(top, "packageId"));
    for (const engine::Json& item : reply::optionalArray(top, "programs")) {
        if (!item.is_object()) continue;
        candidates.programs.push_back({Words::intValue(reply::member(item, "deviceBankId")),
                                       Words::intValue(reply::member(item, "slot")),
                                       Words::text(reply::member(item, "name")),
                                       Words::text(reply::member(item, "where")),
                                       Words::boolValue(reply::member(item, "plays")),
                                       Words::text(reply::member(item, "why")),
                                       packageId});
    }
    // A missing total reads as -1. That is below any number of rows shown, so programsText then
    // takes its plain count and not the "type to narrow" form.
    candidates.total = Words::intValue(reply::member(top, "total"));
    return candidates;
}

// Reads the answer to a preview, which may be a refusal with few other members. Missing parts are
// accepted, but "replacement", "memory", "brings" or "frees" with a value that is no object
// throws, so no half-read preview is returned.
ReplacementPreview ReplacementPreview::parse(const engine::Json& result) {
    using Words = CombinationPartsWords;
    const engine::Json& top = combinationPartsResult(result);
    ReplacementPreview preview;
    preview.refusal = Words::text(reply::member(top, "refusal"));
    preview.notes = Words::texts(reply::member(top, "notes"));
    if (const engine::Json* replacement = combinationPartsObject(top, "replacement")) {
        preview.program = Words::text(reply::member(*replacement, "name"));
        preview.set = Words::text(reply::member(*replacement, "set"));
        preview.where = Words::text(reply::member(*replacement, "where"));
    }
    preview.bringsItsOwnSet = Words::boolValue(reply::member(top, "bringsItsOwnSet"));
    const engine::Json* memory = combinationPartsObject(top, "memory");
    // Without a memory part the counts and sizes keep the defaults of a new ReplacementPreview.
    // Members that do not depend on memory have to be read above this line.
    if (!memory) return preview;
    if (const engine::Json* brings = combinationPartsObject(*memory, "brings")) {
        preview.bringsMultisamples = Words::intValue(reply::member(*brings, "multisamples"));
        preview.bringsSamples = Words::intValue(reply::member(*brings, "samples"));
        preview.bringsSize = Words::text(reply::member(*brings, "size"));
    }
    // Read separately from "brings", so either can be missing without losing the other or the
    // sizes below.
    if (const engine::Json* frees = combinationPartsObject(*memory, "frees")) {
        preview.freesMultisamples = Words::intValue(reply::member(*frees, "multisamples"));
        preview.freesSize = Words::text(reply::member(*frees, "size"));
    }
    preview.beforeSize = Words::text(reply::member(*memory, "beforeSize"));
    preview.afterSize = Words::text(reply::member(*memory, "afterSize"));
    preview.limitLabel = Words::text(reply::member(*memory, "limitLabel"));
    preview.overLimit = Words::boolValue(reply::member(*memory, "overLimit"));
    return preview;
}

// Builds a preview from a reason alone, for a refusal that did not come through `parse`. A blank
// reason is replaced by a general sentence, so `refusal` is never empty here; the sentence repeats
// CombinationPartsDialog::kTryAgain and has to be changed together with it.
ReplacementPreview ReplacementPreview::refused(const QString& reason) {
    ReplacementPreview preview;
    preview.refusal = reason.trimmed().isEmpty() ? QStringLiteral("That could not be done. Try again.") : reason;
    // Set to 0 explicitly, unlike `parse`, where a missing count reads as -1.
    preview.bringsMultisamples = 0;
    preview.bringsSamples = 0;
    preview.freesMultisamples = 0;
    return preview;
}

// A name that is empty or only blanks leaves the bare "PARTS", without a dangling separator.
QString CombinationPartsWords::title(const QString& combination) {
    const QString name = combination.trimmed();
    return name.isEmpty() ? QStringLiteral("PARTS") : QStringLiteral("PARTS · ") + name;
}

QString CombinationPartsWords::subtitle(const CombinationParts& parts) {
    return parts.set + QStringLiteral(" · building for a ") + parts.model;
}

QString CombinationPartsWords::pickerTitle(int timbre, const QString& program) {
    return QStringLiteral("Timbre ") + QString::number(timbre) +
           QStringLiteral(": choose the Program it plays instead of '") + program + QLatin1Char('\'');
}

// Only the name of the set being added to goes through BuildingWords::yourSet; the Combination and
// Program names are put between the quotes as given, so blanks at their ends would show.
QString CombinationPartsWords::kept(int timbre, const QString& combination, const QString& program,
                                   const QString& addingTo) {
    return QStringLiteral("Timbre ") + QString::number(timbre) + QStringLiteral(" of '") + combination +
           QStringLiteral("' plays '") + program + QStringLiteral("'. The export brings it into ") +
           engine::BuildingWords::yourSet(addingTo) + QLatin1Char('.');
}

QString CombinationPartsWords::cleared(int timbre, const QString& combination) {
    return QStringLiteral("Timbre ") + QString::number(timbre) + QStringLiteral(" of '") + combination +
           QStringLiteral("' plays its own Program again.");
}

// A swap named "Glass Pad" from "Studio Pads" that is not active reads "→ 'Glass Pad' (Studio
// Pads) · not used at export". Without a set name the brackets are left out too.
QString CombinationPartsWords::replaced(const TimbreSwap& swap) {
    QString line = QStringLiteral("→ '") + swap.name + QLatin1Char('\'');
    if (!swap.set.isEmpty()) line += QStringLiteral(" (") + swap.set + QLatin1Char(')');
    if (!swap.active) line += QStringLiteral(" · not used at export");
    return line;
}

// For 1 multisample, 4 samples and "2 MB", with nothing freed, the sentence starts "Brings 1
// multisample, 4 samples (2 MB)" and goes straight on to the sample memory. The sizes are
// ready-made texts and are not calculated here.
QString CombinationPartsWords::memory(const ReplacementPreview& preview) {
    QString sentence = QStringLiteral("Brings ") + count(preview.bringsMultisamples, QStringLiteral("multisample")) +
                       QStringLiteral(", ") + count(preview.bringsSamples, QStringLiteral("sample")) + QStringLiteral(" (") +
                       preview.bringsSize + QLatin1Char(')');
    // Zero leaves the part about freeing out, and so does -1, the reading of a missing count.
    if (preview.freesMultisamples > 0)
        sentence += QStringLiteral(" · frees ") + count(preview.freesMultisamples, QStringLiteral("multisample")) +
                    QStringLiteral(" (") + preview.freesSize + QLatin1Char(')');
    return sentence + QStringLiteral(" · sample memory ") + preview.beforeSize + QStringLiteral(" → ") +
           preview.afterSize + QStringLiteral(" of ") + preview.limitLabel;
}

// With 200 of 1500 Programs listed it reads "200 of 1500: type to narrow". When both numbers are
// equal nothing is held back, so only the count is given.
QString CombinationPartsWords::programsText(int shown, int total) {
    if (shown < total)
        return QString::number(shown) + QStringLiteral(" of ") + QString::number(total) + QStringLiteral(": type to narrow");
    return engine::CountWords::of(total, QStringLiteral("Program"));
}

QString CombinationPartsWords::timbreText(const TimbrePart& part) {
    // The sign stays in front of the padding, so a missing number reads "T-01".
    const qint64 number = part.timbre;
    // The number is widened to 64 bits before this line, so negating even the lowest int cannot
    // overflow. 2 becomes "02" and 12 stays "12"; the padding never cuts a longer number.
    const QString digits = QString::number(number < 0 ? -number : number).rightJustified(2, QLatin1Char('0'));
    return QStringLiteral("T") + (number < 0 ? QStringLiteral("-") : QString()) + digits;
}

// Spells out in words what timbreText shortens: Timbre 2 gives "Timbre 2" here and "T02" there.
// The part's own Program is named even when it is replaced, and the replacement follows it.
QString CombinationPartsWords::spokenName(const TimbrePart& part) {
    QString name = QStringLiteral("Timbre ") + QString::number(part.timbre) + QStringLiteral(", ") + part.status +
                   QStringLiteral(", ") + part.program.trimmed();
    if (part.replacement) name += QStringLiteral(", replaced by ") + part.replacement->name;
    return name;
}

// Only exactly 1 takes the singular, so 0 gives "0 samples". The plural just adds an "s", so pass
// nouns that form it that way.
QString CombinationPartsWords::count(int n, const QString& noun) {
    return QString::number(n) + QLatin1Char(' ') + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

// Throws for a word that is not in the list, so a mistyped action fails here and not as an unknown
// method in the engine. The comparison is case-sensitive: "set" gives "plexa.timbre_replace.set",
// "Set" throws.
QString CombinationPartsWords::method(const QString& action) {
    if (!combinationPartsActions().contains(action))
        throw std::invalid_argument("not a replace action: " + action.toStdString());
    return QStringLiteral("plexa.timbre_replace.") + action;
}

engine::Json CombinationPartsWords::address(const QString& patchId, const QString& targetSetList, int targetSlot) {
    engine::Json params = engine::Json::object();
    // The patch id wins when there is one, and the place is then left out entirely, so a request
    // never carries both. Before an id is known, the Set List and slot name the Combination.
    if (!patchId.isEmpty()) {
        params["patchId"] = patchId;
        return params;
    }
    params["targetSetList"] = targetSetList;
    params["targetSlot"] = targetSlot;
    return params;
}

// Asks for one stretch of one set's Programs: offset 200 with limit 200 skips the first 200
// matches. No value is checked here.
engine::Json CombinationPartsWords::programsRequest(const QString& packageId, const QString& query, int offset, int limit) {
    engine::Json params = engine::Json::object();
    params["packageId"] = packageId;
    params["query"] = query;
    params["offset"] = offset;
    params["limit"] = limit;
    return params;
}

// Starts from clearRequest, so setting and clearing name the part in the same way, and adds only
// which Program is to play.
engine::Json CombinationPartsWords::replaceRequest(const engine::Json& address, int timbre,
                                                   const ReplacementProgram& program, const QString& chosenPackageId) {
    engine::Json params = clearRequest(address, timbre);
    engine::Json replacement = engine::Json::object();
    // ReplacementCandidates::parse copies the set's id from the reply into each Program, and it
    // stays empty when the reply has none; the set chosen in the picker is used then.
    replacement["packageId"] = program.packageId.isEmpty() ? chosenPackageId : program.packageId;
    replacement["deviceBankId"] = program.deviceBankId;
    replacement["slot"] = program.slot;
    params["replacement"] = std::move(replacement);
    return params;
}

engine::Json CombinationPartsWords::clearRequest(const engine::Json& address, int timbre) {
    // Works on a copy, so one address can serve for requests about several Timbres; a "timbre"
    // already in it is overwritten.
    engine::Json params = address;
    params["timbre"] = timbre;
    return params;
}

// Picks the set to start with: the first usable one with another name than the Combination's own
// set, else the first usable one, else nothing. With "LIVE 2024" as own set and "Studio Pads"
// after it, both usable, "Studio Pads" is taken; if that one is not usable, "LIVE 2024" is. Sets
// are told apart by name, so another set with the same name also counts as the own one.
std::optional<ReplacementSet> CombinationPartsWords::firstOffered(const std::vector<ReplacementSet>& sets,
                                                                  const QString& ownSet) {
    std::optional<ReplacementSet> firstUsable;
    for (const ReplacementSet& set : sets) {
        if (!set.usable) continue;
        if (set.name != ownSet) return set;
        // Only sets with the own name get this far. The first is remembered while the search goes
        // on for another set.
        if (!firstUsable) firstUsable = set;
    }
    return firstUsable;
}

// Missing members and values of another type both read as empty, so callers cannot tell these from
// a text that is really empty.
QString CombinationPartsWords::text(const engine::Json* node) {
    return node && node->is_string() ? QString::fromStdString(node->get<std::string>()) : QString();
}

// -1 stands for a missing or unusable number, because 0 is a valid slot. Code that uses the result
// has to expect it, as timbreText and `memory` do.
int CombinationPartsWords::intValue(const engine::Json* node) {
    return engine::reply::wholeNumber(node).value_or(-1);
}

// Only a real `true` counts; the number 1 or the text "true" reads as false.
bool CombinationPartsWords::boolValue(const engine::Json* node) {
    return node && node->is_boolean() && node->get<bool>();
}

// Anything but a list gives no lines. Elements that are no text, or are empty, are dropped, while
// one of blanks alone is kept, since nothing is trimmed here.
QStringList CombinationPartsWords::texts(const engine::Json* node) {
    QStringList lines;
    if (!node || !node->is_array()) return lines;
    for (const engine::Json& element : *node) {
        const QString line = text(&element);
        if (!line.isEmpty()) lines.append(line);
    }
    return lines;
}

}  // namespace plexa::views
