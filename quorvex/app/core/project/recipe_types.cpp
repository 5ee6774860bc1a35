/*
 * Classifies the changes of a JSON recipe by their "type" and "origin" fields, without altering
 * them. The tests for origin and for a tidy-only recipe both go through change_type, which turns a
 * change that is not an object into empty text, so such a change counts as not tidy instead of
 * raising an error.
 */
#include "core/project/recipe_types.hpp"

#include <algorithm>

#include "utils/faults.hpp"
#include "utils/json_values.hpp"

namespace quorvex {

bool is_tidy_op_type(std::string_view type) {
    return std::find(TIDY_OP_TYPES.begin(), TIDY_OP_TYPES.end(), type) != TIDY_OP_TYPES.end();
}

std::string change_type(const Json& change) {
    if (!change.is_object()) return {};
    auto found = change.find("type");
    if (found == change.end() || !json_truthy(*found)) return {};
    return json_str(*found);
}

std::string_view origin(const Json& change) {
    if (is_tidy_op_type(change_type(change))) return TIDY;
    if (!change.is_object()) return EDIT_MY_SET;
    auto stored = change.find("origin");
    // The is_string test has to come first, because get_ref throws on a value of another type.
    if (stored != change.end() && stored->is_string() && stored->get_ref<const std::string&>() == SET_INSPECTOR)
        return SET_INSPECTOR;
    return EDIT_MY_SET;
}

bool tidy_panel_op(const Json& change) {
    std::string_view where = origin(change);
    return where == TIDY || where == SET_INSPECTOR;
}

bool is_tidy_only(const Json& recipe) {
    if (!recipe.is_object()) return true;
    auto ops = recipe.find("ops");
    if (ops == recipe.end() || !json_truthy(*ops)) return true;
    if (!ops->is_array()) throw TypeError("recipe 'ops' is not a list");
    return std::all_of(ops->begin(), ops->end(),
                       [](const Json& change) { return is_tidy_op_type(change_type(change)); });
}

}  // namespace quorvex
