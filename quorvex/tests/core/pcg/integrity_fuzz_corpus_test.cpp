// The seed corpus of the drum pattern and integrity fuzz target is written by the fixture kit;
// this keeps the committed seeds equal to it (QUORVEX_WRITE_CORPUS=1 rewrites them).
#include <gtest/gtest.h>

#include "core/objects/groove_table.hpp"
#include "support/checks/fuzz_corpus.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex {
namespace {

using namespace testkit;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes drum_patterns() {
    std::vector<groove_table::Pattern> patterns;
    for (std::uint32_t number : {3u, 5u, 300u}) {
        Bytes body(8, 0xA0);
        // Stores the number with its highest byte first: 300 becomes 00 00 01 2C.
        for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(number >> shift));
        // The cast keeps the low byte, so 300 fills with 0x2C. With the eight leading bytes and
        // the four of the number, the body is 28 bytes long.
        body.insert(body.end(), 16, static_cast<std::uint8_t>(number));
        patterns.push_back({number, Bytes(28, static_cast<std::uint8_t>(number)), groove_table::leaf("DPV1", body)});
    }
    return groove_table::build_dpi1(patterns);
}

std::map<std::string, std::string> integrity_seeds() {
    PcgFixture set(PcgModel::Duderu);
    set.index_chunks();
    set.program_bank().count(2).object_size(40).names({"Grand Piano"});
    // This bank has a wrong checksum, so the seed also leads into the handling of a failed check.
    set.combination_bank().count(1).object_size(40).wrong_checksum();
    set.sdb1(1).list_name(0, "Live").slot(0, 0, {"Grand Piano", {1, 0, 0, 0}});
    set.sbk1(1).record_size(40).list_name(0, "Live").slot(0, 0, {.name = "Grand Piano", .bank = 0});
    const Bytes dpi1 = drum_patterns();
    // The set is given the tag separately and the built bytes from offset 12 on, while the
    // dpi1_chunk seed below keeps them whole.
    set.chunk("DPI1", ByteView(dpi1).sub(12).to_bytes());
    return {{"duderu_set", set.build().as_string()}, {"dpi1_chunk", text(dpi1)}};
}

TEST(IntegrityFuzzCorpus, SeedsMatchTheFixtureKit) { expect_corpus_seeds("fuzz_pcg_integrity", integrity_seeds()); }

}  // namespace
}  // namespace quorvex
