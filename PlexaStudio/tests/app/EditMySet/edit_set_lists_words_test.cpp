// The Edit my set window's objects, banks, Set Lists, settings and samples: readers, words and the
// exact JSON of every operation it sends.
#include "Views/EditMySet/edit_words.hpp"

#include <gtest/gtest.h>

namespace plexa::views {
namespace edit_set_lists_words_test {

using W = EditWords;
using Json = EditWords::Json;
using Item = EditWords::Item;

// Malformed text throws here, which fails the test at its literal. The readers are therefore only
// ever given well-formed JSON, and the odd inputs below are wrong in shape rather than in syntax.
Json parsed(const char* text) {
    return Json::parse(text);
}

// Stands in for a lookup that knows no list. It returns a null string, and initUsers then words a
// Set List user by number alone, with no quoted name.
QString noListName(int) {
    return {};
}

// Item's fields are, in order, kind, bank, slot, position and number, with -1 for one that does
// not apply. A Program is addressed by bank and slot, a Drum Kit or Wave Sequence by position.
TEST(EditSoundBrowser, ItemsReadAndWriteTheirAddress) {
    struct Case {
        const char* name;
        const char* json;
        // Empty when Item::from must refuse the JSON; `written` is then "" and never compared.
        std::optional<Item> item;
        const char* written;
    };
    // The number is read but never written back: the kit at position 4 with number 132 writes only
    // its position. A missing number falls back to the position, so the sequence at 3 reads as
    // number 3. An item lacking the half of the address its kind needs, or with an empty kind, is
    // refused whole.
    const Case cases[] = {
        {"program", R"({"kind":"Program","bank":2,"slot":9})", Item{"Program", 2, 9, -1, -1},
         R"({"kind":"Program","bank":2,"slot":9})"},
        {"kit with number", R"({"kind":"DrumKit","position":4,"number":132})", Item{"DrumKit", -1, -1, 4, 132},
         R"({"kind":"DrumKit","position":4})"},
        {"sequence without number", R"({"kind":"WaveSequence","position":3})", Item{"WaveSequence", -1, -1, 3, 3},
         R"({"kind":"WaveSequence","position":3})"},
        {"kit without position", R"({"kind":"DrumKit","bank":1,"slot":1})", std::nullopt, ""},
        {"program without slot", R"({"kind":"Program","bank":1})", std::nullopt, ""},
        {"no kind", R"({"kind":"","bank":1,"slot":1})", std::nullopt, ""},
        {"not an object", R"([1,2])", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = Item::from(parsed(c.json));
        EXPECT_EQ(item, c.item);
        // The guard keeps a wrongly refused item from being dereferenced; the comparison above has
        // already reported it.
        if (item) { EXPECT_EQ(item->json().dump(), c.written); }
    }
    const Item program = Item::inBank("Program", 1, 2);
    // The position and number of 7 are ignored, because a banked sound is identified by kind, bank
    // and slot. The next lines show that another kind at the same address differs, and that no
    // item matches nothing.
    EXPECT_TRUE(program.sameSlot(Item{"Program", 1, 2, 7, 7}));
    EXPECT_FALSE(program.sameSlot(Item::inBank("Combination", 1, 2)));
    EXPECT_FALSE(program.sameSlot(std::nullopt));
    // For a listed kind it is the other way round: position 5 decides, while bank 9, slot 9 and
    // number 200 play no part.
    EXPECT_TRUE(Item::listed("DrumKit", 5).sameSlot(Item{"DrumKit", 9, 9, 5, 200}));
}

TEST(EditSoundBrowser, BankRowsItemsAndLines) {
    const Json reply = parsed(R"({"banks":[
        {"kind":"Program","bank":0,"name":"INT-A","slots":128,"sounds":1,"free":127,"protected":true,"setListReach":true},
        {"kind":"DrumKit","bank":1,"name":"Drum Kits 128-143","slots":3,"sounds":2,"free":1,"first":128},
        {"kind":"Program","bank":"x"}]})");
    // Only rows of the asked kind come back, in reply order, so the Drum Kit row between the two
    // Programs is skipped.
    const auto programs = W::banks(reply, "Program");
    ASSERT_EQ(programs.size(), 2u);
    // BankRow's fields follow the JSON: kind, bank, name, slots, sounds, free, protected, first
    // and setListReach. `first` is absent here and reads as 0.
    EXPECT_EQ(programs[0], (W::BankRow{"Program", 0, "INT-A", 128, 1, 127, true, 0, true}));
    // A bank the engine calls KORG's: the line says what Edit my set does with it.
    EXPECT_EQ(programs[0].line(), QStringLiteral("INT-A  \u00B7  1 sound, 127 empty  \u00B7  left as it is unless you "
                                                 "include KORG's factory banks"));
    // Decides between the two endings of a protected bank's line: true adds the way to open the
    // bank, false stops at "left as it is", as the Drum Kit row below does.
    EXPECT_TRUE(programs[0].opensWithFactoryBanks());
    EXPECT_EQ(programs[0].leftAsItIs(),
              "Edit my set leaves INT-A as it is: KORG fills that bank at the factory, and it holds no sound made from "
              "your own samples. Tick \"Include KORG's factory banks\" to change its sounds; you can copy one to another "
              "bank without it.");
    const W::BankRow firstKits{"DrumKit", 0, "Drum Kits 000-127", 128, 4, 124, true, 0, false};
    EXPECT_FALSE(firstKits.opensWithFactoryBanks());
    EXPECT_EQ(firstKits.line(), QStringLiteral("Drum Kits 000-127  \u00B7  4 sounds, 124 empty  \u00B7  left as it is"));
    // A row with an unreadable bank is kept, not dropped: "x" becomes bank 0, and the missing
    // name, counts and flags take their empty values.
    EXPECT_EQ(programs[1], (W::BankRow{"Program", 0, "", 0, 0, 0, false, 0, false}));
    const auto kits = W::banks(reply, "DrumKit");
    ASSERT_EQ(kits.size(), 1u);
    // An unprotected bank gets no third part in its line at all.
    EXPECT_EQ(kits[0].line(), QStringLiteral("Drum Kits 128-143  \u00B7  2 sounds, 1 empty"));
    // Listed kinds count on from the bank's first position over all its slots, empty ones
    // included: first 128 with 3 slots gives 128, 129 and 130, although only 2 hold sounds.
    EXPECT_EQ(W::itemsJson(W::bankItems(kits[0])).dump(),
              R"([{"kind":"DrumKit","position":128},{"kind":"DrumKit","position":129},{"kind":"DrumKit","position":130}])");
    // Program items run over slots 0 to 127 of the bank, again regardless of the single sound it
    // holds.
    const auto items = W::bankItems(programs[0]);
    ASSERT_EQ(items.size(), 128u);
    EXPECT_EQ(items[127], Item::inBank("Program", 0, 127));
    // An object where the array belongs reads as no banks instead of throwing.
    EXPECT_TRUE(W::banks(parsed(R"({"banks":{}})"), "Program").empty());
}

TEST(EditSoundBrowser, ObjectRowsAndTheirUsers) {
    // Names list 2 only, so the expected users show both forms: with a quoted name for list 2 and
    // by number alone for list 3.
    const auto lists = [](int list) { return list == 2 ? QStringLiteral("Live") : QString(); };
    const auto rows = W::objects(parsed(R"({"objects":[
        {"item":{"kind":"Program","bank":0,"slot":5},"inFile":true,"name":"Grand","where":"INT-A 005","empty":false,
         "playedBy":2,"users":[
            {"owner":"SetList","list":2,"slot":7,"use":"setList"},
            {"owner":"SetList","list":3,"slot":0,"use":"setList"},
            {"owner":"Combination","where":"INT-A 001","name":"Split","use":"timbre","part":3,"status":"EXT","external":true},
            {"owner":"Combination","where":"INT-A 002","name":"Layer","use":"timbre","part":1,"status":"INT"},
            {"owner":"Program","where":"INT-B 000","name":"Kit","use":"drumTrack"},
            {"owner":"Program","where":"INT-B 001","name":"Drums","use":"kit"},
            {"owner":"Program","where":"INT-B 002","name":"Seq","use":"wsq"},
            {"owner":"Program","where":"INT-B 003","name":"Other","use":"what"}]},
        {"item":{"kind":"DrumKit","position":1,"number":129},"inFile":true,"name":"","where":"129","empty":true},
        {"item":{"kind":"Program"},"name":"dropped"}]})"),
                                 lists);
    // The third object names a Program without bank or slot; it has no address, so the whole row
    // is dropped.
    ASSERT_EQ(rows.size(), 2u);
    // Each user's ending follows its `use`: a timbre gives the part number, kit and wsq a
    // bracketed note, and the unknown "what" adds nothing but keeps the user in the list. Only the
    // external part is marked as naming the sound without playing it.
    EXPECT_EQ(rows[0].users, (QStringList{"Set List 002 'Live' slot 007", "Set List 003 slot 000",
                                          "Combination INT-A 001 'Split' part 3 (EXT: names it, does not play it)",
                                          "Combination INT-A 002 'Layer' part 1", "Program INT-B 000 'Kit' Drum Track",
                                          "Program INT-B 001 'Drums' (its Drum Kit)",
                                          "Program INT-B 002 'Seq' (its Wave Sequence)", "Program INT-B 003 'Other'"}));
    EXPECT_EQ(rows[0].line(), "005  Grand");
    // The count comes from playedBy, not from the length of the list: eight users are named above,
    // but the reply says 2.
    EXPECT_EQ(rows[0].used(), "used by 2");
    // Said by what uses it, when the engine tells.
    EditWords::ObjectRow told = rows[0];
    told.playedBy = 198;
    // The kinds with a count of 0 are left out, so "parts":0 adds no words. Once playedByWhat is
    // filled, used() shows it in place of the bare number.
    told.playedByWhat = W::playedByWords(parsed(R"({"setListSlots":198,"parts":0})"));
    EXPECT_EQ(told.used(), "used by 198 Set List slots");
    const struct {
        const char* kinds;
        // Kinds are joined by commas with "and" before the last, and each noun follows its own
        // count. With nothing above zero, or with null, the result is empty, which leaves used()
        // to the plain count.
        const char* said;
    } cases[] = {
        {R"({"setListSlots":1})", "1 Set List slot"},
        {R"({"setListSlots":2,"parts":1})", "2 Set List slots and 1 Combination part"},
        {R"({"setListSlots":2,"parts":3,"drumTracks":1,"programs":1})",
         "2 Set List slots, 3 Combination parts, 1 Drum Track and 1 Program"},
        {R"({"setListSlots":0})", ""},
        {"null", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(W::playedByWords(parsed(c.kinds)), c.said) << c.kinds;
    EXPECT_EQ(rows[0].words(), "Program INT-A 005 'Grand'");
    // The number shown is the item's own 129, not its position 1. Operations still address the kit
    // by position, so the two must not be mixed up.
    EXPECT_EQ(rows[1].number(), "129");
    EXPECT_EQ(rows[1].line(), "129  (empty)");
    // This object has no playedBy, and an unused object shows no text rather than "used by 0".
    EXPECT_EQ(rows[1].used(), "");
    EXPECT_EQ(rows[1].words(), "Drum Kit 129 (empty)");
}

// The comparison is on dumped text, so the order of the keys counts as well as their values:
// moving a key in a builder fails the case even if the object means the same.
TEST(EditBankView, ObjectOperationsAreExactJson) {
    const Item a = Item::inBank("Program", 0, 5);
    const Item b = Item::inBank("Program", 1, 0);
    const Item kit = Item::listed("DrumKit", 3);
    struct Case {
        const char* name;
        // All operations are built while the table is initialised, before the loop sets its trace.
        // An exception from a builder therefore does not carry the case name.
        Json op;
        const char* expected;
    };
    // An empty name or resolution is still sent as "", whereas an absent target leaves its key
    // out: the plain init has no "to", the repoint init has one. In a replace, "item" is the sound
    // in this set and "from" the one in the donor package.
    const Case cases[] = {
        {"move", W::moveObject(a, b, false),
         R"({"type":"moveObject","from":{"kind":"Program","bank":0,"slot":5},"to":{"kind":"Program","bank":1,"slot":0},"includeFactoryBanks":false})"},
        {"swap", W::swapObjects(kit, Item::listed("DrumKit", 4), true),
         R"({"type":"swapObjects","a":{"kind":"DrumKit","position":3},"b":{"kind":"DrumKit","position":4},"includeFactoryBanks":true})"},
        {"copy", W::copyObject(a, b, false),
         R"({"type":"copyObject","from":{"kind":"Program","bank":0,"slot":5},"to":{"kind":"Program","bank":1,"slot":0},"includeFactoryBanks":false})"},
        {"rename", W::renameObject(a, "", false),
         R"({"type":"renameObject","item":{"kind":"Program","bank":0,"slot":5},"name":"","includeFactoryBanks":false})"},
        {"plain init", W::initObject(a, "", std::nullopt, false),
         R"({"type":"initObject","item":{"kind":"Program","bank":0,"slot":5},"resolution":"","includeFactoryBanks":false})"},
        {"repoint init", W::initObject(a, "repoint", b, false),
         R"({"type":"initObject","item":{"kind":"Program","bank":0,"slot":5},"resolution":"repoint","to":{"kind":"Program","bank":1,"slot":0},"includeFactoryBanks":false})"},
        {"replace", W::replaceObject(a, "other", b, true),
         R"({"type":"replaceObject","item":{"kind":"Program","bank":0,"slot":5},"donorPackageId":"other","from":{"kind":"Program","bank":1,"slot":0},"includeFactoryBanks":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op.dump(), c.expected);
    }
}

TEST(EditBankView, InitUsersAndWords) {
    const Json lists = parsed(R"({"info":{"users":[{"owner":"SetList","list":0,"slot":1},{"owner":"SetList","list":4,"slot":2}]}})");
    const Json mixed = parsed(R"({"info":{"users":[{"owner":"SetList","list":0,"slot":1},
        {"owner":"Combination","where":"INT-A 000","name":"C","use":"timbre","part":2,"status":"INT"}]}})");
    // True needs at least one user and every user a Set List slot. One Combination among them
    // makes it false, and so do an empty list and a reply without info.
    EXPECT_TRUE(W::usersOnlyInLists(lists));
    EXPECT_FALSE(W::usersOnlyInLists(mixed));
    EXPECT_FALSE(W::usersOnlyInLists(parsed(R"({"info":{"users":[]}})")));
    EXPECT_FALSE(W::usersOnlyInLists(parsed("{}")));
    EXPECT_EQ(W::initUsers(mixed, noListName),
              (QStringList{"Set List 000 slot 001", "Combination INT-A 000 'C' part 2"}));
    // A missing users key gives an empty list, the same as no users.
    EXPECT_TRUE(W::initUsers(parsed(R"({"info":{}})"), noListName).isEmpty());
    EXPECT_EQ(W::initConfirm("Program INT-A 005 'Grand'"), "Set Program INT-A 005 'Grand' to Init? Nothing in this set uses it.");
    EXPECT_EQ(W::renameLabel("Program INT-A 005 'Grand'"), "Name (Program INT-A 005 'Grand')");
    // The model is put in capitals and bracketed after the name; without a model the brackets go
    // too.
    EXPECT_EQ(W::setChoice("Gig", ""), "Gig");
    EXPECT_EQ(W::setChoice("Gig", "duderu"), "Gig  (DUDERU)");
    W::BankNames names;
    // A bank that has not been named yet falls back to its number in two digits, so 3 reads "03".
    EXPECT_EQ(names.name("Program", 3), "03");
    EXPECT_EQ(names.name("Program", 12), "12");
    names.set("Program", 3, "INT-D");
    EXPECT_EQ(names.name("Program", 3), "INT-D");
    // Names are kept by kind and bank together: naming Program bank 3 leaves Combination bank 3 on
    // its number.
    EXPECT_EQ(names.name("Combination", 3), "03");
}

