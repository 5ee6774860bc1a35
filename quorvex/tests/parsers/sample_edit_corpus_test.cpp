// The seed corpora of the WAV and sample-file rewriting fuzz targets, written by the fixture kit.
// With QUORVEX_WRITE_CORPUS=1 the test rewrites them instead.
#include <gtest/gtest.h>

#include <map>

#include "support/checks/fuzz_corpus.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

namespace quorvex {
namespace {

using namespace testkit;

std::map<std::string, std::string> wav_seeds() {
    std::map<std::string, std::string> seeds;
    // Goes in first: a hostile seed named like one of the three below would be replaced by it
    // without notice.
    for (const auto& [name, bytes] : hostile_wavs()) seeds[name] = bytes;
    WavFixture stereo24;
    stereo24.channels = 2;
    stereo24.bits = 24;
    // 24 bytes make four whole frames: two channels of three bytes each are six bytes a frame.
    stereo24.data = std::string(24, '\x11');
    WavFixture extensible_float;
    // FFFE marks the extensible WAV format, where the real coding stands in the sub-format; 3 is
    // IEEE float. The 16 data bytes hold four 32-bit values.
    extensible_float.format = 0xFFFE;
    extensible_float.sub_format = 3;
    extensible_float.bits = 32;
    extensible_float.data = std::string(16, '\x3F');
    WavFixture data_first;
    data_first.data_first = true;
    data_first.data = pcm16_le({1, -1, 2, -2});
    // A three-byte payload is odd, and RIFF pads such a chunk to an even length, so a reader that
    // forgets the pad byte loses its place.
    data_first.before = riff_chunk("LIST", "odd");
    seeds["stereo_24"] = wav_bytes(stereo24);
    seeds["extensible_float"] = wav_bytes(extensible_float);
    seeds["data_first_odd_list"] = wav_bytes(data_first);
    return seeds;
}

std::map<std::string, std::string> rewrite_seeds() {
    // Shared by the bank and the sample declaration, so that both lines speak of the same bank.
    const std::string uuid = "0123abcd-0000-4000-8000-00000000abcd";
    KmpFixture six = kmp_for_samples({"MS005000.KSF", "MS005001.KSF"}, 5, "Pad");
    KmpFixture four = six;
    // Copied from six before the name is dropped, so the two seeds differ only in the name and the
    // odd-length extra chunk.
    four.name.reset();
    four.extra_chunks = korg_chunk("ODD1", "abc");
    return {
        {"kmp_six_chunks", kmp_bytes(six)},
        {"kmp_four_chunks_odd", kmp_bytes(four)},
        {"userbank_crlf", ksc_text({"#KORG Script Version 1.0", userbank_declaration(uuid, 5, "Pad"),
                                    userbank_sample_declaration(uuid, 5, "Kick")})},
    };
}

TEST(SampleEditFuzzCorpus, WavSeedsMatchTheFixtureKit) { expect_corpus_seeds("fuzz_wav_input", wav_seeds()); }
TEST(SampleEditFuzzCorpus, RewriteSeedsMatchTheFixtureKit) {
    expect_corpus_seeds("fuzz_sample_rewrite", rewrite_seeds());
}

}  // namespace
}  // namespace quorvex
