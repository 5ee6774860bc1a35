// donor.import and donor.files on a real host context over set folders that hold what a hostile or
// damaged copy brings: links out of the folder, a .PCG far too large, a few bytes or noise, a lying
// chunk length, pipes and devices where a folder or file was chosen. Each is left out or refused in
// words that say what it is; nothing outside the set's folder is listed or hashed, nothing is
// recorded for a refused set, and the next request is answered.
#include <sys/stat.h>

#include <random>

#include <gtest/gtest.h>

#include "core/sets/intake_issues.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/donors/donor_import.hpp"
#include "service/donors/donor_library.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgModel;
using testkit::write_file;

// The same bytes serve as the healthy .PCG of each set folder and as the raw material for the
// chunk-length case below, which overwrites part of them.
std::string duderu_pcg() {
    testkit::PcgFixture pcg(PcgModel::Duderu);
    pcg.program_bank(testkit::PcgIdentity::internal(0)).count(2).names({"Keys", "Pad"});
    Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The test looks for this text by its digest and by its length, so no file that the set fixture
// writes may share either with it.
const std::string SECRET = "root:$6$not-a-set's-file:19000:0:99999:7:::\n";

// Declaration order matters here: import and library are built from rig's host and state, and
// secret from its temp folder, so rig must come first. C++ initialises members in the order they
// are declared.
struct Rig {
    testkit::ServiceRig rig;
    DonorImport import{rig.host(), rig.state()};
    DonorLibrary library{rig.host(), rig.state()};
    fs::path secret = rig.temp / "elsewhere" / "shadow";

    Rig() { write_file(secret, SECRET); }
    // Calls the handler directly, so a refusal reaches the test as a thrown ValueError and not as
    // an error reply.
    Json import_path(const fs::path& path) { return import.on_donor_import(Json::object({{"path", path.string()}})); }
    // Counts rows in the database itself, so a file recorded by a refused import shows up even if
    // no listing would mention it. The query has no filter, hence 0 means that nothing at all was
    // recorded.
    std::int64_t recorded_files() {
        Statement count(rig.host().db().conn(), "SELECT COUNT(*) FROM source_file");
        count.step();
        return count.column_int(0);
    }
    // The engine answers the next request.
    void answers_next() { EXPECT_TRUE(library.on_donor_list(Json::object())["packages"].is_array()); }
};

TEST(DonorImportSetFiles, LinksOutOfTheSetsFolderAreLeftOutNamedAndNeverHashed) {
    Rig rig;
    testkit::SetFolder set = testkit::piano_set_folder(rig.rig.temp / "sets", "LIVE", duderu_pcg());
    // The two outside links sit at different depths, one at the top of the set and one beside the
    // samples, so both the top folder and the walk below it are tested.
    fs::create_symlink(rig.secret, set.root / "LIVE_2024.KSC");
    fs::create_symlink(rig.secret, set.ksf_files[0].parent_path() / "PIANO_C4.KSF");
    fs::create_symlink("../elsewhere", set.root / "Linked folder");  // a linked folder is not entered
    fs::create_symlink(set.ksc, set.root / "COPY.KSC");               // a link inside the folder is fine

    Json result = rig.import_path(set.root);
    // A name at the top of the set stands alone in its note, while a deeper one carries its path
    // from the set's folder, which tells files of the same name apart.
    const std::vector<std::string> left_out = {
        "'LIVE/Piano/PIANO_C4.KSF' is a link to a file outside the set's folder, so it was left out.",
        "'LIVE_2024.KSC' is a link to a file outside the set's folder, so it was left out."};
    // Each note must appear in both lists of the reply. Searching with find leaves their position
    // free, so other notes may stand around them.
    for (const std::string& note : left_out) {
        EXPECT_NE(std::find(result["notes"].begin(), result["notes"].end(), Json(note)), result["notes"].end())
            << dump_json(result["notes"]);
        EXPECT_NE(std::find(result["warnings"].begin(), result["warnings"].end(), Json(note)),
                  result["warnings"].end());
    }
    // The two .KSC files are the set's own and COPY.KSC, the link that stays inside. The outside
    // links are not counted, and 1 + 2 + 1 + 2 gives the six files expected from donor.files
    // below.
    EXPECT_EQ(dump_json(result["counts"]), R"({"pcg": 1, "ksc": 2, "kmp": 1, "ksf": 2, "other": 0})");

    Json files = rig.library.on_donor_files(Json::object({{"packageId", result["packageId"]}}))["files"];
    // An ASSERT, because the loop below would pass without checking anything if the list were
    // empty.
    ASSERT_EQ(files.size(), 6u) << dump_json(files);
    const std::string secret_digest = sha256_hex(std::string_view(SECRET));
    for (const Json& file : files) {
        // Digest and size are compared as well as the name, so the outside file is noticed even if
        // it is listed under an innocent name.
        EXPECT_NE(file["sha256"], secret_digest) << dump_json(file);
        EXPECT_NE(file["size_bytes"], static_cast<std::int64_t>(SECRET.size())) << dump_json(file);
        EXPECT_TRUE(file["full_path"].get<std::string>().starts_with(set.root.string())) << dump_json(file);
        EXPECT_NE(file["filename"], "LIVE_2024.KSC");
    }
    // Searches the whole reply as text, which also covers fields that the loop does not look at.
    EXPECT_EQ(dump_json(files).find("elsewhere"), std::string::npos);
    rig.answers_next();
}

TEST(DonorImportSetFiles, APcgThatIsNoSetIsRefusedInWordsThatSayWhatItIs) {
    struct Case {
        std::string name;
        // Receives the path where the set's .PCG stood, already removed, and puts the case's own
        // file or link there.
        std::function<void(const fs::path& pcg, const fs::path& secret)> make;
        std::string message;
    };
    // The explicit length 4 is needed because the second byte is zero: without it the string would
    // end after one byte. The header is 8 bytes long, so adding "ab" makes the ten-byte case.
    const std::string header = std::string("KORG") + std::string("\x68\x00\x02\x02", 4);
    const std::vector<Case> cases = {
        {"a link out of the folder", [](const fs::path& pcg, const fs::path& secret) { fs::create_symlink(secret, pcg); },
         "'LIVE.PCG' is a link to a file outside the set's folder, so it was left out. Choose the folder that holds "
         "the set's .PCG file itself."},
        {"3 GB named .PCG",
         [](const fs::path& pcg, const fs::path&) {
             write_file(pcg, "KORG");
             fs::resize_file(pcg, 3'000'000'000ull);  // a hole: nothing of it is on disk, nor read
         },
         "'LIVE.PCG' holds 3,000,000,000 bytes, far more than any .PCG file a keyboard saves, so it is not a set's "
         "file and was left out. Choose the folder that holds the set's .PCG file itself."},
        {"ten bytes", [&](const fs::path& pcg, const fs::path&) { write_file(pcg, header + "ab"); },
         no_set_layout_words("LIVE.PCG")},
        {"noise after the header",
         [&](const fs::path& pcg, const fs::path&) {
             // A fixed seed gives the same noise on every run, so a failure can be repeated.
             std::mt19937 noise(16);
             std::string bytes = header;
             while (bytes.size() < 100'000) bytes.push_back(static_cast<char>(noise() & 0xFF));
             // Puts a known wrong tag at offset 16, where a real file has PCG1, so the noise can
             // never happen to spell it. Four bytes replace four, and the size stays 100,000.
             bytes.replace(16, 4, "XXXX");
             write_file(pcg, bytes);
         },
         no_set_layout_words("LIVE.PCG")},
        {"a lying first chunk length",
         [](const fs::path& pcg, const fs::path&) {
             std::string bytes = duderu_pcg();
             // Confirms that the first chunk's tag is at offset 16, so that the next four bytes,
             // at offset 20, are its length.
             ASSERT_EQ(bytes.substr(16, 4), "PCG1");
             // Read with the high byte first, FF FF FF F0 is 4,294,967,280, the number the refusal
             // must quote.
             bytes.replace(20, 4, std::string("\xFF\xFF\xFF\xF0", 4));
             write_file(pcg, bytes);
         },
         "LIVE.PCG is damaged: its first chunk claims 4,294,967,280 bytes, more than the file holds and more than "
         "any .PCG file a keyboard saves. Download the set again, unpack it, and import the new copy."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Rig for each case, so the checks for an empty database and project speak of this
        // case alone.
        Rig rig;
        testkit::SetFolder set = testkit::piano_set_folder(rig.rig.temp / "sets", "LIVE", duderu_pcg());
        // The old file has to go first, since create_symlink fails when the path already exists.
        fs::remove(set.pcg);
        c.make(set.pcg, rig.secret);
        try {
            rig.import_path(set.root);
            ADD_FAILURE() << "imported";
        } catch (const ValueError& refusal) {
            EXPECT_EQ(std::string(refusal.what()), c.message);
        }
        // A refusal must leave no trace in three places: the database, the project in memory and
        // the project file on disk.
        EXPECT_EQ(rig.recorded_files(), 0);
        EXPECT_TRUE(rig.rig.project().donor_records.empty());
        EXPECT_FALSE(fs::exists(rig.rig.data() / "project.psproj"));  // the project was not saved
        rig.answers_next();
    }
}

TEST(DonorImportSetFiles, PipesDevicesAndVanishedFoldersAreCalledWhatTheyAre) {
    Rig rig;
    const fs::path sets = rig.rig.temp / "sets";
    fs::create_directories(sets / "S");
    // Opening a pipe to read normally waits until someone writes to it, so an import that simply
    // opened one would hang here.
    ASSERT_EQ(::mkfifo((sets / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((sets / "S" / "F.PCG").c_str(), 0600), 0);
    write_file(sets / "S" / "A.KSF", "x");

    struct Case {
        fs::path chosen;
        std::string message;
    };
    // F.PCG is tried twice, chosen itself and found inside the chosen folder S. The words differ,
    // because in the second case the folder was a fair choice and only its .PCG is wrong.
    const Case cases[] = {
        {sets / "pipe",
         "'pipe' is not a folder or a file but a device, a pipe or a socket. Choose the folder that holds the set's "
         ".PCG file."},
        {"/dev/null",
         "'null' is not a folder or a file but a device, a pipe or a socket. Choose the folder that holds the set's "
         ".PCG file."},
        {sets / "S" / "F.PCG",
         "'F.PCG' is not a folder or a file but a device, a pipe or a socket. Choose the folder that holds the set's "
         ".PCG file."},
        {sets / "S",
         "'F.PCG' is not a file but a device, a pipe or a socket, so it is not a set's .PCG file. Choose the folder "
         "that holds the set's .PCG file itself."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.string());
        try {
            rig.import_path(c.chosen);
            ADD_FAILURE() << "imported";
        } catch (const ValueError& refusal) {
            EXPECT_EQ(std::string(refusal.what()), c.message);
        }
        rig.answers_next();
    }
    // A folder gone between the choice and the look inside, and a pipe where the folder was.
    EXPECT_EQ(no_pcg_refusal(sets / "gone"),
              "'gone' is no longer there: it was moved, renamed or deleted, or the drive it is on was removed. "
              "Choose the set's folder again.");
    // Called directly, because through an import the folder would have to change between two steps
    // of one request.
    EXPECT_EQ(no_pcg_refusal(sets / "pipe"),
              "'pipe' is not a folder or a file but a device, a pipe or a socket. Choose the folder that holds the "
              "set's .PCG file.");
    EXPECT_EQ(rig.recorded_files(), 0);
}

}  // namespace
}  // namespace quorvex
