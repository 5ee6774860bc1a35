#include "files/own/private_folders.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>

#include "files/folder/dir.hpp"
#include "files/named/named_places.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

// The engine's own folders are known by the identity of the folders held, never by how a path is
// spelt: a folder reached through a link to the data folder is one of them, a link in it leading
// out and a sibling whose name begins alike are not, and a folder put at the data folder's name
// since it was held is no longer one.
TEST(FileIo, TheEnginesOwnFoldersAreKnownByTheFoldersHeldNotByAPathsSpelling) {
    namespace fs = std::filesystem;
    TempDir temp;
    const fs::path top = fs::canonical(temp.path());
    for (const char* folder : {"data/logs", "data-other", "outside", "kept"}) fs::create_directories(top / folder);
    fs::create_directory_symlink(top / "outside", top / "data" / "out");
    fs::create_directory_symlink(top / "data", top / "shortcut");
    fs::create_directory_symlink(top / "kept", top / "data" / "My Samples");
    struct Forget {
        ~Forget() { set_private_folder(Dir()); }
    } forget;
    set_private_folder(open_named_folder(top / "data"));
    add_private_folder(open_named_folder(top / "kept"));
    struct Case {
        fs::path path;
        bool own;
    };
    const Case cases[] = {
        {top / "data" / "engine.db", true},
        {top / "data" / "logs" / "engine.log", true},
        {top / "shortcut" / "logs" / "engine.log", true},  // the same folder by another spelling
        {top / "data" / "My Samples" / "Piano.KSF", true},  // a library kept elsewhere, held
        {top / "data" / "out" / "stray.txt", false},        // spelt below the data folder, led out
        {top / "data" / ".." / "outside" / "stray.txt", false},
        {top / "data-other" / "engine.db", false},
        {top / "outside" / "stray.txt", false},
        {top / "missing" / "stray.txt", false},
    };
    // Asked of the folder a file would stand in, held as the user's way there leads.
    const auto own_at = [](const fs::path& file) {
        try {
            return in_private_folder(open_named_folder(file.parent_path()));
        } catch (const std::exception&) {
            return false;
        }
    };
    for (const Case& one : cases) EXPECT_EQ(own_at(one.path), one.own) << one.path;
    EXPECT_TRUE(in_private_folder(open_named_folder(top / "data" / "logs")));
    EXPECT_FALSE(in_private_folder(open_named_folder(top / "outside")));
    EXPECT_FALSE(in_private_folder(Dir()));
    EXPECT_FALSE(in_private_folder(-1));
    // The data folder renamed away and another made at its name: the one held is still the
    // engine's, the new one is not.
    fs::rename(top / "data", top / "data moved");
    fs::create_directories(top / "data");
    EXPECT_FALSE(own_at(top / "data" / "engine.db"));
    EXPECT_TRUE(own_at(top / "data moved" / "engine.db"));
    // One of them removed cannot lend its inode number to a folder made after it.
    fs::create_directories(top / "gone");
    add_private_folder(open_named_folder(top / "gone"));
    fs::remove(top / "gone");
    for (int made = 0; made < 20; ++made) {
        const fs::path folder = top / ("made " + std::to_string(made));
        fs::create_directory(folder);
        EXPECT_FALSE(own_at(folder / "stray.txt")) << folder;
    }
}

}  // namespace
}  // namespace quorvex
