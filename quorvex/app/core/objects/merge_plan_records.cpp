/*
 * Turns a merge plan and its nested records into their JSON map form and back, and answers the
 * questions derived from a plan, such as whether it is ready. Reading goes top down: the plan
 * reads its own members and hands list entries to the from_json of the record type. Two sets of
 * readers serve this: the lenient ones take a missing or null member as empty, while the ones for
 * bank transplants insist on the members the transplant depends on. Both throw ValueError on a
 * wrong type. Writing mirrors reading, except that derived flags are written and not read back.
 */
#include "core/objects/merge_plan_records.hpp"

#include <algorithm>

#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Absent and null are one case to the callers, both a null pointer. The result points into the
// given object, so it is good only while that object lives unchanged.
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

// The fallback covers only a missing or null member. A value of another type, a fraction or a text
// such as "5" included, throws instead of falling back, so a damaged plan is not read as a default
// one.
std::int64_t whole_member(const Json& object, const char* key, std::int64_t fallback, std::string_view where) {
    const Json* value = member(object, key);
    if (!value) return fallback;
    if (!value->is_number_integer()) throw ValueError(std::string(where) + " \"" + key + "\" is not a whole number");
    return value->get<std::int64_t>();
}

std::vector<std::string> texts_member(const Json& object, const char* key, std::string_view where) {
    std::vector<std::string> out;
    const Json* value = member(object, key);
    if (!value) return out;
    if (!value->is_array()) throw ValueError(std::string(where) + " \"" + key + "\" is not a list");
    for (const Json& item : *value) {
        if (!item.is_string()) throw ValueError(std::string(where) + " \"" + key + "\" holds an entry that is not text");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Returns a reference, so the empty map has to be static to outlive the call. Otherwise the
// caller's own value comes back uncopied and must stay alive while the members are read.
const Json& object_or_empty(const Json* value, std::string_view what) {
    static const Json empty = Json::object();
    if (!value || value->is_null()) return empty;
    if (!value->is_object()) throw ValueError(std::string(what) + " is not a map");
    return *value;
}

// How strict an entry is read depends on the record type. A null entry becomes a default record
// for allocations and Set List references, whose from_json goes through object_or_empty, but
// throws for a bank transplant. One bad entry fails the whole list.
template <typename Record>
std::vector<Record> records_member(const Json& object, const char* key, std::string_view where) {
    std::vector<Record> out;
    const Json* value = member(object, key);
    if (!value) return out;
    if (!value->is_array()) throw ValueError(std::string(where) + " \"" + key + "\" is not a list");
    for (const Json& item : *value) out.push_back(Record::from_json(item));
    return out;
}

template <typename Record>
Json records_json(const std::vector<Record>& records) {
    Json out = Json::array();
    for (const Record& record : records) out.push_back(record.to_json());
    return out;
}

// The bank surgery reads these strictly: a transplant it cannot place must not be guessed.
const Json& required(const Json& data, const char* key) {
    // Stands in for an absent key as a null value, so the callers below see absent and null alike.
    // This lookup throws nothing itself: the required readers refuse null because it fails their
    // type test, the optional ones test for it first.
    static const Json missing;
    auto found = data.find(key);
    return found == data.end() ? missing : *found;
}

std::string required_text(const Json& data, const char* key) {
    const Json& value = required(data, key);
    if (value.is_string()) return value.get<std::string>();
    throw ValueError(std::string("bank_transplants.") + key + ": expected a text");
}

std::int64_t required_whole(const Json& data, const char* key) {
    const Json& value = required(data, key);
    if (value.is_number_integer()) return value.get<std::int64_t>();
    throw ValueError(std::string("bank_transplants.") + key + ": expected a whole number");
}

std::string optional_text(const Json& data, const char* key) {
    const Json& value = required(data, key);
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    throw ValueError(std::string("bank_transplants.") + key + ": expected a text");
}

// Zero is the result for absent or null, so a reader of the record cannot tell a size that was
// left out from a stored 0.
std::int64_t optional_whole(const Json& data, const char* key) {
    const Json& value = required(data, key);
    if (value.is_null()) return 0;
    if (value.is_number_integer()) return value.get<std::int64_t>();
    throw ValueError(std::string("bank_transplants.") + key + ": expected a whole number");
}

// Turns a JSON map key back into the number it was written from. The whole text has to be
// consumed: "12" gives 12, while "12ab" stops after two of four characters and is refused.
std::int64_t devid_key(const std::string& text) {
    std::size_t used = 0;
    std::int64_t value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        // Text without a number and a number too large for the type both land here. Zero
        // characters used then differs from the length of the text, so the check below throws the
        // ValueError that names the key.
        used = 0;
    }
    // Empty text needs its own test, since its length of 0 equals the 0 characters used.
    if (text.empty() || used != text.size())
        throw ValueError("bank_transplants.program_devid_map: key '" + text + "' is not a whole number");
    return value;
}

}  // namespace