TEST(EditSetLists, ReadsListsAndSlots) {
    const auto lists = W::lists(parsed(R"({"lists":[
        {"index":0,"name":"Empty","used":0,"eq":"flat"},
        {"index":2,"name":"Live","used":5,"eq":"bypassed","settings":{"eqBypass":true,"eqTrim":80,"eqBands":[3,"x",-36],
         "controlMode":2,"controlFromSlot":true,"slotStyle":1}},
        {"index":3,"name":"Odd","used":1,"settings":{"slotStyle":7}}]})"));
    ASSERT_EQ(lists.size(), 3u);
    // A list reported without settings equals a default ListSettings, in which no bands are
    // stored. The settings tests below rely on that empty band list.
    EXPECT_EQ(lists[0].settings, W::ListSettings{});
    EXPECT_EQ(lists[0].detail(), "empty");
    EXPECT_EQ(lists[0].choice(), "000  Empty  (empty)");
    // The fields are, in order, EQ bypass, trim, bands, control mode, control from slot and slot
    // style. The unreadable band "x" becomes 0 in place, so -36 stays the third band and does not
    // slide to the second.
    EXPECT_EQ(lists[1].settings, (W::ListSettings{true, 80, {3, 0, -36}, 2, true, 1}));
    EXPECT_EQ(lists[1].line(), "002  Live");
    EXPECT_EQ(lists[1].title(), "Set List 002  Live");
    EXPECT_EQ(lists[1].choice(), "002  Live  (5 used)");
    EXPECT_EQ(W::listInfo(lists[0]), QStringLiteral("empty \u00B7 Graphic EQ: flat \u00B7 Slot Style: 16 Slots"));
    EXPECT_EQ(W::listSettingsLine(lists[1]), QStringLiteral("Graphic EQ: bypassed \u00B7 Slot Style: 8 Slots"));
    // Style 7 is beyond the known ones and is worded as the last, "4 Slots". This list also
    // reports no "eq", which words the equaliser as "set".
    EXPECT_EQ(W::listSettingsLine(lists[2]), QStringLiteral("Graphic EQ: set \u00B7 Slot Style: 4 Slots"));

    const auto rows = W::slotRows(parsed(R"({"lists":[{"index":2,"slots":[
        {"slot":0,"used":false},
        {"slot":1,"used":true,"nickname":"","shows":"Grand","kind":"Program","bank":0,"number":12,"color":3,
         "comment":"a\r\nb","settings":{"font":2,"transpose":-3,"holdTime":4,"keyboardTrack":5,"dynamics":9,"dynamicsOn":true}},
        {"slot":2,"used":true,"shows":"Song","kind":"Song","number":3}]}]})"));
    ASSERT_EQ(rows.size(), 3u);
    // An absent volume reads as 127, not 0; otherwise a slot reported without settings would look
    // silent.
    EXPECT_EQ(rows[0].settings.volume, 127);
    // The fields are, in order, font, transpose, hold time, volume, keyboard track, dynamics and
    // the dynamics tick. Volume was not given and again is 127.
    EXPECT_EQ(rows[1].settings, (W::SlotSettings{2, -3, 4, 127, 5, 9, true}));
    EXPECT_TRUE(W::slotRows(parsed(R"({"lists":[]})")).empty());

    W::BankNames names;
    names.set("Program", 0, "INT-A");
    // Holds `names` by reference, so it may be called only while that object lives.
    const auto bankName = [&](const QString& kind, int bank) { return names.name(kind, bank); };
    EXPECT_EQ(W::slotLine(rows[0]), "000  (empty)");
    EXPECT_EQ(W::slotSound(rows[0], bankName), "");
    EXPECT_EQ(W::slotLine(rows[1]), "001  Grand");
    // For a Program the slot's number is the place within its bank, which is why sound() below
    // gives bank 0, slot 12.
    EXPECT_EQ(W::slotSound(rows[1], bankName), "PRG INT-A 012");
    EXPECT_EQ(rows[1].sound(), Item::inBank("Program", 0, 12));
    EXPECT_EQ(W::slotSound(rows[2], bankName), "SNG 003");
    // A Song has no bank address, so it gives no item and cannot be looked up as a sound.
    EXPECT_EQ(rows[2].sound(), std::nullopt);
    EXPECT_EQ(W::slotHeader(2, rows[0]), "Set List 002 slot 000: (empty)");
    EXPECT_EQ(W::slotHeader(2, rows[1]), "Set List 002 slot 001: Grand");
    EXPECT_EQ(W::slotsWords(2, 5, 1), "Set List 002: slot 005");
    // The last number is first plus count less one: 5 and 3 give 007. A count of 1 uses the
    // singular without a range.
    EXPECT_EQ(W::slotsWords(2, 5, 3), "Set List 002: slots 005-007");
    EXPECT_EQ(W::slotsHint("Ctrl"), "Drag slots to reorder them (the others move along), or choose slots and use the "
                                    "buttons. Ctrl-click or Shift-click to choose several.");
}

