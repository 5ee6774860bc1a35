/*
 * Turns a room question into the parameters of the request that allows replacing.
 */
#include "Views/Common/room_question.hpp"

#include "Engine/engine_client.hpp"

namespace plexa::views {

engine::Json RoomQuestion::allowArgs() const {
    return engine::JsonArgs::of("packageId", packageId, "items", items);
}

}  // namespace plexa::views
