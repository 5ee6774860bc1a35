// The writers of Edit my set, the tidied copy, the doctor and My Samples through the real engine
// process, used as a careless or hostile user would: set files that became pipes or links to a
// device, save folders that lead into the app's own data or nowhere, saves killed part-way,
// WAV files no sample can be made of, fractions for slot numbers and values of the wrong type.
// Every case leaves the engine answering, the set's own files byte for byte and, after a refusal,
// the project as it was.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/samples/sample_catalog.hpp"
#include "core/samples/sample_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr int HW_USER_A = 17;

const Bytes HW_MONO(sample_editing::SAMPLING_MONO.begin(), sample_editing::SAMPLING_MONO.end());

std::string hw_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// USER-A: 000 "Zero", 001 `second` (plays multisample 6), 002 "Spare", Init Programs after them;
// Set List 000 plays Zero and the second.
std::string hw_duderu_pcg(const std::string& second) {
    PcgFixture set(PcgModel::Duderu);
    auto& programs = set.program_bank(PcgIdentity::user(0)).count(16);
    for (std::size_t slot = 3; slot < 16; ++slot) programs.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    programs.names({"Zero", second, "Spare"}).object(1, testkit::pcg_program_playing(PcgModel::Duderu, second, HW_MONO, 6));
    set.sbk1(2)
        .list_name(0, "Gig")
        .slot(0, 0, {.name = "Zero", .bank = HW_USER_A, .patch = 0})
        .slot(0, 1, {.name = second, .bank = HW_USER_A, .patch = 1});
    return hw_text(set.bytes());
}


Json hw_program(const Json& slot) { return Json{{"kind", "Program"}, {"bank", HW_USER_A}, {"slot", slot}}; }
Json hw_op(const std::string& type, Json params) { return Json{{"op", Json{{"type", type}, {"params", std::move(params)}}}}; }
Json hw_rename(const std::string& name) { return hw_op("renameObject", {{"item", hw_program(1)}, {"name", name}}); }

std::string hw_message(const Json& reply) {
    EXPECT_EQ(reply["ok"], false) << dump_json(reply);
    return reply["ok"] == false ? reply["error"]["message"].get<std::string>() : std::string();
}

// The hidden entries below a folder: stages and temporaries a save leaves when it is cut short.
std::vector<std::string> hw_hidden(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    if (!fs::exists(folder, error)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".")) out.push_back(entry.path().lexically_relative(folder).string());
    return out;
}

class HostileWriters : public ::testing::Test {
protected:
    HostileWriters() : base_(fs::canonical(temp_.path())), engine_(base_) {
        testkit::SetFolderFixture mine;
        mine.name = "MYSET";
        mine.pcg_bytes = hw_duderu_pcg("Plays");
        mine.multisamples = {testkit::numbered_multisample("Pad.KMP", {{"PAD_A.KSF", 50}, {"PAD_B.KSF", 51}}, 5, "Pad"),
                             testkit::numbered_multisample("Lead.KMP", {{"LEAD.KSF", 60}}, 6, "Lead")};
        mine_ = testkit::build_set_folder(base_ / "sets", mine);
        testkit::SetFolderFixture other;
        other.name = "OTHER";
        other.pcg_bytes = hw_duderu_pcg("Brings");
        other_ = testkit::build_set_folder(base_ / "sets", other);
        fs::create_directories(base_ / "copies");
    }

    // Both sets imported, MYSET open in Edit my set with one rename applied.
    void open_mine(std::vector<std::string> environment = {}) {
        engine_.launch(std::move(environment));
        engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
        mine_id_ = engine_.import(mine_.root);
        other_id_ = engine_.import(other_.root);
        ASSERT_FALSE(mine_id_.empty());
        ASSERT_FALSE(other_id_.empty());
        engine_.result("donor.edit_open", Json{{"packageId", mine_id_}});
        ASSERT_EQ(engine_.result("donor.edit_apply", hw_rename("Renamed"))["applied"], true);
    }
    // Asks for `method` into `folder` on the engine running, stopped by a pause hook it was started
    // with; while it is stopped, `while_held` is given the name of the save's stage in copies/
    // (empty when there is none). The reply, and whether the engine stopped.
    std::pair<Json, bool> save_held(const std::string& method, const fs::path& folder,
                                    const std::function<void(const std::string&)>& while_held) {
        Json reply;
        std::thread request([&] { reply = engine_.call(method, Json{{"packageId", mine_id_}, {"folder", folder.string()}}); });
        siginfo_t info {};
        const bool stopped = ::waitid(P_PID, static_cast<id_t>(engine_.pid()), &info, WSTOPPED | WNOWAIT) == 0;
        std::string stage;
        for (const auto& entry : fs::directory_iterator(base_ / "copies"))
            if (entry.path().filename().string().starts_with(".copy.plexa-")) stage = entry.path().filename().string();
        if (stopped) while_held(stage);
        ::kill(engine_.pid(), SIGCONT);
        request.join();
        return {reply, stopped};
    }
    // An edit saved into `target` killed as it writes its .PCG: the name of the stage it leaves in
    // copies/ (empty when there is none). The sets are imported first when they are not yet; else
    // the edit is opened again and changed once more.
    std::string left_stage(const fs::path& target) {
        if (mine_id_.empty()) {
            open_mine({"QUORVEX_KILL_SAVE_AT=MYSET_EDITED.PCG"});
        } else {
            engine_.launch({"QUORVEX_KILL_SAVE_AT=MYSET_EDITED.PCG"});
            engine_.result("donor.edit_open", Json{{"packageId", mine_id_}});
            EXPECT_EQ(engine_.result("donor.edit_apply", hw_rename("Renamed again"))["applied"], true);
        }
        EXPECT_TRUE(engine_.call("donor.edit_save", Json{{"packageId", mine_id_}, {"folder", target.string()}}).is_null());
        std::string stage;
        for (const auto& entry : fs::directory_iterator(base_ / "copies"))
            if (entry.path().filename().string().starts_with(".copy.plexa-")) stage = entry.path().filename().string();
        return stage;
    }
    std::map<std::string, std::string> sets() const { return testkit::tree_digest(base_ / "sets"); }
    std::string project() const { return testkit::read_file(engine_.data() / "project.psproj"); }
    void expect_answering() { EXPECT_EQ(engine_.call("engine.info")["ok"], true); }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    testkit::SetFolder mine_;
    testkit::SetFolder other_;
    std::string mine_id_;
    std::string other_id_;
};

