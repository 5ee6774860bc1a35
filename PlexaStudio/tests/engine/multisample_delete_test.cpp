// The readers, the offer and the sentences of a multisample's deletion, as tables.
#include "Engine/multisample_delete.hpp"

#include "utils/json_text.hpp"
#include "utils/json_value.hpp"

#include <gtest/gtest.h>

namespace plexa::engine {
namespace multisample_delete_test {

// The readers take a pointer to a node, so the tests keep each parsed value in a variable before
// passing its address.
Json parsed(const char* text) { return Json::parse(text); }

// Sets just the three fields the offer's cases vary; the rest of the detail keeps its defaults.
MultisampleDetail detailOf(std::optional<int> index, const QString& name, bool editable) {
    MultisampleDetail detail;
    detail.index = index;
    detail.name = name;
    detail.editable = editable;
    return detail;
}

TEST(MultisampleDelete, OffersDeletionOnlyForAnEditableNumberedLiveMultisample) {
    // No detail can arrive as a null pointer or as an empty optional, and neither offers deletion.
    // The cast picks the pointer form.
    EXPECT_FALSE(MultisampleDelete::canDelete(static_cast<const MultisampleDetail*>(nullptr)));
    EXPECT_FALSE(MultisampleDelete::canDelete(std::optional<MultisampleDetail>()));
    struct Case {
        std::optional<int> index;
        const char* name;
        bool editable;
        bool offered;
    };
    // A deleted multisample is known by its name starting with "(deleted)", in exactly that case:
    // the same word at the end, "(Deleted)" or the cut-off "(delete" do not count. Index 0 is a
    // real number, unlike a missing one, and an empty name does not stop the offer.
    const Case cases[] = {
        {1, "Grand Piano", true, true},
        {1, "Grand Piano", false, false},
        {std::nullopt, "Grand Piano", true, false},
        {1, "(deleted)", true, false},
        {1, "(deleted) Grand Piano", true, false},
        {1, "Piano (deleted)", true, true},
        {1, "(Deleted)", true, true},
        {1, "(delete", true, true},
        {0, "", true, true},
    };
    for (const auto& c : cases) {
        const MultisampleDetail detail = detailOf(c.index, QString::fromUtf8(c.name), c.editable);
        EXPECT_EQ(MultisampleDelete::canDelete(&detail), c.offered) << c.name;
    }
}

// Comparing the written text, not the parsed values, also pins the order of the members and that
// the number and the flag are not quoted. An index of -1 is passed on unchanged.
TEST(MultisampleDelete, ArgumentsAreTypedMembersInOrder) {
    EXPECT_EQ(quorvex::dump_json(MultisampleDelete::arguments("P1", 7, true)),
              R"({"packageId": "P1", "index": 7, "dryRun": true})");
    EXPECT_EQ(quorvex::dump_json(MultisampleDelete::arguments("P2", -1, false)),
              R"({"packageId": "P2", "index": -1, "dryRun": false})");
}

TEST(MultisampleDelete, NodeReaders) {
    struct NumberCase {
        const char* json;
        std::optional<int> value;
    };
    // Only a JSON integer that fits an int is read. 2147483647 is the largest; one more gives no
    // value instead of wrapping round to a negative number. 3.0 and 1e3 are whole in value but
    // written as floating point, so they are refused, and so is a number in quotes. The {} in a
    // row stands for no value.
    const NumberCase numbers[] = {{"7", 7},           {"-7", -7},         {"2147483647", 2147483647},
                                  {"2147483648", {}}, {"-2147483649", {}}, {"3.0", {}},
                                  {"1e3", {}},        {"\"7\"", {}},      {"null", {}},
                                  {"true", {}},       {"[1]", {}},        {"18446744073709551615", {}}};
    for (const auto& c : numbers) {
        const Json node = parsed(c.json);
        EXPECT_EQ(MultisampleDelete::number(&node), c.value) << c.json;
    }
    EXPECT_EQ(MultisampleDelete::number(nullptr), std::nullopt);

    // An element that number() would refuse is skipped without spoiling the others: of these
    // seven, 3, 5 and -2 remain, in their order.
    const Json mixed = parsed(R"([3, "4", 4.5, 5, 9999999999, null, -2])");
    EXPECT_EQ(MultisampleDelete::numbers(&mixed), (std::vector<int>{3, 5, -2}));
    // An object is not taken for an array, even with "0" as its key.
    const Json notArray = parsed(R"({"0": 1})");
    EXPECT_TRUE(MultisampleDelete::numbers(&notArray).empty());

    // Anything but a JSON string reads as empty text; the 5 is not turned into "5".
    const Json texts[] = {parsed("\"Pad\""), parsed("5"), parsed("null"), parsed("true"), parsed("{}"), parsed("[]")};
    EXPECT_EQ(MultisampleDelete::text(&texts[0]), "Pad");
    for (std::size_t i = 1; i < std::size(texts); ++i) EXPECT_EQ(MultisampleDelete::text(&texts[i]), "") << i;
    EXPECT_EQ(MultisampleDelete::text(nullptr), "");

    // Elements that are not objects are dropped, but an object without a readable name or place is
    // kept as an empty user. Of the five here, three remain.
    const Json users = parsed(R"([{"name": "Strings", "where": "USER-B 003"}, "x", null, {"name": 5}, {}])");
    const std::vector<MultisampleUser> expected{{"Strings", "USER-B 003"}, {"", ""}, {"", ""}};
    EXPECT_EQ(MultisampleDelete::users(&users), expected);
    EXPECT_TRUE(MultisampleDelete::users(nullptr).empty());

    struct WhereCase {
        const char* json;
        const char* where;
    };
    // The bank's name comes first, and its label steps in when the name is empty, missing or not
    // text. The slot is padded to three digits with any minus sign in front, so -5 gives -005, and
    // 1000 is not cut. A slot that is no number is left out, and without a bank the slot is not
    // shown either.
    const WhereCase places[] = {
        {R"({"bankName": "USER-A", "bankLabel": "U-A", "slot": 12})", "USER-A 012"},
        {R"({"bankName": "", "bankLabel": "U-A", "slot": 5})", "U-A 005"},
        {R"({"bankLabel": "U-A"})", "U-A"},
        {R"({"bankName": "USER-A", "slot": 127})", "USER-A 127"},
        {R"({"bankName": "USER-A", "slot": 1000})", "USER-A 1000"},
        {R"({"bankName": "USER-A", "slot": -5})", "USER-A -005"},
        {R"({"bankName": "USER-A", "slot": "5"})", "USER-A"},
        {R"({"slot": 5})", ""},
        {R"({"bankName": 3, "bankLabel": "U-A", "slot": 0})", "U-A 000"},
    };
    for (const auto& c : places) {
        const Json program = parsed(c.json);
        EXPECT_EQ(MultisampleDelete::where(&program), QString::fromUtf8(c.where)) << c.json;
    }
    EXPECT_EQ(MultisampleDelete::where(nullptr), "");
}

// Only a count of 1 stays singular, so 0 takes the plural, and MS numbers are not padded as slots
// are. join() puts its space in only when both parts have text, so a missing place or name leaves
// no stray space.
TEST(MultisampleDelete, WordsForNumbersCountsAndPlaces) {
    EXPECT_EQ(MultisampleDelete::ms(5), "MS 5");
    EXPECT_EQ(MultisampleDelete::ms(-3), "MS -3");
    EXPECT_EQ(MultisampleDelete::count(1, "Program"), "1 Program");
    EXPECT_EQ(MultisampleDelete::count(0, "Program"), "0 Programs");
    EXPECT_EQ(MultisampleDelete::count(2, "Combination"), "2 Combinations");
    EXPECT_EQ(MultisampleDelete::join("USER-A 001", "Pad"), "USER-A 001 Pad");
    EXPECT_EQ(MultisampleDelete::join("", "Pad"), "Pad");
    EXPECT_EQ(MultisampleDelete::join("USER-A 001", ""), "USER-A 001");
    EXPECT_EQ(MultisampleDelete::join("", ""), "");
}

TEST(MultisampleDelete, ReadsPlansAndResults) {
    // The quoted "13" is there to be skipped, which leaves 12 as the one entry in the indexes. The
    // Program's place is built from its bank and slot, while each user brings its place ready-made
    // in "where".
    const Json plan = parsed(R"({"packageId": "P9", "dryRun": true, "name": "Pad", "index": 12, "indexes": [12, "13"],
        "program": {"name": "Pad", "bankName": "USER-A", "slot": 12},
        "programs": [{"name": "Strings", "where": "USER-B 003"}], "combinations": []})");
    const MultisampleDeletePlan read = MultisampleDelete::parsePlan(&plan);
    EXPECT_EQ(read.packageId, "P9");
    EXPECT_EQ(read.name, "Pad");
    EXPECT_EQ(read.index, 12);
    EXPECT_EQ(read.indexes, std::vector<int>{12});
    EXPECT_EQ(read.programName, "Pad");
    EXPECT_EQ(read.programWhere, "USER-A 012");
    EXPECT_EQ(read.programs, (std::vector<MultisampleUser>{{"Strings", "USER-B 003"}}));
    EXPECT_TRUE(read.combinations.empty());
    EXPECT_EQ(read.toString(), "MultisampleDeletePlan { PackageId = P9, Name = Pad, Index = 12, Indexes = [12], "
                               "ProgramName = Pad, ProgramWhere = USER-A 012, Programs = [{Strings, USER-B 003}], "
                               "Combinations = [] }");

