// The words of adding into the user's own Set List, and its free slots.
#include "Engine/into_my_set_list.hpp"
#include "utils/json_value.hpp"

#include <gtest/gtest.h>

namespace plexa::engine {
namespace into_my_set_list_test {

// What comes back is the rest of the range 0 to 127 in ascending order once both lists are taken
// out. The lists count alike: 0 and 1 from the first and 2 from the second leave 128 - 3 = 125
// slots, starting at 3.
TEST(IntoMySetList, FreeSlots) {
    const QList<int> free = IntoMySetList::freeSlots({0, 1}, {2});
    // The size is asserted, not just expected, because back() below must not run on an empty list.
    ASSERT_EQ(free.size(), 125);
    EXPECT_EQ(free.mid(0, 3), (QList<int>{3, 4, 5}));
    EXPECT_EQ(free.back(), 127);

    const QList<int> all = IntoMySetList::freeSlots({}, {});
    ASSERT_EQ(all.size(), 128);
    EXPECT_EQ(all.front(), 0);
    EXPECT_EQ(all.back(), 127);

    // Numbers outside the Set List take no slot away.
    EXPECT_EQ(IntoMySetList::freeSlots({-1, 128, 127}, {500}).size(), 127);
}

// The name is trimmed first and then left out when it merely repeats "Set List" and the same
// number. That match is exact: "set list 005" differs in case and "Set List 006" in number, so
// both stay in the label.
TEST(IntoMySetList, Label) {
    struct Case {
        const char* number;
        const char* name;
        const char* label;
    };
    // A name of spaces trims to nothing and leaves no trailing space after the number, while an
    // empty number with an empty name still gives "Set List " with its space.
    const Case cases[] = {
        {"005", "Stage Pianos", "Set List 005 Stage Pianos"},
        {"005", "  Stage Pianos ", "Set List 005 Stage Pianos"},
        {"005", "Set List 005", "Set List 005"},
        {"005", " Set List 005 ", "Set List 005"},
        {"005", "set list 005", "Set List 005 set list 005"},
        {"005", "Set List 006", "Set List 005 Set List 006"},
        {"005", "   ", "Set List 005"},
        {"", "", "Set List "},
    };
    for (const Case& c : cases) {
        // The rows share one expectation line, so the trace tells which of them failed.
        SCOPED_TRACE(std::string(c.number) + "/" + c.name);
        EXPECT_EQ(IntoMySetList::label(c.number, c.name), c.label);
    }
}

// A new list is named as the read-me names it: its number, and the name given it in quotes.
TEST(IntoMySetList, ANewListByItsNumberAndName) {
    struct Case {
        const char* number;
        const char* name;
        const char* said;
    };
    // The name is trimmed before it goes into quotes, and one that is empty or repeats the number
    // is dropped together with its quotes. An empty number decides the sentence by itself:
    // "Encore" is then not mentioned.
    const Case cases[] = {
        {"002", "Spring Adds", "The Set List sounds go into Set List 002 \"Spring Adds\", a new list in your set."},
        {"002", " Spring Adds  ", "The Set List sounds go into Set List 002 \"Spring Adds\", a new list in your set."},
        {"002", "Set List 002", "The Set List sounds go into Set List 002, a new list in your set."},
        {"002", "", "The Set List sounds go into Set List 002, a new list in your set."},
        {"", "Encore", "The Set List sounds go into a new empty Set List."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + "/" + c.name);
        EXPECT_EQ(IntoMySetList::newList(c.number, c.name), QString::fromUtf8(c.said));
    }
}

TEST(IntoMySetList, FullAndNotEnoughEmpty) {
    // Held once because two functions must give the same sentence: listFull, and notEnoughEmpty
    // when no slot is free.
    const QString full =
        "Your Set List 005 Pads has no empty slot left. Choose another of your Set Lists, or \"A new empty Set List\".";
    EXPECT_EQ(IntoMySetList::listFull("005", "Pads"), full);

    struct Case {
        int freeCount;
        int chosenCount;
        QString text;
    };
    // Slots and sounds take their singular or plural separately, as 1 free and 3 chosen shows. A
    // free count of 0 or below, such as -2, turns into the full-list sentence. The two counts are
    // not compared here: 1 free for 1 chosen still gets the wording for too little room.
    const Case cases[] = {
        {1, 1, "Your Set List 005 Pads has only 1 empty slot and 1 sound is chosen."},
        {2, 5, "Your Set List 005 Pads has only 2 empty slots and 5 sounds are chosen."},
        {1, 3, "Your Set List 005 Pads has only 1 empty slot and 3 sounds are chosen."},
        {0, 3, full},
        {-2, 3, full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.freeCount) + " free, " + std::to_string(c.chosenCount) + " chosen");
        EXPECT_EQ(IntoMySetList::notEnoughEmpty("005", "Pads", c.freeCount, c.chosenCount), c.text);
    }
}

// Exactly 1 gives "it"; 0 takes "them" like the larger counts. A name that repeats the list's
// number is said once, as in the label.
TEST(IntoMySetList, AlsoAddTo) {
    EXPECT_EQ(IntoMySetList::alsoAddTo(1, "005", "Pads"), "Also add it to your Set List 005 Pads");
    EXPECT_EQ(IntoMySetList::alsoAddTo(3, "005", "Pads"), "Also add them to your Set List 005 Pads");
    EXPECT_EQ(IntoMySetList::alsoAddTo(0, "012", "Set List 012"), "Also add them to your Set List 012");
}

// The slot is padded to three digits and the name trimmed, so the two spaces between them come
// from the format and not from the name.
TEST(IntoMySetList, Readout) {
    EXPECT_EQ(IntoMySetList::readout(7, "  Grand "), "Slot 007  Grand - your own sound, never replaced");
    EXPECT_EQ(IntoMySetList::readout(127, "Pad"), "Slot 127  Pad - your own sound, never replaced");
}

TEST(IntoMySetList, ExportSection) {
    QStringList twelve;
    for (int i = 1; i <= 12; ++i) twelve.append(QStringLiteral("L%1").arg(i));
    // The first ten of the twelve lines, spelled out by hand so that the expected text does not
    // depend on the code under test. It is also the whole section when exactly ten lines are
    // given.
    const QString ten = "\n\nIn your Set List:\n• L1\n• L2\n• L3\n• L4\n• L5\n• L6\n• L7\n• L8\n• L9\n• L10";

    struct Case {
        const char* name;
        QStringList lines;
        int maximum;
        QString section;
    };
    // With 12 lines and a maximum of 10, ten are listed and the last bullet counts the other 2. A
    // negative maximum works as 0: one line at -4 reads "1 more", not 5. The heading goes away
    // when no line has any text, but stays at maximum 0, where the count still has something to
    // say.
    const Case cases[] = {
        {"12 lines", twelve, 10, ten + "\n• … and 2 more (all in the read-me)"},
        {"exactly 10", twelve.mid(0, 10), 10, ten},
        {"blank lines dropped, the rest trimmed", {" ", "", QString(), " A "}, 10, "\n\nIn your Set List:\n• A"},
        {"only blank lines", {" ", "\t", QString()}, 10, ""},
        {"no lines", {}, 10, ""},
        {"maximum 0", {"A", "B"}, 0, "\n\nIn your Set List:\n• … and 2 more (all in the read-me)"},
        {"negative maximum", {"A"}, -4, "\n\nIn your Set List:\n• … and 1 more (all in the read-me)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IntoMySetList::exportSection(c.lines, c.maximum), c.section);
    }
}

TEST(IntoMySetList, ReadsTheUsersSetListsLeniently) {
    // Each row bends the format differently: numbers as text, an index that is no number, flags as
    // words in mixed case, and an object with no members at all.
    const Json reply = Json::parse(R"({"setLists":[
        {"index":0,"name":"Gig","used":2,"free":126,"full":false},
        {"index":" 7 ","name":"Set List 007","used":"128","free":0},
        {"index":"x","free":3,"full":"TRUE"},
        {"index":12,"name":"  Pads ","free":"5","full":"False"},
        {}]})");
    const std::vector<MySetList> lists = IntoMySetList::parseLists(reply);
    // Numeric indexes are padded to three digits while "x" is kept as it came. A given "full"
    // wins, so the third list is full despite 3 free; without one, 0 free means full, which also
    // makes the empty object a full list. Names keep their spaces here, and comboText trims them.
    const std::vector<MySetList> expected = {
        {"000", "Gig", 2, 126, false}, {"007", "Set List 007", 128, 0, true}, {"x", "", 0, 3, true},
        {"012", "  Pads ", 0, 5, false}, {"", "", 0, 0, true}};
    EXPECT_EQ(lists, expected);
    // A "setLists" that is no array, or a reply that is no object, reads as having no lists
    // instead of throwing.
    EXPECT_TRUE(IntoMySetList::parseLists(Json::parse(R"({"setLists":{}})")).empty());
    EXPECT_TRUE(IntoMySetList::parseLists(Json::parse("[1]")).empty());

