// drive_room: the room a save or an export finds on the drive it writes to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "files/folder/dir.hpp"

namespace quorvex {

// The bytes free for this user on the drive of the folder held, asked once before anything is
// written. None when the drive tells no size (some FUSE drives answer with no blocks at all) or
// cannot be asked: the caller then writes and lets the drive's own fault say when it is full, and
// the engine log tells that the room was not known (`free_space_unknown`).
std::optional<std::uint64_t> room_on_drive(const Dir& folder);
// The same room with the drive's unit of allocation (allocation_unit_below), told by the same
// question to the drive.
struct RoomAndUnit {
    std::optional<std::uint64_t> free;
    std::uint64_t unit = 4096;
};
RoomAndUnit room_and_unit_on_drive(const Dir& folder);

// Test hook: when set, room_on_drive asks it for the free bytes of a folder instead of the drive
// (none: a drive that tells no size).
std::function<std::optional<std::int64_t>(const std::filesystem::path& folder)>& free_space_probe();

}  // namespace quorvex
