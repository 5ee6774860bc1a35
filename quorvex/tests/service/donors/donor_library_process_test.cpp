// donor.setlists, donor.programs, donor.combis, donor.remove, donor.relocate and donor.cleanup
// through the real engine process, over generated DUDERU and NAUTILUS sets: what each slot and
// sound plays, how its samples travel and how big they are; taking a set out with its placements
// and undoing it; re-pointing a moved set without touching a set inside its old folder; the
// clean-up report; and every refusal in the user's words.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/platform/model_profile.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/engine/requests.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"
#include "files/names/display_sizes.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// One value goes into both the Program record's bank field and the folder built by
// userbank_donor_set, so the .PCG's reference and the samples on disk name the same bank. The
// "ships" rows expected for "Own Piano" and "Layer" rest on the two agreeing.
constexpr std::string_view UUID = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40ff";

// What sounds_set hands back: the folder on disk and the bank ids as the parser reads them from
// the generated file. Tests build their expected rows from these ids, so no device bank number is
// written into them by hand.
struct SoundsSet {
    testkit::SetFolder folder;
    // Stays -1 until sounds_set has parsed the first snapshot of the file.
    std::int64_t program_bank = -1;
    // Stays -1 if no bank of type "Combination" is found, which would then show up as a wrong bank
    // in the expected slots.
    std::int64_t combi_bank = -1;
    // Takes a path relative to the set's root. fs::file_size throws on a missing file, so a
    // misspelt name stops the test instead of counting as 0 bytes; the cast gives the signed type
    // the expected rows use.
    std::int64_t size(const fs::path& relative) const {
        return static_cast<std::int64_t>(fs::file_size(folder.root / relative));
    }
};

// A set playing its user multisamples 1 and 2. Programs: 0 "Own Piano" (multisample 1), 1
// " Warm Pad " (ROM), 2 "Stereo" (Sampling stereo, which no keyboard holds), 3 an Init Program
// whose settings are not the keyboard's own.
// Combinations: 0 "Layer" (Programs 0 and 1), 1 "Rom Only" (Program 1). Set List 0 "Gig": a named
// slot, a nameless Program slot, a nameless Combination slot and a nameless Song slot; Set List 1
// is empty.
SoundsSet sounds_set(const fs::path& parent, const std::string& name, PcgModel model) {
    // Builds a Program with a single zone. The field says which multisample bank the zone reads
    // and the number says which multisample in it, so those two arguments decide whether the sound
    // later counts as shipping, ROM or built in.
    auto program = [&](const std::string& label, std::uint16_t number, Bytes field) {
        testkit::PcgProgramRecord record{.name = label, .mode_byte = 1};
        record.hd1_zones.push_back({1, 0, 1, std::move(field), number});
        return testkit::pcg_program_record(model, record);
    };
    // The fixture is filled in three rounds, with bytes() taken after each. Combinations need the
    // Program bank's id and Set List slots need both ids, and an id is known once the bank has
    // been written and parsed back, so the order of the rounds cannot change.
    PcgFixture pcg(model);
    // Numbers 1 and 5 are multisample numbers, not slots. The label " Warm Pad " keeps its outer
    // spaces because the listing test expects the trimmed "Warm Pad".
    pcg.program_bank(PcgIdentity::user(0))
        .object(0, program("Own Piano", 1, testkit::pcg_user_bank_field(UUID)))
        .object(1, program(" Warm Pad ", 5, testkit::pcg_numbered_bank_field(0)))
        .object(2, program("Stereo", 5, testkit::pcg_numbered_bank_field(3)))
        .object(3, testkit::pcg_init_program_record(model));
    Bytes bytes = pcg.bytes();
    SoundsSet set;
    // front() is the Program bank because it is the one bank added so far. After the Combination
    // bank joins, the position says nothing certain, which is why the second parse searches by
    // type.
    set.program_bank = parse_pcg_inventory_bytes(ByteView(bytes), "x").bank_maps.front().device_bank_id;
    // A timbre entry stores its bank in one byte, so the 64-bit id is narrowed here.
    const auto p = static_cast<std::uint8_t>(set.program_bank);
    // The entries read timbre, Program slot, bank. {1, 1, p} is the second timbre playing slot 1
    // of the user bank. The record starts with no timbres of its own and the entries are written
    // into it afterwards.
    auto combination = [&](const std::string& label, const std::vector<testkit::PcgTimbreEntry>& entries) {
        Bytes record = testkit::pcg_combination_record(model, label, {});
        testkit::pcg_put_timbre_entries(record, entries);
        return record;
    };
    // "Layer" mixes a Program with samples of its own and a ROM one, so its expected transfer
    // shows that one shipping timbre is enough to make the whole Combination "ships".
    pcg.combination_bank(PcgIdentity::user(0))
        .object(0, combination("Layer", {{0, 0, p}, {1, 1, p}}))
        .object(1, combination("Rom Only", {{0, 1, p}}));
    bytes = pcg.bytes();
    // Two banks are in the file by now, so the Combination bank is picked by its type and not by
    // its place.
    for (const PcgBankMap& bank : parse_pcg_inventory_bytes(ByteView(bytes), "x").bank_maps)
        if (bank.object_type == "Combination") set.combi_bank = bank.device_bank_id;
    const int pb = static_cast<int>(set.program_bank);
    const int cb = static_cast<int>(set.combi_bank);
    // Two Set Lists are made and the second gets no slot, to be left out of the listing. A slot
    // without a type comes back as refType 1, a Program. The Song slot points at bank pb, patch 1
    // on purpose: "Warm Pad" lives there, and its name must not leak into the Song's row.
    pcg.sbk1(2)
        .list_name(0, "Gig")
        .slot(0, 0, {.name = "Solo", .bank = pb, .patch = 0})
        .slot(0, 1, {.color = 3, .bank = pb, .patch = 1})
        .slot(0, 2, {.type = 0, .bank = cb, .patch = 0, .comment = "big"})
        .slot(0, 3, {.type = 2, .bank = pb, .patch = 1});
    bytes = pcg.bytes();
    // The folder gets the last snapshot, the one that holds Programs, Combinations and Set Lists
    // together. {1, 2} gives it two multisamples, of which the Programs play just the first; the
    // clean-up test relies on the second being idle.
    set.folder = testkit::userbank_donor_set(parent, name, UUID, {1, 2}, 997, std::string(bytes.begin(), bytes.end()));
    return set;
}

// Gives each test a data folder and a sets folder under one temporary directory. Each session()
// call starts a new engine process over that data folder: the project and store carry over between
// calls because they are on disk, while the undo history does not. Steps that must be undone
// therefore belong in the same session() call, or in an OwnerEngine that stays up.
class DonorLibraryProcess : public ::testing::Test {
protected:
    // The base path is made canonical because the tests compare whole path strings with the
    // engine's answers. A temporary directory reached through a symbolic link would otherwise give
    // two spellings of one folder.
    DonorLibraryProcess() : base_(fs::canonical(temp_.path())), data_(base_ / "data"), sets_(base_ / "sets") {
        fs::create_directories(sets_);
        fs::create_directories(base_ / "tmp");
    }

