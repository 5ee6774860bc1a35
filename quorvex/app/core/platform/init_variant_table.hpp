// init_variant_table: the content keys of the Init records of both keyboards.
//
// A slot that holds an unedited Init object (the blank Program, Combination, Drum Kit or Wave
// Sequence of a bank) counts as free. These are the keys of the Init objects the engine knows,
// grouped by keyboard, object kind, bank chunk tag and record size; slot occupancy copies them
// into its own index. Keys leave out the identity tag and the name, so an Init matches in every
// bank under any name. Read-only data.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvex {

// One group of the table and its entries ("<size>:<sha1>" or "<size>:hd1:<sha1>").
struct InitVariantGroup {
    std::string_view keyboard;  // "duderu" or "nautilus"
    std::string_view kind;      // "Program", "Combination", "DrumKit" or "WaveSequence"
    std::string_view tag;       // "PBK1", "MBK1", "CBK1", "DBK1" or "WBK1"
    std::int64_t size = 0;      // record size in bytes
    std::span<const std::string_view> entries;
};

// The table, in key order; ten groups.
extern const std::span<const InitVariantGroup> INIT_VARIANTS;

}  // namespace quorvex
