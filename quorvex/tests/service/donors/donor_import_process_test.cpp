// donor.import, donor.list and donor.files through the real engine process: generated sets of
// every kind the user brings (one set, twin copies, Set List files, loose samples, renamed copies,
// clutter, several sets, Save All folders) and the sets it must refuse, with the exact replies,
// the notes, the last record of the progress file, the recorded files and the working project.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include "models/project_bundle.hpp"
#include "models/project_schema.hpp"
#include "persistence/sqlite_db.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::EngineOptions;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::SetFolder;
using testkit::SetFolderFixture;
using testkit::TempDir;
using testkit::write_file;

const std::string FAILED_SCAN_HINT =
    "If this keeps happening, choose Help \u25b8 Send Diagnostics to Support\u2026 so we can see what happened.";

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Four Programs in the first user bank and, with `lists`, a Set List whose first slot plays one.
std::string sounds_pcg(PcgModel model, bool lists = true) {
    PcgFixture pcg(model);
    pcg.program_bank(PcgIdentity::user(0)).count(4).names({"Keys", "Bass", "Pad", "Lead"});
    if (lists) pcg.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "Keys", .bank = 17, .patch = 0});
    return text_of(pcg.bytes());
}

// Set Lists and no sounds: its one slot plays a Program that the file does not hold.
std::string set_lists_pcg(PcgModel model) {
    PcgFixture pcg(model);
    pcg.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "Keys", .bank = 17, .patch = 0});
    return text_of(pcg.bytes());
}

std::string oasys_pcg() {
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.oasys_header();
    pcg.program_bank(PcgIdentity::user(0)).count(4).names({"Keys", "Bass"});
    return text_of(pcg.bytes());
}

// A set as the keyboard saves it: NAME.PCG, NAME.KSC, NAME/Piano.KMP and NAME/Piano/P1.KSF, P2.KSF.
SetFolder plain_set(const fs::path& parent, const std::string& name, PcgModel model, bool clutter = false) {
    SetFolderFixture fixture;
    fixture.name = name;
    fixture.pcg_bytes = sounds_pcg(model);
    fixture.multisamples.push_back(
        {"Piano.KMP", "", {}, {{"P1.KSF", testkit::plain_ksf(20)}, {"P2.KSF", testkit::plain_ksf(30)}}});
    fixture.os_clutter = clutter;
    return testkit::build_set_folder(parent, fixture);
}

std::vector<fs::path> files_of(const SetFolder& set) {
    std::vector<fs::path> files;
    if (fs::exists(set.pcg)) files.push_back(set.pcg);
    if (fs::exists(set.ksc)) files.push_back(set.ksc);
    files.insert(files.end(), set.kmp_files.begin(), set.kmp_files.end());
    files.insert(files.end(), set.ksf_files.begin(), set.ksf_files.end());
    return files;
}

// Several sets saved into one folder, each set's .PCG, .KSC and sample folder side by side.
std::vector<SetFolder> save_all_folder(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<SetFolder> sets;
    const fs::path building = folder / ".build";
    for (const std::string& name : names) {
        SetFolder set = plain_set(building, name, PcgModel::Duderu);
        auto moved = [&](const fs::path& path) { return folder / fs::relative(path, set.root); };
        for (const auto& entry : fs::directory_iterator(set.root)) fs::rename(entry.path(), moved(entry.path()));
        fs::remove(set.root);
        set.pcg = moved(set.pcg);
        set.ksc = moved(set.ksc);
        for (fs::path& file : set.kmp_files) file = moved(file);
        for (fs::path& file : set.ksf_files) file = moved(file);
        set.root = folder;
        sets.push_back(set);
    }
    fs::remove(building);
    return sets;
}

std::int64_t size_of(const std::vector<fs::path>& files) {
    std::int64_t total = 0;
    for (const fs::path& file : files) total += static_cast<std::int64_t>(fs::file_size(file));
    return total;
}

std::int64_t sample_size_of(const std::vector<fs::path>& files) {
    std::vector<fs::path> samples;
    for (const fs::path& file : files) {
        std::string suffix = file.extension().string();
        for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (suffix == ".kmp" || suffix == ".ksf") samples.push_back(file);
    }
    return size_of(samples);
}

Json counts(int pcg, int ksc, int kmp, int ksf, int other) {
    Json out = Json::object();
    out["pcg"] = pcg;
    out["ksc"] = ksc;
    out["kmp"] = kmp;
    out["ksf"] = ksf;
    out["other"] = other;
    return out;
}

// The last record of the progress file, elapsed time left out (it depends on the machine).
struct ProgressRecord {
    bool active = false;
    std::string phase;
    int percent = 0;
    std::string detail;
};

// A data folder, HOME and the temporary folder inside one test folder, and the engine run on it.
class DonorImportProcess : public ::testing::Test {
protected:
    DonorImportProcess()
        : base_(fs::canonical(temp_.path())), data_(base_ / "data"), sets_(base_ / "sets"), tmp_(base_ / "tmp") {
        fs::create_directories(tmp_);
        fs::create_directories(sets_);
    }

    EngineOptions options(bool permissions_enforced = false) const {
        // The private temporary folder named to it, as the app names its own.
        EngineOptions out{{data_.string()},
                          {"HOME=" + base_.string(), "TMPDIR=" + tmp_.string(),
                           "PLEXA_PRIVATE_TEMP=" + (tmp_ / ("quorvex-" + std::to_string(::getuid()))).string()}};
        out.permissions_enforced = permissions_enforced;
        return out;
    }

    // Signs in as the owner, sends the requests in order and returns their replies.
    std::vector<Json> session(const std::vector<std::pair<std::string, Json>>& requests,
                              bool permissions_enforced = false) {
        std::string script = R"({"id": 0, "method": "auth.owner_session"})" "\n";
        int id = 0;
        for (const auto& [method, params] : requests) {
            Json request = Json::object();
            request["id"] = ++id;
            request["method"] = method;
            request["params"] = params;
            script += dump_json(request) + "\n";
        }
        if (!fs::exists(data_)) testkit::seed_owner_data(data_);
        testkit::EngineRun run = testkit::run_engine(script, options(permissions_enforced));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::vector<Json> replies;
        std::size_t start = 0;
        while (start < run.out.size()) {
            std::size_t end = run.out.find('\n', start);
            replies.push_back(parse_json(std::string_view(run.out).substr(start, end - start)));
            start = end == std::string::npos ? run.out.size() : end + 1;
        }
        EXPECT_EQ(replies.size(), requests.size() + 1) << run.out << run.err;
        if (!replies.empty()) {
            EXPECT_EQ(replies.front()["ok"], true) << dump_json(replies.front());
            replies.erase(replies.begin());
        }
        replies.resize(requests.size());
        return replies;
    }

    static Json import_of(const fs::path& path) { return Json::object({{"path", path.string()}}); }

    fs::path progress_file() const {
        return tmp_ / ("quorvex-" + std::to_string(::getuid())) / "quorvex_donor_import.json";
    }

    // The last progress record, checked for the file's exact form on the way.
    ProgressRecord last_progress() const {
        std::string text = testkit::read_file(progress_file());
        Json record = parse_json(text);
        std::vector<std::string> keys;
        for (const auto& item : record.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"active", "phase", "percent", "detail", "elapsedSeconds"}));
        EXPECT_TRUE(record["elapsedSeconds"].is_number_integer());
        EXPECT_GE(record["elapsedSeconds"].get<std::int64_t>(), 0);
        Json without_time = record;
        without_time.erase("elapsedSeconds");
        std::string prefix = dump_json(without_time);
        prefix.pop_back();
        EXPECT_EQ(text.rfind(prefix + ", \"elapsedSeconds\": ", 0), 0u) << text;
        EXPECT_EQ(text.back(), '}');
        return {record["active"].get<bool>(), record["phase"].get<std::string>(), record["percent"].get<int>(),
                record["detail"].get<std::string>()};
    }

    void expect_last_progress(const std::string& phase, int percent, const std::string& detail) const {
        ProgressRecord last = last_progress();
        EXPECT_EQ(last.phase, phase);
        EXPECT_EQ(last.percent, percent);
        EXPECT_EQ(last.detail, detail);
        EXPECT_EQ(last.active, percent < 100);
    }

    std::int64_t rows(const std::string& table) const {
        Connection connection(data_ / "project.brndb");
        Statement count(connection, "SELECT COUNT(*) FROM " + table);
        EXPECT_TRUE(count.step());
        return count.column_int(0);
    }

    Project working_project() const {
        return Project::from_dict(load_project_payload(read_file_bytes(data_ / "project.psproj")));
    }

    TempDir temp_;
    fs::path base_;  // HOME; links resolved, so paths compare as the engine writes them
    fs::path data_;
    fs::path sets_;
    fs::path tmp_;
};

