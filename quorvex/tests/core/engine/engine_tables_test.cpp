/*
 * Checks that data files on disk are held to a manifest of pinned names, sizes and SHA-256
 * digests. Most tests lay out a temporary folder, build a DataCheck over it with a small manifest,
 * and read the answer as JSON, a path or an exception message. The quick health form compares
 * sizes, while the deep form and data_file also compare digests, so the same folder can pass one
 * and fail the other. A few tests use the free functions instead, which answer for the manifest
 * and data folder of the running build.
 */
#include "core/engine/engine_tables.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/engine/build_stamp.hpp"
#include "support/engine/engine_process.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

const std::string kMap = "map content";       // 11 bytes
const std::string kNames = "names\n";          // 6 bytes

// Sizes and digests are taken from the constants, so writing kMap and kNames unchanged always
// satisfies the pins. The map comes first, and the expected lists follow that order.
Manifest test_manifest() {
    return {{"tables/map.bin", kMap.size(), sha256_hex(std::string_view(kMap))},
            {"names.txt", kNames.size(), sha256_hex(std::string_view(kNames))}};
}

// Gives a marker text when nothing is thrown, so a missing exception fails the message comparison
// instead of passing unseen.
std::string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& fault) {
        return fault.what();
    }
    return "(no fault)";
}

TEST(EngineTables, ShippedManifestOfThisBuild) {
    Json quick = health();
    EXPECT_EQ(quick["ok"], true);
    EXPECT_EQ(quick["frozen"], testkit::release_build());
    const char* source = std::getenv("QUORVEX_TEST_SOURCE");
    // Must hold before the path below is built, as a null pointer cannot be turned into one.
    ASSERT_NE(source, nullptr);
    // A release build looks for its data beside its own executable, another build in the source
    // tree.
    std::filesystem::path expected_root =
        testkit::release_build() ? std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data"
                      : std::filesystem::weakly_canonical(source) / "quorvex/app/core/data";
    EXPECT_EQ(quick["root"], expected_root.string());
    std::vector<std::string> keys;
    for (const auto& [key, value] : quick.items()) keys.push_back(key);
    // Compares the order of the keys as well as their names, and shows that the quick form has no
    // msMapEntries.
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "frozen", "root", "files", "missing", "damaged"}));
    for (const PinnedFile& pinned : MANIFEST()) {
        // A SHA-256 digest is 32 bytes, hence 64 hex digits.
        EXPECT_EQ(pinned.sha256.size(), 64u) << pinned.name;
        EXPECT_FALSE(pinned.name.empty());
    }
    EXPECT_EQ(message_of([] { data_file("tables/none.bin"); }), "not a shipped data file: tables/none.bin");
    EXPECT_EQ(is_frozen(), testkit::release_build());
}

