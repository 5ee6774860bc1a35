// object_blobs: fitting an object record to a target slot of another record size.
//
// A DUDERU Program record is 4960 bytes, a NAUTILUS one 4954. Moving a sound between the two
// keyboards fits the record at its end only: the shared leading bytes pass unchanged, the tail is
// cut (only when it is all zeros) or padded (with the target slot's own former bytes when known).
// The merge planning asks can_adapt_object_blob before it carries a donor record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "utils/byte_view.hpp"

namespace quorvex {

inline constexpr std::int64_t PROGRAM_DUDERU_SLOT_SIZE = 4960;
inline constexpr std::int64_t PROGRAM_NAUTILUS_SLOT_SIZE = 4954;

// True for equal sizes, and for a Program between the two Program sizes (either way).
bool can_adapt_object_blob(std::string_view object_type, std::int64_t source_size, std::int64_t target_size);

// The record fitted to `target_size` and what was done: "exact", "truncated_N" or "padded_N".
// ValueError "Cannot truncate object blob from A to B bytes: trailing N bytes are not zero
// padding." when a cut would drop a non-zero byte; nothing is returned then.
std::pair<Bytes, std::string> adapt_object_blob(ByteView source_blob, std::int64_t target_size,
                                                std::optional<ByteView> target_original = std::nullopt);

}  // namespace quorvex
