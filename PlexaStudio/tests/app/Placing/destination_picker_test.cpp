// The destination picker: its letter ranges, notes, button lines and headings as tables, the bank
// and slot it picks first for each kind of reply, clicks on ranges and banks, the answers read
// through a scripted dialog, and a reply of the real engine.
#include "Views/Placing/destination_picker.hpp"
#include "Views/Placing/destination_picker_picture.hpp"
#include "Views/Placing/placing_flow.hpp"

#include "app/flow_test_support.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <memory>

namespace plexa::views {
namespace destination_picker_test {

using engine::BankChoice;
using engine::SlotChoice;
using engine::TargetBanks;
using flow_test_support::pressButton;
using flow_test_support::RealFlowEngine;
using flow_test_support::ScriptedFlowDialogsScope;
using plexa::testing::await;
using quorvex::testkit::PcgModel;
using Range = DestinationPicker::LetterRange;

// A reachable bank of `slotTotal` slots whose first `used` slots hold sounds.
BankChoice bankOf(const QString& label, const QString& name, int slotTotal, int used, const QString& type = {}) {
    // The used slots come first and are numbered from 0, and the free count is derived from them:
    // bankOf("INT-B", "B", 4, 2) holds "Sound 0" and "Sound 1", leaves slots 2 and 3 empty and
    // reports 2 free. The accepting and reachable flags keep their defaults, which the tests count
    // on as a bank that takes sounds.
    BankChoice bank;
    bank.label = label;
    bank.bank = name;
    bank.bankType = type;
    bank.slotCount = slotTotal;
    bank.freeCount = slotTotal - used;
    for (int slot = 0; slot < slotTotal; ++slot)
        bank.slotChoices.push_back({slot, slot < used ? QStringLiteral("Sound %1").arg(slot) : QString()});
    return bank;
}

// Both flags are cleared, so such a bank is refused and out of reach at once; the picker has to
// ask about reach first, or it would give the wrong reason. It has no slots, and the fixtures put
// it in the list of unreachable banks, apart from the ones that can be offered.
BankChoice unreachableOf(const QString& label, const QString& name, const QString& type = {}) {
    BankChoice bank;
    bank.label = label;
    bank.bank = name;
    bank.bankType = type;
    bank.accepts = false;
    bank.reachable = false;
    return bank;
}

// A bank as the engine offers it: its slots from 001, slot 000 holding `atZero` ("" for none).
BankChoice fromSlotOne(const QString& label, const QString& name, const QString& atZero) {
    // Slot 000 is left out of the slot list and of both counts, so the heading reads "2 of 2 slots
    // free" whether or not something sits there. What it holds travels only in identitySound.
    BankChoice bank;
    bank.label = label;
    bank.bank = name;
    bank.slotCount = 2;
    bank.freeCount = 2;
    bank.slotChoices = {{1, QString()}, {2, QString()}};
    bank.identitySound = atZero;
    return bank;
}

// The bank is taken by value and handed back changed, so that a row of a table can wrap bankOf in
// one expression.
BankChoice keptInits(BankChoice bank, int count) {
    bank.keptEditedInits = count;
    return bank;
}

// The order matters, because tests address these banks by index: 0 is A and full, 1 is B with two
// free, 2 is C and refuses, 3 is b and empty, 4 is GM, 5 is USER-X without a bank name. The two
// unreachable ones follow as 6 and 7 once the lists are joined. A bank inserted in the middle
// shifts the numbers in many expectations.
TargetBanks nautilusBanks() {
    TargetBanks banks;
    banks.platform = "nautilus";
    // The base note is worded from this reason: one that speaks of an empty set gives the sentence
    // about an empty set, and any other text is taken as the name of a set.
    banks.basePcgReason = "the empty Nautilus set";
    BankChoice full = bankOf("INT-A", "A", 4, 4, "HD-1");
    BankChoice exi = bankOf("INT-C", "C", 4, 0, "EXi");
    exi.accepts = false;
    banks.banks = {full, bankOf("INT-B", "B", 4, 2, "HD-1"), exi, bankOf("USER-b", "b", 4, 0), bankOf("GM", "GM", 2, 0),
                   bankOf("USER-X", "", 2, 0)};
    banks.unreachable = {unreachableOf("USER-c", "c", "HD-1"), unreachableOf("USER-d", "d")};
    return banks;
}

// The buttons are searched for on each call and not kept, since the shown range decides which
// exist: the fixture gives 20 for the capitals and 22 for the small letters. A missing grid gives
// an empty list.
QList<QPushButton*> bankButtons(const DestinationPicker& picker) {
    QWidget* grid = picker.view()->findChild<QWidget*>("DestinationPickerBankGrid");
    if (!grid) return {};
    return grid->findChildren<QPushButton*>("DestinationPickerBank");
}

// The match is on the bankText property, and only among the banks of the shown range, so "c" is
// not found while the capitals are shown. The null result has to be ruled out before the button is
// used.
QPushButton* bankButton(const DestinationPicker& picker, const QString& text) {
    for (QPushButton* button : bankButtons(picker))
        if (button->property("bankText").toString() == text) return button;
    return nullptr;
}

// The second line of a bank button is a child label, not part of the button's own text. A button
// without that label reads as an empty string.
QString detailOf(QPushButton* button) {
    auto* detail = button->findChild<QLabel*>("DestinationPickerBankDetail");
    return detail ? detail->text() : QString();
}

QListWidget* slotList(const DestinationPicker& picker) {
    return picker.view()->findChild<QListWidget*>("DestinationPickerSlots");
}

QString labelText(const DestinationPicker& picker, const char* name) {
    auto* label = picker.view()->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

// A keyboard without lettered banks still gets one range, with an empty name and no letters, so
// there is always a range 0 to show. Only the value "duderu" takes that path; an empty platform
// gets the two ranges of 20 letters. Combinations have a single range of 14, from A to N.
TEST(DestinationPicker, LetterRangesByKeyboardAndObjectType) {
    struct Case {
        const char* name;
        const char* platform;
        const char* objectType;
        std::vector<Range> expected;
    };
    const Case cases[] = {
        {"Duderu Programs", "duderu", "Program", {{"", ""}}},
        {"Duderu Combinations", "duderu", "Combination", {{"", ""}}},
        {"Nautilus Combinations", "nautilus", "Combination", {{"A–N", "ABCDEFGHIJKLMN"}}},
        {"Nautilus Programs",
         "nautilus",
         "Program",
         {{"A–T", "ABCDEFGHIJKLMNOPQRST"}, {"a–t", "abcdefghijklmnopqrst"}}},
        {"an unknown platform is not a Duderu", "", "Program",
         {{"A–T", "ABCDEFGHIJKLMNOPQRST"}, {"a–t", "abcdefghijklmnopqrst"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetBanks banks;
        banks.platform = c.platform;
        EXPECT_EQ(DestinationPicker::letterRanges(banks, c.objectType), c.expected);
    }
}

// The count picks between "This is" and "These are", except for "mixed", whose wording stays
// plural even for a count of 1. The keyboard matters only to "mixed". The type is compared with
// its case, so "hd-1" gives no note at all.
TEST(DestinationPicker, TypeNotes) {
    struct Case {
        const char* type;
        bool duderu;
        int count;
        const char* expected;
    };
    const Case cases[] = {
        {"HD-1", false, 1, "This is an HD-1 Program, so it goes in an HD-1 bank. EXi banks are greyed."},
        {"HD-1", true, 2, "These are HD-1 Programs, so they go in an HD-1 bank. EXi banks are greyed."},
        {"EXi", false, 1, "This is an EXi Program, so it goes in an EXi bank. HD-1 banks are greyed."},
        {"EXi", false, 5, "These are EXi Programs, so they go in an EXi bank. HD-1 banks are greyed."},
        {"mixed", true, 2,
         "These Programs are HD-1 and EXi, and the Duderu keeps the two in separate banks. Add them in two goes."},
        {"mixed", false, 1,
         "These Programs are HD-1 and EXi, and the Nautilus keeps the two in separate banks. Add them in two goes."},
        {"", false, 1, ""},
        {"hd-1", false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.count));
        EXPECT_EQ(DestinationPicker::typeNote(c.type, c.duderu, c.count), QString::fromUtf8(c.expected));
    }
}

// The rows fix the precedence: a pinned set wins over the engine's note, and the engine's note
// wins over the sentence built from the reason. The first row fills in all three to show it.
TEST(DestinationPicker, BaseNotes) {
    struct Case {
        const char* name;
        bool pinned;
        const char* note;
        const char* reason;
        const char* platform;
        const char* expected;
    };
    const Case cases[] = {
        {"pinned first", true, "A note.", "the empty set", "duderu", "Banks of the set you chose to build on."},
        {"the engine's note", false, "A note.", "the empty set", "duderu", "A note."},
        {"empty Duderu", false, "", "the empty Duderu set", "duderu",
         "Your new set is built on an empty Duderu set, whichever sets its sounds come from, so loading it replaces "
         "only the banks it uses."},
        {"empty Nautilus", false, "", "the empty one", "nautilus",
         "Your new set is built on an empty Nautilus set, whichever sets its sounds come from, so loading it replaces "
         "only the banks it uses. Banks b–t exist on the Nautilus, but a Set List cannot reach them."},
        {"a named set", false, "", "LIVE 2024", "nautilus",
         "Your new set is built on LIVE 2024, so its banks show that set's sounds."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetBanks banks;
        banks.baseIsPinned = c.pinned;
        banks.baseNote = c.note;
        banks.basePcgReason = c.reason;
        banks.platform = c.platform;
        EXPECT_EQ(DestinationPicker::baseNote(banks), QString::fromUtf8(c.expected));
    }
}

TEST(DestinationPicker, TickBoxAndItsNote) {
    EXPECT_EQ(DestinationPicker::alsoAddText("004"), "Also add to Set List 004");
    EXPECT_EQ(DestinationPicker::bankOnlyTickNote(1),
              "Without the tick, it goes into a bank only: the Set List does not show it, and \"In banks only\" below "
              "the Set List lists it.");
    EXPECT_EQ(DestinationPicker::bankOnlyTickNote(3),
              "Without the tick, they go into a bank only: the Set List does not show them, and \"In banks only\" "
              "below the Set List lists them.");
}

// The rows with a null bank stand for a letter that the set has no bank for. Such a bank, a
// refusing one and an unreachable one are all disabled, and the detail line is what tells them
// apart.
TEST(DestinationPicker, ButtonLinesAndToolTips) {
    const BankChoice typed = bankOf("INT-A", "A", 128, 28, "HD-1");
    const BankChoice plain = bankOf("GM", "GM", 16, 0);
    struct Case {
        const char* name;
        const BankChoice* bank;
        const char* detail;
        bool enabled;
    };
    const BankChoice far = unreachableOf("USER-c", "c", "EXi");
    const BankChoice farPlain = unreachableOf("USER-d", "d");
    // This copy has no bank type, so its line can only say "other kind"; the refusing bank that
    // has a type is named by it, as in "EXi only".
    BankChoice refused = plain;
    refused.accepts = false;
    const Case cases[] = {
        {"no bank", nullptr, "not in the set", false},
        {"typed", &typed, "HD-1 · 100 free", true},
        {"untyped", &plain, "16 free", true},
        {"refusing", &refused, "other kind", false},
        {"refusing typed", nullptr, "EXi only", false},
        {"unreachable typed", &far, "EXi · no Set List", false},
        {"unreachable", &farPlain, "no Set List", false},
    };
    BankChoice exi = bankOf("INT-C", "C", 4, 0, "EXi");
    exi.accepts = false;
    // Each row is copied, not referenced, because one of them is given its bank inside the loop
    // and the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // The EXi bank is declared after the table, so its row starts out null. Left null, it
        // would read "not in the set" and not "EXi only".
        if (std::string_view(c.name) == "refusing typed") c.bank = &exi;
        EXPECT_EQ(DestinationPicker::buttonDetail(c.bank), QString::fromUtf8(c.detail));
        EXPECT_EQ(DestinationPicker::buttonEnabled(c.bank), c.enabled);
    }
    // Each greyed bank says why it takes no sound.
    EXPECT_EQ(DestinationPicker::greyedReason(nullptr, "H"),
              "Bank H is not in the set your new set is built on, so the export cannot put a sound there.");
    // This bank neither accepts nor can be reached, and the answer speaks of reach: that question
    // comes before the one about the kind of Program.
    EXPECT_EQ(DestinationPicker::greyedReason(&farPlain, "d"),
              "Bank d is one a Set List cannot reach on the keyboard, so the export puts no sound there.");
    // The word "Bank" stands only before a name of one letter, so GM is named alone.
    EXPECT_EQ(DestinationPicker::greyedReason(&refused, "GM"),
              "GM keeps another kind of Program than this one (HD-1 and EXi Programs go in banks of their own).");
    // A bank that takes the sound has no reason to be greyed, and the empty string says so.
    EXPECT_EQ(DestinationPicker::greyedReason(&typed, "A"), "");
    // The free count is 128 - 28 = 100. The label in brackets is the engine's own name for the
    // bank, and it also replaces the name when that is empty, as for USER-X below.
    EXPECT_EQ(DestinationPicker::buttonToolTip(typed), "Bank A: 100 of 128 free (INT-A)");
    EXPECT_EQ(DestinationPicker::buttonToolTip(plain), "GM: 16 of 16 free (GM)");
    EXPECT_EQ(DestinationPicker::buttonToolTip(bankOf("USER-X", "", 2, 1)), "USER-X: 1 of 2 free (USER-X)");
}

// The count of sounds chooses the heading: one sound gets the free slots and how to read the list,
// several get the rule that they fill the slots from the picked one on. Kept edited Inits and slot
// 000 add their own sentences to the first form.
TEST(DestinationPicker, HeadingsAndSlotEntries) {
    struct Case {
        const char* name;
        BankChoice bank;
        int count;
        const char* expected;
    };
    const Case cases[] = {
        {"one letter, one sound", bankOf("INT-C", "C", 128, 28, "HD-1"), 1,
         "Bank C (HD-1): 100 of 128 slots free. A slot in use shows what is in it."},
        {"a longer name, several", bankOf("GM", "GM", 16, 0), 3, "GM: 3 sounds go into the slots from the one you pick."},
        {"no name", bankOf("USER-X", "", 2, 1), 1, "USER-X: 1 of 2 slots free. A slot in use shows what is in it."},
        {"an edited Init kept", keptInits(bankOf("INT-A", "A", 127, 2, "HD-1"), 1), 1,
         "Bank A (HD-1): 125 of 127 slots free (one slot in use holds an edited Init Program, which the export keeps). "
         "A slot in use shows what is in it."},
        {"edited Inits kept", keptInits(bankOf("INT-A", "A", 127, 3), 2), 1,
         "Bank A: 124 of 127 slots free (2 slots in use hold edited Init Programs, which the export keeps). A slot in "
         "use shows what is in it."},
        {"slot 000 empty", fromSlotOne("USER-A", "G", ""), 1,
         "Bank G: 2 of 2 slots free. A slot in use shows what is in it. Slot 000 carries the bank's identity: no sound "
         "you place goes there."},
        {"slot 000 holds the owner's sound", fromSlotOne("USER-A", "G", "Studio Pad 0"), 1,
         "Bank G: 2 of 2 slots free. A slot in use shows what is in it. Slot 000 carries the bank's identity and holds "
         "your own Studio Pad 0, which stays: no sound you place goes there."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DestinationPicker::headingText(c.bank, c.count), QString::fromUtf8(c.expected));
    }
    const BankChoice lettered = bankOf("INT-C", "C", 4, 0);
    const BankChoice named = bankOf("GM", "GM", 4, 0);
    // The bank letter goes before the three-digit number only when the name is a single letter; a
    // bank such as GM shows the bare number.
    EXPECT_EQ(DestinationPicker::slotText(lettered, {7, "Grand"}), "C007: Grand");
    EXPECT_EQ(DestinationPicker::slotText(lettered, {120, ""}), QString::fromUtf8("C120: — empty —"));
    EXPECT_EQ(DestinationPicker::slotText(named, {0, "Pad"}), "000: Pad");
    // The result is a position in the slot list, not a slot number: the first empty entry, or 0
    // when all are in use, or -1 when the bank has no slots. With 2 of 4 used the entries 0 and 1
    // are taken, so it is 2.
    EXPECT_EQ(DestinationPicker::firstSlotEntry(bankOf("A", "A", 4, 2)), 2);
    EXPECT_EQ(DestinationPicker::firstSlotEntry(bankOf("A", "A", 4, 4)), 0);
    EXPECT_EQ(DestinationPicker::firstSlotEntry(BankChoice{}), -1);
}

// A Duderu sound the export carries into a Nautilus set inside its whole bank keeps its own number
// there: the picker offers that slot alone, greys every other bank with why, and says so.
TEST(DestinationPicker, ASoundCarriedInItsWholeBankIsOfferedOnlyItsOwnPlace) {
    TargetBanks banks = nautilusBanks();
    // The fields are filled by position: the sound, the label of the bank it lands in, its slot
    // there, that bank's letter, then the source bank, the source set and the source keyboard. A
    // swap of the strings would still compile.
    banks.carried = {{"Reed EP", "USER-b", 2, "b", "INT-A", "LIVE_2024", "duderu"}};
    DestinationPicker picker(banks, "Program", 1, "000");
    ASSERT_TRUE(picker.hasChoice());
    ASSERT_TRUE(picker.bank());
    EXPECT_EQ(picker.bank()->label, "USER-b");
    // The range follows the bank chosen at the start. Bank b lies among the small letters, so the
    // picker opens on range 1 and not on the first.
    EXPECT_EQ(picker.shownRange(), 1);
    // Bank b has four empty slots in the fixture; the list is cut down to the one whose number the
    // sound keeps.
    ASSERT_EQ(slotList(picker)->count(), 1);
    EXPECT_EQ(slotList(picker)->item(0)->text(), QString::fromUtf8("b002: — empty —"));
    EXPECT_EQ(picker.slot(), (SlotChoice{2, ""}));
    EXPECT_EQ(labelText(picker, "DestinationPickerHeading"), "Bank b: the one slot the export keeps for it.");
    const QString why =
        "The Nautilus takes Duderu sounds only inside their whole banks, each at its own number: the export carries "
        "bank INT-A of LIVE_2024 into Bank b, so 'Reed EP' goes to Bank b 002 and nowhere else.";
    EXPECT_EQ(labelText(picker, "DestinationPickerCarriedNote"), why);
    // Bank B is a capital, so its button can be found only after this switch.
    picker.showRange(0);
    QPushButton* b = bankButton(picker, "B");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(detailOf(b), "not for it");
    // The tool tip joins the reason for this one bank to the full carried note, so the two texts
    // have to stay in step.
    EXPECT_EQ(b->toolTip(), "Bank B is not where the export puts it. " + why);
    // The note covers both ranges, whichever is shown, and puts each bank under one reason. Runs
    // of three or more letters are shortened, as in "D to T", while the pair "c, d" is spelled
    // out. C keeps its own reason, the kind of Program, although the sound is not carried there
    // either.
    EXPECT_EQ(labelText(picker, "DestinationPickerGreyedNote"),
              "Greyed: D to T, a, e to t are not in the set your new set is built on. c, d: a Set List cannot reach "
              "them. C: another kind of Program (HD-1 or EXi). A, B, GM, USER-X: not where the export puts it.");
    // Without a carried sound nothing changes.
    EXPECT_EQ(DestinationPicker::keptPlacesOnly(nautilusBanks(), 1), nautilusBanks());
    // Several sounds: each named at its place, and the banks they are carried into both offered.
    banks.carried.push_back({"Tine", "INT-B", 7, "B", "INT-B", "LIVE_2024", "duderu"});
    // Both carried targets now accept, index 1 for B and index 3 for b, and index 0 is refused
    // although it accepted before. Bank B lists only slots 0 to 3, so its slot 7 has to be made
    // from the carried entry and not picked out of the list.
    const TargetBanks kept = DestinationPicker::keptPlacesOnly(banks, 2);
    EXPECT_TRUE(kept.banks[1].accepts);
    EXPECT_EQ(kept.banks[1].slotChoices, (std::vector<SlotChoice>{{7, ""}}));  // its own number, though not listed
    EXPECT_TRUE(kept.banks[3].accepts);
    EXPECT_FALSE(kept.banks[0].accepts);
    // Banks and sounds are named in the order of the carried entries, so "Reed EP" comes before
    // "Tine" although B would sort ahead of b.
    EXPECT_EQ(DestinationPicker::carriedNote(banks, 2),
              "The Nautilus takes Duderu sounds only inside their whole banks, each at its own number: the export "
              "carries bank INT-A of LIVE_2024 into Bank b and bank INT-B of LIVE_2024 into Bank B, so 'Reed EP' goes to "
              "Bank b 002, 'Tine' goes to Bank B 007, each there and nowhere else.");
}

TEST(DestinationPicker, GreyedBanksAreNamedByWhy) {
    // The ranges supply the letters that should exist. A letter counts as missing from the set
    // when no bank in the list bears it.
    const auto ranges = DestinationPicker::letterRanges(nautilusBanks(), "Program");
    std::vector<BankChoice> all;
    for (const char* letter : {"A", "G", "a"}) all.push_back(bankOf(QString("L") + letter, letter, 4, 0, "HD-1"));
    // The three banks of a set saved by the keyboard: the rest are not in it.
    EXPECT_EQ(DestinationPicker::greyedNote(all, ranges, 1),
              "Greyed: B to F, H to T, b to t are not in the set your new set is built on.");
    // G is still in the set, so the missing letters do not change around it; it only moves under
    // the reason for another kind. The unreachable b does shorten a run, from "b to t" to "c to
    // t".
    all[1].accepts = false;
    all.push_back(unreachableOf("Lb", "b"));
    EXPECT_EQ(DestinationPicker::greyedNote(all, ranges, 1),
              "Greyed: B to F, H to T, c to t are not in the set your new set is built on. b: a Set List cannot reach "
              "it. G: another kind of Program (HD-1 or EXi).");
    // A bank a DUDERU bank is carried into whole is greyed for that reason, naming the bank.
    all[2].accepts = false;
    // The bank is refused as well, so the kind of Program would also be a possible reason. The
    // filled-in text has to win, both here and in the button's line and reason below.
    all[2].takenWholeBy = "bank INT-A of LIVE_2024";
    EXPECT_EQ(DestinationPicker::greyedNote(all, ranges, 1),
              "Greyed: B to F, H to T, c to t are not in the set your new set is built on. b: a Set List cannot reach "
              "it. a: the whole bank INT-A of LIVE_2024 is carried into it, in every slot. G: another kind of Program "
              "(HD-1 or EXi).");
    EXPECT_EQ(DestinationPicker::greyedReason(&all[2], "a"),
              "Bank a holds the whole bank INT-A of LIVE_2024, carried into it, in every slot, so no other sound goes "
              "there.");
    EXPECT_EQ(DestinationPicker::buttonDetail(&all[2], 1), "taken whole");
    // A range without letters has no gaps to report, and both of these banks accept, so the note
    // comes out empty.
    const auto duderu = DestinationPicker::letterRanges(TargetBanks{.platform = "duderu"}, "Program");
    EXPECT_EQ(DestinationPicker::greyedNote({bankOf("INT-A", "INT-A", 4, 0), bankOf("USER-A", "USER-A", 4, 0)}, duderu, 1), "");
}

TEST(DestinationPicker, CellsPutCapitalAndSmallLettersApartAndOtherBanksLast) {
    const TargetBanks banks = nautilusBanks();
    const auto all = DestinationPicker::allBanksOf(banks);
    const auto ranges = DestinationPicker::letterRanges(banks, "Program");
    // The six banks on offer come first and the two unreachable ones after them, which makes
    // USER-c index 6.
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[6].label, "USER-c");
    // A bank whose name matches no letter of the ranges, GM and the nameless USER-X here, goes
    // among the others. The numbers are positions in the joined list, not in the grid.
    EXPECT_EQ(DestinationPicker::otherBanks(all, ranges), (std::vector<std::size_t>{4, 5}));
    const auto capitals = DestinationPicker::cells(all, ranges, 0);
    // The capitals get one cell for each of 20 letters and nothing more; the other banks follow
    // only the last range, which makes 20 + 2 = 22 there.
    ASSERT_EQ(capitals.size(), 20u);
    EXPECT_EQ(capitals[0], (DestinationPicker::BankCell{"A", 0}));
    // A letter without a bank keeps its cell, with no index. The grid thus has the same places for
    // every set, and the missing bank can be drawn greyed.
    EXPECT_EQ(capitals[3], (DestinationPicker::BankCell{"D", std::nullopt}));
    const auto smalls = DestinationPicker::cells(all, ranges, 1);
    ASSERT_EQ(smalls.size(), 22u);
    EXPECT_EQ(smalls[1], (DestinationPicker::BankCell{"b", 3}));
    EXPECT_EQ(smalls[2], (DestinationPicker::BankCell{"c", 6}));
    EXPECT_EQ(smalls[20], (DestinationPicker::BankCell{"GM", 4}));
    EXPECT_EQ(smalls[21], (DestinationPicker::BankCell{"USER-X", 5}));
    // On a Duderu every bank is another bank, in the one range without letters.
    TargetBanks duderu = banks;
    // Only the platform changes, the banks stay the same: the letters are gone, so all eight banks
    // become other banks.
    duderu.platform = "duderu";
    const auto one = DestinationPicker::letterRanges(duderu, "Program");
    EXPECT_EQ(DestinationPicker::cells(all, one, 0).size(), all.size());
    // A range number past the end gives no cells; it does not fall back to the last range.
    EXPECT_TRUE(DestinationPicker::cells(all, one, 1).empty());
}

TEST(DestinationPicker, NautilusProgramsStartAtTheFirstAcceptingBankWithRoom) {
    DestinationPicker picker(nautilusBanks(), "Program", 1, "004");
    EXPECT_TRUE(picker.hasChoice());
    ASSERT_EQ(picker.selectedBank(), 1u);  // bank A is full
    // The picker opens on the range that holds the chosen bank.
    EXPECT_EQ(picker.shownRange(), 0);
    ASSERT_TRUE(picker.bank());
    EXPECT_EQ(picker.bank()->label, "INT-B");
    // Slots 0 and 1 of bank B are in use, so the first empty one, slot 2, is chosen without a
    // click.
    EXPECT_EQ(picker.slot(), (SlotChoice{2, ""}));
    EXPECT_EQ(labelText(picker, "DestinationPickerHeading"),
              "Bank B (HD-1): 2 of 4 slots free. A slot in use shows what is in it.");
    QListWidget* list = slotList(picker);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(0)->text(), "B000: Sound 0");
    EXPECT_EQ(list->item(3)->text(), QString::fromUtf8("B003: — empty —"));
    EXPECT_EQ(list->item(0)->sizeHint().height(), 34);

    QWidget* row = picker.view()->findChild<QWidget*>("DestinationPickerRangeRow");
    ASSERT_TRUE(row);
    // The view is never put on the screen, where isVisible would be false for every widget.
    // isHidden asks only whether the widget was hidden on purpose.
    EXPECT_FALSE(row->isHidden());
    const auto ranges = row->findChildren<QPushButton*>("DestinationPickerRange");
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_EQ(ranges[0]->text(), QString::fromUtf8("A–T"));
    // The class property "accent" marks the chosen button, here and in the bank grid; a button
    // that is not chosen has an empty class.
    EXPECT_EQ(ranges[0]->property("class").toString(), "accent");
    EXPECT_EQ(ranges[1]->property("class").toString(), "");

    ASSERT_EQ(bankButtons(picker).size(), 20);
    QPushButton* b = bankButton(picker, "B");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(b->property("class").toString(), "accent");
    EXPECT_EQ(b->toolTip(), "Bank B: 2 of 4 free (INT-B)");
    EXPECT_EQ(detailOf(b), QString::fromUtf8("HD-1 · 2 free"));
    // A full bank is not greyed: a slot in use can still be picked, so only the question whether
    // the bank accepts decides this.
    QPushButton* full = bankButton(picker, "A");
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->isEnabled());
    EXPECT_EQ(full->property("class").toString(), "");
    QPushButton* exi = bankButton(picker, "C");
    ASSERT_TRUE(exi);
    EXPECT_FALSE(exi->isEnabled());
    // A greyed bank says why.
    EXPECT_EQ(exi->toolTip(), "Bank C keeps another kind of Program than this one (HD-1 and EXi Programs go in banks "
                              "of their own).");
    // D is in the range but not in the set, so its button exists without a bank behind it.
    QPushButton* missing = bankButton(picker, "D");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->isEnabled());
    EXPECT_EQ(detailOf(missing), "not in the set");
    EXPECT_EQ(missing->toolTip(),
              "Bank D is not in the set your new set is built on, so the export cannot put a sound there.");
    EXPECT_GE(missing->minimumWidth(), 70);
    EXPECT_GE(missing->minimumHeight(), 58);

