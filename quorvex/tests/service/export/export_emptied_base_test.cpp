// An export built on an emptied copy of the user's set that has no Init Combination: the copy's
// Combination banks still hold the set's own Combinations, so a placed Combination is refused
// with its reason, the user is told in the export's warnings and its read-me, and the exported
// .PCG leaves those untouched banks out. With an Init Combination the Combination arrives as ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "core/package/packager.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "service/donors/donor_import.hpp"
#include "service/export/export_service.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/placement/placement.hpp"
#include "service/setstate/set_state.hpp"
#include "support/files/fixture_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/file_io.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PcgTimbreEntry;

constexpr int USER_PROGRAMS = 17;      // device bank id of Program bank user(0)
constexpr int USER_COMBINATIONS = 7;   // device bank id of Combination bank user(0)

struct EmptiedBaseRig : testkit::ServiceRig {
    PlacedSounds sounds{state(), host().log()};
    SetState set_state{host(), state(), sounds};
    DonorImport importer{host(), state()};
    Export exporter{host(), state()};
    Placement placement{host(), state(), sounds, set_state};

    std::string import(const std::string& name, const Bytes& pcg) {
        testkit::SetFolder set =
            testkit::piano_set_folder(temp / "sets", name, std::string(pcg.begin(), pcg.end()));
        return importer.on_donor_import(Json::object({{"path", set.root.string()}}))["packageId"];
    }
    void place(const std::string& package, const std::string& type, int bank, int slot, int target) {
        placement.on_plexa_place_object(Json::object({{"packageId", package}, {"objectType", type},
                                                      {"deviceBankId", bank}, {"slot", slot}, {"targetSlot", target}}));
    }
    // Two sounds of the user's own set `mine` make it the base; Trio comes from the other set
    // (other_set, below). The output folder, made.
    fs::path placed_over(const Bytes& mine);
};

Bytes program(const std::string& name, std::uint8_t salt) {
    Bytes record = testkit::pcg_program_record(PcgModel::Nautilus, {.name = name});
    for (std::size_t i = 200; i < 264; ++i) record[i] = static_cast<std::uint8_t>(salt + i);
    return record;
}

// The user's set: two sounds among Init Programs, and a Combination bank whose other slots hold
// Init Combinations or nothing an Init is named; with `filler_banks` more Program banks of Init
// Programs, which nothing plays.
Bytes own_set(bool init_combination, int filler_banks = 0) {
    PcgFixture pcg(PcgModel::Nautilus);
    for (int bank = 1; bank <= filler_banks; ++bank) {
        auto& filler = pcg.program_bank(PcgIdentity::user(bank)).count(128);
        for (std::size_t slot = 0; slot < 128; ++slot)
            filler.object(slot, testkit::pcg_init_program_record(PcgModel::Nautilus, static_cast<std::uint8_t>(slot)));
    }
    auto& programs = pcg.program_bank(PcgIdentity::user(0)).count(8);
    programs.object(0, program("Own Pad", 10));
    programs.object(1, program("Own Lead", 20));
    for (std::size_t slot = 2; slot < 8; ++slot)
        programs.object(slot, testkit::pcg_init_program_record(PcgModel::Nautilus));
    Bytes split = testkit::pcg_combination_record(PcgModel::Nautilus, "Own Split", {});
    testkit::pcg_put_timbre_entries(split, {PcgTimbreEntry{0, 0, USER_PROGRAMS}});
    auto& combis = pcg.combination_bank(PcgIdentity::user(0)).count(16).object(0, split);
    if (init_combination)
        for (std::size_t slot = 1; slot < 16; ++slot)
            combis.object(slot, testkit::pcg_combination_record(PcgModel::Nautilus, "Init Combination", {}));
    pcg.sbk1(1).list_name(0, "Mine");
    pcg.sdb1(1).list_name(0, "Mine");
    return pcg.bytes();
}

