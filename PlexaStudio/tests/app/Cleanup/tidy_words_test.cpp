// The tidy words: candidates of a clean-up reply, the operations sent, and the sentences of
// previews, changes, take-backs, saves and the kept changes, read leniently.
#include "Views/Cleanup/tidy_words.hpp"

#include <gtest/gtest.h>

namespace plexa::views {
namespace tidy_words_test {

using Json = TidyWords::Json;

// Parses literal replies, passes them to the TidyWords readers and compares the results with exact
// lists and sentences. The tests follow a clean-up through its stages: unused sounds become
// candidates, candidates become operations, and the replies to those operations become preview
// lines, result sentences and the list of kept changes. The small typed readers tested last show
// the rule seen throughout: a field of the wrong type counts as absent and does not raise an
// error.
Json tidyWordsJson(const char* text) { return Json::parse(text); }

// Programs lead even when the reply lists Combinations first. An entry needs a whole-number bank
// and slot, because those two and the kind are what an operation sends back; so a missing slot, a
// slot of 1.5 and a bank of "17" are dropped. An entry with only bank and slot stays, and its line
// is "Program" followed by two empty parts, which leaves four trailing spaces.
TEST(TidyWords, CandidatesPutProgramsFirstAndSkipWhatCannotBeSentBack) {
    struct Case {
        const char* reply;
        std::vector<TidyWords::Candidate> expected;
    };
    // "factoryBank":true both adds the suffix to the line and sets the last field. False gives the
    // same candidate as leaving the key out, so the expected values can omit that field.
    const std::vector<Case> cases{
        {R"({})", {}},
        {R"({"notUsedBy":[]})", {}},
        {R"({"notUsedBy":{"programs":{}}})", {}},
        {R"({"notUsedBy":{"combinations":[{"bank":0,"slot":2,"where":"A 002","name":"Split"}],
                          "programs":[{"bank":17,"slot":1,"where":"USER-A 001","name":"Lonely"},
                                      {"bank":17,"where":"USER-A 002","name":"No slot"},
                                      {"bank":17,"slot":1.5},{"bank":"17","slot":3},
                                      {"bank":17,"slot":4}]}})",
         {{"Program", 17, 1, "Program  USER-A 001  Lonely"},
          {"Program", 17, 4, "Program    "},
          {"Combination", 0, 2, "Combination  A 002  Split"}}},
        // The engine marks the sounds in the banks KORG fills at the factory.
        {R"({"notUsedBy":{"programs":[{"bank":0,"slot":5,"where":"INT-A 005","name":"Piano","factoryBank":true},
                                      {"bank":17,"slot":1,"where":"USER-A 001","name":"Mine","factoryBank":false}]}})",
         {{"Program", 0, 5, "Program  INT-A 005  Piano  (in a factory bank)", true},
          {"Program", 17, 1, "Program  USER-A 001  Mine"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.reply);
        EXPECT_EQ(TidyWords::candidates(tidyWordsJson(test.reply)), test.expected);
    }
}

// The two operations have the same shape and differ in type. An item carries kind, bank and slot
// but not the line shown to the user. The comparison is on dumped text, so a change in key order
// fails here too.
TEST(TidyWords, OperationsKeepTheirKeysInOrder) {
    const std::vector<TidyWords::Candidate> two{{"Program", 17, 1, "x"}, {"Combination", 0, 2, "y"}};
    EXPECT_EQ(TidyWords::markOp(two, false).dump(),
              R"({"type":"markUnused","items":[{"kind":"Program","bank":17,"slot":1},{"kind":"Combination","bank":0,"slot":2}],)"
              R"("includeFactoryBanks":false})");
    EXPECT_EQ(TidyWords::initialiseOp({two[1]}, true).dump(),
              R"({"type":"initialiseUnused","items":[{"kind":"Combination","bank":0,"slot":2}],"includeFactoryBanks":true})");
}

