// The package's folder name through the real engine process: a name the engine must change is
// written under its changed name only where no other package stands, else under the first free
// numbered one, said in the reply (and by plexa.export_folder before anything is written); the
// earlier package stays whole and nothing is hidden beside it; a name leaving nothing for a folder
// takes the one fallback. A .KMP zone naming its sample by a path (a folder part) is a missing
// sample: named as such, never shipped nor followed, never "Passed".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/package/packager.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/engine/engine_process.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/engine/typed_names.hpp"
#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgModel;

class ExportFolderNames : public ::testing::Test {
protected:
    ExportFolderNames() : base_(fs::canonical(temp_.path())) {}

    // An engine on a data folder of its own below `folder`, LIVE_2024 imported and its three
    // Programs placed on a DUDERU.
    void start(const fs::path& folder) {
        engine_.emplace(folder);
        engine_->launch();
        engine_->result("plexa.set_device", Json::object({{"device", "duderu"}}));
        package_ = engine_->import(set_.root);
        for (int slot = 1; slot <= 3; ++slot) place(slot);
    }
    // The set's Program `slot` placed at the new set's slot one below it.
    void place(int slot) {
        const std::int64_t bank = parse_pcg_inventory(set_.pcg).bank_maps.front().device_bank_id;
        engine_->result("plexa.place_object", Json::object({{"packageId", package_}, {"objectType", "Program"},
                                                           {"deviceBankId", bank}, {"slot", slot},
                                                           {"targetSlot", slot - 1}}));
    }
    // What the Checks page says of the package it reads.
    std::string package_checked() {
        const Json checks = engine_->result("validation.run");
        for (const Json& finding : checks["findings"])
            if (finding.value("check", std::string()) == "Export")
                return finding.value("message", std::string());
        return {};
    }
    Json export_as(const fs::path& out, const std::string& name, bool dry_run = false) {
        return engine_->call("plexa.export",
                             Json::object({{"outputRoot", out.string()}, {"packageName", name}, {"dryRun", dry_run}}));
    }
    Json folder_for(const fs::path& out, const std::string& name) {
        return engine_->result("plexa.export_folder", Json::object({{"outputRoot", out.string()}, {"packageName", name}}));
    }
    // The package `folder` in `out` reads back whole as the keyboard reads it.
    static void expect_whole(const fs::path& out, const std::string& folder) {
        SCOPED_TRACE(folder);
        const fs::path package = out / folder;
        ASSERT_TRUE(fs::is_regular_file(package / (folder + ".PCG")));
        EXPECT_EQ(testkit::check_pcg(ByteView(read_file_bytes(package / (folder + ".PCG")))).problems,
                  std::vector<std::string>{});
        EXPECT_EQ(testkit::read_package(package, folder, PcgModel::Duderu).problems, std::vector<std::string>{});
    }
    // Every name in `out`, sorted.
    static std::vector<std::string> names_in(const fs::path& out) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testkit::TempDir temp_;
    fs::path base_;
    std::optional<testkit::OwnerEngine> engine_;
    testkit::SetFolder set_;
    std::string package_;
};

