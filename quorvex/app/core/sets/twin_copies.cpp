/*
 * Moves a set's chosen sounds from one .PCG to another by looking each up, by type and name, in an
 * index of the new file's Programs and Combinations. A sound is rewritten only when exactly one
 * object answers; otherwise it is left as it was and counted as skipped.
 */
#include "core/sets/twin_copies.hpp"

#include <map>
#include <vector>

#include "core/pcg/inventory_cache.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Both pointers lead into the PcgInventory that was indexed and are valid only while it lives.
struct TwinObject {
    const PcgBankMap* bank = nullptr;
    const PcgObjectSlot* slot = nullptr;
};

using NameIndex = std::map<std::pair<std::string, std::string>, std::vector<TwinObject>>;

NameIndex name_index(const PcgInventory& inventory) {
    NameIndex index;
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program" && bank.object_type != "Combination") continue;
        for (const PcgObjectSlot& slot : bank.slots) {
            std::string name = strip_unicode(slot.name);
            // Blank names are left out, since they identify nothing. Objects sharing a name are
            // all kept under one key, so that the caller can see the match is ambiguous.
            if (!name.empty()) index[{bank.object_type, name}].push_back({&bank, &slot});
        }
    }
    return index;
}

// Where the set's file lies, as the folder held for the set tells it.
std::string place_text(const DonorRecord& donor, const std::string& path) {
    return set_file_place(set_ref_for(donor, path), path);
}

void rewrite(PatchSelection& patch, const TwinObject& twin, const std::string& new_pcg) {
    patch.source_pcg_path = new_pcg;
    patch.pcg_file = std::filesystem::path(new_pcg).filename().string();
    patch.bank = twin.bank->label;
    patch.slot = zero_padded(twin.slot->index);
    patch.source_reference_bank = std::to_string(twin.bank->device_bank_id);
    patch.source_reference_slot = std::to_string(twin.slot->index);
    std::vector<std::string> kept;
    // Drops the paths that have a recorded reason and keeps the rest. This must run before the
    // reasons are cleared below, or every path would be kept.
    for (const std::string& path : patch.required_file_paths)
        if (!patch.required_file_reasons.find(path)) kept.push_back(path);
    patch.required_file_paths = std::move(kept);
    patch.required_file_reasons = {};
    patch.required_file_confidences = {};
    patch.file_hashes = {};
    patch.resolution_status = "planned";
}

}  // namespace

std::pair<std::int64_t, std::int64_t> repoint_to_twin(Project& project, const DonorRecord& donor,
                                                      const std::string& old_pcg, const std::string& new_pcg) {
    // Held to the end of the function, because the index points into this inventory.
    std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(new_pcg, set_ref_for(donor, new_pcg));
    NameIndex index = name_index(*inventory);
    std::string old_text = place_text(donor, old_pcg);
    std::int64_t repointed = 0;
    std::int64_t skipped = 0;
    for (PatchSelection& patch : project.patches) {
        if (patch.donor_record_id != donor.id || patch.source_pcg_path.empty()) continue;
        // Sounds of other sets or other files enter neither count.
        if (place_text(donor, patch.source_pcg_path) != old_text) continue;
        // The source reference is preferred to the placement's own type and name. Both are
        // stripped as the index keys are, and the match is then exact, letter case included.
        std::string kind = strip_unicode(!patch.source_reference_type.empty() ? patch.source_reference_type : patch.type);
        std::string name = strip_unicode(!patch.source_reference_name.empty() ? patch.source_reference_name : patch.name);
        auto candidates = index.find({kind, name});
        // A sound taken from a Set List slot is skipped even if its name matches. So is a name
        // with no object or several: two Programs called "Piano" give two candidates, and nothing
        // tells which is meant.
        if (!patch.source_set_list_index.empty() || candidates == index.end() || candidates->second.size() != 1) {
            ++skipped;
            continue;
        }
        rewrite(patch, candidates->second.front(), new_pcg);
        ++repointed;
    }
    return {repointed, skipped};
}

}  // namespace quorvex
