// kmp_name_matching: the .KMP of its set a sound's names point at, when no decoded reference ties
// them together.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/project_schema.hpp"
#include "utils/byte_view.hpp"

namespace quorvex::sample_resolution {

// The sound's source reference name, then its name, trimmed, without empties or a repeat.
std::vector<std::string> candidate_search_names(const PatchSelection& patch);
// (family key, ordinal) of a name; ("", none) when it lacks a letter run or a digit run.
std::pair<std::string, std::optional<std::int64_t>> family_and_ordinal(std::string_view text);
// The matching .KMP for one search name: (record, reason label, confidence); null record when none.
struct KmpMatch {
    const FileRecord* record = nullptr;
    std::string reason;
    std::string confidence;
};
KmpMatch find_kmp_record(const DonorRecord& donor, std::string_view search_name);

// The bytes of the object the sound comes from, by its bank label and slot; none when missing.
std::optional<Bytes> patch_pcg_object_bytes(const DonorRecord& donor, const PatchSelection& patch);
// Every little-endian 16-bit word at an even offset.
std::set<int> scan_blob_ms_indices(ByteView bytes);

}  // namespace quorvex::sample_resolution
