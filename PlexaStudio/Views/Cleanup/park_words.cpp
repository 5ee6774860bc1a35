// park_words: the park operation and its sentences, read leniently from the engine's replies.
#include "Views/Cleanup/park_words.hpp"

namespace plexa::views {

namespace {

namespace r = engine::reply;
using Json = ParkWords::Json;

// The arguments are whole words or mere endings, whichever the sentence needs. Only 1 takes the
// first form, so 0 reads as a plural.
QString parkWordsPlural(int n, const char* one, const char* many) { return QLatin1String(n == 1 ? one : many); }

// The result points into the reply and is valid only as long as the reply is. Null stands for both
// a missing key and an info that is not an object.
const Json* parkWordsInfo(const Json& reply, const char* key) {
    const Json* info = r::member(reply, "info");
    return info && info->is_object() ? r::member(*info, key) : nullptr;
}

}  // namespace

QString ParkWords::nothingToPoint() { return QStringLiteral("No switched-off part names another Program: nothing would change."); }

QString ParkWords::typeTheProgramFirst() {
    return QStringLiteral("Type the Program first, as the keyboard shows it (for example A 000 or USER-A 012).");
}

// The target has two shapes: the plain string "default", or an object such as {"program": "A
// 000"}. A missing program becomes an empty string in the object and does not fall back to the
// default.
Json ParkWords::parkOp(bool useDefault, const std::optional<QString>& program, bool includeFactoryBanks) {
    Json op = Json::object();
    op["type"] = "parkTimbres";
    if (useDefault) {
        op["target"] = "default";
    } else {
        Json target = Json::object();
        target["program"] = program.value_or(QString()).trimmed().toStdString();
        op["target"] = std::move(target);
    }
    op["includeFactoryBanks"] = includeFactoryBanks;
    return op;
}

// A missing counter and a counter of 0 look the same to the callers, which then leave out the
// sentence or say that nothing changes.
int ParkWords::count(const Json& reply, const char* key) {
    const Json* counts = r::member(reply, "counts");
    return counts && counts->is_object() ? TidyWords::integer(*counts, key).value_or(0) : 0;
}

QString ParkWords::target(const Json& reply) {
    // Gives the reference below something to bind to when the reply has no target; both lookups
    // then take their fallbacks.
    static const Json none = Json::object();
    const Json* found = parkWordsInfo(reply, "target");
    const Json& program = found ? *found : none;
    // With "A 000" and the name "Piano" this gives A 000 'Piano'; without a name the quotes are
    // dropped, and without a place it reads "one Program".
    QString shown = TidyWords::text(program, "where").value_or(QStringLiteral("one Program"));
    const QString name = TidyWords::text(program, "name").value_or(QString());
    if (!name.isEmpty()) shown += QStringLiteral(" '") + name + QLatin1Char('\'');
    return shown;
}

QString ParkWords::summary(const Json& preview) {
    const int parts = count(preview, "offParts");
    const int programs = count(preview, "offPrograms");
    if (parts == 0) return QStringLiteral("No part of this set's Combinations is switched off.");
    // The noun and the verb take their endings the opposite way round: "1 part is switched off and
    // still names 1 different Program", but "2 parts are switched off and still name 2 different
    // Programs".
    return QString::number(parts) + parkWordsPlural(parts, " part is", " parts are") + QStringLiteral(" switched off and still name") +
           parkWordsPlural(parts, "s", "") + QLatin1Char(' ') + QString::number(programs) + QStringLiteral(" different Program") +
           parkWordsPlural(programs, "", "s") + QStringLiteral(" besides ") + target(preview) + QLatin1Char('.');
}

// Two counters must be kept apart: offParts covers all switched-off parts, while parts covers
// those the operation would change. The first can be above 0 when the second is 0, and the summary
// is then followed by the sentence that nothing would change.
QStringList ParkWords::previewLines(const Json& preview) {
    QStringList lines{summary(preview)};
    const int parts = count(preview, "parts");
    if (parts != 0) {
        const int combinations = count(preview, "combinations");
        lines.append(QStringLiteral("We would point ") + QString::number(parts) + QStringLiteral(" of them, in ") +
                     QString::number(combinations) + QStringLiteral(" Combination") + parkWordsPlural(combinations, "", "s") +
                     QStringLiteral(", at ") + target(preview) + QLatin1Char(':'));
        const QStringList changes = TidyWords::strings(r::member(preview, "changes"));
        // Cuts the list at kShownChanges. The line after it counts the change entries left out,
        // not the parts: three entries over the limit give "and 3 more."
        for (qsizetype n = 0; n < changes.size() && n < kShownChanges; ++n) lines.append(QStringLiteral("  ") + changes[n]);
        if (changes.size() > kShownChanges)
            lines.append(QStringLiteral("  \u2026 and ") + QString::number(changes.size() - kShownChanges) + QStringLiteral(" more."));
    } else {
        lines.append(nothingToPoint());
    }
    // Outside the branch above on purpose of order: refusals are listed after the changes, and
    // also when no part would be moved at all.
    if (const Json* refused = r::member(preview, "refused"); refused && refused->is_array() && !refused->empty()) {
        lines.append(QStringLiteral("Left as they are:"));
        for (const Json& item : *refused)
            lines.append(QStringLiteral("  ") + TidyWords::text(item, "item").value_or(QString()) + QStringLiteral(": ") +
                         TidyWords::text(item, "reason").value_or(QString()));
    }
    lines.append(TidyWords::strings(r::member(preview, "warnings")));
    const int freedPrograms = count(preview, "freedPrograms");
    // Needs both counters, because the sentence says "then" and makes sense only if some part is
    // moved.
    if (parts >= 1 && freedPrograms >= 1)
        lines.append(QString::number(freedPrograms) + QStringLiteral(" Program") + parkWordsPlural(freedPrograms, "", "s") +
                     QStringLiteral(" would then be used by nothing in this set."));
    return lines;
}

// An applied reply is worded from its counters. Otherwise the engine's refusals are given as
// sentences, and if there are none the reason is that no part needed pointing.
QString ParkWords::applied(const Json& reply) {
    if (TidyWords::flag(reply, "applied")) {
        const int parts = count(reply, "parts");
        const int freedPrograms = count(reply, "freedPrograms");
        QString line = QStringLiteral("We pointed ") + QString::number(parts) + QStringLiteral(" switched-off part") +
                       parkWordsPlural(parts, "", "s") + QStringLiteral(" at ") + target(reply) +
                       QStringLiteral(". Parts that play were not changed. If you switch one of these parts back on, choose its "
                                      "Program again.");
        // The ending carries the verb as well: "1 Program is now used by nothing", "3 Programs are
        // now used by nothing".
        if (freedPrograms >= 1)
            line += QLatin1Char(' ') + QString::number(freedPrograms) + QStringLiteral(" Program") +
                    parkWordsPlural(freedPrograms, " is", "s are") + QStringLiteral(" now used by nothing.");
        return line + QStringLiteral(" Undo takes it back.");
    }
    const QStringList refusals = TidyWords::refused(reply);
    if (refusals.isEmpty()) return QStringLiteral("Nothing was changed. ") + nothingToPoint();
    QStringList sentences;
    for (const QString& refusal : refusals) sentences.append(refusal + QLatin1Char('.'));
    return QStringLiteral("Nothing was changed. ") + sentences.join(QLatin1Char(' '));
}

// Returns nothing unless the park was applied, so a preview or a refusal cannot lead to an offer
// to set Programs to Init.
std::vector<TidyWords::Candidate> ParkWords::freed(const Json& reply) {
    std::vector<TidyWords::Candidate> out;
    if (!TidyWords::flag(reply, "applied")) return out;
    const Json* list = parkWordsInfo(reply, "freed");
    if (!list || !list->is_array()) return out;
    for (const Json& program : *list) {
        const std::optional<int> bank = TidyWords::integer(program, "bank");
        const std::optional<int> slot = TidyWords::integer(program, "slot");
        // The Init operation is built from these candidates, so one without a bank and slot is
        // left out. The offer may thus name fewer Programs than the freedPrograms counter in the
        // status line.
        if (!bank || !slot) continue;
        // The line begins with "Program" and two spaces, the exact text freedOffer removes again;
        // change both together.
        out.push_back({QStringLiteral("Program"), *bank, *slot,
                       QStringLiteral("Program  ") + TidyWords::text(program, "where").value_or(QString()) + QStringLiteral("  ") +
                           TidyWords::text(program, "name").value_or(QString())});
    }
    return out;
}

QString ParkWords::freedOffer(const std::vector<TidyWords::Candidate>& freed) {
    const int k = int(freed.size());
    if (k == 0) return {};
    QStringList names;
    // Only the first kOfferedNames are written out, followed by an ellipsis, while the number in
    // the sentence still covers the whole list.
    for (int n = 0; n < k && n < kOfferedNames; ++n)
        names.append(QString(freed[std::size_t(n)].line).remove(QStringLiteral("Program  ")).trimmed());
    return QStringLiteral("Nothing in this set uses ") +
           (k == 1 ? QStringLiteral("this Program") : QStringLiteral("these ") + QString::number(k) + QStringLiteral(" Programs")) +
           QStringLiteral(" any more: ") + names.join(QStringLiteral(", ")) + (k > kOfferedNames ? QStringLiteral(", \u2026") : QString()) +
           QLatin1Char('.');
}

}  // namespace plexa::views
