/*
 * Checks which engines and which SGX-2 piano libraries are read from the raw bytes of a record.
 * The record's size picks the offsets: with 4960 bytes the two engine types sit at 2861 and 3913,
 * with 4954 bytes at 2855 and 3907, and the other sizes tried give nothing. Both tests build
 * zero-filled records with a few bytes set and compare whole result lists.
 */
#include "core/platform/exi_types.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// Each offset must be below size.
Bytes record(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    Bytes out(size, 0);
    for (auto [at, value] : bytes) out[at] = value;
    return out;
}

using Names = std::vector<std::string_view>;

// Slot 1 gates the list: if its type is 0, 1 or 10, slot 2 is not reported even with a known
// engine. An unknown type in slot 2 only drops itself.
TEST(ExiTypes, EnginesAreNamedFromTheTypeBytesOfTheRecordSize) {
    struct Case {
        std::string name;
        Bytes blob;
        Names engines;
    };
    const Case cases[] = {
        {"SGX-2 alone", record(4960, {{2861, 8}, {3913, 0}}), {"SGX-2"}},
        {"NAUTILUS offsets", record(4954, {{2855, 3}, {3907, 7}}), {"CX-3", "MOD-7"}},
        {"same engine twice", record(4960, {{2861, 4}, {3913, 4}}), {"STR-1", "STR-1"}},
        {"slot 1 empty", record(4960, {{2861, 0}, {3913, 2}}), {}},
        {"slot 1 type 1", record(4960, {{2861, 1}, {3913, 2}}), {}},
        {"slot 1 type 10", record(4960, {{2861, 10}, {3913, 2}}), {}},
        {"unknown second engine", record(4960, {{2861, 9}, {3913, 12}}), {"EP-1"}},
        {"4961 bytes", record(4961, {{2861, 8}}), {}},
        {"4953 bytes", record(4953, {{2855, 8}}), {}},
        {"empty", Bytes{}, {}},
        {"DUDERU offsets mean nothing in a NAUTILUS record", record(4954, {{2861, 8}, {2855, 0}}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exi_types(c.blob), c.engines);
    }
    EXPECT_TRUE(plays_on_a_nautilus("PolysixEX"));
    EXPECT_FALSE(plays_on_a_nautilus("SGX-2"));
    EXPECT_TRUE(silent_on_a_nautilus("SGX-2"));
    // MOD-7 is neither playable nor silent, so one answer cannot be derived by negating the other.
    EXPECT_FALSE(plays_on_a_nautilus("MOD-7"));
    EXPECT_FALSE(silent_on_a_nautilus("MOD-7"));
}

TEST(ExiTypes, Sgx2PianoLibrariesPerSlot) {
    using Types = std::vector<std::optional<int>>;
    struct Case {
        std::string name;
        Bytes blob;
        Types types;
        std::set<int> libraries;
    };
    // The piano type starts at bit 4 of the byte 51 after the engine type, so 0x25 is type 2,
    // library 12. The low four bits do not matter. Type 4 has no known library: it keeps its place
    // in the list as nullopt but adds nothing to the set.
    const Case cases[] = {
        {"type 2", record(4960, {{2861, 8}, {2912, 0x25}}), {12}, {12}},
        {"type 0", record(4960, {{2861, 8}, {2912, 0x03}}), {6}, {6}},
        {"type 3", record(4960, {{2861, 8}, {2912, 0x3F}}), {17}, {17}},
        {"type 4 unknown", record(4960, {{2861, 8}, {2912, 0x4F}}), {std::nullopt}, {}},
        {"both type 1", record(4960, {{2861, 8}, {2912, 0x10}, {3913, 8}, {3964, 0x1A}}), {7, 7}, {7}},
        {"types 0 and 3", record(4960, {{2861, 8}, {2912, 0x00}, {3913, 8}, {3964, 0x30}}), {6, 17}, {6, 17}},
        {"slot 2 alone counts", record(4960, {{2861, 0}, {3913, 8}, {3964, 0x20}}), {12}, {12}},
        {"NAUTILUS record", record(4954, {{2855, 8}, {2906, 0x10}}), {7}, {7}},
        {"DUDERU offset in NAUTILUS record", record(4954, {{2861, 8}}), {}, {}},
        {"other size", record(100, {}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sgx2_piano_types(c.blob), c.types);
        EXPECT_EQ(sgx2_piano_libraries(c.blob), c.libraries);
    }
    // The same record as "slot 2 alone counts": the piano look-up takes slot 2 by itself, while
    // the engine list needs slot 1.
    EXPECT_EQ(exi_types(record(4960, {{2861, 0}, {3913, 8}, {3964, 0x20}})), Names{});
}

}  // namespace
}  // namespace quorvex
