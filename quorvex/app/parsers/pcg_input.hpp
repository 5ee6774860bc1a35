// pcg_input: the name-like texts of a .PCG, for the scan of imported sets.
//
// parse_pcg_names collects up to 500 readable, name-like texts of a .PCG file (white space
// collapsed, at most 48 characters, each once ignoring case, not a control word, holding a
// letter) from the byte text scan, and attaches the file's chunk inventory. It is a heuristic,
// read-only scan: it decodes no record and finds no file references, and every report of a
// readable file ends with a warning that says so. The file is read once; the scan keeps only the
// names it collects, so a 30 MB file costs one pass and no more memory than its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "parsers/parse_records.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {

struct SetRef;

inline constexpr std::size_t PCG_NAME_MAX_CHARACTERS = 48;
inline constexpr std::size_t PCG_NAME_CAP = 500;
inline constexpr std::int64_t PCG_DEFAULT_MIN_STRING_LENGTH = 5;
inline constexpr std::string_view PCG_NAMES_CLOSING_WARNING =
    "PCG parsing is read-only and heuristic in this MVP; use CSV/manual selection for reliable patch lists.";
inline constexpr std::string_view PCG_INVENTORY_KEY = "pcg_inventory";

// The report "pcg" of one .PCG. A file that cannot be read gives a report with the single
// warning "Could not read PCG file: " and the error's text, and no inventory. By its path alone,
// a file of no set (one the user named), read where it is named.
ParseReport parse_pcg_names(const std::filesystem::path& path, std::int64_t min_string_length = PCG_DEFAULT_MIN_STRING_LENGTH);
// The same for the file `file` of `set` (its name below the set's folder), read beneath the folder
// held for the set; the report names it `path`.
ParseReport parse_pcg_names(const SetRef& set, const std::filesystem::path& file, const std::filesystem::path& path,
                            std::int64_t min_string_length = PCG_DEFAULT_MIN_STRING_LENGTH);
// The same over bytes already read from `path`.
ParseReport parse_pcg_names_bytes(ByteView data, const std::filesystem::path& path,
                                  std::int64_t min_string_length = PCG_DEFAULT_MIN_STRING_LENGTH);

// True for the words that are never taken as a name ("program", "combi", ..., any case).
bool is_pcg_control_word(std::string_view lower_text) noexcept;

}  // namespace quorvex
