#pragma once
// merge_words: the words of merging a sound into the user's own set when it has no room for it:
// the question made of the engine's room check before an export that adds to the user's set.
// Reads the reply leniently; never calls the engine.
#include "Engine/reply_reading.hpp"
#include "Views/pre_export_checks.hpp"

#include <optional>

namespace plexa::views {

class MergeWords {
public:
    // The question made of a `plexa.room_check` reply; none when every sound fits.
    static std::optional<PreExportChecks::RoomQuestion> room(const engine::Json& reply);
};

}  // namespace plexa::views
