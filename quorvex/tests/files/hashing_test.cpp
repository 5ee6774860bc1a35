/*
 * Checks that a file's SHA-256 is right and that a remembered digest is reused only while the file
 * is still the one it was worked out from. Apart from the tests of fixed digests and identities,
 * they work by counting: clear the cache, note hash_count(), ask through sha256_at or
 * resample_files, and compare how far the count moved. A wrong reuse leaves the count too low, a
 * needless read too high. The cache and the count outlive a single test, so the count is used only
 * as a difference. Tests that expect an answer from memory hold an AgedFiles, because the digest
 * of a file written moments ago is not kept.
 */
#include "files/identity/hashing.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "support/files/aged_files.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "files/identity/file_answers.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/held/file_reads.hpp"

namespace quorvex {
namespace {

using testkit::AgedFiles;
using testkit::TempDir;
using testkit::write_file;

// The digest of the file at `path`, opened once by its whole path and answered by that descriptor.
std::string sha256_at(const std::filesystem::path& path) {
    return sha256_of_open_file(path, open_regular_following_links(path, std::numeric_limits<std::uint64_t>::max()));
}

// Sets the file's modification time back to what it was, as a copying tool may.
void restore_mtime(const std::filesystem::path& path, const struct timespec& mtime) {
    // UTIME_OMIT leaves the access time alone. The kernel still stamps the status-change time with
    // the present moment, and utimensat cannot set that one, so a rewrite hidden this way still
    // leaves a trace.
    struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Sets the file's access and modification times this many seconds back.
void set_times_back(const std::filesystem::path& path, int seconds) {
    // The present times are read first so that both move by whole seconds and keep their
    // nanoseconds.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    times[0].tv_sec -= seconds;
    times[1].tv_sec -= seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The files opened as a reader opens them before it hands them over to be hashed again.
std::vector<OpenedFile> opened(const std::vector<std::filesystem::path>& paths) {
    // One descriptor for each path, in the order given, owned by the returned list. O_NONBLOCK
    // keeps the open from waiting on something like a pipe. A folder also opens read-only, which
    // is how one can reach resample_files; an open that fails goes into the list as an invalid
    // descriptor.
    std::vector<OpenedFile> files;
    for (const std::filesystem::path& path : paths)
        files.push_back({path, UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))});
    return files;
}

// Each content is hashed both from a file and straight from memory, so the two routes must agree
// on one fixed digest.
TEST(Hashing, KnownDigests) {
    struct Case {
        std::string name;
        std::string content;
        std::string expected;
    };
    // The last content is 2,000,000 bytes, which is 1,048,576 + 951,424: one full block and then a
    // partial one.
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Two million "a": crosses the 1 MiB block boundary.
        {"two blocks", std::string(2'000'000, 'a'), "bcf7f9d1b4311c3352e60502255ce09a6744df84e8f2c89f79c4b5d74933a95a"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, c.content);
        EXPECT_EQ(sha256_at(dir / c.name), c.expected);
        EXPECT_EQ(sha256_hex(std::string_view(c.content)), c.expected);
    }
}

// Both contents are 13 bytes and the modification time is put back, so size and time cannot tell
// the files apart. The identity has to rest on something more, such as the status-change time.
TEST(Hashing, SameSizeRewriteWithRestoredMtimeIsSeen) {
    TempDir dir;
    const auto path = dir / "set.PCG";
    write_file(path, "first content");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const FileIdentity identity = file_identity(path);
    const std::string digest = sha256_at(path);

    write_file(path, "other content");  // same size
    restore_mtime(path, before.st_mtim);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // These two checks prove the disguise worked. Had the size or the nanoseconds differed, the
    // identities would differ for an easier reason and the test would show nothing.
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_size, before.st_size);

    EXPECT_NE(file_identity(path), identity);
    EXPECT_NE(sha256_at(path), digest);
    // With no write in between, two asks must agree; otherwise the inequality above would mean
    // little.
    EXPECT_EQ(file_identity(path), file_identity(path));
}

