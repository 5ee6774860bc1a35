// The one rule for a set's files: ordinary files within their kind's cap, scripts read a line at a
// time, links out of the set's folder and far too large files kept out of the set.
#include "parsers/set_files.hpp"

#include "models/project_schema.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "parsers/chunk_reader.hpp"
#include "parsers/held_set_root.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/ksc_input.hpp"
#include "parsers/ksc_text.hpp"
#include "parsers/pcg_input.hpp"
#include "parsers/rename_copying.hpp"
#include "support/fixtures/byte_text.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/held_acts.hpp"
#include "files/own/own_folders.hpp"
#include "files/own/temp_and_cache_choice.hpp"
#include "files/folder/looks_below.hpp"
#include "files/log/json_logging.hpp"
#include "files/names/file_fault_words.hpp"
#include "files/named/named_places.hpp"
#include "files/sets/held_set_files.hpp"
#include "files/sets/set_subfolders.hpp"
#include "files/sets/user_named_files.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

// A file of `size` bytes that takes no room on disk (a hole), so that it is never read here.
void sparse_file(const fs::path& path, std::uintmax_t size) {
    write_file(path, "KORG");
    fs::resize_file(path, size);
}

// The set `id` held at `root`, compared with the folder standing there now, as the import took it.
SetFolderScope::Root imported_root(const fs::path& root, std::string id) {
    struct stat folder {};
    if (::stat(root.c_str(), &folder) != 0) throw std::runtime_error("no folder at " + root.string());
    return {root, SetFolderScope::Identity{folder.st_dev, folder.st_ino}, false, std::move(id)};
}

// A set's .PCG as read_set_file reads it, or "refused".
std::string pcg_or_refused(const fs::path& path) {
    try {
        const Bytes bytes = read_set_file(SetRef{}, path, SetFileKind::Pcg);
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        return std::string("refused");
    }
}

