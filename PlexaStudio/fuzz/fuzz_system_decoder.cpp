// Hostile MP4, ADTS and CAF files through the FFmpeg system decoder. It reads files by path, so
// each input is written to one private file first.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/ffmpeg_audio_decoder.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& inputPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/plexa-fuzz-system-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) std::abort();
        ::close(fd);
        return pattern;
    }();
    return path;
}

void removeInput() { std::remove(inputPath().c_str()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static plexa::audio::FfmpegAudioDecoder decoder;
    static const bool cleaned = (std::atexit(removeInput), true);
    (void)cleaned;
    std::FILE* file = std::fopen(inputPath().c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    try {
        decoder.decode(inputPath());
    } catch (const plexa::audio::InvalidDataError&) {
    }
    return 0;
}
