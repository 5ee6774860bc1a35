/*
 * Turns Set List data into JSON views of slots and list settings, either from the bytes of a
 * stored list or from a project's chosen sounds and their merge plan. The stored route decodes
 * slot records and the list's trailer from one byte view. The preview route takes a plan, which
 * plan_for keeps in a single process-wide place under a digest of the project's inputs. It starts
 * from 128 empty slot views and lays over them the donor record, then the project's own looks,
 * then the planned bank and number, so a later layer wins where keys meet.
 */
#include "core/setlists/setlist_render.hpp"

#include <filesystem>

#include "core/objects/merge_plan_records.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "core/pcg/korg_strings.hpp"
#include "core/platform/model_profile.hpp"
#include "models/recipe_types.hpp"
#include "files/identity/hashing.hpp"
#include "utils/utf8.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

// Turns the ValueError of a text that is no whole number into an empty result, so source_record
// can test both of its numbers without a try block of its own.
std::optional<std::int64_t> whole(const std::string& text) {
    try {
        return to_whole_number(Json(text));
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

}  // namespace

// Works in three steps: the sound's texts are checked and turned into numbers, the .PCG inventory
// gives the record's offset and size, and only then are those bytes read, unless the cache already
// has them.
std::optional<Bytes> source_record(const PatchSelection& patch, SourceRecordCache& cache) {
    const std::string source = strip_unicode(first_non_empty({&patch.source_pcg_path, &patch.pcg_file}));
    if (source.empty() || strip_unicode(patch.source_set_list_index).empty()) return std::nullopt;
    std::optional<std::int64_t> list = whole(patch.source_set_list_index);
    // The last choice is a temporary, so the whole conditional yields a temporary string, and
    // binding it to a const reference keeps it alive to the end of the function.
    const std::string& slot_text = !patch.source_set_list_slot.empty() ? patch.source_set_list_slot
                                   : !patch.target_slot.empty()         ? patch.target_slot
                                                                        : std::string("0");
    std::optional<std::int64_t> slot = whole(slot_text);
    if (!list || !slot) return std::nullopt;
    std::error_code error;
    // The absolute, normalised path also serves as the cache key below, so two spellings such as
    // "a/../b.pcg" and "b.pcg" share their records.
    const fs::path path = fs::absolute(strip_unicode(first_non_empty({&patch.source_setlist_pcg_path, &source})), error).lexically_normal();
    if (error) return std::nullopt;
    // Read by its name below its set's folder, as the placement composed it.
    const fs::path name = name_in_set(patch, path);
    std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(name, set_ref_for(set_ref_of(patch), name));
    // The first map with the wanted index decides: a slot number outside its slots ends the search
    // with no record instead of trying a further map.
    for (const PcgSetListMap& map : inventory->set_list_bank_maps) {
        if (map.index != *list) continue;
        if (*slot < 0 || *slot >= static_cast<std::int64_t>(map.slots.size())) return std::nullopt;
        const std::int64_t offset = map.slots[static_cast<std::size_t>(*slot)].offset;
        auto& records = cache.records[path.string()];
        if (auto known = records.find(offset); known != records.end()) return known->second;
        // Negative offsets and sizes become 0 before the casts, since a cast to an unsigned type
        // would turn -1 into a huge number.
        std::optional<Bytes> record = unless_set_file_fault([&] {
            return read_set_file_range(set_ref_for(set_ref_of(patch), name), name, SetFileKind::Pcg,
                                       static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0)),
                                       static_cast<std::size_t>(std::max<std::int64_t>(map.slot_record_size, 0)));
        });
        // Only a record that was read is kept. A failed read leaves no entry, so the next sound
        // taken from the same slot tries the file again.
        if (record) records.emplace(offset, *record);
        return record;
    }
    return std::nullopt;
}

namespace setlist_render {

namespace {

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, because an empty text is found at every
// position.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}


// Cuts the range down to what the view holds instead of failing: with 100 bytes, offset 90 and
// size 20 give the last 10. A negative offset, an offset at or past the end, or a size of 0 or
// less gives an empty view, and the decoders then meet too few bytes.
ByteView bytes_at(ByteView data, std::int64_t offset, std::int64_t size) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= data.size() || size <= 0) return {};
    const std::size_t end = std::min<std::size_t>(data.size(), static_cast<std::size_t>(offset) + static_cast<std::size_t>(size));
    return data.sub(static_cast<std::size_t>(offset), end - static_cast<std::size_t>(offset));
}

