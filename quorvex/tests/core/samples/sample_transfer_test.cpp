// Transfer classes and sample-byte estimates of a donor set's sounds, over generated sets on disk:
// the Combination roll-up, the multisample 000 check, the user multisample audio with its one
// alias step, and the estimate that counts every shared file once.
#include "core/samples/sample_transfer.hpp"

#include <gtest/gtest.h>

#include "core/samples/bank_directory.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::string_view BANK_UUID = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40ff";

// Makes the parent folders first, so a test can name a file at any depth without setting up its
// folders.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    testkit::write_file(path, bytes);
}

// Gives the bytes of a .KSF in the Alias layout, which names target as the file to play in its
// place.
std::string alias_to(const std::string& target) {
    testkit::KsfFixture alias;
    alias.layout = testkit::KsfFixtureLayout::Alias;
    alias.alias_target = target;
    return testkit::ksf_bytes(alias);
}

// The table fixes the ranking builtin over ships over rom, whatever the order or number of the
// classes: rom, ships, rom gives ships. No classes at all gives combi, and unknown does not
// outrank rom.
TEST(SampleTransfer, CombinationClassIsItsStrongestProgramClass) {
    const struct {
        std::vector<std::string_view> classes;
        std::string_view rolled;
    } cases[] = {
        {{}, "combi"},
        {{"ships"}, "ships"},
        {{"ships", "rom", "builtin"}, "builtin"},
        {{"rom", "ships", "rom"}, "ships"},
        {{"rom", "rom"}, "rom"},
        {{"rom", "unknown"}, "rom"},
    };
    for (const auto& c : cases) EXPECT_EQ(rollup_combi_transfer_class(c.classes), c.rolled);
}

// A sample counts only when it lies in the folder named after a .KMP with number 000. Folder B has
// such a pair but holds just .DS_Store and a ._ file, so the answer stays false until C brings
// USER000 with a real sample.
TEST(SampleTransfer, MultisampleZeroHasSamplesOnlyWithASampleBesideIt) {
    testkit::TempDir temp;
    const fs::path root = temp / "SET";
    put(root / "A" / "MS001.KMP", "k");
    put(root / "A" / "MS001" / "S1.KSF", "s");
    put(root / "A" / "BANK000.KMP", "k");  // no folder: the search goes on
    put(root / "B" / "MS000.KMP", "k");
    put(root / "B" / "MS000" / ".DS_Store", "x");
    put(root / "B" / "MS000" / "._S0.KSF", "x");
    DonorRecord donor = testkit::donor_record_for(root, "d");
    EXPECT_FALSE(ms0_has_samples(donor));  // 001 does not count, metadata is no sample
    put(root / "C" / "USER000.KMP", "k");
    // The lower-case name shows that the .ksf ending is matched in either case.
    put(root / "C" / "USER000" / "s0.ksf", "s");
    // Taken again because the first record was made before folder C existed.
    donor = testkit::donor_record_for(root, "d");
    EXPECT_TRUE(ms0_has_samples(donor));
}

