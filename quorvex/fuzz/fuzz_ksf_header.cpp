// Feeds arbitrary bytes to the .KSF readers and to the writers that parse existing files: every
// input either gives a record or a ValueError, never a crash or a read out of bounds.
#include <cstdint>
#include <cstdlib>

#include "core/samples/ksf_output.hpp"
#include "parsers/ksf_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorvex::ByteView bytes(data, size);
    quorvex::walk_chunks(bytes);
    try {
        quorvex::KsfHeader header = quorvex::parse_ksf_header(bytes.sub(0, quorvex::HEAD_BYTES), size, "fuzz");
        if (header.has_audio() && !header.audio_offset) std::abort();
        quorvex::marker_fields(header, header.frames);
        quorvex::marker_fields(header, std::nullopt);
    } catch (const quorvex::ValueError&) {
    }
    try {
        quorvex::Bytes again = quorvex::reencode_ksf(bytes, "fuzz");
        // What the re-encoder writes, it reads back to the same bytes.
        if (quorvex::reencode_ksf(again, "fuzz") != again) std::abort();
    } catch (const quorvex::ValueError&) {
    }
    try {
        quorvex::Bytes patched = quorvex::patch_ksf_markers(bytes, {0, 0, 1, true, 0}, "fuzz");
        if (patched.size() != size) std::abort();
    } catch (const quorvex::ValueError&) {
    }
    return 0;
}