// Compares the whole status, unlike the blocked test below, which accepts any text that begins
// with "blocked".
bool is_repoint_carried(std::string_view status) {
    return std::find(REPOINT_CARRIED.begin(), REPOINT_CARRIED.end(), status) != REPOINT_CARRIED.end();
}

bool is_blocked_status(std::string_view status) { return status.starts_with("blocked"); }

// ---------------------------------------------------------------------------------------------
// PcgObjectKey

std::string PcgObjectKey::object_id() const {
    // Three characters, the sign counted: -1 gives -01.
    const std::string slot = zero_padded(slot_index);
    // Slot 5 of bank "A" in "x.PCG" gives "x.PCG|Program|A|005". The name is left out, so two keys
    // that differ only in name share this text although operator== tells them apart. Plan maps are
    // keyed by identity text, so a change of format here would break lookups against texts made
    // earlier.
    std::string id = source_pcg_path + "|" + object_type + "|" + bank_label + "|" + slot;
    if (!variant.empty()) id += "|v:" + variant;
    return id;
}

Json PcgObjectKey::to_json() const {
    Json out = Json::object();
    out["source_pcg_path"] = source_pcg_path;
    out["object_type"] = object_type;
    out["bank_label"] = bank_label;
    out["slot_index"] = slot_index;
    out["name"] = name;
    // Leaving out an empty variant loses nothing, because from_json reads a missing one as empty.
    if (!variant.empty()) out["variant"] = variant;
    return out;
}

PcgObjectKey PcgObjectKey::from_json(const Json& data) {
    const Json& source = object_or_empty(&data, "An object key");
    constexpr std::string_view where = "An object key's";
    PcgObjectKey out;
    out.source_pcg_path = text_member(source, "source_pcg_path", where);
    out.object_type = text_member(source, "object_type", where);
    out.bank_label = text_member(source, "bank_label", where);
    // A missing slot must become -1, not 0, since 0 is a slot number of its own.
    out.slot_index = whole_member(source, "slot_index", -1, where);
    out.name = text_member(source, "name", where);
    out.variant = text_member(source, "variant", where);
    return out;
}

// ---------------------------------------------------------------------------------------------
// PcgObjectAllocation

Json PcgObjectAllocation::to_json() const {
    Json out = Json::object();
    out["source"] = source.to_json();
    out["target_bank_label"] = target_bank_label;
    out["target_bank_index"] = target_bank_index;
    out["target_slot_index"] = target_slot_index;
    out["status"] = status;
    out["detail"] = detail;
    return out;
}

PcgObjectAllocation PcgObjectAllocation::from_json(const Json& data) {
    const Json& allocation = object_or_empty(&data, "An object allocation of the merge plan");
    constexpr std::string_view where = "An object allocation's";
    PcgObjectAllocation out;
    // A missing or null source gives a key with empty texts and slot -1 rather than an error; a
    // source of another type throws.
    out.source = PcgObjectKey::from_json(object_or_empty(member(allocation, "source"), "An allocation's source"));
    out.target_bank_label = text_member(allocation, "target_bank_label", where);
    out.target_bank_index = whole_member(allocation, "target_bank_index", -1, where);
    out.target_slot_index = whole_member(allocation, "target_slot_index", -1, where);
    out.status = text_member(allocation, "status", where);
    out.detail = text_member(allocation, "detail", where);
    return out;
}

// ---------------------------------------------------------------------------------------------
// PatchTargetReference

Json PatchTargetReference::to_json() const {
    Json out = Json::object();
    out["patch_id"] = patch_id;
    out["target_set_list_index"] = target_set_list_index;
    out["target_slot_index"] = target_slot_index;
    out["display_name"] = display_name;
    out["object_type"] = object_type;
    out["target_bank_label"] = target_bank_label;
    out["target_bank_index"] = target_bank_index;
    out["target_object_slot_index"] = target_object_slot_index;
    out["reference_hex"] = reference_hex;
    out["status"] = status;
    out["detail"] = detail;
    out["sbk1_reference_hex"] = sbk1_reference_hex;
    out["allocation_status"] = allocation_status;
    return out;
}

