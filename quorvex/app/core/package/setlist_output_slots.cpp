// Slot writes planned from the merge plan or the base .PCG, the shared lookups, and the byte
// writers of SDB1 records, name fields and copied SBK1 records.
#include "core/package/setlist_output.hpp"

#include <algorithm>
#include <array>

#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/korg_strings.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// Turns only the ValueError of an unreadable number into none, so a caller can pass over one bad
// placement; other exceptions still go through.
std::optional<std::int64_t> decimal_number(std::string_view text) {
    try {
        return to_whole_number(Json(std::string(text)));
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

// Hex pairs with the blanks removed; ValueError for anything else (the readers always write pairs).
Bytes hex_bytes(std::string_view text) {
    // Only spaces are dropped, wherever they stand: "0A 1B" becomes the digits 0A1B and then the
    // bytes 0x0A and 0x1B. A tab would be refused as a bad digit.
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    auto nibble = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw ValueError("non-hexadecimal number found in fromhex() arg: " + quoted_text(text));
    };
    // An odd count would make the loop below read one digit past the end.
    if (digits.size() % 2 != 0) throw ValueError("non-hexadecimal number found in fromhex() arg: " + quoted_text(text));
    Bytes out;
    // The first digit of a pair is the high half: "C5" gives 12 * 16 + 5 = 197.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(digits[i]) << 4 | nibble(digits[i + 1])));
    return out;
}

struct SourceNumbers {
    std::int64_t set_list = 0;
    std::int64_t slot = 0;
};

// Source Set List (empty: 0) and slot (else the target slot, else 0); none when one does not read.
std::optional<SourceNumbers> source_numbers(const PatchSelection& patch) {
    std::optional<std::int64_t> set_list =
        patch.source_set_list_index.empty() ? std::optional<std::int64_t>(0) : decimal_number(patch.source_set_list_index);
    // A placement that names no source slot is taken to come from the slot number it is going to,
    // so target slot 17 reads source slot 17.
    std::string_view slot_text = !patch.source_set_list_slot.empty() ? patch.source_set_list_slot : patch.target_slot;
    std::optional<std::int64_t> slot = slot_text.empty() ? std::optional<std::int64_t>(0) : decimal_number(slot_text);
    if (!set_list || !slot) return std::nullopt;
    return SourceNumbers{*set_list, *slot};
}

std::string or_id(const PatchSelection& patch) { return patch.name.empty() ? patch.id : patch.name; }

// Only warns; the replacing is done by the caller's later assignment to the same key. It must
// therefore run before that assignment, while an entry found can only be an earlier placement's.
void warn_duplicate(const SlotWrites& writes, std::int64_t slot, const PatchSelection& patch,
                    SetListPatchResult& result) {
    if (!writes.contains(slot)) return;
    result.warnings.push_back("Duplicate target slot " + zero_padded(slot) + "; keeping the latest placement (" +
                              or_id(patch) + ").");
}

// The choice is made before stripping: a source path of blanks alone still wins over pcg_file and
// yields an empty result.
std::string placement_pcg(const PatchSelection& patch) {
    return strip_unicode(!patch.source_pcg_path.empty() ? patch.source_pcg_path : patch.pcg_file);
}

// Negative values are refused first, so the unsigned sum is exact and cannot wrap. In an image of
// 100 bytes a field of 24 fits at offset 76 (76 + 24 = 100) but throws at 80, where it would end
// at 104.
void check_field(std::size_t image_size, std::int64_t offset, std::int64_t width, std::string_view what) {
    if (offset < 0 || width < 0 || static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(width) > image_size)
        throw ValueError(std::string(what) + " at " + std::to_string(offset) + " does not lie inside the PCG (" +
                         std::to_string(image_size) + " bytes)");
}

}  // namespace

