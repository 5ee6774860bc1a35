// The sample edits of a recipe, folded from the stored sample parts of its operations.
#include <string>

#include "core/samples/sample_editing.hpp"
#include "core/samples/sampling_relocation.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"

namespace quorvex::sample_editing {

namespace {

// Text is taken as it stands and other JSON as its dumped form, so the string "12" and the number
// 12 end up as the same map key.
std::string edits_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// Zero and false count as filled; null, empty text and an empty array or object do not.
bool edits_filled(const Json& value) {
    if (value.is_null()) return false;
    if (value.is_string()) return !value.get<std::string>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return true;
}

// A required member: an entry that is no object, or lacks the key, ends the whole fold with a
// KeyError instead of being skipped. The reference points into `entry` and lives as long as it
// does.
const Json& edits_member(const Json& entry, const char* key) {
    if (!entry.is_object() || !entry.contains(key)) throw KeyError::missing(key);
    return entry[key];
}

// The sample part of an operation; null when it has none.
const Json* edits_sample_part(const Json& op) {
    // A part of the wrong shape is treated like an absent one, and so is an empty `samples`
    // object. The pointer returned points into `op`.
    if (!op.is_object()) return nullptr;
    auto resolved = op.find("resolved");
    if (resolved == op.end() || !resolved->is_object()) return nullptr;
    auto samples = resolved->find("samples");
    if (samples == resolved->end() || !samples->is_object() || samples->empty()) return nullptr;
    return &*samples;
}

// Expects an object, which edits_member has already made sure of at each call in edits_of.
void edits_record_digest(SampleEdits& edits, const std::string& key, const Json& entry) {
    auto sha = entry.find("fileSha");
    if (sha == entry.end() || !edits_filled(*sha)) return;
    // The first digest recorded for a key stays. If two operations edit the same file with digests
    // "aa" and then "bb", "aa" is kept, although the later entry replaces the earlier one in the
    // edit maps.
    if (!edits.digests.contains(key)) edits.digests[key] = edits_text(*sha);
}

// Rebuilds the map without `key`, putting the other entries back in the order they were walked.
// The values are moved out, so the old map is usable again only after the assignment at the end.
template <typename V>
void edits_drop(InsertionMap<std::string, V>& map, const std::string& key) {
    if (!map.contains(key)) return;
    InsertionMap<std::string, V> kept;
    for (auto& [k, v] : map)
        if (k != key) kept[k] = std::move(v);
    map = std::move(kept);
}

const Json& edits_list(const Json& samples, const char* key) {
    // Static, so that a reference can be returned for an absent list too; callers loop over it
    // without a test.
    static const Json none = Json::array();
    auto found = samples.find(key);
    if (found == samples.end() || !found->is_array()) return none;
    return *found;
}

}  // namespace

// The numbers come from the entries' `index` values, not from the map's keys. An entry without an
// index, or with one of another JSON type, adds nothing.
std::set<std::int64_t> SampleEdits::deleted_numbers() const {
    std::set<std::int64_t> out;
    for (const auto& [key, entry] : deleted_ms) {
        auto index = entry.find("index");
        if (index == entry.end() || index->is_null()) continue;
        if (index->is_number_integer()) {
            out.insert(index->get<std::int64_t>());
        } else if (index->is_number()) {
            // The cast cuts toward zero: 3.9 gives 3.
            out.insert(static_cast<std::int64_t>(index->get<double>()));
        } else if (index->is_string()) {
            // std::stoll throws when the text does not begin with a number, and that exception
            // leaves this method.
            out.insert(std::stoll(index->get<std::string>()));
        }
    }
    return out;
}

// The ids listed by the deleted multisamples, less the placeholder of the same entry: samples
// ["A", "B"] with placeholder "A" give just "B".
std::set<std::string> SampleEdits::retired_samples() const {
    std::set<std::string> out;
    for (const auto& [key, entry] : deleted_ms) {
        auto ids = entry.find("samples");
        if (ids == entry.end() || !ids->is_array()) continue;
        auto placeholder = entry.find("placeholder");
        for (const Json& id : *ids) {
            // This compares JSON values, not their texts: the number 7 and the string "7" differ
            // here, though edits_text would make them equal.
            if (placeholder != entry.end() && id == *placeholder) continue;
            out.insert(edits_text(id));
        }
    }
    return out;
}

// Joins two sources: the filled placeholder of a deleted multisample, and the key of each sample
// deleted by itself.
std::set<std::string> SampleEdits::placeholders() const {
    std::set<std::string> out;
    for (const auto& [key, entry] : deleted_ms) {
        auto placeholder = entry.find("placeholder");
        if (placeholder != entry.end() && edits_filled(*placeholder)) out.insert(edits_text(*placeholder));
    }
    for (const auto& [key, entry] : deleted_samples) out.insert(key);
    return out;
}

// Digests are not asked about: they accompany the edits and can remain after drop_renamed or
// drop_replaced has taken an edit out.
bool SampleEdits::empty() const {
    return deleted_ms.empty() && deleted_samples.empty() && replaced.empty() && renamed.empty();
}

void SampleEdits::drop_renamed(const std::string& key) { edits_drop(renamed, key); }
void SampleEdits::drop_replaced(const std::string& key) { edits_drop(replaced, key); }

// Folds the operations in their order, so that for one key the later entry of a kind wins. Within
// an operation the deletions are applied before the renames and replacements: a deletion clears
// what earlier operations did to its target, while a rename or replacement beside it in the same
// operation is still recorded. A value that is no array gives empty edits.
SampleEdits edits_of(const Json& ops) {
    SampleEdits edits;
    if (!ops.is_array()) return edits;
    for (const Json& op : ops) {
        const Json* part = edits_sample_part(op);
        if (part == nullptr) continue;
        // Example: one operation replaces sample "S1" and the next deletes multisample "K" with
        // samples ["S1"]. The fold ends with "K" in deleted_ms and without "S1" in replaced.
        for (const Json& entry : edits_list(*part, "deleteMultisamples")) {
            const std::string k = edits_text(edits_member(entry, "kmp"));
            edits.deleted_ms[k] = entry;
            edits_record_digest(edits, k, entry);
            // An earlier rename has nothing left to act on once its multisample is deleted.
            edits.drop_renamed(k);
            auto ids = entry.find("samples");
            if (ids != entry.end() && ids->is_array())
                for (const Json& id : *ids) edits.drop_replaced(edits_text(id));
        }
        for (const Json& entry : edits_list(*part, "deleteSamples")) {
            const std::string s = edits_text(edits_member(entry, "sample"));
            edits.deleted_samples[s] = entry;
            edits_record_digest(edits, s, entry);
            edits.drop_replaced(s);
        }
        for (const Json& entry : edits_list(*part, "renames")) {
            const std::string k = edits_text(edits_member(entry, "kmp"));
            // Both members are required; `name` may be any JSON value, since edits_text turns it
            // into text.
            edits.renamed[k] = edits_text(edits_member(entry, "name"));
            edits_record_digest(edits, k, entry);
        }
        for (const Json& entry : edits_list(*part, "replaces")) {
            const std::string s = edits_text(edits_member(entry, "sample"));
            edits.replaced[s] = entry;
            edits_record_digest(edits, s, entry);
        }
    }
    return edits;
}

// Uses the same test as edits_of but does not look inside the part, so it can be true for a recipe
// whose fold comes out empty, as when `samples` holds just an empty list.
bool has_sample_ops(const Json& recipe) {
    if (!recipe.is_object()) return false;
    auto ops = recipe.find("ops");
    if (ops == recipe.end() || !ops->is_array()) return false;
    for (const Json& op : *ops)
        if (edits_sample_part(op) != nullptr) return true;
    return false;
}

// The flag tells whether the uuid's own fields are in the set. Without a usable uuid the caller
// still gets the two SAMPLING fields, with false.
std::pair<std::set<Field>, bool> own_fields(const std::optional<std::string>& uuid) {
    std::set<Field> fields{SAMPLING_MONO, SAMPLING_STEREO};
    if (!uuid || uuid->empty()) return {fields, false};
    try {
        for (const Field& field : own_bank_fields(*uuid)) fields.insert(field);
    } catch (const ValueError&) {
        // Built afresh, so that the fallback holds exactly the two fields. Exceptions other than
        // ValueError and TypeError pass on to the caller.
        return {std::set<Field>{SAMPLING_MONO, SAMPLING_STEREO}, false};
    } catch (const TypeError&) {
        return {std::set<Field>{SAMPLING_MONO, SAMPLING_STEREO}, false};
    }
    return {fields, true};
}

}  // namespace quorvex::sample_editing