TEST(EngineTables, HealthSortsPinnedFilesByWhatIsWrong) {
    struct Case {
        const char* name;
        // Writes the case's files into a fresh temporary folder, which is empty when the layout
        // starts.
        std::function<void(const std::filesystem::path&)> layout;
        Json quick_files, quick_missing, quick_damaged;
        Json deep_files, deep_missing, deep_damaged;
    };
    auto both = [](const std::filesystem::path& root) {
        testkit::write_file(root / "tables" / "map.bin", kMap);
        testkit::write_file(root / "names.txt", kNames);
    };
    const Case cases[] = {
        {"all present", both, {"tables/map.bin", "names.txt"}, Json::array(), Json::array(),
         {"tables/map.bin", "names.txt"}, Json::array(), Json::array()},
        {"two missing", [](const std::filesystem::path&) {}, Json::array(), {"tables/map.bin", "names.txt"},
         Json::array(), Json::array(), {"tables/map.bin", "names.txt"}, Json::array()},
        {"one byte too long",
         [&](const std::filesystem::path& root) {
             both(root);
             // Seven bytes against a pinned six: the size alone gives it away, so both forms call
             // it damaged.
             testkit::write_file(root / "names.txt", kNames + "x");
         },
         {"tables/map.bin"}, Json::array(), {"names.txt"}, {"tables/map.bin"}, Json::array(), {"names.txt"}},
        {"same size, other content: only the deep form sees it",
         [&](const std::filesystem::path& root) {
             both(root);
             // Still 11 bytes, so the quick form lists it as good and only the digest tells the
             // difference.
             testkit::write_file(root / "tables" / "map.bin", "MAP content");
         },
         {"tables/map.bin", "names.txt"}, Json::array(), Json::array(), {"names.txt"}, Json::array(),
         {"tables/map.bin"}},
        {"a folder where a file is pinned",
         [&](const std::filesystem::path& root) {
             testkit::write_file(root / "names.txt", kNames);
             // A directory is not a regular file, so the entry counts as missing, not as damaged.
             std::filesystem::create_directories(root / "tables" / "map.bin");
         },
         {"names.txt"}, {"tables/map.bin"}, Json::array(), {"names.txt"}, {"tables/map.bin"}, Json::array()},
    };
    Manifest manifest = test_manifest();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        c.layout(temp.path());
        // The last argument supplies the multisample map's entry count, so these cases do not
        // depend on the real map.
        DataCheck check(manifest, temp.path(), false, [] { return std::size_t{4096}; });
        Json quick = check.health(false);
        EXPECT_EQ(quick["files"], c.quick_files);
        EXPECT_EQ(quick["missing"], c.quick_missing);
        EXPECT_EQ(quick["damaged"], c.quick_damaged);
        // Either list having an entry is enough to make the result not ok.
        EXPECT_EQ(quick["ok"], c.quick_missing.empty() && c.quick_damaged.empty());
        EXPECT_FALSE(quick.contains("msMapEntries"));
        Json deep = check.health(true);
        EXPECT_EQ(deep["files"], c.deep_files);
        EXPECT_EQ(deep["missing"], c.deep_missing);
        EXPECT_EQ(deep["damaged"], c.deep_damaged);
        EXPECT_EQ(deep["msMapEntries"], 4096);
        // The deep form adds a key but keeps "ok" in front.
        EXPECT_EQ(deep.items().begin().key(), "ok");
    }
}

TEST(EngineTables, DeepCheckWithAnEmptyMultisampleMapIsNotOk) {
    TempDir temp;
    Manifest none;
    // With no files pinned nothing can be missing or damaged, so the entry count of 0 is the only
    // cause of a result that is not ok. The true here comes back as "frozen".
    DataCheck check(none, temp.path(), true, [] { return std::size_t{0}; });
    Json deep = check.health(true);
    EXPECT_EQ(deep["ok"], false);
    EXPECT_EQ(deep["frozen"], true);
    EXPECT_EQ(deep["msMapEntries"], 0);
    // The same deep check on the build's own data, with its real map.
    Json shipped = health(true);
    EXPECT_EQ(shipped["msMapEntries"], 4096);
    EXPECT_EQ(shipped["ok"], true);
}

TEST(EngineTables, DataFileMessagesNameOnlyTheBaseName) {
    TempDir temp;
    Manifest manifest = test_manifest();
    DataCheck check(manifest, temp.path(), false);
    // The path is put together without looking at the disk: the file does not exist yet.
    EXPECT_EQ(check.data_path("tables/map.bin"), temp.path() / "tables" / "map.bin");
    EXPECT_EQ(message_of([&] { check.data_file("tables/map.bin"); }),
              "Plexa Studio is missing one of its program files (map.bin). Please reinstall Plexa Studio.");
    // Twelve bytes where 11 are pinned turns the message from missing to damaged.
    testkit::write_file(temp / "tables" / "map.bin", kMap + "!");
    EXPECT_EQ(message_of([&] { check.data_file("tables/map.bin"); }),
              "One of Plexa Studio's program files is damaged (map.bin). Please reinstall Plexa Studio.");
    EXPECT_FALSE(check.available("tables/map.bin"));
    EXPECT_THROW(check.data_file("tables/map.bin"), EngineTablesError);
    // Files are looked up by their full manifest name. A bare base name is not a pin, and that is
    // a KeyError rather than a plain false.
    EXPECT_THROW(check.available("map.bin"), KeyError);
}