// The package of `id` in a donor.list reply.
Json listed(const Json& list, const std::string& id) {
    for (const Json& package : list["packages"])
        if (package["id"] == id) return package;
    ADD_FAILURE() << "package " << id << " not listed: " << dump_json(list);
    return Json::object();
}

void expect_listing(const Json& package, const std::string& name, const fs::path& root,
                    const std::vector<fs::path>& files, const std::string& platform,
                    const std::string& copied_from = "", const std::string& incomplete_note = "") {
    EXPECT_EQ(package["name"], name);
    EXPECT_EQ(package["root_path"], root.string());
    EXPECT_EQ(package["files"], files.size());
    EXPECT_EQ(package["bytes"], size_of(files));
    EXPECT_EQ(package["sample_bytes"], sample_size_of(files));
    EXPECT_EQ(package["sampleBytes"], sample_size_of(files));
    EXPECT_EQ(package["loaded"], true);
    EXPECT_EQ(package["platform"], platform);
    EXPECT_EQ(package["severalSets"], Json::array());
    EXPECT_EQ(package["incompleteNote"], incomplete_note);
    EXPECT_EQ(package["folderMissing"], false);
    EXPECT_EQ(package["copiedFrom"], copied_from);
}

// What one import of one set should give.
struct Made {
    fs::path chosen;               // the path the app sends
    std::string name;              // reply "name"
    fs::path root;                 // reply "rootPath"
    std::vector<std::string> notes;
    Json counts;
    std::vector<fs::path> files;   // the set's own files as the test made them
    std::optional<std::string> family;  // the keyboard the question asks about; none: no question
    std::string platform;          // donor.list "platform"
    std::string incomplete_note = "";  // the note on a set saved incompletely, also listed
};

struct OneSetCase {
    const char* name;
    std::function<Made(const fs::path& sets)> make;
};

// Each kind of set folder one import takes, with what it should give.
std::vector<OneSetCase> one_set_cases() {
    return {
        {"a plain DUDERU set",
         [](const fs::path& sets) {
             SetFolder set = plain_set(sets, "LIVE", PcgModel::Duderu);
             return Made{set.root, "LIVE", set.root, {}, counts(1, 1, 1, 2, 0), files_of(set), "duderu", "duderu"};
         }},
        {"a NAUTILUS set",
         [](const fs::path& sets) {
             SetFolder set = plain_set(sets, "STAGE", PcgModel::Nautilus);
             return Made{set.root, "STAGE", set.root, {}, counts(1, 1, 1, 2, 0), files_of(set), "nautilus", "nautilus"};
         }},
        {"its .PCG chosen instead of its folder",
         [](const fs::path& sets) {
             SetFolder set = plain_set(sets, "LIVE", PcgModel::Nautilus);
             return Made{set.pcg, "LIVE", set.root, {}, counts(1, 1, 1, 2, 0), files_of(set), "nautilus", "nautilus"};
         }},
        {"its sample folder chosen instead of the set",
         [](const fs::path& sets) {
             SetFolder set = plain_set(sets, "LIVE", PcgModel::Nautilus);
             return Made{set.root / "LIVE" / "Piano", "LIVE", set.root, {}, counts(1, 1, 1, 2, 0), files_of(set),
                         "nautilus", "nautilus"};
         }},
        {"the folder beside its .PCG that holds its samples",
         [](const fs::path& sets) {
             SetFolder set = plain_set(sets, "LIVE", PcgModel::Nautilus);
             return Made{set.root / "LIVE",
                         "LIVE",
                         set.root,
                         {"'LIVE' holds the samples of LIVE.PCG, so Plexa Studio imported LIVE.PCG with them."},
                         counts(1, 1, 1, 2, 0),
                         files_of(set),
                         "nautilus",
                         "nautilus"};
         }},
        {"operating-system clutter is not counted",
         [](const fs::path& sets) {
             SetFolder set = plain_set(sets, "LIVE", PcgModel::Nautilus, true);
             EXPECT_TRUE(fs::exists(set.root / "__MACOSX"));
             EXPECT_TRUE(fs::exists(set.root / "._LIVE.PCG"));
             EXPECT_TRUE(fs::exists(set.root / ".DS_Store"));
             return Made{set.root, "LIVE", set.root, {}, counts(1, 1, 1, 2, 0), files_of(set), "nautilus", "nautilus"};
         }},
        {"twin DUDERU and NAUTILUS copies",
         [](const fs::path& sets) {
             SetFolder set = plain_set(sets, "LIVE", PcgModel::Duderu);
             write_file(set.root / "LIVE_NAUTILUS.PCG", sounds_pcg(PcgModel::Nautilus));
             std::vector<fs::path> files = files_of(set);
             files.push_back(set.root / "LIVE_NAUTILUS.PCG");
             return Made{set.root,
                         "LIVE",
                         set.root,
                         {"'LIVE' holds a Duderu and a Nautilus copy of the same set. Plexa Studio uses "
                          "LIVE_NAUTILUS.PCG while you build for a Nautilus, and the other copy when you choose the "
                          "other keyboard."},
                         counts(2, 1, 1, 2, 0),
                         files,
                         std::nullopt,
                         "nautilus"};
         }},
        {"a Set List companion beside the primary",
         [](const fs::path& sets) {
             SetFolderFixture fixture;
             fixture.name = "SHOW";
             fixture.pcg_bytes = sounds_pcg(PcgModel::Nautilus, false);
             fixture.multisamples.push_back({"Piano.KMP", "", {}, {{"P1.KSF", testkit::plain_ksf(20)}}});
             SetFolder set = testkit::build_set_folder(sets, fixture);
             write_file(set.root / "SHOW_LISTS.PCG", set_lists_pcg(PcgModel::Nautilus));
             std::vector<fs::path> files = files_of(set);
             files.push_back(set.root / "SHOW_LISTS.PCG");
             return Made{set.root,
                         "SHOW",
                         set.root,
                         {"SHOW_LISTS.PCG holds the Set Lists for the sounds of SHOW.PCG. Plexa Studio reads them "
                          "together, as the keyboard does when both are loaded."},
                         counts(2, 1, 1, 1, 0),
                         files,
                         "nautilus",
                         "nautilus"};
         }},
        {"an extra file of Set Lists only",
         [](const fs::path& sets) {
             SetFolder set = plain_set(sets, "GIG", PcgModel::Nautilus);
             write_file(set.root / "EXTRA.PCG", set_lists_pcg(PcgModel::Nautilus));
             std::vector<fs::path> files = files_of(set);
             files.push_back(set.root / "EXTRA.PCG");
             return Made{set.root,
                         "GIG",
                         set.root,
                         {"EXTRA.PCG holds only Set Lists. Plexa Studio shows the Set Lists of GIG.PCG, which has its "
                          "own, and does not read these."},
                         counts(2, 1, 1, 2, 0),
                         files,
                         "nautilus",
                         "nautilus"};
         }},
        {"sample files without their .KSC",
         [](const fs::path& sets) {
             SetFolder set = plain_set(sets, "LOOSE", PcgModel::Nautilus);
             fs::remove(set.ksc);
             return Made{set.root,
                         "LOOSE",
                         set.root,
                         {"'LOOSE' has sample files but no .KSC file, the file the keyboard loads them with, so sounds "
                          "that use them may be silent. Import the folder that holds the set's .KSC file too."},
                         counts(1, 0, 1, 2, 0),
                         files_of(set),
                         "nautilus",
                         "nautilus"};
         }},
        {"a sample that its multisample plays is missing",
         [](const fs::path& sets) {
             SetFolder set = plain_set(sets, "LIVE", PcgModel::Nautilus);
             fs::remove(set.ksf_files[1]);
             set.ksf_files.pop_back();
             const std::string note =
                 "'LIVE' is missing 1 sample file(s) that its multisamples play (P2.KSF), so sounds that use them may "
                 "be silent. Copy the whole set folder from the keyboard's drive again, then import it again.";
             return Made{set.root, "LIVE", set.root, {note}, counts(1, 1, 1, 1, 0), files_of(set), "nautilus",
                         "nautilus", note};
         }},
        {"a sample copied under a changed name",
         [](const fs::path& sets) {
             // Saved with a name the copying tool could not keep; its .KSC still names the original.
             SetFolderFixture fixture;
             fixture.name = "LIVE";
             fixture.pcg_bytes = sounds_pcg(PcgModel::Nautilus);
             fixture.multisamples.push_back({"Piano.KMP", "", {}, {{"P1.KSF", testkit::plain_ksf(20)}}});
             fixture.ksc_lines = {"#KORG Script Version 1.0", "Piano.KMP", "LIVE/Bob's Kick.KSF"};
             const fs::path saved = sets.parent_path() / "saved";
             SetFolder original = testkit::build_set_folder(saved, fixture);
             write_file(original.root / "LIVE" / "Bob's Kick.KSF", testkit::ksf_bytes(testkit::plain_ksf(12)));
             testkit::copy_renamed(original.root, sets / "LIVE");
             const fs::path root = sets / "LIVE";
             std::vector<fs::path> files = {root / "LIVE.PCG", root / "LIVE.KSC", root / "LIVE" / "Piano.KMP",
                                            root / "LIVE" / "Bob_s_Kick.KSF", root / "LIVE" / "Piano" / "P1.KSF"};
             return Made{root,
                         "LIVE",
                         root,
                         {"1 file had been renamed when it was copied: the set names Bob's Kick.KSF, the folder holds "
                          "Bob_s_Kick.KSF. It was used and keeps its original name in your new set."},
                         counts(1, 1, 1, 2, 0),
                         files,
                         "nautilus",
                         "nautilus"};
         }},
    };
}

