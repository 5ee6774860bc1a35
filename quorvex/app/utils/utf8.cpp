/*
 * Decodes and encodes UTF-8 one code point at a time. utf8_next is the one decoder: the counting,
 * prefix and validity loops all advance through it, so they agree on where a character starts.
 * Each call moves at least one byte forward, which is what ends those loops.
 */
#include "utils/utf8.hpp"

namespace quorvex {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }
}  // namespace

// pos must be below text.size(), since the lead byte is read without a check.
char32_t utf8_next(std::string_view text, std::size_t& pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) { ++pos; return lead; }
    if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; minimum = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; minimum = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; minimum = 0x10000; }
    else { ++pos; return kReplacement; }
    if (pos + length > text.size()) { ++pos; return kReplacement; }
    for (std::size_t i = 1; i < length; ++i) {
        // Only the lead byte is consumed on a failure, so a good character after it survives: E2
        // 41 gives U+FFFD, then 'A'.
        if (!is_continuation(byte(pos + i))) { ++pos; return kReplacement; }
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
    // reach.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += length;
    return value;
}

void utf8_append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t utf8_length(std::string_view text) noexcept {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) utf8_next(text, pos);
    return count;
}

std::string_view utf8_prefix(std::string_view text, std::size_t count) noexcept {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) utf8_next(text, pos);
    return text.substr(0, pos);
}

bool utf8_valid(std::string_view text) noexcept {
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t before = pos;
        char32_t cp = utf8_next(text, pos);
        // A decoding error advances one byte, a real U+FFFD three, which tells them apart.
        if (cp == kReplacement && !(pos - before == 3 && text.substr(before, 3) == "\xEF\xBF\xBD"))
            return false;
    }
    return true;
}

}  // namespace quorvex
