// The park words: the park operation, the preview's summary and lines, the result, and the offer
// of the Programs a park frees.
#include "Views/Cleanup/park_words.hpp"

#include <gtest/gtest.h>

namespace plexa::views {
namespace park_words_test {

using Json = ParkWords::Json;

// Json::parse throws on malformed text, so a typo in a reply literal fails its test instead of
// passing as an empty reply.
Json parkWordsJson(const std::string& text) { return Json::parse(text); }

// The operations are compared as dumped text, so the order of the keys counts as well as their
// values: a Json type that sorted its keys would fail here.
TEST(ParkWords, OperationTarget) {
    // With the first argument true the target is "default" and the typed "A 000" is ignored.
    EXPECT_EQ(ParkWords::parkOp(true, QString("A 000"), false).dump(), R"({"type":"parkTimbres","target":"default","includeFactoryBanks":false})");
    // Spaces around the typed place are trimmed, while the one inside "A 000" stays.
    EXPECT_EQ(ParkWords::parkOp(false, QString("  A 000 "), true).dump(),
              R"({"type":"parkTimbres","target":{"program":"A 000"},"includeFactoryBanks":true})");
    // No text at all still sends a program key, with an empty string, and does not fall back to
    // "default".
    EXPECT_EQ(ParkWords::parkOp(false, std::nullopt, false).dump(),
              R"({"type":"parkTimbres","target":{"program":""},"includeFactoryBanks":false})");
}

TEST(ParkWords, SummaryAndTarget) {
    // Each count picks its own wording: offParts 1 gives "part is" and "names", offPrograms 1
    // gives "Program", and 0 takes the plural. An empty name drops the quotes, and a missing
    // target reads "one Program".
    const std::vector<std::pair<std::string, QString>> cases{
        {R"({})", "No part of this set's Combinations is switched off."},
        {R"({"counts":{"offParts":1,"offPrograms":1},"info":{"target":{"where":"INT-B 000","name":"B Zero"}}})",
         "1 part is switched off and still names 1 different Program besides INT-B 000 'B Zero'."},
        {R"({"counts":{"offParts":2,"offPrograms":3},"info":{"target":{"where":"A 000","name":""}}})",
         "2 parts are switched off and still name 3 different Programs besides A 000."},
        {R"({"counts":{"offParts":2,"offPrograms":0},"info":{}})",
         "2 parts are switched off and still name 0 different Programs besides one Program."},
    };
    for (const auto& [reply, summary] : cases) EXPECT_EQ(ParkWords::summary(parkWordsJson(reply)), summary) << reply;
}

TEST(ParkWords, PreviewLines) {
    const QString nothing = "No switched-off part names another Program: nothing would change.";
    EXPECT_EQ(ParkWords::previewLines(parkWordsJson("{}")),
              (QStringList{"No part of this set's Combinations is switched off.", nothing}));
    // Freed Programs are named only when a part would be pointed.
    EXPECT_EQ(ParkWords::previewLines(parkWordsJson(R"({"counts":{"offParts":1,"offPrograms":0,"parts":0,"freedPrograms":2},
        "refused":[{"item":"Bank","reason":"Factory."}],"warnings":["Note."]})")),
              (QStringList{"1 part is switched off and still names 0 different Programs besides one Program.", nothing, "Left as they are:",
                           "  Bank: Factory.", "Note."}));
    // 32 changes are two more than the 30 the preview lists, so the closing "more" line has to
    // appear.
    Json changes = Json::array();
    for (int n = 0; n < 32; ++n) changes.push_back("change " + std::to_string(n));
    Json reply = parkWordsJson(R"({"counts":{"offParts":40,"offPrograms":2,"parts":33,"combinations":1,"freedPrograms":1},
        "info":{"target":{"where":"A 000"}}})");
    reply["changes"] = changes;
    const QStringList lines = ParkWords::previewLines(reply);
    // Summary and heading make 2, then 30 changes, the "more" line and the freed Program: 34. This
    // is an ASSERT because the checks below index up to 33.
    ASSERT_EQ(lines.size(), 2 + 30 + 1 + 1);
    EXPECT_EQ(lines[1], "We would point 33 of them, in 1 Combination, at A 000:");
    EXPECT_EQ(lines[2], "  change 0");
    EXPECT_EQ(lines[31], "  change 29");
    // The rest is counted from the changes array, 32 - 30 = 2; counts.parts, which is 33, would
    // give 3.
    EXPECT_EQ(lines[32], "  \u2026 and 2 more.");
    EXPECT_EQ(lines[33], "1 Program would then be used by nothing in this set.");
}

TEST(ParkWords, AppliedText) {
    // A freedPrograms of 0 leaves its sentence out. Refusals replace the general reason after
    // "Nothing was changed.", and each ends in exactly one full stop: "file.." loses one, "x"
    // gains one.
    const std::vector<std::pair<std::string, QString>> cases{
        {R"({"applied":true,"counts":{"parts":1,"freedPrograms":0},"info":{"target":{"where":"A 000","name":"Init"}}})",
         "We pointed 1 switched-off part at A 000 'Init'. Parts that play were not changed. If you switch one of these parts back on, "
         "choose its Program again. Undo takes it back."},
        {R"({"applied":true,"counts":{"parts":29,"freedPrograms":2}})",
         "We pointed 29 switched-off parts at one Program. Parts that play were not changed. If you switch one of these parts back on, "
         "choose its Program again. 2 Programs are now used by nothing. Undo takes it back."},
        {R"({"applied":true,"counts":{"parts":2,"freedPrograms":1}})",
         "We pointed 2 switched-off parts at one Program. Parts that play were not changed. If you switch one of these parts back on, "
         "choose its Program again. 1 Program is now used by nothing. Undo takes it back."},
        {R"({"applied":false})", "Nothing was changed. No switched-off part names another Program: nothing would change."},
        {R"({"applied":false,"refused":[{"item":"Program Z 999","reason":"It is not in this set's file.."},{"item":"B","reason":"x"}]})",
         "Nothing was changed. Program Z 999: It is not in this set's file. B: x."},
    };
    for (const auto& [reply, text] : cases) EXPECT_EQ(ParkWords::applied(parkWordsJson(reply)), text) << reply;
}

TEST(ParkWords, FreedProgramsAndTheirOffer) {
    Json freed = Json::array();
    // Slots 0 to 8 keep the number after "INT-B 00" at three digits.
    for (int n = 0; n < 9; ++n) freed.push_back(Json{{"bank", 1}, {"slot", n}, {"where", "INT-B 00" + std::to_string(n)}, {"name", "P" + std::to_string(n)}});
    // This entry has no slot, so it must be skipped: ten go in, nine come out.
    freed.push_back(Json{{"bank", 1}, {"where", "no slot"}});
    Json reply = parkWordsJson(R"({"applied":true,"info":{}})");
    reply["info"]["freed"] = freed;
    const auto programs = ParkWords::freed(reply);
    ASSERT_EQ(programs.size(), 9u);
    EXPECT_EQ(programs[0], (TidyWords::Candidate{"Program", 1, 0, "Program  INT-B 000  P0"}));
    // The count covers all nine, but only the first eight are named before the ellipsis. The names
    // drop the leading "Program" that each candidate's line carries.
    EXPECT_EQ(ParkWords::freedOffer(programs),
              "Nothing in this set uses these 9 Programs any more: INT-B 000  P0, INT-B 001  P1, INT-B 002  P2, INT-B 003  P3, "
              "INT-B 004  P4, INT-B 005  P5, INT-B 006  P6, INT-B 007  P7, \u2026.");
    EXPECT_EQ(ParkWords::freedOffer({programs[3]}), "Nothing in this set uses this Program any more: INT-B 003  P3.");
    EXPECT_EQ(ParkWords::freedOffer({}), "");
    // The freed list is still in the reply, so applied being false is alone enough to empty the
    // result.
    reply["applied"] = false;
    EXPECT_TRUE(ParkWords::freed(reply).empty());
}

}  // namespace park_words_test
}  // namespace plexa::views
