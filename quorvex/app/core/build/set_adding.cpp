/*
 * Turns a project's add-mode settings into one checked Set List, and finds the placed sets that
 * load several User Sample Banks. into_set_list links the first group: it validates the index,
 * finds the base donor, locates its list file and searches that file's cached inventory, and a
 * step without an answer ends the search with none. multi_library_sources leads the second group
 * and judges each set by the ids that library_bank_ids collects. The project is only read.
 */
#include "core/build/set_adding.hpp"

#include <algorithm>
#include <set>

#include "core/build/merge_planning.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "core/sets/scanner.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

constexpr std::int64_t SET_LISTS = 128;

// Empty text is false and signs are refused, so "-1" and "+5" never reach the number conversion.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

bool is_add_mode(const Project& project) { return lower_unicode(strip_unicode(project.output.build_mode)) == "add"; }

const DonorRecord* add_base_donor(const Project& project) {
    if (!is_add_mode(project)) return nullptr;
    const std::string& wanted = project.output.add_to_package_id;
    if (wanted.empty()) return nullptr;
    for (const DonorRecord& donor : project.donor_records)
        if (provenance_package_id(donor) == wanted) return &donor;
    return nullptr;
}

// The fallback to the primary .PCG applies only when no companion is named. A companion that is
// named but missing on disk gives "".
std::string base_set_list_pcg(const DonorRecord& donor) {
    std::string path = set_list_companion(donor);
    if (path.empty()) path = primary_pcg_path(donor);
    if (path.empty()) return {};
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return {};
    return canonical_path(path).string();
}

std::optional<std::int64_t> into_set_list_index(const Project& project) {
    if (!is_add_mode(project)) return std::nullopt;
    std::string chosen = strip_unicode(project.output.add_into_set_list);
    if (!all_digits(chosen)) return std::nullopt;
    std::string_view digits = chosen;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // With leading zeros gone, three digits are enough for 0..127, and this limit keeps std::stoll
    // from overflowing on long input. "005" gives 5, "000" keeps its last zero and gives 0, and
    // "0128" becomes 128 and is refused below.
    if (digits.size() > 3) return std::nullopt;
    std::int64_t index = std::stoll(std::string(digits));
    if (index < 0 || index >= SET_LISTS) return std::nullopt;
    return index;
}

std::optional<MySetList> into_set_list(const Project& project) {
    std::optional<std::int64_t> index = into_set_list_index(project);
    if (!index) return std::nullopt;
    const DonorRecord* base = add_base_donor(project);
    if (!base) return std::nullopt;
    std::string lists_pcg = base_set_list_pcg(*base);
    if (lists_pcg.empty()) return std::nullopt;
    std::optional<MySetList> found;
    // The search runs to the end, so the last entry wins if two carry the same index.
    for (const PcgSetListMap& list : cached_pcg_inventory(lists_pcg)->set_list_bank_maps)
        if (list.index == *index) found = MySetList{list.index, strip_unicode(list.name)};
    return found;
}

std::vector<std::string> library_bank_ids(const DonorRecord& donor) {
    std::vector<const FileRecord*> scripts;
    for (const FileRecord& ksc : donor.ksc_files) scripts.push_back(&ksc);
    std::stable_sort(scripts.begin(), scripts.end(), [](const FileRecord* a, const FileRecord* b) {
        return lower_name(a->path) < lower_name(b->path);
    });
    std::vector<std::string> ids;
    for (const FileRecord* script : scripts) {
        if (!is_userbank_ksc(script->path)) continue;
        std::string id = lower_unicode(hd1_ms_decoding::userbank_uuid_from_ksc(script->path).value_or(""));
        // Ids are lower-cased before this comparison, so one bank written in two letter cases
        // counts once and keeps its first position.
        if (id.empty() || std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        ids.push_back(std::move(id));
    }
    return ids;
}

bool is_multi_library(const DonorRecord& donor) { return library_bank_ids(donor).size() >= 2; }

// The returned pointers lead into project.donor_records and hold only while that vector is not
// changed.
std::vector<const DonorRecord*> multi_library_sources(const Project& project) {
    std::vector<const DonorRecord*> sources;
    std::set<std::string> taken;
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        auto donor = std::find_if(project.donor_records.begin(), project.donor_records.end(),
                                  [&](const DonorRecord& d) { return d.id == patch.donor_record_id; });
        if (donor == project.donor_records.end() || taken.count(donor->id)) continue;
        // A set is looked at once, whichever way it turns out.
        taken.insert(donor->id);
        if (is_multi_library(*donor)) sources.push_back(&*donor);
    }
    return sources;
}

}  // namespace quorvex