TEST(SetFiles, EachKindHasItsCapAndOnlyOrdinaryFilesAreRead) {
    TempDir temp;
    write_file(temp / "SET.PCG", "KORG");
    fs::create_directories(temp / "Folder.KSF");
    ASSERT_EQ(::mkfifo((temp / "PIPE.KSC").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", temp / "ZERO.PCG");
    fs::create_symlink("PIPE.KSC", temp / "PIPED.KSC");
    sparse_file(temp / "BIG.PCG", 3'000'000'000ull);
    sparse_file(temp / "BIG.KMP", KMP_MAX_BYTES + 1);
    sparse_file(temp / "FULL.KMP", KMP_MAX_BYTES);

    EXPECT_EQ(read_set_file(SetRef{}, temp / "SET.PCG", SetFileKind::Pcg), (Bytes{'K', 'O', 'R', 'G'}));
    EXPECT_EQ(read_set_file(SetRef{}, temp / "FULL.KMP", SetFileKind::Kmp).size(), KMP_MAX_BYTES);
    EXPECT_EQ(read_set_file_head(SetRef{}, temp / "BIG.PCG", SetFileKind::Ksf, 4), (Bytes{'K', 'O', 'R', 'G'}));

    struct Case {
        const char* name;
        SetFileKind kind;
        FileRefusal::Reason reason;
    };
    const Case cases[] = {
        {"PIPE.KSC", SetFileKind::Ksc, FileRefusal::Reason::NotRegular},  // never waits for a writer
        {"PIPED.KSC", SetFileKind::Ksc, FileRefusal::Reason::NotRegular},  // a link within the folder
        {"ZERO.PCG", SetFileKind::Pcg, FileRefusal::Reason::Outside},  // its target outside is never opened
        {"BIG.PCG", SetFileKind::Pcg, FileRefusal::Reason::TooLarge},  // refused from its size, unread
        {"BIG.KMP", SetFileKind::Kmp, FileRefusal::Reason::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read_set_file(SetRef{}, temp / c.name, c.kind);
            ADD_FAILURE() << "read";
        } catch (const FileRefusal& refusal) {
            EXPECT_EQ(refusal.reason(), c.reason);
        }
        if (c.kind != SetFileKind::Kmp) {  // a 1 MiB .KMP is within a script's cap: one long line
            EXPECT_THROW(read_script_file(SetRef{}, temp / c.name), FileRefusal);
        }
    }

    // A folder named like a set file is the operating system's fault, as the readers always said.
    for (const fs::path& folder : {temp / "Folder.KSF"}) {
        try {
            read_set_file(SetRef{}, folder, SetFileKind::Ksf);
            ADD_FAILURE() << "read";
        } catch (const FileError& fault) {
            EXPECT_STREQ(fault.type_name(), "IsADirectoryError");
        }
        EXPECT_THROW(read_script_file(SetRef{}, folder), FileError);
    }

    EXPECT_EQ(set_file_kind("a/Live.pcg"), SetFileKind::Pcg);
    EXPECT_EQ(set_file_kind("a/Live.KsF"), SetFileKind::Ksf);
    EXPECT_EQ(set_file_kind("a/Live.txt"), std::nullopt);
    EXPECT_EQ(set_file_cap(SetFileKind::Ksc), ksc::MAX_BYTES);
    EXPECT_GT(set_file_cap(SetFileKind::Ksf), 0xFFFF'FFFFull);  // a sample of the largest SMD1 size fits
}

TEST(SetFiles, AScriptIsReadALineAtATimeAndAnOverLongLineIsADamagedScript) {
    TempDir temp;
    const std::string good = "#KORG Script Version 1.0\r\nPiano.KMP\r\n";
    write_file(temp / "GOOD.KSC", good);
    write_file(temp / "LONG.KSC", "#KORG Script Version 1.0\r\n" + std::string(KSC_LINE_MAX_BYTES + 1, 'A'));
    write_file(temp / "EDGE.KSC", std::string(KSC_LINE_MAX_BYTES, 'A') + "\n");
    write_file(temp / "LINES.KSC", std::string(KSC_MAX_LINES + 1, '\n'));

    EXPECT_EQ(read_script_file(SetRef{}, temp / "GOOD.KSC"), Bytes(good.begin(), good.end()));
    EXPECT_EQ(read_script_file(SetRef{}, temp / "EDGE.KSC").size(), KSC_LINE_MAX_BYTES + 1);

    struct Case {
        const char* name;
        std::string note;
    };
    const Case cases[] = {
        {"LONG.KSC", "a line longer than 65,536 bytes (line 2): a damaged script, not read"},
        {"LINES.KSC", "more than 524,288 lines, far more than any Korg script: a damaged script, not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read_script_file(SetRef{}, temp / c.name);
            ADD_FAILURE() << "read";
        } catch (const DamagedScript& damage) {
            EXPECT_EQ(damage.note(), c.note);
            EXPECT_EQ(std::string(damage.what()).rfind(std::string("'") + c.name + "' has ", 0), 0u) << damage.what();
        }
        // The structured reader says so as its one diagnostic; the reference scan as its warning.
        KscText text = read_ksc_text(temp / c.name);
        EXPECT_TRUE(text.lines.empty());
        EXPECT_FALSE(text.is_script);
        EXPECT_EQ(text.diagnostics, std::vector<std::string>{c.note});
        ParseReport report = parse_ksc(temp / c.name);
        EXPECT_TRUE(report.references.empty());
        ASSERT_EQ(report.warnings.size(), 1u);
        EXPECT_NE(report.warnings[0].find("the script is damaged"), std::string::npos) << report.warnings[0];
    }

    // A .PCG over its cap is reported unread, as a file that could not be read.
    sparse_file(temp / "BIG.PCG", PCG_MAX_BYTES + 1);
    ParseReport pcg = parse_pcg_names(temp / "BIG.PCG");
    ASSERT_EQ(pcg.warnings.size(), 1u);
    EXPECT_NE(pcg.warnings[0].find("'BIG.PCG' is larger than 268,435,456 bytes"), std::string::npos) << pcg.warnings[0];
}

TEST(SetFiles, LinksOutOfTheSetsFolderAndFarTooLargeFilesAreLeftOut) {
    TempDir temp;
    const fs::path set = temp / "LIVE";
    write_file(set / "LIVE.KSC", "#KORG Script Version 1.0\r\n");
    write_file(temp / "secret.txt", "not the set's");
    fs::create_symlink(set / "LIVE.KSC", set / "INSIDE.KSC");
    fs::create_symlink(temp / "secret.txt", set / "LIVE_2024.KSC");
    fs::create_symlink("../secret.txt", set / "RELATIVE.KSF");
    sparse_file(set / "HUGE.PCG", 3'000'000'000ull);
    // Judged as the import's walk judges an entry: its status from the folder held, and a link by
    // what the kernel opens through it from there.
    const Dir held = quorvex::testkit::open_recorded_folder(look_at_named(set, PLACE_OR_NAMED).place);
    auto exclusion = [&](const std::string& name) -> std::optional<std::string> {
        const std::optional<struct stat> entry = held.entry(name);
        if (!entry) return std::nullopt;
        struct stat target = *entry;
        bool inside = true;
        if (S_ISLNK(entry->st_mode)) {
            const std::optional<LinkTarget> led = held.link_target(name, held);
            if (!led) return std::nullopt;
            target = led->info;
            inside = led->inside;
        }
        return set_file_exclusion(name, inside, name, *entry, target);
    };

    struct Case {
        const char* name;
        std::optional<std::string> why;
    };
    const Case cases[] = {
        {"LIVE.KSC", std::nullopt},
        {"INSIDE.KSC", std::nullopt},  // a link that stays in the folder is followed
        {"LIVE_2024.KSC", "'LIVE_2024.KSC' is a link to a file outside the set's folder, so it was left out."},
        {"RELATIVE.KSF", "'RELATIVE.KSF' is a link to a file outside the set's folder, so it was left out."},
        {"HUGE.PCG",
         "'HUGE.PCG' holds 3,000,000,000 bytes, far more than any .PCG file a keyboard saves, so it is not a set's "
         "file and was left out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exclusion(c.name), c.why);
    }
}

// Within a scope, a set's file is read from beneath its folder as the scope opened it, on any
// thread: a link put in the folder since, leading out of it, is refused there as here, and a
// folder swapped in at the set's path after the scope began lends nothing.
TEST(SetFiles, AScopeReadsFromTheFolderItHeldOnEveryThread) {
    TempDir temp;
    const fs::path set = fs::canonical(temp.path()) / "LIVE";
    write_file(set / "LIVE.KSC", "#KORG Script Version 1.0\r\n");
    write_file(set / "MS002000.KSF", "the set's own sample");
    write_file(temp / "id_rsa", "PRIVATE KEY");
    const SetFolderScope scope({SetFolderScope::Root{set, std::nullopt, false, "set-live"}});
    const SetRef held{"set-live", set};
    fs::remove(set / "MS002000.KSF");
    fs::create_symlink(temp / "id_rsa", set / "MS002000.KSF");
    for (const bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "on a worker thread" : "on the request's thread");
        std::string refused;
        auto read = [&] {
            try {
                (void)read_set_file(held, set / "MS002000.KSF", SetFileKind::Ksf);
            } catch (const FileRefusal& refusal) {
                refused = refusal.what();
            }
        };
        if (worker) {
            std::thread thread(read);
            thread.join();
        } else {
            read();
        }
        EXPECT_NE(refused.find("outside the set's folder"), std::string::npos) << refused;
    }
    // The folder renamed away and another put at its name: the scope still reads the one it held.
    fs::rename(set, temp / "LIVE moved");
    write_file(set / "LIVE.KSC", "someone else's");
    EXPECT_EQ(read_set_file(held, "LIVE.KSC", SetFileKind::Ksc), testkit::text_bytes("#KORG Script Version 1.0\r\n"));
    // Named with no set, the file is the one that stands at the name now.
    EXPECT_EQ(read_set_file(SetRef{}, set / "LIVE.KSC", SetFileKind::Ksc), testkit::text_bytes("someone else's"));
}

// A set's folder is held by the path the import resolved: a folder on the way to it swapped for a
// link since (even one that leads to the very folder imported) reads nothing through it, and a
// file no scope holds is opened from its folder with no link below it followed out of it.
TEST(SetFiles, NoReadGoesThroughALinkPutOnTheWayToTheSet) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path set = base / "Band" / "LIVE";
    write_file(set / "LIVE.KSC", "#KORG Script Version 1.0\r\n");
    write_file(base / "Other" / "id_rsa", "PRIVATE KEY");
    auto read = [](const SetRef& of, const fs::path& path) {
        try {
            const Bytes bytes = read_set_file(of, path, SetFileKind::Ksc);
            return std::string(bytes.begin(), bytes.end());
        } catch (const std::exception& fault) {
            return std::string("refused: ") + fault.what();
        }
    };
    const SetRef held{"set-live", set};
    struct stat imported {};
    ASSERT_EQ(::stat(set.c_str(), &imported), 0);
    fs::rename(base / "Band", base / "Band moved");
    fs::create_symlink(base / "Band moved", base / "Band");
    {
        const SetFolderScope scope(std::vector<SetFolderScope::Root>{
            {set, SetFolderScope::Identity{imported.st_dev, imported.st_ino}, false, "set-live"}});
        EXPECT_NE(read(held, "LIVE.KSC").find("passes a link or a file now"), std::string::npos) << read(held, "LIVE.KSC");
        EXPECT_FALSE(look_at_set_file(held, "LIVE.KSC", true));
        // Spelt as the link leads, the file is no file of the set: a reader of no set reads it
        // where that path leads, as a file the user named.
        const fs::path spelt = base / "Band moved" / "LIVE" / "LIVE.KSC";
        EXPECT_EQ(read(SetRef{}, spelt), "#KORG Script Version 1.0\r\n");
    }
    const fs::path picked = base / "Band moved" / "PICKED.KSC";
    fs::create_symlink(base / "Other" / "id_rsa", picked);
    EXPECT_NE(read(SetRef{}, picked).find("outside the set's folder"), std::string::npos) << read(SetRef{}, picked);
    EXPECT_EQ(read(SetRef{}, base / "Band moved" / "LIVE" / "LIVE.KSC"), "#KORG Script Version 1.0\r\n");
}

// A set's folder reached through a link is held as the link led when the scope began: its files
// are read beneath that folder, not by whatever stands there since; spelt by where the link led,
// a file is no file of the set, since a path's spelling never chooses a held folder.
TEST(SetFiles, ASetsFolderReachedThroughALinkIsHeldAsTheLinkLed) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    write_file(base / "real" / "LIVE" / "LIVE.KSC", "#KORG Script Version 1.0\r\n");
    fs::create_directory_symlink(base / "real", base / "shortcut");
    const SetRef set{"set-live", base / "shortcut" / "LIVE"};
    const SetFolderScope scope({SetFolderScope::Root{set.root, std::nullopt, false, set.set_id}});
    fs::rename(base / "real" / "LIVE", base / "real" / "LIVE moved");
    write_file(base / "real" / "LIVE" / "LIVE.KSC", "someone else's");
    for (const fs::path& file : {fs::path("LIVE.KSC"), set.root / "LIVE.KSC"}) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(read_set_file(set, file, SetFileKind::Ksc), testkit::text_bytes("#KORG Script Version 1.0\r\n"));
    }
    EXPECT_THROW((void)read_set_file(set, base / "real" / "LIVE" / "LIVE.KSC", SetFileKind::Ksc), FileRefusal);
    EXPECT_EQ(read_set_file(SetRef{}, base / "real" / "LIVE" / "LIVE.KSC", SetFileKind::Ksc),
              testkit::text_bytes("someone else's"));
}

// A reader that knows the set finds its folder by the set's id: the folder held for that set,
// however the file's path is spelt and whatever stands at the folder's name now; a set another
// folder took the place of since its import is refused in words naming the folder.
TEST(SetFiles, AReaderThatKnowsTheSetFindsItsFolderByTheSetsId) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    const fs::path gig = base / "GIG";
    write_file(live / "LIVE.KSC", "the live set's script");
    write_file(gig / "GIG.KSC", "the gig set's script");
    struct stat live_folder {};
    struct stat gig_folder {};
    ASSERT_EQ(::stat(live.c_str(), &live_folder), 0);
    ASSERT_EQ(::stat(gig.c_str(), &gig_folder), 0);
    const SetFolderScope::Identity live_identity{live_folder.st_dev, live_folder.st_ino};
    const auto read = [](std::string_view id, const fs::path& root, const fs::path& file) {
        try {
            const Bytes bytes = read_whole(open_set_file(SetRef{std::string(id), root}, file, 1 << 20), 1 << 20, file);
            return std::string(bytes.begin(), bytes.end());
        } catch (const SetFolderRefused& refusal) {
            return std::string("refused: ") + refusal.what();
        }
    };
    {
        const SetFolderScope scope(std::vector<SetFolderScope::Root>{
            {live, live_identity, false, "set-live"},
            {gig, SetFolderScope::Identity{gig_folder.st_dev, gig_folder.st_ino}, false, "set-gig"}});
        EXPECT_EQ(SetFolderScope::held_identity("set-live"), live_identity);
        EXPECT_FALSE(SetFolderScope::held_identity("set-none"));
        EXPECT_FALSE(SetFolderScope::held_identity(""));
        // The set's folder renamed away and another put at its name: the one held is read, and
        // which folder it lies in is told by the folders' identities.
        fs::rename(live, base / "LIVE moved");
        write_file(live / "LIVE.KSC", "someone else's");
        EXPECT_EQ(read("set-live", live, live / "LIVE.KSC"), "the live set's script");
        const UniqueFd above(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const UniqueFd moved(::open((base / "LIVE moved").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const UniqueFd look_alike(::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_TRUE(held_set_folder_lies_in("set-live", Dir(duplicate(above), base)));
        EXPECT_TRUE(held_set_folder_lies_in("set-live", Dir(duplicate(moved), base)));
        EXPECT_FALSE(held_set_folder_lies_in("set-live", Dir(duplicate(look_alike), base)));
        EXPECT_FALSE(held_set_folder_lies_in("set-none", Dir(duplicate(above), base)));
        // Its place key is the held folder's, not the look-alike's at its name.
        EXPECT_EQ(set_place_key(SetRef{"set-live", live}),
                  std::to_string(live_identity.device) + ":" + std::to_string(live_identity.inode));
        // The id, not the spelling, chooses the folder: a file named below another set's folder
        // is looked for in the set the reader named.
        EXPECT_EQ(read("set-gig", gig, gig / "GIG.KSC"), "the gig set's script");
        EXPECT_THROW((void)open_set_file(SetRef{"set-gig", gig}, gig / "LIVE.KSC", 1 << 20), FileError);
    }
    // A later request: the folder at the set's name is not the one imported, and says so.
    const SetFolderScope later(std::vector<SetFolderScope::Root>{{live, live_identity, false, "set-live"}});
    EXPECT_FALSE(SetFolderScope::held_identity("set-live"));
    const std::string refused = read("set-live", live, live / "LIVE.KSC");
    EXPECT_NE(refused.find("refused: "), std::string::npos) << refused;
    EXPECT_NE(refused.find("another folder stands in its place"), std::string::npos) << refused;
    EXPECT_THROW((void)regular_or_none([&] { return open_set_file(SetRef{"set-live", live}, live / "LIVE.KSC", ANY_SIZE); }), SetFolderRefused);
}

// A folder a scope holds for a set is lent by its spelling to no reader that names no set, nor a set
// that has no folder: such a reader reads what stands where the user named its file now.
TEST(SetFiles, AHeldFolderIsLentBySpellingToNoReaderWithoutItsSet) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    write_file(live / "LIVE.KSC", "the live set's script");
    const SetFolderScope scope({SetFolderScope::Root{live, std::nullopt, false, "set-live"}});
    fs::rename(live, base / "LIVE moved");
    write_file(live / "LIVE.KSC", "someone else's");
    const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    EXPECT_EQ(text(read_set_file(SetRef{"set-live", live}, live / "LIVE.KSC", SetFileKind::Ksc)), "the live set's script");
    EXPECT_EQ(text(read_set_file(SetRef{}, live / "LIVE.KSC", SetFileKind::Ksc)), "someone else's");
    EXPECT_EQ(text(read_set_file(SetRef{"set-named", {}}, live / "LIVE.KSC", SetFileKind::Ksc)), "someone else's");
    const std::optional<struct stat> named = look_at_set_file(SetRef{"set-named", {}}, live / "LIVE.KSC", false);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->st_size, static_cast<off_t>(std::string("someone else's").size()));
}

// Held open for a pass, each set's file gives its own records, however its name is spelled, and
// a file put at its name meanwhile does not mix into the pass.
TEST(SetFiles, RecordsReadWhileFilesAreHeldComeEachFromItsOwnSetsFile) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    write_file(base / "LIVE" / "SET.PCG", "KORG live");
    write_file(base / "OTHER" / "SET.PCG", "KORG else");
    const auto identity = [](const fs::path& folder) {
        struct stat info {};
        EXPECT_EQ(::stat(folder.c_str(), &info), 0);
        return SetFolderScope::Identity{info.st_dev, info.st_ino};
    };
    const SetFolderScope scope(std::vector<SetFolderScope::Root>{
        {base / "LIVE", identity(base / "LIVE"), false, "set-live"}, {base / "OTHER", identity(base / "OTHER"), false, "set-other"}});
    const SetRef live{"set-live", base / "LIVE"};
    const SetRef other{"set-other", base / "OTHER"};
    const auto record = [](const SetRef& set, const fs::path& file) {
        const Bytes bytes = read_set_file_range(set, file, SetFileKind::Pcg, 5, 4);
        return std::string(bytes.begin(), bytes.end());
    };
    const SetFileRanges held;
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(record(live, "SET.PCG"), "live");
        EXPECT_EQ(record(other, "SET.PCG"), "else");
        EXPECT_EQ(record(live, base / "LIVE" / "SET.PCG"), "live");
        EXPECT_EQ(record(other, base / "OTHER" / "SET.PCG"), "else");
        write_file(base / "LIVE" / "SET.PCG.new", "KORG gone");
        fs::rename(base / "LIVE" / "SET.PCG.new", base / "LIVE" / "SET.PCG");
    }
}

// Within one scope every read of a set's file, whole or of a range, is of the version the scope
// saw first: the file saved again in place, or another renamed over it, between the whole read and
// a range read (or the other way round) is told as changed, never read as a mix. Outside a scope
// each read takes the file as it is.
TEST(SetFiles, EveryReadOfAScopeIsOfTheVersionItSawFirst) {
    const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    struct Case {
        std::string name;
        bool whole_first;  // the whole read before the change, a range read after it; else the other way
        bool in_place;     // saved again in place; else another file renamed over it
    };
    const std::vector<Case> cases = {
        {"whole, renamed over, range", true, false},
        {"whole, saved in place, range", true, true},
        {"range, renamed over, whole", false, false},
        {"range, saved in place, range again", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        const fs::path pcg = base / "LIVE" / "SET.PCG";
        write_file(pcg, "KORG live");
        struct stat folder {};
        ASSERT_EQ(::stat((base / "LIVE").c_str(), &folder), 0);
        const SetFolderScope::Identity identity{folder.st_dev, folder.st_ino};
        const SetFolderScope scope(std::vector<SetFolderScope::Root>{{base / "LIVE", identity, false, "set-live"}});
        const SetRef live{"set-live", base / "LIVE"};
        const auto change = [&] {
            if (c.in_place) return write_file(pcg, "KORG LIVE!!");
            write_file(base / "LIVE" / "SET.PCG.new", "KORG gone");
            fs::rename(base / "LIVE" / "SET.PCG.new", pcg);
        };
        const auto range = [&] { return text(read_set_file_range(live, "SET.PCG", SetFileKind::Pcg, 5, 4)); };
        const auto whole = [&] { return text(*read_set_file_once(live, "SET.PCG", SetFileKind::Pcg).bytes); };
        {
            const SetFileRanges ranges;
            EXPECT_EQ(c.whole_first ? whole() : range(), c.whole_first ? "KORG live" : "live");
            change();
            std::string told;
            try {
                (c.whole_first || c.in_place) ? range() : whole();
            } catch (const SetFileChanged& fault) {
                told = fault.what();
            }
            EXPECT_EQ(told, "SET.PCG in " + (base / "LIVE").string() +
                                " changed while it was being read for this export: it was saved again, or another "
                                "file was put in its place. The export stopped rather than mix its old and new "
                                "versions; export again once the set is saved.");
        }
        EXPECT_EQ(range(), c.in_place ? "LIVE" : "gone");
    }
}

// Every reader given the set reaches its file beneath the folder held for the set's id, by the
// file's name below the set's folder: the set's folder renamed away, a look-alike put at its name
// and the set's folder named through a link to the folder above it, each reader still gives the
// held folder's file, never the look-alike's. A name leading out of the set's folder is refused;
// a later request, whose folder at the set's name is another, is refused in words naming it.
TEST(SetFiles, EveryReaderGivenTheSetReadsBeneathTheFolderHeldForItsId) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    const std::string held_bytes = "KORG the live set's own .PCG";
    write_file(live / "LIVE.PCG", held_bytes);
    write_file(base / "OTHER" / "OTHER.PCG", "KORG another set");
    struct stat folder {};
    ASSERT_EQ(::stat(live.c_str(), &folder), 0);
    const SetFolderScope::Identity identity{folder.st_dev, folder.st_ino};
    fs::create_directory_symlink(base, base / "alias");
    const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    {
        const SetFolderScope scope(std::vector<SetFolderScope::Root>{{live, identity, false, "set-live"}});
        fs::rename(live, base / "LIVE moved");
        write_file(live / "LIVE.PCG", "KORG a look-alike's bytes!!");
        for (const SetRef& set : {SetRef{"set-live", live}, SetRef{"set-live", base / "alias" / "LIVE"}}) {
            SCOPED_TRACE(set.root.string());
            for (const fs::path& file : {fs::path("LIVE.PCG"), set.root / "LIVE.PCG"}) {
                SCOPED_TRACE(file.string());
                EXPECT_EQ(text(read_set_file(set, file, SetFileKind::Pcg)), held_bytes);
                EXPECT_EQ(text(*read_set_file_once(set, file, SetFileKind::Pcg).bytes), held_bytes);
                EXPECT_EQ(text(*read_shared_set_file(set, file, SetFileKind::Pcg)), held_bytes);
                EXPECT_EQ(text(SetFileBytes(set, file, SetFileKind::Pcg).bytes()), held_bytes);
                EXPECT_EQ(text(read_set_file_head(set, file, SetFileKind::Pcg, 4)), "KORG");
                EXPECT_EQ(text(read_set_file_range(set, file, SetFileKind::Pcg, 9, 4)), "live");
                EXPECT_EQ(digest_set_file(set, file), sha256_hex(held_bytes));
                const std::optional<struct stat> status = look_at_set_file(set, file, false);
                ASSERT_TRUE(status);
                EXPECT_EQ(static_cast<std::size_t>(status->st_size), held_bytes.size());
                ASSERT_TRUE(status_of_opened_set_file(set, file));
                ASSERT_TRUE(look_at_regular_set_file(set, file));
                EXPECT_EQ(text(read_script_file(set, file)), held_bytes);
                EXPECT_EQ(look_at_set_file_identity_or_throw(set, file), identity_of(*status));
            }
            const std::optional<struct stat> folder = look_at_set_file(set, set.root, true);
            EXPECT_TRUE(folder && S_ISDIR(folder->st_mode));
            // Out of the set's folder, even into another set's: no file of this set.
            EXPECT_THROW((void)read_set_file(set, "../OTHER/OTHER.PCG", SetFileKind::Pcg), FileRefusal);
            EXPECT_FALSE(look_at_set_file(set, "../OTHER/OTHER.PCG", false));
        }
    }
    const SetFolderScope later(std::vector<SetFolderScope::Root>{{live, identity, false, "set-live"}});
    const SetRef set{"set-live", live};
    try {
        (void)read_set_file(set, "LIVE.PCG", SetFileKind::Pcg);
        ADD_FAILURE() << "the look-alike was read";
    } catch (const SetFolderRefused& refusal) {
        EXPECT_NE(std::string(refusal.what()).find("another folder stands in its place"), std::string::npos) << refusal.what();
    }
    EXPECT_FALSE(look_at_set_file(set, "LIVE.PCG", false));
    EXPECT_THROW((void)regular_or_none([&] { return open_set_file(set, "LIVE.PCG", ANY_SIZE); }), SetFolderRefused);
}

// The parsers handed the set a file is of, with the file's name below its folder, read it beneath
// the folder held for the set's id, as the readers do: the set's folder renamed away, a look-alike
// put at its name and the folder named through a link to the one above, each still gives the held
// folder's file.
TEST(SetFiles, TheParsersGivenTheSetReadItsFilesBeneathTheFolderHeldForItsId) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    testkit::PcgFixture with_lists(testkit::PcgModel::Nautilus);
    with_lists.sdb1(1);
    write_file(live / "LIVE.PCG", text(with_lists.bytes()));
    testkit::KmpFixture multisample;
    multisample.number = 7;
    multisample.zones.push_back({});
    write_file(live / "PIANO.KMP", testkit::kmp_bytes(multisample));
    write_file(live / "LIVE.KSC", "#KORG Script Version 1.0\nPIANO.KMP\n");
    struct stat folder {};
    ASSERT_EQ(::stat(live.c_str(), &folder), 0);
    fs::create_directory_symlink(base, base / "alias");
    const SetFolderScope scope(std::vector<SetFolderScope::Root>{
        {live, SetFolderScope::Identity{folder.st_dev, folder.st_ino}, false, "set-live"}});
    fs::rename(live, base / "LIVE moved");
    write_file(live / "LIVE.PCG", text(testkit::PcgFixture(testkit::PcgModel::Nautilus).bytes()));
    write_file(live / "PIANO.KMP", "not a multisample");
    write_file(live / "LIVE.KSC", "#KORG Script Version 1.0\n");

    const fs::path root = base / "alias" / "LIVE";
    const SetRef set{"set-live", root};
    EXPECT_TRUE(pcg_has_set_list_maps("LIVE.PCG", set));
    EXPECT_EQ(read_kmp("PIANO.KMP", set).index, std::optional<std::uint32_t>(7));
    EXPECT_EQ(read_ksc_text("LIVE.KSC", set).lines.size(), 2u);
    // Named by the path alone, the files are the look-alike's.
    EXPECT_FALSE(pcg_has_set_list_maps(root / "LIVE.PCG"));
    EXPECT_NE(read_kmp(root / "PIANO.KMP").index, std::optional<std::uint32_t>(7));
}