    // Sends the requests in order (signed in as the owner first unless `signed_in` is false).
    std::vector<Json> session(const std::vector<std::pair<std::string, Json>>& requests, bool signed_in = true) {
        // The sign-in takes id 0 and the caller's requests count from 1, so the two do not
        // collide.
        std::string script = signed_in ? R"({"id": 0, "method": "auth.owner_session"})" "\n" : "";
        int id = 0;
        for (const auto& [method, params] : requests)
            script += dump_json(Json::object({{"id", ++id}, {"method", method}, {"params", params}})) + "\n";
        // The whole script is handed over in one run, so all requests of a call share one process
        // and its undo history. HOME and TMPDIR point into the test's directory to keep the run
        // away from the user's own files.
        testkit::EngineRun run = testkit::run_engine(
            script, {{data_.string()}, {"HOME=" + base_.string(), "TMPDIR=" + (base_ / "tmp").string()}});
        // EXPECT is used because a GoogleTest ASSERT needs a function returning void, and this one
        // returns the replies.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::vector<Json> replies;
        // Cuts the output into lines, one reply each. For "a\nb" the first round takes "a" and
        // moves start to 2; the second finds no line break, takes "b" and sets start to the size,
        // which ends the loop. A missing final line break therefore loses nothing.
        for (std::size_t start = 0; start < run.out.size();) {
            std::size_t end = run.out.find('\n', start);
            replies.push_back(parse_json(std::string_view(run.out).substr(start, end - start)));
            start = end == std::string::npos ? run.out.size() : end + 1;
        }
        // Dropping the sign-in reply makes replies[i] belong to requests[i].
        if (signed_in && !replies.empty()) replies.erase(replies.begin());
        EXPECT_EQ(replies.size(), requests.size()) << run.out << run.err;
        // Callers index the replies by request number straight away. If the engine answered too
        // few, the mismatch is already recorded above and the missing places become null values.
        replies.resize(requests.size());
        return replies;
    }
    // Runs one request in a process of its own and expects it to succeed. Calling it between a
    // change and its undo would lose the undo step, since the next call talks to a new process.
    Json result(const std::string& method, const Json& params) {
        Json reply = session({{method, params}})[0];
        EXPECT_EQ(reply["ok"], true) << dump_json(reply);
        return reply["result"];
    }
    // Returns the package id that the other requests take. The folder path itself is not accepted
    // as a substitute there.
    std::string import(const fs::path& root) {
        return result("donor.import", Json::object({{"path", root.string()}}))["packageId"].get<std::string>();
    }
    // Folds a reply into one string, "ok" or "Type: message", so that a whole refusal can be
    // compared at once and a failed comparison prints the words the user would see.
    static std::string refusal(const Json& reply) {
        if (reply["ok"] == true) return "ok";
        return reply["error"]["type"].get<std::string>() + ": " + reply["error"]["message"].get<std::string>();
    }
    // Reads the project from disk on each call, so what the tests compare is what the engine has
    // stored and not what it holds in memory.
    Project project() const { return Project::load(open_named_folder(data_), "project.psproj"); }
    // Writes the working project as the engine keeps it: private to this user.
    void save(Project& document) const { document.save(open_named_folder(data_), "project.psproj", 0600); }
    // Places sounds in the working project between two engine runs, as the placement service would.
    void place(const std::vector<PatchSelection>& sounds) {
        // Loads, appends and saves without asking an engine. Call it while no engine is running,
        // because a live process would not be told of the change.
        Project changed = project();
        for (const PatchSelection& sound : sounds) changed.patches.push_back(sound);
        save(changed);
    }
    // Builds a placement that points back to its set three ways: by record id, by root path and by
    // .PCG path. Relocation has to rewrite both paths, so they are copied from the record here.
    // The tests use target_bank "SETLIST" or "" for a Set List slot and "U-A" for a bank.
    PatchSelection placed(const std::string& id, const DonorRecord& donor, std::string target_bank, std::string slot,
                          std::string name = "") const {
        PatchSelection sound;
        sound.id = id;
        sound.type = "Program";
        sound.donor_record_id = donor.id;
        sound.name = std::move(name);
        sound.target_bank = std::move(target_bank);
        sound.target_slot = std::move(slot);
        sound.source_donor_root_path = donor.root_path;
        // front() on an empty list is undefined, so a set without a .PCG gives an empty path.
        sound.source_pcg_path = donor.pcg_files.empty() ? "" : donor.pcg_files.front().path;
        return sound;
    }
    // The returned reference points into the document passed in, so that document must outlive it.
    // Passing project() directly works within a single expression; keeping the reference needs a
    // named Project, as the callers below have.
    const DonorRecord& donor_of(const Project& document, const std::string& name) const {
        for (const DonorRecord& donor : document.donor_records)
            if (donor.name == name) return donor;
        // Throwing ends the test with the missing name, where returning some default record would
        // let later comparisons run on nonsense.
        throw std::runtime_error("no donor " + name);
    }

    // Members are initialised in the order they are declared, so temp_ must stay before base_, and
    // base_ before the two paths built from it.
    testkit::TempDir temp_;
    fs::path base_;
    fs::path data_;
    fs::path sets_;
};

// Lists the keys in the object's own order. Comparing with a vector therefore checks the order of
// the fields as well as their names, and an extra field fails too.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