    QCheckBox* box = picker.alsoAddBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Also add to Set List 004");
    // The box starts without its tick, so the sound goes into a bank only unless the user asks for
    // more. The note below the box describes that starting state.
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(labelText(picker, "DestinationPickerTickNote"), DestinationPicker::bankOnlyTickNote(1));
    EXPECT_TRUE(labelText(picker, "DestinationPickerBaseNote").startsWith("Your new set is built on an empty Nautilus"));
    // The fixture names no incoming type, so the note has nothing to say. The label is made all
    // the same and then hidden, which is why it can be looked up here without a null check.
    EXPECT_TRUE(picker.view()->findChild<QLabel*>("DestinationPickerTypeNote")->isHidden());
}

TEST(DestinationPicker, SwitchingTheRangeKeepsTheBankAndABankClickShowsItsSlots) {
    DestinationPicker picker(nautilusBanks(), "Program", 2, std::nullopt);
    // Without a Set List number there is nothing to add to, so neither the box nor its note is
    // made. Callers have to expect a null box.
    EXPECT_FALSE(picker.alsoAddBox());
    EXPECT_FALSE(picker.view()->findChild<QLabel*>("DestinationPickerTickNote"));
    QWidget* row = picker.view()->findChild<QWidget*>("DestinationPickerRangeRow");
    row->findChildren<QPushButton*>("DestinationPickerRange")[1]->click();
    EXPECT_EQ(picker.shownRange(), 1);
    // Only the grid follows the range. Bank B stays chosen and its four slots stay listed,
    // although its button is not among the small letters.
    EXPECT_EQ(picker.selectedBank(), 1u);
    EXPECT_EQ(slotList(picker)->count(), 4);
    ASSERT_EQ(bankButtons(picker).size(), 22);
    QPushButton* far = bankButton(picker, "c");
    ASSERT_TRUE(far);
    EXPECT_FALSE(far->isEnabled());
    EXPECT_EQ(detailOf(far), QString::fromUtf8("HD-1 · no Set List"));
    EXPECT_EQ(detailOf(bankButton(picker, "d")), "no Set List");
    QPushButton* unnamed = bankButton(picker, "USER-X");
    ASSERT_TRUE(unnamed);
    EXPECT_TRUE(unnamed->isEnabled());

    bankButton(picker, "GM")->click();
    EXPECT_EQ(picker.selectedBank(), 4u);
    // The button is looked up again after the click and not kept from before it, in case the grid
    // was built anew.
    EXPECT_EQ(bankButton(picker, "GM")->property("class").toString(), "accent");
    EXPECT_EQ(picker.bank()->label, "GM");
    // The picker was made for 2 sounds, so the heading takes the form for several and leaves out
    // the free count.
    EXPECT_EQ(labelText(picker, "DestinationPickerHeading"), "GM: 2 sounds go into the slots from the one you pick.");
    EXPECT_EQ(slotList(picker)->item(1)->text(), QString::fromUtf8("001: — empty —"));
    slotList(picker)->setCurrentRow(1);
    EXPECT_EQ(picker.slot(), (SlotChoice{1, ""}));
    // Clearing the selection leaves the list's current row where it was. The answer therefore has
    // to come from the selection, or slot 1 would still be reported.
    slotList(picker)->clearSelection();
    EXPECT_FALSE(picker.slot());
}

TEST(DestinationPicker, ABankWithoutRoomIsChosenWhenNoneHasRoom) {
    TargetBanks banks;
    banks.platform = "nautilus";
    banks.basePcgReason = "LIVE";
    BankChoice refused = bankOf("INT-A", "A", 3, 0);
    refused.accepts = false;
    // The first bank has three empty slots but refuses, while the two that accept are full.
    // Accepting counts before room, so the choice falls on the first accepting bank, index 1.
    banks.banks = {refused, bankOf("INT-K", "K", 3, 3), bankOf("INT-L", "L", 3, 3)};
    DestinationPicker picker(banks, "Combination", 1, std::nullopt);
    EXPECT_TRUE(picker.hasChoice());
    EXPECT_EQ(picker.selectedBank(), 1u);
    // With no empty slot the first entry is chosen, so the answer names a slot in use along with
    // the sound that is in it.
    EXPECT_EQ(picker.slot(), (SlotChoice{0, "Sound 0"}));
    EXPECT_EQ(bankButtons(picker).size(), 14);  // A–N, no other bank
    // One range leaves nothing to switch between, so its row is hidden.
    EXPECT_TRUE(picker.view()->findChild<QWidget*>("DestinationPickerRangeRow")->isHidden());
    // The selected bank no longer accepting gives no bank.
    picker.showBank(0);
    // The bank is checked for acceptance when it is read, not only when it is chosen, so showing a
    // refusing bank cannot turn it into an answer.
    EXPECT_FALSE(picker.bank());
}

TEST(DestinationPicker, NoAcceptingBankMeansNoChoiceAndTheLastRange) {
    TargetBanks banks = nautilusBanks();
    // The fixture's banks stay in the list and only refuse, so the grid still has buttons for
    // them, each of them disabled.
    for (BankChoice& bank : banks.banks) bank.accepts = false;
    banks.incomingType = "EXi";
    DestinationPicker picker(banks, "Program", 3, std::nullopt);
    EXPECT_FALSE(picker.hasChoice());
    // No bank was chosen that could decide the range, so the picker falls back to the last one and
    // not to the first.
    EXPECT_EQ(picker.shownRange(), 1);
    EXPECT_FALSE(picker.selectedBank());
    EXPECT_FALSE(picker.bank());
    EXPECT_FALSE(picker.slot());
    EXPECT_EQ(slotList(picker)->count(), 0);
    // The loop covers the shown range only, which is the one that also holds the other banks.
    for (QPushButton* button : bankButtons(picker)) EXPECT_FALSE(button->isEnabled()) << button->accessibleName().toStdString();
    EXPECT_EQ(labelText(picker, "DestinationPickerTypeNote"),
              "These are EXi Programs, so they go in an EXi bank. HD-1 banks are greyed.");
    EXPECT_FALSE(picker.view()->findChild<QLabel*>("DestinationPickerTypeNote")->isHidden());
}

TEST(DestinationPicker, DuderuShowsEveryBankAsAnOtherBankWithoutARangeRow) {
    TargetBanks banks = nautilusBanks();
    banks.platform = "duderu";
    banks.baseIsPinned = true;
    DestinationPicker picker(banks, "Program", 1, std::nullopt);
    EXPECT_EQ(picker.ranges().size(), 1u);
    EXPECT_TRUE(picker.view()->findChild<QWidget*>("DestinationPickerRangeRow")->isHidden());
    const auto buttons = bankButtons(picker);
    // The six banks on offer and the two unreachable ones share the single range.
    ASSERT_EQ(buttons.size(), 8);
    // The first choice does not depend on the letters: A is full on this keyboard too, so it is
    // again B at index 1.
    EXPECT_EQ(picker.selectedBank(), 1u);
    EXPECT_EQ(bankButton(picker, "B")->property("class").toString(), "accent");
    EXPECT_EQ(labelText(picker, "DestinationPickerBaseNote"), "Banks of the set you chose to build on.");
}

TEST(DestinationPicker, AnswersReadAfterTheDialogCloses) {
    // The scope has to be in place before the dialog runs: it answers from the queue below and
    // records the dialogs it was shown.
    ScriptedFlowDialogsScope scope;
    DestinationPicker picker(nautilusBanks(), "Program", 1, "007");
    // The dialog is built around the picker's view and outlives no more than this test, while the
    // picker stays outside it. That split is what lets the answers be read after the dialog is
    // gone.
    std::unique_ptr<QDialog> dialog(shell::Dialog::create(nullptr, "Where should this Program go?", picker.view(),
                                                        QStringLiteral("Place here"), std::nullopt, "Cancel", 1,
                                                        nullptr, nullptr, 960));
    // The script is only queued here and runs inside the call to run below. It holds the picker by
    // reference, so the picker has to live until then.
    scope.dialogs->answers.push_back([&picker](QDialog& shown) {
        bankButton(picker, "A")->click();
        // The bank has to be clicked first, because that click fills the list with its slots. Bank
        // A is full and would start at row 0, so row 3 proves that the picked row is what gets
        // read.
        slotList(picker)->setCurrentRow(3);
        picker.alsoAddBox()->setChecked(true);
        // The button is pressed last, since that ends the dialog and with it the chance to change
        // an answer.
        pressButton("Place here")(shown);
    });
    EXPECT_EQ(await(shell::DialogService::instance().run(*dialog)), shell::Dialog::Primary);
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].defaultButton, "Place here");
    ASSERT_TRUE(picker.bank());
    EXPECT_EQ(picker.bank()->label, "INT-A");
    EXPECT_EQ(picker.slot(), (SlotChoice{3, "Sound 3"}));
    EXPECT_TRUE(picker.alsoAddBox()->isChecked());
    dialog.reset();
    // The answers outlive the dialog; the box goes with it.
    EXPECT_EQ(picker.slot(), (SlotChoice{3, "Sound 3"}));
    // The box is reported as null once it is destroyed, not as a dangling pointer, so a caller
    // that needs the tick has to read it before the dialog is deleted.
    EXPECT_FALSE(picker.alsoAddBox());
}

