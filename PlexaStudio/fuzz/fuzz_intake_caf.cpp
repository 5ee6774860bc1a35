// Hostile CAF files: negative and oversized chunks, NaN rates, markers and regions past the end.
#include "Audio/Formats/caf_decoder.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plexa::fuzz::decodeBoth(data, size, [](plexa::audio::ByteSpan bytes) { plexa::audio::CafDecoder::decode(bytes, ""); });
    return 0;
}
