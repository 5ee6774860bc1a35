// set_adding: the libraries and reports of a build into the user's own saved set.
//
// In "add" mode the new set is the user's own saved set (core/sets/own_set.hpp reads it). This
// module tells which sample libraries the added sounds play and how the user installs them, and
// what the reports of an add-mode build feed its read-me (readme_set_adding): where each new sound
// went, what the user's recorded operations already changed, and which sounds need Sampling Mode.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/merge_plan_records.hpp"
#include "models/project_schema.hpp"

namespace quorvex {

// --- Sample libraries of added sounds: which sets the new sounds play, how the user installs
// them, and what their own folders lack ---

// What a library's own .KSC files name but its folder lacks. True when anything is missing.
struct LibraryGaps {
    std::int64_t listed = 0;                        // distinct multisamples its own .KSC files list
    std::vector<std::string> missing_multisamples;  // listed .KMP names not there, as written, in order found
    std::vector<std::string> missing_samples;       // .KSF names not there, each text once, in order found

    explicit operator bool() const noexcept { return !missing_multisamples.empty() || !missing_samples.empty(); }
    // "3 of its 40 Multisamples (A.KMP, B.KMP ...) and 1 sample file (X.KSF)"; "" when nothing is missing.
    std::string summary() const;
    bool operator==(const LibraryGaps&) const = default;
};

// The multisamples and samples that the set's own .KSC files (not its UserBank .KSC) list, the
// samples of the listed .KMPs, and the targets of its link .KSFs, checked against its folders the
// way the keyboard finds names (exact, else in any case). Only reads: a file that cannot be read
// adds nothing, while a folder that cannot be looked into (denied access) raises its fault.
LibraryGaps library_gaps(const DonorRecord& donor);

// The sets whose User Sample Banks the placed sounds that need files play, each once in the order
// of their first sound; the set added to in add mode is never one.
std::vector<const DonorRecord*> libraries_used(const Project& project);
// The bare names of the set's .KSC files in character-code order: (UserBank .KSC names, own .KSC
// names).
std::pair<std::vector<std::string>, std::vector<std::string>> library_ksc_files(const DonorRecord& donor);
// Every .KSC name the set's folder holds, in character-code order.
std::vector<std::string> library_scripts(const DonorRecord& donor);
// Every file that stands directly in the set's folder (its .PCG, its .KSC files, a record of its
// own), by name in order, hidden names aside: what the user copies when told to copy the folder
// whole. Its .KSC files (library_scripts) when the folder cannot be read now.
std::vector<std::string> library_folder_files(const DonorRecord& donor);
// The .KSC names the user loads for the library: its own .KSC names when it lacks files (KSC
// Auto-Load refuses it then), else its UserBank .KSC names. Without `gaps` the folder is scanned.
std::vector<std::string> library_load_files(const DonorRecord& donor,
                                            const std::optional<LibraryGaps>& gaps = std::nullopt);
// The sets the keyboard holds when a set added to is loaded over them: the user's own set, then,
// with `linked` (the libraries are not carried), each library; none outside add mode. Each is read
// beneath the folder the request holds for its id.
std::vector<SetRef> held_set_folders(const Project& project, bool linked);
// The existing files of the set inside its folder: its .KSC, then .KMP, then .KSF files, each in
// record order.
std::vector<std::string> library_files(const DonorRecord& donor);

// The read-me's "SAMPLES" section: the libraries' folders carried in the package (value: folder,
// key: what it holds) and, per library, how to install it; a library without a true entry in
// `gaps_by_library` (keyed by set id) counts as complete. `utility_screen` empty: derived from
// `load_screen` ("DISK > Disk-Load" or "MEDIA > Load"). `folders` (by set id): where a library the
// package does not hold is on this computer, said after its copy step. Lines without line endings.
std::vector<std::string> library_install_lines(const std::vector<const DonorRecord*>& libraries,
                                               const TextMap& carried_folders,
                                               const std::map<std::string, LibraryGaps>& gaps_by_library,
                                               std::string_view load_screen, std::string_view utility_screen = {},
                                               const std::map<std::string, std::string>& folders = {});

// ---------------------------------------------------------------------------------------------
// Reports of an add-mode build: where the chosen sounds went, which of them play Sampling Mode
// samples, and what the user's recorded operations already changed in their set.

// "(no name)" once trimmed (case counts), or an Init or placeholder name; none counts as "".
bool is_empty_slot_name(std::optional<std::string_view> name);
// True when the key's source slot holds an Init-named object with edited settings in its saved
// set. A file that is gone or cannot be read, a bank that is not there: false, never a fault.
// The file is read as a file of `set`.
bool is_edited_init(const PcgObjectKey& key, const SetRef& set);
// Bank label -> device bank id (0 or more) of the banks of that kind in the .PCG, taken from its
// inventory in the process's cache (cached_pcg_inventory: kept under the identity of the descriptor
// its bytes were read from) and kept with it; empty when the file cannot be read, or holds no banks.
const std::map<std::string, std::int64_t>& source_device_ids(const std::filesystem::path& pcg_path, const SetRef& set,
                                                             std::string_view object_type);

// One line per Program or Combination that was copied into the user's set, in plan order and
// each text once: "Program Warm Keys: USER-A 005 -> INT-A 031" (source place shown when known and
// different), "...: already in your set at INT-A 031" for a reused identical object; then
// "and N empty Init slot(s) that a Combination's Timbres point to" when such slots came along.
// Bank labels follow `base_platform` ("nautilus", else DUDERU) for the target places. With
// `chosen` (the object ids or `object_identity` of the placed sounds, without variants), an object the user did not
// place is said to be there because a chosen sound plays it. With `banks_only` (those of sounds placed in a
// bank and in no Set List slot), such a sound is said "In banks only". With `set_names` (a source
// .PCG's path -> its set's name), sounds of one name from two sets are told "Program Felt Piano of
// SPRING: ...".
std::vector<std::string> where_the_sounds_went(const PcgMergePlan& plan, std::string_view base_platform,
                                               const std::set<std::string>* chosen = nullptr,
                                               const std::set<std::string>* banks_only = nullptr,
                                               const std::map<std::string, std::string>* set_names = nullptr);
// The sound's own bank, as the keyboard names it ("INT-A"), when the plan put it into another bank
// of the user's set because that one was full: the user's set has a bank of that name and the
// sound is elsewhere. "" otherwise.
std::string full_own_bank(const PcgMergePlan& plan, const PcgObjectAllocation& allocation, std::string_view base_platform);
// True when a sound so allocated, added to the user's set, is one that set holds already: its own
// object where it lies, or an identical one the plan plays instead; it takes no slot of the set.
bool already_in_users_set(std::string_view allocation_status);
// True when one of the set's .KSC files is a User Sample Bank script.
bool has_user_sample_bank(const DonorRecord& donor);
// Set name -> the chosen sounds (placed, needing files) from sets other than the user's own that
// hold no User Sample Bank: they play Sampling Mode samples. Sets in order of their first sound.
using SoundsBySet = std::vector<std::pair<std::string, std::vector<std::string>>>;
SoundsBySet sounds_without_a_user_sample_bank(const Project& project);

// The tool a change was made with, as the user knows it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> ORIGIN_WORDS{{
    {"tidy", "Tidy this set"},
    {"editMySet", "Edit my set"},
}};
// The kinds counted first, in this order; others follow in text order.
inline constexpr std::array<std::string_view, 4> KIND_ORDER{"Program", "Combination", "DrumKit", "WaveSequence"};

