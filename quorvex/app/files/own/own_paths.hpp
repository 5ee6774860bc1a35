// own_paths: the private temporary folder and the cache found, judged and held once, the folders
// made in them, and their paths: the layer's own forms own_folder (own_folders.hpp) holds them by.
// What the choice tells outside the layer is in temp_and_cache_choice.hpp, made here too.
#pragma once

#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The cache folder held open, and its path in `path`: the way to it walked as a named place's
// (another account's link on the way a ForeignLinkRefusal, nothing made past it), its missing
// folders made 0700, it opened with no link followed, judged a folder of this user and tightened
// to 0700 through its descriptor; PermissionError otherwise. `make` false: nothing is made, and a
// cache folder that is not there is -1. The layer's way to own_folder(OwnFolder::Cache) (own_folders.hpp).
UniqueFd open_private_cache_dir(std::filesystem::path& path, bool make = true);

// The forms own_folder (own_folders.hpp) is built on, the layer's own:
// - private_temp_folder: another descriptor of the private temporary folder held since it was
//   found and judged; refuse_foreign_temp the PermissionError for it or a folder in it that is not
//   a folder of this user;
// - private_temp_subfolder: the folder `name` in it, made 0700 when missing and opened from its
//   descriptor with no link followed; a PermissionError when what stands there is not this user's;
// - private_cache_folder (open_private_cache_dir held, else the stand-in), its form that makes
//   nothing (none when it is not there), refuse_foreign_cache, and private_cache_subfolder, made
//   and judged as private_temp_subfolder is.
// - private_temp_dir: the private temporary folder's path (found at the first call as
//   private_temp_folder finds it), and chosen_private_temp_dir, its path once found (none before);
// - private_cache_path: the cache folder's path, `$XDG_CACHE_HOME/Plexa Studio`, else
//   `~/.cache/Plexa Studio`; nothing made.
// Outside the layer an own folder's path is asked of the folder own_folder holds (Dir::shown).
Dir private_temp_folder();
std::filesystem::path private_temp_dir();
std::optional<std::filesystem::path> chosen_private_temp_dir();
inline constexpr const char* CACHE_FOLDER_NAME = "Plexa Studio";
std::filesystem::path private_cache_path();
[[noreturn]] void refuse_foreign_temp(const std::filesystem::path& folder);
Dir private_temp_subfolder(const std::string& name);
Dir private_cache_folder();
std::optional<Dir> private_cache_folder_if_there();
[[noreturn]] void refuse_foreign_cache(const std::filesystem::path& folder);
Dir private_cache_subfolder(const std::string& name);

}  // namespace quorvex