// Pulls an out-of-range number to the nearer limit, so 40 within -36 to 36 counts as 36. A value
// that is no whole number still raises ValueError.
std::int64_t clamped_whole(const Json& value, std::int64_t low, std::int64_t high) {
    return std::clamp<std::int64_t>(to_whole_number(value), low, high);
}

}  // namespace

std::string screen_bank(std::int64_t kind, const Json& bank, std::string_view platform) {
    // A Song would also be looked up among the Program banks here, which is why read_set_list
    // gives Songs an empty label without calling this.
    const std::string label = korg_bank_name(kind == COMBINATION ? "Combination" : "Program", bank, platform);
    if (label.empty()) return platform == "nautilus" ? "" : "GM";
    return replaced(replaced(label, "INT-", "I-"), "USER-", "U-");
}

std::string slot_reference(std::int64_t kind, std::string_view bank_label, std::int64_t number) {
    // Songs return before the bank label is used, so whatever label the caller passes for one has
    // no effect.
    if (kind == SONG) return "SNG " + zero_padded(number);
    return std::string(kind == COMBINATION ? "CMB" : "PRG") + " " + std::string(bank_label) + " " + zero_padded(number);
}

// target_set_list fills all its slots with this view and then overwrites keys in place, so a key
// left untouched by a placement keeps the value given here.
Json empty_slot(std::int64_t index, std::string_view platform, std::string_view sound_name) {
    const std::string label = screen_bank(PROGRAM, 0, platform);
    Json view = Json::object();
    view["index"] = index;
    view["name"] = "";
    view["kind"] = PROGRAM;
    view["reference"] = slot_reference(PROGRAM, label, 0);
    view["soundName"] = std::string(sound_name);
    view["color"] = 0;
    view["font"] = 0;
    view["comment"] = "";
    view["transpose"] = 0;
    view["volume"] = 127;
    view["holdTime"] = SBK1_SLOT_BYTE27_CONSTANT;
    view["keyboardTrack"] = 0;
    view["bank"] = 0;
    view["number"] = 0;
    view["bankLabel"] = label;
    view["dynamics"] = 0;
    view["dynamicsOn"] = false;
    view["occupied"] = false;
    return view;
}

Json read_set_list(const PcgInventory&, ByteView data, const PcgSetListMap& sl_map, std::string_view platform,
                   const NameResolver& resolve_name) {
    const std::int64_t record_size = sl_map.slot_record_size;
    Json slots = Json::array();
    // The cap holds the view to the 128 slots of a list even if the map carries more; a shorter
    // map gives fewer views, without padding.
    const std::size_t count = std::min<std::size_t>(sl_map.slots.size(), 128);
    for (std::size_t i = 0; i < count; ++i) {
        const PcgSetListSlot& slot = sl_map.slots[i];
        const std::string label = slot.ref_type == SONG ? "" : screen_bank(slot.ref_type, slot.ref_bank_index, platform);
        // An empty std::function may be passed when no names are wanted. Calling it would throw,
        // so it is tested first and the sound name stays "".
        std::optional<std::string> sound = resolve_name ? resolve_name(slot.ref_type, slot.ref_bank_index, slot.ref_patch_number)
                                                        : std::nullopt;
        Json view = Json::object();
        view["index"] = slot.index;
        view["name"] = slot.name;
        view["kind"] = slot.ref_type;
        view["reference"] = slot_reference(slot.ref_type, label, slot.ref_patch_number);
        view["soundName"] = sound.value_or("");
        // A negative colour in the map is shown as colour 0.
        view["color"] = std::max<std::int64_t>(slot.color, 0);
        view["comment"] = slot.comment;
        view["bank"] = slot.ref_bank_index;
        view["number"] = slot.ref_patch_number;
        view["bankLabel"] = label;
        view["occupied"] = sbk1_slot_is_assigned(slot);
        // The decoded settings are merged last, so a setting with the same key as one set above
        // replaces it. bytes_at keeps the range within the data, and a record cut short reaches
        // the decoder as it is.
        const Json settings = sbk1_slot_settings(bytes_at(data, slot.offset, record_size)).to_json();
        for (const auto& [key, value] : settings.items()) view[key] = value;
        slots.push_back(std::move(view));
    }
    Json out = Json::object();
    out["number"] = sl_map.index;
    out["name"] = sl_map.name;
    out["platform"] = std::string(platform);
    out["slots"] = std::move(slots);
    // The list's own settings lie in a trailer whose place is worked out from the list's offset
    // and its record size, so a wrong record size would misplace both the slots' bytes and these.
    const std::int64_t settings_at = sbk1_set_list_settings_offset(sl_map.offset, record_size);
    const Json settings = sbk1_set_list_settings(bytes_at(data, settings_at, SBK1_SET_LIST_TRAILER_SIZE)).to_json();
    for (const auto& [key, value] : settings.items()) out[key] = value;
    return out;
}

