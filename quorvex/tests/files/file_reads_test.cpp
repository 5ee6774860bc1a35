// Reads through a descriptor the engine holds: the file that was opened, whatever stands at its
// name since, within its cap; a file a path names opened without waiting on it, only when it is an
// ordinary one; and the one kept buffer of the reads that only look.
#include "files/held/file_reads.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "files/held/unique_fd.hpp"
#include "files/named/named_places.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/pipe_release.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

std::string held_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

UniqueFd open_to_read(const fs::path& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

// The bytes are the opened file's: its name given to another file since, and the descriptor's
// offset moved, the whole of the file first opened is read, into room already held.
TEST(HeldReads, TheWholeFileOpenedIsReadWhateverStandsAtItsNameSince) {
    TempDir temp;
    const fs::path file = temp.path() / "SET.PCG";
    const std::string held(200'000, 'h');
    write_file(file, held);
    const UniqueFd fd = open_to_read(file);
    ASSERT_TRUE(fd.valid());
    write_file(temp.path() / "other", "another file's bytes");
    fs::rename(temp.path() / "other", file);
    ASSERT_EQ(::lseek(fd.raw(), 1234, SEEK_SET), 1234);
    Bytes into(300'000, 0);
    read_held_file_into(fd, 1 << 20, into, file);
    EXPECT_EQ(held_text(into), held);
    EXPECT_EQ(held_text(read_held_file(fd, held.size(), file)), held);
}

// A file past its cap, or grown past it while held, is refused by name, never read whole.
TEST(HeldReads, AFileLargerThanItsCapIsRefusedNamingIt) {
    TempDir temp;
    const fs::path file = temp.path() / "BIG.KMP";
    write_file(file, std::string(100, 'k'));
    const UniqueFd fd = open_to_read(file);
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(read_held_file(fd, 100, file).size(), 100u);
    write_file(file, std::string(101, 'k'));  // the same file, grown
    try {
        (void)read_held_file(fd, 100, file);
        FAIL() << "a file past its cap was read";
    } catch (const FileRefusal& refusal) {
        EXPECT_EQ(refusal.reason(), FileRefusal::Reason::TooLarge);
        EXPECT_NE(std::string(refusal.what()).find("'BIG.KMP' is larger than 100 bytes"), std::string::npos)
            << refusal.what();
    }
}

// A range: what lies there, fewer bytes where the file ends, none from the cap on.
TEST(HeldReads, ARangeGivesWhatLiesThereWithinTheCap) {
    TempDir temp;
    const fs::path file = temp.path() / "SET.KSF";
    write_file(file, "0123456789");
    const UniqueFd fd = open_to_read(file);
    ASSERT_TRUE(fd.valid());
    struct Case {
        std::uint64_t offset;
        std::size_t size;
        std::uint64_t cap;
        std::string want;
    };
    for (const Case& c : {Case{2, 3, 100, "234"}, Case{8, 10, 100, "89"}, Case{12, 4, 100, ""},
                          Case{4, 10, 6, "45"}, Case{6, 2, 6, ""}}) {
        EXPECT_EQ(held_text(read_held_range(fd, c.offset, c.size, c.cap, file)), c.want)
            << c.offset << "+" << c.size << " within " << c.cap;
    }
}

// A descriptor that cannot be read is the system's fault, naming the file.
TEST(HeldReads, AnUnreadableDescriptorIsAFileErrorNamingTheFile) {
    TempDir temp;
    const fs::path file = temp.path() / "SET.PCG";
    write_file(file, "bytes");
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    try {
        (void)read_held_file(fd, 100, file);
        FAIL() << "a write-only descriptor was read";
    } catch (const FileError& fault) {
        EXPECT_NE(std::string(fault.what()).find("SET.PCG"), std::string::npos) << fault.what();
    }
}

// The file `path` leads to (links followed) read into `into`, whose room is reused, at most `cap`.
void read_path_into(const std::filesystem::path& path, std::uint64_t cap, Bytes& into) {
    read_held_file_into(open_regular_following_links(path, cap).raw(), cap, into, path);
}

// A file of several megabytes and a ragged end comes back whole and in order, read into fresh room
// and into room a larger file left.
TEST(FileIo, AFileOfManyPiecesReadsBackWhole) {
    TempDir temp;
    Bytes pattern((3u << 20) + 12'345);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 12));
    testkit::write_file(temp / "big.PCG", std::string(pattern.begin(), pattern.end()));
    EXPECT_TRUE(ChosenFiles().read(temp / "big.PCG", 8u << 20).bytes == pattern);  // no megabytes printed on failure
    Bytes reused(5u << 20, 0xAA);
    read_path_into(temp / "big.PCG", 8u << 20, reused);
    EXPECT_TRUE(reused == pattern);
}

// A file read only to be looked at reuses the process's kept buffer: the second reader finds the
// first one's room, an overlapping reader gets a buffer of its own, a shorter file leaves nothing
// of the longer one behind, and bytes a reader takes away are not handed to the next.
TEST(FileIo, ScratchReadsShareOneKeptBuffer) {
    TempDir temp;
    testkit::write_file(temp / "long.PCG", std::string(200'000, 'L'));
    testkit::write_file(temp / "short.PCG", "short");
    const std::uint8_t* first_room = nullptr;
    {
        ScratchBytes scratch;
        read_path_into(temp / "long.PCG", 1 << 20, scratch.bytes());
        EXPECT_EQ(scratch.bytes().size(), 200'000u);
        first_room = scratch.bytes().data();
        ScratchBytes overlapping;
        read_path_into(temp / "short.PCG", 1 << 20, overlapping.bytes());
        EXPECT_NE(overlapping.bytes().data(), first_room);
        EXPECT_EQ(std::string(overlapping.bytes().begin(), overlapping.bytes().end()), "short");
    }
    {
        ScratchBytes again;
        EXPECT_TRUE(again.bytes().empty());
        read_path_into(temp / "short.PCG", 1 << 20, again.bytes());
        EXPECT_EQ(again.bytes().data(), first_room);
        EXPECT_EQ(std::string(again.bytes().begin(), again.bytes().end()), "short");
        EXPECT_THROW(read_path_into(temp / "long.PCG", 100, again.bytes()), FileRefusal);
        const Bytes taken = std::move(again.bytes());
        EXPECT_EQ(taken.data(), first_room);
    }
    ScratchBytes after;
    EXPECT_TRUE(after.bytes().empty());
    EXPECT_EQ(after.bytes().capacity(), 0u);
}

// Every way of reaching a file a set names sees the same verdict, and none waits on a pipe.
TEST(FileIo, SetFilesAreOpenedWithoutWaitingAndMustBeOrdinary) {
    TempDir temp;
    testkit::write_file(temp / "KEYS.KSF", "KSF data");
    std::filesystem::create_directories(temp / "FOLDER.KSF");
    ASSERT_EQ(::mkfifo((temp / "PIPE.KSF").c_str(), 0600), 0);
    std::filesystem::create_symlink(temp / "PIPE.KSF", temp / "LINK.KSF");
    testkit::PipeRelease release(temp / "PIPE.KSF");
    const std::string not_ordinary = " is not an ordinary file (it is a device, a pipe or a socket), so it was not read.";
    struct Case {
        std::filesystem::path path;
        std::string refusal;  // empty: an ordinary file of 8 bytes
    };
    const Case cases[] = {
        {temp / "KEYS.KSF", ""},
        {temp / "PIPE.KSF", "'PIPE.KSF'" + not_ordinary},
        {temp / "FOLDER.KSF", "'FOLDER.KSF' is a folder, not a file."},
        {"/dev/null", "'null'" + not_ordinary},
        {temp / "LINK.KSF", "'LINK.KSF'" + not_ordinary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        if (c.refusal.empty()) {
            EXPECT_EQ(regular_file_size(c.path), 8u);
            const UniqueFd fd = open_regular_following_links(c.path, 100);
            EXPECT_EQ(::fcntl(fd.raw(), F_GETFL) & O_NONBLOCK, 0) << "reads of the file must wait for its data";
            continue;
        }
        for (const auto& reach : {std::function<void()>([&] { regular_file_size(c.path); }),
                                  std::function<void()>([&] { open_regular_following_links(c.path, 100); })}) {
            try {
                reach();
                ADD_FAILURE() << "not refused";
            } catch (const FileRefusal& refusal) {
                EXPECT_EQ(refusal.what(), c.refusal);
            }
        }
    }
    EXPECT_FALSE(release.released()) << "an open waited on the pipe";
}

}  // namespace
}  // namespace quorvex
