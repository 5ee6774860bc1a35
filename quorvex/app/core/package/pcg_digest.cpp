#include "core/package/pcg_digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "files/identity/hashing.hpp"
#include "files/names/byte_text.hpp"
#include "utils/faults.hpp"
#include "utils/parallel_each.hpp"

namespace quorvex {

namespace {

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Context new_context() {
    Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), sha256_method(), nullptr) != 1)
        throw RuntimeError("SHA-256 is not available");
    return context;
}

Context copy_of(const EVP_MD_CTX* state) {
    Context copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), state) != 1) throw RuntimeError("SHA-256 is not available");
    return copy;
}

void hash_into(EVP_MD_CTX* context, ByteView bytes) {
    if (!bytes.empty() && EVP_DigestUpdate(context, bytes.data(), bytes.size()) != 1)
        throw RuntimeError("SHA-256 update failed");
}

std::string final_hex(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1) throw RuntimeError("SHA-256 final failed");
    return hex_text(ByteView(digest, length));
}

std::atomic<std::size_t> hashed_last{0};

}  // namespace

using pcg_digest_detail::STEP_BYTES;

// The states of one base's digest, states_[k] after its first k steps, made in order on a thread
// of their own up to the step a digest asks for (all of them when none asks).
class BaseDigestStates {
public:
    BaseDigestStates(const std::shared_ptr<const Bytes>& base) : of_(base), steps_(base->size() / STEP_BYTES) {
        states_.reserve(steps_ + 1);
        states_.push_back(new_context());
        thread_ = std::thread([this, base] { run(*base); });
    }
    ~BaseDigestStates() {
        {
            const std::lock_guard guard(lock_);
            wanted_ = 0;
        }
        thread_.join();
    }
    BaseDigestStates(const BaseDigestStates&) = delete;
    BaseDigestStates& operator=(const BaseDigestStates&) = delete;

    // Whether these are the states of the bytes `base` (not of another reading at its address).
    bool of(const std::shared_ptr<const Bytes>& base) const { return !of_.owner_before(base) && !base.owner_before(of_); }

    // A copy of the state after `step` steps (at most as many as were made, when the thread has
    // stopped short of them); the number of steps it stands for.
    std::pair<Context, std::size_t> state_at(std::size_t step) {
        std::unique_lock guard(lock_);
        step = std::min(step, steps_);
        // The thread need go no further than this.
        wanted_ = std::max(step, states_.size() - 1);
        made_.wait(guard, [&] { return states_.size() > step || stopped_; });
        const std::size_t at = std::min(step, states_.size() - 1);
        return {copy_of(states_[at].get()), at};
    }

private:
    void run(const Bytes& base) {
        try {
            Context working = [&] {
                const std::lock_guard guard(lock_);
                return copy_of(states_.front().get());
            }();
            for (std::size_t step = 0;; ++step) {
                {
                    const std::lock_guard guard(lock_);
                    if (step >= steps_ || step >= wanted_) break;
                }
                hash_into(working.get(), ByteView(base.data() + step * STEP_BYTES, STEP_BYTES));
                Context kept = copy_of(working.get());
                const std::lock_guard guard(lock_);
                states_.push_back(std::move(kept));
                made_.notify_all();
            }
        } catch (...) {
            // Out of memory for a state: the digest goes on from the last one made.
        }
        const std::lock_guard guard(lock_);
        stopped_ = true;
        made_.notify_all();
    }

    std::weak_ptr<const Bytes> of_;
    const std::size_t steps_;  // whole steps of the base
    std::mutex lock_;
    std::condition_variable made_;
    std::vector<Context> states_;  // read and grown under lock_; never shrunk
    std::size_t wanted_ = static_cast<std::size_t>(-1);
    bool stopped_ = false;
    std::thread thread_;
};

namespace {

// The states of the latest base hashed ahead.
struct LatestBase {
    std::mutex lock;
    std::shared_ptr<BaseDigestStates> states;
};

LatestBase& latest_base() {
    (void)sha256_method();  // fetched before the kept states, which go before it at the end
    static LatestBase kept;
    return kept;
}

}  // namespace

std::shared_ptr<BaseDigestStates> base_hashed_ahead(const std::shared_ptr<const Bytes>& base) {
    LatestBase& kept = latest_base();
    const std::lock_guard guard(kept.lock);
    return base && kept.states && kept.states->of(base) ? kept.states : nullptr;
}

