// Recognising a file by its content and the accepted extensions.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/decoded_audio.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

namespace plexa::audio {
namespace {

using namespace fixtures;

// Small files built in memory go to AudioDecoder::decode under misleading names, and the kind
// reported must follow the bytes. Beside that, tables of cases pin down the refusal message, which
// kinds count as lossy, the values of empty objects and the file extensions accepted for import.
TEST(AudioDecoder, RecognisesFormatsByContentNotByName) {
    const Bytes wav = pcm16Wav({1, 2, 3}, 1, 44100);
    EXPECT_EQ(AudioDecoder::decode(wav, "/x/sound.flac").kind, "WAV");
    const Bytes flac = encodeFlac({{1, 2, 3, 4}}, 44100, 16);
    EXPECT_EQ(AudioDecoder::decode(flac, "/x/sound.wav").kind, "FLAC");
    // The data body is a 4-byte edit count followed by one 16-bit mono frame, matching the 2 bytes
    // per packet in the description.
    const Bytes caf = concat({cafHeader(), cafDesc(44100, "lpcm", 0, 2, 1, 1, 16), cafChunk("data", {0, 0, 0, 0, 0, 1})});
    EXPECT_EQ(AudioDecoder::decode(caf, "/x/sound.wav").kind, "CAF");
}

TEST(AudioDecoder, RefusesWhatItDoesNotKnow) {
    // In turn: one byte too short for the 12 that hold RIFF, size and form type; a RIFF file whose
    // form type is not WAVE; and bytes that match no signature.
    const Bytes cases[] = {Bytes(11, 0), Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, Bytes(100, 7)};
    for (const auto& data : cases) {
        try {
            AudioDecoder::decode(data, "/x/a.wav");
            ADD_FAILURE();
        } catch (const InvalidDataError& e) {
            EXPECT_STREQ(e.what(), "not a WAV, FLAC, M4A, AAC or CAF file");
        }
    }
}

TEST(AudioDecoder, DecodedWavKinds) {
    struct Case {
        const char* kind;
        bool lossy;
    };
    // ALAC inside M4A is lossless, so the container alone does not decide, and the lower-case
    // "aac" shows that letter case matters.
    const Case cases[] = {{"WAV", false}, {"FLAC", false}, {"CAF (AAC)", true}, {"M4A (ALAC)", false}, {"AAC", true},
                          {"aac", false}};
    for (const auto& c : cases) {
        DecodedWav decoded;
        decoded.kind = c.kind;
        EXPECT_EQ(decoded.isLossy(), c.lossy) << c.kind;
    }
    EXPECT_EQ(DecodedWav{}.kind, "WAV");
    EXPECT_EQ(AudioBuffer{}.frames(), 0);
    EXPECT_EQ(AudioBuffer{}.seconds(), 0);
}

TEST(AudioDecoder, ImportFormats) {
    EXPECT_EQ(ImportFormats::extensions(), (std::vector<std::string>{".wav", ".flac", ".m4a", ".aac", ".caf"}));
    struct Case {
        const char* path;
        bool accepted;
    };
    // Case is ignored, the last dot counts, and a dot in a folder's name is no extension.
    const Case cases[] = {{"/a/B.WAV", true}, {"x.Caf", true}, {"song.flac", true}, {"x.m4a", true}, {"a.b.aac", true},
                          {"x.aiff", false},  {"noextension", false}, {"/dir.wav/file", false}};
    for (const auto& c : cases) EXPECT_EQ(ImportFormats::isAudioFile(c.path), c.accepted) << c.path;
}

}  // namespace
}  // namespace plexa::audio