TEST_F(DonorLibraryProcess, BrowsesTheSetListsProgramsAndCombinationsOfDuderuAndNautilusSets) {
    // Both keyboards run against the same data folder, so in the second round the first set is
    // already in the library. The platform in the set's name keeps the two folders apart.
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        const std::string platform = model == PcgModel::Duderu ? "duderu" : "nautilus";
        SCOPED_TRACE(platform);
        const SoundsSet set = sounds_set(sets_, "LIVE_" + platform, model);
        const std::string id = import(set.folder.root);
        const Json by_id = Json::object({{"packageId", id}});
        // The three listings are asked in one process; a failure in any of them stops the test
        // before its result is taken apart.
        std::vector<Json> got = session({{"donor.setlists", by_id}, {"donor.programs", by_id}, {"donor.combis", by_id}});
        for (const Json& reply : got) ASSERT_EQ(reply["ok"], true) << dump_json(reply);

        const Json lists = got[0]["result"];
        EXPECT_EQ(keys_of(lists), (std::vector<std::string>{"pcgPath", "setLists", "platform"}));
        EXPECT_EQ(lists["pcgPath"], set.folder.pcg.string());
        EXPECT_EQ(lists["platform"], platform);
        ASSERT_EQ(lists["setLists"].size(), 1u);  // the empty Set List is left out
        const Json& gig = lists["setLists"][0];
        EXPECT_EQ(gig["index"], 0);
        EXPECT_EQ(gig["name"], "Gig");
        // The expected bank labels come from the bank id and the platform, because the same bank
        // may be labelled differently on the two keyboards.
        const std::string program_bank = korg_bank_name("Program", set.program_bank, platform);
        const std::string combi_bank = korg_bank_name("Combination", set.combi_bank, platform);
        // Without this an empty label on both sides would match and prove nothing. The Song slot's
        // "" also needs a real label to differ from.
        ASSERT_FALSE(program_bank.empty());
        // Slots 1 and 2 have no name of their own, so displayName falls back to the sound they
        // point at while name stays empty. Slot 2 ships because "Layer" reaches "Own Piano"
        // through its first timbre.
        const Json expected_slots = Json::array({
            Json::object({{"slot", 0}, {"name", "Solo"}, {"displayName", "Solo"}, {"refType", 1},
                          {"refBank", set.program_bank}, {"refBankName", program_bank}, {"refPatch", 0}, {"color", 0},
                          {"volume", 127}, {"comment", ""}, {"sampleTransfer", "ships"}}),
            Json::object({{"slot", 1}, {"name", ""}, {"displayName", "Warm Pad"}, {"refType", 1},
                          {"refBank", set.program_bank}, {"refBankName", program_bank}, {"refPatch", 1}, {"color", 3},
                          {"volume", 127}, {"comment", ""}, {"sampleTransfer", "rom"}}),
            Json::object({{"slot", 2}, {"name", ""}, {"displayName", "Layer"}, {"refType", 0},
                          {"refBank", set.combi_bank}, {"refBankName", combi_bank}, {"refPatch", 0}, {"color", 0},
                          {"volume", 127}, {"comment", "big"}, {"sampleTransfer", "ships"}}),
            // A Song names no sound: no bank label, nothing travels, and no Program's name.
            Json::object({{"slot", 3}, {"name", ""}, {"displayName", ""}, {"refType", 2},
                          {"refBank", set.program_bank}, {"refBankName", ""}, {"refPatch", 1}, {"color", 0},
                          {"volume", 127}, {"comment", ""}, {"sampleTransfer", "rom"}}),
        });
        // The arrays are compared whole, so a further slot, a missing one or an unexpected field
        // in a row fails here.
        EXPECT_EQ(gig["slots"], expected_slots);

        const Json programs = got[1]["result"];
        EXPECT_EQ(keys_of(programs), (std::vector<std::string>{"source", "sourceName", "objectType", "count",
                                                                "hiddenPlaceholders", "editedInits", "items",
                                                                "platform", "buildPlatform"}));
        EXPECT_EQ(programs["sourceName"], "LIVE_" + platform);
        EXPECT_EQ(programs["objectType"], "Program");
        // The Init-named Program holds settings of its own: an edited Init, listed as a sound.
        EXPECT_EQ(programs["count"], 4);
        // An untouched Init Program would be hidden and counted here. The one in this set has been
        // edited, so it moves to editedInits and the count stays at 4.
        EXPECT_EQ(programs["hiddenPlaceholders"], 0);
        EXPECT_EQ(programs["editedInits"], 1);
        EXPECT_EQ(programs["platform"], platform);
        // Only multisample 1 is played, so the size is its .KMP plus the one .KSF under it.
        // Multisample 2 is in the folder but adds nothing to any Program.
        const std::int64_t own = set.size("LIVE_" + platform + "/MS001.KMP") + set.size("LIVE_" + platform + "/MS001/S001.KSF");
        // "Stereo" reads a bank that is not the set's own, so it has no bytes to carry, just like
        // the ROM sound, but it is told apart from it as "builtin".
        const struct {
            const char* name;
            const char* transfer;
            std::int64_t bytes;
        } rows[] = {{"Own Piano", "ships", own}, {"Warm Pad", "rom", 0}, {"Stereo", "builtin", 0}};
        ASSERT_EQ(programs["items"].size(), 4u);
        // The fourth row is the edited Init; it is checked on its own because its condition
        // differs from the three in the table.
        EXPECT_EQ(programs["items"][3]["slotCondition"], "editedInit");
        for (std::size_t i = 0; i < 3; ++i) {
            const Json& item = programs["items"][i];
            SCOPED_TRACE(rows[i].name);
            EXPECT_EQ(keys_of(item), (std::vector<std::string>{"bank", "bankName", "deviceBankId", "slot", "name",
                                                                "sizeBytes", "sizeLabel", "sampleBytes", "sampleSize",
                                                                "sampleTransfer", "slotCondition", "engines"}));
            EXPECT_EQ(item["name"], rows[i].name);
            EXPECT_EQ(item["slot"], i);
            EXPECT_EQ(item["bankName"], program_bank);
            EXPECT_EQ(item["sampleTransfer"], rows[i].transfer);
            EXPECT_EQ(item["sampleBytes"], rows[i].bytes);
            // The label is worked out with the same function from the expected bytes, so it is the
            // byte count that is really tested and not the wording of sizes.
            EXPECT_EQ(item["sampleSize"], display_size(static_cast<double>(rows[i].bytes)));
            EXPECT_EQ(item["slotCondition"], "sound");
            EXPECT_EQ(item["engines"], Json::array({"HD-1"}));
        }

        const Json combis = got[2]["result"];
        EXPECT_EQ(combis["objectType"], "Combination");
        ASSERT_EQ(combis["count"], 2);
        EXPECT_EQ(combis["items"][0]["name"], "Layer");
        EXPECT_EQ(combis["items"][0]["sampleTransfer"], "ships");
        // "Layer" weighs the same as "Own Piano" alone: own for the first timbre plus 0 for the
        // ROM one.
        EXPECT_EQ(combis["items"][0]["sampleBytes"], own);
        EXPECT_EQ(combis["items"][0]["timbres"], 2);
        // Timbres are numbered from 1 for the user while the record's entries start at 0; Program
        // slots stay counted from 0. Entry {1, 1, p} thus becomes timbre 2, slot 1.
        EXPECT_EQ(combis["items"][0]["timbreParts"],
                  Json::array({Json::object({{"timbre", 1}, {"bankName", program_bank}, {"slot", 0}, {"name", "Own Piano"}}),
                               Json::object({{"timbre", 2}, {"bankName", program_bank}, {"slot", 1}, {"name", "Warm Pad"}})}));
        EXPECT_EQ(combis["items"][1]["sampleTransfer"], "rom");
        EXPECT_EQ(combis["items"][1]["timbres"], 1);
        EXPECT_EQ(combis["items"][1]["timbreParts"],
                  Json::array({Json::object({{"timbre", 1}, {"bankName", program_bank}, {"slot", 1}, {"name", "Warm Pad"}})}));
    }
}

// What each timbre of a Combination plays, as the Combinations list shows it: only the timbres that
// play, each with its Program's bank as the set's keyboard names it, its number and its name there.
TEST_F(DonorLibraryProcess, ACombinationsRowNamesTheProgramEachTimbrePlays) {
    for (const PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        const std::string platform = model == PcgModel::Duderu ? "duderu" : "nautilus";
        SCOPED_TRACE(platform);
        PcgFixture pcg(model);
        // Four Programs fill slots 0 to 3, so slot 9, used by one of the timbres below, lies past
        // the end.
        pcg.program_bank(PcgIdentity::user(0)).count(4).names({"Grand", "Strings", "Init Program", "Choir"});
        Bytes bytes = pcg.bytes();
        const std::int64_t bank = parse_pcg_inventory_bytes(ByteView(bytes), "x").bank_maps.front().device_bank_id;
        const auto p = static_cast<std::uint8_t>(bank);
        Bytes record = testkit::pcg_combination_record(model, "Big Layer", {});
        // Six entries go in and four come out. The fourth value is the timbre's state: 0x60 and
        // 0x00 take the last two out of the list although both point at "Strings", which exists.
        // Left off, as in the first four, the timbre plays.
        testkit::pcg_put_timbre_entries(record, {{0, 3, p},
                                                 {1, 0, p},
                                                 {2, 5, 6},         // a General MIDI Program
                                                 {3, 9, p},         // a slot past the bank's end
                                                 {4, 1, p, 0x60},   // sent to an external instrument
                                                 {5, 1, p, 0x00}}); // off
        pcg.combination_bank(PcgIdentity::user(0)).object(0, record);
        bytes = pcg.bytes();
        // Both rounds call the set PARTS, so the platform folder above it keeps them from sharing
        // a root.
        const std::string id = import(
            testkit::piano_set_folder(sets_ / platform, "PARTS", std::string(bytes.begin(), bytes.end())).root);
        const Json combis = result("donor.combis", Json::object({{"packageId", id}}));
        ASSERT_EQ(combis["items"].size(), 1u) << dump_json(combis);
        const std::string named = korg_bank_name("Program", bank, platform);
        const auto part = [](int timbre, const std::string& bank_name, int slot, const char* name) {
            return Json::object({{"timbre", timbre}, {"bankName", bank_name}, {"slot", slot}, {"name", name}});
        };
        // Timbres whose Program cannot be named still count: 4 is the six entries less the
        // external one and the silent one.
        EXPECT_EQ(combis["items"][0]["timbres"], 4);
        // The General MIDI timbre has a bank label but no name, since the set does not hold that
        // Program. The timbre at slot 9 keeps its bank and number with an empty name, so the user
        // can still see where it points.
        EXPECT_EQ(combis["items"][0]["timbreParts"],
                  Json::array({part(1, named, 3, "Choir"), part(2, named, 0, "Grand"), part(3, "GM", 5, ""),
                               part(4, named, 9, "")}))
            << dump_json(combis["items"][0]);
    }
}

