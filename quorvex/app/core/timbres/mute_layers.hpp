// mute_layers: Program layers that play Sampling Mode multisamples the new set will not hold.
//
// A Sampling Mode zone names no sample bank, only a multisample number; it sounds only when the
// loaded set ships a .KMP with that number. This module reads a Program record's sixteen zones,
// finds the Sampling Mode zones whose number the owning set does not ship (silent layers), can
// switch such zones off in a record, works out which numbers a set folder ships, finds the
// imported set that owns a .PCG, and reports the placed sounds that have silent layers together
// with the other imported sets that hold the missing samples. Nothing here changes the project or
// writes a file. Used by the silent sounds service, the donor set reader for judging and the doctor.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/donor_objects.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "models/project_schema.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

// The zone kind byte just before a zone's field: off, or playing a Wave Sequence; any other value
// plays a multisample.
inline constexpr std::uint8_t ZONE_TYPE_OFF = 0;
inline constexpr std::uint8_t ZONE_TYPE_WAVE_SEQUENCE = 2;
// The two bank fields of a Sampling Mode zone: "KORG", eight zeros, "MS", then 00 02 (mono) or
// 00 03 (stereo).
extern const std::array<std::array<std::uint8_t, 16>, 2> SAMPLING_FIELDS;

using SamplingNumbers = std::set<std::int64_t>;

// One silent Sampling Mode zone of a Program.
struct MuteLayer {
    int oscillator = 1;       // 1 or 2
    int zone = 1;             // 1 to 8
    std::int64_t number = 0;  // the 14-bit multisample number, 0 included

    bool operator==(const MuteLayer&) const = default;
};

// A placed sound with silent layers, as the silent-layer report lists it.
struct SoundWithMuteLayers {
    std::string target_slot;
    std::string name;
    std::int64_t layers = 0;               // silent layers over all its Programs
    std::vector<std::string> programs;     // Programs with silent layers, in examination order
    std::vector<std::string> other_sets;   // other imported sets holding the missing samples

    // "targetSlot", "name", "layers", "programs", "otherSets".
    Json to_dict() const;
};

// Offset of the multisample field of a zone (oscillator 1 or 2, zone 1 to 8) in a Program record
// of `size` bytes. KeyError for a size that is not a Program record's.
std::size_t zone_field_offset(std::size_t size, int oscillator, int zone);

// The silent Sampling Mode zones, oscillator 1 first, zones ascending: a mono zone whose number is
// 0 or not among `held_numbers`, a stereo zone of any number (stereo_sampling_zone_silent: a set
// cannot carry stereo Sampling Mode multisamples). None for a record of another size.
std::vector<MuteLayer> mute_layers(ByteView blob, const SamplingNumbers& held_numbers);

// Every multisample number the record's Sampling Mode zones play, 0 included.
SamplingNumbers sampling_numbers(ByteView blob);

// Switches the listed zones off in place (kind off, empty field, number 0) and returns how many
// it switched; a zone that no longer holds a Sampling Mode field is left alone and not counted.
// KeyError, before anything is written, when layers are given for a record of another size;
// ValueError, nothing written, when a layer names no zone (oscillator 1-2, zone 1-8).
std::int64_t switch_off(std::span<std::uint8_t> blob, const std::vector<MuteLayer>& layers);

// The Sampling Mode numbers the set's .KMP files ship: the number each file stores, else the three
// digits before its extension; number 0 counts only when the .KMP's sample folder holds a .KSF,
// the folder reached beneath the set's folder (as the request holds it) with no link followed.
SamplingNumbers held_sampling_numbers(const DonorRecord& donor);

// The imported set whose .PCG records name the file at `pcg_path` (links resolved, letter case
// ignored), the first in project order; null when none does.
const DonorRecord* donor_for_pcg(const Project& project, const std::filesystem::path& pcg_path);

// Another imported set as the search for missing samples sees it.
struct OtherSetCandidate {
    std::string name;
    SamplingNumbers held;  // the Sampling Mode numbers the set ships
    // Program name (trimmed, lower-cased) -> the Sampling Mode numbers of each of the set's
    // Programs of that name that plays any, in bank and slot order.
    std::map<std::string, std::vector<SamplingNumbers>> numbers_by_program;
};

// The imported sets other than `exclude_id`, indexed from their main .PCG; a set whose .PCG
// cannot be read is left out.
std::vector<OtherSetCandidate> other_set_candidates(const Project& project, std::string_view exclude_id);

// The candidates, in order, that ship every non-zero number of `numbers` and have a Program named
// `name` (trimmed, any case) that plays them all.
std::vector<std::string> sets_holding_the_samples(std::string_view name, const SamplingNumbers& numbers,
                                                  const std::vector<OtherSetCandidate>& candidates);

// The selected, placed sounds whose Programs (a Combination: the Programs its playing timbres
// play, repointed timbres left out) have silent layers, in project order, each with the other
// imported sets that hold its missing samples. Each other set is read at most once per call.
std::vector<SoundWithMuteLayers> placed_sounds_with_mute_layers(const Project& project,
                                                                const SourceObjectLookup& packager = {});

}  // namespace quorvex
