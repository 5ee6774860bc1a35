/*
 * Keeps a host and a project state alive over one data folder and swaps both for new ones on
 * restart. The project state is built on the host and reports back to the rig, so it is made after
 * the host and dropped before it.
 */
#include "support/engine/service_rig.hpp"

#include "models/project_bundle.hpp"
#include "service/host/sign_in.hpp"
#include "support/files/fixture_files.hpp"
#include "files/named/named_places.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex::testkit {

void open_owner_session(HostContext& host) { SignIn(host).on_auth_owner_session(Json::object()); }

std::optional<Dir> held_progress_folder(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    try {
        return open_named_folder(*path);
    } catch (const FileError&) {
    } catch (const FilePermissionError&) {
    }
    return std::nullopt;
}

Project working_file(const std::filesystem::path& data_dir) {
    return Project::from_dict(load_project_payload(read_file_bytes(data_dir / PROJECT_FILE)));
}

ServiceRig::ServiceRig(bool signed_in, std::optional<std::filesystem::path> progress)
    : progress_dir(std::move(progress)) {
    restart(signed_in);
}

ServiceRig::~ServiceRig() {
    project_state.reset();
    host_context.reset();
}

void ServiceRig::restart(bool signed_in) {
    // Both old objects go before the new host is made, so two hosts of this rig never share the
    // folder; the recorded calls are kept.
    project_state.reset();
    host_context.reset();
    // The clock reads `now` at each call, so a test moves time by assigning to it.
    host_context = std::make_unique<HostContext>(data(), held_progress_folder(progress_dir),
                                                 AuthStoreOptions{[this] { return now; }, 1000});
    project_state = std::make_unique<ProjectState>(*host_context, *this);
    if (signed_in) open_owner_session(*host_context);
}

Json ServiceRig::state_report(const Json& params) {
    // Recorded before answering, so a `report` that throws still leaves its params here.
    reported.push_back(params);
    if (report) return report(params);
    return Json::object({{"report", true}});
}

void ServiceRig::project_replaced(ProjectReplaced why) { replaced.push_back(why); }

}  // namespace quorvex::testkit
