#pragma once
// audio_text: the audio code's texts, read and written the same whatever the locale.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>

namespace plexa::audio::text {

// The value with `decimals` digits after the point ("0.0" for one).
inline std::string fixed(double value, int decimals) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string written(buffer, result.ptr);
    // "-0.0" reads as "0.0".
    if (written.front() == '-' && written.find_first_not_of("-0.") == std::string::npos) written.erase(0, 1);
    return written;
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

inline char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Byte order after ASCII upper-casing: file names sort the same in every locale.
inline int compareIgnoringCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(upper(a[i]));
        const auto y = static_cast<unsigned char>(upper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Without the C locale's white space at either end.
inline std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

}  // namespace plexa::audio::text
