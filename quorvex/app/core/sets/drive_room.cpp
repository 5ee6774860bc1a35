#include "core/sets/drive_room.hpp"

#include <algorithm>
#include <string>

#include "files/drive/drive_facts.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

std::optional<std::uint64_t> room_on_drive(const Dir& folder) {
    std::optional<std::uint64_t> free;
    if (free_space_probe()) {
        if (const std::optional<std::int64_t> told = free_space_probe()(folder.shown()))
            free = static_cast<std::uint64_t>(std::max<std::int64_t>(0, *told));
    } else {
        free = free_bytes_on_drive(folder);
    }
    if (!free)
        log_event(get_logger(LOGGER_NAME), "free_space_unknown", Json::object({{"folder", folder.shown().string()}}));
    return free;
}

std::function<std::optional<std::int64_t>(const std::filesystem::path& folder)>& free_space_probe() {
    static std::function<std::optional<std::int64_t>(const std::filesystem::path&)> probe;
    return probe;
}

}  // namespace quorvex
