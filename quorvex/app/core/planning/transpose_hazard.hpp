// transpose_hazard: Set List slots whose Transpose moves drums or Wave Sequence steps.
//
// A slot's Transpose shifts every key of its sound; where an oscillator plays a Drum Kit (or a
// DUDERU Combination timbre the GM drum bank) every key then plays another drum, and a Wave
// Sequence plays other steps. This module finds such placed slots, explains them, and makes the
// keep-drums-in-place copy: the same record with the drum oscillators or drum timbres counter-set
// by the opposite amount, described by a variant stored on the placed sound. Plain functions; the
// only state is the caller's per-listing cache of slot records.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/planned_copy.hpp"
#include "core/objects/carry_plan.hpp"
#include "core/setlists/setlist_render.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

struct PatchSelection;
struct Project;
struct PcgInventory;
struct PcgBankMap;

namespace transpose_hazard {

inline constexpr std::string_view PROGRAM = "Program";
inline constexpr std::string_view COMBINATION = "Combination";
inline constexpr std::string_view DRUM_KIT = "drumKit";
inline constexpr std::string_view WAVE_SEQUENCE = "waveSequence";
inline constexpr std::string_view GM_DRUMS = "gmDrums";
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> REASON_WORDS{
    {{DRUM_KIT, "a Drum Kit"}, {GM_DRUMS, "GM drums"}, {WAVE_SEQUENCE, "a Wave Sequence"}}};
inline constexpr std::string_view PASS_MESSAGE = "No transposed slot moves a Drum Kit or Wave Sequence.";
inline constexpr std::size_t NAME_AT = 4;
inline constexpr std::size_t NAME_SIZE = 24;
inline constexpr int DUDERU_GM_DRUM_BANK = 16;
// Program record length -> the byte whose low three bits are the oscillator mode.
inline constexpr std::array<std::pair<std::size_t, std::size_t>, 2> OSC_MODE_AT{{{4960, 2562}, {4954, 2556}}};
inline constexpr int DOUBLE = 1;
inline constexpr int DRUMS = 2;
inline constexpr int EXI = 3;
inline constexpr int DOUBLE_DRUMS = 5;
// Program record length -> (Octave byte, Transpose byte) of OSC1, then of OSC2.
struct OscPitchOffsets {
    std::size_t length;
    std::array<std::pair<std::size_t, std::size_t>, 2> oscillators;
};
inline constexpr std::array<OscPitchOffsets, 2> OSC_PITCH_AT{{
    {4960, {{{3016, 3017}, {3482, 3483}}}},
    {4954, {{{3010, 3011}, {3476, 3477}}}},
}};
inline constexpr std::pair<int, int> OSC_OCTAVE_RANGE{-2, 1};
inline constexpr std::pair<int, int> OSC_TRANSPOSE_RANGE{-12, 12};
inline constexpr std::size_t TIMBRE_TRANSPOSE_FROM_ENTRY = 7;
inline constexpr std::pair<int, int> TIMBRE_TRANSPOSE_RANGE{-60, 60};
// The keep-drums fix is offered to every project only once it is confirmed on a keyboard.
inline constexpr bool VARIANT_FIX_DEVICE_CONFIRMED = false;

// What one Program record plays: the oscillators (1, 2) that play a Drum Kit or Wave Sequence.
struct ProgramDrums {
    int mode = -1;  // -1 for a record that is no Program of a known length
    std::map<int, std::string> oscillators;

    // "drumKit" when any oscillator plays a Drum Kit, else "waveSequence" when any is listed, else "".
    std::string reason() const;
    // Every oscillator the mode plays is listed (OSC1 and OSC2 in Double and Double Drums).
    bool whole_sound() const;
};

// Where the object of a placed sound lies and what it holds.
struct Located {
    PcgObjectKey key;
    SetRef set;  // the set whose file the key's .PCG is
    std::shared_ptr<const PcgInventory> inventory;
    const PcgBankMap* bank = nullptr;  // an element of inventory->bank_maps
    Bytes blob;
    std::string name;
};

ProgramDrums classify_program(ByteView blob);
// The slot's Transpose: the sound's own "transpose" slot setting (0 when it is no whole number),
// else the Transpose of the donor slot record it came from, else 0.
std::int64_t effective_transpose(const PatchSelection& patch, SourceRecordCache* cache = nullptr);
// The Program or Combination a placed sound plays, its record read from the file; none when it
// cannot be found or read.
std::optional<Located> locate(const Project& project, const PatchSelection& patch);
// The record and name of a Program of the Combination's own donor file; (none, "") for a bank or
// slot the file lacks, (none, name) when the record cannot be read.
std::pair<std::optional<Bytes>, std::string> program_in_donor(const Located& located, std::int64_t device_bank_id,
                                                              std::int64_t slot);
// detect_model_profile of `set`'s file `path`, or "" when that fails.
std::string platform_of(const SetRef& set, const std::filesystem::path& path);
// The same for a file the placement names by its path alone.
std::string platform_of(const std::filesystem::path& path);
// "Set List 007, slot 012" from numbers or texts of whole numbers; ValueError otherwise.
std::string slot_word(const Json& target_list, const Json& target_slot);

// A byte as a two's complement value.
int signed_byte(int value) noexcept;
std::size_t timbre_transpose_at(ByteView blob, int timbre_index);
int timbre_transpose(ByteView blob, int timbre_index);
// (Octave, Transpose) of OSC1 or OSC2 of a record whose length OSC_PITCH_AT lists.
std::pair<int, int> osc_pitch(ByteView blob, int osc);
// The Octave and Transpose that move the oscillator by `delta` semitones, keeping the Octave
// when it can; none when no allowed pair reaches that pitch.
std::optional<std::pair<int, int>> split_osc_pitch(int octave, int transpose, std::int64_t delta);
// The copy's record and its change lines; ValueError with a sentence for the user when the copy
// cannot be made (nothing half made is returned).
std::pair<Bytes, std::vector<std::string>> apply_variant(std::string_view object_type, ByteView blob,
                                                         const Json& variant);
// The proposed copy name: the name with " T+12" (the Transpose with its sign), at most 24 characters.
std::string variant_name(std::string_view original_name, std::int64_t transpose);
// "" for a missing or empty variant, else 12 hex digits of the SHA-256 of its canonical JSON.
std::string variant_digest(const Json& variant);
// Whether the keep-drums fix is offered for the project; never fails.
bool variant_fix_enabled(const Project& project);

// The hazard record of one placed Set List slot, or none (see transpose_hazard.cpp for keys).
// `enabled` none: variant_fix_enabled of the project decides.
std::optional<Json> slot_risk(const Project& project, const PatchSelection& patch, SourceRecordCache* cache = nullptr,
                              std::optional<bool> enabled = std::nullopt);
// Hazard records of the selected placed slots (of one Set List, of some slots), sorted by Set
// List and slot. A stored variant whose "transpose" is no whole number is passed over (logged).
std::vector<Json> transpose_hazards(const Project& project, const Json& target_set_list = nullptr,
                                    const Json& target_slots = nullptr);
// The validation finding for a hazard record, or none when it needs none.
std::optional<Json> finding(const Json& risk);
// The sentence naming a Combination's moving parts.
std::string parts_sentence(const Json& risk);

}  // namespace transpose_hazard
}  // namespace quorvex
