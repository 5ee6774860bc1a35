// caf_decoder: the chunk walk, linear PCM and the instrument chunk.
#include "Audio/Formats/caf_decoder.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Common/audio_text.hpp"

#include <cmath>
#include <exception>
#include <optional>

namespace plexa::audio {
namespace {

using text::trimmed;

// Turns a CAF file held in memory into a DecodedWav. decode checks the eight-byte header, then
// decodeChunks walks the chunks once, noting the format, the audio's place, the trimming counts
// and the instrument data in locals. Decoding starts only after the walk, so these chunks may come
// in any order. Linear PCM is unpacked by pcm; ALAC and AAC go to SystemAudio. readInstrument
// comes last because it checks the loop against the decoded frame count.
const char* const kCafDamaged = "the CAF file is damaged or cut short and could not be read";

// A marker record takes 28 bytes, of which the first 16 are read: type at 0, position in frames at
// 4, id at 12. Callers step by the full 28.
CafDecoder::Marker readMarker(ByteSpan data, std::size_t at) {
    return {bytes::fourCc(data, at), bytes::f64be(data, at + 4), bytes::u32be(data, at + 12)};
}

// The stated count is only an upper limit: reading stops once fewer than 28 bytes remain. A chunk
// of 70 bytes claiming 5 markers gives 2, since 8 + 2 × 28 = 64 leaves 6. The caller guarantees
// the 8 header bytes; below that the unsigned subtraction would wrap.
void readMarkers(ByteSpan chunk, std::vector<CafDecoder::Marker>& markers) {
    const std::uint32_t count = bytes::u32be(chunk, 4);
    std::size_t at = 8;
    for (std::uint32_t i = 0; i < count && chunk.size() - at >= 28; ++i, at += 28) markers.push_back(readMarker(chunk, at));
}

// Regions vary in length: 12 bytes of header, then 28 for each marker, so the next one is found
// only by reading this one's markers. A region whose markers are cut off is still kept with those
// that fit.
void readRegions(ByteSpan chunk, std::vector<CafDecoder::Region>& regions) {
    const std::uint32_t count = bytes::u32be(chunk, 4);
    std::size_t at = 8;
    for (std::uint32_t i = 0; i < count && chunk.size() >= at && chunk.size() - at >= 12; ++i) {
        CafDecoder::Region region{bytes::u32be(chunk, at), bytes::u32be(chunk, at + 4), {}};
        const std::uint32_t markers = bytes::u32be(chunk, at + 8);
        at += 12;
        for (std::uint32_t m = 0; m < markers && chunk.size() - at >= 28; ++m, at += 28)
            region.markers.push_back(readMarker(chunk, at));
        regions.push_back(std::move(region));
    }
}

DecodedWav decodeChunks(ByteSpan data, const std::string& path) {
    std::optional<CafDecoder::Desc> desc;
    std::optional<std::pair<std::size_t, std::size_t>> audio;  // start, length
    std::optional<SystemAudio::GaplessInfo> gapless;
    std::optional<ByteSpan> inst;
    std::vector<CafDecoder::Marker> markers;
    std::vector<CafDecoder::Region> regions;
    std::size_t position = 8;
    // 20 bytes are the file header plus one chunk header. Because size never exceeds what is left,
    // position cannot pass the end and the subtraction stays valid.
    while (data.size() >= 20 && position <= data.size() && data.size() - position >= 12) {
        const std::string type = bytes::fourCc(data, position);
        const auto declared = std::int64_t(bytes::u64be(data, position + 4));
        position += 12;
        const std::size_t left = data.size() - position;
        std::size_t size;
        // A data chunk of size −1 runs to the end of the file. Other negative sizes are refused,
        // and a size beyond the end is cut to the bytes present.
        if (type == "data" && declared == -1) size = left;
        else if (declared < 0) throw InvalidDataError(kCafDamaged);
        else size = std::size_t(std::min<std::uint64_t>(std::uint64_t(declared), left));
        const ByteSpan chunk = data.subspan(position, size);
        if (type == "desc" && size >= 32) {
            desc = CafDecoder::Desc{bytes::f64be(chunk, 0),  bytes::fourCc(chunk, 8),   bytes::u32be(chunk, 12),
                                    bytes::u32be(chunk, 16), bytes::u32be(chunk, 20), bytes::u32be(chunk, 24),
                                    bytes::u32be(chunk, 28)};
        } else if (type == "data" && size >= 4) {
            // The first 4 bytes of the chunk are an edit count, not sound. A second data chunk
            // would replace the first.
            audio = std::pair{position + 4, size - 4};
        } else if (type == "pakt" && size >= 24) {
            const auto valid = std::int64_t(bytes::u64be(chunk, 8));
            const auto priming = std::int32_t(bytes::u32be(chunk, 16));
            const auto remainder = std::int32_t(bytes::u32be(chunk, 20));
            // Counts that make no sense are dropped rather than refused, so the audio is then
            // decoded without trimming. The rate stays 0 here because the desc chunk may not have
            // been read yet.
            if (valid > 0 && priming >= 0 && remainder >= 0) gapless = SystemAudio::GaplessInfo{priming, valid, remainder, 0};
        } else if (type == "inst" && size >= 28) {
            inst = chunk.first(28);
        } else if (type == "mark" && size >= 8) {
            readMarkers(chunk, markers);
        } else if (type == "regn" && size >= 8) {
            readRegions(chunk, regions);
        }
        position += size;
    }
    if (!desc || !audio) throw InvalidDataError("the CAF file has no format or no audio");
    // Written as !(rate >= 1) so that NaN is refused too; the upper bound keeps the conversion to
    // int defined.
    if (desc->channels == 0 || desc->channels > 32 || !(desc->rate >= 1) || desc->rate > 2147483647.0)
        throw InvalidDataError("the CAF file's channel count or sample rate is invalid");
    const int rate = int(std::nearbyint(desc->rate));

    DecodedWav result;
    if (desc->format == "lpcm") {
        auto pcm = CafDecoder::pcm(data, *desc, audio->first, audio->second, rate);
        result.audio = std::move(pcm.audio);
        result.sourceBits = pcm.bits;
        result.isFloat = pcm.isFloat;
        result.kind = "CAF";
    } else if (desc->format == "alac" || desc->format == "aac ") {
        const bool alac = desc->format == "alac";
        if (gapless) gapless->rate = rate;
        result.audio = SystemAudio::decodeCaf(data, alac ? "Apple Lossless (ALAC)" : "AAC", gapless);
        result.kind = alac ? "CAF (ALAC)" : "CAF (AAC)";
        const std::uint32_t depth = desc->flags;
        // For ALAC the format flags encode the source depth: 1 is 16 bits, 2 is 20, 3 is 24 and 4
        // is 32. AAC has no such depth and is reported as 16.
        result.sourceBits = !alac ? 16 : depth == 2 ? 20 : depth == 3 ? 24 : depth == 4 ? 32 : 16;
        result.isFloat = false;
    } else {
        throw InvalidDataError("the CAF file holds '" + trimmed(desc->format) +
                               "' audio, which we cannot read; save it as WAV, AIFF or uncompressed CAF first");
    }
    if (result.audio.frames() == 0) throw InvalidDataError("the CAF file holds no audio");
    if (inst) result.sampleInfo = CafDecoder::readInstrument(*inst, markers, regions, result.audio.frames());
    return result;
}

// Gathers the bytes most significant first, whichever order the file uses, so one path serves
// both. Width is 1 to 8 bytes, as pcm has checked.
float pcmSample(const std::uint8_t* p, std::uint32_t width, bool isFloat, bool little) {
    std::uint64_t raw = 0;
    for (std::uint32_t i = 0; i < width; ++i) raw = (raw << 8) | p[little ? width - 1 - i : i];
    if (isFloat) {
        const double value = width == 4 ? double(std::bit_cast<float>(std::uint32_t(raw))) : std::bit_cast<double>(raw);
        // NaN and infinity become silence, so they cannot spread into later sums.
        return std::isfinite(value) ? float(value) : 0.0f;
    }
    // Moves the sample's sign bit to bit 63 and shifts back arithmetically to extend it. For 16
    // bits the shift is 48: 0x8000 becomes −32768, and divided by 2^15 gives −1.0, while 0x7FFF
    // gives just under 1.0.
    const int shift = int(64 - 8 * width);
    const std::int64_t value = std::int64_t(raw << shift) >> shift;
    return float(double(value) / double(std::uint64_t(1) << (8 * width - 1)));
}

}  // namespace

bool CafDecoder::isCaf(ByteSpan data) {
    return data.size() >= 8 && bytes::tagAt(data, 0, "caff") && data[4] == 0 && data[5] == 1 && data[6] == 0 &&
           data[7] == 0;
}

DecodedWav CafDecoder::decode(ByteSpan data, const std::string& path) {
    if (!isCaf(data)) throw InvalidDataError("not a CAF file");
    return readingDamaged(kCafDamaged, [&] { return decodeChunks(data, path); });
}

CafDecoder::Pcm CafDecoder::pcm(ByteSpan data, const Desc& desc, std::size_t audioStart, std::size_t audioLength,
                                int rate) {
    // The zero tests must come first, as both values are used as divisors. Uncompressed audio has
    // one frame per packet, so a packet holds one sample of each channel.
    if (desc.channels == 0 || desc.framesPerPacket != 1 || desc.bytesPerPacket == 0 ||
        desc.bytesPerPacket % desc.channels != 0)
        throw InvalidDataError("the CAF file's audio layout is not supported");
    // Bytes per sample: stereo 24-bit has 6-byte packets, giving a width of 3. Samples padded to a
    // wider container are refused below.
    const std::uint32_t width = desc.bytesPerPacket / desc.channels;
    const bool isFloat = desc.flags & 1;
    const bool accepted = isFloat ? (desc.bits == 32 && width == 4) || (desc.bits == 64 && width == 8)
                                  : (desc.bits == 8 || desc.bits == 16 || desc.bits == 24 || desc.bits == 32) &&
                                        width * 8 == desc.bits;
    if (!accepted)
        throw InvalidDataError("unsupported CAF encoding: " + std::to_string(desc.bits) + "-bit" +
                               (isFloat ? " float" : "") + " in " + std::to_string(width) + " bytes");
    // The loop below walks a raw pointer without checks, so the whole range is proved here. Bytes
    // after the last whole frame are ignored.
    bytes::need(data, audioStart, audioLength);
    const std::size_t frames = audioLength / desc.bytesPerPacket;
    // Refused rather than cut: a cut would lose the end of the sound without a word.
    if (std::uint64_t(frames) * desc.channels > std::uint64_t(kMaxImportSamples))
        throw InvalidDataError("the CAF file is too long to import");
    const bool little = desc.flags & 2;
    Pcm result;
    result.bits = int(desc.bits);
    result.isFloat = isFloat;
    result.audio.rate = rate;
    result.audio.channels.assign(desc.channels, std::vector<float>(frames));
    const std::uint8_t* p = data.data() + audioStart;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::uint32_t c = 0; c < desc.channels; ++c, p += width)
            result.audio.channels[c][frame] = pcmSample(p, width, isFloat, little);
    }
    return result;
}

