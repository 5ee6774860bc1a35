/*
 * Turns the first bytes of a sample file into a KsfHeader, then uses that header to fetch audio,
 * to judge whether the markers fit and to build the editor's view. A head goes through
 * walk_chunks, then check_ksf_layout, and only then are fields read at fixed offsets, which hold
 * because the layout check has pinned the chunk order and sizes. A wrong layout throws, while
 * unusable audio is only noted in the header's problem text. read_audio therefore needs a parsed
 * header first and refuses one that is an alias or has a problem. No state is kept between calls.
 */
#include "parsers/ksf_input.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "parsers/set_files.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_reads.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"
#include "utils/text_encoding.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// SMD1 must stay last in each list: the layout check and the header parser both find the audio
// chunk at index size minus one.
constexpr std::string_view kPlain[] = {"SMP1", "SNO1", "NAME", "SMD1"};
constexpr std::string_view kAlias[] = {"SMP1", "SNO1", "NAME", "SMF1", "SMD1"};
constexpr std::string_view kNoName[] = {"SMP1", "SNO1", "SMD1"};

std::span<const std::string_view> layout_tags(KsfLayoutKind layout) {
    switch (layout) {
    case KsfLayoutKind::Plain: return kPlain;
    case KsfLayoutKind::Alias: return kAlias;
    case KsfLayoutKind::NoName: return kNoName;
    }
    return kPlain;
}

// SMD1 gets no fixed length because its size grows with the audio; check_ksf_layout holds it to
// its own minimum instead.
std::optional<std::uint32_t> fixed_length(std::string_view tag) {
    if (tag == "SMP1") return 32;
    if (tag == "SNO1") return 4;
    if (tag == "NAME") return 24;
    if (tag == "SMF1") return 12;
    return std::nullopt;
}

// Trailing NUL and space bytes go, then everything from the first NUL left.
ByteView before_nul(ByteView raw) {
    // Trimming comes before the cut, so "AB", NUL, "CD" keeps "AB", but "AB ", NUL, "C" keeps "AB
    // " with its space. The callers trim once more for that reason.
    std::size_t end = raw.size();
    while (end > 0 && (raw.data()[end - 1] == 0 || raw.data()[end - 1] == ' ')) --end;
    ByteView kept = raw.sub(0, end);
    const std::uint8_t* nul = std::find(kept.begin(), kept.end(), std::uint8_t{0});
    return kept.sub(0, static_cast<std::size_t>(nul - kept.begin()));
}

// Up to `count` bytes from `offset` of the open file; fewer where it ends first.
Bytes read_up_to(const UniqueFd& fd, std::uint64_t offset, std::size_t count, const std::filesystem::path& path) {
    return read_held_range(fd, offset, count, std::numeric_limits<std::uint64_t>::max(), path);
}

std::string signed_text(int value) {
    std::string out = std::to_string(value);
    // Zero and positive values get a plus, so 7 becomes "+7"; a negative value already has its
    // sign from to_string.
    if (value >= 0) out.insert(out.begin(), '+');
    return out;
}

}  // namespace

Json KsfAttributeFlags::to_json() const {
    Json out = Json::object();
    out["loopOff"] = loop_off;
    out["reverse"] = reverse;
    out["secondStartOff"] = second_start_off;
    out["compressed"] = compressed;
    out["plus12dB"] = plus_12db;
    return out;
}

std::vector<KsfChunk> walk_chunks(ByteView buf) {
    std::vector<KsfChunk> chunks;
    std::size_t offset = 0;
    // Only the 8-byte chunk head has to lie in the buffer, not the body. A chunk whose declared
    // size runs past the buffer is still listed, and the walk then ends because the next offset is
    // outside.
    while (buf.contains(offset, 8)) {
        KsfChunk chunk{decode_latin1(buf.sub(offset, 4)), offset, buf.u32_be(offset + 4)};
        chunks.push_back(chunk);
        // What follows SMD1 is not walked, so in a list from here SMD1 can only be the last entry.
        if (chunk.tag == "SMD1") break;
        // Bodies are padded to an even length: a size of 5 moves the offset by 8 + 5 + 1 = 14.
        offset += 8 + static_cast<std::size_t>(chunk.size) + (chunk.size % 2);
    }
    return chunks;
}

