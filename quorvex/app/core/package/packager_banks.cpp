// The base the package starts from (the plan's, or its twin that keeps the set objects), the whole
// donor banks carried over its filler banks, and the pruning of the banks the new set does not use.
#include <filesystem>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/package/packager_build.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/platform/model_profile.hpp"
#include "core/tidy/factory_banks.hpp"
#include "core/timbres/mute_layers.hpp"
#include "core/sets/own_set.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/json_text.hpp"

namespace quorvex::packager_detail {

namespace {

// The twin must have the very banks the plan allocated into.
bool same_banks(const PcgInventory& left, const PcgInventory& right) {
    auto banks = [](const PcgInventory& inventory) {
        std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::size_t>> out;
        for (const PcgBankMap& bank : inventory.bank_maps)
            out.emplace_back(bank.object_type, bank.label, bank.bank_index, bank.object_size, bank.slots.size());
        return out;
    };
    return banks(left) == banks(right);
}

// Whether a Program the plan writes (alone or in a whole bank) names Drum Kits or Wave Sequences;
// each donor read as a file of the set `sets` names for it.
bool writes_set_object_players(const PcgMergePlan& plan, const SetsByFile& sets) {
    std::map<std::string, Bytes> files;
    auto bytes_of = [&](const std::string& path) -> const Bytes& {
        auto found = files.find(path);
        if (found == files.end())
            found = files.emplace(path, read_set_file(set_ref_in(sets, path), path, SetFileKind::Pcg)).first;
        return found->second;
    };
    auto plays_objects = [](const Bytes& data, const PcgBankMap& bank, std::int64_t slot) {
        if (slot < 0 || slot >= static_cast<std::int64_t>(bank.slots.size())) return false;
        const std::int64_t offset = bank.slots[static_cast<std::size_t>(slot)].offset;
        if (offset < 0 || static_cast<std::uint64_t>(offset + bank.object_size) > data.size()) return false;
        return !object_carrying::object_positions(
                    ByteView(data.data() + offset, static_cast<std::size_t>(bank.object_size)))
                    .empty();
    };
    for (const PcgObjectAllocation& allocation : plan.object_allocations) {
        if (allocation.status != "transplanted" || allocation.source.object_type != "Program") continue;
        const auto inventory =
            cached_pcg_inventory(allocation.source.source_pcg_path, set_ref_in(sets, allocation.source.source_pcg_path));
        const PcgBankMap* bank = find_bank(*inventory, "Program", allocation.source.bank_label);
        if (bank && plays_objects(bytes_of(allocation.source.source_pcg_path), *bank, allocation.source.slot_index))
            return true;
    }
    for (const PlannedBankTransplant& transplant : plan.bank_transplants) {
        if (transplant.object_type != "Program") continue;
        const auto inventory = cached_pcg_inventory(transplant.source_pcg_path, set_ref_in(sets, transplant.source_pcg_path));
        const PcgBankMap* bank = find_bank_by_device_id(*inventory, "Program", transplant.source_device_bank_id);
        if (!bank) continue;
        const Bytes& data = bytes_of(transplant.source_pcg_path);
        for (std::int64_t slot = 0; slot < static_cast<std::int64_t>(bank->slots.size()); ++slot)
            if (plays_objects(data, *bank, slot)) return true;
    }
    return false;
}

}  // namespace

bool PackageBuild::may_build_on_a_twin() const {
    const std::optional<EmptiedCopyOrigin> origin = emptied_copy_origin(plan_.base_pcg_path);
    // A stripped base holds no Drum Kits or Wave Sequences for the carrier to fill.
    return origin && origin->strip_set_objects && writes_set_object_players(plan_, plan_.sets);
}

std::string PackageBuild::base_file() {
    const std::string& base = plan_.base_pcg_path;
    if (!may_build_on_a_twin()) return base;
    const std::optional<EmptiedCopyOrigin> origin = emptied_copy_origin(base);
    const SetsByFile& sets = plan_.sets;
    const std::optional<std::string> twin = emptied_copy_of(origin->source, origin->init_sources, false, sets);
    if (!twin) {
        result_.warnings.push_back("The base's twin with its Drum Kits and Wave Sequences could not be made.");
        return base;
    }
    if (!same_banks(*cached_pcg_inventory(base, set_ref_in(sets, base)), *cached_pcg_inventory(*twin, SetRef{}))) {
        result_.warnings.push_back("The base's twin with its Drum Kits and Wave Sequences has other banks; not used.");
        return base;
    }
    result_.warnings.push_back("Built on the base's twin that keeps its Drum Kits and Wave Sequences.");
    return *twin;
}

void PackageBuild::write_report(std::string_view name, const Json& report) {
    if (!request_.full_reports) return;
    files_.write_text(staging_dir_->make_folders("Reports"), name, dump_json_indented(report, 2));
}

void PackageBuild::bank_transplants() {
    if (plan_.bank_transplants.empty()) return;
    transplants_ = bank_transfer::apply_bank_transfers(changed_pcg(), pcg_shown(), pcg_platform_ == MODEL_NAUTILUS,
                                                       plan_.bank_transplants, plan_.sets);
    for (const bank_transfer::BankTransplantResult& done : transplants_->results)
        result_.warnings.push_back(done.detail);
    for (const std::string& warning : transplants_->warnings) tell_user(warning);
    if (!transplants_->applied)
        for (const std::string& error : transplants_->errors) block(error);
    write_report("bank-transplants.json", transplants_->to_json());
}

namespace {

// "A", "A and B", "A, B and C", at most six names and how many more.
std::string names_listed(const std::vector<std::string>& names) {
    constexpr std::size_t SHOWN = 6;
    std::vector<std::string> shown(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), SHOWN)));
    if (names.size() > SHOWN) shown.push_back(std::to_string(names.size() - SHOWN) + " more");
    std::string out;
    for (std::size_t i = 0; i < shown.size(); ++i)
        out += (i == 0 ? "" : i + 1 == shown.size() ? " and " : ", ") + shown[i];
    return out;
}

