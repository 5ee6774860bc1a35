/*
 * Checks the scan that pulls readable names out of a PCG file, and the map form of the parse
 * records. Byte-level cases go through scan, which parses memory and needs no file; where whole
 * name lists are compared, ascii_names first drops the names with other characters. Two cases go
 * through a path instead, one to a file that does not exist and one to a file written in a
 * temporary directory. The order of warnings matters: those of the inventory come first and the
 * closing warning last.
 */
#include "parsers/pcg_input.hpp"

#include <gtest/gtest.h>

#include "parsers/chunk_reader.hpp"
#include "support/fixtures/byte_text.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testkit::TempDir;

// Texts separated by three NUL bytes, so that no UTF-16 run forms across two of them.
std::string texts(const std::vector<std::string>& items) {
    // The s suffix keeps the NUL bytes; as plain C strings these literals would end at the first
    // one and add nothing.
    std::string out = "\0\0\0"s;
    for (const std::string& item : items) out += item + "\0\0\0"s;
    return out;
}

// The names made only of ASCII (the UTF-16 reading of ASCII text gives other names too).
std::vector<std::string> ascii_names(const ParseReport& report) {
    std::vector<std::string> out;
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // the test below 0x80.
    for (const std::string& name : report.readable_strings)
        if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            out.push_back(name);
    return out;
}

ParseReport scan(const std::string& bytes, std::int64_t min_length = 5) {
    return parse_pcg_names_bytes(ByteView(std::string_view(bytes)), "Set.PCG", min_length);
}

TEST(PcgNameScan, UnreadableFileGivesOneWarning) {
    TempDir dir;
    ParseReport report = parse_pcg_names(dir / "none.PCG");
    EXPECT_EQ(report.parser, "pcg");
    ASSERT_EQ(report.warnings.size(), 1u);
    // Just the start of the message is compared, so the wording after the error number is free to
    // differ.
    EXPECT_EQ(report.warnings[0].rfind("Could not read PCG file: [Errno 2]", 0), 0u);
    EXPECT_TRUE(report.readable_strings.empty());
    EXPECT_TRUE(report.metadata.empty());
}

