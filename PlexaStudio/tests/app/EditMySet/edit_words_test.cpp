// The Edit my set window's readers, state words, change flow sentences, changes, comparison and
// saved copy words.
#include "Views/EditMySet/edit_words.hpp"

#include <gtest/gtest.h>

namespace plexa::views {
namespace edit_words_test {

using W = EditWords;
using Json = EditWords::Json;

// The fixtures are raw string literals, so quotes stand unescaped. Parsing into EditWords::Json
// gives the readers the same type they take.
Json json(const char* text) {
    return Json::parse(text);
}

// Comparing the dumped text makes member order and number spelling part of the expectation.
std::string wire(const Json& value) {
    return value.dump();
}

// The five readers all run against all the keys, so a row also pins what the readers of the other
// types answer for that value.
TEST(EditWords, ReadersGiveDefaultsForMissingOrMistypedMembers) {
    const Json node = json(R"({"t":"x","n":5,"big":4294967296,"f":2.5,"b":true,"s":"7","nul":null})");
    // The number is optional because intOf tells "no int here" apart from a real 0, while longOf,
    // doubleOf and boolOf fall back to 0, 0.0 and false.
    struct Case {
        const char* key;
        QString text;
        std::optional<int> number;
        qint64 longNumber;
        double real;
        bool flag;
    };
    // The value 4294967296 is 2^32, one past what 32 bits hold: intOf must give nullopt, where a
    // plain cast would wrap to 0. 2.5 is readable as a double but is not cut down to 2, and the
    // string "7" is not turned into a number.
    const Case cases[] = {
        {"t", "x", std::nullopt, 0, 0.0, false},          {"n", "", 5, 5, 5.0, false},
        {"big", "", std::nullopt, 4294967296LL, 4294967296.0, false},
        {"f", "", std::nullopt, 0, 2.5, false},           {"b", "", std::nullopt, 0, 0.0, true},
        {"s", "7", std::nullopt, 0, 0.0, false},          {"nul", "", std::nullopt, 0, 0.0, false},
        {"missing", "", std::nullopt, 0, 0.0, false},
    };
    for (const Case& c : cases) {
        // Names the key in a failure message, since the rows share the same expectation lines.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(W::text(node, c.key), c.text);
        EXPECT_EQ(W::intOf(node, c.key), c.number);
        EXPECT_EQ(W::longOf(node, c.key), c.longNumber);
        EXPECT_DOUBLE_EQ(W::doubleOf(node, c.key), c.real);
        EXPECT_EQ(W::boolOf(node, c.key), c.flag);
    }
    // An array has no members to look up, so text must answer with the empty default here too.
    EXPECT_EQ(W::text(json("[1]"), "t"), "");
    // Entries that are not strings are dropped, and the rest keep their order: "a", 1, null, "b"
    // becomes "a", "b".
    EXPECT_EQ(W::strings(json(R"(["a",1,null,"b"])")), (QStringList{"a", "b"}));
    // An object is not taken for a list, even though its value is a string.
    EXPECT_TRUE(W::strings(json(R"({"a":"b"})")).isEmpty());
}

TEST(EditWords, FileNameKeepsWhatFollowsTheLastSeparator) {
    // Both slashes count as separators, and whichever comes last decides: "/a/b\c.pcg" is cut at
    // the backslash. A path ending in a separator has nothing after it, so "dir/" gives an empty
    // name.
    const std::pair<QString, QString> cases[] = {
        {"/a/b\\c.pcg", "c.pcg"}, {"C:\\x/y\\z.PCG", "z.PCG"}, {"plain", "plain"}, {"", ""}, {"dir/", ""}};
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(W::fileName(path), name);
    }
}

TEST(EditWords, ReadsTheStateAndWordsItsLine) {
    // The 4 inside "partial" is there to be dropped, which leaves "Set Lists" as the sole entry.
    const auto state = W::readState(json(R"({"packageId":"p1","setName":"Gig","open":true,"platform":"duderu",
        "changes":3,"drifted":false,"driftMessage":"","partial":["Set Lists",4],"hasCompanion":true})"));
    EXPECT_EQ(state.packageId, "p1");
    EXPECT_EQ(state.setName, "Gig");
    EXPECT_TRUE(state.open);
    EXPECT_EQ(state.partial, QStringList{"Set Lists"});
    EXPECT_TRUE(state.hasCompanion);
    EXPECT_EQ(W::stateLine(state), QStringLiteral("DUDERU set \u00B7 3 changes kept"));
    // A reply that is not an object reads as a default State, so callers get a usable value.
    EXPECT_EQ(W::readState(json("[]")), W::State{});

    struct Case {
        const char* platform;
        int changes;
        QString line;
    };
    // The count picks the words: 0 gives "no changes yet", 1 the singular, 2 the plural. The
    // platform name is shown in capitals however it was spelled.
    const Case cases[] = {{"duderu", 0, QStringLiteral("DUDERU set \u00B7 no changes yet")},
                          {"duderu", 1, QStringLiteral("DUDERU set \u00B7 1 change kept")},
                          {"duderu", 2, QStringLiteral("DUDERU set \u00B7 2 changes kept")},
                          {"nautilus", 0, QStringLiteral("NAUTILUS set \u00B7 no changes yet")},
                          {"Nautilus", 0, QStringLiteral("NAUTILUS set \u00B7 no changes yet")},
                          {"kronos", 0, QStringLiteral("KRONOS set \u00B7 no changes yet")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        // A fresh State per row keeps one row's values out of the next.
        W::State s;
        s.platform = c.platform;
        s.changes = c.changes;
        EXPECT_EQ(W::stateLine(s), c.line);
    }
    // The line above shows capitals for any spelling, but nautilus() compares the exact text, so
    // the capitalised spelling is refused. Code that branches on it depends on the lowercase id.
    W::State exact;
    exact.platform = "Nautilus";
    EXPECT_FALSE(exact.nautilus());
}

TEST(EditWords, WarningPrefersTheDriftThenWhatTheFileLacks) {
    // One State is built up step by step, so the order of these checks matters: empty first, then
    // partial, then drifted on top of partial.
    W::State s;
    EXPECT_EQ(W::warning(s), "");
    s.partial = {"Set Lists", "bank U-G"};
    EXPECT_EQ(W::warning(s), "This file does not hold everything of your keyboard (Set Lists, bank U-G). Set List "
                             "changes, renames and copies work; moving, swapping or clearing a sound needs your whole "
                             "set (Save All on the keyboard, then import that file).");
    // The partial list is still filled here, which is what proves that the drift message wins and
    // stands alone.
    s.drifted = true;
    s.driftMessage = "The set's files changed.";
    EXPECT_EQ(W::warning(s), "The set's files changed.");
}

TEST(EditWords, OpAndRequestKeepTheirMemberOrder) {
    // The result must have "type" first, then the given members in their given order, and the
    // factory banks flag last.
    const Json op = W::op("setListRename", true, {{"list", 3}, {"name", "Live"}});
    EXPECT_EQ(wire(op), R"({"type":"setListRename","list":3,"name":"Live","includeFactoryBanks":true})");
    EXPECT_EQ(wire(W::request("p9", op)),
              R"({"packageId":"p9","op":{"type":"setListRename","list":3,"name":"Live","includeFactoryBanks":true}})");
    // Without extra members the op is just its type and the flag.
    EXPECT_EQ(wire(W::op("x", false)), R"({"type":"x","includeFactoryBanks":false})");
}

TEST(EditWords, RefusalsWarningsAndPreviewLines) {
    // The three refusals cover a full one, one with an empty reason and one without an item; the 3
    // among the warnings is not text and must be dropped.
    const Json reply = json(R"({"changes":["Moved A","Moved B"],"refused":[{"item":"Program 1","reason":"in use"},
        {"item":"Slot 2","reason":""},{"reason":"x"}],"warnings":["Check it",3]})");
    // A refusal lacking a part still gets its line, so none goes uncounted: the colon stays with
    // nothing on one side of it.
    EXPECT_EQ(W::refusals(reply), (QStringList{"Program 1: in use", "Slot 2: ", ": x"}));
    // Empty reasons are left out here, so three refusals give two reasons.
    EXPECT_EQ(W::refusalReasons(reply), (QStringList{"in use", "x"}));
    EXPECT_EQ(W::warnings(reply), QStringList{"Check it"});
    // Changes come first, then refusals, both indented by two spaces under a heading; warnings
    // follow with neither.
    EXPECT_EQ(W::previewLines(reply), (QStringList{"We would change:", "  Moved A", "  Moved B", "Left as they are:",
                                                   "  Program 1: in use", "  Slot 2: ", "  : x", "Check it"}));
    EXPECT_EQ(W::previewLines(json("{}")), QStringList{"Nothing would change."});
    EXPECT_EQ(W::previewLines(json("null")), QStringList{"Nothing would change."});
    // "refused" must be an array; a lone object is not read as a single refusal.
    EXPECT_TRUE(W::refusals(json(R"({"refused":{"item":"a"}})")).isEmpty());
}

