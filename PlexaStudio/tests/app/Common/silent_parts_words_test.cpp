// The silent parts dialog's reading of the engine's judgement, its words, rules and chooser.
#include "Views/Common/silent_parts_words.hpp"

#include <gtest/gtest.h>

namespace plexa::views {
namespace silent_parts_words_test {

using Words = SilentPartsWords;

engine::Json json(const char* text) {
    return engine::Json::parse(text);
}

// Sets the three members that the asking, ticking and repointing rules depend on. The others keep
// their defaults, so a case differs from its neighbours just in what it is about.
SilentPart partWith(const char* verdict, const char* repointName = "", bool off = false) {
    SilentPart part;
    part.verdict = verdict;
    part.repointName = repointName;
    part.off = off;
    return part;
}

// The patch id comes last because most cases do not need it; it matters where sounds have to be
// told apart or grouped.
SilentSound soundOf(std::vector<SilentPart> parts, const char* patchId = "p1") {
    return {patchId, "Stage Split", "Set List 001, slot 004", std::move(parts)};
}

TEST(SilentPartsWords, ReadsSoundsAndPartsInOrderSkippingNullItems) {
    // Null items are skipped in both lists, but an item with few members stays: "c-8" becomes a
    // sound with empty names and no parts. Among the reasons the empty text, the number and the
    // null are dropped, and the two real ones keep their order.
    const auto sounds = Words::read(json(R"({"model":"Nautilus 88","sounds":[null,
        {"patchId":"c-7","combination":"Stage Split","where":"Set List 001, slot 004","timbres":[
            {"timbre":3,"off":true,"program":"Grand","programWhere":"I-A 005","verdict":"silent",
             "reasons":["needs OLD_GIG.KSC","",7,null,"no bank"],"ticked":true,"repoint":{"name":"Pad"}},
            null,
            {"timbre":9,"program":"Strings","verdict":"partial","repoint":null}]},
        {"patchId":"c-8"}]})"));
    ASSERT_EQ(sounds.size(), 2u);
    SilentPart first;
    first.timbre = 3;
    first.off = true;
    first.program = "Grand";
    first.programWhere = "I-A 005";
    first.verdict = "silent";
    first.reasons = {"needs OLD_GIG.KSC", "no bank"};
    first.ticked = true;
    first.repointName = "Pad";
    // Its repoint is null, which leaves repointName empty, the sign that the part still plays its
    // own Program.
    SilentPart second;
    second.timbre = 9;
    second.program = "Strings";
    second.verdict = "partial";
    EXPECT_EQ(sounds[0], (SilentSound{"c-7", "Stage Split", "Set List 001, slot 004", {first, second}}));
    EXPECT_EQ(sounds[1], (SilentSound{"c-8", "", "", {}}));
}

TEST(SilentPartsWords, ReadsMissingOrMistypedMembersAsDefaults) {
    // An engine without an answer, a list of the wrong shape and a list without its surrounding
    // object all read as no sounds, so callers need no check of their own.
    const char* empties[] = {"null",
                             "{}",
                             R"({"sounds":null})",
                             R"({"sounds":{"patchId":"x"}})",
                             R"({"sounds":[]})",
                             R"([{"patchId":"x"}])"};
    for (const char* reply : empties) {
        SCOPED_TRACE(reply);
        EXPECT_TRUE(Words::read(json(reply)).empty());
    }
    // Every member of the wrong type reads as if it were missing; the part stays.
    const auto sounds = Words::read(json(R"({"sounds":[{"patchId":5,"timbres":[{},
        {"timbre":"3","off":"true","program":1,"verdict":null,"reasons":"one","ticked":1,"repoint":"Pad"},
        {"timbre":3.0,"verdict":2},{"timbre":4294967296}]}]})"));
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].patchId, "");
    ASSERT_EQ(sounds[0].parts.size(), 4u);
    for (const SilentPart& part : sounds[0].parts) EXPECT_EQ(part, SilentPart{});
    // An unreadable or missing verdict therefore counts as "ok", and the part gets no check box. A
    // verdict that is there but empty is different: the table below has it as repointable.
    EXPECT_EQ(SilentPart{}.verdict, "ok");
}

