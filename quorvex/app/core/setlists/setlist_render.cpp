#include "core/setlists/setlist_render.hpp"

#include <filesystem>

#include "core/build/merge_planning.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "core/platform/model_profile.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

const std::string& first_non_empty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

std::optional<std::int64_t> whole(const std::string& text) {
    try {
        return to_whole_number(Json(text));
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<Bytes> source_record(const PatchSelection& patch, SourceRecordCache& cache) {
    const std::string source = strip_unicode(first_non_empty(patch.source_pcg_path, patch.pcg_file));
    if (source.empty() || strip_unicode(patch.source_set_list_index).empty()) return std::nullopt;
    std::optional<std::int64_t> list = whole(patch.source_set_list_index);
    const std::string& slot_text = !patch.source_set_list_slot.empty() ? patch.source_set_list_slot
                                   : !patch.target_slot.empty()         ? patch.target_slot
                                                                        : std::string("0");
    std::optional<std::int64_t> slot = whole(slot_text);
    if (!list || !slot) return std::nullopt;
    std::error_code error;
    fs::path path = fs::weakly_canonical(fs::absolute(strip_unicode(first_non_empty(patch.source_setlist_pcg_path, source))), error);
    if (error) return std::nullopt;
    std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(path);
    for (const PcgSetListMap& map : inventory->set_list_bank_maps) {
        if (map.index != *list) continue;
        if (*slot < 0 || *slot >= static_cast<std::int64_t>(map.slots.size())) return std::nullopt;
        const std::int64_t offset = map.slots[static_cast<std::size_t>(*slot)].offset;
        auto& records = cache.records[path.string()];
        if (auto known = records.find(offset); known != records.end()) return known->second;
        std::optional<Bytes> record = unless_set_file_fault([&] {
            return read_set_file_range(path, SetFileKind::Pcg, static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0)),
                                       static_cast<std::size_t>(std::max<std::int64_t>(map.slot_record_size, 0)));
        });
        if (record) records.emplace(offset, *record);
        return record;
    }
    return std::nullopt;
}

namespace setlist_render {

namespace {

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string at_least_three_digits(std::int64_t number) { return zero_padded(number); }

ByteView bytes_at(ByteView data, std::int64_t offset, std::int64_t size) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= data.size() || size <= 0) return {};
    const std::size_t end = std::min<std::size_t>(data.size(), static_cast<std::size_t>(offset) + static_cast<std::size_t>(size));
    return data.sub(static_cast<std::size_t>(offset), end - static_cast<std::size_t>(offset));
}

std::int64_t clamped_whole(const Json& value, std::int64_t low, std::int64_t high) {
    return std::clamp<std::int64_t>(to_whole_number(value), low, high);
}

}  // namespace

std::string screen_bank(std::int64_t kind, const Json& bank, std::string_view platform) {
    const std::string label = korg_bank_name(kind == COMBINATION ? "Combination" : "Program", bank, platform);
    if (label.empty()) return platform == "nautilus" ? "" : "GM";
    return replaced(replaced(label, "INT-", "I-"), "USER-", "U-");
}

std::string slot_reference(std::int64_t kind, std::string_view bank_label, std::int64_t number) {
    if (kind == SONG) return "SNG " + at_least_three_digits(number);
    return std::string(kind == COMBINATION ? "CMB" : "PRG") + " " + std::string(bank_label) + " " + at_least_three_digits(number);
}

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
    const std::size_t count = std::min<std::size_t>(sl_map.slots.size(), 128);
    for (std::size_t i = 0; i < count; ++i) {
        const PcgSetListSlot& slot = sl_map.slots[i];
        const std::string label = slot.ref_type == SONG ? "" : screen_bank(slot.ref_type, slot.ref_bank_index, platform);
        std::optional<std::string> sound = resolve_name ? resolve_name(slot.ref_type, slot.ref_bank_index, slot.ref_patch_number)
                                                        : std::nullopt;
        Json view = Json::object();
        view["index"] = slot.index;
        view["name"] = slot.name;
        view["kind"] = slot.ref_type;
        view["reference"] = slot_reference(slot.ref_type, label, slot.ref_patch_number);
        view["soundName"] = sound.value_or("");
        view["color"] = std::max<std::int64_t>(slot.color, 0);
        view["comment"] = slot.comment;
        view["bank"] = slot.ref_bank_index;
        view["number"] = slot.ref_patch_number;
        view["bankLabel"] = label;
        view["occupied"] = sbk1_slot_is_assigned(slot);
        const Json settings = sbk1_slot_settings(bytes_at(data, slot.offset, record_size)).to_json();
        for (const auto& [key, value] : settings.items()) view[key] = value;
        slots.push_back(std::move(view));
    }
    Json out = Json::object();
    out["number"] = sl_map.index;
    out["name"] = sl_map.name;
    out["platform"] = std::string(platform);
    out["slots"] = std::move(slots);
    const std::int64_t settings_at = sbk1_set_list_settings_offset(sl_map.offset, record_size);
    const Json settings = sbk1_set_list_settings(bytes_at(data, settings_at, SBK1_SET_LIST_TRAILER_SIZE)).to_json();
    for (const auto& [key, value] : settings.items()) out[key] = value;
    return out;
}

std::string set_list_eq_state(const Json& settings) {
    static const Json none = Json::object();
    const Json& given = settings.is_object() ? settings : none;
    auto value = [&](const char* key) -> const Json* {
        auto found = given.find(key);
        return found == given.end() || found->is_null() ? nullptr : &*found;
    };
    if (const Json* bypass = value("eqBypass"); bypass && json_truthy(*bypass)) return "bypassed";
    if (const Json* bands = value("eqBands"); bands && bands->is_array()) {
        for (std::size_t i = 0; i < std::min<std::size_t>(bands->size(), 9); ++i)
            if (clamped_whole((*bands)[i], -36, 36) != 0) return "custom";
    }
    const Json* trim = value("eqTrim");
    return (trim ? clamped_whole(*trim, 0, 99) : 99) != 99 ? "custom" : "flat";
}

}  // namespace setlist_render

}  // namespace quorvex
