// edit_words_compare: the comparison of the set with the changes kept for it, by section.
#include "Views/EditMySet/edit_words.hpp"

#include "Views/EditMySet/edit_words_parts.hpp"

#include <tuple>
#include <utility>
#include <vector>

namespace plexa::views {

namespace {

using Json = EditWords::Json;

QString placeOf(const Json& itemNode, const EditWords::BankNamer& bankName) {
    const auto item = EditWords::Item::from(itemNode);
    // An unreadable item gives an empty place, not a dropped row, so its before and after texts
    // are still shown.
    if (!item) return {};
    if (item->isListed()) return EditWords::kindWord(item->kind) + QLatin1Char(' ') + EditWords::threeDigits(item->number);
    // The bank namer is called without a test, unlike the list namer in userLine(), so callers
    // must pass one that holds a function.
    return EditWords::kindWord(item->kind) + QLatin1Char(' ') + bankName(item->kind, item->bank) + QLatin1Char(' ') +
           EditWords::threeDigits(item->slot);
}

QString objectWhere(const Json& entry, const EditWords::BankNamer& bankName) {
    const QString change = EditWords::text(entry, "change");
    QString where = placeOf(editMemberOrNull(entry, "item"), bankName);
    // Only these two changes add a remark to the place; any other value of "change" gives the
    // place alone.
    if (change == QLatin1String("renamed")) return where + QStringLiteral(" (renamed)");
    if (change == QLatin1String("references")) return where + QStringLiteral(" (plays the moved sounds)");
    return where;
}

QString sampleWhere(const Json& entry) {
    const QString kind = EditWords::text(entry, "kind");
    const auto number = EditWords::intOf(entry, "number");
    // The number is used only for a Multisample that has one. A Multisample without a number is
    // named like any other kind, by its kind and file name.
    const QString what = kind == QLatin1String("Multisample") && number
                             ? QStringLiteral("Multisample ") + EditWords::threeDigits(*number)
                             : kind + QLatin1Char(' ') + EditWords::fileName(EditWords::text(entry, "file"));
    return what + QStringLiteral(" (") + EditWords::text(entry, "change") + QLatin1Char(')');
}

}  // namespace

std::vector<EditWords::CompareSection> EditWords::compare(const Json& reply, const BankNamer& bankName) {
    const Json& compared = editMemberOrNull(reply, "compared");
    using WhereOf = std::function<QString(const Json&)>;
    // Each entry pairs a heading with the reply's key and the way to word a row's place, and the
    // table's order is the order of the sections. std::function lets the different lambdas share
    // one type. The first holds bankName by reference, which is fine because the table does not
    // outlive this call.
    const std::vector<std::tuple<QString, const char*, WhereOf>> tables{
        {QStringLiteral("Sounds"), "objects", [&](const Json& e) { return objectWhere(e, bankName); }},
        {QStringLiteral("Set List slots"), "setListSlots",
         [](const Json& e) {
             // A missing list or slot number is read as 0.
             return QStringLiteral("Set List ") + threeDigits(editIntOr(e, "list", 0)) + QStringLiteral(" slot ") +
                    threeDigits(editIntOr(e, "slot", 0));
         }},
        {QStringLiteral("Set Lists"), "setLists",
         [](const Json& e) { return QStringLiteral("Set List ") + threeDigits(editIntOr(e, "list", 0)); }},
        {QStringLiteral("Multisamples and samples"), "samples", [](const Json& e) { return sampleWhere(e); }},
    };
    std::vector<CompareSection> out;
    for (const auto& [title, key, whereOf] : tables) {
        const Json& entries = editMemberOrNull(compared, key);
        // A missing or empty table adds no section, so no heading stands over zero rows, and a
        // comparison without differences returns an empty vector.
        if (!entries.is_array() || entries.empty()) continue;
        CompareSection section{title, {}};
        for (const Json& entry : entries)
            section.rows.push_back({whereOf(entry), text(entry, "before"), text(entry, "after")});
        out.push_back(std::move(section));
    }
    return out;
}

QString EditWords::sectionTitle(const QString& title, int count) {
    return title + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

QString EditWords::moreCompared(int count) {
    return QStringLiteral("\u2026 and ") + QString::number(count) +
           QStringLiteral(" more (all of them are in the read-me of a saved copy).");
}

}  // namespace plexa::views
