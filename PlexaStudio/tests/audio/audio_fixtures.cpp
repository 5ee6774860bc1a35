// audio_fixtures: byte writers, libFLAC's encoder over memory and FFmpeg's encoders.
#include "audio_fixtures.hpp"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace plexa::audio::fixtures {

// Test audio is made here in two ways: byte by byte, so that headers can hold whatever a test
// wants, and through real encoders. The byte writers append to a buffer; chunk builders wrap such
// buffers with an id and a size, and file builders join the chunks. encodeFlac runs libFLAC
// against a buffer in memory, while encodeWithFfmpeg writes a file on disk, for which TempFolder
// offers a place. The encoders take one vector per channel, whereas pcm16Wav takes interleaved
// samples.
void putLe(Bytes& out, std::uint64_t value, int count) {
    // Lowest byte first: 0x1234 in 2 bytes gives 34 12. Past the eighth byte zeros are written,
    // since shifting a 64-bit value by 64 or more is undefined.
    for (int i = 0; i < count; ++i) out.push_back(i < 8 ? std::uint8_t(value >> (8 * i)) : 0);
}

void putBe(Bytes& out, std::uint64_t value, int count) {
    // Counts down so that the highest byte comes first: 0x1234 in 4 bytes gives 00 00 12 34.
    for (int i = count - 1; i >= 0; --i) out.push_back(i < 8 ? std::uint8_t(value >> (8 * i)) : 0);
}

void putText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

