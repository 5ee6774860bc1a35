// held_modes: the mode of a held file or folder, on a drive that keeps modes and on one without
// them (a FAT32 or exFAT stick), whose files stand as its mount says.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

// The mode of the held file or folder: 0 or the error number. A file system without modes refuses
// (lacks_feature): its files stand as the drive's mount says.
int change_mode(const UniqueFd& file, mode_t mode) noexcept;
int change_mode(const Dir& folder, mode_t mode) noexcept;
// The same for the open descriptor `fd`.
int change_mode(int fd, mode_t mode) noexcept;

// Gives the held file the mode `mode`: a fault naming `shown` when the system refuses (a drive
// without modes among them: change_mode lets such a drive be).
void set_held_mode(const UniqueFd& file, mode_t mode, const std::filesystem::path& shown);

}  // namespace quorvex
