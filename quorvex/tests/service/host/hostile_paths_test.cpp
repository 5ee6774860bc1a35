// Paths and parameters a hostile caller sends: the real engine refuses each with a sentence, answers
// the next request, writes nothing outside its data folder and keeps the project as it was; the
// service-level rules behind it (the parameter rule, the project file's write-failure words).
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "models/project_bundle.hpp"
#include "service/context/params.hpp"
#include "service/project/project_state.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/service_rig.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "files/names/name_rules.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::EngineOptions;
using testkit::read_file;
using testkit::run_engine;
using testkit::TempDir;
using testkit::write_file;

// Taken from the shared constant, so the NUL rows of both the engine test and the parameter test
// follow a change of that sentence. The other refusals are spelled out here, and a change of their
// words must be made here too.
const std::string NUL_WORDS(NUL_IN_PATH_REFUSAL);
const std::string NO_PLACE =
    "Plexa Studio could not use that place: it is not a folder on this computer. Choose the folder that holds the "
    "set's .PCG file.";
// Only the tail of the sentence: each row puts the last part of its path in quotes before it, so
// /proc/self/fd/0 is told as '0'.
const std::string NOT_ORDINARY = " is not an ordinary file (it is a device, a pipe or a socket), so it was not read.";

// Every entry below `root` (links not followed) with its size; the engine's data and temporary
// folders left out.
std::map<std::string, std::uintmax_t> entries_outside(const fs::path& root, const fs::path& data, const fs::path& tmp) {
    // Keyed and ordered by path, so two snapshots compare equal whatever order the file system
    // lists its entries in.
    std::map<std::string, std::uintmax_t> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == data || it->path() == tmp) {
            // Without this the walk would still go down into the folder. The continue then leaves
            // out the folder's own entry as well, so the engine may create the data folder without
            // changing the snapshot.
            it.disable_recursion_pending();
            continue;
        }
        std::error_code error;
        // is_regular_file follows a link, so links are ruled out separately. Folders, pipes and
        // links all count as 0: for them the snapshot proves only that the name is still there.
        // The error_code forms keep an entry that cannot be examined from throwing out of the
        // walk.
        found[it->path().string()] = it->is_regular_file(error) && !it->is_symlink(error) ? it->file_size(error) : 0;
    }
    return found;
}

// One request as it goes to the engine, with the exact words it must be refused with; `what` only
// labels a failed check.
struct HostileCase {
    const char* what;
    std::string method;
    Json params;
    std::string message;  // the whole error message
};