// The zones of a Program record that play samples of the user's own (a Sampling Mode or User
// Sample Bank multisample), by their field offsets in the record: a zone on the keyboard's ROM,
// named by number or, renumbered for a NAUTILUS, by a factory sample bank's id, is not one.
std::vector<std::size_t> playing_user_zones(ByteView blob) {
    namespace spo = sample_program_output;
    std::vector<std::size_t> zones;
    for (const std::size_t at : spo::zone_offsets(blob.size())) {
        const std::uint8_t kind = blob.data()[at - spo::ZONE_KIND_BEFORE];
        if (kind == ZONE_TYPE_OFF || kind == ZONE_TYPE_WAVE_SEQUENCE) continue;
        const int number = blob.u16_le(at + spo::ZONE_NUMBER_AT) & spo::MAX_INDEX;
        if (set_tidying::zone_plays_user_samples(blob.sub(at, spo::EMPTY_FIELD.size()), number)) zones.push_back(at);
    }
    return zones;
}

}  // namespace

void PackageBuild::carried_bank_samples() {
    namespace spo = sample_program_output;
    if (plan_.bank_transplants.empty()) return;
    // The slots the plan brings a sound into: their samples travel as every placed sound's do.
    std::set<std::pair<std::int64_t, std::int64_t>> brought;
    for (const PcgObjectAllocation& allocation : plan_.object_allocations)
        if (allocation.source.object_type == "Program" && allocation.target_slot_index >= 0)
            brought.emplace(allocation.target_bank_index, allocation.target_slot_index);
    const std::shared_ptr<const PcgInventory> parsed = pcg_inventory();
    struct Silenced {
        const PlannedBankTransplant* transplant;
        std::vector<std::string> names;
    };
    std::vector<Silenced> told;
    std::vector<std::size_t> zones;  // offsets in the .PCG of the zones switched off
    for (const PlannedBankTransplant& transplant : plan_.bank_transplants) {
        if (transplant.object_type != "Program") continue;
        const PcgBankMap* bank = find_bank_by_device_id(*parsed, "Program", transplant.target_device_bank_id);
        if (!bank || !spo::zone_table_entry(static_cast<std::size_t>(bank->object_size))) continue;
        Silenced sounds{&transplant, {}};
        for (const PcgObjectSlot& slot : bank->slots) {
            if (brought.contains({bank->bank_index, slot.index})) continue;
            const auto at = static_cast<std::size_t>(slot.offset);
            const auto size = static_cast<std::size_t>(bank->object_size);
            if (slot.offset < 0 || at + size > pcg_.size()) continue;
            const std::vector<std::size_t> found = playing_user_zones(ByteView(pcg_.data() + at, size));
            for (const std::size_t zone : found) zones.push_back(at + zone);
            if (!found.empty()) sounds.names.push_back(slot.name.empty() ? "a sound without a name" : slot.name);
        }
        if (!sounds.names.empty()) told.push_back(std::move(sounds));
    }
    if (zones.empty()) return;
    // A zone on samples the package does not bring plays nothing on the keyboard, or another
    // sound's samples under the same number: it is switched off, and the sound named.
    Bytes& bytes = changed_pcg();
    for (const std::size_t at : zones) {
        bytes[at - spo::ZONE_KIND_BEFORE] = ZONE_TYPE_OFF;
        std::copy(spo::EMPTY_FIELD.begin(), spo::EMPTY_FIELD.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        bytes[at + spo::ZONE_PAD_AT] = 0;
        bytes[at + spo::ZONE_NUMBER_AT] = 0;
        bytes[at + spo::ZONE_NUMBER_AT + 1] = 0;
    }
    fix_bank_checksums(bytes);
    for (const Silenced& sounds : told) {
        const PlannedBankTransplant& transplant = *sounds.transplant;
        const std::string set = fs::path(transplant.source_pcg_path).stem().string();
        const SetRef source = set_ref_in(plan_.sets, transplant.source_pcg_path);
        const bool one = sounds.names.size() == 1;
        tell_user(names_listed(sounds.names) + (one ? ", a sound" : ", sounds") + " of the whole bank " +
                  korg_bank_name("Program", transplant.source_device_bank_id,
                                 detect_model_profile(transplant.source_pcg_path, source)) +
                  " of " + set + " that your new set takes into Program bank " +
                  korg_bank_name("Program", transplant.target_device_bank_id, pcg_platform_) + ", " +
                  (one ? "plays" : "play") + " samples of " + set +
                  " that the package does not bring, so in your new set " + (one ? "it plays" : "they play") +
                  " nothing there. To have " + (one ? "it" : "them") + " play, place " + (one ? "it" : "them") +
                  " into your new set as well: " + (one ? "its" : "their") + " samples then come with " +
                  (one ? "it." : "them."));
    }
}

void PackageBuild::prune_banks() {
    std::optional<Bytes> pruned;
    const auto prune_against = [&](const fs::path& pristine, bool changed_slots_only, const SetRef& set) {
        pruning_ = bank_pruning::prune_unused_banks(pcg_, *pcg_inventory(), pcg_shown(), pcg_platform_, pristine, {},
                                                    changed_slots_only, pruned, set);
    };
    if (!prunes_banks()) return;
    if (is_add_mode(copy_)) {
        const std::string original = add_base_original_pcg(copy_);
        const DonorRecord* own = add_base_donor(copy_);
        prune_against(original, true, own ? set_ref_for(*own, original) : SetRef{});
    } else {
        // "loading it replaces only the banks it uses" holds only once the untouched banks are gone.
        prune_against(base_file_, false, SetRef{});  // the engine's own copy
    }
    if (pruned) replace_pcg(std::move(*pruned));
    if (pruning_->applied)
        result_.warnings.push_back("Banks left out: " + std::to_string(pruning_->dropped.size()) + "; banks shipped: " +
                                   std::to_string(pruning_->kept.size()) + ".");
    else
        result_.warnings.push_back("Every bank ships: " + pruning_->reason + ".");
    write_report("pruning.json", pruning_->to_json());
}

}  // namespace quorvex::packager_detail
