// A folder of a set is opened beneath the set folder the request holds: no link leads out of it,
// and another folder put at the set folder's name since the import is refused, never listed as
// holding nothing.
#include "core/samples/set_file_looks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "core/samples/ksf_aliases.hpp"
#include "core/samples/sample_body.hpp"
#include "files/identity/file_answers.hpp"
#include "files/sets/set_subfolders.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

SetFolderScope::Identity identity_of_folder(const fs::path& folder) {
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0);
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Every file counts as settled, so the answer caches keep what they read.
struct SettledFiles {
    SettledFiles() { file_answers_detail::age_files(std::chrono::hours(1)); }
    ~SettledFiles() { file_answers_detail::age_files(std::chrono::nanoseconds(0)); }
};

void write_alias(const fs::path& file, const std::string& target) {
    testkit::KsfFixture stub;
    stub.layout = testkit::KsfFixtureLayout::Alias;
    stub.alias_target = target;
    testkit::write_file(file, testkit::ksf_bytes(stub));
}

std::optional<std::string> alias_of(const SetRef& set, const fs::path& file) {
    return sample_resolution::ksf_alias_target(file.string(), set);
}

TEST(SetFileLooks, ASwappedSampleFolderOrSetFolderIsNeverAnsweredFromTheCache) {
    const SettledFiles settled;
    testkit::TempDir temp;
    const fs::path root = temp.path() / "SET";
    const SetRef set{"set-1", root};
    write_alias(root / "SET" / "A.KSF", "B.KSF");
    const SetFolderScope::Identity imported = identity_of_folder(root);
    for (const fs::path& file : {fs::path("SET/A.KSF"), root / "SET" / "A.KSF"}) EXPECT_EQ(alias_of(set, file), "B.KSF");

    // The sample folder renamed away and another put at its name.
    fs::rename(root / "SET", root / "OLD");
    write_alias(root / "SET" / "A.KSF", "C.KSF");
    EXPECT_EQ(alias_of(set, "SET/A.KSF"), "C.KSF");
    {
        const SetFolderScope scope({SetFolderScope::Root{root, imported, false, set.set_id}});
        EXPECT_EQ(alias_of(set, "SET/A.KSF"), "C.KSF");
    }

    // The whole set folder renamed away and another put at its name: refused while the request
    // holds the imported one, else the other folder's file.
    fs::rename(root, temp.path() / "MOVED");
    write_alias(root / "SET" / "A.KSF", "D.KSF");
    {
        const SetFolderScope scope({SetFolderScope::Root{root, imported, false, set.set_id}});
        EXPECT_EQ(alias_of(set, "SET/A.KSF"), std::nullopt);
        EXPECT_THROW(open_set_folder(set, "SET", {.refusal_thrown = true}), FileRefusal);
        EXPECT_THROW(set_file_stands(set, "SET/A.KSF"), FileRefusal);
    }
    EXPECT_EQ(alias_of(set, "SET/A.KSF"), "D.KSF");
}

TEST(SetFileLooks, TheSetFormsReadBeneathTheFolderHeldForTheSetsId) {
    testkit::TempDir temp;
    const fs::path root = temp.path() / "SET";
    const SetRef set{"set-1", root};
    write_alias(root / "SET" / "A.KSF", "B.KSF");
    testkit::write_file(root / "SET" / "P.KSF", testkit::ksf_bytes(testkit::plain_ksf(8)));
    testkit::write_file(temp.path() / "outside" / "KEY.KSF", "x");
    fs::create_directory_symlink(temp.path() / "outside", root / "LINK");
    const SetFolderScope scope({SetFolderScope::Root{root, std::nullopt, false, set.set_id}});
    const std::optional<std::string> payload = payload_key(set, "SET/P.KSF");
    ASSERT_TRUE(payload);

    // Another folder put at the set's name once the request holds it lends none of its files.
    fs::rename(root, temp.path() / "MOVED");
    write_alias(root / "SET" / "Z.KSF", "Y.KSF");
    EXPECT_EQ(alias_of(set, "SET/A.KSF"), "B.KSF");
    EXPECT_EQ(alias_of(set, root / "SET" / "A.KSF"), "B.KSF");
    EXPECT_EQ(alias_of(set, "SET/Z.KSF"), std::nullopt);
    EXPECT_EQ(payload_key(set, "SET/P.KSF"), payload);
    EXPECT_EQ(quorvex::file_size(set, "SET/P.KSF"), static_cast<std::int64_t>(fs::file_size(temp.path() / "MOVED" / "SET" / "P.KSF")));
    const Dir samples = open_set_folder(set, "SET");
    ASSERT_TRUE(samples.valid());
    EXPECT_EQ(ksf_files_in(samples, root / "SET"), (std::vector<fs::path>{root / "SET" / "A.KSF", root / "SET" / "P.KSF"}));
    EXPECT_TRUE(set_entry_stands(set, "SET/A.KSF"));
    EXPECT_TRUE(set_file_stands(set, "SET/P.KSF"));
    EXPECT_FALSE(set_entry_stands(set, "SET/Z.KSF"));
    // Out of the set's folder, or through a link in it: nothing.
    EXPECT_FALSE(open_set_folder(set, "LINK").valid());
    EXPECT_FALSE(open_set_folder(set, "../outside").valid());
    EXPECT_FALSE(open_set_folder(set, temp.path() / "outside").valid());
}

}  // namespace
}  // namespace quorvex
