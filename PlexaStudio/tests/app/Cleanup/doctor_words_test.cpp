// The Set Inspector's words: request parameters, the check summary and findings, repair
// choices, previews and outcomes, duplicate groups, and the fallbacks of missing keys.
#include "Views/Cleanup/doctor_words.hpp"
#include "utils/json_value.hpp"

#include <gtest/gtest.h>

namespace plexa::views {
namespace doctor_words_test {

using Json = DoctorWords::Json;

// Pins the exact English that DoctorWords makes from JSON, and the exact JSON it builds for
// requests. Tests are mostly tables: a JSON literal goes through dw, the parsed value goes to one
// DoctorWords function, and the resulting text, list or flag is compared with the expected one.
// Wrong types, absent keys and unknown names sit beside the good input, because the wording must
// fall back instead of failing on them. No test leaves state behind for another, so they can run
// in any order. A change of wording, indentation or line order in DoctorWords has to be made here
// too.
Json dw(const char* text) { return Json::parse(text); }

// The second argument of scanArgs is a position in the severity filter: 1, 2 and 3 become
// Blocking, Warning and Info. Position 0 and the values outside that range, -1 and 4, leave the
// severity key out altogether and do not send an empty one.
TEST(DoctorWords, BuildsTheRequestParameters) {
    struct Case {
        Json built;
        const char* wire;
    };
    // repairArgs takes the token by pointer, so the test needs a named string whose address it can
    // pass. With nullptr the token key is absent from the request, which is different from sending
    // an empty token.
    const QString token = "T1";
    const Case cases[] = {
        {DoctorWords::scanArgs("P", 0), R"({"packageId":"P"})"},
        {DoctorWords::scanArgs("P", -1), R"({"packageId":"P"})"},
        {DoctorWords::scanArgs("P", 1), R"({"packageId":"P","severity":"Blocking"})"},
        {DoctorWords::scanArgs("P", 2), R"({"packageId":"P","severity":"Warning"})"},
        {DoctorWords::scanArgs("P", 3), R"({"packageId":"P","severity":"Info"})"},
        {DoctorWords::scanArgs("P", 4), R"({"packageId":"P"})"},
        {DoctorWords::duplicatesArgs("P"), R"({"packageId":"P","across":true})"},
        {DoctorWords::repairsArgs("P", "F"), R"({"packageId":"P","findingId":"F"})"},
        {DoctorWords::repairArgs("P", "F", "C", nullptr), R"({"packageId":"P","findingId":"F","choice":"C"})"},
        {DoctorWords::repairArgs("P", "F", "C", &token), R"({"packageId":"P","findingId":"F","choice":"C","token":"T1"})"},
    };
    // The expected text is parsed and dumped again, so spacing in the literal cannot matter, while
    // a number sent as a string, or an extra key, still fails the case.
    for (const Case& c : cases) EXPECT_EQ(c.built.dump(), dw(c.wire).dump());
}

// The summary joins up to three sentences in a fixed order: the counts, the filter, the failed
// checks. A count that is absent or not a number is read as 0, so "Blocking":"4" gives 0 Blocking,
// and when all counts are 0 the first sentence is "No problem found." Severity names are matched
// by case, so "warning" adds no filter sentence. The words "warning" and "check" take a plural for
// any number but 1.
TEST(DoctorWords, SummarisesTheCountsTheFilterAndTheChecksThatFailed) {
    const std::pair<const char*, const char*> cases[] = {
        {"null", "No problem found."},
        {R"({"counts":{"Blocking":0,"Warning":0,"Info":0}})", "No problem found."},
        {R"({"counts":{"Blocking":2,"Warning":1,"Info":0}})", "Found: 2 Blocking, 1 warning, 0 for information."},
        {R"({"counts":{"Warning":0,"Info":3}})", "Found: 0 Blocking, 0 warnings, 3 for information."},
        {R"({"counts":{"Warning":2,"Blocking":"4"}})", "Found: 0 Blocking, 2 warnings, 0 for information."},
        {R"({"counts":{},"severity":"Warning"})", "No problem found. Showing: Warnings only."},
        {R"({"counts":{},"severity":"Info"})", "No problem found. Showing: For information only."},
        {R"({"counts":{},"severity":"warning"})", "No problem found."},
        {R"({"failed":["a"]})", "No problem found. 1 check could not run on this set."},
        {R"({"counts":{"Blocking":1},"severity":"Blocking","failed":["a","b"]})",
         "Found: 1 Blocking, 0 warnings, 0 for information. Showing: Blocking only. 2 checks could not run on this set."},
    };
    for (const auto& [reply, words] : cases) EXPECT_EQ(DoctorWords::summary(dw(reply)), QString::fromUtf8(words)) << reply;
}

// A seam is named when its checked value is the boolean false. The string "false" and an absent
// key do not count, and empty words are skipped, so three unchecked seams with one blank give
// "drum patterns; wave steps". With nothing to name, the result is an empty string and not a bare
// "Not checked yet:".
TEST(DoctorWords, NamesTheChecksThatDidNotRun) {
    const std::pair<const char*, const char*> cases[] = {
        {"{}", ""},
        {R"({"seams":[{"checked":true,"words":"a"},{"checked":"false","words":"b"},{"words":"c"}]})", ""},
        {R"({"seams":[{"checked":false,"words":"drum patterns"},{"checked":false,"words":""},
                     {"checked":false,"words":"wave steps"}]})",
         "Not checked yet: drum patterns; wave steps."},
    };
    for (const auto& [reply, words] : cases) EXPECT_EQ(DoctorWords::notChecked(dw(reply)), QString::fromUtf8(words));
}

