// held_dir: the fixture of the tests of a held folder and of the places reached around one: a
// temporary folder by its real path (`top`), its folder "out" held as the engine holds a place it
// recorded (`dir`), and the user's file "private/key" beside it that no act below "out" may reach.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "files/folder/dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex::testkit {

struct HeldDir : ::testing::Test {
    HeldDir() : top(std::filesystem::canonical(temp.path())) {
        std::filesystem::create_directories(top / "out");
        write_file(top / "private" / "key", "the user's key");
        dir = open_recorded_folder(top / "out");
    }
    TempDir temp;
    std::filesystem::path top;
    Dir dir;
};

}  // namespace quorvex::testkit
