/*
 * Finds a folder's entry by its case-folded name, going through the whole listing to be sure the
 * match is the only one.
 */
#include "utils/dir_staged_reads.hpp"

#include <cerrno>

#include "utils/text_format.hpp"

namespace quorvex {

std::optional<std::string> name_ignoring_case_in(const Dir& folder, std::string_view name) {
    const std::optional<std::vector<HeldEntry>> entries = unless_unreadable([&] { return folder.list(); });
    if (!entries || name.empty()) return std::nullopt;
    const std::string wanted = casefold(name);
    std::optional<std::string> found;
    for (const HeldEntry& entry : *entries) {
        if (casefold(entry.name) != wanted) continue;
        // Kick.wav beside KICK.WAV leaves kick.wav ambiguous, so neither is chosen.
        if (found) return std::nullopt;
        found = entry.name;
    }
    return found;
}

}  // namespace quorvex
