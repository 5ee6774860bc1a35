// An exFAT image of its own, made with mkfs.exfat on a loop device and mounted through FUSE with
// mount.exfat-fuse, as a USB stick the keyboard reads is: for the benchmarks that time writing
// onto such a drive beside the same writing on the system's own disk. Needs root, /dev/fuse and
// the tools (scripts/setup installs exfat-fuse and exfatprogs); `missing()` says what is not
// there, and the benchmark is skipped with it.
#pragma once

#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/files/temp_dir.hpp"

namespace quorvex::bench {

class ExfatImage {
public:
    // An image of `size` (as fallocate takes it, "2G").
    explicit ExfatImage(const std::string& size) {
        if (!(missing_ = missing_tools()).empty()) return;
        const std::filesystem::path base = std::filesystem::canonical(temp_.path());
        image_ = base / "stick.img";
        mounted_at_ = base / "stick";
        std::filesystem::create_directories(mounted_at_);
        // Its blocks allocated up front: what is timed writes onto the drive, not the image file's
        // growth on the system's disk, which would weigh on whatever wrote first.
        const bool made = run("fallocate -l " + size + " " + quoted(image_)) == 0 || run("truncate -s " + size + " " + quoted(image_)) == 0;
        if (!made || run("mkfs.exfat -L STICK " + quoted(image_)) != 0) {
            missing_ = "the exFAT image could not be made";
            return;
        }
        const std::filesystem::path listed = base / "loop";
        if (std::system(("losetup -f --show " + quoted(image_) + " > " + quoted(listed) + " 2>/dev/null").c_str()) != 0) {
            missing_ = "no loop device could be set up for the exFAT image";
            return;
        }
        std::getline(std::ifstream(listed), loop_);
        // Asked to count the driver's requests (QUORVEX_BENCH_STICK_REQUESTS names a file for its
        // log), the driver runs in the foreground, telling each request it answers.
        if (const char* log = std::getenv("QUORVEX_BENCH_STICK_REQUESTS"); log && *log) {
            requests_log_ = log;
            if (std::system(("mount.exfat-fuse -d " + quoted(loop_) + " " + quoted(mounted_at_) + " > " +
                             quoted(requests_log_) + " 2>&1 &").c_str()) != 0) {
                missing_ = "the exFAT image could not be mounted through FUSE";
                return;
            }
            mounted_ = true;
            for (int attempt = 0; attempt < 100 && !fuse_mounted(); ++attempt) ::usleep(50000);
        } else {
            if (run("mount.exfat-fuse " + quoted(loop_) + " " + quoted(mounted_at_)) != 0) {
                missing_ = "the exFAT image could not be mounted through FUSE";
                return;
            }
            mounted_ = true;
        }
        if (!fuse_mounted()) missing_ = "the exFAT image is not mounted";
    }
    ~ExfatImage() {
        if (mounted_)
            for (int attempt = 0; attempt < 50 && run("fusermount -u " + quoted(mounted_at_)) != 0; ++attempt) ::usleep(100000);
        // exfat-fuse lets go of the loop device a moment after the unmount.
        if (!loop_.empty())
            for (int attempt = 0; attempt < 50 && run("losetup -d " + quoted(loop_)) != 0; ++attempt) ::usleep(100000);
    }
    ExfatImage(const ExfatImage&) = delete;
    ExfatImage& operator=(const ExfatImage&) = delete;

    // Why it cannot be used here, in a sentence; empty once it is mounted.
    const std::string& missing() const { return missing_; }
    // The drive's top folder.
    const std::filesystem::path& root() const { return mounted_at_; }

    // The requests the driver answered so far, by their kind ("LOOKUP", "WRITE"), when counted.
    std::map<std::string, long> requests() const {
        std::map<std::string, long> counted;
        if (requests_log_.empty()) return counted;
        std::ifstream log(requests_log_);
        constexpr std::string_view OPCODE = ", opcode: ";
        for (std::string line; std::getline(log, line);)
            if (const std::size_t at = line.find(OPCODE); at != std::string::npos && line.find("unique: ") < at) {
                    const std::size_t from = at + OPCODE.size();
                ++counted[line.substr(from, line.find(' ', from) - from)];
            }
        return counted;
    }
    bool counts_requests() const { return !requests_log_.empty(); }

private:
    static constexpr long FUSE_MAGIC = 0x65735546;

    bool fuse_mounted() const {
        struct statfs info {};
        return ::statfs(mounted_at_.c_str(), &info) == 0 && info.f_type == FUSE_MAGIC;
    }

    static std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
    static int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

    static std::string missing_tools() {
        std::vector<std::string> missing;
        if (::access("/dev/fuse", R_OK | W_OK) != 0) missing.emplace_back("/dev/fuse");
        if (::geteuid() != 0 || ::access("/dev/loop-control", R_OK | W_OK) != 0)
            missing.emplace_back("loop devices of its own (root and /dev/loop-control)");
        for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount"})
            if (run(std::string("command -v ") + tool) != 0) missing.emplace_back(tool);
        if (missing.empty()) return {};
        std::string names;
        for (std::size_t i = 0; i < missing.size(); ++i) names += (i ? ", " : "") + missing[i];
        return "an exFAT image cannot be mounted through FUSE here: this machine lacks " + names;
    }

    testkit::TempDir temp_;
    std::filesystem::path image_;
    std::filesystem::path mounted_at_;
    std::string loop_;
    std::string requests_log_;
    bool mounted_ = false;
    std::string missing_;
};

}  // namespace quorvex::bench