namespace quorvex::sample_editing {

namespace {

template <typename Map>
Json edits_map_json(const Map& map) {
    Json out = Json::object();
    for (const auto& [key, value] : map) out[key] = value;
    return out;
}

// Returns a reference because from_json calls items() on the result inside a range-for: the object
// must outlive that expression, as `data` and the static one do.
const Json& edits_json_member(const Json& data, const char* key) {
    static const Json none = Json::object();
    if (!data.is_object()) return none;
    auto member = data.find(key);
    return member == data.end() || !member->is_object() ? none : *member;
}

}  // namespace

// The member names must match those from_json looks up; a name changed on one side alone would
// come back as an empty map.
Json SampleEdits::to_json() const {
    return Json{{"deleted_ms", edits_map_json(deleted_ms)},
                {"deleted_samples", edits_map_json(deleted_samples)},
                {"replaced", edits_map_json(replaced)},
                {"renamed", edits_map_json(renamed)},
                {"digests", edits_map_json(digests)}};
}

// Tolerates absent or misshapen members, which leave their map empty. The entries are taken as
// they are, without the checks edits_of makes.
SampleEdits SampleEdits::from_json(const Json& data) {
    SampleEdits out;
    for (const auto& [key, value] : edits_json_member(data, "deleted_ms").items()) out.deleted_ms[key] = value;
    for (const auto& [key, value] : edits_json_member(data, "deleted_samples").items())
        out.deleted_samples[key] = value;
    for (const auto& [key, value] : edits_json_member(data, "replaced").items()) out.replaced[key] = value;
    for (const auto& [key, value] : edits_json_member(data, "renamed").items()) out.renamed[key] = json_str(value);
    for (const auto& [key, value] : edits_json_member(data, "digests").items()) out.digests[key] = json_str(value);
    return out;
}

}  // namespace quorvex::sample_editing
