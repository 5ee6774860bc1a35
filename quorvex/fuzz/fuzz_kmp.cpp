// Feeds arbitrary bytes to the .KMP reader, re-encoder and zone edit: the reader never fails, the
// others give bytes or a ValueError, never a crash or a read out of bounds.
#include <cstdint>
#include <cstdlib>

#include "core/samples/kmp_output.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "utils/faults.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorvex::ByteView bytes(data, size);
    quorvex::KmpInfo info = quorvex::parse_kmp(bytes, "fuzz");
    if (info.problem && !info.zones.empty()) std::abort();
    try {
        quorvex::Bytes again = quorvex::reencode_kmp(bytes);
        if (quorvex::reencode_kmp(again) != again) std::abort();
        if (quorvex::parse_kmp(again).problem) std::abort();
    } catch (const quorvex::ValueError&) {
    }
    try {
        quorvex::KmpZoneChanges changes;
        changes.emplace_back(0, quorvex::Json{{"root", 60}, {"tune", -5}});
        quorvex::Bytes patched = quorvex::patch_kmp_zone_map(bytes, changes, "fuzz");
        if (patched.size() != size) std::abort();
    } catch (const quorvex::ValueError&) {
    }
    return 0;
}
