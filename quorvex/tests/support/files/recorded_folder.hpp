// recorded_folder: a folder a test made (or the engine recorded) opened again by its whole path, as
// the engine reopens a place it recorded (from "/" with no link followed).
#pragma once

#include <filesystem>

#include "files/folder/dir.hpp"
#include "files/named/named_places.hpp"

namespace quorvex::testkit {

inline Dir open_recorded_folder(const std::filesystem::path& path) {
    return open_named_folder(path, {.recorded = true});
}

}  // namespace quorvex::testkit
