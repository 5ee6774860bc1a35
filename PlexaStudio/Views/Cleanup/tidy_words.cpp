// tidy_words: the tidy panel's sentences and operations, read leniently from the engine's replies.
#include "Views/Cleanup/tidy_words.hpp"

#include <algorithm>

namespace plexa::views {

namespace {

namespace r = engine::reply;
using Json = TidyWords::Json;

// Turns an absent value into an empty string, so a sentence loses one word rather than the whole
// line.
QString tidyWordsOr(const std::optional<QString>& value) { return value.value_or(QString()); }

// Every full stop at the end removed.
QString tidyWordsWithoutStops(QString text) {
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    // Here “In use...” has become “In use”, and a text of stops alone has become empty.
    return text;
}

// Null covers both a missing key and a value of another type, so callers need one test. An empty
// array is not null.
const Json* tidyWordsArray(const Json& node, const char* key) {
    const Json* value = r::member(node, key);
    return value && value->is_array() ? value : nullptr;
}

}  // namespace

// Built on the first call and then handed out by reference for the life of the program.
// movesSounds compares each kept operation's type with this list, so a new type that moves sounds
// has to be added here to be noticed there.
const QStringList& TidyWords::movingTypes() {
    static const QStringList types{QStringLiteral("sortBank"), QStringLiteral("optimiseSpace")};
    return types;
}

// An empty string and no string are different results: a key holding "" gives an empty QString, a
// missing key or a number gives nullopt.
std::optional<QString> TidyWords::text(const Json& node, const char* key) {
    const Json* value = r::member(node, key);
    if (!value || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<int> TidyWords::integer(const Json& node, const char* key) { return r::wholeNumber(r::member(node, key)); }

bool TidyWords::flag(const Json& node, const char* key) { return r::isTrue(node, key); }

// Takes a pointer so that the result of r::member can be passed straight in, null included. Other
// elements are skipped and the order stays: ["a", 3, "b"] gives "a" and "b".
QStringList TidyWords::strings(const Json* node) {
    QStringList out;
    if (!node || !node->is_array()) return out;
    for (const Json& item : *node)
        if (item.is_string()) out.append(QString::fromStdString(item.get<std::string>()));
    return out;
}

// The later of the two separators wins, so mixed paths work: in “C:\sets/My.PCG” they stand at 2
// and 7, and the name starts at 8. Without a separator both searches give -1 and the path is
// returned whole.
QString TidyWords::fileName(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

// Programs come before Combinations whatever their order in the reply, because the table below is
// walked in its own order. Within a kind the engine's order stays.
std::vector<TidyWords::Candidate> TidyWords::candidates(const Json& cleanupReply) {
    std::vector<Candidate> out;
    const Json* unused = r::member(cleanupReply, "notUsedBy");
    if (!unused || !unused->is_object()) return out;
    // Pairs the plural key of the reply with the singular kind that initialiseOp sends back.
    const std::pair<const char*, QString> kinds[] = {{"programs", QStringLiteral("Program")},
                                                     {"combinations", QStringLiteral("Combination")}};
    for (const auto& [key, kind] : kinds) {
        const Json* items = tidyWordsArray(*unused, key);
        if (!items) continue;
        for (const Json& item : *items) {
            const std::optional<int> bank = integer(item, "bank");
            const std::optional<int> slot = integer(item, "slot");
            // A sound without both numbers could not be named in an operation, so it is not
            // offered. The test is for presence, so bank 0 and slot 0 pass.
            if (!bank || !slot) continue;
            const bool factory = flag(item, "factoryBank");
            out.push_back({kind, *bank, *slot,
                           kind + QStringLiteral("  ") + tidyWordsOr(text(item, "where")) + QStringLiteral("  ") +
                               tidyWordsOr(text(item, "name")) + (factory ? factoryMark() : QString()),
                           factory});
        }
    }
    return out;
}

// Filters nothing: a candidate in a factory bank is sent even when includeFactoryBanks is false,
// with that flag beside it. No candidates give an operation with an empty "items" array.
Json TidyWords::initialiseOp(const std::vector<Candidate>& candidates, bool includeFactoryBanks) {
    Json items = Json::array();
    for (const Candidate& candidate : candidates) {
        // Only what identifies the sound travels; the line and the factory mark are for the panel.
        Json item = Json::object();
        item["kind"] = candidate.kind.toStdString();
        item["bank"] = candidate.bank;
        item["slot"] = candidate.slot;
        items.push_back(std::move(item));
    }
    Json op = Json::object();
    op["type"] = "initialiseUnused";
    op["items"] = std::move(items);
    op["includeFactoryBanks"] = includeFactoryBanks;
    return op;
}

// Takes over the whole initialise operation and replaces its type, so a field added there reaches
// this operation as well.
Json TidyWords::markOp(const std::vector<Candidate>& candidates, bool includeFactoryBanks) {
    Json op = initialiseOp(candidates, includeFactoryBanks);
    op["type"] = "markUnused";
    return op;
}

// Changes, refusals and warnings come in this fixed order. The first block adds at least one line,
// so the result is never empty.
QStringList TidyWords::previewLines(const Json& preview) {
    QStringList lines;
    const QStringList changes = strings(r::member(preview, "changes"));
    if (changes.isEmpty()) {
        lines.append(QStringLiteral("Nothing would change."));
    } else {
        lines.append(QStringLiteral("We would change:"));
        for (const QString& change : changes) lines.append(QStringLiteral("  ") + change);
    }
    // The reasons keep their full stops here because each stands on a line of its own; refused()
    // strips them for running text.
    if (const Json* refused = tidyWordsArray(preview, "refused"); refused && !refused->empty()) {
        lines.append(QStringLiteral("Left as they are:"));
        for (const Json& item : *refused)
            lines.append(QStringLiteral("  ") + tidyWordsOr(text(item, "item")) + QStringLiteral(": ") +
                         tidyWordsOr(text(item, "reason")));
    }
    lines.append(strings(r::member(preview, "warnings")));
    return lines;
}

// The closing stops go so that the caller can end the sentence itself: item “A 005” with reason
// “In use.” gives “A 005: In use”, and applied() adds the one stop.
QStringList TidyWords::refused(const Json& reply) {
    QStringList out;
    const Json* refused = tidyWordsArray(reply, "refused");
    if (!refused) return out;
    for (const Json& item : *refused)
        out.append(tidyWordsOr(text(item, "item")) + QStringLiteral(": ") + tidyWordsWithoutStops(tidyWordsOr(text(item, "reason"))));
    return out;
}

// Anything but a literal true under "applied" is told as no change. Two refusals read “Nothing was
// changed. A: In use. B: Locked.”
QString TidyWords::applied(const Json& reply) {
    if (flag(reply, "applied")) return tidyWordsOr(text(reply, "label")) + QStringLiteral(". Undo takes it back.");
    QStringList reasons;
    for (const QString& refusal : refused(reply)) reasons.append(refusal + QLatin1Char('.'));
    return QStringLiteral("Nothing was changed. ") + reasons.join(QLatin1Char(' '));
}

QString TidyWords::removed(const Json& reply) {
    QString line = QStringLiteral("Took back: ") + tidyWordsOr(text(reply, "removed")) + QLatin1Char('.');
    const QStringList notes = strings(r::member(reply, "notes"));
    if (!notes.isEmpty()) line += QLatin1Char(' ') + notes.join(QLatin1Char(' '));
    return line;
}

QString TidyWords::saved(const Json& reply) {
    const QString saved = QStringLiteral("Saved ") + fileName(tidyWordsOr(text(reply, "pcgPath"))) +
                          QStringLiteral(" in ") + tidyWordsOr(text(reply, "folder")) + QStringLiteral(". ");
    // The engine names each .KSC of the set the copy plays.
    const QString step = text(reply, "ownKscStep").value_or(QString()).trimmed();
    // Saved straight onto a USB stick: when it may be pulled out.
    const QString drive = text(reply, "driveNote").value_or(QString()).trimmed();
    const QString pulled = drive.isEmpty() ? QString() : QLatin1Char(' ') + drive;
    // The trimming above matters here: a step made only of blanks counts as none and gets the
    // general instruction.
    if (step.isEmpty())
        return saved + QStringLiteral("To load it: load the set's own .KSC as usual, then the tidied .PCG.") + pulled;
    // The engine's step must be a full sentence with its own stop, as “Then load” follows it
    // directly.
    return saved + QStringLiteral("To load it: ") + step + QStringLiteral(" Then load the tidied .PCG.") + pulled;
}

// Returns copies, so the result does not depend on listReply staying alive. A position in the
// result is not the operation's "index": with an Edit my set change between two tidy ones,
// positions 0 and 1 can hold indices 0 and 2.
std::vector<Json> TidyWords::tidyOps(const Json& listReply) {
    std::vector<Json> out;
    const Json* ops = tidyWordsArray(listReply, "ops");
    if (!ops) return out;
    for (const Json& op : *ops)
        if (!flag(op, "editMySet")) out.push_back(op);
    return out;
}

// An operation without a label still gives an empty line, so the lines match tidyOps position by
// position.
QStringList TidyWords::pendingLines(const Json& listReply) {
    QStringList lines;
    for (const Json& op : tidyOps(listReply)) lines.append(tidyWordsOr(text(op, "label")));
    return lines;
}

int TidyWords::editMySetCount(const Json& listReply) {
    int count = 0;
    if (const Json* ops = tidyWordsArray(listReply, "ops"))
        for (const Json& op : *ops)
            if (flag(op, "editMySet")) ++count;
    return count;
}

// A missing or unknown type counts as moving, because only the types listed here are known to stay
// in place.
int TidyWords::editMySetMovingCount(const Json& listReply) {
    // A change of names or settings leaves every sound where the list shows it.
    static const QStringList inPlace{QStringLiteral("setListRename"), QStringLiteral("setListSettings"),
                                     QStringLiteral("setListSlotSettings"), QStringLiteral("renameObject"),
                                     QStringLiteral("renameMultisample")};
    int count = 0;
    if (const Json* ops = tidyWordsArray(listReply, "ops"))
        for (const Json& op : *ops)
            if (flag(op, "editMySet") && !inPlace.contains(tidyWordsOr(text(op, "type")))) ++count;
    return count;
}

QString TidyWords::editMySetLine(const Json& listReply) {
    const int count = editMySetCount(listReply);
    if (count == 0) return {};
    if (count == 1)
        return QStringLiteral("Edit my set keeps 1 more change for this set (see and take it back there). Save tidied copy "
                              "carries it too.");
    return QStringLiteral("Edit my set keeps ") + QString::number(count) +
           QStringLiteral(" more changes for this set (see and take them back there). Save tidied copy carries them too.");
}

// Takes the last readable index in list order, not the largest; an operation without one leaves
// the earlier index standing.
std::optional<int> TidyWords::lastTidyIndex(const Json& listReply) {
    std::optional<int> last;
    for (const Json& op : tidyOps(listReply))
        if (const std::optional<int> index = integer(op, "index")) last = index;
    return last;
}

// Looks at every kept operation, including the Edit my set changes that tidyOps leaves out.
bool TidyWords::movesSounds(const Json& listReply) {
    const Json* ops = tidyWordsArray(listReply, "ops");
    if (!ops) return false;
    for (const Json& op : *ops)
        if (movingTypes().contains(tidyWordsOr(text(op, "type")))) return true;
    return false;
}

// The flag decides: a message that comes without a true "drifted" is not shown.
QString TidyWords::drift(const Json& listReply) {
    return flag(listReply, "drifted") ? tidyWordsOr(text(listReply, "driftMessage")) : QString();
}

// An operation without a readable index matches no number, not even 0, since an empty optional
// never equals an int. A match without a label gives an empty string, which is not the same as
// nullopt.
std::optional<QString> TidyWords::tidyLabelAt(const Json& listReply, int index) {
    for (const Json& op : tidyOps(listReply))
        if (integer(op, "index") == index) return tidyWordsOr(text(op, "label"));
    return std::nullopt;
}

}  // namespace plexa::views
