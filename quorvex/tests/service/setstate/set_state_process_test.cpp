// The set state service through the real engine process: two generated sets are imported, a
// project placing their sounds is opened, and one scripted session chooses the keyboard and the
// way of building, edits Set Lists and slots, fixes a transposed slot, asks the pre-export checks
// and steps through undo and redo. Each reply, each refusal's exact words and the project the
// engine keeps afterwards are checked.
#include <gtest/gtest.h>

#include <set>

#include "core/objects/hd1_ms_decoding.hpp"
#include "models/project_bundle.hpp"
#include "models/project_schema.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::EngineOptions;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::SetFolder;
using testkit::TempDir;

// This one bank identity has to match in two places: the zone of "Warm Pad" names it, and the LIVE
// set folder is built with it. If the two differed, the pad would no longer point at its own set's
// samples, and the expected "ships" and byte counts would not hold.
constexpr std::string_view LIVE_BANK = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f4001";

// The parse result is dereferenced without a check, so the text must be a well-formed UUID. The
// bytes are copied in the order parse_uuid returns them.
Bytes uuid_field(std::string_view text) {
    auto bytes = *hd1_ms_decoding::parse_uuid(text);
    return Bytes(bytes.begin(), bytes.end());
}

// Builds a Program with a single zone. What it plays depends on the last two arguments: `field`
// says which bank the multisample is in, either a UUID field or a numbered ROM bank field, and
// `number` picks the multisample in that bank.
Bytes program(PcgModel model, const std::string& name, const Bytes& field, std::uint16_t number) {
    return testkit::pcg_program_record(model, {.name = name, .hd1_zones = {{1, 0, 1, field, number}}});
}

// LIVE (a NAUTILUS set): "Warm Pad" plays multisample 1 of the set's own bank, "Rom Keys" the ROM.
std::string live_pcg() {
    PcgFixture pcg(PcgModel::Nautilus);
    auto& programs = pcg.program_bank(PcgIdentity::user(0)).count(2);
    programs.object(0, program(PcgModel::Nautilus, "Warm Pad", uuid_field(LIVE_BANK), 1));
    programs.object(1, program(PcgModel::Nautilus, "Rom Keys", testkit::pcg_numbered_bank_field(0), 3));
    // The slot has a name of its own, "Pad Slot", and points to bank 17, patch 0, which is "Warm
    // Pad" in the first user bank. The donor preview (request 51) follows this link and must
    // report the Program's name, not the slot's.
    pcg.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "Pad Slot", .bank = 17, .patch = 0});
    Bytes bytes = pcg.bytes();
    // Built from iterators, so the length comes from the byte range and zero bytes inside the PCG
    // data are kept.
    return std::string(bytes.begin(), bytes.end());
}

