// The digest of a new .PCG going on from its base's states: the same digest as the whole file's,
// whatever it shares with the base, and only what follows the shared steps hashed again.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/package/pcg_digest.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

using pcg_digest_detail::STEP_BYTES;

std::shared_ptr<const Bytes> made_bytes(std::size_t size, std::uint8_t seed) {
    auto bytes = std::make_shared<Bytes>(size);
    std::uint32_t state = 2463534242u + seed;
    for (std::uint8_t& byte : *bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

TEST(PcgDigest, GoesOnFromTheStepsTheFileSharesWithItsBase) {
    const std::size_t size = 9 * STEP_BYTES + 1234;
    const std::shared_ptr<const Bytes> base = made_bytes(size, 1);
    struct Case {
        const char* name;
        std::size_t changed_at;  // the first byte that differs; size: none
        std::size_t length;      // the new file's
        std::size_t hashed;      // what its digest hashes itself
    };
    const Case cases[] = {
        {"the base's very bytes", size, size, size - 9 * STEP_BYTES},
        {"changed in its first byte", 0, size, size},
        {"changed within a step", 3 * STEP_BYTES + 5, size, size - 3 * STEP_BYTES},
        {"changed at a step's first byte", 4 * STEP_BYTES, size, size - 4 * STEP_BYTES},
        {"changed in the last byte of a step", 5 * STEP_BYTES - 1, size, size - 4 * STEP_BYTES},
        {"longer than the base", size, size + 3 * STEP_BYTES, size + 3 * STEP_BYTES - 9 * STEP_BYTES},
        {"shorter than the base", size, 2 * STEP_BYTES + 7, 7},
        {"cut at a step's end", size, 6 * STEP_BYTES, 0},
    };
    // The first asks for every step; the later ones go on from the states kept of it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image(base->begin(), base->begin() + static_cast<std::ptrdiff_t>(std::min(size, c.length)));
        image.resize(c.length, 0x5a);
        if (c.changed_at < c.length) image[c.changed_at] ^= 0x01;
        const std::shared_ptr<BaseDigestStates> ahead = hash_base_ahead(base);
        ASSERT_NE(ahead, nullptr);
        EXPECT_EQ(pcg_sha256(ahead, base, ByteView(image)), sha256_hex(ByteView(image)));
        EXPECT_EQ(pcg_digest_detail::last_hashed_bytes(), c.hashed);
    }
}

TEST(PcgDigest, StatesStopAtTheStepAskedForAndLaterDigestsGoOnFromTheLast) {
    const std::size_t size = 8 * STEP_BYTES;
    const std::shared_ptr<const Bytes> base = made_bytes(size, 5);
    const std::shared_ptr<BaseDigestStates> ahead = hash_base_ahead(base);
    ASSERT_NE(ahead, nullptr);
    Bytes changed(*base);
    changed[2 * STEP_BYTES] ^= 0x80;
    EXPECT_EQ(pcg_sha256(ahead, base, ByteView(changed)), sha256_hex(ByteView(changed)));
    EXPECT_EQ(pcg_digest_detail::last_hashed_bytes(), size - 2 * STEP_BYTES);
    // Asked for no more than two steps, the thread made no more (unless it was quicker than the
    // ask): the base's own bytes then go on from the last state it made.
    EXPECT_EQ(pcg_sha256(ahead, base, ByteView(*base)), sha256_hex(ByteView(*base)));
    EXPECT_LE(pcg_digest_detail::last_hashed_bytes(), size - 2 * STEP_BYTES);
}

// A file made again on the same base goes on from the last digest's states over the steps it
// shares with that file past the base, once the base was digested before: an export made again
// of what did not change hashes only what did, and its digest is still the whole file's.
TEST(PcgDigest, AFileMadeAgainGoesOnFromTheLastDigestOfItsBase) {
    const std::size_t size = 12 * STEP_BYTES + 777;
    const std::shared_ptr<const Bytes> base = made_bytes(size, 9);
    const std::shared_ptr<BaseDigestStates> ahead = hash_base_ahead(base);
    ASSERT_NE(ahead, nullptr);
    Bytes first(*base);
    for (std::size_t at = 4 * STEP_BYTES + 10; at < size; at += 4099) first[at] ^= 0x21;  // its Set Lists and after
    // The base's first digest keeps nothing; its second hashes as much and is kept.
    for (int digest = 0; digest < 2; ++digest) {
        EXPECT_EQ(pcg_sha256(ahead, base, ByteView(first)), sha256_hex(ByteView(first)));
        EXPECT_EQ(pcg_digest_detail::last_hashed_bytes(), size - 4 * STEP_BYTES);
    }
    struct Case {
        const char* name;
        std::size_t changed_at;  // the byte changed from the file before; size: none
        std::size_t length;
        std::size_t hashed;
    };
    const Case cases[] = {
        {"the same bytes", size, size, 777},
        {"a byte changed in its last whole step", 11 * STEP_BYTES + 5, size, STEP_BYTES + 777},
        {"a byte changed in its partial step", size - 1, size, 777},
        {"a byte changed in its first step past the base", 4 * STEP_BYTES + 3, size, size - 4 * STEP_BYTES},
        {"longer", size, size + 2 * STEP_BYTES, 2 * STEP_BYTES + 777},
        {"shorter", size, 9 * STEP_BYTES + 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each goes on from the file before it; made twice, the second hashes only its partial step.
        Bytes image(first);
        image.resize(c.length, 0x44);
        if (c.changed_at < c.length) image[c.changed_at] ^= 0x01;
        EXPECT_EQ(pcg_sha256(ahead, base, ByteView(image)), sha256_hex(ByteView(image)));
        EXPECT_EQ(pcg_digest_detail::last_hashed_bytes(), c.hashed);
        EXPECT_EQ(pcg_sha256(ahead, base, ByteView(image)), sha256_hex(ByteView(image)));
        EXPECT_EQ(pcg_digest_detail::last_hashed_bytes(), c.length % STEP_BYTES);
        (void)pcg_sha256(ahead, base, ByteView(first));
    }
    // Another reading of the base carries nothing of the last file, nor does it in its turn
    // before it was digested twice.
    const auto again = std::make_shared<const Bytes>(*base);
    const std::shared_ptr<BaseDigestStates> again_ahead = hash_base_ahead(again);
    for (int digest = 0; digest < 3; ++digest) {
        EXPECT_EQ(pcg_sha256(again_ahead, again, ByteView(first)), sha256_hex(ByteView(first)));
        EXPECT_EQ(pcg_digest_detail::last_hashed_bytes(), digest < 2 ? size - 4 * STEP_BYTES : 777);
    }
}

TEST(PcgDigest, AnotherReadingOfTheSameBytesIsHashedAfresh) {
    const std::size_t size = 4 * STEP_BYTES;
    const std::shared_ptr<const Bytes> base = made_bytes(size, 2);
    const std::shared_ptr<BaseDigestStates> ahead = hash_base_ahead(base);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(hash_base_ahead(base), ahead);  // kept for these very bytes
    // The same bytes read again are another base: their own states, never the first reading's.
    const auto again = std::make_shared<const Bytes>(*base);
    const std::shared_ptr<BaseDigestStates> fresh = hash_base_ahead(again);
    EXPECT_NE(fresh, ahead);
    // States given for other bytes than the base named are not taken.
    const std::shared_ptr<const Bytes> other = made_bytes(size, 3);
    EXPECT_EQ(pcg_sha256(fresh, other, ByteView(*other)), sha256_hex(ByteView(*other)));
    EXPECT_EQ(pcg_digest_detail::last_hashed_bytes(), size);
    EXPECT_EQ(pcg_sha256(fresh, again, ByteView(*base)), sha256_hex(ByteView(*base)));
    EXPECT_EQ(pcg_digest_detail::last_hashed_bytes(), 0u);
    // A base of less than a step is hashed whole with the file.
    const std::shared_ptr<const Bytes> small = made_bytes(STEP_BYTES - 1, 4);
    EXPECT_EQ(hash_base_ahead(small), nullptr);
    EXPECT_EQ(pcg_sha256(nullptr, small, ByteView(*small)), sha256_hex(ByteView(*small)));
}

// The .PCG an export wrote onto a stick is told again by its bytes: its digest only for those very
// bytes on that very base, whatever byte of it changed since.
TEST(PcgDigest, TheWrittenPcgKeptIsToldByEveryByte) {
    const std::size_t size = 9 * STEP_BYTES + 1234;
    const std::size_t shared = 5 * STEP_BYTES;
    const std::shared_ptr<const Bytes> base = made_bytes(size, 6);
    Bytes written(*base);
    for (std::size_t at = shared; at < size; at += 977) written[at] ^= 0x3c;  // its Set Lists and what follows
    const std::string digest = sha256_hex(ByteView(written));
    keep_written_pcg(base, shared, ByteView(written), digest);
    EXPECT_EQ(kept_pcg_sha256(base, ByteView(written)), digest);
    struct Case {
        const char* name;
        std::size_t changed_at;  // the byte changed; size: none
        std::size_t length;
    };
    const Case cases[] = {
        {"a byte it shares with the base", 2 * STEP_BYTES + 3, size},
        {"its first byte", 0, size},
        {"the last byte it shares", shared - 1, size},
        {"the first byte past them", shared, size},
        {"its last byte", size - 1, size},
        {"a byte more", size, size + 1},
        {"a byte fewer", size, size - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes saved(written);
        saved.resize(c.length, 0);
        if (c.changed_at < c.length) saved[c.changed_at] ^= 0x01;
        EXPECT_EQ(kept_pcg_sha256(base, ByteView(saved)), std::nullopt);
    }
    // The same bytes read again are another base: nothing kept is theirs.
    EXPECT_EQ(kept_pcg_sha256(std::make_shared<const Bytes>(*base), ByteView(written)), std::nullopt);
    // A file past its base by more than an export's Set Lists is not kept; what was kept goes.
    const std::shared_ptr<const Bytes> small = made_bytes(STEP_BYTES, 7);
    const std::shared_ptr<const Bytes> whole = made_bytes(std::size_t{17} << 20, 8);
    keep_written_pcg(small, 0, ByteView(*whole), sha256_hex(ByteView(*whole)));
    EXPECT_EQ(kept_pcg_sha256(small, ByteView(*whole)), std::nullopt);
    EXPECT_EQ(kept_pcg_sha256(base, ByteView(written)), std::nullopt);
}

}  // namespace
}  // namespace quorvex
