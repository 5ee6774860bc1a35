// Drum Kit sample layers and .KSF sample numbers, from bytes laid out by the fixture kit.
#include "core/samples/kit_sample_refs.hpp"

#include <gtest/gtest.h>

#include "support/pcg_fixture.hpp"
#include "support/sample_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace kit_sample_refs;
using testkit::TempDir;

Field field_of(const Bytes& bytes) {
    Field out{};
    std::copy_n(bytes.begin(), 16, out.begin());
    return out;
}

TEST(KitSampleRefs, ListsLayersThatPlay) {
    const Bytes own = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The fixture gives the bank slot; the record starts after its 4-byte lead.
    Bytes slot = testkit::pcg_drum_kit_record(
        "Kit", {{.key = 0, .field = own, .number = 0x1234},
                {.key = 1, .layer = 3, .field = own, .number = 0x1234},
                {.key = 2, .state = 2, .field = own, .number = 9},
                {.key = 3, .field = testkit::pcg_numbered_bank_field(2), .number = 7},
                {.key = 127, .layer = 7, .field = own, .number = 5}});
    Bytes record(slot.begin() + 4, slot.end());
    std::vector<KitLayer> layers = kit_layers(ByteView(record));
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0].at, 24u);
    EXPECT_EQ(layers[0].number, 0x1234);
    EXPECT_EQ(layers[1].at, 24u + 300 + 3 * 34);
    EXPECT_EQ(layers[3].at, 38362u);
    EXPECT_EQ(own_sample_numbers(ByteView(record), {field_of(own)}), (std::set<std::uint16_t>{5, 0x1234}));
    EXPECT_EQ(own_sample_numbers(ByteView(record), {SAMPLING_FIELD}), (std::set<std::uint16_t>{7}));
    // The last layer's number ends at byte 38,382; one byte less leaves it out.
    record.resize(38382);
    EXPECT_EQ(kit_layers(ByteView(record)).size(), 4u);
    record.resize(38381);
    EXPECT_EQ(kit_layers(ByteView(record)).size(), 3u);
    EXPECT_TRUE(kit_layers(ByteView(Bytes{})).empty());
}

TEST(KitSampleRefs, ReadsSampleNumbersFromTheHead) {
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<std::uint32_t> expected;
    };
    auto at = [](std::size_t offset, std::string payload, std::uint32_t length) {
        return std::string(offset, 'x') + "SNO1" + testkit::be32(length) + payload;
    };
    const std::vector<Case> cases = {
        {"number 258", at(0, std::string("\0\0\1\2", 4), 4), 258},
        {"payload fits the head", at(4084, std::string("\0\0\0\7", 4), 4), 7},
        {"payload cut by the head", at(4085, std::string("\0\0\0\7", 4), 4), std::nullopt},
        {"beyond the head", at(5000, std::string("\0\0\0\7", 4), 4), std::nullopt},
        {"short payload", at(0, std::string("\0\7", 2), 2), std::nullopt},
        {"no chunk", std::string(64, 'a'), std::nullopt},
        {"a real sample", testkit::ksf_bytes([] {
             testkit::KsfFixture ksf = testkit::plain_ksf(16);
             ksf.sample_number = 77;
             return ksf;
         }()),
         77},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::write_file(dir / "S.KSF", c.bytes);
        EXPECT_EQ(ksf_sample_number(dir / "S.KSF"), c.expected);
    }
    EXPECT_EQ(ksf_sample_number(dir / "missing.KSF"), std::nullopt);
}

TEST(KitSampleRefs, DonorSamplesKeepTheFirstFileByPath) {
    TempDir dir;
    auto sample = [&](const fs::path& path, std::uint32_t number) {
        testkit::KsfFixture ksf = testkit::plain_ksf(8);
        ksf.sample_number = number;
        testkit::write_file(path, testkit::ksf_bytes(ksf));
        return path.string();
    };
    std::string b = sample(dir / "B" / "S.KSF", 5);
    std::string a = sample(dir / "A" / "S.KSF", 5);
    std::string c = sample(dir / "A" / "T.KSF", 6);
    DonorSamples samples({b, a, c, (dir / "gone.KSF").string()});
    EXPECT_EQ(samples.ksf(5), a);
    EXPECT_EQ(samples.ksf(6), c);
    EXPECT_EQ(samples.ksf(7), std::nullopt);
    EXPECT_EQ(samples.ksf(-1), std::nullopt);
}

}  // namespace
}  // namespace quorvex