// OLD (a DUDERU set): "Old Lead" plays the ROM.
std::string old_pcg() {
    PcgFixture pcg(PcgModel::Duderu);
    pcg.program_bank(PcgIdentity::user(0)).count(1).object(
        0, program(PcgModel::Duderu, "Old Lead", testkit::pcg_numbered_bank_field(0), 3));
    Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Splits the engine's output into one JSON value per line. A last line without a newline is still
// read: `end` is npos, substr clips to what is left, and `start` jumps to the end of the text. A
// blank line would be handed to the parser as empty text.
std::vector<Json> replies_of(const std::string& out) {
    std::vector<Json> parsed;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        parsed.push_back(parse_json(std::string_view(out).substr(start, end - start)));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return parsed;
}

// Gives each test its own temporary home with a data folder for the engine. The data folder
// outlives a single engine run within a test, so a later session or working() sees what an earlier
// run stored.
class SetStateProcess : public ::testing::Test {
protected:
    // base_ is computed from temp_ and data_ from base_, so the three members must stay declared
    // in that order. Only "tmp" is created here; a test that puts a project into data_ before the
    // engine has run must create that folder itself.
    SetStateProcess() : base_(fs::canonical(temp_.path())), data_(base_ / "data") {
        fs::create_directories(base_ / "tmp");
    }

    // Signs in as the owner and sends the requests; the replies in order (sign-in left out).
    std::vector<Json> session(const std::vector<std::pair<std::string, Json>>& requests) {
        // Sign-in takes id 0 and goes first, so the caller's requests are numbered from 1.
        std::string script = R"({"id": 0, "method": "auth.owner_session"})" "\n";
        int id = 0;
        for (const auto& [method, params] : requests)
            script += dump_json(Json::object({{"id", ++id}, {"method", method}, {"params", params}})) + "\n";
        // HOME and TMPDIR both point into the test's folder, so what the engine looks up through
        // them stays out of the real user's directories.
        EngineOptions options{{data_.string()}, {"HOME=" + base_.string(), "TMPDIR=" + (base_ / "tmp").string()}};
        testkit::EngineRun run = testkit::run_engine(script, options);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::vector<Json> replies = replies_of(run.out);
        // One reply more than the requests is expected, because sign-in answers too. This check
        // does not stop the test, so the lines below still have to cope with too few replies.
        EXPECT_EQ(replies.size(), requests.size() + 1) << run.out << run.err;
        if (!replies.empty()) replies.erase(replies.begin());
        // Pads a short run with null values, so indexing by request number stays inside the vector
        // even when the engine stopped early.
        replies.resize(requests.size());
        return replies;
    }

    // Reads the project back from the engine's data folder instead of from a reply, so the checks
    // see what was really stored. The file must exist already.
    Project working() const { return Project::from_dict(load_project_payload(read_file_bytes(data_ / "project.psproj"))); }

    TempDir temp_;
    fs::path base_;
    fs::path data_;
};

// Makes the record of one Program placed in Set List 000. `slot` is the Program's number in its
// source bank, while `target_slot` is the three-digit place in the Set List. Callers change single
// fields afterwards for other cases, such as a sound that goes only into a bank.
PatchSelection placed(const std::string& id, const DonorRecord& donor, const std::string& pcg, int slot,
                      const std::string& name, const std::string& target_slot) {
    PatchSelection patch;
    patch.id = id;
    patch.type = "Program";
    patch.name = name;
    patch.donor_record_id = donor.id;
    patch.source_donor_name = donor.name;
    patch.source_pcg_path = pcg;
    patch.source_reference_type = "Program";
    // The same bank number as in the LIVE set's own slot. It is shown by the keyboard's own
    // naming: number 17 reads "G" on a NAUTILUS and "USER-A" on a DUDERU, which the report checks
    // rely on.
    patch.source_reference_bank = "17";
    patch.source_reference_slot = std::to_string(slot);
    patch.source_reference_name = name;
    patch.bank = "U-A";
    patch.slot = std::to_string(slot);
    patch.target_bank = "SETLIST";
    patch.target_set_list_index = "000";
    patch.target_slot = target_slot;
    return patch;
}

// Joins the error's type and message into one string, so a single comparison pins both the kind of
// refusal and its exact words.
std::string error_of(const Json& reply) {
    EXPECT_EQ(reply["ok"], false) << dump_json(reply);
    return reply["error"]["type"].get<std::string>() + ": " + reply["error"]["message"].get<std::string>();
}

// The requests of the scripted session, by their numbers in it (the project opened is request 1).
std::vector<std::pair<std::string, Json>> scripted_requests(const fs::path& project, const std::string& live_id) {
    // Turns a braced list of name and value pairs into a Json object, so the requests below can be
    // written without Json::object.
    auto list = [](Json params) { return params; };
    // A request's position is its id, and the checks look replies up by that number, so inserting
    // or removing a line shifts every later check. The order also carries state: 22 transposes
    // slot 1 for 30 to 36 to work on, 38 changes the keyboard for everything after it, and 44
    // makes the list that 46 to 49 sort, delete and restore.
    return {
        {"plexa.open", Json::object({{"path", project.string()}})},                        // 1
        {"plexa.state", Json::object()},                                                   // 2
        {"plexa.set_device", Json::object({{"device", " NAUTILUS "}, {"asked", true}})},  // 3
        {"plexa.set_device", Json::object({{"device", "Korg 9 "}})},                       // 4
        {"plexa.set_device", Json::object()},                                              // 5
        {"plexa.set_build_mode", Json::object({{"mode", "edit"}})},                        // 6
        {"plexa.set_build_mode", Json::object({{"mode", " New "}, {"samples", "CARRY"}})}, // 7
        {"plexa.build_mode", Json::object()},                                              // 8
        {"plexa.my_set_lists", Json::object()},                                            // 9
        {"plexa.add_setlist", Json::object({{"name", "  Encores  "}})},                    // 10
        {"plexa.rename", list({{"targetSetList", 1}, {"name", "  Caf\u00e9 Night  "}})},   // 11
        {"plexa.rename", list({{"targetSetList", 9}, {"name", "x"}})},                     // 12
        {"plexa.rename", list({{"name", "\u65e5\u672c"}})},                                // 13
        {"plexa.rename", list({{"name", "   "}})},                                         // 14
        {"plexa.rename_slot", list({{"targetSlot", 1}, {"name", "Lead Pad"}})},            // 15
        {"plexa.rename_slot", list({{"targetSlot", "50"}, {"name", "x"}})},                // 16
        {"plexa.set_comment", list({{"targetSlot", "1"}, {"comment", "line one\r\nl\u00e8ne two"}})},  // 17
        {"plexa.set_comment", list({{"targetSlot", 7}})},                                  // 18
        {"plexa.set_color", list({{"targetSlots", {1, 2, 9}}, {"color", "3"}})},           // 19
        {"plexa.set_color", list({{"targetSlot", 1}, {"color", 16}})},                     // 20
        {"plexa.set_color", list({{"targetSlots", Json::array()}})},                       // 21
        {"plexa.set_slot_settings",
         list({{"targetSlots", {1, "001"}}, {"settings", {{"volume", "100"}, {"transpose", 7}}}})},  // 22
        {"plexa.set_slot_settings", list({{"targetSlots", Json::array({1})}, {"settings", {{"transpose", 25}}}})},    // 23
        {"plexa.set_slot_settings", list({{"targetSlots", Json::array({1})}, {"settings", {{"volume", {1, 2}}}}})},   // 24
        {"plexa.set_slot_settings", list({{"targetSlots", Json::array({60})}, {"settings", {{"volume", 1}}}})},       // 25
        {"plexa.set_list_settings", list({{"settings", {{"eqTrim", 50}, {"slotStyle", "1"}}}})},         // 26
        {"plexa.set_list_settings", list({{"settings", {{"tempo", 1}, {"colour", 2}, {"eqTrim", 1}}}})}, // 27
        {"plexa.set_list_settings", list({{"settings", {{"eqBands", "loud"}}}})},                       // 28
        {"plexa.set_list_settings", list({{"targetSetList", 5}})},                                       // 29
        {"plexa.transpose_hazards", Json::object()},                                       // 30
        {"plexa.fix_transpose_hazard", list({{"targetSlot", 1}, {"mode", "keepDrums"}})},  // 31
        {"plexa.fix_transpose_hazard", list({{"targetSlot", 1}, {"mode", " trans0 "}})},   // 32
        {"plexa.fix_transpose_hazard", list({{"targetSlot", 1}, {"mode", "trans0"}})},     // 33
        {"plexa.fix_transpose_hazard", list({{"targetSlot", 8}, {"mode", "trans0"}})},     // 34
        {"plexa.undo", Json::object()},                                                    // 35
        {"plexa.redo", Json::object()},                                                    // 36
        {"plexa.nautilus_for_duderu", Json::object()},                                     // 37
        {"plexa.set_device", Json::object({{"device", "duderu"}})},                        // 38
        {"plexa.nautilus_for_duderu", Json::object()},                                     // 39
        {"plexa.usersample_survey_for_nautilus", Json::object()},                          // 40
        {"plexa.known_limitations", Json::object()},                                       // 41
        {"plexa.setlists", Json::object()},                                                // 42
        {"plexa.duplicate_setlist", list({{"targetSetList", "x1"}})},                      // 43
        {"plexa.duplicate_setlist", list({{"name", "Copy"}, {"targetSetList", " "}})},     // 44
        {"plexa.duplicate_setlist", list({{"targetSetList", 200}})},                       // 45
        {"plexa.sort_slots", list({{"targetSetList", 2}, {"by", "size"}})},                // 46
        {"plexa.sort_slots", list({{"targetSetList", 2}})},                                // 47
        {"plexa.delete_setlist", list({{"targetSetList", 2}})},                            // 48
        {"plexa.undo", Json::object()},                                                    // 49
        {"plexa.delete_setlist", list({{"targetSetList", 7}})},                            // 50
        {"donor.keyboard_preview", list({{"packageId", live_id}})},                        // 51
        {"donor.keyboard_preview", list({{"packageId", live_id}, {"setListIndex", "3"}})}, // 52
        {"plexa.keyboard_preview", Json::object()},                                        // 53
        {"plexa.state", list({{"targetSetList", 0}})},                                     // 54
    };
}

// The report: each placement with how its samples travel and what they weigh; the sound in a bank
// shares the pad's files, so the budget counts them once.
void expect_report(const Json& state, std::int64_t pad_bytes) {
    // The project has five sounds, but the one placed only in a bank is listed under
    // bankPlacements, which leaves four here. As a fatal check it also guards the indexing below.
    ASSERT_EQ(state["placements"].size(), 4u) << dump_json(state);
    Json pad = state["placements"][0];
    // The project stores the slot as the text "001"; the report gives it as the number 1.
    EXPECT_EQ(pad["targetSlot"], 1);
    // The pad comes from a NAUTILUS set and is reported for a NAUTILUS, so both names of its bank
    // agree.
    EXPECT_EQ(pad["sourceBank"], pad["refBankName"]);
    // The DUDERU sound's bank 17 is USER-A in its own set and G on the NAUTILUS built for.
    Json lead = state["placements"][2];
    EXPECT_EQ(lead["sourceBank"], "USER-A");
    EXPECT_EQ(lead["ownBankName"], "USER-A");
    EXPECT_EQ(lead["refBankName"], "G");
    EXPECT_EQ(pad["sampleTransfer"], "ships");
    // One KMP file and one KSF file, the same two files whose sizes make up `pad_bytes`.
    EXPECT_EQ(pad["fileCount"], 2);
    EXPECT_EQ(pad["sampleBytes"], pad_bytes);
    EXPECT_EQ(state["placements"][1]["sampleTransfer"], "rom");
    EXPECT_EQ(state["placements"][1]["sampleBytes"], 0);
    EXPECT_EQ(state["placements"][3]["sampleTransfer"], "rom");  // its set file is gone
    ASSERT_EQ(state["bankPlacements"].size(), 1u);
    EXPECT_EQ(state["bankPlacements"][0]["sampleBytes"], pad_bytes);
    Json budget = state["budget"];
    // The lead's weight is taken from the report itself, so the total below checks that the budget
    // adds up, not what the lead weighs.
    const std::int64_t lead_bytes = state["placements"][2]["sampleBytes"].get<std::int64_t>();
    // The pad is used twice, in slot 1 and in the bank. If its files weighed 1000 bytes and the
    // lead's 0, adding up each use would give 2000; the budget must say 1000 and report the other
    // 1000 as saved by sharing.
    EXPECT_EQ(budget["sampleBytes"], pad_bytes + lead_bytes);
    EXPECT_EQ(budget["sharedSavedBytes"], pad_bytes);
    EXPECT_EQ(budget["overLimit"], false);
    EXPECT_EQ(budget["limitLabel"], "1.7 GB");
    std::vector<std::string> keys;
    // The names are compared in the order the reply has them, so a field that is added, dropped or
    // moved fails here.
    for (const auto& [key, value] : state.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"targetSetList", "targetName", "exportName", "placements", "lockedSlots",
                                               "intoMySetList", "bankPlacements", "device", "budget"}));
}