// A set's file that became a pipe, or a link to a device, is never opened to wait for a writer nor
// read without end: Edit my set refuses the other set's .PCG by name, the doctor answers.
TEST_F(HostileWriters, SetFilesThatAreNoOrdinaryFilesAreNeverWaitedOn) {
    open_mine();
    const std::string project_before = project();
    const Json replace = hw_op("replaceObject", {{"item", hw_program(1)}, {"from", hw_program(1)}, {"donorPackageId", other_id_}});
    const Json duplicates{{"packageId", mine_id_}};
    const struct {
        std::string method;
        Json params;
        fs::path file;
        bool pipe;  // else a link to /dev/zero
    } cases[] = {
        {"doctor.duplicates", duplicates, mine_.kmp_files.front(), true},
        {"doctor.duplicates", duplicates, mine_.kmp_files.front(), false},
        {"donor.edit_preview", replace, other_.pcg, true},
        {"donor.edit_apply", replace, other_.pcg, false},
    };
    for (const auto& c : cases) {
        const std::string label = c.method + (c.pipe ? " over a pipe" : " over a link to /dev/zero");
        // Asked once first, as the app does, so what the engine keeps of the sets is in place.
        engine_.call(c.method, c.params);
        const auto before = sets();
        const fs::path kept = base_ / "kept";
        fs::rename(c.file, kept);
        if (c.pipe) {
            ASSERT_EQ(::mkfifo(c.file.c_str(), 0644), 0);
        } else {
            fs::create_symlink("/dev/zero", c.file);
        }
        const Json reply = engine_.call(c.method, c.params);
        if (c.method == "doctor.duplicates") {
            ASSERT_EQ(reply["ok"], true) << label << ": " << dump_json(reply);
        } else {
            // The device a link leads to lies outside the set's folder: told so, never opened.
            const std::string message = hw_message(reply);
            EXPECT_EQ(message, "We could not read the set's file: '" + c.file.filename().string() +
                                   (c.pipe ? "' is not an ordinary file (it is a device, a pipe or a socket), so it was "
                                             "not read."
                                           : "' is a link to a file outside the set's folder, or lies on another disk "
                                             "mounted in it, so it was not read."))
                << label;
        }
        expect_answering();
        fs::remove(c.file);
        fs::rename(kept, c.file);
        EXPECT_EQ(sets(), before) << label;
        EXPECT_EQ(project(), project_before) << label;
    }
    // With the files back, both roads answer again.
    EXPECT_EQ(engine_.call("doctor.duplicates", duplicates)["ok"], true);
    EXPECT_EQ(engine_.call("donor.edit_preview", replace)["ok"], true);
}

// The two saves share one rule for their folder: a whole path without a NUL, names the file system
// holds, outside the set's own folder and outside the engine's data folder (the My Samples library
// lives there).
TEST_F(HostileWriters, BothSavesRefuseTheSameFolders) {
    open_mine();
    const std::string project_before = project();
    const auto before = sets();
    const std::string whole_path = "Choose the folder again: we need its full path.";
    const std::string data_folder = "Choose a folder outside Plexa Studio's own data folder (" + engine_.data().string() +
                                    "): the app keeps your My Samples library and its records there.";
    const std::string long_name(300, 'n');
    const struct {
        std::string folder;
        std::string message;
    } cases[] = {
        {mine_.root.string(), "Choose a folder outside the set's own folder, so the set stays as it is."},
        {engine_.data().string(), data_folder},
        {(engine_.data() / "sample_catalog" / "My Samples - Duderu" / "MY_SAMPLES").string(), data_folder},
        {(engine_.data() / "copies").string(), data_folder},
        {(base_ / "copies").string() + std::string(1, '\0') + "x", whole_path},
        {"copies", whole_path},
        {"./copies", whole_path},
        {(base_ / "copies" / long_name).string(),
         "The folder name '" + std::string(40, 'n') + "…' is longer than this computer allows (255 characters). Choose a "
         "folder with a shorter name."},
    };
    for (const std::string method : {"donor.edit_save", "donor.tidy_save"})
        for (const auto& c : cases) {
            const Json params{{"packageId", mine_id_}, {"folder", c.folder}};
            EXPECT_EQ(hw_message(engine_.call(method, params)), c.message) << method << " " << dump_json(c.folder);
            expect_answering();
        }
    EXPECT_EQ(sets(), before);
    EXPECT_EQ(project(), project_before);
    EXPECT_FALSE(fs::exists(engine_.data() / "copies"));
    EXPECT_EQ(testkit::tree_digest(base_ / "copies"), (std::map<std::string, std::string>{}));
    EXPECT_EQ(testkit::tree_digest(engine_.data() / "sample_catalog"), (std::map<std::string, std::string>{}));
}

