/*
 * Builds the loading instructions for an exported set as a JSON record and renders such a record
 * as wrapped plain text. new_set_guide and set_adding_guide take the library work from
 * library_preparation, add one step per file to load, each with its settings and their options,
 * and close with guide_record. The put_ functions can afterwards insert lines into the record's
 * "before" list. guide_text reads steps and notes back by the keys the builders write, so a key
 * must change on both sides together; it does not print the title or the "before" lines.
 */
#include "core/export/loading_guide.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "core/sets/own_set.hpp"
#include "parsers/ksc_text.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

// Keyboard words -----------------------------------------------------------------------------

bool is_duderu(std::string_view target_device) { return lower_unicode(target_device).starts_with("duderu"); }

// In this and the next three functions a device that does not start with "duderu", an empty name
// included, gets the second wording. That agrees with guide_record, which reports an empty target
// as "nautilus".
std::string load_screen(std::string_view target_device) {
    return is_duderu(target_device) ? "DISK > Disk-Load" : "MEDIA > Load";
}

std::string utility_screen(std::string_view target_device) {
    return is_duderu(target_device) ? "DISK > Disk-Utility" : "MEDIA > Utility";
}

// The two wordings differ in capitals only, as do those of clear_sampling; the sentences below
// insert them unchanged.
std::string sampling_mode(std::string_view target_device) {
    return is_duderu(target_device) ? "Sampling Mode" : "SAMPLING mode";
}

std::string clear_sampling(std::string_view target_device) {
    return is_duderu(target_device) ? "Clear Sampling Mode Data" : "Clear Sampling mode Data";
}

std::string switch_off_and_on(std::string_view target_device) {
    return "Switch the keyboard off and on. Not if you will choose Append to keep what " +
           sampling_mode(target_device) + " holds: switching off empties it.";
}

