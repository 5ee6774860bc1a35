/*
 * Encodes .KSF sample files from fields or raw samples, and edits the markers or audio of existing
 * ones in memory. New files pass from build_ksf through build_ksf_pcm16 to encode_ksf, which lays
 * out the chunks in a fixed order; re-encoding and alias files end in the same encoder. Edits go
 * through ksf_editable first and then overwrite bytes in a copy, so the file length stays the
 * same. The two _file functions wrap those edits in a read and a write of the whole file.
 */
#include "core/samples/ksf_output.hpp"

#include <algorithm>

#include "core/pcg/korg_strings.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"
#include "utils/value_text.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

constexpr std::string_view kSampleRange = "every sample value must fit in 16 bits (-32,768..32,767)";

std::vector<std::int16_t> to_int16(std::span<const std::int64_t> samples) {
    std::vector<std::int16_t> out;
    out.reserve(samples.size());
    // Out-of-range values are refused, not clipped: 32767 passes and 32768 throws, and no partial
    // result is returned.
    for (std::int64_t value : samples) {
        if (value < -32768 || value > 32767) throw ValueError(std::string(kSampleRange));
        out.push_back(static_cast<std::int16_t>(value));
    }
    return out;
}

void append_be16(Bytes& out, std::int16_t value) {
    // The cast to unsigned comes first so that the shift works on the plain bit pattern: -2
    // becomes 0xFFFE and is written as FF FE.
    auto bits = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
    out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
}

std::string wrong_length(std::string_view field, std::size_t expected, std::size_t actual) {
    return "the " + std::string(field) + " field is " + std::to_string(expected) + " bytes, not " +
           std::to_string(actual);
}

// The whole-number test of a marker edit value.
long long marker_number(const Json& value, std::string_view label) {
    // Only the kind of value is tested here; patch_ksf_markers checks the ranges, as they depend
    // on the file and on the other markers.
    auto number = json_whole_number(value);
    if (!number) throw ValueError(std::string(label) + " must be a whole number, not " + quoted_value(value) + ".");
    return *number;
}

// Writes the 16-byte name and four 32-bit words, 32 bytes in all. After the chunk's 8-byte header
// the words therefore stand at file offsets 24, 28, 32 and 36, where patch_ksf_markers writes them
// directly. A change of order here must be made there too.
void append_smp1(ByteBuilder& body, const KsfHeadFields& fields, std::uint32_t start, std::uint32_t x,
                 std::uint32_t loop_start, std::uint32_t end) {
    body.append(fields.short_name).u32_be(start).u32_be(x).u32_be(loop_start).u32_be(end);
}

}  // namespace

// The length field holds the body size without the padding byte: a body of 5 bytes gives length 5
// and a chunk of 8 + 5 + 1 = 14 bytes. A reader has to skip the extra zero itself.
Bytes ksf_chunk(std::string_view tag, ByteView body) {
    ByteBuilder out;
    out.text(tag).u32_be(static_cast<std::uint32_t>(body.size())).append(body);
    if (body.size() % 2 == 1) out.u8(0);
    return std::move(out.bytes());
}

// Returns exactly `size` bytes, cutting a longer cleaned text and filling a shorter one with
// spaces. There is no terminating zero.
Bytes text_field(std::string_view text, std::size_t size) {
    std::string cleaned = clean_name(text);
    Bytes field(cleaned.begin(), cleaned.begin() + static_cast<std::ptrdiff_t>(std::min(size, cleaned.size())));
    field.resize(size, ' ');
    return field;
}

// Keeps the first 14 and the last 2 characters of a long name, so that names differing only in
// their ending stay distinct: "Grand Piano Loud-L" becomes "Grand Piano Lo-L", and its partner
// ends in "-R".
std::string short_name(std::string_view name) {
    std::string cleaned = clean_name(name);
    if (cleaned.size() <= SHORT_NAME_SIZE) return cleaned;
    return cleaned.substr(0, 14) + cleaned.substr(cleaned.size() - 2);
}

