// A donor .PCG that carries bytes after the end of its chunk tree (a careless copy, a tool that
// appended its own data), through the real engine process: the exported .PCG is the chunk tree
// alone, ending where PCG1 ends, it reads back whole, and the user is told what was left out.
#include <gtest/gtest.h>

#include "models/project_schema.hpp"
#include "support/owner_engine.hpp"
#include "support/pcg_check.hpp"
#include "support/pcg_fixture.hpp"
#include "support/set_folder_fixture.hpp"
#include "support/temp_dir.hpp"
#include "utils/dir_paths.hpp"
#include "utils/file_io.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::size_t GARBAGE_BYTES = 3'000'000;
constexpr int GLOBAL_PAYLOAD = 24706;

// As a NAUTILUS saves it: USER-A of Init Programs but for "Tail Lead" in slot 1, a Combination bank
// of Init Combinations, a Global, and Set List 000 in SLS1 whose slot 000 plays the lead.
std::string saved_set() {
    const PcgModel model = PcgModel::Nautilus;
    PcgFixture pcg(model);
    auto& programs = pcg.program_bank(PcgIdentity::user(0)).count(16);
    for (std::size_t slot = 0; slot < 16; ++slot) programs.object(slot, testkit::pcg_init_program_record(model));
    programs.object(1, testkit::pcg_program_record(model, testkit::PcgProgramRecord{.name = "Tail Lead"}));
    pcg.combination_bank(PcgIdentity::user(0)).count(2).names({"Init Combination", "Init Combination"});
    pcg.chunk("GLB1", Bytes(GLOBAL_PAYLOAD, 3));
    pcg.sdb1(1).in("SLS1").list_name(0, "Tail").slot(0, 0, testkit::Sdb1Slot{"Tail Lead", {1, 17, 1, 6}});
    pcg.sbk1(1).in("SLS1").list_name(0, "Tail").slot(0, 0, {.name = "Tail Lead", .bank = 17, .patch = 1});
    return pcg.build().as_string();
}

// The new set is built on an emptied copy of the set, or on the set itself when the user picked it
// as the base.
class ExportTrailingBytes : public ::testing::TestWithParam<bool> {};

TEST_P(ExportTrailingBytes, TheExportedSetEndsWhereItsChunkTreeEndsAndTheUserIsTold) {
    const bool picked_base = GetParam();
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path out = base / "out";
    fs::create_directories(out);

    std::string bytes = saved_set();
    for (std::size_t i = 0; i < GARBAGE_BYTES; ++i) bytes.push_back(static_cast<char>('A' + i % 23));
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "TAIL", bytes);
    const Bytes donor_before = read_file_bytes(set.pcg);

    testkit::OwnerEngine engine(base);
    engine.launch();
    engine.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    const std::string package = engine.import(set.root);
    engine.result("plexa.place", Json::object({{"packageId", package}, {"setListIndex", 0}, {"slotIndex", 0},
                                                {"targetSlot", 0}}));
    if (picked_base) {
        engine.stop();
        const Dir data = open_named_folder(engine.data());
        Project document = Project::load(data, "project.psproj");
        document.output.master_pcg_path = set.pcg.string();
        document.save(data, "project.psproj", 0600);
        engine.launch();
    }
    const Json exported =
        engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(exported["result"]["validationStatus"], "Passed") << dump_json(exported["result"]);

    const Bytes pcg = read_file_bytes(out / "Gig" / "Gig.PCG");
    const testkit::PcgCheck check = testkit::check_pcg(pcg);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    const testkit::PcgCheckedChunk& pcg1 = check.find("PCG1");
    EXPECT_EQ(pcg1.offset, 16U);
    EXPECT_EQ(pcg.size(), 16U + 12U + pcg1.length);

    const std::string told = "TAIL.PCG has 3,000,000 bytes after its end; they were left out of your new set.";
    bool warned = false;
    for (const Json& warning : exported["result"]["warnings"]) warned = warned || warning == told;
    EXPECT_TRUE(warned) << dump_json(exported["result"]["warnings"]);

    // The donor set stays as the user keeps it, and the engine goes on answering.
    EXPECT_EQ(read_file_bytes(set.pcg), donor_before);
    EXPECT_EQ(engine.result("validation.run")["status"], "Passed");
}

INSTANTIATE_TEST_SUITE_P(Bases, ExportTrailingBytes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PickedBase" : "EmptiedCopy"; });

}  // namespace
}  // namespace quorvex
