// The layout write: checks, the choice of the target Set Lists, the SDB1 and SBK1 halves of each
// Set List, and the one write-out with checksums and a read-back from disk.
#include "core/package/setlist_output.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/planning/merge_planning.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/pcg/korg_strings.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "core/sets/own_set.hpp"
#include "parsers/set_files.hpp"
#include "files/folder/dir.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

constexpr std::int64_t SLOTS = 128;

// Everything one layout write works on.
struct Job {
    std::filesystem::path pcg_path;
    std::filesystem::path source_pcg_path;
    Project& project;
    const PcgMergePlan* plan = nullptr;
    SetListPatchResult result;
    std::shared_ptr<const PcgInventory> destination;
    SetListMaps source_sdb1, sdb1, sbk1;
    Bytes image;
    bool in_memory = false;  // the image is the caller's; nothing is written
    bool names_later = false;  // in memory: the caller parses the bytes and checks the names
    const Dir* folder = nullptr;  // else the file is `relative` below this folder held
    std::filesystem::path relative;
    std::shared_ptr<const PcgInventory> written;  // the image's inventory once written
    SourceCaches caches;
    std::set<std::int64_t> preserved;
    std::map<std::int64_t, std::int64_t> redirect;  // new layout index -> project Set List it came from
    std::optional<std::int64_t> into;       // the own list chosen to receive the next sounds
    std::set<std::int64_t> into_lists;      // every own list receiving sounds, that one included
    bool add_mode = false;
    Placements placements;  // as the project had them before the layout was chosen
    Placements layout;
};

