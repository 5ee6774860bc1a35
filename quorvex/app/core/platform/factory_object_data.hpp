// factory_object_data: the raw tables behind factory_object_table, as generated source.
//
// Written by scripts/gen_factory_object_data.py into factory_object_data.cpp: the drum-sample
// map's key set and its known counterparts, the wave-sequence step map as runs, and the two Init
// records as zlib streams in Base64. Only factory_object_table expands and reads them (and its
// test, which checks the stored texts against the records).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/platform/ms_map_table.hpp"

namespace quorvex::factory_object_data {

// The numbers first..last of a DUDERU sample-bank code that are keys.
struct KeyRange {
    std::int16_t bank;
    std::int16_t first;
    std::int16_t last;
};

// Keys first..last of a bank code map in order onto value_first.. in value_bank.
struct ValueRun {
    std::int16_t key_bank;
    std::int16_t first;
    std::int16_t last;
    MsBank value_bank;
    std::int16_t value_first;
};

// All three in ascending key order, no key twice.
extern const std::span<const KeyRange> DRUM_KEY_RANGES;
extern const std::span<const ValueRun> DRUM_VALUE_RUNS;
extern const std::span<const ValueRun> STEP_RUNS;

extern const std::string_view INIT_DRUM_KIT_TEXT;
extern const std::string_view INIT_WAVE_SEQUENCE_TEXT;

}  // namespace quorvex::factory_object_data