// The project the engine keeps holds every change of the session.
void expect_project_kept(const Project& after) {
    // The keyboard was chosen twice, "nautilus" in request 3 and "duderu" in request 38; the last
    // choice is the one kept.
    EXPECT_EQ(after.output.target_device, "duderu");
    EXPECT_EQ(after.output.sample_mode, "carry");
    ASSERT_EQ(after.target_set_lists.size(), 3u);  // the deleted copy came back with undo
    EXPECT_EQ(after.target_set_lists[1].name, "Cafe Night");
    // The text "1" sent for slotStyle was stored as a number. eqTrim is still 50 although request
    // 27 also sent a valid eqTrim of 1: its unknown names made the engine refuse the request as a
    // whole.
    EXPECT_EQ(after.target_set_lists[0].settings, Json::parse(R"({"eqTrim": 50, "slotStyle": 1})"));
    // The pad was added first and stays the first record, even after a copied list was sorted,
    // deleted and restored.
    const PatchSelection& first = after.patches[0];
    EXPECT_EQ(first.custom_name, "Lead Pad");
    // The comment was sent with a carriage return and line feed and an accented letter; it is kept
    // with a plain line feed and the bare letter.
    EXPECT_EQ(first.slot_comment, "line one\nlene two");
    EXPECT_EQ(first.slot_color, 3);
    // Volume was sent as the text "100". Transpose was set to 7, then to 0, undone and redone, so
    // 0 is what remains; the refused 25 left no trace.
    EXPECT_EQ(first.slot_settings, Json::parse(R"({"volume": 100, "transpose": 0})"));
    EXPECT_EQ(after.patches[1].slot_color, 3);
}