// The check must come before the cast, which would silently wrap a negative value: -1 would turn
// into 4,294,967,295.
std::uint32_t check_u32(std::int64_t value, std::string_view label) {
    if (value < 0 || value > U32_LIMIT)
        throw ValueError(std::string(label) + " must be a whole number from 0 to " + group_thousands(U32_LIMIT) +
                         ", not " + std::to_string(value));
    return static_cast<std::uint32_t>(value);
}

// Checks every field before the first byte is written, so a bad value throws and never gives half
// a file. The short name and name must already have their full width, as text_field makes them.
Bytes encode_ksf(const KsfEncodeFields& fields) {
    if (fields.short_name.size() != SHORT_NAME_SIZE)
        throw ValueError(wrong_length("short name", SHORT_NAME_SIZE, fields.short_name.size()));
    if (fields.name && fields.name->size() != NAME_SIZE)
        throw ValueError(wrong_length("name", NAME_SIZE, fields.name->size()));
    if (fields.pcm_be.size() % 2 != 0) throw ValueError("16-bit audio must be an even number of bytes");
    // Without an explicit count, the frames are the audio bytes divided by two: 200 bytes give 100
    // frames. An explicit count is written as given, which encode_ksf_alias uses to state 0.
    std::int64_t frames = fields.frames.value_or(static_cast<std::int64_t>(fields.pcm_be.size() / 2));
    std::uint32_t start = check_u32(fields.start, "START");
    std::uint32_t x = check_u32(fields.x, "X");
    std::uint32_t loop_start = check_u32(fields.loop_start, "LOOP START");
    std::uint32_t end = check_u32(fields.end, "END");
    std::uint32_t sample_number = check_u32(fields.sample_number, "the sample number");
    std::uint32_t rate = check_u32(fields.rate, "the sample rate");
    std::uint32_t frame_count = check_u32(frames, "the frame count");
    if (fields.attr < 0 || fields.attr > 255 || fields.loop_tune < -128 || fields.loop_tune > 127)
        throw ValueError("attr is one byte and loop tune a signed byte");
    if (fields.channels < 0 || fields.channels > 255 || fields.bits < 0 || fields.bits > 255)
        throw ValueError("channels and bits are one byte each");

    ByteBuilder smp1;
    append_smp1(smp1, fields, start, x, loop_start, end);
    ByteBuilder sno1;
    sno1.u32_be(sample_number);
    ByteBuilder smd1;
    // The fields before the audio take 12 bytes: the rate, four single bytes and the frame count.
    // With the chunk header the audio starts 20 bytes into the chunk, the distance reencode_ksf
    // uses. Masking the loop tune stores it in two's complement, so -1 becomes 0xFF.
    smd1.u32_be(rate)
        .u8(static_cast<std::uint8_t>(fields.attr))
        .u8(static_cast<std::uint8_t>(fields.loop_tune & 0xFF))
        .u8(static_cast<std::uint8_t>(fields.channels))
        .u8(static_cast<std::uint8_t>(fields.bits))
        .u32_be(frame_count)
        .append(fields.pcm_be);

    ByteBuilder file;
    // The order fixes the offsets used elsewhere. SMP1 takes bytes 0 to 39 and SNO1 bytes 40 to
    // 51, so the NAME text starts at 60, after its own 8-byte header.
    file.append(ksf_chunk("SMP1", smp1.bytes())).append(ksf_chunk("SNO1", sno1.bytes()));
    if (fields.name) file.append(ksf_chunk("NAME", *fields.name));
    file.append(ksf_chunk("SMD1", smd1.bytes()));
    return std::move(file.bytes());
}

