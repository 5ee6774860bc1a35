// Which of the set folders a walk found lies inside which is told by the folders themselves: a
// link, a folder renamed since the walk or one spelt two ways never changes the answer.
#include "files/sets/nested_set_folders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "files/named/named_places.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

constexpr std::optional<std::size_t> NO_HOLDER = std::nullopt;

TEST(NestedSetFolders, EachFolderIsHeldByTheInnermostOtherItLiesIn) {
    testkit::TempDir temp;
    const fs::path top = temp.path() / "Gigs";
    for (const char* folder : {"LIVE/PCG", "LIVE/STUDIO/PCG", "LIVE/STUDIO/DRUMS/PCG", "LIVE/SAMPLES/ROCK/PCG", "SPARE/PCG"})
        testkit::write_file(top / folder / "SET.PCG", "x");
    fs::create_directory_symlink(top / "LIVE" / "STUDIO", top / "SPARE" / "LINKED");
    const Dir held = open_named_folder(top);
    struct Row {
        const char* what;
        fs::path name;
        std::optional<std::size_t> holder;
    };
    const std::vector<Row> rows{
        {"an outer set", "LIVE", NO_HOLDER},
        {"a set in it", "LIVE/STUDIO", 0},
        {"a set two deep, held by the inner one", "LIVE/STUDIO/DRUMS", 1},
        {"a set below a folder of no set", "LIVE/SAMPLES/ROCK", 0},
        {"a set beside them", "SPARE", NO_HOLDER},
        {"a link to a set is no folder of the walk's", "SPARE/LINKED", NO_HOLDER},
        {"missing since the walk", "GONE", NO_HOLDER},
    };
    std::vector<fs::path> names;
    for (const Row& row : rows) names.push_back(row.name);
    const std::vector<std::optional<std::size_t>> holders = innermost_holders(held, names);
    ASSERT_EQ(holders.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(holders[i], rows[i].holder) << rows[i].what;
}

TEST(NestedSetFolders, AFolderRenamedSinceTheWalkIsToldByWhatItHolds) {
    testkit::TempDir temp;
    const fs::path top = temp.path() / "Gigs";
    testkit::write_file(top / "LIVE" / "STUDIO" / "SET.PCG", "x");
    const Dir held = open_named_folder(top);
    // The walk spelt the outer set "LIVE"; it is "LIVE 2024" now, and a folder of no set stands at its
    // old name: the inner set spelt by its new way is still told as inside it.
    fs::rename(top / "LIVE", top / "LIVE 2024");
    fs::create_directories(top / "LIVE");
    EXPECT_EQ(innermost_holders(held, {"LIVE 2024", "LIVE 2024/STUDIO"}),
              (std::vector<std::optional<std::size_t>>{NO_HOLDER, 0}));
    EXPECT_EQ(innermost_holders(held, {"LIVE", "LIVE 2024/STUDIO"}),
              (std::vector<std::optional<std::size_t>>{NO_HOLDER, NO_HOLDER}));
    // The held folder itself, a set, holds the sets below it that no other holds.
    EXPECT_EQ(innermost_holders(held, {".", "LIVE 2024", "LIVE 2024/STUDIO"}),
              (std::vector<std::optional<std::size_t>>{NO_HOLDER, 0, 1}));
    // One folder spelt two ways holds neither of its spellings.
    EXPECT_EQ(innermost_holders(held, {"LIVE 2024", "LIVE 2024/STUDIO/.."}),
              (std::vector<std::optional<std::size_t>>{NO_HOLDER, NO_HOLDER}));
}

}  // namespace
}  // namespace quorvex
