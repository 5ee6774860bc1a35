// The item records by which a change names one object of a set.
#include "core/objects/edit_item.hpp"

#include <gtest/gtest.h>

#include "utils/faults.hpp"

namespace quorvex::edit_item {
namespace {

using ref_index::Coord;

// Kind names are matched loosely, so case, padding and short forms such as "kit" lead to one
// canonical kind. Kinds without banks carry -1 as their bank.
TEST(EditItem, ItemsReadAsCoordinates) {
    struct Case {
        Json item;
        Coord coord;
    };
    // Drum Kit numbers skip the built-in ones: number 151 is position 151, but 161 is position
    // 152, nine lower. Wave Sequence numbers have no such gap, so 200 stays 200. A given position
    // wins outright, which is why number 160 beside position 3 does no harm.
    const Case cases[] = {
        {{{"kind", "Program"}, {"bank", 0}, {"slot", 5}}, {"Program", 0, 5}},
        {{{"kind", " Drum Kit "}, {"number", 12}}, {"DrumKit", -1, 12}},
        {{{"kind", "kit"}, {"number", 161}}, {"DrumKit", -1, 152}},
        {{{"kind", "wsq"}, {"number", 200}}, {"WaveSequence", -1, 200}},
        {{{"kind", "kit"}, {"position", 3}, {"number", 160}}, {"DrumKit", -1, 3}},
        {{{"kind", "WBK1"}, {"slot", 4}}, {"WaveSequence", -1, 4}},
        {{{"kind", "COMBINATION"}, {"bank", "2"}, {"slot", 1}}, {"Combination", 2, 1}},
        {{{"kind", "Combi"}, {"bank", 1}, {"slot", 1}}, {"Combination", 1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_item(c.item), c.coord) << c.item;
}

TEST(EditItem, WhatCannotBeReadIsRefusedInTheRoleWords) {
    struct Case {
        Json item;
        std::string message;
    };
    // Bank 17 passes in the last rows and the slot is what gets reported, so reading an item
    // checks its form and not whether the bank exists.
    const Case cases[] = {
        {"text", "Choose a sound for where it goes."},
        {Json::object(), "Choose a sound for where it goes."},
        {{{"kind", "SetList"}, {"slot", 1}}, "Choose a sound for where it goes."},
        {{{"kind", "DrumKit"}, {"number", 155}}, "We could not read where it goes: That Drum Kit is built into the keyboard."},
        {{{"kind", "Program"}, {"bank", "x"}, {"slot", 1}},
         "We could not read where it goes: its bank must be a whole number, not 'x'."},
        {{{"kind", "Program"}, {"bank", 17}, {"slot", 1.5}},
         "We could not read where it goes: its slot must be a whole number, not 1.5."},
        {{{"kind", "Program"}, {"bank", 17}}, "We could not read where it goes: its slot is missing."},
    };
    for (const Case& c : cases) {
        try {
            parse_item(c.item, "where it goes");
            // Reached only if nothing was thrown. A fault of another type escapes the catch below
            // and fails the test as well.
            ADD_FAILURE() << c.item;
        } catch (const ValueError& fault) {
            EXPECT_EQ(std::string(fault.what()), c.message);
        }
    }
    EXPECT_THROW(parse_item(Json::object({{"kind", "Program"}, {"slot", 1}})), ValueError);
}

TEST(EditItem, ItemsAreWrittenSoTheyReadBack) {
    // Both forms are written for a Drum Kit, position 152 beside number 161. Reading takes the
    // position first, which keeps the round trip below exact.
    EXPECT_EQ(item_dict({"DrumKit", -1, 152}), Json::object({{"kind", "DrumKit"}, {"position", 152}, {"number", 161}}));
    EXPECT_EQ(item_dict({"DrumKit", -1, 151})["number"], 151);
    EXPECT_EQ(item_dict({"Program", 3, 9}), Json::object({{"kind", "Program"}, {"bank", 3}, {"slot", 9}}));
    for (const Coord& coord : {Coord{"Program", 0, 5}, Coord{"WaveSequence", -1, 7}, Coord{"DrumKit", -1, 200}})
        EXPECT_EQ(parse_item(item_dict(coord)), coord);
}

}  // namespace
}  // namespace quorvex::edit_item
