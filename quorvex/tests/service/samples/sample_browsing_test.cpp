// The sample views' pure pieces (peaks, WAV bytes, whole numbers, safe names), the audition
// folder's budget and removal rules, the view cache, and a view's usage map over a generated set.
#include <gtest/gtest.h>

#include <fstream>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/objects/slot_condition.hpp"
#include "parsers/chunk_reader.hpp"
#include "service/samples/donor_sample_browsing.hpp"
#include "service/samples/sample_browsing.hpp"
#include "support/fixtures/sample_view_set.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/hooks/step_hooks.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
namespace sb = sample_browsing;

// Gives the fault's own words, or "no fault" when the call returns, so one EXPECT_EQ checks both
// that a call threw and what it said. A throw that is not a std::exception passes through to the
// test.
std::string fault_text(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& fault) {
        return fault.what();
    }
    return "no fault";
}

TEST(SampleBrowsingPure, Peaks) {
    struct Case {
        const char* name;
        std::vector<std::int16_t> values;
        std::int64_t buckets;
        std::vector<double> low;
        std::vector<double> high;
    };
    // Values are divided by 32768 and rounded to four decimals: 32767 gives 0.99997, so 1.0; 1
    // gives 0.00003, so 0.0; 2 gives 0.00006, so 0.0001. An exact half goes to the even digit:
    // 1024 is 0.03125 and becomes 0.0312, 3072 is 0.09375 and becomes 0.0938. Three values asked
    // for in ten buckets give three buckets, one per value, and no values give none.
    const Case cases[] = {
        {"full scale", {-32768, 32767}, 1, {-1.0}, {1.0}},
        {"ten in three", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, {0.0, 0.0001, 0.0002}, {0.0001, 0.0002, 0.0003}},
        {"fewer values than buckets", {1, 2, 3}, 10, {0.0, 0.0001, 0.0001}, {0.0, 0.0001, 0.0001}},
        {"none", {}, 5, {}, {}},
        {"halves go to even", {1024, 3072, -1024}, 3, {0.0312, 0.0938, -0.0312}, {0.0312, 0.0938, -0.0312}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [low, high] = sb::peaks(c.values, c.buckets);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
    }
    // -1 is about -0.00003, which rounds to zero but must keep its minus sign. Since -0.0 == 0.0
    // holds, EXPECT_EQ could not tell the two apart, so the sign bit is read.
    EXPECT_TRUE(std::signbit(sb::peak_value(-1)));
    EXPECT_EQ(fault_text([] { sb::peaks(std::vector<std::int16_t>{1}, 0); }), "buckets must be at least 1");

    // Fed in pieces of any size, the buckets are those of one whole pass.
    std::vector<std::int16_t> values(10007);
    // The remainder is 0 to 65535, so the values cover the signed 16-bit range from -32768 (at i =
    // 0) up to at most 32767. The subtraction is done unsigned and may wrap; the cast to 16 bits
    // brings the negative value back.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
    // 10007 values in 37 buckets is about 270 each, not a whole number, and the pieces of 333 do
    // not line up with that, so buckets have to carry their low and high from one feed to the
    // next. The last piece holds 17 values (10007 - 30 * 333), hence the min below.
    sb::PeakBuckets pieces(values.size(), 37);
    for (std::size_t at = 0; at < values.size(); at += 333)
        pieces.feed(std::span(values).subspan(at, std::min<std::size_t>(333, values.size() - at)));
    EXPECT_EQ(pieces.result(), sb::peaks(values, 37));
}

TEST(SampleBrowsingPure, WavBytes) {
    Bytes empty = sb::wav_bytes(std::vector<std::int16_t>{}, 48000);
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(std::string(empty.begin(), empty.begin() + 4), "RIFF");
    // The RIFF size counts what follows its own field: 44 - 8 = 36 for a file with no audio.
    EXPECT_EQ(empty[4], 36);
    EXPECT_EQ(std::string(empty.begin() + 8, empty.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(empty[40] | empty[41] | empty[42] | empty[43], 0);
    Bytes two = sb::wav_bytes(std::vector<std::int16_t>{1, -2}, 48000);
    ASSERT_EQ(two.size(), 48u);
    // Samples are little-endian two's complement: 1 is 01 00 and -2 is FE FF.
    EXPECT_EQ(Bytes(two.end() - 4, two.end()), (Bytes{0x01, 0x00, 0xFE, 0xFF}));
    // Reads a little-endian 32-bit header field; the shifts bind tighter than the ors.
    auto u32 = [&](std::size_t at) { return two[at] | two[at + 1] << 8 | two[at + 2] << 16 | two[at + 3] << 24; };
    EXPECT_EQ(u32(24), 48000);
    // Bytes per second: 48000 frames of one 16-bit channel, so twice the rate.
    EXPECT_EQ(u32(28), 96000);
    EXPECT_EQ(u32(40), 4);
    // Refused before any byte is built.
    EXPECT_NE(fault_text([] { sb::wav_header(2147483648LL, 1); }), "no fault");
    EXPECT_NE(fault_text([] { sb::wav_header(-1, 1); }), "no fault");
    EXPECT_NE(fault_text([] { sb::wav_header(48000, 2147483630ULL); }), "no fault");
    // The highest rate taken: doubled for the bytes-per-second field it is 4294967294, which still
    // fits 32 bits. One more, refused above, would double to 4294967296 and not fit.
    EXPECT_EQ(fault_text([] { sb::wav_header(2147483647, 0); }), "no fault");
}

TEST(SampleBrowsingPure, WholeNumbersAndSafeNames) {
    struct IntCase {
        Json value;
        std::optional<std::int64_t> expected;
    };
    // Numbers are cut toward zero (2.9 is 2, -3.9 is -3) and booleans count as 1 and 0, but text
    // must be a whole number once its outer spaces are gone, so "1.5" is refused where 1.5 as a
    // number would not be. An expected nullopt stands for the refusal.
    const IntCase ints[] = {{Json(" 12 "), 12}, {Json("1.5"), std::nullopt}, {Json(2.9), 2},     {Json(-3.9), -3},
                            {Json(true), 1},    {Json(false), 0},            {Json(nullptr), std::nullopt},
                            {Json::array(), std::nullopt}, {Json::object(), std::nullopt}, {Json("x1"), std::nullopt},
                            {Json("-7"), -7},   {Json(7), 7}};
    for (const IntCase& c : ints) {
        SCOPED_TRACE(dump_json(c.value));
        if (c.expected) EXPECT_EQ(sb::as_int(c.value, "offset"), *c.expected);
        else EXPECT_EQ(fault_text([&] { sb::as_int(c.value, "offset"); }), "offset must be a whole number");
    }
    // A run of characters that are not kept becomes a single underscore: in "My [Set] (2)" the
    // three characters "] (" give one. Letters outside ASCII are replaced too, while dots, dashes
    // and underscores stay. Empty text stays empty, but blanks alone give "_".
    const std::pair<std::string, std::string> names[] = {
        {"   ", "_"}, {"", ""}, {"a/b\\c", "a_b_c"}, {"My [Set] (2)", "My_Set_2_"}, {"Ünï.wav-x_y", "_n_.wav-x_y"}};
    for (const auto& [text, expected] : names) EXPECT_EQ(sb::safe(text), expected) << text;
}

// Writes one byte and stretches the file to its size, so hundreds of MiB need no such amount of
// data written. The time is set last because writing and resizing both change it.
void write_sized_file(const fs::path& path, std::uint64_t size, std::int64_t age_seconds) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).put('x');
    fs::resize_file(path, size);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
}

TEST(SampleBrowsingFolder, MakeRoomDeletesOldestFirstAndNeverTheKeptFile) {
    constexpr std::uint64_t MIB = 1 << 20;
    testkit::TempDir temp;
    struct Case {
        const char* name;
        std::vector<std::uint64_t> sizes_oldest_first;  // MiB
        std::uint64_t incoming;                         // MiB
        std::vector<bool> kept;
        bool keep_oldest = false;
    };
    // The budget shows as 1024 MiB: 400 + 300 + 300 with 24 incoming is exactly that and nothing
    // goes, while 30 incoming makes 1030 and the oldest goes. When the incoming file alone is over
    // the budget, everything is deleted and the call still returns. In the last case the oldest is
    // the kept file, so the next oldest, 500, goes and 930 remain.
    const Case cases[] = {
        {"deletes until it fits", {400, 300, 300}, 30, {false, true, true}},
        {"exactly the budget", {400, 300, 300}, 24, {true, true, true}},
        {"larger than the budget alone", {10, 10}, 2048, {false, false}},
        {"keeps the kept file", {400, 500, 500}, 30, {true, false, true}, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case, so files left by an earlier case do not count towards
        // the next one's total.
        const fs::path folder = temp / ("s" + std::to_string(++round));
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < c.sizes_oldest_first.size(); ++i) {
            // Every second file ends in .WAV: were capitals not counted, the first case would add
            // up to 730 MiB and delete nothing.
            files.push_back(folder / ("f" + std::to_string(i) + (i % 2 ? ".WAV" : ".wav")));
            // The first file is 1000 seconds old and each later one a second newer, so the order
            // of the list is the order of age.
            write_sized_file(files.back(), c.sizes_oldest_first[i] * MIB, 1000 - static_cast<std::int64_t>(i));
            // Each file is also entered in the shared table of written WAVs; make_room has to drop
            // the entry together with the file, which the loop below checks.
            sb::written_wavs()[files.back().string()] = {};
        }
        const fs::path keep = c.keep_oldest ? files.front() : folder / "new.wav";
        sb::make_room(folder, c.incoming * MIB, keep);
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(fs::exists(files[i]), c.kept[i]) << i;
            EXPECT_EQ(sb::written_wavs().count(files[i].string()) == 1, c.kept[i]) << i;
        }
    }
    // The table outlives this test, so its entries are cleared before another test can meet them.
    sb::written_wavs().clear();
}

