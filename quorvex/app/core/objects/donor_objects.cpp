/*
 * Resolves the Program or Combination that a placement or a JSON record points at to a bank and
 * slot inside a .PCG inventory. Either input is first flattened into a SourceObjectFields, so one
 * set of fallback rules serves both. locate then settles the file, the kind and the slot from
 * those fields, and only after that fetches the inventory to find the bank and check the slot
 * against it. A step that finds no answer ends the lookup with nullopt.
 */
#include "core/objects/donor_objects.hpp"

#include <algorithm>
#include <filesystem>

#include "core/pcg/inventory_cache.hpp"
#include "files/named/named_places.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

// Larger numbers cannot be a slot or a bank id of any set.
constexpr std::size_t kMaxDigits = 18;

// Takes digits only, so a sign, a point or an inner blank gives nullopt, while "007" gives 7. The
// length limit keeps the sum below from overflowing: 18 nines still fit in a signed 64-bit
// integer.
std::optional<std::int64_t> decimal_number(std::string_view text) {
    if (text.empty() || text.size() > kMaxDigits) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

// Whether anything stands at `name` of `set`, looked at beneath the folder held for the set (a
// folder or a link leading out too: the reader then refuses it in words).
bool names_existing_entry(const SetRef& set, const std::string& name) {
    return static_cast<bool>(look_at_set_file(set_ref_for(set, name), name, false));
}

// The chosen .PCG's path text and the name its readers read it by.
struct ChosenPcg {
    std::string path;
    std::string name;
};

// The source_pcg pair goes first; pcg_file is tried when that path is blank or nothing stands at
// its name. A path without a name of its own is looked up by the path text itself.
std::optional<ChosenPcg> pcg_path_of(const SourceObjectFields& fields) {
    for (const auto& [candidate, named] : {std::pair{&fields.source_pcg_path, &fields.source_pcg_name},
                                           std::pair{&fields.pcg_file, &fields.pcg_file_name}}) {
        std::string path = strip_unicode(*candidate);
        if (path.empty()) continue;
        std::string name = named->empty() ? path : *named;
        if (names_existing_entry(fields.set, name)) return ChosenPcg{std::move(path), std::move(name)};
    }
    return std::nullopt;
}

// The name below the placement's set folder of a path it keeps, blanks around it removed.
std::string placed_name(const PatchSelection& patch, const std::string& path) {
    const std::string text = strip_unicode(path);
    return text.empty() ? text : name_in_set(patch, fs::path(text)).string();
}

// Blank text counts as "Program". The comparison is exact, so "program" or another kind gives
// nullopt.
std::optional<std::string> kind_of(const SourceObjectFields& fields) {
    const std::string& chosen = !fields.source_reference_type.empty() ? fields.source_reference_type : fields.type;
    std::string kind = strip_unicode(chosen);
    if (kind.empty()) kind = "Program";
    if (kind != "Program" && kind != "Combination") return std::nullopt;
    return kind;
}

// Text that is not a plain number is passed over, not refused: "A12", "", "7" gives 7.
std::optional<std::int64_t> slot_of(const SourceObjectFields& fields) {
    for (const std::string* candidate : {&fields.source_reference_slot, &fields.slot, &fields.inferred_slot})
        if (auto slot = decimal_number(strip_unicode(*candidate))) return slot;
    return std::nullopt;
}

// The result points into `inventory`, which must outlive it. A candidate that matches no bank
// gives way to the next one.
const PcgBankMap* bank_of(const SourceObjectFields& fields, const PcgInventory& inventory, std::string_view kind) {
    for (const std::string* candidate : {&fields.source_reference_bank, &fields.bank, &fields.inferred_bank}) {
        std::string text = strip_unicode(*candidate);
        if (text.empty()) continue;
        // Text of digits alone is a device bank id and is not compared with labels; other text
        // must equal a label exactly.
        if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            auto id = decimal_number(text);
            if (!id) continue;
            if (const PcgBankMap* bank = find_bank_by_device_id(inventory, kind, *id)) return bank;
            continue;
        }
        for (const PcgBankMap& bank : inventory.bank_maps)
            if (bank.object_type == kind && bank.label == text) return &bank;
    }
    return nullptr;
}

// A missing key, a null, an array or an object reads as "", which the lookups treat as not given.
std::string member_text(const Json& record, const char* key) {
    if (!record.is_object()) return {};
    auto found = record.find(key);
    if (found == record.end() || found->is_null() || found->is_structured()) return {};
    return json_str(*found);
}

}  // namespace

SourceObjectFields SourceObjectFields::of(const PatchSelection& p) {
    // The values are positional and must follow the member order of SourceObjectFields. The two ""
    // stand for inferred_slot and inferred_bank, which are filled only from a record.
    return {p.source_pcg_path, p.pcg_file, p.source_reference_type, p.type, p.source_reference_slot, p.slot, "",
            p.source_reference_bank, p.bank, "", set_ref_of(p), placed_name(p, p.source_pcg_path),
            placed_name(p, p.pcg_file)};
}

SourceObjectFields SourceObjectFields::of(const Json& r) {
    // The set and the two file names keep their defaults here, so pcg_path_of falls back to the
    // path as the name.
    return {member_text(r, "source_pcg_path"),       member_text(r, "pcg_file"),
            member_text(r, "source_reference_type"), member_text(r, "type"),
            member_text(r, "source_reference_slot"), member_text(r, "slot"),
            member_text(r, "inferred_slot"),         member_text(r, "source_reference_bank"),
            member_text(r, "bank"),                  member_text(r, "inferred_bank")};
}

namespace {

std::optional<SourceObject> locate(const SourceObjectFields& fields, const InventorySource& inventory_of) {
    std::optional<ChosenPcg> chosen = pcg_path_of(fields);
    if (!chosen) return std::nullopt;
    const std::string* path = &chosen->path;
    std::optional<std::string> kind = kind_of(fields);
    if (!kind) return std::nullopt;
    std::optional<std::int64_t> slot = slot_of(fields);  // settled before any read
    if (!slot) return std::nullopt;
    SetRef set = set_ref_for(fields.set, chosen->name);
    // A caller's own source is asked by path text; without one, the shared cache is asked by name
    // and set.
    std::shared_ptr<const PcgInventory> inventory =
        inventory_of ? inventory_of(*path) : cached_pcg_inventory(chosen->name, set);
    const PcgBankMap* bank = bank_of(fields, *inventory, *kind);
    if (!bank) return std::nullopt;
    // Valid slots run from 0 to size - 1: in a bank of 128, 127 passes and 128 gives nullopt.
    if (*slot < 0 || *slot >= static_cast<std::int64_t>(bank->slots.size())) return std::nullopt;
    // The shared inventory travels with the result because `bank` points into it.
    return SourceObject{*path, std::move(inventory), bank, *slot, std::move(set)};
}

}  // namespace

// The empty InventorySource makes locate read through the cache.
std::optional<SourceObject> source_object_for_patch(const SourceObjectFields& fields) { return locate(fields, {}); }

std::optional<SourceObject> source_object_for_patch(const PatchSelection& patch, const InventorySource& inventory_of) {
    return locate(SourceObjectFields::of(patch), inventory_of);
}

std::optional<SourceObject> source_object_for_patch(const PatchSelection& patch) {
    return source_object_for_patch(SourceObjectFields::of(patch));
}

std::optional<SourceObject> source_object_for_patch(const Json& record) {
    return source_object_for_patch(SourceObjectFields::of(record));
}

}  // namespace quorvex
