// The .PCG written ahead from its base's bytes and mended once its bytes are final: what stands
// under its name is the final bytes exactly, and an abandoned write leaves nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/package/packager.hpp"
#include "core/package/packager_build.hpp"
#include "support/files/exfat_stick.hpp"
#include "support/files/recorded_folder.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_writes.hpp"
#include "files/staging/check_reads.hpp"

namespace quorvex {
namespace {

// Whether the file at `path` holds more of the disk than its bytes take: room taken ahead for its
// writes and left past its end. Told only on ext4 and tmpfs, which take no room beyond what a file
// is given; other drives may keep some past a file's end for a while.
bool holds_room_past_its_end(const std::filesystem::path& path) {
    struct statfs drive {};
    if (::statfs(path.c_str(), &drive) != 0 || (drive.f_type != 0xEF53 && drive.f_type != 0x01021994)) return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return true;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Its blocks, and one more for a map of them.
    const std::uint64_t room = (size + 4095) / 4096 * 4096 + 4096;
    return static_cast<std::uint64_t>(info.st_blocks) * 512 > room;
}

Bytes counting_bytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 4096) & 0xFF);
    return bytes;
}

// The drives the write is tried on: the system's own, and an exFAT stick through FUSE (where this
// machine can mount one), whose times cannot show a rewrite.
struct Drive {
    const char* what;
    std::filesystem::path root;
    bool coarse_times = false;
};
std::vector<Drive> drives_for(const testkit::TempDir& temp, const testkit::ExfatStick& stick) {
    std::vector<Drive> drives{{"the system's disk", temp.path() / "disk"}};
    std::filesystem::create_directories(drives.back().root);
    if (stick.mounted()) drives.push_back({"an exFAT stick", *stick.mounted(), true});
    return drives;
}

// One case's own folder on a drive, held as the writer holds it, and gone with the case however
// the case ends.
struct CaseFolder {
    explicit CaseFolder(const Drive& drive) : place(made(drive.root / "case")), folder(testkit::open_recorded_folder(place)) {}
    ~CaseFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(place, ignored);
    }
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;
    const std::filesystem::path place;
    const Dir folder;

private:
    static std::filesystem::path made(std::filesystem::path at) {
        std::filesystem::create_directory(at);
        return at;
    }
};

TEST(PackageWriteAhead, TheFileStandsAsItsFinalBytesWhateverChangedSinceTheBase) {
    // Several pieces and pages: changes at the first and last byte, within one page, across pages,
    // in neighbouring pages and far apart; a file grown and one cut short.
    constexpr std::size_t base_size = (std::size_t{9} << 20) + 1234;
    struct Case {
        const char* what;
        std::vector<std::size_t> changed;  // offsets whose byte changes
        std::ptrdiff_t grown;              // bytes added at the end (negative: cut)
    };
    const std::vector<Case> cases = {
        {"unchanged", {}, 0},
        {"first and last byte", {0, base_size - 1}, 0},
        {"one page and its neighbour", {4095, 4096, 8191}, 0},
        {"at a piece's edge and far apart", {(std::size_t{4} << 20) - 1, std::size_t{4} << 20, 77, std::size_t{8} << 20}, 0},
        {"grown", {123456}, 70000},
        {"cut short", {5}, -4097},
        {"cut to a page", {}, -1234},
    };
    // The final bytes given once the part ahead is written, before its first piece, or as its
    // fifth piece begins (the pieces before it written from the base, the rest from them).
    struct Given {
        const char* what;
        int at_piece;  // -1: only once the part ahead is written
    };
    const std::vector<Given> givens = {
        {"given after the part ahead", -1}, {"given first", 0}, {"given at the fifth piece", 4}};
    const std::shared_ptr<PackageFileSystem> files = engine_package_file_system();
    const Bytes base = counting_bytes(base_size);
    const testkit::TempDir temp;
    const testkit::ExfatStick stick(temp.path());
    for (const Drive& drive : drives_for(temp, stick)) {
        for (const Case& c : cases) {
            for (const Given& given : givens) {
                SCOPED_TRACE(std::string(drive.what) + ": " + c.what + ", " + given.what);
                const CaseFolder in_case(drive);
                const std::filesystem::path& place = in_case.place;
                const Dir& folder = in_case.folder;
                auto final_bytes = std::make_shared<Bytes>(base);
                final_bytes->resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(base_size) + c.grown), 0x5A);
                for (std::size_t at : c.changed) (*final_bytes)[at] ^= 0xFF;
                int asked = 0;
                const FinalBytes bytes([&final_bytes] { return std::shared_ptr<const Bytes>(final_bytes); },
                                       [&] {
                                           const bool now = given.at_piece >= 0 && asked++ >= given.at_piece;
                                           return now ? std::shared_ptr<const Bytes>(final_bytes) : nullptr;
                                       });
                const std::optional<FileIdentity> read_back =
                    files->write_staged_ahead(folder, "Gig.PCG", ByteView(base), bytes, 0644);
                EXPECT_TRUE(folder.read("Gig.PCG", base_size * 2) == *final_bytes);
                EXPECT_EQ(testkit::entry_names(place), std::vector<std::string>{"Gig.PCG"});
                EXPECT_FALSE(holds_room_past_its_end(place / "Gig.PCG"));
                if (drive.coarse_times) {
                    // Its times cannot show a rewrite: its reader reads it back, and only there.
                    EXPECT_FALSE(read_back.has_value());
                } else {
                    // Read back whole by its writer, and still that file under its name.
                    ASSERT_TRUE(read_back.has_value());
                    EXPECT_TRUE(still_as_read_back(folder, "Gig.PCG", *read_back, base_size * 2).has_value());
                }
            }
        }
    }
}