TEST(DestinationPicker, PicturePageIsReadyAtOnce) {
    // The callback has to receive the very page that is returned. The unique_ptr owns the page,
    // and this pointer only watches it.
    QWidget* shown = nullptr;
    std::unique_ptr<QWidget> page(destination_picker_picture::destinationPicker([&shown](QWidget* widget) { shown = widget; }));
    EXPECT_EQ(shown, page.get());
    EXPECT_TRUE(page->findChild<QListWidget*>("DestinationPickerSlots"));
    EXPECT_EQ(page->findChild<QListWidget*>("DestinationPickerSlots")->count(), 128);
}

class DestinationPickerRealEngine : public flow_test_support::SharedEngineSuite<DestinationPickerRealEngine> {};

TEST_F(DestinationPickerRealEngine, BuildsOverTheEnginesTargetBanks) {
    RealFlowEngine& engine = real();
    const QString folder = engine.setFolder("LIVE", PcgModel::Nautilus, "picker");
    // The import goes through the raw call with a limit of one hour, so a slow machine does not
    // end the wait early. The package id in the reply is what the listing below is asked for.
    const engine::Json reply = await(engine.session->client().callAsync(
        "donor.import", engine::JsonArgs::of("path", folder), std::chrono::hours(1)));
    const QString id = QString::fromStdString(reply["packageId"].get<std::string>());
    const auto programs = await(engine.session->listProgramsAsync(engine::BrowseSource::donor("LIVE", id)));
    // The next line takes the first row, so an empty listing has to stop the test here.
    ASSERT_FALSE(programs.rows.empty());
    const engine::ProgramRow& keys = programs.rows[0];
    // The three values that identify a sound are its package, its bank there and its slot.
    const TargetBanks banks =
        await(engine.session->targetBanksAsync("Program", {{keys.packageId, keys.deviceBankId, keys.slotIndex}}));
    // A set not saved by the keyboard gives nothing to build on: no bank, and the engine's note.
    EXPECT_TRUE(banks.banks.empty());
    // An empty note would make the picker word one of its own, and the comparison with the label
    // further down would fail for a reason that is hard to see.
    ASSERT_FALSE(banks.baseNote.isEmpty());
    DestinationPicker picker(banks, "Program", 1, "000");
    EXPECT_FALSE(picker.hasChoice());
    // The ranges come from the platform and the object type, not from the banks, so both exist
    // even over an empty list.
    ASSERT_EQ(picker.ranges().size(), 2u);
    EXPECT_EQ(picker.shownRange(), 1);
    EXPECT_FALSE(picker.bank());
    EXPECT_FALSE(picker.slot());
    EXPECT_EQ(labelText(picker, "DestinationPickerBaseNote"), banks.baseNote);
    EXPECT_EQ(bankButtons(picker).size(), static_cast<int>(20 + banks.unreachable.size()));
}

