/*
 * Turns a swept item into JSON for the reports, hashes it for unordered containers, and spots the
 * placeholder multisample by its number and name.
 */
#include "core/doctor/library_sweep.hpp"

namespace quorvex::library_sweep {

Json Item::to_json() const {
    Json out = Json::object();
    out["kind"] = kind;
    out["where"] = where;
    out["name"] = name;
    if (bank >= 0) out["bank"] = bank;
    if (slot >= 0) out["slot"] = slot;
    if (!set_name.empty()) out["set"] = set_name;
    return out;
}

bool korg_placeholder_ms(const MultisampleEntry& info) {
    if (!info.index || *info.index != 0) return false;
    if (info.name.size() < 5) return false;
    std::string head = info.name.substr(0, 5);
    // The length test above guarantees five characters, so "NewMS_003" gives "newms". Folding by
    // arithmetic touches A to Z alone and does not depend on the locale.
    for (char& c : head) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return head == "newms";
}

}  // namespace quorvex::library_sweep

std::size_t std::hash<quorvex::library_sweep::Item>::operator()(const quorvex::library_sweep::Item& item) const noexcept {
    std::size_t seed = std::hash<std::string>{}(item.kind);
    // Folding the running seed back in makes field order count, so equal texts in two fields do
    // not cancel out.
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>{}(item.where));
    mix(std::hash<std::string>{}(item.name));
    mix(std::hash<std::int64_t>{}(item.bank));
    mix(std::hash<std::int64_t>{}(item.slot));
    return seed;
}