PatchTargetReference PatchTargetReference::from_json(const Json& data) {
    const Json& reference = object_or_empty(&data, "A Set List reference of the merge plan");
    constexpr std::string_view where = "A Set List reference's";
    PatchTargetReference out;
    out.patch_id = text_member(reference, "patch_id", where);
    // The Set List position falls back to 0, but the object's bank and slot further down fall back
    // to -1, the value that marks a reference without an allocation.
    out.target_set_list_index = whole_member(reference, "target_set_list_index", 0, where);
    out.target_slot_index = whole_member(reference, "target_slot_index", 0, where);
    out.display_name = text_member(reference, "display_name", where);
    out.object_type = text_member(reference, "object_type", where);
    out.target_bank_label = text_member(reference, "target_bank_label", where);
    out.target_bank_index = whole_member(reference, "target_bank_index", -1, where);
    out.target_object_slot_index = whole_member(reference, "target_object_slot_index", -1, where);
    out.reference_hex = text_member(reference, "reference_hex", where);
    out.status = text_member(reference, "status", where);
    out.detail = text_member(reference, "detail", where);
    out.sbk1_reference_hex = text_member(reference, "sbk1_reference_hex", where);
    out.allocation_status = text_member(reference, "allocation_status", where);
    return out;
}

// ---------------------------------------------------------------------------------------------
// PlannedBankTransplant

Json PlannedBankTransplant::to_json() const {
    Json out = Json::object();
    out["source_pcg_path"] = source_pcg_path;
    out["object_type"] = object_type;
    out["source_device_bank_id"] = source_device_bank_id;
    out["source_bank_label"] = source_bank_label;
    out["target_device_bank_id"] = target_device_bank_id;
    out["target_bank_index"] = target_bank_index;
    out["target_bank_label"] = target_bank_label;
    out["object_size"] = object_size;
    Json map = Json::object();
    // JSON keys are texts, so the donor bank id is written in decimal: an entry 3 -> 20 becomes
    // "3": 20. Reading undoes this through devid_key.
    for (const auto& [from, to] : program_devid_map) map[std::to_string(from)] = to;
    out["program_devid_map"] = std::move(map);
    out["detail"] = detail;
    return out;
}

// Does not use object_or_empty: null is refused here, where the other records would read it as an
// empty map. Labels, detail, object size and the bank id map may be missing; the other members may
// not.
PlannedBankTransplant PlannedBankTransplant::from_json(const Json& data) {
    if (!data.is_object()) throw ValueError("bank_transplants: expected an object");
    PlannedBankTransplant out;
    out.source_pcg_path = required_text(data, "source_pcg_path");
    out.object_type = required_text(data, "object_type");
    out.source_device_bank_id = required_whole(data, "source_device_bank_id");
    out.source_bank_label = optional_text(data, "source_bank_label");
    out.target_device_bank_id = required_whole(data, "target_device_bank_id");
    out.target_bank_index = required_whole(data, "target_bank_index");
    out.target_bank_label = optional_text(data, "target_bank_label");
    out.object_size = optional_whole(data, "object_size");
    // An absent or null map is accepted and leaves program_devid_map empty, even though it is
    // fetched with the lookup named required.
    const Json& map = required(data, "program_devid_map");
    if (!map.is_null() && !map.is_object()) throw ValueError("bank_transplants.program_devid_map: expected an object");
    if (map.is_object())
        for (const auto& [key, value] : map.items()) {
            if (!value.is_number_integer())
                throw ValueError("bank_transplants.program_devid_map." + key + ": expected a whole number");
            // Key and value are both checked before the entry is kept, so "3": 20 is stored as 3
            // -> 20, and "3": "20" has already thrown above.
            out.program_devid_map[devid_key(key)] = value.get<std::int64_t>();
        }
    out.detail = optional_text(data, "detail");
    return out;
}

// ---------------------------------------------------------------------------------------------
// PcgMergePlan

bool PcgMergePlan::ready() const { return errors.empty() && !base_pcg_path.empty(); }

// The match is exact: objects that are "bank_transplanted" travel with their whole bank and do not
// count here, nor do "duplicate_reused" ones.
bool PcgMergePlan::requires_object_transplant() const {
    return std::any_of(object_allocations.begin(), object_allocations.end(),
                       [](const PcgObjectAllocation& allocation) { return allocation.status == "transplanted"; });
}