// List and slot numbers are padded to three digits, and an absent one reads as 000. A multisample
// shows its file first and its name in quotes when the two differ, but once when they are equal; a
// sample shows its file and uses the name when there is none. Other kinds show the trimmed place,
// then the quoted name. An unknown kind such as "program" is printed as it came and loses its
// name; with no kind at all a leading space remains.
TEST(DoctorWords, DescribesEachKindOfObject) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"kind":"SetListSlot","list":2,"slot":17})", "Set List 002 slot 017"},
        {R"({"kind":"SetListSlot"})", "Set List 000 slot 000"},
        {R"({"kind":"Multisample","name":"Piano","file":"Piano"})", "multisample Piano"},
        {R"({"kind":"Multisample","name":"Piano"})", "multisample Piano"},
        {R"({"kind":"Multisample","name":"Piano","file":"PIANO.KMP"})", "multisample PIANO.KMP 'Piano'"},
        {R"({"kind":"Sample","name":"Low","file":"LOW.KSF"})", "sample LOW.KSF"},
        {R"({"kind":"Sample","name":"Low"})", "sample Low"},
        {R"({"kind":"DrumKit","where":" U-A 003 ","name":"Kit"})", "Drum Kit U-A 003 'Kit'"},
        {R"({"kind":"WaveSequence","where":"U 001"})", "Wave Sequence U 001"},
        {R"({"kind":"Program","where":"INT-A 001","name":"Grand","reachesWhere":"INT-A 002"})",
         "Program INT-A 001 'Grand' -> INT-A 002 on the keyboard"},
        {R"({"kind":"Combination","where":"U-B 010 "})", "Combination U-B 010"},
        {R"({"kind":"program","where":"A","name":"x"})", "program A"},
        {R"({"where":"A"})", " A"},
    };
    for (const auto& [object, words] : cases) EXPECT_EQ(DoctorWords::thing(dw(object)), QString::fromUtf8(words)) << object;
    // object() builds the input that thing() reads: it sets the given kind and copies name and
    // place. A place that is not a string, here 7, becomes empty text, and other keys such as x
    // are dropped.
    EXPECT_EQ(DoctorWords::object(dw(R"({"name":"G","where":7,"x":1})"), "Program").dump(),
              dw(R"({"kind":"Program","name":"G","where":""})").dump());
}

