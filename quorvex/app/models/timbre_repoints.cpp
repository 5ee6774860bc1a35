/*
 * Turns the stored timbre rows of a project into the tags that tie companion patches to the
 * replacements wanting them, and prunes patches that lost their last tag. Control runs from
 * settle_companions through companions_wanted, which walks the entries by way of timbres_of and
 * builds a tag per replacement row. Reading is strict on that path, where a malformed entry raises
 * an error worded for the user, but lenient in registered_parts, which skips what it cannot read.
 */
#include "models/timbre_repoints.hpp"

#include <utility>

#include "models/project_schema.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

const char kSeparator = '#';

// A whole number written in decimal, blanks around it and one leading sign allowed.
std::int64_t parse_whole_number(std::string_view text) {
    std::string stripped = strip_unicode(text);
    std::string_view digits = stripped;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Eighteen digits at most keep the sum below within 64 bits, so the loop needs no overflow
    // check; a longer number is refused like any other bad text.
    if (digits.empty() || digits.size() > 18) throw ValueError("invalid literal for int() with base 10: " + quoted_text(text));
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') throw ValueError("invalid literal for int() with base 10: " + quoted_text(text));
        // For "-12" the value goes 0, 1, 12, and the sign is applied at the return.
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// The timbre rows of the entry kept under `combination_key`; none for an entry left empty.
const Json& timbres_of(const Project& project, std::string_view combination_key, const Json& entry) {
    // Static because the function returns a reference, which must outlive the call while the
    // caller iterates over it.
    static const Json kEmpty = Json::object();
    if (!entry.is_object()) {
        // An empty value of another type counts as no rows; only one with content is an error.
        if (!json_truthy(entry)) return kEmpty;
        throw TypeError(unreadable_repoint_words(project, combination_key, entry));
    }
    auto found = entry.find("timbres");
    if (found == entry.end() || !json_truthy(*found)) return kEmpty;
    if (!found->is_object()) throw TypeError(unreadable_repoint_words(project, combination_key, entry));
    return *found;
}

}  // namespace

bool is_replacement(const Json& row) {
    if (!row.is_object()) return false;
    auto mode = row.find("mode");
    return mode != row.end() && mode->is_string() && mode->get_ref<const std::string&>() == MODE_REPLACE;
}

std::map<int, Json> registered_parts(const Json& entry) {
    std::map<int, Json> parts;
    if (!entry.is_object()) return parts;
    auto timbres = entry.find("timbres");
    if (timbres == entry.end() || !timbres->is_object()) return parts;
    for (const auto& [key, row] : timbres->items()) {
        if (!is_replacement(row)) continue;
        std::int64_t number = 0;
        try {
            number = parse_whole_number(key);
        } catch (const ValueError&) {
            continue;
        }
        // Keys count from 1 and the result from 0, so "1" lands at index 0. Two spellings of one
        // number, such as "1" and "01", share an index and the later one visited wins.
        parts[static_cast<int>(number - 1)] = row;
    }
    return parts;
}

std::string companion_tag(std::string_view combination_key, std::int64_t timbre) {
    return std::string(combination_key) + kSeparator + std::to_string(timbre);
}

std::string companion_tag(std::string_view combination_key, std::string_view timbre) {
    // Going through the number gives each timbre one spelling: "+03" and "3" both end in "#3", so
    // tags can be compared as text.
    return companion_tag(combination_key, parse_whole_number(timbre));
}

std::string repointed_combination(const Project& project, std::string_view combination_key, const Json& entry) {
    // Without a '|' the whole key is taken as the set id; a stored donorRecordId string overrides
    // either.
    std::string set_id(combination_key.substr(0, combination_key.find('|')));
    std::string name;
    if (entry.is_object()) {
        auto stored = entry.find("donorRecordId");
        if (stored != entry.end() && stored->is_string()) set_id = stored->get<std::string>();
        stored = entry.find("name");
        if (stored != entry.end() && stored->is_string()) name = strip_unicode(stored->get_ref<const std::string&>());
    }
    std::string set_name;
    for (const DonorRecord& donor : project.donor_records)
        if (donor.id == set_id) set_name = donor.name;
    std::string words = name.empty() ? "a Combination" : "the Combination '" + name + "'";
    if (!set_name.empty()) words += " of the set '" + set_name + "'";
    return words;
}

std::string unreadable_repoint_words(const Project& project, std::string_view combination_key, const Json& entry) {
    return "The Programs this project chose for the timbres of " + repointed_combination(project, combination_key, entry) +
           " cannot be read.";
}

std::map<std::string, std::set<std::string>> companions_wanted(const Project& project) {
    std::map<std::string, std::set<std::string>> wanted;
    if (!project.timbre_repoints.is_object()) return wanted;
    for (const auto& [combination_key, entry] : project.timbre_repoints.items()) {
        for (const auto& [timbre, row] : timbres_of(project, combination_key, entry).items()) {
            if (!is_replacement(row)) continue;
            auto companion = row.find("companion");
            if (companion == row.end() || !json_truthy(*companion)) continue;
            try {
                wanted[json_str(*companion)].insert(companion_tag(combination_key, timbre));
            } catch (const ValueError&) {
                // Replaces the bare number-parsing message with one that names the Combination.
                throw ValueError(unreadable_repoint_words(project, combination_key, entry));
            }
        }
    }
    return wanted;
}

std::vector<std::string> settle_companions(Project& project) {
    // Runs before any patch is moved, so an error for an unreadable entry leaves the project as it
    // was.
    auto wanted = companions_wanted(project);
    std::vector<std::string> dropped;
    std::vector<PatchSelection> kept;
    kept.reserve(project.patches.size());
    for (PatchSelection& patch : project.patches) {
        // A patch without tags is not treated as a companion and stays, even if no row names it.
        if (patch.brought_for.empty()) {
            kept.push_back(std::move(patch));
            continue;
        }
        auto tags = wanted.find(patch.id);
        if (tags == wanted.end() || tags->second.empty()) {
            dropped.push_back(patch.id);
            continue;
        }
        // The old tags are replaced, not merged. The set yields them unique and in text order, so
        // "#10" comes before "#2".
        patch.brought_for.assign(tags->second.begin(), tags->second.end());
        kept.push_back(std::move(patch));
    }
    // Every patch was moved into `kept` or dropped; put the kept ones back either way.
    project.patches = std::move(kept);
    return dropped;
}

}  // namespace quorvex
