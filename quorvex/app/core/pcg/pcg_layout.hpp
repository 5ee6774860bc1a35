// pcg_layout: whether a .PCG's chunk heads and its index say what the file holds, as the keyboard
// walks them.
//
// The inventory reader finds chunks by structure alone and steps over what does not parse, so a
// chunk whose size or tag was damaged leaves the rest of the set readable and says nothing. The
// keyboard is stricter: from PCG1 at offset 16 it takes each chunk's 12-byte head (tag, size, one
// more word) and the next chunk where that size ends, and it opens the containers (PCG1, PRG1,
// CMB1, DKT1, WSQ1, SLS1) the same way, every chunk lying within the one it stands in. Its DIV1
// index marks which of the Set Lists (SLS1), the Global (GLB1) and, on a NAUTILUS, the drum
// patterns (DPI1) the file holds. The import and the doctor tell what this finds; the package
// writer refuses a set whose heads are damaged and writes its own index from what it holds.
// Stateless; reads bytes in memory only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/byte_view.hpp"

namespace quorvex::pcg_layout {

// The chunks the keyboard opens and walks the children of.
inline constexpr std::string_view CONTAINER_TAGS[] = {"PCG1", "PRG1", "CMB1", "DKT1", "WSQ1", "SLS1"};

struct LayoutReport {
    // Chunk heads that do not hold, in file order: "SLD1 at offset 96 declares 2,147,483,648 bytes
    // and runs 2,147,483,004 bytes past SLS1, the chunk it stands in". Past the first damage of a
    // container the rest of it cannot be walked, so one container names one damage at most.
    std::vector<std::string> heads;
    // Index entries that do not say what the file holds: "its index (DIV1) says it holds no Set
    // Lists (SLS1), yet it holds them". Judged only when the heads hold and DIV1 has the DUDERU or
    // the NAUTILUS layout.
    std::vector<std::string> index;

    bool whole() const noexcept { return heads.empty() && index.empty(); }
};

// What is wrong with the heads and the index of the .PCG `data` (a file that starts "KORG" with
// PCG1 at offset 16; bytes after PCG1's end belong to no chunk and are not judged here).
LayoutReport judge(ByteView data);

// The sentence the import and the doctor tell for `file` (a .PCG's name) and its report; "" for a
// whole file.
std::string damage_words(std::string_view file, const LayoutReport& report);
// The export's refusal of a set whose heads do not hold: `file` the .PCG's name, `built` what the
// export builds in words ("your new set"); "" when the heads hold.
std::string refusal_words(std::string_view file, const LayoutReport& report, std::string_view built);

// Sets the index flags of `data` (DIV1's Set List, Global and, on a NAUTILUS, drum pattern bytes)
// to say what the file holds, changing no other byte; what it changed, in the report's words.
// Nothing is changed when the heads do not hold or DIV1 has neither layout.
std::vector<std::string> mend_index(std::span<std::uint8_t> data);

}  // namespace quorvex::pcg_layout
