// merge_planning: keep-drums-in-place copies, content digests and the taking back of timbre
// repoints whose chosen Program found no place.

#include <algorithm>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/planning/transpose_hazard.hpp"
#include "core/sets/own_set.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// An empty object counts as no variant, just like null or any other JSON type.
bool has_variant(const Json& parameters) { return parameters.is_object() && !parameters.empty(); }

// The source record of a variant key; ValueError when its set does not hold it.
Bytes source_record(const PcgObjectKey& key, const SetRef& set) {
    auto inventory = cached_pcg_inventory(key.source_pcg_path, set);
    const PcgBankMap* bank = find_bank(*inventory, key.object_type, key.bank_label);
    // The index is tested as a signed number before the cast below: in a bank of 128 slots 127 is
    // the last that passes, and -1 is refused rather than turned into a huge index.
    if (!bank || key.slot_index < 0 || key.slot_index >= static_cast<std::int64_t>(bank->slots.size()))
        throw ValueError("The sound was not found in its set.");
    const PcgObjectSlot& slot = bank->slots[static_cast<std::size_t>(key.slot_index)];
    // Negative offsets and sizes are raised to 0 before the unsigned cast, where -1 would
    // otherwise become an enormous position or length.
    return read_set_file_range(set, key.source_pcg_path, SetFileKind::Pcg, static_cast<std::uint64_t>(std::max<std::int64_t>(slot.offset, 0)),
                               static_cast<std::size_t>(std::max<std::int64_t>(slot.size, 0)));
}

std::string copy_failed(const std::string& name, std::string_view why) {
    return "'" + name + "': the copy that keeps its drums in place could not be made. " + std::string(why);
}

}  // namespace

// Makes one changed copy per object id and keeps it in plan.object_copies, where
// settle_object_variants and request_digest look it up by the same id. A sound that cannot be read
// or changed becomes a line in plan.errors and the loop goes on with the next one.
void plan_object_variants(const std::vector<const PatchSelection*>& patches, const KeysBySound& keys,
                          PcgMergePlan& plan) {
    // The map holds views of the ids and pointers to the keys inside `keys`, so `keys` must stay
    // unchanged while this runs. For a repeated id, emplace keeps the first key.
    std::map<std::string_view, const PcgObjectKey*> key_of;
    for (const auto& [id, key] : keys) key_of.emplace(id, &key);
    for (const PatchSelection* patch : patches) {
        auto found = key_of.find(patch->id);
        // Both sides must agree: the sound asks for a variant and its resolved key carries one. A
        // key without a variant has the object id of the original, and a copy stored under that id
        // would stand in for the original.
        if (found == key_of.end() || !has_variant(patch->object_variant) || found->second->variant.empty()) continue;
        const PcgObjectKey& key = *found->second;
        const std::string id = key.object_id();
        // The first sound asking for this object and variant makes the copy and names it.
        if (!plan.object_variants.emplace(id, patch->object_variant).second) continue;

        // The name is the one the variant asks for, else the object's own, else the sound's. It
        // serves both the stored copy and the error lines.
        const Json named = patch->object_variant.value("name", Json());
        const std::string name = strip_unicode(json_truthy(named)   ? json_str(named)
                                               : !key.name.empty()  ? key.name
                                                                    : patch->name);
        Bytes record;
        try {
            record = source_record(key, set_ref_in(plan.sets, key.source_pcg_path));
        } catch (const std::exception& fault) {
            // A fault that is neither a file nor a value fault is passed on, so a programming
            // error does not end up as a message about one sound.
            if (!is_file_or_value_fault(fault)) throw;
            plan.errors.push_back(copy_failed(name, fault.what()));
            continue;
        }
        // The id is already in plan.object_variants here, so after a failure the next sound with
        // the same object and variant skips the work and the error is told once.
        try {
            auto [blob, changes] = transpose_hazard::apply_variant(key.object_type, ByteView(record), patch->object_variant);
            plan.object_copies[id] = transpose_hazard::PlannedCopy{name, std::move(blob), std::move(changes)};
        } catch (const ValueError& fault) {
            plan.errors.push_back(copy_failed(name, fault.what()));
        }
    }
}

// Needs the finished allocations. It drops each copy whose object got no slot of its own, so that
// no copy stays in the plan without a place, and says why.
void settle_object_variants(PcgMergePlan& plan) {
    for (const PcgObjectAllocation& allocation : plan.object_allocations) {
        const PcgObjectKey& key = allocation.source;
        if (key.variant.empty()) continue;
        auto copy = plan.object_copies.find(key.object_id());
        const bool placed = allocation.status == "transplanted" || allocation.status == "duplicate_reused";
        // A copy with a place stays. What goes on from here has no place, no copy, or neither.
        if (placed && copy != plan.object_copies.end()) continue;
        std::string name;
        const bool had_copy = copy != plan.object_copies.end();
        if (had_copy) {
            // The name is read before the erase, which destroys the entry it lives in.
            name = copy->second.name;
            plan.object_copies.erase(copy);
        }
        if (!had_copy && placed) continue;  // its failed copy was reported when it was made
        if (!had_copy) name = key.name.empty() ? "a sound" : key.name;
        std::string reason;
        // The status picks the advice: a full set can be helped by freeing a slot, while a blocked
        // sound or one whose whole bank travels cannot get a copy at all.
        if (allocation.status == "no_capacity")
            reason = "there is no free " + key.object_type + " slot for it. Free a slot, or use the original again";
        else if (is_blocked_status(allocation.status) || allocation.status == "bank_transplanted")
            reason = "a sound from the other keyboard cannot get a copy. Use the original again";
        else
            reason = "it could not be placed. Use the original again";
        plan.errors.push_back("'" + name + "', the copy that keeps the drums in place, cannot be exported: " + reason +
                              ".");
    }
}