// Joins placements to the plan by patch id and keys the writes by target slot. A placement the
// plan blocked gets no entry at all, so write_set_list treats its slot like one nobody asked for:
// cleared, or left as it is in a list of the user's own.
SlotWrites build_slot_writes_from_merge_plan(const std::vector<PatchSelection*>& placements,
                                             const PcgMergePlan& plan, SetListPatchResult& result) {
    SlotWrites writes;
    // Holds pointers into the plan, which must stay unchanged during the call. Should two
    // references share a patch id, the later one counts.
    std::map<std::string, const PatchTargetReference*> references;
    for (const PatchTargetReference& reference : plan.patch_references) references[reference.patch_id] = &reference;
    for (PatchSelection* patch : placements) {
        std::optional<std::int64_t> target = decimal_number(patch->target_slot);
        if (!target) {
            result.warnings.push_back("Skipped patch " + patch->id + ": invalid target slot.");
            continue;
        }
        warn_duplicate(writes, *target, *patch, result);
        std::optional<SourceNumbers> source = source_numbers(*patch);
        // An unreadable source ends the whole build here, whereas build_slot_writes skips such a
        // placement with a warning.
        if (!source)
            throw ValueError("invalid literal for int() with base 10: " +
                             quoted_text(patch->source_set_list_index + "/" + patch->source_set_list_slot));
        Json entry = {{"source_set_list_index", source->set_list}, {"source_slot_index", source->slot}};
        auto found = references.find(patch->id);
        if (found == references.end()) {
            result.warnings.push_back("Target slot " + zero_padded(*target) +
                                      ": no merge-plan reference was allocated for patch " + patch->id + ".");
            entry["status"] = "missing_merge_reference";
            entry["detail"] = "Merge planner did not allocate a target reference for this patch.";
            // This entry carries no target bank, so write_sbk1_slot finds no object for it and the
            // slot is left empty in both halves.
            writes[*target] = {Bytes(4, 0), keyboard_name({patch->custom_name, patch->slot_display_text, patch->name}),
                               std::move(entry), patch};
            continue;
        }
        const PatchTargetReference& reference = *found->second;
        if (reference.allocation_status.starts_with("blocked")) {
            result.warnings.push_back("Target slot " + zero_padded(*target) + " (" + or_id(*patch) +
                                      "): " + reference.allocation_status + "; left empty for device safety.");
            continue;
        }
        // These fields are more than a report: write_sbk1_slot reads the object type, bank and
        // slot numbers to point the SBK1 record, and an allocation status of rom_reference makes
        // it copy the donor's whole record. Renaming a key here breaks that silently, since
        // missing keys fall back to defaults.
        entry["status"] = reference.status;
        entry["detail"] = reference.detail;
        entry["allocation_status"] = reference.allocation_status;
        entry["object_type"] = reference.object_type;
        entry["target_bank_index"] = reference.target_bank_index;
        entry["target_object_slot_index"] = reference.target_object_slot_index;
        writes[*target] = {hex_bytes(reference.reference_hex),
                           keyboard_name({reference.display_name, patch->custom_name, patch->slot_display_text,
                                          patch->name}),
                           std::move(entry), patch};
    }
    return writes;
}

// The way taken without a merge plan. References are copied byte for byte from the base, so a
// placement from another .PCG is skipped: the same bytes need not mean the same sound there.
SlotWrites build_slot_writes(const std::vector<PatchSelection*>& placements, const SetListMaps& source_maps,
                             const std::filesystem::path& source_pcg_path, const SetRef& base_set,
                             SetListPatchResult& result) {
    SlotWrites writes;
    // Compared by the places the held folders give, as the planner keys the sets.
    const std::string base = set_file_place(base_set, source_pcg_path);
    for (PatchSelection* patch : placements) {
        std::optional<std::int64_t> target = decimal_number(patch->target_slot);
        std::optional<SourceNumbers> source = source_numbers(*patch);
        if (!target || !source) {
            result.warnings.push_back("Skipped patch " + patch->id + ": invalid Set List slot numbers.");
            continue;
        }
        std::string pcg = placement_pcg(*patch);
        const std::filesystem::path name = name_in_set(*patch, pcg);
        // A placement that names no .PCG counts as coming from the base itself.
        if (!pcg.empty() && set_file_place(set_ref_for(set_ref_of(*patch), name), name) != base) {
            result.warnings.push_back("Skipped target slot " + zero_padded(*target) + ": source PCG " + pcg +
                                      " differs from export base PCG.");
            continue;
        }
        warn_duplicate(writes, *target, *patch, result);
        const PcgSetListSlot* slot = find_set_list_slot(source_maps, source->set_list, source->slot);
        std::string source_name = slot ? slot->name : std::string();
        std::string display = keyboard_name({patch->custom_name, patch->slot_display_text, patch->name, source_name});
        Json entry = {{"source_set_list_index", source->set_list}, {"source_slot_index", source->slot}};
        std::string where = zero_padded(source->set_list) + " slot " + zero_padded(source->slot);
        if (!slot) {
            result.warnings.push_back("Target slot " + zero_padded(*target) + ": source Set List " + where +
                                      " was not found; writing name only with blank reference.");
            entry["status"] = "name_only";
            entry["detail"] = "Source Set List slot was not found in the base PCG.";
            writes[*target] = {Bytes(4, 0), display, std::move(entry), patch};
            continue;
        }
        Bytes reference = hex_bytes(slot->reference_hex);
        // An SDB1 reference is exactly four bytes. Any other length is replaced by zeros instead
        // of being cut or padded into a reference to something else.
        if (reference.size() != 4) {
            result.warnings.push_back("Target slot " + zero_padded(*target) +
                                      ": invalid source reference bytes; writing blank reference.");
            reference = Bytes(4, 0);
            entry["status"] = "invalid_reference";
            entry["detail"] = "Source reference was '" + slot->reference_hex + "'.";
        } else {
            // write_sbk1_slot looks for this exact status when there is no plan, and then copies
            // the source's whole SBK1 record.
            entry["status"] = "copied_reference";
            entry["detail"] = "Copied reference from Set List " + where + " (" +
                              (slot->name.empty() ? std::string("unnamed") : slot->name) + ").";
        }
        if (display.empty() && !slot->name.empty()) display = slot->name.substr(0, NAME_FIELD_SIZE);
        writes[*target] = {std::move(reference), display, std::move(entry), patch};
    }
    return writes;
}

