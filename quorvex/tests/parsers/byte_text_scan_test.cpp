/*
 * Exercises the extraction of ASCII and UTF-16LE text runs from raw bytes and the search for file
 * names inside those runs. Small literal inputs fix offsets, minimum lengths and filtering rules.
 * Seeded random inputs compare the merged scan with a sorted concatenation of the two separate
 * extractions, and the hand-written matcher with a PCRE engine. File references are gathered both
 * from finished hits and directly from runs during a scan, and the two routes must agree.
 */
#include "parsers/byte_text_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

#include "support/fixtures/byte_text.hpp"
#include "support/checks/pcre_oracle.hpp"

namespace quorvex {
namespace {

using namespace std::string_literals;
using byte_text_detail::file_reference_matches;
using byte_text_detail::is_file_reference;
using testkit::PcreOracle;

// The file-name pattern as a regular expression, the reference for the hand-written matcher.
const char* FILE_REF_PATTERN =
    R"((?i)(?:[A-Za-z]:)?(?:[A-Za-z0-9 _.,;#@!$%&'()+\-\[\]{}]+[\\/])+[A-Za-z0-9 _.,;#@!$%&'()+\-\[\]{}]+\.(?:KMP|KSF|KSC|PCG)|[A-Za-z0-9 _.,;#@!$%&'()+\-\[\]{}]+\.(?:KMP|KSF|KSC|PCG))";

// Copies by the string's length, so embedded zero bytes survive; callers use the s literal suffix
// to keep them in the text.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

StringHit hit(std::int64_t offset, std::string text, std::string_view encoding) {
    return StringHit{offset, std::move(text), std::string(encoding)};
}

TEST(ByteTextScan, CharacterTests) {
    using byte_text_detail::is_ascii_printable;
    using byte_text_detail::is_utf16_text_codepoint;
    // ASCII text is 32 to 126, so a tab ends a run. The UTF-16 test differs at 0x7F, which it
    // accepts, and it rejects both ends of the surrogate range.
    EXPECT_FALSE(is_ascii_printable(31));
    EXPECT_TRUE(is_ascii_printable(32));
    EXPECT_TRUE(is_ascii_printable(126));
    EXPECT_FALSE(is_ascii_printable(127));
    EXPECT_FALSE(is_ascii_printable(9));
    for (int v : {9, 10, 13, 31, 0xD800, 0xDFFF, 0xFFFE}) EXPECT_FALSE(is_utf16_text_codepoint(v)) << v;
    for (int v : {32, 0x7F, 0xE000, 0xFFFD}) EXPECT_TRUE(is_utf16_text_codepoint(v)) << v;
}

TEST(ByteTextScan, AsciiRuns) {
    Bytes data = bytes_of("abc\0defg"s);
    // The default minimum is four characters: "abc" is dropped and "defg" is kept at byte offset
    // 4. Asking for three brings "abc" back.
    EXPECT_EQ(extract_ascii_strings(data), (std::vector<StringHit>{hit(4, "defg", "ascii")}));
    EXPECT_EQ(extract_ascii_strings(data, 3),
              (std::vector<StringHit>{hit(0, "abc", "ascii"), hit(4, "defg", "ascii")}));
    EXPECT_TRUE(extract_strings(Bytes{}).empty());
    EXPECT_TRUE(extract_ascii_strings(Bytes{}).empty());
    EXPECT_TRUE(extract_utf16le_strings(Bytes{}).empty());
}

TEST(ByteTextScan, Utf16RunsOfBothAlignments) {
    Bytes data = bytes_of(testkit::utf16le(u"ABCDE"));
    std::vector<StringHit> utf16 = extract_utf16le_strings(data);
    // Must be an ASSERT, because the next lines index both elements.
    ASSERT_EQ(utf16.size(), 2u);
    EXPECT_EQ(utf16[0], hit(0, "ABCDE", "utf-16-le"));
    // Read from byte 1, the pairs are 00 42, 00 43, 00 44 and 00 45, giving U+4200 to U+4500. That
    // is four units, just enough for the default minimum.
    EXPECT_EQ(utf16[1], hit(1, "\u4200\u4300\u4400\u4500", "utf-16-le"));
    EXPECT_TRUE(extract_ascii_strings(data).empty());

    // Both encodings start at offset 0, and ASCII comes first. The odd alignment yields only BC,
    // DE and FG, three units, so it adds no hit.
    Bytes eight = bytes_of("ABCDEFGH");
    EXPECT_EQ(extract_strings(eight),
              (std::vector<StringHit>{hit(0, "ABCDEFGH", "ascii"), hit(0, "\u4241\u4443\u4645\u4847", "utf-16-le")}));
}

TEST(ByteTextScan, MergedOrderEqualsAStableSortOfBothExtractions) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        Bytes data(static_cast<std::size_t>(random() % 400));
        // About a third of the bytes may take any value and the rest are printable, so runs grow
        // long enough to report yet still get broken.
        for (auto& b : data) b = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 256 : 32 + random() % 95);
        // Ranges from -1 to 4, so zero and negative minimums are covered too. The cast comes
        // before the subtraction to keep the result signed.
        std::int64_t min_length = static_cast<std::int64_t>(random() % 6) - 1;
        std::vector<StringHit> expected = extract_ascii_strings(data, min_length);
        std::vector<StringHit> utf16 = extract_utf16le_strings(data, min_length);
        expected.insert(expected.end(), utf16.begin(), utf16.end());
        std::stable_sort(expected.begin(), expected.end(), [](const StringHit& a, const StringHit& b) {
            // Offset decides first, then the encoding name, where "ascii" sorts before
            // "utf-16-le".
            return std::tie(a.offset, a.encoding) < std::tie(b.offset, b.encoding);
        });
        ASSERT_EQ(extract_strings(data, min_length), expected) << "round " << round;
    }
}