// Adding to the user's own set, the set being built lists that set's sounds at their banks and then
// the sounds placed in it at the bank slots the export gives them, never at their Set List slots.
TEST(OwnSetListing, TheSetBeingBuiltIsTheOwnersSetWithThePlacedSoundsAtTheirBankSlots) {
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    // One engine stays up for the whole test, so the device, the build mode and the placement are
    // all seen by the listings at the end.
    testkit::OwnerEngine engine(base);
    engine.launch();
    engine.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    // Three sounds in the owner's set take bank slots 001 to 003, which leaves 004 as the first
    // place for a new one.
    const testkit::SetFolder mine = testkit::piano_set_folder(
        base / "sets", "MINE", testkit::bank_sounds_pcg("Mine", {{"My Lead", {}}, {"My Pad", {}}, {"My Bass", {}}}));
    const testkit::SetFolder gig =
        testkit::piano_set_folder(base / "sets", "GIG", testkit::bank_sounds_pcg("Gig", {{"Reed EP", {}}}));
    const std::string mine_id = engine.import(mine.root);
    const std::string gig_id = engine.import(gig.root);
    // Build mode "add" has to be chosen before anything is placed: it is what makes MINE the set
    // being built. An empty intoSetList asks for a new Set List instead of naming one of the set's
    // own.
    engine.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine_id},
                                                        {"intoSetList", ""}, {"samples", "carry"}}));
    // Into the new empty Set List the sounds go into.
    const Json lists = engine.result("plexa.setlists");
    ASSERT_FALSE(lists["setLists"].empty()) << dump_json(lists);
    const std::string list = "001";
    // Confirms that the new list is number 1, so that "001" above really names it and not a list
    // the owner already had.
    EXPECT_EQ(lists["setLists"].back()["index"], 1) << dump_json(lists);
    // The bank id is read from GIG's own file, as place_object wants the source bank in that form.
    const std::int64_t bank = parse_pcg_inventory(gig.pcg).bank_maps.front().device_bank_id;
    // The source slot is 1, where GIG holds "Reed EP". The target is Set List slot 5, chosen to
    // differ from the bank slot 004 the sound ends up in; a listing that showed the Set List slot
    // by mistake would read 005.
    const Json placed = engine.result("plexa.place_object",
                                      Json::object({{"packageId", gig_id}, {"objectType", "Program"},
                                                     {"deviceBankId", bank}, {"slot", 1}, {"targetSetList", list},
                                                     {"targetSlot", 5}}));
    // Checked before indexing, because the next line reads the first element.
    ASSERT_TRUE(placed["placedAt"].is_array() && placed["placedAt"].size() == 1u) << dump_json(placed);
    const std::string place = placed["placedAt"][0]["place"].get<std::string>();

    const Json own = engine.result("donor.programs", Json::object({{"packageId", mine_id}}));
    // "source": "plexa" asks for the set being built, where a packageId asks for an imported one.
    // Both answers have the same shape, so the two counts can be compared.
    const Json building = engine.result("donor.programs", Json::object({{"source", "plexa"}}));
    // The owner's three sounds plus the placed one. The value is fetched as a number first because
    // the sum cannot be done on the JSON value.
    ASSERT_EQ(building["count"], own["count"].get<std::int64_t>() + 1) << dump_json(building);
    EXPECT_EQ(building["sourceName"], "MINE");
    std::vector<std::string> rows;
    for (const Json& item : building["items"])
        rows.push_back(item["name"].get<std::string>() + " at " + item["whereBank"].get<std::string>() + " " +
                       item["whereNumber"].get<std::string>());
    // The owner's sounds where their set holds them, then the placed one where the placement put it.
    EXPECT_EQ(place, "USER-A 004");
    const std::vector<std::string> expected{"My Lead at USER-A 001", "My Pad at USER-A 002", "My Bass at USER-A 003",
                                            "Reed EP at USER-A 004"};
    // Compares names, places and order together: the owner's sounds come first and the placed one
    // follows at the slot the placement reported.
    EXPECT_EQ(rows, expected) << dump_json(building);
    EXPECT_EQ(place.find("Set List"), std::string::npos) << place;
    // The slot it takes held an Init Program, hidden from the list: one fewer is hidden now.
    EXPECT_EQ(building["hiddenPlaceholders"], own["hiddenPlaceholders"].get<std::int64_t>() - 1) << dump_json(building);
}

// The import needs a readable file, so the permission is taken away afterwards. The listing must
// then still succeed, with no Set Lists and a sentence that says why, instead of refusing.
TEST_F(DonorLibraryProcess, AnUnreadablePcgShowsItsSoundsAsUnknown) {
    const SoundsSet set = sounds_set(sets_, "LIVE", PcgModel::Duderu);
    const std::string id = import(set.folder.root);
    fs::permissions(set.folder.pcg, fs::perms::none);
    testkit::EngineOptions options{{data_.string()}, {"HOME=" + base_.string()}};
    // Mode bits do not stop a process running as root. This option asks for a run in which they
    // count, without which the file could be read after all.
    options.permissions_enforced = true;
    // The script is written out here because session() has no way to pass engine options.
    std::string script = R"({"id": 0, "method": "auth.owner_session"})" "\n";
    script += dump_json(Json::object({{"id", 1}, {"method", "donor.setlists"}, {"params", {{"packageId", id}}}})) + "\n";
    testkit::EngineRun run = testkit::run_engine(script, options);
    // The permissions are put back before the first check, since a failing ASSERT leaves the test
    // at once and would skip anything after it.
    fs::permissions(set.folder.pcg, fs::perms::owner_all);
    // The first line is the sign-in reply, so parsing starts behind the first line break.
    const Json reply = parse_json(run.out.substr(run.out.find('\n') + 1));
    ASSERT_EQ(reply["ok"], true) << run.out;
    EXPECT_EQ(reply["result"]["setLists"], Json::array());
    EXPECT_EQ(reply["result"]["problem"], "The set's .PCG file cannot be read, so what its sounds play is unknown.");
}