bool PcgMergePlan::requires_bank_transplant() const { return !bank_transplants.empty(); }

// Relies on refusals that open with the sound's name and a comma. The comma keeps "Grand" from
// matching "Grand Piano, a Program", so the wording of those errors and this test have to change
// together.
std::vector<std::string> refusals_naming(const std::vector<std::string>& errors, const std::string& name) {
    std::vector<std::string> found;
    // Without this an empty name would match any text that starts with a comma.
    if (name.empty()) return found;
    for (const std::string& words : errors)
        if (words.starts_with(name + ",") && std::find(found.begin(), found.end(), words) == found.end())
            found.push_back(words);
    return found;
}

// Only part of the plan is written. Claimed targets, variants, copies, repoints, slot conditions
// and the other planning sets have no place in the map form, so a plan that holds any of them does
// not equal the one read back from its JSON.
Json PcgMergePlan::to_json() const {
    Json out = Json::object();
    out["basePcgPath"] = base_pcg_path;
    out["basePcgReason"] = base_pcg_reason;
    out["sourcePcgCount"] = source_pcg_count;
    // The three flags are computed at this moment from the errors, base path, allocations and
    // transplants. On reading they are ignored, so an edited "ready" in the map cannot make a plan
    // with errors ready.
    out["ready"] = ready();
    out["requiresObjectTransplant"] = requires_object_transplant();
    out["requiresBankTransplant"] = requires_bank_transplant();
    out["objectAllocations"] = records_json(object_allocations);
    out["patchReferences"] = records_json(patch_references);
    out["bankTransplants"] = records_json(bank_transplants);
    out["warnings"] = warnings;
    out["errors"] = errors;
    if (!edited_inits.empty()) out["editedInits"] = edited_inits;
    return out;
}

// Null data gives an empty plan, which is not ready because it has no base path. The first member
// of a wrong type throws, and no partly filled plan is returned.
PcgMergePlan PcgMergePlan::from_json(const Json& data) {
    const Json& plan = object_or_empty(&data, "The merge plan");
    constexpr std::string_view where = "The merge plan's";
    PcgMergePlan out;
    out.base_pcg_path = text_member(plan, "basePcgPath", where);
    out.base_pcg_reason = text_member(plan, "basePcgReason", where);
    out.source_pcg_count = whole_member(plan, "sourcePcgCount", 0, where);
    out.object_allocations = records_member<PcgObjectAllocation>(plan, "objectAllocations", where);
    out.patch_references = records_member<PatchTargetReference>(plan, "patchReferences", where);
    out.bank_transplants = records_member<PlannedBankTransplant>(plan, "bankTransplants", where);
    out.warnings = texts_member(plan, "warnings", where);
    out.errors = texts_member(plan, "errors", where);
    out.edited_inits = texts_member(plan, "editedInits", where);
    return out;
}

// Written out by hand because a default comparison would compare the slot conditions by pointer. A
// new field that belongs to equality therefore has to be added here too; the working values of the
// struct are left out on purpose.
bool PcgMergePlan::operator==(const PcgMergePlan& other) const {
    // Slot conditions are shared from a cache: equal contents count, not the same holder.
    auto conditions = [](const PcgMergePlan& plan) {
        static const slot_occupancy::BankOccupancy none;
        // A plan without slot conditions compares as one with an empty set of them. The pointer
        // refers either to the static empty value or to data the plan holds, so it stays good for
        // the comparison below.
        return plan.base_slot_conditions ? &*plan.base_slot_conditions : &none;
    };
    return base_pcg_path == other.base_pcg_path && base_pcg_reason == other.base_pcg_reason &&
           source_pcg_count == other.source_pcg_count && object_allocations == other.object_allocations &&
           patch_references == other.patch_references && bank_transplants == other.bank_transplants &&
           warnings == other.warnings && errors == other.errors && claimed_targets == other.claimed_targets &&
           object_variants == other.object_variants && object_copies == other.object_copies &&
           pins_moved == other.pins_moved && pins_told == other.pins_told && reserved_homes == other.reserved_homes &&
           timbre_repoints == other.timbre_repoints && repoint_notes == other.repoint_notes &&
           repoint_fallbacks == other.repoint_fallbacks && *conditions(*this) == *conditions(other) &&
           edited_inits == other.edited_inits && replaceable == other.replaceable &&
           replaced_unused == other.replaced_unused && protected_slots == other.protected_slots &&
           tidied_origins == other.tidied_origins;
}

}  // namespace quorvex
