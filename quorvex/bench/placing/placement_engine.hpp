// The engine's services a placement uses, on a new data folder with the owner signed in: the
// composition root of the benchmarks of placing and asking where sounds go.
#pragma once

#include <filesystem>

#include "service/context/host_context.hpp"
#include "service/donors/donor_import.hpp"
#include "service/placement/placement.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/project/project_state.hpp"
#include "service/setstate/set_state.hpp"
#include "support/engine/service_rig.hpp"

namespace quorvex::bench {

struct PlacementEngine final : ProjectEvents {
    PlacementEngine(const std::filesystem::path& data, const std::filesystem::path& progress)
        : host(data, testkit::held_progress_folder(progress)) {
        testkit::open_owner_session(host);
    }
    Json state_report(const Json& params) override { return set_state.on_plexa_state(params); }
    void project_replaced(ProjectReplaced) override {}

    HostContext host;
    ProjectState state{host, *this};
    PlacedSounds sounds{state, host.log()};
    SetState set_state{host, state, sounds};
    DonorImport import{host, state};
    Placement placement{host, state, sounds, set_state};
};

}  // namespace quorvex::bench