TEST(SampleBrowsingFolder, RemovesOnlyFoldersOfRegularWavFiles) {
    testkit::TempDir temp;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> extra;
        bool folder_gone;
        bool wavs_gone;
    };
    // One entry that is not a regular .wav file, even a link to one, leaves the whole folder as it
    // was. The metadata file is the exception: the WAV files go, but the folder stays because that
    // file is still in it.
    const Case cases[] = {
        {"only wav files", [](const fs::path&) {}, true, true},
        {"a text file too", [](const fs::path& f) { write_sized_file(f / "notes.txt", 1, 0); }, false, false},
        {"a sub-folder", [](const fs::path& f) { fs::create_directory(f / "sub"); }, false, false},
        {"a link", [](const fs::path& f) { fs::create_symlink(f / "a.wav", f / "c.wav"); }, false, false},
        {"a metadata file", [](const fs::path& f) { write_sized_file(f / ".DS_Store", 1, 0); }, false, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp / ("123-" + std::to_string(++round));
        write_sized_file(folder / "a.wav", 4, 0);
        write_sized_file(folder / "B.WAV", 4, 0);
        c.extra(folder);
        sb::remove_wav_folder_in(quorvex::testkit::open_recorded_folder(temp.path()), folder.filename().string());
        EXPECT_EQ(!fs::exists(folder), c.folder_gone);
        EXPECT_EQ(!fs::exists(folder / "a.wav") && !fs::exists(folder / "B.WAV"), c.wavs_gone);
    }
    sb::remove_wav_folder_in(quorvex::testkit::open_recorded_folder(temp.path()), "missing");  // never fails
}