    // Missing members, a null "program" and an index of the wrong type fall back to the defaults
    // and do not fail the reading.
    const Json defaults[] = {parsed("{}"), parsed(R"({"program": null, "index": "3"})")};
    for (const auto& node : defaults) EXPECT_EQ(MultisampleDelete::parsePlan(&node), MultisampleDeletePlan{});
    EXPECT_EQ(MultisampleDelete::parsePlan(nullptr), MultisampleDeletePlan{});

    // The name and the index are read from inside "removed", but the indexes and the backup from
    // the top level of the reply.
    const Json removed = parsed(R"({"packageId": "P9", "removed": {"name": "Pad", "index": 12}, "indexes": [12],
        "backup": "/data/_deleted/x"})");
    const MultisampleDeleted gone = MultisampleDelete::parseDeleted(&removed);
    EXPECT_EQ(gone, (MultisampleDeleted{"Pad", 12, {12}, "/data/_deleted/x"}));
    EXPECT_EQ(gone.toString(), "MultisampleDeleted { Name = Pad, Index = 12, Indexes = [12], Backup = /data/_deleted/x }");
    // A null "removed" counts as missing, and text in place of the indexes gives an empty list.
    const Json bare = parsed(R"({"removed": null, "indexes": "12"})");
    EXPECT_EQ(MultisampleDelete::parseDeleted(&bare), MultisampleDeleted{});
    EXPECT_EQ(MultisampleDelete::parseDeleted(nullptr), MultisampleDeleted{});

