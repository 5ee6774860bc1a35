// page_cache: what the system has still to write of files, for tests of what reaches the disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::testkit {

// The files below `folder` ("/"-joined relative paths, sorted) some of whose pages are not on the
// disk yet (dirty or being written); none where the system does not tell: a kernel without
// cachestat (before 6.5), or a file system that keeps its files in memory only.
std::optional<std::vector<std::string>> files_not_on_disk(const std::filesystem::path& folder);

// Why files_not_on_disk cannot tell for `folder`; empty when it can. For a test's GTEST_SKIP.
std::string why_unwritten_pages_are_unknown(const std::filesystem::path& folder);

}  // namespace quorvex::testkit
