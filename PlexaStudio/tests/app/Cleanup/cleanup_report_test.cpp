// The clean-up report: its summary, sections, lines and plain text, the clipboard copy that tries
// again, and the sounds placed in a bank only.
#include "Views/Cleanup/cleanup_report.hpp"

#include "Engine/bank_only_sound.hpp"
#include "support/await_task.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace plexa::views {
namespace cleanup_report_test {

using Json = CleanupReport::Json;

// Parsing throws on malformed text, so a slip in a test's literal fails that test at once and
// never reaches the report as a null reply.
Json cr(const char* text) { return Json::parse(text); }

TEST(CleanupReport, SummarisesWhatWasChecked) {
    // A count has to be a whole number: the text "3" and the fraction 2.5 both read as 0. The
    // first four kinds are worded even at 0, while multisamples and samples are left out when
    // their count is absent or null. The singular stands for exactly 1, so "0 Programs" is plural
    // and "1 Wave Sequence" is not.
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "Checked: 0 Programs, 0 Combinations, 0 Drum Kits, 0 Wave Sequences."},
        {R"({"counts":{"programs":12,"combinations":"3","drumKits":2.5,"waveSequences":1}})",
         "Checked: 12 Programs, 0 Combinations, 0 Drum Kits, 1 Wave Sequence."},
        {R"({"counts":{"programs":1,"combinations":1,"drumKits":1,"waveSequences":2,"multisamples":1,"samples":1}})",
         "Checked: 1 Program, 1 Combination, 1 Drum Kit, 2 Wave Sequences, 1 multisample, 1 sample."},
        {R"({"counts":{"multisamples":3}})",
         "Checked: 0 Programs, 0 Combinations, 0 Drum Kits, 0 Wave Sequences, 3 multisamples."},
        {R"({"counts":{"multisamples":null,"samples":4}})",
         "Checked: 0 Programs, 0 Combinations, 0 Drum Kits, 0 Wave Sequences, 4 samples."},
    };
    for (const auto& [reply, words] : cases) EXPECT_EQ(CleanupReport(cr(reply), "S").summary(), words) << reply;
    EXPECT_EQ(CleanupReport(cr("{}"), "My Set").title(), "Duplicates and unused sounds - My Set");
}

TEST(CleanupReport, MakesOneSectionPerFilledListInTableOrder) {
    // The reply names its groups in another order than the sections come out: acrossSets stands
    // first here and last in the report. The empty combinations list and the text "none" in place
    // of a list make no section, which leaves four.
    const Json reply = cr(R"({
        "acrossSets":{"programs":[[{"set":"TWO","where":"I-A 000","name":"Grand"},{"set":"","where":"I-A 001","name":"Bare"}]]},
        "notUsedBy":{"programs":[{"where":"U-A 004","name":"Lead","set":"ONE","kind":"Program","bank":17,"slot":4}],
                     "combinations":[]},
        "unused":{"samples":[{"where":"","name":"LOW.KSF"}],"drumKits":"none"},
        "duplicates":{"programs":[[{"where":"I-A 000","name":"Grand","set":"x"},{"where":"I-A 002","name":"Grand Two"}],
                                  "odd",[{"where":5,"name":"Five"}]]}})");
    const CleanupReport report(reply, "ONE");
    const auto& sections = report.sections();
    // Stops the test here, because the lines below index the sections up to 3.
    ASSERT_EQ(sections.size(), 4u);
    using Section = CleanupReport::Section;
    const QString same = "The same sound: every setting is identical, only the name or the place differs.";
    // The count is the length of the reply's list, not the number of sounds: two groups and the
    // entry "odd" make 3, although "odd" yields no lines. A place that is not text, the 5 here,
    // reads as empty, and the two spaces that follow a place stay, giving "  Five". The set name
    // "x" is not shown in this section.
    EXPECT_EQ(sections[0], (Section{"Programs stored twice", same, 3,
                                    {{"I-A 000  Grand", "I-A 002  Grand Two"}, {"  Five"}}, true}));
    EXPECT_EQ(sections[0].header(), "Programs stored twice (3)");
    EXPECT_EQ(sections[1], (Section{"Samples nothing plays", "No multisample and no Drum Kit in this set uses these samples.", 1,
                                    {{"  LOW.KSF"}}, false}));
    // A flat list becomes a single group holding its lines, and its last field is false where the
    // sections made of groups have true.
    EXPECT_EQ(sections[2], (Section{"Programs not in any Combination or Set List",
                                    "For information: they still play on their own when you choose them.", 1,
                                    {{"U-A 004  Lead"}}, false}));
    // Here a line is led by its set's name, and an empty name leaves out the colon as well. Two
    // sounds in one group count as 1, since the list has one entry.
    EXPECT_EQ(sections[3], (Section{"Programs that are also in another imported set", same, 1,
                                    {{"TWO: I-A 000  Grand", "I-A 001  Bare"}}, true}));

    // The text indents each line by two spaces and puts a blank line after each group, which also
    // parts the sections. "    Five" is that indent plus the two spaces left by its empty place.
    // The sections' explaining sentences are not part of the text.
    EXPECT_EQ(report.asText(),
              "Duplicates and unused sounds - ONE\n"
              "Checked: 0 Programs, 0 Combinations, 0 Drum Kits, 0 Wave Sequences.\n"
              "\n"
              "Programs stored twice (3)\n  I-A 000  Grand\n  I-A 002  Grand Two\n\n    Five\n\n"
              "Samples nothing plays (1)\n    LOW.KSF\n\n"
              "Programs not in any Combination or Set List (1)\n  U-A 004  Lead\n\n"
              "Programs that are also in another imported set (1)\n  TWO: I-A 000  Grand\n  I-A 001  Bare\n\n");
}

