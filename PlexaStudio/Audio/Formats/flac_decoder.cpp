// flac_decoder: the metadata walk, the foreign chunks and the frames through libFLAC.
#include "Audio/Formats/flac_decoder.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/riff_chunks.hpp"
#include "Audio/Formats/wav_decoder.hpp"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace plexa::audio {
namespace {

// Turns a FLAC file held in memory into float channels plus the sampler facts that WAV or AIFF
// chunks inside it carry. decode checks the signature, then decodeStream walks the metadata itself
// and hands the same bytes to a FrameSink, which drives libFLAC. The StreamInfo from the walk
// sizes the sink and is what the decoded frames are compared with, so the walk has to come first.
// The libFLAC callbacks cannot throw through C code: they leave a message in m_failure, and run
// throws it once the decoder is finished. Loop facts are worked out last, because AIFF loops are
// checked against the decoded length.
const char* const kFlacDamaged = "the FLAC file is damaged or cut short and could not be read";

// Filled across several metadata blocks: the markers and the instrument that refers to them may
// arrive in either order, so they are only joined after the walk.
struct ForeignChunks {
    std::optional<std::vector<std::uint8_t>> sampleChunk;  // RIFF `smpl` data
    std::optional<std::vector<std::uint8_t>> instrument;   // first 20 bytes of AIFF `INST`
    std::map<int, std::uint32_t> markers;                  // AIFF marker id → frame position
};

// Bytes 10 to 17 pack four fields, high bits first: 20 bits of rate, 3 of channels less one, 5 of
// bits less one and 36 of frame count. For 16-bit stereo the stored values are 1 and 15, hence the
// two additions. They also keep channels at 1 or more, which FrameSink relies on when it divides
// by it.
FlacDecoder::StreamInfo readStreamInfo(ByteSpan block) {
    if (block.size() < 34) throw InvalidDataError(kFlacDamaged);
    FlacDecoder::StreamInfo info;
    info.maxBlockSize = int(bytes::u16be(block, 2));
    const std::uint64_t packed = bytes::u64be(block, 10);
    info.rate = int(packed >> 44);
    info.channels = int((packed >> 41) & 0x7) + 1;
    info.bits = int((packed >> 36) & 0x1F) + 1;
    info.totalFrames = std::int64_t(packed & 0xFFFFFFFFFULL);
    for (std::size_t i = 0; i < 16; ++i) info.md5[i] = block[18 + i];
    if (info.rate == 0 || info.bits < 4 || info.maxBlockSize < 16)
        throw InvalidDataError("the FLAC file's sample rate or bit depth is invalid");
    // The limit counts samples over all channels, so a stereo file may last half as long as a mono
    // one. With at most 8 channels and a 36-bit count the product fits in 64 bits.
    if (std::int64_t(info.channels) * info.totalFrames > kMaxImportSamples)
        throw InvalidDataError("the FLAC file is too long to import");
    return info;
}

void readRiffChunks(ByteSpan data, ForeignChunks& found) {
    std::size_t start = 0;
    // A block that opens with the file header has 12 bytes (id, size, form type) before its first
    // chunk; other blocks begin directly with a chunk.
    if (data.size() >= 12 && (bytes::tagAt(data, 0, "RIFF") || bytes::tagAt(data, 0, "RF64"))) start = 12;
    for (const ChunkRef& chunk : walkChunks(data, start, ChunkSizeOrder::LittleEndian)) {
        if (chunk.id == "smpl" && chunk.size >= 36) {
            const auto body = data.subspan(chunk.offset, chunk.size);
            // Copied out of the block, and a later `smpl` replaces an earlier one.
            found.sampleChunk.emplace(body.begin(), body.end());
        }
    }
}

// The caller guarantees the two count bytes. Each record is a 2-byte id, a 4-byte position and a
// length-prefixed name; when an id repeats, the last record wins.
void readAiffMarkers(ByteSpan chunk, ForeignChunks& found) {
    const std::uint32_t count = bytes::u16be(chunk, 0);
    std::size_t position = 2;
    for (std::uint32_t read = 0; read < count && chunk.size() - position >= 7; ++read) {
        // Ids are signed 16-bit; aiffInstrument widens its ids the same way, or negative ones
        // would never match.
        const int id = std::int16_t(bytes::u16be(chunk, position));
        found.markers[id] = bytes::u32be(chunk, position + 2);
        const std::size_t nameLength = bytes::u8(chunk, position + 6);
        std::size_t nameBytes = 1 + nameLength;
        // Length byte and name together are padded to an even size: a 4-letter name takes 5 bytes,
        // padded to 6, so the record is 12 bytes long.
        nameBytes += nameBytes & 1;
        position += 6 + nameBytes;
        // The loop condition subtracts unsigned values, so a position past the end would wrap to a
        // huge remainder and let the reads go on.
        if (position > chunk.size()) break;
    }
}

void readAiffChunks(ByteSpan data, ForeignChunks& found) {
    std::size_t start = 0;
    if (data.size() >= 12 && bytes::tagAt(data, 0, "FORM")) start = 12;
    for (const ChunkRef& chunk : walkChunks(data, start, ChunkSizeOrder::BigEndian)) {
        const auto body = data.subspan(chunk.offset, chunk.size);
        if (chunk.id == "MARK" && chunk.size >= 2) readAiffMarkers(body, found);
        else if (chunk.id == "INST" && chunk.size >= 20) found.instrument.emplace(body.begin(), body.begin() + 20);
    }
}

// Needs the 20 bytes that readAiffChunks insists on. A loop that fails a check is dropped while
// the unity note is kept.
WavSampleInfo aiffInstrument(const std::vector<std::uint8_t>& inst, const std::map<int, std::uint32_t>& markers,
                             std::int64_t frames) {
    WavSampleInfo info;
    if (inst[0] <= 127) info.unityNote = inst[0];
    const ByteSpan data(inst);
    const std::uint32_t playMode = bytes::u16be(data, 8);
    const auto begin = markers.find(std::int16_t(bytes::u16be(data, 10)));
    const auto end = markers.find(std::int16_t(bytes::u16be(data, 12)));
    // Both markers must exist, stand in order and lie within the decoded audio; an end equal to
    // the frame count is allowed because the end marker sits after the last looped frame.
    if ((playMode == 1 || playMode == 2) && begin != markers.end() && end != markers.end() &&
        begin->second < end->second && std::int64_t(end->second) <= frames) {
        info.loopStart = begin->second;
        // The marker is exclusive and loopEnd inclusive: markers at 100 and 500 loop frames 100 to
        // 499.
        info.loopEnd = std::int64_t(end->second) - 1;
    }
    return info;
}

// The metadata blocks up to the last one; gives the offset of the first frame byte.
std::size_t readMetadata(ByteSpan data, FlacDecoder::StreamInfo& info, ForeignChunks& found) {
    // Steps over any ID3 tag and the 4-byte signature, which decode has already checked through
    // isFlac.
    std::size_t position = FlacDecoder::skipId3(data) + 4;
    bool first = true;
    for (;;) {
        // The first comparison keeps the unsigned subtraction from wrapping when position lies
        // past the end.
        if (position > data.size() || data.size() - position < 4) throw InvalidDataError(kFlacDamaged);
        const std::uint32_t header = data[position];
        const std::uint32_t type = header & 0x7F;
        const std::size_t length = (std::size_t(data[position + 1]) << 16) | (std::size_t(data[position + 2]) << 8) |
                                   data[position + 3];
        position += 4;
        if (length > data.size() - position || type == 127) throw InvalidDataError(kFlacDamaged);
        const ByteSpan block = data.subspan(position, length);
        if (first && type != 0) throw InvalidDataError("the FLAC file does not start with its stream information");
        // Only the first block sets the stream information; a later block of type 0 is passed
        // over.
        if (first) info = readStreamInfo(block);
        // The first four bytes name the application and the rest is its payload, so the chunk walk
        // begins after them.
        if (type == 2 && length >= 4 && bytes::tagAt(block, 0, "riff")) readRiffChunks(block.subspan(4), found);
        if (type == 2 && length >= 4 && bytes::tagAt(block, 0, "aiff")) readAiffChunks(block.subspan(4), found);
        first = false;
        position += length;
        // The top bit of the header byte marks the last block. Without it the loop goes on until
        // the bytes run out, which throws.
        if (header & 0x80) return position;
    }
}

// The frames, decoded by libFLAC and checked against the stream information as they come.
class FrameSink {
public:
    FrameSink(ByteSpan data, const FlacDecoder::StreamInfo& info)
        : m_data(data), m_info(info),
          m_limit(info.totalFrames > 0 ? info.totalFrames : kMaxImportSamples / info.channels),
          m_channels(std::size_t(info.channels)) {
        // Room for the frames the bytes at hand can plausibly hold (at least half a byte per
        // sample): a size the file only claims never reaches past that.
        const auto plausible = std::int64_t(data.size()) * 2 / info.channels;
        // A 1,000,000-byte stereo file gets room for 1,000,000 frames, less if the stream
        // announces fewer. Small files start at 65536 frames, again capped by m_limit.
        const auto initial = std::size_t(std::min(m_limit, std::max<std::int64_t>(65536, plausible)));
        for (auto& channel : m_channels) channel.resize(initial);
    }

