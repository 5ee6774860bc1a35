/*
 * Tells whether a JSON recipe holds tidy changes alone, by reading each change's type as text and
 * comparing it with a fixed list.
 */
#include "core/recipe_types.hpp"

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

bool is_tidy_only(const Json& recipe) {
    if (!recipe.is_object()) return true;
    auto ops = recipe.find("ops");
    if (ops == recipe.end() || !json_truthy(*ops)) return true;
    if (!ops->is_array()) throw TypeError("recipe 'ops' is not a list");
    // Stops at the first change whose type is not listed; an entry that is not an object is
    // compared as empty text instead of throwing.
    return std::all_of(ops->begin(), ops->end(),
                       [](const Json& change) { return is_tidy_op_type(change_type(change)); });
}

}  // namespace quorvex
