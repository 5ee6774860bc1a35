#include "files/staging/case_blind_names.hpp"

#include <vector>

#include "utils/text_format.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/staging/check_reads.hpp"

namespace quorvex {

namespace {

// The one entry listed whose name equals `name` ignoring case (casefold); none when there are none
// or several.
std::optional<std::string> only_caseless_match(const std::vector<HeldEntry>& entries, std::string_view name) {
    const std::string wanted = casefold(name);
    std::optional<std::string> found;
    for (const HeldEntry& entry : entries) {
        if (casefold(entry.name) != wanted) continue;
        if (found) return std::nullopt;
        found = entry.name;
    }
    return found;
}

// No entry is named with a NUL; the system would look up the name cut short.
bool nameable(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

}  // namespace

std::optional<std::string> name_ignoring_case_in(const Dir& folder, std::string_view name) {
    if (!nameable(name)) return std::nullopt;
    if (folder.entry(std::string(name))) return std::string(name);
    const std::optional<std::vector<HeldEntry>> entries = unless_unreadable([&] { return folder.list(); });
    if (!entries) return std::nullopt;
    return only_caseless_match(*entries, name);
}

std::optional<std::string> other_entry_met_in(const Dir& folder, std::string_view name) {
    if (!nameable(name) || !folder.entry(std::string(name))) return std::nullopt;
    const std::optional<std::vector<HeldEntry>> entries = unless_unreadable([&] { return folder.list(); });
    if (!entries) return std::nullopt;
    for (const HeldEntry& entry : *entries)
        if (entry.name == name) return std::nullopt;
    return only_caseless_match(*entries, name).value_or(std::string(name));
}

}  // namespace quorvex