TEST_F(DonorLibraryProcess, RefusesWithTheUsersWords) {
    const SoundsSet set = sounds_set(sets_, "LIVE", PcgModel::Duderu);
    const std::string id = import(set.folder.root);
    // A path that exists but is a file, to show that relocation wants a folder and answers as if
    // nothing were there.
    testkit::write_file(sets_ / "plain.txt", "x");
    const Json unknown = Json::object({{"packageId", "nope"}});
    const Json by_id = Json::object({{"packageId", id}});
    // The package id is valid, so signing in is the one thing amiss for most of these.
    // donor.relocate also lacks its path here, and still answers with the sign-in refusal, which
    // shows that the sign-in is checked first.
    for (const char* method : {"donor.setlists", "donor.programs", "donor.combis", "donor.remove", "donor.relocate",
                               "donor.cleanup"})
        EXPECT_EQ(refusal(session({{method, by_id}}, false)[0]), "AuthError: Not signed in.") << method;

    // All ten run in one process, so this also shows that a refused request does not keep the next
    // from being answered. The project must stay unchanged throughout, as later entries still use
    // the same id.
    std::vector<Json> got = session({
        {"donor.setlists", unknown},
        {"donor.programs", Json::object()},
        {"donor.remove", unknown},
        {"donor.relocate", Json::object({{"packageId", id}, {"path", (sets_ / "gone").string()}})},
        {"donor.relocate", Json::object({{"packageId", " "}, {"path", sets_.string()}})},
        {"donor.relocate", Json::object({{"packageId", id}, {"path", (sets_ / "plain.txt").string()}})},
        {"donor.relocate", Json::object({{"packageId", id}, {"path", sets_.string()}})},
        {"donor.cleanup", Json::object({{"packageId", "  "}})},
        {"donor.cleanup", unknown},
        {"donor.setlists", Json::object({{"packageId", id}, {"maxSetLists", "many"}})},
    });
    // Nine texts for the first nine requests. A missing packageId differs from a blank one, and a
    // blank one gets "Unknown set." from donor.relocate but "Choose a set first." from
    // donor.cleanup. The sets folder itself is refused because LIVE.PCG lies one level further
    // down.
    const std::vector<std::string> expected = {
        "ValueError: Unknown set.",
        "KeyError: 'packageId'",
        "ValueError: Unknown set.",
        "ValueError: The folder you chose is not there.",
        "ValueError: Unknown set.",
        "ValueError: The folder you chose is not there.",
        "ValueError: This folder does not hold the set 'LIVE': LIVE.PCG is not in it.",
        "ValueError: Choose a set first.",
        "ValueError: Unknown set.",
    };
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(refusal(got[i]), expected[i]) << i;
    // For a number that is not one, the kind of refusal is fixed but not its wording.
    EXPECT_TRUE(refusal(got.back()).starts_with("ValueError: ")) << refusal(got.back());

    // The same .PCG name at its place but of another size is another file.
    fs::create_directories(sets_ / "COPY");
    testkit::write_file(sets_ / "COPY" / "LIVE.PCG", "short");
    // The name alone does not prove it is the same set. Here LIVE.PCG is in the chosen folder but
    // holds five bytes, so the size gives it away.
    EXPECT_EQ(refusal(session({{"donor.relocate", Json::object({{"packageId", id}, {"path", (sets_ / "COPY").string()}})}})[0]),
              "ValueError: LIVE.PCG in this folder is a different file from the one imported. If the set was saved "
              "again, import it as a new set.");
}

// Without force the removal is refused and must leave everything in place; with force it takes out
// both packages of the folder and the placements, as one step to undo.
TEST_F(DonorLibraryProcess, RemovalOfAPlacedSetIsConfirmedThenUndone) {
    const SoundsSet set = sounds_set(sets_, "LIVE", PcgModel::Duderu);
    const std::string id = import(set.folder.root);
    // The link makes one folder importable under two paths, which gives two package ids for the
    // same set.
    fs::create_directory_symlink(set.folder.root, sets_ / "ALIAS");
    const std::string second = import(sets_ / "ALIAS");  // the same folder by another spelling
    // Taken before anything is placed or removed, to compare with the store's rows after the undo.
    const Json files_before = result("donor.files", Json::object({{"packageId", id}}))["files"];
    {
        // The inner block drops this copy of the project once used. place() loads its own copy, so
        // this one goes stale as soon as it saves.
        Project document = project();
        const DonorRecord& live = donor_of(document, "LIVE");
        // The three cover both ways a sound can be placed: "a" and "b" sit in Set List slots, with
        // the bank given as "SETLIST" or left empty, and "c" sits in a bank alone and is reported
        // by its name.
        place({placed("a", live, "SETLIST", "7"), placed("b", live, "", "12"), placed("c", live, "U-A", "3", "Keys")});
    }
    const Project before = project();

    // One session on purpose: the undo works because the removal happened in the same process. The
    // forced removal names the second package id, to show that either id reaches the whole folder.
    std::vector<Json> got = session({
        {"donor.remove", Json::object({{"packageId", id}})},
        {"donor.remove", Json::object({{"packageId", second}, {"force", true}})},
        {"donor.list", Json::object()},
        {"plexa.undo", Json::object()},
        {"donor.list", Json::object()},
        {"donor.files", Json::object({{"packageId", id}})},
    });
    // Slots 7 and 12 are shown with three digits, as 007 and 012, and grouped under their Set
    // List. The total of 3 is those two plus the one in a bank.
    EXPECT_EQ(refusal(got[0]),
              "ValueError: 3 sound(s) from 'LIVE' are placed in your new set: Set List 000: slots 007, 012; 1 in a "
              "bank only, listed under \"In banks only\" on the Set Lists page: Keys. Clear those slots first, or "
              "confirm removal to drop the placements too.");
    // A fixed word beside the message lets a caller recognise this refusal without reading its
    // text. The default "" makes a missing reason fail the comparison instead of throwing.
    EXPECT_EQ(got[0]["error"].value("reason", ""), "soundsPlaced") << dump_json(got[0]);
    ASSERT_EQ(refusal(got[1]), "ok");
    // Both spellings of the folder go together, hence 2 packages, although one id was named.
    EXPECT_EQ(got[1]["result"], Json::object({{"name", "LIVE"}, {"removedPackages", 2}, {"removedPlacements", 3}}));
    EXPECT_EQ(got[2]["result"]["packages"], Json::array());
    ASSERT_EQ(refusal(got[3]), "ok");
    // The folder comes back as one row, although two packages had been taken out.
    ASSERT_EQ(got[4]["result"]["packages"].size(), 1u);
    EXPECT_EQ(got[5]["result"]["files"], files_before);
    const Project after = project();
    // Whole records are compared, so a placement that returned with a changed field or in another
    // order would fail.
    EXPECT_EQ(after.patches, before.patches);
    EXPECT_EQ(after.donor_records, before.donor_records);
}