// No AgedFiles is held here, so the file counts as just written at each ask.
TEST(Hashing, AFileWrittenMomentsAgoIsReadAtEveryAsk) {
    // File times tick coarsely: a same-size rewrite within the same tick, its modification time
    // set back, may leave every stat field as it was. So a fresh file's digest is never kept.
    TempDir dir;
    const auto path = dir / "set.PCG";
    write_file(path, "first content");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    hashing_detail::clear_cache();
    // The expected digests come from sha256_hex over text in memory, which does not move this
    // count; only reads of files do.
    const std::uint64_t start = hashing_detail::hash_count();
    EXPECT_EQ(sha256_at(path), sha256_hex(std::string_view("first content")));

    write_file(path, "other content");  // same size, same second
    restore_mtime(path, before.st_mtim);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    EXPECT_EQ(sha256_at(path), sha256_hex(std::string_view("other content")));
    EXPECT_EQ(sha256_at(path), sha256_hex(std::string_view("other content")));
    resample_files(opened({path}), true);  // nothing remembered: read again
    // One read for the first content, two for the rewritten file although nothing changed between
    // those asks, and one by the resample: 1 + 2 + 1 = 4.
    EXPECT_EQ(hashing_detail::hash_count() - start, 4u);
}

// Each case changes what stands at the path in a different way, and each must cost exactly one new
// read. All but the first keep the size at 13 bytes.
TEST(Hashing, ASettledFileIsAnsweredFromMemoryUntilItsIdentityChanges) {
    AgedFiles aged;
    TempDir dir;
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> change;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"other size", [](const auto& path) { write_file(path, "longer content"); }, "longer content"},
        {"same size, written again", [](const auto& path) { write_file(path, "other content"); }, "other content"},
        {"replaced by another file of the same size and times",
         [](const auto& path) {
             // The old file's time is taken before it is replaced. The new file is written while
             // the old one still exists, so the two cannot share an inode number, and in the same
             // folder, so the rename replaces the old one in a single step.
             struct stat old {};
             ASSERT_EQ(::stat(path.c_str(), &old), 0);
             const auto other = path.parent_path() / "other.tmp";
             write_file(other, "other content");
             restore_mtime(other, old.st_mtim);
             std::filesystem::rename(other, path);
         },
         "other content"},
        {"its folder swapped for another holding a file of the same size and times",
         [](const auto& path) {
             // Here the file's own name is never written to or renamed over: only the folder above
             // it changes, so a memory that trusted the path would answer with the old digest.
             struct stat old {};
             ASSERT_EQ(::stat(path.c_str(), &old), 0);
             const auto folder = path.parent_path();
             const auto other = folder.parent_path() / "Other";
             std::filesystem::create_directory(other);
             write_file(other / path.filename(), "other content");
             restore_mtime(other / path.filename(), old.st_mtim);
             // The old folder has to move away first, since a rename onto a folder that is not
             // empty fails. It is removed last, after the new file has taken its place at the
             // path.
             std::filesystem::rename(folder, folder.parent_path() / "Old");
             std::filesystem::rename(other, folder);
             std::filesystem::remove_all(folder.parent_path() / "Old");
         },
         "other content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses this same path, so each round writes the first content again and clears
        // the cache; otherwise a digest from the round before could be counted in this one.
        const auto path = dir / "Set" / "set.PCG";
        std::filesystem::create_directories(path.parent_path());
        write_file(path, "first content");
        set_times_back(path, 10);
        hashing_detail::clear_cache();
        const std::uint64_t start = hashing_detail::hash_count();
        EXPECT_EQ(sha256_at(path), sha256_hex(std::string_view("first content")));
        EXPECT_EQ(sha256_at(path), sha256_hex(std::string_view("first content")));
        EXPECT_EQ(hashing_detail::hash_count() - start, 1u);  // the second answer came from memory

        c.change(path);
        EXPECT_EQ(sha256_at(path), sha256_hex(std::string_view(c.content)));
        EXPECT_EQ(hashing_detail::hash_count() - start, 2u);
    }
}