// The bytes this process has handed to write calls so far, all its threads' (the kernel's own count).
std::uint64_t bytes_handed_to_writes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

// The pieces written from the final bytes, once they are given, are written once: no page of them
// is written again by the mend, on the system's disk and on the stick, whose times cannot show a
// rewrite and where the pages are told from the bytes in memory alone.
TEST(PackageWriteAhead, ThePiecesWrittenFromTheFinalBytesAreWrittenOnce) {
    if (bytes_handed_to_writes() == 0) GTEST_SKIP() << "this system does not count a process's writes";
    constexpr std::size_t base_size = (std::size_t{9} << 20) + 1234;
    const Bytes base = counting_bytes(base_size);
    // A byte of every page changed: every page written from the base is written again.
    auto final_bytes = std::make_shared<Bytes>(base);
    for (std::size_t at = 0; at < base_size; at += 4096) (*final_bytes)[at] ^= 0xFF;
    struct Given {
        const char* what;
        int at_piece;
        std::size_t from_base;  // the bytes written from the base first, to be written again
    };
    const std::vector<Given> givens = {{"given first", 0, 0}, {"given at the fifth piece", 4, std::size_t{4} << 20}};
    // Beside the file's bytes: the records of its temporary's name, a few hundred bytes.
    constexpr std::uint64_t slack = 64 * 1024;
    const std::shared_ptr<PackageFileSystem> files = engine_package_file_system();
    const testkit::TempDir temp;
    const testkit::ExfatStick stick(temp.path());
    for (const Drive& drive : drives_for(temp, stick)) {
        for (const Given& given : givens) {
            SCOPED_TRACE(std::string(drive.what) + ", " + given.what);
            const CaseFolder in_case(drive);
            const Dir& folder = in_case.folder;
            int asked = 0;
            const FinalBytes bytes([&final_bytes] { return std::shared_ptr<const Bytes>(final_bytes); },
                                   [&] {
                                       return asked++ >= given.at_piece ? std::shared_ptr<const Bytes>(final_bytes) : nullptr;
                                   });
            const std::uint64_t before = bytes_handed_to_writes();
            (void)files->write_staged_ahead(folder, "Gig.PCG", ByteView(base), bytes, 0644);
            const std::uint64_t written = bytes_handed_to_writes() - before;
            EXPECT_TRUE(folder.read("Gig.PCG", base_size * 2) == *final_bytes);
            EXPECT_GE(written, base_size + given.from_base);
            EXPECT_LE(written, base_size + given.from_base + slack);
        }
    }
}