std::shared_ptr<BaseDigestStates> hash_base_ahead(const std::shared_ptr<const Bytes>& base) {
    if (!base || base->size() < STEP_BYTES) return nullptr;
    LatestBase& kept = latest_base();
    const std::lock_guard guard(kept.lock);
    std::shared_ptr<BaseDigestStates>& latest = kept.states;
    if (latest && latest->of(base)) return latest;
    try {
        latest = std::make_shared<BaseDigestStates>(base);
    } catch (const std::system_error&) {
        latest.reset();  // no thread to spare
    }
    return latest;
}

namespace {

// The largest part of a digest past its base's states kept to carry the next one over it: an
// export's Set Lists and what follows them, not a set written whole.
constexpr std::size_t CARRIED_TAIL_BYTES = std::size_t{16} << 20;

bool same_bytes(const std::shared_ptr<const Bytes>& held, const std::weak_ptr<const Bytes>& kept) {
    return !kept.owner_before(held) && !held.owner_before(kept) && !kept.expired();
}

// The last digest made past its base's states: its bytes from there and its state after each whole
// step of them. A later file on the very same base that goes on from the same step and shares
// those steps goes on from their state: an export made again of what did not change hashes only
// what did. Kept from a base's second digest on: a session's first export of a set, often its
// only one, takes no fresh memory for it.
struct LastDigest {
    std::mutex lock;
    std::weak_ptr<const Bytes> base;
    std::size_t from = 0;       // where its bytes past the base's states start
    Bytes tail;                 // those bytes; its room kept from one digest to the next
    std::vector<Context> states;  // states[k] after its first k + 1 steps past `from`
    std::weak_ptr<const Bytes> seen;  // the base of the digest before, kept or not
};

LastDigest& last_digest() {
    (void)sha256_method();  // fetched before the kept states, which go before it at the end
    static LastDigest kept;
    return kept;
}

}  // namespace

std::string pcg_sha256(const std::shared_ptr<BaseDigestStates>& ahead, const std::shared_ptr<const Bytes>& base,
                       ByteView image, std::size_t* shared) {
    std::size_t steps = 0;
    if (ahead && base && ahead->of(base)) {
        // The whole steps the new file shares with the base from its start, compared a few at a
        // time on a few threads: tens of megabytes stand between a digest and its first byte hashed.
        // A block stops at the first step that differs, or once an earlier block found one.
        const std::size_t common = std::min(base->size(), image.size()) / STEP_BYTES;
        constexpr std::size_t block = 8;
        std::atomic<std::size_t> first{common};
        parallel_each(
            (common + block - 1) / block,
            [&](std::size_t at) {
                for (std::size_t step = at * block; step < std::min(common, (at + 1) * block); ++step) {
                    if (step >= first.load(std::memory_order_relaxed)) return;
                    if (std::memcmp(base->data() + step * STEP_BYTES, image.data() + step * STEP_BYTES, STEP_BYTES) == 0)
                        continue;
                    std::size_t seen = first.load(std::memory_order_relaxed);
                    while (step < seen && !first.compare_exchange_weak(seen, step, std::memory_order_relaxed)) {
                    }
                    return;
                }
            },
            1);
        steps = first.load();
    }
    Context context = new_context();
    if (steps > 0) std::tie(context, steps) = ahead->state_at(steps);
    const std::size_t from = steps * STEP_BYTES;
    if (shared) *shared = from;
    LastDigest& last = last_digest();
    const std::lock_guard guard(last.lock);
    // The whole steps past `from` this file shares with the last one: their state is taken.
    std::size_t carried = 0;
    if (base && same_bytes(base, last.base) && last.from == from) {
        const std::size_t common = std::min(last.tail.size(), image.size() - from) / STEP_BYTES;
        while (carried < std::min(common, last.states.size()) &&
               std::memcmp(image.data() + from + carried * STEP_BYTES, last.tail.data() + carried * STEP_BYTES,
                           STEP_BYTES) == 0)
            ++carried;
        if (carried > 0) context = copy_of(last.states[carried - 1].get());
    }
    last.states.erase(last.states.begin() + static_cast<std::ptrdiff_t>(carried), last.states.end());
    // Hashed a step at a time, the state after each kept for the next file, when it is kept.
    bool keeps = base && same_bytes(base, last.seen) && image.size() - from <= CARRIED_TAIL_BYTES;
    last.seen = base;
    std::size_t at = from + carried * STEP_BYTES;
    hashed_last.store(image.size() - at, std::memory_order_relaxed);
    for (; at < image.size(); at += STEP_BYTES) {
        const std::size_t length = std::min(STEP_BYTES, image.size() - at);
        hash_into(context.get(), image.sub(at, length));
        if (keeps && length == STEP_BYTES) {
            try {
                last.states.push_back(copy_of(context.get()));
            } catch (const RuntimeError&) {
                keeps = false;  // no room for a state: nothing is carried from this file
            }
        }
    }
    last.base.reset();
    if (keeps) {
        try {
            // The steps carried are in the tail already.
            const std::size_t kept = carried * STEP_BYTES;
            if (kept == 0) {
                last.tail.assign(image.data() + from, image.data() + image.size());
            } else {
                last.tail.resize(image.size() - from);
                std::memcpy(last.tail.data() + kept, image.data() + from + kept, last.tail.size() - kept);
            }
            last.base = base;
            last.from = from;
        } catch (const std::bad_alloc&) {
            last.tail = Bytes();
        }
    }
    if (!last.base.lock()) last.states.clear();
    return final_hex(context.get());
}

