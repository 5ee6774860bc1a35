// exi_survey: the chosen DUDERU EXi sounds on a NAUTILUS target: which play silent there (SGX-2)
// and which are untried or unidentified.
//
// It reads the project and the sets' .PCG files, following a Combination's timbres after the
// project's repoints, and judges each Program by the EXi engines core/platform/exi_types.hpp
// finds in its record.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json_text.hpp"

namespace quorvex {

// The route out for a DUDERU EXi sound whose engine cannot be identified.
inline constexpr std::string_view DUDERU_EXI_ROUTE =
    "In our device tests a NAUTILUS played DUDERU EXi sounds from an exported set silent or wrong. The one-time fix: "
    "load the set on the NAUTILUS (answer Yes when it asks whether to remap the DUDERU data), save it as a NAUTILUS "
    "set, and import that converted set. DUDERU HD-1 sounds are not affected.";

struct PatchSelection;
struct Project;
struct SourceObject;

// What a NAUTILUS target makes of the chosen DUDERU sounds that play EXi engines.
struct DuderuExiSurvey {
    // One record per sound on the SGX-2 piano engine: {name, kind, parts, setList, slot, bankOnly,
    // patchId, text}.
    std::vector<Json> sounds;
    // One note per sound on an engine not yet tried on a NAUTILUS, or on one not identified.
    std::vector<std::string> notes;
};
using SourceObjectFinder = std::function<std::optional<SourceObject>(const PatchSelection&)>;
// Both lists empty for a DUDERU target. Each .PCG is detected and read at most once per call; a
// file that cannot be read skips its sounds. `source_object` replaces source_object_for_patch.
DuderuExiSurvey duderu_exi_sounds_for_nautilus(const Project& project, const SourceObjectFinder& source_object = {});

}  // namespace quorvex
