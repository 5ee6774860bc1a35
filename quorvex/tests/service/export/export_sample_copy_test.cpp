// An export's samples copy while its .PCG is made: the .PCG steps go on while the samples are
// still held back, the package reads back whole with every sample byte for byte its set's file,
// and the progress shows the copy, then the .PCG, then the checks, never going back. A sample
// that fails after the .PCG steps went on leaves no staging folder and the earlier package as it was.
// Every file of the package is on the disk when the export answers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/objects/ref_index.hpp"
#include "core/package/packager.hpp"
#include "core/sets/full_save.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "service/donors/donor_import.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/placement/placement.hpp"
#include "service/setstate/set_state.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/page_cache.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::string_view BANK = "d4d4d4d4-0000-4000-8000-0000000000dd";
const std::vector<std::string> SAMPLES{"KEYS_C2.KSF", "KEYS_C3.KSF", "KEYS_C4.KSF", "KEYS_C5.KSF"};

// A NAUTILUS set whose Set List 000 plays, from slot 000, a Program on multisample 1 of the set's
// own User Sample Bank; Init Programs around it and a bank of them, as a saved set has, give the
// new set's emptied base room for it.
std::string banked_set_pcg() {
    PcgFixture pcg(PcgModel::Nautilus);
    auto& bank = pcg.program_bank(PcgIdentity::user(0)).count(128);
    for (std::size_t slot = 0; slot < 128; ++slot)
        if (slot != 1) bank.object(slot, testkit::pcg_init_program_record(PcgModel::Nautilus));
    auto& spare = pcg.program_bank(PcgIdentity::user(1)).count(128);
    for (std::size_t slot = 0; slot < 128; ++slot) spare.object(slot, testkit::pcg_init_program_record(PcgModel::Nautilus));
    testkit::PcgProgramRecord record{.name = "Held Keys", .mode_byte = 1, .fill_seed = 7};
    record.hd1_zones.push_back({1, 0, 1, testkit::pcg_user_bank_field(BANK), 1});
    bank.object(1, testkit::pcg_program_record(PcgModel::Nautilus, record));
    pcg.combination_bank(PcgIdentity::user(0)).count(4);
    pcg.sdb1(1).list_name(0, "Gig");
    const int programs = testkit::first_program_bank(pcg.bytes());
    pcg.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "Held Keys", .bank = programs, .patch = 1});
    const Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Holds every .KSF copy until the build has written its root script, which comes after the .PCG's
// records, objects and Set Lists (ten seconds at most, so a build that waits for its samples
// fails the test instead of hanging it); one sample may then fail as a full disk would.
struct SamplesHeldForThePcg : PackageFileSystem {
    void write_file(const Dir& folder, const fs::path& path, ByteView data) override {
        PackageFileSystem::write_file(folder, path, data);
        if (path.filename() != "Gig.KSC") return;
        std::lock_guard<std::mutex> hold(lock);
        script_written = true;
        written.notify_all();
    }
    void copy_file(const CopySource& from, const Dir& folder, const fs::path& to) override {
        if (to.extension() == ".KSF") {
            std::unique_lock<std::mutex> hold(lock);
            if (!written.wait_for(hold, std::chrono::seconds(10), [&] { return script_written; })) waited_out = true;
            if (to.filename() == failing) throw_os_error(ENOSPC, folder.shown_for(to).string());
        }
        PackageFileSystem::copy_file(from, folder, to);
    }
    std::mutex lock;
    std::condition_variable written;
    bool script_written = false;
    bool waited_out = false;
    std::string failing;
};

struct SampleCopyRig : testkit::ServiceRig {
    PlacedSounds sounds{state(), host().log()};
    SetState set_state{host(), state(), sounds};
    DonorImport importer{host(), state()};
    Placement placement{host(), state(), sounds, set_state};
    testkit::SetFolder set;
    fs::path out;
    std::vector<std::pair<double, double>> told;  // (stage, percent)

