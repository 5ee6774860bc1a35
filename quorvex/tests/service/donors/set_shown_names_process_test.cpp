// Two saves of one set, imported from two folders, through the real engine process: the listing
// of the imported sets, the mode of adding to one of them and the export's words each name them
// apart, and a sound both bring is told by the set it comes from.
#include <gtest/gtest.h>

#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// A set as the keyboard saves it (whole banks, Combinations, a Set List), so the new set can be
// built on it: its first Programs "Kalimba Dreams" and "Warm Pad".
std::string live_pcg(std::int64_t& bank) {
    constexpr PcgModel MODEL = PcgModel::Duderu;
    PcgFixture pcg(MODEL);
    auto& programs = pcg.program_bank(PcgIdentity::internal(0)).count(128).names({"Kalimba Dreams", "Warm Pad"});
    for (std::size_t slot = 2; slot < 128; ++slot) programs.object(slot, testkit::pcg_init_program_record(MODEL));
    std::vector<std::string> combinations(128, "Init Combination");
    pcg.combination_bank(PcgIdentity::internal(0)).count(128).names(combinations);
    pcg.sbk1(1).list_name(0, "Gig");
    pcg.sdb1(1).list_name(0, "Gig");
    const Bytes bytes = pcg.bytes();
    for (const PcgBankMap& map : parse_pcg_inventory_bytes(ByteView(bytes), "x").bank_maps)
        if (map.object_type == "Program") bank = map.device_bank_id;
    return std::string(bytes.begin(), bytes.end());
}

class ShownSetNames : public ::testing::Test {
protected:
    ShownSetNames() : base_(fs::canonical(temp_.path())), engine_(base_) {
        std::int64_t bank = 0;
        const std::string pcg = live_pcg(bank);
        bank_ = bank;
        backup_ = testkit::piano_set_folder(base_ / "Backup", "LIVE_2024", pcg);
        stick_ = testkit::piano_set_folder(base_ / "Stick", "LIVE_2024", pcg);
        summer_ = testkit::piano_set_folder(base_ / "Backup", "SUMMER", pcg);
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
        backup_id_ = engine_.import(backup_.root);
        stick_id_ = engine_.import(stick_.root);
        summer_id_ = engine_.import(summer_.root);
    }

    // The imported sets' names by package id, as the listing gives them.
    std::map<std::string, std::string> listed() {
        const Json packages = engine_.result("donor.list")["packages"];
        std::map<std::string, std::string> names;
        for (const Json& package : packages) names[package["id"].get<std::string>()] = package["name"].get<std::string>();
        return names;
    }

    void place(const std::string& package, std::int64_t slot, int target) {
        engine_.result("plexa.place_object", Json::object({{"packageId", package}, {"objectType", "Program"},
                                                           {"deviceBankId", bank_}, {"slot", slot},
                                                           {"targetSetList", "000"}, {"targetSlot", target}}));
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    std::int64_t bank_ = 0;
    testkit::SetFolder backup_;
    testkit::SetFolder stick_;
    testkit::SetFolder summer_;
    std::string backup_id_;
    std::string stick_id_;
    std::string summer_id_;
};

TEST_F(ShownSetNames, TwoSavesOfOneSetAreNamedApartWhereverTheyAreNamed) {
    EXPECT_EQ(listed(), (std::map<std::string, std::string>{{backup_id_, "LIVE_2024 in Backup"},
                                                          {stick_id_, "LIVE_2024 in Stick"},
                                                          {summer_id_, "SUMMER"}}));

    // One sound of the same name from each: each told by its set.
    place(backup_id_, 0, 0);
    place(stick_id_, 0, 1);
    place(summer_id_, 1, 2);
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json dry = engine_.result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    std::vector<std::string> placed;
    for (const Json& line : dry["placedAt"]) placed.push_back(line.get<std::string>().substr(0, line.get<std::string>().find(" ->")));
    EXPECT_EQ(placed, (std::vector<std::string>{"Set List 000 slot 000: Kalimba Dreams (from LIVE_2024 in Backup)",
                                                "Set List 000 slot 001: Kalimba Dreams (from LIVE_2024 in Stick)",
                                                "Set List 000 slot 002: Warm Pad"}))
        << dump_json(dry["placedAt"]);
    // The base is one of the two, said as which.
    bool based = false;
    for (const Json& warning : dry["warnings"])
        for (const char* set : {"LIVE_2024 in Backup ", "LIVE_2024 in Stick "})
            based = based || warning.get<std::string>().find(std::string("Base: an emptied copy of your own Korg Duderu set ") +
                                                             set) != std::string::npos;
    EXPECT_TRUE(based) << dump_json(dry["warnings"]);

    // Adding to one of them names it as the listing does.
    const Json mode = engine_.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", stick_id_}}));
    EXPECT_EQ(mode["setName"], "LIVE_2024 in Stick") << dump_json(mode);
    // An export is proposed the set's own name.
    EXPECT_EQ(mode["setOwnName"], "LIVE_2024");
    EXPECT_EQ(engine_.result("plexa.build_mode")["setName"], "LIVE_2024 in Stick");

    // With one of them gone, the other is named as it is.
    engine_.result("plexa.set_build_mode", Json::object({{"mode", "new"}}));
    const Json refused = engine_.call("donor.remove", Json::object({{"packageId", backup_id_}}));
    EXPECT_EQ(refused["error"]["message"], "1 sound(s) from 'LIVE_2024 in Backup' are placed in your new set: Set List 000: "
                                           "slot 000. Clear those slots first, or confirm removal to drop the placements "
                                           "too.")
        << dump_json(refused);
    // In a new project the one added to is still named among all the sets imported.
    engine_.result("project.new");
    EXPECT_EQ(listed().at(stick_id_), "LIVE_2024 in Stick");
    EXPECT_EQ(engine_.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", stick_id_}}))["setName"],
              "LIVE_2024 in Stick");
    engine_.result("plexa.set_build_mode", Json::object({{"mode", "new"}}));
    engine_.result("donor.remove", Json::object({{"packageId", backup_id_}, {"force", true}}));
    EXPECT_EQ(listed(), (std::map<std::string, std::string>{{stick_id_, "LIVE_2024"}, {summer_id_, "SUMMER"}}));
}

// The words of a request name the sets apart as the records stand then, with no set list read
// before: the import's own reply, a new project's mode of adding, a refused removal.
TEST_F(ShownSetNames, EveryRequestNamesTheSetsApartWithoutTheListReadFirst) {
    std::int64_t bank = 0;
    const testkit::SetFolder old = testkit::piano_set_folder(base_ / "Old", "LIVE_2024", live_pcg(bank));
    const Json imported = engine_.result("donor.import", Json::object({{"path", old.root.string()}}));
    EXPECT_EQ(imported["name"], "LIVE_2024 in Old") << dump_json(imported);

    // A fresh engine, and a new project: each set is named among the imported sets all the same.
    engine_.stop();
    engine_.launch();
    engine_.result("project.new");
    engine_.result("plexa.add_setlist");
    place(backup_id_, 0, 0);
    const Json refused = engine_.call("donor.remove", Json::object({{"packageId", backup_id_}}));
    EXPECT_EQ(refused["error"]["message"], "1 sound(s) from 'LIVE_2024 in Backup' are placed in your new set: Set List 000: "
                                           "slot 000. Clear those slots first, or confirm removal to drop the placements "
                                           "too.")
        << dump_json(refused);
    engine_.result("project.new");
    EXPECT_EQ(engine_.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", stick_id_}}))["setName"],
              "LIVE_2024 in Stick");
}

}  // namespace
}  // namespace quorvex
