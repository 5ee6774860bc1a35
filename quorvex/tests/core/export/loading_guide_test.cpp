/*
 * Checks the loading guide that goes with an exported set: the wording for the two keyboards, the
 * option and setting records, the steps for libraries, the complete guides and their plain-text
 * form. Small builders such as option_record, setting_record, load_method and allocation_with_pcg
 * produce JSON pieces, which set_adding_guide and new_set_guide assemble into one record with a
 * fixed key order. guide_text then renders that record through the wrapping rules that wrap_text
 * is tested for. Many texts are compared word for word, so changing a sentence in the guide means
 * changing it here too. Where a piece is already pinned by its own test, later tests build their
 * expectation by calling the same builder.
 */
#include "core/export/loading_guide.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/checks/json_keys.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

// Collects the option values in their stored order, so comparing the result with a list checks the
// order as well as the words.
std::vector<std::string> values_of(const Json& setting) {
    std::vector<std::string> values;
    for (const auto& option : setting["options"]) values.push_back(option["value"].get<std::string>());
    return values;
}

TEST(LoadingGuideWords, FollowTheKeyboard) {
    struct Case {
        const char* target;
        bool duderu;
    };
    // The match ignores case and looks at the start of the name: "Duderu2" counts, "xduderu" does
    // not. Whatever does not match, the empty target included, gets the other keyboard's words.
    const Case cases[] = {{"", false}, {"nautilus", false}, {"DUDERU", true}, {"duderu", true}, {"Duderu2", true},
                          {"xduderu", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(is_duderu(c.target), c.duderu);
        EXPECT_EQ(load_screen(c.target), c.duderu ? "DISK > Disk-Load" : "MEDIA > Load");
        EXPECT_EQ(utility_screen(c.target), c.duderu ? "DISK > Disk-Utility" : "MEDIA > Utility");
        EXPECT_EQ(sampling_mode(c.target), c.duderu ? "Sampling Mode" : "SAMPLING mode");
        EXPECT_EQ(clear_sampling(c.target), c.duderu ? "Clear Sampling Mode Data" : "Clear Sampling mode Data");
        EXPECT_EQ(switch_off_and_on(c.target),
                  std::string("Switch the keyboard off and on. Not if you will choose Append to keep what ") +
                      (c.duderu ? "Sampling Mode" : "SAMPLING mode") + " holds: switching off empties it.");
    }
}

// A line that begins with "#>" or "#>>" and points at an EXs or a User Sample Bank makes the
// answer true. "#uuid:" without the ">" is the script's own identity, and plain .KMP or .KSF lines
// are its own samples; neither counts.
TEST(LoadingGuideWords, KscNamesLibrariesOnlyForLibraryLines) {
    testkit::TempDir temp;
    const std::string uuid = "0123abcd-4567-89ab-cdef-0123456789ab";
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // empty: no file is written
        bool names;
    };
    const Case cases[] = {
        {"own samples only", {"#KORG Script Version 1.0", "SET/Piano.KMP", "SET/Piano/P1.KSF"}, false},
        {"an EXs link", {"#KORG Script Version 1.0", "#>EXS3.DS7.0.00.Kick", "SET/Piano.KMP"}, true},
        {"an EXs bank", {"#KORG Script Version 1.0", "#>Bank2.120.30.Strings"}, true},
        {"a User Sample Bank", {"#KORG Script Version 1.0", "#>uuid:" + uuid + ".5.6.My Bank"}, true},
        {"a User Sample Bank link", {"#KORG Script Version 1.0", "#>>uuid:" + uuid + ".MS012.1.0.Piano A.KMP"}, true},
        {"only its own bank identity", {"#KORG Script Version 1.0", "#uuid:" + uuid, "Piano.KMP"}, false},
        {"missing", {}, false},
    };
    // The folder is opened before any script exists in it, so ksc_names_libraries has to look the
    // file up at the time of the call.
    const Dir folder = quorvex::testkit::open_recorded_folder(temp.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".KSC";
        // The "missing" row writes no file, and the expected answer is false, not an exception.
        if (!c.lines.empty()) testkit::write_file(temp / name, testkit::ksc_text(c.lines));
        EXPECT_EQ(ksc_names_libraries(folder, name), c.names);
    }
    // An empty name and "." do not name a script inside the folder, and both get a plain false.
    EXPECT_FALSE(ksc_names_libraries(folder, ""));
    EXPECT_FALSE(ksc_names_libraries(folder, "."));

    // A script that cannot be read names nothing the keyboard could load.
    const std::filesystem::path locked = temp / "locked.KSC";
    // This script holds a library line, so its answer would be true if it could be read. That
    // makes the false below a result of the permissions alone.
    testkit::write_file(locked, testkit::ksc_text({"#KORG Script Version 1.0", "#>EXS3.DS7.0.00.Kick"}));
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    {
        testkit::PermissionsEnforced enforced;
        EXPECT_FALSE(ksc_names_libraries(folder, "locked.KSC"));
    }
    // With access restored the same file gives true, which confirms that its content was not the
    // reason for the false. It also gives the link test below a target that is known to count.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_TRUE(ksc_names_libraries(folder, "locked.KSC"));
    // A link at the name is not the folder's own script, whatever it leads to.
    std::filesystem::create_symlink(locked, temp / "linked.KSC");
    EXPECT_FALSE(ksc_names_libraries(folder, "linked.KSC"));
}