TEST(EditWords, AppliedLineAndMessagesAboutOtherSets) {
    EXPECT_EQ(W::appliedLine(json(R"({"label":"Renamed Set List 001 in 'Gig'"})")),
              "Renamed Set List 001 in 'Gig'. Undo takes it back.");
    struct Case {
        const char* message;
        const char* set;
        bool about;
    };
    // By the set the engine says the step changed, whatever its words name.
    const Case cases[] = {{"Undid: Renamed in 'Gig'", "p1", true},
                          {"Undid: Renamed in 'Gig'", "", false},
                          {"Undid: placed a sound", "p1", true},
                          {"Undid: Renamed in 'Gig'", "p2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The braces give the message first and the set id second. The last row quotes 'Gig' yet
        // belongs to p2, so matching on the words would wrongly say true.
        EXPECT_EQ(W::isAboutSet({c.message, c.set}, "p1"), c.about);
    }
    // Two empty ids are equal, but an empty id stands for no set, so the answer must still be
    // false.
    EXPECT_FALSE(W::isAboutSet({"Undid: Renamed in 'Gig'", ""}, ""));
    EXPECT_EQ(W::elsewhere("Undid: X."),
              "Undid: X.\n\nUndo and Redo take back or repeat the last change of the whole project, here or on "
              "another page. Undo or Redo again to put it back.");
    EXPECT_EQ(W::opening("Gig"), QStringLiteral("Opening 'Gig' in Edit my set\u2026"));
    EXPECT_EQ(W::opened("Gig"), "Edit my set: 'Gig'.");
}

TEST(EditWords, KindWordsAndTables) {
    EXPECT_EQ(W::kindWord("DrumKit"), "Drum Kit");
    EXPECT_EQ(W::kindWord("WaveSequence"), "Wave Sequence");
    // A kind without a spaced form comes back unchanged.
    EXPECT_EQ(W::kindWord("SetList"), "SetList");
    // ASSERT ends the test here if the size is wrong, so the index below cannot run past the end.
    ASSERT_EQ(W::kinds().size(), 4u);
    EXPECT_EQ(W::kinds()[2].title, "Drum Kits");
    EXPECT_EQ(W::eqFrequencies().size(), 9);
    EXPECT_EQ(W::fontSizes()[0].label, "XS");
    EXPECT_EQ(W::fontSizes()[0].value, 1);
}

TEST(EditChanges, ReadsChangesWithTheirIndexLabelAndLines) {
    // An op without a whole-number index takes its position in the array, so the second gets 1 and
    // the third 2. A label that is not text gives way to the type, as 7 does to "t", and with
    // neither the label is empty.
    const auto changes = W::changes(json(R"({"ops":[{"index":4,"label":"Moved","changes":["a","b"]},
        {"type":"setListSort"},{"index":"x"},{"label":7,"type":"t"}]})"));
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0], (W::Change{4, "Moved", {"a", "b"}}));
    EXPECT_EQ(changes[1], (W::Change{1, "setListSort", {}}));
    EXPECT_EQ(changes[2], (W::Change{2, "", {}}));
    EXPECT_EQ(changes[3], (W::Change{3, "t", {}}));
    EXPECT_TRUE(W::changes(json(R"({"ops":{}})")).empty());
    // The position counts from 0 and the shown number from 1.
    EXPECT_EQ(W::changeLine(0, "Moved"), "1. Moved");
    EXPECT_EQ(W::moreLines(1), QStringLiteral("   \u2026 and 1 more"));
}

