// The Combination parts dialog's records, request builders and sentences.
#include "Views/Placing/combination_parts_words.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plexa::views {
namespace combination_parts_words_test {

using Words = CombinationPartsWords;

// Text that is not JSON throws here, so a slip in a test's literal fails that test instead of
// passing as an empty value.
engine::Json json(const char* text) {
    return engine::Json::parse(text);
}

// The requests are compared as text rather than as values, so the order of the keys is checked
// along with their contents, as in packageId, query, offset, limit.
std::string dump(const engine::Json& value) {
    return quorvex::dump_json(value);
}

TEST(CombinationPartsWords, Title) {
    struct Case {
        const char* name;
        const char* title;
    };
    // Blanks around the name are removed, tabs included. When nothing remains, the separator goes
    // as well, so the title is "PARTS" and not "PARTS · ".
    const Case cases[] = {
        {"Grand Split", "PARTS · Grand Split"}, {"  Grand Split \t", "PARTS · Grand Split"}, {"", "PARTS"}, {"   ", "PARTS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Words::title(c.name), c.title);
    }
}

TEST(CombinationPartsWords, SentencesAboutAPart) {
    CombinationParts parts;
    parts.set = "LIVE 2024";
    parts.model = "DUDERU-88";
    EXPECT_EQ(Words::subtitle(parts), "LIVE 2024 · building for a DUDERU-88");
    EXPECT_EQ(Words::pickerTitle(3, "Warm Pad"), "Timbre 3: choose the Program it plays instead of 'Warm Pad'");
    EXPECT_EQ(Words::kept(3, "Grand Split", "Air Strings"),
              "Timbre 3 of 'Grand Split' plays 'Air Strings'. The export brings it into your new set.");
    EXPECT_EQ(Words::cleared(12, "Grand Split"), "Timbre 12 of 'Grand Split' plays its own Program again.");

    struct Case {
        TimbreSwap swap;
        const char* text;
    };
    // The fields are name, set, where and three flags. An empty set drops its parentheses, and a
    // first flag of false adds the remark about the export. The place and the other two flags do
    // not show: the last case has both set and reads no differently for it.
    const Case cases[] = {
        {{"Air Strings", "Studio", "A012", true, false, false}, "→ 'Air Strings' (Studio)"},
        {{"Air Strings", "", "A012", true, false, false}, "→ 'Air Strings'"},
        {{"Air Strings", "Studio", "A012", false, false, false}, "→ 'Air Strings' (Studio) · not used at export"},
        {{"Air Strings", "", "", false, true, true}, "→ 'Air Strings' · not used at export"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Words::replaced(c.swap), c.text);
    }
}

TEST(CombinationPartsWords, TimbreTextAndSpokenName) {
    struct Case {
        int timbre;
        const char* text;
    };
    // Padded to two digits, with longer numbers left whole. -1 is what the readers give for a
    // missing number; its sign stands before the padding, giving "T-01".
    const Case cases[] = {{1, "T01"}, {7, "T07"}, {16, "T16"}, {123, "T123"}, {-1, "T-01"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timbre);
        TimbrePart part;
        part.timbre = c.timbre;
        EXPECT_EQ(Words::timbreText(part), c.text);
    }

    // The spoken name uses the number, the status and the trimmed Program. The dialog finds its
    // rows by the "Timbre 4," at the start, so that beginning and its comma are relied on
    // elsewhere.
    TimbrePart part{4, "plays", true, "  Warm Pad ", "B003", true, "", std::nullopt};
    EXPECT_EQ(Words::spokenName(part), "Timbre 4, plays, Warm Pad");
    part.replacement = TimbreSwap{"Air Strings", "Studio", "A012", true, false, false};
    EXPECT_EQ(Words::spokenName(part), "Timbre 4, plays, Warm Pad, replaced by Air Strings");
}

TEST(CombinationPartsWords, CountAndProgramsText) {
    // The singular is for exactly 1. Zero and the -1 of a missing count take the plural.
    EXPECT_EQ(Words::count(1, "sample"), "1 sample");
    EXPECT_EQ(Words::count(0, "sample"), "0 samples");
    EXPECT_EQ(Words::count(2, "multisample"), "2 multisamples");
    EXPECT_EQ(Words::count(-1, "multisample"), "-1 multisamples");

    // The first number is how many Programs are listed, the second how many there are. Fewer
    // listed than exist, 200 of 731, asks the user to narrow the search; equal numbers are given
    // as a plain count.
    EXPECT_EQ(Words::programsText(200, 731), "200 of 731: type to narrow");
    EXPECT_EQ(Words::programsText(12, 12), "12 Programs");
    EXPECT_EQ(Words::programsText(0, 0), "0 Programs");
}

TEST(CombinationPartsWords, MemorySentence) {
    struct Case {
        const char* name;
        const char* reply;
        const char* sentence;
    };
    // The part about freed memory depends on the count and not on the size: with 0 multisamples,
    // or with the count missing and read as -1, it is left out even though a size of 1.1 MB is
    // given. A reply without any memory still yields a sentence, with -1 for the counts and
    // nothing for the sizes.
    const Case cases[] = {
        {"brings and frees",
         R"({"memory":{"brings":{"multisamples":1,"samples":14,"size":"3.2 MB"},"frees":{"multisamples":2,"size":"1.1 MB"},
             "beforeSize":"120 MB","afterSize":"122 MB","limitLabel":"2 GB"}})",
         "Brings 1 multisample, 14 samples (3.2 MB) · frees 2 multisamples (1.1 MB) · sample memory 120 MB → 122 MB of 2 GB"},
        {"frees one",
         R"({"memory":{"brings":{"multisamples":0,"samples":1,"size":"1 KB"},"frees":{"multisamples":1,"size":"9 KB"},
             "beforeSize":"a","afterSize":"b","limitLabel":"c"}})",
         "Brings 0 multisamples, 1 sample (1 KB) · frees 1 multisample (9 KB) · sample memory a → b of c"},
        {"frees none",
         R"({"memory":{"brings":{"multisamples":2,"samples":2,"size":"s"},"frees":{"multisamples":0,"size":"1.1 MB"},
             "beforeSize":"a","afterSize":"b","limitLabel":"c"}})",
         "Brings 2 multisamples, 2 samples (s) · sample memory a → b of c"},
        {"frees missing count",
         R"({"memory":{"brings":{"multisamples":2,"samples":2,"size":"s"},"frees":{"size":"1.1 MB"},
             "beforeSize":"a","afterSize":"b","limitLabel":"c"}})",
         "Brings 2 multisamples, 2 samples (s) · sample memory a → b of c"},
        {"no memory", R"({"refusal":""})", "Brings -1 multisamples, -1 samples () · sample memory  →  of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Words::memory(ReplacementPreview::parse(json(c.reply))), c.sentence);
    }
}

