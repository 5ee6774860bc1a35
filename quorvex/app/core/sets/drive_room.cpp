/*
 * Finds how many bytes a held folder's drive has free and its allocation unit, asking the probe
 * for the free bytes when one is set, and logs when they stay unknown.
 */
#include "core/sets/drive_room.hpp"

#include <algorithm>
#include <string>

#include "files/drive/drive_facts.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

RoomAndUnit room_and_unit_on_drive(const Dir& folder) {
    RoomAndUnit room;
    if (free_space_probe()) {
        room.unit = allocation_unit_below(folder);
        // A negative answer is clamped before the cast: -1 becomes 0 and not a huge unsigned
        // number.
        if (const std::optional<std::int64_t> told = free_space_probe()(folder.shown()))
            room.free = static_cast<std::uint64_t>(std::max<std::int64_t>(0, *told));
    } else {
        const DriveSpace space = space_on_drive(folder);
        room.unit = space.unit;
        room.free = space.free;
    }
    if (!room.free)
        log_event(get_logger(LOGGER_NAME), "free_space_unknown", Json::object({{"folder", folder.shown().string()}}));
    return room;
}

std::optional<std::uint64_t> room_on_drive(const Dir& folder) { return room_and_unit_on_drive(folder).free; }

std::function<std::optional<std::int64_t>(const std::filesystem::path& folder)>& free_space_probe() {
    // Starts empty, which tests as false, so the drive is asked.
    static std::function<std::optional<std::int64_t>(const std::filesystem::path&)> probe;
    return probe;
}

}  // namespace quorvex
