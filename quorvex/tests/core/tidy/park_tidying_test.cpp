#include <gtest/gtest.h>

#include "core/tidy/park_tidying.hpp"
#include "utils/faults.hpp"

namespace quorvex::park_tidying {
namespace {

std::vector<std::int64_t> all_banks() {
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 0; id <= 50; ++id) ids.push_back(id);
    return ids;
}

TEST(ParkTarget, ProgramTextReadsAsTheKeyboardShowsIt) {
    struct Case {
        const char* platform;
        const char* text;
        std::optional<ProgramTarget> expected;
    };
    const std::vector<Case> cases{
        {"duderu", "INT-A 000", ProgramTarget{0, 0}}, {"duderu", "int-a 0", ProgramTarget{0, 0}},
        {"duderu", "IA000", ProgramTarget{0, 0}},     {"duderu", "I-B:5", ProgramTarget{1, 5}},
        {"duderu", "USER - C 7", ProgramTarget{19, 7}}, {"duderu", "U AA 127", ProgramTarget{24, 127}},
        {"duderu", "USER-GG 12", ProgramTarget{30, 12}}, {"duderu", "A 000", std::nullopt},
        {"duderu", "INT-G 000", std::nullopt},        {"duderu", "INT-A 128", std::nullopt},
        {"duderu", "INT-A 0001", std::nullopt},       {"nautilus", "A 000", ProgramTarget{0, 0}},
        {"nautilus", "a 012", ProgramTarget{31, 12}}, {"nautilus", "G 0", ProgramTarget{17, 0}},
        {"nautilus", "T-5", ProgramTarget{30, 5}},    {"nautilus", "t127", ProgramTarget{50, 127}},
        {"nautilus", "INT-A 000", std::nullopt},      {"nautilus", "U 000", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_program_text(c.text, c.platform, all_banks()), c.expected) << c.platform << " " << c.text;
}

TEST(ParkTarget, ScopeAndPartWords) {
    EXPECT_EQ(park_scope(Json::object()), std::nullopt);
    EXPECT_EQ(park_scope(Json{{"banks", nullptr}}), std::nullopt);
    EXPECT_EQ(park_scope(Json{{"banks", Json::array({1, "2", 2.0})}}), (std::set<std::int64_t>{1, 2}));
    for (const Json& bad : {Json::array(), Json("1"), Json::array({true}), Json::array({nullptr}), Json::array({"x"})})
        EXPECT_THROW(park_scope(Json{{"banks", bad}}), TidyError) << bad.dump();
    EXPECT_EQ(parts_words({0}), "part 1");
    EXPECT_EQ(parts_words({3, 8}), "parts 4 and 9");
    EXPECT_EQ(parts_words({0, 1, 4}), "parts 1, 2 and 5");
}

TEST(ParkVerification, LabelNamesTheTarget) {
    set_tidying::Resolution one;
    one.field_writes.push_back(Json::object());
    one.info["target"] = Json{{"where", "INT-B 000"}};
    EXPECT_EQ(label_park(Json::object(), one), "Pointed 1 switched-off part at INT-B 000");
    EXPECT_EQ(label_park(Json::object(), set_tidying::Resolution{}), "Pointed 0 switched-off parts at one Program");
}

}  // namespace
}  // namespace quorvex::park_tidying
