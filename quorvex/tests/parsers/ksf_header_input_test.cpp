/*
 * Writes small sample files to a temporary directory, runs inspect_ksf on them and compares the
 * JSON it returns with exact text. The JSON describes the raw bytes and the file size, so a file
 * too short or too odd to be a sample still gets an answer, while a path that cannot be read as a
 * file throws FileError. The path in that answer is tidied text, and plain_path_text is tested for
 * it on bare strings.
 */
#include "parsers/ksf_header_input.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

TEST(KsfInspection, ShowsTheFirst32Bytes) {
    testkit::TempDir dir;
    testkit::KsfFixture fixture = testkit::plain_ksf(10);
    fixture.short_name = "Pad";
    testkit::write_file(dir / "A.KSF", testkit::ksf_bytes(fixture));
    Json result = inspect_ksf(dir.path().string() + "//./A.KSF");
    EXPECT_EQ(result["path"], (dir / "A.KSF").string());
    EXPECT_EQ(result["size"], 124);
    std::string hex = result["header_hex"];
    EXPECT_EQ(hex.rfind("53 4d 50 31 00 00 00 20 50 61 64 20", 0), 0u) << hex;
    // Each byte takes two digits and a space, less the final space: 32 * 3 - 1 = 95.
    EXPECT_EQ(hex.size(), 32u * 3 - 1);
    EXPECT_EQ(result["header_ascii"], "SMP1... Pad             ........");
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "size", "header_hex", "header_ascii"}));
}

TEST(KsfInspection, ShortFilesAndOddBytes) {
    testkit::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* hex;
        const char* ascii;
    };
    // The last case gives its length of 5, since the NUL inside it would otherwise end the string
    // after one byte.
    const Case cases[] = {
        {"empty", "", "", ""},
        {"ten bytes", "0123456789", "30 31 32 33 34 35 36 37 38 39", "0123456789"},
        {"unprintable bytes", std::string("\x7F\0\xE9~ ", 5), "7f 00 e9 7e 20", "...~ "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::write_file(dir / "X.KSF", c.bytes);
        Json result = inspect_ksf(dir / "X.KSF");
        EXPECT_EQ(result["header_hex"], c.hex);
        EXPECT_EQ(result["header_ascii"], c.ascii);
        EXPECT_EQ(result["size"], c.bytes.size());
    }
    EXPECT_THROW(inspect_ksf(dir / "missing.KSF"), FileError);
    EXPECT_THROW(inspect_ksf(dir.path()), FileError);
}

TEST(KsfInspection, PathText) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Repeated slashes and "." parts go, but ".." stays as written.
    const Case cases[] = {{"a//b/./c/", "a/b/c"}, {"/x/../y", "/x/../y"}, {"./a", "a"}, {"", "."}, {"///a", "/a"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(plain_path_text(c.input), c.expected);
    }
}

}  // namespace
}  // namespace quorvex
