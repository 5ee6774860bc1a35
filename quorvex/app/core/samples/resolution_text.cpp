/*
 * Small text helpers that work without throwing on odd paths or long numbers, giving the raw path
 * or no value instead.
 */
#include "core/samples/resolution_text.hpp"

#include <filesystem>
#include <system_error>

#include "utils/text_format.hpp"

namespace quorvex::sample_resolution {

namespace fs = std::filesystem;

std::string lexical_whole_path(std::string_view raw) {
    // A system path ends at its first NUL, so such a text is returned untouched.
    if (raw.find('\0') != std::string_view::npos) return std::string(raw);
    std::error_code error;
    const fs::path whole = fs::absolute(fs::path(raw), error);
    if (error) return std::string(raw);
    return whole.lexically_normal().string();
}

std::string resolved_key(const std::string& path) { return lower_unicode(lexical_whole_path(path)); }

std::optional<std::int64_t> digits_value(std::string_view text) {
    std::size_t first = text.find_first_not_of('0');
    std::string_view significant = first == std::string_view::npos ? std::string_view("0") : text.substr(first);
    // Counted after leading zeros are dropped: "007" gives 7, and "000" or an empty text gives 0.
    // Any 18 digits fit in 64 bits, so stoll cannot overflow; 19 digits are refused even where
    // they would fit.
    if (significant.size() > 18) return std::nullopt;
    return std::stoll(std::string(significant));
}

std::string padded3(std::int64_t number) {
    std::string digits = std::to_string(number);
    if (number >= 0 && digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return digits;
}

}  // namespace quorvex::sample_resolution
