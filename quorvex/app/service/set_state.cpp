// set_state: the new set's state as seen from one target Set List, and the target keyboard's twin
// copies (EngineHost members).
//
// m_plexa_state answers the state report that undo and redo (and later the Set List builder)
// return: the target Set List's name and placed sounds, the sounds placed only into banks, whether
// the sounds go into the user's own Set List, and the target keyboard. The sample-memory budget
// and the sample transfer details join the report with the sample-file resolution.
// _follow_twin_copies makes each set held as a DUDERU and a NAUTILUS copy use the copy for the
// chosen keyboard and moves its placed sounds there.
#include <algorithm>

#include "core/model_profile.hpp"
#include "core/sample_catalog.hpp"
#include "core/scanner.hpp"
#include "core/set_adding.hpp"
#include "service/engine_host.hpp"
#include "service/params.hpp"
#include "services/plexa.hpp"
#include "utils/json_values.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

std::string zero_filled(std::string text) {
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    return text;
}

std::int64_t slot_number(const std::string& slot) {
    std::string text = strip_unicode(slot);
    bool digits = !text.empty() && text.size() <= 9 &&
                  std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? std::stoll(text) : -1;
}

std::string display_name(const PatchSelection& patch) {
    if (!patch.custom_name.empty()) return patch.custom_name;
    if (!patch.slot_display_text.empty()) return patch.slot_display_text;
    return patch.name;
}

Json placement_row(const PatchSelection& patch) {
    Json row = Json::object();
    row["targetSlot"] = slot_number(patch.target_slot);
    row["name"] = display_name(patch);
    row["customName"] = patch.custom_name.empty() ? Json() : Json(patch.custom_name);
    row["sourceName"] = patch.name;
    row["type"] = patch.type;
    row["donorName"] = patch.source_donor_name;
    row["sourceSlot"] = patch.slot;
    row["comment"] = patch.slot_comment.value_or("");
    row["color"] = std::max<std::int64_t>(patch.slot_color, 0);
    row["fileCount"] = patch.required_file_paths.size();
    return row;
}

Json bank_placement_row(const PatchSelection& patch, const std::map<std::string, std::string>& bank_names) {
    std::string pin = strip_unicode(patch.pin_target_bank);
    auto named = bank_names.find(pin);
    Json row = Json::object();
    row["bankName"] = pin.empty() ? std::string() : (named != bank_names.end() ? named->second : pin);
    row["name"] = display_name(patch);
    row["sourceName"] = patch.name;
    row["type"] = patch.type;
    row["bank"] = patch.pin_target_bank;
    row["slot"] = patch.pin_target_slot;
    row["targetSlot"] = slot_number(patch.target_slot);
    row["targetSetList"] = zero_filled(patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index);
    row["sourceSlot"] = patch.slot;
    row["donorName"] = patch.source_donor_name;
    return row;
}

Json device_payload(const Project& project) {
    const TargetDevice& device = target_device_info(project.output.target_device);
    Json catalog = Json::array();
    for (const TargetDevice& row : TARGET_DEVICES) catalog.push_back(row.to_json());
    Json payload = Json::object();
    payload["selected"] = std::string(device.key);
    payload["platform"] = target_platform(project.output.target_device);
    payload["label"] = std::string(device.label);
    payload["limitBytes"] = device.limit_bytes;
    payload["limitLabel"] = std::string(device.limit_label);
    payload["catalog"] = std::move(catalog);
    payload["chosen"] = project.output.target_chosen;
    return payload;
}

}  // namespace

