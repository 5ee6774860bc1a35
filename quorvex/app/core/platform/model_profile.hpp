// model_profile: which keyboard saved a .PCG, and the keyboard's own bank labels.
//
// The DUDERU, the NAUTILUS and the OASYS write the same container but label their banks and
// play their sounds differently, so donor import and export checks first ask which model a set
// belongs to. Detection reads the file header (8 bytes) and only falls back to counting model
// names in the first 2 MB when the model byte is unknown. Nothing is cached here; an unreadable
// file is simply "unknown". Bank labels turn a kind and device bank id into the label the
// keyboard shows (USER-AA on a DUDERU, "N" on a NAUTILUS), and name a set's bank by them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/identity/hashing.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

struct PcgBankMap;

// Model codes.
inline constexpr std::string_view MODEL_DUDERU = "duderu";
inline constexpr std::string_view MODEL_NAUTILUS = "nautilus";
inline constexpr std::string_view MODEL_OASYS = "oasys";
inline constexpr std::string_view MODEL_UNKNOWN = "unknown";

// Offset of the format version byte in the header.
inline constexpr std::size_t PCG_FORMAT_VERSION_AT = 7;
// How far the name scan looks into a file.
inline constexpr std::size_t MODEL_NAME_SCAN_BYTES = 2'000'000;

// Sentence tail: shown after a set's name and one space.
inline constexpr std::string_view EARLY_DUDERU_NOTE =
    "was saved by an early Duderu system. Its sounds are stored the old way and may not play right in the sets "
    "you build here: load the set on your Duderu, save it again, and import the saved copy.";

// Why a set built for a DUDERU refuses NAUTILUS sounds.
inline constexpr std::string_view KORG_ONE_WAY =
    "A Duderu cannot load sounds made for the Nautilus. This is a limit KORG sets: it works one way only - a "
    "Nautilus can load Duderu sounds.";

// "duderu", "nautilus", "oasys" or "unknown" (also for a file that cannot be read). The file is
// looked at and read as a file of `set` (none: by its path).
std::string detect_model_profile(const std::filesystem::path& pcg_path, const SetRef& set = {});
// Notes the model of a .PCG whose bytes the caller read with this identity (the import): while the
// file keeps it, detect_model_profile answers with it after a look, reading nothing.
void remember_model_profile(const FileIdentity& identity, const std::string& model);
// The same for a set's bytes in memory.
std::string detect_model_profile_in(ByteView data);

// The header's format version byte (0..255), or absent for a file shorter than 8 bytes, one
// that does not start with "KORG", or one that cannot be read. Read as a file of `set` (none: by
// its path).
std::optional<int> pcg_format_version(const std::filesystem::path& pcg_path, const SetRef& set = {});

// Format version 0 in a file detected as a DUDERU set.
bool is_early_duderu_pcg(const std::filesystem::path& pcg_path, const SetRef& set = {});

// "Korg Duderu", "Korg Nautilus", "Korg OASYS"; "Unknown" for anything else (exact match).
std::string platform_label(std::string_view platform);

// A target keyboard key ("duderu2", " DuderuX ", "nautilus", absent) as "duderu" or "nautilus".
std::string target_platform(std::optional<std::string_view> device);

// The keyboard's label of a bank: "Combination" (exactly) selects the Combination labels, any
// other kind the Program labels; "nautilus" (exactly) the NAUTILUS labels, any other model the
// DUDERU ones. "" when the bank has no label (the General MIDI banks, ids out of range).
std::string korg_bank_name(std::string_view object_type, std::int64_t device_bank_id, std::string_view platform);
// Same, with the id given as a JSON number or a decimal text ("17"); a value that is no whole
// number fails as to_whole_number does.
std::string korg_bank_name(std::string_view object_type, const Json& device_bank_id, std::string_view platform);
// "USER-A 005", "A 005": the slot as the keyboard `platform` names its bank ("bank 40 005" for a
// bank it has no name for). The one way a bank and slot are told to the musician.
std::string place_text(std::string_view object_type, std::int64_t device_bank_id, std::int64_t slot,
                       std::string_view platform);
// The keyboard's name of a bank ("INT-A", "USER-AA"), else the bank's label in the file.
std::string keyboard_bank_name(const PcgBankMap& bank, std::string_view platform);

// The question asked after an import about the keyboard a set was saved on.
inline constexpr std::string_view KEYBOARD_QUESTION = "It seems this set was built or last saved on a {keyboard}. Is that correct?";
inline constexpr std::string_view KEYBOARD_QUESTION_DETAIL =
    "Your new set is built for the keyboard you confirm. You can change it later in Building for.";
inline constexpr std::string_view KEYBOARD_PICK_ANY = "Which keyboard is it?";
inline constexpr std::string_view KEYBOARD_PICK_DUDERU = "Which DUDERU is it?";

// The written name of a model code: "DUDERU", "NAUTILUS"; "" for any other code.
std::string family_keyboard(std::string_view family);

// The question record {setName, packageId, family, keyboard, question, detail, device, yesHeading,
// yesChoices, choiceHeading, choices}; absent for a family without a written name. `catalog`: the
// target keyboards in order (an array, or an object whose values are the rows), each with "key"
// and "label" (KeyError when one lacks them).
std::optional<Json> keyboard_question(std::string_view set_name, std::string_view family, const Json& catalog,
                                      std::string_view package_id = {});

// KORG's published notice on which sounds the DUDERU and the NAUTILUS can load from each other.
inline constexpr std::string_view KORG_ANNOUNCEMENT_URL = "https://www.korg.com/support/";

struct Project;

// While the new set is built for a DUDERU: one record {setList, slot, name, source, bankOnly,
// patchId} per placed sound whose source .PCG is a NAUTILUS set, bank-only ones last, then by Set
// List and slot. Empty for a NAUTILUS target.
std::vector<Json> nautilus_sounds_for_duderu(const Project& project);

// A NAUTILUS sound a refusal names: its name, the set it comes from, and where it is placed
// ("Set List 000, slot 004"; "" for a sound not placed yet).
struct NautilusSound {
    std::string name;
    std::string source;
    std::string where;
};

// The refusal that stops an export for a DUDERU holding these NAUTILUS sounds: how many sounds
// (one of the same name and set placed in several slots is one, named once with its places), the
// first six by name in character-code order ("and N more" after), KORG_ONE_WAY and what to do
// instead. `own_set` is "" for a new set, else the user's set added to as your_set names it
// ("your set LIVE_2024"), which is the set built for a DUDERU.
std::string nautilus_for_duderu_refusal(std::vector<NautilusSound> sounds, std::string_view own_set);

namespace model_profile_detail {
// The name scan on its own: "duderu", "nautilus" or "unknown".
std::string detect_platform_by_names(const std::filesystem::path& path, const SetRef& set = {});
// The same scan over bytes in memory (their first MODEL_NAME_SCAN_BYTES).
std::string platform_by_names(ByteView head);
}  // namespace model_profile_detail

}  // namespace quorvex
