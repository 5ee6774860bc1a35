// sample_catalog: the user's own sample library ("My Samples") as other services see it.
//
// The library is a folder laid out like a saved set (MY_SAMPLES.PCG, its .KSC and sample folder)
// with a record file "library.json" beside them. Other services must never take the library's
// .PCG for one of the user's own sets, so they ask is_library_pcg.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

namespace quorvex {

inline constexpr std::string_view LIBRARY_SET_NAME = "MY_SAMPLES";
inline constexpr std::string_view LIBRARY_RECORD_FILE = "library.json";
inline constexpr int LIBRARY_RECORD_FORMAT = 1;
inline constexpr std::array<std::string_view, 2> LIBRARY_PLATFORMS = {"nautilus", "duderu"};

// True when the path names the library's .PCG (MY_SAMPLES.PCG in any letter case) and a valid
// record file lies beside it (UTF-8 without a byte-order mark, a JSON object with "format" 1 and a
// known "platform"). The .PCG itself is not opened and need not exist; never fails on an
// unreadable record.
bool is_library_pcg(const std::filesystem::path& pcg);

}  // namespace quorvex