// A save killed part-way leaves its hidden stage; the next save into the same place sweeps it, and
// neither copy ever stands without its readme. Each engine starts again as after a reboot, its
// temporary folder new: what proves a stage the engine's own lives in the data folder.
TEST_F(HostileWriters, SavesKilledPartWayLeaveNothingTheNextSaveDoesNotSweep) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_SAVE_AT";
    const fs::path fresh = base_ / "copies" / "copy";
    const fs::path existing = base_ / "copies" / "existing";
    fs::create_directories(existing);
    testkit::write_file(existing / "mine.txt", "kept");
    const struct {
        std::string method;
        std::string killed_at;  // the file being written when the engine dies
        fs::path folder;
        std::string pcg;
        std::string readme;
    } cases[] = {
        {"donor.edit_save", "MYSET_EDITED.PCG", fresh, "MYSET_EDITED.PCG", "READ ME - EDITED SET.txt"},
        {"donor.edit_save", "MYSET_EDITED.PCG", existing, "MYSET_EDITED.PCG", "READ ME - EDITED SET.txt"},
        {"donor.tidy_save", std::string(set_tidying::README_NAME), fresh, "MYSET_TIDY.PCG", std::string(set_tidying::README_NAME)},
        {"donor.tidy_save", std::string(set_tidying::README_NAME), existing, "MYSET_TIDY.PCG",
         std::string(set_tidying::README_NAME)},
        // Between the stage's folder and its marker: an empty hidden folder is all that is left.
        {"donor.edit_save", ".plexa-stage", existing, "MYSET_EDITED.PCG", "READ ME - EDITED SET.txt"},
        {"donor.tidy_save", ".plexa-stage", fresh, "MYSET_TIDY.PCG", std::string(set_tidying::README_NAME)},
        // With the marker written whole under its temporary name, before that takes the marker's.
        {"donor.edit_save", "stage marker", fresh, "MYSET_EDITED.PCG", "READ ME - EDITED SET.txt"},
        {"donor.tidy_save", "stage marker", existing, "MYSET_TIDY.PCG", std::string(set_tidying::README_NAME)},
    };
    bool first = true;
    for (const auto& c : cases) {
        const std::string label = c.method + " killed at " + c.killed_at + " into " + c.folder.filename().string();
        if (first) {
            open_mine({"QUORVEX_KILL_SAVE_AT=" + c.killed_at});
            first = false;
        } else {
            engine_.launch({"QUORVEX_KILL_SAVE_AT=" + c.killed_at});
        }
        const auto before = sets();
        const Json params{{"packageId", mine_id_}, {"folder", c.folder.string()}};
        EXPECT_TRUE(engine_.call(c.method, params).is_null()) << label;  // the engine died
        EXPECT_NE(hw_hidden(base_ / "copies"), std::vector<std::string>{}) << label;  // what a crash leaves
        EXPECT_FALSE(fs::exists(c.folder / c.pcg)) << label;
        EXPECT_EQ(sets(), before) << label;

        engine_.stop();
        fs::remove_all(engine_.tmp());
        engine_.launch();
        const Json saved = engine_.result(c.method, params);
        EXPECT_EQ(saved["pcgPath"], (c.folder / c.pcg).string()) << label;
        EXPECT_EQ(saved["readmePath"], (c.folder / c.readme).string()) << label;
        EXPECT_EQ(hw_hidden(base_ / "copies"), std::vector<std::string>{}) << label;
        EXPECT_TRUE(testkit::check_pcg(ByteView(testkit::read_file(c.folder / c.pcg))).problems.empty()) << label;
        EXPECT_EQ(sets(), before) << label;
        fs::remove(c.folder / c.pcg);
        fs::remove(c.folder / c.readme);
    }
    EXPECT_EQ(testkit::read_file(existing / "mine.txt"), "kept");
    EXPECT_TRUE(fs::is_regular_file(engine_.data() / "marker.key"));
}

