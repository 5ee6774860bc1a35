// The seed corpora of the .KSF and .KMP fuzz targets are written by the fixture kit. This test
// keeps the committed seeds equal to what the kit writes; with QUORVEX_WRITE_CORPUS=1 it rewrites
// them instead.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "support/checks/fuzz_corpus.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace testkit;

// Maps each seed's name to its bytes. The valid layouts stand beside two damaged ones, so the
// fuzzer starts from both sides of the parser's checks.
std::map<std::string, std::string> ksf_seeds() {
    KsfFixture loop = plain_ksf(64, "Loop Pad");
    loop.attr = 0x00;
    loop.loop_start = 10;
    loop.loop_tune = -3;
    KsfFixture alias;
    alias.layout = KsfFixtureLayout::Alias;
    KsfFixture no_name = plain_ksf(16);
    no_name.layout = KsfFixtureLayout::NoName;
    KsfFixture ff = plain_ksf(16);
    ff.ff_form = true;
    KsfFixture lying = plain_ksf(16);
    // The size field claims 4000 while the sample data stays that of plain_ksf(16), so size and
    // content disagree.
    lying.smd1_size = 4000;
    std::string whole = ksf_bytes(plain_ksf(32));
    return {
        {"plain", ksf_bytes(plain_ksf(32))}, {"loop", ksf_bytes(loop)},   {"alias", ksf_bytes(alias)},
        {"no_name", ksf_bytes(no_name)},     {"ff_form", ksf_bytes(ff)},  {"smd1_size_lies", ksf_bytes(lying)},
        {"cut_in_header", whole.substr(0, 100)},
    };
}

std::map<std::string, std::string> kmp_seeds() {
    KmpFixture two = kmp_for_samples({"MS001000.KSF", "MS001001.KSF"});
    // The variants are copies of two, which itself stays unchanged, so whole below is still the
    // intact form.
    KmpFixture short_form = two;
    // Leaving out the name is what turns the six-chunk form into the four-chunk one.
    short_form.name.reset();
    KmpFixture skipped = kmp_for_samples({"SKIPPEDSAMPL", "MS002001.KSF", "MS002002.KSF"}, 2);
    // Three bytes of payload give the extra chunk an odd length.
    skipped.extra_chunks = korg_chunk("JUNK", "odd");
    KmpFixture miscounted = two;
    // Five zones are claimed, but only two samples are listed.
    miscounted.zone_count = 5;
    std::string whole = kmp_bytes(two);
    // The last seed loses its final three bytes, so it ends inside the last chunk.
    return {
        {"six_chunks", whole},
        {"four_chunks", kmp_bytes(short_form)},
        {"skipped_and_junk", kmp_bytes(skipped)},
        {"miscounted", kmp_bytes(miscounted)},
        {"cut_in_rlp2", whole.substr(0, whole.size() - 3)},
    };
}

TEST(SampleFuzzCorpus, KsfSeedsMatchTheFixtureKit) { testkit::expect_corpus_seeds("fuzz_ksf_header", ksf_seeds()); }
TEST(SampleFuzzCorpus, KmpSeedsMatchTheFixtureKit) { testkit::expect_corpus_seeds("fuzz_kmp", kmp_seeds()); }

}  // namespace
}  // namespace quorvex
