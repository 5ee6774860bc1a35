// A set's .PCG damaged one field at a time where the engine's own reader steps over it (the head of
// a chunk inside SLS1, the Set List flag of the DIV1 index), through the real engine process: the
// import tells it, the doctor finds it, and no package carries it as it is. Damaged heads refuse the
// export in words naming the chunk; an index that does not say what the file holds is told, and the
// package is written with an index that says what it holds, read back whole as the keyboard reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/named/named_places.hpp"
#include "models/project_schema.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/fixture_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// As a DUDERU saves it: DIV1, then SLS1 holding SLD1, SDB1 and SBK1 (Set List 000 "Live" playing
// "Vox Choir Pad"), then USER-A of Init Programs but for the pad in slot 1, and a Combination bank.
testkit::PcgImage live_set() {
    const PcgModel model = PcgModel::Duderu;
    PcgFixture pcg(model);
    pcg.chunk("SLD1", Bytes(32, 0)).in("SLS1");
    pcg.sdb1(8).in("SLS1").list_name(0, "Live").slot(0, 0, testkit::Sdb1Slot{"Vox Choir Pad", {1, 17, 1, 6}});
    pcg.sbk1(8).in("SLS1").list_name(0, "Live").slot(0, 0, {.name = "Vox Choir Pad", .bank = 17, .patch = 1});
    auto& programs = pcg.program_bank(PcgIdentity::user(0)).count(16);
    for (std::size_t slot = 0; slot < 16; ++slot) programs.object(slot, testkit::pcg_init_program_record(model));
    programs.object(1, testkit::pcg_program_record(model, testkit::PcgProgramRecord{.name = "Vox Choir Pad"}));
    pcg.combination_bank(PcgIdentity::user(0)).count(4);
    return pcg.build();
}

struct Damage {
    const char* name;
    // Where, from SLD1's offset (a head) or from DIV1's payload (the index), and the bytes put there.
    bool in_index;
    std::size_t at;
    std::string bytes;
    const char* told;  // what the import and the doctor say of it, after "LIVE_2024.PCG "
};

const std::vector<Damage>& damages() {
    static const std::vector<Damage> list{
        {"SizeOfTwoGigabytes", false, 4, std::string("\x80\x00\x00\x00", 4),
         "is damaged: SLD1 at offset 96 declares 2,147,483,648 bytes and runs"},
        {"SizeOf65535", false, 4, std::string("\x00\x00\xFF\xFF", 4), "is damaged: SLD1 at offset 96 declares 65,535 bytes, and where they end (offset 65643, in SLS1) no chunk starts"},
        {"UnreadableTag", false, 0, "\xFF\xFF", "is damaged: the chunk at offset 96 in SLS1 has an unreadable tag"},
        {"SetListFlagCleared", true, 36, std::string("\x00\x00", 2),
         "does not say what it holds: its index (DIV1) says it holds no Set Lists (SLS1), yet it holds them"},
        {"SetListFlagAllOnes", true, 36, "\xFF\xFF",
         "does not say what it holds: its index (DIV1) marks the Set Lists (SLS1) it holds with 255 where the keyboard reads 1"},
    };
    return list;
}

// The written .PCG reads back whole, and its index's Set List flag (byte 1 of DIV1 word 9) says it
// holds its Set Lists.
void expect_index_says_what_it_holds(const fs::path& pcg) {
    const Bytes written = read_file_bytes(pcg);
    const testkit::PcgCheck check = testkit::check_pcg(written);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    const testkit::PcgCheckedChunk& div1 = check.find("DIV1");
    ASSERT_EQ(div1.length, 44U);
    EXPECT_EQ(written.at(div1.offset + 12 + 36 + 1), 1);
    EXPECT_NO_THROW(check.find("SLS1"));
}

class DamagedPcg : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedPcg, IsToldAtImportFoundByTheDoctorAndNeverShippedAsItIs) {
    const Damage& damage = GetParam();
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const testkit::PcgImage image = live_set();
    ASSERT_EQ(image.find("DIV1").offset, 28U);
    ASSERT_EQ(image.find("SLD1").offset, 96U);
    std::string bytes = image.as_string();
    const std::size_t at = damage.in_index ? image.find("DIV1").payload_offset() + damage.at : image.find("SLD1").offset + damage.at;
    bytes.replace(at, damage.bytes.size(), damage.bytes);
    testkit::SetFolderFixture fixture;
    fixture.name = "LIVE_2024";
    fixture.pcg_bytes = bytes;
    const testkit::SetFolder set = testkit::build_set_folder(base / "sets", fixture);

    testkit::OwnerEngine engine(base);
    engine.launch();
    engine.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const Json imported = engine.result("donor.import", Json::object({{"path", set.root.string()}}));
    const std::string said = "LIVE_2024.PCG " + std::string(damage.told);
    bool told = false;
    for (const Json& note : imported["notes"]) told = told || note.get<std::string>().starts_with(said);
    EXPECT_TRUE(told) << dump_json(imported["notes"]);

    const Json scan = engine.result("doctor.scan", Json::object({{"packageId", imported["packageId"]}}));
    const Json* found = nullptr;
    for (const Json& finding : scan["findings"])
        if (finding["class"] == "damagedFile") found = &finding;
    ASSERT_NE(found, nullptr) << dump_json(scan["findings"]);
    EXPECT_EQ((*found)["severity"], damage.in_index ? "Warning" : "Blocking");
    EXPECT_TRUE((*found)["evidence"]["words"].get<std::string>().starts_with(said)) << dump_json(*found);

    engine.result("plexa.place_object", Json::object({{"packageId", imported["packageId"]}, {"objectType", "Program"},
                                                      {"deviceBankId", 17}, {"slot", 1}, {"targetSlot", 0}}));
    const fs::path out = base / "out";
    fs::create_directories(out);
    const Json exported = engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    if (!damage.in_index) {
        ASSERT_EQ(exported["ok"], false) << dump_json(exported);
        const std::string words = exported["error"]["message"];
        EXPECT_NE(words.find("LIVE_2024.PCG is damaged: "), std::string::npos) << words;
        EXPECT_NE(words.find("Load the set on the keyboard and save it again (Save All), then import the saved copy."),
                  std::string::npos)
            << words;
        EXPECT_FALSE(fs::exists(out / "Gig" / "Gig.PCG"));
        return;
    }
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    expect_index_says_what_it_holds(out / "Gig" / "Gig.PCG");

    // Built on the set itself, picked as the base: its own index is mended in the package.
    engine.stop();
    const Dir data = open_named_folder(engine.data());
    Project document = Project::load(data, "project.psproj");
    document.output.master_pcg_path = set.pcg.string();
    document.save(data, "project.psproj", 0600);
    engine.launch();
    const Json on_itself = engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig2"}}));
    ASSERT_EQ(on_itself["ok"], true) << dump_json(on_itself);
    expect_index_says_what_it_holds(out / "Gig2" / "Gig2.PCG");
    EXPECT_EQ(read_file_bytes(set.pcg), Bytes(bytes.begin(), bytes.end()));  // the set stays as the user keeps it
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedPcg, ::testing::ValuesIn(damages()),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
