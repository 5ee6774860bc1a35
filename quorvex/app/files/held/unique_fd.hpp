// unique_fd: one open file descriptor owned, closed when it goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>

#include "utils/byte_view.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// Owns one open file descriptor and closes it when it goes. Outside the layer it is held and
// handed to the layer's calls whole: whether it holds a file is asked by valid(); the number itself
// (raw(), release_raw()) is the layer's own, and scripts/check-file-calls refuses it elsewhere.
class UniqueFd {
public:
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release_raw()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    // Whether it holds an open file: false when the open that made it failed (errno tells why).
    bool valid() const noexcept { return fd_ >= 0; }
    int raw() const noexcept { return fd_; }
    int release_raw() noexcept { int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_;
};

}  // namespace quorvex
