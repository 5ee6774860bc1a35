// The sample-file readers' fuzz seeds are made by the fixture writer. This test keeps the committed
// seeds equal to what the writer makes (QUORVEX_WRITE_CORPUS=1 rewrites them) and checks that each
// seed holds what its reader looks for.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/samples/bank_directory.hpp"
#include "core/samples/decoded_references.hpp"
#include "core/samples/ksf_aliases.hpp"
#include "core/samples/kit_sample_refs.hpp"
#include "support/checks/fuzz_corpus.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

// Names the same 16 bytes as uuid_field(), here as text and there as a record's raw field. The two
// must change together, or the user_program seed no longer passes names_own_bank.
constexpr const char* USERBANK_UUID = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes uuid_field() {
    return Bytes{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x4a, 0x6b, 0x8c, 0x7d, 0x9e, 0x0f, 0x1a, 0x2b, 0x3c, 0x4d};
}

// One corpus file: its name in the fuzz_sample_refs folder, the bytes the fixture writer makes
// now, and a check that a reader still finds its target in them.
struct Seed {
    std::string file;
    std::string bytes;
    std::function<bool(const std::string&)> holds;
};

std::vector<Seed> seeds() {
    testkit::KsfFixture stub;
    stub.layout = testkit::KsfFixtureLayout::Alias;
    // Differs from the MS001.KSF that the check passes in, so the seed is a stub that points at
    // another file.
    stub.alias_target = "MS002.KSF";
    testkit::KsfFixture sample = testkit::plain_ksf(8);
    sample.sample_number = 5;
    Bytes kit = testkit::pcg_drum_kit_record("Kit", {{.key = 0, .field = uuid_field(), .number = 5},
                                                     {.key = 1, .layer = 2, .field = uuid_field(), .number = 6}});
    // Cuts the kit record down to bytes 4 to 1023, 1020 bytes in all; both layers written above
    // must still be found in that cut.
    Bytes kit_head(kit.begin() + 4, kit.begin() + 1024);
    Bytes program = testkit::pcg_program_record(
        testkit::PcgModel::Nautilus,
        {.name = "Pad", .hd1_zones = {{.oscillator = 1, .zone = 0, .kind = 1, .bank_field = uuid_field(), .number = 7}}});
    return {
        {"alias_stub", testkit::ksf_bytes(stub),
         [](const std::string& b) { return sample_resolution::alias_target_in(ByteView(b), "MS001.KSF") == "MS002.KSF"; }},
        {"numbered_sample", testkit::ksf_bytes(sample),
         [](const std::string& b) { return kit_sample_refs::find_chunk(ByteView(b), "SNO1")->u32_be(0) == 5; }},
        {"userbank_ksc",
         testkit::ksc_text({"#KORG Script Version 1.0", testkit::userbank_declaration(USERBANK_UUID, 7, "Warm Pad"),
                            testkit::userbank_declaration(USERBANK_UUID, 12, "Grand.Piano")}),
         [](const std::string& b) {
             int found = 0;
             // has_value() adds 1 or 0, so a count of 2 proves that both declarations parse, the
             // second with a dot in its name.
             for (const std::string& line : splitlines(b)) found += parse_userbank_declaration(line).has_value();
             return found == 2;
         }},
        {"kit_head", text_of(kit_head),
         [](const std::string& b) { return kit_sample_refs::kit_layers(ByteView(b)).size() == 2; }},
        {"user_program", text_of(program),
         [](const std::string& b) { return sample_resolution::names_own_bank(ByteView(b), USERBANK_UUID); }},
    };
}

TEST(SampleRefsFuzzCorpus, SeedsAreWhatTheFixtureWriterMakes) {
    for (const Seed& seed : seeds()) {
        SCOPED_TRACE(seed.file);
        testkit::expect_corpus_seed("fuzz_sample_refs", seed.file, seed.bytes);
        // The check runs on the fresh bytes; the comparison before it carries the result over to
        // the committed file.
        EXPECT_TRUE(seed.holds(seed.bytes));
    }
}

}  // namespace
}  // namespace quorvex
