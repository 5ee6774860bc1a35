/*
 * Builds the quoted names and the one sentence that faults show; a path that ends in a separator
 * has no last part, so it is quoted whole.
 */
#include "files/names/file_fault_words.hpp"

namespace quorvex {

std::string quoted_file_name(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    return "'" + (name.empty() ? path.string() : name) + "'";
}

std::string outside_set_words(const std::filesystem::path& file) {
    return "'" + file.filename().string() +
           "' is a link to a file outside the set's folder, or lies on another disk mounted in it, so it was "
           "not read.";
}

}  // namespace quorvex