// A save killed part-way and then a start, with no save after it: the start sweeps the stage the
// save recorded in the data folder, so the folders saved into are byte for byte as they were
// before the save; a look-alike stage of the user's beside it, which no record names, stays.
TEST_F(HostileWriters, SavesKilledPartWayLeaveNothingOnceTheEngineStartsAgain) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_SAVE_AT";
    const fs::path fresh = base_ / "copies" / "copy";
    const fs::path existing = base_ / "copies" / "existing";
    fs::create_directories(existing);
    testkit::write_file(existing / "mine.txt", "kept");
    // Named as a stage is, with a marker and a partial .PCG in it: the user's all the same.
    for (const fs::path& folder : {base_ / "copies" / ".copy.plexa-abc123", existing / ".existing.plexa-def456"}) {
        fs::create_directories(folder);
        testkit::write_file(folder / ".plexa-stage", "plexa-mark 00000000000000000000000000000000 " + std::string(64, '0') + "\n");
        testkit::write_file(folder / "MYSET_EDITED.PCG", "my own notes");
    }
    const struct {
        std::string method;
        std::string killed_at;
        fs::path folder;
    } cases[] = {
        {"donor.edit_save", "MYSET_EDITED.PCG", fresh},
        {"donor.edit_save", "MYSET_EDITED.PCG", existing},
        {"donor.tidy_save", "MYSET_TIDY.PCG", fresh},
        {"donor.tidy_save", std::string(set_tidying::README_NAME), existing},
        {"donor.tidy_save", ".plexa-stage", existing},
        {"donor.edit_save", "stage marker", fresh},
    };
    bool first = true;
    for (const auto& c : cases) {
        const std::string label = c.method + " killed at " + c.killed_at + " into " + c.folder.filename().string();
        const auto before = testkit::tree_digest(base_ / "copies");
        if (first) {
            open_mine({"QUORVEX_KILL_SAVE_AT=" + c.killed_at});
            first = false;
        } else {
            engine_.launch({"QUORVEX_KILL_SAVE_AT=" + c.killed_at});
        }
        EXPECT_TRUE(engine_.call(c.method, Json{{"packageId", mine_id_}, {"folder", c.folder.string()}}).is_null())
            << label;  // the engine died
        EXPECT_NE(testkit::tree_digest(base_ / "copies"), before) << label;  // what a kill leaves
        engine_.stop();
        fs::remove_all(engine_.tmp());
        engine_.launch();
        EXPECT_EQ(testkit::tree_digest(base_ / "copies"), before) << label;
        // The record went with what it proved.
        for (const auto& entry : fs::directory_iterator(engine_.data()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("work-")) << label << ": " << entry.path();
        engine_.stop();
    }
    // Killed while a file in the stage stands under both its temporary and its own name (the link
    // made, the temporary not yet gone): the start knows the two names as the one file and sweeps it.
    const struct {
        std::string method;
        std::string linked;
        fs::path folder;
    } linked[] = {
        {"donor.tidy_save", "MYSET_TIDY.PCG", existing},
        {"donor.edit_save", "MYSET_EDITED.PCG", fresh},
        {"donor.tidy_save", std::string(set_tidying::README_NAME), fresh},
    };
    for (const auto& c : linked) {
        const std::string label = c.method + " killed with " + c.linked + " linked into " + c.folder.filename().string();
        const auto before = testkit::tree_digest(base_ / "copies");
        engine_.launch({"QUORVEX_PAUSE_LINKED=" + c.linked});
        const auto [reply, stopped] = engine_.call_held(c.method, Json{{"packageId", mine_id_}, {"folder", c.folder.string()}},
                                                        [&] { ::kill(engine_.pid(), SIGKILL); });
        EXPECT_TRUE(stopped) << label << ": " << dump_json(reply);
        EXPECT_NE(testkit::tree_digest(base_ / "copies"), before) << label;
        engine_.stop();
        fs::remove_all(engine_.tmp());
        engine_.launch();
        EXPECT_EQ(testkit::tree_digest(base_ / "copies"), before) << label;
        engine_.stop();
    }
}

// Held at a step (just before a save writes its .PCG into its stage; just before a stage made in
// place of a new folder takes that folder's name), the stage is swapped for a link to another folder
// of the user's. The write goes on into the stage the engine made, wherever it now is; nothing is
// written through the link, no copy takes the folder's name (a link renamed there goes back), and
// the save says why in a sentence.
TEST_F(HostileWriters, AStageSwappedForALinkWhileAStepIsHeldChangesNothingOutside) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hooks QUORVEX_PAUSE_WRITE and QUORVEX_PAUSE_RENAME";
    const fs::path victim = base_ / "user";
    fs::create_directories(victim);
    testkit::write_file(victim / "mine.txt", "kept");
    const fs::path target = base_ / "copies" / "copy";
    const struct {
        std::string method;
        std::string pause;
    } cases[] = {
        {"donor.edit_save", "QUORVEX_PAUSE_WRITE=MYSET_EDITED.PCG"},
        {"donor.tidy_save", "QUORVEX_PAUSE_WRITE=MYSET_TIDY.PCG"},
        {"donor.edit_save", "QUORVEX_PAUSE_RENAME=.copy.plexa-"},
        {"donor.tidy_save", "QUORVEX_PAUSE_RENAME=.copy.plexa-"},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " held at " + c.pause);
        if (first) open_mine({c.pause});
        else engine_.launch({c.pause});
        first = false;
        const auto before = sets();
        const auto victims = testkit::tree_digest(victim);
        std::string stage;
        auto [reply, stopped] = save_held(c.method, target, [&](const std::string& found) {
            stage = found;
            if (stage.empty()) return;
            fs::rename(base_ / "copies" / stage, base_ / "moved");
            fs::create_directory_symlink(victim, base_ / "copies" / stage);
        });
        ASSERT_TRUE(stopped);
        ASSERT_FALSE(stage.empty());
        EXPECT_NE(hw_message(reply).find("was moved or replaced while it was written, so the copy was not saved"),
                  std::string::npos) << dump_json(reply);
        EXPECT_EQ(testkit::tree_digest(victim), victims);
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        EXPECT_EQ(fs::read_symlink(base_ / "copies" / stage), victim);
        EXPECT_EQ(sets(), before);
        expect_answering();
        fs::remove(base_ / "copies" / stage);
        fs::remove_all(base_ / "moved");
    }
}

