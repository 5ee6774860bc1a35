// What is asked of and done to a file or folder the engine holds open, through its descriptor.
#include "files/folder/held_acts.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_reads.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

UniqueFd opened(const fs::path& path, int flags = O_RDONLY) { return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC)); }

Dir held_folder(const fs::path& path) { return Dir(opened(path, O_RDONLY | O_DIRECTORY), path); }

std::string text_of(const UniqueFd& file) {
    const Bytes bytes = read_held_file(file, 1 << 24, "held");
    return std::string(bytes.begin(), bytes.end());
}

// Nothing held is no status: the open's own fault stays the one told, and the throwing form names
// the file with the descriptor's fault rather than another left over.
TEST(HeldFiles, NothingHeldHasNoStatusAndKeepsTheOpensFault) {
    TempDir temp;
    const UniqueFd missing = opened(temp.path() / "missing");
    ASSERT_FALSE(missing.valid());
    EXPECT_FALSE(held_status(missing));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(held_status(Dir()));
    try {
        (void)held_status(missing, temp.path() / "missing");
        FAIL() << "no fault";
    } catch (const FileError& fault) {
        EXPECT_EQ(fault.error_number(), EBADF);
    }
    write_file(temp.path() / "file", "bytes");
    EXPECT_EQ(held_status(opened(temp.path() / "file"), "file").st_size, 5);
    EXPECT_FALSE(held_regular_status(opened(temp.path(), O_RDONLY | O_DIRECTORY)));
    EXPECT_TRUE(held_regular_status(opened(temp.path() / "file")));
}

// A folder is one folder however it was opened; another at the same name since is not it.
TEST(HeldFiles, TwoHeldFoldersAreOneByTheirIdentity) {
    TempDir temp;
    fs::create_directory(temp.path() / "a");
    const Dir first = held_folder(temp.path() / "a");
    EXPECT_TRUE(same_held_folder(first, held_folder(temp.path() / "a")));
    EXPECT_TRUE(same_held_folder(first, duplicate(first)));
    fs::rename(temp.path() / "a", temp.path() / "moved");
    fs::create_directory(temp.path() / "a");
    EXPECT_FALSE(same_held_folder(first, held_folder(temp.path() / "a")));
    EXPECT_FALSE(same_held_folder(first, Dir()));
}

// The lock is the open file's: another open of the file cannot take it while it is held, a
// duplicate shares it, and once every descriptor of the holder goes it is free again.
TEST(HeldFiles, AnExclusiveLockIsHeldByItsOpenFileAndItsDuplicates) {
    TempDir temp;
    write_file(temp.path() / "marker", "ours");
    UniqueFd holder = opened(temp.path() / "marker");
    ASSERT_TRUE(lock_without_waiting(holder));
    UniqueFd copy = duplicate(holder);
    ASSERT_TRUE(copy.valid());
    const UniqueFd other = opened(temp.path() / "marker");
    EXPECT_FALSE(lock_without_waiting(other));
    EXPECT_EQ(errno, EWOULDBLOCK);
    holder = UniqueFd(-1);
    EXPECT_FALSE(lock_without_waiting(other));  // the duplicate still holds it
    copy = UniqueFd(-1);
    EXPECT_TRUE(lock_without_waiting(other));
    lock_waiting(other, "marker");  // held already by the same open file: no wait
    EXPECT_FALSE(lock_without_waiting(UniqueFd(-1)));
}

