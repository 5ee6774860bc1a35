// A donor .PCG that carries bytes after the end of its chunk tree (a careless copy, a tool that
// appended its own data), through the real engine process: the exported .PCG is the chunk tree
// alone, ending where PCG1 ends, it reads back whole, and the user is told what was left out. And
// the cache of emptied copies such an export is built on never leads it outside its folder.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "models/project_schema.hpp"
#include "support/checks/checks_verdict.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace export_trailing_bytes_process_test {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::size_t GARBAGE_BYTES = 3'000'000;
constexpr int GLOBAL_PAYLOAD = 24706;

// As a NAUTILUS saves it: USER-A of Init Programs but for "Tail Lead" in slot 1, a Combination bank
// of Init Combinations, a Global, and Set List 000 in SLS1 whose slot 000 plays the lead.
std::string saved_set() {
    const PcgModel model = PcgModel::Nautilus;
    PcgFixture pcg(model);
    auto& programs = pcg.program_bank(PcgIdentity::user(0)).count(16);
    for (std::size_t slot = 0; slot < 16; ++slot) programs.object(slot, testkit::pcg_init_program_record(model));
    programs.object(1, testkit::pcg_program_record(model, testkit::PcgProgramRecord{.name = "Tail Lead"}));
    pcg.combination_bank(PcgIdentity::user(0)).count(2).names({"Init Combination", "Init Combination"});
    pcg.chunk("GLB1", Bytes(GLOBAL_PAYLOAD, 3));
    pcg.sdb1(1).in("SLS1").list_name(0, "Tail").slot(0, 0, testkit::Sdb1Slot{"Tail Lead", {1, 17, 1, 6}});
    pcg.sbk1(1).in("SLS1").list_name(0, "Tail").slot(0, 0, {.name = "Tail Lead", .bank = 17, .patch = 1});
    return pcg.build().as_string();
}

// The engine started for a NAUTILUS, the set imported and its Set List 000 slot 000 placed in
// slot 0 of the new set.
void start_with_the_lead_placed(testkit::OwnerEngine& engine, const testkit::SetFolder& set) {
    engine.launch();
    engine.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    const std::string package = engine.import(set.root);
    engine.result("plexa.place", Json::object({{"packageId", package}, {"setListIndex", 0}, {"slotIndex", 0},
                                                {"targetSlot", 0}}));
}

// The new set is built on an emptied copy of the set, or on the set itself when the user picked it
// as the base.
class ExportTrailingBytes : public ::testing::TestWithParam<bool> {};

TEST_P(ExportTrailingBytes, TheExportedSetEndsWhereItsChunkTreeEndsAndTheUserIsTold) {
    const bool picked_base = GetParam();
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path out = base / "out";
    fs::create_directories(out);

    std::string bytes = saved_set();
    for (std::size_t i = 0; i < GARBAGE_BYTES; ++i) bytes.push_back(static_cast<char>('A' + i % 23));
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "TAIL", bytes);
    const Bytes donor_before = read_file_bytes(set.pcg);

    testkit::OwnerEngine engine(base);
    start_with_the_lead_placed(engine, set);
    if (picked_base) {
        engine.stop();
        const Dir data = open_named_folder(engine.data());
        Project document = Project::load(data, "project.psproj");
        document.output.master_pcg_path = set.pcg.string();
        document.save(data, "project.psproj", 0600);
        engine.launch();
    }
    const Json exported =
        engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(exported["result"]["validationStatus"], "Passed") << dump_json(exported["result"]);

    const Bytes pcg = read_file_bytes(out / "Gig" / "Gig.PCG");
    const testkit::PcgCheck check = testkit::check_pcg(pcg);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    const testkit::PcgCheckedChunk& pcg1 = check.find("PCG1");
    EXPECT_EQ(pcg1.offset, 16U);
    EXPECT_EQ(pcg.size(), 16U + 12U + pcg1.length);

    const std::string told = "TAIL.PCG has 3,000,000 bytes after its end; they were left out of your new set.";
    bool warned = false;
    for (const Json& warning : exported["result"]["warnings"]) warned = warned || warning == told;
    EXPECT_TRUE(warned) << dump_json(exported["result"]["warnings"]);

    // The donor set stays as the user keeps it, and the engine goes on answering.
    EXPECT_EQ(read_file_bytes(set.pcg), donor_before);
    EXPECT_EQ(testkit::checks_verdict(engine.result("validation.run")), "Passed");
}