TEST_F(DonorImportProcess, OneSetGivesItsResultNotesProgressAndListing) {
    for (const auto& c : one_set_cases()) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
        fs::create_directories(sets_);
        fs::create_directories(tmp_);
        const Made made = c.make(sets_);

        std::vector<Json> got = session({{"donor.import", import_of(made.chosen)}, {"donor.list", Json::object()}});
        ASSERT_EQ(got[0]["ok"], true) << dump_json(got[0]);
        const Json& result = got[0]["result"];
        std::vector<std::string> keys;
        for (const auto& item : result.items()) keys.push_back(item.key());
        std::vector<std::string> expected_keys{"notes", "packageId", "name", "rootPath", "counts", "warnings"};
        if (made.family) expected_keys.push_back("keyboardQuestion");
        EXPECT_EQ(keys, expected_keys);
        EXPECT_EQ(result["notes"], made.notes);
        EXPECT_EQ(result["name"], made.name);
        EXPECT_EQ(result["rootPath"], made.root.string());
        EXPECT_EQ(result["counts"], made.counts);
        if (made.incomplete_note.empty()) {
            EXPECT_EQ(result["warnings"], Json::array());
        } else {
            ASSERT_EQ(result["warnings"].size(), 1u) << dump_json(result["warnings"]);
            EXPECT_EQ(result["warnings"][0].get<std::string>().rfind("INCOMPLETE DONOR", 0), 0u);
        }
        const std::string package_id = result["packageId"].get<std::string>();
        if (made.family) {
            const Json& question = result["keyboardQuestion"];
            EXPECT_EQ(question["setName"], made.name);
            EXPECT_EQ(question["packageId"], package_id);
            EXPECT_EQ(question["family"], *made.family);
            std::string keyboard = *made.family == "duderu" ? "DUDERU" : "NAUTILUS";
            EXPECT_EQ(question["question"], "It seems this set was built or last saved on a " + keyboard +
                                                ". Is that correct?");
        }
        expect_last_progress("Complete", 100, "Set ready");

        ASSERT_EQ(got[1]["ok"], true) << dump_json(got[1]);
        ASSERT_EQ(got[1]["result"]["packages"].size(), 1u) << dump_json(got[1]);
        expect_listing(listed(got[1]["result"], package_id), made.name, made.root, made.files, made.platform, "",
                       made.incomplete_note);
        EXPECT_EQ(rows("source_package"), 1);
        EXPECT_EQ(rows("source_file"), static_cast<std::int64_t>(made.files.size()));

        // The working project holds the set under the package id it was recorded with.
        Project project = working_project();
        ASSERT_EQ(project.donor_records.size(), 1u);
        EXPECT_EQ(project.donor_records[0].root_path, made.root.string());
        EXPECT_EQ(project.donor_records[0].set_layout["provenance_package_id"], package_id);
    }
}

TEST_F(DonorImportProcess, TheFilesOfASetAreListedInTypeAndNameOrder) {
    SetFolder set = plain_set(sets_, "LIVE", PcgModel::Duderu);
    std::vector<Json> got = session({{"donor.import", import_of(set.root)}});
    ASSERT_EQ(got[0]["ok"], true) << dump_json(got[0]);
    const std::string package_id = got[0]["result"]["packageId"].get<std::string>();

    // A later start of the engine reads what the import recorded.
    std::vector<Json> later = session({{"donor.files", Json::object({{"packageId", package_id}})},
                                       {"donor.files", Json::object({{"packageId", package_id}, {"limit", 2}})},
                                       {"donor.files", Json::object({{"packageId", "no such set"}})},
                                       {"donor.files", Json::object()}});
    ASSERT_EQ(later[0]["ok"], true) << dump_json(later[0]);
    const Json& files = later[0]["result"]["files"];
    struct Row {
        fs::path path;
        const char* type;
    };
    const std::vector<Row> expected = {{set.kmp_files[0], "kmp"},
                                       {set.ksc, "ksc"},
                                       {set.ksf_files[0], "ksf"},
                                       {set.ksf_files[1], "ksf"},
                                       {set.pcg, "pcg"}};
    ASSERT_EQ(files.size(), expected.size()) << dump_json(files);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].path.string());
        std::vector<std::string> keys;
        for (const auto& item : files[i].items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"filename", "file_type", "size_bytes", "sha256", "full_path"}));
        EXPECT_EQ(files[i]["filename"], expected[i].path.filename().string());
        EXPECT_EQ(files[i]["file_type"], expected[i].type);
        EXPECT_EQ(files[i]["size_bytes"], fs::file_size(expected[i].path));
        EXPECT_EQ(files[i]["full_path"], expected[i].path.string());
    }
    EXPECT_EQ(files[4]["sha256"], testkit::file_sha256(set.pcg));
    EXPECT_EQ(files[1]["sha256"], testkit::file_sha256(set.ksc));
    EXPECT_EQ(later[1]["result"]["files"].size(), 2u);
    EXPECT_EQ(dump_json(later[2]), R"({"id": 3, "ok": true, "result": {"files": []}})");
    EXPECT_EQ(later[3]["ok"], false);
    EXPECT_EQ(later[3]["error"]["type"], "KeyError");
}

