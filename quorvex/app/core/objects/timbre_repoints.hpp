// timbre_repoints: the Program the user chose for a Combination's timbre, and the choices in force.
//
// The silent-part checks store the choices; the merge plan carries those in force to the build,
// which repoints the timbres as it writes the Combinations.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "utils/json_text.hpp"

namespace quorvex {

// The Program chosen for one timbre.
struct Replacement {
    bool gm = false;
    std::string source_pcg_path;
    std::int64_t device_bank_id = 0;
    std::int64_t slot = 0;
    std::string name;

    // "kind" ("gm" or "program"), "sourcePcgPath", "deviceBankId", "slot", "name".
    Json to_dict() const;
    // TypeError or ValueError when the place is not whole numbers.
    static Replacement from_dict(const Json& data);
    auto operator<=>(const Replacement&) const = default;
};

// (norm_path of the Combination's .PCG, its bank id, its slot) -> 0-based timbre -> choice.
using CombinationPlace = std::tuple<std::string, std::int64_t, std::int64_t>;
using ActiveRepoints = std::map<CombinationPlace, std::map<int, Replacement>>;

}  // namespace quorvex
