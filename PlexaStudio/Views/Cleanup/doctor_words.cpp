// doctor_words: reading the doctor replies into the Set Inspector's words.
#include "Views/Cleanup/doctor_words.hpp"

#include "Engine/json_qt.hpp"

#include <limits>
#include <set>

namespace plexa::views {
namespace {

using Json = DoctorWords::Json;

// A scan with more findings than this gets one closing line with the number left out. The cap
// limits only the text: repairable() still offers a finding that lies beyond it.
constexpr int kMaxFindings = 60;
constexpr int kMaxObjects = 6;
// One budget for every kind of duplicate group together, so groups written early can use up the
// room of later ones.
constexpr int kMaxGroups = 60;

const Json& doctorEmptyObject() {
    static const Json empty = Json::object();
    return empty;
}

const Json& doctorEmptyArray() {
    static const Json empty = Json::array();
    return empty;
}

// The member of an object; null for anything else.
const Json& doctorMember(const Json& node, const char* key) {
    // A default-built Json is null, so a missing key and an explicit null look the same to
    // callers. A found member is returned by reference into node and is valid only while node
    // lives.
    static const Json none;
    if (!node.is_object()) return none;
    const auto found = node.find(key);
    return found == node.end() ? none : *found;
}

// A missing or wrongly typed member becomes an empty object, so lookups can be nested without a
// check at each level.
const Json& doctorObjectOf(const Json& node, const char* key) {
    const Json& value = doctorMember(node, key);
    return value.is_object() ? value : doctorEmptyObject();
}

// With anything but an array the caller gets an empty list: its loop runs zero times and its size
// is 0.
const Json& doctorListOf(const Json& node, const char* key) {
    const Json& value = doctorMember(node, key);
    return value.is_array() ? value : doctorEmptyArray();
}

// The type is tested first because get<std::string>() throws on a value that is not a string.
// Callers see such a value as empty text.
QString doctorStr(const Json& node) {
    return node.is_string() ? QString::fromStdString(node.get<std::string>()) : QString();
}

QString doctorStr(const Json& node, const char* key) {
    return doctorStr(doctorMember(node, key));
}

// Gives the number only if it is whole and fits an int. Anything else yields the fallback, never a
// cut-off or wrapped value: 3000000000 and 2.5 both give the fallback, while 3.0 gives 3.
int doctorInt(const Json& node, int fallback) {
    if (!node.is_number()) return fallback;
    // This test must come before the signed one: is_number_integer() is also true for unsigned
    // values, and reading a very large one as int64 would turn it negative.
    if (node.is_number_unsigned()) {
        const auto value = node.get<std::uint64_t>();
        return value <= std::uint64_t(std::numeric_limits<int>::max()) ? int(value) : fallback;
    }
    if (node.is_number_integer()) {
        const auto value = node.get<std::int64_t>();
        return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max() ? int(value)
                                                                                                      : fallback;
    }
    const double value = node.get<double>();
    // The order matters. NaN, which is unequal to itself, and values out of range are rejected
    // first, because casting them to an integer is undefined; only then does the cast test for a
    // fraction.
    if (value != value || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max() ||
        value != double(static_cast<long long>(value)))
        return fallback;
    return int(value);
}

// 1 for true, 0 for false, -1 when the key holds no boolean.
int doctorFlag(const Json& node, const char* key) {
    // Three results let a caller tell an explicit false from a missing answer. notChecked() and
    // repairLines() both depend on that difference.
    const Json& value = doctorMember(node, key);
    if (!value.is_boolean()) return -1;
    return value.get<bool>() ? 1 : 0;
}

// Entries that are empty or not strings are dropped, so joining the result leaves no blank between
// two separators.
QStringList doctorStrings(const Json& node) {
    QStringList out;
    if (!node.is_array()) return out;
    for (const Json& entry : node) {
        const QString text = doctorStr(entry);
        if (!text.isEmpty()) out << text;
    }
    return out;
}

// Pads with zeros to at least three digits: 7 becomes 007, and 1234 stays as it is.
QString doctorThree(int number) {
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

// Only a count of 1 takes the bare word, so 0 gives "0 warnings". The word must form its plural
// with a plain s.
QString doctorPlural(int count, const char* word) {
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(word) + (count == 1 ? "" : "s");
}

}  // namespace

// The position in this table is the filter index that scanArgs() takes. The first text is the
// value sent and compared with the reply, the second is what summary() shows. Entry 0 has no
// severity because it does not filter.
const std::array<DoctorWords::Filter, 4>& DoctorWords::filters() {
    static const std::array<Filter, 4> table{{{nullptr, "All"},
                                              {"Blocking", "Blocking"},
                                              {"Warning", "Warnings"},
                                              {"Info", "For information"}}};
    return table;
}

// The order here is the order of the kinds in duplicateLines(). Each text is both a key in the
// reply and the kind given to thing(), so it must match the spelling thing() compares with, or the
// object's name is left out.
const std::array<const char*, 4>& DoctorWords::objectKinds() {
    static const std::array<const char*, 4> kinds{"Program", "Combination", "DrumKit", "WaveSequence"};
    return kinds;
}

Json DoctorWords::scanArgs(const QString& setId, int filterIndex) {
    Json args = Json::object();
    args["packageId"] = setId;
    // Index 0 and any index outside the table leave the severity out, which asks for an unfiltered
    // scan and also keeps the table access in bounds.
    if (filterIndex >= 1 && filterIndex <= 3) args["severity"] = filters()[std::size_t(filterIndex)].severity;
    return args;
}

Json DoctorWords::duplicatesArgs(const QString& setId) {
    Json args = Json::object();
    args["packageId"] = setId;
    args["across"] = true;
    return args;
}

Json DoctorWords::repairsArgs(const QString& setId, const QString& findingId) {
    Json args = Json::object();
    args["packageId"] = setId;
    args["findingId"] = findingId;
    return args;
}

Json DoctorWords::repairArgs(const QString& setId, const QString& findingId, const QString& choiceId,
                             const QString* token) {
    // Starts from the same arguments as the choice listing, so the set and the finding are named
    // alike in both requests.
    Json args = repairsArgs(setId, findingId);
    args["choice"] = choiceId;
    // A null pointer leaves the key out, as for a preview, which has no token yet. A pointer to an
    // empty text still sends the key.
    if (token) args["token"] = *token;
    return args;
}

QString DoctorWords::summary(const Json& scan) {
    const Json& counts = doctorObjectOf(scan, "counts");
    const int blocking = doctorInt(doctorMember(counts, "Blocking"), 0);
    const int warnings = doctorInt(doctorMember(counts, "Warning"), 0);
    const int info = doctorInt(doctorMember(counts, "Info"), 0);
    const int failed = int(doctorListOf(scan, "failed").size());
    QString text;
    // Each count can be as large as an int allows, so the sum is made in 64 bits; the first
    // operand's cast carries through the whole addition.
    if (qint64(blocking) + warnings + info == 0) {
        text = QStringLiteral("No problem found.");
    } else {
        // Counts of 2, 1 and 3 read "Found: 2 Blocking, 1 warning, 3 for information."
        text = QStringLiteral("Found: ") + QString::number(blocking) + QStringLiteral(" Blocking, ") +
               doctorPlural(warnings, "warning") + QStringLiteral(", ") + QString::number(info) +
               QStringLiteral(" for information.");
    }
    const QString severity = doctorStr(scan, "severity");
    // Starts at 1 because entry 0 has a null severity, which compares equal to empty text: a reply
    // without a severity would otherwise be described as showing "All only".
    for (std::size_t index = 1; index < filters().size(); ++index)
        if (severity == QLatin1String(filters()[index].severity))
            text += QStringLiteral(" Showing: ") + QLatin1String(filters()[index].label) + QStringLiteral(" only.");
    // Added after "No problem found." as well, so that a scan with failed checks does not read as
    // a complete one.
    if (failed > 0) text += QLatin1Char(' ') + doctorPlural(failed, "check") + QStringLiteral(" could not run on this set.");
    return text;
}

QString DoctorWords::notChecked(const Json& scan) {
    QStringList words;
    for (const Json& seam : doctorListOf(scan, "seams")) {
        // Only an explicit false is listed. A seam without the flag is skipped, like one that was
        // checked.
        if (doctorFlag(seam, "checked") != 0) continue;
        const QString text = doctorStr(seam, "words");
        if (!text.isEmpty()) words << text;
    }
    if (words.isEmpty()) return {};
    return QStringLiteral("Not checked yet: ") + words.join(QStringLiteral("; ")) + QLatin1Char('.');
}

QStringList DoctorWords::lines(const Json& scan) {
    QStringList out;
    const Json& findings = doctorListOf(scan, "findings");
    // Holds the classes already explained. The detail text is written for the first finding of a
    // class and left out for later ones; findings without a class share the empty one.
    std::set<QString> described;
    int index = 0;
    for (const Json& finding : findings) {
        if (index++ >= kMaxFindings) break;
        out << severityWord(doctorStr(finding, "severity")) + QStringLiteral(" - ") + doctorStr(finding, "title");
        const QString findingClass = doctorStr(finding, "class");
        if (described.insert(findingClass).second) out << QStringLiteral("    ") + doctorStr(finding, "detail");
        const Json& objects = doctorListOf(finding, "objects");
        int shown = 0;
        for (const Json& object : objects) {
            if (shown++ >= kMaxObjects) break;
            out << QStringLiteral("    ") + thing(object);
        }
        // The reply can state a total larger than the list it carries, so the total decides the
        // closing line. With six objects listed and an objectCount of 10 it says "and 4 more".
        // Without a stated total the list's own size counts.
        const int count = doctorInt(doctorMember(finding, "objectCount"), int(objects.size()));
        if (count > kMaxObjects) out << QStringLiteral("    and ") + QString::number(count - kMaxObjects) + QStringLiteral(" more");
        for (const QString& line : evidence(doctorMember(finding, "evidence"))) out << QStringLiteral("    ") + line;
    }
    // With 75 findings, 60 are written and this line says "and 15 more problems".
    if (int(findings.size()) > kMaxFindings)
        out << QStringLiteral("and ") + QString::number(int(findings.size()) - kMaxFindings) + QStringLiteral(" more problems");
    return out;
}

std::vector<DoctorWords::Choice> DoctorWords::repairable(const Json& scan) {
    std::vector<Choice> out;
    for (const Json& finding : doctorListOf(scan, "findings")) {
        // A finding that offers no repair is still described by lines(), but cannot be chosen
        // here.
        if (doctorListOf(finding, "repairs").empty()) continue;
        const Json& objects = doctorListOf(finding, "objects");
        QString label = doctorStr(finding, "title") + QStringLiteral(": ");
        // Only the first object goes into the label, to tell apart findings with the same title.
        if (!objects.empty()) label += thing(objects.front());
        out.push_back({doctorStr(finding, "id"), label});
    }
    return out;
}

std::vector<DoctorWords::Choice> DoctorWords::repairChoices(const Json& repairs) {
    std::vector<Choice> out;
    for (const Json& choice : doctorListOf(repairs, "choices")) {
        // The id is what repairArgs() sends as the choice, so an entry without one could not be
        // requested and is dropped.
        const QString id = doctorStr(choice, "id");
        if (!id.isEmpty()) out.push_back({id, doctorStr(choice, "label")});
    }
    return out;
}

QString DoctorWords::token(const Json& preview) {
    return doctorStr(preview, "token");
}

bool DoctorWords::canRepair(const Json& preview) {
    // All three must hold: the preview says outright that it does something, nothing at all was
    // refused, and there is a token to make the repair under. A missing doesSomething counts as
    // no.
    return doctorFlag(preview, "doesSomething") == 1 && doctorListOf(preview, "refused").empty() &&
           !token(preview).isEmpty();
}

QStringList DoctorWords::previewLines(const Json& preview) {
    QStringList out = doctorStrings(doctorMember(preview, "changes"));
    for (const QString& warning : doctorStrings(doctorMember(preview, "warnings"))) out << QStringLiteral("Note: ") + warning;
    for (const Json& refused : doctorListOf(preview, "refused")) out << QStringLiteral("Not possible: ") + refusal(refused);
    // The closing line asks canRepair(), so the text invites a click on Repair under exactly the
    // conditions tested there.
    out << (canRepair(preview) ? QStringLiteral("Click Repair to make this change.")
                               : QStringLiteral("This repair would change nothing."));
    return out;
}

QStringList DoctorWords::repairLines(const Json& repair) {
    QStringList out;
    // A reply without the flag is treated as not applied, so "Done" appears only on an explicit
    // true.
    if (doctorFlag(repair, "applied") != 1) {
        out << QStringLiteral("Nothing was changed.");
        for (const Json& refused : doctorListOf(repair, "refused")) out << QStringLiteral("Not possible: ") + refusal(refused);
        return out;
    }
    out << QStringLiteral("Done: ") + doctorStr(repair, "label") + QLatin1Char('.');
    const Json& check = doctorObjectOf(repair, "check");
    // A missing "gone", or a missing check altogether, lands in the default case: the text then
    // claims neither that the problem went away nor that it stayed.
    switch (doctorFlag(check, "gone")) {
    case 1: out << QStringLiteral("Checked again: the problem is gone."); break;
    case 0: out << QStringLiteral("Checked again: the problem is still found."); break;
    default: out << QStringLiteral("Checked again: this problem could not be checked now."); break;
    }
    for (const Json& found : doctorListOf(check, "new"))
        out << QStringLiteral("New: ") + severityWord(doctorStr(found, "severity")) + QStringLiteral(" - ") +
                   doctorStr(found, "title");
    return out;
}

QStringList DoctorWords::duplicateLines(const Json& duplicates) {
    const Json& counts = doctorObjectOf(duplicates, "counts");
    const auto count = [&](const char* key) { return doctorInt(doctorMember(counts, key), 0); };
    const int identical = count("identical"), equivalent = count("equivalent"), multisamples = count("multisamples"),
              samples = count("samples");
    // A group of samples with the same audio in this set and another one is also in another set.
    int across = count("acrossSets");
    // Adds the sample groups that span sets to the reply's own count. Items from sets A, A and B
    // make two distinct sets and add 1; items from A and A add nothing.
    for (const Json& entries : doctorListOf(duplicates, "samples")) {
        if (!entries.is_array()) continue;
        std::set<QString> sets;
        for (const Json& item : entries) {
            const QString id = doctorStr(item, "packageId");
            // The id identifies the set; its name stands in only when there is no id.
            sets.insert(id.isEmpty() ? doctorStr(item, "set") : id);
        }
        if (sets.size() > 1) ++across;
    }
    // This decision rests on the counts, not on the object and multisample lists, and returns
    // before any group or the not-compared note is written.
    if (identical == 0 && equivalent == 0 && multisamples == 0 && samples == 0 && across == 0)
        return {QStringLiteral("No duplicates found.")};
    QStringList out;
    out << QStringLiteral("Duplicates: %1 identical, %2 the same sound, %3 of multisamples, %4 of samples, %5 also in "
                          "another set (groups of two or more). ")
                   .arg(identical)
                   .arg(equivalent)
                   .arg(multisamples)
                   .arg(samples)
                   .arg(across) +
               QStringLiteral("Nothing is merged here. To merge identical sounds of this set, use Sounds stored twice below.");
    const QStringList notCompared = doctorStrings(doctorMember(duplicates, "notCompared"));
    if (!notCompared.isEmpty())
        out << QStringLiteral("Not compared (we could not read them now): ") + notCompared.join(QStringLiteral(", "));

    // Shared by every call of group below, so the cap and the closing line cover all kinds
    // together.
    int groups = 0;
    // Each group counts; only the first ones are written, a non-list group as its heading alone.
    const auto group = [&](const Json& entries, const QString& heading, const auto& line) {
        if (groups++ >= kMaxGroups) return;
        out << heading;
        if (!entries.is_array()) return;
        for (const Json& item : entries) out << QStringLiteral("    ") + line(item);
    };
    static const std::array<std::pair<const char*, const char*>, 2> groupKinds{
        {{"identical", "Identical: only the name or the place differs"},
         {"equivalent", "The same sound: it differs only in which of two identical sounds its parts, Drum Track, Drum "
                        "Kits or Wave Sequences use"}}};
    // Nested as kind, then identical or equivalent, then a list of groups, each a list of items.
    // The outer loop runs over the two group kinds, so all identical groups come before the
    // equivalent ones.
    const Json& objects = doctorObjectOf(duplicates, "objects");
    for (const auto& [groupKey, label] : groupKinds) {
        for (const char* kind : objectKinds()) {
            // The line functions capture this by reference, which holds because group calls them
            // at once and does not keep them.
            const QString kindText = QLatin1String(kind);
            for (const Json& entries : doctorListOf(doctorObjectOf(objects, kind), groupKey))
                group(entries, QLatin1String(label) + QLatin1Char(':'),
                      [&](const Json& item) { return thing(object(item, kindText)); });
        }
    }
    for (const Json& entries : doctorListOf(duplicates, "multisamples"))
        group(entries, QStringLiteral("Multisamples with the same zones and the same audio:"),
              [](const Json& item) { return QStringLiteral("multisample ") + doctorStr(item, "multisample"); });
    for (const Json& entries : doctorListOf(duplicates, "samples"))
        group(entries, QStringLiteral("Samples with the same audio:"), [](const Json& item) {
            return doctorStr(item, "set") + QStringLiteral(": sample ") + doctorStr(item, "sample");
        });
    // One level flatter than "objects": each kind leads straight to its groups. The items lie in
    // different sets, so each line starts with the name of its set.
    const Json& acrossSets = doctorObjectOf(duplicates, "acrossSets");
    for (const char* kind : objectKinds()) {
        const QString kindText = QLatin1String(kind);
        for (const Json& entries : doctorListOf(acrossSets, kind))
            group(entries, QStringLiteral("Also in another imported set:"), [&](const Json& item) {
                return doctorStr(item, "set") + QStringLiteral(": ") + thing(object(item, kindText));
            });
    }
    // The counter kept rising past the cap, so the difference is the number of groups left out: 64
    // groups give "and 4 more groups".
    if (groups > kMaxGroups) out << QStringLiteral("and ") + QString::number(groups - kMaxGroups) + QStringLiteral(" more groups");
    return out;
}

QString DoctorWords::severityWord(const QString& severity) {
    // Only this severity is reworded; any other text, also an empty one, passes through unchanged.
    if (severity == QLatin1String("Info")) return QStringLiteral("For information");
    return severity;
}

QString DoctorWords::thing(const Json& object) {
    const QString kind = doctorStr(object, "kind");
    const QString name = doctorStr(object, "name");
    const QString where = doctorStr(object, "where").trimmed();
    const QString file = doctorStr(object, "file");
    QString text;
    if (kind == QLatin1String("SetListSlot")) {
        // List 3 and slot 12 read "Set List 003 slot 012". A missing number reads as 000.
        text = QStringLiteral("Set List ") + doctorThree(doctorInt(doctorMember(object, "list"), 0)) + QStringLiteral(" slot ") +
               doctorThree(doctorInt(doctorMember(object, "slot"), 0));
    } else if (kind == QLatin1String("Multisample")) {
        // The name is written once when there is no file or both are equal. Otherwise the file
        // comes first and the name follows in quotes.
        text = file.isEmpty() || file == name ? QStringLiteral("multisample ") + name
                                              : QStringLiteral("multisample ") + file + QStringLiteral(" '") + name + QLatin1Char('\'');
    } else if (kind == QLatin1String("Sample")) {
        // The file is preferred here, and the name is used only without one.
        text = QStringLiteral("sample ") + (file.isEmpty() ? name : file);
    } else if (kind == QLatin1String("DrumKit")) {
        text = QStringLiteral("Drum Kit ") + where;
    } else if (kind == QLatin1String("WaveSequence")) {
        text = QStringLiteral("Wave Sequence ") + where;
    } else {
        // Programs and Combinations come here too, since their kind is already the word to show.
        // An unknown kind is shown as received.
        text = kind + QLatin1Char(' ') + where;
    }
    // These kinds get their name in quotes after the place. Multisamples and samples have already
    // used theirs above, and for a set list slot or an unknown kind the name is not shown.
    const bool named = kind == QLatin1String("Program") || kind == QLatin1String("Combination") ||
                       kind == QLatin1String("DrumKit") || kind == QLatin1String("WaveSequence");
    if (named && !name.isEmpty()) text += QStringLiteral(" '") + name + QLatin1Char('\'');
    const QString reaches = doctorStr(object, "reachesWhere");
    if (!reaches.isEmpty()) text += QStringLiteral(" -> ") + reaches + QStringLiteral(" on the keyboard");
    return text;
}

// Each kind of evidence is looked up on its own and adds a line only if present, so one function
// serves findings of every class. The order of the lines is the order of the code.
QStringList DoctorWords::evidence(const Json& evidence) {
    QStringList out;
    if (!evidence.is_object()) return out;
    const QStringList samples = doctorStrings(doctorMember(evidence, "samples"));
    if (!samples.isEmpty()) out << QStringLiteral("Missing: ") + samples.join(QStringLiteral(", "));
    const QStringList files = doctorStrings(doctorMember(evidence, "files"));
    if (!files.isEmpty()) out << QStringLiteral("Files: ") + files.join(QStringLiteral(", "));
    // The fallback is -1 because 0 is a number to show: a multisample 0 gets its line, a missing
    // one does not.
    const int multisample = doctorInt(doctorMember(evidence, "multisample"), -1);
    if (multisample >= 0) out << QStringLiteral("Multisample number ") + QString::number(multisample);
    const auto text = [&](const char* key, const char* start) {
        const QString value = doctorStr(evidence, key);
        if (!value.isEmpty()) out << QLatin1String(start) + value;
    };
    text("multisampleFile", "Multisample file ");
    text("what", "Could not read: ");
    text("target", "Points at ");
    const QString setName = doctorStr(evidence, "setName");
    if (!setName.isEmpty())
        out << QStringLiteral("The set names ") + setName + QStringLiteral("; the folder holds ") + doctorStr(evidence, "onDisk");
    const QString name = doctorStr(evidence, "name");
    const QStringList candidates = doctorStrings(doctorMember(evidence, "candidates"));
    // Needs both the name and at least one candidate, as the sentence makes no sense with either
    // missing.
    if (!name.isEmpty() && !candidates.isEmpty())
        out << QStringLiteral("The set names ") + name + QStringLiteral("; it could be ") + candidates.join(QStringLiteral(" or ")) +
                   QStringLiteral(", so neither is used");
    const QString keyboard = doctorStr(evidence, "keyboard");
    if (!keyboard.isEmpty()) out << QStringLiteral("Judged for ") + keyboard + QStringLiteral(", the keyboard you build for");
    for (const Json& part : doctorListOf(evidence, "parts")) {
        QString line = QStringLiteral("Part ") + QString::number(doctorInt(doctorMember(part, "part"), 0));
        if (doctorFlag(part, "off") == 1) line += QStringLiteral(" (switched off)");
        const QStringList reasons = doctorStrings(doctorMember(part, "reasons"));
        // The verdict is used only when no reasons are given. A part 3 that is off with two
        // reasons reads "Part 3 (switched off): first; second".
        line += QStringLiteral(": ") + (reasons.isEmpty() ? doctorStr(part, "verdict") : reasons.join(QStringLiteral("; ")));
        out << line;
    }
    return out;
}

QString DoctorWords::refusal(const Json& refusal) {
    // A refusal can be plain text, used as it is, or an object with an item and a reason. Any
    // other type gives empty text.
    if (refusal.is_string()) return doctorStr(refusal);
    if (!refusal.is_object()) return {};
    QString text = doctorStr(refusal, "item") + QStringLiteral(": ") + doctorStr(refusal, "reason");
    // The range from start up to, but not including, end shrinks from both sides past colons and
    // spaces, so a missing half leaves no stray separator: without an item, ": locked" becomes
    // "locked". If both are missing the two meet and the result is empty.
    qsizetype start = 0, end = text.size();
    const auto trimmed = [](QChar c) { return c == QLatin1Char(':') || c.isSpace(); };
    while (start < end && trimmed(text[start])) ++start;
    while (end > start && trimmed(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// Builds the shape thing() reads. The kind comes from the caller because in the duplicates reply
// it is the key above the groups. File and keyboard place are not copied, so they do not appear in
// duplicate lines.
Json DoctorWords::object(const Json& item, const QString& kind) {
    Json out = Json::object();
    out["kind"] = kind;
    out["name"] = doctorStr(item, "name");
    out["where"] = doctorStr(item, "where");
    return out;
}

}  // namespace plexa::views
