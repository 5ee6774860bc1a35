// Hostile FLAC files: damaged frames, lying stream information, huge ID3 tags, foreign chunks.
#include "Audio/Formats/flac_decoder.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plexa::fuzz::decodeBoth(data, size, [](plexa::audio::ByteSpan bytes) { plexa::audio::FlacDecoder::decode(bytes); });
    return 0;
}
