/*
 * Refits an object record by changing its tail alone, in two stateless functions.
 * adapt_object_blob does not ask can_adapt_object_blob: it fits any type between any sizes, so
 * whether the pair makes sense must be asked before.
 */
#include "core/pcg/object_blobs.hpp"

#include <algorithm>

#include "core/pcg/ref_codec.hpp"
#include "utils/faults.hpp"

namespace quorvex {

bool can_adapt_object_blob(std::string_view object_type, std::int64_t source_size, std::int64_t target_size) {
    if (source_size == target_size) return true;
    if (object_type != PROGRAM_TYPE) return false;
    // minmax orders both pairs smaller first, so one comparison covers 4960 to 4954 and 4954 to
    // 4960.
    return std::minmax(source_size, target_size) ==
           std::minmax(PROGRAM_DUDERU_SLOT_SIZE, PROGRAM_NAUTILUS_SLOT_SIZE);
}

std::pair<Bytes, std::string> adapt_object_blob(ByteView source_blob, std::int64_t target_size,
                                                std::optional<ByteView> target_original) {
    // Must precede the cast, which would turn a negative size into a huge unsigned one.
    if (target_size < 0) throw ValueError("a record size cannot be negative: " + std::to_string(target_size));
    const auto target = static_cast<std::size_t>(target_size);
    const std::size_t length = source_blob.size();
    if (length == target) return {source_blob.to_bytes(), "exact"};
    if (length > target) {
        ByteView tail = source_blob.sub(target);
        // From 4960 to 4954 the last 6 bytes are tested; all zero gives "truncated_6".
        if (std::any_of(tail.begin(), tail.end(), [](std::uint8_t byte) { return byte != 0; }))
            throw ValueError("Cannot truncate object blob from " + std::to_string(length) + " to " +
                             std::to_string(target) + " bytes: trailing " + std::to_string(tail.size()) +
                             " bytes are not zero padding.");
        return {source_blob.sub(0, target).to_bytes(), "truncated_" + std::to_string(tail.size())};
    }
    Bytes out = source_blob.to_bytes();
    const std::size_t padding = target - length;
    // From 4954 to 4960, bytes 4954 to 4959 of the slot's former record are appended. An original
    // shorter than the target is passed over for zeros.
    if (target_original && target_original->size() >= target)
        out.insert(out.end(), target_original->begin() + length, target_original->begin() + target);
    else
        out.insert(out.end(), padding, 0);
    return {std::move(out), "padded_" + std::to_string(padding)};
}

}  // namespace quorvex