// Each known evidence key adds its own line, in an order set by DoctorWords. Multisample number 0
// is a real number and is shown, while -1 gives no line. Blank sample names are left out of the
// joined list, and an empty candidates array gives no line even though a name is present. A part
// lists its reasons or, without them, its verdict; a part without a number reads as Part 0.
TEST(DoctorWords, WordsTheEvidenceOfAFinding) {
    const std::pair<const char*, QStringList> cases[] = {
        {"[]", {}},
        {R"({"samples":["A.KSF","","B.KSF"],"files":["X.KMP"]})", {"Missing: A.KSF, B.KSF", "Files: X.KMP"}},
        {R"({"multisample":0,"multisampleFile":"P.KMP","what":"the header","target":"U-A 001"})",
         {"Multisample number 0", "Multisample file P.KMP", "Could not read: the header", "Points at U-A 001"}},
        {R"({"multisample":-1,"setName":"A.KSF","onDisk":"a.ksf"})", {"The set names A.KSF; the folder holds a.ksf"}},
        {R"({"name":"A.KSF","candidates":["a.ksf","A.ksf"]})", {"The set names A.KSF; it could be a.ksf or A.ksf, so neither is used"}},
        {R"({"name":"A.KSF","candidates":[]})", {}},
        {R"({"keyboard":"NAUTILUS"})", {"Judged for NAUTILUS, the keyboard you build for"}},
        {R"({"parts":[{"part":3,"off":true,"reasons":["no sample","empty"]},{"verdict":"silent"}]})",
         {"Part 3 (switched off): no sample; empty", "Part 0: silent"}},
    };
    for (const auto& [evidence, lines] : cases) EXPECT_EQ(DoctorWords::evidence(dw(evidence)), lines) << evidence;
}

// Makes a finding whose id and title come from the index and whose detail comes from the class, so
// two findings of one class carry the same detail. For example dwFinding(0, "a", 1) has title T0,
// detail "D a" and one object, Set List 000 slot 000. The severity is Warning until the caller
// overwrites it.
Json dwFinding(int index, const char* findingClass, int objects, Json objectCount = nullptr) {
    Json finding = {{"id", "f" + std::to_string(index)}, {"class", findingClass}, {"severity", "Warning"},
                    {"title", "T" + std::to_string(index)}, {"detail", std::string("D ") + findingClass}};
    // Set to an array before the loop, so that a finding with zero objects still carries an empty
    // list under this key.
    finding["objects"] = Json::array();
    for (int object = 0; object < objects; ++object)
        finding["objects"].push_back(Json{{"kind", "SetListSlot"}, {"list", 0}, {"slot", object}});
    // A null count leaves the key out, which lets a test compare a finding that states its total
    // with one that does not.
    if (!objectCount.is_null()) finding["objectCount"] = objectCount;
    return finding;
}

// Covers the layout of one finding (heading, class detail, objects, evidence) and the two limits:
// six objects within a finding, sixty findings in a list.
TEST(DoctorWords, ListsFindingsWithEachClassDetailOnceAndCutsLongLists) {
    Json scan = {{"findings", Json::array({dwFinding(0, "a", 1), dwFinding(1, "a", 0)})}};
    scan["findings"][1]["severity"] = "Info";
    scan["findings"][1]["evidence"] = dw(R"({"target":"X"})");
    // T1 has the same class as T0, so "D a" is not repeated under it. It has no objects either, so
    // its evidence line follows the heading directly.
    EXPECT_EQ(DoctorWords::lines(scan), (QStringList{"Warning - T0", "    D a", "    Set List 000 slot 000",
                                                     "For information - T1", "    Points at X"}));

    // One way of stating the total: objectCount goes into the finding, more is the closing line
    // expected for it.
    struct Cut {
        Json objectCount;
        const char* more;
    };
    // Nine objects are listed and six are shown. Without objectCount the rest is 9 - 6 = 3; with
    // objectCount 20 it is 20 - 6 = 14, so a stated total wins over the length of the list.
    for (const Cut& cut : {Cut{nullptr, "    and 3 more"}, Cut{20, "    and 14 more"}}) {
        const QStringList lines = DoctorWords::lines(Json{{"findings", Json::array({dwFinding(0, "a", 9, cut.objectCount)})}});
        // Heading, detail, six objects and the closing line make 9. This is an assertion that
        // stops the test, because the checks after it index into the list.
        ASSERT_EQ(lines.size(), 9);
        EXPECT_EQ(lines[7], "    Set List 000 slot 005");
        EXPECT_EQ(lines[8], cut.more);
    }

    // Sixty findings fit exactly and end with the last object line; the sixty-first is replaced by
    // a closing line. std::pair turns both literals into const char*, which gives the two entries
    // the one type that the braced list needs.
    for (const auto& [count, last] : {std::pair{60, "    Set List 000 slot 000"}, std::pair{61, "and 1 more problems"}}) {
        Json many = {{"findings", Json::array()}};
        for (int index = 0; index < count; ++index) many["findings"].push_back(dwFinding(index, "same", 1));
        const QStringList lines = DoctorWords::lines(many);
        EXPECT_EQ(lines.back(), last);
        // One detail line for the shared class, then a heading and an object line for each of the
        // 60 findings shown: 121 lines, or 122 with the closing line.
        EXPECT_EQ(lines.size(), 1 + 60 * 2 + (count > 60 ? 1 : 0));
    }
}