TEST(EditSetLists, BlocksAndDrags) {
    struct BlockCase {
        const char* name;
        QList<int> numbers;
        W::Block block;
    };
    // A block is a flag, the first slot and the count. Order and repeats do not matter: {5, 6, 6,
    // 5} is two slots from 5. A gap, or no slots, gives the default Block, whose flag is false.
    const BlockCase blocks[] = {
        {"none", {}, {}},
        {"one", {7}, {true, 7, 1}},
        {"three unsorted", {7, 5, 6}, {true, 5, 3}},
        {"repeats", {5, 6, 6, 5}, {true, 5, 2}},
        {"gap", {5, 7}, {}},
        {"edges", {126, 127}, {true, 126, 2}},
    };
    for (const BlockCase& c : blocks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(W::block(c.numbers), c.block);
    }
    struct DragCase {
        const char* name;
        QList<int> numbers;
        int target;
        const char* op;  // empty: nothing is sent
    };
    // The whole block must fit within slots 0 to 127. Three slots dropped at 125 end at 127 and
    // are sent; at 126 they would end at 128, so nothing is. Dropping a block where it already
    // starts, or dragging slots that are no block, sends nothing either.
    const DragCase drags[] = {
        {"onto itself", {10, 11, 12}, 10, ""},
        {"down", {10, 11, 12}, 125,
         R"({"type":"setListMove","list":4,"start":10,"count":3,"to":125,"shift":true,"overwrite":false,"includeFactoryBanks":false})"},
        {"past the end", {10, 11, 12}, 126, ""},
        {"negative", {10}, -1, ""},
        {"not a block", {1, 3}, 20, ""},
        {"up", {5}, 0,
         R"({"type":"setListMove","list":4,"start":5,"count":1,"to":0,"shift":true,"overwrite":false,"includeFactoryBanks":false})"},
    };
    for (const DragCase& c : drags) {
        SCOPED_TRACE(c.name);
        // A drag moves the others along: it is sent with shift true and overwrite false, and the
        // caller chooses neither. An empty optional is compared as "".
        const auto op = W::dragMove(4, c.numbers, c.target, false);
        EXPECT_EQ(op ? op->dump() : std::string(), c.op);
    }
}

