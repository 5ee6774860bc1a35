// The seed corpora of the script and scanner fuzz targets are written by the fixture kit. This
// test keeps the committed seeds equal to what the kit writes; with QUORVEX_WRITE_CORPUS=1 it
// rewrites them instead.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "support/fixtures/byte_text.hpp"
#include "support/checks/fuzz_corpus.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace testkit;

// Read only by functions that run inside the tests, after this string has been constructed.
const std::string SEED_UUID_TEXT = "0123abcd-4567-89ef-abcd-0123456789ab";

std::map<std::string, std::string> ksc_seeds() {
    // Mixes well-formed identity and link lines with short or odd ones, such as "#>Odd" and
    // "#>User.a.b.Name", and with a comment, a blank line and plain references, so one seed
    // reaches many branches of the line reader.
    std::string full = ksc_text({"#KORG Script Version 1.0", "#v2", "#uuid:" + SEED_UUID_TEXT,
                                 "#>uuid:" + SEED_UUID_TEXT + ".2.1.My Bank", "#>>uuid:" + SEED_UUID_TEXT + ".MS000.1.0.Piano.KMP",
                                 "#>EXS3.DS7.0.00.Kick", "#>Bank2.120.30.Strings", "#>User.a.b.Name", "#>Odd",
                                 "# comment", "", "SET/Piano.KMP", "SET/Piano/MS001000.KSF", "odd line"});
    // The s suffix keeps the NUL bytes: without it the "apple_double" literal would end at its
    // very first byte and give an empty seed.
    return {
        {"full_crlf", full},
        {"lf_no_final_end", "#KORG Script Version 1.0\nPiano.KMP\nStrings.KSF"},
        {"apple_double", "\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X"s},
        {"no_header_nul", "Piano.KMP\r\nx\x00y\r\n"s},
        {"userbank_links", ksc_text({"#uuid:" + SEED_UUID_TEXT, "#>>uuid:" + SEED_UUID_TEXT + ".DS1.2.0.Kick",
                                     SEED_UUID_TEXT + ".DS1.2.3.MS4.KSF"})},
    };
}

std::map<std::string, std::string> text_seeds() {
    // The UTF-16 text starts at an odd offset in two seeds: after 31 bytes in the first (28 of
    // text and three NULs) and after a single NUL in "odd_utf16". A scan that tries only even
    // offsets would miss both.
    return {
        {"ascii_and_utf16", "\x01\x02Load Samples\\Piano.KSF now\0\0\0"s + testkit::utf16le(u"ffoo.KSF C:\\Set\\a.PCG") + "\0\0"s},
        {"drive_and_paths", "Sample:foo\\bar.KSF;x.KSFZ C:\\Korg\\Set\\Drums.KMP;Other.pcg"},
        {"odd_utf16", "\x00"s + testkit::utf16le(u"\u00E9Bright Pad.KMP\u00A0") + "\xFF"s},
    };
}

std::map<std::string, std::string> pcg_seeds() {
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank(PcgIdentity::user(1)).count(4).object_size(40).names({"Velvet Keys", "Brass", "Program", "12345"});
    // Two combinations, but only the first is named; the run of spaces in its name is kept as part
    // of the seed.
    set.combination_bank().count(2).object_size(40).name(0, "Layers   Wide");
    set.sbk1(1).record_size(40).slot(0, 0, {.name = "Velvet Keys", .bank = 18});
    // Held in a variable so that begin and end below belong to the same buffer; two calls to
    // bytes() could give iterators of two different ones.
    const Bytes bytes = set.bytes();
    return {
        {"small_set", std::string(bytes.begin(), bytes.end())},
        {"not_a_pcg", "\0\0\0Grand Piano\0\0\0"s + testkit::utf16le(u"Pi\u00A0ano  Bright") + "\0\0\0"s},
    };
}

std::map<std::string, std::string> kmp_reference_seeds() {
    KmpFixture skipped = kmp_for_samples({"SKIPPEDSAMPL", "SKIPPEDSAMPL"}, 3, "(deleted) 3");
    // The names cover a repeat, lower case and differing lengths: "LONGNAME12.KSF" has 14
    // characters, two more than "SKIPPEDSAMPL". In "rlp1_cut" the four bytes after the tag, read
    // as a big-endian size, announce 65535 bytes, while only 12 follow.
    return {
        {"ms_names", kmp_bytes(kmp_for_samples({"MS000001.KSF", "ms000002.ksf", "MS000001.KSF"}))},
        {"short_names", kmp_bytes(kmp_for_samples({"KICK_01.KSF", "LONGNAME12.KSF", "#-_.KSF"}))},
        {"skipped", kmp_bytes(skipped)},
        {"rlp1_cut", "RLP1\x00\x00\xFF\xFFSKIPPEDSAMPL"s},
    };
}

TEST(ScanFuzzCorpus, KscSeedsMatchTheFixtureKit) { testkit::expect_corpus_seeds("fuzz_ksc_text", ksc_seeds()); }
TEST(ScanFuzzCorpus, TextSeedsMatchTheFixtureKit) { testkit::expect_corpus_seeds("fuzz_byte_text_scan", text_seeds()); }
TEST(ScanFuzzCorpus, PcgSeedsMatchTheFixtureKit) { testkit::expect_corpus_seeds("fuzz_pcg_names", pcg_seeds()); }
TEST(ScanFuzzCorpus, KmpSeedsMatchTheFixtureKit) {
    testkit::expect_corpus_seeds("fuzz_kmp_references", kmp_reference_seeds());
}

}  // namespace
}  // namespace quorvex