bool ksc_names_libraries(const Dir& folder, const std::filesystem::path& name) {
    if (name.empty()) return false;
    // A missing entry, a folder or another special file answers false before anything is opened.
    const std::optional<struct stat> standing = folder.entry(name);
    if (!standing || !S_ISREG(standing->st_mode)) return false;
    Bytes data;
    try {
        data = folder.read(name, ksc::MAX_BYTES);
    } catch (const std::exception& fault) {
        // Running out of open files says nothing about this file, so it is passed on rather than
        // answered with false. Other system errors and refusals mean the file cannot be read and
        // give false; anything else, such as a failed allocation, is passed on too.
        if (is_out_of_open_files(fault) || (!is_os_error(fault) && !dynamic_cast<const FileRefusal*>(&fault))) throw;
        return false;  // unreadable: it names nothing the keyboard could load
    }
    // The view borrows the bytes in `data`, which must stay alive while the script is parsed.
    const KscText script = parse_ksc_text(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // One entry of any of these four kinds is enough for true.
    return !script.of_kind({ksc::EXS_BANK, ksc::EXS_LINK, ksc::UUID_BANK, ksc::UUID_LINK}).empty();
}

// Records --------------------------------------------------------------------------------------

namespace {

// The guide record: title, keyboard, screen, before, steps, notes, readMe.
Json guide_record(const std::string& package_name, const std::string& target, const std::string& screen,
                  const std::vector<std::string>& before, Json steps, Json notes) {
    Json guide = Json::object();
    guide["title"] = "Important: how to load " + package_name;
    // The other texts were already chosen from the raw target by the caller, so this default
    // changes just the reported name.
    guide["keyboard"] = target.empty() ? std::string("nautilus") : target;
    guide["screen"] = screen;
    guide["before"] = before;
    guide["steps"] = std::move(steps);
    guide["notes"] = std::move(notes);
    guide["readMe"] = README_LOAD_INSTRUCTIONS;
    return guide;
}

}  // namespace

// Nothing here stops both flags from being set; guide_text then shows the recommendation and
// leaves out the warning.
Json option_record(std::string_view value, std::string_view when, std::string_view effect, bool recommended,
                   bool avoid) {
    Json option = Json::object();
    option["value"] = value;
    option["when"] = when;
    option["effect"] = effect;
    option["recommended"] = recommended;
    option["avoid"] = avoid;
    return option;
}

// The note may be empty: the key is still written, and guide_text prints nothing for it.
Json setting_record(std::string_view setting_id, std::string_view label, Json options, std::string_view note) {
    Json setting = Json::object();
    setting["id"] = setting_id;
    setting["label"] = label;
    setting["options"] = std::move(options);
    setting["note"] = note;
    return setting;
}

// `loads_all` is the caller's finished sentence for what "All" brings in. `carries_global` changes
// just the single-bank option, which then says that the Global settings stay behind as well as the
// Set Lists.
Json pcg_contents(std::string_view loads_all, bool carries_global) {
    const std::string what =
        carries_global ? "Set Lists and Global settings are not loaded" : "Set Lists are not loaded";
    Json options = Json::array();
    options.push_back(option_record("All", "To play this set as it was built. Its Set Lists need it.", loads_all, true));
    options.push_back(option_record(
        "One bank (pick the bank, then To)", "Only to take a single bank of this set into a bank you choose.",
        "Loads that bank's Programs, Combinations, Drum Kits and Wave Sequences into the bank you pick with To, and "
        "points them at their new bank. " +
            what + ", and anything that uses another bank of this set keeps pointing at that bank on your keyboard."));
    return setting_record("pcgContents", ".PCG Contents", std::move(options));
}

Json load_method(bool names_libraries) {
    Json options = Json::array();
    // With no library or bank named the setting has no effect, so the reader gets one recommended
    // option that says to leave it alone, instead of a choice without consequences.
    if (!names_libraries) {
        options.push_back(option_record(
            "Leave it as it is", "Always, for this set.",
            "This .KSC names no EXs library and no User Sample Bank, and Load Method acts only on those: this set's "
            "own samples always load into memory.",
            true));
        return setting_record("loadMethod", "Load Method", std::move(options));
    }
    options.push_back(option_record("KSC Settings", "Normally.",
                                    "Each EXs library and User Sample Bank this .KSC names loads the way it was saved: "
                                    "into RAM or as Virtual Memory.",
                                    true));
    options.push_back(option_record(
        "RAM", "Only if you need those samples to play in reverse and have memory to spare.",
        "Loads those libraries' samples fully into memory. Reverse playback works; it takes much more memory."));
    options.push_back(option_record(
        "Virtual Memory", "If memory is short.",
        "Streams those libraries' samples from the drive, so more of them fit. They still take some memory."));
    return setting_record("loadMethod", "Load Method", std::move(options),
                          "Only for the EXs libraries and User Sample Banks the .KSC names: this set's own samples "
                          "always load into memory (Korg). A very large library loads as Virtual Memory whatever you "
                          "choose.");
}

// Describes the sample allocation for a .PCG loaded together with its .KSC. In that case Append
// also works, because the keyboard renumbers the samples and the sounds together; set_adding_guide
// has to warn against Append, since it loads the .KSC separately.
Json allocation_with_pcg(std::string_view target, const AllocationOptions& options) {
    const std::string clear = clear_sampling(target);
    const std::string mode = sampling_mode(target);
    Json values = Json::array();
    values.push_back(option_record(
        clear, "Normally: unless " + mode + " holds samples you want to keep.",
        "Empties " + mode +
            ", then loads this set's samples exactly as they were saved, at the numbers its sounds expect. EXs "
            "libraries and User Sample Banks that are loaded stay loaded. Our sets are built for this setting and "
            "checked with it on the keyboard. Save your own sampling work first.",
        true));
    values.push_back(option_record(
        "Append", "Only if " + mode + " holds samples you want to keep (your own sampling work, or another set's).",
        "Keeps what is in " + mode +
            " and loads this set's samples after it. The keyboard then gives them new numbers and updates this "
            "set's sounds so they still play. Both must fit - see Memory Required and \"Enough slots for Samples & "
            "MS\" at the bottom of the dialog. Our sets play with Append too. If a sound is silent after Append, load "
            "the set again with " +
            clear + "."));
    std::string clear_all =
        "Like " + clear +
        ", and it also unloads every EXs library and User Sample Bank, which frees the most memory. Until they are "
        "loaded again (switch the keyboard off and on so KSC Auto-Load loads them, or load their .KSC), every sound "
        "that plays an EXs library or a User Sample Bank is silent - Korg's own sounds on EXs libraries too.";
    // Clear All would undo what earlier steps loaded. The two warnings are independent, so a set
    // with both a sample bank and linked libraries gets both sentences, one after the other.
    if (!options.bank_loaded_first.empty())
        clear_all += " It would also unload the sample bank " + options.bank_loaded_first + " loaded: not for this set.";
    if (options.linked_libraries)
        clear_all += " It would also unload the libraries the new sounds play from: not for this set.";
    // Must cover the same two cases as the warnings above, otherwise the text and the mark would
    // disagree. With no bank and no libraries, Clear All carries neither mark.
    const bool avoid = !options.bank_loaded_first.empty() || options.linked_libraries;
    values.push_back(option_record("Clear All", "Only when the dialog shows there is not enough memory.", clear_all,
                                   false, avoid));
    return setting_record("kscAllocation", ".KSC Allocation", std::move(values));
}

// Libraries ------------------------------------------------------------------------------------

namespace {

// What the library's folder holds: "" when not known.
std::string folder_holds(const LibraryEntry& library) {
    // For holds of "a" and "b" this gives "the library's samples and a, b". The callers test for
    // the empty result to leave out the whole clause.
    return library.holds.empty() ? std::string() : "the library's samples and " + join(library.holds, ", ");
}

// The folder the copy step names: the package's own, with what it holds, when it travels in it.
std::string copied_folder(const LibraryEntry& library) {
    // Without a folder in the package the wording stays general and what the library holds is not
    // mentioned.
    if (library.package_folder.empty()) return "the library's folder";
    const std::string holds = folder_holds(library);
    return "the library's folder " + library.package_folder + "/ of this package" +
           (holds.empty() ? std::string() : " (it holds " + holds + ")");
}

// The steps that bring the library's folder onto the keyboard's internal drive, the first naming
// the library: a folder the package does not hold goes onto the USB drive first.
std::vector<std::string> copy_steps(const LibraryEntry& library, const std::string& utility) {
    // library_preparation relies on two things here: the list is never empty, and its last line
    // ends in a full stop, which it may remove to add more text.
    const std::string once = "Once, for " + library.name + ": ";
    const std::string copy = " to the keyboard's internal drive (" + utility +
                             ": select the folder on the USB drive, page menu, Copy).";
    // An empty `folder` means one copy, straight to the internal drive. Otherwise there are two
    // lines, because the folder must first get from this computer onto the USB drive.
    if (library.folder.empty()) return {once + "copy " + copied_folder(library) + copy};
    const std::string holds = folder_holds(library);
    return {once + "its folder is not in this package. First copy it onto the USB drive, whole and as it is: on "
                   "this computer it is " + library.folder + (holds.empty() ? "" : ", and it holds " + holds) + ".",
            "Then, for " + library.name + ": copy that folder from the USB drive" + copy};
}

}  // namespace

// Sorts each library into one of two routes. A complete one is installed through KSC Auto-Load and
// adds lines to `before` only; one with missing files cannot be, so it also gets a step of its own
// to load it by hand. The order of the libraries is kept in both lists.
LibraryPreparation library_preparation(std::string_view target_device, const std::vector<LibraryEntry>& libraries) {
    const std::string screen = load_screen(target_device);
    const std::string clear = clear_sampling(target_device);
    const std::string mode = sampling_mode(target_device);
    const std::string utility = utility_screen(target_device);
    LibraryPreparation result;
    for (const auto& library : libraries) {
        std::string ksc_text = join(library.ksc_names, ", ");
        std::vector<std::string> copying = copy_steps(library, utility);
        if (!library.missing.empty()) {
            // The fallback name differs between the routes: loading by hand uses the library's own
            // .KSC, while Auto-Load below uses the one with "UserBank" in its name.
            if (ksc_text.empty()) ksc_text = "its own .KSC (not the one with \"UserBank\" in its name)";
            copying.back().pop_back();  // the sentence goes on
            // The added text opens with a full stop of its own, so the old one had to go or two
            // would stand in a row.
            copying.back() += ". This library is missing files of its own (" + library.missing +
                              "), and KSC Auto-Load refuses such a library (\"... refer to unavailable sample data\"): "
                              "load it by hand instead, the step below, after every switch-on.";
            result.before.insert(result.before.end(), copying.begin(), copying.end());
            Json options = Json::array();
            // Append is the recommended choice here, the reverse of allocation_with_pcg: the
            // library is loaded beside samples already in memory, and clearing first would silence
            // the user's own sounds.
            options.push_back(option_record("Append", "For this library.",
                                            "Keeps what " + mode +
                                                " holds - your own set's samples - and loads the library's samples, "
                                                "which the new sounds play.",
                                            true));
            options.push_back(option_record(clear, "Not here.",
                                            "Empties " + mode +
                                                " first: the sounds of your own set that play Sampling Mode samples "
                                                "are silent until you load their .KSC again.",
                                            false, true));
            options.push_back(option_record(
                "Clear All", "Only when the dialog shows there is not enough memory.",
                "Makes room: it first unloads every EXs library and User Sample Bank, your own among them - those "
                "sounds are silent until you switch the keyboard off and on."));
            Json settings = Json::array();
            settings.push_back(setting_record("kscAllocation", ".KSC Allocation", std::move(options)));
            // The library's .KSC always gets the full choice of load methods, without a look into
            // the file.
            settings.push_back(load_method(true));
            Json step = Json::object();
            step["title"] = "Load " + ksc_text;
            step["where"] = screen + ": from " + library.name + "'s folder on the internal drive select " + ksc_text +
                            " and press Load. When it asks for a missing file, press OK: only the sounds that use "
                            "those files are silent.";
            step["settings"] = std::move(settings);
            result.steps.push_back(std::move(step));
        } else {
            if (ksc_text.empty()) ksc_text = "its .KSC with \"UserBank\" in the name";
            result.before.insert(result.before.end(), copying.begin(), copying.end());
            // Comes after the copy lines because Auto-Load is pointed at the internal drive, where
            // the folder must already be. The closing advice about another installed copy is added
            // just for a library whose folder is not in the package.
            result.before.push_back(
                "Then, for " + library.name + ": GLOBAL > Basic Setup > KSC Auto-Load: Add KSC: " + ksc_text +
                " from the internal drive, and Do Auto-Load Now. The new sounds play their samples from there. If it "
                "is installed already, there is nothing to do." +
                // Linked: a copy another package carried may have its samples renumbered.
                (library.folder.empty() ? std::string()
                                        : std::string(" A copy installed from a package that carried it may number "
                                                      "its samples otherwise: install its own folder again.")));
        }
    }
    return result;
}

// New set guide ------------------------------------------------------------------------------------

namespace {

// The User Sample Bank's allocation: chosen together with the .PCG's, so both loads agree.
Json userbank_allocation(std::string_view target, const std::string& pcg) {
    // `pcg` is the name of the file loaded in the following step; it appears in the texts because
    // the two choices depend on each other.
    const std::string clear = clear_sampling(target);
    const std::string mode = sampling_mode(target);
    Json options = Json::array();
    options.push_back(option_record(clear, "Normally - with " + clear + " for " + pcg + " too.",
                                    "Empties " + mode + " (" + pcg +
                                        " then fills it with this set's samples) and loads the sample bank these "
                                        "sounds play from. EXs libraries that are loaded stay loaded.",
                                    true));
    // Append here protects the memory only until the next load: choosing the clearing option for
    // the .PCG would still empty it, so the text asks for the same choice twice.
    options.push_back(option_record(
        "Append", "If you will choose Append for " + pcg + " too, to keep what " + mode + " holds.",
        "Keeps " + mode + " as it is and loads the sample bank these sounds play from. Choose the same for both files: "
                          "Append here and " +
            clear + " for " + pcg + " still empties " + mode + " there."));
    options.push_back(option_record("Clear All", "Only when the dialog shows there is not enough memory.",
                                    "Also unloads every EXs library and User Sample Bank first. Sounds that play an "
                                    "EXs library - Korg's own too - are silent until you switch the keyboard off and "
                                    "on."));
    return setting_record("kscAllocation", ".KSC Allocation", std::move(options));
}

// The "where" sentence is complete as it stands; new_set_guide may append another sentence to it
// for the sample bank.
Json load_step(const std::string& screen, const std::string& file, Json settings) {
    Json step = Json::object();
    step["title"] = "Load " + file;
    step["where"] = screen + ": select " + file + " and press Load.";
    step["settings"] = std::move(settings);
    return step;
}

}  // namespace

std::string listed_names(const std::vector<std::string>& names) {
    std::string out;
    // Testing for the first name before the last one keeps a single name free of " and ". One name
    // gives 'A', three give 'A', 'B' and 'C', and an empty list gives an empty text.
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + ("'" + names[i] + "'");
    return out;
}

// Lists the steps in the order they must be carried out: libraries loaded by hand, then the User
// Sample Bank, then the .PCG with its own samples. The settings of the last step take account of
// what the earlier ones loaded.
Json new_set_guide(const NewSetGuideInputs& inputs) {
    const std::string& target = inputs.target_device;
    const bool duderu = is_duderu(target);
    const std::string screen = load_screen(target);

    LibraryPreparation libraries = library_preparation(target, inputs.libraries);
    // Takes just the steps out of the result; its `before` lines are still needed further down.
    Json steps = std::move(libraries.steps);

    if (inputs.user_sample_bank) {
        // The bank's file is treated as naming a User Sample Bank in every case, so the load
        // method offers its full choice.
        Json step =
            load_step(screen, inputs.userbank, Json::array({userbank_allocation(target, inputs.pcg), load_method(true)}));
        if (!inputs.bank_sets.empty())
            step["where"] = step["where"].get<std::string>() + " It brings the User Sample Banks of " +
                            listed_names(inputs.bank_sets) + ", which some of your sounds play from.";
        // Must be added before the .PCG step, whose Clear All warning speaks of this bank as
        // already loaded.
        steps.push_back(std::move(step));
    }

    // A set with no .KSC of its own loads no samples with its .PCG: the keyboard's tick box for one
    // and the settings that act only with it do not apply.
    const bool with_ksc = !inputs.ksc.empty();
    Json settings = Json::array();
    // Applies with or without a .KSC, so it is added outside the conditions below.
    settings.push_back(pcg_contents(inputs.loads_all, inputs.carries_global));
    if (with_ksc)
        settings.push_back(setting_record(
            "kscToo", "Load " + inputs.ksc + " too",
            Json::array({option_record("Tick it", "Always, for this set.",
                                       "Brings this set's samples in with its sounds.", true),
                         option_record("Leave it unticked", "Not for this set.",
                                       "The sounds load without their samples: those with samples of their own play "
                                       "silent or wrong.",
                                       false, true)})));
    // Offered when the package has such a file and the keyboard is of the duderu kind; for any
    // other target the file is passed over in silence. The file name is built from the package
    // name, not from the .PCG's name.
    if (inputs.karma_ge_file && duderu)
        settings.push_back(setting_record(
            "kgeToo", "Load " + inputs.package_name + ".KGE" + " too",
            Json::array({option_record("Tick it", "To hear these sounds' KARMA as it was in their own sets.",
                                       "Brings the KARMA GEs and templates these sounds use. It replaces the user GEs "
                                       "and templates on your keyboard: save yours first (DISK, page menu: Save User "
                                       "GE).",
                                       true),
                         option_record("Leave it unticked", "To keep your own user GEs and templates.",
                                       "These sounds' KARMA then uses whatever GEs your keyboard holds under the same "
                                       "numbers.")})));
    if (with_ksc) {
        // Passes on what earlier steps loaded. An empty bank name and an empty library list leave
        // Clear All as a plain option; either one present marks it as one to avoid.
        settings.push_back(allocation_with_pcg(
            target, {inputs.user_sample_bank ? inputs.userbank : std::string(), !inputs.libraries.empty()}));
        // Depends on what this set's own .KSC names: if it names no library, the reader sees the
        // single "Leave it as it is" option.
        settings.push_back(load_method(inputs.names_libraries));
    }
    steps.push_back(load_step(screen, inputs.pcg, std::move(settings)));

    // Switching off empties sample memory: only a set that loads samples asks for it.
    const bool loads_samples = with_ksc || inputs.user_sample_bank || !inputs.libraries.empty();
    // The order is the order of work: save first, then copy and install libraries, and switch off
    // last, directly before the loads.
    std::vector<std::string> before = {inputs.before_save};
    before.insert(before.end(), libraries.before.begin(), libraries.before.end());
    if (loads_samples) before.push_back(switch_off_and_on(target));

    // The notes below build file names from it: "MySet.PCG" gives "MySet" and so "Load MySet.SNG
    // too".
    const std::string stem = file_stem(inputs.pcg);
    Json notes = Json::array();
    // The two sets of notes exclude each other. The first warns about prompts and memory that
    // matter when samples load; the second explains why the sample settings do not appear in the
    // step.
    if (with_ksc) {
        notes.push_back("Leave \"Load " + stem + ".SNG too\" unticked: this set has no .SNG.");
        notes.push_back("If the keyboard asks \"File/path not found - Continue?\", press OK every time. Cancel stops "
                        "the whole load, and the sounds then play without their samples.");
        notes.push_back("Sample memory is emptied when the keyboard is switched off. The read-me's \"TO HAVE THE "
                        "SAMPLES BACK\" says how to load them at every start-up.");
    } else {
        notes.push_back(inputs.pcg + " has no .KSC of its own: leave \"Load " + stem + ".KSC too\" and \"Load " + stem +
                        ".SNG too\" unticked. .KSC Allocation and Load Method then do not apply (Korg: they act only "
                        "when a .KSC is loaded too).");
    }
    return guide_record(inputs.package_name, target, screen, before, std::move(steps), std::move(notes));
}

// Add-to-my-set guide ----------------------------------------------------------------------------

std::string file_stem(std::string_view file_name) {
    const std::size_t slash = file_name.rfind('/');
    std::string_view component = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    const std::size_t dot = component.rfind('.');
    // A dot at the start or the end does not begin an extension: ".PCG" and "Set." come back
    // whole, while "A.B.PCG" gives "A.B". A folder part before the last "/" has already been cut
    // off.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) return std::string(component);
    return std::string(component.substr(0, dot));
}

// Guides the loading of a .PCG that is the user's own set with sounds added. It has no .KSC of its
// own, so its step has one setting, and samples from the source sets come in optional steps after
// it, one for each set.
Json set_adding_guide(const SetAddingGuideInputs& inputs) {
    const std::string& target = inputs.target_device;
    const std::string screen = load_screen(target);
    const std::string clear = clear_sampling(target);
    const std::string mode = sampling_mode(target);
    const std::string stem = file_stem(inputs.pcg_name);

    std::vector<std::string> before = {"Save your keyboard's set first (Save All). " + inputs.pcg_name + " is " +
                                       inputs.base_name + " as you saved it, with the new sounds added."};
    if (!inputs.own_set_note.empty()) before.push_back(inputs.own_set_note);
    // Inserted at the front, so the list reads: the kept save, the request to save, the note on
    // the own set, then the libraries. Moving this below the library lines would not change that
    // order.
    if (!inputs.own_save_kept.empty()) before.insert(before.begin(), inputs.own_save_kept);
    LibraryPreparation libraries = library_preparation(target, inputs.libraries);
    before.insert(before.end(), libraries.before.begin(), libraries.before.end());
    Json steps = std::move(libraries.steps);

    Json pcg_step = Json::object();
    pcg_step["title"] = "Load " + inputs.pcg_name;
    pcg_step["where"] = screen + ": select " + inputs.pcg_name + " and press Load.";
    // The allocation and load method settings are left out because they act only with a .KSC, as
    // the closing note tells the reader.
    pcg_step["settings"] = Json::array({pcg_contents(inputs.loads_all)});
    steps.push_back(std::move(pcg_step));

    for (const auto& name : inputs.sets_with_own_samples) {
        Json options = Json::array();
        // Clearing is recommended because the sounds, already loaded with the .PCG, expect the
        // samples at their saved numbers. Append would give the samples new numbers without
        // updating those sounds.
        options.push_back(option_record(
            clear, "For these sounds.",
            "Empties " + mode + ", then loads that set's samples at the numbers its sounds expect. Save your own "
                                "sampling work first.",
            true));
        options.push_back(option_record(
            "Append", "Not for these sounds.",
            "Loads the samples after what " + mode +
                " holds, at new numbers. Korg updates a sound's numbers only for a .PCG loaded together with the .KSC, "
                "so these sounds may then point at the wrong samples.",
            false, true));
        // Always marked as one to avoid, unlike in allocation_with_pcg, where the mark depends on
        // what was loaded before.
        options.push_back(option_record(
            "Clear All", "Not for this set.",
            "Also unloads every EXs library and User Sample Bank, including the libraries the new sounds play from: "
            "they stay silent until you switch the keyboard off and on.",
            false, true));
        Json step = Json::object();
        step["title"] = "Load " + name + "'s .KSC (from that set's folder)";
        step["where"] = screen + ": select the .KSC of " + name +
                        " (not the one with \"UserBank\" in its name) and press Load. Only if you play its sounds "
                        "that are listed in the read-me.";
        step["settings"] =
            Json::array({setting_record("kscAllocation", ".KSC Allocation", std::move(options)), load_method(true)});
        steps.push_back(std::move(step));
    }

    return guide_record(
        inputs.package_name, target, screen, before, std::move(steps),
        Json::array({inputs.pcg_name + " has no .KSC of its own: leave \"Load " + stem + ".KSC too\" and \"Load " +
                         stem + ".SNG too\" unticked. .KSC Allocation and Load Method then do not apply (Korg: they "
                         "act only when a .KSC is loaded too).",
                     "Then save on the keyboard as you usually do (Save All), so it keeps the new sounds."}));
}

// Text ---------------------------------------------------------------------------------------------

namespace {

using U32 = std::u32string;

// Wrapping works on code points rather than bytes, so an accented letter takes one column and is
// never cut in half. utf8_next moves `pos` on, which is what ends the loop.
U32 decode(std::string_view text) {
    U32 out;
    std::size_t pos = 0;
    while (pos < text.size()) out.push_back(utf8_next(text, pos));
    return out;
}

std::string encode(const U32& text) {
    std::string out;
    for (char32_t c : text) utf8_append(out, c);
    return out;
}

// The range test has to come first, because isalnum is defined only for values that fit an
// unsigned char. Letters beyond ASCII, such as é, are not word characters here.
bool is_word_char(char32_t c) { return c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == '_'); }
// Letters and the underscore; digits are excluded so that number ranges such as 10-20 are not cut
// at their hyphen.
bool is_guide_letter(char32_t c) { return is_word_char(c) && !(c >= '0' && c <= '9'); }
// The characters after which a run of dashes may stand as a piece of its own.
bool is_word_or_mark(char32_t c) {
    return is_word_char(c) || c == '!' || c == '"' || c == '\'' || c == '&' || c == '.' || c == ',' || c == '?';
}

// Length of a run of two or more hyphens at `pos` that is followed by a word character, else 0.
std::size_t dash_run(const U32& text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && text[end] == '-') ++end;
    // "--x" gives 2. A single hyphen, a run at the end of the text and a run before a space give
    // 0.
    if (end - pos >= 2 && end < text.size() && is_word_char(text[end])) return end - pos;
    return 0;
}

