// What a Program's own record says of the user samples it plays.
#include "core/samples/decoded_references.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex {
namespace {

// The mode byte sits 2398 bytes before the end in both accepted lengths (4960 - 2562 and 4954 -
// 2556). Mode 3, which answers true at 4954 bytes, answers false at 4000 bytes or once the marker
// is in the record.
TEST(DecodedReferences, TellsProgramsThatNeedNoSamples) {
    struct Case {
        std::string name;
        std::size_t size;
        std::size_t mode_at;
        std::uint8_t mode;
        bool korg;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"EXi DUDERU, nothing played", 4960, 2562, 0x0B, false, true},
        {"HD-1 mode 0", 4960, 2562, 0x00, false, false},
        {"EXi NAUTILUS", 4954, 2556, 0x03, false, true},
        {"marker present", 4954, 2556, 0x03, true, false},
        {"other length", 4000, 2556, 0x03, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record(c.size, 0);
        record[c.mode_at] = c.mode;
        if (c.korg) std::copy_n("KORG", 4, record.begin() + 100);
        EXPECT_EQ(sample_resolution::plays_no_user_samples(ByteView(record)), c.expected);
    }
}

TEST(DecodedReferences, NamesOwnBankAndItsSecondSubBank) {
    // The uuid ends in ff so that the step to the second sub-bank has to wrap the last byte to 00,
    // the edge case checked below.
    const std::string uuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3cff";
    Bytes field = testkit::pcg_user_bank_field(uuid);
    Bytes record(64, 0);
    // An empty or malformed uuid names no bank: the answer is false, not an exception.
    EXPECT_FALSE(sample_resolution::names_own_bank(ByteView(record), ""));
    EXPECT_FALSE(sample_resolution::names_own_bank(ByteView(record), "abc"));
    // Placed at offset 10, the sixteen bytes of the field end at index 25, the byte changed below.
    std::copy(field.begin(), field.end(), record.begin() + 10);
    EXPECT_TRUE(sample_resolution::names_own_bank(ByteView(record), uuid));
    record[25] = 0x00;  // the last byte raised by one wraps to zero: the second sub-bank
    EXPECT_TRUE(sample_resolution::names_own_bank(ByteView(record), uuid));
    record[25] = 0x01;
    EXPECT_FALSE(sample_resolution::names_own_bank(ByteView(record), uuid));
}

}  // namespace
}  // namespace quorvex
