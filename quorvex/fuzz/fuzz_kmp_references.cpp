// Feeds arbitrary bytes to the .KMP reference scan and the skipped-placeholder test: neither
// fails, every name lies inside the data and ends in ".KSF", each name is listed once.
#include <cstdint>
#include <cstdlib>
#include <set>

#include "parsers/kmp_input.hpp"
#include "files/path_tools.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvex;
    const ByteView bytes(data, size);
    const ParseReport report = parse_kmp_bytes(bytes, "/nonexistent/fuzz.KMP");
    std::set<std::string> keys;
    for (const ReferenceResult& reference : report.references) {
        if (reference.offset < 0 || static_cast<std::size_t>(reference.offset) + reference.raw.size() > size)
            std::abort();
        if (reference.raw.size() < 5 || reference.extension != ".ksf") std::abort();
        if (!keys.insert(lower_name(reference.normalized)).second) std::abort();
    }
    (void)kmp_bytes_are_skipped_placeholder(bytes);
    return 0;
}
