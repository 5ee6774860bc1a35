// The duplicate groups of the duplicates report, their lines and the merge operation; and the room
// question made of the engine's room check: when it asks, what it offers, its texts and the grant
// it sends.
#include "Views/Cleanup/merge_words.hpp"

#include <gtest/gtest.h>

namespace plexa::views {
namespace merge_words_test {

using engine::Json;

// Checks how MergeWords turns engine replies into what the merge view shows and into what is sent
// back. Two paths are covered. room() reads a room check and yields a question with names, offered
// slots, paragraphs and the arguments of the grant, or nothing. groups() reads the duplicates
// report into groups, whose members and keep index then feed nothingToMerge() and mergeOp().
// Requests are compared as dumped text, so the order of keys is part of what is checked.
Json mergeWordsReply(const char* text) { return Json::parse(text); }

// No question is made for a reply that is no object, for a noRoom that is absent, empty or of the
// wrong type, or when no entry has a needed count above 0. Names alone do not raise it: the last
// reply lists A with needed 0 and B with no count.
TEST(MergeWords, RoomAsksOnlyWhenSomeSoundDoesNotFit) {
    for (const char* reply : {R"(null)", R"([])", R"({"packageId":"P"})", R"({"noRoom":{}})", R"({"noRoom":[]})",
                              R"({"noRoom":[{"needed":0,"names":["A"]},{"names":["B"]}]})"}) {
        SCOPED_TRACE(reply);
        EXPECT_FALSE(MergeWords::room(mergeWordsReply(reply)));
    }
}

// The first entry needs 2 slots and is offered 3, so Spare is left out. The second needs 1 and
// takes Gone, so Never is not offered either. That makes 2 + 1 = 3 slots for 3 sounds. The 3 among
// the names is not a string and is skipped.
TEST(MergeWords, RoomOffersAtMostTheNeededSlotsUpToTheFirstThatIsNoObject) {
    const auto question = MergeWords::room(mergeWordsReply(R"({"packageId":"P7","noRoom":[
        {"needed":2,"names":["Grand",3,"Pad"],"offerable":[
            {"kind":"Program","bank":17,"slot":4,"where":"U-A 004","name":"Old Lead"},
            {"kind":"Program","bank":17,"slot":9,"where":"U-A 009","name":"Old Bass"},
            {"kind":"Program","bank":17,"slot":11,"where":"U-A 011","name":"Spare"}]},
        {"needed":1,"names":["Split"],"offerable":[{"kind":"Combination","where":"U-A 001","name":"Gone"},7,
            {"kind":"Combination","bank":0,"slot":2,"where":"U-A 002","name":"Never"}]}]})"));
    // Stops the test here when there is no question, since the lines below read through it.
    ASSERT_TRUE(question);
    EXPECT_EQ(question->names, (QStringList{"Grand", "Pad", "Split"}));
    EXPECT_EQ(question->offeredSlots, (QStringList{"Program U-A 004  Old Lead", "Program U-A 009  Old Bass",
                                                   "Combination U-A 001  Gone"}));
    EXPECT_EQ(question->paragraphs.size(), 3);
    EXPECT_EQ(question->paragraphs[0], "3 sounds do not fit: your set has no free slot of their kind left.");
    EXPECT_TRUE(question->paragraphs[1].startsWith("We can use 3 slots holding sounds nothing in your set plays"));
    // The grant lists the same slots as the question, in the same order. Gone came without bank
    // and slot, so both are sent as null and are not replaced by 0, which would name a real slot.
    EXPECT_EQ(question->allowArgs().dump(),
              R"({"packageId":"P7","items":[{"kind":"Program","bank":17,"slot":4},{"kind":"Program","bank":17,"slot":9},)"
              R"({"kind":"Combination","bank":null,"slot":null}]})");
}

// With nothing to offer, the second paragraph gives other ways out and the third, about replaced
// sounds, is gone. The grant keeps its shape: an absent packageId becomes empty text and items
// stays an empty array.
TEST(MergeWords, RoomWithoutAnOfferedSlotHasTwoParagraphsAndNoItems) {
    const auto question = MergeWords::room(mergeWordsReply(R"({"noRoom":[{"needed":1,"names":["Grand"]}]})"));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->paragraphs,
              (QStringList{"1 sound does not fit: your set has no free slot of its kind left.",
                           "We found no slot in your set holding a sound nothing in it plays. Export without them, or "
                           "free some slots first (Duplicates and unused sounds, Tidy this set)."}));
    EXPECT_TRUE(question->offeredSlots.isEmpty());
    EXPECT_EQ(question->allowArgs().dump(), R"({"packageId":"","items":[]})");
}