// Every file in the folder `root` with its whole bytes and its modification time.
std::map<std::string, std::string> contents_and_times(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        std::string& seen = out[entry.path().filename().string()];
        seen = std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "@";
        if (S_ISREG(info.st_mode)) seen += testkit::read_file(entry.path());
    }
    return out;
}

// What the system saw done in a folder and to the files in it (opened, read, listed, written,
// changed, made, removed, renamed) while it was watched: one line per event.
class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watch_ = fd_ >= 0 ? ::inotify_add_watch(fd_, folder.c_str(), IN_ALL_EVENTS | IN_DONT_FOLLOW) : -1;
    }
    ~FolderWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool watching() const { return watch_ >= 0; }
    std::vector<std::string> seen() const {
        std::vector<std::string> out;
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) return out;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                out.push_back("mask " + std::to_string(event->mask) + " on '" + (event->len ? event->name : "") + "'");
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
    int watch_ = -1;
};

// The emptied copies exports are built on are kept in the private temporary folder's "bases":
// that folder swapped for a link to a user's folder between two exports, the second export
// reuses, marks, writes and removes nothing behind it, and never even opens it or a file in it:
// the user's folder stays as it was, byte for byte and time for time, and nothing is read there.
TEST(ExportEmptiedBaseCache, TheCacheFolderSwappedForALinkLeadsNowhere) {
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path out = base / "out";
    fs::create_directories(out);
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "MINE", saved_set());

    testkit::OwnerEngine engine(base);
    start_with_the_lead_placed(engine, set);
    const Json first = engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(first["ok"], true) << dump_json(first);
    engine.stop();

    // The user's folder holds what a followed link would find in the cache: its copies under their
    // very names, older than the hour after which a reused copy is marked, and a file of its own.
    const fs::path bases = engine.cache() / "bases";
    const fs::path user = base / "user";
    fs::create_directories(user);
    std::size_t copies = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(bases)) {
        if (entry.path().filename().string().find("-emptied-") == std::string::npos) continue;
        fs::copy_file(entry.path(), user / entry.path().filename());
        fs::last_write_time(user / entry.path().filename(), fs::file_time_type::clock::now() - std::chrono::hours(2));
        ++copies;
    }
    ASSERT_GT(copies, 0u) << "the first export made no emptied copy";
    testkit::write_file(user / "notes.txt", "mine");
    fs::rename(bases, bases.parent_path() / "bases.away");
    fs::create_directory_symlink(user, bases);
    const auto before = contents_and_times(user);
    ASSERT_EQ(before.size(), copies + 1);

    const FolderWatch watch(user);
    ASSERT_TRUE(watch.watching()) << "this machine refuses to watch a folder";
    engine.launch();
    const Json second =
        engine.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig2"}}));
    ASSERT_FALSE(second.is_null()) << "the engine gave no reply";
    engine.stop();
    EXPECT_EQ(watch.seen(), std::vector<std::string>{}) << "the engine went through the link";
    EXPECT_EQ(contents_and_times(user), before);
    EXPECT_EQ(fs::symlink_status(bases).type(), fs::file_type::symlink);
}

INSTANTIATE_TEST_SUITE_P(Bases, ExportTrailingBytes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PickedBase" : "EmptiedCopy"; });

}  // namespace export_trailing_bytes_process_test
}  // namespace quorvex