// A file that does not hold what its writer wrote (a byte of the part written ahead changed behind
// it, before, between or after its pieces are read back; or the file changed once it stands) is
// never taken as read back: its reader reads it again and finds the change. On a drive whose times
// cannot show a rewrite, where nothing is read back before its reader reads it, the change stands
// there for that reader to find.
TEST(PackageWriteAhead, AFileChangedBehindItsWriterIsNotTakenAsReadBack) {
    const std::shared_ptr<PackageFileSystem> files = engine_package_file_system();
    struct Case {
        const char* what;
        std::size_t base_size;  // the pieces read back are 4 MiB: two whole ones, or a last one part full
        std::size_t at;         // the byte changed behind the writer
        std::size_t changed;    // a byte the final bytes change (the page written again), or none
    };
    constexpr std::size_t whole_pieces = std::size_t{8} << 20;
    constexpr std::size_t part_piece = (std::size_t{9} << 20) + 1234;
    const std::vector<Case> cases = {
        {"in the part written ahead", part_piece, 5000, 0},
        {"in the last piece written ahead, part full", part_piece, part_piece - 10, 0},
        {"in the last piece written ahead, whole", whole_pieces, whole_pieces - 10, 0},
        {"beside a page written again", part_piece, 4096 * 3 + 1, 4096 * 2},
        {"beside a page written again in the last whole piece", whole_pieces, whole_pieces - 4096 + 1, whole_pieces - 8192},
    };
    const testkit::TempDir drive_temp;
    const testkit::ExfatStick stick(drive_temp.path());
    for (const Drive& drive : drives_for(drive_temp, stick)) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(drive.what) + ": " + c.what);
            const std::size_t base_size = c.base_size;
            const Bytes base = counting_bytes(base_size);
            const CaseFolder in_case(drive);
            const std::filesystem::path& place = in_case.place;
            const Dir& folder = in_case.folder;
            auto final_bytes = std::make_shared<Bytes>(base);
            final_bytes->resize(base_size + 5000, 0x33);
            if (c.changed) (*final_bytes)[c.changed] ^= 0xFF;
            // Once the part ahead is written, before the final bytes: the temporary is the folder's one entry.
            const auto given = [&] {
                const std::vector<std::string> names = testkit::entry_names(place);
                EXPECT_EQ(names.size(), 1u);
                const UniqueFd other(::open((place / names.front()).c_str(), O_WRONLY | O_CLOEXEC));
                const std::uint8_t byte = static_cast<std::uint8_t>(base[c.at] ^ 0x01);
                EXPECT_EQ(::pwrite(other.raw(), &byte, 1, static_cast<off_t>(c.at)), 1);
                return std::shared_ptr<const Bytes>(final_bytes);
            };
            const std::optional<FileIdentity> read_back =
                files->write_staged_ahead(folder, "Gig.PCG", ByteView(base), given, 0644);
            EXPECT_FALSE(read_back.has_value());
            EXPECT_FALSE(holds_exactly(folder, "Gig.PCG", ByteView(*final_bytes), base_size * 2).has_value());
        }
    }
    // Read back whole, then written again in place under its name: no longer the file read back.
    constexpr std::size_t base_size = part_piece;
    const Bytes base = counting_bytes(base_size);
    testkit::TempDir temp;
    const Dir folder = testkit::open_recorded_folder(temp.path());
    const auto final_bytes = std::make_shared<const Bytes>(base);
    const std::optional<FileIdentity> read_back =
        files->write_staged_ahead(folder, "Gig.PCG", ByteView(base), [&final_bytes] { return final_bytes; }, 0644);
    ASSERT_TRUE(read_back.has_value());
    {
        const UniqueFd other(::open((temp.path() / "Gig.PCG").c_str(), O_WRONLY | O_CLOEXEC));
        const std::uint8_t byte = 0;
        ASSERT_EQ(::pwrite(other.raw(), &byte, 1, 77), 1);
    }
    EXPECT_FALSE(still_as_read_back(folder, "Gig.PCG", *read_back, base_size * 2).has_value());
}

