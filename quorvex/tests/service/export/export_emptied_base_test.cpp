// An export built on an emptied copy of the user's set that has no Init Combination: the copy's
// Combination banks still hold the set's own Combinations, so a placed Combination is refused
// with its reason, the user is told in the export's warnings and its read-me, and the exported
// .PCG leaves those untouched banks out. With an Init Combination the Combination arrives as ever.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "core/package/packager.hpp"
#include "core/sets/drive_room.hpp"
#include "core/sets/full_save.hpp"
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
#include "files/held/unique_fd.hpp"
#include "utils/faults.hpp"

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
    std::optional<FileIdentity> write_staged_ahead(const Dir& folder, const fs::path& relative, ByteView ahead,
                                                   const FinalBytes& final_bytes,
                                                   mode_t mode, const std::function<bool()>& going_on) override {
        ++written_ahead;
        return write_ahead_then_mend(folder, relative, ahead, final_bytes, mode, going_on);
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

// The room an export asks is what it writes: the .PCG as written, its untouched banks left out,
// and each sample in whole allocation units, one unit for each sample folder, 16 for the package's
// folder and own files and 256 KB for those files (README: "Writing onto a USB stick"). One unit
// less is refused, with nothing left behind; that much takes the package, the dry run agreeing.
TEST(ExportEmptiedBase, TheRoomAskedIsWhatThePackageWrites) {
    struct FreeSpace {
        explicit FreeSpace(std::uint64_t bytes) {
            free_space_probe() = [bytes](const fs::path&) { return static_cast<std::int64_t>(bytes); };
        }
        ~FreeSpace() { free_space_probe() = nullptr; }
    };
    EmptiedBaseRig rig;
    const fs::path out = rig.placed_over(own_set(true, 4));
    const fs::path local = rig.temp / "local";
    fs::create_directories(local);
    const Json exported = rig.exporter.on_plexa_export(Json::object({{"outputRoot", local.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(exported["blockingErrors"], Json::array()) << dump_json(exported);
    const fs::path package = local / "Gig";
    const Json manifest = parse_json(testkit::read_file(package / "manifest.json"));
    const std::string base = manifest["base"]["path"].get<std::string>();
    ASSERT_EQ(manifest["base"]["pruned"], true) << dump_json(manifest["base"]);
    const std::uintmax_t pcg = fs::file_size(package / "Gig.PCG");
    const std::uintmax_t base_size = fs::file_size(base);
    std::error_code error;
    fs::remove(base, error);  // the emptied copy lives in the shared temporary folder

    struct statvfs drive {};
    ASSERT_EQ(::statvfs(out.c_str(), &drive), 0);
    const std::uint64_t unit = drive.f_frsize;
    const auto in_units = [unit](std::uint64_t bytes) { return (bytes + unit - 1) / unit * unit; };
    // The samples with their folders, and the .PCG: all but the package's own files.
    std::uint64_t need = in_units(pcg) + 16 * unit + (256u << 10);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(package)) {
        const fs::path relative = entry.path().lexically_relative(package);
        const std::string top = relative.begin()->string();
        if (top == "Logs" || top == "Reports" || std::distance(relative.begin(), relative.end()) == 1) continue;
        need += entry.is_directory() ? unit : in_units(entry.file_size());
    }
    // Counted at its size before its banks went, the .PCG would ask more than one unit too many.
    ASSERT_GT(in_units(base_size), in_units(pcg) + unit);

    const Json params = Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}});
    {
        FreeSpace room(need - unit);
        std::string message = "no fault";
        try {
            rig.exporter.on_plexa_export(params);
        } catch (const NotEnoughSpace& fault) {
            message = fault.what();
        }
        EXPECT_TRUE(message.starts_with("There is not enough free space in " + fs::canonical(out).string() +
                                        " for your new set: it needs "))
            << message << " (the package writes " << need << " bytes)";
        EXPECT_TRUE(fs::is_empty(out));
    }
    FreeSpace room(need);
    Json dry_params = params;
    dry_params["dryRun"] = true;
    const Json dry = rig.exporter.on_plexa_export(dry_params);
    EXPECT_EQ(dry["blockingErrors"], Json::array()) << dump_json(dry);
    const Json taken = rig.exporter.on_plexa_export(params);
    EXPECT_EQ(taken["blockingErrors"], Json::array()) << dump_json(taken) << " (the package writes " << need << " bytes)";
    EXPECT_EQ(fs::file_size(out / "Gig" / "Gig.PCG"), pcg);
    const Json again = parse_json(testkit::read_file(out / "Gig" / "manifest.json"));
    fs::remove(again["base"]["path"].get<std::string>(), error);
}

}  // namespace
}  // namespace quorvex
