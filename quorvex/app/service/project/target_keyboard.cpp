/*
 * Settles which keyboard the new set is for and keeps the project's sets in line with it. After an
 * import, keyboard_question looks up each imported set's donor record and asks set_family for its
 * keyboard, stopping at the first clear answer. For a chosen device, follow_twin_copies switches
 * the sets that hold a copy for either keyboard, changing the project it is given.
 */
#include "service/project/target_keyboard.hpp"

#include <set>

#include "core/platform/model_profile.hpp"
#include "core/samples/sample_catalog.hpp"
#include "core/sets/scanner.hpp"
#include "core/sets/twin_copies.hpp"
#include "models/project_schema.hpp"
#include "service/project/loaded_sets.hpp"
#include "parsers/set_files.hpp"
#include "files/sets/held_set_files.hpp"
#include "utils/json_values.hpp"

namespace quorvex {

namespace fs = std::filesystem;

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
    // This is the flag that stops keyboard_question from asking.
    payload["chosen"] = project.output.target_chosen;
    return payload;
}

std::optional<std::string> set_family(const DonorRecord* donor) {
    if (donor == nullptr) return std::nullopt;
    // Gathers distinct families over the files that count: two .PCG files of one family leave one
    // entry, while one of each leaves two and so no answer.
    std::set<std::string> families;
    try {
        if (!twin_pcgs(*donor).empty()) return std::nullopt;  // fits either keyboard
        for (const FileRecord& file : donor->pcg_files) {
            const std::string& path = file.path;
            if (path.empty()) continue;
            // Names starting with "._" are the companion files macOS writes beside real ones, so
            // they hold no sounds to judge by.
            if (fs::path(path).filename().string().starts_with("._")) continue;
            // Only a .PCG that opens beneath its set's folder, within its cap, as every read of it does.
            if (!unless_set_file_fault([&] { return open_set_file(set_ref_of(*donor), path, PCG_MAX_BYTES); }))
                continue;
            const SetRef set = set_ref_for(*donor, file);
            const fs::path name = name_in_set(*donor, file);
            if (is_library_pcg(set, name)) continue;
            families.insert(detect_model_profile(name, set));
        }
    } catch (const std::exception&) {
        return std::nullopt;  // a set whose files cannot be looked at asks no question
    }
    // Zero entries means every file was skipped, which answers none just as a mixture does.
    if (families.size() != 1) return std::nullopt;
    const std::string& family = *families.begin();
    if (family != MODEL_DUDERU && family != MODEL_NAUTILUS) return std::nullopt;
    return family;
}

std::optional<Json> keyboard_question(const Project& project, LoadedSets& sets, const Json& result) {
    if (project.output.target_chosen) return std::nullopt;
    std::vector<Json> imported;
    // A result with a non-empty "packages" array stands for several sets; otherwise the result
    // itself is taken as the one set.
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
        std::optional<std::string> family = set_family(sets.loaded_donor(package_id));
        if (!family) continue;
        // Only the first set with a clear family is asked about, even when a later one is for the
        // other keyboard.
        return keyboard_question(text("name"), *family, catalog, package_id);
    }
    return std::nullopt;
}

std::int64_t follow_twin_copies(Project& project, const std::string& device) {
    std::string platform = target_platform(device);
    std::string other = platform == MODEL_DUDERU ? std::string(MODEL_NAUTILUS) : std::string(MODEL_DUDERU);
    std::int64_t moved = 0;
    for (DonorRecord& donor : project.donor_records) {
        std::map<std::string, std::string> twins = twin_pcgs(donor);
        if (twins.empty()) continue;
        // A reference into the map, still valid after the lookup of the other copy below, since
        // std::map never moves its entries.
        const std::string& wanted = twins[platform];
        if (!donor.set_layout.is_object()) donor.set_layout = Json::object();
        auto primary = donor.set_layout.find("primary_pcg");
        // A set already on the wanted copy is passed over, so repeating the call for the same
        // device moves nothing more there.
        if (primary != donor.set_layout.end() && *primary == wanted) continue;
        // Adds the first of the returned pair, so sets that move 3 and 2 sounds give 5.
        moved += repoint_to_twin(project, donor, twins[other], wanted).first;
        donor.set_layout["primary_pcg"] = wanted;
    }
    return moved;
}

}  // namespace quorvex
