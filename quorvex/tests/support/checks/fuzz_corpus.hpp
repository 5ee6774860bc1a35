// fuzz_corpus: keeps the committed seed files of the fuzz targets equal to what the fixture kit
// writes, so a change of the writer shows up as a failing test instead of stale seeds.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quorvex::testkit {

// Expects quorvex/fuzz/corpus/<target>/<name> (below QUORVEX_TEST_SOURCE) to hold exactly `bytes`.
// With QUORVEX_WRITE_CORPUS set the file is written first. Skips when QUORVEX_TEST_SOURCE is unset.
void expect_corpus_seed(std::string_view target, const std::string& name, const std::string& bytes);
void expect_corpus_seeds(std::string_view target, const std::map<std::string, std::string>& seeds);

}  // namespace quorvex::testkit