// Another set: Trio, a Combination playing one of its Programs; no Init Combination to lend.
Bytes other_set() {
    PcgFixture pcg(PcgModel::Nautilus);
    auto& programs = pcg.program_bank(PcgIdentity::user(0)).count(8);
    programs.object(0, testkit::pcg_init_program_record(PcgModel::Nautilus));
    programs.object(1, program("Beta Keys", 70));
    Bytes trio = testkit::pcg_combination_record(PcgModel::Nautilus, "Trio", {});
    testkit::pcg_put_timbre_entries(trio, {PcgTimbreEntry{0, 1, USER_PROGRAMS}});
    pcg.combination_bank(PcgIdentity::user(0)).count(4).object(1, trio);
    pcg.sbk1(1).list_name(0, "Beta");
    pcg.sdb1(1).list_name(0, "Beta");
    return pcg.bytes();
}

fs::path EmptiedBaseRig::placed_over(const Bytes& mine) {
    const std::string mine_id = import("Mine", mine);
    const std::string beta_id = import("Beta", other_set());
    place(mine_id, "Program", USER_PROGRAMS, 0, 0);
    place(mine_id, "Program", USER_PROGRAMS, 1, 1);
    place(beta_id, "Combination", USER_COMBINATIONS, 1, 2);
    const fs::path out = temp / "out";
    fs::create_directories(out);
    return out;
}

// The records of every Combination bank by device bank id, as one run of bytes each.
std::map<std::int64_t, Bytes> combination_banks(const Bytes& bytes) {
    const PcgInventory inventory = parse_pcg_inventory_bytes(bytes);
    std::map<std::int64_t, Bytes> out;
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Combination" || bank.slots.empty()) continue;
        const auto from = bytes.begin() + bank.slots.front().offset;
        out[bank.device_bank_id] = Bytes(from, from + bank.object_size * static_cast<std::int64_t>(bank.slots.size()));
    }
    return out;
}

bool names_combination(const Bytes& bytes, const std::string& name) {
    for (const PcgBankMap& bank : parse_pcg_inventory_bytes(bytes).bank_maps)
        for (const PcgObjectSlot& slot : bank.slots)
            if (bank.object_type == "Combination" && slot.name == name) return true;
    return false;
}

bool lists(const Json& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), Json(text)) != texts.end();
}

