// sample_audio: the 44-byte header, the 16-bit reader and the looped audition file.
#include "Audio/Formats/sample_audio.hpp"

#include "Audio/Common/audio_error.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plexa::audio {
namespace {

// Writes and reads plain 16-bit PCM WAV data in memory and renders a sample with its loop
// repeated, so that a player without loop support can audition it. parse gives a Wav that
// renderLoop cuts into a head and a loop, and writeHeader puts the same header before its output
// and that of build. Loop positions are frame indexes with an inclusive end, while loopRepeats is
// given bytes.
void putU32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(value >> (8 * i));
}

void putU16(std::uint8_t* p, std::uint32_t value) {
    p[0] = std::uint8_t(value);
    p[1] = std::uint8_t(value >> 8);
}

}  // namespace

bool SampleAudio::tag(ByteSpan bytes, std::size_t offset, const std::string& text) {
    return text.size() == 4 && bytes::tagAt(bytes, offset, text.c_str());
}

// The destination must hold at least kHeaderBytes.
void SampleAudio::writeHeader(std::span<std::uint8_t> destination, int channels, int rate, std::uint32_t dataBytes) {
    std::uint8_t* p = destination.first(kHeaderBytes).data();
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus the data.
    putU32(p + 4, dataBytes + 36);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    putU32(p + 16, 16);
    putU16(p + 20, 1);
    putU16(p + 22, std::uint32_t(channels));
    putU32(p + 24, std::uint32_t(rate));
    // Bytes per second, 2 per sample: 44100 Hz stereo gives 176400.
    putU32(p + 28, std::uint32_t(rate) * std::uint32_t(channels) * 2);
    putU16(p + 32, std::uint32_t(channels) * 2);
    putU16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    putU32(p + 40, dataBytes);
}

std::vector<std::uint8_t> SampleAudio::build(int channels, int rate, ByteSpan data) {
    std::vector<std::uint8_t> file(kHeaderBytes + data.size());
    writeHeader(file, channels, rate, std::uint32_t(data.size()));
    std::copy(data.begin(), data.end(), file.begin() + kHeaderBytes);
    return file;
}

// Chunks may come in any order and the format is judged after the walk. The result owns a copy of
// the samples, so it outlives the input.
SampleAudio::Wav SampleAudio::parse(ByteSpan bytes) {
    if (bytes.size() < 12 || !tag(bytes, 0, "RIFF") || !tag(bytes, 8, "WAVE")) throw InvalidDataError("not a WAV file");
    std::uint32_t formatTag = 0;
    std::uint32_t channels = 0;
    std::int32_t rate = 0;
    std::uint32_t bits = 0;
    std::optional<ByteSpan> data;
    std::size_t position = 12;
    while (bytes.size() - position >= 8) {
        const auto declared = std::int32_t(bytes::u32le(bytes, position + 4));
        const std::size_t left = bytes.size() - position - 8;
        // A size that is negative as a signed value or beyond the end takes all the bytes left, so
        // a cut file still plays what it holds.
        const std::size_t size = declared < 0 || std::size_t(declared) > left ? left : std::size_t(declared);
        const std::size_t body = position + 8;
        if (tag(bytes, position, "fmt ") && size >= 16) {
            formatTag = bytes::u16le(bytes, body);
            channels = bytes::u16le(bytes, body + 2);
            rate = std::int32_t(bytes::u32le(bytes, body + 4));
            bits = bytes::u16le(bytes, body + 14);
        } else if (tag(bytes, position, "data")) {
            data = bytes.subspan(body, size);
        }
        position = body + size + (size & 1);
        // The pad byte of an odd last chunk can put position one past the end, and the unsigned
        // subtraction in the loop condition would then wrap.
        if (position > bytes.size()) break;
    }
    if (!data || formatTag != 1 || channels < 1 || rate <= 0 || bits != 16)
        throw InvalidDataError("only 16-bit PCM WAV files are played here");
    return Wav{int(channels), rate, std::vector<std::uint8_t>(data->begin(), data->end())};
}

