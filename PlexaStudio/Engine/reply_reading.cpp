/*
 * Looks up one member of a JSON node and turns it into a Qt or integer value, a fallback, or a
 * ReplyFormatError. The readers that take a node and a key go through member(), so a node that is
 * no object, a missing key and a JSON null are one case to them; they differ in how they answer
 * that case and a wrong type. Nothing is kept between calls except one shared empty array.
 */
#include "Engine/reply_reading.hpp"

#include <cstdint>
#include <limits>

namespace plexa::engine::reply {

namespace {

// Never returns, so a caller may use its pointer right after the check that leads here.
[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw ReplyFormatError(std::string("The engine's reply has no ") + expected + " '" + key + "'.");
}

// One array lives for the rest of the program, so optionalArray can return a reference even when
// the node holds no array.
const Json& emptyArray() {
    static const Json empty = Json::array();
    return empty;
}

}  // namespace

const Json* member(const Json& node, const char* key) {
    if (!node.is_object()) return nullptr;
    auto it = node.find(key);
    if (it == node.end() || it->is_null()) return nullptr;
    // Points into the node itself: the pointer, and the references requiredArray and optionalArray
    // make from it, must not outlive the node.
    return &*it;
}

QString text(const Json& node, const char* key) {
    const Json* value = member(node, key);
    if (!value) return {};
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(quorvex::dump_json_compact(*value));
}

QString stringOnly(const Json& node, const char* key) {
    const Json* value = member(node, key);
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

bool isTrue(const Json& node, const char* key) {
    const Json* value = member(node, key);
    return value && value->is_boolean() && value->get<bool>();
}

QString requiredText(const Json& node, const char* key) {
    const Json* value = member(node, key);
    if (!value || !value->is_string()) wrongType(key, "text");
    return QString::fromStdString(value->get<std::string>());
}

qint64 requiredInt(const Json& node, const char* key) {
    const Json* value = member(node, key);
    if (!value || !value->is_number_integer()) wrongType(key, "whole number");
    return value->get<qint64>();
}

const Json& requiredArray(const Json& node, const char* key) {
    const Json* value = member(node, key);
    if (!value || !value->is_array()) wrongType(key, "list");
    return *value;
}

QString optionalText(const Json& node, const char* key, const QString& fallback) {
    const Json* value = member(node, key);
    if (!value) return fallback;
    if (!value->is_string()) wrongType(key, "text");
    return QString::fromStdString(value->get<std::string>());
}

qint64 optionalInt(const Json& node, const char* key, qint64 fallback) {
    const Json* value = member(node, key);
    if (!value) return fallback;
    if (!value->is_number_integer()) wrongType(key, "whole number");
    return value->get<qint64>();
}

bool optionalBool(const Json& node, const char* key, bool fallback) {
    const Json* value = member(node, key);
    if (!value) return fallback;
    if (!value->is_boolean()) wrongType(key, "true or false");
    return value->get<bool>();
}

const Json& optionalArray(const Json& node, const char* key) {
    const Json* value = member(node, key);
    if (!value) return emptyArray();
    if (!value->is_array()) wrongType(key, "list");
    return *value;
}

std::optional<int> wholeNumber(const Json* value) {
    if (!value || !value->is_number_integer()) return std::nullopt;
    // Checked as unsigned first: 18446744073709551615 read as a signed number would come out as -1
    // and pass the range test below.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<int>::max())) return std::nullopt;
        return int(number);
    }
    const auto number = value->get<std::int64_t>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return std::nullopt;
    return int(number);
}

}  // namespace plexa::engine::reply