TEST(EditChanges, TakeBackWords) {
    // The number is how many changes follow the one taken back; 1 needs its own singular wording.
    EXPECT_EQ(W::takeBackConfirm("Moved", 1),
              "Take back 'Moved'? The change after it is worked out again on the set without it; any that no longer "
              "applies is dropped, and we say which.");
    EXPECT_EQ(W::takeBackConfirm("Moved", 3),
              "Take back 'Moved'? The 3 changes after it are worked out again on the set without it; any that no "
              "longer applies is dropped, and we say which.");
    EXPECT_EQ(W::removed(json(R"({"removed":"Moved A"})")), "Took back: Moved A.");
    // Notes are joined on after the sentence with single spaces.
    EXPECT_EQ(W::removed(json(R"({"removed":"Moved A","notes":["Dropped X.","Dropped Y."]})")),
              "Took back: Moved A. Dropped X. Dropped Y.");
    EXPECT_EQ(W::removedNotes(json(R"({"notes":["n"]})")), QStringList{"n"});
}

TEST(EditChanges, CompareSectionsInOrderWithTheirPlaces) {
    // Just one bank has a name, so the other bank in the fixture shows what happens without one.
    W::BankNames names;
    names.set("Program", 0, "INT-A");
    // Captures names by reference, so names must outlive the compare calls below.
    const auto bankName = [&](const QString& kind, int bank) { return names.name(kind, bank); };
    // Program bank 0 slot 7 becomes "INT-A 007", and unnamed bank 3 slot 12 becomes "03 012". The
    // drum kit shows its number 130, not its position 2, and "moved" adds no words in brackets. An
    // item without bank and slot keeps its row with an empty place.
    const auto sections = W::compare(json(R"({"compared":{
        "objects":[{"item":{"kind":"Program","bank":0,"slot":7},"change":"renamed","before":"A","after":"B"},
                   {"item":{"kind":"Combination","bank":3,"slot":12},"change":"references","before":"x","after":"y"},
                   {"item":{"kind":"DrumKit","position":2,"number":130},"change":"moved","before":"k","after":"l"},
                   {"item":{"kind":"Program"},"before":"?","after":"!"}],
        "setListSlots":[{"list":1,"slot":5,"before":"a","after":"b"}],
        "setLists":[],
        "samples":[{"kind":"Multisample","number":5,"change":"deleted","before":"Piano","after":""},
                   {"kind":"Sample","file":"DIR/S1.KSF","change":"replaced","before":"1 KB","after":"2 KB"}]}})"),
                                     bankName);
    // Four arrays give three sections, because the empty "setLists" gets none.
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].title, "Sounds");
    EXPECT_EQ(sections[0].rows,
              (std::vector<W::CompareRow>{{"Program INT-A 007 (renamed)", "A", "B"},
                                          {"Combination 03 012 (plays the moved sounds)", "x", "y"},
                                          {"Drum Kit 130", "k", "l"},
                                          {"", "?", "!"}}));
    EXPECT_EQ(sections[1], (W::CompareSection{"Set List slots", {{"Set List 001 slot 005", "a", "b"}}}));
    EXPECT_EQ(sections[2].title, "Multisamples and samples");
    EXPECT_EQ(sections[2].rows[0].where, "Multisample 005 (deleted)");
    EXPECT_EQ(sections[2].rows[1].where, "Sample S1.KSF (replaced)");
    EXPECT_TRUE(W::compare(json(R"({"compared":{}})"), bankName).empty());
    EXPECT_EQ(W::sectionTitle("Sounds", 401), "Sounds (401)");
    EXPECT_EQ(W::moreCompared(1), QStringLiteral("\u2026 and 1 more (all of them are in the read-me of a saved copy)."));
}

