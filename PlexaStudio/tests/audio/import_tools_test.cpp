// Zero crossings, top keys and waveform peaks.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Import/import_tools.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace plexa::audio {
namespace {

// Only rising crossings count, and the answer is the index of the first non-negative sample after
// a negative one. Distance is measured from the requested position, not from a clamped one. That
// is why the far positions give the last or first index, although the crossing at 2 is within 256
// frames of both.
TEST(ImportTools, SnapToZeroCrossing) {
    const std::vector<float> rising{-0.2f, -0.1f, 0.3f, 0.5f};
    const std::vector<float> two{0.1f, -0.1f, 0.2f, -0.3f, 0.4f};  // rising at 2 and 4
    const std::vector<float> positive{0.1f, 0.2f, 0.3f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> withNan{-0.1f, nan, 0.5f};
    struct Case {
        const char* name;
        const std::vector<float>* samples;
        std::int64_t position;
        int reach;
        std::int64_t expected;
    };
    // The cases hold pointers, so the empty input needs a named vector that outlives the table.
    const std::vector<float> empty;
    const Case cases[] = {
        {"forward", &rising, 0, 256, 2},
        {"backward", &rising, 3, 256, 2},
        {"later wins at equal distance", &two, 3, 256, 4},
        {"reach 0 on the crossing", &rising, 2, 0, 2},
        {"reach 0 off the crossing", &rising, 1, 0, 1},
        {"none: clamped", &positive, 7, 256, 2},
        {"negative position", &positive, -5, 2, 0},
        {"NaN never counts", &withNan, 1, 1, 1},
        {"empty", &empty, 4, 10, 0},
        {"far beyond the end", &rising, std::numeric_limits<std::int64_t>::max(), 256, 3},
        {"far before the start", &rising, std::numeric_limits<std::int64_t>::min(), 256, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ImportTools::snapToZeroCrossing(*c.samples, c.position, c.reach), c.expected) << c.name;
}

// Each top is the midpoint to the next key, rounded down, and the last is 127: 36, 48, 60 give 42,
// 54, 127, while 60 and 61 give 60. Keys must strictly ascend, so 60, 50, -1 is refused for its
// order before -1 is checked against the range.
TEST(ImportTools, AutoTops) {
    EXPECT_EQ(ImportTools::autoTops({60}), (std::vector<int>{127}));
    EXPECT_EQ(ImportTools::autoTops({36, 48, 60}), (std::vector<int>{42, 54, 127}));
    EXPECT_EQ(ImportTools::autoTops({60, 61}), (std::vector<int>{60, 127}));
    const std::pair<std::vector<int>, const char*> refused[] = {
        {{}, "no samples to map"},
        {{48, 48}, "two samples share an original key; change one before mapping"},
        {{128}, "key 128 is outside 0-127"},
        {{60, 130}, "key 130 is outside 0-127"},
        {{60, 50, -1}, "two samples share an original key; change one before mapping"},
    };
    for (const auto& [keys, message] : refused) {
        try {
            ImportTools::autoTops(keys);
            // A missing exception is recorded without leaving the loop, so the remaining rows
            // still run.
            ADD_FAILURE() << message;
        } catch (const InvalidArgumentError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

// Bin edges are column * size / columns, rounded down: ten samples in four columns split at 0, 2,
// 5, 7 and 10.
TEST(ImportTools, Peaks) {
    std::vector<float> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(float(i));
    const auto [lows, highs] = ImportTools::peaks(ten, 4);
    EXPECT_EQ(lows, (std::vector<float>{0, 2, 5, 7}));
    EXPECT_EQ(highs, (std::vector<float>{1, 4, 6, 9}));
    const std::vector<float> three{0.5f, -0.5f, 0.25f};
    // With fewer samples than columns, each sample gets one bin instead of being stretched.
    const auto few = ImportTools::peaks(three, 1000);
    EXPECT_EQ(few.first, three);
    EXPECT_EQ(few.second, three);
    // Empty input still yields one flat bin at zero.
    const auto none = ImportTools::peaks({}, 10);
    EXPECT_EQ(none.first, (std::vector<float>{0}));
    EXPECT_EQ(none.second, (std::vector<float>{0}));
}

}  // namespace
}  // namespace plexa::audio
