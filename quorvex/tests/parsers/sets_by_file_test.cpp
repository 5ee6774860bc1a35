// The set a plan reads a file as is the one whose folder the file's way meets, told by the
// folders' identities, however the plan spelt the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "parsers/held_set_root.hpp"
#include "parsers/set_files.hpp"
#include "support/files/exfat_stick.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

SetFolderScope::Identity identity_at_import(const fs::path& folder) {
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// A plan names its sets beside their .PCG files as the records spell them; a file asked of it is
// the set's whose folder its way meets: through a link, in the folder renamed since the request
// took it, below a set's folder inside another's (the inner set's), in a folder restored at the
// set's name (the set's, whose readers refuse it), and not beside the set's folder. A set with no
// folder is the one file its record names.
TEST(SetsByFile, AFileIsOfTheSetWhoseFolderItsWayMeets) {
    const struct {
        const char* how;
        const char* file;  // below the temporary folder, after the act `how` tells
        const char* set;   // "" for none
        const char* root;  // the set's folder as the file's way spells it
    } cases[] = {
        {"spelt as the plan spells it", "LIVE/LIVE.PCG", "set-live", "LIVE"},
        {"through a link to the set's folder", "Link/LIVE.PCG", "set-live", "Link"},
        {"in the set's folder renamed since", "LIVE renamed/LIVE.PCG", "set-live", "LIVE renamed"},
        {"in a set's folder inside the set's", "LIVE/Inner/INNER.PCG", "set-inner", "LIVE/Inner"},
        {"a file the plan does not name, in the inner set's folder", "Link/Inner/OTHER.PCG", "set-inner", "Link/Inner"},
        {"in a folder restored at the set's name", "LIVE/LIVE.PCG", "set-live", "LIVE"},
        {"beside the set's folder", "LIVE2/LIVE.PCG", "", ""},
        {"the one file of a set with no folder", "Alone/ALONE.PCG", "set-alone", ""},
        {"another file beside a set with no folder", "Alone/OTHER.PCG", "", ""},
    };
    for (const auto& c : cases) {
        const std::string how = c.how;
        SCOPED_TRACE(how);
        TempDir temp;
        const fs::path live = temp / "LIVE";
        const fs::path inner = live / "Inner";
        write_file(live / "LIVE.PCG", "live");
        write_file(inner / "INNER.PCG", "inner");
        write_file(inner / "OTHER.PCG", "inner too");
        write_file(temp / "LIVE2" / "LIVE.PCG", "no set's");
        write_file(temp / "Alone" / "ALONE.PCG", "alone");
        write_file(temp / "Alone" / "OTHER.PCG", "no set's");
        const SetFolderScope::Identity imported = identity_at_import(live);
        if (how.find("restored") != std::string::npos) {
            fs::rename(live, temp / "deleted");
            write_file(live / "LIVE.PCG", "restored from a backup");
            fs::create_directories(inner);
        }
        const SetFolderScope request({{live, imported, false, "set-live"},
                                      {inner, identity_at_import(inner), false, "set-inner"}});
        const SetsByFile sets{{(live / "LIVE.PCG").string(), SetRef{"set-live", live}},
                              {(inner / "INNER.PCG").string(), SetRef{"set-inner", inner}},
                              {(temp / "Alone" / "ALONE.PCG").string(), SetRef{"set-alone", {}}}};
        fs::create_directory_symlink(live, temp / "Link");
        if (how.find("renamed") != std::string::npos) fs::rename(live, temp / "LIVE renamed");
        const SetRef set = set_ref_in(sets, temp / c.file);
        EXPECT_EQ(set.set_id, c.set);
        EXPECT_EQ(set.root, std::string(c.root).empty() ? fs::path() : temp / c.root);
        if (how.find("restored") != std::string::npos)
            EXPECT_THROW(read_set_file(set, temp / c.file, SetFileKind::Pcg), SetFolderRefused);
    }
}

// On an exFAT stick through FUSE each spelling of a name is numbered afresh: a file spelt in other
// letters than the plan's is still of the set, its folder found by the way there, the names
// compared without case as the drive compares them, and read beneath the folder held for it.
TEST(SetsByFile, OnExfatAFileInOtherLettersIsOfTheSet) {
    TempDir temp;
    const testkit::ExfatStick exfat(temp.path());
    if (!exfat.mounted()) GTEST_SKIP() << exfat.why();
    const fs::path stick = *exfat.mounted();
    const fs::path live = stick / "LIVE_2024";
    write_file(live / "LIVE.PCG", "live");
    write_file(stick / "LIVE_2025" / "LIVE.PCG", "no set's");
    const SetFolderScope request({{live, identity_at_import(live), false, "set-live"}});
    const SetsByFile sets{{(live / "LIVE.PCG").string(), SetRef{"set-live", live}}};
    HeldSetRoot held(live, "set-live");
    for (const char* spelt : {"live_2024/LIVE.PCG", "Live_2024/live.pcg"}) {
        SCOPED_TRACE(spelt);
        const fs::path file = stick / spelt;
        EXPECT_EQ(set_ref_in(sets, file).set_id, "set-live");
        EXPECT_TRUE(held.relative(file));
        EXPECT_EQ(read_whole(held.open(file, 1024), 1024, file), Bytes({'l', 'i', 'v', 'e'}));
    }
    EXPECT_TRUE(set_ref_in(sets, stick / "live_2025" / "LIVE.PCG").set_id.empty());
    EXPECT_FALSE(held.relative(stick / "live_2025" / "LIVE.PCG"));
}

}  // namespace
}  // namespace quorvex