TEST(EditChanges, SavedLinesWithAndWithoutSampleFiles) {
    // The change with an empty label must leave no line in the result, and the empty companion
    // path and sample list must add no file lines or steps.
    const Json plain = json(R"({"folder":"/s/Gig edited","pcgPath":"/s/Gig edited/GIG.PCG","companionPath":"",
        "readmePath":"/s/Gig edited/README.txt","sampleFiles":[],"onlyChangedBanks":true,"keptBanks":["INT-A","INT-C"],
        "note":"","report":{"changes":[{"label":"Moved A"},{"label":""}]}})");
    EXPECT_EQ(W::savedStatus(plain), "Saved GIG.PCG in /s/Gig edited.");
    // Shared by both load lists, whose step for the main file ends the same way.
    const QString closing = QStringLiteral(" from this folder (\"Load \u2026KSC too\" off: the samples are already loaded).");
    EXPECT_EQ(W::savedLines(plain),
              (QStringList{"Saved in /s/Gig edited:", "  GIG.PCG", "  README.txt",
                           "It holds only the banks you changed: INT-A, INT-C, with your Set Lists, Drum Kits and "
                           "Wave Sequences.",
                           "", "What you changed:", "  Moved A", "", "How to load it:",
                           "  1. On the keyboard, save what is in its memory first (Save All), so nothing is lost.",
                           "  2. Load your set's own .KSC as usual, from the set's own folder.",
                           "  3. Then load GIG.PCG" + closing}));
    // Saved onto a USB stick: the engine's word on pulling it out comes last.
    Json onStick = plain;
    onStick["driveNote"] = "You may pull it out now.";
    // Skipping as many lines as the plain copy has leaves what the drive note added: a blank line
    // and the note.
    EXPECT_EQ(W::savedLines(onStick).mid(W::savedLines(plain).size()), (QStringList{"", "You may pull it out now."}));
    // The engine names each .KSC the copy plays.
    Json named = plain;
    // The given sentence replaces the words of step 2; the indent and the number are still put in
    // front of it.
    named["ownKscStep"] = "Load your set's own GIG.KSC as usual, from the set's own folder, with GIG_UserBank.KSC "
                          "(its User Sample Bank) loaded too.";
    EXPECT_EQ(W::savedLines(named).at(10), "  2. Load your set's own GIG.KSC as usual, from the set's own folder, with "
                                           "GIG_UserBank.KSC (its User Sample Bank) loaded too.");
    // The engine's check of the copy over the set it was made from follows the files.
    named["checked"] = json(R"({"line":"Checked over your set Gig: Passed."})");
    // Indexes 0 to 3 hold the heading, two files and the banks sentence, so the check lands at 4
    // and pushes the blank line to 5.
    EXPECT_EQ(W::savedLines(named).at(4), "Checked over your set Gig: Passed.");
    EXPECT_EQ(W::savedLines(named).at(5), "");
    // With sample files the steps change: the set's folder is copied, the samples go into that
    // copy, and the .KSC is loaded from there. An empty report reads as an exact copy, and the
    // companion file adds a fifth step.
    const Json samples = json(R"({"folder":"/f","pcgPath":"/f/A.PCG","companionPath":"/f/A_SETLIST.PCG",
        "readmePath":"/f/R.txt","sampleFiles":["x"],"sampleFolder":"/f/Samples","kscName":"A.KSC","note":"Note.",
        "onlyChangedBanks":false,"report":{}})");
    EXPECT_EQ(W::savedLines(samples),
              (QStringList{"Saved in /f:", "  A.PCG", "  A_SETLIST.PCG", "  R.txt", "  Samples (1 changed sample file)",
                           "Note.", "", "What you changed:", "  nothing: this is an exact copy of your set", "",
                           "How to load it:",
                           "  1. On the keyboard, save what is in its memory first (Save All), so nothing is lost.",
                           "  2. Copy your set's own folder. Into that copy, copy everything inside the folder "
                           "\"Samples\" (1 file), keeping its folders, and let it replace the files it asks about. "
                           "Your set's own folder stays as it is.",
                           "  3. Load A.KSC from that copy.", "  4. Then load A.PCG" + closing,
                           "  5. Then load A_SETLIST.PCG (your Set Lists) from this folder."}));
    EXPECT_EQ(W::loadSteps("A.PCG", "L.PCG").size(), 4);
    EXPECT_EQ(W::sampleLoadSteps("A.PCG", "", "S", 2, "").size(), 4);
    // With no .KSC name given, step 3 falls back to general words; index 2 is the third step.
    EXPECT_EQ(W::sampleLoadSteps("A.PCG", "", "S", 2, "")[2], "  3. Load the .KSC from that copy.");
}

}  // namespace edit_words_test
}  // namespace plexa::views
