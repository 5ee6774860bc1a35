#include "core/samples/sample_uses.hpp"

#include <gtest/gtest.h>

namespace quorvex::sample_uses {
namespace {

TEST(SampleKeys, IdsAndKeys) {
    EXPECT_EQ(sample_id("Samples\\Piano\\A.KSF"), "Samples/Piano/A.KSF");
    EXPECT_EQ(sample_id("Samples/Piano/A.KSF"), "Samples/Piano/A.KSF");
    EXPECT_EQ(folder_key("A.KSF"), "");
    EXPECT_EQ(folder_key("Piano/Sub/A.KSF"), "piano/sub");
    EXPECT_EQ(kmp_folder_key("Piano/Grand.KMP"), "piano/grand");
    EXPECT_EQ(kmp_folder_key("Grand"), "grand");
    EXPECT_EQ(kmp_folder_key("My.Piano.KMP"), "my.piano");
    EXPECT_EQ(kmp_folder_key("Old.Sets/Grand"), "old");
    EXPECT_EQ(file_name("Piano/A.KSF"), "A.KSF");
    EXPECT_EQ(file_name("A.KSF"), "A.KSF");
    EXPECT_EQ(file_name("Piano/"), "");
}

TEST(SampleKeys, KsfLookup) {
    auto [lookup, by_name] = build_ksf_lookup({"P/a.ksf", "P/A.KSF", "Q/A.KSF"});
    ASSERT_EQ(lookup.size(), 2u);
    EXPECT_EQ(lookup.at({"p", "a.ksf"}), "P/A.KSF");
    EXPECT_EQ(lookup.at({"q", "a.ksf"}), "Q/A.KSF");
    EXPECT_EQ(by_name.at("a.ksf"), (std::vector<std::string>{"P/A.KSF", "P/a.ksf", "Q/A.KSF"}));
    auto [empty_lookup, empty_by_name] = build_ksf_lookup({});
    EXPECT_TRUE(empty_lookup.empty());
    EXPECT_TRUE(empty_by_name.empty());
}

}  // namespace
}  // namespace quorvex::sample_uses
