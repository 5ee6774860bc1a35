// Donor set access, the way of building kept across undo and redo, and the names and places of
// placed sounds, inside one engine host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/build/merge_planning.hpp"
#include "core/project/project_bundle.hpp"
#include "persistence/origin_store.hpp"
#include "service/engine_host.hpp"
#include "support/pcg_fixture.hpp"
#include "support/set_folder_fixture.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_io.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;
using testkit::write_file;

// Holds one engine host on a data folder of its own inside a temporary folder, signed in as the
// owner before the test body starts. Tests reach the host's methods through the arrow operator and
// compare what it holds in memory with what working_file reads back. Members are destroyed in
// reverse order, so the host has to stay declared after temp: it then goes away before the folder
// object it works in.
struct Host {
    TempDir temp;
    std::unique_ptr<EngineHost> host;

    Host() {
        host = std::make_unique<EngineHost>(temp / "data", std::nullopt, EngineHostTestHooks{AuthStoreOptions{{}, 1000}});
        // The sign-in goes through handle_line like a client's request and takes id 1, which is
        // why the undo requests further down use id 2.
        Json request = Json::parse(R"({"id": 1, "method": "auth.owner_session"})");
        host->handle_line(dump_json(request));
    }
    EngineHost* operator->() { return host.get(); }
    EngineHost& operator*() { return *host; }
    fs::path data() const { return temp / "data"; }
    // Parses the project file anew on each call, so a check against it proves that a change was
    // saved and not merely made in host->project.
    Project working_file() const {
        return Project::from_dict(load_project_payload(read_file_bytes(data() / "project.psproj")));
    }
    // A set folder with one .PCG holding `lists` Set Lists; recorded as a package.
    std::string imported_set(const std::string& name, std::size_t lists = 0, PcgModel model = PcgModel::Nautilus) {
        PcgFixture pcg(model);
        pcg.program_bank(PcgIdentity::user(0)).count(2).names({"Keys", "Pad"});
        // List index 7 needs at least 8 Set Lists, the number AddModeHost asks for. The blanks
        // around the name let a test see that it is trimmed to "Ballads".
        if (lists) pcg.sbk1(lists).list_name(7, "  Ballads  ");
        pcg.write(temp / "sets" / name / (name + ".PCG"));
        // This records the package and returns its id without loading the set. The set enters the
        // project when a test passes that id to _get_donor.
        return host->db().add_source_package({.name = name, .root_path = (temp / "sets" / name).string()});
    }
};

