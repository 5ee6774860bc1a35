// merge_planning: the Set List reference of every placed sound, and the names sounds are told by.
//
// Once every object has its place, each placed slot gets the bytes that call its sound: a
// reference to the object's new place, the fixed patterns a NAUTILUS resolves by name, the donor
// slot's own bytes when the sound has no object of its own, or the blank reference.

#include <algorithm>
#include <map>
#include <set>

#include "core/objects/object_carrying.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/pcg/ref_codec.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

constexpr std::size_t DISPLAY_NAME_LIMIT = 24;

std::string hex_of(const SlotReference& reference) { return reference_hex(ByteView(reference.data(), reference.size())); }

// The status alone isn't enough: the object must also have a real target slot, as a negative index
// stands for none.
bool resolves_by_name(const PcgObjectAllocation& allocation) {
    const std::string& status = allocation.status;
    return (status == "in_place" || status == "transplanted" || status == "duplicate_reused" ||
            status == "bank_transplanted") &&
           allocation.target_slot_index >= 0;
}

std::string slot_text(std::int64_t slot) { return zero_padded(slot); }

// Picks the object name that placed_sound_name falls back on: the allocated object's, else the
// donor's, else none. A name on the patch itself still comes first there.
std::string display_name(const PatchSelection& patch, const PcgObjectAllocation* allocation,
                         const std::optional<DonorReference>& donor) {
    static const std::string empty;
    const std::string& object = allocation && !allocation->source.name.empty() ? allocation->source.name
                                : donor                                          ? donor->source_name
                                                                                 : empty;
    return placed_sound_name(patch, object);
}

// The outcome for one slot: the bytes to write and how they were arrived at. An empty sbk1_hex
// means that there is no separate SBK1 form, and plan_set_list_references then records the main
// reference for both.
struct Decision {
    Bytes reference;
    std::string sbk1_hex;
    std::string status;
    std::string detail;
};

// Tries the ways to call an allocated object in a fixed order and takes the first that applies:
// blank for an object without a place, the name patterns when references are copied, an SBK1
// reference, a reference through the codec, and blank again when none could be written. The status
// tells which one it was. A blank result is still a decision, so the slot gets its record either
// way.
Decision for_allocation(const PcgObjectAllocation& allocation, const SetListReferenceContext& context,
                        const PatchSelection& patch, PcgMergePlan& plan) {
    const std::string& type = allocation.source.object_type;
    const std::string where = allocation.target_bank_label + " " + slot_text(allocation.target_slot_index);
    // Kept as a lambda because two branches below need the encoding and the others shouldn't pay
    // for it. It may give no value, which each use has to test.
    auto sbk1 = [&] {
        return encode_sbk1_reference(type, allocation.target_bank_label, allocation.target_bank_index,
                                     allocation.target_slot_index, context.sbk1_bank_bytes,
                                     decoded_device_bank_id(context.base_inventory, type, allocation.target_bank_index));
    };
    Decision out;
    // A sound that found no place has nothing to be referenced by: its slot is left empty.
    if (!object_carrying::is_placed_status(allocation.status) && allocation.status != "rom_reference") {
        out.reference.assign(BLANK_REFERENCE.begin(), BLANK_REFERENCE.end());
        out.status = "not_placed";
        out.detail = type + " was not placed (" + allocation.status + "); the slot is left empty.";
        return out;
    }
    // This has to come before the encoders. They could succeed as well, and the slot would then
    // get an encoded reference although the plan is set to leave such objects to their names.
    if (context.copy_references && resolves_by_name(allocation)) {
        const auto [sdb1, sbk1_pattern] = opaque_name_reference_pair();
        out.reference.assign(sdb1.begin(), sdb1.end());
        out.sbk1_hex = hex_of(sbk1_pattern);
        // Objects that were transplanted, alone or with their bank, get their exact SBK1 reference
        // when it can be encoded. Otherwise, and for objects in place or reused, the name pattern
        // set above stays. The main reference is the name pattern in both cases.
        if (allocation.status == "transplanted" || allocation.status == "bank_transplanted")
            if (std::optional<SlotReference> encoded = sbk1()) out.sbk1_hex = hex_of(*encoded);
        out.status = "opaque_name_reference";
        out.detail = "Using native opaque/name resolution for " + type + " at " + where + ".";
        return out;
    }
    // SBK1 goes first. Its bytes serve as the main reference and as the SBK1 text alike, so both
    // fields of the record agree.
    if (std::optional<SlotReference> encoded = sbk1()) {
        out.reference.assign(encoded->begin(), encoded->end());
        out.sbk1_hex = hex_of(*encoded);
        out.status = "encoded_sbk1_reference";
        out.detail = "Encoded SBK1 reference for " + type + " at " + where + ".";
        return out;
    }
    // Reached only when no SBK1 reference could be made. sbk1_hex stays empty here, so the record
    // repeats these bytes for it.
    if (std::optional<ObjectReference> encoded = encode_reference(
            context.base_inventory, type, allocation.target_bank_label, allocation.target_slot_index, context.codec)) {
        out.reference.assign(encoded->begin(), encoded->end());
        out.status = "encoded_reference";
        out.detail = "Allocated " + type + " to " + where + ".";
        return out;
    }
    // A sound refused already is told by its refusal; any other is told here.
    if (!is_blocked_status(allocation.status))
        plan.warnings.push_back("The Set List slot of " + (patch.name.empty() ? std::string("a sound without a name") : patch.name) +
                                " stays empty: the place of its sound in the new set could not be written into it.");
    out.reference.assign(BLANK_REFERENCE.begin(), BLANK_REFERENCE.end());
    out.status = "blank_reference";
    out.detail = "Reference codec could not encode the allocated target object.";
    return out;
}