// The bytes lent past the part written ahead are written once that part is, before the final bytes
// are given: when they are the final ones, no page of them is written again; when they were taken
// back to be changed, what was written from them is written again from the final bytes.
TEST(PackageWriteAhead, TheBytesLentPastThePartAheadAreWrittenBeforeTheFinalOnes) {
    constexpr std::size_t base_size = (std::size_t{9} << 20) + 1234;
    constexpr std::size_t ahead_size = std::size_t{5} << 20;
    const Bytes base = counting_bytes(base_size);
    struct Case {
        const char* what;
        bool taken_back;
        std::ptrdiff_t grown;  // bytes the final ones add at the end (negative: cut)
    };
    const std::vector<Case> cases = {{"standing", false, 0},
                                     {"taken back and changed", true, 0},
                                     {"taken back and grown", true, 70000},
                                     {"taken back and cut short", true, -4097}};
    const bool counted = bytes_handed_to_writes() != 0;
    constexpr std::uint64_t slack = 64 * 1024;  // the records of its temporary's name
    const std::shared_ptr<PackageFileSystem> files = engine_package_file_system();
    const testkit::TempDir temp;
    const testkit::ExfatStick stick(temp.path());
    for (const Drive& drive : drives_for(temp, stick)) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(drive.what) + ": " + c.what);
            const CaseFolder in_case(drive);
            const std::filesystem::path& place = in_case.place;
            const Dir& folder = in_case.folder;
            // The working copy lent: a page of the part ahead changed since the base, and one lent.
            auto working = std::make_shared<Bytes>(base);
            (*working)[77] ^= 0xFF;
            (*working)[ahead_size + 4096] ^= 0xFF;
            auto final_bytes = working;
            if (c.taken_back) {
                final_bytes = std::make_shared<Bytes>(*working);
                (*final_bytes)[ahead_size + 100000] ^= 0xFF;
                final_bytes->resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(base_size) + c.grown), 0x5A);
            }
            int returned = 0;
            LentBytes lent{[&] { return ByteView(*working); }, [] { return true; }, [&] { ++returned; },
                           [&] { return !c.taken_back; }};
            const FinalBytes bytes([&final_bytes] { return std::shared_ptr<const Bytes>(final_bytes); },
                                   [] { return std::shared_ptr<const Bytes>(); }, lent);
            const std::uint64_t before = bytes_handed_to_writes();
            const std::optional<FileIdentity> read_back =
                files->write_staged_ahead(folder, "Gig.PCG", ByteView(base).sub(0, ahead_size), bytes, 0644);
            const std::uint64_t written = bytes_handed_to_writes() - before;
            EXPECT_TRUE(folder.read("Gig.PCG", base_size * 2) == *final_bytes);
            EXPECT_EQ(returned, 1);
            EXPECT_EQ(testkit::entry_names(place), std::vector<std::string>{"Gig.PCG"});
            EXPECT_FALSE(holds_room_past_its_end(place / "Gig.PCG"));
            if (drive.coarse_times) {
                EXPECT_FALSE(read_back.has_value());
            } else {
                ASSERT_TRUE(read_back.has_value());
                EXPECT_TRUE(still_as_read_back(folder, "Gig.PCG", *read_back, base_size * 2).has_value());
            }
            if (counted) {
                // Standing: the file once and the changed page of the part ahead again; taken back:
                // the part past the part ahead once more, from the final bytes.
                const std::uint64_t again = 4096 + (c.taken_back ? final_bytes->size() - ahead_size : 0);
                EXPECT_GE(written, working->size() + again);
                EXPECT_LE(written, working->size() + again + slack);
            }
        }
    }
}

// Lent by the build, the working copy is written from while the steps before its checksums run;
// taken back, it may change, and the file still stands as the final bytes.
TEST(PackageWriteAhead, AWorkingCopyLentAndTakenBackEndsAsItsFinalBytes) {
    constexpr std::size_t base_size = (std::size_t{9} << 20) + 1234;
    constexpr std::size_t ahead_size = std::size_t{5} << 20;
    const auto base = std::make_shared<const Bytes>(counting_bytes(base_size));
    const std::shared_ptr<PackageFileSystem> files = engine_package_file_system();
    for (const int taken_back_after_ms : {-1, 0, 2, 20}) {
        SCOPED_TRACE(taken_back_after_ms < 0 ? std::string("never taken back")
                                             : "taken back after " + std::to_string(taken_back_after_ms) + " ms");
        testkit::TempDir temp;
        const auto folder = std::make_shared<const Dir>(testkit::open_recorded_folder(temp.path()));
        Bytes working = *base;
        working[ahead_size + 5] ^= 0xFF;
        std::optional<FileIdentity> read_back;
        std::shared_ptr<const Bytes> final_bytes;
        {
            packager_detail::PcgWriteAhead ahead(*files, folder, "Gig.PCG", base, ahead_size, 0644);
            ahead.lend(working);
            if (taken_back_after_ms >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(taken_back_after_ms));
                ahead.take_back();
                // Changed where it was lent, and moved.
                working[base_size - 1] ^= 0xFF;
                working.resize(base_size + 3000, 0x33);
            }
            final_bytes = std::make_shared<const Bytes>(std::move(working));
            ahead.give(final_bytes);
            read_back = ahead.finish();
        }
        EXPECT_TRUE(folder->read("Gig.PCG", base_size * 2) == *final_bytes);
        ASSERT_TRUE(read_back.has_value());
        EXPECT_TRUE(still_as_read_back(*folder, "Gig.PCG", *read_back, base_size * 2).has_value());
    }
}

