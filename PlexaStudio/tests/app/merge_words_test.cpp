// The room question made of the engine's room check: when it asks, what it offers, its texts and
// the grant it sends.
#include "Views/merge_words.hpp"

#include <gtest/gtest.h>

namespace plexa::views {
namespace merge_words_test {

using engine::Json;

// Hand-written JSON replies go into MergeWords::room, which gives back nothing or a question.
// Where a question comes back, its names, offered slots and paragraphs are compared, and then the
// text that allowArgs would send to the engine.
Json mergeWordsReply(const char* text) { return Json::parse(text); }

TEST(MergeWords, RoomAsksOnlyWhenSomeSoundDoesNotFit) {
    // No case here may raise a question: noRoom is absent, empty or no array, or its entries need
    // 0 or give no needed at all, even though those entries name sounds.
    for (const char* reply : {R"(null)", R"([])", R"({"packageId":"P"})", R"({"noRoom":{}})", R"({"noRoom":[]})",
                              R"({"noRoom":[{"needed":0,"names":["A"]},{"names":["B"]}]})"}) {
        SCOPED_TRACE(reply);
        EXPECT_FALSE(MergeWords::room(mergeWordsReply(reply)));
    }
}

TEST(MergeWords, RoomOffersAtMostTheNeededSlotsUpToTheFirstThatIsNoObject) {
    // The need limits each entry by itself: the first needs 2, so Spare is dropped although three
    // slots are offered; the second needs 1 and takes Gone. The 3 among the names is no string and
    // is skipped.
    const auto question = MergeWords::room(mergeWordsReply(R"({"packageId":"P7","noRoom":[
        {"needed":2,"names":["Grand",3,"Pad"],"offerable":[
            {"kind":"Program","bank":17,"slot":4,"where":"U-A 004","name":"Old Lead"},
            {"kind":"Program","bank":17,"slot":9,"where":"U-A 009","name":"Old Bass"},
            {"kind":"Program","bank":17,"slot":11,"where":"U-A 011","name":"Spare"}]},
        {"needed":1,"names":["Split"],"offerable":[{"kind":"Combination","where":"U-A 001","name":"Gone"},7,
            {"kind":"Combination","bank":0,"slot":2,"where":"U-A 002","name":"Never"}]}]})"));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->names, (QStringList{"Grand", "Pad", "Split"}));
    EXPECT_EQ(question->offeredSlots, (QStringList{"Program U-A 004  Old Lead", "Program U-A 009  Old Bass",
                                                   "Combination U-A 001  Gone"}));
    EXPECT_EQ(question->paragraphs.size(), 3);
    EXPECT_EQ(question->paragraphs[0], "3 sounds do not fit: your set has no free slot of their kind left.");
    EXPECT_TRUE(question->paragraphs[1].startsWith("We can use 3 slots holding sounds nothing in your set plays"));
    // Gone came without bank and slot, and both are sent as null, not left out or made 0.
    EXPECT_EQ(question->allowArgs().dump(),
              R"({"packageId":"P7","items":[{"kind":"Program","bank":17,"slot":4},{"kind":"Program","bank":17,"slot":9},)"
              R"({"kind":"Combination","bank":null,"slot":null}]})");
}

TEST(MergeWords, RoomWithoutAnOfferedSlotHasTwoParagraphsAndNoItems) {
    // With packageId and offerable both absent, the arguments still carry both keys, as an empty
    // string and an empty array.
    const auto question = MergeWords::room(mergeWordsReply(R"({"noRoom":[{"needed":1,"names":["Grand"]}]})"));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->paragraphs,
              (QStringList{"1 sound does not fit: your set has no free slot of its kind left.",
                           "We found no slot in your set holding a sound nothing in it plays. Export without them, or "
                           "free some slots first (Duplicates and unused sounds, Tidy this set)."}));
    EXPECT_TRUE(question->offeredSlots.isEmpty());
    EXPECT_EQ(question->allowArgs().dump(), R"({"packageId":"","items":[]})");
}

}  // namespace merge_words_test
}  // namespace plexa::views