Bytes encode_ksf_alias(const KsfAliasFields& fields) {
    if (fields.target.size() != TARGET_SIZE)
        throw ValueError(wrong_length("alias target", TARGET_SIZE, fields.target.size()));
    KsfEncodeFields plain;
    // Copies just the head part both structs share; pcm_be stays empty, which the insertion below
    // depends on.
    static_cast<KsfHeadFields&>(plain) = fields;
    plain.frames = 0;
    Bytes file = encode_ksf(plain);
    Bytes smf1 = ksf_chunk("SMF1", fields.target);
    // With no audio the closing SMD1 chunk is exactly 20 bytes, an 8-byte header and 12 bytes of
    // fields, so this position puts SMF1 right in front of it.
    file.insert(file.end() - 20, smf1.begin(), smf1.end());
    return file;
}

// Parses the header from the first HEAD_BYTES only, while the audio is taken from the full data.
// The last chunk found in the head is treated as SMD1. Aliases return early through
// encode_ksf_alias; other files keep their NAME chunk only if they had one.
Bytes reencode_ksf(ByteView data, std::string_view file_name) {
    ByteView head = data.sub(0, HEAD_BYTES);
    KsfHeader header = parse_ksf_header(head, data.size(), file_name);
    std::vector<KsfChunk> chunks = walk_chunks(head);
    const KsfChunk& smd1 = chunks.back();
    bool has_name = std::any_of(chunks.begin(), chunks.end(), [](const KsfChunk& c) { return c.tag == "NAME"; });

    KsfHeadFields fields;
    fields.short_name = data.need_sub(8, SHORT_NAME_SIZE).to_bytes();
    fields.start = header.start;
    fields.x = header.x;
    fields.loop_start = header.loop_start;
    fields.end = header.end_raw;
    fields.sample_number = header.sample_number;
    fields.rate = header.rate;
    fields.attr = header.attr;
    fields.loop_tune = header.loop_tune;
    fields.channels = header.channels;
    fields.bits = header.bits;
    if (header.is_alias()) {
        KsfAliasFields alias;
        static_cast<KsfHeadFields&>(alias) = fields;
        alias.name = data.need_sub(60, NAME_SIZE).to_bytes();
        // The 24-byte name at 60 ends at 84, and the SMF1 header takes 8 more bytes, so the target
        // starts at 92.
        alias.target = data.need_sub(92, TARGET_SIZE).to_bytes();
        return encode_ksf_alias(alias);
    }
    std::size_t audio_bytes = static_cast<std::size_t>(smd1.size) - SMD1_HEADER_SIZE;
    // The chunk's size comes from the file and may claim more than is there; such a file is
    // refused here and not written back shortened.
    auto audio = data.try_sub(smd1.offset + 20, audio_bytes);
    if (!audio) throw KsfFormatError(std::string(file_name) + ": the SMD1 chunk runs past the end of the file");
    KsfEncodeFields plain;
    static_cast<KsfHeadFields&>(plain) = fields;
    if (has_name) plain.name = data.need_sub(60, NAME_SIZE).to_bytes();
    plain.pcm_be = audio->to_bytes();
    plain.frames = header.frames;
    return encode_ksf(plain);
}

Bytes build_ksf(std::string_view name, std::span<const std::int64_t> samples, std::int64_t rate,
                std::optional<KsfLoop> loop, std::int64_t sample_number) {
    return build_ksf_pcm16(name, to_int16(samples), rate, loop, sample_number);
}