// A session's folder is judged and emptied through the descriptor it was opened by: swapped for a
// link to the user's folder while the removal is held as it starts (in a child process stopped at
// the step QUORVEX_PAUSE_REMOVE names), the user's WAV files stay and so does the link.
TEST(SampleBrowsingFolder, AFolderSwappedForALinkWhileItsRemovalIsHeldKeepsTheUsersFiles) {
    testkit::TempDir temp;
    const fs::path folder = temp / "123-1";
    // Both files are called a.wav; the sizes, 4 and 8 bytes, tell the session's from the user's.
    write_sized_file(folder / "a.wav", 4, 0);
    const fs::path users = temp / "users";
    write_sized_file(users / "a.wav", 8, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set in the child after the fork, so the parent is free to make the swap while the child
        // is stopped.
        file_hooks_detail::stop_at_step("QUORVEX_PAUSE_REMOVE", "123-");
        sb::remove_wav_folder_in(quorvex::testkit::open_recorded_folder(temp.path()), "123-1");
        // Leaves at once: returning would destroy the child's copy of the temporary folder object
        // and run on through the remaining tests in a second process.
        _exit(0);
    }
    int status = 0;
    // WUNTRACED makes the wait return when the child stops; without it the parent would wait for
    // an exit that cannot come before its own SIGCONT.
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    // A rename keeps the folder itself, so a descriptor the child has open follows it to "moved"
    // while the old name becomes the link.
    fs::rename(folder, temp / "moved");
    fs::create_directory_symlink(users, folder);
    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(fs::file_size(users / "a.wav"), 8u);
    EXPECT_TRUE(fs::is_symlink(folder));
    // The removal did go on, in the folder first opened: its a.wav is gone from under the new
    // name.
    EXPECT_TRUE(fs::is_empty(temp / "moved"));
}