// The engine names the set it checked: every paragraph speaks of that set, as BuildingWords names it.
TEST(MergeWords, RoomNamesTheSetItIsAbout) {
    // The reply has one sound and one slot, so this also covers the singular forms "1 sound does
    // not fit" and "1 slot holding a sound". Without setName, as in the tests above, the text says
    // just "your set".
    const auto question = MergeWords::room(mergeWordsReply(R"({"packageId":"P7","setName":"LIVE_2024","noRoom":[
        {"needed":1,"names":["Grand"],"offerable":[
            {"kind":"Program","bank":17,"slot":4,"where":"U-A 004","name":"Old"}]}]})"));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->paragraphs,
              (QStringList{"1 sound does not fit: your set LIVE_2024 has no free slot of its kind left.",
                           "We can use 1 slot holding a sound nothing in your set LIVE_2024 plays (no Combination part, "
                           "Set List slot or Drum Track):",
                           "Those sounds are replaced only in what the export writes; your set LIVE_2024 keeps its own "
                           "files as they are. You can take this back with Undo."}));
}

// "Merge these" says before it is pressed when merging onto the chosen copy would change nothing:
// every other copy is left as it is, for a factory bank left out or another reason.
TEST(MergeWords, NothingToMergeWhenEveryOtherCopyIsLeftAsItIs) {
    // Member 0 is left for being in a factory bank, member 1 can be merged, and member 2 is left
    // for another reason. Choosing a different copy to keep therefore changes what remains to
    // merge.
    const std::vector<MergeWords::Group> groups = MergeWords::groups(mergeWordsReply(R"({"groups":[{"kindKey":"programs",
        "keep":["Program",1,4],"refused":"","members":[
        {"kind":"Program","bank":1,"slot":4,"where":"INT-B 004","name":"Drone","leftAsItIs":"It is in a bank KORG fills at the factory.","factoryBank":true},
        {"kind":"Program","bank":17,"slot":4,"where":"USER-A 004","name":"Drone Copy","leftAsItIs":""},
        {"kind":"Program","bank":17,"slot":9,"where":"USER-A 009","name":"Drone Again","leftAsItIs":"Something we cannot change uses it, so it stays as it is."}]}]})"));
    ASSERT_EQ(groups.size(), 1u);
    const QString factory = "Nothing to merge while KORG's factory banks are left out: tick Include KORG's factory banks "
                            "to merge these.";
    struct Case {
        int keep;
        QString said;
    };
    // Keeping 0 or 2 leaves member 1 to merge, so nothing is said. Keeping 1 leaves members 0 and
    // 2, both staying as they are; one of them being a factory copy is enough for the text about
    // the tick box. With -1 no copy is chosen and there is nothing to say.
    for (const Case& c : {Case{0, QString()}, Case{1, factory}, Case{2, QString()}, Case{-1, QString()}}) {
        SCOPED_TRACE(c.keep);
        EXPECT_EQ(MergeWords::nothingToMerge(groups[0], c.keep), c.said);
    }
    // Here no copy is marked as a factory one, so the general sentence is used and points to the
    // reason shown with the copy. Keeping member 1 instead leaves member 0, which can be merged,
    // and the text is empty again.
    const auto two = MergeWords::groups(mergeWordsReply(R"({"groups":[{"kindKey":"programs","keep":["Program",17,4],"members":[
        {"kind":"Program","bank":17,"slot":4,"leftAsItIs":""},
        {"kind":"Program","bank":17,"slot":9,"leftAsItIs":"An empty Init slot of this set names it, so it stays as it is."}]}]})"));
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(MergeWords::nothingToMerge(two[0], 0), "Nothing to merge: the other copy stays as it is (see why above).");
    EXPECT_EQ(MergeWords::nothingToMerge(two[0], 1), QString());
}