// What the recorded operations changed in the user's set before any sound was added. Made with
// no fields set it means nothing changed.
struct BaseChanges {
    std::vector<std::pair<std::string, std::int64_t>> objects;  // (kind, count > 0), KIND_ORDER first
    std::map<std::string, std::vector<std::string>> names;      // kind -> the changed ones' names, as now
    std::int64_t set_list_slots = 0;
    std::int64_t set_lists = 0;  // lists with a new name or new settings
    std::vector<std::string> origins;  // names of ORIGIN_WORDS, in its order
    bool uncounted = false;            // the two files could not be compared
    // Each change as the Changes view tells it: what, from, to ("Program INT-A 005: renamed
    // 'Kalimba Layer' -> 'Kalimba Glow'"); the last line counts what is not listed.
    std::vector<std::string> details;

    bool any() const;
    bool lists_changed() const;
    // One line per kind of change, without indent or full stop ("1 Program (Lead) and 2 Drum Kits
    // (Kick, Snare) changed").
    std::vector<std::string> lines() const;
    bool operator==(const BaseChanges&) const = default;
};
// Compares the user's saved .PCG with `base_pcg` (the file the build starts from, as add_base_pcg
// gives it). Empty without a recipe, a saved file or a base, or when both name the same file.
BaseChanges base_changes(const Project& project, const std::string& base_pcg);
// "tidy" for a change of a tidy type, else "editMySet".
std::string op_origin(const Json& change);
// "1 Set List", "0 Set Lists".
std::string count(std::int64_t number, std::string_view noun);
// "A", "A and B", "A, B and C"; ValueError for none.
std::string and_join(const std::vector<std::string>& texts);
// Read-me lines of at most 78 characters, each indented three spaces; a `keep` phrase is never
// broken at its own spaces.
std::vector<std::string> wrap(std::string_view text, const std::vector<std::string>& keep = {});

