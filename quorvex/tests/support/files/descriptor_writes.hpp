// A fixture file laid out through a descriptor of its own and the layer's own write, for tests
// of the ways a drive without links is written.
#pragma once

#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "files/held/file_writes.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/byte_view.hpp"

namespace quorvex::testkit {

// `text` written to the file `path` names, made 0600 when missing, and cut to it when it stands.
inline void write_through_descriptor(const std::filesystem::path& path, const std::string& text) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid()) << path;
    write_all(fd, ByteView(std::string_view(text)), path);
}

}  // namespace quorvex::testkit

namespace quorvex {

using testkit::write_through_descriptor;

}  // namespace quorvex
