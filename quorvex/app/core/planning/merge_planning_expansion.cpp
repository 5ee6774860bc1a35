// merge_planning: the Programs that requested Combinations' timbres and Programs' Drum Tracks play.

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/platform/model_profile.hpp"
#include "core/samples/sample_catalog.hpp"
#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

std::string name_or_id(const PcgObjectKey& key) { return key.name.empty() ? key.object_id() : key.name; }

// The donor sets one expansion reads: each .PCG's bank maps taken once (through the shared
// cache) and its records one at a time, so large sets cost their maps, not their bytes. A file
// that fails is kept nowhere, so the next request of it tries again. Each is read as the file of
// the set the plan names for it.
class DonorFiles {
public:
    explicit DonorFiles(const SetsByFile& sets) : sets_(sets) {}
    // The inventory of a .PCG that opens as a set file; file and value faults reach the caller.
    const PcgInventory& load(const std::string& path) {
        if (auto found = loaded_.find(path); found != loaded_.end()) return *found->second.inventory;
        SetFileIn file = set_file_in(sets_, path);
        auto inventory = cached_pcg_inventory(file.name, file.set);
        open_set_file(file.set, file.name, set_file_cap(SetFileKind::Pcg));  // a missing or refused file fails here, as a read would
        return *loaded_.emplace(path, Loaded{std::move(file), std::move(inventory)}).first->second.inventory;
    }
    // The slot's record, of the file `load` found at that path; shorter than the slot's size when
    // the file ends first.
    Bytes record(const std::string& path, const PcgObjectSlot& slot) const {
        if (slot.offset < 0 || slot.size <= 0) return {};
        const auto found = loaded_.find(path);
        const SetFileIn file = found != loaded_.end() ? found->second.file : set_file_in(sets_, path);
        return read_set_file_range(file.set, file.name, SetFileKind::Pcg, static_cast<std::uint64_t>(slot.offset),
                                   static_cast<std::size_t>(slot.size));
    }

private:
    struct Loaded {
        SetFileIn file;  // the set and name the path was found as, once for all its records
        std::shared_ptr<const PcgInventory> inventory;
    };
    const SetsByFile& sets_;
    std::map<std::string, Loaded> loaded_;
};

// The slot at that index of the bank; null when the index lies outside it.
const PcgObjectSlot* slot_at(const PcgBankMap* bank, std::int64_t index) {
    if (!bank || index < 0 || index >= static_cast<std::int64_t>(bank->slots.size())) return nullptr;
    return &bank->slots[static_cast<std::size_t>(index)];
}

// The request for the Program at that place of the requesting object's own donor .PCG.
PcgObjectKey program_request(const std::string& source_pcg_path, std::int64_t device_bank_id, const PcgObjectSlot& slot) {
    PcgObjectKey key;
    key.source_pcg_path = source_pcg_path;
    key.object_type = std::string(PROGRAM_TYPE);
    key.bank_label = std::to_string(device_bank_id);
    key.slot_index = slot.index;
    key.name = strip_unicode(slot.name);
    return key;
}

// The request for the Program a repointed timbre plays instead of its own.
PcgObjectKey replacement_request(const Replacement& choice) {
    PcgObjectKey key;
    key.source_pcg_path = choice.source_pcg_path;
    key.object_type = std::string(PROGRAM_TYPE);
    key.bank_label = std::to_string(choice.device_bank_id);
    key.slot_index = choice.slot;
    key.name = choice.name;
    return key;
}

// The timbre's own Program in the Combination's donor; none on a General MIDI bank or when that
// donor lacks it.
const PcgObjectSlot* own_program(const PcgInventory& inventory, const hd1_timbre_decoding::CombiTimbre& timbre) {
    if (!device_bank_id_to_ordinal(PROGRAM_TYPE, timbre.device_bank_id)) return nullptr;
    return slot_at(find_bank_by_device_id(inventory, PROGRAM_TYPE, timbre.device_bank_id), timbre.program_slot);
}

}  // namespace