KsfLayoutKind check_ksf_layout(const std::vector<KsfChunk>& chunks, std::string_view file_name) {
    // Plain is also the fallback for an unrecognised list, so the errors below then name the chunk
    // that the plain order expects. The sizes are tested before indexing because a short file may
    // give fewer than three chunks, or none.
    KsfLayoutKind layout = KsfLayoutKind::Plain;
    if (chunks.size() > 2 && chunks[2].tag == "SMD1") layout = KsfLayoutKind::NoName;
    else if (chunks.size() > 3 && chunks[3].tag == "SMF1") layout = KsfLayoutKind::Alias;
    std::string name(file_name);
    auto tags = layout_tags(layout);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        std::string expected(tags[i]);
        if (i >= chunks.size()) throw KsfFormatError(name + ": the file ends before its " + expected + " chunk");
        const KsfChunk& chunk = chunks[i];
        if (chunk.tag != expected)
            throw KsfFormatError(name + ": expected the " + expected + " chunk at position " + std::to_string(i + 1) +
                                 ", found " + quoted_text(chunk.tag));
        // These exact sizes are what lets parse_ksf_header use constant offsets. A NAME of 26
        // bytes, for instance, would shift every chunk behind it.
        auto fixed = fixed_length(expected);
        if (fixed && chunk.size != *fixed)
            throw KsfFormatError(name + ": the " + expected + " chunk is " + std::to_string(chunk.size) +
                                 " bytes, expected " + std::to_string(*fixed));
    }
    // The loop has proved that this index exists and holds SMD1; an earlier lookup could run off a
    // short list.
    std::uint32_t smd1_size = chunks[tags.size() - 1].size;
    if (layout == KsfLayoutKind::Alias && smd1_size != 12)
        throw KsfFormatError(name + ": the SMD1 chunk of an alias is " + std::to_string(smd1_size) +
                             " bytes, expected 12");
    if (smd1_size < 12)
        throw KsfFormatError(name + ": the SMD1 chunk is " + std::to_string(smd1_size) + " bytes, shorter than its header");
    return layout;
}

KsfHeader parse_ksf_header(ByteView head, std::uint64_t file_size, std::string_view file_name) {
    std::vector<KsfChunk> chunks = walk_chunks(head);
    KsfLayoutKind layout = check_ksf_layout(chunks, file_name);
    // The 8 skips the tag and size, giving 92 in the plain layout (32 + 4 + 24 bytes of bodies,
    // three chunk heads, then SMD1's own), 112 for an alias and 60 without a name.
    std::size_t smd1_at = chunks[layout_tags(layout).size() - 1].offset + 8;
    // The walk only proved that SMD1's tag and size are present. Since SMD1 comes last, this check
    // also covers all the earlier fields read below.
    if (!head.contains(smd1_at, SMD1_HEADER_SIZE))
        throw KsfFormatError(std::string(file_name) + ": the file ends inside its SMD1 header");

    KsfHeader header;
    // The SMP1 body begins at 8: the short name takes 8 to 23 and the four markers 24 to 39. The
    // SNO1 body is then at 48, and a NAME body at 60.
    header.start = head.u32_be(24);
    header.x = head.u32_be(28);
    header.loop_start = head.u32_be(32);
    header.end_raw = head.u32_be(36);
    header.rate = head.u32_be(smd1_at);
    header.attr = head.u8(smd1_at + 4);
    // The byte is signed, so 0xF4 reads as -12 rather than 244.
    header.loop_tune = static_cast<std::int8_t>(head.u8(smd1_at + 5));
    header.channels = head.u8(smd1_at + 6);
    header.bits = head.u8(smd1_at + 7);
    header.frames = head.u32_be(smd1_at + 8);
    header.smd1_size = chunks[layout_tags(layout).size() - 1].size;
    // This gives 104 for the plain layout and 72 without a name. Leaving it unset for an alias is
    // what makes has_audio false there.
    if (layout != KsfLayoutKind::Alias) header.audio_offset = smd1_at + SMD1_HEADER_SIZE;
    header.short_name = ksf_display_text(head.need_sub(8, 16));
    // The optional is set even when the decoded text is empty, so is_alias reflects the layout and
    // not whether a target was named.
    if (layout == KsfLayoutKind::Alias) header.alias_target = strip_unicode(ksf_plain_text(head.need_sub(92, 12)));
    if (layout == KsfLayoutKind::NoName) {
        header.name = header.short_name;
    } else {
        header.name = ksf_display_text(head.need_sub(60, 24));
        if (header.name.empty()) header.name = header.short_name;
    }
    header.file_size = file_size;
    if (layout != KsfLayoutKind::Alias) {
        // The 64-bit factor keeps a large frame count from wrapping. With audio at 104 and 1,000
        // frames the end is 2,104, so a file of 2,100 bytes is truncated; bytes beyond the end are
        // accepted. The format test comes first because two bytes a frame holds only for mono
        // 16-bit audio.
        std::uint64_t audio_end = *header.audio_offset + 2ULL * header.frames;
        if (header.channels != 1 || header.bits != 16)
            header.problem = "unsupported: " + std::to_string(header.channels) + " channels / " +
                             std::to_string(header.bits) + "-bit";
        else if (header.frames == 0)
            header.problem = "empty: the file holds no audio frames";
        else if (file_size < audio_end)
            header.problem = "truncated: " + group_thousands(static_cast<std::int64_t>(file_size)) + " of " +
                             group_thousands(static_cast<std::int64_t>(audio_end)) + " bytes";
    }
    // The twelve bytes cover start, x and loop start but stop before the end marker at 36, so the
    // end stays meaningful in this form.
    ByteView markers = head.need_sub(24, 12);
    header.ff_form = std::all_of(markers.begin(), markers.end(), [](std::uint8_t b) { return b == 0xFF; });
    header.sample_number = head.u32_be(48);
    return header;
}

