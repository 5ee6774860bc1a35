// korg_strings: text as the keyboard can show it.
//
// Names and comments that go into a .PCG are plain printable ASCII. korg_ascii folds any text
// to that: a few letters NFKD leaves alone are spelled out (ß -> ss, Ł -> L, curly quotes ->
// straight), the rest goes through NFKD, and whatever is still not printable ASCII is dropped.
// korg_bytes gives the folded bytes cut to a field width, never padded (the field's own fill is
// the caller's work). Used by every writer of names and comments. clean_name, the sample files'
// fold, keeps the printable ASCII and marks every other code point.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "utils/byte_view.hpp"

namespace quorvex {

// The folded text: code points 32..126, plus tab and line feed when `multiline` (carriage
// returns become line feeds there, and every line character one space otherwise).
std::string korg_ascii(std::string_view text, bool multiline = false);

// The folded text's bytes, cut to their first `size`.
Bytes korg_bytes(std::string_view text, std::size_t size, bool multiline = false);

// Keeps space through tilde and replaces every other code point with "_", then trims trailing
// spaces. Only characters the keyboard can show are left.
std::string clean_name(std::string_view text);

// The first candidate that, folded to keyboard text and trimmed, is not empty, cut to the 24
// characters of a Set List slot name; "" when none.
std::string keyboard_name(std::initializer_list<std::optional<std::string_view>> candidates);

}  // namespace quorvex