PcgObjectKey without_variant(const PcgObjectKey& key) {
    PcgObjectKey out;
    out.source_pcg_path = key.source_pcg_path;
    out.object_type = key.object_type;
    out.bank_label = key.bank_label;
    out.slot_index = key.slot_index;
    out.name = key.name;
    return out;
}

std::vector<PcgObjectKey> expand_with_combi_timbre_programs(const std::vector<PcgObjectKey>& requests,
                                                            PcgMergePlan& plan) {
    std::vector<PcgObjectKey> result = requests;
    std::set<std::string> plain_ids;
    for (const PcgObjectKey& request : requests)
        if (request.variant.empty()) plain_ids.insert(request.object_id());
    DonorFiles files(plan.sets);
    for (const PcgObjectKey& request : requests) {
        if (request.object_type != COMBINATION_TYPE) continue;
        // A changed copy plays the Programs its unchanged twin plays: expand that one once.
        if (!request.variant.empty() && plain_ids.contains(without_variant(request).object_id())) continue;
        const PcgInventory* inventory = nullptr;
        const PcgBankMap* bank = nullptr;
        const PcgObjectSlot* slot = nullptr;
        Bytes record;
        try {
            inventory = &files.load(request.source_pcg_path);
            bank = find_bank(*inventory, COMBINATION_TYPE, request.bank_label);
            slot = slot_at(bank, request.slot_index);
            if (slot) record = files.record(request.source_pcg_path, *slot);
        } catch (const std::exception& fault) {
            if (!is_file_or_value_fault(fault)) throw;
            plan.warnings.push_back("Could not read " + request.source_pcg_path +
                                    " for Combination timbre expansion: " + fault.what());
            continue;
        }
        if (!slot) {
            plan.warnings.push_back("Could not locate Combination " + name_or_id(request) + " to expand its timbres.");
            continue;
        }
        if (static_cast<std::int64_t>(record.size()) < slot->size) continue;  // the file ends inside it

        static const std::map<int, Replacement> no_repoints;
        const std::map<int, Replacement>* repoints = &no_repoints;
        if (!plan.timbre_repoints.empty()) {
            auto found = plan.timbre_repoints.find(
                CombinationPlace{norm_path(request.source_pcg_path), bank->device_bank_id, request.slot_index});
            if (found != plan.timbre_repoints.end()) repoints = &found->second;
        }
        for (const hd1_timbre_decoding::CombiTimbre& timbre : hd1_timbre_decoding::decode_combi_timbres(ByteView(record))) {
            auto repoint = repoints->find(timbre.timbre_index);
            if (repoint != repoints->end() && !timbre.sends_midi_out()) {
                RepointFallback fallback;
                fallback.repoint_key =
                    CombinationPlace{norm_path(request.source_pcg_path), bank->device_bank_id, request.slot_index};
                fallback.timbre_index = timbre.timbre_index;
                if (!repoint->second.gm) {
                    fallback.replacement = replacement_request(repoint->second);
                    result.push_back(*fallback.replacement);
                }
                // Asked for only when the chosen Program finds no place.
                if (const PcgObjectSlot* own = own_program(*inventory, timbre))
                    fallback.own_program = program_request(request.source_pcg_path, timbre.device_bank_id, *own);
                plan.repoint_fallbacks.push_back(std::move(fallback));
                continue;
            }
            if (timbre.device_bank_id == 0 && timbre.program_slot == 0 && !timbre.plays) continue;  // idle
            if (!device_bank_id_to_ordinal(PROGRAM_TYPE, timbre.device_bank_id)) continue;  // General MIDI
            const PcgObjectSlot* program = own_program(*inventory, timbre);
            if (!program) {
                plan.warnings.push_back("Combination " + name_or_id(request) + " timbre " +
                                        std::to_string(timbre.timbre_index) + " references Program bank " +
                                        std::to_string(timbre.device_bank_id) + " slot " +
                                        zero_padded(timbre.program_slot) + ", which its set " + std::filesystem::path(request.source_pcg_path).stem().string() + " does not hold.");
                continue;
            }
            result.push_back(program_request(request.source_pcg_path, timbre.device_bank_id, *program));
        }
    }
    return unique_object_requests(result, plan.sets);
}

