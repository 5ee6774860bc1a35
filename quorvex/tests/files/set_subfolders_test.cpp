// A folder of a set is opened beneath the set folder the request holds, no link followed on the way;
// what cannot be opened is told as each caller asks: a refused set folder and the computer out of
// open files thrown or given as the folder's errno.
#include "files/sets/set_subfolders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "files/sets/set_folder_scope.hpp"
#include "support/files/open_files.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

SetFolderScope::Identity held_identity_of(const fs::path& folder) {
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0);
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

constexpr SetFolderFaults FAULTS_AS_ERRNO{};
constexpr SetFolderFaults FAULTS_REFUSAL_THROWN{.refusal_thrown = true};
constexpr SetFolderFaults FAULTS_BOTH_THROWN{.refusal_thrown = true, .out_of_files_thrown = true};

enum class SubfolderThen { Opened, Errno, RefusalThrown, OutOfFilesThrown };

struct SubfolderCase {
    const char* what;
    std::string folder;  // below the set's folder; "/" first: a whole path below the temporary folder
    bool swapped;        // the set's folder renamed away and another put at its name
    bool out_of_files;
    SetFolderFaults faults;
    SubfolderThen then;
    int error;
};

TEST(SetSubfolders, EachFaultIsToldAsItsCallerAsks) {
    const std::vector<SubfolderCase> cases{
        {"a sample folder", "SET", false, false, FAULTS_AS_ERRNO, SubfolderThen::Opened, 0},
        {"the set's own folder", ".", false, false, FAULTS_BOTH_THROWN, SubfolderThen::Opened, 0},
        {"the folder by its whole path", "/BANK/SET", false, false, FAULTS_AS_ERRNO, SubfolderThen::Opened, 0},
        {"nothing there", "MISSING", false, false, FAULTS_BOTH_THROWN, SubfolderThen::Errno, ENOENT},
        {"a link out of the set", "LINK", false, false, FAULTS_BOTH_THROWN, SubfolderThen::Errno, ENOTDIR},
        {"a link on the way", "LINK/DEEP", false, false, FAULTS_AS_ERRNO, SubfolderThen::Errno, ELOOP},
        {"a link to a folder of the set", "INNER", false, false, FAULTS_AS_ERRNO, SubfolderThen::Errno, ENOTDIR},
        {"a file at the name", "SET/A.KSF", false, false, FAULTS_AS_ERRNO, SubfolderThen::Errno, ENOTDIR},
        {"spelt outside the set", "/outside", false, false, FAULTS_BOTH_THROWN, SubfolderThen::Errno, EXDEV},
        {"spelt out through ..", "../outside", false, false, FAULTS_AS_ERRNO, SubfolderThen::Errno, EXDEV},
        {"spelt outside a set whose folder was swapped", "/outside", true, false, FAULTS_AS_ERRNO, SubfolderThen::Errno, EACCES},
        {"a NUL in the name", std::string("SE\0T", 4), false, false, FAULTS_BOTH_THROWN, SubfolderThen::Errno, EINVAL},
        {"another folder at the set's name", "SET", true, false, FAULTS_AS_ERRNO, SubfolderThen::Errno, EACCES},
        {"another folder at the set's name, thrown", "SET", true, false, FAULTS_REFUSAL_THROWN, SubfolderThen::RefusalThrown, 0},
        {"its own folder swapped, thrown", ".", true, false, FAULTS_BOTH_THROWN, SubfolderThen::RefusalThrown, 0},
        {"out of open files", "SET", false, true, FAULTS_REFUSAL_THROWN, SubfolderThen::Errno, EMFILE},
        {"out of open files, thrown", "SET", false, true, FAULTS_BOTH_THROWN, SubfolderThen::OutOfFilesThrown, 0},
    };
    for (const SubfolderCase& one : cases) {
        SCOPED_TRACE(one.what);
        testkit::TempDir temp;
        const fs::path root = temp.path() / "BANK";
        testkit::write_file(root / "SET" / "A.KSF", "x");
        testkit::write_file(temp.path() / "outside" / "DEEP" / "KEY.KSF", "x");
        fs::create_directory_symlink(temp.path() / "outside", root / "LINK");
        fs::create_directory_symlink("SET", root / "INNER");
        const SetRef set{"set-1", root};
        const SetFolderScope::Identity imported = held_identity_of(root);
        if (one.swapped) {
            fs::rename(root, temp.path() / "moved");
            testkit::write_file(root / "SET" / "B.KSF", "x");
        }
        const SetFolderScope scope({SetFolderScope::Root{root, imported, false, set.set_id}});
        const fs::path folder = one.folder.starts_with('/') ? fs::path(temp.path().native() + one.folder) : fs::path(one.folder);
        const auto open = [&] { return open_set_folder(set, folder, one.faults); };
        if (one.then == SubfolderThen::RefusalThrown) {
            EXPECT_THROW(open(), SetFolderRefused);
            continue;
        }
        if (one.out_of_files) {
            int error = 0;
            EXPECT_EQ(testkit::fails_out_of_open_files([&] {
                          const Dir held = open();
                          error = held.valid() ? 0 : errno;
                      }),
                      one.then == SubfolderThen::OutOfFilesThrown);
            if (one.then == SubfolderThen::Errno) EXPECT_EQ(error, one.error) << std::strerror(error);
            continue;
        }
        errno = 0;
        const Dir held = open();
        const int error = errno;
        if (one.then == SubfolderThen::Opened) {
            ASSERT_TRUE(held.valid()) << std::strerror(error);
            const fs::path whole = folder.is_absolute() ? folder : root / folder;
            EXPECT_EQ((held.shown() / "").lexically_normal(), (whole / "").lexically_normal());
            continue;
        }
        EXPECT_FALSE(held.valid());
        EXPECT_EQ(error, one.error) << std::strerror(error);
    }
}

// The set's folder renamed while the request holds it: its folders are still the held folder's,
// reached through it, and never the folder put at its name since.
TEST(SetSubfolders, ARenamedSetFolderLendsItsFoldersAndAFolderOfNoSetIsTheNamedPlace) {
    testkit::TempDir temp;
    const fs::path root = temp.path() / "BANK";
    testkit::write_file(root / "SET" / "A.KSF", "x");
    const SetRef set{"set-1", root};
    const SetFolderScope scope({SetFolderScope::Root{root, held_identity_of(root), false, set.set_id}});
    fs::rename(root, temp.path() / "renamed");
    testkit::write_file(root / "OTHER" / "B.KSF", "x");
    const Dir held = open_set_folder(set, "SET", FAULTS_BOTH_THROWN);
    ASSERT_TRUE(held.valid());
    EXPECT_EQ(held.read("A.KSF", 16), Bytes{'x'});
    EXPECT_FALSE(open_set_folder(set, "OTHER").valid());

    // A set with no folder: the place the user named, through a link of the user's on the way.
    fs::create_directory_symlink(temp.path() / "renamed", temp.path() / "via");
    const Dir named = open_set_folder(SetRef{}, temp.path() / "via" / "SET", FAULTS_BOTH_THROWN);
    ASSERT_TRUE(named.valid());
    EXPECT_EQ(named.read("A.KSF", 16), Bytes{'x'});
}

}  // namespace
}  // namespace quorvex
