// Reads through a descriptor the engine holds: the file that was opened, whatever stands at its
// name since, within its cap.
#include "files/held/file_reads.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/held/unique_fd.hpp"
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

}  // namespace
}  // namespace quorvex