// A save killed while its stage held a changed sample file leaves the stage; while the next save's
// sweep removes it, held as it starts, a folder inside it is swapped for a link to the user's own
// set folder holding a sample of that name. The sweep removes through the folders it opened, never
// through the link: the user's sample stays byte for byte, the leftover with the link is kept and
// logged, and the save makes its copy.
TEST_F(HostileWriters, AFolderInALeftStageSwappedForALinkWhileTheSweepRemovesChangesNothingOutside) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hooks QUORVEX_KILL_SAVE_AT and QUORVEX_PAUSE_REMOVE";
    const struct {
        const char* label;
        bool mount;  // the user's set folder bind-mounted over the stage's folder, else a link in its place
    } cases[] = {{"a link", false}, {"a bind mount", true}};
    for (const auto& c : cases) {
        if (c.mount && ::geteuid() != 0) continue;  // only root may bind-mount a folder
        SCOPED_TRACE(c.label);
        const fs::path target = base_ / "copies" / "copy";
        const fs::path users_set = base_ / "user" / "LIVE_2024";
        testkit::write_file(users_set / "VOX_C001" / "MS001000.KSF", "the user's own sample");
        const std::string stage = left_stage(target);
        ASSERT_FALSE(stage.empty());
        // What the stage of an edit that changed a sample holds besides.
        const fs::path changed = base_ / "copies" / stage / "Changed sample files" / "LIVE_2024";
        testkit::write_file(changed / "VOX_C001" / "MS001000.KSF", "the changed sample");
        const auto users = testkit::tree_digest(base_ / "user");
        const auto before = sets();

        engine_.stop();
        fs::remove_all(engine_.tmp());
        // A stage no record in the data folder names (left by an engine that kept none): the start
        // leaves it to the next save's sweep, which is held here.
        for (const auto& entry : fs::directory_iterator(engine_.data()))
            if (entry.path().filename().string().starts_with("work-")) fs::remove(entry.path());
        engine_.launch({"QUORVEX_PAUSE_REMOVE=.copy.plexa-"});
        bool mounted = false;
        auto [reply, stopped] = save_held("donor.edit_save", target, [&](const std::string&) {
            if (c.mount) {
                mounted = ::mount(users_set.c_str(), changed.c_str(), nullptr, MS_BIND, nullptr) == 0;
                return;
            }
            fs::rename(changed, base_ / "moved");
            fs::create_directory_symlink(users_set, changed);
        });
        ASSERT_TRUE(stopped);
        ASSERT_TRUE(mounted || !c.mount) << "this machine refuses a bind mount";
        ASSERT_EQ(reply["ok"], true) << dump_json(reply);
        EXPECT_EQ(reply["result"]["pcgPath"], (target / "MYSET_EDITED.PCG").string());
        EXPECT_EQ(testkit::tree_digest(base_ / "user"), users);
        if (mounted) EXPECT_EQ(::umount2(changed.c_str(), MNT_DETACH), 0);
        else EXPECT_EQ(fs::read_symlink(changed), users_set);
        EXPECT_EQ(sets(), before);
        expect_answering();
        engine_.stop();
        fs::remove_all(base_ / "copies" / stage);
        fs::remove_all(target);
        fs::remove_all(base_ / "moved");
    }
}

// A save killed while its stage held a changed sample file leaves the stage; before the next save
// a folder inside it is the user's own set folder, bind-mounted there (or a link to it). The sweep
// never enters a mount nor follows a link: the user's samples stay byte for byte, the leftover is
// kept, and the save of the user's set makes its copy (no sample of the set changed).
TEST_F(HostileWriters, TheUsersSetMountedOrLinkedInsideALeftStageIsNeverSwept) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_SAVE_AT";
    for (const bool mount : {false, true}) {
        if (mount && ::geteuid() != 0) continue;  // only root may bind-mount a folder
        SCOPED_TRACE(mount ? "a bind mount" : "a link");
        const fs::path target = base_ / "copies" / "copy";
        const std::string stage = left_stage(target);
        ASSERT_FALSE(stage.empty());
        const fs::path changed = base_ / "copies" / stage / "Changed sample files" / "LIVE_2024";
        fs::create_directories(changed.parent_path());
        struct Unmount {
            fs::path at;
            ~Unmount() {
                if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
            }
        } unmount;
        if (mount) {
            fs::create_directories(changed);
            ASSERT_EQ(::mount(mine_.root.c_str(), changed.c_str(), nullptr, MS_BIND, nullptr), 0) << "this machine refuses a bind mount";
            unmount.at = changed;
        } else {
            fs::create_directory_symlink(mine_.root, changed);
        }
        const auto before = sets();
        ASSERT_FALSE(before.empty());

        engine_.stop();
        fs::remove_all(engine_.tmp());
        engine_.launch();
        const Json reply = engine_.call("donor.edit_save", Json{{"packageId", mine_id_}, {"folder", target.string()}});
        ASSERT_EQ(reply["ok"], true) << dump_json(reply);
        EXPECT_EQ(reply["result"]["pcgPath"], (target / "MYSET_EDITED.PCG").string());
        EXPECT_EQ(sets(), before);
        EXPECT_TRUE(fs::exists(fs::symlink_status(changed)));  // the leftover with the user's folder stays
        expect_answering();
        engine_.stop();
        if (mount) {
            EXPECT_EQ(::umount2(changed.c_str(), MNT_DETACH), 0);
            unmount.at.clear();
        }
        EXPECT_EQ(sets(), before);
        fs::remove_all(base_ / "copies" / stage);
        fs::remove_all(target);
    }
}