// What the read-me of a set built onto the user's own saved set says; the package builder fills
// it. Texts are written as given, one line per item of moves and into_slots.
struct SetAddingReadme {
    std::string package_name;
    std::string pcg_name;   // file name of the new .PCG
    std::string base_name;  // the user's own set
    std::vector<std::string> moves;  // where_the_sounds_went
    std::vector<const DonorRecord*> libraries;  // libraries_used
    TextMap carried_folders;  // handed to library_install_lines
    std::map<std::string, std::string> library_folders;  // by set id: a library's folder the package does not hold
    // By set id: a carried library whose copy here numbers multisamples otherwise than its own
    // folder (its number -> the number here).
    std::map<std::string, std::map<std::int64_t, std::int64_t>> renumbered;
    // The multisamples of those, by set id and number, as multisample_called names them.
    std::map<std::pair<std::string, std::int64_t>, std::string> multisample_names;
    std::vector<std::pair<std::int64_t, std::int64_t>> set_lists;  // (Set List empty in the user's set, slots)
    // Of those lists, by number: the name the user gave it ("" for the default "Set List NNN") and
    // its slots that received sounds ("Slot 000: Felt Piano").
    std::map<std::int64_t, std::pair<std::string, std::vector<std::string>>> set_list_contents;
    std::vector<std::string> into_slots;  // slots written into the user's chosen Set List
    std::string into_label;               // that list's label; "" reads "Set List"
    bool several_into = false;            // more than one own list received sounds (labels joined)
    SoundsBySet not_in_a_bank;            // sounds_without_a_user_sample_bank
    std::vector<std::string> banks_shipped;  // banks whose bytes differ from the user's set, as the keyboard names them
    // Banks the file holds as the user's set holds them, byte for byte, each with why it is there
    // ("played", "placed", "needed": see BankPruneReport::AsSaved).
    std::vector<std::pair<std::string, std::string>> banks_as_saved;
    bool set_objects_left_out = false;  // no Drum Kits, Wave Sequences or Global settings in the file
    bool only_changed_banks = true;     // the file holds only the banks that received something
    std::vector<std::string> set_objects_kept;  // plural kind words: "Drum Kits", "Wave Sequences"
    std::optional<std::map<std::string, LibraryGaps>> gaps_by_library;  // by set id; none: scanned here
    std::optional<BaseChanges> base_changes;  // none: no changes
    std::int64_t replaced_unused = 0;         // new sounds put into slots the user let go
    // Each keyboard bank loading the file replaces, with the user's sounds there (added_bank_lines).
    std::vector<std::string> replaced_banks;
    // The .KSC files of the user's set that load its own samples (its UserBank .KSC last): the
    // keyboard holds them already, and the file is loaded over them.
    std::vector<std::string> own_kscs;
    std::vector<std::string> warnings;  // what to check before playing
    std::vector<std::string> notes;     // routine notes, nothing to do
};
// What the file is loaded over and what goes wrong when it is loaded alone, in one or two
// sentences; the read-me, the load guide and the export's needs say it first.
std::string own_set_note(const SetAddingReadme& readme);
// What the read-me and the load guide say first: the user's own save stays as it is, and the
// package never stands in or over its folder.
std::string own_save_kept(const SetAddingReadme& readme);
// The Set Lists that were empty in the user's set and received new sounds, each by its number and
// the name the user gave it, in the sentence the read-me says them in; "" when there are none.
std::string new_lists_sentence(const SetAddingReadme& readme);
// The read-me text (LF line ends, a final LF). When `guide_out` is given, every key of the load
// guide built on the way is set in it (the caller's other keys stay).
std::string readme_set_adding(const Project& project, const SetAddingReadme& readme, Json* guide_out = nullptr);

}  // namespace quorvex