    SampleCopyRig() : ServiceRig(true, std::nullopt) {
        set = testkit::banked_donor_set(temp / "sets", "Keys", BANK, {{1, "Keys_001.KMP", "Keys", SAMPLES}},
                                        banked_set_pcg());
        const std::string package = importer.on_donor_import(Json::object({{"path", set.root.string()}}))["packageId"];
        placement.on_plexa_place(Json::object(
            {{"packageId", package}, {"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 0}}));
        fs::create_directories(temp / "out");
        out = fs::canonical(temp / "out");
    }

    BuildResult build(std::shared_ptr<PackageFileSystem> files) {
        told.clear();
        Packager packager(project(), PackagerEnv{host().data_dir(), nullptr, "test", std::move(files)});
        BuildRequest request;
        request.output_dir = std::make_shared<const Dir>(quorvex::testkit::open_recorded_folder(out));
        request.naming = name_package("Gig", project().project_name);
        request.progress = [this](std::string_view, double percent, std::string_view, double stage) {
            told.emplace_back(stage, percent);
        };
        return packager.build(request);
    }

    std::vector<std::string> entries() const { return testkit::entry_names(out); }
};

TEST(ExportSampleCopy, ThePcgIsMadeWhileTheSamplesCopy) {
    SampleCopyRig rig;
    auto files = std::make_shared<SamplesHeldForThePcg>();
    const BuildResult result = rig.build(files);
    EXPECT_FALSE(files->waited_out) << "the .PCG steps waited for the samples";
    ASSERT_EQ(result.package.path().string(), (rig.out / "Gig").string());
    EXPECT_EQ(result.validation.value("status", std::string()), "Passed") << dump_json(result.validation);

    // Read back as the keyboard reads it: every chunk at every depth, every bank's checksum.
    const fs::path package = rig.out / "Gig";
    const Bytes pcg = read_file_bytes(package / "Gig.PCG");
    EXPECT_EQ(testkit::check_pcg(ByteView(pcg)).problems, std::vector<std::string>{});

    // Every reference it follows: Set List 000 slot 000 plays the placed Program, whose zone plays
    // the Sampling Mode multisample the package ships; the root script lists that multisample, and
    // every sample the multisample names lies beside it, byte for byte its set's file.
    const ref_index::ReferenceIndex index = ref_index::build_index(ByteView(pcg));
    std::vector<std::string> slot_plays;
    for (const ref_index::Reference& reference : index.references) {
        if (reference.owner != ref_index::Owner{std::string(ref_index::SET_LIST), 0, 0}) continue;
        EXPECT_TRUE(reference.in_file);
        const ref_index::ObjectEntry* played = index.objects.find(reference.target);
        slot_plays.push_back(played ? played->name : "");
    }
    ASSERT_FALSE(slot_plays.empty());
    for (const std::string& name : slot_plays) EXPECT_EQ(name, "Held Keys");
    const ref_index::ObjectEntry* program = nullptr;
    for (const auto& [coord, entry] : index.objects)
        if (coord.kind == ref_index::PROGRAM && entry.name == "Held Keys") program = &entry;
    ASSERT_NE(program, nullptr);
    const std::optional<ByteView> record = index.record_view(ByteView(pcg), program->coord);
    ASSERT_TRUE(record);
    const testkit::PcgHd1Zone zone = testkit::pcg_read_hd1_zone(PcgModel::Nautilus, *record, 1, 0);
    EXPECT_EQ(zone.bank_field, testkit::pcg_numbered_bank_field(2)) << "Sampling Mode's bank";

    const std::string script = testkit::read_file(package / "Gig.KSC");
    EXPECT_NE(script.find("\r\nKeys_001.KMP\r\n"), std::string::npos) << script;
    const KmpInfo multisample = read_kmp(package / "Gig" / "Keys_001.KMP");
    EXPECT_EQ(multisample.index, static_cast<std::uint32_t>(zone.number));
    std::set<std::string> named;
    for (const KmpZone& sample : multisample.zones) {
        ASSERT_TRUE(sample.ksf);
        named.insert(*sample.ksf);
    }
    EXPECT_EQ(named, std::set<std::string>(SAMPLES.begin(), SAMPLES.end()));
    for (const fs::path& source : rig.set.ksf_files) {
        const fs::path copy = package / "Gig" / "Keys_001" / source.filename();
        ASSERT_TRUE(fs::is_regular_file(copy)) << copy;
        EXPECT_EQ(testkit::read_file(copy), testkit::read_file(source)) << copy;
    }
    EXPECT_EQ(testkit::entry_names(package / "Gig" / "Keys_001"), std::vector<std::string>(SAMPLES.begin(), SAMPLES.end()));

    // The copy is shown while it runs, then the .PCG steps that went on meanwhile, then the checks.
    std::set<double> stages;
    for (std::size_t i = 0; i < rig.told.size(); ++i) {
        stages.insert(rig.told[i].first);
        if (i == 0) continue;
        EXPECT_GE(rig.told[i].first, rig.told[i - 1].first) << i;
        EXPECT_GE(rig.told[i].second, rig.told[i - 1].second) << i;
    }
    EXPECT_EQ(stages, (std::set<double>{0, 1, 2, 3}));
}

// The package is durable through its own files when the export answers: none of them, the .PCG,
// the scripts, the samples the workers copied, the reports, has a page left to write.
TEST(ExportSampleCopy, EveryFileOfThePackageIsOnTheDiskWhenTheExportAnswers) {
    SampleCopyRig rig;
    if (const std::string why = testkit::why_unwritten_pages_are_unknown(rig.out); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(rig.build(nullptr).package.path().string(), (rig.out / "Gig").string());
    EXPECT_TRUE(fs::is_regular_file(rig.out / "Gig" / "Gig" / "Keys_001" / SAMPLES[0]));
    EXPECT_EQ(testkit::files_not_on_disk(rig.out / "Gig"), std::vector<std::string>{});
}

TEST(ExportSampleCopy, ASampleFailingAfterThePcgWentOnKeepsTheEarlierPackage) {
    SampleCopyRig rig;
    ASSERT_EQ(rig.build(nullptr).package.path().string(), (rig.out / "Gig").string());
    const auto earlier = testkit::tree_digest(rig.out / "Gig");

    auto files = std::make_shared<SamplesHeldForThePcg>();
    files->failing = SAMPLES[2];
    EXPECT_THROW(rig.build(files), NotEnoughSpace);
    EXPECT_FALSE(files->waited_out);
    EXPECT_EQ(rig.entries(), std::vector<std::string>{"Gig"}) << "no staging folder is left";
    EXPECT_EQ(testkit::tree_digest(rig.out / "Gig"), earlier);
}

}  // namespace
}  // namespace quorvex