std::vector<KsfPlayFault> ksf_play_faults(const KsfHeader& header) {
    std::vector<KsfPlayFault> faults;
    // No frames at all: the least the keyboard plays, one frame, lies past the audio. The markers
    // have nothing to be measured against.
    if (!header.is_alias() && header.audio_offset && header.channels == 1 && header.bits == 16 && header.frames == 0) {
        faults.push_back({"frames", true, "it holds no frames of audio, so the keyboard has nothing to play"});
        return faults;
    }
    // A header with any other problem stops here; from this point on there is at least one frame.
    if (header.is_alias() || !header.has_audio() || !header.audio_offset) return faults;
    const std::int64_t frames = header.frames;
    const std::string audio = group_thousands(frames) + " frame" + (frames == 1 ? "" : "s") + " of audio";
    // The SMD1 chunk holds its 12-byte head and the audio: the keyboard reads as much as it declares.
    const std::uint64_t chunk_end = *header.audio_offset - SMD1_HEADER_SIZE + header.smd1_size;
    const std::uint64_t audio_bytes = 2ULL * header.frames;
    // With audio at 104 and 900 frames, a declared size of 2,012 ends at 92 + 2,012 = 2,104, which
    // is 104 bytes past a file of 2,000. A declared 1,012 fits the file but is below the 1,812
    // needed, which only cuts the sound. Neither case returns, so the markers are still checked.
    if (chunk_end > header.file_size)
        faults.push_back({"smd1Size", true,
                          "its audio chunk declares " + group_thousands(header.smd1_size) + " bytes and runs " +
                              group_thousands(static_cast<std::int64_t>(chunk_end - header.file_size)) +
                              " bytes past the end of the file"});
    else if (header.smd1_size < SMD1_HEADER_SIZE + audio_bytes)
        faults.push_back({"smd1Size", false,
                          "its audio chunk declares " + group_thousands(header.smd1_size) + " bytes, too few for its " +
                              audio + ", so the keyboard plays it cut short"});
    const std::int64_t end = header.end_raw;
    // For 5,802 frames an end of 5,806 passes and 5,807 is refused.
    if (end > frames + END_SLACK) {
        faults.push_back({"end", true, "its end (" + group_thousands(end) + ") lies past its " + audio});
        return faults;  // start and loop start are measured against an end that stands
    }
    // With a single frame, an end of 0 already covers the whole sample, so it is no fault.
    if (end == 0 && frames > 1)
        faults.push_back({"end", false, "its end is 0, so the keyboard plays only the first of its " + audio});
    // All-0xFF markers would read as 4,294,967,295 and be reported as past the end, though this
    // form sets no positions.
    if (header.ff_form) return faults;
    // An end within the slack is pulled back to a real frame: 1,000 frames with an end of 1,003
    // give 999. A start equal to this value is still accepted.
    const std::int64_t last = std::min<std::int64_t>(end, frames - 1);
    if (header.start > last)
        faults.push_back({"start", true,
                          "its start (" + group_thousands(header.start) + ") lies past its end (" + group_thousands(last) + ")"});
    if ((header.attr & ATTR_LOOP_OFF) == 0 && header.loop_start > last)
        faults.push_back({"loopStart", true,
                          "its loop start (" + group_thousands(header.loop_start) + ") lies past its end (" +
                              group_thousands(last) + ")"});
    return faults;
}

