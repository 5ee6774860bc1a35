// loading_guide: the step-by-step guide for loading a built set on the keyboard.
//
// A wrong choice in one of the keyboard's load dialogs silences sounds or wipes samples the user
// wanted to keep, so every built set comes with a guide record: what to do before loading, which
// files to load in which order, and for each dialog control every value with when to choose it,
// what it does and which one not to choose. The app shows the record after an export; guide_text
// renders it for a package's read-me. Everything here is pure: records in, records or text out.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/folder/dir.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

inline constexpr std::string_view README_LOAD_INSTRUCTIONS = "README_LOAD_INSTRUCTIONS.txt";
// The guide's first step for a package written straight onto a removable drive (a USB stick),
// naming the set as your_set does for `own_set` (the user's set added to; "" for a new set).
std::string ready_on_drive(std::string_view own_set);
// The first step of a package written where the system knows no USB drive: the folder `folder`
// copies onto one, whole, unless it is on one already (a drive the system does not call
// removable), and the drive goes into the keyboard.
std::string copy_onto_drive(std::string_view folder);
// The guide's "before" list with that step at `at` (its end when shorter).
void put_copy_onto_drive(Json& guide, std::string_view folder, std::size_t at = 0);
// ready_on_drive first in the guide's "before" list.
void put_ready_on_drive_first(Json& guide, std::string_view own_set);

// Keyboard words: an identifier starting with "duderu" (any case) is a DUDERU, anything else
// (empty included) a NAUTILUS.
bool is_duderu(std::string_view target_device);
std::string load_screen(std::string_view target_device);
std::string utility_screen(std::string_view target_device);
std::string sampling_mode(std::string_view target_device);
std::string clear_sampling(std::string_view target_device);
std::string switch_off_and_on(std::string_view target_device);

// True when the .KSC `name` in the folder held names or links an EXs library or a User Sample
// Bank, read through the folder's descriptor. An empty name, one that is no regular file there
// (a link included), or a file that cannot be read names none.
bool ksc_names_libraries(const Dir& folder, const std::filesystem::path& name);

// Option record: value, when, effect, recommended, avoid.
Json option_record(std::string_view value, std::string_view when, std::string_view effect, bool recommended = false,
                   bool avoid = false);
// Setting record: id, label, options, note.
Json setting_record(std::string_view setting_id, std::string_view label, Json options, std::string_view note = {});

// The .PCG Contents setting.
Json pcg_contents(std::string_view loads_all, bool carries_global = false);
// The Load Method setting; `names_libraries`: the .KSC names an EXs library or User Sample Bank.
Json load_method(bool names_libraries);
// The .KSC Allocation setting for a .PCG loaded together with its .KSC.
struct AllocationOptions {
    std::string bank_loaded_first;  // the User Sample Bank .KSC loaded before this file, or ""
    bool linked_libraries = false;  // the new sounds play samples of installed libraries
};
Json allocation_with_pcg(std::string_view target, const AllocationOptions& options = {});

// A library the new sounds play from: its name, the .KSC files that load it, and what it lacks of
// its own files ("" for a complete library).
struct LibraryEntry {
    std::string name;
    std::vector<std::string> ksc_names;
    std::string missing;
    std::string folder;  // where the library is on this computer when the package does not hold it
    std::vector<std::string> holds;  // the files its folder holds beside the samples, said with the folder
    std::string package_folder;      // its folder in the package, when the package holds it
};

struct LibraryPreparation {
    // A few texts per library, one step each, in order: its folder onto the USB drive first when
    // the package does not hold it, onto the internal drive, then KSC Auto-Load. A library's first
    // text starts "Once, for <name>:", its others "Then, for <name>:".
    std::vector<std::string> before;
    Json steps = Json::array();       // one load step per library that lacks files
};
LibraryPreparation library_preparation(std::string_view target_device, const std::vector<LibraryEntry>& libraries);

// Guide for a set exported as a new folder: its .PCG with its .KSC, maybe a User Sample Bank .KSC
// loaded first, a KARMA GE file, and libraries to install first. Reads no file.
struct NewSetGuideInputs {
    std::string target_device;
    std::string package_name;      // the set's name; also the KARMA GE file's base name
    std::string pcg;               // file name of the set's .PCG
    std::string ksc;               // file name of its .KSC; empty for a set without one
    std::string userbank;          // file name of the User Sample Bank .KSC
    bool user_sample_bank = false;  // that .KSC comes with the set, to be loaded first
    // The sets whose own User Sample Banks some sounds still play from, as the user knows them.
    std::vector<std::string> bank_sets;
    bool karma_ge_file = false;     // the folder holds package_name + ".KGE"
    bool names_libraries = false;  // the set's .KSC names a library (ksc_names_libraries)
    std::string loads_all;         // effect of .PCG Contents "All"
    std::string before_save;       // the first thing to do before loading
    bool carries_global = false;   // the .PCG carries Global settings
    std::vector<LibraryEntry> libraries;
};
Json new_set_guide(const NewSetGuideInputs& inputs);

// Names in single quotes, joined as a sentence does: "'A'", "'A' and 'B'", "'A', 'B' and 'C'".
std::string listed_names(const std::vector<std::string>& names);

// Guide for a package made by adding new sounds to the user's own saved set.
struct SetAddingGuideInputs {
    std::string target_device;
    std::string package_name;
    std::string pcg_name;
    std::string base_name;
    std::string loads_all;
    std::vector<LibraryEntry> libraries;
    std::vector<std::string> sets_with_own_samples;
    std::string own_set_note;  // what the keyboard must hold already; said right after the save
    std::string own_save_kept;  // the user's own save stays as it is; said before anything else
};
Json set_adding_guide(const SetAddingGuideInputs& inputs);

// The name of a file without its last extension ("MYSET.PCG" -> "MYSET"; ".hidden" stays).
std::string file_stem(std::string_view file_name);

// The guide as plain text for a read-me.
std::string guide_text(const Json& guide);
// Greedy word wrap with a hanging indent (later lines indent + 2). Never empty.
std::vector<std::string> wrap_text(std::string_view text, int indent, int width = 96);

}  // namespace quorvex