// The sentence on the set the new set is built on names the set the export builds on as the
// project stands, as the read-me does; sounds about to be placed that would build it on another set
// say so beside it: three Programs of LIVE_2024 about to be placed outnumber SUMMER's one placed.
// Before any sound is placed, it names the set the first sounds bring.
TEST(DestinationPickerEngine, TheBaseSentenceNamesTheSetTheExportBuildsOnAndTheOneTheSoundsWouldBring) {
    // The test has an engine of its own, because each placed sound changes what the engine answers
    // afterwards.
    RealFlowEngine engine;
    const QString summer = engine.importSet(engine.keyboardSetFolder("SUMMER", PcgModel::Duderu, "a"), "duderu");
    const QString live = engine.importSet(engine.keyboardSetFolder("LIVE_2024", PcgModel::Duderu, "b"), "duderu");
    // The slot is the sound's place in its source bank, and the target is the place in the Set
    // List. Every sound is taken from bank 0 of its set.
    const auto place = [&](const QString& set, int slot, int target) {
        await(engine.session->client().callAsync(
            "plexa.place_object", engine::JsonArgs::of("packageId", set, "objectType", "Program", "deviceBankId", 0,
                                                       "slot", slot, "targetSlot", target)));
    };
    // The count starts at slot 1, so the sounds asked about never include slot 0 of SUMMER, which
    // is placed below. A count of 0 asks with no sounds at all and so gives the state of the
    // project alone.
    const auto banksFor = [&](const QString& set, int count) {
        std::vector<engine::EngineSession::ObjectRef> objects;
        for (int slot = 1; slot <= count; ++slot) objects.push_back({set, 0, slot});
        return await(engine.session->targetBanksAsync("Program", objects));
    };
    struct Asked {
        // The set is held by reference, so these rows may only be built from the two ids above,
        // which live as long as the test.
        const QString& set;
        int count;
        const char* builtOn;
        const char* brings;  // the set the sounds would build it on instead; "" for none
    };
    // Nothing placed yet: the sounds about to be placed are the first the export counts.
    EXPECT_TRUE(DestinationPicker::baseNote(banksFor(live, 1)).contains("set LIVE_2024,"));
    // The sounds bring LIVE_2024, but nothing was placed that they could turn away from another
    // set, so there is no change to report.
    EXPECT_EQ(banksFor(live, 1).baseChange, QString());
    const auto check = [&](const Asked& asked) {
        const engine::TargetBanks banks = banksFor(asked.set, asked.count);
        const QString note = DestinationPicker::baseNote(banks);
        // The comma after the name pins its end, so a longer set name that begins the same way
        // does not pass.
        EXPECT_TRUE(note.contains(QString("set ") + asked.builtOn + ",")) << note.toStdString();
        if (QString(asked.brings).isEmpty())
            EXPECT_EQ(banks.baseChange, QString());
        else
            EXPECT_TRUE(banks.baseChange.contains(QString(" builds your new set on an empty copy of your own DUDERU set ") +
                                                  asked.brings + " in place of "))
                << banks.baseChange.toStdString();
    };
    // One Program of SUMMER now stands. Three of LIVE_2024 would outnumber it, 3 to 1, and are
    // reported as a change; one more of SUMMER, or none at all, leaves the base as it is.
    place(summer, 0, 0);
    for (const Asked& asked : {Asked{live, 3, "SUMMER", "LIVE_2024"}, Asked{summer, 1, "SUMMER", ""}, Asked{live, 0, "SUMMER", ""}})
        check(asked);
    // The targets 1 to 3 leave target 0 to the sound of SUMMER, so the project now counts 3 for
    // LIVE_2024 and 1 for SUMMER. Three more of SUMMER make 4 against 3 and would change the base;
    // one more makes 2 against 3 and does not.
    for (int slot = 1; slot <= 3; ++slot) place(live, slot, slot);
    for (const Asked& asked : {Asked{summer, 3, "LIVE_2024", "SUMMER"}, Asked{summer, 1, "LIVE_2024", ""}, Asked{live, 0, "LIVE_2024", ""}})
        check(asked);
}

