/*
 * Walks a .PCG's chunks from offset 16, recording each one and stepping by its declared length,
 * and goes down into the container kinds. Reader gathers chunks and problems in a single PcgCheck,
 * which run moves out, so a Reader serves one run. Faults in the file become lines in problems and
 * not exceptions; only find throws.
 */
#include "support/checks/pcg_check.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace quorvex::testkit {

namespace {

constexpr std::array<std::string_view, 6> CONTAINERS{"PCG1", "PRG1", "CMB1", "DKT1", "WSQ1", "SLS1"};
constexpr std::array<std::string_view, 7> BANKS{"PBK1", "MBK1", "CBK1", "SBK1", "GLB1", "WBK1", "DBK1"};
constexpr std::size_t HEADER = 12;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view tag) {
    return std::find(list.begin(), list.end(), tag) != list.end();
}

std::uint32_t be32(ByteView bytes, std::size_t at) {
    const std::uint8_t* p = bytes.data() + at;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// A cheap sign that a chunk starts here: four capital letters or digits. Callers must have made
// sure that four bytes are there.
bool tag_like(ByteView bytes, std::size_t at) {
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t b = bytes.data()[at + i];
        if (!((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))) return false;
    }
    return true;
}

class Reader {
public:
    explicit Reader(ByteView bytes) : bytes_(bytes) {}

    PcgCheck run() {
        // 28 bytes is the least that holds the 16-byte file header and one chunk header; the size
        // is tested first so that the four tag bytes exist.
        if (bytes_.size() < 16 + HEADER || std::string_view(reinterpret_cast<const char*>(bytes_.data()), 4) != "KORG") {
            check_.problems.push_back("the file does not start with a KORG header");
            return std::move(check_);
        }
        read_chunks(16, bytes_.size(), 0, "");
        if (check_.chunks.empty() || check_.chunks.front().tag != "PCG1")
            check_.problems.push_back("no PCG1 chunk at offset 16");
        return std::move(check_);
    }

private:
    // The children of a container from `at` up to `end`, back to back.
    void read_chunks(std::size_t at, std::size_t end, int depth, const std::string& parent) {
        while (at < end) {
            const std::string where = " at offset " + std::to_string(at) + (parent.empty() ? "" : " in " + parent);
            if (end - at < HEADER || !tag_like(bytes_, at)) {
                check_.problems.push_back("no chunk header" + where);
                // With no header there is no length to step by, so the rest of this container is
                // given up. The caller's loop still goes on behind the container, by the
                // container's own length.
                return;
            }
            PcgCheckedChunk chunk;
            chunk.tag.assign(reinterpret_cast<const char*>(bytes_.data() + at), 4);
            chunk.offset = at;
            chunk.length = be32(bytes_, at + 4);
            chunk.depth = depth;
            chunk.parent = parent;
            // The test above left at least 12 bytes, so the subtraction cannot wrap. With 20 bytes
            // left, a length of 8 fits and 9 is reported.
            if (chunk.length > end - at - HEADER) {
                check_.problems.push_back(chunk.tag + where + " runs past its container");
                return;
            }
            const std::size_t payload = at + HEADER;
            chunk.bank = one_of(BANKS, chunk.tag);
            if (chunk.bank) {
                // Only the low byte counts: a payload of F0 20 sums to 110 hex, so the stored byte
                // must be 10 hex, shown as 16.
                unsigned sum = 0;
                for (std::size_t i = 0; i < chunk.length; ++i) sum += bytes_.data()[payload + i];
                chunk.stored = bytes_.data()[at + 11];
                chunk.computed = static_cast<int>(sum & 0xFF);
                if (chunk.stored != chunk.computed)
                    check_.problems.push_back(chunk.tag + where + ": checksum byte " + std::to_string(chunk.stored) +
                                              ", payload sums to " + std::to_string(chunk.computed));
            }
            const bool container = one_of(CONTAINERS, chunk.tag);
            // Copied because chunk is moved from on the next line, while the children still need
            // their parent's tag.
            const std::string tag = chunk.tag;
            check_.chunks.push_back(std::move(chunk));
            // The end is worked out before the call, while back() is still this container.
            // Afterwards back() may be a child, which is why the step below reads the length from
            // the bytes again.
            if (container) read_chunks(payload, payload + check_.chunks.back().length, depth + 1, tag);
            at = payload + be32(bytes_, at + 4);
        }
    }

    ByteView bytes_;
    PcgCheck check_;
};

}  // namespace

std::vector<PcgCheckedChunk> PcgCheck::banks() const {
    std::vector<PcgCheckedChunk> out;
    for (const PcgCheckedChunk& chunk : chunks)
        if (chunk.bank) out.push_back(chunk);
    return out;
}

// nth drops only on a chunk whose tag matches: with nth 1 the first match is passed over and the
// second returned. The reference points into chunks, so it must not outlive this PcgCheck.
const PcgCheckedChunk& PcgCheck::find(std::string_view tag, std::size_t nth) const {
    for (const PcgCheckedChunk& chunk : chunks)
        if (chunk.tag == tag && nth-- == 0) return chunk;
    throw std::out_of_range("no chunk " + std::string(tag));
}

PcgCheck check_pcg(ByteView bytes) { return Reader(bytes).run(); }

}  // namespace quorvex::testkit
