// text_encoding: decoding bytes of unknown text encoding under several encodings at once.
//
// try_decode decodes the whole input under UTF-8, UTF-16 little-endian, Shift_JIS (JIS X 0208,
// not code page 932) and ISO 8859-1, in that order, and returns every decoding that succeeds.
// Each decoder is strict: one invalid sequence drops that encoding; nothing is replaced, skipped
// or stripped (a byte-order mark stays in the text). Stateless.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/byte_view.hpp"

namespace quorvex {

// The encodings in the order they are tried; the names are those returned with each decoding.
inline constexpr std::array<std::string_view, 4> TEXT_ENCODINGS = {"utf-8", "utf-16-le", "shift_jis",
                                                                   "latin-1"};

struct DecodedText {
    std::string encoding;  // a name from TEXT_ENCODINGS
    std::string text;      // the decoded text as UTF-8

    bool operator==(const DecodedText&) const = default;
};

// One entry per encoding whose strict decoding of all of `data` succeeds, in TEXT_ENCODINGS order.
// Never empty: "latin-1" always succeeds and comes last.
std::vector<DecodedText> try_decode(ByteView data);

// The single strict decoders (absent when the bytes are not valid in that encoding).
std::optional<std::string> decode_utf8_strict(ByteView data);
std::optional<std::string> decode_utf16le_strict(ByteView data);
std::optional<std::string> decode_shift_jis_strict(ByteView data);
std::string decode_latin1(ByteView data);

}  // namespace quorvex