TEST(LoadingGuideRecords, SettingsCarryEveryKey) {
    const Json option = option_record("A", "w", "e");
    // The key order is part of the contract: keys_of is compared with a list, so a reordered
    // record fails even if no key is missing.
    EXPECT_EQ(testkit::keys_of(option), (std::vector<std::string>{"value", "when", "effect", "recommended", "avoid"}));
    // Both flags are left out of the call above, so this pins their defaults; the empty note of
    // the setting below is a default too.
    EXPECT_FALSE(option["recommended"].get<bool>());
    EXPECT_FALSE(option["avoid"].get<bool>());
    const Json setting = setting_record("x", "X", Json::array({option}));
    EXPECT_EQ(testkit::keys_of(setting), (std::vector<std::string>{"id", "label", "options", "note"}));
    EXPECT_EQ(setting["note"], "");

    // Without libraries there is nothing to choose, and the single option is the recommended one.
    // With libraries there are three, and the recommendation moves to "KSC Settings".
    const Json plain = load_method(false);
    ASSERT_EQ(plain["options"].size(), 1u);
    EXPECT_EQ(plain["options"][0]["value"], "Leave it as it is");
    EXPECT_TRUE(plain["options"][0]["recommended"].get<bool>());
    EXPECT_EQ(plain["note"], "");
    const Json libraries = load_method(true);
    EXPECT_EQ(values_of(libraries), (std::vector<std::string>{"KSC Settings", "RAM", "Virtual Memory"}));
    EXPECT_TRUE(libraries["options"][0]["recommended"].get<bool>());
    EXPECT_FALSE(libraries["options"][1]["recommended"].get<bool>());
    EXPECT_FALSE(libraries["options"][2]["recommended"].get<bool>());

    // The second argument says whether Global settings are carried. It changes the "One bank"
    // sentence from "Set Lists are not loaded" to "Set Lists and Global settings are not loaded";
    // left out, it counts as false.
    const std::string one_bank = pcg_contents("all", true)["options"][1]["effect"];
    EXPECT_NE(one_bank.find("points them at their new bank. Set Lists and Global settings are not loaded, and"),
              std::string::npos);
    const std::string without = pcg_contents("all")["options"][1]["effect"];
    EXPECT_NE(without.find("new bank. Set Lists are not loaded, and anything"), std::string::npos);
    // The effect of the first option is the caller's text, passed through unchanged.
    EXPECT_EQ(pcg_contents("all")["options"][0]["effect"], "all");
}

TEST(LoadingGuideRecords, AllocationWithPcgWarnsAgainstClearAll) {
    // With no sample bank and no libraries loaded beforehand, Clear All has nothing of this set to
    // unload, so it carries no avoid flag.
    const Json plain = allocation_with_pcg("nautilus");
    EXPECT_EQ(values_of(plain), (std::vector<std::string>{"Clear Sampling mode Data", "Append", "Clear All"}));
    EXPECT_TRUE(plain["options"][0]["recommended"].get<bool>());
    EXPECT_FALSE(plain["options"][2]["avoid"].get<bool>());
    // The first 31 characters reach up to and including the space after "mode", which shows that
    // the keyboard's own word was put into the sentence.
    EXPECT_EQ(plain["options"][1]["effect"].get<std::string>().substr(0, 31), "Keeps what is in SAMPLING mode ");

    // Either reason alone is enough to flag Clear All. With both, the effect gains two sentences,
    // the sample bank first and then the libraries. The call further down has an empty bank name
    // and libraries set to true, and is flagged as well.
    const Json both = allocation_with_pcg("nautilus", {"SET_UserBank.KSC", true});
    const std::string effect = both["options"][2]["effect"];
    EXPECT_TRUE(effect.ends_with(
        " It would also unload the sample bank SET_UserBank.KSC loaded: not for this set. It would also unload the "
        "libraries the new sounds play from: not for this set."));
    EXPECT_TRUE(both["options"][2]["avoid"].get<bool>());
    EXPECT_TRUE(allocation_with_pcg("duderu", {"", true})["options"][2]["avoid"].get<bool>());
    EXPECT_EQ(allocation_with_pcg("duderu")["options"][0]["value"], "Clear Sampling Mode Data");
}

