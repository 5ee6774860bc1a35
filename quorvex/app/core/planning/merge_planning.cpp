#include "core/planning/merge_planning.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <tuple>

#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/platform/model_profile.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"
#include "files/path_tools.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

struct FileFacts {
    std::map<std::string, std::string, std::less<>> models;
    std::map<std::string, std::string, std::less<>> resolved;
    std::map<std::pair<std::string, std::string>, std::string> placed;
    std::map<std::pair<std::string, std::string>, bool> same_files;
    std::map<const Project*, std::vector<std::string>> set_pcgs;
};

// The facts of the planning run of this thread; null outside one.
FileFacts*& run_facts() {
    thread_local FileFacts* facts = nullptr;
    return facts;
}

}  // namespace

PlanFileFacts::PlanFileFacts() {
    if (run_facts()) return;  // a run inside a run keeps the outer one's facts
    run_facts() = new FileFacts();
    installed_ = true;
}

PlanFileFacts::~PlanFileFacts() {
    if (!installed_) return;
    delete run_facts();
    run_facts() = nullptr;
}

std::string planned_model_profile(const std::string& pcg_path, const SetRef& set) {
    FileFacts* facts = run_facts();
    if (!facts) return detect_model_profile(pcg_path, set);
    auto found = facts->models.find(pcg_path);
    if (found == facts->models.end()) found = facts->models.emplace(pcg_path, detect_model_profile(pcg_path, set)).first;
    return found->second;
}

std::string planned_canonical_path(const std::string& path) {
    FileFacts* facts = run_facts();
    if (!facts) return canonical_path(path).string();
    auto found = facts->resolved.find(path);
    if (found == facts->resolved.end()) found = facts->resolved.emplace(path, canonical_path(path).string()).first;
    return found->second;
}

std::string planned_set_file_place(const SetRef& set, const std::string& path) {
    if (set.root.empty()) return planned_canonical_path(path);
    FileFacts* facts = run_facts();
    if (!facts) return set_file_place(set, path);
    auto key = std::pair(set.set_id + '\0' + set.root.string(), path);
    auto found = facts->placed.find(key);
    if (found == facts->placed.end()) found = facts->placed.emplace(std::move(key), set_file_place(set, path)).first;
    return found->second;
}

bool planned_same_pcg_file(const std::string& left, const std::string& right) {
    FileFacts* facts = run_facts();
    if (!facts) return same_pcg_file(left, right);
    auto key = std::pair(left, right);
    auto found = facts->same_files.find(key);
    if (found == facts->same_files.end()) found = facts->same_files.emplace(std::move(key), same_pcg_file(left, right)).first;
    return found->second;
}

std::vector<std::string> planned_project_set_pcgs(const Project& project) {
    FileFacts* facts = run_facts();
    if (!facts) return project_set_pcgs(project);
    auto found = facts->set_pcgs.find(&project);
    if (found == facts->set_pcgs.end()) found = facts->set_pcgs.emplace(&project, project_set_pcgs(project)).first;
    return found->second;
}

TargetBankDescriber& target_bank_describer() {
    static TargetBankDescriber describer = [](const Project& project, std::string_view kind) {
        return describe_target_banks(project, kind);
    };
    return describer;
}

std::map<std::string, std::string> korg_bank_names(const Project& project) {
    std::map<std::string, std::string> names;
    const TargetBankDescriber& describe = target_bank_describer();
    if (!describe) return names;
    for (std::string_view kind : {std::string_view("Program"), std::string_view("Combination")}) {
        Json description;
        try {
            description = describe(project, kind);
        } catch (const std::exception&) {
            continue;  // the other kind still names its banks
        }
        if (!description.is_object()) continue;
        for (const char* group : {"banks", "unreachableBanks"}) {
            auto rows = description.find(group);
            if (rows == description.end() || !rows->is_array()) continue;
            for (const Json& row : *rows) {
                if (!row.is_object()) continue;
                Json label = row.value("label", Json());
                Json bank_name = row.value("bankName", Json());
                if (json_truthy(label) && json_truthy(bank_name)) names[json_str(label)] = json_str(bank_name);
            }
        }
    }
    return names;
}

}  // namespace quorvex