// A file of the set (a name below its folder, or the set's record of it) keeps the set, and is read
// beneath the folder held for its id; a whole path spelt at the name the folder left, where a
// look-alike stands now, is that look-alike's, however the set spells its folder; a .PCG the
// project names outside the set's folder gets no set, and is read as the file the user named.
TEST(SetFiles, AFileOutsideTheSetsFolderIsReadAsNamedAndOneWithinByTheSetsId) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    write_file(live / "LIVE.PCG", "KORG the live set's own .PCG");
    write_file(base / "Elsewhere" / "NAMED.PCG", "KORG named by itself");
    struct stat folder {};
    ASSERT_EQ(::stat(live.c_str(), &folder), 0);
    const SetFolderScope scope(
        std::vector<SetFolderScope::Root>{{live, SetFolderScope::Identity{folder.st_dev, folder.st_ino}, false, "set-live"}});
    const UserNamedFiles named({base / "Elsewhere" / "NAMED.PCG"});
    fs::rename(live, base / "LIVE moved");
    write_file(live / "LIVE.PCG", "KORG a look-alike's bytes");
    const SetRef set{"set-live", live};
    const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    const SetRef kept = set_ref_for(set, "LIVE.PCG");
    EXPECT_EQ(kept.set_id, "set-live");
    EXPECT_EQ(text(read_set_file(kept, "LIVE.PCG", SetFileKind::Pcg)), "KORG the live set's own .PCG");
    for (const fs::path& file : {live / "LIVE.PCG", live / "." / "LIVE.PCG"}) {
        SCOPED_TRACE(file.string());
        const SetRef none = set_ref_for(set, file);
        EXPECT_TRUE(none.set_id.empty() && none.root.empty());
        EXPECT_EQ(text(read_set_file(none, file, SetFileKind::Pcg)), "KORG a look-alike's bytes");
    }
    DonorRecord donor;
    donor.id = "set-live";
    donor.root_path = live.string();
    FileRecord record;
    record.path = (live / "LIVE.PCG").string();
    record.relative_path = "LIVE.PCG";
    const SetRef recorded = set_ref_for(donor, record);
    EXPECT_EQ(recorded.set_id, "set-live");
    EXPECT_EQ(text(read_set_file(recorded, record.path, SetFileKind::Pcg)), "KORG the live set's own .PCG");
    for (const fs::path& file : {base / "Elsewhere" / "NAMED.PCG", live / ".." / "Elsewhere" / "NAMED.PCG"}) {
        SCOPED_TRACE(file.string());
        const SetRef none = set_ref_for(set, file);
        EXPECT_TRUE(none.set_id.empty() && none.root.empty());
        EXPECT_EQ(text(read_set_file(none, file, SetFileKind::Pcg)), "KORG named by itself");
        EXPECT_THROW((void)read_set_file(set, file, SetFileKind::Pcg), FileRefusal);  // no file of the set
    }
}