// The Checks page reads the last package written, whatever the user did after writing it: a step
// undone or made again, a dry run, the project saved and opened again.
TEST_F(ExportFolderNames, TheChecksReadTheLastPackageWrittenWhateverCameAfterIt) {
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    const struct {
        const char* name;
        std::vector<std::string> after;  // requests made once TWO is written
    } cases[] = {
        {"plain", {}},
        {"undo", {"undo"}},
        {"undo and redo", {"undo", "redo"}},
        {"dry run", {"dry run"}},
        {"saved and opened", {"save", "open"}},
        {"a visit to adding to the set", {"add", "new"}},
        {"a visit, then undo", {"add", "new", "undo"}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = base_ / ("out" + std::to_string(run));
        const fs::path file = base_ / ("Gig" + std::to_string(run) + ".psproj");
        fs::create_directories(out);
        start(base_ / ("engine" + std::to_string(run++)));
        ASSERT_EQ(export_as(out, "ONE")["ok"], true);
        engine_->result("plexa.save_as", Json::object({{"path", file.string()}}));
        place(4);
        ASSERT_EQ(export_as(out, "TWO")["ok"], true);
        for (const std::string& act : c.after) {
            if (act == "undo") engine_->result("plexa.undo");
            if (act == "redo") engine_->result("plexa.redo");
            if (act == "dry run") ASSERT_EQ(export_as(out, "THREE", true)["ok"], true);
            if (act == "save") engine_->result("plexa.save");
            if (act == "add" || act == "new")
                engine_->result("plexa.set_build_mode", Json::object({{"mode", act}, {"packageId", package_}}));
            if (act == "open") engine_->result("plexa.open", Json::object({{"path", file.string()}}));
        }
        EXPECT_EQ(package_checked(),
                  "The last package written is TWO, in " + out.string() + ". The checks below read it as the keyboard will.");
        engine_->stop();
        engine_.reset();
    }
}

TEST_F(ExportFolderNames, AChangedNameNeverReplacesAnEarlierPackageOfTheChangedName) {
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    start(base_ / "engine");
    const std::string format_words =
        "a folder name on the keyboard's drive holds only the letters A to Z, digits, \".\", \"_\" and \"-\", so ";
    const struct {
        const char* typed;
        const char* earlier;  // an earlier package exported under exactly this name
        const char* folder;   // where the typed name's package goes
        std::string note;
    } cases[] = {
        {"Song?", "Song", "Song_2",
         "Your package is in the folder \"Song_2\": " + format_words +
             "\"Song?\" is written as \"Song\"; the folder \"Song\" holds the package \"Song\", which is kept as it is."},
        {"a:b", "a_b", "a_b_2", ""},
        {"Dot.", "Dot", "Dot_2", ""},
        {"No\u00ebl", "Noel", "Noel_2",
         "Your package is in the folder \"Noel_2\": " + format_words +
             "\"No\u00ebl\" is written as \"Noel\"; the folder \"Noel\" holds the package \"Noel\", which is kept as it is."},
        {"\u00e9t\u00e9 \U0001F3B9", "ete", "ete_2", ""},
        // Blank, the project's name; a name leaving nothing for a folder, the same.
        {" ", "My_Plexa", "My_Plexa_2",
         "Your package is in the folder \"My_Plexa_2\": " + format_words +
             "\"My Plexa\" is written as \"My_Plexa\"; the folder \"My_Plexa\" holds the package \"My_Plexa\", which is "
             "kept as it is."},
        {"..", "My_Plexa", "My_Plexa_2",
         "Your package is in the folder \"My_Plexa_2\": \"..\" has no letter or digit a folder name can hold, so its "
         "folder is named after your project, \"My Plexa\"; " + format_words +
             "\"My Plexa\" is written as \"My_Plexa\"; the folder \"My_Plexa\" holds the package \"My_Plexa\", which is "
             "kept as it is."},
        {".", "My_Plexa", "My_Plexa_2", ""},
        {"???", "My_Plexa", "My_Plexa_2", ""},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const fs::path out = base_ / ("out" + std::to_string(++round));
        fs::create_directories(out);
        const Json earlier = export_as(out, c.earlier);
        ASSERT_EQ(earlier["ok"], true) << dump_json(earlier);
        EXPECT_EQ(earlier["result"]["folderName"], c.earlier);
        EXPECT_EQ(earlier["result"]["folderNote"], "");
        EXPECT_EQ(earlier["result"]["replacedEarlier"], false);
        const auto earlier_files = testkit::tree_digest(out / c.earlier);

        // Told before anything is written.
        const Json told = folder_for(out, c.typed);
        EXPECT_EQ(told["folderName"], c.folder) << dump_json(told);
        EXPECT_EQ(told["replaces"], false);
        EXPECT_EQ(told["refusal"], "");
        if (!c.note.empty()) EXPECT_EQ(told["note"], c.note);
        EXPECT_EQ(names_in(out), std::vector<std::string>{c.earlier});

        const Json exported = export_as(out, c.typed);
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        EXPECT_EQ(exported["result"]["outputPath"], (out / c.folder).string());
        EXPECT_EQ(exported["result"]["folderName"], c.folder);
        EXPECT_EQ(exported["result"]["folderNote"], told["note"]);
        EXPECT_EQ(exported["result"]["replacedEarlier"], false);  // beside the earlier one, not over it
        EXPECT_NE(exported["result"]["folderNote"].get<std::string>().find("which is kept as it is"), std::string::npos);
        EXPECT_EQ(testkit::tree_digest(out / c.earlier), earlier_files);
        EXPECT_EQ(names_in(out), (std::vector<std::string>{c.earlier, c.folder}));
        expect_whole(out, c.earlier);
        expect_whole(out, c.folder);

        // The same name again replaces its own package, and only it, once the new one is whole.
        const Json told_again = folder_for(out, c.typed);
        EXPECT_EQ(told_again["folderName"], c.folder);
        EXPECT_EQ(told_again["replaces"], true);
        const Json again = export_as(out, c.typed);
        ASSERT_EQ(again["ok"], true) << dump_json(again);
        EXPECT_EQ(again["result"]["outputPath"], (out / c.folder).string());
        EXPECT_EQ(again["result"]["replacedEarlier"], true);
        EXPECT_EQ(names_in(out), (std::vector<std::string>{c.earlier, c.folder}));
        EXPECT_EQ(testkit::tree_digest(out / c.earlier), earlier_files);
        expect_whole(out, c.folder);
    }
    // Blanks at a name's ends are no part of it: "Sp " is the package "Sp", and replacing it is
    // said before anything is written.
    {
        const fs::path out = base_ / "blanks";
        fs::create_directories(out);
        ASSERT_EQ(export_as(out, "Sp")["ok"], true);
        const Json told = folder_for(out, "Sp ");
        EXPECT_EQ(told["folderName"], "Sp");
        EXPECT_EQ(told["replaces"], true);
        EXPECT_EQ(told["note"], "Your package is in the folder \"Sp\": the blanks around \"Sp \" are no part of a name, "
                                "so the package is \"Sp\".");
        const Json again = export_as(out, "Sp ");
        ASSERT_EQ(again["ok"], true) << dump_json(again);
        EXPECT_EQ(again["result"]["replacedEarlier"], true);
        EXPECT_EQ(names_in(out), std::vector<std::string>{"Sp"});
        expect_whole(out, "Sp");
    }
    // A folder of the user's under the name itself is refused, before and at the export.
    const fs::path out = base_ / "mine";
    fs::create_directories(out / "Song");
    testkit::write_file(out / "Song" / "notes.txt", "mine");
    const Json told = folder_for(out, "Song?");
    EXPECT_EQ(told["refusal"], "A folder named 'Song' already exists in " + out.string() +
                                   " and was not made by Plexa Studio. Choose another name or folder.");
    EXPECT_EQ(export_as(out, "Song?")["ok"], false);
    EXPECT_EQ(names_in(out), std::vector<std::string>{"Song"});
    EXPECT_EQ(testkit::read_file(out / "Song" / "notes.txt"), "mine");
}

// A project saved or opened under a file's name is shown by the file's name: a package given no name,
// or one no folder can hold, is named after it, and its read-me says so.
TEST_F(ExportFolderNames, APackageGivenNoNameIsNamedAfterTheProjectFileTheUserChose) {
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    start(base_ / "engine");
    const fs::path projects = base_ / "projects";
    fs::create_directories(projects);
    engine_->result("plexa.save_as", Json::object({{"path", (projects / "Road1").string()}}));
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    EXPECT_EQ(folder_for(out, "")["folderName"], "Road1");
    EXPECT_EQ(folder_for(out, "..")["note"],
              "Your package is in the folder \"Road1\": \"..\" has no letter or digit a folder name can hold, so its "
              "folder is named after your project, \"Road1\".");
    const Json exported = export_as(out, "");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(exported["result"]["folderName"], "Road1");
    const std::string read_me = testkit::read_file(out / "Road1" / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_TRUE(read_me.starts_with("Your new set: Road1\n")) << read_me;
    expect_whole(out, "Road1");

    // The file renamed outside the app and opened again: the name it has now.
    fs::copy_file(projects / "Road1.psproj", projects / "Gig Two.psproj");
    engine_->result("plexa.open", Json::object({{"path", (projects / "Gig Two.psproj").string()}}));
    EXPECT_EQ(folder_for(out, "")["folderName"], "Gig_Two");
}

// Names users type, one after another into one folder: a name with no letter a folder name holds,
// or one folded to another's folder name, takes the next free folder and never replaces the
// package of another name.
TEST_F(ExportFolderNames, TypedNamesExportedIntoOneFolderReplaceOnlyThePackageOfTheirOwnName) {
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    start(base_ / "engine");
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    testkit::export_typed_names(*engine_, out, [&](const std::string& folder) { expect_whole(out, folder); });
}

TEST_F(ExportFolderNames, AZoneNamingItsSampleByAPathIsAMissingSampleNeverShippedNorFollowed) {
    const struct {
        const char* zone;
        const char* lure;  // a file put where the path leads, below the multisample's folder; none when empty
    } cases[] = {
        {"../MS001001.", ""},
        {"sub/MS1.KSF", "sub/MS1.KSF"},
        {"/etc/passwd", ""},
        {"..\\MS1.KSF", ""},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const fs::path sets = base_ / ("sets" + std::to_string(++round));
        set_ = testkit::bank_mix_sets(sets).live;
        // Vox Choir's first zone names its sample by a path.
        testkit::KmpFixture kmp = testkit::kmp_for_samples({"VOXC_C3.KSF", "VOXC_C4.KSF"}, 911, "Vox Choir");
        kmp.zones[0].ksf = c.zone;
        testkit::write_file(set_.root / "LIVE_2024" / "VOX_C001.KMP", testkit::kmp_bytes(kmp));
        const fs::path lure = set_.root / "LIVE_2024" / "VOX_C001" / c.lure;
        if (*c.lure) testkit::write_file(lure, testkit::ksf_bytes(testkit::plain_ksf(100, "Lure")));
        start(base_ / ("engine" + std::to_string(round)));
        const fs::path out = base_ / ("out" + std::to_string(round));
        fs::create_directories(out);

        const std::string named = "VOX_C001.KMP zone 1 names \"" + std::string(c.zone) + "\", a path and not a sample in its folder";
        const Json dry = export_as(out, "Gig", true);
        ASSERT_EQ(dry["ok"], true) << dump_json(dry);
        EXPECT_EQ(dry["result"]["missing"], Json::array({"Vox Choir Pad (set LIVE_2024): " + named})) << dump_json(dry["result"]);
        EXPECT_NE(dry["result"]["validationStatus"], "Passed");

        const Json refused = export_as(out, "Gig");
        ASSERT_EQ(refused["ok"], false) << dump_json(refused);
        EXPECT_NE(refused["error"]["message"].get<std::string>().find(named + ": the keyboard cannot play it."),
                  std::string::npos)
            << dump_json(refused);
        EXPECT_FALSE(fs::exists(out / "Gig"));
        // What was written, set aside, holds nothing the path leads to.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
            const std::string name = entry.path().filename().string();
            EXPECT_NE(name, "MS1.KSF") << entry.path();
            EXPECT_NE(name, "passwd") << entry.path();
            if (*c.lure && entry.is_regular_file()) EXPECT_NE(testkit::file_sha256(entry.path()), testkit::file_sha256(lure)) << entry.path();
        }
        engine_->stop();
    }
}

// One export chooses its package's folder once, and every step names that one answer: for a name
// the rules change ("Café Gig!" is written "Cafe_Gig") beside the package "Cafe Gig" in that folder,
// The folder the question answered for is the one the export writes into, or nothing: another
// folder put at its path before the export (the first renamed away) gets nothing, nor does the
// first where it went, and the reply says the folder is not the one chosen. Asked again, the
// question answers for the folder there now, and the export goes into it.
TEST_F(ExportFolderNames, AFolderPutInPlaceOfTheOneAnsweredForIsWrittenNothing) {
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    start(base_ / "engine");
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json told = folder_for(out, "Gig");
    ASSERT_EQ(told["opened"], true) << dump_json(told);
    EXPECT_EQ(told.contains("outputIdentity"), false);
    fs::rename(out, base_ / "moved");
    fs::create_directories(out);
    const Json refused = export_as(out, "Gig");
    ASSERT_EQ(refused["ok"], false) << dump_json(refused);
    EXPECT_EQ(refused["error"]["message"],
              "The output folder " + out.string() + " is not the folder you chose any more: another folder stands "
              "in its place, so your new set was not exported and nothing was written. Choose the folder again, "
              "then export again.");
    EXPECT_EQ(names_in(out), std::vector<std::string>{});
    EXPECT_EQ(names_in(base_ / "moved"), std::vector<std::string>{});
    ASSERT_EQ(folder_for(out, "Gig")["opened"], true);
    ASSERT_EQ(export_as(out, "Gig")["ok"], true);
    expect_whole(out, "Gig");
}

// "Cafe_Gig_2" is what the folder question tells, what the under-way mark records, where the
// package is written and every path the reply, the last export's record and the checks name. The
// other package taken away once the mark is written frees "Cafe_Gig", and the export still writes
// the folder it chose; the next export chooses "Cafe_Gig", and with its output folder moved as the
// package takes that name every path names where the package went.
TEST_F(ExportFolderNames, TheFolderChosenOnceIsTheOneTheMarkTheReplyAndThePackageName) {
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    start(base_ / "engine");
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    ASSERT_EQ(export_as(out, "Cafe Gig")["ok"], true);
    const std::string typed = "Caf\u00e9 Gig!";
    const std::string chosen = "Cafe_Gig_2";
    const Json told = folder_for(out, typed);
    ASSERT_EQ(told["folderName"], chosen) << dump_json(told);
    EXPECT_EQ(told["replaces"], false);
    const Json params = Json::object({{"outputRoot", out.string()}, {"packageName", typed}});

    Json reply;
    if (!testkit::release_build()) {
        // Held as the read-me is written: the folder is chosen and the mark written by then.
        engine_->stop();
        engine_->launch({"QUORVEX_PAUSE_WRITE=README_LOAD_INSTRUCTIONS.txt"});
        Json mark;
        bool held = false;
        std::tie(reply, held) = engine_->call_held("plexa.export", params, [&] {
            mark = parse_json(testkit::read_file(engine_->data() / "last-export.json")).value("underWay", Json());
            fs::remove_all(out / "Cafe_Gig");
        });
        ASSERT_TRUE(held) << "the engine did not stop at the read-me";
        EXPECT_EQ(mark.value("folderName", Json()), chosen) << dump_json(mark);
        EXPECT_EQ(mark.value("outputRoot", Json()), out.string());
        EXPECT_EQ(mark.value("packageName", Json()), typed);
    } else {
        reply = engine_->call("plexa.export", params);
    }
    ASSERT_EQ(reply["ok"], true) << dump_json(reply);
    const Json& result = reply["result"];
    const fs::path package = out / chosen;
    EXPECT_EQ(result["folderName"], chosen);
    EXPECT_EQ(result["outputPath"], package.string());
    EXPECT_EQ(result["copiedPcg"], (package / (chosen + ".PCG")).string());
    EXPECT_EQ(result["manifestPath"], (package / "manifest.json").string());
    EXPECT_EQ(result["generatedKsc"], (package / (chosen + ".KSC")).string());
    EXPECT_TRUE(fs::is_regular_file(result["generatedKsc"].get<std::string>()));
    EXPECT_EQ(result["replacedEarlier"], false);
    EXPECT_GT(result["copiedCount"].get<std::int64_t>(), 0);
    const std::vector<std::string> standing =
        !testkit::release_build() ? std::vector<std::string>{chosen} : std::vector<std::string>{"Cafe_Gig", chosen};
    EXPECT_EQ(names_in(out), standing);
    expect_whole(out, chosen);
    EXPECT_EQ(parse_json(testkit::read_file(package / "manifest.json"))["packageName"], typed);
    // The copied samples measured are the package's own files.
    std::int64_t samples = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(package / chosen))
        if (entry.is_regular_file()) samples += static_cast<std::int64_t>(entry.file_size());
    EXPECT_EQ(result["copiedBytes"], samples);
    // The last export's record and the project's output setting, which the checks read, name it too.
    EXPECT_EQ(engine_->result("engine.info")["lastExport"],
              Json::object({{"path", package.string()}, {"packageName", typed}}));
    const Json checks = engine_->result("validation.run");
    bool named = false;
    for (const Json& finding : checks["findings"])
        named = named || finding.value("message", std::string()) ==
                             "The last package written is " + chosen + ", in " + out.string() +
                                 ". The checks below read it as the keyboard will.";
    EXPECT_TRUE(named) << dump_json(checks["findings"]);
    engine_->result("plexa.export_told");
    EXPECT_FALSE(parse_json(testkit::read_file(engine_->data() / "last-export.json")).contains("underWay"));
    if (testkit::release_build()) return;

    // Exported again, the name "Cafe_Gig" free now is this export's one choice; its output folder
    // renamed just before the new package takes that name, the reply, the last export's record and
    // the checks all name the package where it went.
    engine_->stop();
    engine_->launch({"QUORVEX_PAUSE_RENAME=.Cafe_Gig.partial-"});
    const fs::path moved = base_ / "moved out";
    bool held = false;
    std::tie(reply, held) = engine_->call_held("plexa.export", params, [&] { fs::rename(out, moved); });
    ASSERT_TRUE(held) << "the engine did not stop as the package took its name" << dump_json(reply);
    ASSERT_EQ(reply["ok"], true) << dump_json(reply);
    const fs::path there = moved / "Cafe_Gig";
    EXPECT_EQ(reply["result"]["folderName"], "Cafe_Gig");
    EXPECT_EQ(reply["result"]["outputPath"], there.string());
    EXPECT_EQ(reply["result"]["copiedPcg"], (there / "Cafe_Gig.PCG").string());
    EXPECT_EQ(reply["result"]["generatedKsc"], (there / "Cafe_Gig.KSC").string());
    EXPECT_EQ(names_in(moved), (std::vector<std::string>{"Cafe_Gig", chosen}));
    expect_whole(moved, "Cafe_Gig");
    EXPECT_EQ(engine_->result("engine.info")["lastExport"], Json::object({{"path", there.string()}, {"packageName", typed}}));
    const std::string where = "The last package written is Cafe_Gig, in " + moved.string() + ".";
    const Json checked_again = engine_->result("validation.run");
    named = false;
    for (const Json& finding : checked_again["findings"])
        named = named || finding.value("message", std::string()).starts_with(where);
    EXPECT_TRUE(named) << where;
}

// The folder name told before an export and the export itself open the output folder alike:
// another account's link on the way is refused by both, in the same sentence, and nothing is
// written where it leads.
TEST_F(ExportFolderNames, AnotherAccountsLinkOnTheWayIsToldBeforeTheExportInTheExportsWords) {
    // Only root can give a link to another account.
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another account's can be made only by root";
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    start(base_ / "engine");
    const fs::path shared = base_ / "shared";
    const fs::path keep = base_ / "keep";
    fs::create_directories(shared);
    fs::create_directories(keep);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path link = shared / "Out";
    fs::create_symlink(keep, link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);

    const Json told = folder_for(link, "Gig");
    const Json exported = export_as(link, "Gig");
    ASSERT_EQ(exported["ok"], false) << dump_json(exported);
    EXPECT_EQ(exported["error"]["type"], "PermissionError");
    EXPECT_NE(exported["error"]["message"].get<std::string>().find("another account made"), std::string::npos);
    EXPECT_EQ(told["refusal"], exported["error"]["message"]) << dump_json(told);
    EXPECT_TRUE(fs::is_empty(keep));
}

}  // namespace
}  // namespace quorvex
