// sample_fixture: writes .KSF samples and .KMP multisamples for tests, byte by byte.
//
// The bytes are laid out here from the file formats alone, never through the engine's own
// writers, so that tests of the engine's readers and writers check against an independent picture
// of the files. Every field can be set, including the ones that make a file invalid (wrong tags,
// sizes that lie, cut-short files), so that one description in a few lines gives a good file or a
// named broken one. All byte strings are std::string, one char a byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::testkit {

std::string be32(std::uint32_t value);
std::string be16(std::uint16_t value);

// A chunk: 4-byte tag, big-endian size (the body's length unless `declared_size` is given), the
// body, and one zero pad byte after an odd body.
std::string korg_chunk(std::string_view tag, std::string_view body,
                       std::optional<std::uint32_t> declared_size = std::nullopt);

// `text` cut or padded with `pad` to exactly `width` bytes (text is taken byte for byte).
std::string fixed_text(std::string_view text, std::size_t width, char pad = ' ');

// Deterministic audio that is not silent: a saw tooth through the whole 16-bit range.
std::vector<std::int16_t> test_audio(std::size_t frames, int step = 997);
// The audio as stored in a .KSF: signed 16-bit big-endian.
std::string pcm_be(const std::vector<std::int16_t>& audio);

enum class KsfFixtureLayout { Plain, Alias, NoName };

struct KsfFixture {
    KsfFixtureLayout layout = KsfFixtureLayout::Plain;
    std::string short_name = "SAMPLE";         // padded to 16 bytes with `pad`
    std::string name = "Sample";               // NAME payload, padded to 24 (plain and alias)
    std::string alias_target = "MS001000.KSF"; // SMF1 payload, padded to 12 (alias)
    char pad = ' ';
    std::uint32_t start = 0;
    std::uint32_t x = 0;
    std::uint32_t loop_start = 0;
    std::optional<std::uint32_t> end;          // default: last frame
    bool ff_form = false;                      // start, x and loop start as twelve 0xFF bytes
    std::uint32_t sample_number = 0;
    std::uint32_t rate = 48000;
    std::uint8_t attr = 0x80;
    std::int8_t loop_tune = 0;
    std::uint8_t channels = 1;
    std::uint8_t bits = 16;
    std::vector<std::int16_t> audio;           // none in the alias layout
    std::optional<std::uint32_t> frames;       // default: audio.size()
    std::optional<std::uint32_t> smd1_size;    // default: 12 + the audio bytes
    std::string trailing;                      // bytes after the SMD1 chunk
};

std::string ksf_bytes(const KsfFixture& fixture);

// A plain sample with `frames` frames of test_audio.
KsfFixture plain_ksf(std::size_t frames, std::string name = "Sample");

struct KmpZoneFixture {
    std::uint8_t root = 60;
    std::uint8_t top = 127;
    std::int8_t tune = 0;
    std::int8_t level = 0;
    bool no_transpose = false;
    std::string ksf = "MS001000.KSF";  // padded to 12 bytes with `pad`
    char pad = ' ';
    std::uint8_t byte4 = 64;
    std::uint8_t byte5 = 0;
};

struct KmpFixture {
    std::string short_name = "MULTI";            // padded to 16 bytes
    std::optional<std::string> name = "Multisample";  // absent: the four-chunk form
    std::uint32_t number = 1;
    std::uint8_t attr = 0;
    std::vector<KmpZoneFixture> zones;
    std::optional<std::uint8_t> zone_count;      // default: zones.size()
    std::string rlp2_fill;                       // RLP2 bytes (default zeros)
    std::string rlp3_fill;                       // RLP3 bytes (default zeros)
    std::string extra_chunks;                    // raw bytes appended after the last chunk
    char pad = ' ';
};

std::string kmp_zone_bytes(const KmpZoneFixture& zone);
std::string kmp_bytes(const KmpFixture& fixture);

// One zone per sample name, top keys spread over the keyboard.
KmpFixture kmp_for_samples(const std::vector<std::string>& ksf_names, std::uint32_t number = 1,
                           std::string name = "Multisample");

// --- WAV files, little-endian RIFF as a user's audio program writes them ---

std::string le16(std::uint16_t value);
std::string le32(std::uint32_t value);
// A RIFF chunk: tag, little-endian size (the body's length unless `declared_size` is given), the
// body, and one zero pad byte after an odd body.
std::string riff_chunk(std::string_view tag, std::string_view body,
                       std::optional<std::uint32_t> declared_size = std::nullopt);

struct WavFixture {
    std::uint16_t format = 1;                   // 1 PCM, 3 float, 0xFFFE extensible
    std::uint16_t channels = 1;
    std::uint32_t rate = 48000;
    std::uint16_t bits = 16;
    std::optional<std::uint16_t> sub_format;    // extensible: written at offset 24 of a 40-byte body
    std::optional<std::size_t> fmt_size;        // default: 16, or 40 with a sub-format
    std::string data;                           // the audio bytes as stored
    std::optional<std::uint32_t> data_size;     // a size that lies; default: data.size()
    std::optional<std::uint32_t> riff_size;     // default: the true size
    bool data_first = false;                    // "data" before "fmt "
    std::string before;                         // raw chunks before the first of the two
    std::string after;                          // raw bytes after the last of the two
};

std::string wav_bytes(const WavFixture& fixture);
// Interleaved signed 16-bit samples as stored.
std::string pcm16_le(const std::vector<std::int16_t>& samples);

// Named hostile WAV files (the reader must refuse each in words, reading nothing beyond them):
// "zero_channels", "fmt_size_ffffffff", "data_size_ffffffff" (no audio behind the size) and
// "cut_in_fmt"; and "data_runs_past_end", which is read from the frames really there.
std::vector<std::pair<std::string, std::string>> hostile_wavs();

// A UserBank script's declaration of one multisample: "#>>uuid:<uuid>.MS<ms, 3 digits>.0.0.<name>".
std::string userbank_declaration(std::string_view uuid, int ms, std::string_view name);

// A UserBank script's declaration of one sample: "#>>uuid:<uuid>.DS<ds, 3 digits>.0.0.<name>".
std::string userbank_sample_declaration(std::string_view uuid, int ds, std::string_view name);
// A script's activation of a User Sample Bank: "#>uuid:<uuid>.<ms>.<ds>.<name>".
std::string userbank_activation(std::string_view uuid, int ms, int ds, std::string_view name);

// The lines of a .KSC script joined with CR LF, the last one ended too.
std::string ksc_text(const std::vector<std::string>& lines);

}  // namespace quorvex::testkit