// The preview goes changes, refusals, warnings, and a heading appears only when its list has
// something in it. Without changes the first line says so, even when refusals follow. Entries that
// are not text, such as the 3 and the null, are skipped, and a null reply reads like an empty one.
TEST(TidyWords, PreviewLinesAndRefusals) {
    struct Case {
        const char* reply;
        QStringList preview;
        QStringList refused;
    };
    // The two outputs treat the end of a reason differently: the preview keeps "Gone..." as it
    // came, while refused() strips the trailing full stops to "Gone". A refusal without an item or
    // a reason is still listed, with that part empty.
    const std::vector<Case> cases{
        {R"({})", {"Nothing would change."}, {}},
        {R"(null)", {"Nothing would change."}, {}},
        {R"({"changes":["A becomes Init.",3],"refused":[{"item":"B","reason":"It is used."}],"warnings":["Careful.",null]})",
         {"We would change:", "  A becomes Init.", "Left as they are:", "  B: It is used.", "Careful."},
         {"B: It is used"}},
        {R"({"refused":[{"reason":"Gone..."},{"item":"C"}]})",
         {"Nothing would change.", "Left as they are:", "  : Gone...", "  C: "},
         {": Gone", "C: "}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.reply);
        EXPECT_EQ(TidyWords::previewLines(tidyWordsJson(test.reply)), test.preview);
        EXPECT_EQ(TidyWords::refused(tidyWordsJson(test.reply)), test.refused);
    }
}

// applied() needs a true boolean, so the text "true" reads as nothing changed, and with no
// refusals the sentence ends in a space. Refusals are joined with one full stop after each:
// reasons "x" and "y.." give "A: x. B: y."
TEST(TidyWords, OneSentenceReplies) {
    const std::vector<std::pair<QString, QString>> cases{
        {TidyWords::applied(tidyWordsJson(R"({"applied":true,"label":"Set 2 unused sounds to Init in 'X'"})")),
         "Set 2 unused sounds to Init in 'X'. Undo takes it back."},
        {TidyWords::applied(tidyWordsJson(R"({"applied":false,"refused":[{"item":"Program A 001","reason":"It is already empty."}]})")),
         "Nothing was changed. Program A 001: It is already empty."},
        {TidyWords::applied(tidyWordsJson(R"({"applied":"true"})")), "Nothing was changed. "},
        {TidyWords::applied(tidyWordsJson(R"({"refused":[{"item":"A","reason":"x"},{"item":"B","reason":"y.."}]})")),
         "Nothing was changed. A: x. B: y."},
        {TidyWords::removed(tidyWordsJson(R"({"removed":"Sorted"})")), "Took back: Sorted."},
        {TidyWords::removed(tidyWordsJson(R"({"removed":"Sorted","notes":["One.","Two."]})")), "Took back: Sorted. One. Two."},
        {TidyWords::saved(tidyWordsJson(R"({"pcgPath":"/a/b\\c/SET.PCG","folder":"/a/b"})")),
         "Saved SET.PCG in /a/b. To load it: load the set's own .KSC as usual, then the tidied .PCG."},
        {TidyWords::saved(tidyWordsJson(R"({"pcgPath":"/a/SET.PCG","folder":"/a","ownKscStep":"Load your set's own A.KSC as usual."})")),
         "Saved SET.PCG in /a. To load it: Load your set's own A.KSC as usual. Then load the tidied .PCG."},
        {TidyWords::saved(tidyWordsJson(R"({"pcgPath":"/s/SET.PCG","folder":"/s","driveNote":"You may pull it out now."})")),
         "Saved SET.PCG in /s. To load it: load the set's own .KSC as usual, then the tidied .PCG. You may pull it out now."},
    };
    // For saved(), the file name comes from pcgPath and the place from folder. An ownKscStep
    // replaces the general loading advice and turns the second step into a sentence of its own; a
    // driveNote goes at the very end.
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

// Either kind of slash separates, and whichever comes last in the path decides, so mixed paths
// work in both orders. A path that ends in a separator has an empty name, not the folder's name.
TEST(TidyWords, FileNameTakesThePartAfterTheLastSeparator) {
    const std::vector<std::pair<QString, QString>> cases{
        {"", ""}, {"SET.PCG", "SET.PCG"}, {"/a/b/SET.PCG", "SET.PCG"}, {"a/b\\SET.PCG", "SET.PCG"}, {"a\\b/SET.PCG", "SET.PCG"}, {"dir/", ""}};
    for (const auto& [path, name] : cases) EXPECT_EQ(TidyWords::fileName(path), name) << path.toStdString();
}

// The kept operations fall into two groups. Those flagged editMySet are only counted and summed up
// in one sentence; the others are listed by label and are the ones lastTidyIndex looks at.
TEST(TidyWords, KeptChanges) {
    struct Case {
        const char* reply;
        QStringList pending;
        int editMySet;
        QString editLine;
        // Optional, because index 0 is a real change and must differ from having none.
        std::optional<int> last;
        bool moves;
        QString drift;
    };
    const QString three = "Edit my set keeps 3 more changes for this set (see and take them back there). Save tidied copy carries them too.";
    const QString one = "Edit my set keeps 1 more change for this set (see and take it back there). Save tidied copy carries it too.";
    // In the third reply, indexes 1, 3 and 4 are flagged, so the count is 3, the pending labels
    // are A and B, and the last index is 2, not 4. In the fourth, the only whole-number index
    // belongs to a flagged change, so there is no last index, yet the optimiseSpace entry still
    // counts as moving sounds. The drift message needs "drifted" to be a true boolean; "yes" shows
    // nothing.
    const std::vector<Case> cases{
        {R"({})", {}, 0, "", std::nullopt, false, ""},
        {R"({"ops":{},"driftMessage":"Changed.","drifted":"yes"})", {}, 0, "", std::nullopt, false, ""},
        {R"({"ops":[{"index":0,"label":"A","type":"initialiseUnused"},{"index":1,"editMySet":true,"type":"sortBank"},
                   {"index":2,"label":"B"},{"index":3,"editMySet":true},{"index":4,"editMySet":true}],
             "drifted":true,"driftMessage":"Changed."})",
         {"A", "B"}, 3, three, 2, true, "Changed."},
        {R"({"ops":[{"label":"no index"},{"index":"1","type":"optimiseSpace"},{"index":5,"editMySet":true}]})",
         {"no index", ""}, 1, one, std::nullopt, true, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.reply);
        const Json reply = tidyWordsJson(test.reply);
        EXPECT_EQ(TidyWords::pendingLines(reply), test.pending);
        EXPECT_EQ(TidyWords::editMySetCount(reply), test.editMySet);
        EXPECT_EQ(TidyWords::editMySetLine(reply), test.editLine);
        EXPECT_EQ(TidyWords::lastTidyIndex(reply), test.last);
        EXPECT_EQ(TidyWords::movesSounds(reply), test.moves);
        EXPECT_EQ(TidyWords::drift(reply), test.drift);
    }
}