TEST(EngineTables, AFileThatPassedIsNotHashedAgainUntilItChanges) {
    TempDir temp;
    Manifest manifest = test_manifest();
    testkit::write_file(temp / "tables" / "map.bin", kMap);
    DataCheck check(manifest, temp.path(), false);
    // Taken after test_manifest, which computes digests itself; from here on only the differences
    // count.
    std::size_t before = digest_computations();
    EXPECT_EQ(check.data_file("tables/map.bin"), temp.path() / "tables" / "map.bin");
    EXPECT_EQ(digest_computations(), before + 1);
    check.data_file("tables/map.bin");
    // Size and modification time are unchanged, so the earlier pass is reused and no digest is
    // computed.
    EXPECT_EQ(digest_computations(), before + 1);
    // Touching the file (new modification time) makes the next call read it again.
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
    // UTIME_OMIT leaves the access time alone and only the modification time is set. The content
    // is the same, so the file passes again, at the cost of one more digest.
    ASSERT_EQ(::utimensat(AT_FDCWD, (temp / "tables" / "map.bin").c_str(), times, 0), 0);
    check.data_file("tables/map.bin");
    EXPECT_EQ(digest_computations(), before + 2);
}

TEST(EngineTables, UnreadableFileIsMissingForDataFileButDamagedForHealth) {
    // Root too is held to the file's mode, on this thread.
    const testkit::PermissionsEnforced enforced;
    TempDir temp;
    Manifest manifest = test_manifest();
    testkit::write_file(temp / "names.txt", kNames);
    testkit::write_file(temp / "tables" / "map.bin", kMap);
    // Takes away every permission on the file. Its size can still be asked for, but its content
    // cannot be read.
    ASSERT_EQ(::chmod((temp / "tables" / "map.bin").c_str(), 0), 0);
    DataCheck check(manifest, temp.path(), false);
    // True although the file cannot be opened: this call does not read the content, so it is no
    // promise that data_file will succeed.
    EXPECT_TRUE(check.available("tables/map.bin"));
    EXPECT_EQ(message_of([&] { check.data_file("tables/map.bin"); }),
              "Plexa Studio is missing one of its program files (map.bin). Please reinstall Plexa Studio.");
    EXPECT_EQ(check.health(true)["damaged"], Json::array({"tables/map.bin"}));
}

TEST(EngineTables, VerifyTreeGivesOneLinePerBadFile) {
    TempDir temp;
    // One entry for each outcome: a.bin is one byte short, b.bin has the right size but other
    // content, c/d.bin is never written, and ok.txt matches and so must give no line.
    Manifest manifest = {{"a.bin", 1234568, std::string(64, '0')},
                         {"b.bin", kMap.size(), std::string(64, '0')},
                         {"c/d.bin", 1, std::string(64, '0')},
                         {"ok.txt", kNames.size(), sha256_hex(std::string_view(kNames))}};
    testkit::write_file(temp / "a.bin", std::string(1234567, 'a'));
    testkit::write_file(temp / "b.bin", kMap);
    testkit::write_file(temp / "ok.txt", kNames);
    // The root given here does not exist, which shows that verify_tree reads the folder passed to
    // it and not the check's own root.
    DataCheck check(manifest, "/nonexistent", false);
    // Lines follow manifest order, with thousands separators in the sizes. A wrong size is
    // reported as such, with no second line about the digest.
    EXPECT_EQ(check.verify_tree(temp.path()),
              (std::vector<std::string>{"a.bin: 1,234,567 bytes, the pin says 1,234,568",
                                        "b.bin: its SHA-256 differs from the pin", "c/d.bin: missing"}));
    // The free function goes by the build's own manifest; when that pins nothing, no folder can
    // give a line.
    if (MANIFEST().empty()) {
        EXPECT_TRUE(verify_tree(temp.path()).empty());
    }
}

}  // namespace
}  // namespace quorvex
