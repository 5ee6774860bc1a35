#pragma once
// slot_conditions: the small readers of slot states that listings and the Set List pages share.
//
// `SlotConditions` words the engine's slot condition for a badge.
#include "Engine/into_my_set_list.hpp"
#include "utils/json_text.hpp"

#include <QString>

#include <optional>
#include <vector>

namespace plexa::engine {

using Json = quorvex::Json;

class SlotConditions {
public:
    // "Edited Init — kept" for exactly "editedInit"; empty for anything else or none.
    static QString badge(const std::optional<QString>& condition);
    // "" for 0 or less, "  ·  1 edited Init shown", "  ·  N edited Inits shown".
    static QString editedInitsNote(int count);
};

}  // namespace plexa::engine
