// mp4_probe: the box walk, the tracks and the gapless facts.
#include "Audio/Formats/mp4_probe.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Common/audio_text.hpp"
#include "Audio/Formats/flac_decoder.hpp"

#include <cmath>
#include <exception>

namespace plexa::audio {
namespace {

using text::trimmed;

// Reads an MP4 file's box tree in place to decide whether its sound can be imported and to gather
// what the decoder is not asked for. boxes lists the children of one byte range, and the readers
// call it level by level, passing absolute offsets into the same data. probeBoxes collects the
// tracks, the movie timescale and the iTunSMPB text first and judges them afterwards, so the order
// of boxes inside the movie does not matter. Missing gapless facts leave a field empty; an
// unsuitable track throws.
const char* const kM4aDamaged = "the M4A file is damaged or cut short and could not be read";

// What one `trak` box yields. Fields whose boxes are missing or too short keep their defaults, and
// the checks in probeBoxes and gaplessOf deal with those.
struct Track {
    std::string handler;
    std::string codec;
    std::uint64_t timescale = 0;
    std::optional<int> bits;
    bool multipleEdits = false;
    std::optional<std::int64_t> editMediaTime;
    std::optional<std::int64_t> editDuration;
};

// Serves both `mvhd` and `mdhd`, which begin alike. Zero means unknown, and gaplessOf then gives
// no facts.
std::uint64_t timescaleOf(ByteSpan data, const Mp4Probe::Box& box) {
    const std::size_t size = box.end - box.payloadStart;
    if (size < 16) return 0;
    // After 4 bytes of version and flags come two times, 4 bytes each in version 0 and 8 bytes
    // each in version 1, so the timescale sits at 12 or 20.
    const std::size_t offset = data[box.payloadStart] == 1 ? 20 : 12;
    if (offset + 4 > size) return 0;
    return bytes::u32be(data, box.payloadStart + offset);
}

// Keeps the one edit that plays media. A second one only raises multipleEdits, after which
// gaplessOf ignores the edit list.
void readEdits(ByteSpan data, const Mp4Probe::Box& edts, Track& track) {
    for (const auto& elst : Mp4Probe::boxes(data, edts.payloadStart, edts.end)) {
        if (elst.type != "elst" || elst.end - elst.payloadStart < 8) continue;
        const std::size_t p = elst.payloadStart;
        const bool wide = data[p] == 1;
        const std::uint32_t count = bytes::u32be(data, p + 4);
        const std::size_t entryBytes = wide ? 20 : 12;
        std::size_t at = p + 8;
        // The declared count is not trusted alone: an entry is read only if it fits in the box. at
        // never passes elst.end, so the subtraction cannot wrap.
        for (std::uint32_t i = 0; i < count && elst.end - at >= entryBytes; ++i, at += entryBytes) {
            std::int64_t duration;
            std::int64_t mediaTime;
            if (wide) {
                duration = std::int64_t(bytes::u64be(data, at));
                mediaTime = std::int64_t(bytes::u64be(data, at + 8));
            } else {
                duration = bytes::u32be(data, at);
                // Read as signed so that 0xFFFFFFFF becomes -1, which marks an empty edit; left
                // unsigned it would look like a real start time.
                mediaTime = std::int32_t(bytes::u32be(data, at + 4));
            }
            if (mediaTime < 0) continue;  // an empty edit
            if (track.editMediaTime) {
                track.multipleEdits = true;
                return;
            }
            track.editMediaTime = mediaTime;
            track.editDuration = duration;
        }
    }
}

// Looks at the first entry only. Its header starts at p + 8, its format code is at p + 12 and its
// sample size at p + 34.
void readSampleDescription(ByteSpan data, const Mp4Probe::Box& stsd, Track& track) {
    const std::size_t p = stsd.payloadStart;
    if (stsd.end - p < 36) return;
    track.codec = bytes::fourCc(data, p + 12);
    track.bits = int(bytes::u16be(data, p + 34));
    if (track.codec != "alac") return;
    // An entry's own size is cut to the `stsd` box, so an oversized claim cannot lead the walk
    // outside it.
    const std::size_t entryEnd = std::min<std::size_t>(p + 8 + std::size_t(bytes::u32be(data, p + 8)), stsd.end);
    if (p + 44 > entryEnd) return;
    // The inner `alac` box shares its name with the entry that holds it and carries the real depth
    // at payload byte 9. Any depth other than the four listed keeps the entry's sample size.
    for (const auto& box : Mp4Probe::boxes(data, p + 44, entryEnd)) {
        if (box.type != "alac" || box.end - box.payloadStart <= 9) continue;
        const int depth = int(data[box.payloadStart + 9]);
        if (depth == 16 || depth == 20 || depth == 24 || depth == 32) track.bits = depth;
        return;
    }
}

void readMedia(ByteSpan data, const Mp4Probe::Box& mdia, Track& track) {
    for (const auto& box : Mp4Probe::boxes(data, mdia.payloadStart, mdia.end)) {
        if (box.type == "mdhd") {
            track.timescale = timescaleOf(data, box);
        } else if (box.type == "hdlr" && box.end - box.payloadStart >= 12) {
            // The handler type follows 4 bytes of version and flags and 4 more; probeBoxes tells
            // sound from video by it.
            track.handler = bytes::fourCc(data, box.payloadStart + 8);
        } else if (box.type == "minf") {
            for (const auto& stbl : Mp4Probe::boxes(data, box.payloadStart, box.end)) {
                if (stbl.type != "stbl") continue;
                for (const auto& stsd : Mp4Probe::boxes(data, stbl.payloadStart, stbl.end)) {
                    if (stsd.type == "stsd") readSampleDescription(data, stsd, track);
                }
            }
        }
    }
}

Track readTrack(ByteSpan data, const Mp4Probe::Box& trak) {
    Track track;
    for (const auto& box : Mp4Probe::boxes(data, trak.payloadStart, trak.end)) {
        if (box.type == "edts") readEdits(data, box, track);
        else if (box.type == "mdia") readMedia(data, box, track);
    }
    return track;
}

// The payload must hold at least skip bytes, or the length would wrap; findSmpb checks this before
// both calls.
std::string asciiAfter(ByteSpan data, const Mp4Probe::Box& box, std::size_t skip) {
    return std::string(reinterpret_cast<const char*>(data.data() + box.payloadStart + skip),
                       box.end - box.payloadStart - skip);
}

// Reads space-separated hexadecimal fields up to the first bad one and keeps those before it. "
// 00000000 00000840 00000200 0000000000001000" gives 0, 2112, 512 and 4096. The result is never
// empty as an optional, though the list may be.
std::optional<std::vector<std::int64_t>> parseSmpb(const std::string& value) {
    std::vector<std::int64_t> values;
    std::size_t at = 0;
    while (at < value.size()) {
        const auto next = value.find(' ', at);
        std::string field = trimmed(value.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next == std::string::npos ? value.size() : next + 1;
        if (field.empty()) continue;
        // The text is copied raw from the box and may carry NUL padding, which would otherwise
        // fail the digit test.
        const auto first = field.find_first_not_of('\0');
        const auto last = field.find_last_not_of('\0');
        field = first == std::string::npos ? std::string() : field.substr(first, last - first + 1);
        // Sixteen hexadecimal digits fill 64 bits; a longer field would push its leading digits
        // out.
        if (field.empty() || field.size() > 16) break;
        std::uint64_t parsed = 0;
        bool good = true;
        for (char c : field) {
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else {
                good = false;
                break;
            }
            parsed = (parsed << 4) | std::uint64_t(digit);
        }
        if (!good) break;
        values.push_back(std::int64_t(parsed));
    }
    return values;
}

std::optional<std::vector<std::int64_t>> findSmpb(ByteSpan data, const Mp4Probe::Box& udta) {
    for (const auto& meta : Mp4Probe::boxes(data, udta.payloadStart, udta.end)) {
        if (meta.type != "meta") continue;
        const std::size_t size = meta.end - meta.payloadStart;
        std::size_t start = meta.payloadStart;
        // `meta` may or may not have 4 bytes of version and flags before its children. If `hdlr`
        // stands where the type of a first child would be, there are none to skip.
        if (size >= 8 && !bytes::tagAt(data, meta.payloadStart + 4, "hdlr")) start += 4;
        for (const auto& ilst : Mp4Probe::boxes(data, start, meta.end)) {
            if (ilst.type != "ilst") continue;
            for (const auto& item : Mp4Probe::boxes(data, ilst.payloadStart, ilst.end)) {
                if (item.type != "----") continue;
                std::optional<std::string> name;
                std::optional<std::string> value;
                for (const auto& child : Mp4Probe::boxes(data, item.payloadStart, item.end)) {
                    // A `name` has 4 bytes before its text and a `data` box 8. The two may come in
                    // either order, so they are compared after the loop.
                    if (child.type == "name" && child.end - child.payloadStart > 3) name = asciiAfter(data, child, 4);
                    else if (child.type == "data" && child.end - child.payloadStart > 7) value = asciiAfter(data, child, 8);
                }
                if (name == "iTunSMPB" && value) return parseSmpb(*value);
            }
        }
    }
    return std::nullopt;
}

// The iTunSMPB values come first: field 1 is the frames to drop at the start, field 2 those at the
// end and field 3 the true length. If they are too few, negative or without a length, a single
// edit is used instead.
std::optional<SystemAudio::GaplessInfo> gaplessOf(const Track& sound, const std::optional<std::vector<std::int64_t>>& smpb,
                                                  std::uint64_t movieTimescale) {
    const int rate = int(std::min<std::uint64_t>(sound.timescale, 2147483647));
    if (smpb && smpb->size() >= 4 && rate > 0 && (*smpb)[3] > 0 && (*smpb)[1] >= 0 && (*smpb)[2] >= 0)
        return SystemAudio::GaplessInfo{(*smpb)[1], (*smpb)[3], (*smpb)[2], rate};
    if (!sound.multipleEdits && sound.editMediaTime && sound.editDuration && rate > 0 && movieTimescale > 0 &&
        *sound.editDuration > 0) {
        // The edit's duration counts in movie units but its start in the track's own. A duration
        // of 1500 at a movie timescale of 600 is 2.5 s, or 110250 frames at 44100.
        const double frames = double(*sound.editDuration) * rate / double(movieTimescale);
        return SystemAudio::GaplessInfo{*sound.editMediaTime, std::int64_t(std::nearbyint(frames)), std::nullopt, rate};
    }
    return std::nullopt;
}

Mp4Probe::Mp4Info probeBoxes(ByteSpan data) {
    std::vector<Track> tracks;
    std::optional<std::vector<std::int64_t>> smpb;
    std::uint64_t movieTimescale = 0;
    bool sawMovie = false;
    for (const auto& moov : Mp4Probe::boxes(data, 0, data.size())) {
        if (moov.type != "moov") continue;
        sawMovie = true;
        for (const auto& box : Mp4Probe::boxes(data, moov.payloadStart, moov.end)) {
            if (box.type == "mvhd") movieTimescale = timescaleOf(data, box);
            else if (box.type == "trak") tracks.push_back(readTrack(data, box));
            else if (box.type == "udta" && !smpb) smpb = findSmpb(data, box);
        }
    }
    if (!sawMovie) throw InvalidDataError(kM4aDamaged);
    for (const auto& track : tracks) {
        // One video track refuses the whole file, even when it also has sound, so this runs before
        // the sound track is looked for.
        if (track.handler == "vide") throw InvalidDataError("the file is a video; save its sound as M4A, WAV or AIFF first");
    }
    const Track* sound = nullptr;
    for (const auto& track : tracks) {
        if (track.handler == "soun") {
            // The first sound track is used. The pointer stays valid because tracks no longer
            // grows.
            sound = &track;
            break;
        }
    }
    if (!sound) throw InvalidDataError("the M4A file holds no sound");
    if (sound->codec == "enca" || sound->codec == "drms" || sound->codec == "drmi")
        throw InvalidDataError("the M4A file is copy-protected and cannot be imported");
    if (sound->codec != "mp4a" && sound->codec != "alac")
        throw InvalidDataError("the M4A file holds '" + trimmed(sound->codec) +
                               "' audio, which we cannot read; save it as WAV, AIFF or AAC M4A first");
    Mp4Probe::Mp4Info info;
    info.codec = sound->codec == "alac" ? "alac" : "aac";
    // Only ALAC reports a depth; for AAC it stays empty.
    if (sound->codec == "alac") info.bits = sound->bits;
    info.gapless = gaplessOf(*sound, smpb, movieTimescale);
    return info;
}

}  // namespace

bool Mp4Probe::isMp4(ByteSpan data) {
    return data.size() >= 12 && bytes::tagAt(data, 4, "ftyp");
}

bool Mp4Probe::isAdts(ByteSpan data) {
    const std::size_t at = FlacDecoder::skipId3(data);
    if (at > data.size() || data.size() - at < 7) return false;
    // The mask leaves out the MPEG version bit and the CRC bit and demands zero layer bits: 0xF1
    // and 0xF9 pass, while 0xFB, common in MP3, becomes 0xF2 and fails.
    return data[at] == 0xFF && (data[at + 1] & 0xF6) == 0xF0;
}

std::vector<Mp4Probe::Box> Mp4Probe::boxes(ByteSpan data, std::size_t start, std::size_t end) {
    std::vector<Box> found;
    end = std::min(end, data.size());
    std::size_t position = start;
    while (position <= end && end - position >= 8) {
        std::uint64_t size = bytes::u32be(data, position);
        const std::string type = bytes::fourCc(data, position + 4);
        std::size_t header = 8;
        const std::size_t left = end - position;
        // Size 1 means a 64-bit size follows the type, making the header 16 bytes; size 0 means
        // the box runs to the end of its parent.
        if (size == 1) {
            if (left < 16) break;
            size = bytes::u64be(data, position + 8);
            header = 16;
        } else if (size == 0) {
            size = left;
        }
        // A size smaller than its header would stall or misplace the walk, and one beyond the
        // parent would leave it. Either ends the list, keeping the boxes already found.
        if (size < header || size > left) break;
        found.push_back({type, position + header, position + std::size_t(size)});
        position += std::size_t(size);
    }
    return found;
}

Mp4Probe::Mp4Info Mp4Probe::probe(ByteSpan data) {
    if (!isMp4(data)) throw InvalidDataError("not an M4A file");
    return readingDamaged(kM4aDamaged, [&] { return probeBoxes(data); });
}

}  // namespace plexa::audio
