#include "service/host/engine_info.hpp"

#include <utility>

#include "core/engine/build_stamp.hpp"
#include "core/engine/engine_tables.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/project/project_state.hpp"
#include "files/own/temp_and_cache_choice.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/faults.hpp"

namespace quorvex {

Json EngineInfo::on_engine_info(const Json& params) {
    Json reply = Json::object();
    reply["appVersion"] = APP_VERSION;
    reply["dataDir"] = host_.data_dir().string();
    reply["compiler"] = compiler_version();
    reply["data"] = health(flag_param(params, "deepDataCheck"));
    // Before sign-in only what the sign-in window needs: nothing of the user's work is told, and
    // nothing is changed (a stopped export is settled at the first signed-in call).
    try {
        host_.sessions().require_session();
    } catch (const AuthError&) {
        return reply;
    }
    // Where this engine keeps its temporary files: a folder made fresh for it, or the one its app
    // named, held from the start as its progress folder, where the app finds its progress records.
    // Named where that folder stands now: its first name may lead elsewhere since it was renamed.
    if (host_.holds_progress_folder()) {
        if (const std::optional<fs::path> temp = host_.progress_place_now()) reply["tempDir"] = temp->string();
        else reply["tempDirUnreachable"] = std::string(TEMP_FOLDER_UNREACHABLE);
    }
    // A cache folder that could not be used this run, in the words the log told it in.
    if (const std::optional<std::string> problem = cache_folder_problem()) reply["cacheProblem"] = *problem;
    // A working project that could not be read at start-up was set aside: the app tells the user
    // where it lies, since the engine started with a new project in its place.
    if (const std::vector<fs::path>& aside = state_.set_aside_projects(); !aside.empty()) {
        Json set_aside = Json::array();
        for (const auto& path : aside) set_aside.push_back(path.string());
        reply["setAsideProjects"] = std::move(set_aside);
    }
    // The database was not in its folder while copies of an earlier one stand beside it: the app
    // tells the user this start began with an empty one, and which copy brings the sets back.
    if (const std::string& afresh = host_.db().started_afresh(); !afresh.empty()) reply["databaseStartedAfresh"] = afresh;
    // Settled once; later asks find what is still untold in the record.
    std::optional<StoppedExport> stopped = std::exchange(settled_, true) ? untold_export(host_.data_folder())
                                                                          : settle_stopped_export(host_.data_folder());
    // The app proposes the next export where and as the last one went, across restarts.
    if (const std::optional<LastExport> last = last_export(host_.data_folder()))
        reply["lastExport"] = Json::object({{"path", last->path}, {"packageName", last->package_name}});
    // A record of the last export this engine could not read was kept aside: an export may have been
    // cut short untold, so the app says so until it says it told the user.
    if (const std::optional<std::string> kept = untold_damaged_record(host_.data_folder()))
        reply["damagedExportRecord"] = Json::object({{"keptAs", host_.data_folder().shown_for(*kept).string()},
                                                     {"words", damaged_record_words(host_.data_folder(), *kept)}});
    // What the start could not settle of that record, under a key of its own beside the kept one's:
    // a damaged one it could not keep aside (left as it is) or whose keeping it could not note, or
    // one the computer could not read (its fault, not the record's: nothing moved).
    if (const std::optional<RecordProblem> problem = unsettled_record())
        reply[problem->damaged ? "damagedExportRecordUnsettled" : "exportRecordUnread"] = Json::object(
            {{"keptAs", problem->kept_as.empty() ? std::string() : host_.data_folder().shown_for(problem->kept_as).string()},
             {"words", problem->words}});
    if (stopped)
        reply["stoppedExport"] = Json::object({{"packageName", stopped->package_name},
                                               {"packageFolder", stopped->package_folder},
                                               {"written", stopped->written}});
    return reply;
}

void EngineInfo::bind_handlers(Dispatcher& table) { table.bind("engine.info", *this, &EngineInfo::on_engine_info); }

}  // namespace quorvex