TEST(HostilePaths, EachIsRefusedWithASentenceAndTheEngineGoesOnUnharmed) {
    TempDir temp;
    // Links in the temporary path are resolved once here, so every path built from base is spelled
    // the same way.
    const fs::path base = fs::canonical(temp.path());
    const fs::path data = base / "data";
    const fs::path tmp = base / "tmp";
    fs::create_directories(tmp);
    const fs::path chosen = base / "chosen";
    write_file(chosen / "victim.txt", "victim");
    write_file(chosen / "x.txt", "x");
    fs::create_directories(chosen / "Folder.psproj");
    fs::create_directories(chosen / "set" / "deeper");
    // Nothing ever opens this pipe for writing, so a plain blocking open for reading would wait
    // for ever and the run would not end.
    ASSERT_EQ(::mkfifo((chosen / "pipe.psproj").c_str(), 0644), 0);
    // /dev/zero has no end, so reading this file whole would never finish. The link's own name
    // ends in .psproj, so the name alone does not give it away.
    fs::create_symlink("/dev/zero", chosen / "zero.psproj");
    write_file(chosen / "big.psproj", "");
    // One byte over the limit is the smallest size that must be refused.
    fs::resize_file(chosen / "big.psproj", PROJECT_FILE_MAX_BYTES + 1);  // sparse: nothing to read
    write_file(chosen / "locked.psproj", "{}");
    // Mode 000 stops an ordinary user, but root normally reads past it. The locked.psproj row
    // therefore depends on permissions_enforced, set in the options below.
    fs::permissions(chosen / "locked.psproj", fs::perms::none);
    const std::string c = chosen.string();
    Json long_list = Json::array();
    // 2,000 texts of 500 characters make about a million characters in one parameter. The rows
    // that send it expect a short fixed sentence, so none of the list may be echoed.
    for (int i = 0; i < 2000; ++i) long_list.push_back(std::string(500, 'a'));

    // In the NUL rows the text as a whole ends in .psproj or .zip, but a C file call stops at the
    // NUL: victim.txt, NUL, .psproj would reach the system as victim.txt. An extension check alone
    // would pass such a name and the save would land on the user's file.
    const std::vector<HostileCase> cases = {
        {"number as save path", "plexa.save_as", {{"path", 5}}, "Choose where to save the project."},
        {"true as save path", "plexa.save_as", {{"path", true}}, "Choose where to save the project."},
        {"list as save path", "plexa.save_as", {{"path", long_list}}, "Choose where to save the project."},
        {"NUL before the extension", "plexa.save_as", {{"path", c + "/victim.txt" + '\0' + ".psproj"}}, NUL_WORDS},
        {"save into /proc", "plexa.save_as", {{"path", "/proc/Mine.psproj"}},
         "This folder does not take new files, so the project cannot be saved in it. Choose another folder, such as "
         "Documents, then save again."},
        {"save onto a folder", "plexa.save_as", {{"path", c + "/Folder.psproj"}},
         "A folder stands at that name, so the project cannot be saved under it. Choose another name, then save "
         "again."},
        {"over-long name", "plexa.save_as", {{"path", c + "/" + std::string(300, 'n')}},
         "The name, or the path of the folder it goes in, is too long for this computer. Choose a shorter name or a "
         "folder nearer the top of the drive, then save again."},
        {"NUL in the bundle name", "support.bundle", {{"outputPath", c + "/x.txt" + '\0' + ".zip"}}, NUL_WORDS},
        {"number as bundle path", "support.bundle", {{"outputPath", 7}},
         "Choose a .zip destination for the support bundle."},
        {"NUL after a folder", "donor.import", {{"path", c + "/set" + '\0'}}, NUL_WORDS},
        {"list as import path", "donor.import", {{"path", long_list}}, NO_PLACE},
        {"NUL in a set's new folder", "donor.relocate", {{"packageId", "x"}, {"path", c + "/set" + '\0'}}, NUL_WORDS},
        {"NUL in an open path", "plexa.open", {{"path", c + "/victim.txt" + '\0' + ".psproj"}}, NUL_WORDS},
        {"map as open path", "plexa.open", {{"path", {{"a", 1}}}}, "Choose a project file to open."},
        {"open a folder", "plexa.open", {{"path", c + "/set"}},
         "That is a folder, not a project file. Choose the project's .psproj file."},
        {"open a pipe", "plexa.open", {{"path", c + "/pipe.psproj"}}, "'pipe.psproj'" + NOT_ORDINARY},
        {"open a link to /dev/zero", "plexa.open", {{"path", c + "/zero.psproj"}}, "'zero.psproj'" + NOT_ORDINARY},
        {"open the engine's own input", "plexa.open", {{"path", "/proc/self/fd/0"}}, "'0'" + NOT_ORDINARY},
        {"open an over-large file", "plexa.open", {{"path", c + "/big.psproj"}},
         "'big.psproj' is larger than 268,435,456 bytes, far more than a file of its kind holds, so it was not read."},
        {"open a file we may not read", "plexa.open", {{"path", c + "/locked.psproj"}},
         "Plexa Studio may not read that file. Copy it into your Documents folder, then open the copy."},
        {"list as limit", "audit.recent", {{"limit", Json::array({1})}}, "params.limit: expected a whole number"},
        {"list as package id", "donor.files", {{"packageId", Json::array()}}, "params.packageId: expected a text"},
        {"number as user name", "auth.login", {{"username", 5}, {"password", "x"}},
         "params.username: expected a text"},
    };

    // Taken after the last fixture is made and before the engine runs, so any difference found
    // later came from the run.
    const auto before = entries_outside(base, data, tmp);
    // The owner's session is opened before any case. Its reply takes position 0, which is why the
    // cases' replies start at 1.
    std::string script = R"({"id": 0, "method": "auth.owner_session"})" "\n";
    int id = 0;
    for (const HostileCase& row : cases) {
        // Case i gets the ids 2i+1 and 2i+2, the hostile request and then a harmless question
        // about the open project. All go to one engine process, so harm done by one case would
        // show in the answers after it.
        script += dump_json(Json::object({{"id", ++id}, {"method", row.method}, {"params", row.params}})) + "\n";
        script += dump_json(Json::object({{"id", ++id}, {"method", "plexa.project_file"}})) + "\n";
    }
    script += dump_json(Json::object({{"id", ++id}, {"method", "donor.list"}})) + "\n";
    // The cache, which the engine makes as it starts, beside the temporary folder.
    EngineOptions options{{data.string()},
                          {"HOME=" + base.string(), "TMPDIR=" + tmp.string(), "XDG_CACHE_HOME=" + (tmp / "cache").string()}};
    options.permissions_enforced = true;
    auto run = run_engine(script, options);
    // Stops here with the engine's error output, as the replies of a run that failed are not worth
    // pairing up.
    ASSERT_EQ(run.exit_code, 0) << run.err;

    std::vector<Json> replies;
    for (std::size_t start = 0, end; start < run.out.size(); start = end + 1) {
        end = run.out.find('\n', start);
        replies.push_back(parse_json(std::string_view(run.out).substr(start, end - start)));
    }
    // Two replies a case, one for the session and one for donor.list: 23 cases give 48. Replies
    // are paired with cases by position, not by id, so a lost or extra one must stop the test
    // before the indexing below.
    ASSERT_EQ(replies.size(), 2 * cases.size() + 2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Case 0 reads replies 1 and 2, case 22 reads 45 and 46, and donor.list is the last, 47.
        const Json& refused = replies[1 + 2 * i];
        const Json& next = replies[2 + 2 * i];
        EXPECT_EQ(refused["error"]["type"], "ValueError") << cases[i].what;
        EXPECT_EQ(refused["error"]["message"], cases[i].message) << cases[i].what;
        // Compared as text, so the order of the keys counts too. An empty path and no undo step
        // show that the refused save or open did not become the current project.
        EXPECT_EQ(dump_json(next["result"]), R"({"path": "", "name": "", "unsavedChanges": false, "nextUndo": null, "nextRedo": null})") << cases[i].what;
    }
    // No refused import left a package behind.
    EXPECT_EQ(replies.back()["result"]["packages"], Json::array());
    // The snapshot holds sizes only; reading the two files back also catches an overwrite of the
    // same length.
    EXPECT_EQ(read_file(chosen / "victim.txt"), "victim");
    EXPECT_EQ(read_file(chosen / "x.txt"), "x");
    EXPECT_EQ(entries_outside(base, data, tmp), before);
    // Looks at the project kept in the data folder, which the snapshot leaves out.
    Project working = testkit::working_file(data);
    EXPECT_TRUE(working.patches.empty());
    EXPECT_TRUE(working.donor_records.empty());
}