Bytes build_ksf_pcm16(std::string_view name, std::vector<std::int16_t> values, std::int64_t rate,
                      std::optional<KsfLoop> loop, std::int64_t sample_number) {
    if (values.empty()) throw ValueError("a sample needs at least one frame of audio");
    check_u32(rate, "the sample rate");
    // A separate test, because check_u32 accepts 0.
    if (rate == 0) throw ValueError("the sample rate must be above 0");
    std::int64_t attr = LOOP_OFF;
    std::int64_t loop_start = 0;
    if (loop) {
        auto [first, last] = *loop;
        auto count = static_cast<std::int64_t>(values.size());
        // Both loop ends are frame numbers and `last` is part of the loop, so with 1,000 frames
        // the highest allowed `last` is 999. A loop spans at least two frames.
        if (!(0 <= first && first < last && last < count))
            throw ValueError("the loop must lie inside the audio, first before last: (" + std::to_string(first) + ", " +
                             std::to_string(last) + ") for " + group_thousands(count) + " frames");
        attr = 0;
        loop_start = first;
        // Everything after the loop is cut and the loop's first frame is repeated at the end. With
        // 1,000 frames and the loop (200, 799), 800 frames are kept and one is added: 801 frames,
        // LOOP START 200 and END 800, where frame 800 equals frame 200.
        std::int16_t repeat = values[static_cast<std::size_t>(first)];
        values.resize(static_cast<std::size_t>(last) + 1);
        values.push_back(repeat);
    }
    KsfEncodeFields fields;
    fields.short_name = text_field(short_name(name), SHORT_NAME_SIZE);
    fields.name = text_field(name, NAME_SIZE);
    fields.loop_start = loop_start;
    // END is the number of the last frame, taken after the loop has changed the length. The check
    // for empty audio above keeps it from becoming -1.
    fields.end = static_cast<std::int64_t>(values.size()) - 1;
    fields.sample_number = sample_number;
    fields.rate = rate;
    fields.attr = attr;
    fields.pcm_be.resize(values.size() * 2);
    std::uint8_t* at = fields.pcm_be.data();
    for (std::int16_t value : values) {
        const auto bits = static_cast<std::uint16_t>(value);
        *at++ = static_cast<std::uint8_t>(bits >> 8);
        *at++ = static_cast<std::uint8_t>(bits & 0xFF);
    }
    values = {};  // the big-endian copy is all the file needs
    return encode_ksf(fields);
}

// The gate both edits pass before they touch a byte. Aliases are refused first, so the message
// gives that reason and not a lack of audio; files in the ff form or without a NAME chunk are
// refused last.
KsfEditable ksf_editable(ByteView data, std::string_view file_name) {
    ByteView head = data.sub(0, HEAD_BYTES);
    KsfEditable editable{parse_ksf_header(head, data.size(), file_name), walk_chunks(head)};
    std::string name(file_name);
    if (editable.header.alias_target) throw ValueError(name + " plays another file's audio; it cannot be edited.");
    if (editable.header.problem) throw ValueError(name + " has no playable audio: " + *editable.header.problem + ".");
    bool has_name = std::any_of(editable.chunks.begin(), editable.chunks.end(),
                                [](const KsfChunk& c) { return c.tag == "NAME"; });
    if (editable.header.ff_form || !has_name) throw ValueError(name + " is not a sample this editor can change.");
    return editable;
}

