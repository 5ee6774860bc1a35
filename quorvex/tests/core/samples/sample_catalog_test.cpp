// The My Samples library folder: record text, crash-safe moves, scripts, Program slots, and
// adding, retiring and removing multisamples on real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/samples/sample_catalog.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/kmp_input.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/ksc_text.hpp"
#include "parsers/ksf_input.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/engine/engine_process.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/folder/dir.hpp"
#include "files/own/private_folders.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// A base set: bank user(0) holds one sound and Init Programs, bank user(1) only Init Programs.
Bytes catalog_base(PcgModel model, std::size_t first_bank_inits = 3) {
    // With the default of 3 the first bank has four slots: slot 0 is taken by "Own Pad" and slots
    // 1 to 3 are free Init Programs. The tests that expect an added sound in slot 1 of bank 0, or
    // in bank 1 once bank 0 is used up, rest on this layout.
    PcgFixture pcg(model);
    auto& first = pcg.program_bank(PcgIdentity::user(0)).count(1 + first_bank_inits);
    first.object(0, testkit::pcg_program_record(model, {.name = "Own Pad"}));
    for (std::size_t slot = 1; slot <= first_bank_inits; ++slot)
        first.object(slot, testkit::pcg_init_program_record(model));
    auto& second = pcg.program_bank(PcgIdentity::user(1)).count(4);
    for (std::size_t slot = 0; slot < 4; ++slot) second.object(slot, testkit::pcg_init_program_record(model));
    return pcg.bytes();
}

// The channels and bits change what the header says, while the audio is written as 16-bit
// little-endian either way. That is enough for a reader that must refuse by the header.
std::string catalog_wav(const std::vector<std::int16_t>& audio, std::uint16_t channels = 1, std::uint16_t bits = 16) {
    testkit::WavFixture wav;
    wav.channels = channels;
    wav.bits = bits;
    wav.data = testkit::pcm16_le(audio);
    return testkit::wav_bytes(wav);
}

// A zone states just its top key, so the tops of a list of zones must rise. The root also ends up
// in the sample's name: root 60 gives "C4".
SampleSpec catalog_zone(std::int64_t root, std::int64_t top, std::size_t frames = 64) {
    SampleSpec spec;
    spec.samples = testkit::test_audio(frames);
    spec.rate = 48000;
    spec.root = root;
    spec.top = top;
    return spec;
}

// The base PCG lies outside the library folder, and building the rig does not make the library, so
// tests can check what a refused creation leaves behind. Backups and originals go beside the
// library under "lib".
struct CatalogRig {
    testkit::TempDir temp;
    fs::path base = temp / "base.PCG";
    fs::path root = temp / "lib" / "My Samples - Nautilus";
    CatalogRig(PcgModel model = PcgModel::Nautilus) {
        const Bytes bytes = catalog_base(model);
        testkit::write_file(base, std::string(bytes.begin(), bytes.end()));
    }
    SampleCatalog make(std::string_view platform = "nautilus") { return SampleCatalog::create(root, platform, base); }
};

// Gives the message of a fault as text so it can be compared whole. When nothing is thrown it
// returns a marker instead of an empty string, so a missing refusal shows up plainly in the failed
// comparison.
std::string thrown(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& fault) {
        return fault.what();
    }
    return "(nothing thrown)";
}

TEST(SampleCatalog, RecordTextSortsKeysEscapesAndEndsWithoutNewline) {
    Json record = Json::object({{"set", "MY_SAMPLES"}, {"format", 1}, {"multisamples", Json::array()},
                                {"z", Json::object({{"b", "\xC3\xA9\t"}, {"a", Json::object()}})}});
    EXPECT_EQ(library_record_text(record),
              "{\n  \"format\": 1,\n  \"multisamples\": [],\n  \"set\": \"MY_SAMPLES\",\n  \"z\": {\n    \"a\": {},\n"
              "    \"b\": \"\\u00e9\\t\"\n  }\n}");
}

