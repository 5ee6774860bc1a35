// content_keys: what tells two object records apart by what they hold.
//
// A content key sees an object record's bytes, never its name or tag, and is the system's one rule
// for "the same content": the reference index, bank editing, duplicate merging, object
// fingerprints and the duplicates report all compare through it, so the same bytes always give
// the same key. Beside the keys: the blank-record test and the name reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "utils/byte_view.hpp"

namespace quorvex::library_sweep {

// The tag bytes that begin an object record; they never take part in a content key.
inline constexpr std::size_t TAG_SIZE = 4;
// The width of an object's name field.
inline constexpr std::size_t NAME_SIZE = 24;

// "<length>:<40 hex digits of SHA-1>" over a copy of the record with its first TAG_SIZE bytes and
// (when 0 <= name_at < length) the NAME_SIZE bytes from name_at set to zero, cut at its end.
std::string content_key(ByteView record, std::optional<std::int64_t> name_at);
// With name_at 0: the digest over NAME_SIZE zero bytes and the record from byte NAME_SIZE on (the
// length stays the record's own); otherwise content_key.
std::string record_key(ByteView record, std::optional<std::int64_t> name_at);
// True when every byte after the first TAG_SIZE is zero.
bool is_blank(ByteView record) noexcept;
// The NAME_SIZE bytes at name_at, cut at the first zero byte, non-ASCII bytes dropped, white
// space stripped.
std::string record_name(ByteView record, std::int64_t name_at);

}  // namespace quorvex::library_sweep