TEST(CombinationPartsWords, MethodTakesOnlyTheFiveActions) {
    for (const char* action : {"parts", "candidates", "preview", "set", "clear"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(Words::method(action), QStringLiteral("plexa.timbre_replace.") + action);
    }
    // The names are matched exactly: a capital letter, a leading space, an unknown word and a name
    // that already has the prefix are all refused, so a mistyped action cannot become a request.
    for (const char* action : {"Set", "", " set", "remove", "plexa.timbre_replace.set"}) {
        SCOPED_TRACE(action);
        // Written out instead of using EXPECT_THROW because the message is checked too: it has to
        // quote the action as it was given, even an empty one.
        try {
            Words::method(action);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), std::string("not a replace action: ") + action);
        }
    }
}

TEST(CombinationPartsWords, RequestParams) {
    // With an empty or null patch id the address is the set list and the slot. With a patch id it
    // is that id alone, and the list and slot passed along are left out.
    const engine::Json bySlot = Words::address("", "007", 12);
    EXPECT_EQ(dump(bySlot), R"({"targetSetList": "007", "targetSlot": 12})");
    EXPECT_EQ(dump(Words::address(QString(), "000", 0)), R"({"targetSetList": "000", "targetSlot": 0})");
    const engine::Json byPatch = Words::address("p-42", "007", 12);
    EXPECT_EQ(dump(byPatch), R"({"patchId": "p-42"})");

    EXPECT_EQ(dump(Words::programsRequest("pkg-1", "pad", 200, 100)),
              R"({"packageId": "pkg-1", "query": "pad", "offset": 200, "limit": 100})");

    EXPECT_EQ(dump(Words::clearRequest(byPatch, 3)), R"({"patchId": "p-42", "timbre": 3})");
    // A Program whose packageId, the last field, is empty takes the set chosen in the picker:
    // "chosen" is sent. Once it names a set itself, as below, "own" is sent and the chosen one is
    // ignored.
    const ReplacementProgram ownsNoSet{2, 17, "Air Strings", "A018", true, "", ""};
    EXPECT_EQ(dump(Words::replaceRequest(bySlot, 5, ownsNoSet, "chosen")),
              R"({"targetSetList": "007", "targetSlot": 12, "timbre": 5, )"
              R"("replacement": {"packageId": "chosen", "deviceBankId": 2, "slot": 17}})");
    ReplacementProgram ownsASet = ownsNoSet;
    ownsASet.packageId = "own";
    EXPECT_EQ(dump(Words::replaceRequest(byPatch, 5, ownsASet, "chosen")),
              R"({"patchId": "p-42", "timbre": 5, "replacement": {"packageId": "own", "deviceBankId": 2, "slot": 17}})");
    // The request builders must add to a copy. The dialog sends the same address again and again,
    // so a timbre left behind in it would turn up in the next request.
    EXPECT_EQ(dump(bySlot), R"({"targetSetList": "007", "targetSlot": 12})");
    EXPECT_EQ(dump(byPatch), R"({"patchId": "p-42"})");
}