TEST(SampleCatalog, MoveAcrossVolumesKeepsBytesModeAndTime) {
    testkit::TempDir temp;
    testkit::write_file(temp / "a.KSF", "audio");
    ::chmod((temp / "a.KSF").c_str(), 0640);
    struct timespec times[2] = {{1000, 0}, {2000, 0}};
    ::utimensat(AT_FDCWD, (temp / "a.KSF").c_str(), times, 0);
    // The temporary folder lies on one volume, so the hook answers every rename with EXDEV to
    // force the way that copies the file and then removes the source.
    library_file_hooks().rename = [](const fs::path&, const fs::path&) { return EXDEV; };
    library_move_file(open_named_folder(temp.path()), "a.KSF", "deep/b.KSF");
    // The hooks are shared by the whole process. Left in place, they would make the renames of
    // later tests fail as well.
    library_file_hooks() = {};
    EXPECT_FALSE(fs::exists(temp / "a.KSF"));
    EXPECT_EQ(testkit::read_file(temp / "deep" / "b.KSF"), "audio");
    struct stat st {};
    ASSERT_EQ(::stat((temp / "deep" / "b.KSF").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The second entry of the times array is the modification time, so 2000 must survive the copy,
    // not the access time of 1000.
    EXPECT_EQ(st.st_mtim.tv_sec, 2000);
}

TEST(SampleCatalog, CopyThatDoesNotVerifyKeepsTheSource) {
    testkit::TempDir temp;
    testkit::write_file(temp / "a.KSF", "audio");
    library_file_hooks().rename = [](const fs::path&, const fs::path&) { return EXDEV; };
    // "other" is as long as "audio", five bytes, so comparing sizes alone would let this copy
    // through. The contents have to be compared before the source may go.
    library_file_hooks().after_copy = [](const fs::path& copy) { testkit::write_file(copy, "other"); };
    // The message is caught here and checked only after the hooks are reset, so a refusal cannot
    // skip the reset.
    const std::string message = thrown([&] { library_move_file(open_named_folder(temp.path()), "a.KSF", "b.KSF"); });
    library_file_hooks() = {};
    EXPECT_EQ(message, "the backup copy of a.KSF is not the same as the file");
    EXPECT_EQ(testkit::read_file(temp / "a.KSF"), "audio");
    EXPECT_FALSE(fs::exists(temp / "b.KSF"));
}

TEST(SampleCatalog, MoveTreeGoesComponentByComponentAndLeavesMetadata) {
    testkit::TempDir temp;
    fs::create_directories(temp / "src" / "a");
    fs::create_directories(temp / "src" / "empty");
    testkit::write_file(temp / "src" / "a" / "x.KSF", "x");
    testkit::write_file(temp / "src" / "a-b.KSF", "y");
    testkit::write_file(temp / "src" / ".DS_Store", "meta");
    std::vector<std::pair<fs::path, fs::path>> moved;
    const Dir top = open_named_folder(temp.path());
    library_move_tree(top, "src", "dst", moved);
    ASSERT_EQ(moved.size(), 2u);
    // Sorted as whole strings, "a-b.KSF" would come first, because '-' is below '/'. Compared
    // component by component, "a" is a shorter beginning of "a-b.KSF" and comes before it.
    EXPECT_EQ(moved[0].second, fs::path("dst/a/x.KSF"));
    EXPECT_EQ(moved[1].second, fs::path("dst/a-b.KSF"));
    // The source folder goes completely, with its .DS_Store and its empty subfolder, though
    // neither of them is carried over to the target.
    EXPECT_FALSE(fs::exists(temp / "src"));
    EXPECT_FALSE(fs::exists(temp / "dst" / ".DS_Store"));
    EXPECT_FALSE(fs::exists(temp / "dst" / "empty"));
    // A source that does not exist is no fault: nothing is moved and the list, to which moves are
    // added, keeps its two entries.
    library_move_tree(top, "missing", "dst2", moved);
    EXPECT_EQ(moved.size(), 2u);
}

TEST(SampleCatalog, InsideFolderComparesWholeComponents) {
    testkit::TempDir temp;
    fs::create_directories(temp / "MY_SAMPLES" / "in");
    fs::create_directories(temp / "MY_SAMPLES2");
    fs::create_symlink(temp / "MY_SAMPLES" / "in", temp / "link");
    fs::create_symlink(temp / "MY_SAMPLES", temp / "samples-link");
    testkit::write_file(temp / "MY_SAMPLES" / "in" / "one.KSF", "KSF");
    // MY_SAMPLES2 begins with the same letters but is another folder, and my_samples differs by
    // case. Paths that do not exist yet still count as inside when the folder above them is, as
    // with "in/x" and "link/x".
    const struct {
        fs::path path;
        bool inside;
    } cases[] = {{temp / "MY_SAMPLES", true},
                 {temp / "MY_SAMPLES" / "in" / "x", true},
                 {temp / "MY_SAMPLES" / "in" / "one.KSF", true},
                 {temp / "MY_SAMPLES2" / ".." / "MY_SAMPLES" / "in", true},
                 {temp / "link" / "x", true},
                 {temp / "MY_SAMPLES2", false},
                 {temp / "my_samples", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(library_inside_folder(c.path, temp / "MY_SAMPLES"), c.inside) << c.path;
        // The folder named through a link of the user's own is the same folder.
        EXPECT_EQ(library_inside_folder(c.path, temp / "samples-link"), c.inside) << c.path;
    }
    // A folder that does not exist holds nothing, and asking about it is answered with false and
    // not with a fault.
    EXPECT_FALSE(library_inside_folder(temp / "MY_SAMPLES", temp / "gone"));
}

TEST(SampleCatalog, ScriptsOfTheWorkedExampleReadBackWithoutDiagnostics) {
    // The scripts are written from the record alone, so a library at a path that does not exist
    // will do here.
    SampleCatalog library("/nowhere", Json::object({{"uuid", "0123abcd-0000-4000-8000-00000000000f"},
                                                    {"multisamples", Json::array()}}));
    const std::string u = "0123abcd-0000-4000-8000-00000000000f";
    auto [empty_root, empty_bank] = library.ksc_texts();
    // With no multisample the bank line ends in 0.0, the next free numbers of a library that has
    // used none.
    EXPECT_EQ(empty_root, "#KORG Script Version 1.0\r\n#v2\r\n#uuid:" + u + "\r\n");
    EXPECT_EQ(empty_bank, "#KORG Script Version 1.0\r\n#v2\r\n#>uuid:" + u + ".0.0.MY_SAMPLES\r\n");
    // The samples are listed with number 1 before number 0, and the entries and the placeholder
    // are not in order of their file names, so the expected scripts show that the lines are
    // sorted.
    library.record["multisamples"].push_back(
        Json::object({{"index", 1}, {"kmp", "GRAND001.KMP"}, {"name", "Grand Piano"},
                      {"samples", Json::array({Json::object({{"ds", 1}, {"name", "Grand Piano C4"}}),
                                               Json::object({{"ds", 0}, {"name", "Grand Piano C2"}})})}}));
    library.record["multisamples"].push_back(Json::object(
        {{"index", 5}, {"kmp", "A_B005.KMP"}, {"name", "Pad\t with a name far longer than the field"},
         {"samples", Json::array({Json::object({{"ds", 2}, {"name", "x"}})})}}));
    // The deleted entry still takes part: its file is loaded and its numbers 3 and 7 are declared.
    // The retired number 9 gets no line of its own but remains used.
    library.record["placeholders"] = Json::array({Json::object(
        {{"index", 3}, {"kmp", "AAB003.KMP"}, {"name", "(deleted)"}, {"ds", 7}, {"retiredDs", Json::array({9})}})});
    auto [root, bank] = library.ksc_texts();
    // The file names are ordered as in lower case, where '_' comes before 'a'. In plain upper-case
    // bytes AAB003 would come before A_B005.
    EXPECT_EQ(root, "#KORG Script Version 1.0\r\n#v2\r\n#uuid:" + u +
                        "\r\nA_B005.KMP\r\nAAB003.KMP\r\nGRAND001.KMP\r\n#>User.0.2.A_B005.KMP\r\n"
                        "#>User.0.2.AAB003.KMP\r\n#>User.0.2.GRAND001.KMP\r\n");
    // Multisamples come first by number, then samples by number. Each name fills a field of 24
    // characters, padded with blanks or cut, and the tab becomes an underscore. The last line
    // carries the next free numbers: 6 after multisample 5, and 10 after the retired sample 9, not
    // 8 after the 7 still declared.
    EXPECT_EQ(bank, "#KORG Script Version 1.0\r\n#v2\r\n"
                    "#>>uuid:" + u + ".MS1.1.0.Grand Piano             \r\n"
                    "#>>uuid:" + u + ".MS3.1.0.(deleted)               \r\n"
                    "#>>uuid:" + u + ".MS5.1.0.Pad_ with a name far lon\r\n"
                    "#>>uuid:" + u + ".DS0.1.0.Grand Piano C2          \r\n"
                    "#>>uuid:" + u + ".DS1.1.0.Grand Piano C4          \r\n"
                    "#>>uuid:" + u + ".DS2.1.0.x                       \r\n"
                    "#>>uuid:" + u + ".DS7.1.0.(deleted)               \r\n"
                    "#>uuid:" + u + ".6.10.MY_SAMPLES\r\n");
    // The project's own parser must accept both texts with no diagnostic and no unknown line, so
    // the writer and the reader are held to the same grammar.
    for (const std::string& text : {root, bank}) {
        KscText parsed = parse_ksc_text(text);
        EXPECT_TRUE(parsed.diagnostics.empty()) << text;
        EXPECT_EQ(parsed.line_ending, "crlf");
        for (const KscLine& line : parsed.lines) EXPECT_NE(line.kind, "unknown_line");
    }
}

TEST(SampleCatalog, CreateRefusesBeforeTouchingTheDisk) {
    CatalogRig rig;
    // The three refusals concern the platform name, which the message repeats in lower case, a
    // missing base set, and a base of the other model. None of them may leave the library folder
    // behind.
    EXPECT_EQ(thrown([&] { SampleCatalog::create(rig.root, "OASYS", rig.base); }),
              "a sample library is for a Nautilus or a Duderu, not 'oasys'");
    EXPECT_EQ(thrown([&] { SampleCatalog::create(rig.root, "nautilus"); }),
              "a new sample library needs a Nautilus set to start from");
    EXPECT_EQ(thrown([&] { rig.make("duderu"); }), "base.PCG is not a Duderu PCG");
    EXPECT_FALSE(fs::exists(rig.root));
    fs::create_directories(rig.root);
    testkit::write_file(rig.root / "left.KMP", "x");
    // A folder with files but no library in it is not opened and not taken over either.
    // open_or_create creates only where the folder is empty or absent.
    EXPECT_EQ(thrown([&] { SampleCatalog::open_or_create(rig.root, "nautilus", rig.base); }),
              "the folder for a new sample library must be empty: " + rig.root.string());
    EXPECT_EQ(testkit::read_file(rig.root / "left.KMP"), "x");  // never deleted
    EXPECT_EQ(thrown([&] { SampleCatalog::open(rig.root); }), "not a sample library: " + rig.root.string());
}

TEST(SampleCatalog, CreatedLibraryHoldsTheBaseAndOpensAgain) {
    CatalogRig rig;
    // The blanks and the capital are dropped before the name is stored, as the record's "nautilus"
    // shows below.
    SampleCatalog library = rig.make(" Nautilus ");
    EXPECT_EQ(testkit::read_file(library.pcg_path()), testkit::read_file(rig.base));
    EXPECT_TRUE(fs::is_directory(library.sample_dir()));
    EXPECT_TRUE(fs::is_empty(library.sample_dir()));
    Json record = parse_json(testkit::read_file(library.record_path()));
    EXPECT_EQ(record.size(), 5u);
    EXPECT_EQ(record["platform"], "nautilus");
    // Reading the record and writing it again gives the same bytes, so opening and saving a
    // library does not change the file by itself.
    EXPECT_EQ(library_record_text(record), testkit::read_file(library.record_path()));
    EXPECT_TRUE(is_library_pcg(library.pcg_path()));
    // The library already exists, so the base is not needed and its missing path does no harm.
    // Getting the same bank UUID shows that it was opened and not made anew.
    SampleCatalog opened = SampleCatalog::open_or_create(library.root, "nautilus", fs::path("/missing.PCG"));
    EXPECT_EQ(opened.bank_uuid(), library.bank_uuid());
    EXPECT_EQ(thrown([&] { SampleCatalog::open_or_create(library.root, "duderu"); }),
              library.root.string() + " holds a Nautilus library");
}

// Where a file lies in the library is told by the library's held folder, however the path is spelt:
// a way through the user's own link or a bind mount is the library's; a ".." after a link of the
// user's that leads elsewhere, or the folder put at the library's name once it was moved, is not.
TEST(SampleCatalog, WhereAFileLiesInTheLibraryIsToldByTheFolderHeld) {
    CatalogRig rig;
    const SampleCatalog library = rig.make();
    const fs::path name = library.root.filename();
    fs::create_directories(rig.temp / "elsewhere" / "deep");
    // The link leads two levels into "elsewhere", so "away/.." is "elsewhere" on disk. Shortening
    // the path as text would give the library folder itself and accept a file that lies outside
    // it.
    fs::create_directory_symlink(rig.temp / "elsewhere" / "deep", library.root / "away");
    fs::create_directory_symlink(library.root.parent_path(), rig.temp / "lib-link");
    fs::create_directories(rig.temp / "lib" / (name.string() + " 2") / "MY_SAMPLES");
    const fs::path bound = rig.temp / "bound";
    fs::create_directories(bound);
    // Mounting needs root and may still be refused, for instance in a container. The result
    // decides whether the bind mount case is added, so the other cases run everywhere.
    const bool mounted = ::geteuid() == 0 && std::system(("mount --bind '" + library.root.string() + "' '" +
                                                          bound.string() + "' >/dev/null 2>&1").c_str()) == 0;
    // Let go of whatever happens below, before the temporary folder is removed.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> unmount(
        mounted ? &bound : nullptr, [](const fs::path* at) { (void)std::system(("umount '" + at->string() + "'").c_str()); });
    const std::string refused = "the sample does not lie in the library folder";
    struct Case {
        std::string what;
        fs::path path;
        std::string relative;  // empty: refused
    };
    // An empty relative path marks a case that must be refused. The others expect the path below
    // the library folder, whichever way the file was reached.
    std::vector<Case> cases = {
        {"spelt below it", library.root / "MY_SAMPLES" / "A.KSF", "MY_SAMPLES/A.KSF"},
        {"in a folder not made yet", library.root / "MY_SAMPLES" / "NEW" / "A.KSF", "MY_SAMPLES/NEW/A.KSF"},
        {"through the user's own link", rig.temp / "lib-link" / name / "MY_SAMPLES" / "A.KSF", "MY_SAMPLES/A.KSF"},
        {"a '..' after the user's link, which leads elsewhere", library.root / "away" / ".." / "MY_SAMPLES" / "A.KSF", ""},
        {"a folder of a name that begins alike", rig.temp / "lib" / (name.string() + " 2") / "MY_SAMPLES" / "A.KSF", ""},
        {"a last name of '..', which leads out of it", library.root / "..", ""},
    };
    if (mounted) cases.push_back({"through a bind mount of it", bound / "MY_SAMPLES" / "A.KSF", "MY_SAMPLES/A.KSF"});
    else std::cout << "[ SKIPPED  ] the bind mount: this machine may not mount\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.relative.empty()) EXPECT_EQ(thrown([&] { (void)library.relative_of(c.path); }), refused);
        else EXPECT_EQ(library.relative_of(c.path), fs::path(c.relative));
    }
    // Moved away, another folder made at its name: the library is where it went.
    fs::rename(library.root, rig.temp / "moved");
    fs::create_directories(library.root / "MY_SAMPLES");
    EXPECT_EQ(thrown([&] { (void)library.relative_of(library.root / "MY_SAMPLES" / "A.KSF"); }), refused);
    // The same object, made before the move, answers for the new place, because it holds the open
    // folder and not its path.
    EXPECT_EQ(library.relative_of(rig.temp / "moved" / "MY_SAMPLES" / "A.KSF"), fs::path("MY_SAMPLES/A.KSF"));
}

// A library's files are its user's alone where its folder lies in the engine's data folder, told
// by the folder held however its path is spelt, and open to the reader elsewhere: under umask 000
// the mode is the one chosen, never what the umask leaves.
TEST(SampleCatalog, ALibrarysFileModeComesFromTheFolderItIsHeldIn) {
    CatalogRig rig;
    fs::create_directories(rig.temp / "data" / "lib");
    fs::create_directories(rig.temp / "elsewhere");
    fs::create_directory_symlink(rig.temp / "data", rig.temp / "alias");
    // Built with the umask that was in force, while setting it to 0. Its destructor puts back the
    // umask and clears the private folder even when an ASSERT leaves the test early, since both
    // settings belong to the process and would reach the tests that follow.
    struct Forget {
        mode_t mask;
        ~Forget() {
            set_private_folder(Dir());
            ::umask(mask);
        }
    } forget{::umask(0)};
    set_private_folder(open_named_folder(rig.temp / "data"));
    // The second root reaches the data folder through the link "alias", so comparing paths as text
    // would miss it and give 0644.
    const struct {
        fs::path root;
        mode_t mode;
    } cases[] = {
        {rig.temp / "data" / "lib" / "My Samples - Nautilus", 0600},
        {rig.temp / "alias" / "lib" / "Through a link", 0600},
        {rig.temp / "elsewhere" / "My Samples - Nautilus", 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.string());
        const SampleCatalog library = SampleCatalog::create(c.root, "nautilus", rig.base);
        for (const fs::path& file : {library.pcg_path(), library.record_path()}) {
            struct stat info {};
            ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
            EXPECT_EQ(info.st_mode & 0777, c.mode) << file;
        }
    }
}

TEST(SampleCatalog, AddedMultisampleReadsBackWholeAndTakesTheFirstInitSlot) {
    CatalogRig rig;
    SampleCatalog library = rig.make();
    // The loop is set on the first zone alone, so the entry must show [4, 40] for one sample and
    // null for the other.
    SampleSpec low = catalog_zone(48, 59);
    low.loop = std::make_pair(std::int64_t{4}, std::int64_t{40});
    Json entry = library.add_multisample(" Grand Piano ", {low, catalog_zone(60, 127)});
    EXPECT_EQ(entry["index"], 1);
    // The stem is the start of the name in capitals, five characters, followed by the
    // multisample's number in three digits. A shorter name is filled with underscores, so "ab" as
    // number 2 gives AB___002.
    EXPECT_EQ(entry["stem"], "GRAND001");
    // Slot 0 holds "Own Pad", which makes slot 1 the first Init Program.
    EXPECT_EQ(entry["program"]["slot"], 1);
    EXPECT_EQ(entry["program"]["template"], "init");
    EXPECT_EQ(entry["samples"][0]["loop"], Json::array({4, 40}));
    EXPECT_EQ(entry["samples"][1]["name"], "Grand Piano C4");
    EXPECT_TRUE(entry["samples"][1]["loop"].is_null());
    // The first three digits are the multisample and the last three the sample within it, counted
    // from 0. MS001001 is therefore the second sample of multisample 1.
    const fs::path ksf = library.sample_dir() / "GRAND001" / "MS001001.KSF";
    KsfHeader header = read_ksf_header(ksf);
    EXPECT_EQ(header.sample_number, 1u);
    EXPECT_EQ(header.frames, 64u);
    EXPECT_EQ(header.rate, 48000u);
    KmpInfo kmp = read_kmp(library.sample_dir() / "GRAND001.KMP");
    ASSERT_EQ(kmp.zones.size(), 2u);
    // The top key of the first zone, 59, is read back from the KMP, so the keys from 60 upwards
    // are left to the second zone.
    EXPECT_EQ(kmp.zones[0].high, 59);
    EXPECT_EQ(kmp.zones[1].ksf, "MS001001.KSF");
    const std::string pcg = testkit::read_file(library.pcg_path());
    EXPECT_TRUE(testkit::check_pcg(ByteView(pcg)).problems.empty());
    PcgInventory inventory = parse_pcg_inventory(library.pcg_path());
    EXPECT_EQ(inventory.bank_maps[0].slots[1].name, "Grand Piano");
    // The record in memory and the one on disk must agree after an addition, or the next opening
    // would lose or repeat numbers.
    EXPECT_EQ(library_record_text(SampleCatalog::open(library.root).record), library_record_text(library.record));
    Json second = library.add_multisample("ab", {catalog_zone(60, 127)}, std::string("Keys"));
    EXPECT_EQ(second["stem"], "AB___002");
    // Sample numbers run on through the whole library: the first multisample took 0 and 1, so this
    // one starts at 2. The Program takes its own name when one is given, and otherwise that of the
    // multisample.
    EXPECT_EQ(second["samples"][0]["ds"], 2);
    EXPECT_EQ(second["program"]["name"], "Keys");
}

TEST(SampleCatalog, AddRefusalsLeaveEverythingAsItWas) {
    CatalogRig rig;
    SampleCatalog library = rig.make();
    // The record does not know this folder. An addition must neither write into it nor delete it
    // when it cleans up after a refusal.
    fs::create_directories(library.sample_dir() / "PIANO001");  // left by an interrupted addition
    const std::string record = testkit::read_file(library.record_path());
    const struct {
        std::string name;
        std::vector<SampleSpec> zones;
        std::string message;
    } cases[] = {{"  ", {catalog_zone(60, 127)}, "a multisample needs a name"},
                 {"Piano", {}, "a multisample needs at least one sample"},
                 {"Keys", {catalog_zone(60, 70), catalog_zone(60, 70)}, "zone top keys must rise from zone to zone: [70, 70]"}};
    // Comparing the record file after every refusal shows that the check comes before anything is
    // written.
    for (const auto& c : cases) {
        EXPECT_EQ(thrown([&] { library.add_multisample(c.name, c.zones); }), c.message);
        EXPECT_EQ(testkit::read_file(library.record_path()), record);
    }
    EXPECT_TRUE(fs::exists(library.sample_dir() / "PIANO001"));
    // A Nautilus Program takes 4954 bytes, so a template of 4960 is refused and not cut to fit.
    EXPECT_EQ(thrown([&] { library.add_multisample("Keys", {catalog_zone(60, 127)}, std::nullopt, Bytes(4960)); }),
              "the Program to copy is not a Nautilus Program");
    // The unlisted folder keeps its number: the sound takes the next one, and the folder stays.
    EXPECT_EQ(library.add_multisample("Piano", {catalog_zone(60, 127)})["stem"], "PIANO002");
    EXPECT_TRUE(fs::exists(library.sample_dir() / "PIANO001"));
}

TEST(SampleCatalog, FailedRecordWriteUndoesTheAddition) {
    if (testkit::release_build()) GTEST_SKIP() << "no write-failure hook in a release build";
    CatalogRig rig;
    SampleCatalog library = rig.make();
    // The state before the addition is kept from three places, the PCG, the script and the record
    // in memory, because an addition changes all of them and must undo all of them.
    const std::string pcg = testkit::read_file(library.pcg_path());
    const std::string bank = testkit::read_file(library.userbank_ksc_path());
    const Json before = library.record;
    ::setenv("QUORVEX_FAIL_LIBRARY_WRITE", "library.json", 1);
    // The variable makes the write of library.json fail. It is removed again before anything is
    // checked, or later tests would meet the same failure.
    const std::string message = thrown([&] { library.add_multisample("Piano", {catalog_zone(60, 127)}); });
    ::unsetenv("QUORVEX_FAIL_LIBRARY_WRITE");
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    // The record in memory has to go back too. Otherwise the next successful write would list a
    // multisample whose files were removed.
    EXPECT_EQ(library.record, before);
    EXPECT_EQ(testkit::read_file(library.pcg_path()), pcg);
    EXPECT_EQ(testkit::read_file(library.userbank_ksc_path()), bank);
    EXPECT_TRUE(fs::is_empty(library.sample_dir()));
    // Files written under a temporary name before taking their place must not stay behind in the
    // library folder after the failure.
    for (const auto& entry : fs::directory_iterator(library.root))
        EXPECT_EQ(entry.path().extension().string().find("tmp"), std::string::npos) << entry.path();
}

TEST(SampleCatalog, ProgramSlotsSkipTakenWronglyNamedAndOtherSizes) {
    CatalogRig rig;
    SampleCatalog library = rig.make();
    const Bytes pcg = [&] {
        std::string text = testkit::read_file(library.pcg_path());
        return Bytes(text.begin(), text.end());
    }();
    EXPECT_EQ(library.program_size(), 4954);
    const Bytes program = testkit::pcg_program_record(PcgModel::Nautilus, {.name = "New"});
    // The PCG still shows Init Programs in slots 1 to 3 of bank 0, but the record says they are
    // taken, and the record counts. With "Own Pad" in slot 0, the first free place is slot 0 of
    // bank 1.
    library.record["multisamples"] = Json::array({Json::object({{"program", {{"bank", 0}, {"slot", 1}}}}),
                                                  Json::object({{"program", {{"bank", 0}, {"slot", 2}}}}),
                                                  Json::object({{"program", {{"bank", 0}, {"slot", 3}}}})});
    auto [data, location] = library.with_program(pcg, program);
    EXPECT_EQ(location["bank"], 1);
    EXPECT_EQ(location["slot"], 0);
    EXPECT_TRUE(testkit::check_pcg(data).problems.empty());
    // A free slot has to have the size of the Program as well. No record in the PCG is 100 bytes
    // long, so free slots of another size do not count.
    EXPECT_EQ(thrown([&] { library.with_program(pcg, Bytes(100)); }), "the library's PCG has no free Program slot left");
    PcgInventory inventory = parse_pcg_inventory(library.pcg_path());
    EXPECT_EQ(thrown([&] { SampleCatalog::slot(inventory, 7, 0); }), "the library PCG has no Program bank 7");
}

TEST(SampleCatalog, RetiringKeepsNumbersAndBacksUpEverything) {
    CatalogRig rig;
    SampleCatalog library = rig.make();
    // The two zones take sample numbers 0 and 1, and the checks below follow what becomes of each.
    library.add_multisample("Grand Piano", {catalog_zone(48, 59), catalog_zone(60, 127)});
    const fs::path originals = rig.temp / "lib" / "_originals" / "My Samples - Nautilus";
    // The originals folder mirrors the library's own layout. Its files for the multisample must go
    // into the backup under "_originals", apart from the library's files of the same names.
    fs::create_directories(originals / "MY_SAMPLES" / "GRAND001");
    testkit::write_file(originals / "MY_SAMPLES" / "GRAND001" / "MS001000.KSF", "kept");
    const std::string old_kmp = testkit::read_file(library.sample_dir() / "GRAND001.KMP");
    const fs::path backups = rig.temp / "lib" / "_deleted" / "My Samples - Nautilus";
    // A backup inside the library would be part of what it is meant to preserve, so the call is
    // refused and changes nothing. The second call below still finds multisample 1 in place.
    EXPECT_EQ(thrown([&] { library.retire_multisample(1, library.root / "x"); }),
              "the backup of a deleted multisample must be outside the library folder");
    Json result = library.retire_multisample(1, backups, originals);
    // The caller names just the parent folder. The folder for this one deletion is chosen by the
    // library and must be taken from the result.
    const fs::path backup = result["backup"].get<std::string>();
    EXPECT_EQ(testkit::read_file(backup / "MY_SAMPLES" / "GRAND001.KMP"), old_kmp);
    EXPECT_TRUE(fs::exists(backup / "MY_SAMPLES" / "GRAND001" / "MS001001.KSF"));
    EXPECT_EQ(testkit::read_file(backup / "_originals" / "MY_SAMPLES" / "GRAND001" / "MS001000.KSF"), "kept");
    EXPECT_EQ(fs::file_size(backup / "program.bin"), 4954u);
    EXPECT_EQ(parse_json(testkit::read_file(backup / "entry.json"))["name"], "Grand Piano");
    // The KMP stays under its old name as a placeholder, which keeps number 1 occupied and the
    // numbers of the other multisamples as they were.
    EXPECT_TRUE(kmp_is_deleted_placeholder(SetRef{}, library.sample_dir() / "GRAND001.KMP"));
    KsfHeader silent = read_ksf_header(library.sample_dir() / "GRAND001" / "MS001000.KSF");
    // One short silent sample replaces the two real ones and keeps sample number 0. The second
    // sample's number 1 has no file any more and is listed as retired.
    EXPECT_EQ(silent.frames, 480u);
    EXPECT_EQ(silent.sample_number, 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(library.sample_dir() / "GRAND001"), fs::directory_iterator()), 1);
    EXPECT_EQ(result["placeholders"][0]["retiredDs"], Json::array({1}));
    EXPECT_EQ(parse_pcg_inventory(library.pcg_path()).bank_maps[0].slots[1].name, "Init Program");
    EXPECT_TRUE(testkit::check_pcg(ByteView(testkit::read_file(library.pcg_path()))).problems.empty());
    EXPECT_EQ(thrown([&] { library.retire_multisample(1, backups); }), "multisample 1 is already deleted");
    Json next = library.add_multisample("Strings", {catalog_zone(60, 127)});
    // Retiring frees neither kind of number: the next multisample is 2 and its sample is 2,
    // although 0 and 1 are no longer played by a real sound.
    EXPECT_EQ(next["index"], 2);
    EXPECT_EQ(next["samples"][0]["ds"], 2);
    // Removing, unlike retiring, leaves no placeholder. The files go and the number is free again,
    // so the same sound added once more gets index 2.
    Json removed = library.remove_multisample(2);
    EXPECT_EQ(removed["stem"], "STRIN002");
    EXPECT_FALSE(fs::exists(library.sample_dir() / "STRIN002"));
    EXPECT_EQ(library.add_multisample("Strings", {catalog_zone(60, 127)})["index"], 2);
}

