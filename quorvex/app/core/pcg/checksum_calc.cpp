#include "core/pcg/checksum_calc.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "files/held/unique_fd.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/parallel_each.hpp"

namespace quorvex {
inline namespace checksum_calc {

namespace {

// Gaps after a chunk's end at which the byte test looks for the next tag.
constexpr std::size_t SUCCESSOR_GAPS[] = {0, 4, 8, 12, 16};
// A chunk ending this close to the buffer's end needs no successor.
constexpr std::size_t END_SLACK = 8;
constexpr std::int64_t PCG1_OFFSET = 16;
// Containers nest a few levels in real sets; deeper nesting is taken for hostile bytes.
constexpr int MAX_WALK_DEPTH = 8;

bool is_tag_byte(std::uint8_t b) noexcept { return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'); }

bool is_opaque(std::string_view tag) noexcept {
    return std::find(OPAQUE_INDEX_TAGS.begin(), OPAQUE_INDEX_TAGS.end(), tag) != OPAQUE_INDEX_TAGS.end();
}

// `summed`: its payload summed now (else by the caller, later).
BankChunkChecksum record_at(ByteView data, std::string_view tag, std::size_t offset, bool summed = true) {
    BankChunkChecksum chunk;
    chunk.tag = std::string(tag);
    chunk.chunk_offset = static_cast<std::int64_t>(offset);
    chunk.payload_size = checksum_detail::chunk_length(data, offset);
    chunk.stored = data.try_u8(offset + CHECKSUM_BYTE_OFFSET).value_or(0);
    if (summed) chunk.computed = compute_bank_checksum(data, offset);
    return chunk;
}

// A set this large has its banks summed a few at once: the sums are most of a walk's time.
constexpr std::size_t SUMMED_AT_ONCE_FROM = std::size_t{4} << 20;

// Whether `children` fill [first, end) back to back; where they stop when they do not.
std::optional<std::int64_t> gap_in(const std::vector<PcgChunk>& children, std::int64_t first, std::int64_t end) {
    std::int64_t expected = first;
    for (const PcgChunk& child : children) {
        if (child.offset != expected) return expected;
        expected = child.true_end();
    }
    if (expected != end) return expected;
    return std::nullopt;
}

void add_bank(BankChunkWalk& walk, ByteView data, const PcgChunk& chunk) {
    if (chunk.length < MIN_PAYLOAD_SIZE) return;
    walk.chunks.push_back(record_at(data, chunk.tag, static_cast<std::size_t>(chunk.offset), false));
}

bool holds_bank_tag(const std::vector<PcgChunk>& children) {
    return std::any_of(children.begin(), children.end(), [](const PcgChunk& c) { return is_bank_checksum_tag(c.tag); });
}

// One level of the tree from `first` on. A bank chunk is taken and its records are never looked
// into; any other chunk whose children fill it exactly is a container and is walked in turn, at
// any depth (Set List banks sit inside SLS1 beside SDB1). Children are parsed a level at a time,
// so the records of the banks are never searched for headers.
void walk_level(BankChunkWalk& walk, ByteView data, const std::vector<PcgChunk>& children, std::int64_t first,
                int depth) {
    std::int64_t expected = first;
    for (const PcgChunk& chunk : children) {
        if (chunk.offset != expected) break;  // past a break the reader's guesses are not chunks
        expected = chunk.true_end();
        if (is_opaque(chunk.tag)) continue;
        if (is_bank_checksum_tag(chunk.tag)) {
            add_bank(walk, data, chunk);
            continue;
        }
        if (depth >= MAX_WALK_DEPTH) continue;
        const std::vector<PcgChunk> inner =
            parse_child_sequence(data, chunk.data_offset, chunk.end_offset, depth + 1, depth + 1);
        if (inner.empty()) continue;
        if (auto stop = gap_in(inner, chunk.payload_offset(), chunk.true_end())) {
            // A leaf whose bytes happen to look like a header is no container; one that holds a
            // bank chunk but is not laid out exactly is a damaged container.
            if (!holds_bank_tag(inner) || inner.front().offset != chunk.payload_offset()) continue;
            walk.whole = false;
            walk.warnings.push_back("The chunks of " + chunk.tag + " at offset " + std::to_string(chunk.offset) +
                                    " end at offset " + std::to_string(*stop) + ", not " +
                                    std::to_string(chunk.true_end()) + "; its bank chunks were left alone.");
            continue;
        }
        walk_level(walk, data, inner, chunk.payload_offset(), depth + 1);
    }
}

}  // namespace

namespace checksum_detail {

std::uint32_t chunk_length(ByteView data, std::size_t offset) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (offset > SIZE_MAX - 4 - i) break;
        auto byte = data.try_u8(offset + 4 + i);
        if (!byte) break;
        value = (value << 8) | *byte;
    }
    return value;
}

bool is_bank_chunk_at(ByteView data, std::size_t offset) noexcept {
    if (offset % 4 != 0) return false;
    const std::uint32_t length = chunk_length(data, offset);
    if (length < MIN_PAYLOAD_SIZE) return false;
    const std::uint64_t size = data.size();
    const std::uint64_t end = std::uint64_t{offset} + PAYLOAD_OFFSET + length;
    if (end > size) return false;
    if (end + END_SLACK >= size) return true;
    for (std::size_t gap : SUCCESSOR_GAPS) {
        const std::uint64_t at = end + gap;
        if (at + 4 > size) continue;
        const std::uint8_t* p = data.data() + at;
        if (is_tag_byte(p[0]) && is_tag_byte(p[1]) && is_tag_byte(p[2]) && is_tag_byte(p[3])) return true;
    }
    return false;
}

}  // namespace checksum_detail

Json BankChunkChecksum::to_dict() const {
    Json out = Json::object();
    out["tag"] = tag;
    out["chunkOffset"] = chunk_offset;
    out["payloadSize"] = payload_size;
    out["stored"] = stored;
    out["computed"] = computed;
    out["matches"] = matches();
    out["fixed"] = fixed;
    return out;
}

std::size_t ChecksumFixReport::mismatch_count() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(chunks.begin(), chunks.end(), [](const auto& c) { return !c.matches() && !c.fixed; }));
}