TEST(CombinationPartsWords, FirstOffered) {
    const ReplacementSet own{"a", "A", true, ""};
    const ReplacementSet unusable{"b", "B", false, "Nautilus sounds"};
    const ReplacementSet other{"c", "C", true, ""};
    // The first usable set with another name than the Combination's own is preferred, here C,
    // since A is the own set and B is not usable. Without C the own set is the fallback, and with
    // nothing usable there is no offer at all.
    EXPECT_EQ(Words::firstOffered({own, unusable, other}, "A"), other);
    EXPECT_EQ(Words::firstOffered({own, unusable}, "A"), own);
    EXPECT_EQ(Words::firstOffered({unusable}, "A"), std::nullopt);
    EXPECT_EQ(Words::firstOffered({}, ""), std::nullopt);
    // The comparison with the own set's name is exact.
    EXPECT_EQ(Words::firstOffered({own, other}, "a"), own);
    EXPECT_EQ(Words::firstOffered({own, other}, ""), own);
}

TEST(CombinationPartsWords, LenientReaders) {
    struct Case {
        const char* value;
        const char* text;
        int number;
        bool flag;
    };
    // Each value goes through all three readers, and one of the wrong type gives that reader's
    // default: empty text, -1 or false. Nothing is converted: the text "3" is no number, the text
    // "true" is no flag, and 3.0 is no whole number.
    const Case cases[] = {
        {R"("Pad")", "Pad", -1, false},
        {R"("3")", "3", -1, false},
        {R"("true")", "true", -1, false},
        {"true", "", -1, true},
        {"false", "", -1, false},
        {"3", "", 3, false},
        {"0", "", 0, false},
        {"-7", "", -7, false},
        {"3.5", "", -1, false},
        {"3.0", "", -1, false},
        {"2147483647", "", 2147483647, false},
        {"2147483648", "", -1, false},
        {"-2147483648", "", -2147483647 - 1, false},
        {"-2147483649", "", -1, false},
        {"18446744073709551615", "", -1, false},
        {"null", "", -1, false},
        {"[1]", "", -1, false},
        {R"({"a":1})", "", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const engine::Json node = json(c.value);
        EXPECT_EQ(Words::text(&node), c.text);
        EXPECT_EQ(Words::intValue(&node), c.number);
        EXPECT_EQ(Words::boolValue(&node), c.flag);
    }
    // A null pointer stands for a value that is not there and reads like one of the wrong type.
    EXPECT_EQ(Words::text(nullptr), "");
    EXPECT_EQ(Words::intValue(nullptr), -1);
    EXPECT_FALSE(Words::boolValue(nullptr));

    // Entries that are not text are passed over, and so are empty ones: of these six, two remain.
    // Something that is not a list gives an empty list and no error.
    const engine::Json notes = json(R"(["one", "", 2, null, "two", ["x"]])");
    EXPECT_EQ(Words::texts(&notes), QStringList({"one", "two"}));
    const engine::Json notAList = json(R"("one")");
    EXPECT_TRUE(Words::texts(&notAList).isEmpty());
    EXPECT_TRUE(Words::texts(nullptr).isEmpty());
}

TEST(CombinationPartsModel, ReadsTheParts) {
    const CombinationParts parts = CombinationParts::parse(json(R"({
        "combination": "Grand Split", "set": "LIVE", "model": "DUDERU-88", "stale": true,
        "notes": ["Timbre 9 is silent.", ""], "patchId": "p-42",
        "parts": [
          {"timbre": 1, "status": "plays", "plays": true, "program": " Warm Pad ", "where": "A001", "replaceable": true,
           "why": "", "replacement": {"name": "Air", "set": "Studio", "where": "B002", "active": true,
                                      "bringsItsOwnSet": true, "fromEdit": true}},
          7, null, "part",
          {"timbre": 3.5, "plays": "true", "replacement": "Air"},
          {"timbre": "3", "replacement": null},
          {}
        ]})"));
    EXPECT_EQ(parts.combination, "Grand Split");
    EXPECT_EQ(parts.set, "LIVE");
    EXPECT_EQ(parts.model, "DUDERU-88");
    EXPECT_TRUE(parts.stale);
    EXPECT_EQ(parts.notes, QStringList({"Timbre 9 is silent."}));
    EXPECT_EQ(parts.patchId, "p-42");
    // Seven entries are sent and four kept: 7, null and "part" are no objects and are skipped. The
    // other three survive although nothing in them can be used, each as a part with default
    // values.
    ASSERT_EQ(parts.parts.size(), 4u);
    // The name keeps its spaces when it is read; trimming is left to the sentences and labels made
    // from it.
    EXPECT_EQ(parts.parts[0], (TimbrePart{1, "plays", true, " Warm Pad ", "A001", true, "",
                                          TimbreSwap{"Air", "Studio", "B002", true, true, true}}));
    // A replacement that is text instead of an object counts as no replacement here. A preview is
    // stricter and throws for the same mistake.
    const TimbrePart missing{-1, "", false, "", "", false, "", std::nullopt};
    for (std::size_t i = 1; i < parts.parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts.parts[i], missing);
    }

    // A null reply reads like an empty one, and so does null for the list of parts. Notes of the
    // wrong type are dropped rather than refused.
    for (const char* reply : {"null", "{}", R"({"parts": null, "notes": "x"})"}) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(CombinationParts::parse(json(reply)), CombinationParts());
    }
}