namespace {

// The largest part of a written .PCG past its base kept to tell it again: an export's Set Lists
// and what follows them, not a set written whole.
constexpr std::size_t KEPT_TAIL_BYTES = std::size_t{16} << 20;

struct KeptWrittenPcg {
    std::mutex lock;
    std::weak_ptr<const Bytes> base;
    std::size_t shared = 0;
    std::size_t size = 0;
    Bytes tail;  // its room kept from one export to the next
    std::string digest;
};

KeptWrittenPcg& kept_written() {
    static KeptWrittenPcg kept;
    return kept;
}

}  // namespace

void keep_written_pcg(const std::shared_ptr<const Bytes>& base, std::size_t shared, ByteView image,
                      const std::string& digest) {
    KeptWrittenPcg& kept = kept_written();
    const std::lock_guard guard(kept.lock);
    kept.base.reset();
    kept.digest.clear();
    if (!base || shared > image.size() || shared > base->size() || image.size() - shared > KEPT_TAIL_BYTES) return;
    try {
        kept.tail.assign(image.data() + shared, image.data() + image.size());
    } catch (const std::bad_alloc&) {
        kept.tail = Bytes();
        return;
    }
    kept.base = base;
    kept.shared = shared;
    kept.size = image.size();
    kept.digest = digest;
}

std::shared_ptr<const Bytes> kept_written_base() {
    KeptWrittenPcg& kept = kept_written();
    const std::lock_guard guard(kept.lock);
    return kept.digest.empty() ? nullptr : kept.base.lock();
}

KeptPcgPieces::KeptPcgPieces(const std::shared_ptr<const Bytes>& base, std::size_t size) {
    KeptWrittenPcg& kept = kept_written();
    held_ = std::unique_lock(kept.lock);
    if (!base || kept.digest.empty() || !same_bytes(base, kept.base) || size != kept.size) return;
    base_ = base;
    tail_ = &kept.tail;
    shared_ = kept.shared;
    digest_ = kept.digest;
}

bool KeptPcgPieces::same(ByteView image, std::size_t from, std::size_t to) const noexcept {
    if (!kept() || to > image.size() || from > to || to > shared_ + tail_->size()) return false;
    // Before `shared_` the base's bytes; past it the kept part, from its start on.
    const std::size_t split = std::clamp(shared_, from, to);
    return (split == from || std::memcmp(image.data() + from, base_->data() + from, split - from) == 0) &&
           (to == split || std::memcmp(image.data() + split, tail_->data() + (split - shared_), to - split) == 0);
}

std::optional<std::string> kept_pcg_sha256(const std::shared_ptr<const Bytes>& base, ByteView image) {
    const KeptPcgPieces kept(base, image.size());
    if (!kept.kept()) return std::nullopt;
    // Compared in pieces on a few threads.
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    const std::size_t pieces = (image.size() + PIECE - 1) / PIECE;
    std::atomic<bool> same{true};
    parallel_each(
        pieces,
        [&](std::size_t at) {
            if (!same.load(std::memory_order_relaxed)) return;
            const std::size_t from = at * PIECE;
            if (!kept.same(image, from, std::min(image.size(), from + PIECE))) same.store(false, std::memory_order_relaxed);
        },
        1);
    if (!same.load()) return std::nullopt;
    return kept.digest();
}

namespace pcg_digest_detail {
std::size_t last_hashed_bytes() noexcept { return hashed_last.load(std::memory_order_relaxed); }
}  // namespace pcg_digest_detail

}  // namespace quorvex
