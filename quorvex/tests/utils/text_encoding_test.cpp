/*
 * Checks which encodings a run of bytes can be read as, and what text each reading gives. One
 * table fixes the full result of try_decode, order included; a second asks the strict decoders one
 * by one about malformed or borderline bytes. The last test checks the JIS X 0208 table behind
 * Shift JIS by its size and a few known cells.
 */
#include "utils/text_encoding.hpp"

#include <gtest/gtest.h>

#include "utils/jis0208_table.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace below, so it has to stay outside it.
void PrintTo(const DecodedText& decoded, std::ostream* out) { *out << decoded.encoding << ": " << decoded.text; }

namespace {

// Builds the expected UTF-8 from code points: 0x3042 becomes the bytes E3 81 82.
std::string u8(std::initializer_list<char32_t> code_points) {
    std::string out;
    for (char32_t cp : code_points) utf8_append(out, cp);
    return out;
}

TEST(TextEncoding, ReturnsEveryStrictDecodingInOrder) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<DecodedText> expected;
    };
    // A failed decoding is left out of the list, so an odd length rules out UTF-16. The bytes 61
    // 62 read as little-endian UTF-16 give 0x6261. Byte order marks stay in the text as U+FEFF.
    // The literal before "A" is split because a hex escape would otherwise take the A as another
    // digit.
    const Case cases[] = {
        {"empty", "", {{"utf-8", ""}, {"utf-16-le", ""}, {"shift_jis", ""}, {"latin-1", ""}}},
        {"odd-length ASCII", "abc", {{"utf-8", "abc"}, {"shift_jis", "abc"}, {"latin-1", "abc"}}},
        {"even-length ASCII", "ab", {{"utf-8", "ab"}, {"utf-16-le", u8({0x6261})}, {"shift_jis", "ab"}, {"latin-1", "ab"}}},
        {"UTF-16 mark", "\xFF\xFE", {{"utf-16-le", u8({0xFEFF})}, {"latin-1", u8({0xFF, 0xFE})}}},
        {"hiragana a", "\x82\xA0",
         {{"utf-16-le", u8({0xA082})}, {"shift_jis", u8({0x3042})}, {"latin-1", u8({0x82, 0xA0})}}},
        {"Latin-1 only", "\xE9t\xE9", {{"latin-1", u8({0xE9, 't', 0xE9})}}},
        {"UTF-8 mark kept", "\xEF\xBB\xBF" "A",
         {{"utf-8", u8({0xFEFF, 'A'})}, {"utf-16-le", u8({0xBBEF, 0x41BF})}, {"latin-1", u8({0xEF, 0xBB, 0xBF, 'A'})}}},
        {"JIS X 0208 symbols", "\x81\x60\x81\x91\x81\x92\x81\xCA\x81\x7C",
         {{"utf-16-le", u8({0x6081, 0x9181, 0x9281, 0xCA81, 0x7C81})},
          {"shift_jis", u8({0x301C, 0xA2, 0xA3, 0xAC, 0x2212})},
          {"latin-1", u8({0x81, 0x60, 0x81, 0x91, 0x81, 0x92, 0x81, 0xCA, 0x81, 0x7C})}}},
        {"half-width katakana, backslash, tilde", "\xB1\\~",
         {{"shift_jis", u8({0xFF71, '\\', '~'})}, {"latin-1", u8({0xB1, '\\', '~'})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(try_decode(ByteView(std::string_view(c.input))), c.expected);
    }
}

TEST(TextEncoding, EachDecoderIsStrict) {
    struct Case {
        const char* name;
        std::string input;
        bool utf8;
        bool utf16;
        bool shift_jis;
    };
    // Inputs with a zero byte need an explicit length, since a plain literal would end at the
    // zero. C0 AF fails as UTF-8 yet passes as Shift JIS, where both bytes are half-width
    // katakana.
    const Case cases[] = {
        {"stray continuation byte", "\x80", false, false, false},
        {"cut-short UTF-8 sequence", "\xE3\x81", false, true, true},
        {"overlong slash", "\xC0\xAF", false, true, true},
        {"encoded surrogate", "\xED\xA0\x80", false, false, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, true, false},
        {"lone high surrogate", std::string("\x00\xD8", 2), false, false, true},
        {"lone low surrogate", std::string("A\x00\x00\xDC", 4), false, false, true},
        {"surrogate pair", std::string("\x3C\xD8\xB9\xDF", 4), false, true, true},
        {"code page 932 NEC row 13", "\x87\x40", false, true, false},
        {"code page 932 IBM extension", "\xFA\x40", false, true, false},
        {"lead byte at the end", "a\x82", false, true, false},
        {"trail byte 0x7F", "\x81\x7F", false, true, false},
        {"unassigned cell of row 2", "\x81\xAD", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteView data(std::string_view(c.input));
        EXPECT_EQ(decode_utf8_strict(data).has_value(), c.utf8);
        EXPECT_EQ(decode_utf16le_strict(data).has_value(), c.utf16);
        EXPECT_EQ(decode_shift_jis_strict(data).has_value(), c.shift_jis);
        // Latin-1 gives every byte a character, so it closes the list even when the other three
        // decoders refuse.
        auto all = try_decode(data);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back().encoding, "latin-1");
    }
    // The units are D83C and DFB9: 0x10000 + (0x3C << 10) + 0x3B9 = 0x1F3B9.
    EXPECT_EQ(*decode_utf16le_strict(ByteView(std::string_view("\x3C\xD8\xB9\xDF", 4))), u8({0x1F3B9}));
}

TEST(TextEncoding, Jis0208TableHoldsExactlyTheStandardSet) {
    int count = 0;
    // A zero cell means no character is assigned. Indices start at 0, so row 16, cell 1 is
    // [15][0].
    for (const auto& row : JIS0208_TO_UNICODE)
        for (char16_t cell : row) count += cell != 0 ? 1 : 0;
    EXPECT_EQ(count, 6879);
    EXPECT_EQ(JIS0208_TO_UNICODE[0][0], 0x3000);    // ideographic space
    EXPECT_EQ(JIS0208_TO_UNICODE[15][0], 0x4E9C);   // first kanji of level 1
    EXPECT_EQ(JIS0208_TO_UNICODE[83][5], 0x7199);   // last character of the set
    EXPECT_EQ(JIS0208_TO_UNICODE[12][0], 0);        // NEC row 13 is not part of it
    // The last two-byte code, EA A4, decodes; EA A5 does not.
    EXPECT_EQ(decode_shift_jis_strict(ByteView(std::string_view("\xEA\xA4"))), u8({0x7199}));
    // Lead byte EA with a trail byte from 9F up is row 84. A4 is cell 6, found at [83][5], and A5
    // is the empty cell 7.
    EXPECT_FALSE(decode_shift_jis_strict(ByteView(std::string_view("\xEA\xA5"))));
}

}  // namespace
}  // namespace quorvex