// A library that lacks nothing is installed once, through texts in "before". One with missing
// files cannot be auto-loaded, so it also gets a step to load by hand. No libraries give neither.
TEST(LibraryPreparation, StepsForEachLibraryAndLoadStepsForIncompleteOnes) {
    EXPECT_TRUE(library_preparation("nautilus", {}).before.empty());
    EXPECT_TRUE(library_preparation("nautilus", {}).steps.empty());

    // The empty third value means that no files are missing, so the result is a copy text and an
    // auto-load text but no step.
    const auto complete = library_preparation("nautilus", {{"Strings", {}, ""}});
    EXPECT_EQ(complete.before,
              (std::vector<std::string>{
                  "Once, for Strings: copy the library's folder to the keyboard's internal drive (MEDIA > Utility: "
                  "select the folder on the USB drive, page menu, Copy).",
                  "Then, for Strings: GLOBAL > Basic Setup > KSC Auto-Load: Add KSC: its .KSC with \"UserBank\" in "
                  "the name from the internal drive, and Do Auto-Load Now. The new sounds play their samples from "
                  "there. If it is installed already, there is nothing to do."}));
    EXPECT_TRUE(complete.steps.empty());

    // "2 samples" marks the library as incomplete. The auto-load text drops out, its place is
    // taken by a warning inside the copy text, and one loading step appears.
    const auto lacking = library_preparation("duderu", {{"Pads", {}, "2 samples"}});
    ASSERT_EQ(lacking.steps.size(), 1u);
    // No .KSC names were given for this library, so the title describes the file in general words;
    // the last case of this test shows the title with names.
    EXPECT_EQ(lacking.steps[0]["title"], "Load its own .KSC (not the one with \"UserBank\" in its name)");
    EXPECT_EQ(lacking.before,
              std::vector<std::string>{
                  "Once, for Pads: copy the library's folder to the keyboard's internal drive (DISK > Disk-Utility: "
                  "select the folder on the USB drive, page menu, Copy). This library is missing files of its own (2 "
                  "samples), and KSC Auto-Load refuses such a library (\"... refer to unavailable sample data\"): "
                  "load it by hand instead, the step below, after every switch-on."});
    const Json& allocation = lacking.steps[0]["settings"][0];
    // The order differs from allocation_with_pcg: here Append comes first and is recommended, and
    // clearing the sampling data is the option to avoid. Clear All is left without the flag.
    EXPECT_EQ(values_of(allocation), (std::vector<std::string>{"Append", "Clear Sampling Mode Data", "Clear All"}));
    EXPECT_TRUE(allocation["options"][0]["recommended"].get<bool>());
    EXPECT_TRUE(allocation["options"][1]["avoid"].get<bool>());
    EXPECT_FALSE(allocation["options"][2]["avoid"].get<bool>());
    EXPECT_EQ(lacking.steps[0]["settings"][1], load_method(true));

    // Its folder named with what it holds: the package's own, or the one on this computer, which
    // goes onto the USB drive first, each its own step.
    const auto carried = library_preparation("nautilus", {{"Keys", {}, "", "", {"K.KSC", "K_UserBank.KSC"}, "Keys"}});
    // The last value is the library's folder inside the package, and the list before it names the
    // files mentioned in the text. The copy text then points to "Keys/ of this package", and the
    // count stays at two.
    ASSERT_EQ(carried.before.size(), 2u);
    EXPECT_EQ(carried.before[0],
              "Once, for Keys: copy the library's folder Keys/ of this package (it holds the library's samples and "
              "K.KSC, K_UserBank.KSC) to the keyboard's internal drive (MEDIA > Utility: select the folder on the USB "
              "drive, page menu, Copy).");
    // Here the last value is empty and a path on this computer is given instead. The folder must
    // first reach the USB drive, so copying takes two texts, and with the auto-load text that
    // makes three. The auto-load text also gains a sentence about copies installed from another
    // package.
    const auto linked =
        library_preparation("nautilus", {{"Keys", {}, "", "/home/me/Keys", {"K.KSC", "KEYS.PCG", "library.json"}, ""}});
    EXPECT_EQ(linked.before,
              (std::vector<std::string>{
                  "Once, for Keys: its folder is not in this package. First copy it onto the USB drive, whole and as "
                  "it is: on this computer it is /home/me/Keys, and it holds the library's samples and K.KSC, "
                  "KEYS.PCG, library.json.",
                  "Then, for Keys: copy that folder from the USB drive to the keyboard's internal drive (MEDIA > "
                  "Utility: select the folder on the USB drive, page menu, Copy).",
                  "Then, for Keys: GLOBAL > Basic Setup > KSC Auto-Load: Add KSC: its .KSC with \"UserBank\" in the "
                  "name from the internal drive, and Do Auto-Load Now. The new sounds play their samples from there. "
                  "If it is installed already, there is nothing to do. A copy installed from a package that carried "
                  "it may number its samples otherwise: install its own folder again."}));
    // Both conditions together: the library is linked and incomplete. The text about the USB drive
    // comes first, the second copy text carries the warning, and no auto-load text follows, which
    // leaves two.
    const auto linked_lacking = library_preparation("nautilus", {{"Pads", {}, "1 sample", "/home/me/Pads", {}, ""}});
    ASSERT_EQ(linked_lacking.before.size(), 2u);
    EXPECT_TRUE(linked_lacking.before[0].starts_with("Once, for Pads: its folder is not in this package. First copy "
                                                     "it onto the USB drive"))
        << linked_lacking.before[0];
    EXPECT_TRUE(linked_lacking.before[1].ends_with("Copy). This library is missing files of its own (1 sample), and "
                                                   "KSC Auto-Load refuses such a library (\"... refer to unavailable "
                                                   "sample data\"): load it by hand instead, the step below, after "
                                                   "every switch-on."))
        << linked_lacking.before[1];

    const auto three =
        library_preparation("nautilus", {{"A", {"A.KSC"}, ""}, {"B", {"A.KSC", "B.KSC"}, "1 sample"}, {"C", {}, ""}});
    EXPECT_EQ(three.before.size(), 5u);  // A and C two each, B one
    // Only B is incomplete, so there is one step. A.KSC stands in its title because B's own list
    // names it, not because A does, and the "where" text sends the user to B's folder for both
    // files.
    ASSERT_EQ(three.steps.size(), 1u);
    EXPECT_EQ(three.steps[0]["title"], "Load A.KSC, B.KSC");
    EXPECT_EQ(three.steps[0]["where"],
              "MEDIA > Load: from B's folder on the internal drive select A.KSC, B.KSC and press Load. When it asks for "
              "a missing file, press OK: only the sounds that use those files are silent.");
}

