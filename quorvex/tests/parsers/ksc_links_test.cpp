// Whether a set's script holds only links: by its name, else by its content, read as a set's file
// is read and once per change of the file.
#include "parsers/ksc_links.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "parsers/set_files.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

// Waits until a file touched now would take a change time later than `since`: a kernel that
// stamps files from a coarse clock gives two changes within one tick the same time.
void wait_past_change_time(const fs::path& folder, const struct timespec& since) {
    const fs::path scratch = folder / "clock.tick";
    for (int tries = 0; tries < 2000; ++tries) {
        write_file(scratch, "tick");
        struct stat now {};
        if (::stat(scratch.c_str(), &now) == 0 &&
            (now.st_ctim.tv_sec > since.tv_sec ||
             (now.st_ctim.tv_sec == since.tv_sec && now.st_ctim.tv_nsec > since.tv_nsec)))
            break;
        ::usleep(1000);
    }
    fs::remove(scratch);
}

// Sets the process's working folder for as long as it lives, whatever is thrown meanwhile.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(before_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path before_;
};

TEST(KscLinks, UserBankScriptsByContent) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {"links only", "#KORG Script Version 1.0\r\n\r\n#>uuid:AAAA.1.2.X\r\n  #>>UUID:bbbb.MS1.1.0.X\r\n", true},
        {"own uuid line", "#KORG Script Version 1.0\n#uuid:abcd\n#>uuid:AAAA.1.2.X\n", false},
        {"a file line", "#KORG Script Version 1.0\n#>uuid:AAAA.1.2.X\nPiano.KMP\n", false},
        {"comments only", "#KORG Script Version 1.0\n# a comment\n", false},
        {"empty", "", false},
        {"old mac line ends", "#KORG\r#>uuid:x\r# c\r", true},
        {"latin-1 bytes in a comment", "#\xE9t\xE9\n#>uuid:x\n", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = dir / ("S" + std::to_string(n++) + ".KSC");
        write_file(path, c.text);
        EXPECT_EQ(is_userbank_ksc(SetRef{}, path), c.expected);
    }
    fs::create_directories(dir / "FOLDER.KSC");
    EXPECT_FALSE(is_userbank_ksc(SetRef{}, dir / "FOLDER.KSC"));
    EXPECT_FALSE(is_userbank_ksc(SetRef{}, dir / "MISSING.KSC"));
    EXPECT_TRUE(is_userbank_ksc(SetRef{}, "userbank.ksc")) << "the name decides with no file";
    // A name without its folder is judged by the name alone: nothing is read by a relative path,
    // whatever the working folder holds.
    write_file(dir / "sub" / "S0.KSC", cases[0].text);
    bool bare = true;
    bool relative = true;
    {
        const WorkingFolder inside(dir.path());
        bare = is_userbank_ksc(SetRef{}, "S0.KSC");
        relative = is_userbank_ksc(SetRef{}, "sub/S0.KSC");
    }
    EXPECT_FALSE(bare);
    EXPECT_FALSE(relative);
}

TEST(KscLinks, LinksOnlyVerdictIsCachedUntilTheFileChanges) {
    TempDir dir;
    fs::path path = dir / "SET.KSC";
    write_file(path, "#>uuid:x\n");
    std::uint64_t reads = links_only_reads();
    EXPECT_TRUE(is_userbank_ksc(SetRef{}, path));
    EXPECT_TRUE(is_userbank_ksc(SetRef{}, path));
    EXPECT_EQ(links_only_reads(), reads + 1);
    write_file(path, "#>uuid:x\nPiano.KMP\n");
    EXPECT_FALSE(is_userbank_ksc(SetRef{}, path));
    EXPECT_EQ(links_only_reads(), reads + 2);
    // A rewrite of the same size with the old modification time is read again: its identity moved on.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    wait_past_change_time(dir.path(), info.st_ctim);
    write_file(path, "#>uuid:x\n#>uuid:yy\n");
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_TRUE(is_userbank_ksc(SetRef{}, path));
    EXPECT_EQ(links_only_reads(), reads + 3);
}

// A set's script swapped, after the import, for a link to a links-only script outside the set is
// read as the set's files are: the link leads out of the set's folder, so nothing is read through
// it and the script it stands for is no UserBank script, within the request's scope or without one.
TEST(KscLinks, AScriptSwappedForALinkOutOfItsSetIsNotJudgedByWhatItLeadsTo) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path set = base / "LIVE";
    const std::string links = "#KORG Script Version 1.0\n#>uuid:AAAA.1.2.X\n";
    write_file(set / "LIVE.KSC", links);
    write_file(set / "OWN.KSC", "#KORG Script Version 1.0\n#uuid:abcd\nPiano.KMP\n");
    write_file(base / "Elsewhere" / "LINKS.KSC", links);
    EXPECT_TRUE(is_userbank_ksc(SetRef{}, base / "Elsewhere" / "LINKS.KSC"));
    struct stat imported {};
    ASSERT_EQ(::stat(set.c_str(), &imported), 0);
    {
        const SetFolderScope scope(std::vector<SetFolderScope::Root>{
            {set, SetFolderScope::Identity{imported.st_dev, imported.st_ino}, false, "set-live"}});
        const SetRef held{"set-live", set};
        EXPECT_TRUE(is_userbank_ksc(held, set / "LIVE.KSC"));
        EXPECT_FALSE(is_userbank_ksc(held, set / "OWN.KSC"));
        for (const char* name : {"LIVE.KSC", "OWN.KSC"}) {
            fs::remove(set / name);
            fs::create_symlink(base / "Elsewhere" / "LINKS.KSC", set / name);
        }
        EXPECT_FALSE(is_userbank_ksc(held, set / "LIVE.KSC")) << "the verdict of the script imported is not lent";
        EXPECT_FALSE(is_userbank_ksc(held, "OWN.KSC"));
    }
    EXPECT_FALSE(is_userbank_ksc(SetRef{}, set / "OWN.KSC")) << "a file no scope holds is opened with no link followed out";
}

}  // namespace
}  // namespace quorvex
