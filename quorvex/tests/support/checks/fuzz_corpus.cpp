/*
 * Compares seed bytes built by a test with the files of the corpus folder, or rewrites those files
 * first when asked to.
 */
#include "support/checks/fuzz_corpus.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/files/temp_dir.hpp"

namespace quorvex::testkit {

void expect_corpus_seed(std::string_view target, const std::string& name, const std::string& bytes) {
    const char* source = std::getenv("QUORVEX_TEST_SOURCE");
    if (source == nullptr) GTEST_SKIP() << "QUORVEX_TEST_SOURCE is not set";
    SCOPED_TRACE(name);
    const std::filesystem::path path = std::filesystem::path(source) / "quorvex" / "fuzz" / "corpus" / target / name;
    // Writing comes before the checks, so a seed that does not exist yet is created and then
    // compared like the rest.
    if (std::getenv("QUORVEX_WRITE_CORPUS") != nullptr) write_file(path, bytes);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(read_file(path) == bytes) << "seed differs from the writer; run with QUORVEX_WRITE_CORPUS=1";
}

void expect_corpus_seeds(std::string_view target, const std::map<std::string, std::string>& seeds) {
    // A skip or a failed ASSERT returns from the inner call only, so the remaining seeds are still
    // visited.
    for (const auto& [name, bytes] : seeds) expect_corpus_seed(target, name, bytes);
}

}  // namespace quorvex::testkit