// Decides for a sound without an allocation. The donor slot's bytes are copied unless they are an
// opaque shared pattern, which many sounds can have in common and which therefore doesn't tell
// which object is meant. Both blank outcomes add a warning, each with its own cause.
Decision for_donor_bytes(const std::optional<DonorReference>& donor, const PatchSelection& patch, PcgMergePlan& plan) {
    const std::string named = "Patch " + patch.id + " (" + (patch.name.empty() ? "unnamed" : patch.name) + "): ";
    Decision out;
    if (donor && !is_opaque_shared_reference(donor->reference)) {
        out.reference = donor->reference;
        out.status = "copied_reference";
        out.detail = donor->message;
        return out;
    }
    out.reference.assign(BLANK_REFERENCE.begin(), BLANK_REFERENCE.end());
    out.status = "blank_reference";
    if (donor) {
        plan.warnings.push_back(named + "ignored opaque donor Set List reference " + reference_hex(donor->reference) +
                                ".");
        out.detail = "Opaque donor Set List reference cannot identify a unique Program/Combination target.";
    } else {
        plan.warnings.push_back(named + "no Program/Combination reference and no donor Set List bytes to copy.");
        out.detail = "Could not resolve or copy a Set List reference for this patch.";
    }
    return out;
}

}  // namespace

// The text shown in the slot comes first, then the patch's name, then the object's. The chosen
// text is trimmed before it is cut to the limit, so leading spaces don't use up room.
std::string placed_sound_name(const PatchSelection& patch, const std::string& object_name) {
    for (const std::string* text : {&patch.slot_display_text, &patch.name, &object_name})
        if (!text->empty()) return std::string(utf8_prefix(strip_unicode(*text), DISPLAY_NAME_LIMIT));
    return {};
}

// Adds the set's name only where it is needed. If two sets each have a Program "Grand", both are
// told as "Grand (from ...)"; two sounds "Grand" of one set, or a Program and a Combination of
// that name, stay plain. The result has one text per sound, in the same order.
std::vector<std::string> names_told_apart(const std::vector<SoundOfSet>& sounds) {
    std::map<std::pair<std::string_view, std::string_view>, std::set<std::string_view>> sets_by_name;
    // All sounds are gathered before any name is written, since the first "Grand" can't know of a
    // second one further down. The views point into sounds, which outlives the map.
    for (const SoundOfSet& sound : sounds) sets_by_name[{sound.kind, sound.name}].insert(sound.set);
    std::vector<std::string> told;
    told.reserve(sounds.size());
    for (const SoundOfSet& sound : sounds)
        told.push_back(sets_by_name[{sound.kind, sound.name}].size() < 2 ? sound.name
                                                                          : sound.name + " (from " + sound.set_name + ")");
    return told;
}

// Fills the pair of fields for the object's type and clears the other pair, so a patch that held a
// Combination before doesn't keep its old place beside a new Program. Any type other than Program
// is treated as a Combination.
void apply_target_fields(PatchSelection& patch, const PcgObjectAllocation& allocation) {
    const std::string slot = slot_text(allocation.target_slot_index);
    const bool program = allocation.source.object_type == PROGRAM_TYPE;
    patch.target_program_bank = program ? allocation.target_bank_label : "";
    patch.target_program_slot = program ? slot : "";
    patch.target_combi_bank = program ? "" : allocation.target_bank_label;
    patch.target_combi_slot = program ? "" : slot;
}

