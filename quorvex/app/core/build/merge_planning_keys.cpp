// The object key of a placed sound: which Program or Combination of which donor .PCG it plays.
#include <algorithm>
#include <filesystem>
#include <tuple>

#include "core/build/merge_planning.hpp"
#include "core/build/transpose_hazard.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

const std::string& first_of(std::initializer_list<const std::string*> texts) {
    static const std::string empty;
    for (const std::string* text : texts)
        if (!text->empty()) return *text;
    return empty;
}

std::optional<std::int64_t> whole(const std::string& text) {
    try {
        return to_whole_number(Json(text));
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

std::string pad3(std::int64_t value) {
    std::string text = std::to_string(value);
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    return text;
}

bool is_object_type(std::string_view type) { return type == "Program" || type == "Combination"; }

struct Found {
    std::string type;
    std::string bank;
    std::string slot;
};

// The one Program (else Combination) of the file whose name is the placement's name.
std::optional<Found> by_display_name(const PatchSelection& patch, const std::string& pcg, PcgMergePlan* plan) {
    const std::string wanted =
        strip_unicode(first_of({&patch.source_reference_name, &patch.slot_display_text, &patch.name}));
    if (wanted.empty()) return std::nullopt;
    const std::string folded = casefold(wanted);
    std::vector<Found> programs;
    std::vector<Found> combinations;
    std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(pcg);
    for (const PcgBankMap& bank : inventory->bank_maps) {
        if (!is_object_type(bank.object_type)) continue;
        for (const PcgObjectSlot& slot : bank.slots) {
            if (casefold(strip_unicode(slot.name)) != folded) continue;
            (bank.object_type == "Program" ? programs : combinations)
                .push_back({bank.object_type, bank.label, pad3(slot.index)});
        }
    }
    const std::vector<Found>& candidates = programs.empty() ? combinations : programs;
    if (candidates.size() == 1) return candidates.front();
    if (candidates.size() > 1 && plan != nullptr) {
        std::string listed;
        for (std::size_t i = 0; i < candidates.size() && i < 4; ++i)
            listed += (i ? ", " : "") + candidates[i].bank + " " + candidates[i].slot;
        plan->warnings.push_back("Patch " + patch.id + ": " + std::to_string(candidates.size()) + " objects in " +
                                 fs::path(pcg).filename().string() + " are named \"" + wanted + "\" (" + listed +
                                 "), and this placement kept no bank and slot of its own, so the right one cannot be "
                                 "told apart. Place the sound again from the browser.");
    }
    return std::nullopt;
}

// The donor Set List slot at the placement's Set List coordinates.
const PcgSetListSlot* donor_set_list_slot(const PatchSelection& patch, const std::string& setlist_pcg, bool& numbers) {
    std::optional<std::int64_t> list = whole(patch.source_set_list_index.empty() ? "0" : patch.source_set_list_index);
    const std::string zero = "0";
    std::optional<std::int64_t> slot = whole(first_of({&patch.source_set_list_slot, &patch.slot, &zero}));
    numbers = list && slot;
    if (!numbers) return nullptr;
    std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(setlist_pcg);
    for (const PcgSetListMap& map : inventory->set_list_maps) {
        if (map.index != *list) continue;
        if (*slot < 0 || *slot >= static_cast<std::int64_t>(map.slots.size())) return nullptr;
        // The cache keeps the inventory alive for the process, so the slot outlives this call.
        return &map.slots[static_cast<std::size_t>(*slot)];
    }
    return nullptr;
}

std::string type_from_set_list_slot(const PatchSelection& patch, const std::string& setlist_pcg) {
    bool numbers = false;
    const PcgSetListSlot* slot = donor_set_list_slot(patch, setlist_pcg, numbers);
    if (!numbers) return {};
    if (slot != nullptr && is_object_type(slot->inferred_type)) return slot->inferred_type;
    if (std::optional<Found> match = by_display_name(patch, setlist_pcg, nullptr)) return match->type;
    return {};
}

std::optional<Found> bank_slot_from_set_list(const PatchSelection& patch, const std::string& setlist_pcg,
                                             PcgMergePlan& plan) {
    bool numbers = false;
    const PcgSetListSlot* slot = donor_set_list_slot(patch, setlist_pcg, numbers);
    if (!numbers) return std::nullopt;
    if (slot != nullptr && is_object_type(slot->inferred_type) && !slot->inferred_bank.empty() &&
        !slot->inferred_slot.empty())
        return Found{slot->inferred_type, slot->inferred_bank, slot->inferred_slot};
    plan.warnings.push_back("Patch " + patch.id + ": could not resolve source bank/slot from donor Set List coordinates.");
    return std::nullopt;
}

std::string canonical_text(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return path;
    fs::path canonical = fs::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : canonical).string();
}

}  // namespace

std::optional<PcgObjectKey> object_key_from_patch(const PatchSelection& patch, PcgMergePlan& plan) {
    const std::string source = strip_unicode(first_of({&patch.source_pcg_path, &patch.pcg_file}));
    if (source.empty()) {
        plan.warnings.push_back("Patch " + patch.id + " has no source PCG path.");
        return std::nullopt;
    }
    std::string type = strip_unicode(first_of({&patch.source_reference_type, &patch.type}));
    const std::string setlist_pcg = strip_unicode(first_of({&patch.source_setlist_pcg_path, &source}));
    const std::string lowered = lower_unicode(type);
    if (lowered == "set list slot" || lowered == "setlist slot" || lowered == "set list" || lowered == "unknown")
        type = type_from_set_list_slot(patch, setlist_pcg);
    std::string bank = strip_unicode(patch.source_reference_bank);
    std::string slot = strip_unicode(first_of({&patch.source_reference_slot, &patch.source_set_list_slot, &patch.slot}));
    if (!is_object_type(type)) {
        std::optional<Found> match = by_display_name(patch, source, &plan);
        if (!match) {
            plan.warnings.push_back("Patch " + patch.id + " (" + (patch.name.empty() ? "unnamed" : patch.name) +
                                    ") has no resolved Program/Combination reference.");
            return std::nullopt;
        }
        std::tie(type, bank, slot) = std::tie(match->type, match->bank, match->slot);
    }
    if (bank.empty() || slot.empty()) {
        std::optional<Found> match = bank_slot_from_set_list(patch, setlist_pcg, plan);
        if (!match) match = by_display_name(patch, source, &plan);
        if (!match) return std::nullopt;
        std::tie(type, bank, slot) = std::tie(match->type, match->bank, match->slot);
    }
    std::optional<std::int64_t> index = whole(slot);
    if (!index) {
        plan.warnings.push_back("Patch " + patch.id + " has invalid source slot index " + py_repr(slot) + ".");
        return std::nullopt;
    }
    PcgObjectKey key;
    key.source_pcg_path = canonical_text(source);
    key.object_type = type;
    key.bank_label = bank;
    key.slot_index = *index;
    key.name = strip_unicode(first_of({&patch.source_reference_name, &patch.name}));
    key.variant = transpose_hazard::variant_digest(patch.object_variant);
    return key;
}

}  // namespace quorvex