Bytes patch_ksf_markers(ByteView data, const KsfMarkerEdit& edit, std::string_view file_name) {
    KsfEditable editable = ksf_editable(data, file_name);
    long long start = marker_number(edit.start, "Start");
    long long loop_start = marker_number(edit.loop_start, "Loop Start");
    long long end = marker_number(edit.end, "End");
    long long loop_tune = marker_number(edit.loop_tune, "Loop Tune");
    // Widened before the subtraction, so a count of 0 gives -1 and not a huge unsigned number. End
    // must be at least 1, so a file of a single frame, where `last` is 0, accepts no marker edit.
    long long last = static_cast<long long>(editable.header.frames) - 1;
    auto grouped = [](const Json& value) { return json_whole_text(value, true); };
    if (!(1 <= end && end <= last))
        throw ValueError("End must lie inside the audio (1 to " + group_thousands(last) + "), not " + grouped(edit.end) + ".");
    if (!(0 <= start && start < end))
        throw ValueError("Start must lie between 0 and End (" + grouped(edit.end) + "), not " + grouped(edit.start) + ".");
    if (edit.loop_on && !(start <= loop_start && loop_start < end))
        throw ValueError("Loop Start must lie from Start (" + grouped(edit.start) + ") to before End (" +
                         grouped(edit.end) + "), not " + grouped(edit.loop_start) + ".");
    // With the loop off, Loop Start is less bound: it may lie before Start or fall on End, both of
    // which are refused while the loop is on.
    if (!edit.loop_on && !(0 <= loop_start && loop_start <= end))
        throw ValueError("Loop Start must lie inside the sample, not " + grouped(edit.loop_start) + ".");
    if (loop_tune < -LOOP_TUNE_LIMIT || loop_tune > LOOP_TUNE_LIMIT)
        throw ValueError("Loop Tune is -" + std::to_string(LOOP_TUNE_LIMIT) + " to +" + std::to_string(LOOP_TUNE_LIMIT) +
                         " cents, not " + json_whole_text(edit.loop_tune, false) + ".");

    Bytes out = data.to_bytes();
    ByteWriter writer(out);
    writer.u32_be(24, static_cast<std::uint32_t>(start));
    // X and LOOP START both receive the new loop start.
    writer.u32_be(28, static_cast<std::uint32_t>(loop_start));
    writer.u32_be(32, static_cast<std::uint32_t>(loop_start));
    writer.u32_be(36, static_cast<std::uint32_t>(end));
    // Skips the chunk header (8) and the rate (4). With SMD1 starting at 84, the attr byte is at
    // 96 and the loop tune at 97.
    std::size_t attr_at = editable.chunks.back().offset + 8 + 4;
    std::uint8_t attr = ByteView(out).u8(attr_at);
    // Only the loop-off flag is changed; other bits of the attr byte stay as the file had them.
    attr = edit.loop_on ? static_cast<std::uint8_t>(attr & ~LOOP_OFF) : static_cast<std::uint8_t>(attr | LOOP_OFF);
    writer.u8(attr_at, attr);
    writer.u8(attr_at + 1, static_cast<std::uint8_t>(loop_tune & 0xFF));
    return out;
}

Bytes replace_ksf_pcm(ByteView data, std::span<const std::int64_t> samples, std::string_view file_name) {
    KsfEditable editable = ksf_editable(data, file_name);
    std::vector<std::int16_t> values = to_int16(samples);
    std::uint32_t frames = editable.header.frames;
    // An equal frame count lets the new audio cover the old exactly, so the header, chunk sizes
    // and markers remain valid without being rewritten.
    if (values.size() != frames)
        throw ValueError("The edited audio has " + group_thousands(static_cast<std::int64_t>(values.size())) +
                         " frames and " + std::string(file_name) + " has " + group_thousands(frames) +
                         "; an edit here must not change the length.");
    Bytes audio;
    audio.reserve(values.size() * 2);
    for (std::int16_t value : values) append_be16(audio, value);
    Bytes out = data.to_bytes();
    ByteWriter(out).bytes(*editable.header.audio_offset, audio);
    return out;
}

void patch_ksf_markers_file(const Dir& folder, const std::filesystem::path& name, const KsfMarkerEdit& edit) {
    const Bytes data = folder.read(name, set_file_cap(SetFileKind::Ksf));
    // The file keeps its own permissions (a private one stays private).
    const std::optional<struct stat> was = folder.entry(name);
    // The edit is worked out before write_whole is entered, so a refused marker throws with
    // nothing written. The mask keeps read and write bits only: 0600 stays 0600 and 0755 becomes
    // 0644. If the entry gives no status, 0644 is used.
    write_whole(folder, name, patch_ksf_markers(data, edit, name.filename().string()), {.mode = was ? static_cast<mode_t>(was->st_mode & 0666) : 0644});
}

void replace_ksf_pcm_file(const Dir& folder, const std::filesystem::path& name, std::span<const std::int64_t> samples) {
    const Bytes data = folder.read(name, set_file_cap(SetFileKind::Ksf));
    // The file keeps its own permissions (a private one stays private).
    const std::optional<struct stat> was = folder.entry(name);
    // As with the markers, a wrong length or an out-of-range sample throws before the write
    // begins.
    write_whole(folder, name, replace_ksf_pcm(data, samples, name.filename().string()), {.mode = was ? static_cast<mode_t>(was->st_mode & 0666) : 0644});
}

}  // namespace quorvex