TEST(RequestParams, AValueOfTheWrongTypeIsRefusedNeverConverted) {
    // The length 3 is given because a text built from the literal alone would end at its NUL and
    // hold just "a". The name "gone" is left out on purpose: the rows use it for an absent
    // parameter.
    const Json params = {{"text", "a b"},  {"empty", ""},       {"no", false},         {"zero", 0},
                         {"list", {1, 2}}, {"number", 5},       {"nul", std::string("a\0b", 3)},
                         {"null", nullptr}, {"many", "12"},     {"word", std::string(5000, 'w')},
                         {"half", 2.9},    {"map", {{"a", 1}}}, {"flag", "yes"}};
    // Each reader's result is wrapped in Json, so texts, numbers and flags share one table. A
    // returned text shows its JSON quotes and a refusal does not, so "Choose one." as a value
    // could not pass for the refusal.
    struct Row {
        const char* what;
        std::function<Json()> read;
        std::string outcome;  // the value as JSON text, or the refusal
    };
    // What counts as nothing differs by reader. text_param gives an empty text for absent, false,
    // 0 and null, yet refuses 5 and a list; required_text takes an empty text but refuses false.
    // whole_number_param falls back to 7 only when the parameter is absent: null is refused, 2.9
    // becomes 2 and "12" becomes 12. A word of 5,000 letters is quoted back as its first 200 and
    // an ellipsis.
    const std::vector<Row> rows = {
        {"a text", [&] { return Json(text_param(params, "text")); }, R"("a b")"},
        {"absent", [&] { return Json(text_param(params, "gone")); }, R"("")"},
        {"false", [&] { return Json(text_param(params, "no")); }, R"("")"},
        {"zero", [&] { return Json(text_param(params, "zero")); }, R"("")"},
        {"null", [&] { return Json(text_param(params, "null")); }, R"("")"},
        {"a list", [&] { return Json(text_param(params, "list")); }, "params.list: expected a text"},
        {"a number, own words", [&] { return Json(text_param(params, "number", "Choose one.")); }, "Choose one."},
        {"a path with a NUL", [&] { return Json(path_param(params, "nul")); }, NUL_WORDS},
        {"a path of a list", [&] { return Json(path_param(params, "list", "Choose one.")); }, "Choose one."},
        {"a required text", [&] { return Json(required_text(params, "empty")); }, R"("")"},
        {"a required false", [&] { return Json(required_text(params, "no")); }, "params.no: expected a text"},
        {"a required absent", [&] { return Json(required_text(params, "gone")); }, "'gone'"},
        {"a number", [&] { return Json(whole_number_param(params, "half", 7)); }, "2"},
        {"a number's text", [&] { return Json(whole_number_param(params, "many", 7)); }, "12"},
        {"no number", [&] { return Json(whole_number_param(params, "gone", 7)); }, "7"},
        {"a null number", [&] { return Json(whole_number_param(params, "null", 7)); },
         "params.null: expected a whole number"},
        {"a map number", [&] { return Json(whole_number_param(params, "map", 7)); },
         "params.map: expected a whole number"},
        {"a long word", [&] { return Json(whole_number_param(params, "word", 7)); },
         "word must be a whole number, not '" + std::string(200, 'w') + "\u2026'."},
        {"a flag's text", [&] { return Json(flag_param(params, "flag")); }, "true"},
        {"a flag of zero", [&] { return Json(flag_param(params, "zero")); }, "false"},
    };
    for (const Row& row : rows) {
        std::string got;
        try {
            got = dump_json(row.read());
        } catch (const EngineError& fault) {
            // Only EngineError counts as a refusal; an exception of another kind leaves the loop
            // and fails the test.
            got = fault.what();
        }
        EXPECT_EQ(got, row.outcome) << row.what;
    }
}

