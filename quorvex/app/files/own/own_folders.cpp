#include "files/own/own_folders.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/own/private_folders.hpp"
#include "files/held/unique_fd.hpp"
#include "files/own/data_folder_judging.hpp"
#include "files/own/own_paths.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// The private temporary folder or the cache folder (own_folder): the folder itself, or `below` in it.
std::optional<Dir> temporary_or_cache(OwnFolder which, const OwnFolderAsk& ask) {
    const std::string name(ask.below);
    if (ask.make) {
        if (which == OwnFolder::Temporary) return name.empty() ? private_temp_folder() : private_temp_subfolder(name);
        return name.empty() ? private_cache_folder() : private_cache_subfolder(name);
    }
    std::optional<Dir> top = which == OwnFolder::Temporary ? std::optional<Dir>(private_temp_folder())
                                                           : private_cache_folder_if_there();
    if (!top || name.empty()) return top;
    return top->folder_if_there(fs::path(name));
}

}  // namespace

// ---- An own folder held -----------------------------------------------------------------------------

struct HeldOwnFolder::Held {
    Dir folder;
    // Before the folders below: released only after they are.
    UniqueFd lock{-1};
    // The folders the data folder's links lead to (a library on a bigger disk), held from the
    // start by their names there.
    std::vector<std::pair<std::string, Dir>> linked;
    std::vector<Place> places;
};

HeldOwnFolder::HeldOwnFolder() : held_(std::make_unique<Held>()) {}
HeldOwnFolder::~HeldOwnFolder() = default;
HeldOwnFolder::HeldOwnFolder(HeldOwnFolder&&) noexcept = default;
HeldOwnFolder& HeldOwnFolder::operator=(HeldOwnFolder&&) noexcept = default;

HeldOwnFolder::operator bool() const noexcept { return held_ && held_->folder.valid(); }

const Dir& HeldOwnFolder::folder() const& noexcept {
    static const Dir none;
    return held_ ? held_->folder : none;
}

Dir HeldOwnFolder::folder() && { return held_ ? std::move(held_->folder) : Dir(); }

std::optional<Dir> HeldOwnFolder::if_there() && {
    if (!*this) return std::nullopt;
    return std::move(held_->folder);
}

std::optional<Dir> HeldOwnFolder::kept_folder(std::string_view name) const {
    if (!*this) return std::nullopt;
    for (const auto& [linked_name, folder] : held_->linked)
        if (linked_name == name) return folder.copy();
    return held_->folder.folder_if_there(fs::path(name));
}

const std::vector<HeldOwnFolder::Place>& HeldOwnFolder::places() const noexcept {
    static const std::vector<Place> none;
    return held_ ? held_->places : none;
}

void HeldOwnFolder::release() noexcept {
    if (!held_) return;
    held_->lock = UniqueFd(-1);
    held_->places.clear();
    held_->linked.clear();
}

HeldOwnFolder own_folder(OwnFolder which, const OwnFolderAsk& ask) {
    HeldOwnFolder out;
    HeldOwnFolder::Held& held = *out.held_;
    if (which != OwnFolder::Data) {
        if (std::optional<Dir> folder = temporary_or_cache(which, ask)) held.folder = std::move(*folder);
        return out;
    }
    const fs::path& path = ask.at;
    if (!ask.start) {
        held.folder = judge_data_folder_alone(path);
        set_private_folder(held.folder);
        return out;
    }
    JudgedDataFolder judged = judge_data_folder_at_start(path, ask.entries);
    held.folder = std::move(judged.folder);
    held.lock = std::move(judged.lock);
    held.linked = std::move(judged.linked);
    // The engine's own sets are recorded by the paths their import resolved: each held folder is
    // known by the path the user gave and by its real one, so those sets are opened beneath it.
    std::error_code error;
    const fs::path given = fs::absolute(path, error).lexically_normal();
    const std::string real = held.folder.real_place();
    const auto add = [&held](const fs::path& place, const Dir& folder) {
        if (!place.empty() && std::none_of(held.places.begin(), held.places.end(), [&](const HeldOwnFolder::Place& one) {
                return one.path == place && one.folder == &folder;
            }))
            held.places.push_back({place, &folder});
    };
    if (!error) add(given, held.folder);
    if (!real.empty()) add(fs::path(real), held.folder);
    for (const auto& [name, folder] : held.linked) {
        if (!error) add(given / name, folder);
        if (!real.empty()) add(fs::path(real) / name, folder);
        if (const std::string place = folder.real_place(); !place.empty()) add(fs::path(place), folder);
    }
    // From here on every file written below these folders is its user's alone.
    set_private_folder(held.folder);
    for (const auto& linked : held.linked) add_private_folder(linked.second);
    return out;
}

}  // namespace quorvex