Bytes concat(std::initializer_list<Bytes> chunks) {
    Bytes out;
    for (const auto& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

Bytes riffChunk(const std::string& id, const Bytes& body) {
    Bytes out;
    putText(out, id);
    putLe(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets. The pad byte is not counted in the size: a body of 3
    // bytes says 3 but takes 12 bytes with its header.
    if (body.size() & 1) out.push_back(0);
    return out;
}

Bytes wavFile(const std::vector<Bytes>& chunks) {
    Bytes body;
    putText(body, "WAVE");
    for (const auto& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
    Bytes out;
    putText(out, "RIFF");
    // Counts "WAVE" and the chunks, but not the 8 bytes of "RIFF" and the size itself.
    putLe(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes fmtChunk(int tag, int channels, int rate, int bits) {
    Bytes body;
    putLe(body, std::uint64_t(tag), 2);
    putLe(body, std::uint64_t(channels), 2);
    putLe(body, std::uint32_t(rate), 4);
    // Bytes per second, then bytes per frame: 44100 Hz, 2 channels and 16 bits give 176400 and 4.
    putLe(body, std::uint64_t(rate) * std::uint64_t(channels) * std::uint64_t(bits / 8), 4);
    putLe(body, std::uint64_t(channels * bits / 8), 2);
    putLe(body, std::uint64_t(bits), 2);
    return riffChunk("fmt ", body);
}

// The fixed part is 36 bytes. One loop record of 24 bytes follows when loops is above 0, however
// large the number is, so a count of 3 announces more records than the chunk holds.
Bytes smplChunk(std::int32_t unity, std::uint32_t fraction, std::int32_t loops, std::uint32_t loopStart,
                std::uint32_t loopEnd) {
    Bytes body;
    putLe(body, 0, 4);  // manufacturer
    putLe(body, 0, 4);  // product
    putLe(body, 22676, 4);
    putLe(body, std::uint32_t(unity), 4);
    putLe(body, fraction, 4);
    putLe(body, 0, 4);
    putLe(body, 0, 4);
    putLe(body, std::uint32_t(loops), 4);
    putLe(body, 0, 4);
    if (loops > 0) {
        putLe(body, 0, 4);  // cue id
        putLe(body, 0, 4);  // type
        putLe(body, loopStart, 4);
        putLe(body, loopEnd, 4);
        putLe(body, 0, 4);
        putLe(body, 0, 4);
    }
    return riffChunk("smpl", body);
}

Bytes pcm16Wav(const std::vector<std::int16_t>& interleaved, int channels, int rate) {
    Bytes data;
    // The sample's bit pattern is kept: -2 is written as FE FF.
    for (std::int16_t v : interleaved) putLe(data, std::uint16_t(v), 2);
    return wavFile({fmtChunk(1, channels, rate, 16), riffChunk("data", data)});
}

Bytes cafHeader() {
    Bytes out;
    putText(out, "caff");
    putBe(out, 1, 2);
    putBe(out, 0, 2);
    return out;
}

// A size of -2 stands for the body's real length. Other values are written as given, which allows
// -1, CAF's mark for a data chunk of unknown length, or a size that does not match the body.
// Unlike RIFF, no pad byte follows.
Bytes cafChunk(const std::string& type, const Bytes& body, std::int64_t size) {
    Bytes out;
    putText(out, type);
    putBe(out, std::uint64_t(size == -2 ? std::int64_t(body.size()) : size), 8);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes cafDesc(double rate, const std::string& format, std::uint32_t flags, std::uint32_t bytesPerPacket,
              std::uint32_t framesPerPacket, std::uint32_t channels, std::uint32_t bits) {
    Bytes body;
    // CAF stores the rate as a big-endian 64-bit float, so its bits are taken unchanged; a plain
    // conversion would write the rate as an integer. With a four-letter format the body comes to
    // 32 bytes.
    putBe(body, std::bit_cast<std::uint64_t>(rate), 8);
    putText(body, format);
    putBe(body, flags, 4);
    putBe(body, bytesPerPacket, 4);
    putBe(body, framesPerPacket, 4);
    putBe(body, channels, 4);
    putBe(body, bits, 4);
    return cafChunk("desc", body);
}

// One marker record of 28 bytes without a chunk header, meant to be placed in the body of a chunk.
// The position is a frame number stored as a 64-bit float.
Bytes cafMarker(const std::string& type, double position, std::uint32_t id) {
    Bytes out;
    putText(out, type);
    putBe(out, std::bit_cast<std::uint64_t>(position), 8);
    putBe(out, id, 4);
    putBe(out, 0, 4);  // SMPTE time
    putBe(out, 0, 4);
    putBe(out, 0, 4);  // channel
    return out;
}

Bytes mp4Box(const std::string& type, const Bytes& payload) {
    Bytes out;
    // An MP4 box counts its own 8-byte header, so a payload of 4 bytes gives 12.
    putBe(out, payload.size() + 8, 4);
    putText(out, type);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<float> sine(double hz, int rate, std::int64_t frames, double amplitude) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    // Starts at 0 and rises: with 1000 Hz at 48000 a period is 48 frames, and frame 12 holds the
    // full amplitude.
    for (std::int64_t i = 0; i < frames; ++i)
        out[std::size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

std::vector<float> noise(std::int64_t frames, std::uint32_t seed, double amplitude) {
    // Seeded by the caller, so the same seed gives the same samples again with the same standard
    // library.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (auto& x : out) x = float(uniform(generator));
    return out;
}

namespace {

// Stands in for a file that libFLAC can seek in; position may lie before the end of bytes.
struct MemoryOutput {
    Bytes bytes;
    std::size_t position = 0;
};

FLAC__StreamEncoderWriteStatus writeBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t count, uint32_t,
                                          uint32_t, void* client) {
    auto& out = *static_cast<MemoryOutput*>(client);
    // Grows only when the write passes the end, so writing after a seek back replaces bytes in
    // place: with 100 bytes held, 34 written at 8 leave the size at 100 and the position at 42.
    if (out.position + count > out.bytes.size()) out.bytes.resize(out.position + count);
    std::memcpy(out.bytes.data() + out.position, buffer, count);
    out.position += count;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seekBytes(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    // libFLAC seeks back when it finishes, to fill in header fields such as the sample count and
    // checksum that are known only then.
    static_cast<MemoryOutput*>(client)->position = std::size_t(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tellBytes(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<MemoryOutput*>(client)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

}  // namespace

// At least one channel is required, and the channels must be as long as the first, whose size sets
// the number of frames read from each. These settings count only if made before the stream is
// initialised.
Bytes encodeFlac(const std::vector<std::vector<std::int32_t>>& channels, int rate, int bits,
                 const std::vector<std::pair<std::string, Bytes>>& applications, int blockSize) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    check(encoder, "no FLAC encoder");
    const std::size_t frames = channels.front().size();
    FLAC__stream_encoder_set_channels(encoder, unsigned(channels.size()));
    FLAC__stream_encoder_set_bits_per_sample(encoder, unsigned(bits));
    FLAC__stream_encoder_set_sample_rate(encoder, unsigned(rate));
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    FLAC__stream_encoder_set_blocksize(encoder, unsigned(blockSize));
    FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
    std::vector<FLAC__StreamMetadata*> blocks;
    for (const auto& [id, data] : applications) {
        FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
        // Copies exactly four bytes, so an application id must have four characters.
        std::memcpy(block->data.application.id, id.data(), 4);
        // The last argument makes libFLAC copy the data, so the block does not depend on the
        // caller's bytes, and the const_cast leads to no write into them.
        check(FLAC__metadata_object_application_set_data(block, const_cast<FLAC__byte*>(data.data()), unsigned(data.size()), true),
              "application data");
        blocks.push_back(block);
    }
    // The encoder keeps using these blocks without owning them, so they are deleted only after it
    // has finished.
    if (!blocks.empty()) FLAC__stream_encoder_set_metadata(encoder, blocks.data(), unsigned(blocks.size()));
    MemoryOutput out;
    check(FLAC__stream_encoder_init_stream(encoder, writeBytes, seekBytes, tellBytes, nullptr, &out) ==
              FLAC__STREAM_ENCODER_INIT_STATUS_OK,
          "FLAC encoder init");
    std::vector<const FLAC__int32*> planes;
    for (const auto& channel : channels) planes.push_back(channel.data());
    check(FLAC__stream_encoder_process(encoder, planes.data(), unsigned(frames)), "FLAC encoding");
    // Encodes what is still buffered and rewrites the header, so out.bytes is complete only after
    // this call.
    check(FLAC__stream_encoder_finish(encoder), "FLAC finish");
    FLAC__stream_encoder_delete(encoder);
    for (auto* block : blocks) FLAC__metadata_object_delete(block);
    return out.bytes;
}

TempFolder::TempFolder() {
    // mkdtemp replaces the six X's within the string itself, so the pattern must be writable, and
    // afterwards it is the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "plexa-audio-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

Bytes readFile(const std::filesystem::path& path) {
    // A file that can't be opened gives empty bytes, not an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void encodeWithFfmpeg(const std::filesystem::path& path, const std::string& muxer, const std::string& codecName,
                      const std::vector<std::vector<float>>& channels, int rate, const std::string& muxerOptions) {
    AVFormatContext* format = nullptr;
    check(avformat_alloc_output_context2(&format, nullptr, muxer.c_str(), path.c_str()) >= 0, "muxer");
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName.c_str());
    check(codec, "encoder");
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    const int count = int(channels.size());
    av_channel_layout_default(&context->ch_layout, count);
    context->sample_rate = rate;
    // Samples are planar in both cases, one plane per channel, which the copy loop below relies
    // on. A codec other than alac must accept planar floats.
    context->sample_fmt = codecName == "alac" ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_FLTP;
    context->bit_rate = codecName == "aac" ? 128000 : 0;
    context->time_base = AVRational{1, rate};
    // Containers such as MP4 keep the codec's setup data in their header. The flag must be set
    // before the codec is opened, and the parameters copied afterwards, when that data exists.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(context, codec, nullptr) >= 0, "encoder open");
    check(avcodec_parameters_from_context(stream->codecpar, context) >= 0, "parameters");
    stream->time_base = context->time_base;
    check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0, "output file");
    AVDictionary* options = nullptr;
    check(av_dict_parse_string(&options, muxerOptions.c_str(), "=", ":", 0) >= 0, "muxer options");
    // The muxer may choose another time base for the stream here, which is why drain rescales each
    // packet's times.
    const int header = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (header < 0) {
        char reason[128];
        av_strerror(header, reason, sizeof reason);
        throw std::runtime_error(muxer + " header for " + codecName + ": " + reason);
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        // Ends on a negative result, which covers both "needs more input" and "all flushed". The
        // packet can be reused because av_interleaved_write_frame takes over its contents.
        while (avcodec_receive_packet(context, packet) >= 0) {
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(format, packet) >= 0, "write");
        }
    };
    // Codecs without a fixed frame size report 0, and 1024 is used for them.
    const int frameSize = context->frame_size > 0 ? context->frame_size : 1024;
    const std::size_t total = channels.front().size();
    for (std::size_t at = 0; at < total; at += std::size_t(frameSize)) {
        // The last frame may be shorter: 2500 samples in frames of 1024 go out as 1024, 1024 and
        // 452.
        const int n = int(std::min<std::size_t>(std::size_t(frameSize), total - at));
        frame->nb_samples = n;
        frame->format = context->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        frame->sample_rate = rate;
        // The buffer is sized from the sample count, format and layout, so these come first. They
        // are set in each round because av_frame_unref clears them.
        check(av_frame_get_buffer(frame, 0) >= 0, "frame");
        for (int c = 0; c < count; ++c) {
            for (int i = 0; i < n; ++i) {
                const float x = channels[std::size_t(c)][at + std::size_t(i)];
                // Values beyond full scale are clamped first, as they would not fit 16 bits; 0.5
                // becomes 16384.
                if (context->sample_fmt == AV_SAMPLE_FMT_S16P)
                    reinterpret_cast<std::int16_t*>(frame->data[c])[i] = std::int16_t(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767));
                else
                    reinterpret_cast<float*>(frame->data[c])[i] = x;
            }
        }
        // With a time base of 1/rate, a timestamp is simply the index of the frame's first sample.
        frame->pts = std::int64_t(at);
        check(avcodec_send_frame(context, frame) >= 0, "send");
        av_frame_unref(frame);
        drain();
    }
    // A null frame tells the encoder that the input has ended; the drain after it collects packets
    // still held back. Both must precede the trailer, or the end of the sound would be missing.
    avcodec_send_frame(context, nullptr);
    drain();
    av_write_trailer(format);
    avio_closep(&format->pb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_free_context(format);
}

SamplePtr sampleOf(AudioBuffer audio, const std::string& path) {
    auto decoded = std::make_shared<DecodedWav>();
    decoded->audio = std::move(audio);
    // Set to 16 whatever the buffer was made from, since no source file exists to read it from.
    decoded->sourceBits = 16;
    auto sample = std::make_shared<ImportedSample>();
    sample->path = path;
    sample->audio = decoded;
    return sample;
}

}  // namespace plexa::audio::fixtures
