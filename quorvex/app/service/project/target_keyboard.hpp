// target_keyboard: the keyboard the new set is built for, as services report and follow it.
//
// Pure functions of the project and its loaded sets, shared by the set state, the set listing,
// the import's keyboard question and undo's restore of the chosen keyboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utils/json_text.hpp"

namespace quorvex {

class LoadedSets;
struct DonorRecord;
struct Project;

// The target keyboard record of the state report and the set listing.
Json device_payload(const Project& project);

// "duderu" or "nautilus" for a set whose .PCG files are all of one keyboard; none otherwise.
std::optional<std::string> set_family(const DonorRecord* donor);

// The keyboard question due after an import with this result, or none once a keyboard was chosen.
std::optional<Json> keyboard_question(const Project& project, LoadedSets& sets, const Json& result);

// Makes each twin-copy set use the copy for the keyboard's platform; the number of placed sounds
// moved. Changes the project in memory only.
std::int64_t follow_twin_copies(Project& project, const std::string& device);

}  // namespace quorvex