// An empty label and no label mean different things: index 2 is a tidy change that lacks a label,
// index 1 is hidden because it is flagged editMySet, and index 3 does not exist. A caller must
// test the optional, not whether the text is empty.
TEST(TidyWords, TheLabelOfATidyChangeAtAnIndex) {
    const Json reply = tidyWordsJson(R"({"ops":[{"index":0,"label":"A"},{"index":1,"label":"B","editMySet":true},{"index":2}]})");
    const std::vector<std::pair<int, std::optional<QString>>> cases{{0, QString("A")}, {1, std::nullopt}, {2, QString("")}, {3, std::nullopt}};
    for (const auto& [index, label] : cases) EXPECT_EQ(TidyWords::tidyLabelAt(reply, index), label) << index;
}

TEST(TidyWords, ReadersTakeOnlyTheirOwnType) {
    // "big" is 4294967296, two to the power 32, one more than 32 bits can hold. Cut down to a
    // 32-bit int it would become 0 and pass for a valid bank or slot, so integer() must return
    // nothing for it.
    const Json node = tidyWordsJson(R"({"s":"x","n":3,"big":4294967296,"f":1.5,"t":true,"o":{}})");
    EXPECT_EQ(TidyWords::text(node, "s"), QString("x"));
    EXPECT_EQ(TidyWords::text(node, "n"), std::nullopt);
    EXPECT_EQ(TidyWords::integer(node, "n"), 3);
    EXPECT_EQ(TidyWords::integer(node, "big"), std::nullopt);
    EXPECT_EQ(TidyWords::integer(node, "f"), std::nullopt);
    EXPECT_TRUE(TidyWords::flag(node, "t"));
    EXPECT_FALSE(TidyWords::flag(node, "s"));
    // The list keeps its text entries in order and drops the rest; a value that is not a list
    // gives an empty one.
    EXPECT_EQ(TidyWords::strings(tidyWordsJson(R"(["a",1,null,"b"])")), (QStringList{"a", "b"}));
    EXPECT_EQ(TidyWords::strings(node), QStringList{});
}

}  // namespace tidy_words_test
}  // namespace plexa::views