// Removed with its placements, then stepped back and forth: each step has the whole set (project,
// placements, store rows) either in or out, as often as the user likes.
TEST_F(DonorLibraryProcess, RemovalOfAPlacedSetIsUndoneAndRedone) {
    const SoundsSet set = sounds_set(sets_, "LIVE", PcgModel::Duderu);
    const std::string id = import(set.folder.root);
    const Json by_id = Json::object({{"packageId", id}});
    const Json files_before = result("donor.files", by_id)["files"];
    ASSERT_FALSE(files_before.empty());
    {
        Project document = project();
        const DonorRecord& live = donor_of(document, "LIVE");
        place({placed("a", live, "SETLIST", "7"), placed("c", live, "U-A", "3", "Keys")});
    }
    // The reference state includes the placements, so it is read after place() and before the
    // engine starts.
    const Project before = project();

    // Started after the placements are written, so that the process begins with them. It stays up
    // for the whole test because the undo history lives in it.
    testkit::OwnerEngine engine(base_);
    engine.launch();
    // Works for placements and donor records alike. Comparing lists of ids checks which records
    // are there and in what order.
    auto ids = [](const auto& records) {
        std::vector<std::string> out;
        for (const auto& record : records) out.push_back(record.id);
        return out;
    };
    // The set must be back in all three places: the project's placements and records, the store's
    // file rows and the library list. Checking just one would miss a step that restored half of
    // it.
    auto expect_in = [&] {
        const Project document = project();
        EXPECT_EQ(ids(document.patches), ids(before.patches));
        EXPECT_EQ(ids(document.donor_records), ids(before.donor_records));
        EXPECT_EQ(engine.result("donor.files", by_id)["files"], files_before);
        EXPECT_EQ(engine.result("donor.list")["packages"].size(), 1u);
    };
    // The mirror of expect_in. donor.files is still asked with the old id and answers with an
    // empty list, not a refusal.
    auto expect_out = [&] {
        const Project document = project();
        EXPECT_TRUE(document.patches.empty());
        EXPECT_TRUE(document.donor_records.empty());
        EXPECT_EQ(engine.result("donor.files", by_id)["files"], Json::array());
        EXPECT_EQ(engine.result("donor.list")["packages"], Json::array());
    };

    // The same label is expected from the removal's undo and redo, so the user reads one name for
    // the step in both directions.
    const std::string label = "Removed the set 'LIVE' and its 2 placed sound(s)";
    EXPECT_EQ(engine.result("donor.remove", Json::object({{"packageId", id}, {"force", true}}))["removedPlacements"], 2);
    expect_out();
    EXPECT_EQ(engine.result("plexa.undo")["undone"], label);
    expect_in();
    EXPECT_EQ(engine.result("plexa.redo")["redone"], label);
    expect_out();
    // After one undo and one redo the step is back on the undo side, so a second redo has nothing
    // left. The last rounds below check the same at the other end.
    EXPECT_EQ(refusal(engine.call("plexa.redo")), "ValueError: Nothing to redo.");
    EXPECT_EQ(engine.result("plexa.undo")["undone"], label);
    expect_in();
    EXPECT_EQ(refusal(engine.call("plexa.undo")), "ValueError: Nothing to undo.");
    EXPECT_EQ(engine.result("plexa.redo")["redone"], label);
    expect_out();
    // The set an undo brought back was read beneath its folder held, not by its path.
    const std::string log = testkit::read_file(engine.data() / "logs" / "engine.log");
    // Searches the engine's log for the event name; finding it would mean that a set's file was
    // opened by its path at some point of the run.
    EXPECT_EQ(log.find("set_file_read_by_path"), std::string::npos) << log;
}

// With nothing placed, removal needs no force. It also leaves nothing to step back to, so the undo
// right after it in the same process is refused and the file rows stay gone.
TEST_F(DonorLibraryProcess, RemovalWithoutPlacementsLeavesNoUndoStep) {
    const SoundsSet set = sounds_set(sets_, "LIVE", PcgModel::Nautilus);
    const std::string id = import(set.folder.root);
    std::vector<Json> got = session({{"donor.remove", Json::object({{"packageId", id}})},
                                     {"plexa.undo", Json::object()},
                                     {"donor.files", Json::object({{"packageId", id}})}});
    EXPECT_EQ(got[0]["result"], Json::object({{"name", "LIVE"}, {"removedPackages", 1}, {"removedPlacements", 0}}));
    EXPECT_EQ(refusal(got[1]), "ValueError: Nothing to undo.");
    EXPECT_EQ(got[2]["result"]["files"], Json::array());
    EXPECT_TRUE(project().donor_records.empty());
    EXPECT_TRUE(fs::exists(set.folder.pcg));  // nothing on disk is touched
}

// The folder is copied and the set pointed at the copy. The nested set's paths begin with the old
// root too, so a plain replacement of the path's beginning would carry it along; the test shows
// that records are chosen by the set they belong to.
TEST_F(DonorLibraryProcess, RelocationMovesOnlyTheSetsOwnRecordsAndIsUndone) {
    const SoundsSet set = sounds_set(sets_, "LIVE", PcgModel::Duderu);
    const std::string id = import(set.folder.root);
    // A second set lies inside the old folder; it and its placement stay where they are.
    const fs::path inner = set.folder.root / "INNER";
    {
        Project document = project();
        // The nested set is written straight into the project, with no folder made for it on disk;
        // its paths are what matters here.
        DonorRecord& nested = document.add_donor_record(inner.string(), "INNER");
        nested.pcg_files.push_back(FileRecord{.path = (inner / "INNER.PCG").string(), .name = "INNER.PCG"});
        const DonorRecord live = donor_of(document, "LIVE");
        // Copies are taken so that building the placements does not depend on references into the
        // document being changed.
        const DonorRecord nested_copy = nested;
        document.patches.push_back(placed("own", live, "SETLIST", "1"));
        document.patches.push_back(placed("inner", nested_copy, "SETLIST", "2"));
        save(document);
    }
    const Project before = project();
    // A copy leaves the old folder in place, so the relocation is shown to work even while both
    // exist.
    fs::copy(set.folder.root, sets_ / "MOVED", fs::copy_options::recursive);
    const fs::path moved = fs::canonical(sets_ / "MOVED");

    // The id has spaces around it and the path ends in "/.", yet the answer below must carry the
    // bare id and the canonical path.
    std::vector<Json> got = session({
        {"donor.relocate", Json::object({{"packageId", " " + id + " "}, {"path", (sets_ / "MOVED" / ".").string()}})},
        {"donor.files", Json::object({{"packageId", id}})},
        {"donor.setlists", Json::object({{"packageId", id}})},
    });
    ASSERT_EQ(refusal(got[0]), "ok");
    // One placement, not two: "inner" belongs to the nested set and must not be counted or moved.
    EXPECT_EQ(got[0]["result"], Json::object({{"packageId", id}, {"name", "LIVE"}, {"rootPath", moved.string()},
                                              {"files", 7}, {"placements", 1}}));
    // The slash after the root matters: a folder whose name merely begins with MOVED would
    // otherwise pass as well.
    for (const Json& file : got[1]["result"]["files"])
        EXPECT_TRUE(file["full_path"].get<std::string>().starts_with(moved.string() + "/")) << file["full_path"];
    EXPECT_EQ(got[2]["result"]["pcgPath"], (moved / "LIVE.PCG").string());

    const Project relocated = project();
    EXPECT_EQ(donor_of(relocated, "LIVE").root_path, moved.string());
    // Later requests take the folder moved to for the set's folder, not the one it was imported from.
    struct stat moved_folder {};
    // Device and inode together identify a folder whatever its path. They are read from the file
    // system here and compared with what the relocation stored in the set's layout.
    ASSERT_EQ(::stat(moved.c_str(), &moved_folder), 0);
    EXPECT_EQ(imported_folder_of(donor_of(relocated, "LIVE").set_layout),
              (SetFolderScope::Identity{moved_folder.st_dev, moved_folder.st_ino}));
    EXPECT_EQ(donor_of(relocated, "LIVE").pcg_files.front().path, (moved / "LIVE.PCG").string());
    EXPECT_EQ(donor_of(relocated, "INNER").root_path, inner.string());
    EXPECT_EQ(donor_of(relocated, "INNER").pcg_files.front().path, (inner / "INNER.PCG").string());
    EXPECT_EQ(relocated.patches[0].source_pcg_path, (moved / "LIVE.PCG").string());
    EXPECT_EQ(relocated.patches[0].source_donor_root_path, moved.string());
    // The nested set's placement is compared whole with the state before, so any field touched by
    // the relocation shows.
    EXPECT_EQ(relocated.patches[1], before.patches[1]);

    // This is a new process, so the first relocation cannot be undone here. The set is pointed at
    // the folder it is already in, and undoing that must leave it there and not send it back to
    // the old one.
    got = session({{"donor.relocate", Json::object({{"packageId", id}, {"path", moved.string()}})},
                   {"plexa.undo", Json::object()},
                   {"donor.files", Json::object({{"packageId", id}})}});
    ASSERT_EQ(refusal(got[1]), "ok");
    for (const Json& file : got[2]["result"]["files"])
        EXPECT_TRUE(file["full_path"].get<std::string>().starts_with(moved.string() + "/")) << file["full_path"];
    got = session({{"plexa.undo", Json::object()}});
    EXPECT_EQ(refusal(got[0]), "ValueError: Nothing to undo.");  // the history lives with the process
}