// A plan's file of a set whose folder moved from its name while the scope holds it is handed to its
// readers as the set and the name below the folder its record keeps, read beneath the folder held
// (never the look-alike at the old name); a set beside a path with no recorded name keeps the path.
TEST(SetFiles, APlansFileIsHandedByTheNameItsRecordKeepsBelowTheSetsFolder) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    write_file(live / "Songs" / "LIVE.PCG", "KORG the live set's own .PCG");
    struct stat folder {};
    ASSERT_EQ(::stat(live.c_str(), &folder), 0);
    const SetFolderScope scope(
        std::vector<SetFolderScope::Root>{{live, SetFolderScope::Identity{folder.st_dev, folder.st_ino}, false, "set-live"}});
    fs::rename(live, base / "LIVE moved");
    write_file(live / "Songs" / "LIVE.PCG", "KORG a look-alike's bytes");
    const fs::path whole = live / "Songs" / "LIVE.PCG";
    const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };

    const SetsByFile recorded{{whole.string(), SetOfFile(SetRef{"set-live", live}, "Songs/LIVE.PCG")}};
    const SetFileIn file = set_file_in(recorded, whole);
    EXPECT_EQ(file.set.set_id, "set-live");
    EXPECT_EQ(file.name, fs::path("Songs/LIVE.PCG"));
    EXPECT_EQ(text(read_set_file(file.set, file.name, SetFileKind::Pcg)), "KORG the live set's own .PCG");

    const SetsByFile unnamed{{whole.string(), SetRef{"set-live", live}}};
    EXPECT_EQ(set_file_in(unnamed, whole).name, whole);
    EXPECT_EQ(set_file_in(recorded, base / "Elsewhere" / "LIVE.PCG").name, base / "Elsewhere" / "LIVE.PCG");
}

