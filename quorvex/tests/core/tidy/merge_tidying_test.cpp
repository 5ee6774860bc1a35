#include <gtest/gtest.h>

#include "core/tidy/merge_tidying.hpp"
#include "utils/faults.hpp"

namespace quorvex::merge_tidying {
namespace {

using ref_index::Coord;

Json slot(std::int64_t bank, std::int64_t index) { return Json::array({"Program", bank, index}); }
Json mark(std::vector<Json> marks) { return Json{{"resolved", Json{{"marks", marks}}}}; }
Json moves(std::vector<std::pair<Json, Json>> pairs) {
    Json list = Json::array();
    for (auto& [from, to] : pairs) list.push_back(Json::array({from, to}));
    return Json{{"resolved", Json{{"moves", list}}}};
}
Json init(Json at) { return Json{{"resolved", Json{{"initialise", Json::array({at})}}}}; }
Json recipe(std::vector<Json> ops) { return Json{{"ops", ops}}; }

TEST(MergeTidyingReplaceable, MarksFollowLaterChanges) {
    const Coord b2s5{"Program", 2, 5};
    const Coord b3s9{"Program", 3, 9};
    struct Case {
        const char* name;
        Json recipe;
        std::vector<Coord> expected;
    };
    const std::vector<Case> cases{
        {"null", Json(), {}},
        {"no ops", Json::object(), {}},
        {"empty ops", recipe({}), {}},
        {"a mark stays", recipe({mark({slot(2, 5)})}), {b2s5}},
        {"moved on", recipe({mark({slot(2, 5)}), moves({{slot(2, 5), slot(3, 9)}})}), {b3s9}},
        {"another lands on it", recipe({mark({slot(2, 5)}), moves({{slot(3, 9), slot(2, 5)}})}), {}},
        {"set to Init", recipe({mark({slot(2, 5)}), init(slot(2, 5))}), {}},
        {"swapped", recipe({mark({slot(2, 5)}), moves({{slot(2, 5), slot(3, 9)}, {slot(3, 9), slot(2, 5)}})}), {b3s9}},
        {"moved twice",
         recipe({mark({slot(2, 5)}), moves({{slot(2, 5), slot(3, 9)}}), moves({{slot(3, 9), slot(4, 1)}})}),
         {Coord{"Program", 4, 1}}},
        {"swapped then marked again",
         recipe({mark({slot(2, 5)}), moves({{slot(2, 5), slot(3, 9)}, {slot(3, 9), slot(2, 5)}}), mark({slot(2, 5)})}),
         {b3s9, b2s5}},
        {"own moves do not carry the mark",
         recipe({Json{{"resolved", Json{{"marks", Json::array({slot(2, 5)})},
                                        {"moves", Json::array({Json::array({slot(2, 5), slot(3, 9)})})}}}}}),
         {b2s5}},
        {"unreadable mark skipped", recipe({mark({Json::array({"Song", 1, 2}), Json::array({1}), slot(2, 5)})}), {b2s5}},
        {"marked twice listed once", recipe({mark({slot(2, 5)}), mark({slot(2, 5)})}), {b2s5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replaceable_slots(&c.recipe), c.expected) << c.name;
        EXPECT_EQ(marked_in(&c.recipe), std::set<Coord>(c.expected.begin(), c.expected.end())) << c.name;
    }
    EXPECT_TRUE(replaceable_slots(nullptr).empty());
}

TEST(MergeTidyingReplaceable, UnreadableLaterMoveFailsTheCall) {
    const Json bad = recipe({mark({slot(2, 5)}), moves({{Json::array({"Song", 1, 1}), slot(3, 9)}})});
    EXPECT_THROW(replaceable_slots(&bad), ValueError);
}

}  // namespace
}  // namespace quorvex::merge_tidying
