// The export and its checks through the real engine process: a NAUTILUS set whose Set List plays
// General MIDI sounds is imported, placed and exported; the package is read back with the chunk
// reader; validation.run passes it; a re-export replaces it; a refused export and a full disk
// leave the earlier package and no staging folder behind; a dry run changes nothing on disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include "core/package/packager.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/checks/checks_verdict.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::tree_digest;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sdb1Slot;

class ExportProcess : public ::testing::Test {
protected:
    ExportProcess()
        : base_(fs::canonical(temp_.path())), data_(base_ / "data"), tmp_(base_ / "tmp"), out_(base_ / "out"), engine_(base_) {
        fs::create_directories(tmp_);
        fs::create_directories(out_);
        set_ = testkit::piano_set_folder(base_ / "sets", "Gm", testkit::gm_setlist_pcg());
    }

    // The engine on the test's data folder, signed in as the owner.
    void launch(std::vector<std::string> environment = {}) { engine_.launch(std::move(environment)); }
    void start(std::vector<std::string> environment = {}) {
        launch(std::move(environment));
        Json imported = call("donor.import", Json::object({{"path", set_.root.string()}}));
        ASSERT_EQ(imported["ok"], true) << dump_json(imported);
        package_ = imported["result"]["packageId"].get<std::string>();
    }

    Json call(const std::string& method, const Json& params = Json::object()) { return engine_.call(method, params); }
    Json result(const std::string& method, const Json& params = Json::object()) { return engine_.result(method, params); }
    void place_gm_slots() {
        result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        for (int slot : {0, 1})
            result("plexa.place", Json::object({{"packageId", package_}, {"setListIndex", 0}, {"slotIndex", slot},
                                                {"targetSlot", slot * 5}}));
    }
    Json export_to(const std::string& name, bool dry_run = false) {
        return call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", name},
                                                  {"dryRun", dry_run}}));
    }
    fs::path progress_file() const {
        return tmp_ / ("quorvex-" + std::to_string(::getuid())) / "quorvex_export.json";
    }
    // Names in the output folder that are not the packages themselves.
    std::vector<std::string> hidden_entries() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(out_))
            if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
        return names;
    }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path data_;
    fs::path tmp_;
    fs::path out_;
    testkit::SetFolder set_;
    testkit::OwnerEngine engine_;
    std::string package_;
};

