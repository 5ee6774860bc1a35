/*
 * Scales a byte count down by 1024 until it fits a unit; a count given as text is parsed first,
 * then scaled the same way.
 */
#include "files/names/display_sizes.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "utils/faults.hpp"
#include "utils/icu_text.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

std::string display_size(double num_bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = num_bytes;
    for (int unit = 0; unit < 5; ++unit) {
        // 1536 is too large for B and becomes 1.5 KB; TB takes whatever is left, however large.
        if (value < 1024 || unit == 4) {
            if (unit == 0) {
                double whole = std::trunc(value);
                // Only minus infinity gets here: NaN and plus infinity fail the test against 1024
                // and end at TB.
                if (!std::isfinite(whole)) return format_fixed(value, 0) + " B";
                return std::to_string(static_cast<long long>(whole)) + " B";
            }
            return format_fixed(value, 1) + " " + units[unit];
        }
        value /= 1024;
    }
    return {};
}

std::string display_size(std::string_view num_bytes) {
    std::string text = strip_unicode(num_bytes);
    std::string digits;
    for (char c : text)
        if (c != '_') digits += c;
    char* end = nullptr;
    errno = 0;
    double value = digits.empty() ? 0 : std::strtod(digits.c_str(), &end);
    bool underscores_ok = text.find("__") == std::string::npos && (text.empty() || (text.front() != '_' && text.back() != '_'));
    bool hex = digits.find_first_of("xXpP") != std::string::npos;
    // strtod must use up the whole text, and the hexadecimal it would accept is refused: "1_000"
    // passes as 1000, "1__0" and "0x10" throw.
    if (digits.empty() || end != digits.c_str() + digits.size() || !underscores_ok || hex)
        throw ValueError("could not convert string to float: " + quoted_text(num_bytes));
    return display_size(value);
}

}  // namespace quorvex
