#include "files/staging/case_blind_names.hpp"

#include <vector>

#include "utils/text_format.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/staging/check_reads.hpp"

namespace quorvex {

std::optional<std::string> name_ignoring_case_in(const Dir& folder, std::string_view name) {
    // No entry is named with a NUL; the system would look up the name cut short.
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    if (folder.entry(std::string(name))) return std::string(name);
    const std::optional<std::vector<HeldEntry>> entries = unless_unreadable([&] { return folder.list(); });
    if (!entries) return std::nullopt;
    const std::string wanted = casefold(name);
    std::optional<std::string> found;
    for (const HeldEntry& entry : *entries) {
        if (casefold(entry.name) != wanted) continue;
        if (found) return std::nullopt;
        found = entry.name;
    }
    return found;
}

}  // namespace quorvex