// An entry that keeps its sound in two multisample files: either part's number finds it, and
// retiring it retires both parts into one backup named after the entry's own stem.
TEST(SampleCatalog, AnEntryOfTwoPartsIsFoundByEitherPartAndRetiredWhole) {
    CatalogRig rig;
    SampleCatalog library = rig.make();
    library.add_multisample("Duo Low", {catalog_zone(48, 59), catalog_zone(60, 71)});
    library.add_multisample("Duo High", {catalog_zone(72, 127)});
    Json& entries = library.record["multisamples"];
    ASSERT_EQ(entries.size(), 2u);
    // A copy is taken before the list is replaced, because entries is a reference into the record.
    // The joined entry keeps the index, stem and Program of the first part and holds both old
    // entries as parts.
    Json whole = entries[0];
    whole["parts"] = Json::array({entries[0], entries[1]});
    entries = Json::array({whole});
    // The change was made straight in memory, so it is saved by hand to keep the disk in step
    // before the retirement.
    library.write_record();
    const std::string low = whole["parts"][0]["stem"], high = whole["parts"][1]["stem"];
    // Numbers 1 and 2 must lead to one and the same entry, which is why the pointers are compared.
    // Number 3 belongs to nobody and gives null.
    ASSERT_NE(library.entry_of(2), nullptr);
    EXPECT_EQ(library.entry_of(1), library.entry_of(2));
    EXPECT_EQ(library.entry_of(3), nullptr);

    const fs::path backups = rig.temp / "lib" / "_deleted" / "My Samples - Nautilus";
    Json result = library.retire_multisample(2, backups);
    ASSERT_EQ(result["placeholders"].size(), 2u);
    EXPECT_EQ(result["placeholders"][0]["index"], 1);
    EXPECT_EQ(result["placeholders"][0]["was"], "Duo Low");
    // A placeholder keeps the first sample number of its part and retires the rest. "Duo Low" had
    // 0 and 1 and retires 1; "Duo High" had just 2 and retires none.
    EXPECT_EQ(result["placeholders"][0]["retiredDs"], Json::array({1}));
    EXPECT_EQ(result["placeholders"][1]["index"], 2);
    EXPECT_EQ(result["placeholders"][1]["was"], "Duo High");
    EXPECT_EQ(result["placeholders"][1]["retiredDs"], Json::array());
    const fs::path backup = result["backup"].get<std::string>();
    EXPECT_NE(backup.filename().string().find(" " + low), std::string::npos) << backup;
    // Both parts go into the one backup, and each leaves its own placeholder with a single silent
    // sample, since each part had a multisample number to keep.
    for (const std::string& stem : {low, high}) {
        EXPECT_TRUE(fs::exists(backup / "MY_SAMPLES" / (stem + ".KMP"))) << stem;
        EXPECT_TRUE(fs::is_directory(backup / "MY_SAMPLES" / stem)) << stem;
        EXPECT_TRUE(kmp_is_deleted_placeholder(SetRef{}, library.sample_dir() / (stem + ".KMP"))) << stem;
        EXPECT_EQ(std::distance(fs::directory_iterator(library.sample_dir() / stem), fs::directory_iterator()), 1);
    }
    EXPECT_TRUE(library.record["multisamples"].empty());
    EXPECT_EQ(parse_json(testkit::read_file(backup / "entry.json"))["parts"].size(), 2u);
    EXPECT_TRUE(testkit::check_pcg(ByteView(testkit::read_file(library.pcg_path()))).problems.empty());
    // Numbers 0 and 2 are held by the placeholders and 1 is retired, so the next sample is 3.
    EXPECT_EQ(library.add_multisample("Next", {catalog_zone(60, 127)})["samples"][0]["ds"], 3);
}

