#pragma once
// audio_fixtures: the audio files the tests build in memory or in a temporary folder: RIFF, CAF
// and MP4 structures written byte by byte, FLAC through libFLAC's encoder, and M4A, ADTS and CAF
// with AAC or ALAC through FFmpeg's encoders; and test signals.
#include "Audio/Formats/decoded_audio.hpp"
#include "Audio/Import/imported_sample.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace plexa::audio::fixtures {

using Bytes = std::vector<std::uint8_t>;

void putLe(Bytes& out, std::uint64_t value, int count);
void putBe(Bytes& out, std::uint64_t value, int count);
void putText(Bytes& out, const std::string& text);
Bytes concat(std::initializer_list<Bytes> chunks);

// RIFF chunk with its 8-byte header and a pad byte after an odd size.
Bytes riffChunk(const std::string& id, const Bytes& body);
Bytes wavFile(const std::vector<Bytes>& chunks);
Bytes fmtChunk(int tag, int channels, int rate, int bits);
Bytes smplChunk(std::int32_t unity, std::uint32_t fraction, std::int32_t loops, std::uint32_t loopStart,
                std::uint32_t loopEnd);
// A 16-bit PCM WAV file of the given interleaved values.
Bytes pcm16Wav(const std::vector<std::int16_t>& interleaved, int channels, int rate);

// CAF: the file header and a chunk with its 12-byte header (size as given, or the body's).
Bytes cafHeader();
Bytes cafChunk(const std::string& type, const Bytes& body, std::int64_t size = -2);
Bytes cafDesc(double rate, const std::string& format, std::uint32_t flags, std::uint32_t bytesPerPacket,
              std::uint32_t framesPerPacket, std::uint32_t channels, std::uint32_t bits);
Bytes cafMarker(const std::string& type, double position, std::uint32_t id);

// MP4 box with its 8-byte header.
Bytes mp4Box(const std::string& type, const Bytes& payload);

// Signals.
std::vector<float> sine(double hz, int rate, std::int64_t frames, double amplitude = 1.0);
std::vector<float> noise(std::int64_t frames, std::uint32_t seed, double amplitude = 1.0);

// FLAC from integer channels, with APPLICATION blocks (id, data) placed after the stream information.
Bytes encodeFlac(const std::vector<std::vector<std::int32_t>>& channels, int rate, int bits,
                 const std::vector<std::pair<std::string, Bytes>>& applications = {}, int blockSize = 4096);

// A folder removed at the end of the test.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::filesystem::path file(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Writes float channels with FFmpeg's encoder `codec` ("aac", "alac") and muxer `muxer`
// ("ipod", "caf", "adts") to `path`, with the muxer's options as "key=value:key=value".
void encodeWithFfmpeg(const std::filesystem::path& path, const std::string& muxer, const std::string& codec,
                      const std::vector<std::vector<float>>& channels, int rate, const std::string& muxerOptions = {});
Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

// A sample of this audio, as the import would list it.
SamplePtr sampleOf(AudioBuffer audio, const std::string& path = "/music/sample.wav");

}  // namespace plexa::audio::fixtures
