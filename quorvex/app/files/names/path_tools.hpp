// path_tools: the engine's one place for file references and the small path chores around them.
//
// Korg scripts and multisamples name other files by references that may carry quotes, NULs,
// backslashes and doubled separators, or name a file by its UserBank or internal form. This module
// normalises such references, offers the file names worth trying for one (each with a reason),
// folds names so that copies whose characters a copying tool changed compare equal, recognises the
// keyboard's short-name form and UserBank scripts, and does the path chores that callers share:
// slugs, display sizes, containment, free destinations, canonical paths and the Linux stand-in for
// the keyboard's case-insensitive file names (exact name first, then one case-insensitive match,
// more than one reported as ambiguous). It never writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace quorvex {

namespace fs = std::filesystem;

// Reasons that reference_filename_candidates pairs with its candidates, in production order.
inline constexpr std::string_view FILENAME_REASON = "filename";
inline constexpr std::string_view USERBANK_ALIAS_REASON = "Korg UserBank filename alias";
inline constexpr std::string_view INTERNAL_SUFFIX_REASON = "Korg internal filename suffix";

// One file name worth trying for a reference, and why.
struct FilenameCandidate {
    std::string name;
    std::string reason;
    bool operator==(const FilenameCandidate&) const = default;
};

// Trims white space, then NULs, then straight quotes from the ends; backslashes become "/" and
// runs of "/" become one. Case, inner spaces and drive letters stay.
std::string normalize_reference(std::string_view value);

// The folded key under which names that differ only in accents, case or punctuation compare
// equal: NFKD, combining marks dropped, full upper case, then everything but A-Z, 0-9 and "."
// replaced by "_" one for one.
std::string fold_rename_copying(std::string_view name);

// True when the name holds a tilde directly followed by a decimal digit (PIANO~1.KSF).
bool is_short_name_form(std::string_view name);

// The file names worth trying for a reference: its own file name, its UserBank alias and its
// internal suffix form, without two names that are equal but for case.
std::vector<FilenameCandidate> reference_filename_candidates(std::string_view reference);

// True when the last name of `name` is a UserBank script's by itself: it ends in "userbank.ksc"
// (any case), after nothing or a character other than a letter or digit. A script named otherwise
// may still be one by its content (parsers/ksc_links).
bool is_userbank_ksc_name(std::string_view name);

// A file-name-safe form of a user text, or `fallback` unchanged when nothing is left.
std::string safe_slug(std::string_view value, std::string_view fallback = "Library");

// "1023 B", "1.5 KB", ... "1024.0 TB". The text form reads a decimal number first and throws
// ValueError when it holds none.
std::string display_size(double num_bytes);
std::string display_size(std::string_view num_bytes);


// --- Shared name and path rules ---

// The one sentence for a path that holds a NUL character.
inline constexpr std::string_view NUL_IN_PATH_REFUSAL = "A file or folder name cannot hold a NUL character.";
// ValueError with NUL_IN_PATH_REFUSAL when the path text holds a NUL: the system would read it
// only up to the NUL and so reach another file (and a walk below it would never end).
void refuse_nul_in_path(std::string_view path_text);

// The one rule for a name the engine gives a file it writes into a folder: ValueError when it is
// empty, "." or "..", or holds "/" or a backslash, a NUL, a control character or one of
// " * : < > ? |, which the keyboard's media cannot store; so the name never leads elsewhere.
void refuse_unsafe_file_name(std::string_view name);

// Full Unicode lower case, quick for plain ASCII.
std::string lower_name(std::string_view text);
// For each text, whether no text before it has the same lower_name: the first of each name met,
// told apart by one sort, not by a lookup per text (a script may name half a million files).
std::vector<bool> first_of_each_name(const std::vector<std::string_view>& texts);

// What follows the last "/" ("" for a text that ends with "/"); the whole text when it has none.
std::string file_name_of(std::string_view path);
// Last component of a "/"-separated text, empty and "." components dropped ("" when none).
std::string final_name(std::string_view text);
// The same as a view into `text`, for callers that look at many names without keeping them.
std::string_view final_name_view(std::string_view text) noexcept;
// `base` / `name` as text for a name without a separator: what fs::path's "/" gives, without
// building a path.
std::string joined_path_text(std::string_view base, std::string_view name);
// ".KSF" of "Piano.KSF": from the last dot when it is neither the first nor the last character.
std::string name_suffix(std::string_view name);
// The name without name_suffix.
std::string name_stem(std::string_view name);
// The "/"-separated parts of a text without empty and "." parts.
std::vector<std::string> reference_parts(std::string_view text);

// `path` lexically normal with no trailing separator: "/a/b/" and "/a/b" are one folder's spellings.
fs::path folder_spelling(const fs::path& path);

// True when `path` is `root` or lies under it, compared component by component as written.
bool path_is_within(const fs::path& path, const fs::path& root);
// Whether an absolute path's text is its normal form already: no empty, "." or ".." part and no
// trailing separator (a name that begins with a dot counts as not plainly so). Such texts tell by
// themselves whether one path lies within another, with no normal form made of either.
bool plainly_normal(std::string_view text);
// The same, `root` itself excluded: `root` is one of `path`'s ancestors.
bool lies_inside(const fs::path& path, const fs::path& root);

// How faults name a file: its last part in quotes, the whole path where it has none.
std::string quoted_file_name(const fs::path& path);

// The sentence for a file of a set refused because the way to it leaves the set's folder.
std::string outside_set_words(const std::filesystem::path& file);

}  // namespace quorvex