std::vector<PcgObjectKey> expand_with_drum_track_programs(const std::vector<PcgObjectKey>& requests, PcgMergePlan& plan,
                                                          std::vector<std::string>* played) {
    std::vector<PcgObjectKey> result = requests;
    std::vector<PcgObjectKey> queue;
    for (const PcgObjectKey& request : requests)
        if (request.object_type == PROGRAM_TYPE) queue.push_back(request);
    std::set<std::string> added;  // object ids of the links this call found
    std::set<std::string> asked;  // and the objects of the requests
    for (const PcgObjectKey& request : requests) asked.insert(object_identity(request, plan.sets));
    // (donor path, bank id, slot) of every Drum Track Program met: each is looked up once, which
    // also ends a chain that comes back on itself.
    std::set<std::tuple<std::string, std::int64_t, std::int64_t>> markers;
    DonorFiles files(plan.sets);
    // Breadth first, to the end of every chain.
    while (!queue.empty()) {
        std::vector<PcgObjectKey> next;
        for (const PcgObjectKey& request : queue) {
            const PcgInventory* inventory = nullptr;
            Bytes record;
            const PcgObjectSlot* slot = nullptr;
            try {
                inventory = &files.load(request.source_pcg_path);
                slot = slot_at(find_bank(*inventory, PROGRAM_TYPE, request.bank_label), request.slot_index);
                if (slot) record = files.record(request.source_pcg_path, *slot);
            } catch (const std::exception& fault) {
                if (!is_file_or_value_fault(fault)) throw;
                plan.warnings.push_back("Could not read " + request.source_pcg_path +
                                        " for Drum Track expansion: " + fault.what());
                continue;
            }
            if (!slot) continue;
            if (static_cast<std::int64_t>(record.size()) < slot->size) {
                // A link found here whose record is cut short ends its chain: say so.
                if (added.contains(request.object_id()))
                    plan.warnings.push_back("The Drum Track chain cannot be followed past Program " + name_or_id(request) +
                                            ": its record in its donor PCG is cut short.");
                continue;
            }
            auto reference = hd1_kit_track_decoding::drum_track_reference(ByteView(record));
            if (!reference) continue;
            if (!device_bank_id_to_ordinal(PROGRAM_TYPE, reference->device_bank_id)) continue;  // General MIDI
            if (!markers.emplace(request.source_pcg_path, reference->device_bank_id, reference->program_slot).second)
                continue;
            const PcgObjectSlot* target = slot_at(
                find_bank_by_device_id(*inventory, PROGRAM_TYPE, reference->device_bank_id), reference->program_slot);
            if (!target) {
                // A sound made in My Samples keeps the Drum Track an Init names, in a bank the
                // library never holds: it plays what the keyboard holds there, as every Init does.
                if (is_library_pcg(set_ref_in(plan.sets, request.source_pcg_path), request.source_pcg_path)) continue;
                // Named as the keyboard the set was saved on shows it.
                const std::string model =
                    detect_model_profile(request.source_pcg_path, set_ref_in(plan.sets, request.source_pcg_path));
                plan.warnings.push_back("Program " + name_or_id(request) + " plays a Drum Track Program in " +
                                        place_text("Program", reference->device_bank_id, reference->program_slot, model) +
                                        ", which its set " + std::filesystem::path(request.source_pcg_path).stem().string() + " does not hold.");
                continue;
            }
            PcgObjectKey link = program_request(request.source_pcg_path, reference->device_bank_id, *target);
            if (played && !asked.contains(object_identity(link, plan.sets)) && !added.contains(link.object_id()))
                played->push_back((link.name.empty() ? "Program " + link.bank_label + "/" + zero_padded(link.slot_index) : link.name) +
                                  " (the Drum Track of " + name_or_id(request) + ")");
            added.insert(link.object_id());
            result.push_back(link);
            next.push_back(std::move(link));
        }
        queue = std::move(next);
    }
    return unique_object_requests(result, plan.sets);
}

}  // namespace quorvex