// Tests in order of weight: bypass first, then the bands, then the trim. Each early return leaves
// the rest unread, so a bypassed list with an unreadable band still gives "bypassed" and raises
// nothing.
std::string set_list_eq_state(const Json& settings) {
    // Static, so that the reference below has an object to refer to when the settings are null or
    // of another type.
    static const Json none = Json::object();
    const Json& given = settings.is_object() ? settings : none;
    auto value = [&](const char* key) -> const Json* {
        auto found = given.find(key);
        return found == given.end() || found->is_null() ? nullptr : &*found;
    };
    if (const Json* bypass = value("eqBypass"); bypass && json_truthy(*bypass)) return "bypassed";
    // Only the first nine bands count. Clamping cannot hide a change here, because 0 lies inside
    // the range and a value other than 0 stays other than 0.
    if (const Json* bands = value("eqBands"); bands && bands->is_array()) {
        for (std::size_t i = 0; i < std::min<std::size_t>(bands->size(), 9); ++i)
            if (clamped_whole((*bands)[i], -36, 36) != 0) return "custom";
    }
    const Json* trim = value("eqTrim");
    // A missing trim counts as 99, the flat value. A stored 120 is clamped to 99 and so reads as
    // flat too, while 98 reads as custom.
    return (trim ? clamped_whole(*trim, 0, 99) : 99) != 99 ? "custom" : "flat";
}

namespace {

struct KeptPlan {
    std::string key;
    PcgMergePlan plan;
};

// Gives a changeable reference to the one kept plan, which is empty until plan_for first fills it.
std::optional<KeptPlan>& last_plan() {
    static std::optional<KeptPlan> kept;
    return kept;
}

// Treats a missing key, a null value and settings that are no object alike. The pointer leads into
// the given settings, so it must not outlive them.
const Json* setting_of(const Json& settings, const char* key) {
    if (!settings.is_object()) return nullptr;
    auto found = settings.find(key);
    return found == settings.end() || found->is_null() ? nullptr : &*found;
}

// The comment stored in a slot record: ASCII up to the first zero byte.
std::string stored_comment(const Bytes& record) {
    // The comment's place depends on the record's length. If it lies at or past the end the loop
    // does not run and the text is "". Bytes of 0x80 and above are left out without ending the
    // text.
    const std::size_t start = static_cast<std::size_t>(sbk1_comment_offset(static_cast<std::int64_t>(record.size())));
    std::string text;
    for (std::size_t i = start; i < record.size() && i < start + SBK1_SLOT_COMMENT_SIZE && record[i] != 0; ++i)
        if (record[i] < 0x80) text.push_back(static_cast<char>(record[i]));
    return text;
}

// Falls back to the sound's id when none of its names gives a text, so a skipped sound can still
// be told apart.
std::string placement_words(const PatchSelection& patch) {
    const std::string name = keyboard_name({patch.custom_name, patch.slot_display_text, patch.name});
    return (name.empty() ? patch.id : name) + " (slot '" + patch.target_slot + "')";
}

}  // namespace

