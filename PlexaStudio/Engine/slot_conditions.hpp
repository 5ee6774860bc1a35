#pragma once
// slot_conditions: the small readers of slot states that listings and the Set List pages share.
//
// `SlotConditions` words the engine's slot condition for a badge; `IntoMySetList::parseLocked`
// reads the slots of the user's own Set List that hold the user's own sounds.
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

struct LockedSlot {
    int slot = 0;
    QString name;
    QString kind;
    bool operator==(const LockedSlot&) const = default;
};

class IntoMySetList {
public:
    // A node's text form parsed as an integer (sign and surrounding blanks allowed); 0 otherwise.
    static int toInt(const Json* node);
    // The "lockedSlots" of a `plexa.state` reply; slots outside 0..127 are dropped.
    static std::vector<LockedSlot> parseLocked(const Json& reply);
};

}  // namespace plexa::engine
