#include "core/planning/merge_planning.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <tuple>

#include "core/platform/model_profile.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"
#include "utils/path_tools.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

}  // namespace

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
