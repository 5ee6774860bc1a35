// edit_item: the JSON record by which a change's params name one object of a set.
//
// Programs and Combinations are written {"kind", "bank", "slot"}; Drum Kits and Wave Sequences
// {"kind", "position", "number"}, where the position is the object's index in the set and the
// number the one the keyboard shows (Drum Kit numbers skip the nine kits built into the
// keyboard). Reading accepts more than is written: any kind word kind_from knows, and for Drum
// Kits and Wave Sequences a position, a number or a slot. Pure functions, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/objects/ref_index.hpp"
#include "utils/json_text.hpp"

namespace quorvex::edit_item {

// The object kind a word names, or none. The value's text form (null as ""), stripped, lower-cased
// and without inner blanks: "comb..." a Combination, "prog..." a Program; "kit", "drumkit",
// "drumkits", "dbk1" a Drum Kit; "wsq", "wavesequence", "wavesequences", "wbk1" a Wave Sequence.
std::optional<std::string> kind_from(const Json& value);

// The coordinate an item names. ValueError "Choose a sound for <what>." for a value that is not
// an object or names no kind; "We could not read <what>: <fault>" for a number that is missing or
// is no whole number, and for a built-in Drum Kit ("That Drum Kit is built into the keyboard.").
ref_index::Coord parse_item(const Json& raw, std::string_view what = "item");

// The item of a coordinate; parse_item of it gives the coordinate back.
Json item_dict(const ref_index::Coord& coord);

}  // namespace quorvex::edit_item