// Held as it writes into its stage, a save into a folder two levels below any that stood finds
// the first folder it made renamed away and the user's own folders put at those names. The copy is
// never saved into the moved folder, the stage and the folders the save made go through their own
// descriptors, and the user's folders and files at those names stay.
TEST_F(HostileWriters, TheFoldersASaveMadeGoThroughTheirOwnDescriptors) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_WRITE";
    for (const std::string method : {"donor.edit_save", "donor.tidy_save"}) {
        SCOPED_TRACE(method);
        const std::string pcg = method == "donor.edit_save" ? "MYSET_EDITED.PCG" : "MYSET_TIDY.PCG";
        if (mine_id_.empty()) open_mine({"QUORVEX_PAUSE_WRITE=" + pcg});
        else engine_.launch({"QUORVEX_PAUSE_WRITE=" + pcg});
        const fs::path made = base_ / "copies" / "new";
        const fs::path target = made / "deeper" / "copy";
        const auto before = sets();
        Json reply;
        std::thread request([&] { reply = engine_.call(method, Json{{"packageId", mine_id_}, {"folder", target.string()}}); });
        siginfo_t info {};
        const bool stopped = ::waitid(P_PID, static_cast<id_t>(engine_.pid()), &info, WSTOPPED | WNOWAIT) == 0;
        if (stopped) {
            fs::rename(made, base_ / "moved");
            fs::create_directories(made / "deeper");  // the user's own, empty
            testkit::write_file(made / "notes.txt", "the user's");
        }
        ::kill(engine_.pid(), SIGCONT);
        request.join();
        ASSERT_TRUE(stopped);
        EXPECT_NE(hw_message(reply).find("was moved or replaced while it was written, so the copy was not saved"),
                  std::string::npos) << dump_json(reply);
        EXPECT_TRUE(fs::is_directory(made / "deeper") && fs::is_empty(made / "deeper"));
        EXPECT_EQ(testkit::read_file(made / "notes.txt"), "the user's");
        // What the save made in the folder moved away went with it: its stage, its folders.
        EXPECT_FALSE(fs::exists(base_ / "moved" / "deeper"));
        EXPECT_TRUE(fs::is_directory(base_ / "moved"));  // renamed by the user: no name of the save's
        EXPECT_EQ(sets(), before);
        expect_answering();
        engine_.stop();
        fs::remove_all(made);
        fs::remove_all(base_ / "moved");
    }
}

// Under a low limit on the files the engine may hold open, each save answers: with its copy, or
// with a sentence saying the computer ran out of open files in a folder of the user's, never
// blaming the set or the folder chosen and never naming the save's hidden stage; nothing of a
// refused save is left, and the sets stay byte for byte.
TEST_F(HostileWriters, ASaveOutOfOpenFilesIsToldInASentence) {
    if (const char* why = testkit::OwnerEngine::why_no_open_file_limit()) GTEST_SKIP() << why;
    open_mine();
    const auto before = sets();
    const std::string told = "This computer ran out of open files while Plexa Studio was working in ";
    const std::string told_end = ", so this was not done. Close some programs, or raise the limit on open files, then try again.";
    for (const std::string method : {"donor.edit_save", "donor.tidy_save"}) {
        bool refused = false;
        for (std::size_t room = 0; room < 18; ++room) {
            SCOPED_TRACE(method + " with room for " + std::to_string(room) + " more open files");
            // A folder of each save's own: one save's copy is never the other's leftover.
            const fs::path target = base_ / "copies" / (method + " copy " + std::to_string(room));
            const Json reply =
                engine_.call_with_open_files(room, method, Json{{"packageId", mine_id_}, {"folder", target.string()}});
            if (reply["ok"] != true) {
                const std::string message = hw_message(reply);
                EXPECT_TRUE(message.starts_with(told) && message.ends_with(told_end)) << message;
                EXPECT_EQ(message.find(".plexa-"), std::string::npos) << message;
                EXPECT_FALSE(fs::exists(target));
                refused = true;
            }
            EXPECT_EQ(hw_hidden(base_ / "copies"), std::vector<std::string>{});
            expect_answering();
        }
        EXPECT_TRUE(refused) << method;
    }
    EXPECT_EQ(sets(), before);
}

// Folders of the user's that merely look like a save's stage, beside a new copy's folder or inside
// an existing one: no save removes them or anything in them, whatever marker file they hold, and
// each save still answers with its copy. Only a folder of the stage's shape that holds nothing of
// anyone's goes: an empty one, or one holding nothing but an empty marker.
TEST_F(HostileWriters, SavesLeaveTheUsersStageLookAlikes) {
    open_mine();
    const fs::path copies = base_ / "copies";
    const fs::path existing = copies / "existing";
    fs::create_directories(existing);
    testkit::write_file(existing / "mine.txt", "kept");
    enum class Marker { Empty, HardLinkToUserFile, None };
    const struct {
        const char* label;
        Marker marker;
        bool with_takes;
        bool swept;
    } cases[] = {
        {"an empty marker beside the user's takes", Marker::Empty, true, false},
        {"an empty marker alone", Marker::Empty, false, true},
        {"a marker that is a second name of the user's file", Marker::HardLinkToUserFile, true, false},
        {"no marker, the user's takes", Marker::None, true, false},
    };
    for (const std::string method : {"donor.edit_save", "donor.tidy_save"})
        for (const bool inside : {true, false})
            for (const auto& c : cases) {
                const std::string label = method + (inside ? " into an existing folder, " : " into a new folder, ") + c.label;
                const fs::path target = inside ? existing : copies / "fresh";
                const fs::path look_alike =
                    (inside ? existing : copies) / ("." + target.filename().string() + ".plexa-abc123");
                fs::create_directories(look_alike);
                if (c.with_takes) testkit::write_file(look_alike / "take1.wav", "a take");
                if (c.marker == Marker::Empty) testkit::write_file(look_alike / ".plexa-stage", "");
                if (c.marker == Marker::HardLinkToUserFile) fs::create_hard_link(existing / "mine.txt", look_alike / ".plexa-stage");
                auto before = testkit::tree_digest(copies);
                const std::string swept = look_alike.lexically_relative(copies).string();
                if (c.swept)
                    std::erase_if(before, [&](const auto& entry) {
                        return entry.first == swept || entry.first.starts_with(swept + "/");
                    });
                const Json saved = engine_.result(method, Json{{"packageId", mine_id_}, {"folder", target.string()}});
                ASSERT_FALSE(saved.is_null()) << label;
                expect_answering();
                const fs::path pcg = saved["pcgPath"].get<std::string>();
                const fs::path readme = saved["readmePath"].get<std::string>();
                EXPECT_TRUE(fs::is_regular_file(pcg)) << label;
                fs::remove(pcg);
                fs::remove(readme);
                if (!inside) fs::remove(target);
                EXPECT_EQ(testkit::tree_digest(copies), before) << label;
                EXPECT_EQ(testkit::read_file(existing / "mine.txt"), "kept") << label;
                EXPECT_EQ(fs::exists(look_alike), !c.swept) << label;
                fs::remove_all(look_alike);
            }
    // An empty folder of the stage's shape is what a save killed before its marker leaves.
    const fs::path empty = existing / ".existing.plexa-zzz999";
    fs::create_directories(empty);
    const Json saved = engine_.result("donor.tidy_save", Json{{"packageId", mine_id_}, {"folder", existing.string()}});
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_EQ(testkit::read_file(existing / "mine.txt"), "kept");
    EXPECT_NE(testkit::read_file(engine_.data() / "logs" / "engine.log").find("save_stage_kept"), std::string::npos);
}

