// The provenance of the carried Programs, the Drum Kits and Wave Sequences they play (their DUDERU
// factory samples mapped for a NAUTILUS), and the user drum patterns: what the package carries
// besides the Programs and Combinations themselves.
#include <set>

#include "core/planning/merge_planning.hpp"
#include "core/package/packager_build.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "core/objects/groove_table.hpp"
#include "core/platform/factory_object_table.hpp"
#include "core/platform/model_profile.hpp"
#include "core/platform/ms_remapping.hpp"
#include "core/samples/kit_sample_refs.hpp"
#include "core/samples/sampling_relocation.hpp"
#include "core/sets/own_set.hpp"
#include "parsers/set_files.hpp"
#include "utils/json_text.hpp"

namespace quorvex::packager_detail {

namespace {

// A bank field in factory form ("KORG", eight zeros, "MS", code big-endian): its code.
std::optional<std::int32_t> factory_code(const std::array<std::uint8_t, 16>& field) {
    if (!std::equal(KORG_PAD.begin(), KORG_PAD.end(), field.begin()) || field[12] != 'M' || field[13] != 'S')
        return std::nullopt;
    return static_cast<std::int32_t>(field[14] << 8 | field[15]);
}

// Maps the switched-on factory layers of a DUDERU Drum Kit onto the NAUTILUS drum samples that
// play the same sounds; `unmapped` counts the layers the table has no counterpart for.
std::int64_t map_duderu_kit_layers(std::span<std::uint8_t> kit, std::int64_t& unmapped) {
    std::int64_t changed = 0;
    for (const kit_sample_refs::KitLayer& layer : kit_sample_refs::kit_layers(ByteView(kit.data(), kit.size()))) {
        const std::optional<std::int32_t> code = factory_code(layer.field);
        if (!code || *code == 2 || *code == 3) continue;  // Sampling Mode samples travel with the set
        const std::optional<MsRef> target = DRUM_SAMPLE_MAP().find(*code, layer.number);
        if (!target) {
            ++unmapped;
            continue;
        }
        const BankField field = ms_remapping_detail::target_field(target->bank);
        std::copy(field.begin(), field.end(), kit.begin() + static_cast<std::ptrdiff_t>(layer.at + kit_sample_refs::FIELD_AT));
        kit[layer.at + kit_sample_refs::FIELD_AT + field.size()] = 0;
        kit[layer.at + kit_sample_refs::NUMBER_AT] = static_cast<std::uint8_t>(target->number & 0xFF);
        kit[layer.at + kit_sample_refs::NUMBER_AT + 1] = static_cast<std::uint8_t>((target->number >> 8) & 0xFF);
        ++changed;
    }
    return changed;
}

// What mapping the Wave Sequences of DUDERU Programs for a NAUTILUS did.
struct StepMapping {
    std::int64_t steps = 0;
    std::int64_t unmapped = 0;
    std::vector<std::int64_t> shared;  // Wave Sequences Programs of both keyboards play
};

// Maps the factory-form steps of every Wave Sequence that only the DUDERU Programs of a NAUTILUS
// set play onto the NAUTILUS multisamples that play the same sounds. The DUDERU Programs are those
// of the Program banks `duderu_banks` (device bank ids) this export carried whole from DUDERU
// sets; a DUDERU-size bank the base already held was mapped when it was built.
StepMapping map_duderu_wave_sequences(Bytes& data, const PcgInventory& inventory,
                                      const std::set<std::int64_t>& duderu_banks) {
    std::map<std::int64_t, std::pair<bool, bool>> players;  // number -> (DUDERU, NAUTILUS)
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program" || bank.object_size <= 0) continue;
        const bool duderu = duderu_banks.contains(bank.device_bank_id);
        for (const PcgObjectSlot& slot : bank.slots) {
            if (slot.offset < 0 || !ByteView(data).contains(static_cast<std::size_t>(slot.offset),
                                                            static_cast<std::size_t>(bank.object_size)))
                continue;
            const ByteView record(data.data() + slot.offset, static_cast<std::size_t>(bank.object_size));
            for (std::uint16_t number : waveseq_steps::program_wave_sequence_numbers(record))
                (duderu ? players[number].first : players[number].second) = true;
        }
    }
    StepMapping out;
    const std::vector<waveseq_steps::NumberedRecord> records = waveseq_steps::wave_sequence_offsets(inventory, data);
    for (const auto& [number, played] : players) {
        if (!played.first || number >= static_cast<std::int64_t>(records.size())) continue;
        const waveseq_steps::NumberedRecord& entry = records[static_cast<std::size_t>(number)];
        if (entry.is_placeholder()) continue;
        if (played.second) {
            out.shared.push_back(number);
            continue;
        }
        const std::span<std::uint8_t> record(data.data() + entry.offset, entry.size);
        for (const waveseq_steps::StepReference& step :
             waveseq_steps::step_references(ByteView(data).sub(entry.offset, entry.size))) {
            const std::optional<std::int32_t> code = factory_code(step.field);
            if (!code || *code == 2 || *code == 3) continue;  // Sampling Mode travels with the set
            const std::optional<MsRef> target = WAVE_SEQUENCE_STEP_MAP().find(*code, step.number);
            if (!target) {
                ++out.unmapped;
                continue;
            }
            const BankField field = ms_remapping_detail::target_field(target->bank);
            std::copy(field.begin(), field.end(), record.begin() + static_cast<std::ptrdiff_t>(step.offset));
            record[step.offset + field.size()] = 0;
            const auto index = static_cast<std::uint16_t>(target->number & waveseq_steps::INDEX_MASK);
            record[step.offset + waveseq_steps::INDEX_AT] = static_cast<std::uint8_t>(index & 0xFF);
            record[step.offset + waveseq_steps::INDEX_AT + 1] = static_cast<std::uint8_t>(index >> 8);
            ++out.steps;
        }
    }
    return out;
}

// The plan seen through records that can name a user pattern: DUDERU Program and Combination slots.
PcgMergePlan pattern_view(const PcgMergePlan& plan, const PcgInventory& output) {
    PcgMergePlan view = plan;
    std::erase_if(view.object_allocations, [&](const PcgObjectAllocation& allocation) {
        for (const PcgBankMap& bank : output.bank_maps)
            if (bank.label == allocation.target_bank_label && bank.object_type == allocation.source.object_type)
                return !groove_table::is_duderu_record_size(bank.object_size);
        return true;
    });
    return view;
}

}  // namespace