// Runs two engine processes over the same data folder. The first only imports the sets; the test
// then reads the stored project, adds placements to it, saves it under another name, and the
// second process opens that file and plays the script.
TEST_F(SetStateProcess, AScriptedSessionOverImportedSets) {
    SetFolder live = testkit::userbank_donor_set(base_ / "sets", "LIVE", LIVE_BANK, {1}, 997, live_pcg());
    SetFolder old = testkit::piano_set_folder(base_ / "sets", "OLD", old_pcg());
    std::vector<Json> imported = session({{"donor.import", Json::object({{"path", live.root.string()}})},
                                          {"donor.import", Json::object({{"path", old.root.string()}})}});
    ASSERT_EQ(imported[0]["ok"], true) << dump_json(imported[0]);
    ASSERT_EQ(imported[1]["ok"], true) << dump_json(imported[1]);
    const std::string live_id = imported[0]["result"]["packageId"].get<std::string>();

    // The project places three sounds in Set List 000, one only into a bank, and one whose set
    // file is gone.
    Project project = working();
    // Fatal, because the next two lines index both records.
    ASSERT_EQ(project.donor_records.size(), 2u);
    // The order of the records is not assumed: LIVE is found by name, and the other one is picked
    // by comparing addresses. Both are references into `donor_records`, so that vector must not
    // grow while they are in use; only `patches` does.
    const DonorRecord& live_set = project.donor_records[0].name == "LIVE" ? project.donor_records[0] : project.donor_records[1];
    const DonorRecord& old_set = &live_set == &project.donor_records[0] ? project.donor_records[1] : project.donor_records[0];
    project.patches.push_back(placed("pad", live_set, live.pcg.string(), 0, "Warm Pad", "001"));
    project.patches.push_back(placed("keys", live_set, live.pcg.string(), 1, "Rom Keys", "002"));
    project.patches.push_back(placed("lead", old_set, old.pcg.string(), 0, "Old Lead", "003"));
    PatchSelection banked = placed("banked", live_set, live.pcg.string(), 0, "Warm Pad", "004");
    // Only the target kind changes. The record still carries Set List "000" and slot "004", which
    // is why the set list count in request 42 includes it while slot 4 in request 53 stays
    // unoccupied.
    banked.target_bank = "BANK";
    project.patches.push_back(banked);
    // The donor record is real, but nothing exists at this PCG path. The sound must be reported as
    // missing, not make the session fail.
    project.patches.push_back(placed("gone", live_set, (base_ / "gone" / "GONE.PCG").string(), 0, "Gone", "005"));
    Bytes sealed = seal_project_text(project.to_json_text());
    // Written beside the data folder, not into it, so it takes effect only through plexa.open. The
    // file's name, "P", comes back as exportName.
    testkit::write_file(base_ / "P.psproj", std::string(sealed.begin(), sealed.end()));
    const std::int64_t pad_bytes = static_cast<std::int64_t>(fs::file_size(live.kmp_files[0]) + fs::file_size(live.ksf_files[0]));

    std::vector<Json> got = session(scripted_requests(base_ / "P.psproj", live_id));
    // Takes the request number, counted from 1, and returns a copy of its result. A failed request
    // is reported with its number and the test goes on.
    auto result = [&](int id) {
        EXPECT_EQ(got[id - 1]["ok"], true) << id << ": " << dump_json(got[id - 1]);
        return got[id - 1]["result"];
    };
    auto refusal = [&](int id) { return error_of(got[id - 1]); };

    expect_report(result(2), pad_bytes);

    // Keyboard and build mode.
    EXPECT_EQ(result(3)["device"]["selected"], "nautilus");
    EXPECT_EQ(result(3)["device"]["chosen"], true);
    EXPECT_FALSE(result(3).contains("notes"));
    // The refusal quotes the name as it was sent, including its trailing space.
    EXPECT_EQ(refusal(4), "ValueError: Plexa Studio does not know the keyboard 'Korg 9 '.");
    EXPECT_EQ(refusal(5), "ValueError: No keyboard was chosen.");
    EXPECT_EQ(refusal(6), "ValueError: Choose how to build: a new set, or add to your own set.");
    // The whole reply is compared, so the fields that belong to the user's own set must be there
    // and empty when a new set is built.
    Json mode = Json::parse(R"({"mode": "new", "samples": "carry", "packageId": "", "setName": "", "setOwnName": "",
                               "ready": true, "intoSetList": "", "intoSetListName": ""})");
    EXPECT_EQ(result(7), mode);
    EXPECT_EQ(result(8), mode);
    EXPECT_EQ(result(9), Json::parse(R"({"setLists": [], "intoSetList": ""})"));

    // Set Lists and their names.
    EXPECT_EQ(result(10), Json::parse(R"({"index": 1, "name": "Encores"})"));
    EXPECT_EQ(result(11)["targetSetList"], "001");
    // The accented letter has a plain Latin form and is replaced by it. The Japanese name in
    // request 13 has none, so that one is refused instead.
    EXPECT_EQ(result(11)["targetName"], "Cafe Night");
    EXPECT_EQ(result(11)["exportName"], "P");  // the project opened, not the list
    EXPECT_EQ(refusal(12), "ValueError: Target Set List 009 is not defined.");
    EXPECT_EQ(refusal(13), "ValueError: The keyboard shows only Latin letters, digits and punctuation in names. "
                           "Please use them for this name.");
    EXPECT_EQ(refusal(14), "ValueError: Set List name cannot be empty.");
    // Request 15 names no Set List and reaches the pad in list 000.
    EXPECT_EQ(result(15)["placements"][0]["name"], "Lead Pad");
    EXPECT_EQ(refusal(16), "ValueError: Slot 050 is empty - place a sound first.");

    // Slot comments, colours and settings.
    EXPECT_EQ(result(17)["placements"][0]["comment"], "line one\nlene two");
    // This refusal has a long dash where those for requests 16 and 34 have a hyphen; the exact
    // text of each is pinned.
    EXPECT_EQ(refusal(18), "ValueError: Slot 007 is empty \u2014 place a sound first.");
    // Slots 1, 2 and 9 were sent. Slot 9 is empty and is passed over, so two are updated. With a
    // list of slots, empty ones are not an error: request 25 names only the empty slot 60 and gets
    // 0.
    EXPECT_EQ(result(19)["updated"], 2);
    EXPECT_EQ(result(19)["placements"][1]["color"], 3);
    EXPECT_EQ(refusal(20), "ValueError: Color must be 0..15.");
    EXPECT_EQ(refusal(21), "ValueError: Select at least one slot.");
    // 1 and "001" are the same slot, so it counts once.
    EXPECT_EQ(result(22), Json::parse(R"({"updated": 1})"));
    EXPECT_EQ(refusal(23), "ValueError: transpose is out of range.");
    // A volume of the wrong type, here an array, gets the same refusal as a number outside the
    // range.
    EXPECT_EQ(refusal(24), "ValueError: volume is out of range.");
    EXPECT_EQ(result(25), Json::parse(R"({"updated": 0})"));
    EXPECT_EQ(result(26), Json::parse(R"({"updated": 1})"));
    // The unknown names are listed alphabetically, not in the order sent, which was tempo and then
    // colour.
    EXPECT_EQ(refusal(27), "ValueError: Unknown Set List settings: ['colour', 'tempo']");
    EXPECT_EQ(refusal(28), "ValueError: The Graphic EQ has nine bands of -18 dB to +18 dB.");
    EXPECT_EQ(refusal(29), "ValueError: Set List not found.");

    // The transposed slot and its fixes.
    EXPECT_EQ(result(30)["keepDrumsAvailable"], false);
    EXPECT_EQ(refusal(31), "ValueError: Keeping the drums in place is not available yet. Set Trans to 0 for this "
                           "slot, or keep it if you meant it.");
    EXPECT_EQ(result(32)["updated"], 1);
    EXPECT_EQ(result(32)["variant"], nullptr);
    // Trans is already 0 after request 32, so asking again succeeds and changes nothing.
    EXPECT_EQ(result(33), Json::parse(R"({"updated": 0})"));
    EXPECT_EQ(refusal(34), "ValueError: Slot 008 is empty - place a sound first.");
    EXPECT_EQ(result(35)["undone"], "Set Trans to 0 on Set List 000, slot 001");
    // Redo puts Trans back to 0, the value the kept project is checked for at the end.
    EXPECT_EQ(result(36)["redone"], "Set Trans to 0 on Set List 000, slot 001");

    // The pre-export checks.
    EXPECT_EQ(result(37)["sounds"], Json::array());
    EXPECT_EQ(result(37)["targetLabel"], "Korg Nautilus");
    Json nautilus_sounds = result(39)["sounds"];
    ASSERT_EQ(nautilus_sounds.size(), 3u) << dump_json(nautilus_sounds);
    // The sound goes by the name the user gave it, "Lead Pad", not by its Program's name.
    EXPECT_EQ(nautilus_sounds[0], Json::parse(R"({"setList": "000", "slot": "001", "name": "Lead Pad",
        "source": "LIVE", "bankOnly": false, "patchId": "pad", "where": "Set List 000, slot 001"})"));
    EXPECT_EQ(nautilus_sounds[2]["patchId"], "banked");  // bank-only sounds last
    EXPECT_EQ(result(40)["sounds"], Json::array());
    EXPECT_EQ(result(40)["steps"].size(), 5u);
    EXPECT_EQ(result(41)["sounds"], Json::parse(R"([{"name": "Gone", "where": "Set List 000, slot 005",
        "bankOnly": false, "setList": "000", "kind": "missing"}])"));

    // Whole Set Lists: listed, copied, sorted, deleted and brought back.
    // Each list named by its identity too, one for each.
    Json listed = result(42);
    std::set<std::string> ids;
    // A row without an id adds an empty string, which the check for "" catches, and two equal ids
    // would leave fewer than two in the set. The id is then removed so the rows can be compared
    // with fixed text.
    for (Json& row : listed["setLists"]) {
        ids.insert(row.value("id", std::string()));
        row.erase("id");
    }
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_FALSE(ids.contains(""));
    // List 000 counts 5 because the sound placed only in a bank still names this list. Copying it
    // in request 44 takes just 4, the ones that really stand in slots. Its EQ reads "custom" after
    // eqTrim was set to 50.
    EXPECT_EQ(listed, Json::parse(R"({"setLists": [
        {"index": 0, "name": "Set List 000", "placements": 5, "eq": "custom"},
        {"index": 1, "name": "Cafe Night", "placements": 0, "eq": "flat"}]})"));
    EXPECT_EQ(refusal(43), "ValueError: targetSetList must be a Set List number, 000 to 127.");
    // The target was sent as a single space, which counts as not given, so the copy goes to the
    // next number, 2. "x1" in request 43 is not blank and is refused.
    EXPECT_EQ(result(44), Json::parse(R"({"index": 2, "name": "Copy", "placementsCopied": 4})"));
    EXPECT_EQ(refusal(45), "ValueError: There is no Set List 200: a keyboard has Set Lists 000 to 127.");
    EXPECT_EQ(refusal(46), "ValueError: We cannot sort by 'size'.");
    EXPECT_FALSE(result(47)["slots"].empty());
    // "Gone" stands last in the copied list, in slot 5, but comes first by name, so the sort has
    // something to move.
    EXPECT_GT(result(47)["moved"].get<int>(), 0);
    EXPECT_EQ(result(48), Json::parse(R"({"index": "002", "name": "Copy", "placementsRemoved": 4})"));
    // Deleting the list and its four sounds is one step, so a single undo brings all of it back.
    // The final count of three Set Lists depends on this.
    EXPECT_EQ(result(49)["undone"], "Deleted Set List 002 'Copy' and its 4 sound(s)");
    EXPECT_EQ(refusal(50), "ValueError: Set List 007 does not exist in this project.");

    // A donor Set List as the keyboard shows it, with the lists one can page to.
    Json preview = result(51);
    EXPECT_EQ(preview["number"], 0);
    EXPECT_EQ(preview["name"], "Gig");
    EXPECT_EQ(preview["platform"], "nautilus");
    EXPECT_EQ(preview["slots"][0]["soundName"], "Warm Pad");
    EXPECT_EQ(preview["setLists"], Json::parse(R"([{"index": 0, "name": "Gig"}])"));
    EXPECT_EQ(refusal(52), "ValueError: Source Set List not found.");
    Json target = result(53);
    // The new set's Set List as the keyboard will show it: every slot with the edits above; the
    // places stay pending while no base for the keyboard is at hand.
    EXPECT_EQ(target["number"], 0);
    // The preview follows the keyboard chosen in request 38, whereas the donor preview above names
    // the donor set's own.
    EXPECT_EQ(target["platform"], "duderu");
    EXPECT_EQ(target["placesPending"], true);
    EXPECT_EQ(target["eqTrim"], 50);
    ASSERT_EQ(target["slots"].size(), 128u);
    // The slot renamed, the Program it plays keeps its own name.
    EXPECT_EQ(target["slots"][1]["name"], "Lead Pad");
    EXPECT_EQ(target["slots"][1]["soundName"], "Warm Pad");
    EXPECT_EQ(target["slots"][1]["comment"], "line one\nlene two");
    EXPECT_EQ(target["slots"][1]["volume"], 100);
    EXPECT_EQ(target["slots"][2]["soundName"], "Rom Keys");
    EXPECT_EQ(target["slots"][4]["occupied"], false);  // the sound placed only into a bank
    EXPECT_EQ(target["setLists"],
              Json::parse(R"([{"index": 0, "name": "Set List 000"}, {"index": 1, "name": "Cafe Night"}, {"index": 2, "name": "Copy"}])"));
    // Built for a DUDERU, the NAUTILUS sound's bank G is named as the DUDERU names it.
    const Json built_for_duderu = result(54);
    // Looked up by the source name, because the placement itself is now called "Lead Pad". If
    // nothing matches, `pad` stays null and the check after the loop stops the test.
    Json pad;
    for (const Json& placement : built_for_duderu["placements"])
        if (placement["sourceName"] == "Warm Pad") pad = placement;
    ASSERT_TRUE(pad.is_object()) << dump_json(built_for_duderu);
    // The mirror image of the lead in the first report: the same bank number 17, now from a
    // NAUTILUS set and shown for a DUDERU.
    EXPECT_EQ(pad["refBankName"], "USER-A");
    EXPECT_EQ(pad["ownBankName"], "G");
    EXPECT_EQ(pad["sourceBank"], "G");

    expect_project_kept(working());
}