// Options with fixed answers for the bank's UUID and the factory count, so views differ by their
// donor alone. A donor without a .PCG leaves pcg_path unset.
SampleViewOptions view_options_for(const DonorRecord& donor) {
    SampleViewOptions options;
    if (!donor.pcg_files.empty()) options.pcg_path = donor.pcg_files.front().path;
    options.inventory = [](const std::string& pcg) {
        return std::make_shared<const PcgInventory>(parse_pcg_inventory(pcg));
    };
    options.userbank_uuid = [] { return std::optional<std::string>(std::string(testkit::SAMPLE_VIEW_UUID)); };
    options.factory_count = [] { return std::int64_t{1}; };
    options.is_placeholder = slot_occupancy::is_placeholder_name;
    return options;
}

TEST(SampleViewCache, EvictsByBuildOrderAndRebuildsOnANewPcgTime) {
    testkit::TempDir temp;
    std::vector<DonorRecord> donors;
    for (const char* name : {"A", "B", "C", "D"}) {
        auto set = testkit::sample_view_set(temp.path(), name, testkit::PcgModel::Nautilus);
        donors.push_back(testkit::donor_record_for(set.folder.root, std::string("donor-") + name));
    }
    sb::SampleViewCache cache;
    auto a = cache.view_for("A", donors[0], view_options_for(donors[0]));
    auto b = cache.view_for("B", donors[1], view_options_for(donors[1]));
    auto c = cache.view_for("C", donors[2], view_options_for(donors[2]));
    EXPECT_EQ(cache.view_for("A", donors[0], view_options_for(donors[0])), a);  // the very same view
    // The cache holds three views, so the fourth pushes one out.
    EXPECT_EQ(cache.view_for("D", donors[3], view_options_for(donors[3]))->package_id(), "D");
    EXPECT_EQ(cache.package_ids(), (std::vector<std::string>{"B", "C", "D"}));  // A went though used last

    const fs::path pcg = donors[1].pcg_files.front().path;
    // Moves the file's time without touching its bytes, so the time by itself has to cause the
    // rebuild.
    fs::last_write_time(pcg, fs::last_write_time(pcg) + std::chrono::seconds(5));
    auto rebuilt = cache.view_for("B", donors[1], view_options_for(donors[1]));
    // The test still holds b, so the new view cannot have been given the old one's address and the
    // comparison means what it says.
    EXPECT_NE(rebuilt, b);
    EXPECT_NE(rebuilt->serial(), b->serial());
    EXPECT_EQ(cache.package_ids(), (std::vector<std::string>{"C", "D", "B"}));
    EXPECT_EQ(cache.find("C"), c);

    // A view that cannot be built leaves the cache as it was.
    SampleViewOptions broken = view_options_for(donors[0]);
    // A is no longer cached, so this request must build. Had the cache made room before building,
    // C would be missing from the list below.
    broken.inventory = nullptr;
    EXPECT_THROW(cache.view_for("A", donors[0], broken), TypeError);
    EXPECT_EQ(cache.package_ids(), (std::vector<std::string>{"C", "D", "B"}));

    // Without a .PCG the stamp has no size or time; the view stays while the counts hold.
    DonorRecord no_pcg = donors[2];
    no_pcg.pcg_files.clear();
    EXPECT_EQ(sb::stamp(no_pcg, std::nullopt).pcg, std::nullopt);
    // A path with no file behind it gives the same empty stamp as no path, not a fault.
    EXPECT_EQ(sb::stamp(no_pcg, std::string("/nowhere/x.PCG")).pcg, std::nullopt);
}

