// engine_info: engine facts answered before anyone signs in, and the user's after (engine.info).
#pragma once

#include <optional>
#include <string_view>

#include "service/context/dispatcher.hpp"
#include "service/export/last_export.hpp"

namespace quorvex {

class HostContext;
class ProjectState;

// engine.info's "tempDirUnreachable", in place of "tempDir": the private temporary folder held was
// moved where no path of the user's leads to it, or removed, while the engine ran.
inline constexpr std::string_view TEMP_FOLDER_UNREACHABLE =
    "The private temporary folder Plexa Studio keeps its files in was moved or removed while it ran, and no path "
    "leads to it now; Plexa Studio goes on using it until it stops.";

class EngineInfo {
public:
    EngineInfo(HostContext& host, ProjectState& state) : host_(host), state_(state) {}

    void bind_handlers(Dispatcher& table);
    // What the app asks right after it starts the engine, before anyone signs in: the version,
    // the data folder and its health, nothing more. The deep data check also reads every pinned
    // file's digest; the app never asks for it. Asked again with a session, it adds the working
    // project files set aside at start-up under "setAsideProjects" (only when there are), the
    // last export the record vouches for as "lastExport" {path, packageName}, and an export the
    // last engine or app was stopped in as "stoppedExport" {packageName, packageFolder ("" when no
    // package stands under its name), written (that package is the one it wrote)}, settled at
    // the first signed-in call, the one the app makes as it signs in, and told at every ask until
    // the app says it told the user (plexa.export_told); a record of the last export it could not
    // read, kept aside, as "damagedExportRecord" {keptAs, words (for the user)}, told so too; one
    // it could not keep aside (keptAs "") or whose keeping it could not note (keptAs where it went)
    // as "damagedExportRecordUnsettled", and one the computer could not read as
    // "exportRecordUnread" {keptAs "", words}: each told for its keptAs alone (plexa.export_told's).
    // "tempDir" names the private
    // temporary folder where it stands now (TEMP_FOLDER_UNREACHABLE when no path leads to it).
    Json on_engine_info(const Json& params);

private:
    HostContext& host_;
    ProjectState& state_;
    bool settled_ = false;
};

}  // namespace quorvex
