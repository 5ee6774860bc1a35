/*
 * Closes the owned descriptor at destruction or before taking over another's; a negative number
 * owns nothing.
 */
#include "files/held/unique_fd.hpp"

#include <unistd.h>

namespace quorvex {

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release_raw();
    }
    return *this;
}

}  // namespace quorvex