TEST(ByteTextScan, ScanStopsWhenAsked) {
    Bytes data = bytes_of("one\0two\0three\0four"s);
    std::vector<std::string> seen;
    scan_text_runs(data, 3, [&](const TextRun& run) {
        if (run.kind == TextRunKind::Ascii) seen.push_back(run.text());
        // Returning false ends the scan. The result turns false once "two" is stored, so "three"
        // would show up in seen if the scan carried on.
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
}

TEST(ByteTextScan, FileReferences) {
    struct Case {
        const char* name;
        std::vector<StringHit> hits;
        std::optional<std::vector<std::string>> extensions;
        std::vector<StringHit> expected;
    };
    const std::vector<Case> cases = {
        {"spaces are name characters", {hit(10, "Load Samples\\Piano.KSF now", "ascii")}, std::nullopt,
         {hit(10, "Load Samples\\Piano.KSF", "ascii")}},
        {"a letter before a colon is a drive", {hit(0, "Sample:foo\\bar.KSF", "ascii")}, std::nullopt,
         {hit(5, "e:foo\\bar.KSF", "ascii")}},
        {"a drive before a separator is left out", {hit(0, "C:\\Korg\\Set\\Drums.KMP;Other.pcg", "ascii")},
         std::nullopt, {hit(3, "Korg\\Set\\Drums.KMP;Other.pcg", "ascii")}},
        {"the extension ends the match", {hit(0, "x.KSFZ", "ascii")}, std::nullopt, {hit(0, "x.KSF", "ascii")}},
        {"case stays as found", {hit(0, "x.ksf", "ascii")}, std::nullopt, {hit(0, "x.ksf", "ascii")}},
        {"doubled first UTF-16 character", {hit(100, "ffoo.KSF", "utf-16-le")}, std::nullopt,
         {hit(100, "ffoo.KSF", "utf-16-le"), hit(102, "foo.KSF", "utf-16-le")}},
        {"no variant in ASCII", {hit(100, "ffoo.KSF", "ascii")}, std::nullopt, {hit(100, "ffoo.KSF", "ascii")}},
        {"no variant for doubled dots", {hit(100, "..foo.KSF", "utf-16-le")}, std::nullopt,
         {hit(100, "..foo.KSF", "utf-16-le")}},
        {"UTF-16 offsets count two bytes", {hit(100, "name=x.KSF", "utf-16-le")}, std::nullopt,
         {hit(110, "x.KSF", "utf-16-le")}},
        {"ASCII offsets count one byte", {hit(100, "name=x.KSF", "ascii")}, std::nullopt,
         {hit(105, "x.KSF", "ascii")}},
        {"leading spaces keep the offset", {hit(0, "=  foo.KSF", "ascii")}, std::nullopt,
         {hit(1, "foo.KSF", "ascii")}},
        {"the same hit twice", {hit(0, "a.KMP", "ascii"), hit(0, "A.kmp", "ascii")}, std::nullopt,
         {hit(0, "a.KMP", "ascii")}},
        {"only KSF", {hit(0, "a.KMP b.KSF", "ascii")}, std::vector<std::string>{"KSF"},
         {hit(0, "a.KMP b.KSF", "ascii")}},
        {"only .ksf", {hit(0, "a.KMP;b.ksf", "ascii")}, std::vector<std::string>{".ksf"},
         {hit(0, "a.KMP;b.ksf", "ascii")}},
        {"wav selects nothing", {hit(0, "a.KMP", "ascii")}, std::vector<std::string>{"wav"}, {}},
        {"an empty list is the default", {hit(0, "a.PCG", "ascii")}, std::vector<std::string>{},
         {hit(0, "a.PCG", "ascii")}},
        {"non-ASCII ends a name", {hit(0, "\u00E9a.KSF", "utf-16-le")}, std::nullopt, {hit(2, "a.KSF", "utf-16-le")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract_file_references(c.hits, c.extensions), c.expected);
    }
    // The extension filter looks at the extension of the whole reference.
    EXPECT_EQ(extract_file_references({hit(0, "a b.KSF", "ascii")}, std::vector<std::string>{"kmp"}),
              std::vector<StringHit>{});
}

TEST(ByteTextScan, FileReferencesFromRunsEqualThoseFromHits) {
    // The first part is 20 bytes long including its zero, so the UTF-16 text starts on an even
    // offset. Its doubled f also brings the extra variant into the comparison.
    std::string data = "xx C:\\Set\\Piano.KMP\0"s + testkit::utf16le(u"\u00E9ffoo.KSF and bar.ksc") + "\0tail.PCG"s;
    Bytes bytes = bytes_of(data);
    FileReferenceScan runs;
    // Four matches the default minimum of extract_strings below; another value could give the two
    // sides different runs.
    scan_text_runs(bytes, 4, [&](const TextRun& run) {
        runs.add(run);
        return true;
    });
    EXPECT_EQ(runs.references(), extract_file_references(extract_strings(bytes)));
    // Without this check, two empty results would pass as agreement.
    EXPECT_FALSE(runs.references().empty());
}

// The hand-written matcher finds exactly the matches a backtracking engine finds for the pattern
// as written, on texts made of the characters that matter to it.
TEST(ByteTextScan, MatcherAgreesWithTheWrittenPattern) {
    PcreOracle oracle(FILE_REF_PATTERN);
    // Fragments such as "KS", "F" and ".PC" let extensions form, or nearly form, across pieces,
    // while "=" and \x01 are not name characters and break a name.
    const std::vector<std::string> pieces = {"a", "C", "k", ":", "\\", "/", ".", " ", ";", "=", "\x01",
                                             ".KSF", ".ksc", ".Kmp", ".pcg", ".PC", "KS", "F", "ab", "\\\\"};
    std::mt19937 random(42);
    for (int round = 0; round < 40000; ++round) {
        std::string text;
        // Zero pieces is possible, so the empty text is tested as well.
        int count = static_cast<int>(random() % 14);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        ASSERT_EQ(file_reference_matches(text), oracle.find_all(text)) << "text '" << text << "'";
        // is_file_reference needs the whole text to match, whereas the search above accepts a
        // match anywhere inside it.
        ASSERT_EQ(is_file_reference(text), oracle.full_match(text)) << "text '" << text << "'";
    }
}

TEST(ByteTextScan, LongRunsAreMatchedInOnePass) {
    // A long path of names with no extension, then one at the very end: one match from the start.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "abc\\";
    text += "x.KSF";
    auto matches = file_reference_matches(text);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0], std::make_pair(std::size_t{0}, text.size()));
    // A dot is a name character, so each position could begin a name. Rescanning the rest from
    // every start would take about 5 billion steps for 100000 dots.
    std::string dots(100000, '.');
    EXPECT_TRUE(file_reference_matches(dots).empty());
}

TEST(ByteTextScan, HitsAreHashable) {
    // The repeated hit collapses into one, while the same text and offset in another encoding
    // stays separate, leaving two.
    std::unordered_set<StringHit> hits{hit(1, "a", "ascii"), hit(1, "a", "ascii"), hit(1, "a", "utf-16-le")};
    EXPECT_EQ(hits.size(), 2u);
}

}  // namespace
}  // namespace quorvex
