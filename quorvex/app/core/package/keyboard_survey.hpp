// keyboard_survey: what the target keyboard cannot play of a project's chosen sounds (NAUTILUS
// sounds for a DUDERU, DUDERU EXi and user-sample sounds for a NAUTILUS, an own Set List the
// sounds cannot go into), surveyed once for an export: its refusals before the first byte and the
// warnings of its result are both told from this one answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/timbres/exi_survey.hpp"
#include "core/timbres/usersample_survey.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

struct Project;

struct KeyboardSurvey {
    std::vector<Json> nautilus_for_duderu;  // nautilus_sounds_for_duderu
    DuderuExiSurvey exi;                    // duderu_exi_sounds_for_nautilus
    UserSampleSurvey user_samples;          // duderu_user_sample_sounds
    std::vector<std::string> into_list;     // into_list_problems
};

// Reads the sets' .PCG files the sounds come from, each survey once.
KeyboardSurvey survey_keyboard(const Project& project);

// How many surveys this process has made: the tests count one an export.
std::uint64_t keyboard_surveys_made();

}  // namespace quorvex
