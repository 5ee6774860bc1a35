/*
 * Pins down bounds handling when bytes are read, written and built in either byte order. Reads
 * past the end throw, return an empty optional or are cut short, depending on the call used.
 */
#include "utils/byte_view.hpp"

#include <gtest/gtest.h>

#include "utils/faults.hpp"

namespace quorvex {
namespace {

TEST(ByteView, EachCallSiteChoosesHowAShortReadEnds) {
    Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A};
    ByteView view(data);
    EXPECT_EQ(view.u32_be(0), 0x12345678u);
    EXPECT_EQ(view.u32_le(1), 0x9A785634u);
    EXPECT_EQ(view.u16_be(3), 0x789Au);
    EXPECT_FALSE(view.try_u32_be(2).has_value());
    EXPECT_FALSE(view.try_u8(5).has_value());
    EXPECT_EQ(view.sub(3, 100).size(), 2u);
    EXPECT_EQ(view.sub(100, 1).size(), 0u);
    // 4 + SIZE_MAX wraps round to 3, which is within the five bytes, so a bounds check that simply
    // adds offset and length would let this through.
    EXPECT_FALSE(view.try_sub(4, SIZE_MAX).has_value());
    try {
        view.u32_be(3, "PCG chunk 'PRG1'");
        FAIL();
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(), "PCG chunk 'PRG1' at 0x3: need 4 bytes, 2 left");
    }
}

TEST(ByteView, WriterRefusesBeforeChangingAByte) {
    Bytes data(4, 0);
    ByteWriter writer(data);
    writer.u16_be(0, 0xABCD);
    writer.u16_le(2, 0xABCD);
    EXPECT_EQ(data, (Bytes{0xAB, 0xCD, 0xCD, 0xAB}));
    // Offset 1 needs bytes 1..4 but the buffer ends at 3; the next line shows that not even the
    // three that fit were written.
    EXPECT_THROW(writer.u32_be(1, 0xFFFFFFFF), ValueError);
    EXPECT_EQ(data, (Bytes{0xAB, 0xCD, 0xCD, 0xAB}));
    ByteBuilder builder;
    builder.u32_be(1).u16_le(2).fixed_text("ABCDEFGH", 4).fixed_text("Z", 3, ' ');
    EXPECT_EQ(builder.bytes(), (Bytes{0, 0, 0, 1, 2, 0, 'A', 'B', 'C', 'D', 'Z', ' ', ' '}));
}

}  // namespace
}  // namespace quorvex