// Relocates and undoes within one session, then checks that the store's rows, the library list and
// the project's records are all what they were. The copy leaves the old folder readable for the
// return.
TEST_F(DonorLibraryProcess, RelocationIsOneUndoStep) {
    const SoundsSet set = sounds_set(sets_, "LIVE", PcgModel::Duderu);
    const std::string id = import(set.folder.root);
    const Project before = project();
    fs::copy(set.folder.root, sets_ / "MOVED", fs::copy_options::recursive);
    const Json files_before = result("donor.files", Json::object({{"packageId", id}}))["files"];
    std::vector<Json> got = session({{"donor.relocate", Json::object({{"packageId", id}, {"path", (sets_ / "MOVED").string()}})},
                                     {"plexa.undo", Json::object()},
                                     {"donor.files", Json::object({{"packageId", id}})},
                                     {"donor.list", Json::object()}});
    ASSERT_EQ(refusal(got[0]), "ok");
    ASSERT_EQ(refusal(got[1]), "ok");
    EXPECT_EQ(got[2]["result"]["files"], files_before);
    EXPECT_EQ(got[3]["result"]["packages"][0]["root_path"], set.folder.root.string());
    EXPECT_EQ(project().donor_records, before.donor_records);
}

// A step back or forth judges the export's plan where its reply reads the sets: the plan judged is
// the one the next request asks, and a step whose other side was just judged builds only its own.
TEST_F(DonorLibraryProcess, AStepBackOrForthBuildsTheExportPlanOnce) {
    const SoundsSet set = sounds_set(sets_, "LIVE", PcgModel::Duderu);
    const fs::path old_root = set.folder.root;
    const std::string id = import(old_root);
    // A placement gives the export something to plan. The loaded project is a temporary, which
    // lives until this statement ends, long enough for the reference donor_of returns.
    place({placed("own", donor_of(project(), "LIVE"), "SETLIST", "1")});
    // Renamed, not copied, so the undo puts the set at a folder that no longer exists.
    fs::rename(old_root, sets_ / "MOVED");
    const fs::path moved = fs::canonical(sets_ / "MOVED");

    testkit::OwnerEngine engine(base_);
    engine.launch();
    // Counts the plans through the engine's log, where each build leaves one "merge_plan_built"
    // event. Only differences between two counts are used, since the steps before the baseline
    // build plans too.
    const auto plans_built = [&] {
        std::size_t count = 0;
        for (const Json& line : testkit::engine_log(engine.data()))
            if (line.value("event", "") == "merge_plan_built") ++count;
        return count;
    };
    // Uses call, not result, because the answer does not matter here: what is measured is whether
    // asking builds a plan, even when the set's folder is missing.
    const auto preview = [&] { engine.call("plexa.keyboard_preview", Json::object({{"targetSetList", "000"}})); };
    engine.result("donor.relocate", Json::object({{"packageId", id}, {"path", moved.string()}}));
    preview();
    // The baseline is taken after a preview, so the plan for the relocated state is already built.
    // With n as the baseline: undo n+1, preview n+1, redo n+2, preview n+2, undo n+3.
    const std::size_t relocated = plans_built();
    engine.result("plexa.undo");
    // The undo builds one plan for the state it returns to; the state it leaves was judged by the
    // preview and is not built again.
    EXPECT_EQ(plans_built(), relocated + 1);
    preview();
    EXPECT_EQ(plans_built(), relocated + 1) << "the plan the undo judged was built again";
    engine.result("plexa.redo");
    EXPECT_EQ(plans_built(), relocated + 2);
    preview();
    EXPECT_EQ(plans_built(), relocated + 2) << "the plan the redo judged was built again";
    engine.result("plexa.undo");
    // The preview just before has judged the relocated state, so this undo again costs one plan
    // and not two.
    EXPECT_EQ(plans_built(), relocated + 3);
}

// The user moved the set's folder, pointed the engine at it, looked around, and stepped back and
// forth: each step puts the whole set (project, store and what the library worked out about it)
// at one folder, and the listings in between leave the history alone.
TEST_F(DonorLibraryProcess, RelocationIsUndoneAndRedoneAcrossListings) {
    const SoundsSet set = sounds_set(sets_, "LIVE", PcgModel::Duderu);
    const fs::path old_root = set.folder.root;
    const std::string id = import(old_root);
    place({placed("own", donor_of(project(), "LIVE"), "SETLIST", "1")});
    // Read while the set is still at its old folder; expect_set_at derives the rows for either
    // folder from these.
    const Json files_before = result("donor.files", Json::object({{"packageId", id}}))["files"];
    fs::rename(old_root, sets_ / "MOVED");
    const fs::path moved = fs::canonical(sets_ / "MOVED");

    testkit::OwnerEngine engine(base_);
    engine.launch();
    const Json by_id = Json::object({{"packageId", id}});
    // Where the project, the store and the library put the set.
    auto expect_set_at = [&](const fs::path& root, const std::string& platform) {
        // Checks one root against the project's record, its placement, the store's rows and the
        // library list in turn. A step that moved some of them and not others would fail in one of
        // these.
        const Project document = project();
        const DonorRecord& live = donor_of(document, "LIVE");
        EXPECT_EQ(live.root_path, root.string());
        EXPECT_EQ(live.pcg_files.front().path, (root / "LIVE.PCG").string());
        // Inside the lambda a failing ASSERT ends just the lambda, which is enough to keep the
        // indexing below from running past the end; the test itself goes on.
        ASSERT_EQ(document.patches.size(), 1u);
        EXPECT_EQ(document.patches[0].source_pcg_path, (root / "LIVE.PCG").string());
        EXPECT_EQ(document.patches[0].source_donor_root_path, root.string());
        const Json files = engine.result("donor.files", by_id)["files"];
        ASSERT_EQ(files.size(), files_before.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Takes the old row and swaps its root: the part of the path below the old folder is
            // kept and put under the new one, so LIVE/MS001.KMP under the old root becomes
            // LIVE/MS001.KMP under MOVED. The rows are then compared whole, so nothing but the
            // path may have changed.
            Json expected = files_before[i];
            expected["full_path"] =
                (root / fs::path(expected["full_path"].get<std::string>()).lexically_relative(old_root)).string();
            EXPECT_EQ(files[i], expected);
        }
        const Json listed = engine.result("donor.list")["packages"];
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]["root_path"], root.string());
        // After an undo the set is listed at a folder that is gone, and the list has to say so
        // instead of dropping the set.
        EXPECT_EQ(listed[0]["folderMissing"], !fs::exists(root));
        EXPECT_EQ(listed[0]["platform"], platform);  // worked out again at the folder, not kept
    };

    // Names the folder the set was found in, and stays the same when the step is undone, although
    // the set then points elsewhere.
    const std::string label = "Found the set 'LIVE' in " + moved.string();
    ASSERT_EQ(engine.result("donor.relocate", Json::object({{"packageId", id}, {"path", moved.string()}}))["rootPath"],
              moved.string());
    expect_set_at(moved, "duderu");
    EXPECT_EQ(engine.result("donor.setlists", by_id)["pcgPath"], (moved / "LIVE.PCG").string());

    EXPECT_EQ(engine.result("plexa.undo")["undone"], label);
    // With the old folder gone there is no file to tell the keyboard by, so the platform is
    // expected as "unknown" and not as the "duderu" worked out before.
    expect_set_at(old_root, "unknown");
    engine.call("donor.setlists", by_id);  // the old folder is gone: whatever it answers, it changes nothing

    EXPECT_EQ(engine.result("plexa.redo")["redone"], label);
    expect_set_at(moved, "duderu");
    EXPECT_EQ(engine.result("donor.setlists", by_id)["pcgPath"], (moved / "LIVE.PCG").string());

    // The relocation is one step, back and forth as often as the user likes.
    EXPECT_EQ(refusal(engine.call("plexa.redo")), "ValueError: Nothing to redo.");
    // The listings and refused requests in between have added no step, so the same label comes up
    // again.
    EXPECT_EQ(engine.result("plexa.undo")["undone"], label);
    expect_set_at(old_root, "unknown");
    EXPECT_EQ(refusal(engine.call("plexa.undo")), "ValueError: Nothing to undo.");
    EXPECT_EQ(engine.result("plexa.redo")["redone"], label);
    expect_set_at(moved, "duderu");
}