Json EngineHost::m_plexa_state(const Json& params) {
    _require_session();
    project.ensure_target_set_lists();
    const Json& asked = optional_param(params, "targetSetList");
    std::string list = zero_filled(params.is_object() && params.contains("targetSetList") ? json_str(asked) : "000");
    Json placements = Json::array();
    Json bank_placements = Json::array();
    std::optional<std::map<std::string, std::string>> bank_names;
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        if (!patch.target_bank.empty() && patch.target_bank != "SETLIST") {
            if (!bank_names) bank_names = _bank_names();
            bank_placements.push_back(bank_placement_row(patch, *bank_names));
            continue;
        }
        if (zero_filled(patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index) != list) continue;
        placements.push_back(placement_row(patch));
    }
    const TargetSetList* target = project.get_target_set_list(std::string_view(list));
    std::optional<std::int64_t> into = into_set_list_index(project);
    bool digits = std::all_of(list.begin(), list.end(), [](char c) { return c >= '0' && c <= '9'; });
    bool into_mine = into && digits && list.size() <= 9 && std::stoll(list) == *into;

    Json state = Json::object();
    state["targetSetList"] = list;
    state["targetName"] = target ? target->name : std::string("Plexa");
    state["placements"] = std::move(placements);
    state["lockedSlots"] = Json::array();
    state["intoMySetList"] = into_mine;
    state["bankPlacements"] = std::move(bank_placements);
    state["device"] = _device_payload();
    return state;
}

Json EngineHost::_device_payload() const { return device_payload(project); }

std::optional<std::string> EngineHost::_set_family(const DonorRecord* donor) {
    if (donor == nullptr) return std::nullopt;
    std::set<std::string> families;
    try {
        if (!twin_pcgs(*donor).empty()) return std::nullopt;  // fits either keyboard
        for (const FileRecord& file : donor->pcg_files) {
            const std::string& path = file.path;
            if (path.empty()) continue;
            if (fs::path(path).filename().string().starts_with("._")) continue;
            std::error_code error;
            if (!fs::is_regular_file(path, error) || error) continue;
            if (is_library_pcg(path)) continue;
            families.insert(detect_model_profile(path));
        }
    } catch (const std::exception&) {
        return std::nullopt;  // a set whose files cannot be looked at asks no question
    }
    if (families.size() != 1) return std::nullopt;
    const std::string& family = *families.begin();
    if (family != MODEL_DUDERU && family != MODEL_NAUTILUS) return std::nullopt;
    return family;
}

std::optional<Json> EngineHost::_keyboard_question(const Json& result) {
    if (project.output.target_chosen) return std::nullopt;
    std::vector<Json> imported;
    auto packages = result.is_object() ? result.find("packages") : result.end();
    if (result.is_object() && packages != result.end() && packages->is_array() && !packages->empty())
        imported.assign(packages->begin(), packages->end());
    else
        imported.push_back(result);
    Json catalog = Json::array();
    for (const TargetDevice& row : TARGET_DEVICES) catalog.push_back(row.to_json());
    for (const Json& set : imported) {
        auto text = [&](const char* key) {
            if (!set.is_object() || !set.contains(key) || !json_truthy(set[key])) return std::string();
            return json_str(set[key]);
        };
        const std::string package_id = text("packageId");
        std::optional<std::string> family = _set_family(_loaded_donor(package_id));
        if (!family) continue;
        return keyboard_question(text("name"), *family, catalog, package_id);
    }
    return std::nullopt;
}

std::int64_t EngineHost::_follow_twin_copies(const std::string& device) {
    std::string platform = target_platform(device);
    std::string other = platform == MODEL_DUDERU ? std::string(MODEL_NAUTILUS) : std::string(MODEL_DUDERU);
    std::int64_t moved = 0;
    for (DonorRecord& donor : project.donor_records) {
        std::map<std::string, std::string> twins = twin_pcgs(donor);
        if (twins.empty()) continue;
        const std::string& wanted = twins[platform];
        if (!donor.set_layout.is_object()) donor.set_layout = Json::object();
        auto primary = donor.set_layout.find("primary_pcg");
        if (primary != donor.set_layout.end() && *primary == wanted) continue;
        moved += repoint_to_twin(project, donor, twins[other], wanted).first;
        donor.set_layout["primary_pcg"] = wanted;
    }
    return moved;
}

}  // namespace quorvex
