/*
 * Checks the line-by-line reader of KSC scripts, from cutting bytes into lines, through giving
 * each line a kind and its fields, to the values and diagnostics drawn from the whole text. Tables
 * of fixed cases pin down each form, and two randomized tests go further: one compares the line
 * matcher with regular expressions, the other demands that parsed text turns back into the same
 * bytes. The last tests read real files, where size and line length limits end in a diagnostic but
 * file errors are thrown.
 */
#include "parsers/ksc_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "support/checks/pcre_oracle.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using namespace std::string_literals;
using testkit::PcreOracle;
using testkit::TempDir;

// One group is in capitals so that the tests can tell a uuid that was lowered from one that was
// merely copied.
constexpr const char* UUID_TEXT = "0123abcd-4567-89ef-ABCD-0123456789ab";

// Classifies a lone line as number 0. The first flag is separate from the number, because it alone
// decides whether header text may count as a header.
KscLine classify(std::string_view raw, bool first = false) { return ksc_detail::classify(0, raw, first); }

TEST(KscLine, KindsAndFieldsOfEachForm) {
    struct Case {
        const char* name;
        std::string raw;
        bool first;
        std::string kind;
        // May be null, in which case only the kind and the raw text are compared.
        std::function<void(const KscLine&)> check;
    };
    const std::string uuid = UUID_TEXT;
    const std::string lower_uuid = "0123abcd-4567-89ef-abcd-0123456789ab";
    // Many rows are near misses that differ from a valid form in one detail: a capital V, a second
    // space, a tail after the uuid. They show that a failed match falls back to a comment or an
    // unknown line and is never an error.
    const std::vector<Case> cases = {
        {"header with version", "#KORG Script Version 1.0\r\n", true, "header",
         [](const KscLine& l) { EXPECT_EQ(l.version, "1.0"); }},
        {"header without version", "#korg script version", true, "header",
         [](const KscLine& l) { EXPECT_FALSE(l.version); }},
        {"header glued version", "# KORG SCRIPT VERSION2.0", true, "header",
         [](const KscLine& l) { EXPECT_EQ(l.version, "2.0"); }},
        {"header keeps the first word", "#KORG Script Version 1.0 beta", true, "header",
         [](const KscLine& l) { EXPECT_EQ(l.version, "1.0"); }},
        {"two spaces make a comment", "#KORG  Script Version 1.0", true, "comment", nullptr},
        {"header text on line 1", "#KORG Script Version 1.0", false, "comment", nullptr},
        {"byte-order mark first", "\xEF\xBB\xBF#KORG Script Version 1.0", true, "unknown_line", nullptr},
        {"blank", " \t \r\n", false, "blank", nullptr},
        {"v2", "#v2 \t", false, "v2", nullptr},
        {"V2 capital is a comment", "#V2", false, "comment", nullptr},
        {"bank identity", "#uuid:" + uuid + "\t\t", false, "bank_identity",
         [&](const KscLine& l) { EXPECT_EQ(l.uuid, lower_uuid); }},
        {"UUID capital is a comment", "#UUID:" + uuid, false, "comment", nullptr},
        {"identity with a tail is a comment", "#uuid:" + uuid + " x", false, "comment", nullptr},
        {"malformed identity is a comment", "#uuid:0123abcd-4567", false, "comment", nullptr},
        {"uuid link", "#>>uuid:" + uuid + ".MS012.1.0.Piano A.KMP\r\n", false, "uuid_link",
         [&](const KscLine& l) {
             EXPECT_EQ(l.uuid, lower_uuid);
             EXPECT_EQ(l.sample_type, "MS");
             // The index is read as a number, so 012 gives 12, while the reserved field stays text
             // and keeps its digits as written.
             EXPECT_EQ(l.index, 12);
             EXPECT_EQ(l.load_method, 1);
             EXPECT_EQ(l.reserved, "0");
             EXPECT_EQ(l.name_bytes, "Piano A.KMP");
             EXPECT_TRUE(l.is_directive());
         }},
        {"exs link", "#>EXS3.DS7.0.00.Kick", false, "exs_link",
         [](const KscLine& l) {
             EXPECT_EQ(l.exs, 3);
             // The stored number counts from zero and exs_number() from one, so EXS3 in the line
             // is number 4.
             EXPECT_EQ(l.exs_number(), 4);
             EXPECT_EQ(l.sample_type, "DS");
             EXPECT_EQ(l.index, 7);
             // Two zeros have to survive; a number would turn them into a single 0 and the
             // spelling would be lost.
             EXPECT_EQ(l.reserved, "00");
             EXPECT_EQ(l.name_bytes, "Kick");
         }},
        {"exs bank", "#>Bank2.120.30.Strings. Vol 2 ", false, "exs_bank",
         [](const KscLine& l) {
             EXPECT_EQ(l.exs, 2);
             EXPECT_EQ(l.multisamples, 120);
             EXPECT_EQ(l.drum_samples, 30);
             // The name is everything after the last separating dot, so its own dots and its
             // trailing space belong to it. Trimming would change the name.
             EXPECT_EQ(l.name_bytes, "Strings. Vol 2 ");
         }},
        {"uuid bank", "#>uuid:" + uuid + ".5.6.My Bank", false, "uuid_bank",
         [&](const KscLine& l) {
             EXPECT_EQ(l.uuid, lower_uuid);
             EXPECT_EQ(l.multisamples, 5);
             EXPECT_EQ(l.drum_samples, 6);
             EXPECT_EQ(l.name_bytes, "My Bank");
         }},
        {"user link with empty fields", "#>User...", false, "user_link",
         [](const KscLine& l) {
             EXPECT_EQ(l.reserved_a, "");
             EXPECT_EQ(l.reserved_b, "");
             EXPECT_EQ(l.name_bytes, "");
         }},
        {"user link Latin-1 field", "#>User.\xE9.b.N\xE4me", false, "user_link",
         [](const KscLine& l) {
             // Reserved fields are held as text converted from Latin-1, so byte E9 becomes é. The
             // name is held as raw bytes, and name() converts it on demand.
             EXPECT_EQ(l.reserved_a, "\u00E9");
             EXPECT_EQ(l.name_bytes, "N\xE4me");
             EXPECT_EQ(l.name(), "N\u00E4me");
         }},
        {"unknown directive", "#>Something", false, "unknown_directive",
         [](const KscLine& l) { EXPECT_TRUE(l.is_directive()); }},
        {"comment", "# a note", false, "comment", [](const KscLine& l) { EXPECT_FALSE(l.is_directive()); }},
        {"file lower case with spaces", "  Piano.kmp   \r\n", false, "file",
         [](const KscLine& l) { EXPECT_EQ(l.name_bytes, "Piano.kmp"); }},
        {"hash file name is a comment", "#Piano.KMP", false, "comment", nullptr},
        {"wav is unknown", "Piano.WAV", false, "unknown_line", nullptr},
        {"huge numbers keep the line", "#>Bank99999999999999999999999.1.2.x", false, "exs_bank",
         [](const KscLine& l) { EXPECT_EQ(l.exs, std::numeric_limits<std::int64_t>::max()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KscLine line = classify(c.raw, c.first);
        EXPECT_EQ(line.kind, c.kind);
        // The raw text must keep its line end and outer spaces, since the script is written back
        // from what was read.
        EXPECT_EQ(line.raw, c.raw);
        if (c.check) c.check(line);
    }
}

TEST(KscLine, ContentDropsTheWholeRunOfLineEnds) {
    // The line end is the whole run of carriage returns before the line feed, not just the last
    // one. Leaving one behind would put a stray character at the end of a name.
    KscLine line = classify("abc\r\r\n");
    EXPECT_EQ(line.content(), "abc");
    EXPECT_EQ(ksc_detail::line_ending({"abc\r\r\n"}), "crlf");
}

TEST(KscLine, LinesAreHashable) {
    KscText text = parse_ksc_text("#KORG Script Version 1.0\na.KMP\na.KMP\n");
    std::unordered_set<KscLine> lines(text.lines.begin(), text.lines.end());
    EXPECT_EQ(lines.size(), 3u);  // the two file lines differ by number
    // The copy is a separate object, so finding it shows that hash and equality go by value and
    // not by address.
    KscLine copy = text.lines[1];
    EXPECT_TRUE(lines.contains(copy));
}

// The line patterns as written, run through a backtracking engine, decide the same kinds and
// fields as the hand-written matchers on generated lines.
TEST(KscLine, AgreesWithTheWrittenPatterns) {
    const std::string uuid = "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}";
    // The patterns for the header and for file names pass true to ignore case, since korg must
    // match KORG and .kmp must match KMP. The others are case-bound, which is why #V2 and #UUID:
    // are comments.
    PcreOracle header(R"(^#\s*korg script version\s*(?P<version>\S*))", true);
    PcreOracle v2(R"(^#v2[ \t]*$)");
    PcreOracle identity("^#uuid:(?P<uuid>" + uuid + ")[ \\t]*$");
    PcreOracle uuid_link("^#>>uuid:(?P<uuid>" + uuid +
                         R"()\.(?P<type>MS|DS)(?P<index>\d+)\.(?P<load>\d+)\.(?P<reserved>\d+)\.(?P<name>.*)$)");
    PcreOracle exs_link(R"(^#>EXS(?P<exs>\d+)\.(?P<type>MS|DS)(?P<index>\d+)\.(?P<load>\d+)\.(?P<reserved>\d+)\.(?P<name>.*)$)");
    PcreOracle exs_bank(R"(^#>Bank(?P<exs>\d+)\.(?P<ms>\d+)\.(?P<ds>\d+)\.(?P<name>.*)$)");
    PcreOracle uuid_bank("^#>uuid:(?P<uuid>" + uuid + R"()\.(?P<ms>\d+)\.(?P<ds>\d+)\.(?P<name>.*)$)");
    PcreOracle user(R"(^#>User\.(?P<a>[^.]*)\.(?P<b>[^.]*)\.(?P<name>.*)$)");
    PcreOracle file(R"(\.(KMP|KSF)$)", true);

    // Fragments of valid lines, wrong-case twins and awkward bytes. Joined at random they give
    // both whole directives and lines that go wrong halfway. No piece holds a line feed, so each
    // joined body remains a single line.
    const std::vector<std::string> pieces = {
        "#", ">", ">>", "uuid:", "#uuid:", "#>>uuid:", "#>uuid:", UUID_TEXT, ".", "MS", "DS", "ms", "1", "07", "EXS",
        "Bank", "User", "#>User.", " ", "\t", "\r", "\x85", "\xA0", "x", "KMP", ".KSF", ".kmp", "#v2", "v2", "korg",
        "script", "version", "#KORG Script Version", "1.0", "\x00"s, "..", "/", ":"};
    // A fixed seed gives the same lines on every run, so a failing round can be repeated. The
    // remainders below are used directly because the library's distributions may differ between
    // implementations.
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string body;
        // One to seven pieces, enough for a full link with its fields yet short enough that simple
        // lines come up often.
        int count = 1 + static_cast<int>(random() % 7);
        for (int i = 0; i < count; ++i) body += pieces[random() % pieces.size()];
        while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.pop_back();
        const bool first = random() % 2 == 0;
        SCOPED_TRACE(testing::Message() << "body '" << body << "' first " << first);
        // The matcher gets the line with its end, the patterns get the bare body. Trailing
        // carriage returns were removed from the body first, so both sides judge the same content.
        KscLine line = classify(body + "\n", first);

        // The branches below follow a fixed order and the first match wins: header, blank, the
        // exact directives, then the catch-alls. Moving the test for #> further up would swallow
        // every link and bank line.
        std::string expected = "unknown_line";
        std::optional<testkit::OracleMatch> m;
        std::string stripped = body;
        // ASCII white space only. A line holding just byte A0 or 85 is therefore not blank, though
        // Latin-1 counts both as spacing or line control.
        auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
        while (!stripped.empty() && space(stripped.back())) stripped.pop_back();
        while (!stripped.empty() && space(stripped.front())) stripped.erase(0, 1);
        if (first && (m = header.search(body, 0, true))) {
            expected = "header";
            // A header without a version leaves the field unset while the pattern captures an
            // empty string, so both are brought to an empty string before comparing.
            EXPECT_EQ(line.version.value_or(""), ksc_detail::latin1_text(m->groups["version"].value_or("")));
        } else if (stripped.empty()) {
            expected = "blank";
        } else if (v2.search(body)) {
            expected = "v2";
        } else if ((m = identity.search(body))) {
            expected = "bank_identity";
        } else if ((m = uuid_link.search(body))) {
            expected = "uuid_link";
            // Names are compared as bytes, with no conversion, because the line stores them that
            // way.
            EXPECT_EQ(line.name_bytes, *m->groups["name"]);
            EXPECT_EQ(line.reserved, *m->groups["reserved"]);
        } else if ((m = exs_link.search(body))) {
            expected = "exs_link";
            EXPECT_EQ(line.name_bytes, *m->groups["name"]);
        } else if ((m = exs_bank.search(body))) {
            expected = "exs_bank";
            EXPECT_EQ(line.name_bytes, *m->groups["name"]);
        } else if ((m = uuid_bank.search(body))) {
            expected = "uuid_bank";
            EXPECT_EQ(line.name_bytes, *m->groups["name"]);
        } else if ((m = user.search(body))) {
            expected = "user_link";
            EXPECT_EQ(line.name_bytes, *m->groups["name"]);
            // The reserved fields are stored as text, so the captured bytes go through the same
            // Latin-1 conversion before they are compared.
            EXPECT_EQ(line.reserved_a, ksc_detail::latin1_text(*m->groups["a"]));
        } else if (body.rfind("#>", 0) == 0) {
            expected = "unknown_directive";
        } else if (body[0] == '#') {
            // Reading the first byte needs a body that is not empty; the blank branch has already
            // taken the empty ones.
            expected = "comment";
        } else {
            // Only the end is trimmed, because the file pattern looks at nothing but the
            // extension. Leading spaces cannot change its verdict.
            std::string trimmed = body;
            while (!trimmed.empty() && space(trimmed.back())) trimmed.pop_back();
            if (file.search(trimmed)) expected = "file";
        }
        // Stops at the first disagreement, with the trace above showing the body, instead of
        // reporting thousands of rounds that fail for one reason.
        ASSERT_EQ(line.kind, expected);
    }
}

TEST(KscText, CutsLinesKeepingTheirEndings) {
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::string> lines;
        std::string ending;
    };
    // Only a line feed ends a line, so abc, a lone carriage return and def stay one line with the
    // ending "none". A last line without an end does not make the script mixed: a, line feed, b is
    // still "lf".
    const std::vector<Case> cases = {
        {"empty", "", {}, "none"},
        {"lf and a last line without one", "a\nb", {"a\n", "b"}, "lf"},
        {"a lone line feed", "\n", {"\n"}, "lf"},
        {"crlf then lf", "\r\nx\n", {"\r\n", "x\n"}, "mixed"},
        {"no line feed at all", "abc\rdef", {"abc\rdef"}, "none"},
        {"crlf only", "a\r\nb\r\n", {"a\r\n", "b\r\n"}, "crlf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pieces are views into the case's data, so that string has to outlive them. They are
        // copied into strings only to be compared.
        std::vector<std::string_view> raw = ksc_detail::split_keeping_endings(c.data);
        EXPECT_EQ(std::vector<std::string>(raw.begin(), raw.end()), c.lines);
        EXPECT_EQ(ksc_detail::line_ending(raw), c.ending);
        EXPECT_EQ(parse_ksc_text(c.data).line_ending, c.ending);
    }
}

TEST(KscText, DerivedValues) {
    // Line numbers used below count from 0: header, two identities, Piano.KMP after byte A0, a
    // note, Strings.KSF, an odd directive and an odd line, which is number 7.
    KscText text = parse_ksc_text(
        "#KORG Script Version 1.0\r\n#uuid:" + std::string(UUID_TEXT) + "\r\n#uuid:ffffffff-ffff-ffff-ffff-ffffffffffff\r\n"
        "\xA0 Piano.KMP \r\n# note\r\nStrings.KSF\r\n#>Odd\r\nodd line\r\n");
    EXPECT_EQ(text.version(), "1.0");
    // With two identity lines the first one counts, and it comes back in lower case.
    EXPECT_EQ(text.bank_uuid(), "0123abcd-4567-89ef-abcd-0123456789ab");
    // Here the A0 byte and the space before Piano.KMP are gone, although the line's own name_bytes
    // keeps them. Code that needs the exact bytes must go to the line.
    EXPECT_EQ(text.files(), (std::vector<std::string>{"Piano.KMP", "Strings.KSF"}));
    EXPECT_EQ(text.lines[3].name_bytes, "\xA0 Piano.KMP");  // only ASCII white space leaves the name
    // An empty list of kinds selects nothing; it does not mean every kind.
    EXPECT_EQ(text.of_kind({}).size(), 0u);
    std::vector<KscLine> files_and_comments = text.of_kind({ksc::FILE, ksc::COMMENT});
    ASSERT_EQ(files_and_comments.size(), 3u);
    EXPECT_EQ(files_and_comments[0].number, 3);
    EXPECT_EQ(files_and_comments[1].number, 4);
    EXPECT_EQ(files_and_comments[2].number, 5);
    // Unknown directives and unknown lines are gathered together, in script order.
    ASSERT_EQ(text.unknown().size(), 2u);
    EXPECT_EQ(text.unknown()[0].kind, "unknown_directive");
    // A #v2 line outranks the number in the header, so this script is 2.0 and not 1.0. A header
    // without a number gives no version at all.
    EXPECT_EQ(parse_ksc_text("#KORG Script Version 1.0\n#v2\n").version(), "2.0");
    EXPECT_FALSE(parse_ksc_text("#korg script version\n").version());
    EXPECT_FALSE(parse_ksc_text("x.KMP\n").version());
}

TEST(KscText, Diagnostics) {
    const std::string header = "#KORG Script Version 1.0\n";
    struct Case {
        const char* name;
        std::string data;
        bool is_script;
        std::vector<std::string> diagnostics;
        std::size_t lines;
    };
    // The expected lists fix the order too: the header note, the NUL note, notes on single lines,
    // and last the note on repeated identities. A missing header or a NUL byte makes is_script
    // false, whereas odd lines, paths and repeated identities leave it true. Notes count lines
    // from 1, while the number field counts from 0.
    const std::vector<Case> cases = {
        {"empty", "", false, {"no '#KORG Script Version' header on the first line"}, 0},
        {"AppleDouble", "\x00\x05\x16\x07 anything\n"s, false,
         {"a macOS \"._\" AppleDouble file, not a Korg script"}, 0},
        {"header on line 1", "\n" + header, false, {"no '#KORG Script Version' header on the first line"}, 2},
        {"NUL in a comment", header + "# a\0b\n"s, false, {"NUL bytes in the file: not a text script"}, 2},
        {"NUL in an unknown line", header + "a\0b\n"s, false,
         {"NUL bytes in the file: not a text script", "line 2: neither a directive nor a .KMP/.KSF name (kept as it is)"},
         2},
        {"no header and NUL", "x\x00.KMP"s, false,
         {"no '#KORG Script Version' header on the first line", "NUL bytes in the file: not a text script"}, 1},
        {"unknown directive on line 0", "#>Foo\n", false,
         {"no '#KORG Script Version' header on the first line",
          "line 1: a directive this reader does not know (kept as it is)"},
         1},
        {"names with paths", header + "Samples/Piano.KMP\nC:Piano.KMP\n..Piano.KSF\nPiano..KMP\nPiano.KMP\nA\\B.KSF\n", true,
         {"line 2: the name carries a path; the keyboard reads bare names only",
          "line 3: the name carries a path; the keyboard reads bare names only",
          "line 4: the name carries a path; the keyboard reads bare names only",
          "line 5: the name carries a path; the keyboard reads bare names only",
          "line 7: the name carries a path; the keyboard reads bare names only"},
         7},
        {"three identities after the line notes",
         header + "#uuid:" + UUID_TEXT + "\n#uuid:" + UUID_TEXT + "\nodd\n#uuid:" + UUID_TEXT + "\n", true,
         {"line 4: neither a directive nor a .KMP/.KSF name (kept as it is)", "more than one #uuid: line"}, 5},
        {"one identity and a malformed one", header + "#uuid:" + UUID_TEXT + "\n#uuid:12\n", true, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KscText text = parse_ksc_text(c.data);
        EXPECT_EQ(text.is_script, c.is_script);
        EXPECT_EQ(text.diagnostics, c.diagnostics);
        EXPECT_EQ(text.lines.size(), c.lines);
        // An AppleDouble file is turned away without keeping its lines, so its bytes cannot be
        // rebuilt. That case is checked on its own after the loop.
        if (c.lines > 0) {
            EXPECT_EQ(text.to_bytes(), c.data);
        }
    }
    EXPECT_EQ(parse_ksc_text("\x00\x05\x16\x07 anything\n"s).to_bytes(), "");
}

// Any bytes come back exactly: line ends of every kind, NEL and NBSP bytes, NULs, a last line
// without an end.
TEST(KscText, UnchangedScriptsRoundTripByteForByte) {
    const std::vector<std::string> pieces = {
        "\r", "\n", "\r\n", "\x85", "\xA0", "\x00"s, "#KORG Script Version 1.0", "#>>uuid:", UUID_TEXT, ".MS1.2.3.",
        "#>User.a.b.", "Piano.KMP", " ", "\t", "#uuid:", "#", "x", "\xFF", "#>Bank1.2.3.", "..", "/"};
    // A fixed seed again, so that the round number in a failure message is enough to find the same
    // data.
    std::mt19937 random(20240611);
    for (int round = 0; round < 5000; ++round) {
        std::string data;
        int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            // About one step in four adds a single random byte, the rest a fragment that means
            // something to the parser. Random bytes alone would rarely form a directive.
            if (random() % 4 == 0)
                data.push_back(static_cast<char>(random() % 256));
            else
                data += pieces[random() % pieces.size()];
        }
        // Data that starts with the AppleDouble mark yields no lines by design and would fail the
        // comparison.
        if (data.rfind(std::string(APPLE_DOUBLE_MAGIC), 0) == 0) continue;
        KscText text = parse_ksc_text(data);
        ASSERT_EQ(text.to_bytes(), data) << "round " << round;
        for (std::size_t i = 0; i < text.lines.size(); ++i) {
            ASSERT_EQ(text.lines[i].number, static_cast<std::int64_t>(i));
            const std::string& raw = text.lines[i].raw;
            // At most one line feed, and if present it is the last byte. Together these show that
            // the cut falls right after each line feed and nowhere else.
            ASSERT_LE(std::count(raw.begin(), raw.end(), '\n'), 1);
            if (raw.find('\n') != std::string::npos) {
                ASSERT_EQ(raw.back(), '\n');
            }
        }
    }
}

TEST(KscText, ReadsAFileAndRefusesOnlyFromItsSize) {
    TempDir dir;
    const std::string script = testkit::ksc_text({"#KORG Script Version 1.0", "Piano.KMP"});
    testkit::write_file(dir / "SET.KSC", script);
    KscText text = read_ksc_text(dir / "SET.KSC");
    EXPECT_TRUE(text.is_script);
    EXPECT_EQ(text.line_ending, "crlf");
    EXPECT_EQ(text.to_bytes(), script);

    // Makes a file of any size from a valid header: truncate lengthens it and the added part reads
    // as NUL bytes, so there is no need to write 64 MiB.
    auto sized = [&](const std::string& name, off_t size) {
        std::filesystem::path path = dir / name;
        testkit::write_file(path, "#KORG Script Version 1.0\n");
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which a lambda
        // that returns a path cannot do.
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
        return path;
    };
    // One byte over 64 × 1,024 × 1,024 = 67,108,864. The file starts with a proper header and
    // still is_script is false and no line is kept, so size outweighs content.
    KscText too_big = read_ksc_text(sized("BIG.KSC", 67'108'865));
    EXPECT_TRUE(too_big.lines.empty());
    EXPECT_FALSE(too_big.is_script);
    EXPECT_EQ(too_big.line_ending, "none");
    EXPECT_EQ(too_big.diagnostics,
              std::vector<std::string>{"67,108,865 bytes: larger than any Korg script (67,108,864 allowed)"});
    // At the size limit the file is read, a line at a time: its second line, 64 MiB of NUL bytes,
    // is longer than any line of a script, so the read stops there.
    KscText at_limit = read_ksc_text(sized("LIMIT.KSC", 67'108'864));
    // The header takes 25 bytes, which leaves a second line of 67,108,839, far above 65,536. The
    // header line, though already read, is dropped as well: a script is returned whole or not at
    // all.
    EXPECT_TRUE(at_limit.lines.empty());
    EXPECT_EQ(at_limit.diagnostics,
              std::vector<std::string>{"a line longer than 65,536 bytes (line 2): a damaged script, not read"});
}

TEST(KscText, FileErrorsReachTheCaller) {
    TempDir dir;
    try {
        // Unlike parse_ksc, which turns a failed read into a warning, this reader throws, so
        // callers have to handle FileError. The FAIL after the call is reached only if nothing was
        // thrown.
        read_ksc_text(dir / "missing.KSC");
        FAIL() << "no fault";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.type_name(), "FileNotFoundError");
    }
    try {
        // A folder is told apart from a missing file by the error's type name, so a caller can
        // tell the two cases apart without reading the message.
        read_ksc_text(dir.path());
        FAIL() << "no fault";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.type_name(), "IsADirectoryError");
    }
}

}  // namespace
}  // namespace quorvex