void PackageBuild::provenance() {
    // Of the set itself the provenance asks only that it can be read: the working copy is in
    // memory, and the base it was copied from stands for it. The samples are read through the
    // staging folder held.
    provenance_ = build_provenance(base_file_, *staging_dir_, slug_, &copy_, &plan_, &copy_plan_,
                                   consolidation_ ? &*consolidation_ : nullptr, nullptr,
                                   add_base_donor(copy_) ? set_ref_for(*add_base_donor(copy_), base_file_)
                                                         : set_ref_in(plan_.sets, base_file_));
    if (sample_plan_.kmp_names.empty()) return;
    shipped_ = shipped_sampling_numbers(sample_plan_.kmp_names, *staging_dir_, slug_).shipped;
    user_bank_kit_layers_ = shipped_kit_layers();
}

void PackageBuild::carry_objects() {
    const bool nautilus_output = pcg_platform_ == MODEL_NAUTILUS;
    std::map<std::string, bool> duderu_donors;
    auto duderu = [&](const std::string& path) {
        auto found = duderu_donors.find(path);
        if (found == duderu_donors.end())
            found = duderu_donors.emplace(path, detect_model_profile(path, set_ref_in(plan_.sets, path)) == MODEL_DUDERU).first;
        return found->second;
    };
    std::int64_t unmapped = 0;
    object_carrying::CarryOptions options;
    options.provenance = provenance_ ? &*provenance_ : nullptr;
    options.shipped = shipped_ ? &*shipped_ : nullptr;
    // On an emptied base the resident Programs are Inits, so every Drum Kit but an Init is free.
    options.init_numbers_only = !emptied_copy_source(plan_.base_pcg_path).has_value();
    options.donor_sets = plan_.sets;
    options.kit_layers = [&](const std::string& donor_path, std::span<std::uint8_t> kit) -> std::int64_t {
        std::int64_t changed = user_bank_kit_layers_ ? user_bank_kit_layers_(donor_path, kit) : 0;
        if (nautilus_output && duderu(donor_path)) changed += map_duderu_kit_layers(kit, unmapped);
        return changed;
    };

    const std::optional<std::set<std::string>> tags = bank_pruning::top_level_tags(ByteView(pcg_));
    if (tags && !tags->contains("DKT1")) {
        // Without a Drum Kit bank the carrier has nowhere to put the kits these Programs play.
        const std::string own = own_set_name();
        const std::string holder = own.empty() ? "the set your new set is built on" : your_set(own);
        object_carrying::DonorSources sources;
        const std::shared_ptr<const PcgInventory> parsed = pcg_inventory();
        const PcgInventory& inventory = *parsed;
        for (const object_carrying::PlacedProgram& placed :
             object_carrying::placed_programs(inventory, plan_, sources, std::nullopt, options.donor_sets)) {
            for (const object_carrying::SetObjectPosition& object : object_carrying::object_positions(placed.record))
                if (object.kind == object_carrying::KIT) {
                    tell_user("'" + placed.slot->name + "' plays Drum Kit " + std::to_string(object.number) +
                              ", which cannot travel: " + holder + " holds no Drum Kits.");
                    break;
                }
        }
    }

    std::optional<Bytes> carried;
    carried_ = object_carrying::carry_set_objects(pcg_, *pcg_inventory(), pcg_shown(), plan_, options, carried);
    if (carried) replace_pcg(std::move(*carried));
    for (const std::string& line : carried_->no_room) tell_user(line);
    if (unmapped > 0)
        tell_user(std::to_string(unmapped) +
                  " Drum Kit layer(s) play DUDERU drum samples the NAUTILUS does not have; they stay as they are.");
    if (nautilus_output) map_wave_sequence_steps();
    result_.warnings.push_back("Set objects: " + std::to_string(carried_->kits_carried) + " Drum Kit(s), " +
                               std::to_string(carried_->wave_sequences_carried) + " Wave Sequence(s) carried, " +
                               std::to_string(carried_->references_repointed) + " reference(s) repointed.");
    write_report("carry.json", carried_->to_json());
}

