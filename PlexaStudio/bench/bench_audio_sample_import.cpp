// The sample import's load of a long FLAC file: decoding, the root key by pitch and the loudness
// of the rendered zone, against libFLAC alone decoding the same bytes (MD5 checked in both).
// Target: at most 3 times libFLAC's time. Run a Release build.
#include "Audio/Import/imported_sample.hpp"
#include "Audio/Import/import_plan.hpp"
#include "Audio/Import/loudness_plan.hpp"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// An in-memory file for the encoder. `position` is where the next write lands, not the end of
// `bytes`, so a write after a seek back replaces bytes already there.
struct Output {
    Bytes bytes;
    std::size_t position = 0;
};

// Five minutes of a 220 Hz tone with a little noise, 48 kHz, 24-bit stereo.
const Bytes& longFlac() {
    // Built on the first call and then shared, so a benchmark has to call this once before its
    // clock starts or the encoding is timed too.
    static const Bytes file = [] {
        constexpr int rate = 48000;
        // 5 * 60 * 48000 gives 14,400,000 frames per channel; the two planes take about 115 MB
        // until the lambda returns.
        constexpr std::size_t frames = std::size_t(5 * 60 * rate);
        std::vector<std::int32_t> left(frames), right(frames);
        // The fixed seed gives the same noise, and so the same file, on each run.
        std::mt19937 generator(5);
        std::uniform_int_distribution<std::int32_t> hiss(-2000, 2000);
        for (std::size_t i = 0; i < frames; ++i) {
            const double tone = std::sin(2 * std::numbers::pi * 220 * double(i) / rate);
            // The peak is 4,000,000 + 2,000 = 4,002,000, inside the 24-bit limit of 8,388,607.
            // Samples beyond the declared bit depth would not be valid input for the encoder.
            left[i] = std::int32_t(tone * 4'000'000) + hiss(generator);
            right[i] = std::int32_t(tone * 3'500'000) + hiss(generator);
        }
        Output out;
        FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(encoder, 2);
        FLAC__stream_encoder_set_bits_per_sample(encoder, 24);
        FLAC__stream_encoder_set_sample_rate(encoder, rate);
        FLAC__stream_encoder_set_compression_level(encoder, 5);
        auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t count, uint32_t, uint32_t, void* client) {
            auto& o = *static_cast<Output*>(client);
            // Grows only when the write passes the end. With 1000 bytes stored, 34 bytes written
            // at position 8 end at 42, so the size stays 1000 and the old bytes are overwritten.
            if (o.position + count > o.bytes.size()) o.bytes.resize(o.position + count);
            std::memcpy(o.bytes.data() + o.position, buffer, count);
            o.position += count;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        };
        // libFLAC seeks back when it finishes, to fill in the stream header with the sample count
        // and the MD5. Without this callback the MD5 would stay unset and the decoder would have
        // nothing to compare.
        auto seek = [](const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
            static_cast<Output*>(client)->position = std::size_t(offset);
            return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
        };
        auto tell = [](const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
            *offset = static_cast<Output*>(client)->position;
            return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
        };
        // The lambdas capture nothing because libFLAC takes plain function pointers; `out` reaches
        // them as the client pointer and must outlive the encoder's last callback.
        if (FLAC__stream_encoder_init_stream(encoder, write, seek, tell, nullptr, &out) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            throw std::runtime_error("encoder");
        const FLAC__int32* planes[] = {left.data(), right.data()};
        FLAC__stream_encoder_process(encoder, planes, unsigned(frames));
        // Flushes the last, possibly shorter block and rewrites the header through the callbacks,
        // so `out.bytes` is complete only after this call.
        FLAC__stream_encoder_finish(encoder);
        FLAC__stream_encoder_delete(encoder);
        return out.bytes;
    }();
    return file;
}

// libFLAC alone: the frames decoded and touched, nothing kept.
std::int64_t decodeWithLibFlac(const Bytes& file) {
    struct State {
        const Bytes* file;
        std::size_t position = 0;
        std::int64_t sum = 0;
    } state{&file};
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    // Has to be set before the decoder is initialised; the outcome is reported by the finish call
    // below.
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
        auto& s = *static_cast<State*>(client);
        // Clips the last read to what is left. For a 10,000-byte file and requests of 8192, the
        // counts are 8192, 1808 and then 0, which reports the end of the stream.
        const std::size_t count = std::min(*bytes, s.file->size() - s.position);
        std::memcpy(buffer, s.file->data() + s.position, count);
        s.position += count;
        *bytes = count;
        return count ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client) {
        // Reads the last sample of the block's first channel, so the decoded data is used and the
        // sum gives the caller a result to keep alive.
        static_cast<State*>(client)->sum += buffer[0][frame->header.blocksize - 1];
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    // The null callbacks are seek, tell, length, end-of-file and metadata: the file is read once
    // from front to back, so none is needed. The error callback is mandatory, hence the empty one.
    FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error, &state);
    FLAC__stream_decoder_process_until_end_of_stream(decoder);
    // Returns false when the MD5 of the decoded samples differs from the one in the header.
    if (!FLAC__stream_decoder_finish(decoder)) throw std::runtime_error("MD5");
    FLAC__stream_decoder_delete(decoder);
    return state.sum;
}

// Takes the fastest of three runs, which drops delays caused by other work on the machine. `work`
// is a function pointer, so only a lambda without captures fits.
double secondsOf(void (*work)()) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void loadAndMeasure() {
    using namespace plexa::audio;
    const SamplePtr sample = ImportPlan::load("/music/long tone.flac", longFlac());
    // Key 57 is 220 Hz: 69 is 440 Hz, and 12 semitones lower halves it. The source is checked as
    // well, so a 57 that came from anywhere but the pitch does not pass.
    if (sample->rootSource != RootSource::Pitch || sample->rootKey != 57) throw std::runtime_error("the pitch was not found");
    benchmark::DoNotOptimize(LoudnessPlan::measure(*sample, sample->edits));
}

void BM_LibFlacAlone(benchmark::State& state) {
    const Bytes& file = longFlac();
    for (auto _ : state) benchmark::DoNotOptimize(decodeWithLibFlac(file));
}
BENCHMARK(BM_LibFlacAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportPlanLoadAndLoudness(benchmark::State& state) {
    // Builds the file first, so its encoding falls into neither the baseline nor the timed loop.
    longFlac();
    // Static, so the baseline is measured once even if the library calls this function again.
    static const double baseline = secondsOf([] { benchmark::DoNotOptimize(decodeWithLibFlac(longFlac())); });
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        loadAndMeasure();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Mean seconds per load divided by the baseline: 4.5 s over 3 iterations against 0.6 s gives
    // 2.5.
    state.counters["times_libflac"] = total / double(state.iterations()) / baseline;
}
BENCHMARK(BM_ImportPlanLoadAndLoudness)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
