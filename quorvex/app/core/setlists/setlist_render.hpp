// setlist_render: Set List data as the keyboard's own Set List screen shows it.
//
// For now this holds the lookup of the stored donor slot record that a chosen sound was taken
// from, which the transposed-slot hazard check reads the slot's Transpose from. Records are read
// one at a time from the donor .PCG and kept in the caller's cache for its run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "utils/byte_view.hpp"

namespace quorvex {

struct PatchSelection;

// Slot records already read during one caller's run, by resolved .PCG path and record offset.
struct SourceRecordCache {
    std::map<std::string, std::map<std::int64_t, Bytes>> records;
};

// The stored SBK1 slot record of the donor Set List slot the sound came from (its
// `source_set_list_index` and `source_set_list_slot`, else `target_slot`, else 0; the file
// `source_setlist_pcg_path`, else the source .PCG); fewer bytes when the file ends first. None when
// the sound names no such slot, a number is not a whole number, or a file cannot be read.
std::optional<Bytes> source_record(const PatchSelection& patch, SourceRecordCache& cache);

}  // namespace quorvex
