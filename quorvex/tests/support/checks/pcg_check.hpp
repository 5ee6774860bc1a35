// pcg_check: reads a .PCG back the way the keyboard does, with none of the engine's readers, so a
// test can judge what the engine wrote: the KORG header, PCG1 filling the file, every container
// filled exactly by its children at every depth, and the checksum byte of every bank chunk.
//
//   const testkit::PcgCheck check = testkit::check_pcg(read_file(package / "Gig.PCG"));
//   EXPECT_EQ(check.problems, std::vector<std::string>{});
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/byte_view.hpp"

namespace quorvex::testkit {

struct PcgCheckedChunk {
    std::string tag;
    std::size_t offset = 0;
    std::uint32_t length = 0;  // payload bytes after the 12-byte header
    int depth = 0;             // 0 for PCG1
    std::string parent;        // "" for PCG1
    bool bank = false;         // one of the seven kinds that carry a checksum byte
    int stored = 0;            // bank chunks: the byte at offset 11
    int computed = 0;          // bank chunks: the payload's sum modulo 256
};

struct PcgCheck {
    std::vector<PcgCheckedChunk> chunks;  // in file order
    std::vector<std::string> problems;    // empty for a file the keyboard takes

    // The bank chunks, in file order.
    std::vector<PcgCheckedChunk> banks() const;
    // The nth chunk with that tag; throws when there is none.
    const PcgCheckedChunk& find(std::string_view tag, std::size_t nth = 0) const;
};

// Containers are the chunks the keyboard opens (PCG1, PRG1, CMB1, DKT1, WSQ1, SLS1); every other
// chunk is read as a leaf.
PcgCheck check_pcg(ByteView bytes);

}  // namespace quorvex::testkit
