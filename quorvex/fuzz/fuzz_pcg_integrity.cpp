// Fuzz target: the user drum pattern reader, the bank checksum walk and fix, the chunk heads and
// index as the keyboard walks them and the index's mending, and the exported-set integrity check
// over arbitrary bytes. Malformed input may only end in a ValueError; nothing may read out of
// bounds, a checksum fix may change checksum bytes alone and only once, and a mended index says
// what the file holds and changes one byte for each flag it mends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/pcg/checksum_calc.hpp"
#include "core/pcg/export_verification.hpp"
#include "core/pcg/pcg_layout.hpp"
#include "core/objects/groove_table.hpp"
#include "utils/faults.hpp"

namespace {

void read_patterns_at(quorvex::ByteView data, std::size_t start) {
    using namespace quorvex::groove_table;
    try {
        const auto patterns = read_patterns(data, start);
        // What was read builds again and reads back the same.
        const quorvex::Bytes rebuilt = build_dpi1(patterns);
        if (read_patterns(rebuilt, 0) != patterns) std::abort();
    } catch (const quorvex::ValueError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace quorvex;
    const ByteView data(bytes, size);
    try {
        if (auto span = groove_table::find_dpi1(data)) read_patterns_at(data, static_cast<std::size_t>(span->first));
    } catch (const ValueError&) {
    }
    read_patterns_at(data, 0);

    (void)scan_bank_chunk_checksums(data);
    Bytes copy(data.begin(), data.end());
    const ChecksumFixReport report = fix_bank_checksums(copy);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < size; ++i) changed += copy[i] != bytes[i];
    if (changed > report.fixed_count()) std::abort();
    Bytes again = copy;
    if (fix_bank_checksums(again).fixed_count() != 0 || again != copy) std::abort();

    const pcg_layout::LayoutReport layout = pcg_layout::judge(data);
    (void)pcg_layout::damage_words("fuzz.PCG", layout);
    Bytes mended(data.begin(), data.end());
    const std::vector<std::string> said = pcg_layout::mend_index(mended);
    std::size_t moved = 0;
    for (std::size_t i = 0; i < size; ++i) moved += mended[i] != bytes[i];
    if (moved != said.size() || said.size() != layout.index.size() || !pcg_layout::judge(mended).index.empty()) std::abort();

    try {
        (void)export_verification::validate_exported_pcg_bytes(data, "fuzz.PCG").to_dict();
    } catch (const ValueError&) {
    }
    return 0;
}