KsfHeader read_ksf_header(const std::filesystem::path& path, std::optional<std::uint64_t> file_size) {
    const UniqueFd fd = open_set_file(SetRef{}, path, set_file_cap(SetFileKind::Ksf));
    if (!file_size) return read_ksf_header(fd, path);
    // A size given by the caller is used as it is for the truncation test; the descriptor is not
    // asked for its own.
    return parse_ksf_header(read_up_to(fd, 0, HEAD_BYTES, path), *file_size, path.filename().string());
}

KsfHeader read_ksf_header(const UniqueFd& file, const std::filesystem::path& path) {
    const Bytes head = read_up_to(file, 0, HEAD_BYTES, path);
    return parse_ksf_header(head, static_cast<std::uint64_t>(held_status(file, path).st_size), path.filename().string());
}

KsfAttributeFlags attribute_flags(unsigned attr) {
    KsfAttributeFlags flags;
    flags.compressed = (attr & ATTR_COMPRESSED) != 0;
    flags.loop_off = (attr & ATTR_LOOP_OFF) != 0;
    flags.reverse = (attr & ATTR_REVERSE) != 0;
    flags.second_start_off = (attr & ATTR_SECOND_START_OFF) != 0;
    // The 0x01 bit is ignored beside 0x10: 0x11 yields only compressed, while 0x81 yields loop off
    // and plus 12 dB.
    flags.plus_12db = !flags.compressed && (attr & ATTR_PLUS_12DB) != 0;
    return flags;
}

std::string ksf_plain_text(ByteView raw) {
    ByteView kept = before_nul(raw);
    std::size_t end = kept.size();
    while (end > 0 && kept.data()[end - 1] == ' ') --end;
    return decode_latin1(kept.sub(0, end));
}

// Differs from the plain form in two ways: trailing 0xA0 bytes are trimmed as well, and the
// control range 0x80 to 0x9F becomes U+FFFD. Any other byte is its own code point, so 0xE9 becomes
// "é" in UTF-8.
std::string ksf_display_text(ByteView raw) {
    ByteView kept = before_nul(raw);
    std::size_t end = kept.size();
    while (end > 0 && (kept.data()[end - 1] == ' ' || kept.data()[end - 1] == 0xA0)) --end;
    std::string out;
    for (std::uint8_t byte : kept.sub(0, end)) utf8_append(out, byte >= 0x80 && byte <= 0x9F ? 0xFFFD : byte);
    return out;
}

// A key absent from FIELD_EVIDENCE gives false, just like a measured one, so a misspelt key shows
// no sign of doubt.
bool is_hypothesis(std::string_view key) {
    return std::any_of(FIELD_EVIDENCE.begin(), FIELD_EVIDENCE.end(),
                       [key](const FieldEvidence& e) { return e.key == key && e.level == "hypothesis"; });
}

Json ksf_extra(std::string_view label, std::string_view value, std::string_view key) {
    Json line = Json::object();
    line["label"] = label;
    line["value"] = value;
    line["hypothesis"] = is_hypothesis(key);
    return line;
}

std::vector<std::int16_t> read_audio(const std::filesystem::path& path, const KsfHeader& header) {
    // The temporary descriptor lives until the whole return expression is done, so the file stays
    // open throughout the read.
    return read_audio(open_set_file(SetRef{}, path, set_file_cap(SetFileKind::Ksf)), path, header);
}

std::vector<std::int16_t> read_audio(const UniqueFd& fd, const std::filesystem::path& path, const KsfHeader& header) {
    std::string name = path.filename().string();
    // This must come first: an alias header has no audio offset and no problem text, so it could
    // otherwise reach the default offset below.
    if (header.alias_target)
        throw KsfFormatError(name + " is an alias of " + *header.alias_target + "; its audio is read from that file");
    if (header.channels != 1 || header.bits != 16)
        throw KsfFormatError("unsupported: " + std::to_string(header.channels) + " channels / " +
                             std::to_string(header.bits) + "-bit");
    if (header.problem) throw KsfFormatError(*header.problem);
    std::uint64_t offset = header.audio_offset.value_or(AUDIO_OFFSET);
    std::uint64_t wanted = 2ULL * header.frames;
    Bytes data;
    {
        // The header is trusted for the count but never for an allocation beyond the file.
        std::uint64_t on_disk = static_cast<std::uint64_t>(held_status(fd, path).st_size);
        // The comparison keeps the unsigned subtraction from wrapping when the file ends before
        // the audio begins.
        std::uint64_t available = on_disk > offset ? on_disk - offset : 0;
        data = read_up_to(fd, offset, static_cast<std::size_t>(std::min(wanted, available)), path);
    }
    // The header may have been judged by a size its caller supplied, so the length is tested again
    // on what was read. With audio at 104, 1,000 frames and 1,500 bytes on disk, the text says
    // 1,500 of 2,104 bytes.
    if (data.size() != wanted)
        throw KsfFormatError("truncated: " + group_thousands(static_cast<std::int64_t>(offset + data.size())) + " of " +
                             group_thousands(static_cast<std::int64_t>(offset + wanted)) + " bytes");
    std::vector<std::int16_t> frames(header.frames);
    // Samples are stored high byte first: 0xFF 0x38 forms 0xFF38, which is -200 as a signed value.
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((data[2 * i] << 8) | data[2 * i + 1]));
    return frames;
}

