// Feeds arbitrary bytes to the .KSF readers, to the writers that parse existing files and to the
// sample views' peaks and audition WAV builder: every input either gives a record or a
// ValueError, never a crash, a read out of bounds or an allocation sized by a claimed length.
#include <cstdint>
#include <cstdlib>

#include "core/samples/ksf_output.hpp"
#include "parsers/ksf_input.hpp"
#include "service/samples/sample_browsing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorvex::ByteView bytes(data, size);
    quorvex::walk_chunks(bytes);
    try {
        quorvex::KsfHeader header = quorvex::parse_ksf_header(bytes.sub(0, quorvex::HEAD_BYTES), size, "fuzz");
        if (header.has_audio() && !header.audio_offset) std::abort();
        quorvex::marker_fields(header, header.frames);
        quorvex::marker_fields(header, std::nullopt);
        if (header.audio_offset) {
            // The audio the bytes really hold, never what the header claims beyond them.
            quorvex::ByteView audio = bytes.sub(*header.audio_offset, 2ULL * header.frames);
            std::vector<std::int16_t> values;
            quorvex::sample_browsing::decode_be16(audio, values);
            const std::int64_t buckets = 1 + static_cast<std::int64_t>(size % 97);
            const auto whole = quorvex::sample_browsing::peaks(values, buckets);
            quorvex::sample_browsing::PeakBuckets pieces(values.size(), buckets);
            for (std::size_t at = 0; at < values.size(); at += 7)
                pieces.feed(std::span(values).subspan(at, std::min<std::size_t>(7, values.size() - at)));
            if (pieces.result() != whole || whole.first.size() != whole.second.size()) std::abort();
            if (whole.first.size() != std::min<std::size_t>(values.size(), static_cast<std::size_t>(buckets))) std::abort();
            try {
                quorvex::Bytes wav = quorvex::sample_browsing::wav_bytes(values, header.rate);
                if (wav.size() != 44 + 2 * values.size()) std::abort();
            } catch (const quorvex::ValueError&) {
                if (header.rate <= 2147483647u) std::abort();
            }
        }
    } catch (const quorvex::ValueError&) {
    }
    try {
        quorvex::Bytes again = quorvex::reencode_ksf(bytes, "fuzz");
        // What the re-encoder writes, it reads back to the same bytes.
        if (quorvex::reencode_ksf(again, "fuzz") != again) std::abort();
    } catch (const quorvex::ValueError&) {
    }
    try {
        quorvex::Bytes patched = quorvex::patch_ksf_markers(bytes, {0, 0, 1, true, 0}, "fuzz");
        if (patched.size() != size) std::abort();
    } catch (const quorvex::ValueError&) {
    }
    return 0;
}
