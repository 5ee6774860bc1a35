/*
 * Pins down the exact text produced for quoted strings, numbers, padded numbers, stripped or
 * case-folded names and clipped values. Most tests run a table of inputs against literal results.
 * Non-ASCII text is written as UTF-8 bytes, which shows where a function must count or compare
 * characters instead of bytes.
 */
#include "utils/text_format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorvex {
namespace {

TEST(TextFormat, QuotesTextAsUsersSeeIt) {
    struct Case { const char* input; const char* expected; };
    // Single quotes are the default. Double quotes are used when the text holds an apostrophe but
    // no double quote; with both present, the apostrophe is escaped. Printable é stays as it is,
    // while a no-break space is escaped by its code point, \xa0, not by its bytes C2 A0.
    const Case cases[] = {
        {"Piano 1", "'Piano 1'"},
        {"it's", "\"it's\""},
        {"both ' and \"", "'both \\' and \"'"},
        {"tab\tline\n", "'tab\\tline\\n'"},
        {"back\\slash", "'back\\\\slash'"},
        {"\x01\x7f", "'\\x01\\x7f'"},
        {"caf\xC3\xA9", "'caf\xC3\xA9'"},
        {"nb\xC2\xA0sp", "'nb\\xa0sp'"},
        {"\xE2\x80\x8B", "'\\u200b'"},
        {"", "''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(quoted_text(std::string_view(c.input)), c.expected);
    }
    EXPECT_EQ(bool_word(true), "True");
}

TEST(TextFormat, NumbersInTheirUsualForms) {
    EXPECT_EQ(group_thousands(0), "0");
    EXPECT_EQ(group_thousands(999), "999");
    EXPECT_EQ(group_thousands(1000), "1,000");
    // The sign is not counted as a digit when the groups of three are formed.
    EXPECT_EQ(group_thousands(-1234567), "-1,234,567");
    struct Case { double value; const char* expected; };
    // Whole values keep a ".0". The exponent form starts at 1e16 for large values and below 0.0001
    // for small ones.
    const Case cases[] = {{1.0, "1.0"}, {0.1, "0.1"}, {1e16, "1e+16"}, {1e15, "1000000000000000.0"},
                          {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.5, "-2.5"}, {1.5e300, "1.5e+300"}};
    for (const auto& c : cases) EXPECT_EQ(shortest_float_text(c.value), c.expected);
    // The nearest double to 2.675 lies just under it and rounds down; the one nearest to 0.05 lies
    // just above and rounds up.
    EXPECT_EQ(format_fixed(2.675, 2), "2.67");
    EXPECT_EQ(format_fixed(0.05, 1), "0.1");
}

TEST(TextFormat, SlotAndBankNumbersAsTheKeyboardShowsThem) {
    struct Case { std::int64_t value; int width; const char* expected; };
    // PRG A 007, Set List 127, Kit 1000 past three digits, bank 02, MS0004 in a .KMP's name.
    const Case cases[] = {{7, 3, "007"},   {0, 3, "000"}, {127, 3, "127"}, {999, 3, "999"}, {1000, 3, "1000"},
                          {-5, 3, "-05"},  {2, 2, "02"},  {15, 2, "15"},   {4, 4, "0004"},  {12345, 4, "12345"}};
    for (const auto& c : cases) EXPECT_EQ(zero_padded(c.value, c.width), c.expected) << c.value << " " << c.width;
    EXPECT_EQ(zero_padded(42), "042");
    // A Set List or slot as a request or a record gives it reads as that number does.
    const std::pair<const char*, const char*> texts[] = {{"7", "007"},     {"", "000"},    {"12", "012"}, {"127", "127"},
                                                         {"1000", "1000"}, {"-5", "-05"}, {"+5", "+05"}};
    // Zeros go after a leading sign, and empty text is padded like any other.
    for (const auto& [text, expected] : texts) EXPECT_EQ(zero_padded(std::string(text)), expected) << text;
}

TEST(TextFormat, UnicodeStripAndFolding) {
    EXPECT_EQ(strip_unicode("\xE3\x80\x80 \t a b \xC2\xA0\r\n"), "a b");
    EXPECT_EQ(strip_unicode("  "), "");
    // C3 opens a two-byte sequence that never ends; stripping must leave such a broken tail alone.
    EXPECT_EQ(strip_unicode("x\xC3"), "x\xC3");
    EXPECT_EQ(strip_unicode("\xE2\x80\x83x\xE2\x80\x83"), "x");
    // Full case folding may lengthen text: ß becomes ss.
    EXPECT_EQ(casefold("Stra\xC3\x9F" "E"), "strasse");
    EXPECT_EQ(lower_unicode("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    // As an exFAT drive compares names: "ΟΔΟΣ", "οδος" and "οδοσ" are one name; "ß" and "ss" two.
    const std::string upper = "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", final_sigma = "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
                      sigma = "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83";
    EXPECT_EQ(fold_each_letter(upper), fold_each_letter(final_sigma));
    EXPECT_EQ(fold_each_letter(upper), fold_each_letter(sigma));
    // Folding letter by letter keeps ß a single letter, so it cannot match SS.
    EXPECT_NE(fold_each_letter("Stra\xC3\x9F" "E"), fold_each_letter("STRASSE"));
    EXPECT_EQ(fold_each_letter("Gig_2024"), "gig_2024");
}


TEST(TextFormat, EchoedValuesAreClippedAt200Characters) {
    std::string e_acute;
    for (int i = 0; i < 300; ++i) e_acute += "\xC3\xA9";
    struct Case { const char* name; std::string text; std::string clipped; std::string quoted; };
    // The limit counts characters, so 200 of é keep 400 bytes. The ellipsis comes on top of the
    // 200 and stands inside the closing quote. In the last case "it's" takes 4 characters, leaving
    // room for 196 x.
    const Case cases[] = {
        {"short", "Piano 1", "Piano 1", "'Piano 1'"},
        {"exactly 200", std::string(200, 'a'), std::string(200, 'a'), "'" + std::string(200, 'a') + "'"},
        {"a megabyte", std::string(1 << 20, 'a'), std::string(200, 'a') + "\u2026",
         "'" + std::string(200, 'a') + "\u2026'"},
        {"characters, not bytes", e_acute, e_acute.substr(0, 400) + "\u2026", "'" + e_acute.substr(0, 400) + "\u2026'"},
        {"quote chosen on the kept part", "it's" + std::string(300, 'x'), "it's" + std::string(196, 'x') + "\u2026",
         "\"it's" + std::string(196, 'x') + "\u2026\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clip_text(c.text), c.clipped);
        EXPECT_EQ(quoted_clipped(c.text), c.quoted);
    }
    EXPECT_EQ(clip_text("abcdef", 3), "abc\u2026");
}

}  // namespace
}  // namespace quorvex
