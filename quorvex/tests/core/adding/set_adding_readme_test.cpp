// The read-me of a set built onto the user's own saved set.
#include <gtest/gtest.h>

#include "core/adding/set_adding.hpp"
#include "core/engine/build_stamp.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using Lines = std::vector<std::string>;

// Splits at line feeds, so two in a row give an empty line, which the tests use as the end of a
// section. "a\nb\n" gives {"a", "b"}; a last piece without its line feed is not returned and fails
// the check below.
Lines lines_of(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    // find runs in the loop's condition, so the body sees a valid end. Moving start to end + 1
    // steps over the line feed; without that the same one would be found again and the loop would
    // not end.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // After a closing line feed, start is one past it, which is the text's size: 4 for "a\nb\n".
    // For "a\nb" start stays at 2 while the size is 3. EXPECT lets the caller go on with the lines
    // found so far.
    EXPECT_EQ(start, text.size()) << "the text ends with a line feed";
    return lines;
}

// The lines from `first` (included) up to the next line that equals `stop` (excluded).
Lines section(const Lines& lines, const std::string& first, const std::string& stop) {
    // Whole lines are compared, indent included, so a heading is not found inside a sentence that
    // has the same words.
    auto from = std::find(lines.begin(), lines.end(), first);
    // A missing heading gives no lines, so a comparison with expected text fails plainly, and from
    // + 1 below is not formed past the end.
    if (from == lines.end()) return {};
    // The search for stop begins after the first line, so a section keeps its heading even if both
    // texts are equal. If stop does not come, the section runs to the last line.
    return Lines(from, std::find(from + 1, lines.end(), stop));
}

