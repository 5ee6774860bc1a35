#include "utils/shared_list.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvex {
namespace {

using Texts = std::vector<std::string>;

// Reading a list that is not const still hands out no way to change the shared elements.
static_assert(std::is_same_v<decltype(std::declval<SharedList<std::string>&>()[0]), const std::string&>);
static_assert(std::is_same_v<decltype(*std::declval<SharedList<std::string>&>().begin()), const std::string&>);

TEST(SharedList, CopiesShareUntilOneIsChanged) {
    struct Case {
        const char* name;
        std::function<void(SharedList<std::string>&)> change;
        Texts expected;
    };
    const Case cases[] = {
        {"nothing", [](SharedList<std::string>&) {}, {"a", "b"}},
        {"read only", [](SharedList<std::string>& l) { (void)l[0]; (void)l.back(); (void)l.list(); }, {"a", "b"}},
        {"edit in place", [](SharedList<std::string>& l) { l.edit()[0] = "z"; }, {"z", "b"}},
        {"push_back", [](SharedList<std::string>& l) { l.push_back("c"); }, {"a", "b", "c"}},
        {"emplace_back", [](SharedList<std::string>& l) { l.emplace_back(2, 'x'); }, {"a", "b", "xx"}},
        {"reserve", [](SharedList<std::string>& l) { l.reserve(64); }, {"a", "b"}},
        {"clear", [](SharedList<std::string>& l) { l.clear(); }, {}},
        {"vector assigned", [](SharedList<std::string>& l) { l = Texts{"q"}; }, {"q"}},
        {"list assigned", [](SharedList<std::string>& l) { l = {"r", "s"}; }, {"r", "s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SharedList<std::string> original = {"a", "b"};
        SharedList<std::string> copy = original;
        EXPECT_EQ(copy.list().data(), original.list().data());
        c.change(copy);
        EXPECT_EQ(original.list(), (Texts{"a", "b"}));
        EXPECT_EQ(copy.list(), c.expected);
        EXPECT_EQ(copy == original, c.expected == original.list());
        // Only a change (reserve among them) gives the copy storage of its own.
        const bool changed = c.expected != original.list() || std::string(c.name) == "reserve";
        EXPECT_EQ(copy.list().data() == original.list().data(), !changed);
        // An equal list with storage of its own compares element by element.
        EXPECT_EQ(SharedList<std::string>(c.expected) == copy, true);
    }
}

}  // namespace
}  // namespace quorvex
