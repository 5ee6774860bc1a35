// Counts with their nouns and amounts of memory, as every text of the app writes them.
#include "Engine/count_words.hpp"
#include "Engine/sample_browsing_math.hpp"

#include <gtest/gtest.h>

namespace plexa::engine {
namespace {

TEST(CountWords, TheNounAgreesWithTheCount) {
    struct Case {
        qint64 count;
        const char* singular;
        const char* plural;
        const char* text;
    };
    // Without a plural of its own a noun just takes an "s", so "entry" has to bring "entries".
    // Both 1 and -1 are singular, while 0 is plural.
    const Case cases[] = {
        {1, "sound", nullptr, "1 sound"},          {0, "sound", nullptr, "0 sounds"},
        {2, "Program", nullptr, "2 Programs"},     {1, "Program", nullptr, "1 Program"},
        {3, "entry", "entries", "3 entries"},      {1, "entry", "entries", "1 entry"},
        {-1, "slot", nullptr, "-1 slot"},          {128, "slot", nullptr, "128 slots"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A null QString stands for "no own plural".
        const QString plural = c.plural ? QString::fromLatin1(c.plural) : QString();
        EXPECT_EQ(CountWords::of(c.count, QString::fromLatin1(c.singular), plural), QString::fromLatin1(c.text));
    }
    // Picks the word only; the number is not part of the result.
    EXPECT_EQ(CountWords::agree(1, "comes", "come"), "comes");
    EXPECT_EQ(CountWords::agree(4, "comes", "come"), "come");
}

TEST(CountWords, SizesKeepTheirFigureInTheUnitThatFits) {
    struct Case {
        qint64 bytes;
        const char* text;
    };
    // Units are steps of 1024, with one decimal from KB up and none for bytes: 43000 / 1024 =
    // 41.99, shown as 42.0. The 3 is widened before the shift because 3 << 30 does not fit a
    // 32-bit int.
    const Case cases[] = {{0, "0 B"}, {512, "512 B"}, {42 * 1024, "42.0 KB"}, {43000, "42.0 KB"},
                          {1572864, "1.5 MB"}, {qint64(3) << 30, "3.0 GB"}};
    for (const Case& c : cases) EXPECT_EQ(CountWords::size(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// The Sample Editor's count line: a small set is not "0.0 MB", one sample is not "1 samples".
TEST(CountWords, TheSampleSummaryUsesThem) {
    // fromUtf8 is needed for the middle dot, which is two bytes in UTF-8; fromLatin1 would turn it
    // into two characters.
    EXPECT_EQ(SampleBrowsingMath::summaryText(5, 42 * 1024), QString::fromUtf8("5 samples · 42.0 KB"));
    EXPECT_EQ(SampleBrowsingMath::summaryText(1, 2048), QString::fromUtf8("1 sample · 2.0 KB"));
}

}  // namespace
}  // namespace plexa::engine