WavSampleInfo CafDecoder::readInstrument(ByteSpan inst, const std::vector<Marker>& fileMarkers,
                                         const std::vector<Region>& regions, std::int64_t frames) {
    WavSampleInfo info;
    const float note = bytes::f32be(inst, 0);
    // The range test also keeps the rounding within int. 59.75 gives note 60 and −25 cents; 127.6
    // rounds to 128, is held at 127 and gives about +60 cents.
    if (std::isfinite(note) && note >= 0 && note < 128) {
        const int unity = std::min(127, int(std::round(note)));
        info.unityNote = unity;
        info.pitchFractionCents = float((note - float(unity)) * 100.0f);
    }
    const std::uint32_t sustainId = bytes::u32be(inst, 16);
    const Region* sustain = nullptr;
    // An id of 0 means no sustain region; with duplicate ids the first region wins.
    if (sustainId != 0) {
        for (const auto& region : regions) {
            if (region.id == sustainId) {
                sustain = &region;
                break;
            }
        }
    }
    // The region's own markers take precedence; the file's serve when there is no such region or
    // it has none.
    const auto& markers = sustain && !sustain->markers.empty() ? sustain->markers : fileMarkers;
    auto first = [&markers](const char* type) -> const Marker* {
        for (const auto& marker : markers) {
            if (marker.type == type) return &marker;
        }
        return nullptr;
    };
    const Marker* start = first("slbg");
    // Region bounds stand in for missing loop markers only when a sustain region was named, each
    // end on its own.
    if (!start && sustain) start = first("rbeg");
    const Marker* end = first("slen");
    if (!end && sustain) end = first("rend");
    if (!start || !end || !std::isfinite(start->position) || !std::isfinite(end->position)) return info;
    // Keeps both values inside the 64-bit range, about 9.22e18, before they are converted.
    if (std::fabs(start->position) > 9e18 || std::fabs(end->position) > 9e18) return info;
    const auto begin = std::int64_t(std::nearbyint(start->position));
    const auto last = std::int64_t(std::nearbyint(end->position));
    // The end marker lies one past the loop, while loopEnd is inclusive: markers 100 and 200 give
    // 100 to 199. An end equal to the frame count is therefore valid. A loop that fails here is
    // left out, but the note found above is kept.
    if (begin >= 0 && begin < last && last <= frames) {
        info.loopStart = begin;
        info.loopEnd = last - 1;
    }
    return info;
}

}  // namespace plexa::audio