TEST(SetAddingGuide, BuildsTheRecordInLoadingOrder) {
    // The values are matched to the fields by position: target, package, .PCG name, set name, the
    // text for loading everything, libraries, and sets with their own samples. A field added in
    // the middle would shift all those after it.
    SetAddingGuideInputs inputs{"", "Gig", "MYSET.PCG", "My Set", "Loads all.", {}, {}};
    const Json plain = set_adding_guide(inputs);
    EXPECT_EQ(testkit::keys_of(plain),
              (std::vector<std::string>{"title", "keyboard", "screen", "before", "steps", "notes", "readMe"}));
    EXPECT_EQ(plain["title"], "Important: how to load Gig");
    // An empty target is written out as "nautilus", in line with the words chosen for it.
    EXPECT_EQ(plain["keyboard"], "nautilus");
    EXPECT_EQ(plain["screen"], "MEDIA > Load");
    EXPECT_EQ(plain["before"],
              Json::array({"Save your keyboard's set first (Save All). MYSET.PCG is My Set as you saved it, with the "
                           "new sounds added."}));
    ASSERT_EQ(plain["steps"].size(), 1u);
    EXPECT_EQ(plain["steps"][0]["title"], "Load MYSET.PCG");
    EXPECT_EQ(plain["steps"][0]["where"], "MEDIA > Load: select MYSET.PCG and press Load.");
    // The .PCG Contents setting stands alone here. The saved set has no .KSC of its own, so
    // allocation and load method would have no effect, and the first note tells the user so.
    EXPECT_EQ(plain["steps"][0]["settings"], Json::array({pcg_contents("Loads all.")}));
    EXPECT_EQ(plain["notes"][0],
              "MYSET.PCG has no .KSC of its own: leave \"Load MYSET.KSC too\" and \"Load MYSET.SNG too\" unticked. "
              ".KSC Allocation and Load Method then do not apply (Korg: they act only when a .KSC is loaded too).");
    EXPECT_EQ(plain["notes"][1], "Then save on the keyboard as you usually do (Save All), so it keeps the new sounds.");
    EXPECT_EQ(plain["readMe"], "README_LOAD_INSTRUCTIONS.txt");

    // The same inputs are changed in place, so the package name, set name and loading text stay as
    // they were above.
    inputs.target_device = "duderu";
    inputs.pcg_name = "MY.SET.PCG";
    inputs.libraries = {{"Complete", {"C.KSC"}, ""}, {"Gappy", {"G.KSC"}, "1 sample"}};
    inputs.sets_with_own_samples = {"Live", "Live"};
    const Json full = set_adding_guide(inputs);
    EXPECT_EQ(full["keyboard"], "duderu");
    EXPECT_EQ(full["before"].size(), 4u);  // the save, two steps for Complete and one for Gappy
    // The order is the loading order: the incomplete library first, then the .PCG, then the sets
    // with samples of their own. The complete library adds no step, because its two texts are in
    // "before".
    ASSERT_EQ(full["steps"].size(), 4u);
    EXPECT_EQ(full["steps"][0]["title"], "Load G.KSC");
    EXPECT_EQ(full["steps"][1]["title"], "Load MY.SET.PCG");
    // "Live" was given twice and is not merged: two equal steps come out, so a caller that wants
    // one step must pass the name once.
    EXPECT_EQ(full["steps"][2], full["steps"][3]);
    EXPECT_EQ(full["steps"][2]["title"], "Load Live's .KSC (from that set's folder)");
    EXPECT_EQ(full["steps"][2]["where"],
              "DISK > Disk-Load: select the .KSC of Live (not the one with \"UserBank\" in its name) and press Load. "
              "Only if you play its sounds that are listed in the read-me.");
    EXPECT_EQ(values_of(full["steps"][2]["settings"][0]),
              (std::vector<std::string>{"Clear Sampling Mode Data", "Append", "Clear All"}));
    // The suggested names drop just the last extension: MY.SET.PCG becomes MY.SET, not MY.
    EXPECT_TRUE(full["notes"][0].get<std::string>().starts_with(
        "MY.SET.PCG has no .KSC of its own: leave \"Load MY.SET.KSC too\" and \"Load MY.SET.SNG too\""));

    // These are the edges of the same rule. A dot at the very start or the very end does not begin
    // an extension, so such names stay whole, and folders in front of the name are dropped.
    EXPECT_EQ(file_stem("NOEXT"), "NOEXT");
    EXPECT_EQ(file_stem(".hidden"), ".hidden");
    EXPECT_EQ(file_stem("a/b/SET.PCG"), "SET");
    EXPECT_EQ(file_stem("SET."), "SET.");
}