    struct Case {
        MySetList list;
        const char* combo;
    };
    // Either sign is enough for "(full)": the flag with 2 slots free, or 0 free without the flag.
    // A name that only repeats the number is left out, as for 007.
    const Case cases[] = {
        {lists[0], "000  Gig  (126 free)"},
        {lists[1], "007  (full)"},
        {lists[3], "012  Pads  (5 free)"},
        {{"004", "Keys", 0, 2, true}, "004  Keys  (full)"},
        {{"004", "Keys", 0, 0, false}, "004  Keys  (full)"},
    };
    for (const Case& c : cases) EXPECT_EQ(IntoMySetList::comboText(c.list), c.combo) << c.combo;

    // An index comes back only when the first argument is true and a list is given that is not
    // full; lists[1] is full. Otherwise the value is empty, which chosen() below words as a new
    // empty Set List.
    EXPECT_EQ(IntoMySetList::intoValue(true, &lists[0]), "000");
    EXPECT_EQ(IntoMySetList::intoValue(true, &lists[1]), "");
    EXPECT_EQ(IntoMySetList::intoValue(false, &lists[0]), "");
    EXPECT_EQ(IntoMySetList::intoValue(true, nullptr), "");
    EXPECT_EQ(IntoMySetList::indexOf(nullptr), "");
    EXPECT_EQ(IntoMySetList::indexOf(&reply["setLists"][0]["index"]), "000");
    // A negative index is written as it stands, without padding to three digits.
    const Json negative = -3;
    EXPECT_EQ(IntoMySetList::indexOf(&negative), "-3");

    EXPECT_EQ(IntoMySetList::chosen("005", "Pads"), "The Set List sounds go into your Set List 005 Pads.");
    // An empty index decides the sentence, and the name passed with it is ignored.
    EXPECT_EQ(IntoMySetList::chosen("", "Pads"), "The Set List sounds go into a new empty Set List.");
    EXPECT_EQ(IntoMySetList::summary("005", "Set List 005"),
              "The Set List sounds go into your Set List 005, into its empty slots only. Your own sounds stay as they are.");
}

}  // namespace into_my_set_list_test
}  // namespace plexa::engine