// Which set a whole path's file is of is told by the identities of the folders on its way, never
// by its letters: a folder whose name begins with the set's, or a ".." that leads out, is not the
// set's; a link of the user's to the set's folder, and the set's folder renamed since it was held,
// lead to the set's, while a path spelt below the name it left leads nowhere (its record hands the
// name below the folder instead); a set's folder inside another's is the inner set's and the
// outer's; a link in the set's folder that leads out keeps the set, whose readers refuse it.
TEST(SetFiles, AFileIsOfTheSetWhoseFolderItsWayReachesHoweverItIsSpelt) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    write_file(live / "LIVE.PCG", "KORG the live set's");
    write_file(live / "Piano" / "A.KSF", "the live set's piano");
    write_file(live / "Inner" / "INNER.PCG", "KORG the inner set's");
    write_file(base / "LIVE B" / "LIVE.PCG", "KORG a folder named like it");
    write_file(base / "LIVE2" / "LIVE.PCG", "KORG another folder");
    write_file(base / "Elsewhere" / "NAMED.PCG", "KORG named by itself");
    fs::create_directory_symlink(live, base / "shortcut");
    fs::create_directory_symlink(base / "Elsewhere", live / "out");
    const UserNamedFiles named({base / "LIVE B" / "LIVE.PCG", base / "LIVE2" / "LIVE.PCG"});
    const SetFolderScope scope(
        std::vector<SetFolderScope::Root>{imported_root(live, "set-live"), imported_root(live / "Inner", "set-inner")});
    fs::rename(live, base / "LIVE renamed");
    const fs::path renamed = base / "LIVE renamed";
    const SetRef set{"set-live", live};
    const SetRef inner{"set-inner", live / "Inner"};
    const struct {
        SetRef set;
        fs::path file;
        const char* set_id;  // "" for no set
        const char* read;    // what reading it as the answer says gives, or "refused"
    } cases[] = {
        {set, renamed / "LIVE.PCG", "set-live", "KORG the live set's"},
        {set, renamed / "Piano" / "A.KSF", "set-live", "the live set's piano"},
        {set, fs::path("Piano") / "A.KSF", "set-live", "the live set's piano"},  // as its record names it
        {set, live / "Piano" / "A.KSF", "", "refused"},  // at the name the folder left: nothing there
        {set, renamed / "Piano" / ".." / "LIVE.PCG", "set-live", "KORG the live set's"},
        {set, fs::path(renamed.string() + "//LIVE.PCG"), "set-live", "KORG the live set's"},
        {set, base / "shortcut" / "LIVE.PCG", "", "refused"},  // the link leads to the name the set left
        {set, base / "LIVE B" / "LIVE.PCG", "", "KORG a folder named like it"},
        {set, base / "LIVE2" / "LIVE.PCG", "", "KORG another folder"},
        {set, renamed / ".." / "LIVE B" / "LIVE.PCG", "", "KORG a folder named like it"},
        {set, renamed / "Inner" / "INNER.PCG", "set-live", "KORG the inner set's"},
        {inner, renamed / "Inner" / "INNER.PCG", "set-inner", "KORG the inner set's"},
        {inner, renamed / "LIVE.PCG", "", "KORG the live set's"},
        {set, renamed / "out" / "NAMED.PCG", "set-live", "refused"},
    };
    const auto read = [](const SetRef& told, const fs::path& file) -> std::string {
        try {
            const Bytes bytes = read_set_file(told, file, SetFileKind::Pcg);
            return std::string(bytes.begin(), bytes.end());
        } catch (const FileRefusal&) {
            return "refused";
        } catch (const FileError&) {
            return "refused";
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set.set_id + " " + c.file.string());
        const SetRef told = set_ref_for(c.set, c.file);
        EXPECT_EQ(told.set_id, c.set_id);
        EXPECT_EQ(read(told, c.file), c.read);
    }
}

// A set's folder the scope refused (deleted and made again at its name, or a link put there since
// the import): a file of the set keeps the set, whose readers refuse it in words naming the folder;
// the folder made again is known by its identity however the way reaches it (through a link of the
// user's too), while where a link at the set's name leads is never looked into: a whole path
// through it, or reaching that place by another way, is a place of no set, and the set's file there
// is named below the folder. A file elsewhere is of no set.
TEST(SetFiles, AFileInAFolderRestoredAtTheSetsNameKeepsTheSetAndIsRefused) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    write_file(live / "LIVE.PCG", "KORG the live set's");
    const SetFolderScope::Root imported = imported_root(live, "set-live");
    // Made before the old one goes, so that it is another folder whatever numbers the drive reuses.
    write_file(base / "again" / "LIVE.PCG", "KORG made again");
    fs::remove_all(live);
    fs::rename(base / "again", live);
    write_file(base / "Elsewhere" / "NAMED.PCG", "KORG named by itself");
    fs::create_directory_symlink(live, base / "shortcut");
    fs::create_directory_symlink(base / "Elsewhere", base / "LIVE link");
    const UserNamedFiles named({base / "Elsewhere" / "NAMED.PCG"});
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link at the set's name" : "a folder made again at the set's name");
        if (linked) {
            fs::remove_all(live);
            fs::create_directory_symlink(base / "Elsewhere", live);
        }
        const SetFolderScope scope(std::vector<SetFolderScope::Root>{{imported.path, imported.imported, true, "set-live"}});
        const SetRef set{"set-live", live};
        // Behind a link at the set's name the set's file is known by its name below the folder alone.
        const fs::path inside = linked ? fs::path("NAMED.PCG") : live / "LIVE.PCG";
        const fs::path through = linked ? base / "LIVE link" / "NAMED.PCG" : base / "shortcut" / "LIVE.PCG";
        if (linked)
            for (const fs::path& file : {through, live / "NAMED.PCG"}) {
                const SetRef none = set_ref_for(set, file);
                EXPECT_TRUE(none.set_id.empty() && none.root.empty()) << file;
            }
        for (const fs::path& file : linked ? std::vector<fs::path>{inside} : std::vector<fs::path>{inside, through}) {
            SCOPED_TRACE(file.string());
            const SetRef told = set_ref_for(set, file);
            EXPECT_EQ(told.set_id, "set-live");
            try {
                (void)read_set_file(told, file, SetFileKind::Pcg);
                ADD_FAILURE() << "the folder at the set's name was read as the set";
            } catch (const SetFolderRefused& refusal) {
                EXPECT_NE(std::string(refusal.what()).find(live.string()), std::string::npos) << refusal.what();
            }
        }
        if (!linked) {
            const SetRef none = set_ref_for(set, base / "Elsewhere" / "NAMED.PCG");
            EXPECT_TRUE(none.set_id.empty() && none.root.empty());
        }
    }
}

// A link of the user's to a set's folder leads to the set's files: asked of the set, a file
// through it is the set's, read beneath the folder held for it.
TEST(SetFiles, AFileThroughALinkToTheSetsFolderIsTheSets) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    write_file(live / "LIVE.PCG", "KORG the live set's");
    fs::create_directory_symlink(live, base / "shortcut");
    const SetFolderScope scope(std::vector<SetFolderScope::Root>{imported_root(live, "set-live")});
    const SetRef told = set_ref_for(SetRef{"set-live", live}, base / "shortcut" / "LIVE.PCG");
    EXPECT_EQ(told.set_id, "set-live");
    const Bytes bytes = read_set_file(told, base / "shortcut" / "LIVE.PCG", SetFileKind::Pcg);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "KORG the live set's");
    // The set's folder itself named through the link is the set's, listed beneath the held folder.
    const SetRef folder = set_ref_for(SetRef{"set-live", live}, base / "shortcut");
    EXPECT_EQ(folder.set_id, "set-live");
    const Dir listed = open_set_folder(folder, base / "shortcut");
    ASSERT_TRUE(listed.valid());
    EXPECT_TRUE(listed.entry("LIVE.PCG"));
}

