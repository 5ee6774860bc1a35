// The base PCG of an add-mode build: the user's own set as saved, or its tidied copy when the
// operations recorded for it change the file's bytes.
#include <array>

#include "core/sets/own_set.hpp"
#include "models/recipe_types.hpp"
#include "core/sets/scanner.hpp"
#include "core/tidy/set_tidying.hpp"
#include "parsers/set_files.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_values.hpp"

namespace quorvex {

namespace {

constexpr std::array<std::string_view, 9> BYTE_CHANGING_KEYS{"moves",    "repoints", "initialise", "fieldWrites", "copies",
                                                             "renames",  "replaces", "redirects",  "setList"};

std::string recorded_source_sha(const Json& recipe) {
    auto member = recipe.find("sourceSha256");
    if (member == recipe.end() || !json_truthy(*member)) return {};
    return json_str(*member);
}

}  // namespace

bool changes_bytes(const Json& recipe) {
    if (!recipe.is_object()) return false;
    auto ops = recipe.find("ops");
    if (ops == recipe.end() || !ops->is_array()) return false;
    for (const Json& entry : *ops) {
        if (!entry.is_object()) continue;
        auto resolved = entry.find("resolved");
        if (resolved == entry.end() || !resolved->is_object()) continue;
        for (std::string_view key : BYTE_CHANGING_KEYS) {
            auto member = resolved->find(std::string(key));
            if (member != resolved->end() && json_truthy(*member)) return true;
        }
    }
    return false;
}

bool recipe_changes_set_lists(const Json* recipe) {
    if (!recipe || !recipe->is_object() || recipe->empty()) return false;
    return set_tidying::recipe_touches_set_lists(*recipe);
}

std::string add_base_pcg(const Project& project) {
    const std::string saved = add_base_original_pcg(project);
    if (saved.empty()) return {};
    const std::optional<Json> recipe = add_base_recipe(project);
    if (!recipe) return saved;
    // The copy's path as the engine made it, in its private temporary folder: read beneath the
    // folder held for it, never resolved again by its path.
    const DonorRecord* base = add_base_donor(project);
    if (changes_bytes(*recipe)) return set_tidying::tidied_copy(saved, *recipe, false, base ? set_ref_of(*base) : SetRef{});
    // The saved file is the base, but only while it is still the file the recipe was made on.
    if (digest_set_file(base ? set_ref_for(*base, saved) : SetRef{}, saved) != recorded_source_sha(*recipe))
        throw TidyDrift(set_tidying::drift_message(*recipe));
    if (replaces_a_sample(*recipe)) throw TidyError(std::string(EDIT_SAMPLES_MESSAGE));
    return saved;
}

}  // namespace quorvex