std::size_t ChecksumFixReport::fixed_count() const noexcept {
    return static_cast<std::size_t>(std::count_if(chunks.begin(), chunks.end(), [](const auto& c) { return c.fixed; }));
}

Json ChecksumFixReport::to_dict() const {
    Json out = Json::object();
    out["path"] = path;
    out["chunkCount"] = chunks.size();
    out["fixedCount"] = fixed_count();
    out["mismatchCount"] = mismatch_count();
    Json list = Json::array();
    for (const BankChunkChecksum& chunk : chunks) list.push_back(chunk.to_dict());
    out["chunks"] = std::move(list);
    out["warnings"] = warnings;
    return out;
}

bool is_bank_checksum_tag(std::string_view tag) noexcept {
    return std::find(BANK_CHECKSUM_TAGS.begin(), BANK_CHECKSUM_TAGS.end(), tag) != BANK_CHECKSUM_TAGS.end();
}

std::string checksum_mismatch_text(const BankChunkChecksum& chunk) {
    char bytes[64];
    std::snprintf(bytes, sizeof bytes, ": checksum byte 0x%02X, its payload sums to 0x%02X", chunk.stored & 0xFF,
                  chunk.computed & 0xFF);
    return chunk.tag + " at offset " + std::to_string(chunk.chunk_offset) + bytes;
}

std::uint8_t compute_bank_checksum(ByteView data, std::size_t chunk_offset) noexcept {
    const std::uint32_t length = checksum_detail::chunk_length(data, chunk_offset);
    if (chunk_offset > data.size() || data.size() - chunk_offset < PAYLOAD_OFFSET) return 0;
    // Only the low byte of the sum is kept. Eight bytes are read at a time and added in 16-bit
    // lanes, folded before a lane could carry into the next: a bank of megabytes is summed at
    // memory speed by any compiler, and an instrumented build checks one read per eight bytes.
    const ByteView payload = data.sub(chunk_offset + PAYLOAD_OFFSET, length);
    const std::uint8_t* at = payload.data();
    std::size_t left = payload.size();
    constexpr std::uint64_t LOW_BYTES = 0x00FF00FF00FF00FFull;
    // Each word adds at most 2 * 255 to a lane: 128 words keep every lane below 65,536.
    constexpr std::size_t WORDS_PER_FOLD = 128;
    std::uint64_t total = 0;
    while (left >= 8) {
        std::uint64_t lanes = 0;
        for (std::size_t n = 0; n < WORDS_PER_FOLD && left >= 8; ++n, at += 8, left -= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            lanes += (word & LOW_BYTES) + ((word >> 8) & LOW_BYTES);
        }
        total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
    }
    for (; left > 0; ++at, --left) total += *at;
    return static_cast<std::uint8_t>(total);
}

BankChunkWalk walk_bank_chunks(ByteView data) {
    BankChunkWalk walk;
    std::vector<std::string> reader_warnings;
    const std::vector<PcgChunk> top = pcg_detail::parse_top_level_chunks(data, 1, reader_warnings);
    const PcgChunk* root = nullptr;
    for (const PcgChunk& chunk : top)
        if (chunk.tag == "PCG1" && chunk.offset == PCG1_OFFSET) root = &chunk;
    if (!root) {
        walk.whole = false;
        walk.warnings.push_back("No whole PCG1 chunk starts at offset 16; no bank chunk was taken.");
        return walk;
    }
    if (auto stop = gap_in(root->children, root->payload_offset(), root->true_end())) {
        walk.whole = false;
        walk.warnings.push_back("The chunks of PCG1 end at offset " + std::to_string(*stop) + ", not " +
                                std::to_string(root->true_end()) + ".");
    }
    walk_level(walk, data, root->children, root->payload_offset(), 1);
    std::sort(walk.chunks.begin(), walk.chunks.end(),
              [](const auto& a, const auto& b) { return a.chunk_offset < b.chunk_offset; });
    const auto sum = [&](std::size_t at) {
        walk.chunks[at].computed = compute_bank_checksum(data, static_cast<std::size_t>(walk.chunks[at].chunk_offset));
    };
    if (data.size() >= SUMMED_AT_ONCE_FROM) {
        parallel_each(walk.chunks.size(), sum, 1);
    } else {
        for (std::size_t at = 0; at < walk.chunks.size(); ++at) sum(at);
    }
    return walk;
}

