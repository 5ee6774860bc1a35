// Hostile MP4 and ADTS files: 64-bit and zero box sizes, boxes past their parents, odd edits.
#include "Audio/Formats/mp4_probe.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plexa::fuzz::decodeBoth(data, size, [](plexa::audio::ByteSpan bytes) { plexa::audio::Mp4Probe::probe(bytes); });
    return 0;
}