// Building for a Nautilus, a Duderu Program of LIVE_2024 is carried into the emptied copy of the
// owner's STUDIO_N inside its whole bank: the picker over the engine's answer offers only the slot
// the export then keeps, and every other bank of the grid is greyed with its reason.
TEST(DestinationPickerEngine, ADuderuSoundForANautilusIsOfferedOnlyThePlaceTheExportKeeps) {
    // The bank's first slot too, which the picker offers no other sound.
    for (const int source : {0, 2}) {
        SCOPED_TRACE(source);
        // Each pass needs a new engine, since the sound placed at its end would change the answer
        // for the next source slot.
        RealFlowEngine engine;
        engine.importSet(engine.keyboardSetFolder("STUDIO_N", PcgModel::Nautilus, "n"), "nautilus");
        // The second argument is the keyboard the new set is built for, not the model of the
        // imported set: LIVE_2024 is a Duderu set and is still imported for "nautilus".
        const QString live = engine.importSet(engine.keyboardSetFolder("LIVE_2024", PcgModel::Duderu, "d"), "nautilus");
        const TargetBanks banks = await(engine.session->targetBanksAsync("Program", {{live, 0, source}}));
        // The rest of the test is about a carried sound, so it stops here if the engine reports
        // none.
        ASSERT_EQ(banks.carried.size(), 1u);
        DestinationPicker picker(banks, "Program", 1, "000");
        ASSERT_TRUE(picker.bank());
        ASSERT_EQ(slotList(picker)->count(), 1);
        ASSERT_TRUE(picker.slot());
        EXPECT_EQ(picker.slot()->slot, source);
        EXPECT_TRUE(labelText(picker, "DestinationPickerCarriedNote").contains("bank INT-A of LIVE_2024"))
            << labelText(picker, "DestinationPickerCarriedNote").toStdString();
        int greyed = 0;
        // Each range has to be shown in turn, because the grid holds the buttons of one range at a
        // time.
        for (int range = 0; range < static_cast<int>(picker.ranges().size()); ++range) {
            picker.showRange(range);
            for (QPushButton* button : bankButtons(picker)) {
                if (button->isEnabled()) continue;
                ++greyed;
                EXPECT_FALSE(detailOf(button).isEmpty()) << button->property("bankText").toString().toStdString();
                EXPECT_FALSE(button->toolTip().isEmpty()) << button->property("bankText").toString().toStdString();
            }
        }
        // The two ranges have 20 letters each, and one bank, A, stays open: 19 capitals and 20
        // small letters are greyed, which makes 39.
        EXPECT_EQ(greyed, 39);
        const QString greyedNote = labelText(picker, "DestinationPickerGreyedNote");
        EXPECT_TRUE(greyedNote.startsWith("Greyed: B to T, a to t are not in the set")) << greyedNote.toStdString();
        // Placed where the picker offers, the export keeps it there.
        const engine::Json placed = await(engine.session->placeObjectsAsync(
            live, "Program", "000", false,
            engine::Json::array({engine::JsonArgs::of("deviceBankId", 0, "slot", source, "targetSlot", 0, "pinBank",
                                                      picker.bank()->label, "pinSlot", picker.slot()->slot)})));
        // The picker's own bank label and slot were sent as the pin, so this compares what it
        // offered with what the export planned.
        const auto places = PlacingFlow::plannedPlaces(placed);
        // The places may be absent, so both that and their number are settled before the first one
        // is read.
        ASSERT_TRUE(places && places->size() == 1u);
        EXPECT_EQ(places->front().bank, picker.bank()->label);
        EXPECT_EQ(places->front().slot, source);
        // No moved pin means that the sound stayed where it was pinned and was not put elsewhere.
        EXPECT_TRUE(PlacingFlow::movedPins(placed).empty());
    }
}

