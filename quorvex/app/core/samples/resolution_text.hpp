// resolution_text: the texts the resolution's passes share: a path's whole form and the key that
// tells two names of one file apart from two files, numbers read from digits and written padded.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::sample_resolution {

// The path made absolute with its dot parts folded, from its text alone (nothing on the disk is
// looked at, no link followed); the text itself when it cannot be made absolute. Keys that tell
// whether two names of a set's file are one are made of it.
std::string lexical_whole_path(std::string_view raw);
// The path made absolute, as lower-cased text: how the resolution tells whether two path texts
// name one file.
std::string resolved_key(const std::string& path);

// A digits-only text as a number; none when it does not fit.
std::optional<std::int64_t> digits_value(std::string_view text);
// At least three digits ("7" -> "007"); a negative number as it is.
std::string padded3(std::int64_t number);

}  // namespace quorvex::sample_resolution
