#include "utils/text_encoding.hpp"

#include "utils/jis0208_table.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The JIS X 0208 character of a Shift_JIS byte pair, or 0 when the pair is not in the set.
char32_t shift_jis_pair(std::uint8_t lead, std::uint8_t trail) {
    bool lead_ok = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF);
    bool trail_ok = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
    if (!lead_ok || !trail_ok) return 0;
    int row_pair = lead <= 0x9F ? lead - 0x81 : lead - 0xC1;  // two rows per lead byte
    int offset = trail <= 0x7E ? trail - 0x40 : trail - 0x41;  // 0..187 across the two rows
    int row = 2 * row_pair + (offset < 94 ? 1 : 2);
    int cell = (offset < 94 ? offset : offset - 94) + 1;
    if (row > JIS0208_ROWS) return 0;
    return JIS0208_TO_UNICODE[row - 1][cell - 1];
}

}  // namespace

std::optional<std::string> decode_utf8_strict(ByteView data) {
    std::string_view text = data.as_chars();
    if (!utf8_valid(text)) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> decode_utf16le_strict(ByteView data) {
    if (data.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); i += 2) {
        unsigned unit = data.u16_le(i);
        if (is_low_surrogate(unit)) return std::nullopt;
        if (!is_high_surrogate(unit)) {
            utf8_append(out, unit);
            continue;
        }
        auto next = data.try_u16_le(i + 2);
        if (!next || !is_low_surrogate(*next)) return std::nullopt;
        utf8_append(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (*next - 0xDC00));
        i += 2;
    }
    return out;
}

std::optional<std::string> decode_shift_jis_strict(ByteView data) {
    std::string out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::uint8_t byte = data.u8(i);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            continue;
        }
        if (byte >= 0xA1 && byte <= 0xDF) {  // half-width katakana
            utf8_append(out, 0xFF61 + (byte - 0xA1));
            continue;
        }
        auto trail = data.try_u8(i + 1);
        if (!trail) return std::nullopt;
        char32_t character = shift_jis_pair(byte, *trail);
        if (character == 0) return std::nullopt;
        utf8_append(out, character);
        ++i;
    }
    return out;
}

std::string decode_latin1(ByteView data) {
    std::string out;
    out.reserve(data.size());
    for (std::uint8_t byte : data) utf8_append(out, byte);
    return out;
}

std::vector<DecodedText> try_decode(ByteView data) {
    std::vector<DecodedText> results;
    if (auto text = decode_utf8_strict(data)) results.push_back({std::string(TEXT_ENCODINGS[0]), *text});
    if (auto text = decode_utf16le_strict(data)) results.push_back({std::string(TEXT_ENCODINGS[1]), *text});
    if (auto text = decode_shift_jis_strict(data)) results.push_back({std::string(TEXT_ENCODINGS[2]), *text});
    results.push_back({std::string(TEXT_ENCODINGS[3]), decode_latin1(data)});
    return results;
}

}  // namespace quorvex