// Once a Duderu bank is carried whole into a bank of the new set, a Nautilus sound's picker greys
// that bank for that reason, naming the bank carried into it, not as another kind of Program.
TEST(DestinationPickerEngine, ABankADuderuBankFillsWholeIsGreyedByTheBankThatTakesIt) {
    RealFlowEngine engine;
    const QString studio = engine.importSet(engine.keyboardSetFolder("STUDIO_N", PcgModel::Nautilus, "n"), "nautilus");
    const QString live = engine.importSet(engine.keyboardSetFolder("LIVE_2024", PcgModel::Duderu, "d"), "nautilus");
    // The empty bank and the null slot leave the place to the engine, so the test learns the
    // target bank from the plan and does not assume it.
    const engine::Json placed = await(engine.session->placeObjectsAsync(
        live, "Program", "000", false,
        engine::Json::array({engine::JsonArgs::of("deviceBankId", 0, "slot", 1, "targetSlot", 0, "pinBank", "",
                                                  "pinSlot", nullptr)})));
    const auto places = PlacingFlow::plannedPlaces(placed);
    ASSERT_TRUE(places && places->size() == 1u);
    // The question is now about a sound of the Nautilus set itself, which is not carried and would
    // otherwise be free to go into that bank.
    const TargetBanks banks = await(engine.session->targetBanksAsync("Program", {{studio, 0, 2}}));
    const auto taken = std::find_if(banks.banks.begin(), banks.banks.end(),
                                    [&](const BankChoice& bank) { return bank.label == places->front().bank; });
    // The iterator is read below, so a bank that is not in the list has to stop the test here.
    ASSERT_NE(taken, banks.banks.end());
    EXPECT_EQ(taken->takenWholeBy, "bank INT-A of LIVE_2024");
    EXPECT_EQ(taken->freeCount, 0);
    DestinationPicker picker(banks, "Program", 1, "000");
    const QString greyedNote = labelText(picker, "DestinationPickerGreyedNote");
    // The note names the bank by its letter alone, while the tool tip further down uses the full
    // heading; both carry the same text about the source bank.
    EXPECT_TRUE(greyedNote.contains(taken->bank + ": the whole bank INT-A of LIVE_2024 is carried into it, in every slot."))
        << greyedNote.toStdString();
    EXPECT_FALSE(greyedNote.contains("another kind of Program")) << greyedNote.toStdString();
    // The loop skips all other buttons, so without this flag it would also pass if the bank had no
    // button in any range.
    bool seen = false;
    for (int range = 0; range < static_cast<int>(picker.ranges().size()); ++range) {
        picker.showRange(range);
        for (QPushButton* button : bankButtons(picker)) {
            if (button->property("bankText").toString() != taken->bank) continue;
            seen = true;
            EXPECT_FALSE(button->isEnabled());
            EXPECT_EQ(detailOf(button), "taken whole");
            EXPECT_EQ(button->toolTip(), taken->heading() + " holds the whole bank INT-A of LIVE_2024, carried into it, in "
                                                             "every slot, so no other sound goes there.");
        }
    }
    EXPECT_TRUE(seen);
}