TEST_F(DonorImportProcess, AFolderOfSeveralSetsImportsEachAsItsOwnSetPastOneThatFails) {
    SetFolder first = plain_set(sets_ / "BAND", "A", PcgModel::Duderu);
    SetFolder second = plain_set(sets_ / "BAND", "B", PcgModel::Nautilus);
    SetFolderFixture oasys;
    oasys.name = "C";
    oasys.pcg_bytes = oasys_pcg();
    testkit::build_set_folder(sets_ / "BAND", oasys);
    std::vector<Json> got = session({{"donor.import", import_of(sets_ / "BAND")}, {"donor.list", Json::object()}});
    ASSERT_EQ(got[0]["ok"], true) << dump_json(got[0]);
    const Json& result = got[0]["result"];
    std::vector<std::string> keys;
    for (const auto& item : result.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"notes", "packageId", "name", "rootPath", "counts", "warnings", "packages",
                                              "folderSets", "keyboardQuestion"}));
    EXPECT_EQ(result["notes"],
              Json::array({"This folder holds 3 sets. Imported, each as its own set: A, B.",
                           "'C' could not be imported: C.PCG is a set for the Korg OASYS, which Plexa Studio cannot "
                           "read. If your Duderu loads it, save it again there and import the saved copy."}));
    EXPECT_EQ(result["name"], "A");
    EXPECT_EQ(result["rootPath"], first.root.string());
    EXPECT_EQ(result["counts"], counts(1, 1, 1, 2, 0));
    EXPECT_EQ(result["folderSets"], 3);
    ASSERT_EQ(result["packages"].size(), 2u);
    EXPECT_EQ(result["packages"][0]["packageId"], result["packageId"]);
    EXPECT_EQ(result["packages"][1]["name"], "B");
    EXPECT_EQ(result["packages"][1]["rootPath"], second.root.string());
    EXPECT_EQ(result["packages"][1]["counts"], counts(1, 1, 1, 2, 0));
    EXPECT_EQ(result["packages"][1]["notes"], Json::array());
    EXPECT_FALSE(result["packages"][1].contains("copiedFrom"));
    // The question is about the first set whose keyboard is known.
    EXPECT_EQ(result["keyboardQuestion"]["setName"], "A");
    EXPECT_EQ(result["keyboardQuestion"]["family"], "duderu");
    expect_last_progress("Complete", 100, "2 sets ready");

    const Json& list = got[1]["result"];
    ASSERT_EQ(list["packages"].size(), 2u);
    expect_listing(listed(list, result["packageId"].get<std::string>()), "A", first.root, files_of(first), "duderu");
    expect_listing(listed(list, result["packages"][1]["packageId"].get<std::string>()), "B", second.root,
                   files_of(second), "nautilus");
    EXPECT_EQ(working_project().donor_records.size(), 2u);
    EXPECT_EQ(rows("source_package"), 2);  // the refused set left nothing behind
}

TEST_F(DonorImportProcess, AFolderThatComesToHoldSeveralSetsIsListedWithTheirNames) {
    // A folder holding one set folder is imported as that one set, under the chosen folder.
    SetFolder first = plain_set(sets_ / "WRAP", "A", PcgModel::Nautilus);
    std::vector<Json> got = session({{"donor.import", import_of(sets_ / "WRAP")}});
    ASSERT_EQ(got[0]["ok"], true) << dump_json(got[0]);
    EXPECT_EQ(got[0]["result"]["name"], "WRAP");
    EXPECT_EQ(got[0]["result"]["rootPath"], (sets_ / "WRAP").string());
    EXPECT_FALSE(got[0]["result"].contains("packages"));

    SetFolder second = plain_set(sets_ / "WRAP", "B", PcgModel::Nautilus);
    std::vector<Json> later = session({{"donor.list", Json::object()}});
    ASSERT_EQ(later[0]["result"]["packages"].size(), 1u);
    EXPECT_EQ(later[0]["result"]["packages"][0]["severalSets"], Json::array({"A", "B"}));
    EXPECT_EQ(later[0]["result"]["packages"][0]["files"], files_of(first).size());
}

TEST_F(DonorImportProcess, ASaveAllFolderOfTwoSetsIsCopiedSetBySet) {
    std::vector<SetFolder> saved = save_all_folder(sets_ / "SAVE", {"X", "Y"});
    std::vector<Json> got = session({{"donor.import", import_of(sets_ / "SAVE")}, {"donor.list", Json::object()}});
    ASSERT_EQ(got[0]["ok"], true) << dump_json(got[0]);
    const Json& result = got[0]["result"];
    const fs::path copies = data_ / "Imported sets";
    EXPECT_EQ(result["notes"],
              Json::array({"This folder holds 2 sets. Imported, each as its own set: X, Y.",
                           "Copied each set's own files (1 MB in all) into Plexa Studio's folder, so each stays apart "
                           "from the others. Your original files are not changed."}));
    EXPECT_EQ(result["name"], "X");
    EXPECT_EQ(result["rootPath"], (copies / "X").string());
    EXPECT_EQ(result["copiedFrom"], saved[0].pcg.string());
    EXPECT_EQ(result["copiedBytes"], size_of(files_of(saved[0])));
    EXPECT_EQ(result["folderSets"], 2);
    ASSERT_EQ(result["packages"].size(), 2u);
    const Json& y = result["packages"][1];
    EXPECT_EQ(y["name"], "Y");
    EXPECT_EQ(y["rootPath"], (copies / "Y").string());
    EXPECT_EQ(y["copiedFrom"], saved[1].pcg.string());
    EXPECT_EQ(y["copiedBytes"], size_of(files_of(saved[1])));
    EXPECT_EQ(y["notes"], Json::array());  // the folder's one copy note stands for both
    expect_last_progress("Complete", 100, "2 sets ready");

    // Each copy holds its own set's files only, and the user's folder is untouched.
    for (const SetFolder& set : saved) {
        const std::string name = set.pcg.stem().string();
        SCOPED_TRACE(name);
        std::vector<fs::path> copied;
        for (const fs::path& file : files_of(set)) {
            fs::path copy = copies / name / fs::relative(file, set.root);
            ASSERT_TRUE(fs::exists(copy)) << copy;
            EXPECT_EQ(testkit::read_file(copy), testkit::read_file(file));
            copied.push_back(copy);
        }
        EXPECT_TRUE(fs::exists(copies / (name + ".origin.json")));
        EXPECT_FALSE(fs::exists(copies / name / (name == "X" ? "Y.PCG" : "X.PCG")));
        const Json& package = name == "X" ? result : y;
        expect_listing(listed(got[1]["result"], package["packageId"].get<std::string>()), name, copies / name, copied,
                       "duderu", set.pcg.string());
    }
    EXPECT_TRUE(fs::exists(saved[0].pcg));
    EXPECT_TRUE(fs::exists(saved[1].pcg));

    // X's sample folder chosen later: X.PCG is imported with it, from the copy made above.
    std::vector<Json> later = session({{"donor.import", import_of(sets_ / "SAVE" / "X")}});
    ASSERT_EQ(later[0]["ok"], true) << dump_json(later[0]);
    EXPECT_EQ(later[0]["result"]["notes"],
              Json::array({"'X' holds the samples of X.PCG, so Plexa Studio imported X.PCG with them.",
                           "Used the copy of this set's own files (1 MB) that Plexa Studio made when you imported it "
                           "before. Your original files are not changed."}));
    EXPECT_EQ(later[0]["result"]["rootPath"], (copies / "X").string());
    EXPECT_EQ(later[0]["result"]["copiedFrom"], saved[0].pcg.string());
    expect_last_progress("Complete", 100, "Set ready");
}

// "Imported sets" kept elsewhere through the user's own link (a bigger disk): the copies are made
// where it led when the engine started, through the folder held then; a link put at a copy
// folder's name is passed over, and the folder it leads to gets nothing.
TEST_F(DonorImportProcess, ASaveAllCopyGoesWhereTheUsersOwnLinkAtImportedSetsLeads) {
    std::vector<SetFolder> saved = save_all_folder(sets_ / "SAVE", {"X", "Y"});
    const fs::path bigger = base_ / "bigger";
    const fs::path users = base_ / "users";
    fs::create_directories(bigger);
    fs::permissions(bigger, fs::perms::owner_all);
    testkit::write_file(users / "X.PCG", "the user's");
    testkit::seed_owner_data(data_);
    fs::create_directory_symlink(bigger, data_ / "Imported sets");
    fs::create_directory_symlink(users, bigger / "X");
    std::vector<Json> got = session({{"donor.import", import_of(sets_ / "SAVE")}});
    ASSERT_EQ(got[0]["ok"], true) << dump_json(got[0]);
    EXPECT_EQ(got[0]["result"]["rootPath"], (data_ / "Imported sets" / "X (2)").string());
    EXPECT_EQ(testkit::read_file(bigger / "X (2)" / "X.PCG"), testkit::read_file(saved[0].pcg));
    EXPECT_EQ(testkit::read_file(bigger / "Y" / "Y.PCG"), testkit::read_file(saved[1].pcg));
    EXPECT_TRUE(fs::is_symlink(data_ / "Imported sets"));
    EXPECT_EQ(testkit::entry_names(users), std::vector<std::string>{"X.PCG"});
    EXPECT_EQ(testkit::read_file(users / "X.PCG"), "the user's");
}