TEST(WrapText, WrapsGreedilyWithHangingIndent) {
    // With an indent of 3 and a width of 96, the first line has room for 93 characters. The
    // 100-letter word exceeds that and is split at once, 91 letters after the dash and 9 below.
    // The 92-letter word would fit a whole first line, so it moves down unsplit; there the room is
    // 91, and it is split into 91 and 1.
    const std::string word92(92, 'w');
    const std::string word100(100, 'w');
    struct Case {
        const char* name;
        std::string text;
        // The indent applies to the first line; the lines that follow get two spaces more.
        int indent;
        // The width is the length of the whole line, indent included.
        int width;
        std::vector<std::string> expected;
    };
    // A line may break after a hyphen between letters but not between digits: at width 7, "aa
    // ab-cd" becomes "aa ab-" and "cd", while "12-34" moves down whole. Text of spaces alone gives
    // one empty line without indent, and "- " loses its trailing space. The tab fills up to column
    // 8, so "ab" is followed by six spaces.
    const Case cases[] = {
        {"empty", "", 3, 96, {""}},
        {"only spaces", "    ", 9, 96, {""}},
        {"dash alone", "- ", 3, 96, {"   -"}},
        {"long word split", "- " + word100, 3, 96, {"   - " + std::string(91, 'w'), "     " + std::string(9, 'w')}},
        {"word of a whole first line", "- " + word92, 3, 96,
         {"   -", "     " + std::string(91, 'w'), "     w"}},
        {"line feed becomes space", "a\nb", 0, 96, {"a b"}},
        {"tab to eight columns", "ab\tc", 0, 96, {"ab      c"}},
        {"hyphen break", "KSC Auto-Load", 0, 10, {"KSC Auto-", "  Load"}},
        {"letters break", "aa ab-cd", 0, 7, {"aa ab-", "  cd"}},
        {"no break inside numbers", "aa 12-34", 0, 7, {"aa", "  12-34"}},
        {"dash between words", "aaaa--bbbb", 0, 7, {"aaaa--", "  bbbb"}},
        {"leading spaces kept on first line", "  a b", 0, 96, {"  a b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap_text(c.text, c.indent, c.width), c.expected);
    }
    // A width of 0 leaves no room for any character, so it is refused with an exception.
    EXPECT_THROW(wrap_text("x", 0, 0), ValueError);
}

TEST(WrapText, ExplanationsFitTheirRoom) {
    // The default width of 96 less an indent of 12 leaves exactly 84 characters, so this text just
    // fits. The two characters added below push "c" to a second line, which is indented by 14.
    const std::string words84 = std::string(40, 'a') + " " + std::string(43, 'b');  // 84 characters
    EXPECT_EQ(wrap_text(words84, 12), (std::vector<std::string>{std::string(12, ' ') + words84}));
    const std::string longer = words84 + " c";
    EXPECT_EQ(wrap_text(longer, 12),
              (std::vector<std::string>{std::string(12, ' ') + words84, std::string(14, ' ') + "c"}));
}

// Gives the smallest complete set: a .PCG with its .KSC. Libraries, KARMA, the sample bank and
// Global settings keep their defaults, and a test switches on just what it is about. The bank's
// file name is filled in here, but it appears in the guide only once user_sample_bank is set.
NewSetGuideInputs new_set_inputs(std::string target) {
    NewSetGuideInputs inputs;
    inputs.target_device = std::move(target);
    inputs.package_name = "Gig";
    inputs.pcg = "MYSET.PCG";
    inputs.ksc = "MYSET.KSC";
    inputs.userbank = "MYSET_UserBank.KSC";
    inputs.loads_all = "Loads all.";
    inputs.before_save = "Save your own work first.";
    return inputs;
}

// Gives the setting ids in display order, so a comparison also notices a setting that has moved.
std::vector<std::string> ids_of(const Json& step) {
    std::vector<std::string> ids;
    for (const auto& setting : step["settings"]) ids.push_back(setting["id"].get<std::string>());
    return ids;
}

std::vector<std::string> titles_of(const Json& guide) {
    std::vector<std::string> titles;
    for (const auto& step : guide["steps"]) titles.push_back(step["title"].get<std::string>());
    return titles;
}

// Finds a setting by id, because its position shifts when kgeToo or the .KSC settings come and go.
// The result refers into the step passed in, so that step must outlive it. An unknown id throws,
// which stops the test at the real cause.
const Json& setting_of(const Json& step, std::string_view id) {
    for (const auto& setting : step["settings"])
        if (setting["id"] == id) return setting;
    throw KeyError::missing(std::string(id));
}

TEST(NewSetGuide, StepsAndSettingsFollowTheSet) {
    testkit::TempDir temp;
    // This script has an EXs link line, so ksc_names_libraries answers true for it. A row below
    // uses that answer to ask for the three load methods.
    const std::filesystem::path library_ksc = temp / "LIB.KSC";
    testkit::write_file(library_ksc, testkit::ksc_text({"#KORG Script Version 1.0", "#>EXS3.DS7.0.00.Kick"}));
    const std::string nautilus_off = switch_off_and_on("nautilus");
    const std::string duderu_off = switch_off_and_on("DUDERU");
    // Holds the two texts of a complete library; their exact wording is checked in the
    // LibraryPreparation test.
    const std::vector<std::string> complete_texts = library_preparation("nautilus", {{"Strings", {"STR.KSC"}, ""}}).before;

    struct Case {
        const char* name;
        // Edits a fresh copy of the plain inputs, so a row states just what sets it apart.
        std::function<void(NewSetGuideInputs&)> change;
        std::string keyboard;
        std::vector<std::string> before;
        std::vector<std::string> titles;
        std::vector<std::string> pcg_settings;
        std::string clear_all_tail;  // "" = Clear All not flagged
        std::size_t load_method_options;
    };
    // The list of five differs by kgeToo alone. It is expected for the DUDERU with a KARMA file;
    // the same file on the NAUTILUS still gives four.
    const std::vector<std::string> four = {"pcgContents", "kscToo", "kscAllocation", "loadMethod"};
    const std::vector<std::string> five = {"pcgContents", "kscToo", "kgeToo", "kscAllocation", "loadMethod"};
    const std::string bank_tail = " It would also unload the sample bank MYSET_UserBank.KSC loaded: not for this set.";
    const std::string libraries_tail = " It would also unload the libraries the new sounds play from: not for this set.";
    // In the "libraries" row, "before" holds five texts: the save, two for the complete Strings,
    // one for the incomplete Pads and, last, switching off. Only Pads gets a loading step, ahead
    // of the .PCG. The row with a .KSC naming a library changes the number of load methods from 1
    // to 3 but does not flag Clear All; a missing .KSC behaves like the plain set.
    const Case cases[] = {
        {"NAUTILUS plain", [](NewSetGuideInputs&) {}, "nautilus", {"Save your own work first.", nautilus_off},
         {"Load MYSET.PCG"}, four, "", 1},
        {"empty target", [](NewSetGuideInputs& in) { in.target_device = ""; }, "nautilus",
         {"Save your own work first.", nautilus_off}, {"Load MYSET.PCG"}, four, "", 1},
        {"DUDERU with KARMA", [](NewSetGuideInputs& in) { in.target_device = "DUDERU"; in.karma_ge_file = true; },
         "DUDERU", {"Save your own work first.", duderu_off}, {"Load MYSET.PCG"}, five, "", 1},
        {"NAUTILUS with KARMA", [](NewSetGuideInputs& in) { in.karma_ge_file = true; }, "nautilus",
         {"Save your own work first.", nautilus_off}, {"Load MYSET.PCG"}, four, "", 1},
        {"User Sample Bank", [](NewSetGuideInputs& in) { in.user_sample_bank = true; }, "nautilus",
         {"Save your own work first.", nautilus_off}, {"Load MYSET_UserBank.KSC", "Load MYSET.PCG"}, four, bank_tail, 1},
        {"libraries",
         [](NewSetGuideInputs& in) { in.libraries = {{"Strings", {"STR.KSC"}, ""}, {"Pads", {"PADS.KSC"}, "1 sample"}}; },
         "nautilus",
         {"Save your own work first.", complete_texts[0], complete_texts[1],
          library_preparation("nautilus", {{"Pads", {"PADS.KSC"}, "1 sample"}}).before[0], nautilus_off},
         {"Load PADS.KSC", "Load MYSET.PCG"}, four, libraries_tail, 1},
        {"a .KSC naming a library", [&](NewSetGuideInputs& in) { in.names_libraries = ksc_names_libraries(quorvex::testkit::open_recorded_folder(temp.path()), "LIB.KSC"); }, "nautilus",
         {"Save your own work first.", nautilus_off}, {"Load MYSET.PCG"}, four, "", 3},
        {"a missing .KSC", [&](NewSetGuideInputs& in) { in.names_libraries = ksc_names_libraries(quorvex::testkit::open_recorded_folder(temp.path()), "NONE.KSC"); }, "nautilus",
         {"Save your own work first.", nautilus_off}, {"Load MYSET.PCG"}, four, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewSetGuideInputs inputs = new_set_inputs("nautilus");
        c.change(inputs);
        const Json guide = new_set_guide(inputs);
        EXPECT_EQ(testkit::keys_of(guide),
                  (std::vector<std::string>{"title", "keyboard", "screen", "before", "steps", "notes", "readMe"}));
        EXPECT_EQ(guide["title"], "Important: how to load Gig");
        EXPECT_EQ(guide["keyboard"], c.keyboard);
        EXPECT_EQ(guide["screen"], load_screen(inputs.target_device));
        EXPECT_EQ(guide["before"].get<std::vector<std::string>>(), c.before);
        EXPECT_EQ(titles_of(guide), c.titles);
        EXPECT_EQ(guide["readMe"], "README_LOAD_INSTRUCTIONS.txt");
        EXPECT_EQ(guide["notes"].size(), 3u);

        // The .PCG step is the last one, whether or not a sample bank or a library has to be
        // loaded before it.
        const Json& pcg_step = guide["steps"].back();
        EXPECT_EQ(pcg_step["where"], load_screen(inputs.target_device) + ": select MYSET.PCG and press Load.");
        EXPECT_EQ(ids_of(pcg_step), c.pcg_settings);
        // The setting depends on two facts: the bank's name, passed only when the set has a sample
        // bank, and whether there are libraries. names_libraries takes no part in it.
        EXPECT_EQ(setting_of(pcg_step, "kscAllocation"),
                  allocation_with_pcg(inputs.target_device,
                                      {inputs.user_sample_bank ? "MYSET_UserBank.KSC" : "", !inputs.libraries.empty()}));
        // Clear All is the third option. It must be flagged exactly when the row expects an extra
        // sentence at the end of its effect.
        const Json& clear_all = setting_of(pcg_step, "kscAllocation")["options"][2];
        EXPECT_EQ(clear_all["avoid"].get<bool>(), !c.clear_all_tail.empty());
        if (!c.clear_all_tail.empty()) {
            EXPECT_TRUE(clear_all["effect"].get<std::string>().ends_with(c.clear_all_tail));
        }
        EXPECT_EQ(setting_of(pcg_step, "loadMethod")["options"].size(), c.load_method_options);
        EXPECT_EQ(setting_of(pcg_step, "kscToo")["label"], "Load MYSET.KSC too");
        for (const Json& step : guide["steps"])
            for (const Json& setting : step["settings"]) {
                // Every setting must recommend exactly one option. With none the user gets no
                // advice, and with two the advice contradicts itself. The flags are added up as 0
                // or 1.
                int recommended = 0;
                for (const Json& option : setting["options"]) recommended += option["recommended"].get<bool>();
                EXPECT_EQ(recommended, 1) << setting["id"];
            }
    }
}

// A set of ROM sounds has no .KSC: no tick box is named for one, the settings that act only with a
// .KSC are left out, and the words say which boxes stay unticked. With a .KSC its name is in them.
TEST(NewSetGuide, ASetWithoutAKscNamesNoKscToLoad) {
    struct Case {
        const char* keyboard;
        bool karma;
        std::vector<std::string> ids;
    };
    for (const Case& c : std::vector<Case>{{"nautilus", false, {"pcgContents"}},
                                           {"DUDERU", true, {"pcgContents", "kgeToo"}}}) {
        SCOPED_TRACE(c.keyboard);
        NewSetGuideInputs inputs = new_set_inputs(c.keyboard);
        // Clearing the name is what tells new_set_guide that the set has no .KSC. The user bank's
        // name is still filled in, but without user_sample_bank it adds no step.
        inputs.ksc.clear();
        inputs.karma_ge_file = c.karma;
        const Json guide = new_set_guide(inputs);
        ASSERT_EQ(guide["steps"].size(), 1u);
        EXPECT_EQ(ids_of(guide["steps"][0]), c.ids);
        // Nothing is loaded into sample memory: switching off is not asked for.
        EXPECT_EQ(guide["before"].get<std::vector<std::string>>(), std::vector<std::string>{"Save your own work first."});
        // One note replaces the usual three. The MYSET.KSC in it is worked out from the .PCG name,
        // since the inputs no longer hold a .KSC name.
        EXPECT_EQ(guide["notes"].get<std::vector<std::string>>(),
                  std::vector<std::string>{"MYSET.PCG has no .KSC of its own: leave \"Load MYSET.KSC too\" and \"Load "
                                           "MYSET.SNG too\" unticked. .KSC Allocation and Load Method then do not "
                                           "apply (Korg: they act only when a .KSC is loaded too)."});
        const std::string words = dump_json(guide);
        // Two spaces in a row are what an empty file name would leave in a "Load ... too" label.
        // Searching the dumped record covers all its texts at once.
        EXPECT_EQ(words.find("Load  too"), std::string::npos) << words;
        EXPECT_EQ(words.find("SAMPLES BACK"), std::string::npos) << words;

        // The contrast: with the name back and nothing else changed, the tick box returns and the
        // first note speaks of the .SNG alone.
        inputs.ksc = "MYSET.KSC";
        const Json with_ksc = new_set_guide(inputs);
        EXPECT_EQ(setting_of(with_ksc["steps"][0], "kscToo")["label"], "Load MYSET.KSC too");
        EXPECT_EQ(with_ksc["notes"][0], "Leave \"Load MYSET.SNG too\" unticked: this set has no .SNG.");
    }
}

TEST(NewSetGuide, UserSampleBankStepAndKarmaWords) {
    NewSetGuideInputs inputs = new_set_inputs("duderu");
    inputs.user_sample_bank = true;
    inputs.karma_ge_file = true;
    const Json guide = new_set_guide(inputs);
    const Json& bank_step = guide["steps"][0];
    EXPECT_EQ(bank_step["where"], "DISK > Disk-Load: select MYSET_UserBank.KSC and press Load.");
    // The bank step loads a .KSC by itself, so it has the two settings that concern one, and none
    // about .PCG contents or tick boxes.
    EXPECT_EQ(ids_of(bank_step), (std::vector<std::string>{"kscAllocation", "loadMethod"}));
    EXPECT_EQ(bank_step["settings"][1], load_method(true));
    // The recommended option is marked by the fourth argument, true. The bank and the .PCG are
    // loaded one after the other, so the texts ask for the same choice twice: Append here followed
    // by a clear at MYSET.PCG would still empty Sampling Mode.
    EXPECT_EQ(bank_step["settings"][0],
              setting_record(
                  "kscAllocation", ".KSC Allocation",
                  Json::array(
                      {option_record("Clear Sampling Mode Data",
                                     "Normally - with Clear Sampling Mode Data for MYSET.PCG too.",
                                     "Empties Sampling Mode (MYSET.PCG then fills it with this set's samples) and "
                                     "loads the sample bank these sounds play from. EXs libraries that are loaded stay "
                                     "loaded.",
                                     true),
                       option_record("Append",
                                     "If you will choose Append for MYSET.PCG too, to keep what Sampling Mode holds.",
                                     "Keeps Sampling Mode as it is and loads the sample bank these sounds play from. "
                                     "Choose the same for both files: Append here and Clear Sampling Mode Data for "
                                     "MYSET.PCG still empties Sampling Mode there."),
                       option_record("Clear All", "Only when the dialog shows there is not enough memory.",
                                     "Also unloads every EXs library and User Sample Bank first. Sounds that play an "
                                     "EXs library - Korg's own too - are silent until you switch the keyboard off and "
                                     "on.")})));

    const Json& kge = setting_of(guide["steps"][1], "kgeToo");
    // The .KGE is named after the package, Gig, whereas the .KSC label uses the file name from the
    // inputs.
    EXPECT_EQ(kge["label"], "Load Gig.KGE too");
    EXPECT_EQ(values_of(kge), (std::vector<std::string>{"Tick it", "Leave it unticked"}));
    EXPECT_TRUE(kge["options"][0]["recommended"].get<bool>());
    // Leaving the KARMA file out is allowed, so that option has no flag. Leaving out the .KSC,
    // checked next, is flagged.
    EXPECT_FALSE(kge["options"][1]["avoid"].get<bool>());
    const Json& ksc_too = setting_of(guide["steps"][1], "kscToo");
    EXPECT_TRUE(ksc_too["options"][1]["avoid"].get<bool>());

    EXPECT_EQ(guide["notes"].get<std::vector<std::string>>(),
              (std::vector<std::string>{
                  "Leave \"Load MYSET.SNG too\" unticked: this set has no .SNG.",
                  "If the keyboard asks \"File/path not found - Continue?\", press OK every time. Cancel stops the "
                  "whole load, and the sounds then play without their samples.",
                  "Sample memory is emptied when the keyboard is switched off. The read-me's \"TO HAVE THE SAMPLES "
                  "BACK\" says how to load them at every start-up."}));

    // Global settings change only the One bank words of .PCG Contents.
    inputs.carries_global = true;
    // The guide is copied so it can be edited. After the one setting that may differ is put back,
    // the two records must be equal as a whole, which shows that no step, note or other setting
    // reacts to carries_global.
    Json global = new_set_guide(inputs);
    EXPECT_EQ(setting_of(global["steps"][1], "pcgContents"), pcg_contents("Loads all.", true));
    global["steps"][1]["settings"][0] = setting_of(guide["steps"][1], "pcgContents");
    EXPECT_EQ(global, guide);
}

TEST(GuideText, RendersANewSetGuide) {
    NewSetGuideInputs inputs = new_set_inputs("nautilus");
    // The .PCG now has another stem than the .KSC, so the expected lines show where a name comes
    // from: "LIVE.SNG" follows the .PCG, while "MYSET.KSC" comes from its own field.
    inputs.pcg = "LIVE.PCG";
    const std::string text = guide_text(new_set_guide(inputs));
    std::vector<std::string> skeleton;  // the lines that are never wrapped, and the notes' first lines
    std::size_t start = 0;
    // The comparison is "<=" so that a text ending in a line feed would still give its last, empty
    // line. Without one, start moves past the end and the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t indent = line.find_first_not_of(' ');
        // The indent tells the kind of line: 0 the heading, 3 a step or note, 6 a setting, 9 an
        // option. Explanations at 12 and continued lines at 5 or 14 are left out, and so are empty
        // lines, for which the search finds no position.
        if (indent == 0 || indent == 3 || indent == 6 || indent == 9) skeleton.push_back(line);
        // Step lines are not wrapped, so they may be longer; the limit of 96 holds for the others.
        if (!line.starts_with("   Load ")) {
            EXPECT_LE(line.size(), 96u) << line;
        }
        start = end + 1;
    }
    EXPECT_EQ(skeleton,
              (std::vector<std::string>{
                  "THE LOAD SETTINGS, ONE BY ONE (the app showed the same after the export)",
                  "   Load LIVE.PCG - MEDIA > Load: select LIVE.PCG and press Load.",
                  "      .PCG Contents:",
                  "         * All  <- recommended",
                  "         * One bank (pick the bank, then To)",
                  "      Load MYSET.KSC too:",
                  "         * Tick it  <- recommended",
                  "         * Leave it unticked  <- not for this set",
                  "      .KSC Allocation:",
                  "         * Clear Sampling mode Data  <- recommended",
                  "         * Append",
                  "         * Clear All",
                  "      Load Method:",
                  "         * Leave it as it is  <- recommended",
                  "   - Leave \"Load LIVE.SNG too\" unticked: this set has no .SNG.",
                  "   - If the keyboard asks \"File/path not found - Continue?\", press OK every time. Cancel stops",
                  "   - Sample memory is emptied when the keyboard is switched off. The read-me's \"TO HAVE THE",
              }));
    EXPECT_NE(text.find("\n            When: Always, for this set. Brings this set's samples in with its sounds.\n"),
              std::string::npos);
    // The last note is continued at indent 5, its own 3 plus 2, and the text ends there without a
    // line feed.
    EXPECT_TRUE(text.ends_with("\n     SAMPLES BACK\" says how to load them at every start-up."));
}

TEST(GuideText, RendersStepsSettingsAndNotes) {
    // Missing steps and notes are accepted: an empty record gives the heading alone.
    EXPECT_EQ(guide_text(Json::object()), "THE LOAD SETTINGS, ONE BY ONE (the app showed the same after the export)");

    Json guide = Json::object();
    // Option A carries both flags, and the expected text shows that "recommended" wins over "not
    // for this set". C has neither and gets no mark.
    Json setting = setting_record("x", "Mode", Json::array({option_record("A", "Now.", "Does a.", true, true),
                                                          option_record("B", "Never.", "Does b.", false, true),
                                                          option_record("C", "Maybe.", "Does c.")}),
                                  "   ");
    guide["steps"] = Json::array({Json{{"title", "Load X"}, {"where", "here\nthere"}, {"settings", {setting}}},
                                  Json{{"title", "Load Y"}, {"where", "there"}}});
    // An empty note is not skipped: it is printed as a bare dash.
    guide["notes"] = Json::array({"", "Keep it."});
    // The line feed inside "here\nthere" comes out as it is, because a step's line is not passed
    // through the wrapping that would turn it into a space. "Load Y" has no settings and is
    // printed as a single line.
    EXPECT_EQ(guide_text(guide),
              "THE LOAD SETTINGS, ONE BY ONE (the app showed the same after the export)\n"
              "   Load X - here\nthere\n"
              "      Mode:\n"
              "         * A  <- recommended\n"
              "            When: Now. Does a.\n"
              "         * B  <- not for this set\n"
              "            When: Never. Does b.\n"
              "         * C\n"
              "            When: Maybe. Does c.\n"
              "\n"
              "   Load Y - there\n"
              "   -\n"
              "   - Keep it.");

    // A step may lack "settings", as "Load Y" did above, but not "where": its absence is an error
    // and no half-finished line is returned.
    Json broken = Json::object();
    broken["steps"] = Json::array({Json{{"title", "Load X"}}});
    EXPECT_THROW(guide_text(broken), KeyError);
    // A note has to be a string; the number is refused with a TypeError and not converted to text.
    Json bad_note = Json::object();
    bad_note["notes"] = Json::array({5});
    EXPECT_THROW(guide_text(bad_note), TypeError);
}

TEST(GuideText, RendersAWholeSetAddingGuide) {
    // The plainest guide that still has two steps: no libraries, and one set with samples of its
    // own after the .PCG.
    SetAddingGuideInputs inputs{"nautilus", "Gig", "MYSET.PCG", "My Set", "Loads all.", {}, {"Live"}};
    const std::string text = guide_text(set_adding_guide(inputs));
    EXPECT_FALSE(text.ends_with("\n"));
    // The leading line feed and three spaces pin the start of the line, so the title and the
    // "where" text must share one step line.
    EXPECT_NE(text.find("\n   Load Live's .KSC (from that set's folder) - MEDIA > Load: select the .KSC of Live"),
              std::string::npos);
    // The explanation follows its option directly, and "When:" joins the option's "when" and
    // "effect" texts into one paragraph before wrapping.
    EXPECT_NE(text.find("\n         * Clear Sampling mode Data  <- recommended\n            When: For these sounds. "
                        "Empties SAMPLING mode, then loads"),
              std::string::npos);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // The same limit as for a new set's guide: lines of at most 96 characters, except for the
        // unwrapped step lines.
        if (!line.starts_with("   Load ")) {
            EXPECT_LE(line.size(), 96u) << line;
        }
        start = end + 1;
    }
}

}  // namespace
}  // namespace quorvex