TEST(CombinationPartsModel, ReadsTheCandidates) {
    const ReplacementCandidates candidates = ReplacementCandidates::parse(json(R"({
        "sets": [{"packageId": "a", "name": "A", "usable": true, "why": ""}, "B",
                 {"packageId": "b", "name": "B", "usable": false, "why": "Nautilus sounds"}],
        "packageId": "a", "total": 731,
        "programs": [{"deviceBankId": 2, "slot": 17, "name": " Air ", "where": "C018", "plays": true,
                      "why": "", "packageId": "ignored"},
                     {"deviceBankId": 3, "slot": 0, "name": "Odd", "where": "D001", "plays": false, "why": "ROM wave"},
                     4]})"));
    ASSERT_EQ(candidates.sets.size(), 2u);
    EXPECT_EQ(candidates.sets[0].toString(), "A");
    EXPECT_EQ(candidates.sets[1], (ReplacementSet{"b", "B", false, "Nautilus sounds"}));
    EXPECT_EQ(candidates.sets[1].toString(), "B (not for this keyboard)");
    ASSERT_EQ(candidates.programs.size(), 2u);
    // The set comes from the reply as a whole: the Program gets "a", and the packageId "ignored"
    // in its own entry has no effect. This is the id that a later replace request sends.
    EXPECT_EQ(candidates.programs[0], (ReplacementProgram{2, 17, " Air ", "C018", true, "", "a"}));
    EXPECT_EQ(candidates.programs[0].text(), "C018  Air");
    EXPECT_EQ(candidates.programs[0].opacity(), 1.0);
    EXPECT_EQ(candidates.programs[1].packageId, "a");
    EXPECT_EQ(candidates.programs[1].text(), "D001  Odd  · may not play");
    EXPECT_EQ(candidates.programs[1].opacity(), 0.55);
    // The total is what the engine reports and not the length of the list: 731 here with two
    // Programs read. When it is missing it is -1, which keeps it apart from a true 0.
    EXPECT_EQ(candidates.total, 731);

    const ReplacementCandidates empty = ReplacementCandidates::parse(json("{}"));
    EXPECT_TRUE(empty.sets.empty());
    EXPECT_TRUE(empty.programs.empty());
    EXPECT_EQ(empty.total, -1);
}

