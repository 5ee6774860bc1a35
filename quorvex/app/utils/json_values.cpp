#include "utils/json_values.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "utils/faults.hpp"
#include "utils/secure_random.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

bool json_truthy(const Json& value) noexcept {
    switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    case Json::value_t::binary: return !value.get_binary().empty();
    case Json::value_t::discarded: return false;
    }
    return false;
}

std::string json_str(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return shortest_float_text(value.get<double>());
    default: return dump_json(value);
    }
}

std::string json_text_at(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    return json_str(*it);
}

std::int64_t to_whole_number(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (!std::isfinite(number)) throw ValueError("cannot convert float " + shortest_float_text(number) + " to integer");
        return static_cast<std::int64_t>(std::trunc(number));
    }
    if (value.is_string()) {
        std::string text = strip_unicode(value.get<std::string>());
        std::string digits = text;
        std::erase(digits, '_');
        std::size_t start = (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) ? 1 : 0;
        bool ok = digits.size() > start && digits.size() - start <= 18 && text.find("__") == std::string::npos &&
                  text.back() != '_' && text[start] != '_';
        for (std::size_t i = start; ok && i < digits.size(); ++i) ok = digits[i] >= '0' && digits[i] <= '9';
        if (ok) return std::stoll(digits);
        throw ValueError("invalid literal for int() with base 10: " + quoted_text(value.get<std::string>()));
    }
    throw TypeError("int() argument must be a string, a bytes-like object or a real number");
}

std::optional<std::int64_t> exact_whole_number(const Json& value) {
    if (value.is_boolean() || value.is_null() || value.is_structured()) return std::nullopt;
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e18) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    try {
        return to_whole_number(value);
    } catch (const EngineError&) {
        return std::nullopt;
    }
}

bool same_json(const Json& a, const Json& b) noexcept {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Json::value_t::number_float:
        return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    case Json::value_t::array: {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_json(a[i], b[i])) return false;
        return true;
    }
    case Json::value_t::object: {
        if (a.size() != b.size()) return false;
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right)
            if (left.key() != right.key() || !same_json(left.value(), right.value())) return false;
        return true;
    }
    default: return a == b;
    }
}

void wipe_json_texts(Json& value) noexcept {
    if (value.is_string()) wipe_text(value.get_ref<std::string&>());
    else if (value.is_structured())
        for (Json& member : value) wipe_json_texts(member);
}

}  // namespace quorvex
