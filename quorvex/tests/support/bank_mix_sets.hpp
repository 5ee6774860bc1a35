// bank_mix_sets: the sets of a gig whose sounds come from different User Sample Banks, as the
// keyboard saves them: LIVE_2024 and SPRING, two DUDERU sets that each play their own multisamples
// 1-3 under the same numbers, and the user's own set MINE, whose Set List 005 "Ballads" plays its
// one sound. Each set's user bank A holds an Init Program, its sounds, then Inits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/set_folder_fixture.hpp"

namespace quorvex::testkit {

inline constexpr std::string_view LIVE_BANK = "1a2b3c4d-0000-4000-8000-00000000a001";
inline constexpr std::string_view SPRING_BANK = "5e6f7a8b-0000-4000-8000-00000000b002";

struct BankSound {
    std::string name;
    std::vector<std::pair<std::string_view, std::uint16_t>> zones;  // bank, number; on oscillator 1
};

// A DUDERU .PCG: user bank A of 16 (an Init Program, the sounds from slot 1, Inits), Set List
// 000 named `list`; with `ballads`, Set List 005 "Ballads" playing the first sound in slot 0.
std::string bank_sounds_pcg(const std::string& list, const std::vector<BankSound>& sounds, bool ballads = false);

struct BankMixSets {
    SetFolder live;    // Vox Choir Pad (1), Flute & Choir (2, 1), Bell Keys (3) in slots 1-3
    SetFolder spring;  // Spring Pad (1), Spring Strings (2, 3) in slots 1-2
    SetFolder mine;    // My Lead in slot 1
};

BankMixSets bank_mix_sets(const std::filesystem::path& parent);

}  // namespace quorvex::testkit
