#include "core/objects/carry_plan.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/objects/hd1_ms_decoding.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

const PcgBankMap* find_bank_by_label(const PcgInventory& inventory, std::string_view object_type,
                                     std::string_view label) {
    return find_bank(inventory, object_type, label);
}

std::set<MultisampleField> own_bank_fields(std::string_view bank_id) {
    std::optional<hd1_ms_decoding::Field> bytes = hd1_ms_decoding::parse_uuid(bank_id);
    if (!bytes) throw ValueError("The user sample bank id \"" + std::string(bank_id) + "\" is not a uuid");
    MultisampleField second = *bytes;
    second[15] = static_cast<std::uint8_t>(second[15] + 1);
    return {*bytes, second};
}

namespace {

struct BankId {
    std::string object_type;
    std::string label;
    std::int64_t device_bank_id = -1;
};

// The base's bank ids, kept for one export under the identity of the bytes they were parsed from:
// several steps ask for them, and each would otherwise read and parse the whole base again.
struct KeptBankIds {
    std::uint64_t scope = 0;
    std::string set_id;
    std::string path;
    FileIdentity identity;
    std::vector<BankId> banks;
};
thread_local std::optional<KeptBankIds> kept_bank_ids;

// The bank ids of the base, or none when it cannot be read or parsed.
std::optional<std::vector<BankId>> base_bank_ids(const PcgMergePlan& plan) {
    const std::uint64_t scope = PcgInventoryScope::current();
    const std::string& path = plan.base_pcg_path;
    // The process's own inventory of the base, which the planner parsed already: a copy of it, or a
    // parse of its own, would build every Set List slot again.
    PcgInventoryRead read;
    try {
        read = cached_pcg_inventory_read(path, plan.base_set);
    } catch (const std::exception& fault) {
        if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
        return std::nullopt;
    }
    // Nothing read whole: a base missing gives no ids, and one refused, or a computer's fault, is
    // told as its readers tell it.
    if (!read.identity && !status_of_opened_set_file(plan.base_set, path)) return std::nullopt;
    if (scope != 0 && read.identity && kept_bank_ids && kept_bank_ids->scope == scope && kept_bank_ids->path == path &&
        kept_bank_ids->set_id == plan.base_set.set_id && kept_bank_ids->identity == *read.identity)
        return kept_bank_ids->banks;
    std::vector<BankId> banks;
    for (const PcgBankMap& bank : read.inventory->bank_maps)
        banks.push_back({bank.object_type, bank.label, bank.device_bank_id});
    if (scope != 0 && read.identity) kept_bank_ids = KeptBankIds{scope, plan.base_set.set_id, path, *read.identity, banks};
    return banks;
}

}  // namespace

std::map<std::string, std::int64_t> plan_target_device_ids(const PcgMergePlan& plan, std::string_view object_type) {
    std::map<std::string, std::int64_t> out;
    if (plan.base_pcg_path.empty()) return out;
    const std::optional<std::vector<BankId>> banks = base_bank_ids(plan);
    if (!banks) return out;
    for (const BankId& bank : *banks)
        if (bank.object_type == object_type && bank.device_bank_id >= 0) out[bank.label] = bank.device_bank_id;
    return out;
}

std::map<std::string, std::int64_t> plan_target_device_ids(const PcgMergePlan* plan, std::string_view object_type) {
    if (!plan) return {};
    return plan_target_device_ids(*plan, object_type);
}


std::string planned_place(const PcgMergePlan& plan, const PatchTargetReference& reference) {
    if (reference.target_object_slot_index < 0 || reference.allocation_status == "rom_reference") return {};
    if (plan.base_pcg_path.empty()) return {};
    std::string bank_name = reference.target_bank_label;
    std::shared_ptr<const PcgInventory> base = cached_pcg_inventory(plan.base_pcg_path, plan.base_set);
    for (const PcgBankMap& bank : base->bank_maps)
        if (bank.object_type == reference.object_type && bank.label == reference.target_bank_label) {
            bank_name = keyboard_bank_name(bank, detect_model_profile(plan.base_pcg_path, plan.base_set));
            break;
        }
    return bank_name + " " + zero_padded(reference.target_object_slot_index);
}

std::string bank_of_place(std::string_view place) {
    const std::size_t space = place.rfind(' ');
    return space == std::string_view::npos ? std::string() : std::string(place.substr(0, space));
}

}  // namespace quorvex
