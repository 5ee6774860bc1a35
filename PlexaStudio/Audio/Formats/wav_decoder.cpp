// wav_decoder: the chunk walk, the encodings and the sampler chunk.
#include "Audio/Formats/wav_decoder.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/riff_chunks.hpp"

#include <cmath>
#include <cstring>
#include <optional>

namespace plexa::audio {
namespace {

// Turns a RIFF WAVE file in memory into one float vector per channel, with integer samples scaled
// to the range -1 to 1. decode first walks the chunks and notes the format, the audio's position
// and the sampler data, then validates them, and only then allocates and converts. readFormat and
// isAccepted settle the encoding, and sampleAt relies on that, since it does not check the tag or
// bit depth itself.
struct WavFormat {
    std::uint32_t tag = 0;
    std::uint32_t channels = 0;
    std::int32_t rate = 0;
    std::uint32_t bits = 0;
};

WavFormat readFormat(ByteSpan chunk) {
    // The caller ensures 16 bytes. A rate above 2147483647 turns negative in the cast, and decode
    // refuses it along with zero.
    WavFormat format{bytes::u16le(chunk, 0), bytes::u16le(chunk, 2), std::int32_t(bytes::u32le(chunk, 4)),
                     bytes::u16le(chunk, 14)};
    // Extensible: the sub-format identifier's first two bytes name the real encoding.
    if (format.tag == 0xFFFE && chunk.size() >= 26) format.tag = bytes::u16le(chunk, 24);
    return format;
}

// An extensible header under 26 bytes still carries 0xFFFE here and is refused, as neither branch
// matches.
bool isAccepted(const WavFormat& format) {
    if (format.tag == 1) return format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32;
    if (format.tag == 3) return format.bits == 32 || format.bits == 64;
    return false;
}

float finiteOrZero(double value) {
    return std::isfinite(value) ? float(value) : 0.0f;
}

float sampleAt(const std::uint8_t* p, const WavFormat& format) {
    if (format.tag == 3) {
        if (format.bits == 32) {
            float value;
            // Building the value with shifts reads little-endian data on any host, and memcpy then
            // reinterprets the bits without needing aligned input.
            std::uint32_t raw = p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
            std::memcpy(&value, &raw, 4);
            return finiteOrZero(value);
        }
        std::uint64_t raw = 0;
        for (int i = 7; i >= 0; --i) raw = (raw << 8) | p[i];
        double value;
        std::memcpy(&value, &raw, 8);
        return finiteOrZero(value);
    }
    switch (format.bits) {
    case 8:
        // 8-bit samples are unsigned around 128: 0 gives -1, 128 gives 0 and 255 gives about
        // 0.992.
        return (int(p[0]) - 128) / 128.0f;
    case 16:
        return std::int16_t(p[0] | (p[1] << 8)) / 32768.0f;
    case 24: {
        std::int32_t value = p[0] | (p[1] << 8) | (p[2] << 16);
        // Extends the sign from bit 23: 0xFFFFFF is 16777215, and subtracting 16777216 leaves -1.
        if (value & 0x800000) value -= 0x1000000;
        return value / 8388608.0f;
    }
    // Only 32-bit integers remain once isAccepted has passed the format.
    default: {
        const std::int32_t value = std::int32_t(p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                                                (std::uint32_t(p[3]) << 24));
        return float(value / 2147483648.0);
    }
    }
}

}  // namespace

bool WavDecoder::tag(ByteSpan data, std::size_t offset, const std::string& tag) {
    return tag.size() == 4 && bytes::tagAt(data, offset, tag.c_str());
}

WavSampleInfo WavDecoder::readSampleChunk(ByteSpan chunk) {
    WavSampleInfo info;
    const auto unity = std::int32_t(bytes::u32le(chunk, 12));
    if (unity >= 0 && unity <= 127) info.unityNote = unity;
    // The field is a fraction of a semitone in units of 1/2^32, so 0x80000000 gives 50 cents.
    info.pitchFractionCents = bytes::u32le(chunk, 16) / 4294967296.0 * 100.0;
    const auto loops = std::int32_t(bytes::u32le(chunk, 28));
    // Loop records start at byte 36 and take 24 bytes each, so 60 bytes hold the first, which is
    // the one read. Its start and end are not compared with the audio length here;
    // ImportPlan::load does that.
    if (loops > 0 && chunk.size() >= 60) {
        info.loopStart = bytes::u32le(chunk, 44);
        info.loopEnd = bytes::u32le(chunk, 48);
    }
    return info;
}

DecodedWav WavDecoder::decode(ByteSpan data) {
    if (data.size() < 12 || !bytes::tagAt(data, 0, "RIFF") || !bytes::tagAt(data, 8, "WAVE"))
        throw InvalidDataError("not a WAV file");
    std::optional<WavFormat> format;
    std::optional<ChunkRef> audio;
    std::optional<WavSampleInfo> sampleInfo;
    // Nothing is converted during the walk, so the chunks may come in any order. A repeated chunk
    // replaces the earlier one.
    for (const ChunkRef& chunk : walkChunks(data, 12, ChunkSizeOrder::LittleEndian)) {
        const ByteSpan body = data.subspan(chunk.offset, chunk.size);
        if (chunk.id == "fmt " && chunk.size >= 16) format = readFormat(body);
        else if (chunk.id == "data") audio = chunk;
        else if (chunk.id == "smpl" && chunk.size >= 36) sampleInfo = readSampleChunk(body);
    }
    if (!format || !audio) throw InvalidDataError("the WAV file has no format or no audio");
    if (!isAccepted(*format))
        throw InvalidDataError("unsupported WAV encoding: format " + std::to_string(format->tag) + ", " +
                               std::to_string(format->bits) + "-bit");
    if (format->channels == 0 || format->channels > 32 || format->rate <= 0)
        throw InvalidDataError("the WAV file's channel count or sample rate is invalid");

    const std::size_t sampleBytes = format->bits / 8;
    const std::size_t frameBytes = format->channels * sampleBytes;
    // The checks above rule out a zero divisor. A partial last frame is dropped: 1000 bytes of
    // 24-bit stereo, at 6 bytes a frame, give 166 frames.
    const std::size_t frames = audio->size / frameBytes;
    // The limit counts samples across all channels and is applied before the output is allocated.
    if (std::uint64_t(frames) * format->channels > std::uint64_t(kMaxImportSamples))
        throw InvalidDataError("the WAV file is too long to import");

    DecodedWav result;
    result.audio.rate = format->rate;
    result.audio.channels.assign(format->channels, std::vector<float>(frames));
    const std::uint8_t* p = data.data() + audio->offset;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::uint32_t channel = 0; channel < format->channels; ++channel, p += sampleBytes)
            result.audio.channels[channel][frame] = sampleAt(p, *format);
    }
    result.sourceBits = int(format->bits);
    result.isFloat = format->tag == 3;
    result.sampleInfo = sampleInfo;
    result.kind = "WAV";
    return result;
}

}  // namespace plexa::audio