    // One use per sink, since the channels are moved out at the end. Afterwards frames() still
    // gives the count.
    std::vector<std::vector<float>> run() {
        std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder*)> decoder(FLAC__stream_decoder_new(),
                                                                                   &FLAC__stream_decoder_delete);
        if (!decoder) throw InvalidDataError(kFlacDamaged);
        FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
        // The callbacks are static and find their sink through the client pointer passed last. The
        // tell callback is needed because the loop below asks for the decode position, which
        // libFLAC cannot give without it.
        if (FLAC__stream_decoder_init_stream(decoder.get(), &FrameSink::read, nullptr, &FrameSink::tell, nullptr, nullptr,
                                             &FrameSink::write, nullptr, &FrameSink::error,
                                             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            throw InvalidDataError(kFlacDamaged);
        const bool metadataRead = FLAC__stream_decoder_process_until_end_of_metadata(decoder.get());
        // An error callback may already have set a message; that one is kept.
        if (!metadataRead && !m_failure) m_failure = kFlacDamaged;
        while (!m_failure && !m_stopped) {
            // Where the next frame starts: its header's rate code is read from there.
            FLAC__uint64 position = 0;
            m_frameStart = FLAC__stream_decoder_get_decode_position(decoder.get(), &position) ? std::size_t(position)
                                                                                              : m_data.size();
            const bool going = FLAC__stream_decoder_process_single(decoder.get());
            if (m_failure) break;
            const auto state = FLAC__stream_decoder_get_state(decoder.get());
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM) break;
            if (!going || state == FLAC__STREAM_DECODER_ABORTED || state > FLAC__STREAM_DECODER_END_OF_STREAM) {
                m_failure = kFlacDamaged;
                break;
            }
        }
        // libFLAC compares the MD5 of everything decoded only at finish, so this must follow the
        // last frame. The result is kept until the other failures have been reported, so the
        // checksum message appears only for a stream of acceptable length.
        const bool md5Matches = FLAC__stream_decoder_finish(decoder.get());
        if (m_failure) throw InvalidDataError(m_failure);
        if (m_info.totalFrames > 0 && m_frames != m_info.totalFrames) throw InvalidDataError(kFlacDamaged);
        if (m_frames == 0) throw InvalidDataError("the FLAC file holds no audio");
        if (!md5Matches) throw InvalidDataError("the FLAC file is damaged: its audio does not match its own checksum");
        for (auto& channel : m_channels) {
            // Drops the unused room reserved beyond the decoded frames.
            channel.resize(std::size_t(m_frames));
            channel.shrink_to_fit();
        }
        return std::move(m_channels);
    }

    std::int64_t frames() const { return m_frames; }

private:
    // Hands out the bytes in order from m_position; a count of zero goes together with the
    // end-of-stream status.
    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                              void* client) {
        auto& self = *static_cast<FrameSink*>(client);
        const std::size_t left = self.m_data.size() - self.m_position;
        if (left == 0) {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        const std::size_t count = std::min(*bytes, left);
        std::memcpy(buffer, self.m_data.data() + self.m_position, count);
        self.m_position += count;
        *bytes = count;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    // Called by libFLAC for each decoded frame. The checks all come before the first sample is
    // stored, so a refused frame changes neither the channels nor m_frames.
    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* client) {
        auto& self = *static_cast<FrameSink*>(client);
        const FLAC__FrameHeader& header = frame->header;
        if (int(header.channels) != self.m_info.channels || int(header.bits_per_sample) != self.m_info.bits ||
            !self.rateCodeAgrees()) {
            self.m_failure = kFlacDamaged;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const std::int64_t block = header.blocksize;
        // Past the announced length the file contradicts itself; with no announced length the
        // limit is the import maximum, hence the two messages.
        if (self.m_frames + block > self.m_limit) {
            self.m_failure = self.m_info.totalFrames > 0 ? kFlacDamaged : "the FLAC file is too long to import";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // The shift is done in 64 bits so that 32-bit audio works too. For 16 bits top is 32767
        // and samples must lie in -32768 to 32767.
        const std::int64_t top = (std::int64_t(1) << (self.m_info.bits - 1)) - 1;
        for (std::size_t c = 0; c < self.m_channels.size(); ++c) {
            const auto [low, high] = std::minmax_element(buffer[c], buffer[c] + block);
            if (block > 0 && (*low < -top - 1 || *high > top)) {
                self.m_failure = kFlacDamaged;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }
        }
        // Divides by the size of the negative range: at 16 bits -32768 becomes exactly -1.0 and
        // 32767 stays just under 1.0.
        const double scale = 1.0 / double(top + 1);
        const std::size_t at = std::size_t(self.m_frames);
        for (std::size_t c = 0; c < self.m_channels.size(); ++c) {
            auto& channel = self.m_channels[c];
            if (channel.size() < at + std::size_t(block)) {
                // Grown by doubling from what was decoded, never from a size the file claims.
                const std::size_t wanted = std::max(channel.size() * 2, at + std::size_t(block));
                // Capping at m_limit still leaves room for this block, because the frame was
                // refused above if it reached past the limit.
                channel.resize(std::size_t(std::min<std::int64_t>(std::int64_t(wanted), self.m_limit)));
            }
            float* out = channel.data() + at;
            const FLAC__int32* in = buffer[c];
            for (std::int64_t i = 0; i < block; ++i) out[i] = float(in[i] * scale);
        }
        self.m_frames += block;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // Reports how many bytes were handed out; libFLAC takes off what it has buffered but not yet
    // used to find where the next frame starts.
    static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
        *offset = static_cast<FrameSink*>(client)->m_position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    // A frame's own rate (codes 1 to 11) must be the stream's; code 0 takes the stream's and
    // codes 12 to 14 spell a rate out, which is not compared.
    bool rateCodeAgrees() const {
        static constexpr int rates[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
        // When run could not learn the position it set m_frameStart to the data size, so the frame
        // is refused here.
        if (m_frameStart + 2 >= m_data.size() || m_data[m_frameStart] != 0xFF) return false;
        // The low half of the third header byte is the rate code: 9 means 44100. Codes 0 and above
        // 11 return before the table is indexed.
        const int code = m_data[m_frameStart + 2] & 0x0F;
        return code == 0 || code > 11 || rates[code] == m_info.rate;
    }

    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
        auto& self = *static_cast<FrameSink*>(client);
        // Bytes after the last announced frame (an ID3v1 tag, say) end the stream; with an
        // unknown length anything that is not a frame ends it.
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC &&
            (self.m_info.totalFrames == 0 || self.m_frames == self.m_info.totalFrames)) {
            self.m_stopped = true;
            return;
        }
        if (!self.m_failure) self.m_failure = kFlacDamaged;
    }

    ByteSpan m_data;
    std::size_t m_position = 0;
    // Set by run just before each frame is decoded and read by rateCodeAgrees during the write
    // callback; an offset into m_data.
    std::size_t m_frameStart = 0;
    FlacDecoder::StreamInfo m_info;
    std::int64_t m_limit;
    std::vector<std::vector<float>> m_channels;
    std::int64_t m_frames = 0;
    // The first damage reported by the error callback stays. Points to string literals, so nothing
    // owns it.
    const char* m_failure = nullptr;
    bool m_stopped = false;
};

DecodedWav decodeStream(ByteSpan data) {
    FlacDecoder::StreamInfo info;
    ForeignChunks found;
    readMetadata(data, info, found);
    // Starts at the signature, since the ID3 tag has been cut off; the sink's offsets count from
    // there.
    FrameSink sink(data.subspan(FlacDecoder::skipId3(data)), info);
    DecodedWav result;
    result.audio.channels = sink.run();
    result.audio.rate = info.rate;
    result.sourceBits = info.bits;
    result.isFloat = false;
    result.kind = "FLAC";
    // `smpl` data wins over an AIFF instrument. The frame count passed to aiffInstrument is valid
    // only because run has finished above.
    if (found.sampleChunk) result.sampleInfo = WavDecoder::readSampleChunk(*found.sampleChunk);
    else if (found.instrument) result.sampleInfo = aiffInstrument(*found.instrument, found.markers, sink.frames());
    return result;
}

}  // namespace

std::size_t FlacDecoder::skipId3(ByteSpan data) {
    if (data.size() <= 9 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return 0;
    std::size_t size = 0;
    // The size is stored in four bytes of 7 bits each: 0, 0, 2, 1 gives 2 * 128 + 1 = 257. With
    // the 10-byte header that makes 267, or 277 when the flag announces a footer. The result is
    // not compared with the data size, so it can lie past the end.
    for (int i = 6; i <= 9; ++i) size = (size << 7) | (data[i] & 0x7F);
    return 10 + size + ((data[5] & 0x10) ? 10 : 0);
}

bool FlacDecoder::isFlac(ByteSpan data) {
    return bytes::tagAt(data, skipId3(data), "fLaC");
}

DecodedWav FlacDecoder::decode(ByteSpan data) {
    if (!isFlac(data)) throw InvalidDataError("not a FLAC file");
    return readingDamaged(kFlacDamaged, [&] { return decodeStream(data); });
}

}  // namespace plexa::audio