TEST_F(DonorImportProcess, OneDotPcgOfASaveAllFolderIsCopiedAndACopyIsUsedAgain) {
    std::vector<SetFolder> saved = save_all_folder(sets_ / "SAVE", {"X", "Y"});
    const std::int64_t bytes = size_of(files_of(saved[1]));
    const fs::path copy = data_ / "Imported sets" / "Y";
    std::vector<Json> got = session({{"donor.import", import_of(saved[1].pcg)}, {"donor.import", import_of(saved[1].pcg)},
                                     {"donor.list", Json::object()}});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "copied" : "copy used again");
        ASSERT_EQ(got[i]["ok"], true) << dump_json(got[i]);
        const Json& result = got[i]["result"];
        std::vector<std::string> keys;
        for (const auto& item : result.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"notes", "packageId", "name", "rootPath", "counts", "warnings",
                                                  "copiedFrom", "copiedBytes", "keyboardQuestion"}));
        const std::string note =
            i == 0 ? "Copied this set's own files (1 MB) into Plexa Studio's folder, so it stays apart from the other "
                     "sets beside it. Your original files are not changed."
                   : "Used the copy of this set's own files (1 MB) that Plexa Studio made when you imported it before. "
                     "Your original files are not changed.";
        EXPECT_EQ(result["notes"], Json::array({note}));
        EXPECT_EQ(result["name"], "Y");
        EXPECT_EQ(result["rootPath"], copy.string());
        EXPECT_EQ(result["counts"], counts(1, 1, 1, 2, 0));
        EXPECT_EQ(result["copiedFrom"], saved[1].pcg.string());
        EXPECT_EQ(result["copiedBytes"], bytes);
    }
    expect_last_progress("Complete", 100, "Set ready");
    EXPECT_FALSE(fs::exists(data_ / "Imported sets" / "X"));
    // Imported twice from one copy: listed once, as the newer import.
    ASSERT_EQ(got[2]["result"]["packages"].size(), 1u);
    EXPECT_EQ(got[2]["result"]["packages"][0]["id"], got[1]["result"]["packageId"]);
    EXPECT_EQ(got[2]["result"]["packages"][0]["copiedFrom"], saved[1].pcg.string());
}

// Every entry below `copies`, by its place there, in order.
std::vector<std::string> entries_below(const fs::path& copies) {
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(copies))
        entries.push_back(entry.path().lexically_relative(copies).generic_string());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// What "Imported sets" (`copies`) holds when the copies of `saved` stand whole, each with its note,
// in order; each file's bytes are checked against the set's own. With `standing_only`, only the
// copies of which a folder or a note stands there.
std::vector<std::string> whole_copies(const fs::path& copies, const std::vector<SetFolder>& saved, bool standing_only) {
    std::vector<std::string> whole;
    for (const SetFolder& set : saved) {
        const std::string copy = set.pcg.stem().string();
        if (standing_only && !fs::exists(copies / copy) && !fs::exists(copies / (copy + ".origin.json"))) continue;
        whole.insert(whole.end(), {copy, copy + ".origin.json"});
        for (const fs::path& file : files_of(set)) {
            const fs::path relative = fs::path(copy) / fs::relative(file, set.root);
            whole.push_back(relative.generic_string());
            for (fs::path folder = relative.parent_path(); folder.has_parent_path(); folder = folder.parent_path())
                whole.push_back(folder.generic_string());
            EXPECT_TRUE(fs::exists(copies / relative) && testkit::read_file(copies / relative) == testkit::read_file(file))
                << relative;
        }
    }
    std::sort(whole.begin(), whole.end());
    whole.erase(std::unique(whole.begin(), whole.end()), whole.end());
    return whole;
}

// A Save All folder's import killed as its copy into "Imported sets" takes each kind of name (the
// copy's note, a .PCG, a sample deep in its folder), each just before the name is taken: the next
// import of the folder finishes that very copy under its own name (never "X (2)" beside a copy
// no note names), and nothing half written stays in it or beside it.
// The set's folder is read through what the choice of it looked into: another folder put at its
// name once it was chosen (the engine held there, QUORVEX_PAUSE_DONOR_ROOT) is never imported as
// the set, and the folder moved away is not imported under the name it no longer has.
TEST(DonorImportHeldRoot, AFolderPutAtTheSetsNameOnceItWasChosenIsNeverImported) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_DONOR_ROOT";
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const SetFolder live = plain_set(base / "sets", "LIVE", PcgModel::Nautilus);
    testkit::OwnerEngine engine(base);
    engine.launch({"QUORVEX_PAUSE_DONOR_ROOT=LIVE"});
    const auto [reply, stopped] = engine.call_held("donor.import", Json{{"path", live.root.string()}}, [&] {
        fs::rename(live.root, base / "sets" / "LIVE aside");
        SetFolderFixture other;
        other.name = "LIVE";
        other.pcg_bytes = set_lists_pcg(PcgModel::Nautilus);
        testkit::build_set_folder(base / "sets", other);
    });
    ASSERT_TRUE(stopped);
    ASSERT_EQ(reply["ok"], false) << dump_json(reply);
    EXPECT_EQ(reply["error"]["message"],
              "The folder 'LIVE' was replaced by another while it was being imported, so nothing of it was imported. "
              "Import it again.");
    EXPECT_EQ(engine.result("donor.list")["packages"], Json::array());
    engine.stop();
}

TEST(DonorImportKilledCopy, TheNextImportFinishesTheCopyAKillLeftAndKeepsNothingHalfWritten) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_BEFORE_NAME";
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const std::vector<SetFolder> saved = save_all_folder(base / "sets" / "SAVE", {"X", "Y"});
    const Json import = Json::object({{"path", (base / "sets" / "SAVE").string()}});
    int run = 0;
    for (const std::string& name : {std::string("X.origin.json"), std::string("X.PCG"), saved[0].ksf_files[0].filename().string()}) {
        SCOPED_TRACE("killed before " + name + " took its name");
        // Each on a data folder of its own, with no copy yet.
        testkit::OwnerEngine engine(base / ("run " + std::to_string(++run)));
        const fs::path copies = engine.data() / "Imported sets";
        engine.launch({"QUORVEX_KILL_BEFORE_NAME=" + name});
        engine.result("plexa.set_device", Json::object({{"device", "duderu"}}));
        EXPECT_TRUE(engine.call("donor.import", import).is_null());  // the engine died
        engine.stop();
        bool half = false;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(copies))
            half = half || entry.path().filename().string().ends_with(".tmp");
        EXPECT_TRUE(half);

        engine.launch();
        const Json imported = engine.result("donor.import", import);
        EXPECT_EQ(imported["rootPath"], (copies / "X").string()) << dump_json(imported);
        const Json files = engine.result("donor.files", Json::object({{"packageId", imported["packageId"]}}));
        EXPECT_EQ(dump_json(files).find(".tmp"), std::string::npos) << dump_json(files);
        engine.stop();
        EXPECT_EQ(entries_below(copies), whole_copies(copies, saved, false));
    }
}

