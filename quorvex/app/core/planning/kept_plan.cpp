#include "core/planning/kept_plan.hpp"

#include <chrono>

#include "core/setlists/setlist_render.hpp"
#include "files/log/json_logging.hpp"

namespace quorvex {

const PcgMergePlan& kept_merge_plan(const Project& project) {
    return setlist_render::plan_for(project, [](const Project& copy) {
        const auto started = std::chrono::steady_clock::now();
        Project working = copy;  // planning writes target fields into the project it is given
        PcgMergePlan plan = build_pcg_merge_plan(working);
        // Each plan built is told: a request that builds the same plan twice shows in the log.
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        log_event(get_logger(LOGGER_NAME), "merge_plan_built", Json::object({{"ms", took.count()}}));
        return plan;
    });
}

}  // namespace quorvex