// A member needs a numeric bank and slot to be read, and a group needs two readable members to be
// kept. The keep index is -1 when the proposed copy is null, too short or not among the members.
TEST(MergeWords, GroupsKeepReadableMembersAndTheProposedCopy) {
    struct Case {
        const char* reply;
        std::vector<int> keeps;  // one per group read
    };
    // In the last reply the first member has no bank and is dropped before the proposed copy is
    // looked up. Slot 3 is therefore at index 1 of the members kept, not at 2 as in the reply. The
    // entries 7 and "members":"x" give no group.
    const std::vector<Case> cases{
        {R"(null)", {}},
        {R"({"groups":{}})", {}},
        {R"({"groups":[{"members":[{"kind":"Program","bank":1,"slot":2}]}]})", {}},
        {R"({"groups":[{"members":[{"kind":"Program","bank":"1","slot":2},{"kind":"Program","bank":1}]}]})", {}},
        {R"({"groups":[{"keep":null,"members":[{"kind":"Program","bank":1,"slot":2},{"kind":"Program","bank":1,"slot":3}]}]})", {-1}},
        {R"({"groups":[{"keep":["Program",1],"members":[{"kind":"Program","bank":1,"slot":2},{"kind":"Program","bank":1,"slot":3}]}]})", {-1}},
        {R"({"groups":[{"keep":["Program",1,9],"members":[{"kind":"Program","bank":1,"slot":2},{"kind":"Program","bank":1,"slot":3}]}]})", {-1}},
        {R"({"groups":[{"keep":["Program",1,3],"members":[{"kind":"Program","slot":1},{"kind":"Program","bank":1,"slot":2},
            {"kind":"Program","bank":1,"slot":3}]},7,{"members":"x"}]})", {1}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.reply);
        std::vector<int> keeps;
        // One entry is collected for each group read, so the comparison checks the number of
        // groups as well as their keep index.
        for (const MergeWords::Group& group : MergeWords::groups(mergeWordsReply(test.reply))) keeps.push_back(group.keep);
        EXPECT_EQ(keeps, test.keeps);
    }
}

// A line is made of place, name and use, and a member without usesText is said to be played by
// nothing. An absent place and name leave their spacing behind, hence the four spaces in the third
// line.
TEST(MergeWords, MemberLinesNotesAndWhetherACopyMayBeKept) {
    const auto groups = MergeWords::groups(mergeWordsReply(R"({"groups":[{"kindKey":"programs","refused":"Not now.",
        "keep":["Program",1,2],"members":[
        {"kind":"Program","bank":1,"slot":2,"where":"INT-B 002","name":"Pad","usesText":"1 Combination part"},
        {"kind":"Program","bank":1,"slot":3,"where":"INT-B 003","name":"Pad Copy","canKeep":false,"whyNotKeep":"Factory."},
        {"kind":"Program","bank":1,"slot":4,"canKeep":"no","whyNotKeep":"Why","leftAsItIs":"Left."}]}]})"));
    ASSERT_EQ(groups.size(), 1u);
    // A group reaches its members through a pointer, so groups stays in a local variable for as
    // long as this reference is used.
    const auto& members = *groups[0].members;
    EXPECT_EQ(groups[0].kindKey, "programs");
    EXPECT_EQ(groups[0].refused, "Not now.");
    EXPECT_EQ(groups[0].keep, 0);
    EXPECT_EQ(members[0], (MergeWords::Member{"Program", 1, 2, "INT-B 002  Pad  - 1 Combination part", true, ""}));
    EXPECT_EQ(members[1], (MergeWords::Member{"Program", 1, 3, "INT-B 003  Pad Copy  - nothing in this set plays it", false, "Factory."}));
    // canKeep forbids a copy when it is the boolean false; the text "no" does not count, so this
    // copy may be kept and its whyNotKeep is not shown. The note comes from leftAsItIs instead,
    // and the last field records that the copy is left.
    EXPECT_EQ(members[2], (MergeWords::Member{"Program", 1, 4, "    - nothing in this set plays it", true, "Left.", true}));
}