// The same import killed at each moment a copy takes a name (its note, the copy folder once the note
// stands, a .PCG, a sample deep in its folder, the second set's folder), then only a start: what
// "Imported sets" holds is whole, each copy with its note and the very files of its set, with no
// temporary, no half copy and no note without its copy; the next import then lists no temporary.
TEST(DonorImportKilledCopy, AStartLeavesImportedSetsWithNothingHalfMade) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_BEFORE_NAME";
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const std::vector<SetFolder> saved = save_all_folder(base / "sets" / "SAVE", {"X", "Y"});
    const Json import = Json::object({{"path", (base / "sets" / "SAVE").string()}});
    int run = 0;
    for (const std::string& name : {std::string("X.origin.json"), std::string("X"), std::string("X.PCG"),
                                    saved[0].ksf_files[0].filename().string(), std::string("Y")}) {
        SCOPED_TRACE("killed before " + name + " took its name");
        testkit::OwnerEngine engine(base / ("start " + std::to_string(++run)));
        const fs::path copies = engine.data() / "Imported sets";
        engine.launch({"QUORVEX_KILL_BEFORE_NAME=" + name});
        engine.result("plexa.set_device", Json::object({{"device", "duderu"}}));
        EXPECT_TRUE(engine.call("donor.import", import).is_null());  // the engine died
        engine.stop();
        ASSERT_FALSE(fs::is_empty(copies)) << "the kill left nothing";

        engine.launch();
        EXPECT_EQ(engine.call("engine.info")["ok"], true);
        engine.stop();
        EXPECT_EQ(entries_below(copies), whole_copies(copies, saved, true));

        engine.launch();
        const Json imported = engine.result("donor.import", import);
        EXPECT_EQ(imported["rootPath"], (copies / "X").string()) << dump_json(imported);
        for (const Json& package : imported["packages"]) {
            const Json files = engine.result("donor.files", Json::object({{"packageId", package["packageId"]}}));
            EXPECT_EQ(dump_json(files).find(".tmp"), std::string::npos) << dump_json(files);
        }
        engine.stop();
    }
}

TEST_F(DonorImportProcess, ASetImportedAgainKeepsItsIdAndIsListedOnce) {
    SetFolder set = plain_set(sets_, "LIVE", PcgModel::Duderu);
    std::vector<Json> first = session({{"donor.import", import_of(set.root)}});
    ASSERT_EQ(first[0]["ok"], true) << dump_json(first[0]);
    Project before = working_project();
    ASSERT_EQ(before.donor_records.size(), 1u);
    const std::string id = before.donor_records[0].id;

    write_file(set.root / "LIVE" / "Piano" / "P3.KSF", testkit::ksf_bytes(testkit::plain_ksf(10)));
    std::vector<Json> again = session({{"donor.import", import_of(set.root)}, {"donor.list", Json::object()}});
    ASSERT_EQ(again[0]["ok"], true) << dump_json(again[0]);
    const std::string package_id = again[0]["result"]["packageId"].get<std::string>();
    EXPECT_NE(package_id, first[0]["result"]["packageId"]);
    EXPECT_EQ(again[0]["result"]["counts"]["ksf"], 3);

    Project after = working_project();
    ASSERT_EQ(after.donor_records.size(), 1u);
    EXPECT_EQ(after.donor_records[0].id, id);
    EXPECT_EQ(after.donor_records[0].set_layout["provenance_package_id"], package_id);
    ASSERT_EQ(again[1]["result"]["packages"].size(), 1u);
    EXPECT_EQ(again[1]["result"]["packages"][0]["id"], package_id);
    EXPECT_EQ(again[1]["result"]["packages"][0]["files"], 6);
    EXPECT_EQ(rows("source_package"), 2);  // the older import stays recorded, only left out of the list
}

TEST_F(DonorImportProcess, NoKeyboardQuestionOnceTheTargetKeyboardIsChosen) {
    Project chosen;
    chosen.output.target_device = "duderu3";
    chosen.output.target_chosen = true;
    fs::create_directories(data_);
    Bytes sealed = seal_project_text(chosen.to_json_text());
    write_file(data_ / "project.psproj", text_of(sealed));
    SetFolder plain = plain_set(sets_, "LIVE", PcgModel::Duderu);
    SetFolder twins = plain_set(sets_, "BOTH", PcgModel::Duderu);
    write_file(twins.root / "BOTH_NAUTILUS.PCG", sounds_pcg(PcgModel::Nautilus));

    std::vector<Json> got = session({{"donor.import", import_of(plain.root)}, {"donor.import", import_of(twins.root)}});
    ASSERT_EQ(got[0]["ok"], true) << dump_json(got[0]);
    EXPECT_FALSE(got[0]["result"].contains("keyboardQuestion"));
    EXPECT_EQ(got[0]["result"]["notes"], Json::array());
    ASSERT_EQ(got[1]["ok"], true) << dump_json(got[1]);
    EXPECT_FALSE(got[1]["result"].contains("keyboardQuestion"));
    // Building for a DUDERU, the twin set reads its DUDERU copy.
    EXPECT_EQ(got[1]["result"]["notes"],
              Json::array({"'BOTH' holds a Duderu and a Nautilus copy of the same set. Plexa Studio uses BOTH.PCG "
                           "while you build for a Duderu, and the other copy when you choose the other keyboard."}));
    Project project = working_project();
    ASSERT_EQ(project.donor_records.size(), 2u);
    EXPECT_EQ(project.donor_records[1].set_layout["primary_pcg"], twins.pcg.string());
}

struct RefusedCase {
    const char* name;
    std::function<Json(const fs::path& sets)> make;  // builds what is chosen; the import's parameters
    std::function<std::string(const fs::path& sets)> message;
    std::optional<ProgressRecord> last;  // none: no progress is written
    bool unreadable = false;             // the case makes a folder unreadable
};

