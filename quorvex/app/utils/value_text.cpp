/*
 * Prints JSON values as literals for messages and reads whole numbers out of them. quoted_value
 * chooses by type and calls itself for the items of arrays and objects, while plain_value differs
 * from it only for a string at the top level.
 */
#include "utils/value_text.hpp"

#include <limits>

#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Works on text because group_thousands takes a signed 64-bit number, too small for the upper half
// of the unsigned range.
std::string group_digits(const std::string& digits) {
    std::string out;
    std::size_t count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++count) {
        if (count > 0 && count % 3 == 0) out += ',';
        out += *it;
    }
    return std::string(out.rbegin(), out.rend());
}

}  // namespace

std::string quoted_value(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return bool_word(value.get<bool>());
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return shortest_float_text(value.get<double>());
    case Json::value_t::string: return quoted_text(value.get_ref<const std::string&>());
    case Json::value_t::array: {
        std::string out = "[";
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ", ";
            first = false;
            out += quoted_value(item);
        }
        return out + "]";
    }
    case Json::value_t::object: {
        std::string out = "{";
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += quoted_text(key) + ": " + quoted_value(item);
        }
        return out + "}";
    }
    // Binary and discarded values end here.
    default: return "None";
    }
}

std::string plain_value(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Strings inside a list keep their quotes: ["a"] prints as ['a'].
    return quoted_value(value);
}

std::optional<long long> json_whole_number(const Json& value) {
    // is_number_integer is also true for unsigned values, which need the range test below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto raw = value.get<std::uint64_t>();
        // 2^64 - 1, for example, comes back as 9223372036854775807 instead of wrapping to -1.
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()))
            return std::numeric_limits<long long>::max();
        return static_cast<long long>(raw);
    }
    return std::nullopt;
}

std::string json_whole_text(const Json& value, bool grouped) {
    if (value.is_number_unsigned()) {
        std::string digits = std::to_string(value.get<std::uint64_t>());
        return grouped ? group_digits(digits) : digits;
    }
    // The value must already be known to be a whole number: a float would lose its fraction here.
    auto number = value.get<std::int64_t>();
    return grouped ? group_thousands(number) : std::to_string(number);
}

}  // namespace quorvex