// Sorting a Set List whose sounds already stand in order changes nothing: the working file is
// not written and the history keeps only the real changes.
TEST_F(SetStateProcess, SortingASetListAlreadyInOrderIsNoStep) {
    Project document;
    document.ensure_target_set_lists();
    document.target_set_lists.push_back(TargetSetList{.index = 1, .name = "Second"});
    // List 000 is in order only if letter case is ignored and digits are read as numbers: by plain
    // characters "Beta 10" would come before "beta 2". List 001 is out of order on purpose.
    const struct {
        const char* list;
        const char* slot;
        const char* name;
    } sounds[] = {{"000", "000", "Alpha"}, {"000", "001", "beta 2"}, {"000", "002", "Beta 10"},
                  {"001", "000", "Zed"},   {"001", "001", "Echo"}};
    for (const auto& sound : sounds) {
        PatchSelection patch;
        patch.id = std::string(sound.list) + sound.slot;
        patch.name = sound.name;
        patch.target_bank = "SETLIST";
        patch.target_set_list_index = sound.list;
        patch.target_slot = sound.slot;
        document.patches.push_back(patch);
    }
    fs::create_directories(data_);
    // This is the engine's own working file, so the project is there at launch and no plexa.open
    // is needed.
    const fs::path file = data_ / "project.psproj";
    Bytes sealed = seal_project_text(document.to_json_text());
    testkit::write_file(file, std::string(sealed.begin(), sealed.end()));

    // One engine stays running across the calls, so the file can be looked at between them.
    testkit::OwnerEngine engine(base_);
    engine.launch();
    // The time is compared as well as the bytes, because writing the same content again would
    // leave the bytes equal.
    auto file_state = [&] { return std::pair(read_file_bytes(file), fs::last_write_time(file)); };
    auto sort = [&](const char* list) {
        return engine.result("plexa.sort_slots", Json::object({{"targetSetList", list}}));
    };
    const Json in_order = Json::parse(R"({"moved": 0, "slots": [{"name": "Alpha", "from": 0, "to": 0},
        {"name": "beta 2", "from": 1, "to": 1}, {"name": "Beta 10", "from": 2, "to": 2}]})");

    auto untouched = file_state();
    EXPECT_EQ(sort("000"), in_order);
    EXPECT_TRUE(file_state() == untouched) << "the working file was written";
    EXPECT_EQ(error_of(engine.call("plexa.undo")), "ValueError: Nothing to undo.");

    const std::string renamed = "Renamed Set List 001 to 'Encore'";
    engine.result("plexa.rename", Json::object({{"targetSetList", 1}, {"name", "Encore"}}));
    // The rename did write the file, so a new reference state is needed before sorting again.
    untouched = file_state();
    EXPECT_EQ(sort("000"), in_order);
    EXPECT_TRUE(file_state() == untouched) << "the working file was written";
    EXPECT_EQ(engine.result("plexa.undo")["undone"], renamed);  // the sort took no step of its own
    // Puts the rename back, so that it lies under the coming sort in the history and the last undo
    // can find it.
    EXPECT_EQ(engine.result("plexa.redo")["redone"], renamed);

    const Json sorted = sort("001");
    // Zed goes from 0 to 1 and Echo from 1 to 0, so both count as moved.
    EXPECT_EQ(sorted["moved"], 2);
    EXPECT_TRUE(file_state() != untouched) << "the sort was not written";
    // Record 3 is Zed, the first one after the three sounds of list 000. Its slot goes to "001"
    // with the sort and back to "000" with the undo.
    EXPECT_EQ(working().patches[3].target_slot, "001");
    EXPECT_EQ(engine.result("plexa.undo")["undone"], "Sorted Set List 001 by name");
    EXPECT_EQ(working().patches[3].target_slot, "000");
    EXPECT_EQ(engine.result("plexa.undo")["undone"], renamed);
    EXPECT_EQ(error_of(engine.call("plexa.undo")), "ValueError: Nothing to undo.");
}