TEST_F(ExportProcess, ExportsSetListOfGmSoundsThatValidatesAndReadsBackAsPlaced) {
    start();
    place_gm_slots();

    Json exported = export_to("  My Gig ");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& record = exported["result"];
    const fs::path package = out_ / "My_Gig";
    EXPECT_EQ(record["outputPath"], package.string());
    EXPECT_EQ(record["validationStatus"], "Passed") << dump_json(record);
    EXPECT_EQ(record["blockingErrors"], Json::array());
    EXPECT_EQ(record["validationErrors"], Json::array());
    EXPECT_EQ(record["buildMode"], "new");
    EXPECT_EQ(record["dryRun"], false);
    // General MIDI sounds take no file from the set; the .PCG the export writes is not counted.
    EXPECT_EQ(record["copiedCount"], 0);
    EXPECT_EQ(record["copiedBytes"], 0);
    EXPECT_EQ(record["copiedSize"], "0 B");
    EXPECT_EQ(record["copiedPcg"], (package / "My_Gig.PCG").string());
    EXPECT_EQ(record["manifestPath"], (package / "manifest.json").string());
    EXPECT_EQ(record["setListSlots"], Json::array({"Set List 000 slot 000: GM Piano", "Set List 000 slot 005: GM Strings"}));
    EXPECT_EQ(record["loadingGuide"]["readMe"], "README_LOAD_INSTRUCTIONS.txt");
    // No .KSC: the guide names none to load, in the result and in the read-me alike.
    EXPECT_EQ(record["generatedKsc"], "");
    const std::string guide_words = dump_json(record["loadingGuide"]);
    EXPECT_EQ(guide_words.find("kscToo"), std::string::npos) << guide_words;
    EXPECT_EQ(guide_words.find("Load  too"), std::string::npos) << guide_words;
    EXPECT_NE(guide_words.find("My_Gig.PCG has no .KSC of its own"), std::string::npos) << guide_words;
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"outputPath", "dryRun", "packageMode", "copiedCount", "copiedBytes",
                                              "copiedSize", "missing", "warnings", "routineNotes", "technicalNotes", "blockingErrors",
                                              "validationStatus", "validationErrors", "generatedKsc", "copiedPcg",
                                              "manifestPath", "buildMode", "placedAt", "setListSlots", "newSetLists",
                                              "loadingGuide", "needs", "replacedBanks", "carriedFrom", "carriedChanges", "folderName",
                                              "folderNote", "replacedEarlier", "replacedNote", "setAsideNote", "driveNote",
                                              "checkedOver", "sampleBytes", "sampleSize"}));
    // A new set carries no change of the user's set.
    EXPECT_EQ(record["carriedChanges"], Json::array());
    EXPECT_EQ(record["folderName"], "My_Gig");
    // Sent with blanks around: said, as the name the drive cannot hold is.
    EXPECT_EQ(record["folderNote"], "Your package is in the folder \"My_Gig\": the blanks around \"  My Gig \" are no "
                                    "part of a name, so the package is \"My Gig\"; a folder name on the keyboard's "
                                    "drive holds only the letters A to Z, digits, \".\", \"_\" and \"-\", so \"My "
                                    "Gig\" is written as \"My_Gig\".");
    EXPECT_EQ(record["replacedEarlier"], false);  // nothing stood at the name
    EXPECT_EQ(record["replacedNote"], "");
    EXPECT_EQ(record["setAsideNote"], "");
    EXPECT_EQ(record["checkedOver"], "");  // a new set is checked alone
    EXPECT_EQ(record["driveNote"], "");  // not a removable drive
    // Sounds of the keyboard's own banks need nothing loaded beside the set.
    EXPECT_EQ(record["needs"], Json::array());

    // The package read back on its own: SBK1, which the keyboard plays from, holds the donor's
    // references at the placed slots, and SDB1 their names.
    const PcgInventory donor = parse_pcg_inventory(set_.pcg);
    const PcgInventory written = parse_pcg_inventory(package / "My_Gig.PCG");
    ASSERT_FALSE(written.set_list_bank_maps.empty());
    ASSERT_FALSE(written.set_list_maps.empty());
    const std::pair<int, int> placed[] = {{0, 0}, {1, 5}};  // donor slot -> target slot
    for (const auto& [from, to] : placed) {
        SCOPED_TRACE(to);
        const PcgSetListSlot& source = donor.set_list_bank_maps[0].slots[from];
        const PcgSetListSlot& target = written.set_list_bank_maps[0].slots[to];
        EXPECT_EQ(target.name, source.name);
        EXPECT_EQ(target.ref_type, source.ref_type);
        EXPECT_EQ(target.ref_bank_index, source.ref_bank_index);
        EXPECT_EQ(target.ref_patch_number, source.ref_patch_number);
        EXPECT_EQ(written.set_list_maps[0].slots[to].name, source.name);
    }
    std::size_t assigned = 0;
    for (const PcgSetListSlot& slot : written.set_list_bank_maps[0].slots) assigned += sbk1_slot_is_assigned(slot);
    EXPECT_EQ(assigned, 2u);

    // Manifest and read-me.
    Json manifest = parse_json(testkit::read_file(package / "manifest.json"));
    std::vector<std::string> manifest_keys;
    for (const auto& [key, value] : manifest.items()) manifest_keys.push_back(key);
    EXPECT_EQ(manifest_keys, (std::vector<std::string>{"generator", "generatorVersion", "manifestVersion",
                                                       "packageMode", "sampleStrategy", "packageName", "setName",
                                                       "createdUtc", "targetDevice", "targetLabel", "base", "files",
                                                       "pcgSha256", "fileSha256", "packageBankId", "linkedBankIds",
                                                       "setListsWritten", "placed", "samples", "sets", "usable",
                                                       "blockingErrors", "packageFiles", "fileMarks"}));
    EXPECT_EQ(manifest["generator"], "Plexa Studio");
    EXPECT_EQ(manifest["packageMode"], "standard");
    EXPECT_EQ(manifest["packageName"], "My Gig");
    EXPECT_EQ(manifest["setName"], "My_Gig");
    EXPECT_EQ(manifest["targetDevice"], "nautilus");
    EXPECT_EQ(manifest["files"]["pcg"], "My_Gig.PCG");
    EXPECT_EQ(manifest["pcgSha256"], testkit::file_sha256(package / "My_Gig.PCG"));
    // What the keyboard would save over: its .PCG (a set of the keyboard's own sounds has no .KSC).
    EXPECT_EQ(manifest["fileSha256"], Json::object({{"My_Gig.PCG", testkit::file_sha256(package / "My_Gig.PCG")}}));
    // Every other file it wrote (the read-me, reports and logs) is marked as written, at its size.
    std::vector<std::string> others;
    for (const Json& name : manifest["packageFiles"])
        if (name != "My_Gig.PCG" && name != "manifest.json") others.push_back(name.get<std::string>());
    std::vector<std::string> marked;
    for (const auto& [name, mark] : manifest["fileMarks"].items()) {
        marked.push_back(name);
        EXPECT_EQ(mark["size"], fs::file_size(package / name)) << name;
    }
    EXPECT_EQ(marked, others);
    EXPECT_EQ(manifest["setListsWritten"], Json::array({0}));
    EXPECT_EQ(manifest["placed"].size(), 2u);
    EXPECT_EQ(manifest["usable"], true);
    const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_TRUE(read_me.starts_with("Your new set: My Gig\n====")) << read_me;
    {
        // The guide as the read-me wraps it, read as one line.
        std::string flat;
        for (char c : read_me)
            if (!(c == '\n' || c == ' ') || flat.empty() || flat.back() != ' ') flat += c == '\n' ? ' ' : c;
        EXPECT_EQ(flat.find("Load too"), std::string::npos) << read_me;
        EXPECT_NE(flat.find("My_Gig.PCG has no .KSC of its own: leave \"Load My_Gig.KSC too\""), std::string::npos)
            << read_me;
    }
    EXPECT_NE(read_me.find("Made for: "), std::string::npos);
    EXPECT_NE(read_me.find("Made with Plexa Studio "), std::string::npos);
    for (const char* file : {"checksum-calc-report.json", "Logs/export.log", "Logs/result.json", "Reports/summary.json",
                             "Reports/samples.json"})
        EXPECT_TRUE(fs::is_regular_file(package / file)) << file;
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
    // The warnings file is there exactly when the result has warnings.
    EXPECT_EQ(fs::exists(package / "Logs" / "build-warnings.txt"), !record["warnings"].empty()) << dump_json(record);

    // The final progress record.
    Json progress = parse_json(testkit::read_file(progress_file()));
    EXPECT_EQ(progress["active"], false);
    EXPECT_EQ(progress["phase"], "Complete");
    EXPECT_EQ(progress["percent"], 100);
    EXPECT_EQ(progress["detail"], "Package built");
    EXPECT_EQ(progress["phaseIndex"], 5);
    EXPECT_EQ(progress["stageCount"], 5);

    // The project now names the package, and the checks pass it.
    Json checked = result("validation.run");
    EXPECT_EQ(testkit::checks_verdict(checked), "Passed") << dump_json(checked);
    std::set<std::string> passes;
    for (const Json& finding : checked["findings"])
        if (finding["level"] == "pass") passes.insert(finding["check"].get<std::string>());
    for (const char* check : {"Placements", "Set references", "Size budget", "Transposed drums", "Package structure",
                              "PCG checksums", "PCG integrity"})
        EXPECT_TRUE(passes.contains(check)) << check << " in " << dump_json(checked);

    // A second export replaces the package of the first.
    fs::remove(package / "Reports" / "summary.json");
    Json again = export_to("My Gig");
    ASSERT_EQ(again["ok"], true) << dump_json(again);
    EXPECT_TRUE(fs::is_regular_file(package / "Reports" / "summary.json"));
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
}

