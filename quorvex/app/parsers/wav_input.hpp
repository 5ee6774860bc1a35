// wav_input: reads the WAV file a user chose to replace a sample with.
//
// Our own reader, not a general audio library: the last qualifying "fmt " chunk counts, a "data"
// chunk before "fmt " or running past the end of the file is read, 12/20-bit and 64-bit float are
// refused, and every refusal is one sentence naming the file. One bounded pass over the bytes
// through ByteView; frames come only from the bytes that are really there. The result is what a
// .KSF holds: one channel of signed 16-bit samples at the file's own rate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <string_view>
#include <vector>

#include "utils/byte_view.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex::wav_input {

// The largest WAV file read (256 MiB); a larger one is refused before any of it is read.
inline constexpr std::uint64_t MAX_WAV_BYTES = 268'435'456;
// MAX_WAV_BYTES as the sample pages word sizes (steps of 1,000); a test holds the two together.
inline constexpr std::string_view MAX_WAV_LABEL = "268.4 MB";

inline constexpr std::uint32_t MIN_RATE = 4'000;
inline constexpr std::uint32_t MAX_RATE = 192'000;
inline constexpr std::uint32_t MAX_CHANNELS = 8;
// Fewer frames leave no room for a loop or a marker after the start.
inline constexpr std::uint64_t MIN_FRAMES = 2;

// The one rule for audio taken into a sample, wherever it comes from: 1 to MAX_CHANNELS channels
// at MIN_RATE to MAX_RATE Hz, at least MIN_FRAMES frames. A ValueError naming the file (`name`)
// otherwise.
void check_audio_shape(std::string_view name, std::uint32_t channels, std::uint32_t rate, std::uint64_t frames);

struct WavAudio {
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;  // mono, one per frame
    std::uint32_t channels = 0;         // as the file has them, before the mixdown
};

// The audio of the file's bytes; `name` is what the refusals call the file. Every refusal is a
// ValueError with a sentence for the user.
WavAudio parse_wav(ByteView data, std::string_view name);

// The WAV file a user picked at `path`, reached as every named place is (ChosenFiles::open) and
// opened once: what a cache keys by (its status) and the bytes read come from that one descriptor.
// The refusals of read_wav.
class PickedWav {
public:
    explicit PickedWav(const std::filesystem::path& path);
    const struct stat& status() const noexcept { return status_; }
    WavAudio audio();

private:
    std::filesystem::path path_;
    std::string name_;
    UniqueFd fd_;
    struct stat status_ {};
};

// The file at `path`: a regular file only (a folder, pipe or device is refused at once, never
// read), at most MAX_WAV_BYTES, and at most MAX_WAV_BYTES + 1 bytes read whatever its size said.
WavAudio read_wav(const std::filesystem::path& path);

}  // namespace quorvex::wav_input
