// The sample-size estimates of donor slots and placed sounds: read-only requests whose file sizes
// come from the sizes recorded at import, never from the sample files.
#include <set>
#include <unordered_map>

#include "core/samples/dep_resolution.hpp"
#include "core/samples/sample_transfer.hpp"
#include "core/sets/twin_copies.hpp"
#include "parsers/chunk_reader.hpp"
#include "service/context/host_context.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/context/params.hpp"
#include "service/placement/placement.hpp"
#include "service/placement/placement_texts.hpp"
#include "service/project/project_state.hpp"
#include "service/setstate/set_state.hpp"
#include "utils/faults.hpp"
#include "files/log/json_logging.hpp"
#include "files/names/display_sizes.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

using namespace placement_texts;

namespace {

// Sizes of several sounds together: every file counted once over all of them.
class CombinedSizes {
public:
    // The size map is held by reference and not copied, so it must stay alive until the last add.
    explicit CombinedSizes(const SizeMap& sizes) : sizes_(sizes) {}

    // The row's own figures, and its files into the combined map.
    void add(Json& row, const PatchSelection& sound) {
        // The row keeps its own full figure, and total_ takes that same figure, so a sample shared
        // by two sounds counts in total_ once for each sound. The gap between total_ and the
        // combined map is what reply reports as saved.
        const std::int64_t bytes = patch_sample_bytes(sound, sizes_);
        total_ += bytes;
        row["sampleBytes"] = bytes;
        row["sampleSize"] = display_size(static_cast<double>(bytes));
        row["fileCount"] = sound.required_file_paths.size();
        for (const std::string& path : sound.required_file_paths) {
            std::string key = resolved_key(path);
            // The resolved key, not the path text, decides whether a file was already counted by
            // an earlier sound; the first sound to bring a file enters it.
            if (combined_.contains(key)) continue;
            auto known = sizes_.find(key);
            // A file with no recorded size is entered with 0 bytes: it still counts in
            // combinedFileCount but adds nothing to combinedBytes.
            combined_.emplace(std::move(key), known == sizes_.end() ? 0 : known->second);
        }
        // The caller's row is moved away here, so it must not be read after add returns.
        rows_.push_back(std::move(row));
    }

    // Call this once, after the last add: it moves the collected rows out of the object.
    Json reply() {
        std::int64_t combined = 0;
        for (const auto& [key, size] : combined_) combined += size;
        // Two sounds of 10 and 8 bytes that share a 5-byte file give a total of 18 and a combined
        // 13, so 5 saved. The floor at 0 keeps a negative saving out of the reply.
        const std::int64_t saved = total_ - combined > 0 ? total_ - combined : 0;
        Json out = Json::object();
        out["slots"] = std::move(rows_);
        out["combinedBytes"] = combined;
        out["combinedSize"] = display_size(static_cast<double>(combined));
        out["combinedFileCount"] = combined_.size();
        out["sharedSavedBytes"] = saved;
        out["sharedSavedSize"] = display_size(static_cast<double>(saved));
        return out;
    }

private:
    const SizeMap& sizes_;
    std::unordered_map<std::string, std::int64_t> combined_;
    Json rows_ = Json::array();
    std::int64_t total_ = 0;
};

// The whole numbers of a list parameter; empty for null or an empty list.
std::vector<std::int64_t> whole_numbers(const Json& params, std::string_view key) {
    // Callers give the empty result different meanings: on_donor_slots_size refuses it, while
    // on_plexa_slots_size takes it as no filter at all.
    const Json& value = optional_param(params, key);
    std::vector<std::int64_t> numbers;
    if (value.is_null()) return numbers;
    if (!value.is_array()) throw ValueError("params." + std::string(key) + ": expected a list of whole numbers");
    for (const Json& item : value)
        numbers.push_back(whole_number_value(item, std::string(key) + " must list whole numbers"));
    return numbers;
}

}  // namespace

