// edit_words_parts: a member or null, a number or a fallback, lines joined, a count and its word.
#include "Views/EditMySet/edit_words_parts.hpp"

namespace plexa::views {

namespace {

using Json = EditWords::Json;

}  // namespace

const Json& editMemberOrNull(const Json& node, const char* key) {
    static const Json none;
    if (!node.is_object()) return none;
    const auto found = node.find(key);
    return found == node.end() ? none : *found;
}

int editIntOr(const Json& node, const char* key, int fallback) {
    return EditWords::intOf(node, key).value_or(fallback);
}

QString editJoined(const QStringList& lines, const char* separator) {
    return lines.join(QString::fromUtf8(separator));
}

QString editPlural(int count, const char* word) {
    return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(word) +
           (count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace plexa::views