void PackageBuild::map_wave_sequence_steps() {
    // DUDERU Programs keep their own record size in a NAUTILUS set only inside a whole bank.
    std::set<std::int64_t> duderu_banks;
    for (const PlannedBankTransplant& transplant : plan_.bank_transplants)
        if (transplant.object_type == "Program" &&
            transplant.object_size == static_cast<std::int64_t>(groove_table::DUDERU_SIZES[0]))
            duderu_banks.insert(transplant.target_device_bank_id);
    if (duderu_banks.empty()) return;
    const std::shared_ptr<const PcgInventory> parsed = pcg_inventory();
    const StepMapping mapped = map_duderu_wave_sequences(pcg_, *parsed, duderu_banks);
    for (std::int64_t number : mapped.shared)
        tell_user("Wave Sequence " + std::to_string(number) +
                  " is played by sounds of both keyboards, so its steps were left as they are: the DUDERU sounds "
                  "that play it may not sound as they did.");
    if (mapped.unmapped > 0)
        tell_user(std::to_string(mapped.unmapped) +
                  " Wave Sequence step(s) play DUDERU multisamples the NAUTILUS does not have; they stay as they are.");
    if (mapped.steps == 0) return;
    fix_bank_checksums(changed_pcg());
    result_.warnings.push_back("Wave Sequence steps mapped for the NAUTILUS: " + std::to_string(mapped.steps) + ".");
}

void PackageBuild::carry_patterns() {
    const std::shared_ptr<const PcgInventory> parsed = pcg_inventory();
    std::optional<Bytes> rewritten;
    patterns_ = object_carrying::carry_user_patterns(pcg_, *parsed, pattern_view(plan_, *parsed), rewritten,
                                                     plan_.sets);
    if (rewritten) replace_pcg(std::move(*std::exchange(rewritten, std::nullopt)));
    Json report = Json::object({{"carry", patterns_->to_json()}});
    // A DUDERU set drops the patterns nothing plays; a set added to keeps the user's own.
    if (pcg_platform_ == MODEL_DUDERU && !is_add_mode(copy_)) {
        std::vector<groove_table::PlacedSound> placed;
        for (const PlacedObject& object : placed_objects(&plan_))
            placed.emplace_back(object.object_type, object.device_bank_id, object.slot_index);
        report["pruned"] = groove_table::keep_only_used_patterns(pcg_, placed, rewritten).to_dict();
        if (rewritten) replace_pcg(std::move(*rewritten));
    }
    if (patterns_->patterns_carried > 0)
        result_.warnings.push_back("User drum patterns carried: " + std::to_string(patterns_->patterns_carried) + ".");
    write_report("patterns.json", report);
}

}  // namespace quorvex::packager_detail
