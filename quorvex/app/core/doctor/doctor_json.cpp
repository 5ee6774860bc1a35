#include "core/doctor/doctor_json.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

namespace {

// Writes the value with the members of every object in key order, without copying it.
void doctor_json_write_sorted(std::string& out, const Json& value) {
    if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Json& item : value) {
            if (!first) out += ", ";
            first = false;
            doctor_json_write_sorted(out, item);
        }
        out += ']';
        return;
    }
    if (!value.is_object()) {
        append_json(out, value);
        return;
    }
    std::vector<std::pair<std::string_view, const Json*>> members;
    members.reserve(value.size());
    for (const auto& [key, member] : value.items()) members.emplace_back(key, &member);
    // UTF-8 byte order is code-point order; keys are distinct, so the order is total.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out += '{';
    bool first = true;
    for (const auto& [key, member] : members) {
        if (!first) out += ", ";
        first = false;
        append_json_string(out, key);
        out += ": ";
        doctor_json_write_sorted(out, *member);
    }
    out += '}';
}

}  // namespace

std::string doctor_json_text(const Json& value) {
    std::string out;
    doctor_json_write_sorted(out, value);
    return out;
}

}  // namespace quorvex