// Sets access and modification time to a whole second, so a test decides whether a file looks
// changed however fast it runs. A failed ASSERT here leaves this function but does not end the
// calling test.
void set_mtime(const fs::path& path, std::int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(DonorAccess, InventoriesAreReadAgainOnlyWhenTheFileChanged) {
    Host host;
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank().count(1).names({"One"});
    fs::path file = pcg.write(host.temp / "A.PCG");
    set_mtime(file, 1'700'000'000);
    auto first = host->_inventory(file.string());
    // The results are pointers, so equality means the very same inventory came back, not one read
    // again with equal content.
    EXPECT_EQ(host->_inventory(file.string()), first);

    // The bytes stay the same and the time moves by one second. That is enough for a new read,
    // which gives another object with the same single bank.
    set_mtime(file, 1'700'000'001);
    auto touched = host->_inventory(file.string());
    EXPECT_NE(touched, first);
    EXPECT_EQ(touched->bank_maps.size(), 1u);

    PcgFixture bigger(PcgModel::Nautilus);
    bigger.program_bank().count(2).names({"One", "Two"});
    bigger.write(file);
    // The time is put back to that of the previous read, so it cannot give the rewrite away.
    // Finding 2 slots instead of 1 shows that something else about the file is compared too.
    set_mtime(file, 1'700'000'001);
    EXPECT_EQ(host->_inventory(file.string())->bank_maps.front().slots.size(), 2u);

    std::string missing = (host.temp / "gone.PCG").string();
    auto unreadable = host->_inventory(missing);
    ASSERT_EQ(unreadable->warnings.size(), 1u);
    EXPECT_TRUE(unreadable->warnings[0].starts_with("Could not read PCG file: "));
    // A failed read is remembered as well: the second call returns the same inventory with its one
    // warning. Once a file appears at that path, the next call reads it.
    EXPECT_EQ(host->_inventory(missing), unreadable);
    bigger.write(missing);
    EXPECT_EQ(host->_inventory(missing)->bank_maps.size(), 1u);
}

TEST(DonorAccess, GetDonorScansARecordedSetOnceAndEntersItIntoTheProject) {
    Host host;
    std::string package = host.imported_set("LIVE");
    DonorRecord& donor = host->_get_donor(package);
    EXPECT_EQ(donor.name, "LIVE");
    EXPECT_EQ(donor.root_path, (host.temp / "sets" / "LIVE").string());
    EXPECT_EQ(donor.id.size(), 36u);
    EXPECT_EQ(donor.pcg_files.size(), 1u);
    EXPECT_EQ(donor.scan_status, "scanned");
    EXPECT_EQ(provenance_package_id(donor), package);
    ASSERT_EQ(host->project.donor_records.size(), 1u);
    // The returned reference is the project's own record and not a copy, so a change made through
    // it changes the project.
    EXPECT_EQ(&host->project.donor_records.back(), &donor);
    // The test never asks for a save; _get_donor has written the working file itself.
    EXPECT_EQ(host.working_file().donor_records.size(), 1u);
    EXPECT_EQ(host->_primary_pcg(donor), (host.temp / "sets" / "LIVE" / "LIVE.PCG").string());
    // With one .PCG in the set, the file for Set Lists is the same as the primary file.
    EXPECT_EQ(host->_setlist_pcg(donor), host->_primary_pcg(donor));

    // With the folder gone, a second scan would have to fail, so this call can succeed only from
    // what the first one kept.
    fs::remove_all(host.temp / "sets" / "LIVE");
    EXPECT_EQ(&host->_get_donor(package), &host->project.donor_records.back());  // cached, no disk look
}

TEST(DonorAccess, AReplacedSetOfTheSameFolderKeepsItsId) {
    Host host;
    std::string package = host.imported_set("LIVE");
    host->project.add_donor_record("/sets/OTHER", "OTHER");
    DonorRecord& old_record = host->project.add_donor_record((host.temp / "sets" / "LIVE").string(), "LIVE");
    // The id is copied out because _get_donor puts a new record in the place of the one old_record
    // refers to.
    std::string old_id = old_record.id;
    PatchSelection placed;
    placed.id = "p1";
    placed.type = "Program";
    placed.donor_record_id = old_id;
    host->project.patches.push_back(placed);
    // A record after LIVE makes the move visible. The order OTHER, LIVE, LAST becomes OTHER, LAST,
    // LIVE: the old record is taken out and the new one goes to the end.
    host->project.add_donor_record("/sets/LAST", "LAST");

    DonorRecord& donor = host->_get_donor(package);
    ASSERT_EQ(host->project.donor_records.size(), 3u);
    EXPECT_EQ(host->project.donor_records[0].name, "OTHER");
    EXPECT_EQ(host->project.donor_records[1].name, "LAST");
    EXPECT_EQ(&host->project.donor_records[2], &donor);
    EXPECT_EQ(donor.id, old_id);
    // The placed sound knows its set by record id alone. Had the new record received a fresh id,
    // this lookup would find nothing and the sound would have lost its set.
    EXPECT_NE(host->project.get_donor_record(host->project.patches[0].donor_record_id), nullptr);
}

TEST(DonorAccess, RefusalsChangeNothing) {
    Host host;
    // The doubled and the trailing slash are deliberate: the refusal has to show the path in its
    // normal form, ending in gone/deep.
    std::string missing = host->db().add_source_package({.name = "Gone", .root_path = (host.temp / "gone//deep/").string()});
    std::string locked = host.imported_set("LOCKED");
    fs::create_directories(host.temp / "sets" / "LOCKED" / "inner");
    fs::permissions(host.temp / "sets" / "LOCKED" / "inner", fs::perms::none);
    std::string empty = host->db().add_source_package({.name = "Empty", .root_path = host.temp.path().string() + "/empty"});
    fs::create_directories(host.temp / "empty");
    struct Case {
        const char* name;
        std::string package;
        std::string message;
    };
    const Case cases[] = {
        {"unknown package", "pkg-none", "Unknown set."},
        {"folder missing", missing,
         "The set's folder is missing on disk: " + (host.temp / "gone" / "deep").string() + ". Import the set again."},
        {"scan errors", locked,
         "[Errno 13] Permission denied: '" + (host.temp / "sets" / "LOCKED" / "inner").string() + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Held for the try block alone, so the checks after it and the restoring of the
            // permissions run outside it.
            testkit::PermissionsEnforced enforced;
            host->_get_donor(c.package);
            // Reached when _get_donor returns instead of throwing. An exception of another type is
            // not caught here and fails the test too.
            ADD_FAILURE() << "no refusal";
        } catch (const ValueError& fault) {
            EXPECT_EQ(std::string(fault.what()), c.message);
        }
        // A refusal must come before any of the three effects of a load: the record in the
        // project, the entry in the host's cache and the saved file.
        EXPECT_TRUE(host->project.donor_records.empty());
        EXPECT_TRUE(host->_donors.empty());
        EXPECT_FALSE(fs::exists(host.data() / "project.psproj"));
    }
    fs::permissions(host.temp / "sets" / "LOCKED" / "inner", fs::perms::owner_all);
    // A folder without a .PCG still loads as a set, and the refusal comes when its .PCG is asked
    // for. This has to follow the loop, because the load adds a record and the loop expects none.
    DonorRecord& no_pcg = host->_get_donor(empty);
    try {
        host->_primary_pcg(no_pcg);
        ADD_FAILURE() << "no refusal";
    } catch (const ValueError& fault) {
        EXPECT_EQ(std::string(fault.what()), "The set 'Empty' has no .PCG file.");
    }
    EXPECT_THROW(host->_setlist_pcg(no_pcg), ValueError);
}

TEST(DonorAccess, UserBankUuidFromTheSetsScripts) {
    TempDir temp;
    // This script has its uuid line without a leading # and with capital letters, while the two
    // plain scripts write #uuid:. Both forms are read, and the result is in lower case.
    write_file(temp / "A_userbank.KSC", "#KORG Script\r\nuuid:0A1B2C3D-0000-4000-8000-00000000000A\r\n");
    write_file(temp / "A.KSC", "#KORG Script\r\n#uuid:11111111-2222-4333-8444-555555555555\r\n");
    write_file(temp / "B.KSC", "#KORG Script\r\n  #uuid:66666666-2222-4333-8444-555555555555  \r\n");
    DonorRecord donor;
    auto with = [&](std::vector<std::string> names) {
        donor.ksc_files.clear();
        for (const auto& name : names) {
            FileRecord file;
            file.path = (temp / name).string();
            donor.ksc_files.push_back(file);
        }
        return EngineHost::_userbank_uuid(donor);
    };
    // The _userbank script wins although it is listed second, so the choice goes by the kind of
    // script and not by its position.
    EXPECT_EQ(with({"A.KSC", "A_userbank.KSC"}), "0a1b2c3d-0000-4000-8000-00000000000a");
    EXPECT_EQ(with({"A.KSC"}), "11111111-2222-4333-8444-555555555555");
    // Two plain scripts with different ids give no answer rather than the first one found.
    EXPECT_EQ(with({"A.KSC", "B.KSC"}), std::nullopt);
    EXPECT_EQ(with({}), std::nullopt);
    // A listed script that cannot be opened counts as one without an id and raises nothing.
    EXPECT_EQ(with({"missing.KSC"}), std::nullopt);
}

// ---- Way of building

struct AddModeHost : Host {
    std::string mine;
    AddModeHost() {
        // Eight lists give the set a list 7, the one chosen below as the place to add into.
        mine = imported_set("MINE", 8);
        // The base set must be loaded, not just recorded. Otherwise undo treats it as gone and
        // drops the add mode, as AnAddBaseNoLongerLoadedLeavesTheRestoredBuildValues shows.
        host->_get_donor(mine);
        ProjectOutput& output = host->project.output;
        output.build_mode = "add";
        output.add_to_package_id = mine;
        output.add_into_set_list = "7";
    }
};

TEST(WayOfBuilding, TheChosenOwnListNamesItsTargetListAndHoldsTheOldName) {
    AddModeHost host;
    host->project.project_name = "x";
    // Two values trade places: target list 7 takes the trimmed name from the user's own set, and
    // the name it had, "Set List 007", is held in add_into_own_name so that it can be given back.
    host->_ensure_into_target_list();
    TargetSetList* seven = host->project.get_target_set_list(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->name, "Ballads");
    EXPECT_EQ(host->project.output.add_into_own_name, "Set List 007");

    seven->name = "Encores";
    host->project.output.add_into_own_name.clear();
    host->_ensure_into_target_list();
    EXPECT_EQ(host->project.get_target_set_list(7)->name, "Ballads");
    EXPECT_EQ(host->project.output.add_into_own_name, "Encores");
    // Calling it again must be harmless. If it held the current name once more, "Ballads" would
    // overwrite "Encores" and the user's name would be lost.
    host->_ensure_into_target_list();
    EXPECT_EQ(host->project.output.add_into_own_name, "Encores");

    host->_give_back_own_list_name(7);
    EXPECT_EQ(host->project.get_target_set_list(7)->name, "Encores");
    EXPECT_EQ(host->project.output.add_into_own_name, "");
    // Nothing is held any more after the first call, so the list falls back to its default name,
    // made from its index padded to three digits.
    host->_give_back_own_list_name(7);
    EXPECT_EQ(host->project.get_target_set_list(7)->name, "Set List 007");
    host->project.output.add_into_own_name = "Held";
    // There is one held name for the whole output and not one per list, so giving back for index
    // 99 clears it as well.
    host->_give_back_own_list_name(99);
    EXPECT_EQ(host->project.output.add_into_own_name, "");

    host->project.output.add_into_set_list = "3";  // the user's set has no name for list 3
    host->_ensure_into_target_list();
    EXPECT_EQ(host->project.get_target_set_list(3)->name, "Set List 003");

    host->project.output.build_mode = "new";
    // A fixed stamp from the past differs from any time the call could write, so an unchanged
    // value shows that nothing was touched when the mode is "new".
    std::string touched = host->project.updated_at = "2000-01-01T00:00:00+00:00";
    host->_ensure_into_target_list();
    EXPECT_EQ(host->project.updated_at, touched);
}

TEST(WayOfBuilding, UndoKeepsTheKeyboardAndTheWayOfBuilding) {
    AddModeHost host;
    host->project.output.target_device = "nautilus";
    host->project.output.target_chosen = false;
    host->project.output.build_mode = "new";
    host->project.output.add_into_set_list = "";
    // The snapshot holds the earlier choices: nautilus, not yet chosen, mode "new" and no list.
    // Whatever differs from these after the undo was carried over from the present state.
    host->_commit_undo(host->_snapshot(), "before the choices");
    // The user now switches to adding into own list 7 on a DUDERU.
    host->project.output.target_device = "duderu";
    host->project.output.target_chosen = true;
    host->project.output.build_mode = "add";
    host->project.output.add_into_set_list = "7";
    host->project.output.sample_mode = "carry";
    host->project.edit_set = host.mine;
    host->_ensure_into_target_list();
    host->_save_project();

    // Undo brings back the snapshot's content but keeps the present keyboard, build mode, list,
    // sample mode and edited set. These are choices about how to build, not edits to take back.
    host->handle_line(R"({"id": 2, "method": "plexa.undo"})");
    const ProjectOutput& output = host->project.output;
    EXPECT_EQ(output.target_device, "duderu");
    EXPECT_TRUE(output.target_chosen);
    EXPECT_EQ(output.build_mode, "add");
    EXPECT_EQ(output.add_into_set_list, "7");
    EXPECT_EQ(output.sample_mode, "carry");
    // Carrying over the mode and the list number is not enough. The restored target list has to
    // take the own list's name again and its former name has to be held, or the two would no
    // longer match the add mode.
    EXPECT_EQ(output.add_into_own_name, "Set List 007");
    EXPECT_EQ(host->project.get_target_set_list(7)->name, "Ballads");
    EXPECT_EQ(host->project.edit_set, host.mine);
    EXPECT_EQ(host.working_file().output.build_mode, "add");
}

TEST(WayOfBuilding, AnAddBaseNoLongerLoadedLeavesTheRestoredBuildValues) {
    AddModeHost host;
    host->project.output.build_mode = "new";
    host->project.output.sample_mode = "link";
    host->_commit_undo(host->_snapshot(), "step");
    host->project.output.build_mode = "add";
    // No set with this id is loaded, so there is nothing to add into once the undo is done.
    host->project.output.add_to_package_id = "pkg-not-loaded";
    host->project.output.sample_mode = "carry";
    host->project.edit_set = "pkg-not-loaded";
    host->handle_line(R"({"id": 2, "method": "plexa.undo"})");
    EXPECT_EQ(host->project.output.build_mode, "new");
    // The build values fall back as a group: "carry" would be possible on its own, yet it returns
    // to "link" along with the mode.
    EXPECT_EQ(host->project.output.sample_mode, "link");
    EXPECT_EQ(host->project.edit_set, "");
}

TEST(WayOfBuilding, AReimportOfTheEditedSetStandsInForIt) {
    Host host;
    std::string package = host.imported_set("LIVE");
    host->_get_donor(package);
    // Each entry leads from an older package id to the one that replaced it. From pkg-old the
    // chain runs over pkg-middle to the loaded package, so two steps have to be followed.
    host->_reimported["pkg-old"] = "pkg-middle";
    host->_reimported["pkg-middle"] = package;
    host->_reimported["pkg-other"] = "pkg-unrelated";
    EXPECT_EQ(host->_same_set_ids("pkg-old"), (std::set<std::string>{"pkg-old", "pkg-middle", package}));
    EXPECT_EQ(host->_loaded_same_set("pkg-old"), package);
    EXPECT_EQ(host->_loaded_same_set(package), package);
    // This chain ends at pkg-unrelated, which is not loaded. The answer is then an empty string,
    // the same as for an empty id.
    EXPECT_EQ(host->_loaded_same_set("pkg-other"), "");
    EXPECT_EQ(host->_loaded_same_set(""), "");

    host->_commit_undo(host->_snapshot(), "step");
    // Set after the snapshot, so the id checked below comes from the present state, led along the
    // chain to the loaded package.
    host->project.edit_set = "pkg-old";
    host->handle_line(R"({"id": 2, "method": "plexa.undo"})");
    EXPECT_EQ(host->project.edit_set, package);
}

TEST(WayOfBuilding, TheKeyboardChoiceFollowsTwinCopies) {
    Host host;
    PcgFixture duderu(PcgModel::Duderu);
    duderu.program_bank(PcgIdentity::user(0)).count(2).names({"Keys", "Pad"});
    duderu.write(host.temp / "sets" / "TWIN" / "TWIN.PCG");
    PcgFixture nautilus(PcgModel::Nautilus);
    // The two names stand the other way round than in the DUDERU file: "Keys" is at slot 0 there
    // and at slot 1 here. A sound that kept its slot number on a switch would play "Pad".
    nautilus.program_bank(PcgIdentity::user(0)).count(3).names({"Pad", "Keys"});
    nautilus.write(host.temp / "sets" / "TWIN" / "TWIN_NAUTILUS.PCG");
    std::string package =
        host->db().add_source_package({.name = "TWIN", .root_path = (host.temp / "sets" / "TWIN").string()});
    DonorRecord& twin = host->_get_donor(package);
    // Starts the set on its DUDERU copy, so that the first call has something to switch.
    twin.set_layout["primary_pcg"] = (host.temp / "sets" / "TWIN" / "TWIN.PCG").string();
    PatchSelection placed;
    placed.id = "p1";
    placed.type = "Program";
    placed.donor_record_id = twin.id;
    placed.name = "Keys";
    placed.source_pcg_path = (host.temp / "sets" / "TWIN" / "TWIN.PCG").string();
    placed.target_slot = "1";
    host->project.patches.push_back(placed);

    // The set's primary file and the placed sound move together. The sound is found again by its
    // name, which turns its slot into "001" and its file into the NAUTILUS one.
    EXPECT_EQ(host->_follow_twin_copies("nautilus"), 1);
    EXPECT_EQ(twin.set_layout["primary_pcg"], (host.temp / "sets" / "TWIN" / "TWIN_NAUTILUS.PCG").string());
    EXPECT_EQ(host->project.patches[0].slot, "001");
    EXPECT_EQ(host->project.patches[0].pcg_file, "TWIN_NAUTILUS.PCG");
    // Asking for the keyboard already in use changes nothing and returns 0.
    EXPECT_EQ(host->_follow_twin_copies("nautilus"), 0);
    // "duderu3" has no copy of its own in this set and takes the DUDERU one, so "Keys" goes back
    // to slot "000".
    EXPECT_EQ(host->_follow_twin_copies("duderu3"), 1);
    EXPECT_EQ(host->project.patches[0].slot, "000");
}

// ---- Names and places of placed sounds

PatchSelection sound(std::string id) {
    PatchSelection patch;
    patch.id = std::move(id);
    patch.type = "Program";
    // No test of this group adds a record with this id, so names and places have to come from the
    // sound, the project's placed sounds and the bank names.
    patch.donor_record_id = "d";
    return patch;
}

TEST(PlacedSounds, NamesAndPlaces) {
    struct Case {
        const char* name;
        // Changes a fresh sound that has no name, slot or bank yet, so a case states just the
        // fields it is about.
        std::function<void(PatchSelection&)> set;
        std::string named;
        std::string where;
    };
    // A custom name that is not empty wins even when trimming leaves nothing, which gives
    // "unnamed" instead of "Real". Slots that are numbers are padded to three digits, as "0005"
    // becomes 005 and "1000" stays, while other text is shown as it is.
    const Case cases[] = {
        {"custom name trimmed", [](PatchSelection& p) { p.custom_name = "  Lead  "; p.name = "x"; p.target_slot = "5"; },
         "Lead", "Set List 000, slot 005"},
        {"all names empty", [](PatchSelection& p) { p.target_slot = "17"; p.target_set_list_index = "3"; }, "unnamed",
         "Set List 003, slot 017"},
        {"blank custom name wins", [](PatchSelection& p) { p.custom_name = "   "; p.name = "Real"; }, "unnamed",
         "Set List 000, slot "},
        {"slot text, then name, then reference",
         [](PatchSelection& p) { p.source_reference_name = "Ref"; p.target_bank = "SETLIST"; p.target_slot = "A"; },
         "Ref", "Set List 000, slot A"},
        {"set list index padded", [](PatchSelection& p) { p.slot_display_text = "Slot"; p.target_set_list_index = "1";
                                                          p.target_slot = "0005"; },
         "Slot", "Set List 001, slot 005"},
        {"empty list index", [](PatchSelection& p) { p.target_set_list_index = ""; p.target_slot = "1000"; }, "unnamed",
         "Set List 000, slot 1000"},
        {"pinned bank-only, one-letter label", [](PatchSelection& p) { p.target_bank = "BANK"; p.pin_target_bank = " U ";
                                                                        // The blanks around the label are trimmed. U is not
                                                                        // in the table below, so the text falls back to
                                                                        // "Bank U", while A becomes USER-A.
                                                                        p.pin_target_slot = "7"; },
         "unnamed", "In banks only, Bank U 007"},
        {"pinned bank-only, named bank", [](PatchSelection& p) { p.target_bank = "BANK"; p.pin_target_bank = "A";
                                                                  p.pin_target_slot = "12"; },
         "unnamed", "In banks only, USER-A 012"},
        {"pinned bank with a slot that is no number", [](PatchSelection& p) { p.target_bank = "BANK";
                                                                               p.pin_target_bank = "A";
                                                                               // A pinned bank counts only together with a slot
                                                                               // that is a number. With "x" the sound is described
                                                                               // like one that has no pinned place.
                                                                               p.pin_target_slot = "x"; },
         "unnamed", "In banks only, a free Program slot chosen at export"},
        {"free Combination", [](PatchSelection& p) { p.target_bank = "BANK"; p.type = " COMBINATION "; },
         "unnamed", "In banks only, a free Combination slot chosen at export"},
        {"free Program for an empty type", [](PatchSelection& p) { p.target_bank = "BANK"; p.type = ""; }, "unnamed",
         "In banks only, a free Program slot chosen at export"},
    };
    Host host;
    std::map<std::string, std::string> table = {{"A", "USER-A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PatchSelection patch = sound("p");
        c.set(patch);
        EXPECT_EQ(EngineHost::_sound_name(patch), c.named);
        EXPECT_EQ(host->_sound_where(patch, table), c.where);
    }
    PatchSelection pinned = sound("p");
    pinned.target_bank = "BANK";
    pinned.pin_target_bank = "A";
    pinned.pin_target_slot = "3";
    EXPECT_EQ(host->_sound_where(pinned), "In banks only, Bank A 003");  // no bank names known yet
    // The describer is shared by the whole process. This one fails for Combinations, yet the
    // Program banks must still be named. It also offers a bank with an empty label, which is left
    // out, and an unreachable one, which is kept.
    target_bank_describer() = [](const Project&, std::string_view kind) -> Json {
        if (kind == "Combination") throw ValueError("no Combination banks");
        return Json::parse(R"({"banks": [{"label": "A", "bankName": "USER-AA"}, {"label": "", "bankName": "X"}],
                              "unreachableBanks": [{"label": "B", "bankName": "USER-BB"}]})");
    };
    EXPECT_EQ(host->_sound_where(pinned), "In banks only, USER-AA 003");
    EXPECT_EQ(host->_bank_names(), (std::map<std::string, std::string>{{"A", "USER-AA"}, {"B", "USER-BB"}}));
    // Reset because the setting outlives this test and would answer in later ones.
    target_bank_describer() = nullptr;
}

TEST(PlacedSounds, DescribedInSetListAndSlotOrder) {
    Host host;
    std::vector<PatchSelection> patches;
    auto add = [&](std::string id, std::string list, std::string slot, std::string bank = "") {
        PatchSelection patch = sound(id);
        patch.name = id;
        patch.target_set_list_index = list;
        patch.target_slot = slot;
        patch.target_bank = bank;
        patches.push_back(patch);
    };
    add("a", "002", "10");
    add("bank", "000", "", "BANK");
    add("b", "001", "120");
    add("c", "001", "x");
    add("d", "001", "7");
    // The pointers are taken once the vector is full, since growing it could move its elements and
    // leave earlier pointers dangling.
    std::vector<const PatchSelection*> given;
    for (const auto& patch : patches) given.push_back(&patch);
    int describes = 0;
    target_bank_describer() = [&](const Project&, std::string_view) { ++describes; return Json::object(); };
    // The second list belongs to the sounds by their position as given, before sorting. "renamed"
    // therefore goes to b and "extra" to the bank-only sound, and a field given here replaces the
    // computed one.
    Json rows = host->_describe_sounds(given, Json::parse(R"([{}, {"extra": 1}, {"name": "renamed"}, {}, {}])"));
    EXPECT_EQ(describes, 0);  // no pinned bank-only sound: no bank names fetched
    // Done before the ASSERT below, which can leave the test early. The lambda refers to the local
    // counter and must not stay installed after the test ends.
    target_bank_describer() = nullptr;
    ASSERT_EQ(rows.size(), 5u);
    // Slots are ordered as numbers within a list: 7 comes before 120, though as text "120" would
    // come first. Slot "x" follows them, list 002 comes next and the bank-only sound is last.
    EXPECT_EQ(rows[0], Json::parse(R"({"name": "d", "where": "Set List 001, slot 007", "bankOnly": false, "setList": "001"})"));
    EXPECT_EQ(rows[1]["name"], "renamed");
    EXPECT_EQ(rows[2]["where"], "Set List 001, slot x");
    EXPECT_EQ(rows[3]["name"], "a");
    EXPECT_EQ(rows[4], Json::parse(R"({"name": "bank", "where": "In banks only, a free Program slot chosen at export",
                                       "bankOnly": true, "setList": "", "extra": 1})"));
    // One row of extra fields for five sounds is refused, as the pairing goes by position.
    EXPECT_THROW(host->_describe_sounds(given, Json::parse("[{}]")), TypeError);
}

TEST(PlacedSounds, WhereForSoundRecordsOfOtherServices) {
    Host host;
    PatchSelection placed = sound("p1");
    placed.target_set_list_index = "2";
    placed.target_slot = "9";
    host->project.patches.push_back(placed);
    // Three ways to a place: p1 is found among the project's placed sounds, "none" is not and uses
    // the record's own setList and slot, and the last has neither and gets list 000 with an empty
    // slot. The record's slot 12 is shown without padding, unlike p1's 009.
    Json sounds = Json::parse(R"([{"patchId": "p1", "keep": true}, {"patchId": "none", "setList": "004", "slot": 12},
                                   {"other": 1}])");
    Json& same = host->_with_where(sounds);
    // The records are completed in place and the same object is returned, so the caller's own list
    // gains the "where" fields.
    EXPECT_EQ(&same, &sounds);
    EXPECT_EQ(sounds, Json::parse(R"([{"patchId": "p1", "keep": true, "where": "Set List 002, slot 009"},
                                      {"patchId": "none", "setList": "004", "slot": 12, "where": "Set List 004, slot 12"},
                                      {"other": 1, "where": "Set List 000, slot "}])"));
}

}  // namespace
}  // namespace quorvex
