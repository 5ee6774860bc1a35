// merge_planning: whole donor banks carried into free filler banks of the base.
//
// A record the base cannot take at its own size travels inside its whole donor bank, verbatim,
// into a filler bank of the base that takes over the filler's device bank id. Nothing here plans
// a transplant before every bank it needs is found, so a refusal leaves the plan as it was.

#include <algorithm>
#include <regex>

#include "core/planning/bank_transfer.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Finds filler banks of the base, books them in plan.bank_transplants and turns a booking into the
// allocation of a single record. allocate_whole_bank_transplant is the way in: it reuses a booking
// of the same donor bank, and for a Combination it first asks combi_dependency_device_ids which
// Program banks the timbres need. Two shared records keep a filler from being given twice: the
// bank indexes of the booked transplants and the markers written into occupied_targets.
// finalize_combi_bank_transplant_maps reads the finished list, so it has to run after the last
// booking; maps made earlier would lack the Program banks booked later.
std::string name_of(const PcgObjectKey& key) { return key.name.empty() ? key.object_id() : key.name; }

// The text is never empty and differs from an ordinary slot name, which is what makes
// free_filler_banks see a marked slot as taken.
std::string transplant_marker(std::string_view donor_path) {
    return "[bank transplant from " + file_name_of(donor_path) + "]";
}

// Records of one donor bank each get their own allocation but share the one transplant. The slot
// index is the donor's, since the bank moves as a block. The status differs from "transplanted",
// so warn_on_target_slot_collisions leaves these allocations out of its groups.
PcgObjectAllocation allocation_for(const PcgObjectKey& key, const PlannedBankTransplant& transplant) {
    PcgObjectAllocation allocation;
    allocation.source = key;
    allocation.target_bank_label = transplant.target_bank_label;
    allocation.target_bank_index = transplant.target_bank_index;
    allocation.target_slot_index = key.slot_index;
    allocation.status = "bank_transplanted";
    allocation.detail = "Rides whole-bank transplant of " + transplant.source_bank_label + " into " +
                        transplant.target_bank_label + " (device bank ID " +
                        std::to_string(transplant.target_device_bank_id) + ", native " +
                        std::to_string(transplant.object_size) + "-byte objects, slot " +
                        zero_padded(key.slot_index) + " unchanged).";
    return allocation;
}

}  // namespace

// Gives the text after the last opening bracket without its closing ones: "Bank 3 (XYZ)" gives
// "XYZ". A label without brackets gives an empty tag, which candidate_target_banks takes as no
// restriction when it is passed on as the wanted tag.
std::string bank_chunk_tag(std::string_view label) {
    const std::size_t open = label.rfind('(');
    if (open == std::string_view::npos || label.find(')') == std::string_view::npos) return {};
    std::string_view tag = label.substr(open + 1);
    while (!tag.empty() && tag.back() == ')') tag.remove_suffix(1);
    return std::string(tag);
}

// Reads the first "Bank" followed by digits, in any case: "bank 012 (XYZ)" gives 12. A label
// without such a number gives nothing, which is not the same as bank 0.
std::optional<std::int64_t> bank_number(std::string_view label) {
    static const std::regex pattern(R"(Bank\s+(\d+))", std::regex::icase);
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(label.begin(), label.end(), match, pattern)) return std::nullopt;
    const std::string digits = match[1].str();
    // Up to 18 digits always fit a signed 64-bit number, so the conversion below cannot throw for
    // a long run of digits.
    if (digits.size() > 18) return std::nullopt;  // no bank is numbered that high
    return std::stoll(digits);
}

// Lists the banks of a type that carry the wanted tag, the preferred number first, then by bank
// index, then by label ignoring case. With banks 1, 2 and 4 in index order and 4 preferred, the
// result is 4, 1, 2. The pointers lead into the inventory, which must outlive them.
std::vector<const PcgBankMap*> candidate_target_banks(const PcgInventory& inventory, std::string_view object_type,
                                                      std::string_view chunk_tag,
                                                      std::optional<std::int64_t> preferred_number) {
    std::vector<const PcgBankMap*> banks;
    for (const PcgBankMap* bank : banks_for_type(inventory, object_type))
        if (chunk_tag.empty() || bank_chunk_tag(bank->label) == chunk_tag) banks.push_back(bank);
    auto order = [&](const PcgBankMap* bank) {
        // The test that a preference was given matters: without it, two absent numbers would
        // compare equal and a bank without a number would come first whenever nothing was
        // preferred.
        const int first = preferred_number && bank_number(bank->label) == preferred_number ? 0 : 1;
        return std::tuple(first, bank->bank_index, lower_unicode(bank->label));
    };
    std::stable_sort(banks.begin(), banks.end(),
                     [&](const PcgBankMap* a, const PcgBankMap* b) { return order(a) < order(b); });
    return banks;
}

