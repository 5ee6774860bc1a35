// pcg_digest: the SHA-256 of a new set's .PCG for its manifest, most of it hashed before the file's
// bytes are final. A new .PCG is its base's bytes changed from some point on (the Set Lists, the
// records placed): the base is hashed on a thread of its own as soon as the build has it, its
// digest's state kept at every step of STEP_BYTES, and the new file's digest goes on from the last
// state before its first step that differs from the base. The states of the latest base stay for
// the next export built on the very same bytes (held by them: another reading of the base, even
// one at the same address, is hashed afresh).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "utils/byte_view.hpp"

namespace quorvex {

class BaseDigestStates;

// The base's bytes hashed ahead: the states made of these very bytes before, else a thread begun
// now that makes them. Null when no thread can be had (the digest is then made whole).
std::shared_ptr<BaseDigestStates> hash_base_ahead(const std::shared_ptr<const Bytes>& base);
// The states made of these very bytes, when they are being made or were made; none otherwise (and
// nothing is begun).
std::shared_ptr<BaseDigestStates> base_hashed_ahead(const std::shared_ptr<const Bytes>& base);

// The SHA-256 of `image` as 64 lower-case hexadecimal characters: from the state `ahead` made of
// `base` up to the first step of `image` that differs from it (the whole of `image` when either is
// null). The same digest as sha256_hex(image), whatever the two share.
// With `shared`, the bytes of `image`'s start it shares with `base` and were not hashed for it.
std::string pcg_sha256(const std::shared_ptr<BaseDigestStates>& ahead, const std::shared_ptr<const Bytes>& base,
                       ByteView image, std::size_t* shared = nullptr);

// The .PCG an export wrote last onto a drive whose times cannot show a rewrite, kept to tell it
// again by its bytes rather than hash it: its digest, the very base whose first `shared` bytes it
// shares, and a copy of its bytes after those (kept only while they are a few megabytes).
void keep_written_pcg(const std::shared_ptr<const Bytes>& base, std::size_t shared, ByteView image,
                      const std::string& digest);
// The digest of `image` when it holds exactly the bytes of the .PCG kept above, built on these
// very `base` bytes: compared a few parts at once, the same digest as pcg_sha256 would make of it.
// None when it differs anywhere or nothing of this base is kept.
std::optional<std::string> kept_pcg_sha256(const std::shared_ptr<const Bytes>& base, ByteView image);
// The same told a piece at a time, as a file is read: while it lives the kept .PCG stays as it
// is (a keep waits), so each piece of a file can be compared on the thread that read it.
class KeptPcgPieces {
public:
    // The kept .PCG, when it was built on these very `base` bytes and is `size` bytes long.
    KeptPcgPieces(const std::shared_ptr<const Bytes>& base, std::size_t size);
    bool kept() const noexcept { return !digest_.empty(); }
    // Whether `image`'s bytes from `from` to `to` are the kept .PCG's there (kept() only).
    bool same(ByteView image, std::size_t from, std::size_t to) const noexcept;
    const std::string& digest() const noexcept { return digest_; }

private:
    std::unique_lock<std::mutex> held_;
    std::shared_ptr<const Bytes> base_;
    const Bytes* tail_ = nullptr;
    std::size_t shared_ = 0;
    std::string digest_;
};
// The base the .PCG kept above was built on; none when nothing is kept. A look at that .PCG before
// the next export has chosen its own base compares it with these.
std::shared_ptr<const Bytes> kept_written_base();

namespace pcg_digest_detail {
inline constexpr std::size_t STEP_BYTES = std::size_t{256} << 10;
// How many bytes of `image` the last digest hashed itself (the rest came from the base's states):
// for tests.
std::size_t last_hashed_bytes() noexcept;
}  // namespace pcg_digest_detail

}  // namespace quorvex
