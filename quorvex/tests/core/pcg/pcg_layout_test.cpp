// pcg_layout: a .PCG's chunk heads and index judged as the keyboard walks them, and the index mended.
#include "core/pcg/pcg_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures/pcg_fixture.hpp"
#include "utils/text_format.hpp"

namespace quorvex::pcg_layout {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// DIV1, then SLS1 (SLD1, SBK1), then PRG1 with one Program bank, and a Global on the NAUTILUS.
testkit::PcgImage layout_set(PcgModel model) {
    PcgFixture pcg(model);
    pcg.chunk("SLD1", Bytes(32, 0)).in("SLS1");
    pcg.sbk1(1).in("SLS1").list_name(0, "Live");
    pcg.program_bank(PcgIdentity::user(0)).count(2).names({"Pad", "Lead"});
    if (model == PcgModel::Nautilus) pcg.chunk("GLB1", Bytes(64, 1));
    return pcg.build();
}

Bytes changed(const testkit::PcgImage& image, std::size_t at, const std::string& bytes) {
    Bytes out = image.bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) out[at + i] = static_cast<std::uint8_t>(bytes[i]);
    return out;
}

TEST(PcgLayout, AWholeSetOfEitherKeyboardHoldsAndItsIndexStaysAsItIs) {
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        const testkit::PcgImage image = layout_set(model);
        EXPECT_TRUE(judge(image.bytes).whole());
        Bytes copy = image.bytes;
        EXPECT_EQ(mend_index(copy), std::vector<std::string>{});
        EXPECT_EQ(copy, image.bytes);
        EXPECT_EQ(damage_words("SET.PCG", judge(image.bytes)), "");
    }
}

TEST(PcgLayout, EachDamagedHeadIsNamedWithTheChunkItStandsIn) {
    const testkit::PcgImage image = layout_set(PcgModel::Duderu);
    const std::size_t sld1 = image.find("SLD1").offset;
    const std::size_t pbk1 = image.find("PBK1").offset;
    const std::size_t sls1_end = image.find("SLS1").offset + 12 + image.find("SLS1").length;
    struct Case {
        const char* name;
        Bytes bytes;
        std::string head;
    } cases[] = {
        {"a size past its container", changed(image, sld1 + 4, std::string("\x80\x00\x00\x00", 4)),
         "SLD1 at offset " + std::to_string(sld1) + " declares 2,147,483,648 bytes and runs " +
             group_thousands(static_cast<std::int64_t>(2147483648ULL + sld1 + 12 - sls1_end)) +
             " bytes past SLS1, the chunk it stands in"},
        {"an unreadable tag", changed(image, sld1, "\xFF\xFF"), "the chunk at offset " + std::to_string(sld1) + " in SLS1 has an unreadable tag"},
        {"a size that leads to no chunk", changed(image, sld1 + 4, std::string("\x00\x00\x00\x10", 4)),
         "SLD1 at offset " + std::to_string(sld1) + " declares 16 bytes, and where they end (offset " +
             std::to_string(sld1 + 28) + ", in SLS1) no chunk starts: its tag is unreadable"},
        {"a bank inside PRG1", changed(image, pbk1 + 4, std::string("\x7F\x00\x00\x00", 4)), "PBK1 at offset " + std::to_string(pbk1)},
        {"PCG1 past the file", changed(image, 20, std::string("\x7F\x00\x00\x00", 4)), "PCG1 at offset 16 declares 2,130,706,432 bytes and runs"},
        {"no PCG1", changed(image, 16, "XXXX"), "no PCG1 chunk starts at offset 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutReport report = judge(c.bytes);
        ASSERT_EQ(report.heads.size(), 1u);
        EXPECT_TRUE(report.heads.front().starts_with(c.head)) << report.heads.front();
        EXPECT_EQ(report.index, std::vector<std::string>{});
        EXPECT_TRUE(damage_words("LIVE.PCG", report).starts_with("LIVE.PCG is damaged: " + report.heads.front()));
        EXPECT_NE(refusal_words("LIVE.PCG", report, "your new set").find("so your new set cannot be built with it"),
                  std::string::npos);
        // A file whose heads do not hold is never mended.
        Bytes copy = c.bytes;
        EXPECT_EQ(mend_index(copy), std::vector<std::string>{});
        EXPECT_EQ(copy, c.bytes);
    }
}

TEST(PcgLayout, AnIndexThatDoesNotSayWhatTheFileHoldsIsToldAndMendedByItsFlagsAlone) {
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        const testkit::PcgImage image = layout_set(model);
        const std::size_t flags = image.find("DIV1").payload_offset() + 4 * (model == PcgModel::Duderu ? 9 : 13);
        struct Case {
            Bytes bytes;
            std::string told;
        } cases[] = {
            {changed(image, flags, std::string("\x00\x00", 2)), "its index (DIV1) says it holds no Set Lists (SLS1), yet it holds them"},
            {changed(image, flags, "\xFF\xFF"), "its index (DIV1) marks the Set Lists (SLS1) it holds with 255 where the keyboard reads 1"},
            {changed(image, flags + 3, "\x01"), "its index (DIV1) says it holds a Global (GLB1), which it does not"},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::to_string(i) + (model == PcgModel::Duderu ? " DUDERU" : " NAUTILUS"));
            if (model == PcgModel::Nautilus && i == 2) continue;  // the NAUTILUS set holds a Global
            const LayoutReport report = judge(c.bytes);
            EXPECT_EQ(report.heads, std::vector<std::string>{});
            EXPECT_EQ(report.index, std::vector<std::string>{c.told});
            Bytes mended = c.bytes;
            EXPECT_EQ(mend_index(mended), std::vector<std::string>{c.told});
            EXPECT_TRUE(judge(mended).whole());
            std::size_t moved = 0;
            for (std::size_t b = 0; b < mended.size(); ++b) moved += mended[b] != c.bytes[b];
            EXPECT_EQ(moved, 1u);
            if (i < 2) EXPECT_EQ(mended[flags + 1], 1);
        }
    }
}

}  // namespace
}  // namespace quorvex::pcg_layout
