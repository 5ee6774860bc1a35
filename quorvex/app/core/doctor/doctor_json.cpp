#include "core/doctor/doctor_json.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

namespace {

// A copy with the members of every object in key order; the writer then keeps that order.
Json doctor_json_sorted(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value) out.push_back(doctor_json_sorted(item));
        return out;
    }
    if (!value.is_object()) return value;
    std::vector<std::pair<std::string_view, const Json*>> members;
    members.reserve(value.size());
    for (const auto& [key, member] : value.items()) members.emplace_back(key, &member);
    // UTF-8 byte order is code-point order.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::object();
    for (const auto& [key, member] : members) out[std::string(key)] = doctor_json_sorted(*member);
    return out;
}

}  // namespace

std::string doctor_json_text(const Json& value) { return dump_json(doctor_json_sorted(value)); }

}  // namespace quorvex