TEST(MergeWords, HeadingsNamesAndMoreGroups) {
    EXPECT_EQ(MergeWords::kindHeading("Programs", 3), "Programs (3)");
    EXPECT_EQ(MergeWords::groupName("p1", 12), "merge-p1-12");
    // One group and several differ in a single letter, so both forms are checked.
    EXPECT_EQ(MergeWords::moreGroups(1), "\u2026 and 1 more group. Merge all merges them too, keeping the sound with the most uses.");
    EXPECT_EQ(MergeWords::moreGroups(2), "\u2026 and 2 more groups. Merge all merges them too, keeping the sound with the most uses.");
    // Joining key and label into a list checks the order of the kinds as well as their words. The
    // keys are the values that groups carry in kindKey.
    QStringList keys;
    for (const auto& [key, label] : MergeWords::kinds()) keys << key + "=" + label;
    EXPECT_EQ(keys, (QStringList{"programs=Programs", "combinations=Combinations", "drumKits=Drum Kits", "waveSequences=Wave Sequences"}));
}

// Each pair holds a group and the index of the member to keep. In the operation that index becomes
// the member's kind, bank and slot.
TEST(MergeWords, MergeOperationNamesEachChosenCopyAndEachKindOnce) {
    const auto groups = MergeWords::groups(mergeWordsReply(R"({"groups":[
        {"kindKey":"programs","members":[{"kind":"Program","bank":1,"slot":2},{"kind":"Program","bank":1,"slot":3}]},
        {"kindKey":"programs","members":[{"kind":"Program","bank":2,"slot":0},{"kind":"Program","bank":2,"slot":5}]},
        {"kindKey":"drumKits","members":[{"kind":"DrumKit","bank":0,"slot":1},{"kind":"DrumKit","bank":0,"slot":9}]}]})"));
    ASSERT_EQ(groups.size(), 3u);
    // Index 1 of the first group gives ["Program",1,3]. Two groups are programs, but the kind is
    // listed once, in the order of first use. The two flags have opposite values here and are
    // reversed in the next call, so swapping them would fail.
    EXPECT_EQ(MergeWords::mergeOp({{groups[0], 1}, {groups[1], 0}, {groups[2], 1}}, true, false).dump(),
              R"({"type":"mergeDuplicates","kinds":["programs","drumKits"],"groups":[{"keep":["Program",1,3]},)"
              R"({"keep":["Program",2,0]},{"keep":["DrumKit",0,9]}],"initialiseCopies":true,"includeFactoryBanks":false})");
    // Both groups have two members, so -1 and 2 choose none of them. Such a group is left out
    // together with its kind, and both lists stay empty arrays.
    EXPECT_EQ(MergeWords::mergeOp({{groups[0], -1}, {groups[1], 2}}, false, true).dump(),
              R"({"type":"mergeDuplicates","kinds":[],"groups":[],"initialiseCopies":false,"includeFactoryBanks":true})");
}

}  // namespace merge_words_test
}  // namespace plexa::views
