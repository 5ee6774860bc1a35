// name_rules: what a name the engine gives or is given may hold, and a user text made into one.
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

// The one sentence for a path that holds a NUL character.
inline constexpr std::string_view NUL_IN_PATH_REFUSAL = "A file or folder name cannot hold a NUL character.";
// ValueError with NUL_IN_PATH_REFUSAL when the path text holds a NUL: the system would read it
// only up to the NUL and so reach another file (and a walk below it would never end).
void refuse_nul_in_path(std::string_view path_text);

// The one rule for a name the engine gives a file it writes into a folder: ValueError when it is
// empty, "." or "..", or holds "/" or a backslash, a NUL, a control character or one of
// " * : < > ? |, which the keyboard's media cannot store; so the name never leads elsewhere.
void refuse_unsafe_file_name(std::string_view name);

// What safe_slug keeps of a text, in the words every sentence about a written name uses.
inline constexpr std::string_view SAFE_SLUG_KEEPS = "the letters A to Z, digits, \".\", \"_\" and \"-\"";

// A file-name-safe form of a user text, or `fallback` unchanged when nothing is left.
std::string safe_slug(std::string_view value, std::string_view fallback = "Library");

}  // namespace quorvex
