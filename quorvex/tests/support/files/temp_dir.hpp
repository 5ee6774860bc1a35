// temp_dir: a fresh folder per test, removed when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvex::testkit {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file (creating parent folders); test helper only.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// Writes `file` until its disk has not one byte left, for tests of a disk that filled up.
void fill_disk(const std::filesystem::path& file);
// A small tmpfs mounted at `at` (made if missing) for a test of a disk that fills, unmounted when
// the test ends; `mounted()` is false where this machine may not mount (the test then skips).
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& at, const std::string& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const noexcept { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

// The names of a folder's entries, sorted.
std::vector<std::string> entry_names(const std::filesystem::path& folder);

}  // namespace quorvex::testkit
