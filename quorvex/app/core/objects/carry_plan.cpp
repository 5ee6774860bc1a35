#include "core/objects/carry_plan.hpp"

#include <algorithm>

#include "core/build/merge_planning.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::string text_member(const Json& object, const char* key, std::string_view where) {
    const Json* value = member(object, key);
    if (!value) return {};
    if (!value->is_string()) throw ValueError(std::string(where) + " \"" + key + "\" is not text");
    return value->get<std::string>();
}

std::int64_t whole_member(const Json& object, const char* key, std::int64_t fallback, std::string_view where) {
    const Json* value = member(object, key);
    if (!value) return fallback;
    if (!value->is_number_integer()) throw ValueError(std::string(where) + " \"" + key + "\" is not a whole number");
    return value->get<std::int64_t>();
}

const Json& null_json() {
    static const Json null;
    return null;
}

const Json& object_or_empty(const Json& value, std::string_view what) {
    static const Json empty = Json::object();
    if (value.is_null()) return empty;
    if (!value.is_object()) throw ValueError(std::string(what) + " is not a map");
    return value;
}

}  // namespace

PcgMergePlan PcgMergePlan::from_json(const Json& data) {
    const Json& plan = object_or_empty(data, "The merge plan");
    PcgMergePlan out;
    out.base_pcg_path = text_member(plan, "basePcgPath", "The merge plan's");
    const Json* allocations = member(plan, "objectAllocations");
    if (!allocations) return out;
    if (!allocations->is_array()) throw ValueError("The merge plan's \"objectAllocations\" is not a list");
    for (const Json& entry : *allocations) {
        const Json& allocation = object_or_empty(entry, "An object allocation of the merge plan");
        const Json* source_value = member(allocation, "source");
        const Json& source = object_or_empty(source_value ? *source_value : null_json(), "An allocation's source");
        PcgObjectAllocation item;
        item.source.object_type = text_member(source, "object_type", "An allocation source's");
        item.source.source_pcg_path = text_member(source, "source_pcg_path", "An allocation source's");
        item.source.bank_label = text_member(source, "bank_label", "An allocation source's");
        item.source.slot_index = whole_member(source, "slot_index", -1, "An allocation source's");
        item.status = text_member(allocation, "status", "An object allocation's");
        item.target_bank_label = text_member(allocation, "target_bank_label", "An object allocation's");
        item.target_slot_index = whole_member(allocation, "target_slot_index", -1, "An object allocation's");
        out.object_allocations.push_back(std::move(item));
    }
    return out;
}

std::string PcgObjectKey::object_id() const {
    // Python's 03d: the sign counts towards the width (-1 gives -01).
    const std::size_t width = slot_index < 0 ? 2 : 3;
    std::string slot = std::to_string(slot_index < 0 ? -slot_index : slot_index);
    if (slot.size() < width) slot.insert(0, width - slot.size(), '0');
    if (slot_index < 0) slot.insert(0, "-");
    std::string id = source_pcg_path + "|" + object_type + "|" + bank_label + "|" + slot;
    if (!variant.empty()) id += "|v:" + variant;
    return id;
}

const PcgBankMap* find_bank_by_label(const PcgInventory& inventory, std::string_view object_type,
                                     std::string_view label) {
    return find_bank(inventory, object_type, label);
}

}  // namespace quorvex