// The values point into the vector given, so it must outlive the result and must not grow
// meanwhile. For a repeated index the last map wins.
SetListMaps set_list_map_by_index(const std::vector<PcgSetListMap>& maps) {
    SetListMaps by_index;
    for (const PcgSetListMap& map : maps) by_index[map.index] = &map;
    return by_index;
}

// The slot number is the position in the list's slots. An unknown list, a negative slot or one
// past the end gives null, so slot 128 of a list with 128 slots is not found.
const PcgSetListSlot* find_set_list_slot(const SetListMaps& maps, std::int64_t set_list, std::int64_t slot) {
    auto found = maps.find(set_list);
    if (found == maps.end()) return nullptr;
    const std::vector<PcgSetListSlot>& slots = found->second->slots;
    if (slot < 0 || slot >= static_cast<std::int64_t>(slots.size())) return nullptr;
    return &slots[static_cast<std::size_t>(slot)];
}

// Goes through all placements and returns the last match, in step with the builders, which keep
// the latest placement on a slot. An unreadable target slot matches nothing.
PatchSelection* patch_for_target_slot(const std::vector<PatchSelection*>& placements, std::int64_t slot) {
    PatchSelection* found = nullptr;
    for (PatchSelection* patch : placements)
        if (decimal_number(patch->target_slot) == slot) found = patch;
    return found;
}

// List 0 gets the project's default name when it has none or is still called "Set List 000". Any
// other list without a name gives an empty string.
std::string target_set_list_name(Project& project, std::int64_t index) {
    const TargetSetList* list = project.get_target_set_list(index);
    std::string name = list ? strip_unicode(list->name) : std::string();
    if (index == 0 && (name.empty() || name == "Set List 000")) name = Project::default_target_set_list_name(0);
    return std::string(utf8_prefix(name, NAME_FIELD_SIZE));
}

// None stands both for a list the project does not have and for one without settings.
std::optional<Json> target_set_list_settings(Project& project, std::int64_t index) {
    const TargetSetList* list = project.get_target_set_list(index);
    if (!list) return std::nullopt;
    return list->settings;
}

// Tells which list a placement occupies, or none when it is not a Set List placement. A missing
// list number means list 0, so target slot 5 with no list lands in list 0. The slot must be 0 to
// 127; the list number is not limited here, and write_set_list reports one the file lacks.
std::optional<std::int64_t> occupied_set_list(const PatchSelection& patch) {
    if (lower_unicode(patch.type) == "donor library") return std::nullopt;
    if (patch.target_slot.empty()) return std::nullopt;
    if (!patch.target_bank.empty() && patch.target_bank != "SETLIST") return std::nullopt;
    std::optional<std::int64_t> list = decimal_number(patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index);
    std::optional<std::int64_t> slot = decimal_number(patch.target_slot);
    if (!list || !slot || *slot < 0 || *slot > 127) return std::nullopt;
    return list;
}

// Each list keeps the order of selected_patches, on which "keeping the latest placement" rests.
// The pointers lead to the project's own placements, so a change made through them, such as
// choose_layout giving a new list number, is a change to the project.
Placements occupied_target_placements(Project& project) {
    Placements placements;
    for (PatchSelection* patch : project.selected_patches())
        if (const std::optional<std::int64_t> list = occupied_set_list(*patch)) placements[*list].push_back(patch);
    return placements;
}

void write_name_field(std::span<std::uint8_t> image, std::int64_t offset, std::string_view name) {
    check_field(image.size(), offset, NAME_FIELD_SIZE, "name field");
    const auto field = image.begin() + offset;
    // Blanking a set's Set Lists empties tens of thousands of names: no text to fold for those.
    if (name.empty()) {
        std::fill_n(field, NAME_FIELD_SIZE, std::uint8_t{0});
        return;
    }
    const Bytes folded = korg_bytes(name, NAME_FIELD_SIZE);
    // Zeros fill the field from the end of the new name onward, so no tail of a longer old name
    // stays: after a three-byte name, filling starts at the fourth byte.
    std::fill(std::copy(folded.begin(), folded.end(), field), field + NAME_FIELD_SIZE, std::uint8_t{0});
}

