// Slot drag payloads: the three formats, what they write and how an edit-slots text is read.
#include "Shell/slot_drag_formats.hpp"

#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace plexa::shell {
namespace slot_drag_formats_test {

// Puts raw text under the edit-slots format, so the reader can be tested with texts that the
// writer, which takes a list of numbers, would not produce.
std::unique_ptr<QMimeData> editSlotsText(const QByteArray& text) {
    auto data = std::make_unique<QMimeData>();
    data->setData(SlotDragFormats::editSlots(), text);
    return data;
}

TEST(SlotDragFormats, WritesOneItemOfTheFormatAsDecimalText) {
    EXPECT_EQ(SlotDragFormats::sourceSlot(), "PlexaStudio.SourceSlot");
    EXPECT_EQ(SlotDragFormats::targetSlot(), "PlexaStudio.TargetSlot");
    EXPECT_EQ(SlotDragFormats::editSlots(), "PlexaStudio.EditSlots");
    struct Case {
        QString format;
        int slot;
        QByteArray text;
    };
    const Case cases[] = {{SlotDragFormats::sourceSlot(), 0, "0"},
                          {SlotDragFormats::sourceSlot(), 127, "127"},
                          {SlotDragFormats::targetSlot(), 42, "42"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.constData());
        std::unique_ptr<QMimeData> data(SlotDragFormats::forSlot(c.format, c.slot));
        // The whole list of formats is compared, so a payload that also offered a second format
        // would fail. A drop target can then tell the kinds of drag apart by format alone.
        EXPECT_EQ(data->formats(), QStringList{c.format});
        EXPECT_EQ(data->data(c.format), c.text);
    }
}

TEST(SlotDragFormats, EditSlotsRoundTripInTheirOrderWithRepeats) {
    std::unique_ptr<QMimeData> data(SlotDragFormats::forEditSlots({3, 17, 3}));
    EXPECT_EQ(data->formats(), QStringList{SlotDragFormats::editSlots()});
    EXPECT_EQ(data->data(SlotDragFormats::editSlots()), "3,17,3");
    // The 99 is there to be replaced: if the reader appended to the list instead, the result would
    // be 99, 3, 17, 3.
    QList<int> slotNumbers{99};
    ASSERT_TRUE(SlotDragFormats::tryGetEditSlots(data.get(), slotNumbers));
    EXPECT_EQ(slotNumbers, (QList<int>{3, 17, 3}));
}

TEST(SlotDragFormats, ReadsEachPartAsAWholeNumberFromZeroTo127) {
    struct Case {
        const char* text;
        bool read;
        std::vector<int> slotNumbers;  // Qt 6.4 compares two empty lists through memcmp(nullptr)
    };
    // One bad part refuses the whole text: "5,128" does not yield the 5. Splitting keeps empty
    // parts, so "5," has an empty second part and "" is a single empty part. Blanks around a
    // number and a leading sign are accepted as long as the value lies in 0 to 127, which is why
    // "-0" reads as 0 and "-1" is refused. Leading zeros stay decimal, so "007" is 7. The row of
    // twenty nines is too large for an int and must be refused, not wrapped into range.
    const Case cases[] = {
        {"5,,6", false, {}},            // an empty part
        {"5,128", false, {}},           // out of range
        {"x", false, {}},
        {"", false, {}},
        {"-1", false, {}},
        {"1.0", false, {}},
        {"5,", false, {}},
        {"- 5", false, {}},             // blank between sign and digits
        {"99999999999999999999", false, {}},
        {"\xd9\xa3", false, {}},        // an Arabic-Indic three is not a decimal digit here
        {" 7", true, {7}},
        {"-0", true, {0}},
        {"+5, 6 ,\t7\n", true, {5, 6, 7}},
        {"007,127,0", true, {7, 127, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QList<int> slotNumbers{99};
        EXPECT_EQ(SlotDragFormats::tryGetEditSlots(editSlotsText(c.text).get(), slotNumbers), c.read);
        // The refused rows expect an empty list, so the 99 must be gone even on failure, and
        // numbers read before the bad part must not remain.
        EXPECT_EQ(std::vector<int>(slotNumbers.begin(), slotNumbers.end()), c.slotNumbers);
    }
}

TEST(SlotDragFormats, RefusesDataWithoutEditSlots) {
    QList<int> slotNumbers{99};
    // Null is a valid argument and means there is nothing to read; the list is still emptied.
    EXPECT_FALSE(SlotDragFormats::tryGetEditSlots(nullptr, slotNumbers));
    EXPECT_TRUE(slotNumbers.isEmpty());
    std::unique_ptr<QMimeData> source(SlotDragFormats::forSlot(SlotDragFormats::sourceSlot(), 4));
    // Filled again because the call above emptied it; otherwise the last check would pass without
    // the reader doing anything.
    slotNumbers = {99};
    EXPECT_FALSE(SlotDragFormats::tryGetEditSlots(source.get(), slotNumbers));
    EXPECT_TRUE(slotNumbers.isEmpty());
}

}  // namespace slot_drag_formats_test
}  // namespace plexa::shell
