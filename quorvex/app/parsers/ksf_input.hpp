// ksf_input: reads .KSF sample files: the head, the audio and the marker view.
//
// A .KSF holds one sample of a set: short and long name, sample number, play markers, an
// attribute byte, a loop tune and 16-bit mono audio, or in the alias layout the name of another
// .KSF whose audio it plays. The header reader walks the chunks of the first 128 bytes, holds them
// against the three layouts the keyboard writes, and says in one short text why the audio cannot
// be used, if it cannot; only a chunk layout it cannot read is a KsfFormatError. The audio reader
// returns the frames of a file whose header was read, and the marker view turns a header into
// what the sample editor draws. Nothing here writes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/faults.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

class UniqueFd;

// A .KSF whose chunk layout cannot be read.
QUORVEX_FAULT(KsfFormatError, ValueError)

inline constexpr std::size_t HEAD_BYTES = 128;
inline constexpr std::size_t AUDIO_OFFSET = 104;
inline constexpr std::int64_t END_SLACK = 4;
inline constexpr unsigned ATTR_LOOP_OFF = 0x80;
inline constexpr unsigned ATTR_REVERSE = 0x40;
inline constexpr unsigned ATTR_SECOND_START_OFF = 0x20;
inline constexpr unsigned ATTR_COMPRESSED = 0x10;
inline constexpr unsigned ATTR_PLUS_12DB = 0x01;
inline constexpr std::size_t SMD1_HEADER_SIZE = 12;

inline constexpr std::string_view FIELDS_NOTE =
    "Start, loop start and end are read from each sample file; the end is also where the loop ends.";

// How sure the system is of each displayed field's meaning ("measured" or "hypothesis").
struct FieldEvidence {
    std::string_view key;
    std::string_view level;
};
inline constexpr std::array<FieldEvidence, 17> FIELD_EVIDENCE = {{
    {"start", "measured"}, {"loopStart", "measured"}, {"end", "measured"}, {"loopEnd", "measured"},
    {"rate", "measured"}, {"frames", "measured"}, {"channels", "measured"}, {"bits", "measured"},
    {"byteOrder", "measured"}, {"sampleNumber", "measured"}, {"loopOn", "measured"}, {"loopTune", "measured"},
    {"secondStart", "hypothesis"}, {"reverse", "hypothesis"}, {"secondStartOff", "hypothesis"},
    {"compressed", "hypothesis"}, {"plus12dB", "hypothesis"},
}};

// The three chunk orders the keyboard writes.
enum class KsfLayoutKind { Plain, Alias, NoName };

// One entry of the chunk walk: the tag (one character a byte), where the chunk starts, and the
// size its header declares.
struct KsfChunk {
    std::string tag;
    std::size_t offset = 0;
    std::uint32_t size = 0;
    bool operator==(const KsfChunk&) const = default;
};

// The head of one .KSF as the keyboard laid it out. Names are UTF-8 text decoded from the
// keyboard's one-byte characters.
struct KsfHeader {
    std::string short_name;
    std::string name;  // the long name, or the short name when the file has none
    std::uint32_t start = 0;
    std::uint32_t x = 0;  // the second start field, shown as the alternate start
    std::uint32_t loop_start = 0;
    std::uint32_t end_raw = 0;
    bool ff_form = false;  // start, second start and loop start are twelve 0xFF bytes
    std::uint32_t sample_number = 0;
    std::optional<std::string> alias_target;  // set for every file in the alias layout
    std::uint32_t rate = 0;
    unsigned attr = 0;
    int loop_tune = 0;
    unsigned channels = 0;
    unsigned bits = 0;
    std::uint32_t frames = 0;
    std::uint32_t smd1_size = 0;              // the size the SMD1 chunk declares: its header and audio
    std::optional<std::size_t> audio_offset;  // none in the alias layout
    std::uint64_t file_size = 0;              // as the caller gave it
    std::optional<std::string> problem;       // why the audio cannot be used

