// Feeds arbitrary bytes to the .KMP reference scan and the skipped-placeholder test: neither
// fails, each name is listed once, and every name lies inside the data: a found name at its
// offset, a zone's name with a folder part (a missing sample) as the zone map reads it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "parsers/kmp_input.hpp"
#include "files/names/name_case.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvex;
    const ByteView bytes(data, size);
    const ParseReport report = parse_kmp_bytes(bytes, "/nonexistent/fuzz.KMP");
    const auto zones = kmp_path_zones(bytes);
    std::set<std::string> keys;
    for (const ReferenceResult& reference : report.references) {
        if (reference.extension != ".ksf" || reference.raw.empty()) std::abort();
        if (zone_name_has_folder_part(reference.raw)) {
            if (std::ranges::none_of(zones, [&](const auto& zone) { return zone.second == reference.raw; }))
                std::abort();
        } else {
            if (reference.offset < 0 || static_cast<std::size_t>(reference.offset) + reference.raw.size() > size)
                std::abort();
            if (reference.raw.size() < 5) std::abort();
        }
        if (!keys.insert(lower_name(reference.normalized)).second) std::abort();
    }
    (void)kmp_bytes_are_skipped_placeholder(bytes);
    return 0;
}