TEST_F(DonorImportProcess, RefusedSetsGetTheirSentenceAndLeaveNothingRecorded) {
    auto path_of = [](const fs::path& path) { return Json::object({{"path", path.string()}}); };
    const RefusedCase cases[] = {
        {"an OASYS set",
         [&](const fs::path& sets) {
             SetFolderFixture fixture;
             fixture.name = "OLD";
             fixture.pcg_bytes = oasys_pcg();
             fixture.multisamples.push_back({"Piano.KMP", "", {}, {{"P1.KSF", testkit::plain_ksf(20)}}});
             return path_of(testkit::build_set_folder(sets, fixture).root);
         },
         [](const fs::path&) {
             return std::string("OLD.PCG is a set for the Korg OASYS, which Plexa Studio cannot read. If your Duderu "
                                "loads it, save it again there and import the saved copy.");
         },
         ProgressRecord{false, "Failed", 100, "Not a Duderu or Nautilus set"}},
        {"a folder whose every set is refused",
         [&](const fs::path& sets) {
             for (const char* name : {"D", "E"}) {
                 SetFolderFixture fixture;
                 fixture.name = name;
                 fixture.pcg_bytes = oasys_pcg();
                 testkit::build_set_folder(sets / "OLDIES", fixture);
             }
             return path_of(sets / "OLDIES");
         },
         [](const fs::path&) {
             const std::string oasys =
                 ".PCG is a set for the Korg OASYS, which Plexa Studio cannot read. If your Duderu loads it, save it "
                 "again there and import the saved copy.";
             return "None of the 2 sets in 'OLDIES' could be imported. 'D': D" + oasys + " 'E': E" + oasys;
         },
         ProgressRecord{false, "Failed", 100, "Set 2 of 2: Not a Duderu or Nautilus set"}},
        {"a folder without a .PCG",
         [&](const fs::path& sets) {
             write_file(sets / "NOTES" / "Notes.txt", "my set list");
             return path_of(sets / "NOTES");
         },
         [](const fs::path&) {
             return std::string("'NOTES' holds no DUDERU or NAUTILUS set. A set is the .PCG file your DUDERU or "
                                "NAUTILUS saves, with its .KSC file and sample folder. Choose the folder that holds "
                                "the .PCG file.");
         },
         std::nullopt},
        {"samples without their .PCG",
         [&](const fs::path& sets) {
             SetFolder set = plain_set(sets, "HALF", PcgModel::Nautilus);
             fs::remove(set.pcg);
             return path_of(set.root);
         },
         [](const fs::path&) {
             return std::string("'HALF' holds a set's samples (.KSC, .KMP or .KSF files) but not its .PCG file, which "
                                "holds the sounds and the Set Lists. Choose the folder that holds the .PCG file (often "
                                "the folder above this one); if there is none, download the complete set again.");
         },
         std::nullopt},
        {"a missing folder", [&](const fs::path& sets) { return path_of(sets / "GONE"); },
         [](const fs::path&) {
             return std::string("Plexa Studio cannot find that place. It may have been moved or renamed, or the USB "
                                "drive it is on was removed. Choose the set's folder again.");
         },
         std::nullopt},
        {"no path", [](const fs::path&) { return Json::object(); },
         [](const fs::path&) {
             return std::string("Plexa Studio could not use that place: it is not a folder on this computer. Choose "
                                "the folder that holds the set's .PCG file.");
         },
         std::nullopt},
        {"a sample folder that cannot be opened",
         [&](const fs::path& sets) {
             SetFolder set = plain_set(sets, "LOCKED", PcgModel::Nautilus);
             fs::permissions(set.root / "LOCKED" / "Piano", fs::perms::none);
             return path_of(set.root);
         },
         [](const fs::path&) {
             return "Plexa Studio could not read the folder 'LOCKED' to the end. Make sure the whole set is on this "
                    "computer (a USB drive still plugged in, a cloud folder fully downloaded), then import it again. " +
                    FAILED_SCAN_HINT;
         },
         ProgressRecord{false, "Failed", 100, "Import failed"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
        fs::create_directories(sets_);
        fs::create_directories(tmp_);
        const Json params = c.make(sets_);

        std::vector<Json> got = session({{"donor.import", params}, {"donor.list", Json::object()}}, c.unreadable);
        if (c.unreadable)
            fs::permissions(sets_ / "LOCKED" / "LOCKED" / "Piano", fs::perms::owner_all);
        EXPECT_EQ(got[0]["ok"], false) << dump_json(got[0]);
        EXPECT_EQ(got[0]["error"]["type"], "ValueError");
        EXPECT_EQ(got[0]["error"]["message"], c.message(sets_));
        if (c.last) {
            expect_last_progress(c.last->phase, c.last->percent, c.last->detail);
        } else if (!params.contains("path") || !fs::exists(params["path"].get<std::string>())) {
            EXPECT_FALSE(fs::exists(progress_file()));  // refused before anything ran
        }
        EXPECT_EQ(got[1]["result"]["packages"], Json::array());
        EXPECT_EQ(rows("source_package"), 0);
        EXPECT_EQ(rows("source_file"), 0);
        if (fs::exists(data_ / "project.psproj")) {
            EXPECT_TRUE(working_project().donor_records.empty());
        }
    }
}

// A set folder shared with another account, as a band shares one, whose sample folder was swapped
// for a link to a folder elsewhere (the other account's, or the user's own private files): the
// import never enters it, names it in its notes as it names a file's link out of the folder, and
// records none of what lies behind it.
TEST(DonorImportLinkedFolder, ASampleFolderThatIsALinkIsNamedAsLeftOutAndNothingBehindItIsRecorded) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const SetFolder set = testkit::piano_set_folder(base / "sets", "LIVE", sounds_pcg(PcgModel::Duderu, false));
    // The samples' folder moved elsewhere and a link left at its name, beside a link that stays
    // inside the set's folder.
    const fs::path samples = set.ksf_files[0].parent_path();
    const fs::path elsewhere = base / "elsewhere" / "Piano";
    fs::create_directories(elsewhere.parent_path());
    fs::rename(samples, elsewhere);
    fs::create_directory_symlink(elsewhere, samples);
    fs::create_directory_symlink(set.root / "LIVE", set.root / "Inside");

    testkit::OwnerEngine engine(base);
    engine.launch();
    const Json imported = engine.result("donor.import", Json::object({{"path", set.root.string()}}));
    const auto holds = [](const Json& list, const std::string& text) {
        return list.is_array() && std::find(list.begin(), list.end(), Json(text)) != list.end();
    };
    for (const std::string& note :
         {std::string("'LIVE/Piano' is a link to a folder outside the set's folder, so it was left out."),
          std::string("'Inside' is a link to a folder inside the set's folder, whose files are taken where they "
                      "stand, so the link was left out.")}) {
        EXPECT_TRUE(holds(imported["notes"], note)) << dump_json(imported["notes"]);
        EXPECT_TRUE(holds(imported["warnings"], note)) << dump_json(imported["warnings"]);
    }
    EXPECT_EQ(imported["counts"]["ksf"], 0) << dump_json(imported["counts"]);

    const Json files = engine.result("donor.files", Json::object({{"packageId", imported["packageId"]}}))["files"];
    ASSERT_TRUE(files.is_array());
    for (const Json& file : files) {
        const std::string path = file["full_path"].get<std::string>();
        EXPECT_TRUE(path.starts_with(set.root.string())) << path;
        EXPECT_EQ(path.find("elsewhere"), std::string::npos) << path;
        EXPECT_EQ(path.find("/Inside/"), std::string::npos) << path;
    }
}

// Every file below `folder` with its bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = testkit::read_file(entry.path());
    return files;
}