std::string spaced_hex(ByteView bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

bool nonzero(ByteView field) {
    return std::any_of(field.begin(), field.end(), [](std::uint8_t byte) { return byte != 0; });
}

std::string trimmed_name_field(ByteView field) {
    std::string text(field.begin(), field.end());
    std::size_t first = text.find_first_not_of('\0');
    if (first == std::string::npos) return {};
    text = text.substr(first, text.find_last_not_of('\0') - first + 1);
    return std::string(strip_ascii(text));
}

bool is_default_name(std::string_view name) {
    constexpr std::string_view PREFIX = "Set List ";
    if (name.size() != PREFIX.size() + 3 || !name.starts_with(PREFIX)) return false;
    return std::all_of(name.begin() + PREFIX.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---------------------------------------------------------------------------------------------
// Values checked before any byte is written

struct Range {
    std::string_view key;
    std::int64_t low, high;
};
constexpr Range SLOT_RANGES[] = {{"font", 0, 4},     {"transpose", -24, 24},   {"holdTime", 0, 22},
                                 {"volume", 0, 127}, {"keyboardTrack", 0, 15}, {"dynamics", 0, 127}};
constexpr Range LIST_RANGES[] = {{"eqTrim", 0, 99}, {"controlMode", 0, 8}, {"slotStyle", 0, 2}};
constexpr std::string_view SLOT_FLAGS[] = {"dynamicsOn"};
constexpr std::string_view LIST_FLAGS[] = {"eqBypass", "controlFromSlot"};

std::optional<std::int64_t> whole(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float() && std::isfinite(value.get<double>()) && std::trunc(value.get<double>()) == value.get<double>() &&
        std::fabs(value.get<double>()) < 9e15)
        return static_cast<std::int64_t>(value.get<double>());
    return std::nullopt;
}

// "" when the value is a whole number in range, else why not.
std::string range_problem(const Json& value, const Range& range) {
    std::optional<std::int64_t> number = whole(value);
    std::string bounds = std::to_string(range.low) + ".." + std::to_string(range.high);
    if (!number) return std::string(range.key) + " must be a whole number " + bounds + ", got " + json_str(value);
    if (*number < range.low || *number > range.high)
        return std::string(range.key) + " must be " + bounds + ", got " + std::to_string(*number);
    return {};
}

std::string flag_problem(const Json& value, std::string_view key) {
    if (value.is_boolean()) return {};
    std::optional<std::int64_t> number = whole(value);
    if (number && (*number == 0 || *number == 1)) return {};
    return std::string(key) + " must be true or false, got " + json_str(value);
}

template <std::size_t R, std::size_t F>
std::vector<std::string> settings_problems(const Json& settings, const Range (&ranges)[R],
                                           const std::string_view (&flags)[F], std::string_view what) {
    if (settings.is_null()) return {};
    if (!settings.is_object()) return {std::string(what) + " must be a map of settings, got " + json_str(settings)};
    std::vector<std::string> problems;
    for (const Range& range : ranges) {
        auto value = settings.find(std::string(range.key));
        if (value == settings.end() || value->is_null()) continue;
        if (std::string problem = range_problem(*value, range); !problem.empty()) problems.push_back(problem);
    }
    for (std::string_view key : flags) {
        auto value = settings.find(std::string(key));
        if (value == settings.end() || value->is_null()) continue;
        if (std::string problem = flag_problem(*value, key); !problem.empty()) problems.push_back(problem);
    }
    return problems;
}

void check_values(Job& job) {
    for (const auto& [index, placements] : job.layout) {
        std::string list = "Set List " + zero_padded(index);
        for (const PatchSelection* patch : placements) {
            std::string where = list + " slot " + zero_padded(to_whole_number(Json(patch->target_slot))) + " (" +
                                (patch->name.empty() ? patch->id : patch->name) + "): ";
            if (patch->slot_color > 15)
                job.result.errors.push_back(where + "color must be 0..15, got " + std::to_string(patch->slot_color) + ".");
            for (const std::string& problem : settings_problems(patch->slot_settings, SLOT_RANGES, SLOT_FLAGS, "slot settings"))
                job.result.errors.push_back(where + problem + ".");
        }
        if (job.into_lists.contains(index)) continue;
        auto from = job.redirect.find(index);
        std::optional<Json> settings = target_set_list_settings(job.project, from == job.redirect.end() ? index : from->second);
        if (!settings) continue;
        std::vector<std::string> problems = settings_problems(*settings, LIST_RANGES, LIST_FLAGS, "Set List settings");
        if (const auto bands = settings->is_object() ? settings->find("eqBands") : settings->end();
            settings->is_object() && bands != settings->end() && !bands->is_null()) {
            if (!bands->is_array() || bands->size() > 9) problems.push_back("eqBands must be a list of at most 9 gains, got " + json_str(*bands));
            else
                for (const Json& gain : *bands)
                    if (std::string problem = range_problem(gain, {"eqBands", -36, 36}); !problem.empty())
                        problems.push_back(problem);
        }
        for (const std::string& problem : problems) job.result.errors.push_back(list + " settings: " + problem + ".");
    }
}

// ---------------------------------------------------------------------------------------------
// Choice of the target Set Lists

bool base_is_users_own(const Job& job, bool add_mode) {
    if (add_mode) return true;
    std::string master = strip_unicode(job.project.output.master_pcg_path);
    if (master.empty()) return false;
    for (const DonorRecord& donor : job.project.donor_records)
        for (const FileRecord& file : donor.pcg_files)
            if (same_pcg_file(set_ref_of(donor), file.path, master)) return true;
    return false;
}

bool is_own_set_list(ByteView image, const PcgSetListMap& map, bool add_mode) {
    for (const PcgSetListSlot& slot : map.slots)
        if (nonzero(image.sub(static_cast<std::size_t>(slot.offset), NAME_FIELD_SIZE))) return true;
    if (map.name_offset > 0) {
        std::string name = trimmed_name_field(image.sub(static_cast<std::size_t>(map.name_offset), NAME_FIELD_SIZE));
        if (!name.empty() && !is_default_name(name)) return true;
    }
    if (!add_mode) return false;
    std::size_t count = std::min<std::size_t>(map.slots.size(), SLOTS);
    return std::any_of(map.slots.begin(), map.slots.begin() + static_cast<std::ptrdiff_t>(count),
                       [](const PcgSetListSlot& slot) { return sbk1_slot_is_assigned(slot); });
}

// Sounds of one of the user's own Set Lists move to an empty Set List that no placement uses, so
// a moved list never lands on a list that keeps its own placements.
void choose_layout(Job& job, bool add_mode, Placements placements) {
    job.layout = placements;
    if (!base_is_users_own(job, add_mode)) return;
    for (const auto& [index, map] : job.sbk1)
        if (is_own_set_list(ByteView(job.image), *map, add_mode)) job.preserved.insert(index);
    job.preserved.insert(job.into_lists.begin(), job.into_lists.end());
    std::vector<std::int64_t> free;
    for (const auto& [index, map] : job.sbk1)
        if (!job.preserved.contains(index) && !placements.contains(index)) free.push_back(index);
    std::size_t next_free = 0;
    Placements layout;
    for (std::int64_t into : job.into_lists)
        if (placements.contains(into)) layout[into] = placements[into];
    for (auto& [index, selections] : placements) {
        if (job.into_lists.contains(index)) continue;
        if (!job.preserved.contains(index)) {
            layout[index] = selections;
            continue;
        }
        if (next_free < free.size()) {
            std::int64_t to = free[next_free++];
            for (PatchSelection* patch : selections) patch->target_set_list_index = zero_padded(to);
            layout[to] = selections;
            job.redirect[to] = index;
            job.result.moved_lists[index] = to;
            job.result.warnings.push_back("Extend build: Set List " + zero_padded(index) +
                                          " belongs to the base set and was preserved; the added sounds were "
                                          "authored into empty Set List " +
                                          zero_padded(to) + " instead.");
            continue;
        }
        if (add_mode) {
            job.result.errors.push_back(std::string(NO_EMPTY_SET_LIST));
            continue;
        }
        layout[index] = selections;
        job.result.warnings.push_back("Extend build: Set List " + zero_padded(index) +
                                      " belongs to the base set, but no empty Set List is left; the added sounds "
                                      "were written over it.");
    }
    job.layout = std::move(layout);
}

// ---------------------------------------------------------------------------------------------
// One Set List: SBK1, then SDB1 (a slot the SBK1 half cannot point at an object is left empty in both)

// Writes one planned slot; false, with the slot left empty, when it would play no object of its
// own: a slot named for a sound that found no place would play whatever stands at bank 0, slot 0
// under that sound's name.
bool write_sbk1_slot(Job& job, const Sbk1SlotPlace& place, SlotWrite& write, bool into_list) {
    std::span<std::uint8_t> image(job.image);
    std::int64_t offset = place.offset(), size = place.record_size();
    const Json& entry = write.entry;
    PatchSelection* patch = write.placement;
    std::string type = entry.value("object_type", std::string());
    if (type.empty() && patch && !patch->source_reference_type.empty()) type = patch->source_reference_type;
    if (type.empty()) type = "Program";

    std::int64_t bank_ordinal = entry.value("target_bank_index", std::int64_t{-1});
    std::int64_t device = -1;
    if (bank_ordinal >= 0)
        for (const PcgBankMap& bank : job.destination->bank_maps)
            if (bank.object_type == type && bank.bank_index == bank_ordinal) {
                device = bank.device_bank_id;
                break;
            }
    std::int64_t number = entry.value("target_object_slot_index", std::int64_t{-1});
    const bool valid = device >= 0 && device <= 31 && number >= 0 && number <= 127;
    // A sound of the keyboard's own banks plays from its donor slot's record, copied whole; so does
    // a slot copied from the base itself, when there is no plan.
    const bool whole_record = entry.value("allocation_status", std::string()) == "rom_reference" ||
                              (!job.plan && entry.value("status", std::string()) == "copied_reference");
    if (!valid && !whole_record) return false;
    Bytes before(job.image.begin() + offset, job.image.begin() + offset + size);
    bool copied = patch && write_sbk1_slot_from_source(image, offset, size, *patch, write.display_name, job.caches);
    if (valid) {
        write_sbk1_slot_fields(image, place, {write.display_name, sbk1_patch_type_for_object(type), device, number},
                               !copied);
    } else if (!copied) {
        std::copy(before.begin(), before.end(), job.image.begin() + offset);
        return false;
    } else if (std::all_of(write.reference.begin(), write.reference.end(), [](std::uint8_t b) { return b == 0; })) {
        // The SDB1 record plays what the copied record plays, not nothing beside it: the same
        // object, or, for a record that finds its sound by name, the name reference.
        const ByteView copied_reference = ByteView(job.image).sub(static_cast<std::size_t>(offset + SBK1_SLOT_TYPE_OFFSET), 4);
        if (std::all_of(copied_reference.begin(), copied_reference.end(), [](std::uint8_t b) { return b == 0; })) {
            write.reference.assign(NAUTILUS_OPAQUE_SDB1_REFERENCE.begin(), NAUTILUS_OPAQUE_SDB1_REFERENCE.end());
        } else {
            const Sbk1SlotFields fields = read_sbk1_slot_fields(ByteView(job.image), offset);
            write.reference = {static_cast<std::uint8_t>(fields.patch_type), static_cast<std::uint8_t>(fields.bank_index),
                               static_cast<std::uint8_t>(fields.patch_number), SBK1_SLOT_BYTE27_CONSTANT};
        }
    }
    if (patch && patch->slot_color >= 0) write_sbk1_slot_color(image, place, std::min<std::int64_t>(patch->slot_color, 15));
    if (patch && patch->slot_comment &&
        !(copied && valid && record_comment(ByteView(job.image), offset, size) == *patch->slot_comment))
        write_sbk1_slot_comment(image, place, *patch->slot_comment);
    if (patch && patch->slot_settings.is_object() && !patch->slot_settings.empty())
        write_sbk1_slot_settings(image, place, patch->slot_settings);
    if (into_list)
        keep_own_slot_record(image, job.destination->chunks, offset, size, before, patch ? &patch->slot_settings : nullptr);
    ++job.result.sbk1_patched_slot_count;
    return true;
}

// The SBK1 half of one Set List; the planned slots it left empty, which the SDB1 half leaves empty too.
std::set<std::int64_t> write_sbk1_set_list(Job& job, std::int64_t list, const PcgSetListMap& map, SlotWrites& writes) {
    std::set<std::int64_t> left_empty;
    if (static_cast<std::int64_t>(map.slots.size()) < SLOTS) {
        job.result.errors.push_back("SBK1 Set List " + zero_padded(list) + " has fewer than 128 slots.");
        return left_empty;
    }
    bool into_list = job.into_lists.contains(list);
    Sbk1SetListPlace place = sbk1_set_list_place(ByteView(job.image), job.destination->chunks, map.offset);
    for (std::int64_t slot = 0; slot < SLOTS; ++slot) {
        Sbk1SlotPlace slot_place{place, slot};
        auto write = writes.find(slot);
        if (write != writes.end()) {
            if (write_sbk1_slot(job, slot_place, write->second, into_list)) continue;
            left_empty.insert(slot);
            // A sound the plan placed nowhere is told by the package's verdict, with the others.
            const std::string placed = write->second.entry.value("allocation_status", std::string());
            if (placed.empty() || placed == "rom_reference")
                job.result.warnings.push_back("Set List " + zero_padded(list) + " slot " + zero_padded(slot) + " (" +
                                              (write->second.display_name.empty() ? std::string("unnamed")
                                                                                  : write->second.display_name) +
                                              ") is left empty: the set holds no object for it to play.");
        }
        if (into_list) continue;
        write_empty_sbk1_slot(job.image, slot_place);
        ++job.result.sbk1_cleared_slot_count;
    }
    if (into_list) return left_empty;
    auto from = job.redirect.find(list);
    std::optional<Json> settings = target_set_list_settings(job.project, from == job.redirect.end() ? list : from->second);
    write_sbk1_set_list_settings(job.image, place, settings.value_or(Json()));
    return left_empty;
}

void write_set_list(Job& job, std::int64_t list, const std::vector<PatchSelection*>& selections) {
    auto sdb1 = job.sdb1.find(list);
    if (sdb1 == job.sdb1.end()) {
        job.result.errors.push_back("Target Set List " + zero_padded(list) + " was not found in the exported PCG (SDB1).");
        return;
    }
    auto sbk1 = job.sbk1.find(list);
    if (sbk1 == job.sbk1.end()) {
        job.result.errors.push_back("Target Set List " + zero_padded(list) + " was not found in the exported PCG (SBK1).");
        return;
    }
    bool into_list = job.into_lists.contains(list);
    std::string name = into_list ? std::string() : keyboard_name({target_set_list_name(job.project, list)});
    if (!name.empty()) {
        write_name_field(job.image, sdb1->second->name_offset, name);
        write_name_field(job.image, sbk1->second->name_offset, name);
        job.result.renamed_set_lists.push_back({{"index", list},
                                                {"name", name},
                                                {"sdb1Offset", sdb1->second->name_offset},
                                                {"sbk1Offset", sbk1->second->name_offset}});
    }
    SlotWrites writes = job.plan ? build_slot_writes_from_merge_plan(selections, *job.plan, job.result)
                                 : build_slot_writes(selections, job.source_sdb1, job.source_pcg_path,
                                                     set_ref_in(project_set_pcg_sets(job.project), job.source_pcg_path),
                                                     job.result);
    for (std::int64_t slot : write_sbk1_set_list(job, list, *sbk1->second, writes)) writes.erase(slot);
    const std::vector<PcgSetListSlot>& slots = sdb1->second->slots;
    std::int64_t count = std::min<std::int64_t>(static_cast<std::int64_t>(slots.size()), SLOTS);
    for (std::int64_t slot = 0; slot < count; ++slot) {
        std::int64_t offset = slots[static_cast<std::size_t>(slot)].offset;
        auto write = writes.find(slot);
        if (write != writes.end()) {
            const SlotWrite& w = write->second;
            write_sdb1_slot_record(job.image, offset, w.reference, w.display_name);
            job.result.slot_patches.push_back({list, slot, w.entry.value("source_set_list_index", std::int64_t{0}),
                                               w.entry.value("source_slot_index", std::int64_t{0}), w.display_name,
                                               spaced_hex(w.reference), w.entry.value("status", std::string()),
                                               w.entry.value("detail", std::string()), "SDB1"});
            ++job.result.patched_slot_count;
        } else if (!into_list) {
            write_sdb1_slot_record(job.image, offset, ByteView(), "");
            ++job.result.cleared_slot_count;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Write-out and verification

// Whether the bytes at [offset, offset + size) are in the image and zero: a blank left as it is
// costs a read, not a write (most of an unused list is blank already).
bool zero_at(ByteView image, std::int64_t offset, std::size_t size) {
    static constexpr std::array<std::uint8_t, SLOT_RECORD_SIZE> ZEROS{};
    const std::optional<ByteView> field =
        offset < 0 || size > ZEROS.size() ? std::nullopt : image.try_sub(static_cast<std::size_t>(offset), size);
    return field && std::memcmp(field->data(), ZEROS.data(), size) == 0;
}

void blank_unused(Job& job) {
    std::set<std::int64_t> kept = job.preserved;
    for (const auto& [index, selections] : job.layout) kept.insert(index);
    // Adding to the user's set, every list of theirs stays as saved, names and all.
    if (job.add_mode) {
        for (const auto& [index, map] : job.sdb1) kept.insert(index);
        for (const auto& [index, map] : job.sbk1) kept.insert(index);
    }
    std::span<std::uint8_t> image(job.image);
    for (const auto& [index, map] : job.sdb1) {
        if (kept.contains(index)) continue;
        // A Set List's records lie one after another, and an empty one is all zeros: the run is
        // blanked whole, not walked through the inventory's slot objects (a cache miss each).
        const std::vector<PcgSetListSlot>& slots = map->slots;
        const std::int64_t first = slots.empty() ? -1 : slots.front().offset;
        const std::int64_t run = static_cast<std::int64_t>(slots.size()) * SLOT_RECORD_SIZE;
        if (first >= 0 && slots.back().offset == first + run - SLOT_RECORD_SIZE &&
            ByteView(job.image).contains(static_cast<std::size_t>(first), static_cast<std::size_t>(run))) {
            std::fill_n(image.begin() + first, run, std::uint8_t{0});
        } else {
            for (const PcgSetListSlot& slot : slots) write_sdb1_slot_record(image, slot.offset, ByteView(), "");
        }
        if (!zero_at(ByteView(job.image), map->name_offset, NAME_FIELD_SIZE)) write_name_field(image, map->name_offset, "");
    }
    for (const auto& [index, map] : job.sbk1) {
        if (kept.contains(index)) continue;
        Sbk1SetListPlace place = sbk1_set_list_place(ByteView(job.image), job.destination->chunks, map->offset);
        std::int64_t count = std::min<std::int64_t>(static_cast<std::int64_t>(map->slots.size()), SLOTS);
        write_empty_sbk1_slots(image, place, count);
        if (!zero_at(ByteView(job.image), map->name_offset, NAME_FIELD_SIZE)) write_name_field(image, map->name_offset, "");
    }
}

void verify_written(const PcgInventory& written, SetListPatchResult& result) {
    SetListMaps sdb1 = set_list_map_by_index(written.set_list_maps);
    SetListMaps sbk1 = set_list_map_by_index(written.set_list_bank_maps);
    std::vector<std::string>& errors = result.errors;
    for (const Json& entry : result.renamed_set_lists) {
        std::int64_t list = entry["index"].get<std::int64_t>();
        std::string name = entry["name"].get<std::string>();
        auto map = sbk1.find(list);
        if (map == sbk1.end()) {
            errors.push_back("Post-write SBK1 verification failed: Set List " + zero_padded(list) + " missing.");
            continue;
        }
        if (map->second->name != name)
            errors.push_back("Post-write SBK1 name mismatch on Set List " + zero_padded(list) + ": expected " +
                             quoted_text(name) + ", got " + quoted_text(map->second->name) + ".");
    }
    for (const SetListSlotPatch& patch : result.slot_patches) {
        std::string where = "Set List " + zero_padded(patch.target_set_list_index) + " slot " +
                            zero_padded(patch.target_slot_index);
        const PcgSetListSlot* slot = find_set_list_slot(sdb1, patch.target_set_list_index, patch.target_slot_index);
        if (!slot) {
            errors.push_back("Post-write SDB1 verification failed for " + where + ": map missing.");
            continue;
        }
        if (slot->name != patch.display_name)
            errors.push_back("Post-write SDB1 name mismatch on " + where + ": expected " + quoted_text(patch.display_name) +
                             ", got " + quoted_text(slot->name) + ".");
        slot = find_set_list_slot(sbk1, patch.target_set_list_index, patch.target_slot_index);
        if (!slot) {
            errors.push_back("Post-write SBK1 verification failed for " + where + ": map missing.");
            continue;
        }
        if (slot->name != patch.display_name)
            errors.push_back("Post-write SBK1 slot name mismatch on " + where + ": expected " +
                             quoted_text(patch.display_name) + ", got " + quoted_text(slot->name) + ".");
    }
}

void write_out(Job& job) {
    if (!job.result.errors.empty()) return;
    blank_unused(job);
    ChecksumFixReport report = fix_bank_checksums(job.image);
    job.result.warnings.push_back(checksum_summary_line(report));
    if (job.in_memory && job.names_later) {
        job.result.checksums = report;
        job.result.names_unchecked = true;
        job.result.applied = job.result.sbk1_mirrored = job.result.errors.empty();
        return;
    }
    if (job.in_memory) {
        job.result.checksums = report;
        // Checked as the bytes now stand; their inventory is the caller's from now on.
        const PcgInventoryUnremembered once;
        job.written = shared_pcg_inventory_bytes(ByteView(job.image), job.pcg_path.string(), DEFAULT_PCG_MAX_DEPTH,
                                                 CACHED_NAME_CANDIDATES);
    } else {
        struct stat made {};
        write_whole(*job.folder, job.relative, job.image, WholeFile{.written = &made});
        // The bytes just written are the file's now: the check below, and the steps after that only
        // read the set, take them instead of reading the file again. Known by the written file's
        // own identity, so a file put at its name since is read for what it holds.
        const auto written = std::make_shared<const Bytes>(std::move(job.image));
        share_set_file(identity_of(made), SetFileKind::Pcg, written);
        job.written = shared_pcg_inventory_bytes(written, job.pcg_path.string());
    }
    verify_written(*job.written, job.result);
    job.result.applied = job.result.sbk1_mirrored = job.result.errors.empty();
}

bool has_target_slot(const Project& project) {
    std::vector<const PatchSelection*> selected = project.selected_patches();
    return std::any_of(selected.begin(), selected.end(), [](const PatchSelection* p) { return !p->target_slot.empty(); });
}

}  // namespace

namespace {

// From the destination's inventory on: the checks, the layout and the write-out.
void lay_out(Job& job) {
    Project& project = job.project;
    SetListPatchResult& result = job.result;
    // The base is only read; the planner has usually inventoried it already.
    std::shared_ptr<const PcgInventory> source_inventory =
        cached_pcg_inventory(job.source_pcg_path, set_ref_in(project_set_pcg_sets(project), job.source_pcg_path));
    const PcgInventory& source = *source_inventory;
    if (job.destination->set_list_maps.empty()) {
        result.errors.push_back("The set the export builds on holds no Set Lists that could be read, so none can be written into it.");
        return;
    }
    if (source.set_list_maps.empty()) {
        result.errors.push_back("The set the Set Lists come from holds no Set Lists that could be read.");
        return;
    }
    if (job.destination->set_list_bank_maps.empty()) {
        result.errors.push_back(
            "Destination PCG has no decoded Set List bank (SBK1). The Nautilus will ignore SDB1-only patches.");
        return;
    }
    job.source_sdb1 = set_list_map_by_index(source.set_list_maps);
    job.sdb1 = set_list_map_by_index(job.destination->set_list_maps);
    job.sbk1 = set_list_map_by_index(job.destination->set_list_bank_maps);
    project.ensure_target_set_lists();

    bool add_mode = job.add_mode = is_add_mode(project);
    job.into = add_mode ? into_set_list_index(project) : std::nullopt;
    if (add_mode) job.into_lists = own_lists_receiving(project);
    if (!job.into_lists.empty()) {
        into_refusals(project, job.into_lists, job.image, job.sdb1, job.sbk1, result);
        if (!result.refusals.empty()) {
            result.errors.insert(result.errors.end(), result.refusals.begin(), result.refusals.end());
            return;
        }
    }
    if (job.into) result.into_set_list = *job.into;
    choose_layout(job, add_mode, std::move(job.placements));
    std::size_t errors_before = result.errors.size();
    check_values(job);
    if (result.errors.size() > errors_before) return;
    for (const auto& [index, selections] : job.layout) write_set_list(job, index, selections);
    write_out(job);
}

// Whether there is anything to lay out and both files stand; else the result says why not.
bool ready_to_lay_out(Job& job) {
    SetListPatchResult& result = job.result;
    job.placements = occupied_target_placements(job.project);
    if (job.placements.empty() && !has_target_slot(job.project)) {
        result.warnings.push_back("No occupied target Plexa slots; PCG Set List layout was not changed.");
        return false;
    }
    if (job.folder && !job.folder->entry(job.relative)) {
        result.errors.push_back("Destination PCG does not exist: " + result.pcg_path);
        return false;
    }
    // Looked at beneath the folder held for its set, as it is read.
    if (!status_of_opened_set_file(set_ref_in(project_set_pcg_sets(job.project), job.source_pcg_path), job.source_pcg_path)) {
        result.errors.push_back("Source PCG does not exist: " + result.source_pcg_path);
        return false;
    }
    return true;
}

}  // namespace

SetListPatchResult apply_plexa_set_list_layout(const Dir& folder, const std::filesystem::path& relative,
                                               const std::filesystem::path& source_pcg_path, Project& project,
                                               const PcgMergePlan* merge_plan) {
    const std::filesystem::path pcg_path = folder.shown_for(relative);
    Job job{pcg_path, source_pcg_path, project, merge_plan};
    job.folder = &folder;
    job.relative = relative;
    job.result.pcg_path = normalized_path_text(pcg_path.string());
    job.result.source_pcg_path = normalized_path_text(source_pcg_path.string());
    if (!ready_to_lay_out(job)) return std::move(job.result);
    job.image = folder.read(relative, PCG_MAX_BYTES);
    job.destination = shared_pcg_inventory_bytes(ByteView(job.image), pcg_path.string());
    lay_out(job);
    return std::move(job.result);
}

void check_written_set_list_names(SetListPatchResult& result, const PcgInventory& written) {
    if (!result.names_unchecked) return;
    result.names_unchecked = false;
    verify_written(written, result);
    result.applied = result.sbk1_mirrored = result.errors.empty();
}

SetListPatchResult apply_plexa_set_list_layout(Bytes& image, std::shared_ptr<const PcgInventory>& inventory,
                                               std::string_view shown, const std::filesystem::path& source_pcg_path,
                                               Project& project, const PcgMergePlan* merge_plan,
                                               bool names_checked_later) {
    Job job{std::filesystem::path(shown), source_pcg_path, project, merge_plan};
    job.result.pcg_path = normalized_path_text(shown);
    job.result.source_pcg_path = normalized_path_text(source_pcg_path.string());
    if (!ready_to_lay_out(job)) return std::move(job.result);
    job.in_memory = true;
    job.names_later = names_checked_later;
    job.image.swap(image);
    job.destination = inventory;
    try {
        lay_out(job);
    } catch (...) {
        image.swap(job.image);
        throw;
    }
    image.swap(job.image);
    if (job.written) inventory = job.written;
    else if (job.result.names_unchecked) inventory = nullptr;  // the bytes moved on, unparsed
    return std::move(job.result);
}

std::set<std::int64_t> kept_own_set_lists(const std::filesystem::path& pcg_path, const SetRef& set) {
    std::set<std::int64_t> kept;
    // Looked at beneath the set's held folder, as the inventory's read opens it.
    if (pcg_path.empty() || !look_at_set_file(set, pcg_path, true)) return kept;
    // As the writer judges the bytes, from the names the inventory read (asked for at every listing).
    const std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(pcg_path, set);
    for (const PcgSetListMap& map : inventory->set_list_bank_maps) {
        const std::string name = strip_unicode(map.name);
        const std::size_t count = std::min<std::size_t>(map.slots.size(), SLOTS);
        if ((!name.empty() && !is_default_name(name)) ||
            std::any_of(map.slots.begin(), map.slots.begin() + static_cast<std::ptrdiff_t>(count),
                        [](const PcgSetListSlot& slot) { return !slot.name.empty() || sbk1_slot_is_assigned(slot); }))
            kept.insert(map.index);
    }
    return kept;
}

std::set<std::int64_t> own_set_list_numbers(const std::filesystem::path& pcg_path, const SetRef& set) {
    std::set<std::int64_t> numbers;
    if (pcg_path.empty() || !look_at_set_file(set, pcg_path, true)) return numbers;
    const std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(pcg_path, set);
    std::set<std::int64_t> banked;
    for (const PcgSetListMap& map : inventory->set_list_bank_maps) banked.insert(map.index);
    for (const PcgSetListMap& map : inventory->set_list_maps)
        if (map.index >= 0 && map.index < SLOTS && banked.contains(map.index)) numbers.insert(map.index);
    return numbers;
}

namespace {

// The user's set as add mode sees its Set Lists: those kept as saved, and the numbers its file
// holds, the only ones an export into it can write (a set saved with fewer than 128 lists).
struct OwnLists {
    std::set<std::int64_t> kept;
    std::set<std::int64_t> writable;  // empty: any number
};

// None when the user's set cannot be read now (the export's own checks say why), so a listing
// or a new list never fails for it.
OwnLists own_lists_of(const Project& project) {
    try {
        const std::filesystem::path pcg = add_base_lists_pcg(project).first;
        const SetRef set = set_ref_in(project_set_pcg_sets(project), pcg);
        return {kept_own_set_lists(pcg, set), own_set_list_numbers(pcg, set)};
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::set<std::int64_t> own_set_writable_lists(const Project& project) {
    if (!is_add_mode(project)) return {};
    return own_lists_of(project).writable;
}

namespace {

bool placed_on_list(const PatchSelection& patch, std::int64_t index) {
    if (!patch.target_bank.empty() && patch.target_bank != "SETLIST") return false;
    const std::string on = strip_unicode(patch.target_set_list_index);
    return on.empty() ? index == 0 : all_ascii_digits(on) && on.size() <= 3 && std::stoll(on) == index;
}

// The list takes the number `to` with its Set List placements; a name that only said its old
// number says the new one.
void renumber_target_list(Project& project, TargetSetList& list, std::int64_t to) {
    for (PatchSelection& patch : project.patches)
        if (placed_on_list(patch, list.index)) patch.target_set_list_index = zero_padded(to);
    if (list.name == Project::default_target_set_list_name(list.index))
        list.name = Project::default_target_set_list_name(to);
    list.index = to;
}

// SLOTS when every number the file can hold is taken.
std::int64_t lowest_free(const std::set<std::int64_t>& taken, const std::set<std::int64_t>& writable) {
    for (std::int64_t to = 0; to < SLOTS; ++to)
        if (!taken.contains(to) && (writable.empty() || writable.contains(to))) return to;
    return SLOTS;
}

// Where a list standing on the user's own one goes: a number the file holds, else still off the
// user's list (the export says a list there has no place in the file).
std::int64_t lowest_free_off(const std::set<std::int64_t>& taken, const std::set<std::int64_t>& writable) {
    const std::int64_t to = lowest_free(taken, writable);
    return to < SLOTS ? to : lowest_free(taken, {});
}

}  // namespace

bool drop_unused_target_list(Project& project, std::int64_t index) {
    const std::size_t before = project.target_set_lists.size();
    std::erase_if(project.target_set_lists, [&](const TargetSetList& list) {
        return list.index == index && !list.added_to_own && !list.settings &&
               list.name == Project::default_target_set_list_name(list.index) &&
               std::none_of(project.patches.begin(), project.patches.end(),
                            [&](const PatchSelection& patch) { return placed_on_list(patch, list.index); });
    });
    return project.target_set_lists.size() != before;
}

std::int64_t next_writable_set_list_index(Project& project) {
    const std::int64_t next = project.next_target_set_list_index();
    if (!is_add_mode(project)) return next;
    const OwnLists own = own_lists_of(project);
    std::set<std::int64_t> taken = own.kept;
    for (const TargetSetList& list : project.target_set_lists) taken.insert(list.index);
    if (const std::int64_t free = lowest_free(taken, own.writable); free < SLOTS) return free;
    // Every number the file holds is taken: the one a new list would take beyond them, which the
    // file has no place for (set_list_without_place says why, in both modes alike).
    if (const std::int64_t beyond = lowest_free(taken, {}); beyond < SLOTS) return beyond;
    return next;
}

bool keep_targets_off_own_lists(Project& project) {
    const bool adding = is_add_mode(project);
    std::vector<TargetSetList>& lists = project.target_set_lists;
    if (!adding &&
        std::none_of(lists.begin(), lists.end(),
                     [](const TargetSetList& list) { return list.home_index.has_value() || list.added_to_own; }) &&
        std::any_of(lists.begin(), lists.end(), [](const TargetSetList& list) { return list.index == 0; }))
        return false;
    project.ensure_target_set_lists();
    const OwnLists users = adding ? own_lists_of(project) : OwnLists{};
    const std::set<std::int64_t>& kept = users.kept;
    // A user's set that cannot be read now says nothing of where its lists are: all stay as they are.
    if (adding && kept.empty()) return false;
    const std::optional<std::int64_t> into = into_set_list_index(project);
    // A number the user's file does not hold has no place in the export either.
    auto outside = [&](std::int64_t index) { return !users.writable.empty() && !users.writable.contains(index); };
    auto blocked = [&](std::int64_t index) { return (kept.contains(index) && index != into) || outside(index); };
    auto placeholder = [&](const TargetSetList& list) {
        return (list.name == Project::default_target_set_list_name(list.index) ||
                list.name == Project::default_target_set_list_name(*list.home_index)) &&
               std::none_of(project.patches.begin(), project.patches.end(),
                            [&](const PatchSelection& patch) { return placed_on_list(patch, list.index); });
    };
    auto taken = [&] {
        std::set<std::int64_t> numbers(kept);
        for (const TargetSetList& list : lists) numbers.insert(list.index);
        return numbers;
    };
    bool moved = false;
    // A list that only received sounds for the user's own list and holds none any more is gone.
    const std::size_t before = lists.size();
    std::erase_if(lists, [&](const TargetSetList& list) {
        return list.added_to_own && list.index != into &&
               std::none_of(project.patches.begin(), project.patches.end(),
                            [&](const PatchSelection& patch) { return placed_on_list(patch, list.index); });
    });
    moved = lists.size() != before;
    project.ensure_target_set_lists();

    std::set<std::int64_t> numbers = taken();
    const std::set<std::int64_t> receiving = adding ? own_lists_receiving(project) : std::set<std::int64_t>{};
    // Lists off the numbers they may not stand on, first, so that what goes home below finds its
    // number free: the sounds added to the user's own list keep it; a list of the new set with
    // sounds or a name of its own never joins the user's chosen list.
    // A list with no name of its own and no sound, on a number the user's list took, while the
    // sounds go into one of the user's own lists: nobody asked for it, so it is not made elsewhere.
    std::set<std::int64_t> unasked;
    for (TargetSetList& list : lists) {
        const bool wanted = std::any_of(lists.begin(), lists.end(), [&](const TargetSetList& other) {
            return other.added_to_own && other.home_index == list.index && other.index != list.index;
        });
        const bool joins_own = adding && kept.contains(list.index) && !list.added_to_own &&
                               ((into == list.index &&
                                 (list.name != Project::default_target_set_list_name(list.index) ||
                                  std::any_of(project.patches.begin(), project.patches.end(),
                                              [&](const PatchSelection& patch) { return placed_on_list(patch, list.index); }))) ||
                                wanted);
        if ((!blocked(list.index) && !joins_own) || (list.added_to_own && receiving.contains(list.index))) continue;
        // A list the user gave settings of its own is theirs, however empty.
        const bool blank = !list.added_to_own && !list.settings && list.name == Project::default_target_set_list_name(list.index) &&
                           std::none_of(project.patches.begin(), project.patches.end(),
                                        [&](const PatchSelection& patch) { return placed_on_list(patch, list.index); });
        if (blank && !list.home_index && into) {
            unasked.insert(list.index);
            continue;
        }
        const std::int64_t to = kept.contains(list.index) ? lowest_free_off(numbers, users.writable)
                                                          : lowest_free(numbers, users.writable);
        if (to >= SLOTS) continue;
        numbers.insert(to);
        // A list with no name of its own and no sound was never where the user saw it: it is born
        // at the number it moves to, and stays there in a new set too (what the user then puts in
        // it, they put there).
        if (!list.home_index && !blank) list.home_index = list.index;
        renumber_target_list(project, list, to);
        moved = true;
    }
    // Gone only beside another list: until the user's list is listed too, it stands where it is.
    if (!unasked.empty() && unasked.size() < lists.size()) {
        std::erase_if(lists, [&](const TargetSetList& list) { return unasked.contains(list.index); });
        moved = true;
    }
    // A list moved off earlier goes back to its own number once nothing stands there: the new
    // set's own lists first, which an own list's sounds make way for; those go back only into the
    // user's list they were added to.
    for (const bool own : {false, true}) {
        for (std::size_t at = 0; at < lists.size(); ++at) {
            TargetSetList& list = lists[at];
            if (!list.home_index || list.added_to_own != own) continue;
            const std::int64_t home = *list.home_index;
            if (home != list.index) {
                // Into the user's list only what was added to it, or a list with nothing of its own.
                // A list of sounds added to the user's own list goes back into it whatever is chosen now.
                if ((own ? outside(home) : blocked(home)) || (adding && into == home && !own && !placeholder(list)))
                    continue;
                auto standing = std::find_if(lists.begin(), lists.end(),
                                             [&](const TargetSetList& other) { return other.index == home; });
                if (standing != lists.end()) {
                    if (own || !standing->added_to_own || standing->index == into) continue;
                    // The number this list leaves is free for the one making way: no gap is left.
                    std::set<std::int64_t> numbers_then = taken();
                    numbers_then.erase(list.index);
                    const std::int64_t to = lowest_free_off(numbers_then, users.writable);
                    if (to >= SLOTS) continue;
                    if (!standing->home_index) standing->home_index = standing->index;
                    // Aside first, so that the two lists' sounds never share a number.
                    renumber_target_list(project, *standing, SLOTS);
                    renumber_target_list(project, lists[at], home);
                    renumber_target_list(project, *standing, to);
                } else {
                    renumber_target_list(project, lists[at], home);
                }
            }
            lists[at].home_index.reset();
            moved = true;
        }
    }
    // A new set has its Set List 000 again where the user's list that took it is gone: a list
    // nobody named, set or filled goes back there; with none such, one is made unless a list holds
    // sounds (that list is the user's, at the number they put them into).
    auto holds_sounds = [&](const TargetSetList& list) {
        return std::any_of(project.patches.begin(), project.patches.end(),
                           [&](const PatchSelection& patch) { return placed_on_list(patch, list.index); });
    };
    if (!adding && std::none_of(lists.begin(), lists.end(), [](const TargetSetList& list) { return list.index == 0; })) {
        const auto spare = std::find_if(lists.begin(), lists.end(), [&](const TargetSetList& list) {
            return !list.added_to_own && !list.settings &&
                   list.name == Project::default_target_set_list_name(list.index) && !holds_sounds(list);
        });
        if (spare != lists.end()) {
            std::rotate(lists.begin(), spare, std::next(spare));  // first, as Set List 000 stands
            renumber_target_list(project, lists.front(), 0);
            lists.front().home_index.reset();
            moved = true;
        } else if (std::none_of(lists.begin(), lists.end(), holds_sounds)) {
            lists.insert(lists.begin(), TargetSetList{0, Project::default_target_set_list_name(0), std::nullopt});
            moved = true;
        }
    }
    if (moved) project.touch();
    return moved;
}

}  // namespace quorvex