// The wrap's pieces: space runs, dashes between words, and words cut after their hyphens.
std::vector<U32> guide_pieces(const U32& text) {
    // No piece is empty, and joined together they give the text back exactly; dropping spaces at
    // line ends is left to wrap_text.
    std::vector<U32> pieces;
    std::size_t pos = 0;
    // Reading past the end gives 0, which is not a letter, so the look-ahead below needs no bounds
    // tests.
    auto at = [&text](std::size_t i) -> char32_t { return i < text.size() ? text[i] : 0; };
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            std::size_t end = pos;
            while (end < text.size() && text[end] == ' ') ++end;
            pieces.push_back(text.substr(pos, end - pos));
            pos = end;
            continue;
        }
        // Splits "end--start" into "end", "--" and "start", so a line may break on either side of
        // the dashes.
        if (pos > 0 && is_word_or_mark(text[pos - 1])) {
            if (std::size_t dashes = dash_run(text, pos)) {
                pieces.push_back(text.substr(pos, dashes));
                pos += dashes;
                continue;
            }
        }
        // Starting one past `pos` gives every piece at least one character, so the outer loop
        // always moves on.
        std::size_t end = pos + 1;
        for (;; ++end) {
            if (end >= text.size() || text[end] == ' ') break;
            const char32_t last = text[end - 1];
            // A word may be cut after a hyphen that has two letters on both sides: "read-me" gives
            // "read-" and "me", but "e-mail" stays whole. The second form of each test lets single
            // letters joined by hyphens count, so "a-b-cd" gives "a-b-" and "cd".
            if (last == '-' && end - 1 > pos) {
                const std::size_t h = end - 1;
                const bool behind = (h >= 2 && is_guide_letter(at(h - 2)) && is_guide_letter(at(h - 1))) ||
                                    (h >= 3 && is_guide_letter(at(h - 3)) && at(h - 2) == '-' && is_guide_letter(at(h - 1)));
                const bool ahead = is_guide_letter(at(end)) && (is_guide_letter(at(end + 1)) ||
                                                          (at(end + 1) == '-' && is_guide_letter(at(end + 2))));
                if (behind && ahead) break;
            }
            // Ends the word before a run of dashes, which the next round of the outer loop then
            // takes as its own piece.
            if (is_word_or_mark(last) && dash_run(text, end)) break;
        }
        pieces.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return pieces;
}

