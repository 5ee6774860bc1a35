/*
 * Builds a 16 MiB exFAT image in the test's folder, attaches it to a loop device and mounts it
 * through FUSE, all by shell commands whose exit status decides the next step. The constructor
 * leaves either a mount or a reason in `why_`. The loop device stays attached across an unmount,
 * so the same image can be mounted again elsewhere until the destructor detaches it.
 */
#include "support/files/exfat_stick.hpp"

#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "support/files/temp_dir.hpp"

namespace quorvex::testkit {

namespace {

namespace fs = std::filesystem;

constexpr long FUSE_MAGIC = 0x65735546;

int quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// No escape works inside single quotes, so a quote in the path closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string shell_words(const fs::path& path) {
    std::string out = "'";
    for (const char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

ExfatStick::ExfatStick(const fs::path& base) {
    std::vector<std::string> missing;
    if (::access("/dev/fuse", R_OK | W_OK) != 0) missing.emplace_back("/dev/fuse");
    if (::geteuid() != 0 || ::access("/dev/loop-control", R_OK | W_OK) != 0) missing.emplace_back("loop devices");
    for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount"})
        if (quiet(std::string("command -v ") + tool) != 0) missing.emplace_back(tool);
    if (!missing.empty()) {
        why_ = "an exFAT image cannot be mounted through FUSE here: this machine lacks";
        for (std::size_t i = 0; i < missing.size(); ++i) why_ += (i == 0 ? " " : ", ") + missing[i];
        return;
    }
    const fs::path image = base / "stick.img";
    const fs::path stick = base / "stick";
    home_ = stick;
    // losetup prints the device it picked, but std::system hands back only a status, so the name
    // passes through this file.
    const fs::path listed = base / "stick.loop";
    fs::create_directories(stick);
    if (quiet("truncate -s 16M " + shell_words(image)) != 0 || quiet("mkfs.exfat -L STICK " + shell_words(image)) != 0 ||
        std::system(("losetup -f --show " + shell_words(image) + " > " + shell_words(listed) + " 2>/dev/null").c_str()) != 0) {
        why_ = "no exFAT image on a loop device could be made here";
        return;
    }
    loop_ = read_file(listed);
    while (!loop_.empty() && loop_.back() == '\n') loop_.pop_back();
    if (!mount()) why_ = "the image could not be mounted through FUSE here (FUSE mounts may be refused in this container)";
}

bool ExfatStick::mount(const std::optional<fs::path>& place) {
    const fs::path at = place.value_or(home_);
    // `mounted_` holds one place, so a second mount is refused until `unmount` clears it.
    if (mounted_ || loop_.empty()) return false;
    // exfat-fuse lets go of the loop device a moment after an unmount.
    int done = -1;
    for (int attempt = 0; attempt < 50 && done != 0; ++attempt) {
        if (attempt > 0) ::usleep(100000);
        done = quiet("mount.exfat-fuse " + shell_words(fs::path(loop_)) + " " + shell_words(at));
    }
    struct statfs drive {};
    // Exit status 0 is not enough: the folder itself must answer as a FUSE filesystem.
    if (done != 0 || ::statfs(at.c_str(), &drive) != 0 || drive.f_type != FUSE_MAGIC) return false;
    mounted_ = at;
    return true;
}

bool ExfatStick::unmount() {
    // On failure `mounted_` keeps its value, so the destructor tries again.
    if (!mounted_ || quiet("fusermount -u " + shell_words(*mounted_)) != 0) return false;
    mounted_.reset();
    return true;
}

// The unmount comes first because the mount holds the loop device; the detach is then tried up to
// 50 times, over about 5 seconds.
ExfatStick::~ExfatStick() {
    if (mounted_) quiet("fusermount -u " + shell_words(*mounted_));
    if (!loop_.empty())
        for (int attempt = 0; attempt < 50 && quiet("losetup -d " + loop_) != 0; ++attempt) ::usleep(100000);
}

}  // namespace quorvex::testkit
