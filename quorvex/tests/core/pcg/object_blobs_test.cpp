#include "core/pcg/object_blobs.hpp"

#include <gtest/gtest.h>

#include "utils/faults.hpp"

namespace quorvex {
namespace {

Bytes patterned(std::size_t size, std::uint8_t seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(1 + (i + seed) % 200);
    return out;
}

TEST(ObjectBlobs, WhichRecordsCanBeFitted) {
    struct Case {
        std::string type;
        std::int64_t source;
        std::int64_t target;
        bool expected;
    };
    const Case cases[] = {
        {"Program", 4960, 4954, true},      {"Program", 4954, 4960, true},     {"Combination", 4960, 4954, false},
        {"Combination", 7810, 7810, true},  {"Program", 4960, 4955, false},    {"Program", 4960, 4960, true},
        {"program", 4960, 4954, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + std::to_string(c.source) + " -> " + std::to_string(c.target));
        EXPECT_EQ(can_adapt_object_blob(c.type, c.source, c.target), c.expected);
    }
}

TEST(ObjectBlobs, FitsAtTheEndOnly) {
    Bytes duderu = patterned(4960, 3);
    std::fill(duderu.end() - 6, duderu.end(), 0);
    auto [cut, cut_label] = adapt_object_blob(duderu, 4954);
    EXPECT_EQ(cut_label, "truncated_6");
    EXPECT_EQ(cut, Bytes(duderu.begin(), duderu.begin() + 4954));

    const Bytes nautilus = patterned(4954, 5);
    const Bytes original = patterned(4960, 9);
    auto [padded, padded_label] = adapt_object_blob(nautilus, 4960, ByteView(original));
    EXPECT_EQ(padded_label, "padded_6");
    Bytes expected = nautilus;
    expected.insert(expected.end(), original.begin() + 4954, original.end());
    EXPECT_EQ(padded, expected);

    const Bytes short_original = patterned(4959, 9);
    for (std::optional<ByteView> given : {std::optional<ByteView>(), std::optional<ByteView>(ByteView(short_original))}) {
        auto [zeros, label] = adapt_object_blob(nautilus, 4960, given);
        EXPECT_EQ(label, "padded_6");
        Bytes with_zeros = nautilus;
        with_zeros.resize(4960, 0);
        EXPECT_EQ(zeros, with_zeros);
    }

    auto [same, same_label] = adapt_object_blob(nautilus, 4954, ByteView(original));
    EXPECT_EQ(same_label, "exact");
    EXPECT_EQ(same, nautilus);

    const Bytes twelve = patterned(12, 1);
    auto [from_empty, empty_label] = adapt_object_blob(Bytes{}, 10, ByteView(twelve));
    EXPECT_EQ(empty_label, "padded_10");
    EXPECT_EQ(from_empty, Bytes(twelve.begin(), twelve.begin() + 10));
}

TEST(ObjectBlobs, RefusesToCutData) {
    Bytes duderu(4960, 0);
    duderu[4959] = 1;
    const Bytes before = duderu;
    try {
        adapt_object_blob(duderu, 4954);
        ADD_FAILURE() << "no fault";
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(),
                     "Cannot truncate object blob from 4960 to 4954 bytes: trailing 6 bytes are not zero padding.");
    }
    EXPECT_EQ(duderu, before);
}

}  // namespace
}  // namespace quorvex
