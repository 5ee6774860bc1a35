/*
 * Reads the JSON parameters of a request into C++ values, throwing KeyError or ValueError where
 * one cannot be used. The typed readers look a key up through required_param or optional_param,
 * then add their own type check and wording. Those that return a reference point into the caller's
 * `params` or at a static value, so `params` must outlive the result. expand_user and safe_int
 * work on a single value, and safe_int answers unusable text with its fallback instead of
 * throwing.
 */
#include "service/context/params.hpp"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "utils/faults.hpp"
#include "files/names/name_rules.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

const std::string& empty_text() {
    // Static, so that the reference text_param hands out stays valid after the call.
    static const std::string empty;
    return empty;
}

// HOME wins over the account database. An empty path means neither gave a folder, and expand_user
// then returns its text unchanged.
fs::path home_folder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

}  // namespace

const Json& required_param(const Json& params, std::string_view key) {
    if (params.is_object()) {
        auto it = params.find(std::string(key));
        // A key that is present with null is returned as null: absence alone is the fault here.
        if (it != params.end()) return *it;
    }
    throw KeyError::missing(key);
}

const Json& optional_param(const Json& params, std::string_view key) noexcept {
    static const Json null_value;
    if (!params.is_object()) return null_value;
    auto it = params.find(std::string(key));
    return it == params.end() ? null_value : *it;
}

std::string expected_text_words(std::string_view key) { return "params." + std::string(key) + ": expected a text"; }

const std::string& required_text(const Json& params, std::string_view key) {
    const Json& value = required_param(params, key);
    if (!value.is_string()) throw ValueError(expected_text_words(key));
    return value.get_ref<const std::string&>();
}

const std::string& text_param(const Json& params, std::string_view key, std::string_view wrong_type) {
    const Json& value = optional_param(params, key);
    if (value.is_string()) return value.get_ref<const std::string&>();
    // Texts, even empty ones, have returned above, so this covers null, false, 0 and empty
    // containers; a 5 goes on to the error.
    if (!json_truthy(value)) return empty_text();
    throw ValueError(wrong_type.empty() ? expected_text_words(key) : std::string(wrong_type));
}

const std::string& path_param(const Json& params, std::string_view key, std::string_view wrong_type) {
    const std::string& text = text_param(params, key, wrong_type);
    refuse_nul_in_path(text);
    return text;
}

std::int64_t whole_number_param(const Json& params, std::string_view key, std::int64_t fallback) {
    // Absence is tested apart from the value because optional_param gives null in both cases: an
    // explicit null does not take the fallback but is refused below.
    if (!params.is_object() || !params.contains(std::string(key))) return fallback;
    const Json& value = optional_param(params, key);
    if (value.is_string()) return whole_number_value(value, std::string(key) + " must be a whole number");
    if (!value.is_number() && !value.is_boolean())
        throw ValueError("params." + std::string(key) + ": expected a whole number");
    return to_whole_number(value);
}

std::int64_t whole_number_value(const Json& value, std::string_view rule) {
    if (value.is_number() || value.is_boolean() || value.is_string()) {
        try {
            return to_whole_number(value);
        } catch (const EngineError&) {
            // A parser's own words ("invalid literal...") tell the user nothing; the rule does.
        }
    }
    // Both a value of another type and one whose conversion failed arrive here, so the two get the
    // same sentence.
    const std::string shown = value.is_string() ? quoted_clipped(value.get_ref<const std::string&>())
                                                : clip_text(dump_json(value));
    throw ValueError(std::string(rule) + ", not " + shown + ".");
}

std::string set_list_param(const Json& params, std::string_view key, std::string_view fallback) {
    const Json& value = optional_param(params, key);
    // An empty text is not null: it is returned as "" and does not take the fallback.
    if (value.is_null()) return std::string(fallback);
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return json_str(value);
    throw ValueError(expected_text_words(key));
}

bool flag_param(const Json& params, std::string_view key) noexcept { return json_truthy(optional_param(params, key)); }

std::string set_text(const Json& params, std::string_view key) {
    const Json& value = optional_param(params, key);
    return json_truthy(value) ? json_str(value) : std::string();
}

fs::path expand_user(std::string_view text) {
    if (!text.starts_with("~")) return fs::path(std::string(text));
    // For "~ann/x/y" the slash is at 4, so the user is the 3 characters "ann" and the rest is
    // "x/y".
    std::size_t slash = text.find('/');
    std::string user(text.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
    fs::path home;
    if (user.empty()) {
        home = home_folder();
    } else if (const passwd* entry = ::getpwnam(user.c_str()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    }
    // An unknown user or a missing home leaves the "~" in place as an ordinary character.
    if (home.empty()) return fs::path(std::string(text));
    if (slash == std::string_view::npos) return home;
    std::string rest(text.substr(slash + 1));
    return rest.empty() ? home : home / rest;
}

std::int64_t safe_int(const Json& value, std::int64_t fallback) {
    std::string text;
    if (value.is_string()) text = value.get<std::string>();
    else if (value.is_number_integer()) return value.get<std::int64_t>();
    else return fallback;  // null, booleans and fractions have no whole-number spelling
    text = strip_unicode(text);
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // Nothing is left after a blank text or a lone sign, which must not read as 0.
    if (at == text.size()) return fallback;
    std::int64_t result = 0;
    bool digit_before = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '_') {
            // An underscore needs a digit on both sides: "1_000" gives 1000, while "_1", "1_" and
            // "1__0" give the fallback.
            if (!digit_before || at + 1 == text.size() || !std::isdigit(static_cast<unsigned char>(text[at + 1])))
                return fallback;
            digit_before = false;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) return fallback;
        // Tested before multiplying, since signed overflow is undefined. After 922337203685477580
        // a 7 still fits and an 8 does not. The sign is applied last, so the text of INT64_MIN
        // gives the fallback too.
        if (result > (INT64_MAX - (c - '0')) / 10) return fallback;
        result = result * 10 + (c - '0');
        digit_before = true;
    }
    return negative ? -result : result;
}

}  // namespace quorvex