// Two such sounds: the picker offers both numbers, and placed with no chosen slot (as the flow
// places several) each keeps its own number in the bank its bank is carried into.
TEST(DestinationPickerEngine, SeveralDuderuSoundsForANautilusKeepTheirOwnNumbers) {
    RealFlowEngine engine;
    engine.importSet(engine.keyboardSetFolder("STUDIO_N", PcgModel::Nautilus, "n"), "nautilus");
    const QString live = engine.importSet(engine.keyboardSetFolder("LIVE_2024", PcgModel::Duderu, "d"), "nautilus");
    // Slots 1 and 3 are not next to each other, so filling on from the first one, as several
    // sounds otherwise do, would give 1 and 2 and be noticed.
    const TargetBanks banks = await(engine.session->targetBanksAsync("Program", {{live, 0, 1}, {live, 0, 3}}));
    DestinationPicker picker(banks, "Program", 2, "000");
    // This is what sets the case apart from other picks of several sounds: each goes to its own
    // number and none follows from the picked slot.
    ASSERT_TRUE(picker.keepsOwnNumbers());
    ASSERT_TRUE(picker.bank());
    // The bank's other slots are not listed, so the list holds just the two numbers that the
    // sounds keep.
    ASSERT_EQ(slotList(picker)->count(), 2);
    EXPECT_EQ(labelText(picker, "DestinationPickerHeading"), "Bank A (HD-1): the slots the export keeps for them.");
    // The order of this array matters, since the planned places are compared by position with the
    // entries of the slot list.
    engine::Json objects = engine::Json::array();
    for (const int slot : {1, 3})
        objects.push_back(engine::JsonArgs::of("deviceBankId", 0, "slot", slot, "targetSlot", slot, "pinBank", "",
                                               "pinSlot", nullptr));
    const auto places = PlacingFlow::plannedPlaces(
        await(engine.session->placeObjectsAsync(live, "Program", "000", false, std::move(objects))));
    ASSERT_TRUE(places && places->size() == 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*places)[i].bank, picker.bank()->label);
        // The list entry carries its slot number as user data, so the comparison does not have to
        // take the number out of the shown text.
        EXPECT_EQ((*places)[i].slot, slotList(picker)->item(int(i))->data(Qt::UserRole).toInt());
    }
}

}  // namespace destination_picker_test
}  // namespace plexa::views
