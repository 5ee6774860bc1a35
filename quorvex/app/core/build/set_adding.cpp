#include "core/build/set_adding.hpp"

#include "core/build/merge_planning.hpp"
#include "core/sets/scanner.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

constexpr std::int64_t SET_LISTS = 128;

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

std::string base_set_list_pcg(const DonorRecord& donor) {
    std::string path = set_list_companion(donor);
    if (path.empty()) path = primary_pcg_path(donor);
    if (path.empty()) return {};
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return {};
    return canonical_path(path).string();
}

std::string add_base_pcg(const Project& project) {
    const DonorRecord* base = add_base_donor(project);
    if (!base) return {};
    std::string path = primary_pcg_path(*base);
    if (path.empty()) return {};
    return canonical_path(path).string();
}

std::optional<std::int64_t> into_set_list_index(const Project& project) {
    if (!is_add_mode(project)) return std::nullopt;
    std::string chosen = strip_unicode(project.output.add_into_set_list);
    if (!all_digits(chosen)) return std::nullopt;
    std::string_view digits = chosen;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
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
    for (const PcgSetListMap& list : cached_pcg_inventory(lists_pcg)->set_list_bank_maps)
        if (list.index == *index) found = MySetList{list.index, strip_unicode(list.name)};
    return found;
}

}  // namespace quorvex
