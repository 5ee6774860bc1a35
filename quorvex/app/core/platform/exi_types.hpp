// exi_types: the EXi engines a DUDERU Program plays, and the SGX-2 piano libraries it needs.
//
// An EXi Program names up to two engines by one type byte each; where those bytes lie depends
// only on the record's length (4,960 bytes in a DUDERU set, 4,954 in a NAUTILUS set). The
// constants here are read by the EXi zone map, the NAUTILUS checks and the silent-sound
// judgement. Pure functions of the record bytes; nothing is copied or kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

// Engine type number -> engine name. Any other byte value names no engine.
inline constexpr std::array<std::pair<int, std::string_view>, 8> ENGINES{{
    {2, "AL-1"}, {3, "CX-3"}, {4, "STR-1"}, {5, "MS-20EX"}, {6, "PolysixEX"}, {7, "MOD-7"}, {8, "SGX-2"}, {9, "EP-1"},
}};

// Program record length -> offsets of the engine type bytes of EXi slot 1 and slot 2.
inline constexpr std::array<std::pair<std::size_t, std::pair<std::size_t, std::size_t>>, 2> TYPE_OFFSETS{{
    {4960, {2861, 3913}},
    {4954, {2855, 3907}},
}};

// Engines that play on a NAUTILUS, and the one that plays silent there. "MOD-7" and "EP-1"
// are in neither: not yet tried on a NAUTILUS.
inline constexpr std::array<std::string_view, 5> PLAY_ON_A_NAUTILUS{"AL-1", "CX-3", "STR-1", "MS-20EX", "PolysixEX"};
inline constexpr std::array<std::string_view, 1> SILENT_ON_A_NAUTILUS{"SGX-2"};

inline constexpr int SGX2_ENGINE = 8;
// From an engine type byte to the byte whose upper four bits hold that slot's SGX-2 piano type.
inline constexpr std::size_t SGX2_PIANO_TYPE_AFTER_ENGINE = 51;
// Piano type -> EXs library number; types 4 to 15 have none.
inline constexpr std::array<std::pair<int, int>, 4> SGX2_PIANO_LIBRARIES{{{0, 6}, {1, 7}, {2, 12}, {3, 17}}};

// The engine name of a type byte, or absent.
std::optional<std::string_view> exi_engine_name(int engine_type) noexcept;
// The two engine type byte offsets for a record of this length, or absent.
std::optional<std::pair<std::size_t, std::size_t>> exi_type_offsets(std::size_t record_length) noexcept;
bool plays_on_a_nautilus(std::string_view engine_name) noexcept;
bool silent_on_a_nautilus(std::string_view engine_name) noexcept;

// The engines a Program record plays, in EXi slot order (0, 1 or 2 names; the same name may
// stand twice). Empty when slot 1's byte names no engine, whatever slot 2 holds.
std::vector<std::string_view> exi_types(ByteView blob);

// One entry per EXi slot whose engine is SGX-2, in slot order: the library number of its piano
// type, or absent for a piano type with no library. Each slot is judged on its own.
std::vector<std::optional<int>> sgx2_piano_types(ByteView blob);
// The present library numbers of sgx2_piano_types.
std::set<int> sgx2_piano_libraries(ByteView blob);

}  // namespace quorvex
