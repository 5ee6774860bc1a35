// donor_library: the list of imported (donor) sets and their recorded files.
//
// donor.list runs on every refresh of the app's list of sets, so the costly per-set answers (the
// keyboard a set was saved on, whether its folder holds several sets, the note on an incomplete
// set) are worked out once and kept; the listing itself is one grouped query.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/dispatcher.hpp"

namespace quorvex {

class HostContext;
class ProjectState;
struct PatchSelection;
enum class ProjectReplaced;

// The keyboard's label of a placed sound's source bank; "" when it has none.
std::string placement_bank_name(const PatchSelection& placement);

class DonorLibrary {
public:
    DonorLibrary(HostContext& host, ProjectState& state) : host_(host), state_(state) {}

    void bind_handlers(Dispatcher& table);
    Json on_donor_list(const Json& params);
    Json on_donor_files(const Json& params);

    // A new project forgets the keyboards the sets were saved on.
    void project_replaced(ProjectReplaced why);

private:
    std::string donor_platform(const std::string& package_id);
    std::vector<std::string> several_sets(const std::string& folder);
    std::string incomplete_note(const std::string& package_id, const std::string& folder);

    HostContext& host_;
    ProjectState& state_;
    std::map<std::string, std::string> platform_cache_;  // package id -> keyboard platform
    std::optional<std::map<std::string, std::vector<std::string>>> several_sets_cache_;  // folder -> names
    std::optional<std::map<std::string, std::string>> incomplete_note_cache_;           // package id -> note
};

}  // namespace quorvex
