/*
 * Gathers four surveys of one project into a single value its caller can keep, and counts the
 * calls made.
 */
#include "core/package/keyboard_survey.hpp"

#include <atomic>

#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "models/project_schema.hpp"

namespace quorvex {

namespace {
std::atomic<std::uint64_t> surveys_made{0};
}  // namespace

KeyboardSurvey survey_keyboard(const Project& project) {
    // Counted before the surveys run, so one that throws still counts. Relaxed order suffices: no
    // other data depends on the counter.
    surveys_made.fetch_add(1, std::memory_order_relaxed);
    KeyboardSurvey survey;
    survey.nautilus_for_duderu = nautilus_sounds_for_duderu(project);
    survey.exi = duderu_exi_sounds_for_nautilus(project);
    survey.user_samples = duderu_user_sample_sounds(project);
    survey.into_list = into_list_problems(project);
    return survey;
}

std::uint64_t keyboard_surveys_made() { return surveys_made.load(std::memory_order_relaxed); }

}  // namespace quorvex
