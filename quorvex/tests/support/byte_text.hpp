// byte_text: test inputs built from text: its bytes, its UTF-16 form, byte runs joined.
#pragma once

#include <string>
#include <string_view>

#include "utils/byte_view.hpp"

namespace quorvex::testkit {

// The bytes of a text as they are.
inline Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The text as UTF-16 little-endian bytes, no byte-order mark.
inline std::string utf16le(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// Two byte runs joined; brought in with a using-declaration where tests write records as sums.
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace quorvex::testkit
