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
#include "files/named/named_places.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

// A run's key for `set`'s file `path`: the set's id and folder with the file's name below that
// folder, so one file of one set is one entry however its path is spelt; a file of no set by its
// path, as the user named it.
using FactKey = std::tuple<std::string, std::string, std::string>;

FactKey fact_key(const SetRef& set, const std::string& path) {
    if (set.root.empty()) return {std::string(), std::string(), path};
    const fs::path root = set.root.lexically_normal();
    const fs::path file = fs::path(path).is_relative() ? root / path : fs::path(path);
    return {set.set_id, root.string(), file.lexically_normal().lexically_relative(root).string()};
}

struct FileFacts {
    std::map<FactKey, std::string> models;
    std::map<FactKey, std::string> placed;
    std::map<std::pair<FactKey, FactKey>, bool> same_files;
    // The same answers by the paths as spelt, under the run's sets of the number beside them: the
    // allocation asks of every sound's .PCG against the base's, and finding each file's set and
    // name below its folder costs more than the answer kept.
    std::map<std::tuple<std::string, std::string, std::uint64_t>, bool> same_spelt;
    std::map<const Project*, std::vector<std::string>> set_pcgs;
};

// The facts of the planning run of this thread; null outside one.
FileFacts*& run_facts() {
    thread_local FileFacts* facts = nullptr;
    return facts;
}

// What `answer` gives for `key`, asked once per run when one is alive.
template <typename Map, typename Answer>
typename Map::mapped_type asked_once(Map* facts, typename Map::key_type key, Answer&& answer) {
    if (!facts) return answer();
    auto found = facts->find(key);
    if (found == facts->end()) found = facts->emplace(std::move(key), answer()).first;
    return found->second;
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
    return asked_once(facts ? &facts->models : nullptr, fact_key(set, pcg_path),
                      [&] { return detect_model_profile(pcg_path, set); });
}

std::string planned_set_file_place(const SetRef& set, const std::string& path) {
    FileFacts* facts = run_facts();
    // A file of no set's folder is placed where the user's way to it leads.
    return asked_once(facts ? &facts->placed : nullptr, fact_key(set, path), [&] {
        return set.root.empty() ? look_at_named(path, PLACE_OR_NAMED).place.string() : set_file_place(set, path);
    });
}

bool planned_same_pcg_file(const std::string& left, const std::string& right) {
    FileFacts* facts = run_facts();
    return asked_once(facts ? &facts->same_spelt : nullptr, std::tuple(left, right, run_sets_version()), [&] {
        // Each .PCG is of the set the run names it by, as same_pcg_file reads it.
        const SetFileIn left_file = run_set_file_of(left);
        const SetFileIn right_file = run_set_file_of(right);
        return asked_once(facts ? &facts->same_files : nullptr,
                          std::pair(fact_key(left_file.set, left), fact_key(right_file.set, right)),
                          [&] { return same_pcg_file(left_file.set, left_file.name, right_file.set, right_file.name); });
    });
}

std::vector<std::string> planned_project_set_pcgs(const Project& project) {
    FileFacts* facts = run_facts();
    return asked_once(facts ? &facts->set_pcgs : nullptr, &project, [&] { return project_set_pcgs(project); });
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