// Goes through the placed sounds once, decides the bytes of each slot, adds a record to the plan
// and writes the object's new place back into the patch. It needs finished allocations, filed
// under the same object_id() that the keys give. The general warnings come after the loop, as they
// depend on all the records.
void plan_set_list_references(const std::vector<PatchSelection*>& placed, const KeysBySound& keys,
                              const std::map<std::string, PcgObjectAllocation>& allocations,
                              const SetListReferenceContext& context, PcgMergePlan& plan) {
    std::map<std::string, const PcgObjectKey*> key_of;
    // For a repeated id emplace keeps the first key. The pointers lead into keys, which isn't
    // changed here.
    for (const auto& [id, key] : keys) key_of.emplace(id, &key);
    const InventoryRunScope run(plan.sets);  // each set's inventory read once for all the sounds of it
    for (PatchSelection* patch : placed) {
        // An empty list index stands for the first list, index 0. A text that isn't a whole number
        // skips the sound, which then gets neither a record nor new target fields.
        std::optional<std::int64_t> list =
            whole_number_text(patch->target_set_list_index.empty() ? "000" : patch->target_set_list_index);
        std::optional<std::int64_t> slot = whole_number_text(patch->target_slot);
        if (!list || !slot) {
            plan.warnings.push_back("Skipped patch " + patch->id + ": invalid target Set List coordinates.");
            continue;
        }
        // Found in two steps, from patch id to key and from the key's object_id() to its
        // allocation. If either is missing the pointer stays null, and the donor's bytes decide
        // instead.
        const PcgObjectAllocation* allocation = nullptr;
        if (auto key = key_of.find(patch->id); key != key_of.end())
            if (auto found = allocations.find(key->second->object_id()); found != allocations.end())
                allocation = &found->second;
        // Read even when there is an allocation, because display_name may need the donor's name if
        // the allocated object has none.
        const std::optional<DonorReference> donor = copy_reference_from_donor_record_list_slot(*patch);
        Decision decision = allocation ? for_allocation(*allocation, context, *patch, plan)
                                       : for_donor_bytes(donor, *patch, plan);

        PatchTargetReference record;
        record.patch_id = patch->id;
        record.target_set_list_index = *list;
        record.target_slot_index = *slot;
        record.display_name = display_name(*patch, allocation, donor);
        if (allocation) {
            record.object_type = allocation->source.object_type;
            record.target_bank_label = allocation->target_bank_label;
            record.target_bank_index = allocation->target_bank_index;
            record.target_object_slot_index = allocation->target_slot_index;
            record.allocation_status = allocation->status;
        } else {
            // Without an allocation the record can only repeat what the patch says of its source.
            // No target index is set, and an empty type is shown as "Unknown".
            const std::string type = strip_unicode(patch->source_reference_type);
            record.object_type = type.empty() ? "Unknown" : type;
            record.target_bank_label = strip_unicode(patch->source_reference_bank);
        }
        record.reference_hex = reference_hex(decision.reference);
        // Relies on reference_hex having been set just above, as it is the fallback when the
        // decision has no SBK1 text of its own.
        record.sbk1_reference_hex = decision.sbk1_hex.empty() ? record.reference_hex : decision.sbk1_hex;
        record.status = std::move(decision.status);
        record.detail = std::move(decision.detail);
        plan.patch_references.push_back(std::move(record));
        // Left until the record is complete, so the patch is changed only after everything has
        // been read from it.
        if (allocation) apply_target_fields(*patch, *allocation);
    }
    // With no record, no slot was planned, and the warnings about references below would have
    // nothing to refer to.
    if (plan.patch_references.empty()) return;
    // Said only when a slot of a Set List does keep the reference it was copied with; a slot the
    // plan pointed at the sound's new place, or a sound in the banks only, does not.
    std::set<std::string> banks_only;
    for (const PatchSelection* patch : placed)
        if (placed_in_banks_only(*patch)) banks_only.insert(patch->id);
    const bool kept_references =
        std::any_of(plan.patch_references.begin(), plan.patch_references.end(), [&](const PatchTargetReference& record) {
            return record.status == "copied_reference" && !banks_only.contains(record.patch_id);
        });
    // The two warnings exclude each other. When references are copied, a missing codec is not
    // mentioned, even if no slot kept its copied bytes.
    if (context.copy_references) {
        if (kept_references)
            plan.warnings.push_back(
                "Each Set List slot keeps the sound reference of the slot it was copied from, because the base set's "
                "references could not be worked out.");
    } else if (!context.codec)
        plan.warnings.push_back(
            "Set List reference codec could not be learned from the base PCG; using fallback byte encoding.");
}

}  // namespace quorvex
