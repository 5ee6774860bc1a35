// planned_copy: the planned altered copy of one donor object (a keep-drums-in-place copy).
//
// The transposed-slot checks make these copies and the merge plan keeps them by identity text;
// the record sits apart so the plan's records need not include the checks.
#pragma once

#include <string>
#include <vector>

#include "utils/byte_view.hpp"

namespace quorvex::transpose_hazard {

// A planned keep-drums-in-place copy of one object.
struct PlannedCopy {
    std::string name;
    Bytes blob;                        // the object record with the variant applied
    std::vector<std::string> changes;  // what was changed, one line each

    bool operator==(const PlannedCopy&) const = default;
};

}  // namespace quorvex::transpose_hazard