TEST(DonorSampleBrowsing, UsageMapOfAGeneratedSet) {
    testkit::TempDir temp;
    auto set = testkit::sample_view_set(temp.path(), "VIEW", testkit::PcgModel::Duderu);
    DonorRecord donor = testkit::donor_record_for(set.folder.root, "donor-view");
    DonorSampleBrowsing view(donor, view_options_for(donor));
    // The constructor lists the samples but leaves the usage map to ensure_usage. That is called
    // twice to show that the second call adds nothing: there are still two .KMP files.
    EXPECT_FALSE(view.usage_built());
    EXPECT_EQ(view.records.size(), 6u);
    view.ensure_usage();
    view.ensure_usage();
    ASSERT_EQ(view.kmps.size(), 2u);
    EXPECT_EQ(view.kmps[0].first, "VIEW/MS001.KMP");
    EXPECT_EQ(view.kmps[1].first, "VIEW/MS002.KMP");
    EXPECT_TRUE(view.unread_kmps.empty());
    ASSERT_TRUE(view.records.find("VIEW/MS001/S001.KSF"));
    const sample_uses::Alias* stub = view.aliases.find("VIEW/MS001/STUB.KSF");
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(stub->target, "VIEW/MS001/S001.KSF");
    EXPECT_EQ(view.aliased_by.at("VIEW/MS001/S001.KSF"), (std::vector<std::string>{"VIEW/MS001/STUB.KSF"}));
    // A stub that points at itself is kept as an alias without a target, so following aliases
    // cannot loop on it.
    const sample_uses::Alias* self = view.aliases.find("VIEW/EXTRA/SELF.KSF");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->target, std::nullopt);
    EXPECT_EQ(view.order.front(), "VIEW/MS001/S001.KSF");
    EXPECT_EQ(view.order.size(), 6u);
    EXPECT_TRUE(view.readable);
    EXPECT_EQ(view.platform, "duderu");
    EXPECT_EQ(view.programs.read, 3);
    EXPECT_EQ(view.combis.read, 1);
    EXPECT_EQ(view.factory, 1);
    EXPECT_TRUE(view.scope_notes.empty());

    DonorSampleBrowsing other(donor, view_options_for(donor));
    EXPECT_NE(other.serial(), view.serial());
    EXPECT_EQ(fault_text([&] { other.lookup(Json("  ")); }), "Choose a sample.");
    // Lookup respects case and repeats the id as it was typed; backslashes, below, are taken as
    // slashes.
    EXPECT_EQ(fault_text([&] { other.lookup(Json("view/ms001/s001.ksf")); }),
              "no sample view/ms001/s001.ksf in this set (6 samples)");
    EXPECT_EQ(other.lookup(Json("VIEW\\MS001\\S001.KSF")), "VIEW/MS001/S001.KSF");
}

TEST(DonorSampleBrowsing, ASetWithoutPcgAndAFileThatIsGone) {
    testkit::TempDir temp;
    auto set = testkit::sample_view_set(temp.path(), "BARE", testkit::PcgModel::Nautilus);
    DonorRecord donor = testkit::donor_record_for(set.folder.root, "donor-bare");
    // The .PCG is still on disk; just the donor's record no longer names it, and the view goes by
    // the record.
    donor.pcg_files.clear();
    // Deleted after the record was made, so the sample is still listed and has to carry its
    // problem.
    fs::remove(set.folder.root / "BARE" / "MS002" / "S002.KSF");
    DonorSampleBrowsing view(donor, view_options_for(donor));
    Json page = view.page(Json(0), Json(10));
    EXPECT_EQ(page["pcg"], nullptr);
    EXPECT_EQ(page["readable"], false);
    EXPECT_EQ(page["programsRead"], 0);
    // Zero although the options' factory_count answers 1: without a .PCG that answer is not used.
    EXPECT_EQ(page["factoryMultisamples"], 0);
    EXPECT_EQ(page["note"], std::string(sb::NO_PCG_NOTE));
    const Json& gone = page["samples"][1];
    EXPECT_EQ(gone["id"], "BARE/MS002/S002.KSF");
    EXPECT_EQ(gone["audio"], false);
    EXPECT_EQ(gone["problem"], "could not be read (No such file or directory)");
    // The file cannot be read, yet the row has a name, equal to the file's stem; the rate stays
    // null.
    EXPECT_EQ(gone["name"], "S002");
    EXPECT_EQ(gone["rate"], nullptr);
    Json played = view.detail(Json("BARE/MS001/S001.KSF"));
    // Notes that apply together are joined by one space, the missing .PCG first.
    EXPECT_EQ(played["note"], std::string(sb::NO_PCG_NOTE) + " " + std::string(sb::NOT_READ_NOTE));
    EXPECT_EQ(fault_text([&] { view.peaks(Json("BARE/MS002/S002.KSF")); }),
              "S002 has no audio: could not be read (No such file or directory)");
    Json list = view.multisamples();
    EXPECT_EQ(list["note"], std::string(sb::NO_PCG_NOTE) + " " + std::string(sb::KEYS_NOTE));
}

}  // namespace
}  // namespace quorvex
