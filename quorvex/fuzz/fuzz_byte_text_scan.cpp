// Feeds arbitrary bytes to the byte text scan: the streaming scan and the list extractions agree,
// every hit lies inside the data, and the file-name scan over hits and over runs gives the same
// references, each inside the data.
#include <cstdint>
#include <cstdlib>

#include "parsers/byte_text_scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvex;
    const ByteView bytes(data, size);
    const std::int64_t min_length = size > 0 ? data[0] % 6 : 4;
    const std::vector<StringHit> hits = extract_strings(bytes, min_length);
    if (hits.size() != extract_ascii_strings(bytes, min_length).size() + extract_utf16le_strings(bytes, min_length).size())
        std::abort();
    FileReferenceScan runs;
    std::size_t index = 0;
    scan_text_runs(bytes, min_length, [&](const TextRun& run) {
        if (index >= hits.size() || run.hit() != hits[index]) std::abort();
        if (run.offset + run.length * run.width() > size) std::abort();
        ++index;
        runs.add(run);
        return true;
    });
    if (index != hits.size()) std::abort();
    const std::vector<StringHit> references = extract_file_references(hits);
    if (references != runs.references()) std::abort();
    for (const StringHit& reference : references)
        if (reference.offset < 0 || static_cast<std::size_t>(reference.offset) + reference.text.size() > size)
            std::abort();
    return 0;
}