std::vector<BankChunkChecksum> scan_bank_chunk_checksums(ByteView data) {
    // A bank chunk starts on a 4-byte boundary and every bank tag ends in '1': one pass over the
    // words finds them all, in file order.
    static_assert(std::all_of(BANK_CHECKSUM_TAGS.begin(), BANK_CHECKSUM_TAGS.end(),
                              [](std::string_view tag) { return tag.size() == 4 && tag[3] == '1'; }));
    std::vector<BankChunkChecksum> found;
    const std::uint8_t* bytes = data.data();
    auto look_at = [&](std::size_t at) {
        if (bytes[at + 3] != '1') return;
        const std::string_view word(reinterpret_cast<const char*>(bytes + at), 4);
        const auto tag = std::find(BANK_CHECKSUM_TAGS.begin(), BANK_CHECKSUM_TAGS.end(), word);
        if (tag != BANK_CHECKSUM_TAGS.end() && checksum_detail::is_bank_chunk_at(data, at))
            found.push_back(record_at(data, *tag, at));
    };
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Two words at a time: a byte equal to '1' turns zero under the xor, and the zero-byte test
        // never misses one (it may flag a byte after a zero, which look_at then rules out).
        constexpr std::uint64_t ONES = 0x0101010101010101ULL;
        constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
        constexpr std::uint64_t DIGIT_ONE = 0x3131313131313131ULL;
        constexpr std::uint64_t LAST_BYTES = 0x8000000080000000ULL;  // bytes 3 and 7
        for (; data.size() >= 8 && at <= data.size() - 8; at += 8) {
            std::uint64_t pair;
            std::memcpy(&pair, bytes + at, sizeof pair);
            const std::uint64_t x = pair ^ DIGIT_ONE;
            if (((x - ONES) & ~x & HIGHS & LAST_BYTES) == 0) continue;
            look_at(at);
            look_at(at + 4);
        }
    }
    for (; data.size() >= 4 && at <= data.size() - 4; at += 4) look_at(at);
    return found;
}

ChecksumFixReport fix_bank_checksums(std::span<std::uint8_t> data) {
    return fix_bank_checksums(data, walk_bank_chunks(ByteView(std::span<const std::uint8_t>(data))));
}

ChecksumFixReport fix_bank_checksums(std::span<std::uint8_t> data, BankChunkWalk walk) {
    ChecksumFixReport report;
    report.warnings = std::move(walk.warnings);
    report.chunks = std::move(walk.chunks);
    if (report.chunks.empty()) {
        report.warnings.emplace_back(NO_BANK_CHUNKS_WARNING);
        return report;
    }
    if (!walk.whole) {
        report.warnings.emplace_back("The chunk layout is not whole; no checksum byte was changed.");
        return report;
    }
    for (BankChunkChecksum& chunk : report.chunks) {
        if (chunk.matches()) continue;
        data[static_cast<std::size_t>(chunk.chunk_offset) + CHECKSUM_BYTE_OFFSET] = static_cast<std::uint8_t>(chunk.computed);
        chunk.stored = chunk.computed;
        chunk.fixed = true;
    }
    return report;
}

namespace {

ChecksumFixReport checked_report(const Bytes& data, std::string shown) {
    BankChunkWalk walk = walk_bank_chunks(data);
    ChecksumFixReport report;
    report.path = std::move(shown);
    report.chunks = std::move(walk.chunks);
    report.warnings = std::move(walk.warnings);
    return report;
}

}  // namespace

ChecksumFixReport verify_pcg_file_checksums(const Dir& folder, const std::filesystem::path& relative) {
    return checked_report(folder.read(relative, PCG_MAX_BYTES), folder.shown_for(relative).string());
}

std::string checksum_summary_line(const ChecksumFixReport& report) {
    const std::string total = std::to_string(report.chunks.size());
    const std::size_t fixed = report.fixed_count();
    if (fixed > 0)
        return std::string(CHECKSUM_SUMMARY_PREFIX) + "fixed " + std::to_string(fixed) + " of " + total +
               " bank chunk checksum bytes.";
    return std::string(CHECKSUM_SUMMARY_PREFIX) + "all " + total + " bank chunk checksum bytes already valid.";
}

std::string write_checksum_report(const Dir& package_dir, const ChecksumFixReport& report, bool flush) {
    std::string text = dump_json_indented(report.to_dict(), 2);
    write_whole(package_dir, std::string(CHECKSUM_REPORT_FILE), ByteView(std::string_view(text)),
                {.flush = flush, .over_own_pages = !flush});
    return text;
}

}  // namespace checksum_calc
}  // namespace quorvex