// A set saved by an early Duderu system: the import says so once, and the warning follows its
// sounds into the checks, the export's result and the read-me.
TEST_F(ExportProcess, AnEarlySavesWarningIsSaidWhereverItsSoundsAreExported) {
    std::string pcg = testkit::gm_setlist_pcg(PcgModel::Duderu);
    pcg[PCG_FORMAT_VERSION_AT] = 0;
    set_ = testkit::piano_set_folder(base_ / "early", "OLDGIG", pcg);
    start();
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    for (int slot : {0, 1})
        result("plexa.place", Json::object({{"packageId", package_}, {"setListIndex", 0}, {"slotIndex", slot},
                                            {"targetSlot", slot * 5}}));
    const std::string warning = "OLDGIG.PCG " + std::string(EARLY_DUDERU_NOTE) + " Its sounds in this set: ";

    const Json checked = result("validation.run");
    std::string said;
    for (const Json& finding : checked["findings"])
        if (finding["level"] == "warning" && finding["target"] == "OLDGIG") said = finding["message"];
    EXPECT_TRUE(said.starts_with(warning)) << dump_json(checked);
    EXPECT_EQ(checked["status"], "PassedWithWarnings");

    const Json exported = export_to("Early");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    // The export's verdict is the checks' one.
    EXPECT_EQ(exported["result"]["validationStatus"], "PassedWithWarnings") << dump_json(exported["result"]);
    bool told = false;
    for (const Json& line : exported["result"]["warnings"]) told = told || line.get<std::string>().starts_with(warning);
    EXPECT_TRUE(told) << dump_json(exported["result"]["warnings"]);
    const std::string read_me = testkit::read_file(out_ / "Early" / "README_LOAD_INSTRUCTIONS.txt");
    const std::size_t heading = read_me.find("\nWARNINGS\n");
    ASSERT_NE(heading, std::string::npos) << read_me;
    EXPECT_NE(read_me.find("\n- " + warning, heading), std::string::npos) << read_me;
}