TEST(CleanupReport, AReplyThatIsNoObjectHasNoSections) {
    // The last reply is an object, but its duplicates are a list where an object of lists is
    // expected, and its samples are empty. All four replies still give the title and a summary of
    // zeros, so the copied text is never blank.
    for (const char* reply : {"null", "[1]", R"("text")", R"({"duplicates":[],"unused":{"samples":[]}})"}) {
        const CleanupReport report(cr(reply), "X");
        EXPECT_TRUE(report.sections().empty()) << reply;
        EXPECT_EQ(report.asText(), "Duplicates and unused sounds - X\n"
                                   "Checked: 0 Programs, 0 Combinations, 0 Drum Kits, 0 Wave Sequences.\n\n");
    }
}

TEST(CleanupReport, CopyTriesFiveTimesWithAPauseAfterEachFailure) {
    // No failure, some failures, and as many as there are attempts. With 2, the third attempt
    // succeeds after two pauses; with 5, no attempt is left and the result is false.
    for (int failures : {0, 2, 5}) {
        int attempts = 0;
        int reported = 0;
        std::vector<std::chrono::milliseconds> pauses;
        QString copied;
        // The copying, the reporting and the pausing are all passed in, so the test needs no
        // clipboard and spends no real time waiting. The lambdas hold references to the locals
        // above and are temporaries themselves; awaiting within the same expression keeps them
        // alive until the copy has finished.
        const bool ok = plexa::testing::await(CleanupReport::copyAsync(
            [&](QString text) -> QCoro::Task<> {
                // The attempt is counted before it may throw, and the text is stored after that
                // point, so a run of five failures leaves copied empty.
                if (++attempts <= failures) throw std::runtime_error("busy");
                copied = text;
                co_return;
            },
            "the text", [&](std::exception_ptr) { ++reported; },
            [&](std::chrono::milliseconds pause) -> QCoro::Task<> {
                pauses.push_back(pause);
                co_return;
            }));
        EXPECT_EQ(ok, failures < 5);
        EXPECT_EQ(reported, failures);
        EXPECT_EQ(attempts, std::min(failures + 1, 5));
        // There is one pause for each failure, the fifth included, though no attempt follows it.
        EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(std::size_t(failures), std::chrono::milliseconds(150)));
        EXPECT_EQ(copied, failures < 5 ? "the text" : "");
    }
}