// A caller that has already read a file can hand over its bytes with the identity they were read
// at, and later asks by path need not read the file again.
TEST(Hashing, BytesReadByTheCallerAreRememberedUnderTheIdentityTheyWereReadAt) {
    AgedFiles aged;
    TempDir dir;
    const auto path = dir / "set.PCG";
    write_file(path, "first content");
    set_times_back(path, 10);
    hashing_detail::clear_cache();
    const FileIdentity identity = file_identity(path);
    // Five bytes against an identity that says 13 give no digest, so a partial read cannot be
    // remembered as the whole file.
    EXPECT_EQ(sha256_of_file_bytes(identity, ByteView(std::string_view("first"))), std::nullopt);  // not the whole
    EXPECT_EQ(sha256_of_file_bytes(identity, ByteView(std::string_view("first content"))),
              sha256_hex(std::string_view("first content")));
    // Counting starts after the bytes were handed over, so it shows only what the asks by path
    // cost.
    const std::uint64_t start = hashing_detail::hash_count();
    EXPECT_EQ(sha256_at(path), sha256_hex(std::string_view("first content")));
    EXPECT_EQ(hashing_detail::hash_count() - start, 0u);  // the same file: answered from memory

    // Another file of the same size and times put at the name is read, not answered for.
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    write_file(dir / "other.tmp", "other content");
    restore_mtime(dir / "other.tmp", old.st_mtim);
    std::filesystem::rename(dir / "other.tmp", path);
    EXPECT_EQ(sha256_at(path), sha256_hex(std::string_view("other content")));
    EXPECT_EQ(hashing_detail::hash_count() - start, 1u);
}

// The ask must throw rather than return some identity under which a digest could be remembered.
TEST(Hashing, AMissingFileHasNoIdentity) {
    TempDir dir;
    EXPECT_THROW(file_identity(dir / "nothing.PCG"), FileError);
}

TEST(Hashing, DigestsAreRememberedUntilTheFileChanges) {
    AgedFiles aged;
    TempDir dir;
    const auto path = dir / "a.KSC";
    write_file(path, "one");
    hashing_detail::clear_cache();
    const std::uint64_t start = hashing_detail::hash_count();
    // The digests themselves are dropped; only the count matters. Going from "one" to "two!"
    // changes the size from three bytes to four, so the change shows without any help from the
    // times.
    sha256_at(path);
    sha256_at(path);
    EXPECT_EQ(hashing_detail::hash_count() - start, 1u);
    write_file(path, "two!");
    sha256_at(path);
    EXPECT_EQ(hashing_detail::hash_count() - start, 2u);
}

TEST(Hashing, ResampleOnlyChangedRehashesOnlyTheChangedFile) {
    AgedFiles aged;
    TempDir dir;
    const std::vector<std::filesystem::path> paths{dir / "a.PCG", dir / "b.PCG", dir / "c.KSC"};
    // Each file holds its own name, so the three digests differ and one cannot pass for another.
    for (const auto& path : paths) write_file(path, path.filename().string());
    hashing_detail::clear_cache();

    std::uint64_t start = hashing_detail::hash_count();
    resample_files(opened(paths), false);
    EXPECT_EQ(hashing_detail::hash_count() - start, 3u);

    start = hashing_detail::hash_count();
    // With true, a file whose remembered digest still fits is passed over; with false, as in the
    // last step, all three are read again although nothing changed.
    resample_files(opened(paths), true);
    EXPECT_EQ(hashing_detail::hash_count() - start, 0u);

    write_file(paths[1], "changed");
    start = hashing_detail::hash_count();
    resample_files(opened(paths), true);
    EXPECT_EQ(hashing_detail::hash_count() - start, 1u);
    // The refreshed digest is the one handed out afterwards, without reading again.
    start = hashing_detail::hash_count();
    // sha256 of "changed"
    EXPECT_EQ(sha256_at(paths[1]), "d67e2e944994496c8d8ec76eed0cf9f09679448d584b532bebf941852a37f5ed");
    EXPECT_EQ(hashing_detail::hash_count() - start, 0u);

    start = hashing_detail::hash_count();
    resample_files(opened(paths), false);
    EXPECT_EQ(hashing_detail::hash_count() - start, 3u);
}

