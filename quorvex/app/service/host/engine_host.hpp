// engine_host: the engine process's composition root and its request loop.
//
// EngineHost builds the shared host context and every service, binds each service's handlers in
// one list, and carries the two calls that go from the project state up to the services above it.
// serve() reads one JSON request a line from standard input and writes one reply line to standard
// output; handle_line() turns a line into a reply and is the one place where faults become error
// replies. Only the program's entry and this file's own code include this header.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "files/folder/dir.hpp"
#include "security/auth.hpp"
#include "service/context/dispatcher.hpp"
#include "service/donors/donor_import.hpp"
#include "service/donors/donor_library.hpp"
#include "service/host/engine_info.hpp"
#include "service/export/export_service.hpp"
#include "service/context/host_context.hpp"
#include "service/samples/object_views.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/placement/placement.hpp"
#include "service/project/project_state.hpp"
#include "service/samples/sample_intake.hpp"
#include "service/setstate/set_state.hpp"
#include "service/host/settings.hpp"
#include "service/host/sign_in.hpp"
#include "service/host/support_bundle.hpp"
#include "service/doctor/doctor_service.hpp"
#include "service/edit/edit_my_set.hpp"
#include "service/tidy/tidy_service.hpp"
#include "service/placement/timbre_replacement.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// Longest request line the loop accepts; a longer one is refused without being kept in memory.
inline constexpr std::size_t MAX_REQUEST_LINE_BYTES = 16u << 20;
// Longest error message a reply carries, in characters; anything longer is cut with "…".
inline constexpr std::size_t MAX_FAULT_MESSAGE_CHARS = 1000;
// The refusal of a method no handler serves.
inline constexpr std::string_view NO_SUCH_REQUEST = "unknown method: this engine answers no request of that name.";

class EngineHost final : private ProjectEvents {
public:
    // data_dir absent or empty selects default_data_dir(); progress records go to `progress_folder`
    // (HostContext). Start-up is logged, then the working project loaded. Faults end construction.
    // `auth` only tests set (clock, hash work).
    explicit EngineHost(std::optional<fs::path> data_dir, std::optional<Dir> progress_folder = std::nullopt,
                        AuthStoreOptions auth = {});
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Serves requests from `in_fd` to `out_fd` until input ends. Throws when reading or writing
    // fails (after the finishing steps have run).
    void serve(int in_fd = 0, int out_fd = 1);

    // One stripped, non-blank request line in, the reply's JSON text (no line end) out.
    std::string handle_line(std::string_view line);

    // Calls the handler of `method`; ValueError NO_SUCH_REQUEST when none serves it.
    Json dispatch(std::string_view method, const Json& params);

    // Releases the database and the log. The host serves nothing afterwards.
    void close();

    HostContext& host() noexcept { return host_; }
    Dispatcher& dispatcher() noexcept { return dispatcher_; }

private:
    Json state_report(const Json& params) override;
    Json judged_state_report(const Json& params, const Project& project, PlanJudged& judged) override;
    // plexa.state for `params` beneath the folders of the project's sets as they are now, and,
    // given `judged`, the plan judged there too.
    Json report_in_project_sets(const Json& params, PlanJudged* judged);
    void project_replaced(ProjectReplaced why) override;
    void set_relocated(const std::string& package_id, const std::string& left_folder) override;
    // The request's parameters as the log keeps them: redact_params; of a sign-in or password
    // method (auth.*, however spelt) no value but an account's user name (auth_params_for_log);
    // of a `refused` request of an unknown method, no value as it was typed.
    Json params_for_log(const std::string& method, const Json& params, bool refused);
    // Every value masked, the top `username` kept when it names an account, else only as
    // AuthStore::unknown_name_ref.
    Json auth_params_for_log(const Json& params);
    std::string reply_for_fault(const Json& id, const std::string& method, const Json& params, double started,
                                const std::exception& fault);
    // The error reply of a fault: `params` as the request gave them (the folders it names), and
    // `logged_params` as the log keeps them.
    std::string fault_reply(const Json& id, const std::string& method, const Json& params, const Json& logged_params,
                            double started, const std::exception& fault);
    // While serving: a support bundle is read and packed on a thread of its own, its reply written
    // when it is done, so that the loop answers other requests meanwhile. "" when it was started.
    std::string start_bundle(const Json& id, const std::string& method, const Json& params, double started);
    void write_reply(std::string reply);
    // Waits for a bundle under way.
    void finish_bundle();

    // The reply stream while serving (-1 otherwise), one line at a time.
    int out_fd_ = -1;
    std::mutex reply_guard_;
    std::thread bundle_job_;

    HostContext host_;
    Dispatcher dispatcher_;
    ProjectState state_;
    PlacedSounds sounds_;
    SignIn sign_in_;
    Settings settings_;
    EngineInfo engine_info_;
    SupportBundle support_bundle_;
    SetState set_state_;
    DonorImport donor_import_;
    DonorLibrary donor_library_;
    Export export_;
    Placement placement_;
    TidyService tidy_;
    TimbreReplacement timbre_replacement_;
    ObjectViews object_views_;
    SampleIntake sample_intake_;
    EditMySet edit_my_set_;
    DoctorService doctor_;
};

// The process entry: engine_host [data folder]. Returns the exit status.
int engine_main(int argc, char** argv);

}  // namespace quorvex
