#pragma once
// audio_text: numbers in the import window's texts, written the same whatever the locale.
#include <charconv>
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

}  // namespace plexa::audio::text
