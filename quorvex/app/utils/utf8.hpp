// utf8: small UTF-8 helpers shared by the JSON writer, the log and the text helpers.
//
// Decoding never fails: a byte that does not start a valid sequence decodes as U+FFFD and
// counts as one character, so hostile text cannot derail a writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex {

// Decodes the code point at `pos` and advances `pos` past it (invalid bytes: U+FFFD, one byte).
char32_t utf8_next(std::string_view text, std::size_t& pos) noexcept;

// Appends the UTF-8 form of a code point.
void utf8_append(std::string& out, char32_t code_point);

// Number of code points.
std::size_t utf8_length(std::string_view text) noexcept;

// The first `count` code points.
std::string_view utf8_prefix(std::string_view text, std::size_t count) noexcept;

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool utf8_valid(std::string_view text) noexcept;

}  // namespace quorvex