// Copying or moving a slot into a Set List the new set does not have would leave the sound in no
// list at all: each such target is refused in words, and the project stays as it was.
TEST_F(SetStateProcess, ACopyOrMoveIntoASetListThatIsNotThereIsRefused) {
    Project document;
    document.ensure_target_set_lists();
    document.target_set_lists.push_back(TargetSetList{.index = 1, .name = "Second"});
    PatchSelection patch;
    patch.id = "keys";
    patch.name = "Keys";
    patch.target_bank = "SETLIST";
    patch.target_set_list_index = "000";
    patch.target_slot = "003";
    document.patches.push_back(patch);
    fs::create_directories(data_);
    const fs::path file = data_ / "project.psproj";
    Bytes sealed = seal_project_text(document.to_json_text());
    testkit::write_file(file, std::string(sealed.begin(), sealed.end()));

    testkit::OwnerEngine engine(base_);
    engine.launch();
    const Bytes untouched = read_file_bytes(file);
    // Each target is paired with the way the refusal shows it, padded to three places: "zz"
    // becomes "0zz", and -1 becomes "-01" with the sign kept in front, whether sent as text or as
    // a number. 128 is one past the last list. The largest value does not fit in 32 bits, where it
    // would turn into -727379968; it must be shown in full.
    const struct {
        Json target;
        const char* shown;
    } targets[] = {{"zz", "0zz"},  {"128", "128"}, {999, "999"},
                   {"-1", "-01"},  {-1, "-01"},    {1'000'000'000'000, "1000000000000"}};
    for (const auto& [target, shown] : targets) {
        for (const char* method : {"plexa.copy", "plexa.move"}) {
            // Names the method and target in any failure, since the checks below run twelve times.
            SCOPED_TRACE(std::string(method) + " to " + dump_json(target));
            const Json params = Json::object(
                {{"sourceSetList", "000"}, {"targetSetList", target}, {"fromSlot", 3}, {"toSlot", 5}});
            EXPECT_EQ(error_of(engine.call(method, params)),
                      "ValueError: Target Set List " + std::string(shown) + " is not defined.");
            // Compared after every call, so a write is pinned to the request that caused it.
            EXPECT_EQ(read_file_bytes(file), untouched);
        }
    }
    const Json list = engine.result("plexa.state", Json::object({{"targetSetList", "000"}}));
    EXPECT_NE(dump_json(list).find("Keys"), std::string::npos) << dump_json(list);
    // Refused requests must leave nothing in the history either.
    EXPECT_EQ(error_of(engine.call("plexa.undo")), "ValueError: Nothing to undo.");
    const Project after = working();
    // Still one record: no refused copy added a second.
    ASSERT_EQ(after.patches.size(), 1u);
    EXPECT_EQ(after.patches[0].target_set_list_index, "000");
    EXPECT_EQ(after.patches[0].target_slot, "003");

    // A list that is there still takes the sound.
    engine.result("plexa.move", Json::object({{"targetSetList", 1}, {"sourceSetList", "000"}, {"fromSlot", 3}, {"toSlot", 5}}));
    // The target was sent as the number 1 and is stored as "001", the three-digit form the project
    // uses.
    EXPECT_EQ(working().patches[0].target_set_list_index, "001");
}

}  // namespace
}  // namespace quorvex
