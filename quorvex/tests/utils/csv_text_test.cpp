/*
 * Checks CSV reading and writing against tables of exact texts and records. The reader is tried on
 * its own first, including on loose input; the writer's output is then compared byte for byte and
 * fed back through the reader, so the two must agree on every record in the second table.
 */
#include "utils/csv_text.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(CsvText, ReadsRecordsTheWayRfc4180WritesThem) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<CsvRecord> expected;
    };
    // A blank line gives a record with no cells, while a line holding just "" gives one empty
    // cell; the writer relies on this difference.
    const Case cases[] = {
        {"empty text", "", {}},
        {"CR LF records", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"LF and CR line ends", "a\nb\rc", {{"a"}, {"b"}, {"c"}}},
        {"blank line is a record with no cells", "a\r\n\r\nb\r\n", {{"a"}, {}, {"b"}}},
        {"empty fields", ",a,\r\n", {{"", "a", ""}}},
        {"quoted comma, quote and line breaks", "\"x,y\",\"say \"\"hi\"\"\",\"1\r\n2\n3\"\r\n",
         {{"x,y", "say \"hi\"", "1\r\n2\n3"}}},
        {"one quoted empty field", "\"\"\r\n", {{""}}},
        {"stray quote in a bare field is kept", "ab\"c,d\r\n", {{"ab\"c", "d"}}},
        {"text after a closing quote joins the field", "\"ab\"c,d\r\n", {{"abc", "d"}}},
        {"an open quoted field ends with the text", "a,\"b\r\nc", {{"a", "b\r\nc"}}},
        {"no line end after the last record", "a,b", {{"a", "b"}}},
        {"UTF-8 passes through", "\xC3\xA9t\xC3\xA9,\xE2\x82\xAC\r\n", {{"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_csv(c.text), c.expected);
    }
}

TEST(CsvText, WritesQuotesOnlyWhereNeededAndReadsBack) {
    struct Case {
        const char* name;
        CsvRecord record;
        std::string expected;
    };
    // A lone empty field has to be quoted, since a bare line end would read back as no cells.
    // Beside other fields an empty one stays bare, as in "a,b c,".
    const Case cases[] = {
        {"bare fields", {"a", "b c", ""}, "a,b c,\r\n"},
        {"comma", {"x,y"}, "\"x,y\"\r\n"},
        {"quote", {"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
        {"carriage return and line feed", {"1\r2", "3\n4"}, "\"1\r2\",\"3\n4\"\r\n"},
        {"one empty field", {""}, "\"\"\r\n"},
        {"leading blanks stay bare", {"  x  "}, "  x  \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        append_csv_record(out, c.record);
        EXPECT_EQ(out, c.expected);
        // Wrapping the record in a vector also proves that the closing CR LF adds no extra blank
        // record.
        EXPECT_EQ(parse_csv(out), std::vector<CsvRecord>{c.record});
    }
}

}  // namespace
}  // namespace quorvex