// A null and an empty set of states both go on as null, meaning nothing is known of the slots.
// This matters because plan_states hands out an empty set, not null, when the plan holds none.
bool bank_is_filler(const PcgBankMap& bank, const slot_occupancy::BankOccupancy* states) {
    return bank_transfer::is_filler_bank(bank, states && !states->empty() ? states : nullptr);
}

// Indexes are gathered for one object type only, so a Program transplant into index 3 does not
// block the Combination bank with index 3.
std::set<std::int64_t> claimed_transplant_ordinals(const PcgMergePlan& plan, std::string_view object_type) {
    std::set<std::int64_t> ordinals;
    for (const PlannedBankTransplant& transplant : plan.bank_transplants)
        if (transplant.object_type == object_type) ordinals.insert(transplant.target_bank_index);
    return ordinals;
}

// A bank is free when no transplant has it, it counts as filler, its device bank id is in range,
// its tag matches and none of its slots is taken. One taken slot rules out the whole bank, because
// a transplant replaces every record in it. An empty source_tag accepts any tag.
std::vector<const PcgBankMap*> free_filler_banks(const PcgInventory& inventory, std::string_view object_type,
                                                 const OccupiedTargets& occupied_targets, const PcgMergePlan& plan,
                                                 std::string_view source_tag) {
    const std::set<std::int64_t> claimed = claimed_transplant_ordinals(plan, object_type);
    const slot_occupancy::BankOccupancy* states = &plan_states(plan);
    std::vector<const PcgBankMap*> banks;
    for (const PcgBankMap* bank : banks_for_type(inventory, object_type)) {
        if (claimed.contains(bank->bank_index)) continue;
        if (!bank_is_filler(*bank, states)) continue;
        // The carried bank is retagged to this id, so an id outside 0 to SBK1_MAX_DEVICE_BANK_ID
        // cannot be offered.
        if (bank->device_bank_id < 0 || bank->device_bank_id > SBK1_MAX_DEVICE_BANK_ID) continue;
        if (!source_tag.empty() && bank->source_tag != source_tag) continue;
        // A slot an earlier allocation took keeps its object, even one named like the filler it replaced.
        const bool taken = std::any_of(bank->slots.begin(), bank->slots.end(), [&](const PcgObjectSlot& slot) {
            if (plan.claimed_targets.contains({bank->label, slot.index})) return true;
            // An entry that is empty or repeats the slot's own name does not count against the
            // bank. Any other text does, such as the name of a record placed there or a transplant
            // marker.
            auto entry = occupied_targets.find({bank->label, slot.index});
            return entry != occupied_targets.end() && !entry->second.empty() && entry->second != slot.name;
        });
        if (!taken) banks.push_back(bank);
    }
    // The highest device bank id comes first, so ids 5, 9, 7 are offered as 9, 7, 5. Callers rely
    // on this order when they take the front one.
    std::stable_sort(banks.begin(), banks.end(), [](const PcgBankMap* a, const PcgBankMap* b) {
        return a->device_bank_id > b->device_bank_id;
    });
    return banks;
}

// Looks for a booking of the same donor file, object type and donor bank id, the files being
// compared through the sets they belong to. The pointer leads into plan.bank_transplants and is
// good only until another transplant is added.
const PlannedBankTransplant* existing_bank_transplant(const PcgMergePlan& plan, std::string_view donor_path,
                                                      std::string_view object_type, std::int64_t device_bank_id) {
    for (const PlannedBankTransplant& transplant : plan.bank_transplants)
        if (transplant.object_type == object_type && transplant.source_device_bank_id == device_bank_id &&
            same_pcg_file(set_ref_in(plan.sets, transplant.source_pcg_path), transplant.source_pcg_path,
                          set_ref_in(plan.sets, std::string(donor_path)), donor_path))
            return &transplant;
    return nullptr;
}

// Books one transplant and marks its filler as taken. It checks nothing itself: target_bank must
// be one that free_filler_banks has just offered and that no pending booking holds. The returned
// reference lasts until the next transplant is added.
const PlannedBankTransplant& plan_bank_transplant(PcgMergePlan& plan, OccupiedTargets& occupied_targets,
                                                  std::string_view donor_path, const PcgBankMap& donor_bank,
                                                  const PcgBankMap& target_bank) {
    PlannedBankTransplant transplant;
    transplant.source_pcg_path = std::string(donor_path);
    transplant.object_type = donor_bank.object_type;
    transplant.source_device_bank_id = donor_bank.device_bank_id;
    transplant.source_bank_label = donor_bank.label;
    transplant.target_device_bank_id = target_bank.device_bank_id;
    transplant.target_bank_index = target_bank.bank_index;
    transplant.target_bank_label = target_bank.label;
    transplant.object_size = donor_bank.object_size;
    transplant.detail = "Whole-bank transplant: " + file_name_of(donor_path) + " " + donor_bank.label + " (" +
                        std::to_string(donor_bank.object_size) + "-byte objects, native size) replaces filler " +
                        target_bank.label + " and is retagged to device bank ID " +
                        std::to_string(target_bank.device_bank_id) + ".";
    plan.bank_transplants.push_back(std::move(transplant));
    const std::string marker = transplant_marker(donor_path);
    // Every slot is marked, not just those the donor bank has sounds for, so that no single record
    // is later placed in a bank about to be replaced as a whole.
    for (const PcgObjectSlot& slot : target_bank.slots) occupied_targets[{target_bank.label, slot.index}] = marker;
    return plan.bank_transplants.back();
}

