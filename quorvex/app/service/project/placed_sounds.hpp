// placed_sounds: one wording for which sound a placement is and where it lands.
//
// A placement goes into a slot of a target Set List, into a bank slot the user pinned, or
// somewhere in the banks that the export chooses. Messages, replies and audit summaries of several
// services name a placed sound and its place through this class so that they read the same
// everywhere. The bank-name table is costly, so it is fetched at most once per call and only when
// a pinned bank-only placement needs it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "utils/json_value.hpp"

namespace quorvex {

class Logger;
class ProjectState;
struct PatchSelection;

// A sound placed into a bank of the new set rather than into a Set List.
bool is_bank_only(const PatchSelection& patch);

class PlacedSounds {
public:
    PlacedSounds(ProjectState& state, Logger& log) : state_(state), log_(log) {}

    static std::string sound_name(const PatchSelection& patch);
    // `bank_names` absent: fetched when the place needs it.
    std::string sound_where(const PatchSelection& patch,
                            const std::optional<std::map<std::string, std::string>>& bank_names = std::nullopt);
    // The place as a sentence of the history names it: "Set List 000, slot 004", or a sound in the
    // banks only by its bank slot alone ("INT-A 002"; "a free Program slot chosen at export").
    std::string sound_place_words(const PatchSelection& patch);
    // The keyboard's bank names of the new set; empty (and logged) when they cannot be had.
    std::map<std::string, std::string> bank_names();
    // Rows {"name", "where", "bankOnly", "setList", extras...}: Set List placements by list and
    // slot, then the bank-only ones. TypeError when `extras` is given and lacks a map for a sound.
    Json describe_sounds(const std::vector<const PatchSelection*>& patches, const Json& extras = Json());
    // Sets "where" on each record (by its "patchId") and returns the same list.
    Json& with_where(Json& sounds);

private:
    ProjectState& state_;
    Logger& log_;
};

}  // namespace quorvex