TEST(SampleCatalog, FailedRetirementPutsEveryFileBack) {
    if (testkit::release_build()) GTEST_SKIP() << "no write-failure hook in a release build";
    CatalogRig rig;
    SampleCatalog library = rig.make();
    library.add_multisample("Grand Piano", {catalog_zone(48, 59), catalog_zone(60, 127)});
    // The PCG, the KMP and the record are kept as they were, since a retirement rewrites all
    // three.
    const std::string pcg = testkit::read_file(library.pcg_path());
    const std::string kmp = testkit::read_file(library.sample_dir() / "GRAND001.KMP");
    const std::string record = testkit::read_file(library.record_path());
    const fs::path backups = rig.temp / "lib" / "_deleted" / "lib";
    ::setenv("QUORVEX_FAIL_LIBRARY_WRITE", "MY_SAMPLES_UserBank.KSC", 1);
    // The failure strikes the UserBank script, so whatever was moved or rewritten by then has to
    // be taken back.
    EXPECT_NE(thrown([&] { library.retire_multisample(1, backups); }).find("No space left"), std::string::npos);
    ::unsetenv("QUORVEX_FAIL_LIBRARY_WRITE");
    EXPECT_EQ(testkit::read_file(library.pcg_path()), pcg);
    EXPECT_EQ(testkit::read_file(library.sample_dir() / "GRAND001.KMP"), kmp);
    EXPECT_TRUE(fs::exists(library.sample_dir() / "GRAND001" / "MS001001.KSF"));
    EXPECT_EQ(testkit::read_file(library.record_path()), record);
    // The parent folder for backups exists by now but must be empty: a half-made backup would look
    // like a deletion that had taken place.
    EXPECT_TRUE(fs::is_empty(backups));
}

TEST(SampleCatalog, Mono16WavReaderRefusesInWords) {
    // This path is never opened. The bytes are passed in directly, and only the file name from the
    // path appears in the messages.
    const fs::path picked = "/picked";
    testkit::WavFixture huge;
    huge.data = testkit::pcm16_le({1, 2});
    // The header promises far more data than the two samples that follow, which must be refused
    // and not read past the end of the buffer.
    huge.data_size = 0x7FFFFFFF;
    testkit::WavFixture odd;
    // Five bytes are two whole samples and one left over. The reader drops the odd byte and
    // returns 5 and -6.
    odd.data = testkit::pcm16_le({5, -6}) + "\x01";
    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {{catalog_wav({1, 2}, 2), "w.wav: expected a 16-bit mono PCM WAV"},
                 {"plain text, not audio", "w.wav: not a readable WAV file (no RIFF WAVE header)"},
                 {testkit::wav_bytes(huge), "w.wav: not a readable WAV file (the data chunk runs past the end of the file)"},
                 {testkit::wav_bytes(odd), ""}};
    for (const auto& c : cases) {
        // An empty message marks the case that must be read, so its samples and rate are checked
        // instead of a refusal.
        if (c.message.empty()) {
            MonoWav wav = parse_mono16_wav(ByteView(c.bytes), picked / "w.wav");
            EXPECT_EQ(wav.samples, (std::vector<std::int16_t>{5, -6}));
            EXPECT_EQ(wav.rate, 48000);
        } else {
            EXPECT_EQ(thrown([&] { parse_mono16_wav(ByteView(c.bytes), picked / "w.wav"); }), c.message);
        }
    }
}

}  // namespace
}  // namespace quorvex