TEST(SilentPartsWords, VerdictLabelsAndRepointable) {
    struct Case {
        const char* verdict;
        const char* label;
        bool repointable;
    };
    // Everything except exactly "ok" can be repointed, so a verdict this dialog has no words for
    // still gets a check box, under the label "plays". Case counts: "Silent" and "OK" are unknown
    // verdicts, not other spellings of the known ones.
    const Case cases[] = {
        {"silent", "plays nothing", true},
        {"partial", "plays only partly", true},
        {"conditional", "plays only where its set's sample bank is installed", true},
        {"unknown", "not tested on this keyboard", true},
        {"notInSet", "its Program is not in the set", true},
        {"ok", "plays", false},
        {"OK", "plays", true},
        {"Silent", "plays", true},
        {"notinset", "plays", true},
        {"", "plays", true},
        {"broken", "plays", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        EXPECT_EQ(Words::verdictLabel(c.verdict), c.label);
        EXPECT_EQ(Words::repointable(partWith(c.verdict)), c.repointable);
    }
}

TEST(SilentPartsWords, ShouldAskBeforeExportOnlyForSilentOrPartialPartsWithoutRepoint) {
    struct Case {
        const char* name;
        std::vector<SilentSound> sounds;
        bool asks;
    };
    // One silent or partial part without a repoint is enough to ask, in whichever sound it is, and
    // a switched-off part counts too. The rule is narrower than being repointable: "conditional",
    // "unknown" and the misspelt "Silent" get a check box but do not hold up the export.
    const Case cases[] = {
        {"nothing placed", {}, false},
        {"all play", {soundOf({partWith("ok"), partWith("ok")})}, false},
        {"silent", {soundOf({partWith("ok")}), soundOf({partWith("ok"), partWith("silent")})}, true},
        {"partial", {soundOf({partWith("partial")})}, true},
        {"every silent part repointed", {soundOf({partWith("silent", "Pad"), partWith("partial", "Pad")})}, false},
        {"one of two repointed", {soundOf({partWith("silent", "Pad"), partWith("silent")})}, true},
        {"switched off still counts", {soundOf({partWith("silent", "", true)})}, true},
        {"other verdicts do not ask",
         {soundOf({partWith("conditional"), partWith("unknown"), partWith("Silent")})},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Words::shouldAskBeforeExport(c.sounds), c.asks);
    }
}

TEST(SilentPartsWords, DialogPredicatesCountOnlyRepointableParts) {
    // The first sound has an off part and a repoint but nothing that can be repointed. The second
    // has two parts to repoint, while its off part plays. The third has a single part that is both
    // off and repointable. Each rule below is decided by a different one of these.
    const SilentSound plays = soundOf({partWith("ok"), partWith("ok", "Pad", true)}, "a");
    const SilentSound mixed = soundOf({partWith("silent"), partWith(""), partWith("ok", "", true)}, "b");
    const SilentSound offSilent = soundOf({partWith("unknown", "", true)}, "c");

    EXPECT_FALSE(Words::isWorthShowing(plays));
    EXPECT_TRUE(Words::isWorthShowing(mixed));
    // Sounds that play are left out, however often they occur, and the rest keep their order.
    EXPECT_EQ(Words::soundsWorthShowing({plays, mixed, plays, offSilent}),
              (std::vector<SilentSound>{mixed, offSilent}));
    EXPECT_EQ(Words::repointableCount({plays}), 0);
    // Two from the mixed sound, "silent" and the empty verdict, and one from the last; the "ok"
    // parts add nothing.
    EXPECT_EQ(Words::repointableCount({plays, mixed, offSilent}), 3);

    // The note on switched-off parts needs an off part that also has a check box.
    EXPECT_FALSE(Words::showsOffNote({plays, mixed}));
    EXPECT_TRUE(Words::showsOffNote({plays, offSilent}));

    // A repoint on a part that plays now still offers going back.
    EXPECT_TRUE(Words::anyRepointed({mixed, plays}));
    EXPECT_FALSE(Words::anyRepointed({mixed, offSilent}));
    // With the flag set the button lets the export go on, whether or not something was repointed.
    // Without it the button undoes repoints, so with none to undo there is no second button.
    EXPECT_EQ(Words::secondButton({mixed}, true), "Export unchanged");
    EXPECT_EQ(Words::secondButton({plays}, true), "Export unchanged");
    EXPECT_EQ(Words::secondButton({plays}, false), "Use their own Programs");
    EXPECT_EQ(Words::secondButton({mixed}, false), std::nullopt);
}

TEST(SilentPartsWords, IntroSpeaksOfOneOrManyParts) {
    // One part is written as a word and speaks of "a Combination"; more parts are written as a
    // number with "Combinations". The model goes into the sentence as the engine gave it.
    EXPECT_EQ(Words::intro("Nautilus 88", 1),
              "One part of a Combination you placed may play nothing on a Nautilus 88: its Program needs samples the "
              "keyboard does not have. The keyboard then shows \u201CSamples Not Loaded\u201D.");
    EXPECT_EQ(Words::intro("Duderu", 3),
              "3 parts of Combinations you placed may play nothing on a Duderu: its Program needs samples the keyboard "
              "does not have. The keyboard then shows \u201CSamples Not Loaded\u201D.");
}

TEST(SilentPartsWords, PartLinesAndHeading) {
    struct Case {
        const char* name;
        SilentPart part;
        const char* line;
    };
    SilentPart plain;
    plain.timbre = 2;
    plain.program = "Grand";
    plain.programWhere = "I-A 005";
    plain.verdict = "silent";
    // Starts as a copy of the plain part and then adds each optional piece, so the difference
    // between the two lines is exactly those pieces.
    SilentPart full = plain;
    full.timbre = 16;
    full.off = true;
    full.verdict = "partial";
    full.reasons = {"needs OLD_GIG.KSC", "no bank"};
    full.repointName = "Warm Pad";
    // Nearly everything is at its default. Quotes and brackets stay even around empty text, so a
    // line keeps its shape when the engine leaves out a name.
    SilentPart bare;
    bare.verdict = "x";
    // Reasons follow the verdict after a colon and are joined with semicolons; without reasons the
    // colon goes too. The arrow with the new name shows up just for a repointed part.
    const Case cases[] = {
        {"plain", plain, "Timbre 2  'Grand'  [I-A 005]  plays nothing"},
        {"full", full,
         "Timbre 16 (off)  'Grand'  [I-A 005]  plays only partly: needs OLD_GIG.KSC; no bank  \u2192 now 'Warm Pad'"},
        {"bare", bare, "Timbre 0  ''  []  plays"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Words::partLine(c.part), c.line);
    }
    EXPECT_EQ(Words::soundHeading(soundOf({})), "'Stage Split' (Set List 001, slot 004)");
}

TEST(SilentPartsWords, StatusTextsAgreeWithTheNumber) {
    struct Case {
        int parts;
        const char* repointed;
        const char* cleared;
    };
    // Zero takes the plural like 2; the singular is for exactly 1, in the noun, the verb and the
    // pronoun.
    const Case cases[] = {
        {0, "0 parts will play 'GM 000' in your new set. Undo takes it back.", "0 parts play their own Program again."},
        {1, "1 part will play 'GM 000' in your new set. Undo takes it back.", "1 part plays its own Program again."},
        {2, "2 parts will play 'GM 000' in your new set. Undo takes it back.", "2 parts play their own Program again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts);
        EXPECT_EQ(Words::repointed(c.parts, "GM 000"), c.repointed);
        EXPECT_EQ(Words::cleared(c.parts), c.cleared);
    }
    // The engine's warning is added after a blank, and an empty one adds nothing, not even the
    // blank.
    EXPECT_EQ(Words::repointedStatus(json(R"({"repointed":2,"warning":"The set grows by 3 MB."})"), "Pad"),
              "2 parts will play 'Pad' in your new set. Undo takes it back. The set grows by 3 MB.");
    EXPECT_EQ(Words::repointedStatus(json(R"({"repointed":1,"warning":""})"), "Pad"),
              "1 part will play 'Pad' in your new set. Undo takes it back.");
    // A missing reply or a null count reads as 0 parts, so the status text still makes sense when
    // the engine gives no number.
    EXPECT_EQ(Words::repointedStatus(engine::Json(), "Pad"),
              "0 parts will play 'Pad' in your new set. Undo takes it back.");
    EXPECT_EQ(Words::clearedStatus(json(R"({"cleared":1})")), "1 part plays its own Program again.");
    EXPECT_EQ(Words::clearedStatus(json(R"({"cleared":null})")), "0 parts play their own Program again.");
}

TEST(SilentPartsWords, GmBanksAndGmChoices) {
    // Bank numbers start at 6 for "GM" and go up by one for each entry: g(1) to g(9) are 7 to 15,
    // and g(d) is 16. A position in the box therefore gives the bank number by adding 6.
    std::vector<Words::GmBank> expected{{"GM", 6}};
    for (int i = 1; i <= 9; ++i) expected.push_back({QStringLiteral("g(%1)").arg(i), 6 + i});
    expected.push_back({"g(d)", 16});
    EXPECT_EQ(Words::gmBanks(), expected);
    // Eleven labels make positions 0 to 10 valid, which is why 11 counts as out of range below.
    EXPECT_EQ(Words::gmBankLabels().size(), 11);

    struct Case {
        int bankPosition;
        std::optional<int> number;
        const char* replacement;
        const char* name;
    };
    // Bank and number are put right separately. A position outside the list falls back to the
    // first bank, so 11 gives 6. A number is held to 0 to 127, so 200 gives 127 and -4 gives 0,
    // and no number means 0. Position 9 gives bank 15, that is 6 + 9.
    const Case cases[] = {
        {0, 0, R"({"gm":6,"slot":0})", "GM 000"},  // what choosing "A GM Program" takes at once
        {-1, std::nullopt, R"({"gm":6,"slot":0})", "GM 000"},
        {1, 5, R"({"gm":7,"slot":5})", "g(1) 005"},
        {10, 127, R"({"gm":16,"slot":127})", "g(d) 127"},
        {11, 200, R"({"gm":6,"slot":127})", "GM 127"},
        {9, -4, R"({"gm":15,"slot":0})", "g(9) 000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Words::Choice choice = Words::gmChoice(c.bankPosition, c.number);
        EXPECT_EQ(choice.replacement.dump(), c.replacement);
        EXPECT_EQ(choice.name, c.name);
        EXPECT_EQ(choice.line, QStringLiteral("Play instead: ") + c.name);
    }
}

TEST(SilentPartsWords, SetBoxListsImportedSetsThenGeneralMidi) {
    // The null item is dropped, but the set without a name stays, with an empty label.
    const auto sets =
        Words::importedSets(json(R"({"packages":[{"id":"p2","name":"LIVE 2024","files":3},null,{"id":"p1"}]})"));
    EXPECT_EQ(sets, (std::vector<Words::ImportedSet>{{"p2", "LIVE 2024"}, {"p1", ""}}));
    // Labels keep the order of the sets, even an empty one, so a position in the box is also the
    // index of its set. Leaving out the nameless set would shift the positions after it.
    EXPECT_EQ(Words::setBoxLabels(sets), (QStringList{"LIVE 2024", "", "A GM Program"}));
    // A failed `donor.list` leaves only the General MIDI entry.
    EXPECT_EQ(Words::setBoxLabels(Words::importedSets(engine::Json())), QStringList{"A GM Program"});

    struct Case {
        int position;
        int setCount;
        bool gm;
    };
    // General MIDI comes right after the last set, so its position equals the number of sets: 2
    // with two sets, 0 with none. The position -1, with nothing chosen, must not count as General
    // MIDI, not even when there are no sets.
    const Case cases[] = {{-1, 2, false}, {0, 2, false}, {1, 2, false}, {2, 2, true}, {0, 0, true}, {-1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " of " + std::to_string(c.setCount));
        EXPECT_EQ(Words::isGmPosition(c.position, c.setCount), c.gm);
    }
}

TEST(SilentPartsWords, ProgramEntriesOfAnImportedSet) {
    // Numbers in place of a bank name are turned into text, so 7 becomes "7". An item without a
    // bank and slot is still listed, with -1 for both and no bank in its label. The two blanks
    // inside "Pad  Two" stay, because labels are compared exactly when a Program is chosen.
    const auto entries =
        Words::programEntries(json(R"({"items":[{"deviceBankId":0,"slot":5,"name":"Grand","bankName":"I-A"},null,
                 {"deviceBankId":3,"slot":127,"name":"Pad  Two","bankName":7},{"name":"Lost"}],"hiddenPlaceholders":0})"),
                              "p2");
    EXPECT_EQ(entries, (std::vector<Words::ProgramEntry>{{"I-A 005  Grand", "p2", "Grand", 0, 5},
                                                         {"7 127  Pad  Two", "p2", "Pad  Two", 3, 127},
                                                         {" -1  Lost", "p2", "Lost", -1, -1}}));
    EXPECT_TRUE(Words::programEntries(json(R"({"items":"none"})"), "p2").empty());
}

TEST(SilentPartsWords, ListedLabelsFilterByTrimmedQueryAndStopAt400) {
    std::vector<Words::ProgramEntry> entries;
    // Even slots are called Grand and odd ones Warm Pad, 225 of each. The number shown wraps at
    // 128, so the entries for slot 0 and slot 128 have the same label.
    for (int slot = 0; slot < 450; ++slot)
        entries.push_back({Words::programLabel("U-B", slot % 128, slot % 2 ? "Warm Pad" : "Grand"), "p", "", 0, slot});
    entries.push_back({Words::programLabel("U-C", 1, "Bright GRAND"), "p", "", 0, 1});

    struct Case {
        const char* query;
        qsizetype count;
        const char* first;
    };
    // The query is trimmed, ignores case and is looked for in the whole label, bank included.
    // "grand" finds the 225 even slots plus "Bright GRAND", which makes 226. Blanks alone count as
    // no query, so all 451 entries match and the list stops at 400.
    const Case cases[] = {
        {"", 400, "U-B 000  Grand"},         {"   ", 400, "U-B 000  Grand"},      {"grand", 226, "U-B 000  Grand"},
        {" PAD ", 225, "U-B 001  Warm Pad"}, {"u-c", 1, "U-C 001  Bright GRAND"}, {"organ", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const QStringList labels = Words::listedLabels(entries, c.query);
        EXPECT_EQ(labels.size(), c.count);
        // The query without a match has no first label to compare, and asking an empty list for
        // its front is not allowed.
        if (c.first) {
            EXPECT_EQ(labels.front(), c.first);
        }
    }
    // More than 400 matches: the first 400 in order, so the last imported entry is cut off.
    const QStringList all = Words::listedLabels(entries, "U-");
    // Stops the test here if the list is too short, before its last label is read. All 451 labels
    // contain "U-", so 51 of them are cut off.
    ASSERT_EQ(all.size(), Words::maxListedPrograms);
    EXPECT_EQ(all.back(), entries[399].label);
}

TEST(SilentPartsWords, ProgramChoiceTakesTheEntryWithExactlyThatLabel) {
    const std::vector<Words::ProgramEntry> entries{{"I-A 005  Grand", "p2", "Grand", 0, 5},
                                                   {"U-G 012  Pad", "p3", "Pad", 9, 12}};
    // Picks the second entry, so a choice that simply took the first one would show in the
    // package, the bank and the slot.
    const auto choice = Words::programChoice(entries, "U-G 012  Pad");
    ASSERT_TRUE(choice);
    // Compared as text, so the order of the members is checked along with their values.
    EXPECT_EQ(choice->replacement.dump(), R"({"packageId":"p3","deviceBankId":9,"slot":12})");
    EXPECT_EQ(choice->name, "Pad");
    EXPECT_EQ(choice->line, "Play instead: 'Pad' (U-G 012)");
    // No label, other case, just the bank and slot, and a blank at the end: none of them may
    // choose a Program. Text typed into the search box thus chooses nothing until it is a full
    // label.
    for (const char* label : {"", "U-G 012  pad", "U-G 012", "I-A 005  Grand "}) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(Words::programChoice(entries, label));
    }
}

TEST(SilentPartsWords, TickedPartsAreGroupedPerSoundInFirstSeenOrder) {
    // The ticks of both sounds are mixed on purpose. Timbre 4 of "c-8" comes after "c-9" and must
    // still join the group opened by timbre 1. "c-9" has no ticked part and gets no group at all,
    // rather than one with an empty list.
    const std::vector<Words::TickEntry> entries{
        {"c-7", 3, true}, {"c-8", 1, true}, {"c-7", 5, false}, {"c-7", 9, true}, {"c-9", 2, false}, {"c-8", 4, true},
    };
    EXPECT_EQ(Words::repointParts(entries).dump(),
              R"([{"patchId":"c-7","timbres":[3,9]},{"patchId":"c-8","timbres":[1,4]}])");
    // Without a tick the list is empty but still a JSON array, not null.
    EXPECT_EQ(Words::repointParts({{"c-7", 3, false}}).dump(), "[]");
    // Unlike the groups above, the ids do not depend on ticks or parts: both sounds here have none
    // and are still listed.
    EXPECT_EQ(Words::patchIds({soundOf({}, "c-7"), soundOf({}, "c-8")}).dump(), R"(["c-7","c-8"])");
}

}  // namespace silent_parts_words_test
}  // namespace plexa::views