std::string plan_cache_key(const Project& project) {
    Json sounds = Json::array();
    // The sounds enter the digest in their selected order, so a new order alone gives a new key.
    // The fields that change only a slot's looks are taken out first.
    for (const PatchSelection* patch : project.selected_patches()) {
        Json fields = patch_dict(*patch);
        for (std::string_view key : LOOKS_ONLY) fields.erase(std::string(key));
        sounds.push_back(std::move(fields));
    }
    // Sorted before they are hashed, so the order in which the recipes happen to be stored does
    // not change the key.
    std::vector<std::pair<std::string, std::string>> recipes;
    if (project.tidy().is_object())
        for (const auto& [key, recipe] : project.tidy().items()) recipes.emplace_back(key, recipe_digest(recipe));
    std::sort(recipes.begin(), recipes.end());
    Json pairs = Json::array();
    for (const auto& [key, digest] : recipes) pairs.push_back(Json::array({key, digest}));
    // The sets the base is chosen from and the sounds are read from: a set imported, removed,
    // moved or read again is planned anew, never answered with the plan of the sets before; nor is
    // one saved again since, each file known as same_file knows it as it stands now.
    Json sets = Json::array();
    for (const DonorRecord& donor : project.donor_records) {
        Json files = Json::array();
        for (const SharedList<FileRecord>* list : {&donor.pcg_files, &donor.ksc_files})
            for (const FileRecord& file : *list)
                files.push_back(Json::array({file.path, file.size, file.modified_time, file.sha256.value_or(""),
                                             mark_key_of_set_file_once(set_ref_for(donor, file), name_in_set(donor, file))}));
        sets.push_back(Json::array({donor.id, donor.name, donor.root_path, donor.scan_status,
                                    donor.scanned_at.value_or(""), donor.set_layout, std::move(files)}));
    }
    return sha256_hex(dump_json_compact(
        Json::array({std::move(sounds), output_dict(project.output), std::move(pairs), std::move(sets)})));
}

const PcgMergePlan& plan_for(const Project& project, const PlanBuilder& build) {
    // The key is worked out on each call, also when the kept plan is then used again, because it
    // is the only sign that the project or its files have changed.
    std::string key = plan_cache_key(project);
    std::optional<KeptPlan>& kept = last_plan();
    if (!kept || kept->key != key) {
        const Project copy = project;  // the build shares nothing with the working project
        // The build finishes before the assignment, so if it throws, the former plan stays under
        // its former key.
        kept = KeptPlan{std::move(key), build(copy)};
    }
    // Refers into the kept plan: a later call with another key replaces what this reference shows,
    // so a caller should not hold it across such a call.
    return kept->plan;
}

std::string base_first_program_name(const PcgMergePlan& plan,
                                    const std::vector<std::pair<std::string, const PatchTargetReference*>>& references) {
    // A chosen Program placed there takes precedence over the base's own, since it is what the new
    // set will hold at that location.
    for (const auto& [id, reference] : references)
        if (reference->object_type == "Program" && reference->target_bank_index == 0 && reference->target_object_slot_index == 0)
            return reference->display_name;
    if (plan.base_pcg_path.empty()) return {};
    // A base that cannot be read costs only the name: both kinds of error end in "" and the
    // preview goes on.
    try {
        std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(plan.base_pcg_path, set_ref_for(plan.base_set, plan.base_pcg_path));
        for (const PcgBankMap& bank : inventory->bank_maps)
            if (bank.object_type == "Program" && bank.device_bank_id == 0 && !bank.slots.empty()) return bank.slots.front().name;
    } catch (const FileError&) {
    } catch (const ValueError&) {
    }
    return {};
}

// The plan counts banks by the base file's bank index, while a slot view needs the keyboard's id,
// so the base inventory translates one into the other. Type and index must both match. The caller
// takes -1 as "not placed yet".
std::int64_t device_bank(const PatchTargetReference& reference, const PcgMergePlan& plan) {
    if (reference.target_bank_index < 0 || plan.base_pcg_path.empty()) return -1;
    try {
        std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(plan.base_pcg_path, set_ref_for(plan.base_set, plan.base_pcg_path));
        for (const PcgBankMap& bank : inventory->bank_maps)
            if (bank.object_type == reference.object_type && bank.bank_index == reference.target_bank_index)
                return bank.device_bank_id;
    } catch (const FileError&) {
    } catch (const ValueError&) {
    }
    return -1;
}

std::int64_t lenient_int(const Json& value) {
    // Integers and texts are read; a fraction, a boolean or null becomes an empty text and so
    // gives 0.
    const std::string text = value.is_string() ? value.get<std::string>() : value.is_number_integer() ? json_str(value) : "";
    const std::string trimmed = strip_unicode(text);
    std::size_t start = !trimmed.empty() && (trimmed[0] == '-' || trimmed[0] == '+') ? 1 : 0;
    // At most 18 digits are accepted, which fit a 64-bit number whatever they are, so stoll below
    // cannot overflow. A lone sign is turned away here as well: " -12 " gives -12, but "-" and
    // "12a" give 0.
    if (trimmed.size() <= start || trimmed.size() - start > 18) return 0;
    for (std::size_t i = start; i < trimmed.size(); ++i)
        if (trimmed[i] < '0' || trimmed[i] > '9') return 0;
    return std::stoll(trimmed);
}

