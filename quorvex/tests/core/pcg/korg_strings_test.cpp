#include "core/pcg/korg_strings.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(KorgStrings, FoldsTextToWhatTheKeyboardShows) {
    struct Case {
        std::string input;
        bool multiline;
        std::string expected;
    };
    const Case cases[] = {
        {"", false, ""},
        {"Crème Brûlée", false, "Creme Brulee"},
        {"řeka", false, "reka"},
        {"naïve café", false, "naive cafe"},
        {"Łódź", false, "Lodz"},
        {"Straße", false, "Strasse"},
        {"Þing", false, "Thing"},
        {"Œuvre", false, "OEuvre"},
        {"Æther", false, "AEther"},
        {"\u2018a\u2019 \u201Cb\u201D c\u2013d\u2014e\u2026\u00A0f", false, "'a' \"b\" c-d-e... f"},
        {"\u00BD", false, "12"},
        {"\u20AC100", false, "100"},
        {"a\u2028b", false, "ab"},
        {"\uFF21\uFF22\uFF23", false, "ABC"},
        {"\u2122", false, "TM"},
        {"\uFB01ne", false, "fine"},
        {"one\r\ntwo", false, "one  two"},
        {"one\r\ntwo", true, "one\ntwo"},
        {"a\rb", false, "a b"},
        {"a\rb", true, "a\nb"},
        {"a\tb", false, "a b"},
        {"a\tb", true, "a\tb"},
        {"a\x01\x7F" "b", false, "ab"},
        {"a\x01\x7F" "b", true, "ab"},
        {"  Two  words ", false, "  Two  words "},
        {"\xFF\xFEok", false, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(korg_ascii(c.input, c.multiline), c.expected);
    }
    EXPECT_EQ(korg_bytes("Crème", 3), (Bytes{'C', 'r', 'e'}));
    EXPECT_EQ(korg_bytes("ab", 24), (Bytes{'a', 'b'}));
    EXPECT_TRUE(korg_bytes("ab", 0).empty());
    EXPECT_TRUE(korg_bytes("", 10).empty());
}

}  // namespace
}  // namespace quorvex