// Enough passes to go past the target: head 1000, loop 300 and target 2000 give 1000 / 300 + 1 =
// 4, a total of 2200. A target shorter than the head still gets one pass, and the cap bounds the
// size of the file by lowering the count, though not below one.
std::int64_t SampleAudio::loopRepeats(std::int64_t head, std::int64_t loop, std::int64_t target) {
    constexpr std::int64_t cap = 268'435'456;
    if (loop <= 0) return 0;
    std::int64_t r = (target - head) / loop + 1;
    r = std::clamp<std::int64_t>(r, 1, 100'000);
    if (head + loop * r > cap) r = std::max<std::int64_t>((cap - head) / loop, 1);
    return r;
}

std::vector<std::uint8_t> SampleAudio::renderLoop(const Wav& wav, std::int64_t start, std::int64_t loopStart,
                                                  std::int64_t loopEnd, double seconds) {
    const std::int64_t last = wav.frames() - 1;
    if (last < 0) throw InvalidDataError("the sample holds no audio");
    // The end is clamped first and bounds the other two, so head and loop each hold at least one
    // frame.
    const std::int64_t end = std::clamp<std::int64_t>(loopEnd, 0, last);
    const std::int64_t from = std::clamp<std::int64_t>(loopStart, 0, end);
    const std::int64_t begin = std::clamp<std::int64_t>(start, 0, end);
    const std::int64_t frameBytes = wav.frameBytes();
    // Both ends are included, hence the added frame: a start of 0 with a loop from 100 to 199
    // makes a head of 200 frames and passes of 100.
    const std::int64_t headBytes = (end - begin + 1) * frameBytes;
    const std::int64_t loopBytes = (end - from + 1) * frameBytes;
    // Rounded down to whole frames before it becomes bytes.
    const std::int64_t target = std::int64_t(std::floor(seconds * wav.rate)) * frameBytes;
    const std::int64_t repeats = loopRepeats(headBytes, loopBytes, target);
    const std::int64_t dataBytes = headBytes + loopBytes * repeats;
    std::vector<std::uint8_t> file(kHeaderBytes + std::size_t(dataBytes));
    writeHeader(file, wav.channels, wav.rate, std::uint32_t(dataBytes));
    std::uint8_t* out = file.data() + kHeaderBytes;
    std::memcpy(out, wav.data.data() + begin * frameBytes, std::size_t(headBytes));
    out += headBytes;
    // The head already ends at the loop's end, so each pass joins on from the loop's first frame.
    for (std::int64_t i = 0; i < repeats; ++i, out += loopBytes)
        std::memcpy(out, wav.data.data() + from * frameBytes, std::size_t(loopBytes));
    return file;
}

std::tuple<std::int64_t, std::int64_t, std::int64_t> SampleAudio::loopPlayRange(std::optional<std::int64_t> start,
                                                                               std::optional<std::int64_t> loopStart,
                                                                               std::optional<std::int64_t> end,
                                                                               std::int64_t frames) {
    // Empty and one-frame samples both give 0, so the clamps below have a valid range.
    const std::int64_t last = frames <= 1 ? 0 : frames - 1;
    std::int64_t stop = std::clamp<std::int64_t>(end.value_or(last), 0, last);
    const std::int64_t from = std::clamp<std::int64_t>(loopStart.value_or(0), 0, stop);
    // Pulls the end in by one frame when the loop keeps at least two: with a loop start of 10, an
    // end of 99 becomes 98; with a start of 98 it stays 99. The start is clamped afterwards so
    // that it cannot lie past the moved end.
    if (stop - 1 > from) stop -= 1;
    const std::int64_t begin = std::clamp<std::int64_t>(start.value_or(0), 0, stop);
    return {begin, from, stop};
}

}  // namespace plexa::audio
