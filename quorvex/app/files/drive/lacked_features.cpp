/*
 * Matches an errno value against four refusals; zero and EEXIST give false.
 */
#include "files/drive/lacked_features.hpp"

#include <cerrno>

namespace quorvex {

bool lacks_feature(int error) noexcept {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

}  // namespace quorvex