TEST(EditSetLists, SlotOperationsAreExactJson) {
    struct Case {
        const char* name;
        Json op;
        const char* expected;
    };
    // The swap writes listB even when both slots are in one list. Clearing with no start leaves
    // out both start and count, and that absence is what makes it the whole list; the 0 passed as
    // count is not sent.
    const Case cases[] = {
        {"move up", W::setListMove(1, 5, 3, 4, true, false, false),
         R"({"type":"setListMove","list":1,"start":5,"count":3,"to":4,"shift":true,"overwrite":false,"includeFactoryBanks":false})"},
        {"insert", W::setListInsert(1, 20, 1, true),
         R"({"type":"setListInsert","list":1,"at":20,"count":1,"includeFactoryBanks":true})"},
        {"remove", W::setListRemove(1, 3, 2, false),
         R"({"type":"setListRemove","list":1,"at":3,"count":2,"includeFactoryBanks":false})"},
        {"swap", W::setListSwapSlots(1, 4, 1, 9, false),
         R"({"type":"setListSwapSlots","list":1,"a":4,"listB":1,"b":9,"includeFactoryBanks":false})"},
        {"copy to list", W::setListCopySlots(1, 3, 2, 7, 0, false, true, false),
         R"({"type":"setListCopySlots","fromList":1,"start":3,"count":2,"toList":7,"to":0,"move":false,"overwrite":true,"includeFactoryBanks":false})"},
        {"clear slots", W::setListClear(1, 3, 2, false),
         R"({"type":"setListClear","list":1,"start":3,"count":2,"includeFactoryBanks":false})"},
        {"clear list", W::setListClear(1, std::nullopt, 0, false),
         R"({"type":"setListClear","list":1,"includeFactoryBanks":false})"},
        {"assign", W::setListAssign(1, 6, Item::inBank("Combination", 1, 5), true, false),
         R"({"type":"setListAssign","list":1,"slot":6,"item":{"kind":"Combination","bank":1,"slot":5},"keepName":true,"includeFactoryBanks":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op.dump(), c.expected);
    }
}

TEST(EditListOperations, ListOperationsAreExactJsonAndWords) {
    struct Case {
        const char* name;
        Json op;
        const char* expected;
    };
    // An empty name means different things here: a duplicate leaves the key out, while a rename
    // sends "" as the new name. Sorting has no choice of key and sends "name" each time.
    const Case cases[] = {
        {"duplicate named", W::setListDuplicate(2, 9, false, "Live B", false),
         R"({"type":"setListDuplicate","list":2,"to":9,"overwrite":false,"name":"Live B","includeFactoryBanks":false})"},
        {"duplicate unnamed", W::setListDuplicate(2, 9, true, "", false),
         R"({"type":"setListDuplicate","list":2,"to":9,"overwrite":true,"includeFactoryBanks":false})"},
        {"rename", W::setListRename(2, "", false), R"({"type":"setListRename","list":2,"name":"","includeFactoryBanks":false})"},
        {"renumber", W::setListMoveList(2, 40, false), R"({"type":"setListMoveList","list":2,"to":40,"includeFactoryBanks":false})"},
        {"swap", W::setListSwapLists(2, 3, true), R"({"type":"setListSwapLists","a":2,"b":3,"includeFactoryBanks":true})"},
        {"sort", W::setListSort(2, false), R"({"type":"setListSort","list":2,"by":"name","includeFactoryBanks":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op.dump(), c.expected);
    }
    EXPECT_EQ(W::duplicateLabel("Live"), "Duplicate 'Live' to:");
    EXPECT_EQ(W::renumberLabel("Live"), "Move 'Live' to the number of:");
    EXPECT_EQ(W::swapListsLabel("Live"), "Swap 'Live' with:");
}

TEST(EditListSettings, HoldTimeTextAndWhole) {
    // Stored 0 is Global, and a negative value reads the same. From 1 to 11 the seconds are the
    // stored value less one, so 11 is 10 sec.; above that the steps widen, with 12 for 12, 15 for
    // 13 and 60 for 22.
    const std::pair<int, QString> holds[] = {{-1, "Global"},  {0, "Global"},   {1, "0 sec."},   {11, "10 sec."},
                                             {12, "12 sec."}, {13, "15 sec."}, {22, "60 sec."}};
    for (const auto& [stored, text] : holds) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(W::holdTimeText(stored), text);
    }
    struct WholeCase {
        std::optional<double> value;
        double minimum;
        int whole;
    };
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. With no
    // value the minimum is returned, here -24.
    const WholeCase wholes[] = {{2.5, 0, 2}, {3.5, 0, 4}, {-2.5, -18, -2}, {2.4, 0, 2}, {std::nullopt, -24, -24}, {7, 0, 7}};
    for (const WholeCase& c : wholes) EXPECT_EQ(W::whole(c.value, c.minimum), c.whole);
    EXPECT_EQ(W::colorChoice(3, "Red"), "03  Red");
}

TEST(EditListSettings, SendsOnlyWhatDiffersFromWhatTheDialogShowed) {
    const std::vector<int> zeros(9, 0);
    // Has no stored bands, while the dialog always hands back nine. The comparison must treat the
    // two as equal, or opening and applying would send a change.
    const W::ListSettings none;
    // A list reported without settings shows nine flat bands; applying it untouched sends nothing.
    EXPECT_EQ(W::changedListSettings(none, false, 99, zeros, 0, 0, false, false).dump(), "{}");
    std::vector<int> bands = zeros;
    bands[0] = 3;
    bands[8] = -36;
    // One changed band sends all nine, as the bands travel as one array. The slot style argument
    // comes before the control mode here, the reverse of ListSettings, and both are plain ints, so
    // a mix-up would compile.
    EXPECT_EQ(W::changedListSettings(none, true, 80, bands, 2, 4, true, false).dump(),
              R"({"eqBypass":true,"eqTrim":80,"eqBands":[3,0,0,0,0,0,0,0,-36],"slotStyle":2,"controlMode":4,"controlFromSlot":true})");
    // With the last argument true, the control mode and its tick are not sent although both differ
    // from what is stored.
    EXPECT_EQ(W::changedListSettings(none, false, 99, zeros, 0, 4, true, true).dump(), "{}");
    const W::ListSettings stored{false, 99, {2, 2, 2, 2, 2, 2, 2, 2, 2}, 0, false, 0};
    EXPECT_EQ(W::changedListSettings(stored, false, 99, std::vector<int>(9, 2), 0, 0, false, false).dump(), "{}");
    // Every value here is past its range or missing. The dialog shows trim 120 as 99, mode 11 as
    // 8, style 5 as 2 and the missing bands as nine zeros.
    const W::ListSettings outOfRange{false, 120, {}, 11, false, 5};
    const auto shown = W::shownListSettings(outOfRange);
    EXPECT_EQ(shown, (W::ListSettings{false, 99, zeros, 8, false, 2}));
    // The comparison is with the values shown, not with those stored. Compared with the stored
    // 120, the untouched 99 would count as an edit and rewrite the list.
    EXPECT_EQ(W::changedListSettings(outOfRange, false, 99, zeros, 2, 8, false, false).dump(), "{}");
    // The changed settings are added beside the operation's own keys, after includeFactoryBanks,
    // instead of nested under a key of their own.
    EXPECT_EQ(W::setListSettings(3, W::changedListSettings(none, false, 50, zeros, 0, 0, false, false), false).dump(),
              R"({"type":"setListSettings","list":3,"includeFactoryBanks":false,"eqTrim":50})");
}

TEST(EditSlotSettings, SendsOnlyWhatDiffersFromWhatTheDialogShowed) {
    W::SlotRow row;
    row.slot = 4;
    row.used = true;
    row.kind = "Program";
    row.nickname = "Lead";
    row.color = 2;
    row.comment = "one\r\ntwo\rthree";
    row.settings.font = 9;  // outside the stored range: the dialog shows XS
    struct Case {
        const char* name;
        bool nautilus;
        // Edits the values the dialog would open with, so each case states only what the user
        // touched.
        std::function<void(W::SlotValues&)> change;
        const char* sent;
    };
    // Keyboard track is not sent for a Program, nor dynamics for a DUDERU, even when the values
    // differ. On a NAUTILUS the tick alone sends the dynamics value with it, here the unchanged 0.
    const Case cases[] = {
        {"untouched", false, [](W::SlotValues&) {}, "{}"},
        {"name and font", false, [](W::SlotValues& v) { v.name = "Pad"; v.font = 3; }, R"({"name":"Pad","font":3})"},
        {"comment", false, [](W::SlotValues& v) { v.comment = "x"; }, R"({"comment":"x"})"},
        {"track on a Program", false, [](W::SlotValues& v) { v.keyboardTrack = 4; }, "{}"},
        {"dynamics on DUDERU", false, [](W::SlotValues& v) { v.dynamicsOn = true; v.dynamics = 3; }, "{}"},
        {"dynamics tick on NAUTILUS", true, [](W::SlotValues& v) { v.dynamicsOn = true; },
         R"({"dynamics":0,"dynamicsOn":true})"},
        {"every number", false,
         [](W::SlotValues& v) { v.color = 15; v.transpose = -24; v.volume = 0; v.holdTime = 22; },
         R"({"color":15,"transpose":-24,"volume":0,"holdTime":22})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start must be the shown values of this same row and model: changedSlotSettings
        // measures against them, so any other start would report edits nobody made.
        W::SlotValues values = W::shownSlotValues(row, c.nautilus);
        c.change(values);
        EXPECT_EQ(W::changedSlotSettings(row, values, c.nautilus).dump(), c.sent);
    }
    const auto shown = W::shownSlotValues(row, false);
    EXPECT_EQ(shown.font, 1);
    // The stored comment mixes CRLF and a lone CR, and the dialog holds line feeds only. The
    // untouched case above still sends nothing, so the difference in line ends alone is no edit.
    EXPECT_EQ(shown.comment, "one\ntwo\nthree");
    // The same row as a Song, the kind whose keyboard track can be edited: 15 is shown, and
    // setting 0 is a real change that must be sent, not taken for "unset".
    W::SlotRow song = row;
    song.kind = "Song";
    song.settings.keyboardTrack = 15;
    W::SlotValues track = W::shownSlotValues(song, false);
    EXPECT_EQ(track.keyboardTrack, 15);
    track.keyboardTrack = 0;
    EXPECT_EQ(W::setListSlotSettings(2, 4, W::changedSlotSettings(song, track, false), true).dump(),
              R"({"type":"setListSlotSettings","list":2,"slot":4,"includeFactoryBanks":true,"keyboardTrack":0})");
    // A CRLF pair becomes one line feed and a lone CR another, so the blank line between them is
    // kept.
    EXPECT_EQ(W::lineFeedsOnly("a\r\n\rb\n"), "a\n\nb\n");
    // The list order is not the stored order: font 0 is the second entry and font 1 the first. An
    // unknown font lands on the first entry, in line with font 9 being shown as 1 above.
    EXPECT_EQ(W::fontIndexOf(0), 1);
    EXPECT_EQ(W::fontIndexOf(1), 0);
    EXPECT_EQ(W::fontIndexOf(-1), 0);
}

// None of these builders takes the factory bank choice; they write false themselves.
TEST(EditSamplesTab, SampleOperationsAreExactJson) {
    EXPECT_EQ(W::deleteMultisample("ms-3").dump(),
              R"({"type":"deleteMultisample","multisample":"ms-3","includeFactoryBanks":false})");
    EXPECT_EQ(W::deleteSample("s-1").dump(), R"({"type":"deleteSample","sample":"s-1","includeFactoryBanks":false})");
    EXPECT_EQ(W::renameMultisample("ms-3", "Piano").dump(),
              R"({"type":"renameMultisample","multisample":"ms-3","name":"Piano","includeFactoryBanks":false})");
    EXPECT_EQ(W::replaceSample("s-1", "/w/a.WAV", true).dump(),
              R"({"type":"replaceSample","sample":"s-1","wav":"/w/a.WAV","loop":true,"includeFactoryBanks":false})");
    // The ending is compared without regard to case and needs its dot, so "wav" alone is refused,
    // as is a name that merely contains ".wav".
    for (const char* name : {"a.wav", "a.WAV", "a.Wav", "/x/y.wAv"}) EXPECT_TRUE(W::isWavName(name)) << name;
    for (const char* name : {"a.wave", "wav", "a.aif", "a.wav.txt"}) EXPECT_FALSE(W::isWavName(name)) << name;
}

TEST(EditSamplesTab, ReadsTheSamplesViewAndWordsItsRows) {
    const auto view = W::readSamples(parsed(R"({"memory":{"label":"2.5 MB","savedLabel":"3.0 MB","freedLabel":"500.0 KB",
        "freedBytes":500000,"models":[{"label":"DUDERU","limitLabel":"4.0 GB","percent":12.34,"fits":true,"buildingFor":true},
        {"label":"Mini","limitLabel":"1.0 MB","percent":250,"fits":false}]},
        "multisamples":[{"id":"m5","number":5,"name":"Pad","sampleCount":2,"size":"4.0 KB","used":true,
            "users":[{"words":"Program USER-A 001 'Plays'","playing":true},{"words":"Program USER-A 002 'Off'","playing":false}],
            "samples":["s1","gone","s2"]},
          {"id":"m9","name":"Old","sampleCount":1,"size":"1.0 KB","deleted":true,"why":"A kept change deleted it."}],
        "samples":[{"id":"s1","file":"PAD_A.KSF","size":"2.0 KB","loaded":true,"multisamples":[{"words":"Multisample 005 'Pad'"}]},
          {"id":"s2","file":"PAD_B.KSF","size":"2.0 KB","loaded":true,"replaced":true,"replacedBy":"Take.WAV",
           "multisamples":[{"words":"Multisample 005 'Pad'"}]},
          {"id":"s3","file":"LOOSE.KSF","size":"800 bytes","loaded":true,"drumKits":[{"words":"Drum Kit 000 'Kit'","playing":true}],
           "borrowedBy":["Sample 'B.KSF'"]},
          {"id":"s4","file":"IDLE.KSF","size":"1 KB","loaded":false}],
        "notes":["One note.",3]})"));
    // The percentage is rounded to one decimal in the words, 12.34 to 12.3, and a whole value has
    // none, as in 250. A model that does not fit gets the warning at the end.
    EXPECT_EQ(view.memoryLines, (QStringList{"Your set's samples: 2.5 MB (as saved: 3.0 MB; your changes free 500.0 KB).",
                                             "DUDERU: 12.3 % of its 4.0 GB  (the keyboard you build for)",
                                             "Mini: 250 % of its 1.0 MB - more than it holds"}));
    // The bar keeps the unrounded 12.34 and a value above 100 as it came, so whoever draws it must
    // cope with 250. Its text is the memory line itself.
    EXPECT_EQ(view.memoryBars, (std::vector<W::MemoryBar>{{12.34, true, "DUDERU: 12.3 % of its 4.0 GB  (the keyboard you build for)"},
                                                          {250, false, "Mini: 250 % of its 1.0 MB - more than it holds"}}));
    ASSERT_EQ(view.multisamples.size(), 2u);
    const auto& pad = view.multisamples[0];
    // A user that does not play the multisample stays listed with a note, and still counts in
    // "played by 2" below.
    EXPECT_EQ(pad.users, (QStringList{"Program USER-A 001 'Plays'", "Program USER-A 002 'Off' (on a layer that is switched off)"}));
    EXPECT_EQ(pad.line(), "005  Pad");
    // The sample count is the reported sampleCount of 2, not the length of the id list, which
    // holds three.
    EXPECT_EQ(pad.detail(), QStringLiteral("2 samples, 4.0 KB \u00B7 played by 2"));
    EXPECT_EQ(pad.words(), "Multisample 005 'Pad'");
    // The deleted row stays in the list; having no number, it shows dashes in that place, and its
    // old name is not shown.
    EXPECT_EQ(view.multisamples[1].line(), "---  (deleted)");
    EXPECT_EQ(view.multisamples[1].detail(), "deleted");
    // Ids are resolved against the view's samples in the multisample's order, and an unknown one
    // is skipped: "s1", "gone", "s2" gives two samples, with s2 second.
    const auto own = view.samplesOf(pad);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[1].detail(), QStringLiteral("2.0 KB \u00B7 replaced by 'Take.WAV'"));
    // Loose samples are loaded ones that no multisample holds. s1 and s2 belong to one and s4 is
    // not loaded, which leaves s3. s4 is still in view.samples, as its detail below shows.
    const auto loose = view.loose();
    ASSERT_EQ(loose.size(), 1u);
    // Users from several keys end up in one list, the Drum Kits first and then the samples that
    // borrow this one's audio.
    EXPECT_EQ(loose[0].users, (QStringList{"Drum Kit 000 'Kit'", "Sample 'B.KSF' (plays this sample's audio)"}));
    EXPECT_EQ(loose[0].words(), "Sample 'LOOSE.KSF'");
    EXPECT_EQ(view.samples[3].detail(), QStringLiteral("1 KB \u00B7 not loaded"));
    // The number 3 among the notes is dropped, not turned into text.
    EXPECT_EQ(view.notes, QStringList{"One note."});
    // A reply that is an array instead of an object gives an empty view and does not throw.
    EXPECT_TRUE(W::readSamples(parsed("[]")).multisamples.empty());
}

}  // namespace edit_set_lists_words_test
}  // namespace plexa::views