// Taken back after a piece of them was written, the bytes lent leave no room taken past the
// file's end, though the final bytes end between that piece and the end of the bytes lent.
TEST(PackageWriteAhead, BytesTakenBackMidwayLeaveNoRoomPastTheFilesEnd) {
    constexpr std::size_t base_size = (std::size_t{9} << 20) + 1234;
    constexpr std::size_t ahead_size = std::size_t{5} << 20;
    const Bytes base = counting_bytes(base_size);
    const std::shared_ptr<PackageFileSystem> files = engine_package_file_system();
    const testkit::TempDir temp;
    const testkit::ExfatStick stick(temp.path());
    for (const Drive& drive : drives_for(temp, stick)) {
        SCOPED_TRACE(drive.what);
        const CaseFolder in_case(drive);
        const std::filesystem::path& place = in_case.place;
        const Dir& folder = in_case.folder;
        Bytes working = base;
        // Past the one piece written from them, short of their end.
        auto final_bytes = std::make_shared<Bytes>(working);
        final_bytes->resize(ahead_size + WRITE_STEP_BYTES + 100000);
        (*final_bytes)[ahead_size + 10] ^= 0xFF;
        int pieces = 0;
        LentBytes lent{[&] { return ByteView(working); }, [&] { return pieces++ < 1; }, [] {}, [] { return false; }};
        const FinalBytes bytes([&final_bytes] { return std::shared_ptr<const Bytes>(final_bytes); },
                               [] { return std::shared_ptr<const Bytes>(); }, lent);
        (void)files->write_staged_ahead(folder, "Gig.PCG", ByteView(base).sub(0, ahead_size), bytes, 0644);
        EXPECT_TRUE(folder.read("Gig.PCG", base_size * 2) == *final_bytes);
        EXPECT_FALSE(holds_room_past_its_end(place / "Gig.PCG"));
    }
}

TEST(PackageWriteAhead, AnAbandonedWriteLeavesNothing) {
    testkit::TempDir temp;
    const Dir folder = testkit::open_recorded_folder(temp.path());
    const Bytes base = counting_bytes(std::size_t{3} << 20);
    EXPECT_ANY_THROW(engine_package_file_system()->write_staged_ahead(
        folder, "Gig.PCG", ByteView(base), [] { return std::shared_ptr<const Bytes>(); }, 0644));
    EXPECT_EQ(testkit::entry_names(temp.path()), std::vector<std::string>{});
}

// An export that fails while the bytes before its Set Lists are still being written ahead, or
// just after they are, or that ends without a word to the write: nothing of it stays.
TEST(PackageWriteAhead, AWriteAbandonedWhileItRunsLeavesNothing) {
    const auto base = std::make_shared<const Bytes>(counting_bytes(std::size_t{6} << 20));
    const std::shared_ptr<PackageFileSystem> files = engine_package_file_system();
    for (const int after_ms : {0, 2, 20}) {
        for (const bool told : {true, false}) {
            SCOPED_TRACE(std::to_string(after_ms) + " ms" + (told ? ", abandoned" : ", dropped"));
            testkit::TempDir temp;
            const auto folder = std::make_shared<const Dir>(testkit::open_recorded_folder(temp.path()));
            {
                packager_detail::PcgWriteAhead ahead(*files, folder, "Gig.PCG", base, base->size() - 4096, 0644);
                std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
                if (told) ahead.abandon();
            }
            EXPECT_EQ(testkit::entry_names(temp.path()), std::vector<std::string>{});
        }
    }
}

// The engine's write ahead, held at its third piece until the export is abandoned: the write stops
// there, without writing the rest of its pieces, and nothing of it stays.
struct HeldAtAPiece : PackageFileSystem {
    std::optional<FileIdentity> write_staged_ahead(const Dir& folder, const fs::path& relative, ByteView ahead,
                                                   const FinalBytes& final_bytes,
                                                   mode_t mode, const std::function<bool()>& going_on) override {
        return write_ahead_then_mend(folder, relative, ahead, final_bytes, mode, [&] {
            if (++pieces == 3) {
                reached.set_value();
                const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (going_on() && std::chrono::steady_clock::now() < given_up)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return going_on();
        });
    }
    std::atomic<int> pieces{0};
    std::promise<void> reached;
};

TEST(PackageWriteAhead, AnAbandonedWriteStopsAtItsNextPiece) {
    const auto base = std::make_shared<const Bytes>(counting_bytes(16 * WRITE_STEP_BYTES));
    HeldAtAPiece files;
    testkit::TempDir temp;
    const auto folder = std::make_shared<const Dir>(testkit::open_recorded_folder(temp.path()));
    {
        packager_detail::PcgWriteAhead ahead(files, folder, "Gig.PCG", base, base->size(), 0644);
        ASSERT_EQ(files.reached.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        ahead.abandon();
    }
    // Two pieces written, the third asked for and refused: none of the other thirteen.
    EXPECT_EQ(files.pieces.load(), 3);
    EXPECT_EQ(testkit::entry_names(temp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvex
