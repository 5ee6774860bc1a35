// The sample an alias .KSF stands for, read from real stub files written by the fixture kit.
#include "core/samples/ksf_aliases.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// A .KSF alias stub at `at` that names `target`.
void write_alias_stub(const fs::path& at, const std::string& target) {
    // Fields not set here keep the fixture's defaults, so a stub made this way differs from
    // another one in its target name alone.
    testkit::KsfFixture stub;
    stub.layout = testkit::KsfFixtureLayout::Alias;
    stub.alias_target = target;
    testkit::write_file(at, testkit::ksf_bytes(stub));
}

// Each row is written to disk and read back through ksf_alias_target, which gives the target's
// name or nullopt. The expected values keep the name's own case and drop whatever follows a NUL as
// well as trailing spaces.
TEST(KsfAliases, ReadsAliasTargets) {
    // Builds `at` filler bytes, the SMF1 id, a big-endian length and the name. The length is
    // passed apart from the name so that a row can make the two disagree, as the rows for length 0
    // and 257 do.
    auto stub = [](std::string name_field, std::uint32_t length, std::size_t at = 0) {
        std::string bytes(at, 'x');
        bytes += "SMF1" + testkit::be32(length) + name_field;
        return bytes;
    };
    struct Case {
        std::string name;
        // The name the bytes are saved under. It matters because a stub that names itself gives no
        // target, and that comparison ignores case: LOOP.ksf inside Loop.KSF counts as itself.
        std::string file;
        std::string bytes;
        std::optional<std::string> expected;
    };
    // The lengths 256 and 257 sit on either side of the longest name field accepted; 9 letters
    // plus 247 spaces fill 256 exactly. In the row with the cut name, the name starts at 4080 + 8
    // = 4088 and its last byte is at offset 4096, so nullopt is right only while the scan stops
    // before that byte. A wider scan would have to move both offsets.
    const std::vector<Case> cases = {
        {"plain name", "MS001.KSF", stub("MS002.KSF", 9), "MS002.KSF"},
        {"NUL ends the name", "MS001.KSF", stub(std::string("MS002.KSF\0junk", 14), 14), "MS002.KSF"},
        {"lower-case ending kept", "MS001.KSF", stub("ms002.ksf", 9), "ms002.ksf"},
        {"not a .KSF", "MS001.KSF", stub("MS002.WAV", 9), std::nullopt},
        {"names itself", "Loop.KSF", stub("LOOP.ksf", 8), std::nullopt},
        {"length 0", "MS001.KSF", stub("MS002.KSF", 0), std::nullopt},
        {"length 257", "MS001.KSF", stub("MS002.KSF", 257), std::nullopt},
        {"length 256", "MS001.KSF", stub("MS002.KSF" + std::string(247, ' '), 256), "MS002.KSF"},
        {"header cut by the scanned bytes", "MS001.KSF", stub("", 9, 4090), std::nullopt},
        {"name cut by the scanned bytes", "MS001.KSF", stub("MS002.KSF", 9, 4080), std::nullopt},
        {"no chunk", "MS001.KSF", std::string(100, 'a'), std::nullopt},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = dir / c.file;
        testkit::write_file(path, c.bytes);
        EXPECT_EQ(sample_resolution::ksf_alias_target(path.string()), c.expected);
    }
    // A file that can't be opened gives nullopt as well, not an exception.
    EXPECT_EQ(sample_resolution::ksf_alias_target((dir / "missing.KSF").string()), std::nullopt);
}

// Resolving a stub returns each file reached along the chain, nearest first, and leaves out the
// stub it started from.
TEST(KsfAliases, FollowsAliasChainsFourLinksAndStopsLoops) {
    TempDir dir;
    auto alias = [&](const std::string& from, const std::string& to) { write_alias_stub(dir / from, to); };
    alias("A.KSF", "B.KSF");
    alias("B.KSF", "C.KSF");
    alias("C.KSF", "D.KSF");
    alias("D.KSF", "E.KSF");
    alias("E.KSF", "F.KSF");
    testkit::write_file(dir / "F.KSF", testkit::ksf_bytes(testkit::plain_ksf(8)));
    alias("X.KSF", "Y.KSF");
    alias("Y.KSF", "X.KSF");
    // This donor has a name but lists no files, so the targets here have to be found in the stub's
    // own folder.
    DonorRecord donor;
    donor.name = "SET";
    // Reduces the resolved paths to bare file names, so the checks compare which files were
    // reached and in what order.
    auto targets = [&](const std::string& start) {
        std::vector<std::string> names;
        for (const ResolvedFile& file :
             sample_resolution::resolve_ksf_aliases(donor, {{(dir / start).string(), "", "high"}}, "Pad"))
            names.push_back(fs::path(file.path).filename().string());
        return names;
    };
    // The links A to B, B to C, C to D and D to E use up the limit of four. F.KSF is a real sample
    // one link further on and must not appear.
    EXPECT_EQ(targets("A.KSF"), (std::vector<std::string>{"B.KSF", "C.KSF", "D.KSF", "E.KSF"}));
    // A target outside the stub's folder is never followed, even when the file exists.
    testkit::write_file(dir.path().parent_path() / "OUT.KSF", testkit::ksf_bytes(testkit::plain_ksf(8)));
    // OUT.KSF was put in the parent of the temporary folder, so an empty result comes from the
    // folder rule and not from a missing file.
    alias("P.KSF", "../OUT.KSF");
    EXPECT_TRUE(targets("P.KSF").empty());
    // The file lies outside `dir`, so the test deletes it itself. The check above is an EXPECT,
    // which lets the test go on to this line even when it fails.
    fs::remove(dir.path().parent_path() / "OUT.KSF");
    // Y points back to X, where the walk began, so it ends after one file instead of going round
    // until the limit.
    EXPECT_EQ(targets("X.KSF"), (std::vector<std::string>{"Y.KSF"}));
}

TEST(KsfAliases, FindsAliasTargetsElsewhereInTheSetUnlessAmbiguous) {
    TempDir dir;
    // Folder `one` holds no MS003.KSF, so the target can be found only through the files the donor
    // record lists.
    write_alias_stub(dir / "one" / "MS001.KSF", "MS003.KSF");
    testkit::write_file(dir / "two" / "MS003.KSF", testkit::ksf_bytes(testkit::plain_ksf(8)));
    DonorRecord donor = testkit::donor_record_for(dir.path(), "d");
    const std::vector<ResolvedFile> input{{(dir / "one" / "MS001.KSF").string(), "", "high"}};
    auto found = sample_resolution::resolve_ksf_aliases(donor, input, "Pad");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, (dir / "two" / "MS003.KSF").string());

    // Identical copies count as one file; different ones leave the alias unresolved.
    testkit::write_file(dir / "three" / "MS003.KSF", testkit::ksf_bytes(testkit::plain_ksf(8)));
    // The record is built again so that it lists the new copy in `three`.
    donor = testkit::donor_record_for(dir.path(), "d");
    found = sample_resolution::resolve_ksf_aliases(donor, input, "Pad");
    ASSERT_EQ(found.size(), 1u);
    // With two equal copies the one in `three` is expected, although `two` held the earlier match.
    EXPECT_EQ(found[0].path, (dir / "three" / "MS003.KSF").string());
    // Nine frames instead of eight make the copies differ. The record is not rebuilt, so an empty
    // result also shows that the files are compared as they are on disk at the time of the call.
    testkit::write_file(dir / "three" / "MS003.KSF", testkit::ksf_bytes(testkit::plain_ksf(9)));
    EXPECT_TRUE(sample_resolution::resolve_ksf_aliases(donor, input, "Pad").empty());
}

// A set's stub and its target are read by their names below the set's folder; the target found
// beside the stub is named as the set's records spell its files.
TEST(KsfAliases, ATargetBesideItsStubInASetIsNamedAsTheSetsRecordsSpellIt) {
    TempDir dir;
    write_alias_stub(dir / "Keys" / "MS001.KSF", "MS002.KSF");
    testkit::write_file(dir / "Keys" / "MS002.KSF", testkit::ksf_bytes(testkit::plain_ksf(8)));
    // Made after both files exist, so the record covers the stub and its target alike.
    const DonorRecord donor = testkit::donor_record_for(dir.path(), "d");
    const std::vector<ResolvedFile> found =
        sample_resolution::resolve_ksf_aliases(donor, {{(dir / "Keys" / "MS001.KSF").string(), "", "high"}}, "Pad");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, (dir / "Keys" / "MS002.KSF").string());
}

}  // namespace
}  // namespace quorvex
