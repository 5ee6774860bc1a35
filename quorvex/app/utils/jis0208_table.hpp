// jis0208_table: the JIS X 0208 character set as Unicode, for the Shift_JIS decoder.
//
// Generated from the C library's EUC-JP tables by scripts/gen_jis0208_table.cpp: the 6,879
// characters of rows 1 to 84, nothing of the vendor extensions (NEC row 13, IBM rows 89 to 92).
#pragma once

namespace quorvex {

inline constexpr int JIS0208_ROWS = 84;
inline constexpr int JIS0208_CELLS = 94;

// [row - 1][cell - 1]; 0 where the set has no character.
extern const char16_t JIS0208_TO_UNICODE[JIS0208_ROWS][JIS0208_CELLS];

}  // namespace quorvex