TEST(ProjectFileWriteFailure, EachSystemFaultIsSaidAsItHappened) {
    TempDir temp;
    // Live.psproj is never created: the faults are built by hand, so a full disk or a read-only
    // drive needs no real one.
    const fs::path path = temp / "Live.psproj";
    const std::string drive =
        "The project file could not be written there. Check that the drive is connected and has free space, then "
        "save again.";
    // The words for ENOENT, EISDIR and ENAMETOOLONG are the same ones the engine test expects for
    // /proc, Folder.psproj and the 300-letter name. A change of wording has to be made in both
    // tables.
    const std::vector<std::pair<int, std::string>> rows = {
        {ENOSPC, drive},
        {EIO, drive},
        {EACCES, "Plexa Studio may not write in this folder. Choose another folder, such as Documents, then save again."},
        {ENOTDIR, "A file stands where a folder is needed, so the project cannot be saved there. Choose a folder, then "
                  "save again."},
        {EISDIR, "A folder stands at that name, so the project cannot be saved under it. Choose another name, then save "
                 "again."},
        {ENAMETOOLONG, "The name, or the path of the folder it goes in, is too long for this computer. Choose a shorter "
                       "name or a folder nearer the top of the drive, then save again."},
        {EROFS, "This drive can only be read, so the project cannot be saved on it. Choose another folder, such as "
                "Documents, then save again."},
        {EINVAL, "The name holds characters that this drive does not allow. Choose another name, then save again."},
        {ENOENT, "This folder does not take new files, so the project cannot be saved in it. Choose another folder, "
                 "such as Documents, then save again."},
    };
    for (const auto& [error, words] : rows) {
        // Number, message and type name all come from the same errno, so the fault is consistent
        // however the function tells the cases apart.
        const FileError fault(error, os_error_message(error, path.string()), os_error_type_name(error));
        EXPECT_EQ(ProjectState::project_file_write_failure(path, fault), words) << os_error_type_name(error);
    }
}

TEST(ProjectFileRecord, ARecordedNameHoldingANulNamesNoProjectFile) {
    testkit::ServiceRig rig;
    const fs::path victim = rig.temp / "victim.txt";
    write_file(victim, "victim");
    // The NUL is added as a std::string of length 1; a literal "\0" would be read as an empty text
    // and add nothing. Cut at the NUL, the recorded path is victim.txt.
    Json record = {{"path", victim.string() + std::string(1, '\0') + ".psproj"}, {"unsaved", false}};
    write_file(rig.data() / "project_file.json", dump_json(record));
    // The record must be on disk before the restart, so that the service starting again finds it.
    rig.restart();
    EXPECT_EQ(dump_json(rig.state().on_plexa_project_file(Json::object())),
              R"({"path": "", "name": "", "unsavedChanges": false, "nextUndo": null, "nextRedo": null})");
    // The reply does not matter here. Had the recorded name been taken, this save would have a
    // target, and the check below shows that victim.txt was not it.
    rig.state().on_plexa_save(Json::object());
    EXPECT_EQ(read_file(victim), "victim");
}

}  // namespace
}  // namespace quorvex