// The four reference bytes come first and the name follows at offset + 4. An empty reference with
// an empty name blanks the slot.
void write_sdb1_slot_record(std::span<std::uint8_t> image, std::int64_t offset, ByteView reference,
                            std::string_view name) {
    // Checked for the whole record before the first byte is written, so a failure leaves the image
    // as it was.
    check_field(image.size(), offset, SLOT_RECORD_SIZE, "SDB1 slot record");
    std::array<std::uint8_t, 4> four{};
    // A short reference is padded with zeros and a long one cut: 01 02 is stored as 01 02 00 00.
    if (!reference.empty())
        std::copy_n(reference.begin(), std::min<std::size_t>(4, reference.size()), four.begin());
    std::copy(four.begin(), four.end(), image.begin() + offset);
    write_name_field(image, offset + 4, name);
}

// Reads up to the first zero byte, the comment's full size or the image's end, whichever comes
// first. Bytes of 0x80 and above are left out, so 41 E9 42 00 reads as "AB". An offset outside the
// image gives an empty text and no error.
std::string record_comment(ByteView image, std::int64_t offset, std::int64_t record_size) {
    std::int64_t start = offset + sbk1_comment_offset(record_size);
    std::string text;
    for (std::int64_t at = start; at >= 0 && at < start + SBK1_SLOT_COMMENT_SIZE &&
                                  at < static_cast<std::int64_t>(image.size());
         ++at) {
        std::uint8_t byte = image.data()[at];
        if (byte == 0) break;
        if (byte < 0x80) text += static_cast<char>(byte);
    }
    return text;
}

namespace {

// The file `file` of `set`, remembered under `key` (its resolved path).
const Bytes& source_bytes_cached(const std::string& key, const SetRef& set, const std::string& file, SourceCaches& caches) {
    // The reference returned belongs to the caches' shared bytes and is good only while that entry
    // lives.
    auto found = caches.bytes.find(key);
    if (found != caches.bytes.end()) return *found->second;
    // The right side is evaluated before the key is added, so a read that throws leaves no null
    // entry for the next lookup to dereference.
    return *(caches.bytes[key] = read_shared_set_file(set, file, SetFileKind::Pcg));
}

}  // namespace

// Copies a donor slot's SBK1 record into the image, resized and renamed. Every false return comes
// before the image is touched, so the caller can fall back to writing the fields itself.
bool write_sbk1_slot_from_source(std::span<std::uint8_t> image, std::int64_t offset, std::int64_t record_size,
                                 const PatchSelection& placement, std::string_view display_name,
                                 SourceCaches& caches) {
    std::string pcg = placement_pcg(placement);
    // source_numbers would read an empty list number as 0; here a placement must name its source
    // list, or no record is copied.
    if (pcg.empty() || strip_unicode(placement.source_set_list_index).empty()) return false;
    std::optional<SourceNumbers> source = source_numbers(placement);
    if (!source) return false;
    // Read by its name below its set's folder, as the placement composed it.
    const std::string file =
        name_in_set(placement, !placement.source_setlist_pcg_path.empty() ? placement.source_setlist_pcg_path : pcg).string();
    const SetRef set = set_ref_for(set_ref_of(placement), file);
    const std::string key = set_file_place(set, file);
    auto maps = caches.maps.find(key);
    if (maps == caches.maps.end()) {
        auto inventory = cached_pcg_inventory(file, set);
        // The maps cached next point into this inventory, so it has to be kept for as long as they
        // are.
        caches.inventories[key] = inventory;
        maps = caches.maps.emplace(key, set_list_map_by_index(inventory->set_list_bank_maps)).first;
    }
    const PcgSetListSlot* slot = find_set_list_slot(maps->second, source->set_list, source->slot);
    if (!slot) return false;
    // at() cannot miss: the slot was just found in this very list.
    std::int64_t source_size = maps->second.at(source->set_list)->slot_record_size;
    const Bytes& bytes = source_bytes_cached(key, set, set.root.empty() ? key : file, caches);
    // The signs are checked first, so the sum is converted to unsigned only when it is positive. A
    // record running past the file's end counts as not found.
    if (slot->offset < 0 || source_size <= 0 ||
        static_cast<std::uint64_t>(slot->offset + source_size) > bytes.size())
        return false;
    check_field(image.size(), offset, record_size, "SBK1 slot record");
    Bytes record = convert_sbk1_record(ByteView(bytes).sub(static_cast<std::size_t>(slot->offset),
                                                           static_cast<std::size_t>(source_size)),
                                       record_size);
    // The name goes into the converted copy before it reaches the image. An empty display name
    // keeps the name the donor's record came with.
    if (!display_name.empty()) write_name_field(record, 0, display_name);
    std::copy(record.begin(), record.end(), image.begin() + offset);
    return true;
}

}  // namespace quorvex
