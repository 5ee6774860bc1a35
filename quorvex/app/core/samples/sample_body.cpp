/*
 * Turns a sample into a short text that can be compared with another's. payload_key opens the file
 * once, reads the header through that descriptor, then feeds one digest the header text followed
 * by the audio in blocks. A file that cannot be opened, understood or read to the end of its audio
 * gives none, while a digest that cannot be set up throws.
 */
#include "core/samples/sample_body.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "parsers/ksf_input.hpp"
#include "parsers/set_files.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/folder/held_acts.hpp"
#include "files/held/file_reads.hpp"
#include "utils/faults.hpp"

namespace quorvex {

namespace {

struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestFree>;

// Each of the three caught faults falls through to the empty return, so a file that does not parse
// is no error to payload_key.
std::optional<KsfHeader> readable_header(const UniqueFd& file, const std::filesystem::path& shown) {
    try {
        return read_ksf_header(file, shown);
    } catch (const ValueError&) {
    } catch (const FileError&) {
    } catch (const FilePermissionError&) {
    }
    return std::nullopt;
}

// The header values that shape how the sample plays, each followed by "|".
std::string header_text(const KsfHeader& header) {
    // The mark after each number keeps neighbours apart: without it 2 and 16 would read the same
    // as 21 and 6. Adding, dropping or reordering a value changes the keys, so they no longer
    // match ones made before.
    std::string text;
    auto add = [&](long long value) {
        text += std::to_string(value);
        text += '|';
    };
    add(header.channels);
    add(header.bits);
    add(header.rate);
    add(header.start);
    add(header.x);
    add(header.loop_start);
    add(header.end_raw);
    add(header.ff_form ? 1 : 0);
    add(header.loop_tune);
    add(header.attr);
    add(header.frames);
    return text;
}

// Feeds `length` bytes from `offset` of the open file to the digest; false when the file ends
// early or a read fails.
bool digest_audio(const UniqueFd& fd, std::uint64_t offset, std::uint64_t length, EVP_MD_CTX* ctx) {
    // Sized to the audio when that is shorter than a block, so a small sample does not take a
    // whole megabyte.
    std::vector<unsigned char> block(static_cast<std::size_t>(std::min<std::uint64_t>(length, READ_BLOCK_BYTES)));
    while (length > 0) {
        // The last step asks only for what is left, so bytes after the audio never reach the
        // digest: 2,500,000 bytes go as two blocks of 1,048,576 and one of 402,848.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, READ_BLOCK_BYTES));
        std::size_t got = 0;
        try {
            got = read_held_at(fd, offset, block.data(), want, {});
        } catch (const FileError&) {
            return false;
        }
        // Nothing read means the file ended before its audio did; without this return, length
        // would stop falling and the loop would not end.
        if (got == 0) return false;
        EVP_DigestUpdate(ctx, block.data(), static_cast<std::size_t>(got));
        // Moves on by what was read, not by what was asked, so a short read is continued where it
        // stopped.
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

std::string hex_digest(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Finishes the digest and sets size, 20 for SHA-1; the context takes no more data after this.
    EVP_DigestFinal_ex(ctx, digest, &size);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first, so the byte 0xA7 becomes "a7".
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::optional<std::string> payload_key(const SetRef& set, const std::filesystem::path& file) {
    // The header and the audio come from one descriptor, opened beneath the set's held folder.
    std::optional<UniqueFd> opened;
    try {
        opened = open_set_file(set, file, set_file_cap(SetFileKind::Ksf));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::optional<KsfHeader> header = readable_header(*opened, file);
    // Must come before audio_offset is dereferenced below.
    if (!header || header->is_alias() || !header->has_audio()) return std::nullopt;
    // 16 bits give 2 and 8 give 1; the floor of 1 keeps a depth below 8 from making the length 0.
    std::uint64_t bytes_per_sample = std::max<std::uint64_t>(header->bits / 8, 1);
    // The first factor is widened so that the product is worked out in 64 bits: 100,000 frames of
    // 16-bit stereo are 400,000 bytes.
    std::uint64_t length = std::uint64_t{header->frames} * header->channels * bytes_per_sample;
    DigestContext ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), sha1_method(), nullptr) != 1) throw std::bad_alloc();
    std::string text = header_text(*header);
    EVP_DigestUpdate(ctx.get(), text.data(), text.size());
    if (!digest_audio(*opened, *header->audio_offset, length, ctx.get())) return std::nullopt;
    return std::to_string(header->channels) + "x" + std::to_string(header->bits) + ":" + hex_digest(ctx.get());
}

std::optional<std::string> payload_key(const std::filesystem::path& path) { return payload_key(SetRef{}, path); }

std::int64_t file_size(const SetRef& set, const std::filesystem::path& file) {
    const std::optional<struct stat> info = status_of_opened_set_file(set, file);
    return info ? static_cast<std::int64_t>(info->st_size) : -1;
}

}  // namespace quorvex
