// ref_analysis: how far a set's learned Set List reference codec can be trusted.
//
// Learns the codec from the file, encodes the target that the PCG reader inferred for each slot
// it identified by a unique name, compares that with the bytes the slot really holds, and looks
// for references that several slots share although they play different targets (opaque shared
// references, which no encoding of type, bank and slot can give). The merge planning reads the
// report's `confidence`: "opaque", "none", "low" and "missing" make it copy reference bytes from
// the donor's own slots instead of encoding new ones. Read-only; nothing is cached.
#pragma once

#include <filesystem>
#include <optional>

#include "parsers/set_files.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

struct PcgInventory;

// Only this many sample slots are encoded and compared per analysis.
inline constexpr std::size_t REF_ANALYSIS_TESTED_SLOTS = 64;
inline constexpr std::size_t REF_ANALYSIS_EXAMPLES = 12;
inline constexpr std::size_t OPAQUE_REFERENCE_EXAMPLES = 6;

// The report of one .PCG (14 entries; 10 when nothing exists at the path). `matchRatio` is the
// share of the tested slots whose bytes the codec reproduced, rounded to 3 places. The file is
// read as a file of `set` (none: of no set).
Json analyze_ref_codec(const std::filesystem::path& pcg_path, const SetRef& set = {});
// The same of an inventory already read from `pcg_path`.
Json analyze_ref_codec(const PcgInventory& inventory, const std::filesystem::path& pcg_path);

// The first reference text that at least two identified slots share while naming at least two
// different targets, as {referenceHex, sampleCount, uniqueTargetCount, examples}; absent when none.
std::optional<Json> detect_opaque_shared_references(const PcgInventory& inventory);

}  // namespace quorvex
