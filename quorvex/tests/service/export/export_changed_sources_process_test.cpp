// Sources that changed under an imported set, through the real engine process: a donor set saved
// again in place at the same size is refused by the export (and by a relocation onto it) until it
// is imported again, and a sample cut short or emptied fails the export by name while the earlier
// package stays as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "support/engine/owner_engine.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "parsers/chunk_reader.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::string_view KEYS_BANK = testkit::KEYS_SET_BANK;
const testkit::BankedMultisample& KEYS = testkit::KEYS_MULTISAMPLE;

// The Keys set with two Programs in user bank A, at slots 1 and 2, playing the same samples: the
// two records differ in their names only, so swapping them keeps the file's size and bank sums.
std::string two_keys_pcg(const std::string& first, const std::string& second) {
    PcgFixture pcg(PcgModel::Nautilus);
    auto& bank = pcg.program_bank(PcgIdentity::user(0)).count(8);
    bank.object(0, testkit::pcg_init_program_record(PcgModel::Nautilus));
    for (const auto& [slot, name] : {std::pair{1, first}, std::pair{2, second}}) {
        testkit::PcgProgramRecord record{.name = name};
        record.drum_track = {{0, 6}};
        record.hd1_zones.push_back({1, 0, 1, testkit::pcg_user_bank_field(KEYS_BANK), 7});
        bank.object(static_cast<std::size_t>(slot), testkit::pcg_program_record(PcgModel::Nautilus, record));
    }
    pcg.combination_bank(PcgIdentity::user(0)).count(4);
    pcg.sbk1(1).list_name(0, "Gamma");
    pcg.sdb1(1).list_name(0, "Gamma");
    return pcg.build().as_string();
}

// Writes over the file where it is, as a keyboard's Save All does: same file, new contents.
void overwrite_in_place(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    ASSERT_TRUE(out) << path;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.flush()) << path;
}

std::string message_of(const Json& reply) {
    if (!reply.is_object() || !reply.contains("error")) return {};
    return reply["error"].value("message", std::string());
}

class ExportChangedSources : public ::testing::Test {
protected:
    ExportChangedSources() : base_(fs::canonical(temp_.path())), out_(base_ / "out"), engine_(base_) {
        fs::create_directories(out_);
    }

    // Imports the Keys set and places its Program.
    void place_keys() {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        package_ = engine_.import(set_.root);
        engine_.result("plexa.place_object", Json::object({{"packageId", package_}, {"objectType", "Program"},
                                                           {"deviceBankId", 17}, {"slot", 1}, {"targetSlot", 0}}));
    }
    Json export_gig(bool dry_run = false) {
        return engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()},
                                                          {"packageName", "Gig"},
                                                          {"dryRun", dry_run}}));
    }
    fs::path project_file() const { return engine_.data() / "project.psproj"; }
    fs::path package() const { return out_ / "Gig"; }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path out_;
    testkit::OwnerEngine engine_;
    testkit::SetFolder set_ =
        testkit::banked_donor_set(base_ / "sets", "Gamma", KEYS_BANK, {KEYS}, testkit::keys_set_pcg("Gamma Keys"));
    std::string package_;
};

TEST_F(ExportChangedSources, ASetSavedAgainAtTheSameSizeIsRefusedUntilImportedAgain) {
    place_keys();
    const Json first = export_gig();
    ASSERT_EQ(first["ok"], true) << dump_json(first);
    const auto earlier = testkit::tree_digest(package());
    const std::string donor_pcg = testkit::read_file(set_.pcg);

    // Another sound at the placed slot, the file as long as before.
    const std::string saved_again = testkit::keys_set_pcg("Other Keys");
    ASSERT_EQ(saved_again.size(), donor_pcg.size());
    ASSERT_NE(saved_again, donor_pcg);
    overwrite_in_place(set_.pcg, saved_again);
    const std::string project = testkit::read_file(project_file());

    for (const bool dry_run : {true, false}) {
        SCOPED_TRACE(dry_run ? "dry run" : "export");
        const Json reply = export_gig(dry_run);
        const std::string refusal = "The set 'Gamma' was saved again since you imported it: Gamma.PCG is no longer "
                                    "what your sounds came from. Import the set again, then export.";
        if (dry_run) {
            ASSERT_EQ(reply["ok"], true) << dump_json(reply);
            EXPECT_EQ(reply["result"]["blockingErrors"], Json::array({refusal})) << dump_json(reply);
        } else {
            ASSERT_EQ(reply["ok"], false) << dump_json(reply);
            EXPECT_NE(message_of(reply).find(refusal), std::string::npos) << dump_json(reply);
        }
        EXPECT_EQ(testkit::tree_digest(package()), earlier);
        EXPECT_EQ(testkit::read_file(project_file()), project);
        std::vector<std::string> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(out_)) entries.push_back(entry.path().filename());
        EXPECT_EQ(entries, std::vector<std::string>{"Gig"});
    }
    EXPECT_EQ(testkit::read_file(set_.pcg), saved_again);

    // Imported again, the set is what the sounds come from, and the export goes through.
    EXPECT_FALSE(engine_.import(set_.root).empty());
    const Json again = export_gig();
    ASSERT_EQ(again["ok"], true) << dump_json(again);
    EXPECT_EQ(again["result"]["blockingErrors"], Json::array()) << dump_json(again);
    // The package carries the Program as the set holds it now, not bytes the engine held from
    // before, and reads back whole.
    const std::string gig = testkit::read_file(package() / "Gig.PCG");
    EXPECT_EQ(testkit::check_pcg(ByteView(std::string_view(gig))).problems, std::vector<std::string>{});
    EXPECT_NE(gig.find("Other Keys"), std::string::npos);
}

