// display_sizes: a number of bytes as the words show it.
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

// "1023 B", "1.5 KB", ... "1024.0 TB". The text form reads a decimal number first and throws
// ValueError when it holds none.
std::string display_size(double num_bytes);
std::string display_size(std::string_view num_bytes);

}  // namespace quorvex
