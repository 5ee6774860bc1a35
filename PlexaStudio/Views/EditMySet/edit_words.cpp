// edit_words: the lenient readers the Edit my set words read every engine reply with.
#include "Views/EditMySet/edit_words.hpp"

#include "Views/EditMySet/edit_words_parts.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace plexa::views {

namespace {

using Json = EditWords::Json;

}  // namespace

// ---- lenient readers ------------------------------------------------------------------------

QString EditWords::text(const Json& node, const char* key) {
    // A missing member and one of another type both give an empty string, so callers can't tell
    // them from a text that is really empty.
    const Json& value = editMemberOrNull(node, key);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Unlike the other readers this one reports a missing number as nullopt and not as 0; a JSON null
// is treated as missing too.
std::optional<int> EditWords::intOf(const Json& node, const char* key) {
    const Json& value = editMemberOrNull(node, key);
    return engine::reply::wholeNumber(value.is_null() ? nullptr : &value);
}

qint64 EditWords::longOf(const Json& node, const char* key) {
    const Json& value = editMemberOrNull(node, key);
    // Unsigned values are tested first because the integer test below is true for them as well.
    // One too large for qint64 gives 0 and not a negative number: 9223372036854775808 reads as 0.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > std::uint64_t(std::numeric_limits<qint64>::max()) ? 0 : qint64(number);
    }
    return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

double EditWords::doubleOf(const Json& node, const char* key) {
    const Json& value = editMemberOrNull(node, key);
    // Whole numbers are taken too: 3 reads as 3.0.
    return value.is_number() ? value.get<double>() : 0.0;
}

bool EditWords::boolOf(const Json& node, const char* key) {
    const Json& value = editMemberOrNull(node, key);
    return value.is_boolean() && value.get<bool>();
}

QStringList EditWords::strings(const Json& node) {
    QStringList out;
    if (!node.is_array()) return out;
    // Other elements are skipped, so positions can shift: ["a", 3, "b"] gives two entries.
    for (const Json& element : node)
        if (element.is_string()) out << QString::fromStdString(element.get<std::string>());
    return out;
}

QString EditWords::fileName(const QString& path) {
    // The later of the two separators counts, so mixed paths work; a path that ends in one gives
    // an empty name.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString EditWords::threeDigits(int number) {
    // The sign goes before the padding, so -5 gives -005. Widening first keeps the negation of the
    // smallest int from overflowing. Longer numbers aren't cut: 1234 stays 1234.
    if (number < 0) return QLatin1Char('-') + QString::number(qint64(number) * -1).rightJustified(3, QLatin1Char('0'));
    return QString::number(number).rightJustified(3, QLatin1Char('0'));
}

}  // namespace plexa::views