    bool is_alias() const noexcept { return alias_target.has_value(); }
    bool has_audio() const noexcept { return audio_offset.has_value() && !problem.has_value(); }
    bool operator==(const KsfHeader&) const = default;
};

// The named bits of the attribute byte; plus_12db only counts while compressed is clear.
struct KsfAttributeFlags {
    bool loop_off = false;
    bool reverse = false;
    bool second_start_off = false;
    bool compressed = false;
    bool plus_12db = false;
    Json to_json() const;  // "loopOff", "reverse", "secondStartOff", "compressed", "plus12dB"
    bool operator==(const KsfAttributeFlags&) const = default;
};

// A field the keyboard reads to play a sample that does not fit the audio there. `refused`: the
// keyboard would play past the audio or loop where there is none; otherwise it plays the sample
// cut, and the sample can ship with a warning.
struct KsfPlayFault {
    std::string field;  // "frames", "end", "start", "loopStart", "smd1Size"
    bool refused = true;
    std::string words;  // "its end (7,801) lies past its 5,802 frames of audio"
    bool operator==(const KsfPlayFault&) const = default;
};

// Every such field of a mono 16-bit sample (none for an alias, another layout or a file cut
// short, which its problem tells). A sample of no frames has that one fault: the keyboard plays at
// least one frame, past audio that is not there. Otherwise the end against the frames (an end up
// to END_SLACK frames past them is how the keyboard writes it; an end of 0 plays one frame), start
// and, while the loop is on, loop start against the end, and the SMD1 chunk's size against the
// file and the frames it declares.
std::vector<KsfPlayFault> ksf_play_faults(const KsfHeader& header);

// Lists the chunks from offset 0 until the first "SMD1" or until fewer than 8 bytes remain.
std::vector<KsfChunk> walk_chunks(ByteView buf);

// Chooses the layout of a chunk list and checks it; KsfFormatError names the fault.
KsfLayoutKind check_ksf_layout(const std::vector<KsfChunk>& chunks, std::string_view file_name);

// Reads a head (the first HEAD_BYTES bytes, or more) of a file of `file_size` bytes.
KsfHeader parse_ksf_header(ByteView head, std::uint64_t file_size, std::string_view file_name = "sample");

// Reads the head of a file with one read; the size comes from the open file unless given.
// File-system faults pass unchanged. Told by its path alone, the sample is a file of no set (the
// engine's own, one the user named), opened where it is named; a set's sample is read from the
// descriptor opened beneath its set's folder (the form below).
KsfHeader read_ksf_header(const std::filesystem::path& path, std::optional<std::uint64_t> file_size = std::nullopt);
// The same for the file open as `file`, just opened (`path` names it in words), its size from that
// descriptor: a reader that goes on to read the audio takes the header of the very file it reads.
KsfHeader read_ksf_header(const UniqueFd& file, const std::filesystem::path& path);

KsfAttributeFlags attribute_flags(unsigned attr);

// Text-field decoding: the alias target's plain text and the names' display text.
std::string ksf_plain_text(ByteView raw);
std::string ksf_display_text(ByteView raw);

// One extra line of the marker view: {"label", "value", "hypothesis"}.
Json ksf_extra(std::string_view label, std::string_view value, std::string_view key);
bool is_hypothesis(std::string_view key);

// The audio frames of a file whose header was just read; KsfFormatError for an alias, audio that
// is not mono 16-bit, a header with a problem, or a file that ends early. By its path alone, a file
// of no set, as read_ksf_header opens one.
std::vector<std::int16_t> read_audio(const std::filesystem::path& path, const KsfHeader& header);
// The same from the file open as `fd` (its header read from that descriptor); faults name `path`.
std::vector<std::int16_t> read_audio(const UniqueFd& fd, const std::filesystem::path& path, const KsfHeader& header);

// The sample editor's marker view of a header, given the frame count of the audio the sample
// plays (none when unknown). Never fails.
Json marker_fields(const KsfHeader& header, std::optional<std::int64_t> frames);

}  // namespace quorvex
