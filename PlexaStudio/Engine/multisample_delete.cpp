// multisample_delete: the request, the readers and the sentences of a multisample's deletion.
#include "Engine/multisample_delete.hpp"

#include <QStringList>

#include <limits>

#include "Engine/sample_editor_json.hpp"
#include "utils/json_value.hpp"

namespace plexa::engine {
namespace {

// Carries a multisample's deletion from request to outcome: arguments builds the parameters of
// both calls, parsePlan reads the dry run for question, and parseDeleted reads the real call for
// done. Reading is strict about the frame and lenient about the contents. A reply or nested object
// of the wrong kind throws MultisampleDeleteReplyError, while a field that text, number, numbers
// or users cannot read becomes empty or is left out. A nested "program" or "removed" that is JSON
// null counts as absent, which is what this test decides.
bool presentAndNotNull(const Json* node) { return node && !node->is_null(); }

QString numberList(const std::vector<int>& numbers) {
    QStringList out;
    for (int n : numbers) out << MultisampleDelete::ms(n);
    return out.join(QStringLiteral(", "));
}

QString usersText(const std::vector<MultisampleUser>& users) {
    QStringList out;
    for (const auto& user : users) out << MultisampleDelete::join(user.where, user.name);
    return out.join(QStringLiteral(", "));
}

QString intsText(const std::vector<int>& numbers) {
    QStringList out;
    for (int n : numbers) out << QString::number(n);
    return QLatin1Char('[') + out.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString usersListText(const std::vector<MultisampleUser>& users) {
    QStringList out;
    for (const auto& user : users) out << QStringLiteral("{%1, %2}").arg(user.name, user.where);
    return QLatin1Char('[') + out.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

QString MultisampleDeletePlan::toString() const {
    // All eight values go into one arg call, which fills the places in a single pass. Chained
    // calls would search the text already filled in, and a name holding "%2" would then take the
    // next value.
    return QStringLiteral("MultisampleDeletePlan { PackageId = %1, Name = %2, Index = %3, Indexes = %4, ProgramName = %5, "
                          "ProgramWhere = %6, Programs = %7, Combinations = %8 }")
        .arg(packageId, name, QString::number(index), intsText(indexes), programName, programWhere,
             usersListText(programs), usersListText(combinations));
}

QString MultisampleDeleted::toString() const {
    return QStringLiteral("MultisampleDeleted { Name = %1, Index = %2, Indexes = %3, Backup = %4 }")
        .arg(name, QString::number(index), intsText(indexes), backup);
}

Json MultisampleDelete::arguments(const QString& packageId, int index, bool dryRun) {
    Json params = Json::object();
    params["packageId"] = packageId.toStdString();
    params["index"] = index;
    // The only parameter that tells the two calls apart: true asks for the plan, false deletes.
    // Package and index must be the same in both, or the user agrees to one deletion and gets
    // another.
    params["dryRun"] = dryRun;
    return params;
}

bool MultisampleDelete::canDelete(const MultisampleDetail* detail) {
    // A name that starts with "(deleted)", in exactly that case, marks a placeholder left by an
    // earlier deletion, so it is not offered for deletion again. A null detail gives false before
    // anything is read from it.
    return detail && detail->editable && detail->index && !detail->name.startsWith(QLatin1String("(deleted)"));
}

QString MultisampleDelete::text(const Json* node) {
    return node && node->is_string() ? QString::fromStdString(node->get<std::string>()) : QString();
}

std::optional<int> MultisampleDelete::number(const Json* node) {
    if (!node) return std::nullopt;
    // Unsigned values are tested first because the JSON library counts them as integers too. Read
    // as a signed 64-bit value, 18446744073709551615 would turn into -1 and pass the range check
    // below; here it gives no number.
    if (node->is_number_unsigned()) {
        const auto value = node->get<std::uint64_t>();
        if (value <= std::uint64_t(std::numeric_limits<int>::max())) return int(value);
        return std::nullopt;
    }
    if (node->is_number_integer()) {
        const auto value = node->get<std::int64_t>();
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) return int(value);
    }
    // Fractions and strings end here as well: neither 3.0 nor "3" is taken as the number 3.
    return std::nullopt;
}

std::vector<int> MultisampleDelete::numbers(const Json* node) {
    std::vector<int> out;
    if (!node || !node->is_array()) return out;
    // Unreadable elements are skipped rather than failing the list, so [3, "4", 5] gives 3 and 5,
    // and positions in the result need not match those in the reply.
    for (const auto& element : *node)
        if (const auto n = number(&element)) out.push_back(*n);
    return out;
}

std::vector<MultisampleUser> MultisampleDelete::users(const Json* node) {
    std::vector<MultisampleUser> out;
    if (!node || !node->is_array()) return out;
    for (const auto& element : *node) {
        // Only entries that are not objects are dropped. An object lacking "name" or "where" stays
        // with that text empty, and join later shows the half that is there.
        if (!element.is_object()) continue;
        out.push_back({text(SampleEditorJson::at(&element, "name")), text(SampleEditorJson::at(&element, "where"))});
    }
    return out;
}

QString MultisampleDelete::where(const Json* program) {
    if (!program) return {};
    QString place = text(SampleEditorJson::at(program, "bankName"));
    if (place.isEmpty()) place = text(SampleEditorJson::at(program, "bankLabel"));
    const auto slot = number(SampleEditorJson::at(program, "slot"));
    // Without a slot the bank stands alone. Without a bank the result is "" even when a slot is
    // given, and question then leaves out its sentence about the Program.
    if (!slot || place.isEmpty()) return place;
    // Three digits at least, the sign before them.
    const QString digits = QStringLiteral("%1").arg(qAbs(qint64(*slot)), 3, 10, QLatin1Char('0'));
    // Slot 7 in a bank "User" gives "User 007", and -5 gives "User -005". The digits are padded
    // without their sign, which would otherwise use up one of the three places; widening to 64
    // bits first lets even the lowest int lose its sign without overflow.
    return place + QLatin1Char(' ') + (*slot < 0 ? QStringLiteral("-") : QString()) + digits;
}

MultisampleDeletePlan MultisampleDelete::parsePlan(const Json* result) {
    MultisampleDeletePlan plan;
    if (!result) return plan;
    // A null pointer gives an empty plan, but a reply that is itself JSON null is not an object
    // and throws. Callers have to be ready for both.
    if (!result->is_object()) throw MultisampleDeleteReplyError("the engine's plan is not an object");
    plan.packageId = text(SampleEditorJson::at(result, "packageId"));
    plan.name = text(SampleEditorJson::at(result, "name"));
    plan.index = number(SampleEditorJson::at(result, "index")).value_or(0);
    plan.indexes = numbers(SampleEditorJson::at(result, "indexes"));
    const Json* program = SampleEditorJson::at(result, "program");
    if (presentAndNotNull(program)) {
        if (!program->is_object()) throw MultisampleDeleteReplyError("the plan's \"program\" is not an object");
        plan.programName = text(SampleEditorJson::at(program, "name"));
        plan.programWhere = where(program);
    }
    plan.programs = users(SampleEditorJson::at(result, "programs"));
    plan.combinations = users(SampleEditorJson::at(result, "combinations"));
    return plan;
}

MultisampleDeleted MultisampleDelete::parseDeleted(const Json* result) {
    MultisampleDeleted deleted;
    if (!result) return deleted;
    if (!result->is_object()) throw MultisampleDeleteReplyError("the engine's answer is not an object");
    const Json* removed = SampleEditorJson::at(result, "removed");
    // An absent or null "removed" leaves the name empty and the index 0, while the numbers and the
    // backup are still read from the outer object.
    if (presentAndNotNull(removed)) {
        if (!removed->is_object()) throw MultisampleDeleteReplyError("the answer's \"removed\" is not an object");
        deleted.name = text(SampleEditorJson::at(removed, "name"));
        deleted.index = number(SampleEditorJson::at(removed, "index")).value_or(0);
    }
    deleted.indexes = numbers(SampleEditorJson::at(result, "indexes"));
    deleted.backup = text(SampleEditorJson::at(result, "backup"));
    return deleted;
}

QString MultisampleDelete::ms(int number) { return QStringLiteral("MS ") + QString::number(number); }

QString MultisampleDelete::count(int n, const QString& noun) {
    return QString::number(n) + QLatin1Char(' ') + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

QString MultisampleDelete::join(const QString& place, const QString& name) {
    if (name.isEmpty()) return place;
    if (place.isEmpty()) return name;
    return place + QLatin1Char(' ') + name;
}

QString MultisampleDelete::question(const MultisampleDeletePlan& plan) {
    // Falls back to the single index when the reply listed none, so there is at least one number
    // and front() below is valid. The braces make a vector holding that index; parentheses would
    // make one of that many zeros.
    const std::vector<int> numbers = plan.indexes.empty() ? std::vector<int>{plan.index} : plan.indexes;
    QStringList sentences;
    sentences << QStringLiteral("Delete '") + plan.name + QStringLiteral("'?");
    if (numbers.size() == 1)
        sentences << QStringLiteral("Its number (") + ms(numbers.front()) +
                         QStringLiteral(") stays as a silent placeholder, so every other Multisample keeps its number.");
    else
        sentences << QStringLiteral("Its numbers (") + numberList(numbers) +
                         QStringLiteral(") stay as silent placeholders, so every other Multisample keeps its number.");
    // The place decides, not the name: a Program name without a place adds no sentence.
    if (!plan.programWhere.isEmpty())
        sentences << QStringLiteral("Its Program ") + join(plan.programWhere, plan.programName) +
                         QStringLiteral(" becomes an Init Program.");
    // The count comes from the list itself, so it matches the users named after it: two entries
    // give "2 Programs use it", one gives "1 Program uses it". Each whole concatenation is one
    // item of the list, and the final join puts a single space between sentences.
    if (!plan.programs.empty()) {
        const int n = int(plan.programs.size());
        sentences << count(n, QStringLiteral("Program")) + QLatin1Char(' ') +
                         (n == 1 ? QStringLiteral("uses") : QStringLiteral("use")) +
                         QStringLiteral(" it and will be silent on that layer: ") + usersText(plan.programs) +
                         QLatin1Char('.');
    }
    if (!plan.combinations.empty()) {
        const int n = int(plan.combinations.size());
        sentences << count(n, QStringLiteral("Combination")) + QLatin1Char(' ') +
                         (n == 1 ? QStringLiteral("plays") : QStringLiteral("play")) + QStringLiteral(" it: ") +
                         usersText(plan.combinations) + QLatin1Char('.');
    }
    sentences << QStringLiteral("The files are moved to a backup folder.");
    return sentences.join(QLatin1Char(' '));
}

QString MultisampleDelete::done(const MultisampleDeleted& deleted) {
    // The same fallback as in question, so both texts name numbers by one rule. Index 12 with no
    // list gives "MS 12 is now (deleted)"; 12 and 13 give "MS 12, MS 13 are now (deleted)".
    const std::vector<int> numbers = deleted.indexes.empty() ? std::vector<int>{deleted.index} : deleted.indexes;
    const QString part = numbers.size() == 1 ? ms(numbers.front()) + QStringLiteral(" is now (deleted)")
                                             : numberList(numbers) + QStringLiteral(" are now (deleted)");
    return QStringLiteral("'") + deleted.name + QStringLiteral("' deleted; ") + part + QStringLiteral(". Backup: ") +
           deleted.backup + QStringLiteral(".");
}

SampleSetChanges& SampleSetChanges::instance() {
    // Created at the first call and shared from then on, so pages connected to it hear an
    // announcement from anywhere in the app. As a QObject it belongs to the thread that makes that
    // first call. The signal is not stored: a page that connects later does not hear of earlier
    // changes.
    static SampleSetChanges changes;
    return changes;
}

}  // namespace plexa::engine
