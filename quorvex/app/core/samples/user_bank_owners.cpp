/*
 * Puts set names in place of user sample bank ids, in running text or in a list of ids, by looking
 * each id up in a map built afresh from the given sets.
 */
#include "core/samples/user_bank_owners.hpp"

#include <map>
#include <optional>
#include <string_view>

#include "core/samples/kept_set_reads.hpp"
#include "files/names/name_case.hpp"

namespace quorvex {

namespace {

// Bank id in lower case -> the name of the set whose bank it is.
std::map<std::string, std::string> bank_owners(const std::vector<DonorRecord>& sets) {
    std::map<std::string, std::string> owners;
    for (const DonorRecord& set : sets)
        if (const std::optional<std::string> uuid = sample_resolution::donor_userbank_uuid(set))
            owners.emplace(lower_name(*uuid), set.name);
    return owners;
}

}  // namespace

std::string user_sample_banks_named(std::string text, const std::vector<DonorRecord>& sets) {
    static constexpr std::string_view head = "User Sample Bank ";
    // Text without the phrase returns before the sets are asked for their bank ids.
    if (text.find(head) == std::string::npos) return text;
    const std::map<std::string, std::string> owners = bank_owners(sets);
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + head.size())) {
        // 36 is the length of a UUID written with hyphens. Near the end of the text `substr` gives
        // fewer characters, which then match no full id.
        const std::string id = lower_name(text.substr(at + head.size(), 36));
        const auto owner = owners.find(id);
        if (owner == owners.end()) continue;
        text.replace(at + head.size(), 36, "of '" + owner->second + "'");
    }
    return text;
}

std::string bank_ids_as_sets(const std::vector<std::string>& ids, const std::vector<DonorRecord>& sets) {
    const std::map<std::string, std::string> owners = bank_owners(sets);
    std::string out;
    for (const std::string& id : ids) {
        const auto owner = owners.find(lower_name(id));
        // An id without an owner stays as written, in its own case: "x1" and a bank of Strings
        // give "x1, 'Strings'".
        out += (out.empty() ? "" : ", ") + (owner == owners.end() ? id : "'" + owner->second + "'");
    }
    return out;
}

}  // namespace quorvex
