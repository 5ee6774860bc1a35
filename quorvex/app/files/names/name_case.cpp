/*
 * Gives names a key without case and uses it to mark repeats, leaving the order of the given texts
 * untouched.
 */
#include "files/names/name_case.hpp"

#include <algorithm>
#include <utility>

#include "utils/icu_text.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

std::string lower_name(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    return lower_unicode(text);
}

std::vector<bool> first_of_each_name(const std::vector<std::string_view>& texts) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) keys.emplace_back(lower_name(texts[i]), i);
    std::sort(keys.begin(), keys.end());
    std::vector<bool> first(texts.size(), false);
    // Equal keys sort by index, so the earliest text leads its run: "A.KSF", "b", "a.ksf" give
    // true, true, false.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (i == 0 || keys[i].first != keys[i - 1].first) first[keys[i].second] = true;
    return first;
}

}  // namespace quorvex