TEST(ExportEmptiedBase, ACombinationFindsNoRoomBesideTheSetsOwnCombinations) {
    const std::string kept = "Mine.PCG contains no 'Init Combination' object; combination banks were left as they "
                             "are and will not be available for transplants.";
    const std::string refusal = "Trio cannot be placed: your new set is built on Mine.PCG, which has no Init "
                                "Combination to empty its Combination banks with, so they keep their own "
                                "Combinations and have no room for it.";
    for (const bool init_combination : {false, true}) {
        SCOPED_TRACE(init_combination ? "with an Init Combination" : "without an Init Combination");
        EmptiedBaseRig rig;
        const Bytes mine = own_set(init_combination);
        const fs::path out = rig.placed_over(mine);
        const Json result =
            rig.exporter.on_plexa_export(Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
        ASSERT_EQ(result["blockingErrors"], Json::array()) << dump_json(result);
        // A sound that found no room leaves its Set List slot blank: the package is not "Passed".
        EXPECT_EQ(result["validationStatus"], init_combination ? "Passed" : "PassedWithWarnings") << dump_json(result);

        const fs::path package = out / "Gig";
        const Json manifest = parse_json(testkit::read_file(package / "manifest.json"));
        const std::string base = manifest["base"]["path"].get<std::string>();
        EXPECT_TRUE(fs::path(base).filename().string().starts_with("Mine-emptied-")) << base;
        const Bytes base_bytes = read_set_file(SetRef{}, base, SetFileKind::Pcg);
        std::error_code error;
        fs::remove(base, error);  // the emptied copy lives in the shared temporary folder

        const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
        const Bytes written = read_set_file(SetRef{}, package / "Gig.PCG", SetFileKind::Pcg);
        if (!init_combination) {
            EXPECT_TRUE(lists(result["warnings"], kept)) << dump_json(result["warnings"]);
            EXPECT_TRUE(lists(result["warnings"], refusal)) << dump_json(result["warnings"]);
            EXPECT_NE(read_me.find("\nWARNINGS\n"), std::string::npos) << read_me;
            EXPECT_NE(read_me.find("- " + kept + "\n"), std::string::npos) << read_me;
            EXPECT_NE(read_me.find("- " + refusal + "\n"), std::string::npos) << read_me;
            // The base holds the set's own Combination banks byte for byte; nothing was written
            // into them and nothing plays them, so the package leaves them out and the keyboard's
            // own Combinations stay as they are.
            EXPECT_TRUE(combination_banks(base_bytes) == combination_banks(mine));
            EXPECT_EQ(combination_banks(written).size(), 0u);
            EXPECT_FALSE(names_combination(written, "Trio"));
        } else {
            EXPECT_FALSE(lists(result["warnings"], kept)) << dump_json(result["warnings"]);
            EXPECT_FALSE(lists(result["warnings"], refusal)) << dump_json(result["warnings"]);
            EXPECT_EQ(read_me.find(kept), std::string::npos) << read_me;
            EXPECT_TRUE(names_combination(written, "Trio"));
        }
        // The Programs arrive either way.
        const PcgInventory inventory = parse_pcg_inventory_bytes(written);
        std::set<std::string> programs;
        for (const PcgBankMap& bank : inventory.bank_maps)
            for (const PcgObjectSlot& slot : bank.slots)
                if (bank.object_type == "Program") programs.insert(slot.name);
        for (const char* name : {"Own Pad", "Own Lead", "Beta Keys"}) EXPECT_TRUE(programs.contains(name)) << name;
    }
}

// Counts the .PCG's writes begun from the base's bytes before they are final.
struct WritesAheadCounted : PackageFileSystem {
    void write_staged_ahead(const Dir& folder, const fs::path& relative, ByteView ahead,
                            const std::function<std::shared_ptr<const Bytes>()>& final_bytes, mode_t mode,
                            const std::function<bool()>& going_on) override {
        ++written_ahead;
        write_ahead_then_mend(folder, relative, ahead, final_bytes, mode, going_on);
    }
    int written_ahead = 0;
};

// An emptied base loses the banks nothing plays, which moves every byte after them: its .PCG is
// written once its bytes are final, not begun from the base's bytes and written again.
TEST(ExportEmptiedBase, ABaseWhoseBanksArePrunedIsWrittenOnlyOnceItsBytesAreFinal) {
    EmptiedBaseRig rig;
    const fs::path out = rig.placed_over(own_set(true, 4));
    const auto files = std::make_shared<WritesAheadCounted>();
    Packager packager(rig.project(), PackagerEnv{rig.host().data_dir(), nullptr, "test", files});
    BuildRequest request;
    request.output_dir = std::make_shared<const Dir>(testkit::open_recorded_folder(out));
    request.naming = name_package("Gig", rig.project().project_name);
    const BuildResult result = packager.build(request);
    EXPECT_TRUE(result.package.stands);
    EXPECT_EQ(files->written_ahead, 0);
    const Json manifest = parse_json(testkit::read_file(out / "Gig" / "manifest.json"));
    const std::string base = manifest["base"]["path"].get<std::string>();
    EXPECT_TRUE(fs::path(base).filename().string().starts_with("Mine-emptied-")) << base;
    // The filler banks are left out of what was written.
    const Bytes written = read_set_file(SetRef{}, out / "Gig" / "Gig.PCG", SetFileKind::Pcg);
    EXPECT_LT(written.size(), read_set_file(SetRef{}, base, SetFileKind::Pcg).size());
    std::error_code error;
    fs::remove(base, error);  // the emptied copy lives in the shared temporary folder
}

}  // namespace
}  // namespace quorvex