// Gives the donor Program banks the Combination plays from, each once and in the order first met.
// Nothing returned means the references cannot be told, and the caller refuses; an empty list
// means that no Program bank has to travel. The plan is changed only by a warning when the record
// cannot be read.
std::optional<std::vector<std::int64_t>> combi_dependency_device_ids(const PcgObjectKey& key,
                                                                     const PcgBankMap& donor_bank,
                                                                     PcgMergePlan& plan) {
    // Only records of this size are decoded here; reading another layout as if it were this one
    // would give wrong program references.
    if (donor_bank.object_size != bank_transfer::DUDERU_COMBI_OBJECT_SIZE) return std::nullopt;
    if (key.slot_index < 0 || key.slot_index >= static_cast<std::int64_t>(donor_bank.slots.size()))
        return std::nullopt;  // no record to read the timbres of
    const PcgObjectSlot& slot = donor_bank.slots[static_cast<std::size_t>(key.slot_index)];
    Bytes record;
    try {
        // A negative offset is raised to 0 first, since the cast to an unsigned type would turn it
        // into a huge position.
        record = read_set_file_range(set_ref_in(plan.sets, key.source_pcg_path), key.source_pcg_path, SetFileKind::Pcg,
                                     static_cast<std::uint64_t>(std::max<std::int64_t>(slot.offset, 0)),
                                     static_cast<std::size_t>(donor_bank.object_size));
    } catch (const std::exception& fault) {
        // A fault of the file becomes a warning and a refusal of this one record; any other
        // exception goes on to the caller.
        if (!is_os_error(fault) && !dynamic_cast<const FileRefusal*>(&fault)) throw;
        plan.warnings.push_back("Could not read combi blob for " + name_of(key) + ": " + fault.what());
        return std::nullopt;
    }
    std::vector<hd1_timbre_decoding::ProgramPair> references = hd1_timbre_decoding::combi_program_references(record);
    if (!plan.timbre_repoints.empty()) {
        auto entry = plan.timbre_repoints.find(
            CombinationPlace{norm_path(key.source_pcg_path), donor_bank.device_bank_id, key.slot_index});
        if (entry != plan.timbre_repoints.end() && !entry->second.empty()) {
            // Timbres that are repointed elsewhere no longer need their donor bank. The pairs are
            // gathered again from the timbres that stay, because two timbres may share a program:
            // if timbres 1 and 2 both play slot 10 of bank 3 and only timbre 1 is repointed, the
            // pair is still needed.
            std::set<hd1_timbre_decoding::ProgramPair> kept;
            for (const auto& timbre : hd1_timbre_decoding::playing_timbres(record))
                if (!entry->second.contains(timbre.timbre_index) && !timbre.sends_midi_out())
                    kept.emplace(timbre.device_bank_id, timbre.program_slot);
            std::erase_if(references, [&](const auto& pair) { return !kept.contains(pair); });
        }
    }
    std::vector<std::int64_t> ids;
    for (const auto& [device_bank_id, program_slot] : references) {
        if (!device_bank_id_to_ordinal("Program", device_bank_id)) continue;  // GM banks travel with no bank
        // Several programs of one bank need that bank only once: references to (2, 5), (2, 9) and
        // (4, 0) give 2 and 4.
        if (std::find(ids.begin(), ids.end(), device_bank_id) == ids.end()) ids.push_back(device_bank_id);
    }
    return ids;
}

