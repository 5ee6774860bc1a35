/*
 * Translates between JSON items and object coordinates. parse_item settles the kind first, because
 * the kind decides which members read_numbers looks for, and turns the readers' faults into one
 * ValueError that names the item. item_dict writes the members read_numbers prefers, so what it
 * writes reads back to the same coordinate.
 */
#include "core/objects/edit_item.hpp"

#include <algorithm>
#include <cctype>

#include "core/objects/object_carrying.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::edit_item {

namespace {

bool is_set_object(std::string_view kind) {
    return kind == ref_index::DRUM_KIT || kind == ref_index::WAVE_SEQUENCE;
}

std::string_view carrying_word(std::string_view kind) { return kind == ref_index::DRUM_KIT ? "kit" : "wsq"; }

// A missing key and an explicit null both come out as null, so callers need one test. The fallback
// is static because a reference is returned; a local value would dangle.
const Json& member(const Json& raw, std::string_view key) {
    static const Json none;
    auto found = raw.find(key);
    return found == raw.end() ? none : *found;
}

// A bank, slot or position: whole numbers only, so 1.5 never picks slot 1.
std::int64_t whole_member(const Json& raw, std::string_view key) {
    const Json& value = member(raw, key);
    if (const std::optional<std::int64_t> number = exact_whole_number(value)) return *number;
    if (value.is_null()) throw ValueError("its " + std::string(key) + " is missing.");
    const std::string shown = value.is_string() ? quoted_clipped(value.get_ref<const std::string&>()) : clip_text(dump_json(value));
    throw ValueError("its " + std::string(key) + " must be a whole number, not " + shown + ".");
}

ref_index::Coord read_numbers(const Json& raw, const std::string& kind) {
    if (!is_set_object(kind)) return {kind, whole_member(raw, "bank"), whole_member(raw, "slot")};
    // Position wins over number, and number over slot; a null member counts as absent. These kinds
    // carry no bank, so -1 fills its place.
    if (const Json& position = member(raw, "position"); !position.is_null())
        return {kind, -1, whole_member(raw, "position")};
    if (const Json& number = member(raw, "number"); !number.is_null()) {
        std::optional<std::int64_t> position = object_carrying::position_of(carrying_word(kind), whole_member(raw, "number"));
        if (!position) throw ValueError("That Drum Kit is built into the keyboard.");
        return {kind, -1, *position};
    }
    return {kind, -1, whole_member(raw, "slot")};
}

}  // namespace

std::optional<std::string> kind_from(const Json& value) {
    std::string word = value.is_null() ? std::string() : lower_unicode(strip_unicode(json_str(value)));
    // The unsigned char parameter matters: std::isspace is undefined for negative values, which
    // non-ASCII bytes can be as plain char. "Drum Kits" arrives here as "drum kits" and leaves as
    // "drumkits".
    std::erase_if(word, [](unsigned char c) { return std::isspace(c) != 0; });
    if (word.starts_with("comb")) return std::string(ref_index::COMBINATION);
    if (word.starts_with("prog")) return std::string(ref_index::PROGRAM);
    if (word == "kit" || word == "drumkit" || word == "drumkits" || word == "dbk1") return std::string(ref_index::DRUM_KIT);
    if (word == "wsq" || word == "wavesequence" || word == "wavesequences" || word == "wbk1")
        return std::string(ref_index::WAVE_SEQUENCE);
    return std::nullopt;
}

ref_index::Coord parse_item(const Json& raw, std::string_view what) {
    const std::string choose = "Choose a sound for " + std::string(what) + ".";
    if (!raw.is_object()) throw ValueError(choose);
    std::optional<std::string> kind = kind_from(member(raw, "kind"));
    if (!kind) throw ValueError(choose);
    try {
        // With the default `what`, a Program with bank 0 and slot 1.5 ends as "We could not read
        // item: its slot must be a whole number, not 1.5."
        return read_numbers(raw, *kind);
    } catch (const ValueError& fault) {
        throw ValueError("We could not read " + std::string(what) + ": " + fault.what());
    } catch (const TypeError& fault) {
        // A TypeError is rethrown as ValueError too, so callers handle one type for an unreadable
        // item.
        throw ValueError("We could not read " + std::string(what) + ": " + fault.what());
    }
}

Json item_dict(const ref_index::Coord& coord) {
    Json item = Json::object();
    item["kind"] = coord.kind;
    if (is_set_object(coord.kind)) {
        item["position"] = coord.slot;
        item["number"] = object_carrying::number_of(carrying_word(coord.kind), coord.slot);
    } else {
        item["bank"] = coord.bank;
        item["slot"] = coord.slot;
    }
    return item;
}

}  // namespace quorvex::edit_item