// The reading end of a pipe that holds `text` and then ends; invalid when no pipe could be made.
UniqueFd pipe_holding(std::string_view text) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return UniqueFd(-1);
    UniqueFd reading(ends[0]);
    const UniqueFd writing(ends[1]);
    if (::write(writing.raw(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) return UniqueFd(-1);
    return reading;
}

// The rest of a file from where its descriptor stands is copied, by the kernel or, from what it
// cannot copy (a pipe), read and written here; its times go with it when asked.
TEST(HeldFiles, TheRestOfAHeldFileIsCopiedWithItsTimes) {
    TempDir temp;
    std::string whole(3 << 20, 'x');
    for (std::size_t at = 0; at < whole.size(); at += 4099) whole[at] = static_cast<char>('a' + at % 26);
    write_file(temp.path() / "source", whole);
    const UniqueFd in = opened(temp.path() / "source");
    ASSERT_EQ(::lseek(in.raw(), 10, SEEK_SET), 10);
    const UniqueFd out = opened(temp.path() / "copy", O_RDWR | O_CREAT | O_EXCL);
    copy_held_bytes(in, out, "source", "copy", whole.size() - 10, false);
    EXPECT_EQ(text_of(out), whole.substr(10));
    struct stat source = held_status(in, "source");
    source.st_mtim = {1'000'000'000, 5};
    keep_times(out, source, "copy");
    EXPECT_EQ(held_status(out, "copy").st_mtim.tv_sec, 1'000'000'000);
    EXPECT_EQ(flush_held(out), 0);

    const UniqueFd reading = pipe_holding("through a pipe");
    const UniqueFd piped = opened(temp.path() / "piped", O_RDWR | O_CREAT | O_EXCL);
    copy_held_bytes(reading, piped, "pipe", "piped", 14);
    EXPECT_EQ(text_of(piped), "through a pipe");
    EXPECT_THROW(copy_held_bytes(UniqueFd(-1), piped, "gone", "piped", 14), FileError);
}

// A copy takes no more than the bytes it was planned for: a source larger than that (one that grew
// since) is refused as changed, by any way of copying, with no more than the plan's bytes written.
TEST(HeldFiles, ASourceLargerThanItsPlanIsRefusedAsChanged) {
    TempDir temp;
    const std::string whole(3 << 20, 'y');
    write_file(temp.path() / "grown", whole);
    const std::uint64_t planned = (2 << 20) + 5;
    for (const bool clone : {true, false}) {
        SCOPED_TRACE(clone ? "cloned where it can be" : "copied");
        const UniqueFd in = opened(temp.path() / "grown");
        const fs::path to = temp.path() / (clone ? "cloned" : "copied");
        const UniqueFd out = opened(to, O_RDWR | O_CREAT | O_EXCL);
        try {
            copy_held_bytes(in, out, temp.path() / "grown", to, planned, clone);
            ADD_FAILURE() << "a source larger than planned was copied";
        } catch (const ValueError& refused) {
            EXPECT_EQ(std::string(refused.what()),
                      "The file grown changed while it was copied: it is larger than it was when the copy was planned, "
                      "so it was not copied. Let whatever is writing it finish, then try again.");
        }
        EXPECT_LE(static_cast<std::uint64_t>(held_status(out, "copy").st_size), planned);
    }
    // What cannot be sized before (a pipe) grows past its plan as it is read: refused once the
    // plan's bytes are copied, never more.
    const UniqueFd reading = pipe_holding("through a pipe");
    const UniqueFd piped = opened(temp.path() / "piped", O_RDWR | O_CREAT | O_EXCL);
    EXPECT_THROW(copy_held_bytes(reading, piped, "pipe", "piped", 7), ValueError);
    EXPECT_EQ(text_of(piped), "through");
}

// The count the engine judges its room by: open descriptors.
TEST(HeldFiles, OpenDescriptorsAreTold) {
    TempDir temp;
    // The engine's own thread may close a descriptor an earlier test handed it meanwhile: a count
    // is held against the one just before it, again until none closed between them.
    bool counted = false;
    for (int attempt = 0; attempt < 100 && !counted; ++attempt) {
        const std::size_t before = open_descriptors_below(4096);
        const Dir folder = held_folder(temp.path());
        counted = open_descriptors_below(4096) == before + 1;
    }
    EXPECT_TRUE(counted);
    const Dir folder = held_folder(temp.path());
    // One at a number at or above the limit is not counted below it.
    const UniqueFd high(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 1000));
    ASSERT_EQ(high.raw(), 1000);
    bool above = false;
    for (int attempt = 0; attempt < 100 && !above; ++attempt) {
        const std::size_t below = open_descriptors_below(1000);
        above = open_descriptors_below(1001) == below + 1;
    }
    EXPECT_TRUE(above);
}

}  // namespace
}  // namespace quorvex