// Works in two stages: first every filler is found, for the Program banks and then for the
// record's own bank, and only after that is anything booked. A return without an allocation
// therefore leaves the bookings and occupied_targets untouched, though warnings may have been
// added.
std::optional<PcgObjectAllocation> allocate_whole_bank_transplant(const PcgObjectKey& key,
                                                                  const PcgInventory& base_inventory,
                                                                  const PcgInventory& donor_inventory,
                                                                  const PcgBankMap& donor_bank,
                                                                  OccupiedTargets& occupied_targets,
                                                                  PcgMergePlan& plan,
                                                                  const std::optional<TargetSlot>& chosen) {
    const std::string name = name_of(key);
    const PlannedBankTransplant* existing =
        existing_bank_transplant(plan, key.source_pcg_path, key.object_type, donor_bank.device_bank_id);
    // A Combination goes on even when its bank already travels, because the Combination that
    // booked the bank may play from other Program banks than this one does.
    if (existing && key.object_type != "Combination") return allocation_for(key, *existing);

    std::vector<std::pair<const PcgBankMap*, const PcgBankMap*>> dependencies;  // (donor bank, filler bank)
    if (key.object_type == "Combination") {
        std::optional<std::vector<std::int64_t>> ids = combi_dependency_device_ids(key, donor_bank, plan);
        if (!ids) {
            plan.warnings.push_back("Cross-platform Combination " + name +
                                    " cannot be carried: its timbre reference layout is not decoded for this donor "
                                    "platform, so program references could not be remapped.");
            return std::nullopt;
        }
        // Fillers picked in this call are not booked yet, so free_filler_banks would offer the
        // same one again. With donor banks 2 and 4 and free fillers 9 and 8, bank 2 takes 9 and
        // this set leaves 8 for bank 4.
        std::set<std::int64_t> claimed;
        for (std::int64_t id : *ids) {
            if (existing_bank_transplant(plan, key.source_pcg_path, "Program", id)) continue;
            const PcgBankMap* program_bank = find_bank_by_device_id(donor_inventory, "Program", id);
            if (!program_bank) {
                // A missing Program bank is no reason to refuse: the Combination still travels,
                // with a warning about the timbres concerned.
                plan.warnings.push_back("Combi " + name + " references donor program bank ID " + std::to_string(id) +
                                        ", which is missing from the donor PCG; that timbre will keep its original "
                                        "reference.");
                continue;
            }
            // The tag asked for is that of the Program bank, not of the Combination's bank, as the
            // filler has to match what goes into it.
            std::vector<const PcgBankMap*> fillers =
                free_filler_banks(base_inventory, "Program", occupied_targets, plan, program_bank->source_tag);
            std::erase_if(fillers, [&](const PcgBankMap* bank) { return claimed.contains(bank->bank_index); });
            if (fillers.empty()) return std::nullopt;  // the caller's refusal tells why
            claimed.insert(fillers.front()->bank_index);
            dependencies.emplace_back(program_bank, fillers.front());
        }
    }

    // Stays null only when the bank already travels, and in that case the function returns before
    // the last line uses it.
    const PcgBankMap* target = nullptr;
    if (!existing) {
        std::vector<const PcgBankMap*> fillers =
            free_filler_banks(base_inventory, key.object_type, occupied_targets, plan, donor_bank.source_tag);
        if (fillers.empty()) return std::nullopt;  // the caller's refusal tells why
        // The bank the picker offered keeps it whatever was placed later; else the highest free.
        const auto offered = std::find_if(fillers.begin(), fillers.end(), [&](const PcgBankMap* bank) {
            // Only the bank label of the choice is compared. The chosen slot has no say, since a
            // record keeps its own slot inside a transplanted bank.
            return chosen && bank->label == chosen->first;
        });
        target = offered != fillers.end() ? *offered : fillers.front();
    }

    // `existing` may point into bank_transplants, which grows below: keep its place, not the pointer.
    const std::size_t existing_at = existing ? static_cast<std::size_t>(existing - plan.bank_transplants.data()) : 0;
    for (const auto& [program_bank, filler] : dependencies)
        plan_bank_transplant(plan, occupied_targets, key.source_pcg_path, *program_bank, *filler);
    if (existing) return allocation_for(key, plan.bank_transplants[existing_at]);
    return allocation_for(key, plan_bank_transplant(plan, occupied_targets, key.source_pcg_path, donor_bank, *target));
}

// Gives each Combination and Program transplant a table from donor Program bank ids to the ids
// those banks get in the base. If donor bank 2 was booked into filler 9, the table holds 2 to 9.
// Only transplants of the same donor file are entered, because another donor's bank 2 may have
// gone elsewhere.
void finalize_combi_bank_transplant_maps(PcgMergePlan& plan) {
    for (PlannedBankTransplant& transplant : plan.bank_transplants) {
        if (transplant.object_type != "Combination" && transplant.object_type != "Program") continue;
        std::map<std::int64_t, std::int64_t> map;
        for (const PlannedBankTransplant& program : plan.bank_transplants)
            if (program.object_type == "Program" && same_pcg_file(set_ref_in(plan.sets, program.source_pcg_path), program.source_pcg_path,
                                                                  set_ref_in(plan.sets, transplant.source_pcg_path), transplant.source_pcg_path))
                map[program.source_device_bank_id] = program.target_device_bank_id;
        // The table is replaced rather than added to, so a second run after further bookings gives
        // a complete one with no stale entries.
        transplant.program_devid_map = std::move(map);
    }
}

}  // namespace quorvex
