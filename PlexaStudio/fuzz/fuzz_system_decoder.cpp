// Hostile MP4, ADTS and CAF bytes through the FFmpeg system decoder, which decodes the bytes its
// caller read.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/ffmpeg_audio_decoder.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static plexa::audio::FfmpegAudioDecoder decoder;
    try {
        decoder.decode(plexa::audio::ByteSpan(data, size));
    } catch (const plexa::audio::InvalidDataError&) {
    }
    return 0;
}