// A slot of 1.5 chooses no slot: the rename is refused and USER-A 001 keeps its name.
TEST_F(HostileWriters, FractionsChooseNoSlot) {
    open_mine();
    const std::string project_before = project();
    const auto before = sets();
    const struct {
        Json slot;
        std::string message;
    } cases[] = {
        {1.5, "We could not read the sound to rename: its slot must be a whole number, not 1.5."},
        {"1.5", "We could not read the sound to rename: its slot must be a whole number, not '1.5'."},
        {true, "We could not read the sound to rename: its slot must be a whole number, not true."},
    };
    for (const auto& c : cases)
        for (const char* method : {"donor.edit_preview", "donor.edit_apply"}) {
            const Json reply =
                engine_.result(method, hw_op("renameObject", {{"item", hw_program(c.slot)}, {"name", "Nope"}}));
            EXPECT_EQ(reply["changes"], Json::array()) << method << " " << dump_json(c.slot);
            ASSERT_EQ(reply["refused"].size(), 1u) << dump_json(reply);
            EXPECT_EQ(reply["refused"][0]["reason"], c.message) << method;
        }
    // A whole number written as 1.0 is still slot 1.
    EXPECT_EQ(engine_.result("donor.edit_preview", hw_op("renameObject", {{"item", hw_program(1.0)}, {"name", "Nope"}}))
                  ["changes"].size(),
              1u);
    EXPECT_EQ(project(), project_before);
    EXPECT_EQ(sets(), before);
}

// Values of the wrong type and files gone get sentences of their own, not a library's words.
TEST_F(HostileWriters, WrongValuesAndMissingFilesAreToldInSentences) {
    open_mine();
    const std::string project_before = project();
    const auto before = sets();
    const Json sort = Json{{"packageId", mine_id_}, {"op", Json{{"type", "sortBank"}, {"mode", "az"}, {"banks", "x"}}}};
    EXPECT_EQ(hw_message(engine_.call("donor.tidy_preview", sort)),
              "banks must be a list of the banks to tidy, such as [{\"kind\": \"Program\", \"bank\": 0}], not \"x\".");
    const Json trim = engine_.result("donor.edit_preview", hw_op("setListSettings", {{"list", 0}, {"eqTrim", "abc"}}));
    ASSERT_EQ(trim["refused"].size(), 1u) << dump_json(trim);
    EXPECT_EQ(trim["refused"][0]["reason"], "Input Trim must be a whole number from 0 to 99, not 'abc'.");
    EXPECT_EQ(project(), project_before);

    engine_.result("donor.edit_close");
    fs::rename(mine_.pcg, base_ / "away.PCG");
    EXPECT_EQ(hw_message(engine_.call("donor.edit_open", Json{{"packageId", mine_id_}})),
              "'MYSET' cannot be opened: its file MYSET.PCG is no longer in " + mine_.root.string() +
                  ". Put the file back there, or import the set again.");
    fs::rename(base_ / "away.PCG", mine_.pcg);
    expect_answering();
    EXPECT_EQ(sets(), before);
}

