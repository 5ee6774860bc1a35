/*
 * Builds hidden sibling names for temporaries and knows them again by shape alone, so the builder
 * and the check must agree on the ten-character suffix and the ".tmp" ending.
 */
#include "files/names/temp_names.hpp"

#include <functional>
#include <random>

namespace quorvex {

namespace fs = std::filesystem;

std::string random_suffix() {
    // One generator per thread, seeded at first use, so threads share no state and need no lock.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 10; ++i) out += kAlphabet[generator() % 36];
    return out;
}

fs::path unique_temp_sibling(const fs::path& path) {
    fs::path folder = path.parent_path();
    std::string name = ".";
    name += path.filename().string() + "." + random_suffix() + ".tmp";
    return folder / name;
}

bool is_temp_sibling_name(std::string_view name) {
    constexpr std::size_t suffix = 10;  // random_suffix()
    constexpr std::string_view end = ".tmp";
    // The shortest match has 17 characters, as in ".a.0123456789.tmp"; this bound also keeps the
    // subtractions below from wrapping.
    if (name.size() < 1 + 1 + 1 + suffix + end.size() || name.front() != '.' || !name.ends_with(end)) return false;
    const std::string_view random = name.substr(name.size() - end.size() - suffix, suffix);
    if (name[name.size() - end.size() - suffix - 1] != '.') return false;
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace quorvex