// A bind mount of `source` over `target`, taken down when the test ends however it ends.
class BindMount {
public:
    BindMount(const fs::path& source, const fs::path& target) : target_(target) {
        mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() {
        if (mounted_) (void)::umount2(target_.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path target_;
    bool mounted_ = false;
};

// Two sets saved side by side (X and Y, each with its .KSC and sample folder): X's sample folder
// swapped for a link to a folder elsewhere holding a private file, and, where the test may mount
// (root), a user's folder bind-mounted over Y's. The copies hold neither, the reply names both, and
// the files behind them stay as they were.
TEST(DonorImportLinkedFolder, ASaveAllSetsSampleFolderThatIsALinkOrAMountIsNamedAsLeftOutAndNothingBehindItIsCopied) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path saves = base / "sets" / "SAVE";
    for (const std::string name : {"X", "Y"}) {
        const SetFolder set = testkit::piano_set_folder(base / "build", name, testkit::gm_setlist_pcg());
        for (const auto& entry : fs::directory_iterator(set.root)) {
            fs::create_directories(saves);
            fs::rename(entry.path(), saves / entry.path().filename());
        }
    }
    const fs::path elsewhere = base / "elsewhere";
    fs::rename(saves / "X", elsewhere);
    testkit::write_file(elsewhere / "id_rsa", "the user's key");
    fs::create_directory_symlink(elsewhere, saves / "X");
    const fs::path users = base / "users";
    testkit::write_file(users / "notes.txt", "the user's notes");
    const std::map<std::string, std::string> behind_link = files_below(elsewhere);
    const std::map<std::string, std::string> behind_mount = files_below(users);
    const BindMount mount(users, saves / "Y");

    testkit::OwnerEngine engine(base);
    engine.launch();
    const Json imported = engine.result("donor.import", Json::object({{"path", saves.string()}}));
    const auto holds = [](const Json& list, const std::string& text) {
        return list.is_array() && std::find(list.begin(), list.end(), Json(text)) != list.end();
    };
    ASSERT_EQ(imported["packages"].size(), 2u) << dump_json(imported);
    // Nothing outside the set's folder is looked at to tell what the link leads to.
    const std::string linked = "'X' is a link to a place outside the set's folder, so it was left out.";
    EXPECT_TRUE(holds(imported["notes"], linked)) << dump_json(imported["notes"]);
    EXPECT_TRUE(holds(imported["packages"][0]["warnings"], linked)) << dump_json(imported["packages"][0]);
    if (mount.mounted()) {
        const std::string mounted = "'Y' lies on another disk mounted in the set's folder, so it was left out.";
        EXPECT_TRUE(holds(imported["notes"], mounted)) << dump_json(imported["notes"]);
        EXPECT_TRUE(holds(imported["packages"][1]["warnings"], mounted)) << dump_json(imported["packages"][1]);
    }
    engine.stop();

    const fs::path copies = engine.data() / "Imported sets";
    for (const std::string name : {"X", "Y"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(copies / name / (name + ".PCG")));
        EXPECT_EQ(fs::exists(copies / name / name), name == "Y" && !mount.mounted());
    }
    EXPECT_EQ(files_below(elsewhere), behind_link);
    EXPECT_EQ(files_below(users), behind_mount);
    for (const auto& [name, bytes] : files_below(copies))
        EXPECT_TRUE(bytes.find("the user's") == std::string::npos) << name;
}

// A set's .PCG that is a link whose file in the set's folder is gone is named as such, not taken
// for a set that came without its .PCG; one leading outside the folder is named as leading there,
// nothing outside looked at to say more.
TEST(DonorImportLinkedFolder, APcgLinkLeadingNowhereIsNamedAsSuch) {
    const struct {
        const char* label;
        const char* target;  // below the test's folder
        const char* words;
    } cases[] = {
        {"within the set", "sets/Gm/gone/Gm.PCG", "'Gm.PCG' is a link whose file is gone (moved or deleted), so it was left out."},
        {"outside the set", "gone/Gm.PCG", "'Gm.PCG' is a link to a file outside the set's folder, so it was left out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        const SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
        fs::remove(set.pcg);
        fs::create_symlink(base / c.target, set.pcg);
        testkit::OwnerEngine engine(base);
        engine.launch();
        const Json refused = engine.call("donor.import", Json::object({{"path", set.root.string()}}));
        ASSERT_EQ(refused["ok"], false) << dump_json(refused);
        EXPECT_EQ(refused["error"]["message"],
                  std::string(c.words) + " Choose the folder that holds the set's .PCG file itself.");
    }
}

// A folder of the user's bind-mounted over the sample folder inside a set's folder: the import is
// refused naming the mount, never blamed on a drive unplugged, and nothing behind it is copied.
TEST(DonorImportLinkedFolder, AFolderMountedInsideTheSetsFolderIsNamedAsSuch) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    const fs::path users = base / "users";
    testkit::write_file(users / "notes.txt", "the user's notes");
    const fs::path samples = set.root / "Gm" / "Piano";
    const BindMount mount(users, samples);
    if (!mount.mounted()) GTEST_SKIP() << "this machine refuses the test a bind mount (it is not root, or in a container that forbids mounts)";
    testkit::OwnerEngine engine(base);
    engine.launch();
    const Json refused = engine.call("donor.import", Json::object({{"path", set.root.string()}}));
    ASSERT_EQ(refused["ok"], false) << dump_json(refused);
    EXPECT_EQ(refused["error"]["message"],
              "'" + samples.string() + "' in the folder 'Gm' is another disk or folder mounted there, which Plexa Studio "
              "does not read as part of the set. Unmount it, or copy the whole set into one folder on this computer, "
              "then import that folder.");
    EXPECT_EQ(testkit::read_file(users / "notes.txt"), "the user's notes");
}

// The set's folder renamed away after the import and a copy of it put at its name (another account
// with write access to the shared folder above it could put any folder there): the export reads
// none of the copy's files as the set's, and says which folder it refused; the way out it tells
// (import this folder again) works.
TEST(DonorImportLinkedFolder, AnotherFolderAtTheSetsNameIsRefusedAtTheExportInWordsNamingItAndImportedAgainExportsWhole) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const SetFolder set = testkit::piano_set_folder(base / "sets", "Gm", testkit::gm_setlist_pcg());
    const fs::path out = base / "out";
    fs::create_directories(out);

    testkit::OwnerEngine engine(base);
    engine.launch();
    engine.place_first_sound(set.root);

    const fs::path away = base / "sets" / "Gm.away";
    fs::rename(set.root, away);
    fs::copy(away, set.root, fs::copy_options::recursive);
    const Json reply = engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    ASSERT_TRUE(reply.is_object()) << "the engine gave no reply";
    const std::string words = "The folder '" + set.root.string() + "' is not the set's folder that was imported: " +
                              "another folder stands in its place now, so Plexa Studio does not read it as the set. " +
                              "Put the imported folder back, or import this folder again.";
    EXPECT_NE(dump_json(reply).find(words), std::string::npos) << dump_json(reply);
    EXPECT_FALSE(fs::exists(out / "Gig" / "Gig.PCG")) << dump_json(reply);

    // Put back, the folder imported exports.
    fs::remove_all(set.root);
    fs::rename(away, set.root);
    const Json exported = engine.result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    EXPECT_TRUE(fs::is_regular_file(out / "Gig" / "Gig.PCG")) << dump_json(exported);

    // Restored from a backup copy instead (the same files in another folder at the set's name):
    // refused, and importing it again, as the refusal tells, reads the folder that stands there
    // now. A refused read of the swapped folder leaves nothing behind that a later import or
    // export would take for the set, and every later export of it is whole.
    const fs::path backup = base / "backup";
    fs::copy(set.root, backup, fs::copy_options::recursive);
    fs::remove_all(set.root);
    fs::rename(backup, set.root);
    const Json refused = engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(refused["ok"], false) << dump_json(refused);
    EXPECT_NE(dump_json(refused).find(words), std::string::npos) << dump_json(refused);
    (void)engine.call("donor.list", Json::object());
    (void)engine.call("plexa.state", Json::object());
    const Json again = engine.call("donor.import", Json::object({{"path", set.root.string()}}));
    ASSERT_EQ(again["ok"], true) << dump_json(again);
    EXPECT_EQ(dump_json(again).find("holds no Programs"), std::string::npos) << dump_json(again);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Json whole = engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
        ASSERT_EQ(whole["ok"], true) << dump_json(whole);
        EXPECT_EQ(whole["result"]["validationStatus"], "Passed") << dump_json(whole);
        EXPECT_EQ(testkit::check_pcg(ByteView(read_file_bytes(out / "Gig" / "Gig.PCG"))).problems,
                  std::vector<std::string>{});
        EXPECT_EQ(testkit::read_package(out / "Gig", "Gig", testkit::PcgModel::Nautilus).problems,
                  std::vector<std::string>{});
    }
}

// A folder on the way to the set's folder renamed after the import and a link left at its name
// (another account with write access above it could lead it anywhere; here it leads to the very
// folder imported): the export reads nothing through the link, says which folder it refused, and
// the set's files stay as they were.
TEST(DonorImportLinkedFolder, ALinkPutOnTheWayToTheSetsFolderIsNeverReadThrough) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const SetFolder set = testkit::piano_set_folder(base / "band" / "sets", "Gm", testkit::gm_setlist_pcg());
    const fs::path out = base / "out";
    fs::create_directories(out);

    testkit::OwnerEngine engine(base);
    engine.launch();
    engine.place_first_sound(set.root);

    const std::string pcg_before = testkit::read_file(set.pcg);
    fs::rename(base / "band", base / "band moved");
    fs::create_directory_symlink(base / "band moved", base / "band");
    // Nothing of the folder the link leads to is opened, not even by where the link resolves.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (base / "band moved" / "sets" / "Gm").c_str(), IN_OPEN | IN_ACCESS), 0);
    const Json reply = engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the set's folder was opened through the link";
    ::close(watch);
    ASSERT_TRUE(reply.is_object()) << "the engine gave no reply";
    const std::string words = "The way to the folder '" + set.root.string() + "' passes a link or a file now";
    EXPECT_NE(dump_json(reply).find(words), std::string::npos) << dump_json(reply);
    EXPECT_FALSE(fs::exists(out / "Gig" / "Gig.PCG")) << dump_json(reply);
    EXPECT_EQ(testkit::read_file(base / "band moved" / "sets" / "Gm" / set.pcg.filename()), pcg_before);
    // A place the user names through the link is still inside the set's folder.
    const Json saved = engine.call("plexa.save_as", Json::object({{"path", (set.root / "notes.psproj").string()}}));
    EXPECT_NE(dump_json(saved).find("cannot be saved inside your set"), std::string::npos) << dump_json(saved);
    EXPECT_FALSE(fs::exists(base / "band moved" / "sets" / "Gm" / "notes.psproj"));
}

}  // namespace
}  // namespace quorvex
