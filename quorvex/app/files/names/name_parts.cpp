/*
 * Cuts "/"-separated text by searching for separators and dots, without resolving anything: ".."
 * counts as an ordinary part. For "a/b/" file_name_of gives "", while final_name gives "b".
 */
#include "files/names/name_parts.hpp"

namespace quorvex {

std::string file_name_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string final_name(std::string_view text) { return std::string(final_name_view(text)); }

std::string_view final_name_view(std::string_view text) noexcept {
    // The last of reference_parts, found from the end.
    std::size_t end = text.size();
    while (true) {
        // The search starts before `end`, so each round moves one part to the left: "a/b/./"
        // passes over "" and "." and gives "b". At 0 there is nothing left to search, and end - 1
        // would wrap round to a search of the whole text.
        std::size_t slash = end == 0 ? std::string_view::npos : text.rfind('/', end - 1);
        std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".") return part;
        if (slash == std::string_view::npos) return {};
        end = slash;
    }
}

std::string joined_path_text(std::string_view base, std::string_view name) {
    std::string out;
    out.reserve(base.size() + 1 + name.size());
    out += base;
    if (!base.empty() && base.back() != '/') out += '/';
    out += name;
    return out;
}

std::string name_suffix(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // ".ksf" and "Piano." therefore have no suffix, and name_stem returns them whole.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return std::string(name.substr(dot));
}

std::string name_stem(std::string_view name) {
    std::string suffix = name_suffix(name);
    return std::string(name.substr(0, name.size() - suffix.size()));
}

std::vector<std::string> reference_parts(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('/', start);
        const std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

}  // namespace quorvex
