// The bank-space words: bank lines of the overview, the note on what the file lacks, the
// operations sent and the Move anyway sentence.
#include "Views/Cleanup/tidy_space_words.hpp"

#include <gtest/gtest.h>

namespace plexa::views {
namespace tidy_space_words_test {

using Json = TidySpaceWords::Json;

// Feeds small JSON replies to TidySpaceWords and compares the bank entries, note, operations and
// sentences it builds with exact expected text. Replies are parsed from literals here and handed
// straight to the readers, and no test passes a value on to another. Wrongly typed or missing
// fields are mixed in with good ones, because the readers must leave them out rather than fail.
Json spaceWordsJson(const char* text) { return Json::parse(text); }

// An entry without a kind, or with its bank number as text, gives no Bank at all (std::nullopt
// here). Other gaps are filled: a nameless Program bank shows its number, so bank 3 reads "Program
// 3  2 sounds · 0 free", and missing counts read as 0. The edited Init part appears only when
// there are some, with its own singular. An empty "stays" counts as not staying, and an empty
// engine leaves no gap.
TEST(TidySpaceWords, BankLines) {
    struct Case {
        const char* bank;
        std::optional<TidySpaceWords::Bank> expected;
    };
    const std::vector<Case> cases{
        {R"({"kind":"Program","bank":17,"name":"USER-A","engine":"HD-1","sounds":6,"free":122})",
         TidySpaceWords::Bank{"Program", 17, "Program  USER-A  HD-1  6 sounds · 122 free", false}},
        {R"({"kind":"Program","bank":3,"sounds":2})", TidySpaceWords::Bank{"Program", 3, "Program  3  2 sounds · 0 free", false}},
        {R"({"kind":"DrumKit","bank":0,"name":"Kits","free":1,"editedInits":1})",
         TidySpaceWords::Bank{"DrumKit", 0, "Kits  0 sounds · 1 free · 1 edited Init", false}},
        {R"({"kind":"WaveSequence","bank":1,"name":"W","editedInits":2,"protected":true,"stays":"why"})",
         TidySpaceWords::Bank{"WaveSequence", 1, "W  0 sounds · 0 free · 2 edited Inits  (KORG factory)  (stays)", true}},
        {R"({"kind":"Combination","bank":0,"name":"INT-A","engine":"","duderuSize":true,"stays":""})",
         TidySpaceWords::Bank{"Combination", 0, "Combination  INT-A  DUDERU  0 sounds · 0 free", false}},
        {R"({"bank":1,"name":"no kind"})", std::nullopt},
        {R"({"kind":"Program","bank":"1"})", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bank);
        Json reply = Json::object();
        reply["banks"] = Json::array({spaceWordsJson(test.bank)});
        const auto banks = TidySpaceWords::banks(reply);
        if (!test.expected) {
            EXPECT_TRUE(banks.empty());
            continue;
        }
        // ASSERT rather than EXPECT, since the next line reads banks[0], which must not be touched
        // when the list is empty.
        ASSERT_EQ(banks.size(), 1u);
        EXPECT_EQ(banks[0], *test.expected) << banks[0].line.toStdString();
    }
    // An object in place of the list reads as no banks.
    EXPECT_TRUE(TidySpaceWords::banks(spaceWordsJson(R"({"banks":{}})")).empty());
}

TEST(TidySpaceWords, MissingNote) {
    // Only a non-empty "Program" list produces the note; a "Combination" list alone does not. A
    // null entry keeps its place as empty text, hence the "; ;". The last literal needs the j
    // delimiter because its text contains a closing bracket followed by a quote, which would end a
    // plain raw string early.
    const std::vector<std::pair<const char*, QString>> cases{
        {R"({})", ""},
        {R"({"missing":[]})", ""},
        {R"({"missing":{"Program":[]}})", ""},
        {R"({"missing":{"Combination":["x"]}})", ""},
        {R"j({"missing":{"Program":["Program banks INT-C (1 bank)",null,"Set Lists"]}})j",
         "This file does not hold Program banks INT-C (1 bank); ; Set Lists. Moving Programs here can change what those play on your "
         "keyboard."},
    };
    for (const auto& [reply, note] : cases) EXPECT_EQ(TidySpaceWords::missing(spaceWordsJson(reply)), note) << reply;
}

// The mode picks the type: two modes share "sortBank" and differ in "mode", while FreeWholeBanks
// sends "optimiseSpace" without a mode. Comparing the dumped text also pins the key order, which
// is not alphabetical. A bank travels as a kind and number pair; its line and its flag stay
// behind, so the bank marked true is sent like the other.
TEST(TidySpaceWords, OperationsPerMode) {
    const std::vector<TidySpaceWords::Bank> banks{{"Program", 1, "a", false}, {"Combination", 0, "b", true}};
    const std::vector<std::pair<int, std::string>> cases{
        {TidySpaceWords::SortAz, R"({"type":"sortBank","mode":"az","banks":[["Program",1],["Combination",0]],"includeFactoryBanks":true,"moveAnyway":false})"},
        {TidySpaceWords::CloseGaps, R"({"type":"sortBank","mode":"compact","banks":[["Program",1],["Combination",0]],"includeFactoryBanks":true,"moveAnyway":false})"},
        {TidySpaceWords::FreeWholeBanks, R"({"type":"optimiseSpace","banks":[["Program",1],["Combination",0]],"includeFactoryBanks":true,"moveAnyway":false})"},
    };
    for (const auto& [mode, expected] : cases) EXPECT_EQ(TidySpaceWords::op(mode, banks, true, false).dump(), expected);
    // Swapped flags show which argument fills which key, and no banks must give an empty list, not
    // null.
    EXPECT_EQ(TidySpaceWords::op(0, {}, false, true).dump(),
              R"({"type":"sortBank","mode":"az","banks":[],"includeFactoryBanks":false,"moveAnyway":true})");
}

TEST(TidySpaceWords, MoveAnywayTakesThePlaceOfTheResult) {
    const QString ask = "Read the note above, then tick Move anyway if you still want to move these sounds.";
    // "applied" is true here on purpose: the request to tick Move anyway must win over "Sorted.
    // Undo takes it back."
    const Json refused = spaceWordsJson(R"({"applied":true,"label":"Sorted","counts":{"needsMoveAnyway":1},
        "refused":[{"item":"This set's file","reason":"Short."}]})");
    EXPECT_TRUE(TidySpaceWords::asksMoveAnyway(refused));
    EXPECT_EQ(TidySpaceWords::applied(refused), ask);
    EXPECT_EQ(TidySpaceWords::previewLines(refused),
              (QStringList{"Nothing would change.", "Left as they are:", "  This set's file: Short.", ask}));
    // The count must be a number above zero: 0, a text "1" and a "counts" that is a list do not
    // ask.
    for (const char* reply : {R"({"counts":{"needsMoveAnyway":0}})", R"({"counts":[]})", R"({"counts":{"needsMoveAnyway":"1"}})"})
        EXPECT_FALSE(TidySpaceWords::asksMoveAnyway(spaceWordsJson(reply))) << reply;
    EXPECT_EQ(TidySpaceWords::applied(spaceWordsJson(R"({"applied":true,"label":"Sorted"})")), "Sorted. Undo takes it back.");
}

}  // namespace tidy_space_words_test
}  // namespace plexa::views
