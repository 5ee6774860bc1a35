/*
 * Reads the pin text of a placed sound as a bank, a display name or a device id. The stripped text
 * falls into one of three cases: empty is no pin, ASCII digits alone are a device id, and anything
 * else is a label that only a base inventory can settle. To settle a label, its bank is looked up
 * in the base and the bank's device id takes its place. When the base raises an EngineError or has
 * no such bank, the label stays, so a later call can try again.
 */
#include "core/planning/chosen_bank.hpp"

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/platform/model_profile.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Eighteen digits always fit a whole number; a longer run names no bank.
std::optional<std::int64_t> device_id_of(std::string_view pin_text) {
    const std::string text = strip_unicode(pin_text);
    if (text.empty() || text.size() > 18 || !all_ascii_digits(text)) return std::nullopt;
    return std::stoll(text);
}

}  // namespace

// Case and surrounding blanks do not matter, and an empty or unknown type counts as a Program.
std::string chosen_bank_kind(const PatchSelection& patch) {
    return lower_unicode(strip_unicode(patch.type)).starts_with("comb") ? "Combination" : "Program";
}

std::string chosen_bank_text(const PcgBankMap& bank) { return std::to_string(bank.device_bank_id); }

// A run of more than 18 digits is no label, yet device_id_of refuses it too; chosen_bank_name then
// shows it as it stands, unless `label_names` lists it.
bool chosen_bank_is_label(std::string_view pin_text) {
    const std::string text = strip_unicode(pin_text);
    return !text.empty() && !all_ascii_digits(text);
}

const PcgBankMap* chosen_bank_in(const PatchSelection& patch, const PcgInventory& base) {
    const std::string text = strip_unicode(patch.pin_target_bank);
    if (text.empty()) return nullptr;
    return find_bank(base, chosen_bank_kind(patch), text);
}

std::string chosen_bank_name(const PatchSelection& patch, std::string_view platform,
                             const std::map<std::string, std::string>& label_names) {
    const std::string text = strip_unicode(patch.pin_target_bank);
    if (std::optional<std::int64_t> id = device_id_of(text)) {
        const std::string name = korg_bank_name(chosen_bank_kind(patch), *id, platform);
        return name.empty() ? "bank " + text : name;
    }
    auto named = label_names.find(text);
    return named != label_names.end() ? named->second : text;
}

std::string chosen_bank_for(const Project& project, std::string_view kind, const std::string& bank_text) {
    const std::string text = strip_unicode(bank_text);
    if (!chosen_bank_is_label(text)) return text;
    try {
        const ExportBase base = export_base_of(project);
        return chosen_bank_of_base(base.path, base.set, kind, text);
    } catch (const EngineError&) {
        return text;  // no base to read it in: it stays a label
    }
}

std::string chosen_bank_of_base(const std::string& base_path, const SetRef& set, std::string_view kind,
                           const std::string& bank_text) {
    const std::string text = strip_unicode(bank_text);
    if (!chosen_bank_is_label(text) || base_path.empty()) return text;
    try {
        const PcgBankMap* bank = find_bank(*cached_pcg_inventory(base_path, set), kind, text);
        return bank ? chosen_bank_text(*bank) : text;
    } catch (const EngineError&) {
        return text;  // a base that cannot be read leaves it a label
    }
}

bool keep_chosen_banks_as_keyboard_banks(Project& project) {
    bool labels = false;
    for (const PatchSelection& patch : project.patches) labels = labels || chosen_bank_is_label(patch.pin_target_bank);
    // Without labels the base is never looked for, so a settled project costs no file reading.
    if (!labels) return true;
    std::shared_ptr<const PcgInventory> base;
    try {
        const ExportBase found = export_base_of(project);
        if (!found.path.empty()) base = cached_pcg_inventory(found.path, found.set);
    } catch (const EngineError&) {
    }
    bool all = true;
    for (PatchSelection& patch : project.patches) {
        if (!chosen_bank_is_label(patch.pin_target_bank)) continue;
        // One label that cannot be settled does not stop the others: they still become device ids,
        // and only the result turns false. Without a base, that holds for each label.
        const PcgBankMap* bank = base ? chosen_bank_in(patch, *base) : nullptr;
        if (bank) patch.pin_target_bank = chosen_bank_text(*bank);
        else all = false;
    }
    return all;
}

}  // namespace quorvex