bool all_spaces(const U32& piece) { return piece.find_first_not_of(U' ') == U32::npos; }

// Accepts values that are not text by printing their JSON form: the number 5 becomes "5".
std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return dump_json(value);
}

// The result refers into the record, so the record must stay alive and unchanged while it is used.
const Json& required_key(const Json& record, const char* key) {
    auto found = record.find(key);
    if (found == record.end()) throw KeyError::missing(key);
    return *found;
}

// Absent, null, false, zero and empty values count as false and the rest as true. The text "false"
// is therefore true, because it is not empty.
bool truth(const Json& record, const char* key) {
    auto found = record.find(key);
    if (found == record.end()) return false;
    const Json& value = *found;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_null()) return false;
    if (value.is_number()) return value != 0;
    if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
    return true;
}

const std::string& note_text(const Json& value) {
    // Stricter than text_of: a number or a list in a note's place is an error instead of being
    // printed as JSON.
    if (!value.is_string()) throw TypeError("a guide note must be text");
    return value.get_ref<const std::string&>();
}

void append_wrapped(std::vector<std::string>& lines, std::string_view text, int indent) {
    for (auto& line : wrap_text(text, indent)) lines.push_back(std::move(line));
}

}  // namespace

// Fills lines greedily up to `width` columns, the indent included. The first line is indented by
// `indent` and the later ones by two more, and a piece too long for a whole line is cut.
std::vector<std::string> wrap_text(std::string_view text, int indent, int width) {
    if (width <= 0) throw ValueError("invalid width " + std::to_string(width) + " (must be > 0)");
    // Tabs to the next multiple of 8, other line breaks to single spaces.
    U32 prepared;
    std::size_t column = 0;
    for (char32_t c : decode(text)) {
        if (c == '\t') {
            // At column 3 a tab becomes 5 spaces; at column 8 it becomes a full 8.
            const std::size_t spaces = 8 - column % 8;
            prepared.append(spaces, U' ');
            column += spaces;
        } else if (c == '\n' || c == '\r') {
            // Line breaks do not survive, so paragraphs run together. The column still returns to
            // 0, because a later tab is measured from the start of its source line.
            prepared.push_back(U' ');
            column = 0;
        } else if (c == '\v' || c == '\f') {
            prepared.push_back(U' ');
            ++column;
        } else {
            prepared.push_back(c);
            ++column;
        }
    }

    std::vector<U32> pieces = guide_pieces(prepared);
    std::size_t next = 0;
    std::vector<std::string> lines;
    while (next < pieces.size()) {
        // Asks whether a line has been produced yet, not how often the loop has run: a start that
        // yields no line leaves the first indent in force.
        const long line_indent = lines.empty() ? indent : indent + 2;
        const long room = width - line_indent;
        // Spaces at a break are dropped, but those at the very start of the text stay. Runs of
        // spaces are single pieces, so one step is enough.
        if (!lines.empty() && all_spaces(pieces[next])) ++next;
        std::vector<U32> line;
        long used = 0;
        while (next < pieces.size() && used + static_cast<long>(pieces[next].size()) <= room) {
            used += static_cast<long>(pieces[next].size());
            line.push_back(pieces[next++]);
        }
        // True just for a piece that would not fit on an empty line either; a shorter one waits
        // whole for the next line. With indent 0, width 10 and 4 columns used, a word of 15 puts 6
        // here, 8 on the next line, where the room is 8, and 1 on the third.
        if (next < pieces.size() && static_cast<long>(pieces[next].size()) > room) {
            // When the indent uses up the whole width, one character is still taken per line, so
            // the loop always ends.
            const long left = room < 1 ? 1 : room - used;
            if (left > 0) {
                line.push_back(pieces[next].substr(0, static_cast<std::size_t>(left)));
                pieces[next] = pieces[next].substr(static_cast<std::size_t>(left));
            } else if (line.empty()) {
                // Cannot happen: with nothing on the line the room left is the whole room.
                line.push_back(pieces[next++]);
            }
        }
        // Keeps lines free of trailing spaces. A line that held nothing else becomes empty and is
        // not output.
        if (!line.empty() && all_spaces(line.back())) line.pop_back();
        if (!line.empty()) {
            std::string out(static_cast<std::size_t>(line_indent < 0 ? 0 : line_indent), ' ');
            for (const auto& piece : line) out += encode(piece);
            lines.push_back(std::move(out));
        }
    }
    // Empty text, or text of spaces alone, gives one empty line without indent, so callers always
    // get at least one line.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

std::string ready_on_drive(std::string_view own_set) {
    std::string words = your_set(own_set);
    // Overwrites the first byte to start the sentence with a capital, so your_set must return text
    // that is not empty and begins with a one-byte letter.
    words[0] = 'Y';
    return words + " is ready on the USB drive it was exported to: there is nothing to copy onto it first. Once the "
                   "export has finished, take the drive out and plug it into the keyboard.";
}

std::string copy_onto_drive(std::string_view folder) {
    return "Copy the folder " + std::string(folder) +
           " onto a USB drive, whole and as it is (every file and folder in it), unless it is written on one "
           "already. Once the copy has finished, take the drive out and plug it into the keyboard.";
}

void put_copy_onto_drive(Json& guide, std::string_view folder, std::size_t at) {
    if (!guide.is_object()) return;
    // Indexing creates a missing "before" as null, which the next line turns into a list. A value
    // of any other kind is replaced as well, and its content is lost.
    Json& before = guide["before"];
    if (!before.is_array()) before = Json::array();
    // A position past the end is cut to the end: with two lines present, 5 appends the new line as
    // the third.
    before.insert(before.begin() + static_cast<std::ptrdiff_t>(std::min(at, before.size())),
                  Json(copy_onto_drive(folder)));
}

void put_ready_on_drive_first(Json& guide, std::string_view own_set) {
    if (!guide.is_object()) return;
    Json& before = guide["before"];
    if (!before.is_array()) before = Json::array();
    // Pushes the existing lines down by one, so a position meant for put_copy_onto_drive depends
    // on which of the two functions runs first.
    before.insert(before.begin(), Json(ready_on_drive(own_set)));
}

// Renders steps, settings and options as a nested list with growing indents. Titles, labels and
// values are required and a missing one is a KeyError, while missing lists and marks are simply
// passed over.
std::string guide_text(const Json& guide) {
    std::vector<std::string> lines = {"THE LOAD SETTINGS, ONE BY ONE (the app showed the same after the export)"};
    // Static because the lambda below returns a reference to it, which has to stay valid through
    // the loops.
    static const Json NONE = Json::array();
    auto list = [](const Json& record, const char* key) -> const Json& {
        auto found = record.find(key);
        return found == record.end() || found->is_null() ? NONE : *found;
    };
    for (const Json& step : list(guide, "steps")) {
        // Step, label and value lines are not wrapped, however long they get; the descriptions and
        // notes are.
        lines.push_back("   " + text_of(required_key(step, "title")) + " - " + text_of(required_key(step, "where")));
        for (const Json& setting : list(step, "settings")) {
            lines.push_back("      " + text_of(required_key(setting, "label")) + ":");
            for (const Json& option : list(setting, "options")) {
                std::string mark;
                // Tested first, so an option with both flags shows as recommended.
                if (truth(option, "recommended"))
                    mark = "  <- recommended";
                else if (truth(option, "avoid"))
                    mark = "  <- not for this set";
                lines.push_back("         * " + text_of(required_key(option, "value")) + mark);
                append_wrapped(lines,
                               "When: " + text_of(required_key(option, "when")) + " " +
                                   text_of(required_key(option, "effect")),
                               12);
            }
            auto note = setting.find("note");
            // An empty note is skipped. A note that is neither null nor text goes on to note_text,
            // which throws.
            if (note != setting.end() && !note->is_null() && !(note->is_string() && note->empty()))
                append_wrapped(lines, note_text(*note), 9);
        }
    }
    // The bullet takes two columns after an indent of 3, and later lines are indented by 5, so
    // they line up under the note's text.
    for (const Json& note : list(guide, "notes")) append_wrapped(lines, "- " + note_text(note), 3);
    // The text ends without a line break; the caller adds one if it needs it.
    return join(lines, "\n");
}

}  // namespace quorvex
