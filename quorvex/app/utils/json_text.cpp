#include "utils/json_text.hpp"

#include <array>
#include <cmath>

#include "utils/faults.hpp"
#include "utils/py_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

const char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

void append_value(std::string& out, const Json& value, bool compact) {
    switch (value.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Json::value_t::number_float: {
        double number = value.get<double>();
        out += std::isfinite(number) ? py_float_repr(number) : "null";
        return;
    }
    case Json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += compact ? "," : ", ";
            first = false;
            append_value(out, element, compact);
        }
        out += ']';
        return;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += compact ? "," : ", ";
            first = false;
            append_json_string(out, key);
            out += compact ? ":" : ": ";
            append_value(out, member, compact);
        }
        out += '}';
        return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded: throw TypeError("Object of type bytes is not JSON serializable");
    }
}

void append_indented(std::string& out, const Json& value, int indent, int depth) {
    bool nested = (value.is_array() || value.is_object()) && !value.empty();
    if (!nested) {
        append_value(out, value, false);
        return;
    }
    std::string inner(static_cast<std::size_t>(indent * (depth + 1)) + 1, ' ');
    inner[0] = '\n';
    out += value.is_array() ? '[' : '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        out += inner;
        if (value.is_object()) {
            append_json_string(out, key);
            out += ": ";
        }
        append_indented(out, member, indent, depth + 1);
    }
    out += '\n';
    out.append(static_cast<std::size_t>(indent * depth), ' ');
    out += value.is_array() ? ']' : '}';
}

// Printable ASCII that needs no escape, by byte value.
constexpr std::array<bool, 256> kPlainAscii = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c <= 0x7E; ++c) table[c] = c != '"' && c != '\\';
    return table;
}();

bool is_plain_ascii(char c) noexcept { return kPlainAscii[static_cast<unsigned char>(c)]; }

}  // namespace

void append_json_compact(std::string& out, const Json& value) { append_value(out, value, true); }

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t pos = 0; pos < text.size();) {
        // Runs of printable ASCII go over in one piece.
        std::size_t run = pos;
        while (run < text.size() && is_plain_ascii(text[run])) ++run;
        if (run > pos) {
            out.append(text.data() + pos, run - pos);
            pos = run;
            continue;
        }
        char32_t cp = utf8_next(text, pos);
        switch (cp) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (cp >= 0x20 && cp <= 0x7E) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            append_u_escape(out, static_cast<unsigned>(cp));
        } else {
            char32_t v = cp - 0x10000;
            append_u_escape(out, static_cast<unsigned>(0xD800 + (v >> 10)));
            append_u_escape(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        }
    }
    out += '"';
}

std::string dump_json(const Json& value) {
    std::string out;
    append_value(out, value, false);
    return out;
}

std::string dump_json_indented(const Json& value, int indent) {
    std::string out;
    append_indented(out, value, indent, 0);
    return out;
}

std::string dump_json_compact(const Json& value) {
    std::string out;
    append_value(out, value, true);
    return out;
}

Json parse_json(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        // Syntax faults and numbers out of range alike. The library's text carries an internal
        // prefix; keep only the description.
        std::string what = error.what();
        auto cut = what.find("] ");
        if (cut != std::string::npos) what = what.substr(cut + 2);
        throw JSONDecodeError(what);
    }
}

}  // namespace quorvex
