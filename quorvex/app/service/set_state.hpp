// set_state: the new set's state as seen from one target Set List.
//
// plexa.state answers the state report that undo and redo (and later the Set List builder)
// return: the target Set List's name and placed sounds, the sounds placed only into banks, whether
// the sounds go into the user's own Set List, and the target keyboard.
#pragma once

#include "service/dispatcher.hpp"

namespace quorvex {

class HostContext;
class PlacedSounds;
class ProjectState;

class SetState {
public:
    SetState(HostContext& host, ProjectState& state, PlacedSounds& sounds)
        : host_(host), state_(state), sounds_(sounds) {}

    void bind_handlers(Dispatcher& table);
    // The state report for params {"targetSetList"} (default "000").
    Json on_plexa_state(const Json& params);

private:
    HostContext& host_;
    ProjectState& state_;
    PlacedSounds& sounds_;
};

}  // namespace quorvex