Json marker_fields(const KsfHeader& header, std::optional<std::int64_t> frames) {
    Json extras = Json::array();
    std::int64_t e = header.end_raw;
    // The two differ on purpose: end is what gets drawn, limit is what start and loop start are
    // measured against. An end out of range is not drawn, yet known audio still sets a limit.
    std::optional<std::int64_t> end;
    std::optional<std::int64_t> limit;
    if (!frames) {
        if (e > 0) {
            end = e;
            limit = e;
        } else {
            // With neither a usable end nor a frame count, limit stays unset and the start markers
            // pass unchecked.
            extras.push_back(ksf_extra("End", "field is out of range", "end"));
        }
    } else {
        std::int64_t last = *frames - 1;
        if (e >= 1 && e <= last) {
            end = e;
            limit = e;
        } else if (*frames >= 1 && e >= *frames && e <= *frames + END_SLACK) {
            // For 1,000 frames the last is 999, so an end of 1,003 is reported as 4 frames past
            // and drawn at 999.
            extras.push_back(ksf_extra(
                "End", "lies " + std::to_string(e - last) + " frame(s) past the audio; drawn at the last frame", "end"));
            end = last;
            limit = last;
        } else {
            extras.push_back(ksf_extra("End", "field is out of range", "end"));
            // An end of 0 lands here too. With no frames the limit is -1, so any start or loop
            // start read below is dropped with a note.
            limit = last;
        }
    }
    Json start = nullptr;
    Json loop_start = nullptr;
    // In the all-0xFF form both markers stay null without a note, since nothing was out of range.
    if (!header.ff_form) {
        start = header.start;
        if (limit && header.start > *limit) {
            start = nullptr;
            extras.push_back(ksf_extra("Start", "lies past the end; not drawn", "start"));
        }
        loop_start = header.loop_start;
        if (limit && header.loop_start > *limit) {
            loop_start = nullptr;
            extras.push_back(ksf_extra("Loop start", "lies past the end; not drawn", "loopStart"));
        }
    }
    if (header.loop_tune != 0) extras.push_back(ksf_extra("Loop tune", signed_text(header.loop_tune) + " cents", "loopTune"));
    if (!header.ff_form && header.x != 0)
        extras.push_back(ksf_extra("Alternate start", group_thousands(header.x), "secondStart"));
    KsfAttributeFlags flags = attribute_flags(header.attr);
    if (flags.second_start_off) extras.push_back(ksf_extra("Alternate start", "not used", "secondStartOff"));
    if (flags.reverse) extras.push_back(ksf_extra("Reverse", "plays backwards", "reverse"));
    if (flags.compressed) extras.push_back(ksf_extra("Compressed", "audio is compressed", "compressed"));
    if (flags.plus_12db) extras.push_back(ksf_extra("+12 dB", "played 12 dB louder", "plus12dB"));

    Json hypotheses = Json::array();
    // FIELD_EVIDENCE decides this list. While these keys are all "measured" it stays empty; the
    // extras carry their own flag.
    for (std::string_view key : {"start", "loopStart", "loopEnd", "end", "loopOn"})
        if (is_hypothesis(key)) hypotheses.push_back(key);
    if (header.loop_tune != 0 && is_hypothesis("loopTune")) hypotheses.push_back("loopTune");

    Json drawn_end = end ? Json(*end) : Json(nullptr);
    Json view = Json::object();
    view["start"] = start;
    view["loopStart"] = loop_start;
    // The format has one end marker, so loopEnd and end share a value and both are null when the
    // end is not drawn.
    view["loopEnd"] = drawn_end;
    view["end"] = drawn_end;
    view["loopOn"] = (header.attr & ATTR_LOOP_OFF) == 0;
    view["hypotheses"] = hypotheses;
    view["extras"] = extras;
    Json raw = Json::object();
    raw["x"] = header.x;
    raw["attr"] = header.attr;
    view["raw"] = raw;
    return view;
}

}  // namespace quorvex