// The line must match in full, with its indent and its wrapping. An EXPECT_FALSE on it therefore
// rules out that exact line and no other spelling of it.
bool has(const Lines& lines, const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

// The inputs of one read-me with the least a test needs filled in. A test changes `in` or
// `project` and calls lines() or body() again; each call renders from the current values, so
// settings stay in force until the test puts them back.
struct Readme {
    Project project;
    // Fields not named here keep their own defaults. The tests lean on that: with no moves, Set
    // Lists, libraries or warnings given, the sections for them are left out.
    SetAddingReadme in{.package_name = "My Gig", .pcg_name = "MY_GIG.PCG", .base_name = "MYSET"};

    // The target device decides the keyboard named in the head and the load screen named in the
    // steps, so tests about another keyboard set it again after construction.
    Readme() { project.output.target_device = "nautilus"; }
    // With a guide, the same call also fills the load guide, which lets a test compare both
    // outputs of one rendering. Without one, just the text is made.
    Lines lines(Json* guide = nullptr) const { return lines_of(readme_set_adding(project, in, guide)); }
    // From the head's last line to the load steps.
    Lines body() const { return section(lines(), "WHAT THIS IS", "HOW TO LOAD"); }
};

// The plain case, compared nearly line by line: head, body, load steps and closing lines. The
// other tests change one input or a few and look at the parts that should differ.
TEST(SetAddingReadme, UntouchedSetWithTheNewSoundsInFreeSlots) {
    Readme readme;
    readme.in.banks_shipped = {"INT-A", "USER-B"};
    const Lines lines = readme.lines();
    // The head is five lines: title, underline, a blank line, the keyboard, a blank line. It is
    // cut by position because it has no heading that section() could look for.
    const Lines head(lines.begin(), lines.begin() + 5);
    EXPECT_EQ(head, (Lines{"Plexa Studio: how to load My Gig (added to MYSET)",
                           "=================================================", "",
                           "Made for: Korg Nautilus (system version 1.2 or later)", ""}));
    // body() stops just before HOW TO LOAD, so the blank line that parts the two sections is the
    // last expected entry. The warning about loading the file alone or over another set belongs
    // here because the file leaves banks out; the test with all banks in the file expects the
    // paragraph without it.
    EXPECT_EQ(readme.body(), (Lines{
                                 "WHAT THIS IS",
                                 "   Your own save of MYSET stays as it is, and this package never replaces it:",
                                 "   keep the package in a folder of its own, never in or over the folder of",
                                 "   your save.",
                                 "   Load MY_GIG.PCG over your own set MYSET as your keyboard holds it. Loaded",
                                 "   alone or over another set, your Set Lists play banks the file leaves out:",
                                 "   they play other sounds, or nothing.",
                                 "",
                                 "   MY_GIG.PCG is your own set MYSET, as you saved it, with the new sounds",
                                 "   added in slots that were free (Init). None of your Programs, Combinations or",
                                 "   Set Lists was moved or changed.",
                                 "",
                                 "   The file holds only the banks that received a sound:",
                                 "   INT-A, USER-B.",
                                 "   Loading it changes only those banks; every other bank on the keyboard",
                                 "   stays as it is.",
                                 "   It also holds your Set Lists as you saved them. If you changed a Set List on",
                                 "   the keyboard after saving, save the set again (Save All) and build again.",
                                 "",
                             }));
    // The steps hold no blank line, so the first one after the heading ends the section. A blank
    // line put between two steps would cut this comparison short.
    EXPECT_EQ(section(lines, "HOW TO LOAD", ""),
              (Lines{"HOW TO LOAD", "   1. MEDIA > Load: select MY_GIG.PCG and press Load.", "      - .PCG Contents = All",
                     // What the keyboard does with the banks the file leaves out.
                     "        The keyboard loads only the banks the file holds and keeps every other bank",
                     "        as it holds it: your own sounds there stay, and your Set Lists play them.",
                     "        Load it over your set MYSET only.",
                     "      - do not tick a .KSC (this set has none)", "      - press OK",
                     "   2. Save the result on the keyboard as you usually do (Save All), so your",
                     "      keyboard keeps the new sounds."}));
    // Counted from the end, so the length of the sections above does not matter: five lines of
    // GOOD TO KNOW, a blank line and the version line. APP_VERSION is read from the build, so a
    // new version needs no change here.
    const Lines tail(lines.end() - 7, lines.end());
    EXPECT_EQ(tail, (Lines{"GOOD TO KNOW", " - Sounds built on expansion (EXs) libraries play only when the same libraries",
                           "   are installed on the keyboard. Expansion content is never copied.",
                           " - The sets the sounds came from, and your own set, were only read. Nothing in",
                           "   them was changed.", "", std::string("Made with Plexa Studio ") + APP_VERSION + "."}));
    // No .KSC files of the set and no libraries were given, so there is no SAMPLES heading; no
    // moves, slots or Set Lists were given either, so there is no list of where sounds went.
    EXPECT_FALSE(has(lines, "SAMPLES"));
    EXPECT_FALSE(has(lines, "WHERE THE NEW SOUNDS ARE"));
}

// Sounds go two ways here: into an empty slot of a Set List in use, and into a Set List that was
// empty. The read-me must tell them apart, and must not say that no Set List was changed.
TEST(SetAddingReadme, IntoOneOfTheUsersSetLists) {
    Readme readme;
    readme.in.into_slots = {"Set List 005 slot 012: Warm Pad"};
    readme.in.moves = {"Program Warm Pad: USER-A 005 -> INT-A 031"};
    // A Set List's number and how many sounds it received: {7, 3} is printed as "Set List 007 (3
    // sounds)" in the text and as "3 slot(s)" in the list of places.
    readme.in.set_lists = {{7, 3}};
    // With this off, the file is described as holding the whole set, and INT-A from the next line
    // is not listed. The advice changes too: loading now puts all the user's banks back, so the
    // save must be recent.
    readme.in.only_changed_banks = false;
    readme.in.banks_shipped = {"INT-A"};
    // The places come in a fixed order, whatever order the fields were set in: the moves, then the
    // Set Lists that were empty, then the single slots. Here into_slots was set first and is
    // printed last.
    EXPECT_EQ(readme.body(), (Lines{
                                 "WHAT THIS IS",
                                 "   Your own save of MYSET stays as it is, and this package never replaces it:",
                                 "   keep the package in a folder of its own, never in or over the folder of",
                                 "   your save.",
                                 "   Load MY_GIG.PCG over your own set MYSET as your keyboard holds it.",
                                 "",
                                 "   MY_GIG.PCG is your own set MYSET, as you saved it, with the new sounds",
                                 "   added in slots that were free (Init). None of your Programs or Combinations",
                                 "   was moved or changed.",
                                 "   Your Set List keeps every sound it had: the new sounds are only in slots",
                                 "   that were empty there. Your Set List that was empty received new sounds:",
                                 "   Set List 007 (3 sounds). Your other Set Lists are as you saved them.",
                                 "",
                                 "   The file holds every bank of your set, with the new sounds added. Loading",
                                 "   it puts your banks back as you saved them, so save the set on the keyboard",
                                 "   right before you build if you changed anything since.",
                                 "   It also holds your Set Lists as you saved them, with the new sounds above.",
                                 "   If you changed a Set List on the keyboard after saving, save the set again",
                                 "   (Save All) and build again.",
                                 "",
                                 "WHERE THE NEW SOUNDS ARE",
                                 "   Program Warm Pad: USER-A 005 -> INT-A 031",
                                 "   Set List 007 (empty in your set): 3 slot(s)",
                                 "   Set List 005 slot 012: Warm Pad",
                                 "",
                             }));
}

// A Program that came along with a chosen sound takes what is free after the chosen ones: its
// number may change from one export to the next, and the read-me says so.
TEST(SetAddingReadme, SoundsThatCameAlongMayTakeOtherNumbersNextTime) {
    Readme readme;
    // The ending in parentheses marks a sound that came along. The first move has none, so the two
    // together show that one such sound is enough to bring the closing sentence.
    readme.in.moves = {"Program Warm Pad: USER-A 005 -> INT-A 031",
                       "Program Dark Grand: USER-A 008 -> INT-A 032 (a sound you chose plays it, as a Combination's "
                       "Timbre or a Drum Track)"};
    // The moves are printed as given behind a three-space indent and are not wrapped, so the long
    // second move stays one line of the read-me.
    EXPECT_EQ(section(readme.lines(), "WHERE THE NEW SOUNDS ARE", ""),
              (Lines{"WHERE THE NEW SOUNDS ARE", "   " + readme.in.moves[0], "   " + readme.in.moves[1],
                     "   The sounds a chosen sound plays take the free slots left after the sounds",
                     "   you chose, so their numbers can change from one export to the next."}));
    // Removing the sound that came along leaves the heading and one move, two lines, so the
    // sentence about changing numbers must be gone as well.
    readme.in.moves.pop_back();
    EXPECT_EQ(section(readme.lines(), "WHERE THE NEW SOUNDS ARE", "").size(), 2u);
}

// Goes through what may be said about the user's own content: slots replaced with consent, changes
// without counts, then counted changes with names and origins. One Readme is reused, so the order
// of the settings matters.
TEST(SetAddingReadme, TheUsersOwnChangesAndReplacedSlots) {
    Readme readme;
    readme.in.replaced_unused = 1;
    // Once a slot was replaced, the text may no longer say that no Program was moved or changed;
    // "Nothing else" takes that place, after the exceptions. No banks were given, so there is no
    // paragraph about banks.
    EXPECT_EQ(readme.body(), (Lines{"WHAT THIS IS",
                                    "   Your own save of MYSET stays as it is, and this package never replaces it:",
                                    "   keep the package in a folder of its own, never in or over the folder of",
                                    "   your save.", "   Load MY_GIG.PCG over your own set MYSET as your keyboard holds it.", "",
                                    "   MY_GIG.PCG is your own set MYSET with the new sounds added in",
                                    "   slots that were free (Init).",
                                    "   1 new sound went into slots of your set that you said may be replaced",
                                    "   (nothing in your set played them).",
                                    "   Nothing else in your set was moved or changed.", "",
                                    "   It also holds your Set Lists as you saved them. If you changed a Set List on",
                                    "   the keyboard after saving, save the set again (Save All) and build again.",
                                    ""}));
    readme.in.replaced_unused = 2;
    EXPECT_TRUE(has(readme.body(), "   2 new sounds went into slots of your set that you said may be replaced"));

    // Back to zero, so that the sentences checked next come from the changes alone and not from
    // the replaced slots.
    readme.in.replaced_unused = 0;
    // Changes are known to exist but not how many. The read-me must still mention them, without a
    // list of counts and without saying where they were made, as no origins are given.
    readme.in.base_changes = BaseChanges{.uncounted = true};
    Lines body = readme.body();
    EXPECT_TRUE(has(body, "   It also carries the changes you made to your set."));
    // Counted changes are printed as lines that start with three spaces and a dash, so none of
    // these may appear when nothing was counted.
    EXPECT_TRUE(std::none_of(body.begin(), body.end(), [](const std::string& l) { return l.starts_with("   - "); }));
    EXPECT_TRUE(has(body, "   It also holds your Set Lists, with the changes above. If you changed a Set"));

    // Each count becomes one line, with names in parentheses where given: {"Program", 2} and two
    // names give "2 Programs (Lead Keys, Velvet) changed". A single Set List slot has no names and
    // stays in the singular.
    readme.in.base_changes =
        BaseChanges{.objects = {{"Program", 2}},
                    .names = {{"Program", {"Lead Keys", "Velvet"}}},
                    .set_list_slots = 1,
                    .origins = {"Edit my set", "Tidy this set"}};
    readme.in.into_slots = {"Set List 005 slot 012: Warm Pad"};
    // The label names the Set List in the sentence about kept sounds. Without it, as in the test
    // of IntoOneOfTheUsersSetLists, the sentence says just "Your Set List".
    readme.in.into_label = "Set List 005 Sunday Service Evening";
    body = readme.body();
    // The paragraph after the one on what the keyboard holds.
    const auto start = std::find(body.begin(), body.end(), "") + 1;
    // The heading is put back in front of the second paragraph, which runs from after the first
    // blank line to the next one. The paragraphs about loading are left out, as they are checked
    // elsewhere.
    Lines paragraph{"WHAT THIS IS"};
    paragraph.insert(paragraph.end(), start, std::find(start, body.end(), ""));
    EXPECT_EQ(paragraph,
              (Lines{"WHAT THIS IS", "   MY_GIG.PCG is your own set MYSET with the new sounds added in",
                     "   slots that were free (Init).",
                     "   It also carries the changes you made to your set in Edit my set and",
                     "   Tidy this set:", "   - 2 Programs (Lead Keys, Velvet) changed", "   - 1 Set List slot changed",
                     "   Your Set List 005 Sunday Service Evening keeps every sound it had after",
                     "   your changes: the new sounds are only in slots that were empty there.",
                     "   Nothing else in your set was moved or changed."}));
}

// An Edit my set change carried while empty lists of the user's received sounds: the read-me names
// each of those lists, and says nothing else changed only after them.
TEST(SetAddingReadme, AChangeCarriedAndSoundsInListsThatWereEmpty) {
    // The body's sentences as one text: its lines joined by a space, without their indent.
    auto joined = [](const Lines& lines) {
        // Joining lets a whole sentence be searched for wherever its lines break. {"   a b", "", "
        // c"} becomes "a b c", so sentences of neighbouring paragraphs follow one another too.
        std::string text;
        for (const std::string& line : lines) {
            const std::size_t start = line.find_first_not_of(' ');
            // A blank line has no first character other than a space, so it is skipped; otherwise
            // substr would be called with npos and throw. The joining space is added once there is
            // text before it.
            if (start != std::string::npos) text += (text.empty() ? "" : " ") + line.substr(start);
        }
        return text;
    };
    Readme readme;
    readme.in.base_changes = BaseChanges{.objects = {{"Program", 1}}, .names = {{"Program", {"Velvet"}}},
                                         .origins = {"Edit my set"}};
    // Three lists with 1, 8 and 2 sounds cover both the singular and the plural, and the joining
    // of names by a comma and then "and".
    readme.in.set_lists = {{2, 1}, {3, 8}, {4, 2}};
    readme.in.replaced_unused = 1;
    const std::string received = "Your Set Lists that were empty received new sounds: Set List 002 (1 sound), Set "
                                 "List 003 (8 sounds) and Set List 004 (2 sounds).";
    std::string text = joined(readme.body());
    // The two sentences are searched for as one text, so the list names must come directly before
    // "Nothing else"; finding each alone would not prove the order.
    EXPECT_NE(text.find(received + " Nothing else in your set was moved or changed."), std::string::npos) << text;
    EXPECT_NE(text.find("It also holds your Set Lists as you saved them, with the new sounds above."), std::string::npos)
        << text;
    // The full stop and space matter: the sentence expected above goes on with a comma after
    // "saved them", so it does not match this shorter claim that the Set Lists are just as saved.
    EXPECT_EQ(text.find("It also holds your Set Lists as you saved them. "), std::string::npos) << text;

    // Without a change, the same lists are named, and the Set Lists are not said to be untouched.
    readme.in.base_changes.reset();
    // Both exceptions have to go, the changes and the replaced slot, before the read-me can say
    // again that no Program or Combination was moved or changed.
    readme.in.replaced_unused = 0;
    text = joined(readme.body());
    EXPECT_NE(text.find("None of your Programs or Combinations was moved or changed. " + received +
                        " Your other Set Lists are as you saved them."),
              std::string::npos)
        << text;
    // These words end the sentence used when no Set List received sounds, as in the first test.
    // They must not remain when three lists did.
    EXPECT_EQ(text.find("Set Lists was moved or changed"), std::string::npos) << text;
}

// The user's set plays samples of its own: the read-me names its .KSC files first, in SAMPLES and
// in the load steps, the load guide says the same, and the export's warnings and notes follow.
TEST(SetAddingReadme, WhatTheKeyboardHoldsAndTheExportsWarnings) {
    Readme readme;
    // Two files show both ways of joining them: "and" in the note's sentence, a comma in SAMPLES
    // and in the load step.
    readme.in.own_kscs = {"MYSET.KSC", "MYSET_UserBank.KSC"};
    readme.in.warnings = {"Check the Drum Kit."};
    readme.in.notes = {"A routine note."};
    Json guide = Json::object();
    const Lines lines = readme.lines(&guide);
    // The note is built from the same inputs as the read-me. Its wording is checked once, and the
    // guide is then compared with it, so the two cannot drift apart.
    const std::string note = own_set_note(readme.in);
    EXPECT_EQ(note, "Load MY_GIG.PCG over your own set MYSET as your keyboard holds it, with the samples of MYSET.KSC and "
                    "MYSET_UserBank.KSC loaded. Loaded alone or over another set, your own sounds play samples it does "
                    "not bring: they play other sounds, or nothing.");
    // The load guide says first that the user's own save is kept, then what the file is loaded over.
    EXPECT_EQ(guide["before"][0], own_save_kept(readme.in));
    EXPECT_EQ(own_save_kept(readme.in), "Your own save of MYSET stays as it is, and this package never replaces it: "
                                        "keep the package in a folder of its own, never in or over the folder of your "
                                        "save.");
    EXPECT_EQ(guide["before"][2], note);
    EXPECT_EQ(section(lines, "SAMPLES", ""),
              (Lines{"SAMPLES", "   Your own sounds play the samples of your set MYSET, which these .KSC files load:",
                     "   - MYSET.KSC, MYSET_UserBank.KSC",
                     "   Keep loading them as you do now: this package brings none of them."}));
    const Lines steps = section(lines, "HOW TO LOAD", "");
    // ASSERT and not EXPECT, because the next check builds a range of five steps, which must not
    // reach past the end of a shorter list.
    ASSERT_GE(steps.size(), 5u);
    // The step about the set's own samples comes first, so loading the .PCG becomes step 2;
    // without such files it is step 1.
    EXPECT_EQ(Lines(steps.begin(), steps.begin() + 5),
              (Lines{"HOW TO LOAD", "   1. Your keyboard holds MYSET with its samples (MYSET.KSC, MYSET_UserBank.KSC):",
                     "      if it does not, load it as you always do first.",
                     "   2. MEDIA > Load: select MY_GIG.PCG and press Load.", "      - .PCG Contents = All"}));
    EXPECT_EQ(section(lines, "WARNINGS", ""), (Lines{"WARNINGS", "   - Check the Drum Kit."}));
    EXPECT_EQ(section(lines, "NOTES (nothing to do)", ""), (Lines{"NOTES (nothing to do)", "   - A routine note."}));
    // Without warnings or notes, neither heading.
    readme.in.warnings.clear();
    readme.in.notes.clear();
    EXPECT_FALSE(has(readme.lines(), "WARNINGS"));
    EXPECT_FALSE(has(readme.lines(), "NOTES (nothing to do)"));
}

// Each row gives the inputs that shape the paragraph on banks and set objects, and its exact
// lines. A new row needs its values in the order of the fields, as most are given by position.
TEST(SetAddingReadme, BanksAndSetObjects) {
    struct Case {
        const char* name;
        std::string target;
        Lines banks;
        bool only_changed;
        BaseChanges changes;
        bool left_out;
        Lines kept;
        Lines expected;  // the lines between the first paragraph and the Set List lines
        // A bank's label and why it is in the file unchanged: "changed" for a Set List slot that
        // differs from the saved set, "played" for slots of the file that play it, "needed"
        // because the file must hold a Program bank. The default lets rows without such banks
        // leave it out.
        std::vector<std::pair<std::string, std::string>> as_saved = {};
    };
    // The two rows with left_out set differ in the keyboard: on a DUDERU the objects are said to
    // be absent, even with Drum Kits in kept, while on a NAUTILUS the flag has no effect and the
    // kept kinds are named.
    const Case cases[] = {
        {"no banks", "nautilus", {}, true, {}, false, {}, {}},
        {"only changed, with changes", "nautilus", {"INT-A"}, true, {.set_lists = 1}, false, {},
         {"   The file holds only the banks that received a new sound or one of your", "   changes:", "   INT-A.",
          "   Loading it changes only those banks; every other bank on the keyboard", "   stays as it is."}},
        {"every bank, with changes", "nautilus", {"INT-A"}, false, {.set_lists = 1}, false, {},
         {"   The file holds every bank of your set, with the new sounds added and your",
          "   changes. Loading it puts your banks back as you saved them, with those",
          "   changes, so save the set on the keyboard right before you build if you", "   changed anything since."}},
        {"left out on a DUDERU", "DUDERU2", {}, true, {}, true, {"Drum Kits"},
         {"   It holds no Drum Kits, Wave Sequences or Global settings, so loading it",
          "   leaves the keyboard's own as they are."}},
        {"left out needs a DUDERU", "nautilus", {}, true, {}, true, {"Drum Kits", "Wave Sequences"},
         {"   It also holds your Drum Kits and Wave Sequences as you saved them: loading it puts them",
          "   back as they were then."}},
        {"a bank kept as saved because a slot that differs from the set plays it", "nautilus", {"Program USER-A"}, true,
         {}, false, {},
         {"   The file holds only the banks that received a sound:", "   Program USER-A.",
          "   It also holds Program INT-A exactly as your set holds it, since a Set List",
          "   slot that differs from your set as saved plays a sound of that bank.",
          "   Loading it changes only those banks; every other bank on the keyboard", "   stays as it is."},
         {{"Program INT-A", "changed"}}},
        {"every bank as saved, for two reasons", "nautilus", {}, true, {}, false, {},
         {"   No bank of your set changed.",
          "   It holds Program INT-A and Program INT-B exactly as your set holds them,",
          "   since Set List slots of the file play sounds of those banks. It also holds",
          "   Program INT-C exactly as your set holds it, since the file must hold a", "   Program bank.",
          "   Loading it leaves every bank on the keyboard as it is."},
         {{"Program INT-A", "played"}, {"Program INT-B", "played"}, {"Program INT-C", "needed"}}},
        {"three kinds kept", "", {}, true, {}, false, {"Drum Kits", "Wave Sequences", "Global settings"},
         {"   It also holds your Drum Kits, Wave Sequences and Global settings as you saved them: loading it puts "
          "them",
          "   back as they were then."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Readme readme;
        readme.project.output.target_device = c.target;
        readme.in.banks_shipped = c.banks;
        readme.in.banks_as_saved = c.as_saved;
        readme.in.only_changed_banks = c.only_changed;
        // This sets the changes in all rows, also where they are empty. Empty changes must read
        // like none: the row with Program USER-A expects "received a sound", without "or one of
        // your changes".
        readme.in.base_changes = c.changes;
        readme.in.set_objects_left_out = c.left_out;
        readme.in.set_objects_kept = c.kept;
        const Lines body = readme.body();
        // After the paragraph on what the keyboard holds and the first one.
        auto after_paragraph = std::find(std::find(body.begin(), body.end(), "") + 1, body.end(), "") + 1;
        // The prefix goes as far as "Set Lists" because the sentence on Drum Kits also starts with
        // "It also holds your", and it belongs to the lines being compared.
        auto set_lists = std::find_if(after_paragraph, body.end(),
                                      [](const std::string& l) { return l.starts_with("   It also holds your Set Lists"); });
        // With nothing to say about banks or objects, both iterators meet and the range is empty,
        // as the first row expects. If the Set List sentence were missing, the range would run to
        // the end of the body and the row would fail.
        EXPECT_EQ(Lines(after_paragraph, set_lists), c.expected);
    }
}

// The DUDERU is recognised in either letter case and with a 2 after it; an empty target gets the
// same screen as the NAUTILUS.
TEST(SetAddingReadme, LoadScreenFollowsTheKeyboard) {
    for (const auto& [target, screen] : std::vector<std::pair<std::string, std::string>>{
             {"duderu2", "DISK > Disk-Load"}, {"DUDERU", "DISK > Disk-Load"}, {"", "MEDIA > Load"},
             {"nautilus", "MEDIA > Load"}}) {
        SCOPED_TRACE(target);
        Readme readme;
        readme.project.output.target_device = target;
        // A sound on Sampling Mode samples brings a second mention of the screen, in the middle of
        // a sentence, so both places are checked to follow the keyboard.
        readme.in.not_in_a_bank = {{"Old Set", {"A"}}};
        const Lines lines = readme.lines();
        EXPECT_TRUE(has(lines, "   1. " + screen + ": select MY_GIG.PCG and press Load."));
        EXPECT_TRUE(has(lines, "   .KSC is loaded (" + screen + "), and loading it replaces what Sampling Mode"));
    }
}

TEST(SetAddingReadme, SoundsOnSamplingModeSamples) {
    Readme readme;
    Lines twelve, thirteen;
    // The loop puts S1 to S12 in one list and S13 alone in the other; the insert below then
    // completes that one to S1 to S13. The lists sit on both sides of the limit of twelve names.
    for (int i = 1; i <= 13; ++i) (i <= 12 ? twelve : thirteen).push_back("S" + std::to_string(i));
    thirteen.insert(thirteen.begin(), twelve.begin(), twelve.end());
    // Thirteen names are cut to twelve and " ..."; exactly twelve are printed in full without it.
    // Set B is given before Set A, which shows that the sets keep the given order and are not
    // sorted.
    readme.in.not_in_a_bank = {{"Set B", thirteen}, {"Set A", twelve}};
    // One key that the guide does not use and one that it does: "mine" must survive, while the old
    // "title" must be replaced.
    Json guide = Json{{"mine", 1}, {"title", "old"}};
    const Lines lines = readme.lines(&guide);
    EXPECT_EQ(section(lines, "SOUNDS WHOSE SAMPLES ARE NOT IN A USER SAMPLE BANK", ""),
              (Lines{"SOUNDS WHOSE SAMPLES ARE NOT IN A USER SAMPLE BANK",
                     "   Set B: S1, S2, S3, S4, S5, S6, S7, S8, S9, S10, S11, S12 ...",
                     "   Set A: S1, S2, S3, S4, S5, S6, S7, S8, S9, S10, S11, S12",
                     "   These play Sampling Mode samples: they play right only after their set's",
                     "   .KSC is loaded (MEDIA > Load), and loading it replaces what Sampling Mode",
                     "   holds. Save your own Sampling Mode samples first if you have any."}));
    EXPECT_EQ(guide["mine"], 1) << "keys of the caller's own stay";
    EXPECT_EQ(guide["title"], "Important: how to load My Gig");
    EXPECT_EQ(guide["readMe"], "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_TRUE(guide.contains("steps"));
}

TEST(SetAddingReadme, TitleUnderlineCountsCharacters) {
    Readme readme;
    readme.in.package_name = "Café Ünïcode";
    const Lines lines = readme.lines();
    EXPECT_EQ(lines.at(0), "Plexa Studio: how to load Café Ünïcode (added to MYSET)");
    // The title has 55 characters but takes 58 bytes in UTF-8, since é, Ü and ï need two each. An
    // underline made from the byte count would be three signs too long.
    EXPECT_EQ(lines.at(1), std::string(55, '='));
}

TEST(SetAddingReadme, LibrariesAndWhatTheyLack) {
    TempDir temp;
    const fs::path root = temp / "LIB";
    // Gone.KMP is named in the script but never written to disk, which makes it the one missing
    // Multisample of one. The second script holds just its header line and adds nothing to the
    // count.
    testkit::write_file(root / "LIB.KSC", testkit::ksc_text({"#KORG Script Version 1.0", "Gone.KMP"}));
    testkit::write_file(root / "LIB_UserBank.KSC", testkit::ksc_text({"#KORG Script Version 1.0"}));
    DonorRecord library;
    library.id = "lib";
    library.name = "Strings Library";
    library.root_path = root.string();
    library.ksc_files = {FileRecord{.path = (root / "LIB.KSC").string()},
                         FileRecord{.path = (root / "LIB_UserBank.KSC").string()}};

    Readme readme;
    // The read-me gets a pointer to the record, so `library` has to live as long as the renderings
    // below use it.
    readme.in.libraries = {&library};
    Json guide;
    Lines lines = readme.lines(&guide);
    ASSERT_TRUE(has(lines, "SAMPLES"));
    EXPECT_TRUE(has(lines, "      This library is missing files of its own: 1 of its 1 Multisamples (Gone.KMP)."))
        << "gaps are found when none are given";
    // The whole guide is searched as text, so the check holds whichever key the missing file is
    // told under.
    EXPECT_NE(guide.dump().find("Gone.KMP"), std::string::npos);

    // The map's type is written out so that the field holds an empty map, which is not the same as
    // holding none: given gaps are taken as they are, and the files are not looked up again
    // although Gone.KMP is still absent.
    readme.in.gaps_by_library = std::map<std::string, LibraryGaps>{};
    lines = readme.lines(&guide);
    // Checked again so that the next expectation means something: the library is still described,
    // and just the line on missing files is gone.
    ASSERT_TRUE(has(lines, "SAMPLES"));
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("missing files") != std::string::npos; }))
        << "an empty mapping given means nothing is missing";
}

}  // namespace
}  // namespace quorvex
