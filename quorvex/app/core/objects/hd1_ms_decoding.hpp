// hd1_ms_decoding: which multisamples an HD-1 Program plays, and whether they travel with it.
//
// A zone names its bank by a 16-byte field: the Korg form ("KORG", eight zeros, "MS", bank code)
// for the keyboard's ROM, Sampling and EXs banks, or the sixteen bytes of a user sample bank's
// uuid. This module finds the multisamples a Program plays from the set's own UserBank and from
// bank 2, the user sample banks of other sets it plays, the zones that actually sound, the EXs
// libraries it needs, its transfer class ("ships" or "rom") and the badge shown for a target
// keyboard ("ships", "rom" or "builtin"); and it reads a set's UserBank uuid from its .KSC files.
// Everything is pure except the .KSC readers, which read their files on every call.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/byte_view.hpp"

namespace quorvex {
struct SetRef;
struct ReadScript;
}

namespace quorvex::hd1_ms_decoding {

using Field = std::array<std::uint8_t, 16>;

inline constexpr int ROM_MONO_BANK = 0;
inline constexpr int ROM_STEREO_BANK = 1;
inline constexpr int SAMPLING_MONO_BANK = 2;
inline constexpr int SAMPLING_STEREO_BANK = 3;
inline constexpr int FIRST_EXS_BANK = 4;
inline constexpr std::array<int, 4> NON_EXPANSION_BANKS{0, 1, 2, 3};

inline constexpr std::string_view TRANSFER_SHIPS = "ships";
inline constexpr std::string_view TRANSFER_ROM = "rom";
inline constexpr std::string_view TRANSFER_BUILTIN = "builtin";

// User multisample numbers of the UserBank and bank-2 scans lie below this.
inline constexpr int USER_NUMBER_LIMIT = 4096;

// --- References into the set's own banks ---

// Numbers (1..4095, and 0 with `include_zero`) that the record plays from the UserBank, wherever
// the uuid's bytes stand outside Wave Sequence zones. Empty when the uuid does not parse.
std::vector<int> decode_userbank_ms_indices(ByteView program_blob, std::string_view userbank_uuid,
                                            bool include_zero = false);
// Numbers 1..4095 of Korg-form bank-2 references, plus the UserBank's sub-bank-2 references.
std::vector<int> decode_bank2_ms_indices(ByteView program_blob, std::string_view userbank_uuid = {},
                                         bool include_zero = false);
// Korg-form bank-2 references to multisample 0.
int count_dangling_bank2_zones(ByteView program_blob);
// The uuid bytes and sub-bank-2 identity of every entry that parses.
std::set<Field> own_bank_forms(const std::vector<std::string>& bank_ids);
// Sixteen bytes that read as a random (version 4, RFC 4122 variant) uuid.
bool is_bank_id_field(ByteView field) noexcept;
// A bank id field that is not Korg, not all zeros and not one of the set's own forms.
bool is_outside_bank_field(ByteView field, const std::set<Field>& own_forms);
// Outside bank uuid text -> multisample numbers played from it (sounding multisample zones only).
std::map<std::string, std::vector<int>> decode_outside_bank_refs(ByteView program_blob,
                                                                 const std::set<Field>& own_forms);
// The uuid with its last byte increased by one (mod 256), as canonical text; absent when it does
// not parse.
std::optional<std::string> subbank2_uuid(std::string_view userbank_uuid);
// The uuid of a "#uuid:" line among the first eight lines of a root .KSC, lower case.
std::optional<std::string> root_ksc_uuid(const std::filesystem::path& ksc_path);
// The 36 characters after the first "uuid:" anywhere in a UserBank .KSC, lower case.
std::optional<std::string> userbank_uuid_from_ksc(const std::filesystem::path& userbank_ksc_path);
// The set's UserBank uuid: a UserBank .KSC's first, else the one uuid all root .KSC files agree on.
std::optional<std::string> own_bank_uuid(const std::vector<std::filesystem::path>& ksc_paths);
// The same for the scripts of `set` (names below its folder, or whole paths below it), read beneath
// the folder the request holds for the set.
std::optional<std::string> root_ksc_uuid(const SetRef& set, const std::filesystem::path& ksc_path);
std::optional<std::string> userbank_uuid_from_ksc(const SetRef& set, const std::filesystem::path& userbank_ksc_path);
std::optional<std::string> own_bank_uuid(const SetRef& set, const std::vector<std::filesystem::path>& ksc_paths);
// The same from scripts read once, in the order given.
std::optional<std::string> own_bank_uuid_in(const std::vector<ReadScript>& scripts);

// Sixteen bytes of an RFC 4122 uuid text (hyphens, braces and the URN prefix ignored).
std::optional<Field> parse_uuid(std::string_view text);
// 36-character lower-case canonical text.
std::string uuid_text(const Field& bytes);

// --- Sounding zones and transfer class ---

// True when `at` is a zone field offset of a Program record and that zone plays a Wave Sequence.
bool in_wave_sequence_zone_at(ByteView program_blob, std::size_t at);
// Bank code -> distinct non-zero numbers of every Korg-form field outside Wave Sequence zones.
std::map<int, std::set<int>> zone_bank_refs(ByteView program_blob);
// (field, number) of the zones that sound, by the oscillator mode (EXi PCM zones in mode 3).
std::vector<std::pair<Field, int>> playing_zone_fields(ByteView program_blob);
bool exi_plays_user_samples(ByteView program_blob, std::string_view userbank_uuid);
// "ships" when the Program plays samples of its own set, else "rom".
std::string_view classify_program_transfer(ByteView program_blob, std::string_view userbank_uuid);

// --- EXs libraries and badges ---

inline constexpr std::array<std::pair<int, std::string_view>, 41> EXS_LIBRARY_NAMES{{
    {1, "ROM Expansion"}, {2, "Concert Grand Piano"}, {3, "Brass & Woodwinds"}, {4, "Vintage Keyboards"},
    {5, "ROM Expansion 2"}, {6, "SGX-1 German D Piano"}, {7, "SGX-1 Japanese C Piano"},
    {8, "Rock Ambience Drums"}, {9, "Jazz Ambience Drums"}, {12, "SGX-1 Austrian D Piano"},
    {17, "SGX-2 Berlin D Piano"}, {18, "KORG EXs Collections"}, {21, "SGX-2 Italian F Piano"},
    {22, "SGX-2 Italian F Piano LE"}, {23, "2 Church Pianos"}, {206, "A2D 10 Selections"},
    {207, "Bolder 10 Selections"}, {208, "K-Sounds 10 Selections"}, {209, "KApro 10 Selections"},
    {210, "KARO 10 Selections"}, {211, "Kelfar 10 Selections"}, {212, "Kid Nepro 10 Selections"},
    {213, "PCreek 10 Selections Vol.1"}, {214, "PCreek 10 Selections Vol.2"}, {216, "Soundiron 10 Selections"},
    {217, "SOP 10 Selections"}, {218, "Irish Acts 10 Selections"}, {301, "German2 D Piano"},
    {302, "Italian F Piano"}, {303, "Japanese Upright U Piano"}, {304, "Prepared Piano"},
    {305, "Historical Keyboards"}, {306, "Vintage Keyboards 2"}, {307, "Strings & Synths"},
    {308, "Guitar Collection"}, {309, "Bass Collection"}, {310, "World Essence"}, {311, "Background Loops"},
    {312, "SFX & Hits"}, {313, "Found Percussions"}, {314, "Expansion Drums"},
}};

// Target keyboard key -> the EXs libraries that come with it.
const std::map<std::string, std::set<int>, std::less<>>& FACTORY_EXS_BY_TARGET();

// EXs library number of a bank code (two codes per library from 4); absent below 4.
std::optional<int> exs_number(std::int64_t bank) noexcept;
bool bank_is_stereo(std::int64_t bank) noexcept;
// "EXs17 SGX-2 Berlin D Piano", or "EXs19" for an unnamed number.
std::string exs_library_label(int number);
// Labels of the libraries the bank codes need, ascending by number.
std::vector<std::string> exs_libraries_needed(const std::vector<std::int64_t>& banks);
// The factory libraries of a target key (trimmed, lower-cased); empty for an unknown key.
const std::set<int>& factory_exs_for(std::string_view target_device);
// EXs bank code -> numbers, ascending.
std::map<int, std::vector<int>> decode_expansion_bank_refs(ByteView program_blob);
std::vector<int> decode_sampling_stereo_refs(ByteView program_blob);
// The transfer class shown beside a sound for a target keyboard: "builtin" when a sounding zone
// plays a Sampling-stereo multisample, an EXs library the target lacks, or an outside bank the
// set neither holds nor loads; loaded libraries and a sampled multisample 0 raise "rom" to "ships".
std::string_view badge_class(ByteView program_blob, std::string_view userbank_uuid, bool ms0_has_samples = false,
                             const std::set<int>& factory_exs = {}, const std::vector<std::string>& library_ids = {});

}  // namespace quorvex::hd1_ms_decoding
