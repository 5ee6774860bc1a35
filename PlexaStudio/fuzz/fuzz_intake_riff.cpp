// Hostile WAV files: chunk sizes beyond the file, odd sizes, huge formats, NaN samples.
#include "Audio/Formats/sample_audio.hpp"
#include "Audio/Formats/wav_decoder.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plexa::fuzz::decodeBoth(data, size, [](plexa::audio::ByteSpan bytes) { plexa::audio::WavDecoder::decode(bytes); });
    try {
        plexa::audio::SampleAudio::parse({data, size});
    } catch (const plexa::audio::InvalidDataError&) {
    }
    return 0;
}