// A file of a set is the set's only when it is reached through the folder held for the set: with
// the set's folder renamed away and a look-alike put at its name, the set's file spelt another way
// (a "..", a doubled slash, through a link of the user's) and named with no set is the file that
// path leads to now, never the held one; given the set, each spelling below its folder is the held
// folder's, and its folders are listed beneath it, as they are at the folder's new name.
TEST(SetFiles, ASetsFileSpeltAnotherWayIsTheSetsOnlyThroughTheFolderHeldForIt) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    write_file(live / "LIVE.PCG", "KORG the held set's");
    write_file(live / "Piano" / "A.KSF", "a sample");
    fs::create_directory_symlink(base, base / "alias");
    const SetFolderScope scope(std::vector<SetFolderScope::Root>{imported_root(live, "set-live")});
    fs::rename(live, base / "LIVE moved");
    write_file(live / "LIVE.PCG", "KORG a look-alike");
    write_file(live / "Other" / "B.KSF", "another sample");
    const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    const SetRef set{"set-live", live};
    const fs::path spellings[] = {base / "LIVE moved" / ".." / "LIVE" / "LIVE.PCG", fs::path(live.string() + "//LIVE.PCG"),
                                  base / "alias" / "LIVE" / "LIVE.PCG"};
    for (const fs::path& file : spellings) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(text(read_set_file(SetRef{}, file, SetFileKind::Pcg)), "KORG a look-alike");
        EXPECT_EQ(text(*read_shared_set_file(SetRef{}, file, SetFileKind::Pcg)), "KORG a look-alike");
        if (file.string().find("alias") == std::string::npos)
            EXPECT_EQ(text(read_set_file(set, file, SetFileKind::Pcg)), "KORG the held set's");
        else  // below the set's folder only by where the link leads: no file of the set
            EXPECT_THROW((void)read_set_file(set, file, SetFileKind::Pcg), FileRefusal);
    }
    // The set's folders listed beneath the held one, whatever stands at its name.
    for (const fs::path& folder_name : {live, fs::path(live.string() + "//"), base / "x" / ".." / "LIVE"}) {
        SCOPED_TRACE(folder_name.string());
        const Dir listed = open_set_folder(set, folder_name);
        ASSERT_TRUE(listed.valid());
        EXPECT_TRUE(listed.entry("Piano"));
        EXPECT_FALSE(listed.entry("Other"));
    }
    // At its new name the held folder itself, told by its identity on the way.
    const Dir renamed = open_set_folder(set, base / "LIVE moved");
    ASSERT_TRUE(renamed.valid());
    EXPECT_TRUE(renamed.entry("Piano"));
    EXPECT_FALSE(open_set_folder(set, base / "elsewhere").valid());  // no folder of the set
    const fs::path another_way = base / "LIVE moved" / ".." / "LIVE";
    const Dir unheld = open_set_folder(SetRef{}, another_way);
    ASSERT_TRUE(unheld.valid());
    EXPECT_TRUE(unheld.entry("Other"));
}

// A folder's sub-folders are kept by the identity of the folder listed: another folder put at its
// name meanwhile is listed afresh, and a set's folder is listed beneath the folder held for it.
TEST(SetFiles, AFolderListingIsKeptByTheFoldersIdentityNotItsName) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    fs::create_directories(live / "Pad_s");
    forget_folders();
    EXPECT_EQ(match_folder(live, "Pad's"), live / "Pad_s");
    const SetFolderScope scope(std::vector<SetFolderScope::Root>{imported_root(live, "set-live")});
    fs::rename(live, base / "LIVE moved");
    fs::create_directories(live / "Kit_s");
    const SetRef set{"set-live", live};
    EXPECT_EQ(match_folder(set, live, "Pad's"), live / "Pad_s");
    EXPECT_FALSE(match_folder(set, live, "Kit's"));
    EXPECT_EQ(rename_listing_names(set, live), std::vector<std::string>{"Pad_s"});
    EXPECT_EQ(sample_folder(set, live / "Pad's.KMP"), live / "Pad_s");
    // Named by a path spelt another way, the folder it leads to now is listed, not the one kept.
    const fs::path another_way = base / "LIVE moved" / ".." / "LIVE";
    EXPECT_FALSE(match_folder(SetRef{}, another_way, "Pad's"));
    EXPECT_EQ(match_folder(SetRef{}, another_way, "Kit's"), another_way / "Kit_s");
    EXPECT_FALSE(match_folder(another_way, "Pad's"));
    forget_folders();
}