// The exported Set List 000 read back: slot -> "slot name = name of the Program it plays".
std::map<std::int64_t, std::string> exported_slots(const fs::path& pcg) {
    const PcgInventory written = parse_pcg_inventory(pcg);
    std::map<std::int64_t, std::string> slots;
    if (written.set_list_bank_maps.empty()) return slots;
    for (const PcgSetListSlot& slot : written.set_list_bank_maps[0].slots) {
        if (!sbk1_slot_is_assigned(slot)) continue;
        const PcgBankMap* bank = find_bank_by_device_id(written, "Program", slot.ref_bank_index);
        const bool held = bank && slot.ref_patch_number >= 0 &&
                          static_cast<std::size_t>(slot.ref_patch_number) < bank->slots.size();
        slots[slot.index] = slot.name + " = " + (held ? bank->slots[static_cast<std::size_t>(slot.ref_patch_number)].name
                                                      : std::string("(none)"));
    }
    return slots;
}

TEST_F(ExportChangedSources, ASetRewrittenAtTheSameSizeAndTimeIsReadAfreshByTheReimport) {
    testkit::SetFolder set = testkit::banked_donor_set(base_ / "sets2", "Delta", KEYS_BANK, {KEYS},
                                                       two_keys_pcg("Gamma Keys", "Gamma Horn"));
    engine_.launch();
    engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    const std::string id = engine_.import(set.root);
    for (const int slot : {1, 2})
        engine_.result("plexa.place_object", Json::object({{"packageId", id}, {"objectType", "Program"},
                                                           {"deviceBankId", 17}, {"slot", slot},
                                                           {"targetSlot", slot - 1}}));
    const Json first = export_gig();
    ASSERT_EQ(first["ok"], true) << dump_json(first);
    EXPECT_EQ(exported_slots(package() / "Gig.PCG"),
              (std::map<std::int64_t, std::string>{{0, "Gamma Keys = Gamma Keys"}, {1, "Gamma Horn = Gamma Horn"}}));

    // The two Programs swapped in place, the file as long as before, its modification time put back.
    struct stat before {};
    ASSERT_EQ(::stat(set.pcg.c_str(), &before), 0);
    const std::string swapped = two_keys_pcg("Gamma Horn", "Gamma Keys");
    ASSERT_EQ(swapped.size(), static_cast<std::size_t>(before.st_size));
    overwrite_in_place(set.pcg, swapped);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, set.pcg.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(set.pcg.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    const std::string again_id = engine_.import(set.root);
    const Json programs = engine_.result("donor.programs", Json::object({{"packageId", again_id}}));
    std::map<std::int64_t, std::string> listed;
    for (const Json& item : programs["items"])
        if (item.value("deviceBankId", -1) == 17) listed[item.value("slot", -1)] = item.value("name", std::string());
    EXPECT_EQ(listed[1], "Gamma Horn") << dump_json(programs);
    EXPECT_EQ(listed[2], "Gamma Keys") << dump_json(programs);

    const Json again = export_gig();
    ASSERT_EQ(again["ok"], true) << dump_json(again);
    const std::string gig = testkit::read_file(package() / "Gig.PCG");
    EXPECT_EQ(testkit::check_pcg(ByteView(std::string_view(gig))).problems, std::vector<std::string>{});
    // The slots hold the Programs as the set holds them now, under the names it gives them now.
    EXPECT_EQ(exported_slots(package() / "Gig.PCG"),
              (std::map<std::int64_t, std::string>{{0, "Gamma Horn = Gamma Horn"}, {1, "Gamma Keys = Gamma Keys"}}));
    std::vector<std::string> named;
    for (const Json& line : again["result"]["setListSlots"]) named.push_back(line.get<std::string>());
    EXPECT_EQ(named, (std::vector<std::string>{"Set List 000 slot 000: Gamma Horn", "Set List 000 slot 001: Gamma Keys"}))
        << dump_json(again);
}

TEST_F(ExportChangedSources, RelocatingOntoASetSavedAgainAtTheSameSizeGivesTheSavedAgainAdvice) {
    place_keys();
    const fs::path moved = base_ / "moved" / "Gamma";
    fs::create_directories(moved.parent_path());
    fs::copy(set_.root, moved, fs::copy_options::recursive);
    const std::string saved_again = testkit::keys_set_pcg("Other Keys");
    ASSERT_EQ(saved_again.size(), fs::file_size(set_.pcg));
    overwrite_in_place(moved / "Gamma.PCG", saved_again);
    const std::string project = testkit::read_file(project_file());

    const Json refused = engine_.call("donor.relocate", Json::object({{"packageId", package_}, {"path", moved.string()}}));
    ASSERT_EQ(refused["ok"], false) << dump_json(refused);
    EXPECT_EQ(message_of(refused), "Gamma.PCG in this folder is a different file from the one imported. If the set was "
                                   "saved again, import it as a new set.");
    EXPECT_EQ(testkit::read_file(project_file()), project);

    // The same set, merely moved, is found there.
    overwrite_in_place(moved / "Gamma.PCG", testkit::read_file(set_.pcg));
    const Json found = engine_.call("donor.relocate", Json::object({{"packageId", package_}, {"path", moved.string()}}));
    ASSERT_EQ(found["ok"], true) << dump_json(found);
    EXPECT_EQ(found["result"]["rootPath"], moved.string());
}

TEST_F(ExportChangedSources, ABrokenSampleFailsTheExportByNameAndKeepsTheEarlierPackage) {
    place_keys();
    const Json first = export_gig();
    ASSERT_EQ(first["ok"], true) << dump_json(first);
    ASSERT_EQ(first["result"]["validationStatus"], "Passed") << dump_json(first);
    const auto earlier = testkit::tree_digest(package());

    const fs::path ksf = set_.root / "Gamma" / "Keys_007" / "KEYS_C3.KSF";
    const fs::path kmp = set_.root / "Gamma" / "Keys_007.KMP";
    const struct {
        fs::path donor;
        std::size_t kept;  // bytes left of the file; SIZE_MAX: all but its last 8
        std::string shipped;
    } cases[] = {
        {ksf, 100, "Gig/Keys_007/KEYS_C3.KSF"},
        {ksf, 0, "Gig/Keys_007/KEYS_C3.KSF"},
        {kmp, SIZE_MAX, "Gig/Keys_007.KMP"},
    };
    for (const auto& broken : cases) {
        SCOPED_TRACE(broken.donor.filename().string() + " cut to " + std::to_string(broken.kept));
        const std::string whole = testkit::read_file(broken.donor);
        const std::size_t kept = broken.kept == SIZE_MAX ? whole.size() - 8 : broken.kept;
        ASSERT_LT(kept, whole.size());
        overwrite_in_place(broken.donor, whole.substr(0, kept));

        const Json reply = export_gig();
        ASSERT_EQ(reply["ok"], false) << dump_json(reply);
        const std::string message = message_of(reply);
        EXPECT_NE(message.find("Sample files: " + broken.shipped + " is damaged"), std::string::npos) << message;
        EXPECT_EQ(message.find(".partial"), std::string::npos) << message;
        EXPECT_EQ(testkit::tree_digest(package()), earlier);

        overwrite_in_place(broken.donor, whole);
    }
    // The engine goes on answering, and with the samples whole again the export passes.
    const Json again = export_gig();
    ASSERT_EQ(again["ok"], true) << dump_json(again);
    EXPECT_EQ(again["result"]["validationStatus"], "Passed") << dump_json(again);
}

}  // namespace
}  // namespace quorvex