TEST(DoctorWords, OffersTheFindingsThatHaveRepairsAndTheirChoices) {
    const Json scan = dw(R"({"findings":[
        {"id":"a","title":"Plays an empty slot","objects":[{"kind":"SetListSlot","list":1,"slot":2}],"repairs":["assign"]},
        {"id":"b","title":"No repair","repairs":[]},
        {"id":"c","title":"Bare","repairs":["x"]}]})");
    // Finding b has an empty repairs list and is not offered. The label joins title and object
    // with a colon, so a finding without objects keeps the colon and the space after it, as in
    // "Bare: ".
    EXPECT_EQ(DoctorWords::repairable(scan),
              (std::vector<DoctorWords::Choice>{{"a", "Plays an empty slot: Set List 001 slot 002"}, {"c", "Bare: "}}));
    // A choice with an empty or absent id is dropped, since the id is what a repair request
    // carries. An absent label is tolerated and becomes empty text.
    EXPECT_EQ(DoctorWords::repairChoices(dw(R"({"choices":[{"id":"1","label":"Assign"},{"id":"","label":"Lost"},{"label":"No id"},
        {"id":"2"}]})")),
              (std::vector<DoctorWords::Choice>{{"1", "Assign"}, {"2", ""}}));
    EXPECT_TRUE(DoctorWords::repairChoices(dw("null")).empty());
}

// canRepair wants a token, the boolean true in doesSomething and no refusals; each of the failing
// cases breaks at least one of these. The closing line agrees with that answer: "Click Repair"
// when it is true, "would change nothing" when it is false, even where the engine said the repair
// does something but refused an item.
TEST(DoctorWords, PreviewsSayWhetherTheRepairCanBeMade) {
    struct Case {
        const char* preview;
        bool can;
        QStringList lines;
    };
    // A refusal may be plain text or an object with item, reason or both, joined by a colon when
    // both are there. Anything else, such as 7, still gets its "Not possible: " line with nothing
    // after it. Blank changes are skipped.
    const Case cases[] = {
        {R"({"token":"t","doesSomething":true,"changes":["Slot 0 plays Grand",""],"warnings":["Careful"]})", true,
         {"Slot 0 plays Grand", "Note: Careful", "Click Repair to make this change."}},
        {R"({"token":"t","doesSomething":true,"refused":[{"item":"Slot 0","reason":"locked"}]})", false,
         {"Not possible: Slot 0: locked", "This repair would change nothing."}},
        {R"({"doesSomething":true})", false, {"This repair would change nothing."}},
        {R"({"token":"t","doesSomething":"true"})", false, {"This repair would change nothing."}},
        {R"({"token":"t","doesSomething":false,"refused":["plain",{"item":"Only"},{"reason":"why"},7]})", false,
         {"Not possible: plain", "Not possible: Only", "Not possible: why", "Not possible: ",
          "This repair would change nothing."}},
    };
    for (const Case& c : cases) {
        const Json preview = dw(c.preview);
        EXPECT_EQ(DoctorWords::canRepair(preview), c.can) << c.preview;
        EXPECT_EQ(DoctorWords::previewLines(preview), c.lines) << c.preview;
    }
    // A token of the wrong type reads as empty, the same as having none.
    EXPECT_EQ(DoctorWords::token(dw(R"({"token":5})")), "");
}

// An outcome that is not marked applied starts with "Nothing was changed." and then lists the
// refusals. An applied one has three answers for the second look: gone true, gone false, and could
// not be checked. The last also covers an absent check and a value that is not a boolean, such as
// "yes", so a doubtful reply never reads as a solved problem.
TEST(DoctorWords, WordsTheOutcomeOfARepair) {
    const std::pair<const char*, QStringList> cases[] = {
        {"{}", {"Nothing was changed."}},
        {R"({"applied":false,"refused":[{"item":"Slot","reason":"gone"}]})", {"Nothing was changed.", "Not possible: Slot: gone"}},
        {R"({"applied":true,"label":"Set Inspector: slot"})",
         {"Done: Set Inspector: slot.", "Checked again: this problem could not be checked now."}},
        {R"({"applied":true,"label":"L","check":{"gone":true,"new":[{"severity":"Info","title":"Spare"}]}})",
         {"Done: L.", "Checked again: the problem is gone.", "New: For information - Spare"}},
        {R"({"applied":true,"label":"L","check":{"gone":false}})", {"Done: L.", "Checked again: the problem is still found."}},
        {R"({"applied":true,"label":"L","check":{"gone":"yes"}})",
         {"Done: L.", "Checked again: this problem could not be checked now."}},
    };
    for (const auto& [reply, lines] : cases) EXPECT_EQ(DoctorWords::repairLines(dw(reply)), lines) << reply;
    EXPECT_EQ(DoctorWords::severityWord("Blocking"), "Blocking");
    // An unknown severity passes through unchanged, so a finding keeps a readable heading.
    EXPECT_EQ(DoctorWords::severityWord("Odd"), "Odd");
}