// Each kind of warning the checks before an export give lowers the export's verdict as it lowers
// theirs, and the export tells it: a sample file of a set changed since its import, and a DUDERU
// EXi sound of an engine not yet tried on a NAUTILUS.
TEST_F(ExportProcess, EachWarningOfTheChecksIsTheExportsVerdictToo) {
    struct Case {
        const char* check;
        std::string told;  // how the export's warnings begin to tell it
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"Files changed", "1 file(s) differ from their recorded fingerprint: they changed since you imported Gm from ",
         [&] {
             place_gm_slots();
             testkit::write_file(set_.ksf_files.at(0), testkit::read_file(set_.ksf_files.at(0)) + "changed");
         }},
        {"DUDERU EXi sound for a NAUTILUS", "'Organ Mix' uses the Duderu EP-1 and MOD-7 engine",
         [&] {
             PcgFixture exi(PcgModel::Duderu);
             testkit::PcgProgramRecord organ{.name = "Organ Mix", .mode_byte = 3, .exi_type_1 = 7, .exi_type_2 = 9};
             exi.exi_program_bank(PcgIdentity::user(0)).object(0, testkit::pcg_program_record(PcgModel::Duderu, organ));
             const Bytes bytes = exi.bytes();
             const testkit::SetFolder duderu =
                 testkit::piano_set_folder(base_ / "exi", "ORGANS", std::string(bytes.begin(), bytes.end()));
             const std::string id = result("donor.import", Json::object({{"path", duderu.root.string()}}))["packageId"];
             result("plexa.set_device", Json::object({{"device", "nautilus"}}));
             result("plexa.place_object", Json::object({{"packageId", id}, {"objectType", "Program"},
                                                        {"deviceBankId", 17}, {"slot", 0}, {"targetSlot", 0}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.check);
        engine_.stop();
        fs::remove_all(data_);
        fs::remove_all(out_ / "Warned");
        start();
        c.make();
        const Json checked = result("validation.run");
        EXPECT_EQ(checked["status"], "PassedWithWarnings") << dump_json(checked);
        bool found = false;
        for (const Json& finding : checked["findings"]) found = found || (finding["check"] == c.check && finding["level"] == "warning");
        EXPECT_TRUE(found) << dump_json(checked);

        const Json exported = export_to("Warned");
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        EXPECT_EQ(exported["result"]["validationStatus"], "PassedWithWarnings") << dump_json(exported["result"]);
        bool told = false;
        for (const Json& line : exported["result"]["warnings"]) told = told || line.get<std::string>().starts_with(c.told);
        EXPECT_TRUE(told) << dump_json(exported["result"]["warnings"]);
        const std::string read_me = testkit::read_file(out_ / "Warned" / "README_LOAD_INSTRUCTIONS.txt");
        EXPECT_NE(read_me.find("\n- " + c.told), std::string::npos) << read_me;
    }
}

// What the keyboard cannot play, each kind in the export's own reply: a DUDERU EXi sound of an
// engine not yet tried on a NAUTILUS is warned of in its result, an SGX-2 piano for a NAUTILUS and
// NAUTILUS sounds for a DUDERU are refused with nothing written.
TEST_F(ExportProcess, WhatTheKeyboardCannotPlayIsWarnedOfOrRefusedInTheReply) {
    // A DUDERU set whose USER-A 000 is `program`, imported and placed at slot 000 of a NAUTILUS set.
    const auto place_duderu_program = [&](const testkit::PcgProgramRecord& program) {
        PcgFixture exi(PcgModel::Duderu);
        exi.exi_program_bank(PcgIdentity::user(0)).object(0, testkit::pcg_program_record(PcgModel::Duderu, program));
        const Bytes bytes = exi.bytes();
        const testkit::SetFolder duderu =
            testkit::piano_set_folder(base_ / "exi", "ORGANS", std::string(bytes.begin(), bytes.end()));
        const std::string id = result("donor.import", Json::object({{"path", duderu.root.string()}}))["packageId"];
        result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        result("plexa.place_object", Json::object({{"packageId", id}, {"objectType", "Program"}, {"deviceBankId", 17},
                                                   {"slot", 0}, {"targetSlot", 0}}));
    };
    const std::string refused = "Nothing was exported: this set cannot play on the keyboard as it is.\n\n\u2022 ";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> warnings;  // of a package written
        std::string refusal;                // else the refusal's words
    };
    const std::vector<Case> cases = {
        {"an EXi engine not yet tried on a NAUTILUS",
         [&] { place_duderu_program({.name = "Organ Mix", .mode_byte = 3, .exi_type_1 = 7, .exi_type_2 = 9}); },
         {"Program Organ Mix plays a Drum Track Program in INT-A 000, which its set ORGANS does not hold.",
          "No matching Program bank with tag MBK1 is available in the base PCG for Organ Mix.",
          "'Organ Mix' uses the Duderu EP-1 and MOD-7 engine, which we have not yet tested on a Nautilus. If the "
          "keyboard shows 'Samples Not Loaded' for it, the sound needs samples the keyboard has not loaded.",
          "Target slot 000 (Organ Mix): blocked_bank_tag; left empty for device safety."},
         ""},
        {"an SGX-2 piano for a NAUTILUS",
         [&] { place_duderu_program({.name = "Grand SGX", .mode_byte = 3, .exi_type_1 = 8}); },
         {},
         refused + "'Grand SGX' uses the Duderu SGX-2 piano engine. On a Nautilus it plays only when that piano's "
                   "samples are loaded on the keyboard; in our test a Duderu German Grand played nothing and the "
                   "screen showed 'Samples Not Loaded'. Converting the set on the Nautilus does not change this. "
                   "Remove it from the Set List, or use a piano sound from a Nautilus set."},
        {"NAUTILUS sounds for a DUDERU",
         [&] {
             place_gm_slots();
             result("plexa.set_device", Json::object({{"device", "duderu"}}));
         },
         {},
         refused + "To build for a DUDERU, add one set your DUDERU saved (DISK > Save, page menu > Save All). We "
                   "build your new set on an empty copy of it; its sounds are used only if you place them.\n\u2022 2 "
                   "sound(s) come from a Nautilus set and cannot go into a set built for a Duderu: GM Piano (Set List "
                   "000, slot 000), GM Strings (Set List 000, slot 005). A Duderu cannot load sounds made for the "
                   "Nautilus. This is a limit KORG sets: it works one way only - a Nautilus can load Duderu sounds. "
                   "Take these sounds from a Duderu set, or build your new set for a Nautilus."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine_.stop();
        fs::remove_all(data_);
        fs::remove_all(base_ / "exi");
        fs::remove_all(out_);
        fs::create_directories(out_);
        start();
        c.make();
        const Json exported = export_to("Told");
        ASSERT_TRUE(exported.is_object()) << "the engine gave no reply";
        EXPECT_EQ(exported["ok"], c.refusal.empty()) << dump_json(exported);
        if (exported["ok"] != c.refusal.empty()) continue;
        if (c.refusal.empty()) {
            EXPECT_EQ(exported["result"]["warnings"], Json(c.warnings));
            EXPECT_EQ(exported["result"]["validationStatus"], "PassedWithWarnings");
        } else {
            EXPECT_EQ(exported["error"]["type"], "ValueError");
            EXPECT_EQ(exported["error"]["message"], c.refusal);
            EXPECT_FALSE(fs::exists(out_ / "Told"));
            EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
        }
    }
}

// Two imported sets of one name, a sample of one changed since its import: the checks name that
// set as the user tells the two apart, where it was imported from and what to do; done, the
// warning is gone.
TEST_F(ExportProcess, AChangedFileNamesItsSetApartFromAnotherOfItsNameAndSaysWhatToDo) {
    const testkit::SetFolder gig = testkit::piano_set_folder(base_ / "Gig", "LIVE_2024", testkit::gm_setlist_pcg());
    const testkit::SetFolder backup = testkit::piano_set_folder(base_ / "Backup", "LIVE_2024", testkit::gm_setlist_pcg());
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    int target = 0;
    std::string backup_id;
    for (const testkit::SetFolder* set : {&gig, &backup}) {
        const std::string id = result("donor.import", Json::object({{"path", set->root.string()}}))["packageId"];
        if (set == &backup) backup_id = id;
        result("plexa.place", Json::object({{"packageId", id}, {"setListIndex", 0}, {"slotIndex", 0},
                                            {"targetSlot", target++}}));
    }
    testkit::write_file(backup.ksf_files.at(0), testkit::read_file(backup.ksf_files.at(0)) + "changed");

    const auto said = [&](const std::string& check) {
        std::map<std::string, std::string> by_target;
        const Json checked = result("validation.run");
        for (const Json& finding : checked["findings"])
            if (finding["check"] == check) by_target[finding["target"]] = finding["message"];
        return by_target;
    };
    EXPECT_EQ(said("Files changed"),
              (std::map<std::string, std::string>{
                  {"LIVE_2024 in Backup",
                   "1 file(s) differ from their recorded fingerprint: they changed since you imported LIVE_2024 in "
                   "Backup from " + backup.root.string() + ". If you saved that set again, import it again under Sets "
                   "so the export uses it as it is now; if not, copy the set from your keyboard's drive again."}}));
    EXPECT_EQ(said("File integrity").count("LIVE_2024 in Gig"), 1u);

    // Imported again, as the words say: its files are the ones recorded.
    result("donor.import", Json::object({{"path", backup.root.string()}}));
    EXPECT_EQ(said("Files changed"), (std::map<std::string, std::string>{}));
    EXPECT_EQ(said("File integrity").size(), 2u);
}

TEST_F(ExportProcess, TheChecksNameARenamedSlotByItsNewName) {
    start();
    place_gm_slots();
    result("plexa.rename_slot", Json::object({{"targetSetList", "000"}, {"targetSlot", 5}, {"name", "Stage Strings"}}));
    const Json checked = result("validation.run");
    std::string budget;
    for (const Json& finding : checked["findings"])
        if (finding["check"] == "Size budget" && finding["level"] == "info") budget = dump_json(finding);
    EXPECT_NE(budget.find("GM Piano, Stage Strings"), std::string::npos) << dump_json(checked);
    EXPECT_EQ(budget.find("GM Strings"), std::string::npos) << budget;

    const auto budget_info = [&] {
        const Json checked_now = result("validation.run");
        for (const Json& finding : checked_now["findings"])
            if (finding["check"] == "Size budget" && finding["level"] == "info") return finding;
        return Json::object();
    };
    // A sound in several slots is one sound, named once: GM Piano plays four slots now, GM Strings two.
    for (int target = 10; target < 15; ++target)
        result("plexa.place", Json::object({{"packageId", package_}, {"setListIndex", 0}, {"slotIndex", target % 2},
                                            {"targetSlot", target}}));
    const Json once = budget_info();
    EXPECT_EQ(once.value("message", ""), "3 sounds play no user samples (ROM, EXs and EXi sounds need none).")
        << dump_json(once);
    EXPECT_EQ(once.value("detail", ""), "GM Piano, Stage Strings, GM Strings") << dump_json(once);

    // A count the list does not show whole says how many more it holds; each renamed slot is a sound.
    for (int target = 10; target < 15; ++target)
        result("plexa.rename_slot", Json::object({{"targetSetList", "000"}, {"targetSlot", target},
                                                  {"name", "Copy " + std::to_string(target)}}));
    const Json budget_finding = budget_info();
    EXPECT_EQ(budget_finding.value("message", ""), "7 sounds play no user samples (ROM, EXs and EXi sounds need none).")
        << dump_json(budget_finding);
    EXPECT_TRUE(budget_finding.value("detail", "").ends_with(", and 2 more")) << dump_json(budget_finding);
}

// Added to the user's own set, the Checks name each sound by the Program written, once: two slots
// of one Program and a slot the user renamed are not three names of slots.
TEST_F(ExportProcess, AddedToTheUsersSetTheChecksNameEachSoundByItsProgramOnce) {
    start();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    // Into the set's only list, 000, after its own sounds.
    result("plexa.set_build_mode",
           Json::object({{"mode", "add"}, {"packageId", package_}, {"intoSetList", "000"}, {"samples", "link"}}));
    const std::string list = "000";
    for (const auto& [from, to] : {std::pair{0, 20}, {0, 21}, {1, 22}})
        result("plexa.place", Json::object({{"packageId", package_}, {"setListIndex", 0}, {"slotIndex", from},
                                            {"targetSetList", list}, {"targetSlot", to}}));
    result("plexa.rename_slot", Json::object({{"targetSetList", list}, {"targetSlot", 22}, {"name", "Bright Test"}}));
    const Json checked = result("validation.run");
    Json budget = Json::object();
    for (const Json& finding : checked["findings"])
        if (finding["check"] == "Size budget" && finding["level"] == "info") budget = finding;
    EXPECT_EQ(budget.value("message", ""), "2 sounds play no user samples (ROM, EXs and EXi sounds need none).")
        << dump_json(checked);
    EXPECT_EQ(budget.value("detail", ""), "GM Piano, GM Strings") << dump_json(checked);
}

// One sound placed: the Checks count it in the singular, with no "(s)".
TEST_F(ExportProcess, TheChecksCountOneSoundInTheSingular) {
    start();
    result("plexa.place", Json::object({{"packageId", package_}, {"setListIndex", 0}, {"slotIndex", 0},
                                        {"targetSetList", "000"}, {"targetSlot", 0}}));
    std::map<std::string, std::string> said;
    const Json checked = result("validation.run");
    for (const Json& finding : checked["findings"])
        if (finding["check"] == "Placements" || (finding["check"] == "Size budget" && finding["level"] == "info"))
            said[finding["check"]] = finding["message"];
    EXPECT_EQ(said, (std::map<std::string, std::string>{
                        {"Placements", "1 sound added: 1 in Set List slots (1 Set List)."},
                        {"Size budget", "1 sound plays no user samples (ROM, EXs and EXi sounds need none)."}}));
}

TEST_F(ExportProcess, AFullDiskIsToldInWordsOfItsOwnAndKeepsTheEarlierPackage) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the full-disk hook QUORVEX_FAIL_PACKAGE_WRITE";
    start({"QUORVEX_FAIL_PACKAGE_WRITE=README_LOAD_INSTRUCTIONS.txt"});
    place_gm_slots();
    const fs::path package = out_ / "Live";
    auto full_disk_text = [&](const std::string& kept) {
        return "There is not enough free space in " + out_.string() +
               " for your new set: it needs 1 MB, and the disk filled up while it was written." + kept +
               " Free some space or choose another folder, then export again.";
    };

    // A full disk while the read-me is written: no package, no staging folder, a failed record.
    Json full = export_to("Live");
    ASSERT_EQ(full["ok"], false) << dump_json(full);
    EXPECT_EQ(full["error"]["type"], "NotEnoughSpace");
    EXPECT_EQ(full["error"]["message"], full_disk_text(""));
    EXPECT_FALSE(fs::exists(package));
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
    Json failed = parse_json(testkit::read_file(progress_file()));
    EXPECT_EQ(failed["active"], false);
    EXPECT_EQ(failed["phase"], "Failed");
    EXPECT_EQ(failed["detail"], "Export failed");
    EXPECT_EQ(failed["phaseIndex"], -1);

    // With an earlier package under the name, a full disk while the .PCG is copied leaves it as
    // it was.
    launch();
    ASSERT_EQ(export_to("Live")["ok"], true);
    const auto earlier = tree_digest(package);
    ASSERT_FALSE(earlier.empty());
    launch({"QUORVEX_FAIL_PACKAGE_WRITE=Live.PCG"});
    Json disk = export_to("Live");
    ASSERT_EQ(disk["ok"], false) << dump_json(disk);
    EXPECT_EQ(disk["error"]["type"], "NotEnoughSpace");
    EXPECT_EQ(disk["error"]["message"], full_disk_text(" Your earlier package 'Live' was kept."));
    EXPECT_EQ(tree_digest(package), earlier);
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
}

TEST_F(ExportProcess, RefusedExportsWriteNothingAndKeepTheEarlierPackage) {
    start();
    place_gm_slots();
    const fs::path package = out_ / "Live";

    // An earlier package under the name, then: a NAUTILUS sound for a DUDERU and a dry run leave
    // it exactly as it was.
    ASSERT_EQ(export_to("Live")["ok"], true);
    const auto earlier = tree_digest(package);
    ASSERT_FALSE(earlier.empty());

    Json dry = export_to("Live", true);
    ASSERT_EQ(dry["ok"], true) << dump_json(dry);
    EXPECT_EQ(dry["result"]["dryRun"], true);
    EXPECT_EQ(dry["result"]["outputPath"], package.string());
    EXPECT_EQ(tree_digest(package), earlier);

    // A sound in two slots is one sound, named once with both places.
    result("plexa.place", Json::object({{"packageId", package_}, {"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 7}}));
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    Json refused = export_to("Live");
    ASSERT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"]["type"], "ValueError");
    const std::string message = refused["error"]["message"].get<std::string>();
    EXPECT_TRUE(message.starts_with("Nothing was exported: this set cannot play on the keyboard as it is.\n\n\u2022 "))
        << message;
    EXPECT_NE(message.find("2 sound(s) come from a Nautilus set and cannot go into a set built for a Duderu: "
                           "GM Piano (Set List 000, slot 000; Set List 000, slot 007), GM Strings (Set List 000, slot "
                           "005)."),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("What the export had written"), std::string::npos);
    EXPECT_EQ(tree_digest(package), earlier);
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
    std::set<std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(out_)) entries.insert(entry.path().filename());
    EXPECT_EQ(entries, std::set<std::string>{"Live"});

    Json checked = result("validation.run");
    EXPECT_EQ(checked["status"], "Failed");
    bool refusal_found = false;
    for (const Json& finding : checked["findings"])
        refusal_found = refusal_found || finding["check"] == "NAUTILUS sounds for a DUDERU";
    EXPECT_TRUE(refusal_found) << dump_json(checked);
}

// The earlier package a re-export replaces is gone once the reply comes, however many files it
// holds: the reply waits for its removal.
TEST_F(ExportProcess, TheReplacedPackageIsGoneWhenTheReplyComes) {
    start();
    place_gm_slots();
    ASSERT_EQ(export_to("Live")["ok"], true);
    const fs::path package = out_ / "Live";
    // Many logs of its own, listed in its manifest as the package's: its removal takes a while.
    Json manifest = parse_json(testkit::read_file(package / "manifest.json"));
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "Logs/earlier-" + std::to_string(i) + ".log";
        testkit::write_file(package / name, "earlier");
        manifest["packageFiles"].push_back(name);
    }
    testkit::write_file(package / "manifest.json", dump_json(manifest));
    const Json again = export_to("Live");
    ASSERT_EQ(again["ok"], true) << dump_json(again);
    EXPECT_EQ(again["result"]["replacedEarlier"], true);
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(package / "Logs" / "earlier-0.log"));
}

// A placed set whose folder was deleted: the export and its dry run say that folder is gone and
// what to do, not that a set for the keyboard is missing; nothing is written and the engine goes on.
TEST_F(ExportProcess, ASetWhoseFolderIsGoneIsNamedByTheExportAndItsDryRun) {
    start();
    place_gm_slots();
    fs::remove_all(set_.root);
    const std::string gone = "The set's folder is missing on disk: " + set_.root.string() + ". Import the set again.";
    // A dry run answers what an export would refuse among its blocking errors.
    Json dry = export_to("Live", true);
    ASSERT_EQ(dry["ok"], true) << dump_json(dry);
    EXPECT_EQ(dry["result"]["blockingErrors"], Json::array({gone}));
    Json refused = export_to("Live");
    ASSERT_EQ(refused["ok"], false) << dump_json(refused);
    EXPECT_EQ(refused["error"]["type"], "ValueError");
    EXPECT_EQ(refused["error"]["message"],
              "Nothing was exported: this set cannot play on the keyboard as it is.\n\n\u2022 " + gone);
    EXPECT_FALSE(refused["error"].contains("reason"));  // a set is there, its folder is not
    EXPECT_EQ(result("plexa.state")["placements"].size(), 2u);
    EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(ExportProcess, ForeignFolderAndMissingOutputFolderAreRefusedBeforeWriting) {
    start();
    place_gm_slots();
    fs::create_directories(out_ / "Mine");
    write_file_atomic(out_ / "Mine" / "notes.txt", std::string_view("mine"));
    const struct {
        Json params;
        std::string message;
    } cases[] = {
        {Json::object({{"outputRoot", "   "}}), "Choose an output folder."},
        {Json::object({{"outputRoot", out_.string()}, {"packageName", "Mine"}}),
         "A folder named 'Mine' already exists in " + out_.string() +
             " and was not made by Plexa Studio. Choose another name or folder."},
        {Json::object({{"outputRoot", set_.root.string()}, {"packageName", "Inside"}}),
         "The package cannot go inside your set 'Gm' (" + set_.root.string() + "). Choose another output folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove(progress_file());
        Json reply = call("plexa.export", c.params);
        ASSERT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["error"]["message"], c.message);
        // Refused before anything ran: no progress record either, for the root of spaces alone.
        if (c.message == "Choose an output folder.") {
            EXPECT_FALSE(fs::exists(progress_file()));
        }
    }
    EXPECT_EQ(testkit::read_file(out_ / "Mine" / "notes.txt"), "mine");
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(set_.root / "Inside"));
}

// The set's .PCG saved again while the engine exports it (another file renamed over it once the
// export has read it whole, as the engine is held before it first opens the file for a record,
// which the checks before the export read while the .PCG is written): the export is stopped in
// words telling so, and nothing is left of a package of two versions.
TEST_F(ExportProcess, ASetSavedAgainWhileItIsExportedIsToldAndNeverMixed) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_SET_RANGE";
    start({"QUORVEX_PAUSE_SET_RANGE=Gm.PCG"});
    place_gm_slots();
    std::string saved = testkit::read_file(set_.pcg);
    saved.replace(saved.find("GM Piano"), 8, "GM Pianx");
    const auto [reply, held] = engine_.call_held(
        "plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}), [&] {
            testkit::write_file(set_.pcg.string() + ".new", saved);
            fs::rename(set_.pcg.string() + ".new", set_.pcg);
        });
    ASSERT_TRUE(held) << "the engine did not stop before the set's records";
    ASSERT_EQ(reply["ok"], false) << dump_json(reply);
    EXPECT_EQ(reply["error"]["message"],
              "Gm.PCG in " + set_.root.string() +
                  " changed while it was being read for this export: it was saved again, or another file was put in "
                  "its place. The export stopped rather than mix its old and new versions; export again "
                  "once the set is saved.");
    EXPECT_FALSE(fs::exists(out_ / "Gig"));
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvex
