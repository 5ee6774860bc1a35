// ffmpeg_audio_decoder: demuxing, decoding and conversion to float channels.
#include "Audio/Formats/ffmpeg_audio_decoder.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/caf_decoder.hpp"
#include "Audio/Formats/flac_decoder.hpp"
#include "Audio/Formats/mp4_probe.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace plexa::audio {
namespace {

// Decodes AAC and ALAC from CAF, MP4 or raw ADTS bytes into float channels through FFmpeg. Each
// decode call builds its own Session, whose open must succeed before decodeAll runs. Bytes flow
// from ReadBytes through the demuxer to the codec, then through the resampler, which makes planar
// floats, into Collector. Failures are thrown as InvalidDataError, and the owning pointers release
// whatever had been set up by then.
const char* const kCannotRead = "this computer cannot read the file's sound";
const char* const kFileDamaged = "the file is damaged or cut short and could not be read";
const char* const kShape = "the file's channel count or sample rate is invalid";
constexpr int kMaxChannels = 32;
// The most FFmpeg may take in one allocation: a container's stated sizes can ask for gigabytes
// before any of its sound is read, and no sample a keyboard plays needs a buffer near this.
constexpr std::size_t kMostOneAllocation = std::size_t{256} << 20;

// FFmpeg's free functions take the address of a pointer and null it; here that is the deleter's
// own copy.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

// The demuxer the file's first bytes call for; none for anything else.
const char* demuxerFor(ByteSpan data) {
    // span::first needs a count within the span, hence the minimum for short files.
    ByteSpan head = data.first(std::min<std::size_t>(data.size(), 64));
    if (CafDecoder::isCaf(head)) return "caf";
    if (Mp4Probe::isMp4(head)) return "mov";
    // A leading tag can be longer than the head, so the bytes after it are taken from the whole
    // data. If the tag reaches the end, the head becomes empty and no demuxer is chosen.
    const std::size_t skip = FlacDecoder::skipId3(head);
    if (skip > 0) head = skip < data.size() ? data.subspan(skip, std::min<std::size_t>(data.size() - skip, 8)) : ByteSpan();
    // Matches the 12 sync bits and requires the two layer bits to be zero. 0xF1 and 0xF9 pass,
    // while MP3's 0xFB gives 0xF2 after the mask and fails.
    if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0) return "aac";
    return nullptr;
}

// The file's bytes as read once by the caller, handed to the demuxer as its only input: nothing is
// opened by a path, so a file swapped after it was read lends none of its bytes.
struct ReadBytes {
    ByteSpan data;
    std::int64_t at = 0;

    // The end is reported as AVERROR_EOF because FFmpeg does not accept 0 as end of file here. A
    // 100000-byte file asked for 65536 at a time yields 65536, then 34464, then the end.
    static int read(void* opaque, std::uint8_t* into, int size) {
        auto* bytes = static_cast<ReadBytes*>(opaque);
        const std::int64_t left = std::int64_t(bytes->data.size()) - bytes->at;
        if (left <= 0 || size <= 0) return AVERROR_EOF;
        const int count = int(std::min<std::int64_t>(left, size));
        std::memcpy(into, bytes->data.data() + bytes->at, std::size_t(count));
        bytes->at += count;
        return count;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* bytes = static_cast<ReadBytes*>(opaque);
        const std::int64_t size = std::int64_t(bytes->data.size());
        // This is a question about the size, not a move, so the position stays as it is.
        if (whence & AVSEEK_SIZE) return size;
        std::int64_t from = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET: from = 0; break;
            case SEEK_CUR: from = bytes->at; break;
            case SEEK_END: from = size; break;
            default: return -1;
        }
        // Bounding offset by the size first keeps the sum from overflowing. The end itself is a
        // valid position: with 1000 bytes, −128 from the end lands on 872, and 0 from the end
        // makes the next read report the end.
        if (offset > size || offset < -size || from + offset < 0 || from + offset > size) return -1;
        bytes->at = from + offset;
        return bytes->at;
    }
};

// The buffer is freed through the context because FFmpeg may have replaced the one it was given,
// and avio_context_free does not free it.
struct InputFreer {
    void operator()(AVIOContext* input) const {
        av_freep(&input->buffer);
        avio_context_free(&input);
    }
};

constexpr int kInputBufferBytes = 64 << 10;

// Gathers the converted blocks into one growing array per channel, all kept at the same length.
class Collector {
public:
    explicit Collector(int channels) : m_channels(std::size_t(channels)) {}

    void append(const float* const* planes, int count) {
        // The limit counts samples over all channels and is tested before anything is stored, so a
        // long file stops at the block that would cross it.
        const auto total = std::int64_t(m_frames + std::size_t(count)) * std::int64_t(m_channels.size());
        if (total > kMaxImportSamples) throw InvalidDataError("the file is too long to import");
        for (std::size_t c = 0; c < m_channels.size(); ++c) {
            auto& channel = m_channels[c];
            for (int i = 0; i < count; ++i) channel.push_back(std::isfinite(planes[c][i]) ? planes[c][i] : 0.0f);
        }
        m_frames += std::size_t(count);
    }

    // Moves the samples out, so it is called once, after the last append.
    std::vector<std::vector<float>> take() { return std::move(m_channels); }

private:
    std::vector<std::vector<float>> m_channels;
    std::size_t m_frames = 0;
};

// Holds the FFmpeg state for one file. The input context keeps the address of m_bytes, so a
// Session must not be moved after open, and the caller's data must outlive it.
class Session {
public:
    void open(ByteSpan data) {
        static std::once_flag bounded;
        // The limit applies to the whole process, so setting it once is enough.
        std::call_once(bounded, [] { av_max_alloc(kMostOneAllocation); });
        const char* demuxer = demuxerFor(data);
        if (!demuxer) throw InvalidDataError(kCannotRead);
        m_bytes.data = data;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kInputBufferBytes));
        if (!buffer) throw InvalidDataError(kCannotRead);
        m_input.reset(avio_alloc_context(buffer, kInputBufferBytes, 0, &m_bytes, &ReadBytes::read, nullptr, &ReadBytes::seek));
        // On failure the buffer still belongs to this code; on success InputFreer takes care of
        // it.
        if (!m_input) {
            av_free(buffer);
            throw InvalidDataError(kCannotRead);
        }
        AVDictionary* options = nullptr;
        // No protocol at all: a container naming other files (an MP4's data references) opens none.
        av_dict_set(&options, "protocol_whitelist", "none", 0);
        av_dict_set(&options, "format_whitelist", demuxer, 0);
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw) {
            av_dict_free(&options);
            throw InvalidDataError(kCannotRead);
        }
        // The context frees this string itself, so it needs a copy from FFmpeg's allocator. Codecs
        // outside the list are not opened.
        raw->codec_whitelist = av_strdup("aac,alac");
        raw->pb = m_input.get();
        // Tells FFmpeg that the input belongs to the caller, so closing the format leaves it for
        // InputFreer.
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        // On failure avformat_open_input frees the context it was given.
        const int opened = avformat_open_input(&raw, nullptr, av_find_input_format(demuxer), &options);
        av_dict_free(&options);
        if (opened < 0) throw InvalidDataError(kCannotRead);
        // Ownership is taken only after success; taking it earlier would free the context twice
        // when opening fails.
        m_format.reset(raw);
        // The channel count the container states is refused before any audio is read.
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            const AVCodecParameters* stated = m_format->streams[i]->codecpar;
            // Zero passes here because the count may be unknown until the stream has been probed;
            // the test after probing requires at least 1.
            if (stated->codec_type == AVMEDIA_TYPE_AUDIO &&
                (stated->ch_layout.nb_channels < 0 || stated->ch_layout.nb_channels > kMaxChannels))
                throw InvalidDataError(kShape);
        }
        if (avformat_find_stream_info(m_format.get(), nullptr) < 0) throw InvalidDataError(kFileDamaged);
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec) throw InvalidDataError(kCannotRead);
        const AVCodecParameters* parameters = m_format->streams[m_stream]->codecpar;
        if (parameters->ch_layout.nb_channels < 1 || parameters->ch_layout.nb_channels > kMaxChannels ||
            parameters->sample_rate <= 0)
            throw InvalidDataError(kShape);
        m_codec.reset(avcodec_alloc_context3(codec));
        if (!m_codec) throw InvalidDataError(kCannotRead);
        if (avcodec_parameters_to_context(m_codec.get(), parameters) < 0 ||
            avcodec_open2(m_codec.get(), codec, nullptr) < 0)
            throw InvalidDataError(kCannotRead);
    }

    AudioBuffer decodeAll() {
        // Read from the opened codec, which may have corrected what the container stated, so the
        // range is tested again.
        const int channels = m_codec->ch_layout.nb_channels;
        const int rate = m_codec->sample_rate;
        if (channels < 1 || channels > kMaxChannels || rate <= 0) throw InvalidDataError(kShape);
        Collector collector(channels);
        std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
        if (!packet || !frame) throw InvalidDataError(kFileDamaged);
        for (;;) {
            const int read = av_read_frame(m_format.get(), packet.get());
            if (read == AVERROR_EOF) break;
            if (read < 0) throw InvalidDataError(kFileDamaged);
            // Packets of other streams, such as cover art, are dropped.
            if (packet->stream_index == m_stream) {
                // A packet read short, or one the decoder refuses, means the file is cut or damaged.
                const bool cut = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
                if (cut || avcodec_send_packet(m_codec.get(), packet.get()) < 0) {
                    av_packet_unref(packet.get());
                    throw InvalidDataError(kFileDamaged);
                }
            }
            av_packet_unref(packet.get());
            // Drains the decoder after each packet. Frames left inside could make the next send
            // answer EAGAIN, which the test above would take for damage.
            receive(frame.get(), collector, channels, rate);
        }
        // The null packet makes the decoder give up the frames it still holds back; without it the
        // end of the sound could be lost.
        avcodec_send_packet(m_codec.get(), nullptr);
        receive(frame.get(), collector, channels, rate);
        AudioBuffer buffer;
        buffer.rate = rate;
        buffer.channels = collector.take();
        return buffer;
    }

private:
    void receive(AVFrame* frame, Collector& collector, int channels, int rate) {
        for (;;) {
            const int got = avcodec_receive_frame(m_codec.get(), frame);
            // EAGAIN means the decoder needs another packet, EOF that it has been flushed; both
            // end this round normally.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            if (got < 0) throw InvalidDataError(kFileDamaged);
            // The collected buffer has a single rate and channel count, so a change in mid-stream
            // is refused.
            if (frame->ch_layout.nb_channels != channels || frame->sample_rate != rate) {
                av_frame_unref(frame);
                throw InvalidDataError(kFileDamaged);
            }
            convert(frame, collector, channels);
            av_frame_unref(frame);
        }
    }

    void convert(AVFrame* frame, Collector& collector, int channels) {
        // Built at the first frame, when the decoder's sample format is known. Layout and rate are
        // the same on both sides, so only the sample format changes, and count frames of room are
        // enough for the output.
        if (!m_resampler) {
            SwrContext* raw = nullptr;
            if (swr_alloc_set_opts2(&raw, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate, &frame->ch_layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(raw) < 0) {
                swr_free(&raw);
                throw InvalidDataError(kFileDamaged);
            }
            m_resampler.reset(raw);
            m_planes.assign(std::size_t(channels), {});
        }
        const int count = frame->nb_samples;
        std::vector<std::uint8_t*> out(static_cast<std::size_t>(channels));
        // The planes are reused between frames, but resizing may move them, so the pointers are
        // taken afresh each time.
        for (int c = 0; c < channels; ++c) {
            m_planes[std::size_t(c)].resize(std::size_t(count));
            out[std::size_t(c)] = reinterpret_cast<std::uint8_t*>(m_planes[std::size_t(c)].data());
        }
        // extended_data is used because data has room for only 8 planes, while up to 32 channels
        // are accepted.
        const int made = swr_convert(m_resampler.get(), out.data(), count,
                                     const_cast<const std::uint8_t**>(frame->extended_data), count);
        if (made < 0) throw InvalidDataError(kFileDamaged);
        std::vector<const float*> planes(static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c) planes[std::size_t(c)] = m_planes[std::size_t(c)].data();
        collector.append(planes.data(), made);
    }

    // The input outlives the demuxer reading it: declared first, freed last.
    ReadBytes m_bytes;
    std::unique_ptr<AVIOContext, InputFreer> m_input;
    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    std::unique_ptr<AVCodecContext, CodecCloser> m_codec;
    std::unique_ptr<SwrContext, ResamplerFreer> m_resampler;
    // Scratch space for one converted frame, one array per channel.
    std::vector<std::vector<float>> m_planes;
    int m_stream = -1;
};

}  // namespace

// The log level is global, so this silences FFmpeg for the whole process.
FfmpegAudioDecoder::FfmpegAudioDecoder() {
    // Decoding problems reach the user as our messages, not as FFmpeg's log lines.
    av_log_set_level(AV_LOG_QUIET);
}

AudioBuffer FfmpegAudioDecoder::decode(ByteSpan data) {
    if (data.empty()) throw InvalidDataError("the file could not be read");
    Session session;
    session.open(data);
    return session.decodeAll();
}

}  // namespace plexa::audio
