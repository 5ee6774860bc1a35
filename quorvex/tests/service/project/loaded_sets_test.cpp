// The loaded sets of the working project on a real host context: kept .PCG inventories, sets
// scanned from their recorded folders and one set across its re-imports.
#include "service/project/loaded_sets.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>

#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "support/files/aged_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "support/files/fixture_files.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::ServiceRig;
using testkit::TempDir;
using testkit::working_file;
using testkit::write_file;

// A set folder with one .PCG of two Programs, recorded as a package.
std::string recorded_set(ServiceRig& rig, const std::string& name) {
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::user(0)).count(2).names({"Keys", "Pad"});
    pcg.write(rig.temp / "sets" / name / (name + ".PCG"));
    // The folder is written first and only then recorded; nothing is scanned here, so the first
    // `get_donor` on the returned package id is the one that reads the disk.
    return rig.host().db().add_source_package({.name = name, .root_path = (rig.temp / "sets" / name).string()});
}

// Sets a file's times to a whole second with no nanoseconds, so a case decides itself whether the
// modification time moved. The `ASSERT_EQ` returns from this helper alone: on failure the calling
// test is marked failed but runs on.
void set_mtime(const fs::path& path, std::int64_t seconds) {
    // `utimensat` takes the access time first and the modification time second; both get the same
    // value.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(LoadedSets, InventoriesAreReadAgainOnlyWhenTheFileChanged) {
    ServiceRig rig;
    LoadedSets& sets = rig.state().sets();
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank().count(1).names({"One"});
    fs::path file = pcg.write(rig.temp / "A.PCG");
    set_mtime(file, 1'700'000'000);
    auto first = sets.inventory(file.string());
    // Comparing two `shared_ptr` values compares addresses, so this holds only if the very same
    // parsed object is handed out again.
    EXPECT_EQ(sets.inventory(file.string()), first);

    // The bytes stay as they were and only the time moves by one second, which is enough for a new
    // parse. `first` still owns the old inventory, so the new one cannot land at its address and
    // the inequality below is reliable.
    set_mtime(file, 1'700'000'001);
    auto touched = sets.inventory(file.string());
    EXPECT_NE(touched, first);
    EXPECT_EQ(touched->bank_maps.size(), 1u);

    PcgFixture bigger(PcgModel::Nautilus);
    bigger.program_bank().count(2).names({"One", "Two"});
    bigger.write(file);
    // The time goes back to the value the cached inventory was read under. A cache that compared
    // modification times alone would still answer with one slot here, not two.
    set_mtime(file, 1'700'000'001);
    EXPECT_EQ(sets.inventory(file.string())->bank_maps.front().slots.size(), 2u);

    std::string missing = (rig.temp / "gone.PCG").string();
    // A file that cannot be read does not throw: the caller gets an inventory whose single warning
    // holds the reason. That result is cached like a good one, so asking again returns the same
    // object until a file appears at the path.
    auto unreadable = sets.inventory(missing);
    ASSERT_EQ(unreadable->warnings.size(), 1u);
    EXPECT_TRUE(unreadable->warnings[0].starts_with("Could not read PCG file: "));
    EXPECT_EQ(sets.inventory(missing), unreadable);
    bigger.write(missing);
    EXPECT_EQ(sets.inventory(missing)->bank_maps.size(), 1u);
}

TEST(LoadedSets, BetweenRequestsOnlyTheInventoriesUsedLastStayParsed) {
    ServiceRig rig;
    LoadedSets& sets = rig.state().sets();
    std::vector<std::string> files;
    std::vector<std::shared_ptr<const PcgInventory>> first;
    for (int set = 0; set < 6; ++set) {
        PcgFixture pcg(PcgModel::Nautilus);
        pcg.program_bank().count(1).names({"Sound " + std::to_string(set)});
        files.push_back(pcg.write(rig.temp / ("S" + std::to_string(set) + ".PCG")).string());
        // Holding each inventory here keeps its address taken even after the cache lets go of it,
        // so a later parse of the same file must be a different object.
        first.push_back(sets.inventory(files.back()));
    }
    // This hit moves set 0 from the oldest to the newest. The order of use is now 1, 2, 3, 4, 5,
    // 0, and the four used last are 3, 4, 5 and 0.
    EXPECT_EQ(sets.inventory(files[0]), first[0]);  // used last now
    sets.keep_recent_only();
    // The kept files are asked for before the dropped ones, while the cache holds just what
    // `keep_recent_only` left in it.
    for (int kept : {0, 3, 4, 5}) EXPECT_EQ(sets.inventory(files[kept]), first[kept]) << kept;
    for (int dropped : {1, 2}) {
        const auto again = sets.inventory(files[dropped]);
        EXPECT_NE(again, first[dropped]) << dropped;
        // A dropped inventory costs a new parse but loses nothing: the same name comes back from
        // the file.
        EXPECT_EQ(again->bank_maps.at(0).slots.at(0).name, "Sound " + std::to_string(dropped));
    }
}

TEST(LoadedSets, ACheckReadsOnlyTheUsedSetsFilesWhoseIdentityChanged) {
    ServiceRig rig;
    const testkit::AgedFiles aged;
    rig.project().add_donor_record((rig.temp / "LIVE").string(), "LIVE");
    rig.project().add_donor_record((rig.temp / "GIG").string(), "GIG");
    ASSERT_EQ(rig.project().donor_records.size(), 2u);
    // Both references are taken once the two records are in the list, and no record is added after
    // that, so neither can be left pointing at a moved element.
    DonorRecord& live = rig.project().donor_records[0];
    DonorRecord& gig = rig.project().donor_records[1];
    // Writes a file whose content is its own name and lists it in the given record. Only the path
    // is filled in, so the record itself brings no digest along.
    auto file = [&](DonorRecord& donor, const std::string& name, SharedList<FileRecord>& into) {
        const fs::path path = rig.temp / donor.name / name;
        write_file(path, name);
        FileRecord record;
        record.path = path.string();
        into.push_back(record);
        return path;
    };
    file(live, "LIVE.PCG", live.pcg_files);
    file(live, "LIVE.KSC", live.ksc_files);
    const fs::path changed = file(gig, "GIG.PCG", gig.pcg_files);
    // The digest cache is shared by the whole process, so it is emptied first; otherwise digests
    // held from before could lower the first count.
    hashing_detail::clear_cache();
    // Read beneath the sets' folders, as a request holds them.
    const SetFolderScope held({SetFolderScope::Root{rig.temp / "LIVE", std::nullopt, false, live.id},
                               SetFolderScope::Root{rig.temp / "GIG", std::nullopt, false, gig.id}});
    // Returns how many files one check hashed, as the difference of a running counter, so hashes
    // made earlier do not matter.
    auto hashed = [&](const std::vector<const DonorRecord*>& used) {
        const std::uint64_t start = hashing_detail::hash_count();
        rig.state().sets().check_set_files(used);
        return hashing_detail::hash_count() - start;
    };
    // Three files are listed: LIVE.PCG and LIVE.KSC in one set, GIG.PCG in the other.
    EXPECT_EQ(hashed({&live, &gig}), 3u);  // no digest held yet
    EXPECT_EQ(hashed({&live, &gig}), 0u);  // each file still has the identity its digest was taken under
    // The content grows from 7 to 19 bytes, so the file differs in size as well as in its text.
    write_file(changed, "GIG.PCG saved again");
    EXPECT_EQ(hashed({&live}), 0u);  // the set not used is not looked at
    // Only GIG.PCG is hashed again; the two LIVE files keep the digests from the first check. The
    // skipped check before this one did not use up the change.
    EXPECT_EQ(hashed({&live, &gig}), 1u);
    const std::uint64_t start = hashing_detail::hash_count();
    EXPECT_EQ(testkit::file_sha256(changed), sha256_hex(std::string_view("GIG.PCG saved again")));
    EXPECT_EQ(hashing_detail::hash_count(), start);  // the refreshed digest is the one handed out
}

TEST(LoadedSets, GetDonorScansARecordedSetOnceAndEntersItIntoTheProject) {
    ServiceRig rig;
    LoadedSets& sets = rig.state().sets();
    std::string package = recorded_set(rig, "LIVE");
    // Recording a package in the store does not load it; that takes `get_donor`.
    EXPECT_FALSE(sets.is_loaded(package));
    DonorRecord& donor = sets.get_donor(package);
    EXPECT_EQ(donor.name, "LIVE");
    EXPECT_EQ(donor.root_path, (rig.temp / "sets" / "LIVE").string());
    // 36 characters is the length of a UUID written with its hyphens.
    EXPECT_EQ(donor.id.size(), 36u);
    EXPECT_EQ(donor.pcg_files.size(), 1u);
    EXPECT_EQ(donor.scan_status, "scanned");
    EXPECT_EQ(provenance_package_id(donor), package);
    ASSERT_EQ(rig.project().donor_records.size(), 1u);
    // The reference returned is the project's own record, not a copy, so changes made through it
    // are changes to the project.
    EXPECT_EQ(&rig.project().donor_records.back(), &donor);
    EXPECT_EQ(working_file(rig.data()).donor_records.size(), 1u);
    EXPECT_TRUE(sets.is_loaded(package));
    EXPECT_EQ(sets.package_ids(), std::vector<std::string>{package});
    EXPECT_EQ(sets.loaded_donor(package), &donor);
    EXPECT_EQ(LoadedSets::primary_pcg(donor), (rig.temp / "sets" / "LIVE" / "LIVE.PCG").string());
    // With a single .PCG in the set both choices fall on the same file.
    EXPECT_EQ(LoadedSets::setlist_pcg(donor), LoadedSets::primary_pcg(donor));

    // With the folder gone a new scan would be refused as missing on disk, so the second call can
    // succeed only from what is already loaded.
    fs::remove_all(rig.temp / "sets" / "LIVE");
    EXPECT_EQ(&sets.get_donor(package), &rig.project().donor_records.back());  // cached, no disk look
}

TEST(LoadedSets, TheCacheFollowsTheProjectsRecords) {
    ServiceRig rig;
    LoadedSets& sets = rig.state().sets();
    // A record is tied to its package by this key in `set_layout`. The records are added straight
    // to the project here, so the cache takes them up only at `rebuild`.
    rig.project().add_donor_record("/sets/B", "B").set_layout["provenance_package_id"] = "pkg-b";
    rig.project().add_donor_record("/sets/A", "A").set_layout["provenance_package_id"] = "pkg-a";
    rig.project().add_donor_record("/sets/none", "none");
    sets.rebuild();
    // The ids come back in text order, though B was added before A, and the record without a
    // package id is left out.
    EXPECT_EQ(sets.package_ids(), (std::vector<std::string>{"pkg-a", "pkg-b"}));
    EXPECT_EQ(sets.loaded_donor("pkg-b"), &rig.project().donor_records[0]);

    // `enter` accepts a record id that the project does not have. The package then counts as
    // loaded while `loaded_donor` gives null, so a caller must check the pointer even after
    // `is_loaded` said yes.
    sets.enter("pkg-x", "no such record");
    EXPECT_TRUE(sets.is_loaded("pkg-x"));
    EXPECT_EQ(sets.loaded_donor("pkg-x"), nullptr);
    sets.forget();
    EXPECT_TRUE(sets.package_ids().empty());
    // The project still has the record for pkg-a; `forget` empties only the cache, and
    // `loaded_donor` does not search the project on its own.
    EXPECT_EQ(sets.loaded_donor("pkg-a"), nullptr);
}

TEST(LoadedSets, AReplacedSetOfTheSameFolderKeepsItsId) {
    ServiceRig rig;
    Project& project = rig.project();
    std::string package = recorded_set(rig, "LIVE");
    project.add_donor_record("/sets/OTHER", "OTHER");
    // This record has the folder of the package but no package id, so the folder is all that can
    // match it to the set loaded below.
    DonorRecord& old_record = project.add_donor_record((rig.temp / "sets" / "LIVE").string(), "LIVE");
    // The id is copied out because `get_donor` replaces this record, after which the reference
    // must not be used.
    std::string old_id = old_record.id;
    PatchSelection placed;
    placed.id = "p1";
    placed.type = "Program";
    placed.donor_record_id = old_id;
    project.patches.push_back(placed);
    project.add_donor_record("/sets/LAST", "LAST");

    DonorRecord& donor = rig.state().sets().get_donor(package);
    // The old record is taken out and the new one goes to the end: OTHER, LIVE, LAST becomes
    // OTHER, LAST, LIVE. The count stays at three, but positions shift, so code must hold on to
    // ids and not to indexes.
    ASSERT_EQ(project.donor_records.size(), 3u);
    EXPECT_EQ(project.donor_records[0].name, "OTHER");
    EXPECT_EQ(project.donor_records[1].name, "LAST");
    EXPECT_EQ(&project.donor_records[2], &donor);
    EXPECT_EQ(donor.id, old_id);
    // Placed sounds point at their set by record id. Had the new record got an id of its own, this
    // sound would have lost its set.
    EXPECT_NE(project.get_donor_record(project.patches[0].donor_record_id), nullptr);
}

TEST(LoadedSets, RefusalsChangeNothing) {
    ServiceRig rig;
    LoadedSets& sets = rig.state().sets();
    OriginStore& db = rig.host().db();
    // The doubled and the trailing slash are there on purpose: the message below shows the path
    // tidied, with "gone//deep/" told as "gone/deep".
    std::string missing = db.add_source_package({.name = "Gone", .root_path = (rig.temp / "gone//deep/").string()});
    std::string locked = recorded_set(rig, "LOCKED");
    fs::create_directories(rig.temp / "sets" / "LOCKED" / "inner");
    // A subfolder with no rights cannot be listed, so the scan fails partway through a set whose
    // .PCG is readable.
    fs::permissions(rig.temp / "sets" / "LOCKED" / "inner", fs::perms::none);
    std::string empty = db.add_source_package({.name = "Empty", .root_path = rig.temp.path().string() + "/empty"});
    fs::create_directories(rig.temp / "empty");
    struct Case {
        const char* name;
        std::string package;
        std::string message;
    };
    const Case cases[] = {
        {"unknown package", "pkg-none", "Unknown set."},
        {"folder missing", missing,
         "The set's folder is missing on disk: " + (rig.temp / "gone" / "deep").string() + ". Import the set again."},
        {"scan errors", locked,
         "[Errno 13] Permission denied: '" + (rig.temp / "sets" / "LOCKED" / "inner").string() + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            testkit::PermissionsEnforced enforced;
            sets.get_donor(c.package);
            // Reached only when `get_donor` returns; without it a missing refusal would pass
            // unnoticed.
            ADD_FAILURE() << "no refusal";
        } catch (const ValueError& fault) {
            EXPECT_EQ(std::string(fault.what()), c.message);
        }
        // A refusal must leave no trace in three places: the project's records, the cache of
        // loaded packages and the project file on disk. All three are checked after each case, so
        // one case cannot hide what another left behind.
        EXPECT_TRUE(rig.project().donor_records.empty());
        EXPECT_TRUE(sets.package_ids().empty());
        EXPECT_FALSE(fs::exists(rig.data() / PROJECT_FILE));
    }
    // The rights come back because clearing a folder tree has to list each folder in it.
    fs::permissions(rig.temp / "sets" / "LOCKED" / "inner", fs::perms::owner_all);
    // A folder without a .PCG still loads; the refusal comes only when a caller asks for the file.
    DonorRecord& no_pcg = sets.get_donor(empty);
    try {
        LoadedSets::primary_pcg(no_pcg);
        ADD_FAILURE() << "no refusal";
    } catch (const ValueError& fault) {
        EXPECT_EQ(std::string(fault.what()), "The set 'Empty' has no .PCG file.");
    }
    EXPECT_THROW(LoadedSets::setlist_pcg(no_pcg), ValueError);
}

// A set imported again from a stick, the stick then unmounted with its mount folder left behind:
// the set is named as on a drive that is gone, to be plugged in again, not as deleted.
TEST(LoadedSets, ASetWhoseStickWasPulledOutIsToldAsOnADriveNotConnected) {
    ServiceRig rig;
    // The `optional` lets the disk be unmounted in the middle of the test: `reset` below runs its
    // destructor, while `in_place` builds it without a move.
    std::optional<testkit::SmallDisk> stick(std::in_place, rig.temp / "stick", "4m");
    if (!stick->mounted()) GTEST_SKIP() << "this machine may not mount a small disk";
    const fs::path root = rig.temp / "stick" / "LIVE";
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::user(0)).count(2).names({"Keys", "Pad"});
    pcg.write(root / "LIVE.PCG");
    OriginStore& db = rig.host().db();
    // Two packages record the same folder, the second standing for the import made again. The
    // project's record below belongs to the first.
    const std::string earlier = db.add_source_package({.name = "LIVE", .root_path = root.string()});
    const std::string package = db.add_source_package({.name = "LIVE", .root_path = root.string()});
    // Device and inode numbers are read while the stick is mounted; they are the folder's
    // identity, and it can no longer be asked for once the stick is gone.
    struct stat taken {};
    ASSERT_EQ(::stat(root.c_str(), &taken), 0);
    DonorRecord& kept = rig.project().add_donor_record(root.string(), "LIVE");
    kept.set_layout["provenance_package_id"] = earlier;
    kept.set_layout[IMPORTED_FOLDER_KEY] = imported_folder_json(
        {static_cast<std::uint64_t>(taken.st_dev), static_cast<std::uint64_t>(taken.st_ino)});
    LoadedSets& sets = rig.state().sets();
    // The scan is asked for the new package, but the identity is stored with the earlier one. This
    // link is what joins the two.
    sets.link_reimport(earlier, package);
    stick.reset();
    // The mount folder outlives the unmount, so the path above the set still exists and its
    // absence cannot be the sign of a missing drive.
    ASSERT_TRUE(fs::is_directory(rig.temp / "stick"));
    try {
        (void)sets.scan_recorded(package);
        ADD_FAILURE() << "no refusal";
    } catch (const ValueError& fault) {
        EXPECT_EQ(std::string(fault.what()), "The drive that holds your set 'LIVE' (" + root.string() +
                                                 ") is not connected (it may have been pulled out). Plug it in "
                                                 "again, then try again.");
    }
}

TEST(LoadedSets, UserBankUuidFromTheSetsScripts) {
    TempDir temp;
    write_file(temp / "A_userbank.KSC", "#KORG Script\r\nuuid:0A1B2C3D-0000-4000-8000-00000000000A\r\n");
    write_file(temp / "A.KSC", "#KORG Script\r\n#uuid:11111111-2222-4333-8444-555555555555\r\n");
    write_file(temp / "B.KSC", "#KORG Script\r\n  #uuid:66666666-2222-4333-8444-555555555555  \r\n");
    DonorRecord donor;
    auto with = [&](std::vector<std::string> names) {
        // One donor record serves all the cases, so the list is emptied first and each answer
        // comes from the named scripts alone.
        donor.ksc_files.clear();
        for (const auto& name : names) {
            FileRecord file;
            file.path = (temp / name).string();
            donor.ksc_files.push_back(file);
        }
        return LoadedSets::userbank_uuid(donor);
    };
    // The `_userbank` script wins although it is listed second and A.KSC has a uuid too. Its
    // capitals come back in lower case.
    EXPECT_EQ(with({"A.KSC", "A_userbank.KSC"}), "0a1b2c3d-0000-4000-8000-00000000000a");
    EXPECT_EQ(with({"A.KSC"}), "11111111-2222-4333-8444-555555555555");
    // A.KSC alone gives its uuid, but with B.KSC beside it, which names a different one, the
    // answer is none, not the first found.
    EXPECT_EQ(with({"A.KSC", "B.KSC"}), std::nullopt);
    EXPECT_EQ(with({}), std::nullopt);
    // A script that cannot be read counts as having no uuid and does not throw.
    EXPECT_EQ(with({"missing.KSC"}), std::nullopt);
}

// ---- One set across its re-imports

TEST(LoadedSets, AReimportStandsInForTheIdsItReplaced) {
    ServiceRig rig;
    LoadedSets& sets = rig.state().sets();
    std::string package = recorded_set(rig, "LIVE");
    sets.get_donor(package);
    // The two links form a chain from pkg-old over pkg-middle to the loaded package; the third
    // joins two ids that have nothing to do with it.
    sets.link_reimport("pkg-old", "pkg-middle");
    sets.link_reimport("pkg-middle", package);
    sets.link_reimport("pkg-other", "pkg-unrelated");
    // Links are followed over more than one step and in both directions: the oldest and the newest
    // id give the same three. An id in no link is a set of its own.
    EXPECT_EQ(sets.same_set_ids("pkg-old"), (std::set<std::string>{"pkg-old", "pkg-middle", package}));
    EXPECT_EQ(sets.same_set_ids(package), (std::set<std::string>{"pkg-old", "pkg-middle", package}));
    EXPECT_EQ(sets.same_set_ids("pkg-alone"), std::set<std::string>{"pkg-alone"});
    EXPECT_EQ(sets.loaded_same_set("pkg-old"), package);
    EXPECT_EQ(sets.loaded_same_set(package), package);
    // pkg-other does have a re-import, but neither id of that pair is loaded, so the answer is
    // empty, as it is for an empty id.
    EXPECT_EQ(sets.loaded_same_set("pkg-other"), "");
    EXPECT_EQ(sets.loaded_same_set(""), "");
}

TEST(LoadedSets, TheCurrentPackageOfASet) {
    ServiceRig rig;
    LoadedSets& sets = rig.state().sets();
    rig.project().add_donor_record("/sets/B", "B").set_layout["provenance_package_id"] = "pkg-b";
    rig.project().add_donor_record("/sets/C", "C").set_layout["provenance_package_id"] = "pkg-c";
    // The links join a, c and b into one set, of which b and c have records in the project. pkg-a
    // was replaced by c directly, yet b is its current package below, because text order decides
    // and not the nearest link.
    sets.link_reimport("pkg-a", "pkg-c");
    sets.link_reimport("pkg-c", "pkg-b");
    sets.link_reimport("pkg-x", "pkg-y");
    EXPECT_TRUE(sets.is_current_package("pkg-b"));
    EXPECT_FALSE(sets.is_current_package("pkg-a"));
    // `rebuild` was never called, so the cache is empty; being current is read from the project's
    // records instead.
    EXPECT_FALSE(sets.is_loaded("pkg-b"));  // current in the project, not loaded

    struct Case {
        // The id is asked for as `Json` because it may be null, which gives an empty answer just
        // as an empty text does. Spaces around an id are ignored.
        Json asked;
        std::string current;
    };
    const Case cases[] = {
        {"  pkg-a ", "pkg-b"},       // the first current id of the same set in text order
        {"pkg-c", "pkg-c"},          // current itself
        {"pkg-never", "pkg-never"},  // never replaced
        {"pkg-x", "pkg-x"},          // replaced, but no import of the set is current
        {"", ""},
        {Json(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dump_json(c.asked));
        EXPECT_EQ(sets.current_package(c.asked), c.current);
    }
}

}  // namespace
}  // namespace quorvex
