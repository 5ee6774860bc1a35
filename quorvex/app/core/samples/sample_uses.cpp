#include "core/samples/sample_uses.hpp"

#include <algorithm>

#include "utils/py_format.hpp"

namespace quorvex::sample_uses {

std::string sample_id(std::string_view relative_path) {
    std::string out(relative_path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string folder_key(std::string_view file_id) {
    std::size_t slash = file_id.rfind('/');
    if (slash == std::string_view::npos) return {};
    return lower_unicode(file_id.substr(0, slash));
}

std::string kmp_folder_key(std::string_view kmp_id) {
    std::size_t dot = kmp_id.rfind('.');
    return lower_unicode(dot == std::string_view::npos ? kmp_id : kmp_id.substr(0, dot));
}

std::string file_name(std::string_view file_id) {
    std::size_t slash = file_id.rfind('/');
    return std::string(slash == std::string_view::npos ? file_id : file_id.substr(slash + 1));
}

std::pair<KsfLookup, KsfByName> build_ksf_lookup(const std::vector<std::string>& ids) {
    KsfLookup lookup;
    KsfByName by_name;
    for (const std::string& id : ids) {
        std::string name = lower_unicode(file_name(id));
        lookup[{folder_key(id), name}] = id;
        by_name[name].push_back(id);
    }
    for (auto& [name, list] : by_name) std::sort(list.begin(), list.end());
    return {std::move(lookup), std::move(by_name)};
}

}  // namespace quorvex::sample_uses
