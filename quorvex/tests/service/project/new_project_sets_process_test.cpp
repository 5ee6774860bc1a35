// A new project started in the running engine builds on the sets imported, as a fresh engine does:
// a NAUTILUS owner with STUDIO_N imported places a DUDERU ROM Program in the new project, and the
// export writes it into an empty copy of STUDIO_N that the keyboard reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgModel;

class NewProjectSets : public ::testing::Test {
protected:
    static constexpr int INT_B = 1;  // ROM_INT's Grand is in it

    NewProjectSets() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    void SetUp() override {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        studio_ = engine_.import(testkit::piano_set_folder(base_ / "sets", "STUDIO_N", testkit::studio_n_pcg()).root);
        rom_ = engine_.import(testkit::own_int_a_set(base_ / "sets", "ROM_INT", false).root);
    }

    // ROM_INT's "Grand" (INT-B 000), a ROM Program, into Set List 000 slot `slot`.
    Json place_grand(int slot) {
        return engine_.call("plexa.place_object", Json::object({{"packageId", rom_}, {"objectType", "Program"},
                                                                {"deviceBankId", INT_B}, {"slot", 0},
                                                                {"targetSetList", "000"}, {"targetSlot", slot}}));
    }

    // What the destination picker says of the set Grand would go into.
    Json grand_banks() {
        const Json grand = Json::object({{"packageId", rom_}, {"deviceBankId", INT_B}, {"slot", 0}});
        return engine_.result("plexa.target_banks",
                              Json::object({{"objectType", "Program"}, {"objects", Json::array({grand})}}));
    }

    // The export's words on the banks it replaces on the keyboard, the package read as the keyboard does.
    Json exported_banks(const std::string& name) {
        const fs::path out = base_ / "out";
        fs::create_directories(out);
        const Json reply = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", name}}));
        EXPECT_EQ(reply["ok"], true) << dump_json(reply);
        if (reply["ok"] != true) return {};
        const Json& exported = reply["result"];
        EXPECT_EQ(exported["blockingErrors"], Json::array()) << dump_json(exported);
        const fs::path package = out / name;
        EXPECT_EQ(testkit::check_pcg(ByteView(testkit::read_file(package / (name + ".PCG")))).problems,
                  std::vector<std::string>{});
        EXPECT_EQ(testkit::read_package(package, name, PcgModel::Nautilus).problems, std::vector<std::string>{});
        return exported["replacedBanks"];
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    std::string studio_;
    std::string rom_;
};

TEST_F(NewProjectSets, ADuderuRomProgramInANewProjectBuildsOnTheImportedNautilusSet) {
    const std::string on_studio_n = "Your new set is built on an empty copy of your own NAUTILUS set STUDIO_N, ";
    const Json replaced = Json::array({"Program bank G takes the whole bank INT-B of ROM_INT, every sound in it; your "
                                       "set STUDIO_N holds 2 sounds there now, and loading this set replaces them."});
    EXPECT_TRUE(grand_banks()["baseNote"].get<std::string>().starts_with(on_studio_n)) << dump_json(grand_banks());
    ASSERT_EQ(place_grand(0)["ok"], true);
    EXPECT_EQ(exported_banks("First"), replaced);

    // The sets imported stay the new project's to build on, STUDIO_N first of all.
    engine_.result("project.new");
    const Json banks = grand_banks();
    EXPECT_TRUE(banks["baseNote"].get<std::string>().starts_with(on_studio_n)) << dump_json(banks);
    EXPECT_EQ(banks.value("refusals", Json::array()), Json::array()) << dump_json(banks);
    EXPECT_EQ(banks.value("carriedPlaces", Json::array()).size(), 1u) << dump_json(banks);
    const Json placed = place_grand(0);
    ASSERT_EQ(placed["ok"], true) << dump_json(placed);
    EXPECT_EQ(exported_banks("Second"), replaced);
}

// Grand chosen at G 000, the one place the export keeps for it, travels there inside its whole bank
// INT-B: the result and the read-me place it at G 000 and never say the export moves it.
TEST_F(NewProjectSets, ADuderuSoundChosenWhereItsBankIsCarriedIsNeverToldMoved) {
    const Json offered = grand_banks().value("carriedPlaces", Json::array());
    ASSERT_EQ(offered.size(), 1u) << dump_json(grand_banks());
    EXPECT_EQ(offered[0]["bankName"], "G");
    EXPECT_EQ(offered[0]["slot"], 0);
    ASSERT_EQ(place_grand(0)["ok"], true);
    engine_.result("plexa.pin_slot", Json::object({{"targetSetList", "000"}, {"targetSlot", 0}, {"targetBank", "SETLIST"},
                                                   {"bank", offered[0]["bank"]}, {"slot", 0}}));
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json exported = engine_.result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    EXPECT_EQ(exported["blockingErrors"], Json::array()) << dump_json(exported);
    const fs::path package = out / "Gig";
    EXPECT_EQ(testkit::check_pcg(ByteView(testkit::read_file(package / "Gig.PCG"))).problems, std::vector<std::string>{});
    EXPECT_EQ(testkit::read_package(package, "Gig", PcgModel::Nautilus).problems, std::vector<std::string>{});
    const std::string placed = dump_json(exported["placedAt"]);
    EXPECT_NE(placed.find("G 000"), std::string::npos) << placed;
    const std::string listed = dump_json(exported["setListSlots"]);
    EXPECT_NE(listed.find("Grand"), std::string::npos) << listed;
    const std::string warnings = dump_json(exported["warnings"]);
    EXPECT_EQ(warnings.find("another slot"), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("not kept"), std::string::npos) << warnings;
    const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_EQ(read_me.find("another slot"), std::string::npos) << read_me;
    EXPECT_EQ(read_me.find("not kept"), std::string::npos) << read_me;
}

}  // namespace
}  // namespace quorvex
