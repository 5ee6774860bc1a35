/*
 * Resolves a Set List slot's reference against the banks of one inventory, to name its target and
 * to judge whether the slot plays a sound. SlotPlaysASound trusts the slot's own name first, and
 * asks its SetListTargetNamer only when that is blank; both share ownership of the inventory.
 */
#include "core/setlists/set_list_targets.hpp"

#include <array>
#include <string_view>

#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Names of an Init object a Set List slot may point at, lower case.
constexpr std::array<std::string_view, 4> INIT_NAMES{"init program", "init exi program", "init combination",
                                                     "init combi"};

std::string_view kind_of_ref(std::int64_t ref_type) {
    return ref_type == SBK1_TYPE_COMBI ? "Combination" : "Program";
}

}  // namespace

std::string SetListTargetNamer::name(std::int64_t ref_type, std::int64_t dev_bank, std::int64_t patch) const {
    const PcgBankMap* bank = find_bank_by_device_id(*inventory_, kind_of_ref(ref_type), dev_bank);
    if (bank == nullptr || patch < 0 || patch >= static_cast<std::int64_t>(bank->slots.size())) return {};
    return strip_unicode(bank->slots[static_cast<std::size_t>(patch)].name);
}

SlotPlaysASound::SlotPlaysASound(std::shared_ptr<const PcgInventory> inventory)
    : inventory_(inventory), namer_(inventory) {
    for (const PcgBankMap& bank : inventory_->bank_maps)
        if (bank.object_type == "Program" || bank.object_type == "Combination") holds_sounds_ = true;
}

bool SlotPlaysASound::plays(const PcgSetListSlot& slot) const {
    if (!sbk1_slot_is_assigned(slot)) return false;
    if (!strip_unicode(slot.name).empty()) return true;
    const std::string_view kind = kind_of_ref(slot.ref_type);
    // Applies only if the inventory holds some sound bank. Without any, the lookup below finds no
    // name and the unnamed slot does not count.
    if (holds_sounds_ && device_bank_id_to_ordinal(kind, slot.ref_bank_index) &&
        find_bank_by_device_id(*inventory_, kind, slot.ref_bank_index) == nullptr)
        return true;
    const std::string target = namer_.name(slot.ref_type, slot.ref_bank_index, slot.ref_patch_number);
    if (target.empty()) return false;
    const std::string lowered = lower_unicode(target);
    for (std::string_view init : INIT_NAMES)
        if (lowered == init) return false;
    return true;
}

std::string set_list_ref_bank_name(std::int64_t ref_type, std::int64_t dev_bank, const std::string& platform) {
    // Must come first, because kind_of_ref would take a Song for a Program.
    if (ref_type != SBK1_TYPE_COMBI && ref_type != SBK1_TYPE_PROGRAM) return {};
    if (dev_bank < 0) return {};
    return korg_bank_name(kind_of_ref(ref_type), dev_bank, platform);
}

}  // namespace quorvex