// Two sets with the same sounds are imported but the report is asked for one, so the counts must
// cover that one alone while acrossSets names both.
TEST_F(DonorLibraryProcess, CleanupReportsDuplicatesUnusedAndSharedSounds) {
    const SoundsSet live = sounds_set(sets_, "LIVE", PcgModel::Duderu);
    const SoundsSet band = sounds_set(sets_, "BAND", PcgModel::Duderu);
    const std::string id = import(live.folder.root);
    import(band.folder.root);
    // The id has spaces around it; the report must find the set and give the id back without them.
    const Json report = result("donor.cleanup", Json::object({{"packageId", " " + id + " "}}));
    EXPECT_EQ(keys_of(report), (std::vector<std::string>{"set", "counts", "hasSetLists", "duplicates", "unused",
                                                          "notUsedBy", "acrossSets", "packageId"}));
    EXPECT_EQ(report["set"], "LIVE");
    EXPECT_EQ(report["packageId"], id);
    // The edited Init counts as a Program, which makes 4. The two multisamples have one sample
    // each.
    EXPECT_EQ(report["counts"], Json::object({{"programs", 4}, {"combinations", 2}, {"drumKits", 0},
                                              {"waveSequences", 0}, {"multisamples", 2}, {"samples", 2}}));
    EXPECT_EQ(report["hasSetLists"], true);
    // Multisample 2 is played by no Program; its sample by nothing else.
    ASSERT_EQ(report["unused"]["multisamples"].size(), 1u);
    EXPECT_EQ(report["unused"]["multisamples"][0]["where"], "MS 0002");
    ASSERT_EQ(report["unused"]["samples"].size(), 0u);
    // "Stereo" and the edited Init are played by no Combination and no Set List slot; "Rom Only"
    // has no Set List slot.
    ASSERT_EQ(report["notUsedBy"]["programs"].size(), 2u);
    // Rows follow the bank's slots: "Stereo" is at slot 2 and the edited Init at slot 3.
    EXPECT_EQ(report["notUsedBy"]["programs"][0]["name"], "Stereo");
    EXPECT_EQ(report["notUsedBy"]["programs"][1]["name"], "Init Program");
    ASSERT_EQ(report["notUsedBy"]["combinations"].size(), 1u);
    EXPECT_EQ(report["notUsedBy"]["combinations"][0]["name"], "Rom Only");
    // Both sets hold the same sounds.
    EXPECT_EQ(report["acrossSets"]["programs"].size(), 4u);
    EXPECT_EQ(report["acrossSets"]["combinations"].size(), 2u);
    // Each entry is a group of places that hold the same sound. The set asked about comes first in
    // it and the other set after.
    EXPECT_EQ(report["acrossSets"]["programs"][0][0]["set"], "LIVE");
    EXPECT_EQ(report["acrossSets"]["programs"][0][1]["set"], "BAND");
}

// Applies a change, compares the report and the listing, then takes the change back and compares
// again. Each request runs in its own process, so the change has to be kept on disk for the next
// one to see it.
TEST_F(DonorLibraryProcess, CleanupLeavesOutWhatTheChangesKeptForTheSetSetToInit) {
    const SoundsSet live = sounds_set(sets_, "LIVE", PcgModel::Duderu);
    const std::string id = import(live.folder.root);
    const Json by_id = Json::object({{"packageId", id}});
    const Json before = result("donor.cleanup", by_id);
    const Json listed = result("donor.programs", by_id);
    // With no change kept, the listing counts the set once.
    EXPECT_FALSE(listed.contains("keptCount"));
    ASSERT_EQ(before["notUsedBy"]["programs"].size(), 2u);
    // Refers into the report taken before the change, which stays alive to the end of the test.
    // Its bank and slot are used to build the operation.
    const Json& stereo = before["notUsedBy"]["programs"][0];
    ASSERT_EQ(stereo["name"], "Stereo");
    // The bank and slot are passed on just as the report gave them, so this also shows that a row
    // of the report can be used directly to name the sound to change.
    const Json op = Json::object({{"type", "initialiseUnused"},
                                  {"items", Json::array({Json::object({{"kind", "Program"},
                                                                       {"bank", stereo["bank"]},
                                                                       {"slot", stereo["slot"]}})})},
                                  {"includeFactoryBanks", true}});
    ASSERT_EQ(result("donor.tidy_apply", Json::object({{"packageId", id}, {"op", op}}))["applied"], true);
    // "Stereo" is an Init now (this set's only Init record is an edited one, which the report
    // names as such): the unused sound is listed no more, and nothing else changes.
    const Json after = result("donor.cleanup", by_id);
    // Looks through all remaining rows, so it does not depend on where the sound stood in the
    // list.
    for (const Json& row : after["notUsedBy"]["programs"]) EXPECT_NE(row["name"], "Stereo") << dump_json(row);
    EXPECT_EQ(after["notUsedBy"]["combinations"], before["notUsedBy"]["combinations"]);
    EXPECT_EQ(after["unused"], before["unused"]);
    // The Programs listing keeps the saved file's rows, whose slots placements name, and counts
    // the set as the kept change leaves it as the report does.
    const Json relisted = result("donor.programs", by_id);
    // The rows must not change: placements refer to slots of the saved file, so the kept change
    // shows in keptCount and not in the items.
    EXPECT_EQ(relisted["items"], listed["items"]);
    EXPECT_EQ(relisted["keptCount"], after["counts"]["programs"]);
    // Taken back, the report lists it again.
    ASSERT_EQ(result("donor.tidy_remove", Json::object({{"packageId", id}, {"opIndex", 0}, {"tidyOnly", true}})).is_object(),
              true);
    // Index 0 is the one change kept for this set. With it gone the unused list must equal the
    // first report in full, and keptCount disappears again.
    EXPECT_EQ(result("donor.cleanup", by_id)["notUsedBy"], before["notUsedBy"]);
    EXPECT_FALSE(result("donor.programs", by_id).contains("keptCount"));
}

}  // namespace
}  // namespace quorvex