Json target_set_list(Project& project, const Json& index, const PcgMergePlan& plan) {
    // Each set read once for the whole list, the plan's sets beneath the folders held for them.
    const InventoryRunScope run(plan.sets);
    const std::string key = zero_padded(index.is_string() ? index.get<std::string>() : json_str(index));
    const std::int64_t number = to_whole_number(Json(key));
    const std::string platform = target_platform(project.output.target_device) == "nautilus" ? "nautilus" : "duderu";
    const TargetSetList* target = project.get_target_set_list(key);
    bool places_pending = false;

    // One entry per sound id, in order of first appearance. A later reference with the same id
    // takes over the earlier one's place, so the last one in the plan counts.
    std::vector<std::pair<std::string, const PatchTargetReference*>> references;
    std::map<std::string, std::size_t> position;
    for (const PatchTargetReference& reference : plan.patch_references) {
        auto [at, added] = position.try_emplace(reference.patch_id, references.size());
        if (added)
            references.emplace_back(reference.patch_id, &reference);
        else
            references[at->second].second = &reference;
    }
    const Json settings = target && target->settings && !target->settings->empty() ? *target->settings : Json::object();
    const std::string base_name = base_first_program_name(plan, references);
    Json slots = Json::array();
    for (std::int64_t i = 0; i < 128; ++i) slots.push_back(empty_slot(i, platform, base_name));
    SourceRecordCache cache;
    Json skipped = Json::array();

    for (const PatchSelection* sound : project.selected_patches()) {
        const std::string bank_word = sound->target_bank.empty() ? "SETLIST" : sound->target_bank;
        if (bank_word != "SETLIST" || sound->target_slot.empty()) continue;
        // Both sides are compared in padded form, so "5" and "005" name the same list, and a sound
        // without a list index belongs to list "000".
        if (zero_padded(sound->target_set_list_index.empty() ? "000" : sound->target_set_list_index) != key) continue;
        std::optional<std::int64_t> slot;
        try {
            slot = to_whole_number(Json(sound->target_slot));
        } catch (const ValueError&) {
            skipped.push_back(placement_words(*sound));
            continue;
        }
        // A number outside 0 to 127 has no tile to write to. The sound is passed over without an
        // entry in the skipped list, which is for texts that are no number.
        if (*slot < 0 || *slot >= 128) continue;
        auto found = position.find(sound->id);
        const PatchTargetReference* ref = found == position.end() ? nullptr : references[found->second].second;
        // The export refuses it: the keyboard meets an empty slot, and the slot says it is refused.
        if (ref && ref->allocation_status.starts_with("blocked")) {
            // The tile keeps its empty view and gains only the refusal keys; the sound's name and
            // place are not written.
            Json& refused = slots[static_cast<std::size_t>(*slot)];
            refused["refused"] = true;
            // Its kind, for the tile's short word.
            refused["refusedKind"] = ref->allocation_status;
            // Why, in the export's own words, for the tile to say.
            if (const std::vector<std::string> why = refusals_naming(plan.errors, ref->display_name); !why.empty())
                refused["refusedWhy"] = why.front();
            continue;
        }
        // The plan's type goes first, then the type recorded for the source, then the sound's own.
        // A word beginning with "combi" in any case gives a Combination and all else a Program.
        const std::string type_word = ref ? ref->object_type
                                          : !sound->source_reference_type.empty() ? sound->source_reference_type : sound->type;
        const std::int64_t kind = lower_unicode(type_word).starts_with("combi") ? COMBINATION : PROGRAM;
        Json& entry = slots[static_cast<std::size_t>(*slot)];

        std::optional<Bytes> source = source_record(*sound, cache);
        // A shorter record is not decoded, and the slot keeps its empty-view values at this step.
        if (source && source->size() >= 30) {
            const Json decoded = sbk1_slot_settings(*source).to_json();
            for (const auto& [name, value] : decoded.items()) entry[name] = value;
            entry["comment"] = stored_comment(*source);
            // The colour is the four bits above the lowest two: a byte of 236 shifted by two is
            // 59, and its low four bits give colour 11.
            entry["color"] = ((*source)[24] >> 2) & 15;
        }
        // The project's own looks come after the donor's so that they win. A negative colour means
        // none was chosen, while a comment that is present but empty clears the donor's.
        if (sound->slot_color >= 0) entry["color"] = std::min<std::int64_t>(sound->slot_color, 15);
        if (sound->slot_comment) entry["comment"] = std::string(utf8_prefix(korg_ascii(*sound->slot_comment, true), 511));
        if (sound->slot_settings.is_object())
            for (const auto& [name, value] : sound->slot_settings.items()) entry[name] = value;

        std::int64_t bank = -1;
        std::int64_t number_in_bank = -1;
        if (ref) {
            // A sound of this status is not looked up in the base: its bank and number come from
            // the donor record, the bank from the low five bits of byte 25, so a byte of 101 means
            // bank 5.
            if (ref->allocation_status == "rom_reference" && source && source->size() > 26) {
                bank = (*source)[25] & 31;
                number_in_bank = (*source)[26];
            } else {
                bank = device_bank(*ref, plan);
                number_in_bank = ref->target_object_slot_index;
            }
        }
        // If either half is unknown, both are taken from the sound's source, so a planned number
        // is not paired with a source bank. One such sound marks the whole list as pending.
        if (bank < 0 || number_in_bank < 0) {
            places_pending = true;
            bank = lenient_int(sound->source_reference_bank);
            number_in_bank = lenient_int(sound->source_reference_slot);
        }
        const std::string label = screen_bank(kind, bank, platform);
        // Written after the slot settings, so a setting with one of these names cannot replace the
        // sound's name, kind or place.
        entry["name"] = keyboard_name({sound->custom_name, sound->slot_display_text, sound->name});
        entry["kind"] = kind;
        entry["reference"] = slot_reference(kind, label, number_in_bank);
        entry["bank"] = bank;
        entry["number"] = number_in_bank;
        entry["bankLabel"] = label;
        entry["occupied"] = true;
        // Where the export puts the sound, in the words of its placedAt; "" while not decided.
        std::string placed_at;
        // A place that cannot be worked out leaves the text empty and does not stop the preview.
        try {
            if (ref) placed_at = planned_place(plan, *ref);
        } catch (const FileError&) {
        } catch (const ValueError&) {
        }
        entry["placedAt"] = placed_at;
        // The Program or Combination the slot plays keeps its own name: the slot's typed name is
        // the slot's alone.
        const std::string& shown = !sound->source_reference_name.empty() ? sound->source_reference_name : sound->name;
        entry["soundName"] = std::string(utf8_prefix(korg_ascii(shown), 24));
    }

    std::string name = keyboard_name({target ? std::optional<std::string_view>(target->name) : std::nullopt});
    if (name.empty()) name = "Set List " + key;
    // The view carries nine bands whatever is stored: three stored values are followed by six
    // zeros, and values past the ninth are dropped. The values are copied as stored, without
    // clamping.
    Json bands = Json::array();
    if (const Json* stored = setting_of(settings, "eqBands"); stored && stored->is_array())
        for (std::size_t i = 0; i < std::min<std::size_t>(stored->size(), 9); ++i) bands.push_back((*stored)[i]);
    while (bands.size() < 9) bands.push_back(0);
    // The fallback serves only a missing or null setting; a stored value that is no whole number
    // raises ValueError out of the preview.
    auto whole_setting = [&](const char* name_of, std::int64_t fallback) {
        const Json* value = setting_of(settings, name_of);
        return value ? to_whole_number(*value) : fallback;
    };
    auto truth_setting = [&](const char* name_of) {
        const Json* value = setting_of(settings, name_of);
        return value != nullptr && json_truthy(*value);
    };

    Json out = Json::object();
    out["number"] = number;
    out["name"] = name;
    out["platform"] = platform;
    out["slots"] = std::move(slots);
    out["placesPending"] = places_pending;
    out["eqState"] = set_list_eq_state(settings);
    out["eqBypass"] = truth_setting("eqBypass");
    out["eqTrim"] = whole_setting("eqTrim", 99);
    out["eqBands"] = std::move(bands);
    out["controlMode"] = whole_setting("controlMode", 0);
    out["controlFromSlot"] = truth_setting("controlFromSlot");
    out["slotStyle"] = whole_setting("slotStyle", 0);
    if (!skipped.empty()) out["skippedSlots"] = std::move(skipped);
    return out;
}

}  // namespace setlist_render

}  // namespace quorvex