// Builds a temporary placement for a slot that is not placed and runs the file resolution on it,
// so the estimate follows the same path a placement would. The probe is returned by value and
// never added to the project's placements. A slot that does not exist or has nothing assigned
// throws.
Placement::ProbedSlot Placement::probe_slot_files(DonorRecord& donor, std::int64_t set_list_index, std::int64_t slot_index) {
    std::shared_ptr<const PcgInventory> lists = state_.sets().inventory(LoadedSets::setlist_pcg(donor), set_file_of(donor, LoadedSets::setlist_pcg(donor)).set);
    const PcgSetListMap* set_list = lists->set_list_bank(set_list_index);
    // The set list and both bounds are tested before the cast to an unsigned index, so a negative
    // index cannot wrap round to a huge one.
    if (!set_list || slot_index < 0 || slot_index >= static_cast<std::int64_t>(set_list->slots.size()))
        throw ValueError("Source slot not found.");
    const PcgSetListSlot& slot = set_list->slots[static_cast<std::size_t>(slot_index)];
    if (!sbk1_slot_is_assigned(slot)) throw ValueError("Source slot is empty.");

    ProbedSlot probed;
    probed.name = slot.name;
    probed.type = reference_type_word(slot.ref_type);
    PatchSelection& probe = probed.probe;
    probe.id = "probe";
    probe.type = "Set List Slot";
    probe.donor_record_id = donor.id;
    probe.bank = set_list->name;
    probe.slot = zero_padded(slot_index);
    probe.name = slot.name;
    // The sound's source as a placement of this slot would carry it, so the resolution finds it.
    snapshot_patch_source(probe, donor, fs::path(LoadedSets::primary_pcg(donor)).filename().string(),
                          zero_padded(set_list_index), zero_padded(slot_index), slot.inferred_type,
                          std::to_string(slot.ref_bank_index), std::to_string(slot.ref_patch_number),
                          slot.inferred_name.empty() ? slot.name : slot.inferred_name);
    // A failed resolution is logged and leaves the slot with no files instead of failing the
    // request, so in a request for many slots the other rows still get their figures.
    try {
        // The resolution may name one path several times; the set drops the repeats while the list
        // keeps the order in which the files were found.
        std::set<std::string> seen;
        for (const ResolvedFile& file : resolve_patch_files(state_.project(), donor, probe))
            if (seen.insert(file.path).second) probe.required_file_paths.push_back(file.path);
    } catch (const std::exception& fault) {
        probe.required_file_paths.clear();
        log_event(host_.log(), "donor_slot_size_warn", Json::object({{"error", std::string(fault.what())}}));
    }
    return probed;
}

Json Placement::on_donor_slots_size(const Json& params) {
    host_.sessions().require_session();
    DonorRecord& donor = state_.sets().get_donor(required_text(params, "packageId"));
    const std::int64_t set_list_index = required_whole_number(params, "setListIndex");
    const std::vector<std::int64_t> indexes = whole_numbers(params, "slotIndexes");
    if (indexes.empty()) throw ValueError("No slots given.");
    CombinedSizes sizes(set_state_.path_size_map());
    // Each index makes its own row, so an index given twice appears twice and its files count as
    // shared the second time. One missing or empty slot throws and ends the whole request.
    for (std::int64_t index : indexes) {
        ProbedSlot probed = probe_slot_files(donor, set_list_index, index);
        Json row = Json::object();
        row["slotIndex"] = index;
        row["name"] = probed.name;
        row["type"] = probed.type;
        sizes.add(row, probed.probe);
    }
    return sizes.reply();
}

// Unlike the donor requests this reads placements that already exist, with the file lists they
// carry, and resolves nothing anew.
Json Placement::on_plexa_slots_size(const Json& params) {
    host_.sessions().require_session();
    const std::string index = zero_padded(set_list_param(params, "targetSetList"));
    const std::vector<std::int64_t> listed = whole_numbers(params, "targetSlots");
    const std::set<std::int64_t> wanted(listed.begin(), listed.end());
    CombinedSizes sizes(set_state_.path_size_map());
    for (const PatchSelection& patch : state_.project().patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        if (set_list_key(patch.target_set_list_index) != index) continue;
        std::optional<std::int64_t> slot = digits_number(strip_unicode(patch.target_slot));
        // With a slot filter only Set List placements with a slot written in digits can match.
        // Without one, every selected placement under this set list with a target slot counts,
        // those in a bank included.
        if (!wanted.empty()) {
            const bool in_list = patch.target_bank.empty() || patch.target_bank == "SETLIST";
            if (!in_list || !slot || !wanted.contains(*slot)) continue;
        }
        Json row = Json::object();
        // A target slot that is not plain digits is reported as null, and its sizes still count.
        row["targetSlot"] = slot ? Json(*slot) : Json();
        row["name"] = !patch.custom_name.empty()         ? patch.custom_name
                      : !patch.slot_display_text.empty() ? patch.slot_display_text
                                                         : patch.name;
        sizes.add(row, patch);
    }
    return sizes.reply();
}

// The same probe as the many-slot request, for one slot. CombinedSizes is not needed because there
// is nothing to share with, and the reply adds the transfer class.
Json Placement::on_donor_slot_size(const Json& params) {
    host_.sessions().require_session();
    DonorRecord& donor = state_.sets().get_donor(required_text(params, "packageId"));
    const std::int64_t set_list_index = required_whole_number(params, "setListIndex");
    const std::int64_t slot_index = required_whole_number(params, "slotIndex");
    ProbedSlot probed = probe_slot_files(donor, set_list_index, slot_index);
    const std::int64_t bytes = patch_sample_bytes(probed.probe, set_state_.path_size_map());
    TransferCache cache;
    Json reply = Json::object();
    reply["name"] = probed.name;
    reply["type"] = probed.type;
    reply["sampleBytes"] = bytes;
    reply["sampleSize"] = display_size(static_cast<double>(bytes));
    reply["fileCount"] = probed.probe.required_file_paths.size();
    reply["transfer"] = std::string(placement_transfer_class(state_.project(), probed.probe, cache));
    return reply;
}

}  // namespace quorvex
