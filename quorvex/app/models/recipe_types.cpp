/*
 * Classifies recipe changes and turns recipes into a comparable digest, reading the stored JSON
 * without altering it. The type text from change_type decides first: origin and is_tidy_only look
 * it up in the tidy list, and tidy_panel_op builds on origin. Most malformed data falls back to a
 * default, but a non-empty "ops" that is no list raises TypeError in is_tidy_only and
 * recipe_digest. For the digest, chosen members are copied out, sorted by key at every depth,
 * written as text and hashed.
 */
#include "models/recipe_types.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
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
    // Runs before the object test because a non-object simply yields an empty type, which is no
    // tidy type.
    if (is_tidy_op_type(change_type(change))) return TIDY;
    if (!change.is_object()) return EDIT_MY_SET;
    auto stored = change.find("origin");
    // The kind is tested before the text is taken, so a numeric or null origin falls through to
    // EDIT_MY_SET.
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
    // One entry without a tidy type is enough for false: [{"type": "sortBank"}, 5] fails because 5
    // has an empty type.
    return std::all_of(ops->begin(), ops->end(),
                       [](const Json& change) { return is_tidy_op_type(change_type(change)); });
}

// Each level's kind is tested before it is searched, since an exception leaving a noexcept
// function ends the program. A malformed change is skipped and the search goes on.
bool replaces_a_sample(const Json& recipe) noexcept {
    if (!recipe.is_object()) return false;
    auto ops = recipe.find("ops");
    if (ops == recipe.end() || !ops->is_array()) return false;
    for (const Json& change : *ops) {
        if (!change.is_object()) continue;
        auto resolved = change.find("resolved");
        if (resolved == change.end() || !resolved->is_object()) continue;
        auto samples = resolved->find("samples");
        if (samples == resolved->end() || !samples->is_object()) continue;
        auto replaces = samples->find("replaces");
        if (replaces != samples->end() && json_truthy(*replaces)) return true;
    }
    return false;
}

namespace {

// Lists are copied as they stand: a member that is not a list stays what it was stored as.
Json list_member(const Json& data, std::string_view key) {
    // The caller must have checked that data is an object. A stored null reads as an empty list
    // here, unlike in member_or.
    auto found = data.find(key);
    if (found == data.end() || !json_truthy(*found)) return Json::array();
    return *found;
}

// Array order is kept, because the order of changes carries meaning; only object members move:
// {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
Json sorted_members(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value) out.push_back(sorted_members(item));
        return out;
    }
    if (!value.is_object()) return value;
    std::vector<std::pair<std::string, const Json*>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
    // UTF-8 byte order is code-point order.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::object();
    for (const auto& [key, member] : members) out[key] = sorted_members(*member);
    return out;
}

Json member_or(const Json& recipe, std::string_view key, Json fallback) {
    if (!recipe.is_object()) return fallback;
    auto found = recipe.find(key);
    // Only a missing key gives the fallback; a stored null is returned as null, so a null
    // "sourceSha256" digests differently from an absent one.
    return found == recipe.end() ? fallback : *found;
}

}  // namespace

ChangeResolution ChangeResolution::from_json(const Json& data) {
    ChangeResolution out;
    if (!data.is_object()) return out;
    out.moves = list_member(data, "moves");
    out.repoints = list_member(data, "repoints");
    out.initialise = list_member(data, "initialise");
    out.copies = list_member(data, "copies");
    out.replaces = list_member(data, "replaces");
    out.redirects = list_member(data, "redirects");
    return out;
}

Json ChangeResolution::to_json() const {
    Json out = Json::object();
    out["moves"] = moves;
    out["repoints"] = repoints;
    out["initialise"] = initialise;
    out["inits"] = Json::object();
    out["fieldWrites"] = Json::array();
    out["changes"] = Json::array();
    out["counts"] = Json::object();
    out["warnings"] = Json::array();
    out["refused"] = Json::array();
    // Leaving out an empty list loses nothing, as from_json reads the absent member back as an
    // empty list.
    if (json_truthy(copies)) out["copies"] = copies;
    if (json_truthy(replaces)) out["replaces"] = replaces;
    if (json_truthy(redirects)) out["redirects"] = redirects;
    return out;
}

std::string canonical_json(const Json& value) { return dump_json_compact(sorted_members(value)); }

// A null recipe hashes the text {"comp":"","ops":[],"src":"","v":1}.
std::string recipe_digest(const Json& recipe) {
    Json ops = Json::array();
    Json stored = member_or(recipe, "ops", Json::array());
    if (json_truthy(stored)) {
        if (!stored.is_array()) throw TypeError("recipe 'ops' is not a list");
        for (const Json& change : stored) {
            Json entry = Json::object();
            // A change that is no object still adds an entry with both members null, so the number
            // and order of changes always count.
            entry["type"] = member_or(change, "type", Json());
            entry["resolved"] = member_or(change, "resolved", Json());
            ops.push_back(std::move(entry));
        }
    }
    Json keyed = Json::object();
    keyed["v"] = TIDY_VERSION;
    keyed["src"] = member_or(recipe, "sourceSha256", "");
    keyed["comp"] = member_or(recipe, "companionSha256", "");
    keyed["ops"] = std::move(ops);
    return sha256_hex(canonical_json(keyed));
}

}  // namespace quorvex