// SHA-256 of a byte range of a PCG file. A negative offset or a length of 0 or less gives the
// digest of no bytes and reads nothing, so such slots share one digest.
std::string object_digest(const SetRef& set, const std::filesystem::path& path, std::int64_t offset, std::int64_t length) {
    if (offset < 0 || length <= 0) return sha256_hex(ByteView());
    return sha256_hex(ByteView(read_set_file_range(set, path, SetFileKind::Pcg, static_cast<std::uint64_t>(offset),
                                                   static_cast<std::size_t>(length))));
}

// Gives the timbre rows planned for this Combination, keyed by timbre index, or an empty map for
// any other object type or when its bank cannot be found or read.
std::map<int, Replacement> repoint_rows_for_key(const PcgMergePlan& plan, const PcgObjectKey& key) {
    if (plan.timbre_repoints.empty() || key.object_type != "Combination") return {};
    const std::string label = strip_unicode(key.bank_label);
    std::int64_t device_bank_id = 0;
    // A label of digits alone is the device bank id itself, so "17" gives 17 without opening the
    // set. Up to 18 digits fit in 64 bits, so stoll cannot overflow; a longer label is looked up
    // as a bank name.
    if (!label.empty() && label.size() <= 18 &&
        std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        device_bank_id = std::stoll(label);
    } else {
        try {
            const PcgBankMap* bank = find_bank(*cached_pcg_inventory(key.source_pcg_path, set_ref_in(plan.sets, key.source_pcg_path)), "Combination", label);
            if (!bank) return {};
            device_bank_id = bank->device_bank_id;
        } catch (const std::exception& fault) {
            if (!is_file_or_value_fault(fault)) throw;
            return {};
        }
    }
    // The place is built from the normalized path, the device bank id and the slot. The path must
    // be normalized as it was when the repoints were stored, or the lookup misses them.
    auto found = plan.timbre_repoints.find(CombinationPlace{norm_path(key.source_pcg_path), device_bank_id, key.slot_index});
    if (found == plan.timbre_repoints.end()) return {};
    return found->second;
}

// Digest of what will really be written for the key: the copy's bytes if there is one, else the
// source record, with the timbre repoints worked in. Two requests with different repoints must not
// pass for the same content.
std::string request_digest(const PcgMergePlan& plan, const PcgObjectKey& key, const PcgObjectSlot& source_slot) {
    std::string base;
    // A key without a variant goes straight to end(), so an original is not looked up among the
    // copies.
    auto copy = key.variant.empty() ? plan.object_copies.end() : plan.object_copies.find(key.object_id());
    if (copy != plan.object_copies.end())
        base = sha256_hex(ByteView(copy->second.blob));
    else
        base = object_digest(set_ref_in(plan.sets, key.source_pcg_path), key.source_pcg_path, source_slot.offset, source_slot.size);
    return digest_with_repoints(base, repoint_rows_for_key(plan, key));
}

// Runs after the chosen Programs were allocated. Where one found no slot, its timbre row is taken
// back, a note tells the user, and the timbre's own Program is allocated instead, since the
// Combination needs it again.
void fall_back_from_failed_repoints(PcgMergePlan& plan, std::map<std::string, PcgObjectAllocation>& allocations,
                                    const std::function<PcgObjectAllocation(const PcgObjectKey&)>& allocate) {
    for (const RepointFallback& fallback : plan.repoint_fallbacks) {
        if (!fallback.replacement) continue;  // a General MIDI choice always plays
        auto placed = allocations.find(fallback.replacement->object_id());
        // The choice stands only with both a carried status and a real target slot. A replacement
        // that is missing from the allocations counts as failed.
        if (placed != allocations.end() && is_repoint_carried(placed->second.status) &&
            placed->second.target_slot_index >= 0)
            continue;
        // A row that is already gone needs no second note and no second allocation.
        auto rows = plan.timbre_repoints.find(fallback.repoint_key);
        if (rows == plan.timbre_repoints.end() || !rows->second.contains(static_cast<int>(fallback.timbre_index)))
            continue;
        // The row is removed from a copy, which then replaces the old rows. A Combination left
        // without rows loses its entry, so it reads as one that was not repointed.
        std::map<int, Replacement> kept = rows->second;
        kept.erase(static_cast<int>(fallback.timbre_index));
        if (kept.empty())
            plan.timbre_repoints.erase(rows);
        else
            rows->second = std::move(kept);
        const std::string& chosen = fallback.replacement->name;
        plan.repoint_notes.push_back("Timbre " + std::to_string(fallback.timbre_index + 1) + " keeps its own Program: '" +
                                     (chosen.empty() ? std::string("the Program you chose") : chosen) +
                                     "' could not be brought into " + your_set(plan.own_set) + " (no free slot for it).");
        // Several timbres can fall back to the same Program. The entry made below lets the next
        // one find it here, so it is allocated once.
        if (!fallback.own_program || allocations.contains(fallback.own_program->object_id())) continue;
        PcgObjectAllocation allocation = allocate(*fallback.own_program);
        allocations[fallback.own_program->object_id()] = allocation;
        plan.object_allocations.push_back(std::move(allocation));
    }
}

}  // namespace quorvex
