// checksum_calc: the checksum byte of a .PCG bank chunk, and checking and restoring it.
//
// The seven bank chunk kinds (PBK1, MBK1, CBK1, SBK1, GLB1, WBK1, DBK1) carry in the last byte of
// their 12-byte header the sum of their payload bytes modulo 256. Every module that rewrites bank
// chunks restores that byte here. The bank chunks are the ones the chunk tree holds: in PCG1 or
// in any container below it whose children fill it exactly, at any depth. Four tag bytes inside a
// name, a record, a drum pattern or an index chunk (INI2, INI1) are never a chunk, so no fix
// writes there. The plain byte search of every tag (scan_bank_chunk_checksums) stays as a
// verifier that reports and never writes.
//
// Stateless. Files are read capped and written through a temporary file and a rename.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

// Inline: the records and the check are what every bank writer names, with or without the
// module's name.
inline namespace checksum_calc {

inline constexpr std::size_t CHECKSUM_BYTE_OFFSET = 11;
inline constexpr std::size_t PAYLOAD_OFFSET = 12;
inline constexpr std::uint32_t MIN_PAYLOAD_SIZE = 16;
inline constexpr std::array<std::string_view, 7> BANK_CHECKSUM_TAGS{"PBK1", "MBK1", "CBK1", "SBK1",
                                                                    "GLB1", "WBK1", "DBK1"};
// What any chunk tag looks like: four ASCII capital letters or digits.
inline constexpr std::string_view TAG_RE = "[A-Z0-9]{4}";
// Top-level index chunks of DUDERU sets whose entries begin with chunk tags; their meaning is not
// known well enough to rewrite them, so nothing inside them is taken for a chunk.
inline constexpr std::array<std::string_view, 2> OPAQUE_INDEX_TAGS{"INI2", "INI1"};

inline constexpr std::string_view NO_BANK_CHUNKS_WARNING =
    "No bank chunks (PBK1/MBK1/CBK1/SBK1/GLB1/WBK1/DBK1) were found.";
inline constexpr std::string_view CHECKSUM_REPORT_FILE = "checksum-calc-report.json";

// One bank chunk of a buffer.
struct BankChunkChecksum {
    std::string tag;
    std::int64_t chunk_offset = 0;
    std::int64_t payload_size = 0;
    int stored = 0;    // the byte at offset 11; after a fix, the value written there
    int computed = 0;  // the payload's sum modulo 256
    bool fixed = false;

    bool matches() const noexcept { return stored == computed; }
    // "tag", "chunkOffset", "payloadSize", "stored", "computed", "matches", "fixed".
    Json to_dict() const;
    bool operator==(const BankChunkChecksum&) const = default;
};

// The outcome of a check or a fix.
struct ChecksumFixReport {
    std::string path;                       // the file checked or written; "" for a fix in memory
    std::vector<BankChunkChecksum> chunks;  // ascending chunk_offset
    std::vector<std::string> warnings;

    std::size_t mismatch_count() const noexcept;  // wrong and not fixed
    std::size_t fixed_count() const noexcept;
    // "path", "chunkCount", "fixedCount", "mismatchCount", "chunks", "warnings".
    Json to_dict() const;
};

bool is_bank_checksum_tag(std::string_view tag) noexcept;

// "SBK1 at offset 462496: checksum byte 0xA1, its payload sums to 0x74", for a wrong chunk.
std::string checksum_mismatch_text(const BankChunkChecksum& chunk);

// The payload sum of the chunk whose tag starts at `chunk_offset`; bytes past the end add nothing.
// Whether a bank chunk is there is not tested.
std::uint8_t compute_bank_checksum(ByteView data, std::size_t chunk_offset) noexcept;

// The bank chunks of the file's chunk tree, ascending. When PCG1 or one of its containers is not
// laid out exactly (a cut chunk, a lying length), `warnings` says where and `whole` turns false;
// the banks of the parts that are sound are still listed.
struct BankChunkWalk {
    std::vector<BankChunkChecksum> chunks;
    std::vector<std::string> warnings;
    bool whole = true;
};
BankChunkWalk walk_bank_chunks(ByteView data);

// Every place where a tag's bytes pass the byte-level recognition test, tags searched one by one
// over the whole buffer. A verifier: it may name bytes inside a payload, so nothing writes by it.
std::vector<BankChunkChecksum> scan_bank_chunk_checksums(ByteView data);

// Rewrites each wrong checksum byte of the tree's bank chunks in place; no other byte changes.
// A buffer whose tree is not whole is left as it was, the report saying why.
ChecksumFixReport fix_bank_checksums(std::span<std::uint8_t> data);
// The same from `walk`, walk_bank_chunks' walk of `data` as it stands: a caller that must know
// which bytes will change before any is written walks first.
ChecksumFixReport fix_bank_checksums(std::span<std::uint8_t> data, BankChunkWalk walk);

// The tree's bank chunks of the file `relative` below the held folder `folder`, read beneath it;
// never writes. Read faults reach the caller.
ChecksumFixReport verify_pcg_file_checksums(const Dir& folder, const std::filesystem::path& relative);

// "PCG checksums: fixed F of N bank chunk checksum bytes." or "... all N ... already valid."
// A technical note: writers that fix their own checksums report it too.
inline constexpr std::string_view CHECKSUM_SUMMARY_PREFIX = "PCG checksums: ";
std::string checksum_summary_line(const ChecksumFixReport& report);

// Writes CHECKSUM_REPORT_FILE below a held folder (a package's staging folder), by its name there; `flush` false
// leaves the flush to the folder's owner, who flushes the whole folder at once and throws it away
// after any fault (the file then made at its name, or written over its own pages). The bytes written.
std::string write_checksum_report(const Dir& package_dir, const ChecksumFixReport& report, bool flush = true);

namespace checksum_detail {
// The big-endian length at offset + 4, from the bytes that exist of it.
std::uint32_t chunk_length(ByteView data, std::size_t offset) noexcept;
// The byte-level recognition test of a bank chunk at `offset`.
bool is_bank_chunk_at(ByteView data, std::size_t offset) noexcept;
}  // namespace checksum_detail

}  // namespace checksum_calc
}  // namespace quorvex