// Inside a OneReadingScope even a forced resample skips a file already read there and unchanged
// since. The cases vary whether the file was settled at that read and at the resample.
TEST(Hashing, AForcedResamplePassesOverFilesReadUnchangedInTheSameScope) {
    struct Case {
        std::string name;
        bool settled_when_read;
        bool settled_when_resampled;
        std::uint64_t rereads;  // of the file read in the scope
    };
    // The second file has not been read yet, so it always costs one read. In the third case the
    // first file's digest was not kept when it was read, and it is read again now that it can be:
    // 1 + 1 = 2.
    const Case cases[] = {
        {"settled", true, true, 0},
        {"written moments ago", false, false, 0},
        {"settled since it was read: its digest is remembered now", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<std::filesystem::path> paths{dir / "a.PCG", dir / "b.KSC"};
        for (const auto& path : paths) write_file(path, path.filename().string());
        hashing_detail::clear_cache();
        // Optional so that ageing can begin before the scope or in the middle of it. Either way it
        // lasts past the scope's end, into the last resample.
        std::optional<AgedFiles> aged;
        if (c.settled_when_read) aged.emplace();
        {
            OneReadingScope scope;
            sha256_at(paths[0]);
            // The check on aged keeps a case that was settled from the start from replacing the
            // AgedFiles it already holds.
            if (c.settled_when_resampled && !aged) aged.emplace();
            std::uint64_t start = hashing_detail::hash_count();
            resample_files(opened(paths), false);
            EXPECT_EQ(hashing_detail::hash_count() - start, 1 + c.rereads);

            write_file(paths[0], "changed");
            start = hashing_detail::hash_count();
            resample_files(opened(paths), false);  // b was read by the last resample and is unchanged
            EXPECT_EQ(hashing_detail::hash_count() - start, 1u);
            // sha256 of "changed"
            EXPECT_EQ(sha256_at(paths[0]), "d67e2e944994496c8d8ec76eed0cf9f09679448d584b532bebf941852a37f5ed");
        }
        // The scope has ended, so its knowledge of what was read is gone and the forced resample
        // reads both files.
        const std::uint64_t start = hashing_detail::hash_count();
        resample_files(opened(paths), false);
        EXPECT_EQ(hashing_detail::hash_count() - start, 2u);
    }
}

TEST(Hashing, AResampleOfChangedFilesPassesOverFilesReadInTheScope) {
    // Written moments ago, so no digest is remembered: only the scope knows a file was read.
    TempDir dir;
    const std::vector<std::filesystem::path> paths{dir / "a.PCG", dir / "b.KSC"};
    for (const auto& path : paths) write_file(path, path.filename().string());
    hashing_detail::clear_cache();
    OneReadingScope scope;
    sha256_at(paths[0]);
    std::uint64_t start = hashing_detail::hash_count();
    // Without the scope this would cost two reads, since a fresh file has no remembered digest to
    // be passed over by.
    resample_files(opened(paths), true);
    EXPECT_EQ(hashing_detail::hash_count() - start, 1u);  // b alone

    write_file(paths[0], "changed");
    start = hashing_detail::hash_count();
    resample_files(opened(paths), true);  // b was read by the last resample and is unchanged
    EXPECT_EQ(hashing_detail::hash_count() - start, 1u);
    // sha256 of "changed"
    EXPECT_EQ(sha256_at(paths[0]), "d67e2e944994496c8d8ec76eed0cf9f09679448d584b532bebf941852a37f5ed");
}

// The folder opens but cannot be hashed, and it stands between two good files. A count of 2 shows
// that the file after it was still read before the refusal was thrown; stopping at the folder
// would give 1.
TEST(Hashing, ResampleTriesEveryFileBeforeRaising) {
    TempDir dir;
    write_file(dir / "a.PCG", "a");
    write_file(dir / "b.PCG", "b");
    std::filesystem::create_directory(dir / "folder.PCG");
    hashing_detail::clear_cache();
    const std::uint64_t start = hashing_detail::hash_count();
    EXPECT_THROW(resample_files(opened({dir / "a.PCG", dir / "folder.PCG", dir / "b.PCG"}), false), FileRefusal);
    EXPECT_EQ(hashing_detail::hash_count() - start, 2u);
}

}  // namespace
}  // namespace quorvex