TEST(PcgNameScan, CleansAndFiltersNames) {
    struct Case {
        const char* name;
        std::vector<std::string> items;
        std::vector<std::string> names;
    };
    const std::string forty_eight(48, 'a');
    // A control word is dropped when it is the whole name, so Program 1 stays. Repeats are found
    // without regard to case.
    const std::vector<Case> cases = {
        {"white space collapsed", {"  Grand   Piano   "}, {"Grand Piano"}},
        {"48 characters pass, 49 do not", {forty_eight, forty_eight + "b"}, {forty_eight}},
        {"control words", {"Program", "COMBI", "Duderu", "Program 1", "My Kit"}, {"Program 1", "My Kit"}},
        {"a letter is needed", {"12345", "1-2-3", "12a45"}, {"12a45"}},
        {"first spelling wins", {"Warm Pad", "WARM PAD", "warm pad"}, {"Warm Pad"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ascii_names(scan(texts(c.items))), c.names);
    }
    // The minimum length is the caller's: with 3 all three names pass, with the default of 5 just
    // the five-letter one does.
    EXPECT_EQ(ascii_names(scan(texts({"abc", "abcd", "abcde"}), 3)), (std::vector<std::string>{"abc", "abcd", "abcde"}));
    EXPECT_EQ(ascii_names(scan(texts({"abc", "abcd", "abcde"}))), (std::vector<std::string>{"abcde"}));
}

TEST(PcgNameScan, Utf16NamesUseUnicodeWhiteSpace) {
    // The two no-break spaces and the two plain spaces each become one space, so the name is found
    // as plain ASCII.
    ParseReport report = scan("\0\0\0\0"s + testkit::utf16le(u"Pi\u00A0\u00A0ano  Bright") + "\0\0\0"s);
    const std::vector<std::string>& names = report.readable_strings;
    EXPECT_NE(std::find(names.begin(), names.end(), "Pi ano Bright"), names.end());
}

TEST(PcgNameScan, KeepsTheFirstFiveHundred) {
    std::vector<std::string> items;
    // Counting from 10000 gives all names six characters, above the minimum length of 5, and no
    // two alike, so the limit alone decides what is dropped.
    for (int i = 0; i < 600; ++i) items.push_back("N" + std::to_string(10000 + i));
    ParseReport report = scan(texts(items));
    ASSERT_EQ(report.readable_strings.size(), 500u);
    EXPECT_EQ(report.readable_strings.front(), "N10000");
    EXPECT_EQ(report.readable_strings.back(), "N10499");
}

TEST(PcgNameScan, AttachesTheInventoryAndEndsWithTheClosingWarning) {
    testkit::PcgFixture set(testkit::PcgModel::Nautilus);
    set.program_bank(testkit::PcgIdentity::user(0)).names({"Grand Piano", "Strings"});
    const Bytes bytes = set.bytes();
    TempDir dir;
    fs::path path = dir / "SET.PCG";
    testkit::write_file(path, std::string(bytes.begin(), bytes.end()));
    ParseReport report = parse_pcg_names(path);
    EXPECT_EQ(report.file_path, path.string());
    const std::vector<std::string> names = ascii_names(report);
    EXPECT_NE(std::find(names.begin(), names.end(), "Grand Piano"), names.end());
    // The file is read a second time for its inventory, so that the expected warnings and metadata
    // come from the inventory reader and not from fixed texts.
    PcgInventory inventory = parse_pcg_inventory(path);
    std::vector<std::string> warnings = inventory.warnings;
    warnings.emplace_back(PCG_NAMES_CLOSING_WARNING);
    EXPECT_EQ(report.warnings, warnings);
    ASSERT_TRUE(report.metadata.contains("pcg_inventory"));
    EXPECT_EQ(report.metadata["pcg_inventory"], inventory.to_json(false));

    ParseReport not_a_pcg = scan(texts({"Hello World"}));
    ASSERT_GE(not_a_pcg.warnings.size(), 2u);
    EXPECT_EQ(not_a_pcg.warnings.front(), PCG_WARNING_NO_KORG_SIGNATURE);
    EXPECT_EQ(not_a_pcg.warnings.back(), PCG_NAMES_CLOSING_WARNING);
}

TEST(ParseRecords, MapForms) {
    // No path, confidence or reason is given, so the map shows the defaults of an unresolved
    // reference.
    ReferenceResult bare{"a.KSF", "a.KSF", ".ksf", 7, "ascii"};
    EXPECT_EQ(dump_json(bare.to_json()),
              R"({"raw": "a.KSF", "normalized": "a.KSF", "extension": ".ksf", "offset": 7, "encoding": "ascii", )"
              R"("resolved_path": null, "confidence": "unknown", "reason": "Unresolved reference"})");
    ParseReport empty{"kmp", "x.KMP"};
    EXPECT_EQ(dump_json(empty.to_json()),
              R"({"parser": "kmp", "file_path": "x.KMP", "references": [], "readable_strings": [], "warnings": [], "metadata": {}})");
    ParseReport other{"kmp", "y.KMP"};
    other.warnings.push_back("w");
    EXPECT_TRUE(empty.warnings.empty());
    ParseReport three{"ksc", "s.KSC", {bare, bare, bare}};
    three.references[1].raw = "b.KSF";
    Json map = three.to_json();
    ASSERT_EQ(map["references"].size(), 3u);
    EXPECT_EQ(map["references"][1]["raw"], "b.KSF");
    // The map holds copies: adding to it leaves the report unchanged.
    map["warnings"].push_back("added");
    EXPECT_TRUE(three.warnings.empty());
}

}  // namespace
}  // namespace quorvex