TEST(BankOnlySound, ReadsEachPlacementAndWordsWhereItGoes) {
    struct Case {
        const char* entry;
        const char* where;
        int targetSlot;
        const char* targetSetList;
    };
    // An empty bankName falls back to bank. The slot may be a number or text with spaces and a
    // sign: " +12 " becomes 012, while 1234 is longer than three digits and stays whole. Without a
    // slot, or without a bank, the words say that a free slot is chosen. A targetSlot that is
    // absent or null reads as -1, and a missing targetSetList as "000".
    const Case cases[] = {
        {R"({"bankName":"I-A","slot":7})", "I-A 007", -1, "000"},
        {R"({"bankName":"","bank":"U-B","slot":" +12 ","targetSlot":3,"targetSetList":"004"})", "U-B 012", 3, "004"},
        {R"({"bankName":"I-A","slot":"","targetSlot":null,"targetSetList":null})", "a free slot of its bank (of another when it is full), chosen at export", -1,
         "000"},
        {R"({"slot":"7"})", "a free slot of its bank (of another when it is full), chosen at export", -1, "000"},
        {R"({"bank":"U-A","slot":1234})", "U-A 1234", -1, "000"},
    };
    for (const Case& c : cases) {
        // The null placed ahead of the entry must be skipped, so a size of 1 shows that an odd
        // element neither stops the reading nor becomes a sound.
        const auto sounds = engine::BankOnlySound::allIn(Json{{"bankPlacements", Json::array({nullptr, cr(c.entry)})}});
        ASSERT_EQ(sounds.size(), 1u) << c.entry;
        EXPECT_EQ(sounds[0].where(), c.where) << c.entry;
        EXPECT_EQ(sounds[0].targetSlot, c.targetSlot) << c.entry;
        EXPECT_EQ(sounds[0].targetSetList, c.targetSetList) << c.entry;
    }
    const auto sounds = engine::BankOnlySound::allIn(cr(R"({"bankPlacements":[{"name":"Pad","type":"Program","sourceBank":"I-B",
        "sourceSlot":5,"donorName":"LIVE","bankName":"U-A","slot":"9"}]})"));
    ASSERT_EQ(sounds.size(), 1u);
    // The source slot was sent as the number 5 and is kept as the text "5". It is worded as it
    // came, while the target slot "9" is padded to 009 in the line below.
    EXPECT_EQ(sounds[0], (engine::BankOnlySound{"Pad", "Program", "I-B", "5", "LIVE", "U-A", "9", -1, "000"}));
    EXPECT_EQ(sounds[0].line(), QString::fromUtf8("Pad  ·  Program from LIVE I-B 5  →  U-A 009"));
    // Added to the user's own set that holds it already: where it is, not where it would go.
    const auto held = engine::BankOnlySound::allIn(cr(R"({"bankPlacements":[{"name":"Grand","type":"Program",
        "sourceBank":"A","sourceSlot":"001","donorName":"MINE","placedAt":"A 001","alreadyInYourSet":true}]})"));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].line(), QString::fromUtf8("Grand  ·  Program from MINE A 001  ·  already in your set at A 001"));
    // Refused by the export: no slot, not even the one chosen.
    const auto refused = engine::BankOnlySound::allIn(cr(R"({"bankPlacements":[{"name":"Vox","type":"Program",
        "sourceBank":"INT-A","sourceSlot":"001","donorName":"ROM","bankName":"G","slot":"1","placedAt":"","refused":true}]})"));
    ASSERT_EQ(refused.size(), 1u);
    // The refusal outweighs the bank G and slot 1 that the entry still carries.
    EXPECT_EQ(refused[0].line(), QString::fromUtf8("Vox  ·  Program from ROM INT-A 001  ·  refused: no slot, as the Checks page says"));
    // An object where the list should be gives no sounds and no exception.
    EXPECT_TRUE(engine::BankOnlySound::allIn(cr(R"({"bankPlacements":{"a":1}})")).empty());
}

}  // namespace cleanup_report_test
}  // namespace plexa::views