TEST(CombinationPartsModel, ReadsThePreview) {
    const ReplacementPreview preview = ReplacementPreview::parse(json(R"({
        "refusal": "", "notes": ["Brings its own set.", 3], "bringsItsOwnSet": true,
        "replacement": {"name": "Air", "set": "Studio", "where": "C018"},
        "memory": {"brings": {"multisamples": 1, "samples": 14, "size": "3 MB"},
                   "frees": {"multisamples": 2, "size": "1 MB"},
                   "beforeSize": "120 MB", "afterSize": "122 MB", "limitLabel": "2 GB", "overLimit": true}})"));
    ReplacementPreview expected;
    expected.notes = QStringList({"Brings its own set."});
    expected.program = "Air";
    expected.set = "Studio";
    expected.where = "C018";
    expected.bringsItsOwnSet = true;
    expected.bringsMultisamples = 1;
    expected.bringsSamples = 14;
    expected.bringsSize = "3 MB";
    expected.freesMultisamples = 2;
    expected.freesSize = "1 MB";
    expected.beforeSize = "120 MB";
    expected.afterSize = "122 MB";
    expected.limitLabel = "2 GB";
    expected.overLimit = true;
    EXPECT_EQ(preview, expected);
    // A preview can be kept when its refusal is empty. Going over the memory limit, as this one
    // does, does not stop it.
    EXPECT_TRUE(preview.canKeep());
    EXPECT_FALSE(ReplacementPreview::parse(json(R"({"refusal":"Too big."})")).canKeep());
}

TEST(CombinationPartsModel, RefusedPreview) {
    struct Case {
        QString reason;
        const char* refusal;
    };
    // A reason that is null, empty or blank gets the general sentence. Any other is taken over as
    // it is, with the spaces around it.
    const Case cases[] = {
        {QString(), "That could not be done. Try again."},
        {"", "That could not be done. Try again."},
        {" \t\n", "That could not be done. Try again."},
        {" The set is locked. ", " The set is locked. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        const ReplacementPreview preview = ReplacementPreview::refused(c.reason);
        ReplacementPreview expected;
        expected.refusal = c.refusal;
        // The counts are set to 0 by hand because a fresh preview does not start there: these are
        // numbers that refused() fills in itself.
        expected.bringsMultisamples = 0;
        expected.bringsSamples = 0;
        expected.freesMultisamples = 0;
        EXPECT_EQ(preview, expected);
        EXPECT_FALSE(preview.canKeep());
    }
}

TEST(CombinationPartsModel, MisshapenRepliesFail) {
    struct Case {
        const char* name;
        const char* reply;
        void (*parse)(const engine::Json&);
    };
    // None of these captures anything, which is what allows them to be stored as the plain
    // function pointers in Case.
    const auto parts = [](const engine::Json& r) { CombinationParts::parse(r); };
    const auto candidates = [](const engine::Json& r) { ReplacementCandidates::parse(r); };
    const auto preview = [](const engine::Json& r) { ReplacementPreview::parse(r); };
    // Tolerance ends at the containers: the reply itself, its lists, and the replacement, memory,
    // brings and frees objects must have the right shape when they are present. A bad entry inside
    // a list is skipped, but a list that is no list throws, and the dialog can then say that the
    // reply was unusable instead of showing it as empty.
    const Case cases[] = {
        {"parts result", "[]", parts},
        {"parts list", R"({"parts": {}})", parts},
        {"candidates result", R"("sets")", candidates},
        {"sets list", R"({"sets": "A"})", candidates},
        {"programs list", R"({"programs": 3})", candidates},
        {"preview result", "true", preview},
        {"replacement", R"({"replacement": "Air"})", preview},
        {"memory", R"({"memory": []})", preview},
        {"brings", R"({"memory": {"brings": 1}})", preview},
        {"frees", R"({"memory": {"frees": "1 MB"}})", preview},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.parse(json(c.reply)), engine::ReplyFormatError);
    }
}

}  // namespace combination_parts_words_test
}  // namespace plexa::views
