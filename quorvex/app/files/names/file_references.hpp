// file_references: the references by which Korg scripts and multisamples name other files.
//
// Such references may carry quotes, NULs, backslashes and doubled separators, or name a file by its
// UserBank or internal form. These normalise a reference, offer the file names worth trying for one
// (each with a reason), fold names so that copies whose characters a copying tool changed compare
// equal, and recognise the keyboard's short-name form and UserBank scripts. No file is touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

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

}  // namespace quorvex