    // Only a result of another kind, or a "program" or "removed" that is not an object, fails.
    const Json unreadablePlans[] = {parsed("[]"), parsed("3"), parsed("null"), parsed(R"({"program": "Pad"})"),
                                    parsed(R"({"program": []})")};
    // A null pointer was read as a default plan above, yet a node holding JSON null throws: no
    // node and a node of the wrong kind are different cases. The loop dumps the node so that a
    // failure shows which one was accepted.
    for (const auto& node : unreadablePlans)
        EXPECT_THROW(MultisampleDelete::parsePlan(&node), MultisampleDeleteReplyError) << node.dump();
    const Json unreadableResults[] = {parsed("\"done\""), parsed(R"({"removed": 1})")};
    for (const auto& node : unreadableResults)
        EXPECT_THROW(MultisampleDelete::parseDeleted(&node), MultisampleDeleteReplyError) << node.dump();
}

TEST(MultisampleDelete, TheQuestionAndTheOutcome) {
    const QString six = "The files are moved to a backup folder.";
    const QString kept = " stays as a silent placeholder, so every other Multisample keeps its number.";
    MultisampleDeletePlan worked;
    worked.name = "Pad";
    worked.indexes = {12};
    worked.programWhere = "USER-A 012";
    worked.programName = "Pad";
    worked.programs = {{"Strings", "USER-B 003"}};
    // Leaves the indexes empty, so the question has to fall back to the single index and say MS 7.
    MultisampleDeletePlan byIndex;
    byIndex.name = "Keys";
    byIndex.index = 7;
    MultisampleDeletePlan plural;
    plural.name = "Keys";
    plural.indexes = {3, 4};
    plural.programName = "Keys";  // without a place the Program's sentence is left out
    // Bass has no place and the Combination below has no name; each is listed by the part it has,
    // with no space left over.
    plural.programs = {{"Strings", "USER-B 003"}, {"Bass", ""}};
    plural.combinations = {{"", "USER-A 000"}};
    MultisampleDeletePlan combinations;
    combinations.name = "Keys";
    combinations.combinations = {{"Split", "INT-A 001"}, {"Layer", "INT-A 002"}};
    struct Case {
        const char* name;
        MultisampleDeletePlan plan;
        QString question;
    };
    // The verbs follow the counts: "1 Program uses it" but "2 Programs use it", "1 Combination
    // plays it" but "2 Combinations play it". Sentences about the Program, its users or the
    // Combinations drop out when there is nothing to tell, so the default plan keeps just the
    // number and the backup folder.
    const Case cases[] = {
        {"the worked example", worked,
         "Delete 'Pad'? Its number (MS 12)" + kept +
             " Its Program USER-A 012 Pad becomes an Init Program. 1 Program uses it and will be silent on that "
             "layer: USER-B 003 Strings. " + six},
        {"no numbers but the index", byIndex, "Delete 'Keys'? Its number (MS 7)" + kept + " " + six},
        {"several numbers and users", plural,
         "Delete 'Keys'? Its numbers (MS 3, MS 4) stay as silent placeholders, so every other Multisample keeps its "
         "number. 2 Programs use it and will be silent on that layer: USER-B 003 Strings, Bass. 1 Combination plays "
         "it: USER-A 000. " + six},
        {"two Combinations", combinations,
         "Delete 'Keys'? Its number (MS 0)" + kept + " 2 Combinations play it: INT-A 001 Split, INT-A 002 Layer. " + six},
        {"defaults", MultisampleDeletePlan{}, "Delete ''? Its number (MS 0)" + kept + " " + six},
    };
    for (const auto& c : cases) EXPECT_EQ(MultisampleDelete::question(c.plan), c.question) << c.name;

    // With no indexes the single index is named. Once there are some, they replace it: 3 and 4 are
    // said and 12 is not, and "is" becomes "are".
    EXPECT_EQ(MultisampleDelete::done({"Pad", 12, {}, "/b"}), "'Pad' deleted; MS 12 is now (deleted). Backup: /b.");
    EXPECT_EQ(MultisampleDelete::done({"Pad", 12, {3, 4}, "/b"}), "'Pad' deleted; MS 3, MS 4 are now (deleted). Backup: /b.");
    EXPECT_EQ(MultisampleDelete::done({}), "'' deleted; MS 0 is now (deleted). Backup: .");
}

}  // namespace multisample_delete_test
}  // namespace plexa::engine
