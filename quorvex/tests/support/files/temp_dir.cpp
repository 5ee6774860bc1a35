#include "support/files/temp_dir.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/mount.h>

#include "support/files/fixture_files.hpp"

namespace quorvex::testkit {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // Its real path: a held folder is opened from "/" with no link followed, and the system's
    // temporary folder may be reached through one.
    path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void fill_disk(const std::filesystem::path& file) {
    std::FILE* filler = std::fopen(file.c_str(), "wb");
    if (!filler) throw std::runtime_error("cannot write " + file.string());
    static const std::string block(65536, '\0');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {}
    // The last bytes one at a time, each flushed, so none is left free behind the buffer.
    for (int i = 0; i < 65536 && std::fputc(0, filler) != EOF && std::fflush(filler) == 0; ++i) {}
    std::fclose(filler);
}

SmallDisk::SmallDisk(const std::filesystem::path& at, const std::string& size) : at_(at) {
    std::filesystem::create_directories(at);
    const std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

// The bytes as read_file_bytes reads them, with its faults.
std::string read_file(const std::filesystem::path& path) {
    const Bytes data = read_file_bytes(path);
    return std::string(data.begin(), data.end());
}

std::vector<std::string> entry_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace quorvex::testkit