TEST(DoctorWords, ListsDuplicateGroupsInTheirOrderUpToSixty) {
    // An absent reply and counts of zero read the same. In the second call a group is present but
    // its count is 0, which shows that the counts decide whether groups are listed.
    EXPECT_EQ(DoctorWords::duplicateLines(dw("null")), QStringList{"No duplicates found."});
    EXPECT_EQ(DoctorWords::duplicateLines(dw(R"({"counts":{"identical":0},"objects":{"Program":{"identical":[[{}]]}}})")),
              QStringList{"No duplicates found."});
    // DrumKit stands before Program here on purpose: the expected lines have Program first, so the
    // order of kinds comes from DoctorWords and not from the reply. The group "odd" is no array
    // and has no members to print.
    const Json reply = dw(R"({"counts":{"identical":1,"equivalent":1,"multisamples":1,"samples":1,"acrossSets":1},
        "notCompared":["OLD",""],
        "objects":{"DrumKit":{"equivalent":[[{"name":"K","where":"U 001"}]]},
                   "Program":{"identical":[[{"name":"A","where":"I-A 000"},{"name":"B","where":"I-A 001"}]],"equivalent":["odd"]}},
        "multisamples":[[{"multisample":"Piano"}]],
        "samples":[[{"set":"ONE","sample":"LOW.KSF"}]],
        "acrossSets":{"Combination":[[{"set":"TWO","name":"Split","where":"U-A 002"}]]}})");
    const QString first = "Duplicates: 1 identical, 1 the same sound, 1 of multisamples, 1 of samples, 1 also in another set "
                          "(groups of two or more). Nothing is merged here. To merge identical sounds of this set, use Sounds "
                          "stored twice below.";
    const QString same = "The same sound: it differs only in which of two identical sounds its parts, Drum Track, Drum Kits or "
                         "Wave Sequences use:";
    // The heading for the same sound appears twice in a row because the group "odd" keeps its
    // heading but adds no lines, and the Drum Kit group follows. Members that carry a set are
    // prefixed with it, as in "ONE: sample LOW.KSF". The blank entry in notCompared is skipped.
    EXPECT_EQ(DoctorWords::duplicateLines(reply),
              (QStringList{first, "Not compared (we could not read them now): OLD",
                           "Identical: only the name or the place differs:", "    Program I-A 000 'A'", "    Program I-A 001 'B'",
                           same, same, "    Drum Kit U 001 'K'",
                           "Multisamples with the same zones and the same audio:", "    multisample Piano",
                           "Samples with the same audio:", "    ONE: sample LOW.KSF", "Also in another imported set:",
                           "    TWO: Combination U-A 002 'Split'"}));

    // The same limit of sixty as for findings, here counted in groups: M59 is the last one shown,
    // and a sixty-first group turns into the closing line.
    for (const auto& [count, last] : {std::pair{60, "    multisample M59"}, std::pair{61, "and 1 more groups"}}) {
        Json many = {{"counts", {{"multisamples", count}}}, {"multisamples", Json::array()}};
        for (int index = 0; index < count; ++index)
            many["multisamples"].push_back(Json::array({Json{{"multisample", "M" + std::to_string(index)}}}));
        const QStringList lines = DoctorWords::duplicateLines(many);
        EXPECT_EQ(lines.back(), last);
        // The opening sentence, then a heading and one member for each of the 60 groups shown: 121
        // lines, plus one when groups were cut.
        EXPECT_EQ(lines.size(), 1 + 60 * 2 + (count > 60 ? 1 : 0));
    }
}

}  // namespace doctor_words_test
}  // namespace plexa::views