// My Samples over a generated NAUTILUS set.
class HostileIntake : public ::testing::Test {
protected:
    HostileIntake() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    fs::path area() const { return engine_.data() / "sample_catalog"; }
    fs::path wav(const std::string& name, std::uint32_t rate, std::size_t frames) {
        testkit::WavFixture wav;
        wav.rate = rate;
        wav.data = testkit::pcm16_le(testkit::test_audio(frames));
        fs::create_directories(base_ / "wav");
        testkit::write_file(base_ / "wav" / name, testkit::wav_bytes(wav));
        return base_ / "wav" / name;
    }
    std::string refusal(const Json& params) {
        const Json reply = engine_.call("samples.create", params);
        return reply["ok"] == true ? "ok" : reply["error"]["message"].get<std::string>();
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
};

// A sample is made of what the sample edits of Edit my set take: 4,000 to 192,000 Hz and at least
// two frames; a zone names its keys.
TEST_F(HostileIntake, SoundsAreMadeOnlyOfAudioASampleEditTakes) {
    engine_.launch();
    const testkit::SetFolder own = testkit::piano_set_folder(base_ / "sets", "OWN", testkit::own_pad_set_pcg());
    ASSERT_FALSE(engine_.import(own.root).empty());
    engine_.result("samples.library", Json::object());
    const auto library_before = testkit::tree_digest(area());
    const std::string project_before = testkit::read_file(engine_.data() / "project.psproj");
    const auto sets_before = testkit::tree_digest(base_ / "sets");
    auto zone = [](const fs::path& file) { return Json::object({{"wav", file.string()}, {"root", 60}, {"top", 127}}); };
    const struct {
        Json zone;
        std::string message;
    } cases[] = {
        {zone(wav("fast.wav", 4'294'967'295u, 400)), "fast.wav has 1 channels at 4294967295 Hz; we cannot use it."},
        {zone(wav("slow.wav", 1, 400)), "slow.wav has 1 channels at 1 Hz; we cannot use it."},
        {zone(wav("low.wav", 3'999, 400)), "low.wav has 1 channels at 3999 Hz; we cannot use it."},
        {zone(wav("one.wav", 48'000, 1)), "one.wav holds no audio."},
        {Json::object({{"wav", wav("good.wav", 48'000, 400).string()}, {"root", 60}}),
         "Sample 1: top is missing: every sample needs its root key and its top key."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(Json::object({{"name", "Strings"}, {"zones", Json::array({c.zone})}})), c.message);
        EXPECT_EQ(testkit::tree_digest(area()), library_before);
        EXPECT_EQ(testkit::read_file(engine_.data() / "project.psproj"), project_before);
    }
    // The limits themselves are taken.
    for (const std::uint32_t rate : {4'000u, 192'000u}) {
        const Json made = engine_.call(
            "samples.create", Json::object({{"name", "Edge " + std::to_string(rate)},
                                            {"zones", Json::array({zone(wav("edge.wav", rate, 2))})}}));
        EXPECT_EQ(made["ok"], true) << dump_json(made);
    }
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
}

// A full disk in the middle of a library change is told as such, not as an internal error.
TEST_F(HostileIntake, AFullDiskIsToldInWordsOfItsOwn) {
    if (testkit::release_build()) GTEST_SKIP() << "no write-failure hook in a release build";
    engine_.launch();
    const testkit::SetFolder own = testkit::piano_set_folder(base_ / "sets", "OWN", testkit::own_pad_set_pcg());
    ASSERT_FALSE(engine_.import(own.root).empty());
    const fs::path library = area() / "My Samples - Nautilus";
    engine_.result("samples.library", Json::object());
    engine_.stop();
    const auto before = testkit::tree_digest(area());
    engine_.launch({"QUORVEX_FAIL_LIBRARY_WRITE=library.json"});
    const std::string project_before = testkit::read_file(engine_.data() / "project.psproj");
    const Json zones = Json::array({Json::object({{"wav", wav("s.wav", 48'000, 400).string()}, {"root", 60}, {"top", 127}})});
    const Json full = engine_.call("samples.create", Json::object({{"name", "Strings"}, {"zones", zones}}));
    ASSERT_EQ(full["ok"], false) << dump_json(full);
    EXPECT_EQ(full["error"]["type"], "NotEnoughSpace");
    EXPECT_EQ(full["error"]["message"], "The disk filled up while Plexa Studio was writing in " + library.string() +
                                            ", so this was not done. Free some space on that disk, then try again.");
    EXPECT_EQ(testkit::tree_digest(area()), before);
    EXPECT_EQ(testkit::read_file(engine_.data() / "project.psproj"), project_before);
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);
}

// A set whose name is as long as a file name can be: My Samples starts from it, and a copy of it
// that would need a longer name is refused in words that say so.
TEST_F(HostileIntake, ASetWithALongNameIsUsedAndItsCopyIsToldWhyNot) {
    engine_.launch();
    const std::string name(250, 'L');
    const testkit::SetFolder own = testkit::piano_set_folder(base_ / "sets", name, testkit::own_pad_set_pcg());
    const std::string id = engine_.import(own.root);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(engine_.call("samples.library", Json::object())["ok"], true);
    engine_.result("donor.edit_open", Json{{"packageId", id}});
    const Json renamed = engine_.result(
        "donor.edit_apply", hw_op("renameObject", {{"item", Json{{"kind", "Program"}, {"bank", HW_USER_A}, {"slot", 0}}},
                                                   {"name", "Renamed"},
                                                   {"includeFactoryBanks", true}}));
    ASSERT_EQ(renamed["applied"], true) << dump_json(renamed);
    const std::string project_before = testkit::read_file(engine_.data() / "project.psproj");
    const auto sets_before = testkit::tree_digest(base_ / "sets");
    for (const char* method : {"donor.edit_save", "donor.tidy_save"}) {
        const std::string message = hw_message(engine_.call(method, Json{{"packageId", id}}));
        EXPECT_TRUE(message.starts_with("The name '" + std::string(40, 'L') + "…' is longer than this computer allows"))
            << method << ": " << message;
        EXPECT_TRUE(message.ends_with("Give the set's .PCG file a shorter name and import it again, then save."))
            << message;
    }
    EXPECT_EQ(testkit::read_file(engine_.data() / "project.psproj"), project_before);
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
}

}  // namespace
}  // namespace quorvex
