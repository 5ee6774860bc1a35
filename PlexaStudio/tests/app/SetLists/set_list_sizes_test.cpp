// The sample-memory bars and the size dialogs' texts of the Set List builder.
#include "Views/SetLists/set_list_sizes.hpp"

#include "Engine/row_models.hpp"
#include "utils/json_value.hpp"

#include <gtest/gtest.h>

#include <QLocale>

namespace plexa::views {
namespace set_list_sizes_test {

using Bar = SetListSizes::BarKind;

// The magnitude picks the unit in steps of 1024: anything below 1024 prints as whole bytes,
// anything larger with one decimal. The sign is dropped, so -2048 reads "2.0 KB". TB is the last
// unit, so 2048 TB keeps a four-digit number instead of moving up. INT64_MIN is the edge case: its
// magnitude 2^63 is 2^23 times 2^40, hence 8388608.0 TB, and it does not fit in a qint64, so a
// plain negation would overflow.
TEST(FmtBytes, UnitsAndOneDecimal) {
    struct Case {
        qint64 bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048576, "1.0 MB"},
        {-2048, "2.0 KB"},
        {qint64(3) << 30, "3.0 GB"},
        {qint64(1) << 40, "1.0 TB"},
        {qint64(2048) << 40, "2048.0 TB"},
        {INT64_MIN, "8388608.0 TB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(SetListSizes::fmtBytes(c.bytes), c.text);
    }
}

TEST(FmtBytes, KeepsThePointWhateverTheLocale) {
    // A default-constructed QLocale is a copy of the current default, so it has to be taken before
    // setDefault replaces it.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = SetListSizes::fmtBytes(1536);
    // The default locale is shared by the whole process, so it goes back before the check and
    // later tests run under the old one. A German format would have given "1,5 KB".
    QLocale::setDefault(before);
    EXPECT_EQ(text, "1.5 KB");
}

// The colour runs linearly between neighbouring stops, and percentages outside 0 to 100 take the
// colour of the nearer end. 63.5 lies halfway between 55 and 72, so red is (96 + 226) / 2 = 161.
// 93 lies halfway between 86 and 100, where red comes to 224.5 and 224 is expected, so a half must
// not round up here.
TEST(GradientColor, StopsAndBlends) {
    struct Case {
        double percent;
        int red;
        int green;
        int blue;
    };
    const Case cases[] = {
        {0, 52, 180, 120},   {-10, 52, 180, 120}, {55, 96, 190, 74},   {63.5, 161, 195, 66},
        {72, 226, 200, 58},  {86, 233, 142, 40},  {93, 224, 100, 46},  {100, 216, 58, 52},
        {250, 216, 58, 52},  {27.5, 74, 185, 97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        const QColor color = SetListSizes::gradientColor(c.percent);
        EXPECT_EQ(color.red(), c.red);
        EXPECT_EQ(color.green(), c.green);
        EXPECT_EQ(color.blue(), c.blue);
        EXPECT_EQ(color.alpha(), 255);
    }
}

// The two kinds share the percentage but not the colour rule. A source bar keeps the first colour
// up to and including the limit and jumps to the last one beyond it, while a target bar follows
// the gradient all the way. A limit of 0 counts as 0 percent, so nothing is divided by it.
TEST(MemoryBar, PercentColourTextAndHint) {
    const QString lead = "% of the keyboard's sample memory";
    const QColor first = SetListSizes::gradientColor(0);
    const QColor last = SetListSizes::gradientColor(100);
    struct Case {
        const char* name;
        Bar kind;
        qint64 bytes;
        qint64 limit;
        double shown;
        QColor color;
        QString hint;
    };
    // The bar's fill stops at 100, but the hint keeps the real percentage: 2500 of 1000 fills 100
    // and reads "250%". Rounding touches only the hint, so 125 of 1000 fills and colours at 12.5
    // and reads "13%". Being over the limit must be decided on bytes: 1,536 bytes over 1 MB is
    // about 100.15 percent, which still reads "100%" yet needs the "over the limit" ending.
    const Case cases[] = {
        {"source without a limit", Bar::Source, 5000, 0, 0, first, "0" + lead + ", if this set were loaded alone"},
        {"target without a limit", Bar::Target, 5000, 0, 0, first,
         "0" + lead + ". Libraries already on the keyboard use part of it too."},
        {"source half full stays green", Bar::Source, 500, 1000, 50, first,
         "50" + lead + ", if this set were loaded alone"},
        {"source of exactly the limit stays green", Bar::Source, 1000, 1000, 100, first,
         "100" + lead + ", if this set were loaded alone"},
        {"source larger than the keyboard", Bar::Source, 2500, 1000, 100, QColor(216, 58, 52),
         "250" + lead + ": this set alone is larger than the keyboard can hold"},
        {"target of exactly the limit", Bar::Target, 1000, 1000, 100, last,
         "100" + lead + ". Libraries already on the keyboard use part of it too."},
        {"target halves round away from zero", Bar::Target, 125, 1000, 12.5, SetListSizes::gradientColor(12.5),
         "13" + lead + ". Libraries already on the keyboard use part of it too."},
        {"target over by 1,536 bytes", Bar::Target, 1024 * 1024 + 1536, 1024 * 1024, 100, last,
         "100" + lead + ": 1.5 KB over the limit"},
        {"target over by 512 bytes", Bar::Target, 2560, 2048, 100, last, "125" + lead + ": 512 B over the limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two labels are the same in each case while the bytes change, which shows that the
        // bar's text is joined from the labels and not formatted from the byte counts.
        const MemoryBar bar = SetListSizes::memoryBar(c.kind, {c.bytes, c.limit, "2.0 MB", "64.0 MB"});
        EXPECT_DOUBLE_EQ(bar.shown, c.shown);
        EXPECT_EQ(bar.color, c.color);
        EXPECT_EQ(bar.text, "2.0 MB of 64.0 MB");
        EXPECT_EQ(bar.hint, c.hint);
    }
}

TEST(MemoryBar, ReadsTheEngineFigures) {
    // The id p2 appears twice and the first entry wins, so its 1024 bytes count and the later 9 do
    // not. That 1024 is written as a string and must still be read as a number.
    const Json list = quorvex::parse_json(R"({"device": {"limitBytes": 4096, "limitLabel": "4.0 KB"},
        "packages": [{"id": "p1"}, {"id": "p2", "sampleBytes": "1024", "sampleSize": "1.0 KB"},
                     {"id": "p2", "sampleBytes": 9}]})");
    EXPECT_EQ(SetListSizes::sourceMemory(list, "p2"), (MemoryFigures{1024, 4096, "1.0 KB", "4.0 KB"}));
    // A package that is listed but has no size still gives figures, with 0 bytes and "0 B". Only
    // an id that is not found gives nullopt, and ids are case-sensitive, as "P2" shows.
    EXPECT_EQ(SetListSizes::sourceMemory(list, "p1"), (MemoryFigures{0, 4096, "0 B", "4.0 KB"}));
    EXPECT_EQ(SetListSizes::sourceMemory(list, "P2"), std::nullopt);
    // Without a device object the limit is 0 with an empty label, and the package is still found.
    EXPECT_EQ(SetListSizes::sourceMemory(quorvex::parse_json(R"({"packages": [{"id": "p1"}]})"), "p1"),
              (MemoryFigures{0, 0, "0 B", ""}));
    EXPECT_EQ(SetListSizes::sourceMemory(quorvex::parse_json("{}"), "p1"), std::nullopt);

    // Both numbers need 64 bits or a wider type than int: 3000000000 is above the signed 32-bit
    // maximum of 2147483647.
    const Json budget = quorvex::parse_json(
        R"({"sampleBytes": 3000000000, "limitBytes": 2000000000, "sampleSize": "2.8 GB", "limitLabel": "1.9 GB"})");
    EXPECT_EQ(SetListSizes::targetMemory(&budget), (MemoryFigures{3000000000, 2000000000, "2.8 GB", "1.9 GB"}));
    const Json empty = quorvex::parse_json("{}");
    // An empty budget object and no budget at all are different results: the first gives default
    // figures, the second nullopt.
    EXPECT_EQ(SetListSizes::targetMemory(&empty), MemoryFigures{});
    EXPECT_EQ(SetListSizes::targetMemory(nullptr), std::nullopt);
    // Default figures carry the size label "0 B" and an empty limit label, so the text ends right
    // after "of ".
    EXPECT_EQ(SetListSizes::memoryBar(Bar::Target, MemoryFigures{}).text, "0 B of ");
}

// The width is the track times the percentage, 400 * 25 / 100 = 100, with the percentage held to 0
// to 100 so the fill never leaves its track. A negative track width counts as 0.
TEST(MemoryBar, FillWidth) {
    EXPECT_DOUBLE_EQ(SetListSizes::fillWidth(400, 25), 100);
    EXPECT_DOUBLE_EQ(SetListSizes::fillWidth(400, 250), 400);
    EXPECT_DOUBLE_EQ(SetListSizes::fillWidth(400, -5), 0);
    EXPECT_DOUBLE_EQ(SetListSizes::fillWidth(-10, 50), 0);
    EXPECT_DOUBLE_EQ(SetListSizes::fillWidth(0, 50), 0);
}

TEST(SlotInfo, Rows) {
    SlotInfoFacts facts;
    facts.slot = 7;
    facts.name = "Grand Piano";
    facts.refType = 1;
    facts.refBank = 2;
    facts.refPatch = 15;
    facts.sampleTransfer = "ships";
    facts.fileCount = 12;
    const QList<QPair<QString, QString>> rows = SetListSizes::slotInfoRows(facts, "003");
    // Comparing the whole list pins the labels and their order, which the index checks further
    // down rely on. Source facts that are not set show a dash, but an unset sample size shows "0
    // B". Slot 7 is padded to "007".
    const QList<QPair<QString, QString>> expected{
        {"Sound", "Grand Piano"},
        {"Type", "Program"},
        {"Set", "—"},
        {"Its own bank and number", "— · —"},
        {"Source Set List", "—"},
        {"Reference", "Program 2/15"},
        {"Target slot", "Set List 003 · slot 007"},
        {"Sample memory", "0 B"},
        {"Sample files", "12"},
        {"Sample transfer", engine::Transfers::tip("ships")},
    };
    EXPECT_EQ(rows, expected);

    // The same facts with the source filled in. The unknown type 7 turns only the type word into a
    // dash; bank and patch still follow it, as "— 2/15".
    facts.donorName = "Live 2024";
    facts.sourceBank = "U-A";
    facts.sourceSlot = "012";
    facts.sourceSetListIndex = "4";
    facts.sampleSize = "3.5 MB";
    facts.refType = 7;
    const QList<QPair<QString, QString>> filled = SetListSizes::slotInfoRows(facts, "003");
    EXPECT_EQ(filled[1].second, "—");
    EXPECT_EQ(filled[2].second, "Live 2024");
    EXPECT_EQ(filled[3].second, "U-A · 012");
    EXPECT_EQ(filled[4].second, "4");
    EXPECT_EQ(filled[5].second, "— 2/15");
    // With the bank named as the keyboard built for names it, the reference reads in its words.
    facts.refType = 0;
    facts.refBank = 0;
    facts.refPatch = 1;
    facts.refBankName = QStringLiteral("A");
    // With a bank name the patch number is padded to three digits, 1 becoming "001", unlike the
    // bare "2/15" form.
    EXPECT_EQ(SetListSizes::slotInfoRows(facts, "003")[5].second, "Combination A 001");
    // This list was built before the reference fields changed again, so it still holds the rows of
    // the earlier facts.
    EXPECT_EQ(filled[7].second, "3.5 MB");
    // With the place the engine's plan gives the sound, the reference is that place.
    facts.refType = 1;
    // The place wins over the bank name "A", which is still set in these facts.
    facts.placedAt = QStringLiteral("INT-A 124");
    EXPECT_EQ(SetListSizes::slotInfoRows(facts, "003")[5].second, "Program INT-A 124");
    // Set but empty is a third state beside unset and filled. Unset falls back to bank and patch,
    // while empty says that the place is not chosen yet.
    facts.placedAt = QString();
    EXPECT_EQ(SetListSizes::slotInfoRows(facts, "003")[5].second, "Program in a slot the export has not chosen yet");
    const Json preview = Json::parse(R"({"slots":[{"index":2,"placedAt":"U-A 005"},{"index":3}]})");
    // The slot is looked up by its "index" field and not by its position in the array: index 2 is
    // the first element here. An entry without a place and an index that is not listed both give
    // nullopt.
    EXPECT_EQ(SetListSizes::placedAtOf(preview, 2), QStringLiteral("U-A 005"));
    EXPECT_EQ(SetListSizes::placedAtOf(preview, 3), std::nullopt);
    EXPECT_EQ(SetListSizes::placedAtOf(preview, 9), std::nullopt);
    EXPECT_EQ(SetListSizes::refTypeName(0), "Combination");
    EXPECT_EQ(SetListSizes::refTypeName(2), "Song");
    EXPECT_EQ(SetListSizes::refTypeName(-1), "—");
}

TEST(SizeDialogs, OneSourceSlot) {
    const Json reply = quorvex::parse_json(
        R"({"name": "Strings", "type": "Program", "sampleBytes": 10, "sampleSize": "10 B", "fileCount": 3})");
    // The texts come back as a list with fixed positions: headline, memory, file count,
    // explanation.
    EXPECT_EQ(SetListSizes::sourceSlotSizeTexts(reply),
              (QStringList{"Strings  ·  Program", "Sample memory: 10 B", "3 sample file(s) would be copied into your new set.",
                           "This is what the sound adds to your set's sample RAM. Sounds that use only ROM samples "
                           "cost nothing extra."}));
    // Missing fields turn into empty text, not into 0 or a dash, so the fixed words around them
    // stay with their spaces.
    const QStringList missing = SetListSizes::sourceSlotSizeTexts(quorvex::parse_json("{}"));
    EXPECT_EQ(missing[0], "  ·  ");
    EXPECT_EQ(missing[1], "Sample memory: ");
    EXPECT_EQ(missing[2], " sample file(s) would be copied into your new set.");
    // Adding to the user's own set, the copy goes into that set.
    EXPECT_EQ(SetListSizes::sourceSlotSizeTexts(reply, "LIVE_2024")[2], "3 sample file(s) would be copied into your set LIVE_2024.");
}

TEST(SizeDialogs, Combined) {
    // Numbers arrive both bare and as strings, as in slotIndex 3 and "120", and both forms must
    // give the same three-digit numbering.
    const Json shared = quorvex::parse_json(R"({"combinedSize": "4.0 MB", "combinedFileCount": 5,
        "sharedSavedBytes": "2048", "sharedSavedSize": "2.0 KB",
        "slots": [{"slotIndex": 3, "name": "Pad", "sampleSize": "1.0 MB"},
                  {"slotIndex": "120", "name": "Bass", "sampleSize": "3.0 MB", "targetSlot": 9}]})");
    // The count in the headline is the first argument; the rows come from the reply's slots, one
    // line for each.
    EXPECT_EQ(SetListSizes::combinedSourceSizeTexts(2, shared),
              (CombinedSizeTexts{"2 sounds selected", "Combined sample memory: 4.0 MB", "5 sample file(s) in total.",
                                 "These sounds share samples: 2.0 KB is used by more than one of them and is counted "
                                 "(and exported) only once.",
                                 "003  Pad  —  1.0 MB\n120  Bass  —  3.0 MB"}));
    const CombinedSizeTexts target = SetListSizes::combinedTargetSizeTexts(2, shared);
    EXPECT_EQ(target.headline, "2 slots of your new set selected");
    EXPECT_EQ(SetListSizes::combinedTargetSizeTexts(2, shared, "LIVE_2024").headline, "2 slots of your set LIVE_2024 selected");
    EXPECT_EQ(target.shared, "These slots share samples: 2.0 KB is used by more than one of them (e.g. the same sound "
                             "placed twice) and is stored — and exported — only once.");
    // Target rows are numbered by targetSlot instead of slotIndex: Bass moves from 120 to 009, and
    // Pad, which has no targetSlot, reads 000.
    EXPECT_EQ(target.rows, "000  Pad  —  1.0 MB\n009  Bass  —  3.0 MB");

    // The saved bytes decide whether the sharing sentence appears, not the label: 0 bytes gives no
    // sentence although the label "0 B" is there.
    const Json plain = quorvex::parse_json(R"({"combinedSize": "1 B", "sharedSavedBytes": 0, "sharedSavedSize": "0 B"})");
    const CombinedSizeTexts alone = SetListSizes::combinedTargetSizeTexts(1, plain);
    EXPECT_EQ(alone.shared, "");
    EXPECT_EQ(alone.rows, "");
    EXPECT_EQ(alone.fileCount, " sample file(s) in total.");
    EXPECT_EQ(SetListSizes::combinedSourceSizeTexts(3, quorvex::parse_json("{}")).shared, "");
}

// The starting target hint is shorter than the one memoryBar makes for 0 percent, which goes on
// about libraries already on the keyboard.
TEST(SizeDialogs, FixedTexts) {
    EXPECT_EQ(SetListSizes::measuringTitle(), "Measuring sample memory…");
    EXPECT_EQ(SetListSizes::measuringSounds(3), "3 sounds");
    EXPECT_EQ(SetListSizes::measuringSlots(2), "2 slots");
    EXPECT_EQ(SetListSizes::sampleSizeTitle(), "Sample size");
    EXPECT_EQ(SetListSizes::combinedSizeTitle(), "Combined sample size");
    EXPECT_EQ(SetListSizes::closeButton(), "Close");
    EXPECT_EQ(SetListSizes::initialText(), "0 B / —");
    EXPECT_EQ(SetListSizes::initialSourceHint(), "Choose a set");
    EXPECT_EQ(SetListSizes::initialTargetHint(), "0% of the keyboard's sample memory");
}

}  // namespace set_list_sizes_test
}  // namespace plexa::views
