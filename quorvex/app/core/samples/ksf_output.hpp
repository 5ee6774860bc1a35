// ksf_output: builds .KSF sample files and changes existing ones in place.
//
// The builders return whole files as bytes: build_ksf makes a new mono 16-bit sample from a name,
// sample values and a rate (the one the rest of the engine calls); encode_ksf writes ready-made
// fields; encode_ksf_alias writes an alias that plays another file's audio; reencode_ksf writes an
// existing file afresh. The in-place edits change the markers, or put new audio of the same length
// in place, of a plain sample the editor accepts, refusing before anything changes; their _file
// forms replace the file on disk through a temporary file and a rename. The keyboard text helpers
// and the chunk framing are shared with the KMP writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/ksf_input.hpp"
#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

inline constexpr unsigned LOOP_OFF = 128;
inline constexpr int LOOP_TUNE_LIMIT = 99;
inline constexpr std::size_t NAME_SIZE = 24;
inline constexpr std::size_t SHORT_NAME_SIZE = 16;
inline constexpr std::size_t TARGET_SIZE = 12;
inline constexpr std::int64_t U32_LIMIT = 4294967295LL;

// One chunk: tag, big-endian body length, body, and a zero pad byte after an odd body.
Bytes ksf_chunk(std::string_view tag, ByteView body);

// The cleaned text as exactly `size` ASCII bytes, cut or padded with spaces.
Bytes text_field(std::string_view text, std::size_t size);
// The 16-character short form: the cleaned name, or its first 14 and last 2 characters.
std::string short_name(std::string_view name);
// The value when it fits an unsigned 32-bit field, else a ValueError naming `label`.
std::uint32_t check_u32(std::int64_t value, std::string_view label);

// The fields every .KSF carries, as encode_ksf and encode_ksf_alias take them.
struct KsfHeadFields {
    Bytes short_name;             // exactly 16 bytes
    std::optional<Bytes> name;    // exactly 24 bytes; absent writes the no-name layout
    std::int64_t start = 0;
    std::int64_t x = 0;
    std::int64_t loop_start = 0;
    std::int64_t end = 0;
    std::int64_t sample_number = 0;
    std::int64_t rate = 0;
    std::int64_t attr = 0;
    std::int64_t loop_tune = 0;
    std::int64_t channels = 1;
    std::int64_t bits = 16;
};

struct KsfEncodeFields : KsfHeadFields {
    Bytes pcm_be;                         // the audio as stored, an even number of bytes
    std::optional<std::int64_t> frames;   // absent: the audio's byte count / 2
};

struct KsfAliasFields : KsfHeadFields {
    Bytes target;  // exactly 12 bytes: the file name of the .KSF whose audio this plays
};

Bytes encode_ksf(const KsfEncodeFields& fields);
Bytes encode_ksf_alias(const KsfAliasFields& fields);
// The file written afresh: raw names, markers, sample header and audio kept; bytes after the
// SMD1 chunk dropped; an alias stays an alias.
Bytes reencode_ksf(ByteView data, std::string_view file_name = "sample");

// An inclusive loop (first, last) of frame indexes.
using KsfLoop = std::pair<std::int64_t, std::int64_t>;

// A new sample: loop off when no loop is given; with a loop the audio ends one frame after
// `last`, that frame repeating frame `first`.
Bytes build_ksf(std::string_view name, std::span<const std::int64_t> samples, std::int64_t rate,
                std::optional<KsfLoop> loop = std::nullopt, std::int64_t sample_number = 0);
// The same from values already 16-bit (a WAV file's audio), without a second wide copy of them.
Bytes build_ksf_pcm16(std::string_view name, std::vector<std::int16_t> values, std::int64_t rate,
                      std::optional<KsfLoop> loop = std::nullopt, std::int64_t sample_number = 0);

// A file's header and chunks when it is a plain sample the editor may change, else a ValueError
// (KsfFormatError for a layout that cannot be read).
struct KsfEditable {
    KsfHeader header;
    std::vector<KsfChunk> chunks;
};
KsfEditable ksf_editable(ByteView data, std::string_view file_name);

// A marker edit as a request carries it: start, loop start, end and loop tune must be whole
// numbers (a boolean is not one); anything else is refused naming the value.
struct KsfMarkerEdit {
    Json start;
    Json loop_start;
    Json end;
    bool loop_on = false;
    Json loop_tune;
};

// The file with new markers, loop switch and loop tune; same length, every other byte kept.
Bytes patch_ksf_markers(ByteView data, const KsfMarkerEdit& edit, std::string_view file_name = "sample");
// The file with new audio of the same number of frames; bytes after the audio kept.
Bytes replace_ksf_pcm(ByteView data, std::span<const std::int64_t> samples, std::string_view file_name = "sample");

// The same edits applied to the file `name` below the held folder `folder`: read through its
// descriptor, changed in memory, and written back through a temporary sibling and a rename, no
// link on the way followed; it keeps its permissions. A refusal leaves the file untouched.
void patch_ksf_markers_file(const Dir& folder, const std::filesystem::path& name, const KsfMarkerEdit& edit);
void replace_ksf_pcm_file(const Dir& folder, const std::filesystem::path& name, std::span<const std::int64_t> samples);

}  // namespace quorvex