// A path no held folder holds is read where it names; unless the user named it at the request, the
// engine's log says so, once for the path.
TEST(SetFiles, AReadByAPathNoFolderHoldsIsToldOnceUnlessTheUserNamedIt) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    write_file(base / "picked" / "PICKED.KSC", "#KORG Script Version 1.0\r\n");
    write_file(base / "stray" / "STRAY.KSC", "#KORG Script Version 1.0\r\n");
    fs::create_directories(base / "logs");
    Logger& logger = get_logger(std::string(LOGGER_NAME) + ".set_files");
    logger.handler = std::make_shared<RotatingFileHandler>(open_named_folder(base / "logs"), "engine.log",
                                                           base / "logs" / "engine.log", LOG_ROTATE_BYTES, 1);
    struct Restore {
        Logger& logger;
        ~Restore() { logger.handler.reset(); }
    } restore{logger};
    {
        const UserNamedFiles named({base / "picked"});
        EXPECT_TRUE(UserNamedFiles::names(base / "picked" / "PICKED.KSC"));
        EXPECT_FALSE(UserNamedFiles::names(base / "stray" / "STRAY.KSC"));
        EXPECT_EQ(read_set_file(SetRef{}, base / "picked" / "PICKED.KSC", SetFileKind::Ksc).size(), 26u);
        for (int time = 0; time < 2; ++time)
            EXPECT_EQ(read_set_file(SetRef{}, base / "stray" / "STRAY.KSC", SetFileKind::Ksc).size(), 26u);
    }
    EXPECT_FALSE(UserNamedFiles::names(base / "picked" / "PICKED.KSC"));
    logger.handler->close();
    const std::string log = testkit::read_file(base / "logs" / "engine.log");
    std::size_t told = 0;
    for (std::size_t at = log.find("set_file_read_by_path"); at != std::string::npos;
         at = log.find("set_file_read_by_path", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << log;
    EXPECT_NE(log.find("STRAY.KSC"), std::string::npos) << log;
    EXPECT_EQ(log.find("PICKED.KSC"), std::string::npos) << log;
}

// The engine's own set keeps no identity: it is opened beneath the folder the engine holds it in,
// in a nested scope too, so a link put in its place since reads nothing through it; a folder held
// by no such folder opens as its path leads.
TEST(SetFiles, AnOwnSetIsOpenedBeneathTheFolderHeldForIt) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path set = base / "data" / "own" / "MINE";
    write_file(set / "MINE.KSC", "#KORG Script Version 1.0\r\n");
    write_file(base / "theirs" / "MINE.KSC", "#KORG Script Version 1.0\r\n; theirs\r\n");
    const Dir data(UniqueFd(::open((base / "data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), base / "data");
    ASSERT_TRUE(data.valid());
    fs::rename(set, base / "data" / "own" / "aside");
    fs::create_directory_symlink(base / "theirs", set);
    const auto read = [&set](const fs::path& path) {
        try {
            const Bytes bytes = read_set_file(SetRef{"set-mine", set}, path, SetFileKind::Ksc);
            return std::string(bytes.begin(), bytes.end());
        } catch (const std::exception&) {
            return std::string("refused");
        }
    };
    const SetFolderScope::Root mine{set, std::nullopt, false, "set-mine"};
    {
        const SetFolderScope scope(std::vector<SetFolderScope::Root>{mine}, {{base / "data", &data}});
        EXPECT_EQ(read(set / "MINE.KSC"), "refused");
        const SetFolderScope nested(std::vector<SetFolderScope::Root>{mine});
        EXPECT_EQ(read(set / "MINE.KSC"), "refused");
    }
    const SetFolderScope unheld(std::vector<SetFolderScope::Root>{mine});
    EXPECT_EQ(read(set / "MINE.KSC"), "#KORG Script Version 1.0\r\n; theirs\r\n");
}

// What no set folder of the scope holds but the engine's own folders do (its data folder, its
// private temporary folder) is reached beneath the folder held for it: a folder there swapped for
// a link since leads no read or look out of it. A set's folder itself is looked at as it was held.
TEST(SetFiles, TheEnginesOwnFilesAndASetsFolderItselfAreLookedAtAsHeld) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const char* was = std::getenv("TMPDIR");
    const std::string kept = was ? was : "";
    fs::create_directories(base / "tmp");
    setenv("TMPDIR", (base / "tmp").c_str(), 1);
    choose_private_temp_again();
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            had ? (void)setenv("TMPDIR", value.c_str(), 1) : (void)unsetenv("TMPDIR");
            choose_private_temp_again();
        }
    } restore{was != nullptr, kept};
    const fs::path bases = own_folder(OwnFolder::Temporary).folder().shown() / "bases";
    write_file(bases / "SET-emptied.PCG", "KORG ours");
    write_file(base / "data" / "copies" / "X" / "X.PCG", "KORG ours");
    write_file(base / "theirs" / "SET-emptied.PCG", "KORG theirs");
    write_file(base / "theirs" / "X" / "X.PCG", "KORG theirs");
    const fs::path set = base / "sets" / "LIVE";
    fs::create_directories(set);
    struct stat imported {};
    ASSERT_EQ(::stat(set.c_str(), &imported), 0);
    const Dir data(UniqueFd(::open((base / "data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), base / "data");
    ASSERT_TRUE(data.valid());
    const auto read = pcg_or_refused;
    const SetFolderScope scope(
        std::vector<SetFolderScope::Root>{{set, SetFolderScope::Identity{imported.st_dev, imported.st_ino}, false, "set-live"}},
        {{base / "data", &data}});
    EXPECT_EQ(read(bases / "SET-emptied.PCG"), "KORG ours");
    EXPECT_EQ(read(base / "data" / "copies" / "X" / "X.PCG"), "KORG ours");
    fs::rename(bases, bases.parent_path() / "aside");
    fs::create_directory_symlink(base / "theirs", bases);
    fs::rename(base / "data" / "copies", base / "data" / "aside");
    fs::create_directory_symlink(base / "theirs", base / "data" / "copies");
    fs::rename(set, base / "sets" / "moved");
    fs::create_directories(set);
    EXPECT_EQ(read(bases / "SET-emptied.PCG"), "refused");
    EXPECT_EQ(read(base / "data" / "copies" / "X" / "X.PCG"), "refused");
    EXPECT_FALSE(look_at_set_file(SetRef{}, bases / "SET-emptied.PCG", true));
    EXPECT_FALSE(look_at_set_file(SetRef{}, base / "data" / "copies" / "X" / "X.PCG", true));
    const std::optional<struct stat> held = look_at_set_file(SetRef{"set-live", set}, set, true);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->st_ino, imported.st_ino);
    // The user's files outside stay as they were.
    EXPECT_EQ(testkit::read_file(base / "theirs" / "SET-emptied.PCG"), "KORG theirs");
}

// The engine's own copies are found by the identity of the folders their path leads through,
// never by how it is spelt: spelt through a link to the data folder, a copy is read and looked at
// beneath that folder (a link put in it leading out is told as one, a folder in it swapped for a
// link leads nowhere), and a look-alike put at the data folder's name lends nothing: a path spelt
// below it is refused, and the folder held is found where it went.
TEST(SetFiles, TheEnginesOwnCopiesAreFoundByTheirFoldersIdentityNotByTheirPathsSpelling) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    write_file(base / "data" / "copies" / "X" / "X.PCG", "KORG ours");
    write_file(base / "theirs" / "X" / "X.PCG", "KORG theirs");
    fs::create_directory_symlink(base / "data", base / "alias");
    const Dir data(UniqueFd(::open((base / "data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), base / "data");
    ASSERT_TRUE(data.valid());
    const auto read = pcg_or_refused;
    const SetFolderScope scope(std::vector<SetFolderScope::Root>{}, {{base / "data", &data}});
    const fs::path spelt = base / "alias" / "copies" / "X";
    EXPECT_EQ(read(spelt / "X.PCG"), "KORG ours");
    fs::create_symlink(base / "theirs" / "X" / "X.PCG", spelt / "Y.PCG");
    const std::optional<struct stat> link = look_at_set_file(SetRef{}, spelt / "Y.PCG", true);
    ASSERT_TRUE(link);
    EXPECT_TRUE(S_ISLNK(link->st_mode));
    EXPECT_EQ(read(spelt / "Y.PCG"), "refused");
    fs::rename(base / "data" / "copies" / "X", base / "data" / "copies" / "aside");
    fs::create_directory_symlink(base / "theirs" / "X", base / "data" / "copies" / "X");
    EXPECT_EQ(read(spelt / "X.PCG"), "refused");
    EXPECT_FALSE(look_at_set_file(SetRef{}, spelt / "X.PCG", true));
    EXPECT_FALSE(held_set_folder("", spelt).valid());
    fs::remove(base / "data" / "copies" / "X");
    fs::rename(base / "data" / "copies" / "aside", base / "data" / "copies" / "X");
    struct stat ours {};
    struct stat copy {};
    ASSERT_EQ(::stat((base / "data" / "copies" / "X" / "X.PCG").c_str(), &ours), 0);
    ASSERT_EQ(::stat((base / "data" / "copies" / "X").c_str(), &copy), 0);
    // The data folder renamed away and a look-alike made at its name: refused at that name; a link of
    // the user's that leads there since is the user's way to a place of no set, read as named.
    fs::rename(base / "data", base / "data moved");
    write_file(base / "data" / "copies" / "X" / "X.PCG", "KORG a look-alike");
    EXPECT_EQ(read(base / "data" / "copies" / "X" / "X.PCG"), "refused");
    EXPECT_EQ(read(base / "alias" / "copies" / "X" / "X.PCG"), "KORG a look-alike");
    EXPECT_FALSE(look_at_set_file(SetRef{}, base / "data" / "copies" / "X" / "X.PCG", true));
    EXPECT_FALSE(held_set_folder("", base / "data" / "copies" / "X").valid());
    const fs::path moved = base / "data moved";
    EXPECT_EQ(read(moved / "copies" / "X" / "X.PCG"), "KORG ours");
    const std::optional<struct stat> held = look_at_set_file(SetRef{}, moved / "copies" / "X" / "X.PCG", true);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->st_ino, ours.st_ino);
    const std::optional<struct stat> opened = held_status(held_set_folder("", moved / "copies" / "X"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->st_ino, copy.st_ino);
}

// A look at a set's file follows a link only beneath the set's folder: one leading out (to
// another's file, a device or a folder) is told as a link leading out, never as what it leads to
// nor as a file missing, and a look that needs its identity is refused in a read's own words.
TEST(SetFiles, ALookAtASetsFileTellsALinkLeadingOutApartFromAMissingFile) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    write_file(live / "LIVE.PCG", "KORG the set's own");
    write_file(base / "theirs" / "THEIRS.PCG", "KORG theirs");
    fs::create_symlink("LIVE.PCG", live / "INNER.PCG");
    fs::create_symlink(base / "theirs" / "THEIRS.PCG", live / "OUT.PCG");
    fs::create_symlink("/dev/zero", live / "ZERO.PCG");
    fs::create_directory_symlink(base / "theirs", live / "Theirs");
    struct stat folder {};
    struct stat own {};
    ASSERT_EQ(::stat(live.c_str(), &folder), 0);
    ASSERT_EQ(::stat((live / "LIVE.PCG").c_str(), &own), 0);
    const SetFolderScope scope(std::vector<SetFolderScope::Root>{
        {live, SetFolderScope::Identity{folder.st_dev, folder.st_ino}, false, "set-live"}});
    const SetRef set{"set-live", live};
    EXPECT_EQ(look_at_set_file_identity_or_throw(set, "INNER.PCG"), identity_of(own));
    EXPECT_EQ(look_at_set_file_identity(set, live / "INNER.PCG"), std::optional<FileIdentity>(identity_of(own)));
    for (const char* out : {"OUT.PCG", "ZERO.PCG", "Theirs"}) {
        SCOPED_TRACE(out);
        struct stat entry {};
        ASSERT_EQ(::lstat((live / out).c_str(), &entry), 0);
        for (const std::optional<struct stat>& look : {look_at_set_file(set, out, true), look_at_set_file(set, live / out, true)}) {
            ASSERT_TRUE(look);
            EXPECT_TRUE(S_ISLNK(look->st_mode));
            EXPECT_EQ(look->st_ino, entry.st_ino);
        }
        const std::optional<struct stat> led = look_at_set_file(set, out, true);
        EXPECT_FALSE(led && S_ISDIR(led->st_mode));
        EXPECT_EQ(look_at_set_file_identity(set, out), std::optional<FileIdentity>(identity_of(entry)));
        for (const std::function<void()>& look : std::vector<std::function<void()>>{
                 [&] { (void)look_at_set_file_identity_or_throw(set, out); },
                 [&] { (void)look_at_set_file_identity_or_throw(set, live / out); },
                 [&] { (void)read_set_file(set, out, SetFileKind::Pcg); }}) {
            try {
                look();
                ADD_FAILURE() << "told as a file of the set";
            } catch (const FileRefusal& refusal) {
                EXPECT_EQ(refusal.reason(), FileRefusal::Reason::Outside);
                EXPECT_EQ(std::string(refusal.what()), outside_set_words(live / out));
            }
        }
    }
    errno = 0;
    EXPECT_FALSE(look_at_set_file(set, "GONE.PCG", true));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_THROW((void)look_at_set_file_identity_or_throw(set, "GONE.PCG"), FileError);
}

// A run of looks at a set's files goes beneath its folder opened once: a folder in it swapped for
// a link since is no folder of the set, and a folder put at the set's name meanwhile lends nothing.
TEST(SetFiles, LooksAtASetsFilesGoBeneathItsFolderOpenedOnce) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path set = base / "LIVE";
    write_file(set / "LIVE" / "A.KMP", "MSP1");
    write_file(set / "LIVE.KSC", "#KORG Script Version 1.0\r\n");
    write_file(base / "theirs" / "A.KMP", "theirs");
    HeldSetRoot looks(set);
    ASSERT_TRUE(looks.held());
    const std::optional<struct stat> folder = looks.status(set / "LIVE", true);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(S_ISDIR(folder->st_mode));
    const std::optional<struct stat> script = looks.status(set / "LIVE.KSC", true);
    ASSERT_TRUE(script);
    fs::rename(set / "LIVE", set / "aside");
    fs::create_directory_symlink(base / "theirs", set / "LIVE");
    EXPECT_FALSE(looks.status(set / "LIVE" / "A.KMP", true));
    fs::rename(set, base / "moved");
    write_file(set / "LIVE.KSC", "#KORG Script Version 1.0\r\n; another\r\n");
    const std::optional<struct stat> again = looks.status(set / "LIVE.KSC", true);
    ASSERT_TRUE(again);
    EXPECT_EQ(identity_of(*again), identity_of(*script));
}

// A set's file read once for its bytes and its identity, both from one descriptor, and lent on.
TEST(SetFiles, AFileReadOnceGivesItsBytesWithTheIdentityTheyWereReadWith) {
    TempDir temp;
    const fs::path pcg = temp / "SET.PCG";
    write_file(pcg, "KORG once");
    struct stat now {};
    ASSERT_EQ(::stat(pcg.c_str(), &now), 0);
    const SetFileRead read = read_set_file_once(SetRef{}, pcg, SetFileKind::Pcg);
    ASSERT_TRUE(read.bytes);
    EXPECT_EQ(std::string(read.bytes->begin(), read.bytes->end()), "KORG once");
    ASSERT_TRUE(read.identity);
    EXPECT_EQ(*read.identity, identity_of(now));
    EXPECT_EQ(held_set_file(open_set_file(SetRef{}, pcg, set_file_cap(SetFileKind::Pcg)), SetFileKind::Pcg), read.bytes);
    EXPECT_EQ(read_set_file_once(SetRef{}, pcg, SetFileKind::Pcg).bytes, read.bytes);
    EXPECT_THROW(read_set_file_once(SetRef{}, temp / "GONE.PCG", SetFileKind::Pcg), FileError);
    sparse_file(temp / "BIG.KMP", KMP_MAX_BYTES + 1);
    EXPECT_THROW(read_set_file_once(SetRef{}, temp / "BIG.KMP", SetFileKind::Kmp), FileRefusal);
}

// Bytes one part holds are lent to a reader that only parses them, while the file is as they were
// read; a rewritten file, or bytes nobody holds any more, are read afresh.
TEST(SetFiles, HeldBytesAreLentOnlyWhileTheFileIsAsTheyWereRead) {
    TempDir temp;
    const fs::path pcg = temp / "SET.PCG";
    write_file(pcg, "KORG first");

    auto held = read_shared_set_file(SetRef{}, pcg, SetFileKind::Pcg);
    {
        const SetFileBytes lent(SetRef{}, pcg, SetFileKind::Pcg);
        EXPECT_TRUE(lent.shared());
        EXPECT_EQ(&lent.bytes(), held.get());
        EXPECT_EQ(read_shared_set_file(SetRef{}, pcg, SetFileKind::Pcg), held);
        // Another kind's cap was not the one the bytes were read under.
        EXPECT_FALSE(SetFileBytes(SetRef{}, pcg, SetFileKind::Kmp).shared());
    }

    write_file(pcg, "KORG second, longer");
    const SetFileBytes after(SetRef{}, pcg, SetFileKind::Pcg);
    EXPECT_FALSE(after.shared());
    EXPECT_EQ(std::string(after.bytes().begin(), after.bytes().end()), "KORG second, longer");
    EXPECT_EQ(std::string(held->begin(), held->end()), "KORG first");

    held = read_shared_set_file(SetRef{}, pcg, SetFileKind::Pcg);
    EXPECT_TRUE(SetFileBytes(SetRef{}, pcg, SetFileKind::Pcg).shared());
    held.reset();
    EXPECT_FALSE(SetFileBytes(SetRef{}, pcg, SetFileKind::Pcg).shared());
    // The faults stay those of a read.
    EXPECT_THROW(SetFileBytes(SetRef{}, temp / "GONE.PCG", SetFileKind::Pcg), FileError);
    EXPECT_THROW(read_shared_set_file(SetRef{}, temp.path(), SetFileKind::Pcg), FileError);
}

TEST(SetFiles, ASetsFolderItselfIsPlacedAsItsFilesFolderIsWithNoSeparatorAfterIt) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path live = base / "LIVE";
    write_file(live / "LIVE.KSC", "the live set's script");
    struct stat folder {};
    ASSERT_EQ(::stat(live.c_str(), &folder), 0);
    const SetFolderScope scope(std::vector<SetFolderScope::Root>{
        {live, SetFolderScope::Identity{folder.st_dev, folder.st_ino}, false, "set-live"}});
    const SetRef set{"set-live", live};
    // Keys made from the folder's place and from its files' places must agree on the folder.
    EXPECT_EQ(set_file_place(set, live), live.string());
    EXPECT_EQ(set_file_place(set, live / "LIVE.KSC"), (live / "LIVE.KSC").string());
    EXPECT_EQ(fs::path(set_file_place(set, live / "LIVE.KSC")).parent_path().string(), set_file_place(set, live));
}

TEST(SetFiles, APlacedSoundsFileIsNamedBelowItsSetsFolderHoweverEitherIsSpelt) {
    PatchSelection patch;
    patch.donor_record_id = "set-1";
    patch.source_donor_root_path = "/music/LIVE_2024";
    const auto below = [&](const std::string& file) { return name_in_set(patch, file).native(); };
    EXPECT_EQ(below("/music/LIVE_2024/Gig.PCG"), "Gig.PCG");
    EXPECT_EQ(below("/music/LIVE_2024/Samples/Kit/A.KSF"), "Samples/Kit/A.KSF");
    // Another folder whose name begins alike, the folder itself, and a file elsewhere keep their paths.
    EXPECT_EQ(below("/music/LIVE_2024b/Gig.PCG"), "/music/LIVE_2024b/Gig.PCG");
    EXPECT_EQ(below("/music/LIVE_2024"), "/music/LIVE_2024");
    EXPECT_EQ(below("/music/Other/Gig.PCG"), "/music/Other/Gig.PCG");
    EXPECT_EQ(below("Gig.PCG"), "Gig.PCG");
    // Spellings with doubled slashes, dots or a closing slash name the same file below the folder.
    EXPECT_EQ(below("/music//LIVE_2024/./Gig.PCG"), "Gig.PCG");
    EXPECT_EQ(below("/music/Other/../LIVE_2024/Gig.PCG"), "Gig.PCG");
    EXPECT_EQ(below("/music/LIVE_2024/../Gig.PCG"), "/music/LIVE_2024/../Gig.PCG");
    patch.source_donor_root_path = "/music/LIVE_2024/";
    EXPECT_EQ(below("/music/LIVE_2024/Gig.PCG"), "Gig.PCG");
    patch.source_donor_root_path = "/music/./LIVE_2024";
    EXPECT_EQ(below("/music/LIVE_2024/Samples/A.KSF"), "Samples/A.KSF");
    patch.source_donor_root_path = "/";
    EXPECT_EQ(below("/Gig.PCG"), "Gig.PCG");
    // A placement naming no set keeps the path whole.
    patch.donor_record_id.clear();
    EXPECT_EQ(below("/music/LIVE_2024/Gig.PCG"), "/music/LIVE_2024/Gig.PCG");
}

}  // namespace
}  // namespace quorvex
