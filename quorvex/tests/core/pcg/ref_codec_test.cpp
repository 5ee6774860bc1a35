#include "core/pcg/ref_codec.hpp"

#include <gtest/gtest.h>

#include "parsers/chunk_reader.hpp"

namespace quorvex {
namespace {

PcgBankMap bank(std::string label, std::int64_t bank_index, std::string type = "Program") {
    PcgBankMap map;
    map.label = std::move(label);
    map.bank_index = bank_index;
    map.object_type = std::move(type);
    return map;
}

PcgSetListSlot slot(std::string type, std::string bank_label, std::string slot_text, std::string hex,
                    std::string confidence = "medium") {
    PcgSetListSlot out;
    out.inferred_type = std::move(type);
    out.inferred_bank = std::move(bank_label);
    out.inferred_slot = std::move(slot_text);
    out.reference_hex = std::move(hex);
    out.confidence = std::move(confidence);
    return out;
}

PcgInventory inventory_with(std::vector<PcgSetListSlot> slots) {
    PcgInventory inventory;
    inventory.bank_maps = {bank("Program Bank 01 (PBK1)", 0), bank("Program Bank 02 (PBK1)", 1),
                           bank("Program Bank 03 (PBK1)", 2), bank("Combination Bank 01 (CBK1)", 0, "Combination")};
    PcgSetListMap list;
    list.slots = std::move(slots);
    inventory.set_list_maps.push_back(std::move(list));
    return inventory;
}

ObjectReference bytes4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return {a, b, c, d}; }

TEST(RefCodec, FallbackLayoutWhenNothingCanBeLearned) {
    PcgInventory inventory = inventory_with({slot("Program", "Program Bank 03 (PBK1)", "005", "10 00 02 05")});
    EXPECT_FALSE(learn_reference_codec(inventory));
    struct Case {
        std::string name;
        std::string type;
        std::int64_t slot;
        ObjectReference expected;
    };
    const Case cases[] = {
        {"program", "Program", 5, bytes4(0, 0, 2, 5)},
        {"combination", "Combination", 5, bytes4(1, 0, 2, 5)},
        {"other word", "Unknown", 5, bytes4(1, 0, 2, 5)},
        {"slot masked", "Program", 300, bytes4(0, 0, 2, 0x2C)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_reference(inventory, c.type, "Program Bank 03 (PBK1)", c.slot), c.expected);
    }
    EXPECT_EQ(ref_codec_detail::fallback_encode("Program", 256, -1), bytes4(0, 0, 0, 255));
    EXPECT_FALSE(encode_reference(inventory, "Program", "Program Bank 09 (PBK1)", 1));
}

TEST(RefCodec, LearnsTheFirstLayoutThatALeadingRunFits) {
    struct Case {
        std::string name;
        std::vector<PcgSetListSlot> slots;
        std::optional<ReferenceCodec> expected;
    };
    const std::string b1 = "Program Bank 02 (PBK1)";
    const std::string c1 = "Combination Bank 01 (CBK1)";
    std::vector<PcgSetListSlot> ten;
    for (int i = 0; i < 10; ++i) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "10 00 01 %02X", i == 5 ? 0x7E : i);
        char text[8];
        std::snprintf(text, sizeof text, "%03d", i);
        ten.push_back(slot("Program", b1, text, hex));
    }
    const Case cases[] = {
        {"bank 2 slot 3, programs only",
         {slot("Program", b1, "007", "10 00 01 07"), slot("Program", b1, "009", "11 00 01 09")},
         ReferenceCodec{{16, 0}, {16, 0}, 2, 3, 2, "medium"}},
        {"combinations only give their prefix to both",
         {slot("Combination", c1, "001", "00 07 00 01"), slot("Combination", c1, "002", "00 07 00 02")},
         ReferenceCodec{{0, 7}, {0, 7}, 2, 3, 2, "medium"}},
        {"slot modulo 128", {slot("Program", b1, "130", "10 00 01 02"), slot("Program", b1, "001", "10 00 01 01")},
         ReferenceCodec{{16, 0}, {16, 0}, 2, 3, 2, "medium"}},
        {"sixth misfits: run of five", ten, ReferenceCodec{{16, 0}, {16, 0}, 2, 3, 5, "medium"}},
        {"first sample misfits every layout",
         {slot("Program", b1, "001", "FF FF FF FF"), slot("Program", b1, "002", "10 00 01 02"),
          slot("Program", b1, "003", "10 00 01 03")},
         std::nullopt},
        {"letters and short references are no samples",
         {slot("Program", b1, "abc", "10 00 01 07"), slot("Program", b1, "004", "10 00 01"),
          slot("Program", b1, "005", "10 00 01 05"), slot("Program", b1, "006", "10 00 01 06"),
          slot("Program", b1, "007", "10 00 01 07", "low")},
         ReferenceCodec{{16, 0}, {16, 0}, 2, 3, 2, "medium"}},
        {"slot at 1, bank at 3",
         {slot("Program", b1, "007", "20 07 00 01"), slot("Combination", c1, "009", "21 09 00 00")},
         ReferenceCodec{{32, 7}, {33, 9}, 3, 1, 2, "medium"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(learn_reference_codec(inventory_with(c.slots)), c.expected);
    }
}

TEST(RefCodec, EncodesWithTheLearnedLayout) {
    const ReferenceCodec codec{{16, 0}, {17, 0}, 2, 3, 4, "medium"};
    EXPECT_EQ(codec.encode("Program", 1, 7), bytes4(0x10, 0, 1, 7));
    EXPECT_EQ(codec.encode("Combination", 1, 7), bytes4(0x11, 0, 1, 7));
    ReferenceCodec slot_first = codec;
    slot_first.slot_byte = 1;
    EXPECT_EQ(slot_first.encode("Program", 1, 7), bytes4(0x10, 7, 1, 0));
    PcgInventory inventory = inventory_with({});
    EXPECT_EQ(encode_reference(inventory, "Program", "Program Bank 02 (PBK1)", 7, codec), bytes4(0x10, 0, 1, 7));
    EXPECT_FALSE(encode_reference(inventory, "Program", "nowhere", 7, codec));
    EXPECT_EQ(dump_json(codec.to_dict()),
              R"({"program_prefix": [16, 0], "combi_prefix": [17, 0], "bank_byte": 2, "slot_byte": 3, )"
              R"("sample_count": 4, "confidence": "medium"})");
}

// Both readings agree on every text; the short one keeps the first four bytes and counts them all.
TEST(RefCodec, ReadsReferenceTextsWithAndWithoutABuffer) {
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"01 07 05 06", Bytes{0x01, 0x07, 0x05, 0x06}},
        {"0107 0506", Bytes{0x01, 0x07, 0x05, 0x06}},
        {"ff A0", Bytes{0xFF, 0xA0}},
        {"", Bytes{}},
        {"01 02 03 04 05", Bytes{1, 2, 3, 4, 5}},
        {"01 0", std::nullopt},
        {"01 0G", std::nullopt},
        {"01-02", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_reference_hex(c.text), c.bytes);
        const std::optional<ShortReference> short_reference = parse_short_reference_hex(c.text);
        ASSERT_EQ(short_reference.has_value(), c.bytes.has_value());
        if (!c.bytes) continue;
        EXPECT_EQ(short_reference->count, c.bytes->size());
        for (std::size_t i = 0; i < std::min<std::size_t>(4, c.bytes->size()); ++i)
            EXPECT_EQ(short_reference->bytes[i], (*c.bytes)[i]);
    }
}

}  // namespace
}  // namespace quorvex
