#include "utils/dir_staged_reads.hpp"

#include <cerrno>

namespace quorvex {

bool is_computer_fault(int error_number) noexcept {
    return is_out_of_open_files(error_number) || error_number == ENOMEM || error_number == EIO;
}

}  // namespace quorvex