// An alias is replaced by its target when exactly one target file is found, and the alias itself
// then drops out of the list. Where the target is ambiguous, is the alias itself, or the file is
// too big for a stub, the alias stays as a file of its own.
TEST(SampleTransfer, MultisampleAudioFollowsOneAliasStepToOneFile) {
    testkit::TempDir temp;
    const fs::path root = temp / "SET";
    // The .KMP and its folder differ in case and must still be paired.
    put(root / "SET" / "BANK_002.KMP", std::string(100, 'k'));
    put(root / "SET" / "bank_002" / "S1.KSF", std::string(30'000, 's'));
    put(root / "SET" / "bank_002" / "S2.KSF", alias_to("s1.ksf"));            // same folder
    put(root / "SET" / "bank_002" / "S3.KSF", alias_to("FAR.KSF"));           // unique elsewhere
    put(root / "SET" / "bank_002" / "S4.KSF", alias_to("TWICE.KSF"));         // two elsewhere
    put(root / "SET" / "bank_002" / "S5.KSF", alias_to("S5.KSF"));            // names itself
    put(root / "SET" / "bank_002" / "S6.KSF", alias_to("S1.KSF") + std::string(5'000, 'x'));  // too big to be a stub
    put(root / "SET" / "OTHER" / "FAR.KSF", std::string(7'000, 'f'));
    put(root / "SET" / "X" / "TWICE.KSF", std::string(10, 't'));
    put(root / "SET" / "Y" / "TWICE.KSF", std::string(11, 't'));
    put(root / "SET" / "MS003.KMP", std::string(50, 'k'));  // folder missing
    const DonorRecord donor = testkit::donor_record_for(root, "d");
    BankDirectory index;
    // Multisample 0 is named here but has no .KMP in the set, so it must not appear in kmp_size.
    index.ms_names = {{0, "Zero"}, {2, "Two"}, {3, "Three"}};

    const MultisampleAudio audio = multisample_audio(donor, index);
    auto path = [&](const char* relative) { return (root / "SET" / relative).string(); };
    EXPECT_EQ(audio.kmp_size, (std::map<std::int64_t, std::int64_t>{{2, 100}, {3, 50}}));
    EXPECT_EQ(audio.ms_files.at(2), (std::set<std::string>{path("bank_002/S1.KSF"), path("OTHER/FAR.KSF"),
                                                            path("bank_002/S4.KSF"), path("bank_002/S5.KSF"),
                                                            path("bank_002/S6.KSF")}));
    // Multisample 3 has a .KMP without a folder: its entry exists with an empty set, since at()
    // would throw on a missing key.
    EXPECT_TRUE(audio.ms_files.at(3).empty());
    EXPECT_EQ(audio.file_size.at(path("bank_002/S1.KSF")), 30'000);
    EXPECT_EQ(audio.file_size.at(path("OTHER/FAR.KSF")), 7'000);
    EXPECT_FALSE(audio.file_size.contains(path("bank_002/S2.KSF")));
    EXPECT_FALSE(audio.file_size.contains(path("bank_002/S3.KSF")));
}

// A set whose Programs play its user multisamples 1 and 2, both playing one shared sample file.
struct SoundsSet {
    testkit::TempDir temp;
    // Must stay declared after temp, because members are initialised in declaration order and this
    // one reads temp.
    fs::path root = temp / "LIVE";
    std::int64_t program_bank = -1;
    std::int64_t combi_bank = -1;
    DonorRecord donor;
    std::shared_ptr<const PcgInventory> inventory;
    PcgBytes data;

    SoundsSet() {
        // Builds an HD-1 Program with one zone for each number. An empty field means the set's own
        // bank BANK_UUID; the Rom and Stereo Programs pass a numbered bank instead.
        auto plays = [](const std::string& name, std::vector<std::uint16_t> numbers, Bytes field = {}) {
            testkit::PcgProgramRecord program{.name = name, .mode_byte = 1};
            int zone = 0;
            for (std::uint16_t number : numbers)
                program.hd1_zones.push_back(
                    {1, zone++, 1, field.empty() ? testkit::pcg_user_bank_field(BANK_UUID) : field, number});
            return testkit::pcg_program_record(PcgModel::Duderu, program);
        };
        PcgFixture pcg(PcgModel::Duderu);
        pcg.program_bank(PcgIdentity::user(0))
            .object(0, plays("One", {1}))
            .object(1, plays("Both", {1, 2}))
            .object(2, plays("Rom", {5}, testkit::pcg_numbered_bank_field(0)))
            .object(3, plays("Stereo", {5}, testkit::pcg_numbered_bank_field(3)));
        const Bytes programs_only = pcg.bytes();
        // The timbres below name their Program by device bank id, so the PCG is first written with
        // Programs alone and parsed to learn that id.
        const PcgInventory first = parse_pcg_inventory_bytes(ByteView(programs_only), "x");
        program_bank = first.bank_maps.front().device_bank_id;
        const auto id = static_cast<std::uint8_t>(program_bank);
        auto combination = [](const std::string& name, const std::vector<testkit::PcgTimbreEntry>& entries) {
            Bytes record = testkit::pcg_combination_record(PcgModel::Duderu, name, {});
            testkit::pcg_put_timbre_entries(record, entries);
            return record;
        };
        // The entries read timbre, Program slot, bank. Mixed therefore plays Rom, Stereo and One,
        // which puts three different classes into one Combination.
        pcg.combination_bank(PcgIdentity::user(0))
            .object(0, combination("Four", {{0, 0, id}, {1, 0, id}, {2, 0, id}, {3, 0, id}}))
            .object(1, combination("Pair", {{0, 0, id}, {1, 1, id}, {2, 2, id}}))
            .object(2, combination("Mixed", {{0, 2, id}, {1, 3, id}, {2, 0, id}}))
            .object(3, combination("Plain", {{0, 2, id}}))
            .object(4, combination("Silent", {}));
        const Bytes bytes = pcg.bytes();
        testkit::SetFolder set = testkit::userbank_donor_set(temp.path(), "LIVE", BANK_UUID, {1, 2}, 997,
                                                              std::string(bytes.begin(), bytes.end()));
        // Multisample 2 plays sample 1's file as well, through a stub in its own folder.
        put(root / "LIVE" / "MS002" / "LINK.KSF", alias_to("S001.KSF"));
        // Made last, so the record covers the PCG, the samples and the added stub.
        donor = testkit::donor_record_for(root, "d");
        inventory = std::make_shared<const PcgInventory>(parse_pcg_inventory(set.pcg));
        for (const PcgBankMap& bank : inventory->bank_maps)
            if (bank.object_type == "Combination") combi_bank = bank.device_bank_id;
        data = read_pcg_bytes(set.pcg.string());
    }
    // Reads the real size on disk, so the expected sums follow the fixture writer and need no
    // fixed numbers.
    std::int64_t size(const char* relative) const {
        return static_cast<std::int64_t>(fs::file_size(root / "LIVE" / relative));
    }
};

TEST(SampleTransfer, ClassesAndEstimatesOfProgramsAndCombinations) {
    SoundsSet set;
    const SampleTransferClassifier classifier(set.donor, set.inventory, set.data, "nautilus");
    const SampleBytesEstimator estimator(set.donor, set.inventory, set.data);
    const std::int64_t one = set.size("MS001.KMP") + set.size("MS001/S001.KSF");
    // Adds only multisample 2's own two files: LINK.KSF leads back to S001.KSF, which one already
    // contains.
    const std::int64_t both = one + set.size("MS002.KMP") + set.size("MS002/S002.KSF");
    const std::int64_t p = set.program_bank;
    const std::int64_t c = set.combi_bank;
    // Type 0 is a Combination, 1 a Program and 2 a Song. Class and bytes are separate answers:
    // Mixed is builtin by its strongest Program, yet still needs the files of One.
    const struct {
        std::int64_t type, bank, patch;
        std::string_view transfer;
        std::int64_t bytes;
    } cases[] = {
        {1, p, 0, "ships", one},
        {1, p, 1, "ships", both},
        {1, p, 2, "rom", 0},
        {1, p, 3, "builtin", 0},
        {0, c, 0, "ships", one},    // four timbres of one Program count it once
        {0, c, 1, "ships", both},   // files shared by its Programs count once
        {0, c, 2, "builtin", one},
        {0, c, 3, "rom", 0},
        {0, c, 4, "combi", 0},      // no timbre plays a Program
        {0, c, 128, "combi", 0},    // past the bank's last slot
        {0, 99, 0, "combi", 0},     // a bank the file lacks
        {1, 99, 0, "rom", 0},
        {1, p, 128, "rom", 0},
        {2, p, 0, "rom", 0},        // a Song names no sound
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.type) + " " + std::to_string(row.bank) + " " + std::to_string(row.patch));
        EXPECT_EQ(classifier.classify(row.type, row.bank, row.patch), row.transfer);
        EXPECT_EQ(estimator.estimate(row.type, row.bank, row.patch), row.bytes);
    }
}

// Null data stands for a PCG that could not be read. The estimate must then have no value, since 0
// would say that the sound needs no samples; type 2, which is rom with readable data, turns
// unknown as well.
TEST(SampleTransfer, AnUnreadablePcgGivesUnknownNotRom) {
    SoundsSet set;
    const SampleTransferClassifier classifier(set.donor, set.inventory, nullptr, "nautilus");
    const SampleBytesEstimator estimator(set.donor, set.inventory, nullptr);
    for (std::int64_t type : {0, 1, 2}) {
        EXPECT_EQ(classifier.classify(type, set.program_bank, 0), "unknown");
        EXPECT_EQ(estimator.estimate(type, set.program_bank, 0), std::nullopt);
    }
    // Ties the null data used above to its source: reading a missing file gives null.
    EXPECT_EQ(read_pcg_bytes((set.temp / "missing.PCG").string()), nullptr);
}

}  // namespace
}  // namespace quorvex
