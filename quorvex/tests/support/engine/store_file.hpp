// store_file: the engine's database opened as the engine opens it, from a path a test names.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "persistence/origin_store.hpp"
#include "files/named/named_places.hpp"

namespace quorvex::testkit {

// The database at `path` in its folder held (made where it is missing), as the engine holds its
// data folder from the start.
inline OriginStore store_at(const std::filesystem::path& path, std::string app_version = "0.2.0-modernization") {
    return OriginStore(open_named_folder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."), {.make = true}),
                       path, std::move(app_version));
}

}  // namespace quorvex::testkit
