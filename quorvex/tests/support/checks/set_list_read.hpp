// set_list_read: the Set Lists of a .PCG read back in both places the file keeps them, with none
// of the engine's readers: the SBK1 bank the NAUTILUS plays from (names, and what each slot plays)
// and the SDB1 database beside it (names and reference bytes). `problems` says, in a line each,
// where the two disagree on a Set List's name or a slot's name.
//
//   const testkit::SetListRead lists = testkit::read_set_lists(read_file(package / "Gig.PCG"));
//   EXPECT_EQ(lists.problems, std::vector<std::string>{});
//   EXPECT_EQ(lists.sbk1.at(1).slots[0].name, "Vox Choir Pad");
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "utils/byte_view.hpp"

namespace quorvex::testkit {

struct ReadSetListSlot {
    std::string name;
    std::array<std::uint8_t, 4> reference{};  // SDB1: its reference; SBK1: record bytes 24..27
    int type = 0;   // SBK1 only: 0 Combination, 1 Program, 2 Song
    int bank = 0;   // SBK1 only: device bank number
    int patch = 0;  // SBK1 only
};

struct ReadSetList {
    std::string name;
    std::vector<ReadSetListSlot> slots;  // 128
};

struct SetListRead {
    std::map<int, ReadSetList> sbk1;  // Set List number -> the list
    std::map<int, ReadSetList> sdb1;
    std::vector<std::string> problems;  // the file's chunks unreadable, or the two copies apart
};

SetListRead read_set_lists(ByteView bytes);

}  // namespace quorvex::testkit
