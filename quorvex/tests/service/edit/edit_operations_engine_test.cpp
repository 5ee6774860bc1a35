// Edit my set's object and Set List operations through the real engine process, on a generated
// DUDERU set: each preview and apply answers with its change line or its refusal, and building on
// the edited set in add mode builds on a tidied copy that differs from the saved file only in the
// edited records, the edited Set Lists and the bank checksums; the set's own files stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/pcg/checksum_calc.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Both generated sets and every record in them use this model, and the tests pick the matching
// device "duderu" before opening a set, because an open for another keyboard is refused.
constexpr PcgModel EDIT_ENGINE_MODEL = PcgModel::Duderu;
// The bank id under which the fixtures' first user bank is referred to and answers as USER-A. It
// serves in slot references, in operation items and in the filters that find the bank again after
// parsing.
constexpr int EDIT_ENGINE_USER_A = 17;

std::string edit_engine_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Both copies of a Set List slot, in step as the keyboard writes them.
void edit_engine_slot(testkit::Sbk1Writer& lists, testkit::Sdb1Writer& store, std::size_t list, std::size_t slot,
                      const testkit::Sbk1Slot& record) {
    // The second store's entry is derived from the same record, so the two cannot disagree in the
    // saved file. The check at the end of the first test, that both stores still name one sound,
    // relies on this starting point.
    lists.slot(list, slot, record);
    store.slot(list, slot, testkit::sdb1_copy_of(record));
}

// USER-A: 000 "Zero", 001 "Lonely", 002 "Spare", 003 "Played" (Combination USER-A 001 plays
// it), Init Programs 004..015. Set List 000 "Main" plays Zero at 000; Set List 001 "Second" plays
// Lonely, Spare and Played at 000..002 under the slot names Charlie, Alpha and Bravo.
std::string edit_engine_own_pcg() {
    PcgFixture set(EDIT_ENGINE_MODEL);
    auto& programs = set.program_bank(PcgIdentity::user(0)).count(16);
    // The engine counts a slot holding an init record as empty: renaming slot 9 is refused for
    // that reason, while copying into slot 4 is allowed.
    for (std::size_t slot = 4; slot < 16; ++slot) programs.object(slot, testkit::pcg_init_program_record(EDIT_ENGINE_MODEL));
    programs.names({"Zero", "Lonely", "Spare", "Played"});
    Bytes combi = testkit::pcg_combination_record(EDIT_ENGINE_MODEL, "Duo", {});
    // Combination Duo refers to Program slot 3, so that Program is in use by more than a Set List.
    testkit::pcg_put_timbre_entries(combi, {{.index = 0, .program_slot = 3, .bank_id = EDIT_ENGINE_USER_A}});
    set.combination_bank(PcgIdentity::user(0)).object(1, combi).name(1, "Duo");
    auto& lists = set.sbk1(4).list_name(0, "Main").list_name(1, "Second");
    auto& store = set.sdb1(4).list_name(0, "Main").list_name(1, "Second");
    // Every slot of all four lists gets a default record in both stores first; the calls below
    // then overwrite the few slots that play something. Run the other way round, this loop would
    // wipe them.
    for (std::size_t list = 0; list < 4; ++list)
        for (std::size_t slot = 0; slot < 128; ++slot) edit_engine_slot(lists, store, list, slot, {});
    edit_engine_slot(lists, store, 0, 0, {.name = "Zero", .bank = EDIT_ENGINE_USER_A, .patch = 0});
    const char* names[] = {"Charlie", "Alpha", "Bravo"};
    // Patch is the slot plus one, so slot 0 "Charlie" plays Program 1, slot 1 "Alpha" plays 2 and
    // slot 2 "Bravo" plays 3. The names are not in alphabetical order, which gives the sort and
    // swap steps something to change.
    for (std::size_t slot = 0; slot < 3; ++slot)
        edit_engine_slot(lists, store, 1, slot,
                         {.name = names[slot], .bank = EDIT_ENGINE_USER_A, .patch = static_cast<int>(slot) + 1});
    return edit_engine_text(set.bytes());
}

// A set with one sound of its own to place.
std::string edit_engine_other_pcg() {
    PcgFixture set(EDIT_ENGINE_MODEL);
    testkit::PcgProgramRecord record{.name = "Bright Keys", .mode_byte = 1, .fill_seed = 5};
    set.program_bank(PcgIdentity::user(0)).count(2).object(0, testkit::pcg_program_record(EDIT_ENGINE_MODEL, record));
    // Set List 0, slot 0 is the address the first test later passes to plexa.place as setListIndex
    // and slotIndex.
    set.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "Bright Keys", .bank = EDIT_ENGINE_USER_A, .patch = 0});
    return edit_engine_text(set.bytes());
}

// Builds the JSON form in which an operation names a Program, whether as the item to change or as
// the source or target of a copy.
Json edit_engine_program(std::int64_t slot) { return Json{{"kind", "Program"}, {"bank", EDIT_ENGINE_USER_A}, {"slot", slot}}; }

// Gives each test its own temporary folder with two set folders under "sets", an empty "out"
// folder for exports and an engine that is not yet launched. Each test launches it itself, and
// keeps a digest of "sets" to show that no request wrote there.
class EditEngineProcess : public ::testing::Test {
protected:
    EditEngineProcess() : base_(fs::canonical(temp_.path())), engine_(base_) {
        testkit::SetFolderFixture mine;
        mine.name = "MINE";
        mine.pcg_bytes = edit_engine_own_pcg();
        mine_ = testkit::build_set_folder(base_ / "sets", mine);
        testkit::SetFolderFixture other;
        other.name = "KEYS";
        other.pcg_bytes = edit_engine_other_pcg();
        other_ = testkit::build_set_folder(base_ / "sets", other);
        fs::create_directories(base_ / "out");
    }

    // Finds the edited copies by place, not by name: any regular file whose direct parent folder
    // is called "tidied", at any depth of the engine's cache. The existence test comes first
    // because the recursive iterator throws on a missing folder; no cache simply means no copies.
    std::vector<fs::path> tidied_copies() const {
        std::vector<fs::path> out;
        if (!fs::exists(engine_.cache())) return out;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(engine_.cache()))
            if (entry.is_regular_file() && entry.path().parent_path().filename() == "tidied") out.push_back(entry.path());
        return out;
    }

    // The order of these members matters. base_ is computed from temp_ and engine_ is built from
    // base_, and members are initialised in declaration order. Destruction runs backwards, so the
    // engine goes before the folder it works in.
    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    testkit::SetFolder mine_;
    testkit::SetFolder other_;
};

// One operation with its expected answer. Exactly one of changes and refused is filled in each
// step, and an empty refused is what tells the loop to expect the operation to be applied.
struct EditStep {
    std::string type;
    Json params;
    Json changes;  // the change lines; empty for a refusal
    Json refused;
};

// Runs a chain of operations through preview and apply, takes the last one back and restores it,
// then exports in add mode and compares the resulting tidied copy with the saved file byte by
// byte.
TEST_F(EditEngineProcess, EditsAnswerAsTheyShouldAndAreBuiltOnWhereTheySay) {
    const auto sets_before = testkit::tree_digest(base_ / "sets");
    const Bytes saved = read_file_bytes(mine_.pcg);
    engine_.launch();
    // Must come before donor.edit_open, which refuses a set saved on a keyboard other than the one
    // being built for.
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string mine = engine_.import(mine_.root);
    ASSERT_FALSE(mine.empty());
    // Edit my set operations reach only the set open in Edit my set.
    const Json early{{"packageId", mine},
                     {"op", Json{{"type", "renameObject"}, {"params", Json{{"item", edit_engine_program(1)}, {"name", "X"}}}}}};
    // The operation itself is valid, and the same kind of rename succeeds once the set is open, so
    // the refusal here comes only from the set not being open.
    for (const char* method : {"donor.tidy_preview", "donor.tidy_apply", "donor.edit_preview", "donor.edit_apply"}) {
        const Json refused = engine_.call(method, early);
        EXPECT_EQ(refused["ok"], false) << method;
        EXPECT_EQ(refused["error"]["message"], "Open this set with Edit my set first.") << method;
    }
    engine_.result("donor.edit_open", Json{{"packageId", mine}});

    const auto refusal = [](const std::string& item, const std::string& reason) {
        return Json::array({Json{{"item", item}, {"reason", reason}}});
    };
    // The steps build on each other, so their order is fixed: later lines say "Encore" because an
    // earlier step renamed the list. Set List 001 goes from Charlie, Alpha, Bravo to Alpha,
    // Charlie, Bravo by the swap, loses Bravo to the clear, becomes empty, Alpha, Charlie by the
    // insert, and ends as Alpha, Charlie, empty after the sort. The duplicate follows the sort and
    // so copies that final order.
    const std::vector<EditStep> steps{
        {"renameObject", {{"item", edit_engine_program(1)}, {"name", "Solo Keys"}},
         {"Program USER-A 001 'Lonely' is now called 'Solo Keys'"}, Json::array()},
        {"renameObject", {{"item", edit_engine_program(9)}, {"name", "X"}}, Json::array(),
         refusal("Program USER-A 009 'Init Program'", "This slot is empty: put a sound in it first.")},
        {"copyObject", {{"from", edit_engine_program(2)}, {"to", edit_engine_program(4)}},
         {"Program USER-A 002 'Spare' copied to USER-A 004"}, Json::array()},
        {"copyObject", {{"from", edit_engine_program(2)}, {"to", edit_engine_program(3)}}, Json::array(),
         refusal("Program USER-A 002 'Spare'", "Program USER-A 003 'Played' is in that slot. Choose an empty slot.")},
        {"setListRename", {{"list", 1}, {"name", "Encore"}}, {"Set List 001 Second is now called 'Encore'"}, Json::array()},
        {"setListSwapSlots", {{"list", 1}, {"a", 0}, {"b", 1}},
         {"Set List 001 Encore slot 000 (Charlie) and slot 001 (Alpha) swapped"}, Json::array()},
        {"setListClear", {{"list", 1}, {"start", 2}}, {"Set List 001 Encore: 1 slot cleared"}, Json::array()},
        {"setListInsert", {{"list", 1}, {"at", 0}, {"count", 1}}, {"Set List 001 Encore: 1 empty slot inserted at slot 000"},
         Json::array()},
        {"setListSort", {{"list", 1}, {"by", "colour"}}, Json::array(), refusal("Set List 001 Encore", "A Set List sorts by name.")},
        {"setListSort", {{"list", 1}}, {"Set List 001 Encore sorted by name"}, Json::array()},
        {"setListDuplicate", {{"list", 1}, {"to", 2}}, {"Set List 001 Encore copied to Set List 002"}, Json::array()},
        {"setListAssign", {{"list", 3}, {"slot", 0}, {"item", edit_engine_program(3)}},
         {"Set List 003 slot 000 now plays Program USER-A 003 'Played'"}, Json::array()},
    };
    std::int64_t applied_ops = 0;
    for (const EditStep& step : steps) {
        // Through Edit my set's own requests, which name the open set when no set is given.
        const Json request{{"op", Json{{"type", step.type}, {"params", step.params}}}};
        const Json preview = engine_.result("donor.edit_preview", request);
        ASSERT_TRUE(preview.is_object()) << step.type << dump_json(preview);
        EXPECT_EQ(preview["changes"], step.changes) << step.type << " " << dump_json(preview);
        EXPECT_EQ(preview["refused"], step.refused) << step.type << " " << dump_json(preview);
        EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before) << step.type;
        // The same request is sent again after its preview and must give the same change lines. A
        // preview that kept its effect would show here: the rename, for one, would no longer find
        // the name 'Lonely'.
        const Json applied = engine_.result("donor.edit_apply", request);
        EXPECT_EQ(applied["applied"], step.refused.empty()) << step.type << " " << dump_json(applied);
        EXPECT_EQ(applied["changes"], step.changes) << step.type;
        // Indexes count accepted operations only, so refusals leave no gaps: of the twelve steps
        // nine are accepted, numbered 0 to 8. A missing opIndex reads as null and fails the
        // comparison instead of throwing.
        if (step.refused.empty()) { EXPECT_EQ(applied.value("opIndex", Json()), applied_ops++) << step.type; }
    }

    const Json listed = engine_.result("donor.edit_list");
    EXPECT_EQ(listed["editSet"], mine);
    EXPECT_EQ(listed["ops"].size(), static_cast<std::size_t>(applied_ops));
    EXPECT_EQ(listed["drifted"], false);
    // Taking back the last change and undoing that keeps the list as it was.
    const Json removed = engine_.result("donor.edit_remove");
    // With no argument the request takes back the newest operation, so the label it reports must
    // be that of the last entry listed before.
    EXPECT_EQ(removed["removed"], listed["ops"].back()["label"]) << dump_json(removed);
    EXPECT_EQ(removed["ops"].size(), listed["ops"].size() - 1);
    engine_.result("plexa.undo");
    EXPECT_EQ(engine_.result("donor.edit_list")["ops"], listed["ops"]);

    // Building on the set: a sound of the other set placed into its Set List 000, in add mode.
    const std::string keys = engine_.import(other_.root);
    ASSERT_FALSE(keys.empty());
    // The placement goes into Set List 000, which none of the edits touched, at slot 5, which
    // holds a default record.
    engine_.result("plexa.set_build_mode",
                   Json::object({{"mode", "add"}, {"packageId", mine}, {"intoSetList", "000"}, {"samples", "link"}}));
    const Json placed = engine_.call("plexa.place", Json::object({{"packageId", keys}, {"setListIndex", 0}, {"slotIndex", 0},
                                                                  {"targetSetList", "000"}, {"targetSlot", 5}}));
    ASSERT_EQ(placed["ok"], true) << dump_json(placed);
    const Json exported = engine_.call("plexa.export", Json::object({{"outputRoot", (base_ / "out").string()}, {"packageName", "Added"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);

    const std::vector<fs::path> copies = tidied_copies();
    // All nine operations end up in a single tidied file, not one file for each.
    ASSERT_EQ(copies.size(), 1u);
    const Bytes copy = read_file_bytes(copies.front());
    EXPECT_EQ(testkit::check_pcg(ByteView(copy)).problems, std::vector<std::string>{});
    // The comparison below indexes both buffers by one position, so it needs equal sizes. It also
    // means the edits replaced bytes in place and moved nothing.
    ASSERT_EQ(copy.size(), saved.size());

    // Only the renamed and copied records, Set Lists 001 to 003 in both stores and the bank
    // checksum bytes may differ.
    const PcgInventory before = parse_pcg_inventory_bytes(ByteView(saved), "MINE.PCG");
    // Half-open byte ranges, first included and second excluded, in which the copy may differ from
    // the saved file.
    std::vector<std::pair<std::size_t, std::size_t>> allowed;
    for (const PcgBankMap& bank : before.bank_maps) {
        if (bank.object_type != "Program" || bank.device_bank_id != EDIT_ENGINE_USER_A) continue;
        // Slot 1 was renamed and slot 4 received the copy of slot 2.
        for (std::size_t slot : {1u, 4u}) {
            // The allowed range starts 4 bytes after the slot's offset and runs for object_size
            // bytes, so a change in those 4 leading bytes counts as stray.
            const auto from = static_cast<std::size_t>(bank.slots[slot].offset) + 4;
            allowed.emplace_back(from, from + static_cast<std::size_t>(bank.object_size));
        }
    }
    // Two ranges mean that exactly one bank matched the filter above.
    ASSERT_EQ(allowed.size(), 2u);
    for (const auto* maps : {&before.set_list_bank_maps, &before.set_list_maps}) {
        ASSERT_EQ(maps->size(), 4u);
        // Starting at 1 leaves Set List 000 out, so it must be identical in both stores. The sound
        // placed there for the export therefore may not appear in the tidied copy.
        for (std::size_t list = 1; list < 4; ++list) {
            const PcgSetListMap& map = (*maps)[list];
            allowed.emplace_back(static_cast<std::size_t>(map.offset),
                                 static_cast<std::size_t>(map.offset + map.object_size));
        }
    }
    for (const BankChunkChecksum& chunk : walk_bank_chunks(ByteView(saved)).chunks) {
        // One byte is allowed in each bank chunk: for a chunk at offset 100 that is byte 111
        // alone.
        const auto at = static_cast<std::size_t>(chunk.chunk_offset) + 11;
        allowed.emplace_back(at, at + 1);
    }
    // Stray bytes are counted over the whole file, not stopped at the first, so a failure shows
    // how far the damage reaches.
    std::size_t stray = 0;
    for (std::size_t at = 0; at < saved.size(); ++at) {
        if (copy[at] == saved[at]) continue;
        if (std::none_of(allowed.begin(), allowed.end(), [at](const auto& range) { return at >= range.first && at < range.second; }))
            ++stray;
    }
    EXPECT_EQ(stray, 0u);

    // Read back as the keyboard would: names, the Set Lists' order, both stores naming one sound.
    const PcgInventory after = parse_pcg_inventory_bytes(ByteView(copy), "tidied.PCG");
    for (const PcgBankMap& bank : after.bank_maps) {
        if (bank.object_type != "Program" || bank.device_bank_id != EDIT_ENGINE_USER_A) continue;
        EXPECT_EQ(bank.slots[1].name, "Solo Keys");
        EXPECT_EQ(bank.slots[4].name, "Spare");
    }
    ASSERT_EQ(after.set_list_bank_maps.size(), 4u);
    // Reads the first three slot names of a list from the set_list_bank_maps store; the loop
    // further down shows that the other store carries the same names.
    const auto slot_names = [&](std::size_t list) {
        std::vector<std::string> names;
        for (std::size_t slot = 0; slot < 3; ++slot) names.push_back(after.set_list_bank_maps[list].slots[slot].name);
        return names;
    };
    EXPECT_EQ(after.set_list_bank_maps[1].name, "Encore");
    EXPECT_EQ(slot_names(1), (std::vector<std::string>{"Alpha", "Charlie", ""}));
    EXPECT_EQ(slot_names(2), slot_names(1));
    // The assign step pointed this slot at Program 3, 'Played'.
    EXPECT_EQ(after.set_list_bank_maps[3].slots[0].ref_patch_number, 3);
    for (std::size_t list = 0; list < 4; ++list) {
        for (std::size_t slot = 0; slot < 128; ++slot) {
            const PcgSetListSlot& record = after.set_list_bank_maps[list].slots[slot];
            const PcgSetListSlot& entry = after.set_list_maps[list].slots[slot];
            // Bytes 24 to 27 of the record in one store must equal the first 4 bytes of the
            // matching entry in the other. This covers all 512 slots, so edited lists and the
            // untouched one are held to the same rule.
            EXPECT_EQ(Bytes(copy.begin() + record.offset + 24, copy.begin() + record.offset + 28),
                      Bytes(copy.begin() + entry.offset, copy.begin() + entry.offset + 4))
                << list << "/" << slot;
            EXPECT_EQ(record.name, entry.name) << list << "/" << slot;
        }
    }
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
}

// Returns the message of a refused reply. If the request succeeded, the failure is recorded and an
// empty string comes back, so the caller's comparison fails too without reading an error that is
// not there.
std::string edit_engine_refusal(const Json& reply) {
    EXPECT_EQ(reply["ok"], false) << dump_json(reply);
    return reply["ok"] == false ? reply["error"]["message"].get<std::string>() : std::string();
}

// Follows one set through refused opens, a successful open, one edit, an engine restart and two
// closes, checking the reported state after each stage and the audit records at the end.
TEST_F(EditEngineProcess, ASetIsOpenedForTheKeyboardItWasSavedOnReportedKeptAcrossARestartAndClosed) {
    const auto sets_before = testkit::tree_digest(base_ / "sets");
    engine_.launch();
    // The full answer of donor.edit_state when nothing is open. It is compared whole, so an added
    // or missing field fails the test.
    const Json empty{{"editSet", ""}, {"packageId", ""}, {"open", false}, {"ops", Json::array()}, {"changes", 0}};
    EXPECT_EQ(engine_.result("donor.edit_state"), empty);
    const std::string mine = engine_.import(mine_.root);
    ASSERT_FALSE(mine.empty());
    const Json open_mine{{"packageId", mine}};
    EXPECT_EQ(edit_engine_refusal(engine_.call("donor.edit_open")), "Choose a set first.");
    // No device has been chosen yet, and the message shows that a fresh engine builds for the
    // Nautilus.
    EXPECT_EQ(edit_engine_refusal(engine_.call("donor.edit_open", open_mine)),
              "'MINE' is a Korg Duderu set, and you are building for a Korg Nautilus. Change 'Building for', or choose a "
              "set saved on that keyboard.");
    // Neither refused open may leave the set half open.
    EXPECT_EQ(engine_.result("donor.edit_state"), empty);

    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const Json opened = engine_.result("donor.edit_open", open_mine);
    std::vector<std::string> keys;
    for (const auto& [key, value] : opened.items()) keys.push_back(key);
    // The comparison covers the order of the fields as well as their names, so reordering the
    // reply breaks it.
    EXPECT_EQ(keys, (std::vector<std::string>{"packageId", "setName", "editSet", "open", "platform", "hasCompanion", "listsFile",
                                              "ops", "drifted", "driftMessage", "partial", "tidyVersion", "changes"}));
    EXPECT_EQ(opened["packageId"], mine);
    EXPECT_EQ(opened["setName"], "MINE");
    EXPECT_EQ(opened["editSet"], mine);
    EXPECT_EQ(opened["open"], true);
    EXPECT_EQ(opened["platform"], "duderu");
    EXPECT_EQ(opened["hasCompanion"], false);
    EXPECT_EQ(opened["listsFile"], "primary");
    EXPECT_EQ(opened["ops"], Json::array());
    EXPECT_EQ(opened["drifted"], false);
    EXPECT_EQ(opened["driftMessage"], "");
    EXPECT_FALSE(opened["partial"].empty());  // a set of a few banks lacks most of the keyboard's memory
    EXPECT_EQ(opened["tidyVersion"], 1);
    EXPECT_EQ(opened["changes"], 0);

    const Json rename{{"packageId", mine},
                      {"op", Json{{"type", "renameObject"}, {"params", Json{{"item", edit_engine_program(1)}, {"name", "Solo"}}}}}};
    // Sent through donor.tidy_apply with an explicit packageId, where the first test used
    // donor.edit_apply; the change still counts in the state of the open set.
    ASSERT_EQ(engine_.result("donor.tidy_apply", rename)["applied"], true);
    const Json edited = engine_.result("donor.edit_state");
    EXPECT_EQ(edited["changes"], 1);
    EXPECT_EQ(edited["ops"].size(), 1u);

    // Open Edit my set outlives the engine process.
    engine_.stop();
    // Nothing is imported, opened or chosen again after the restart, so the open set and its one
    // change must come from what the engine stored.
    engine_.launch();
    const Json again = engine_.result("donor.edit_state");
    EXPECT_EQ(again["open"], true) << dump_json(again);
    EXPECT_EQ(again["packageId"], mine);
    EXPECT_EQ(again["changes"], 1);

    EXPECT_EQ(engine_.result("donor.edit_close"), (Json{{"editSet", ""}, {"closed", mine}}));
    EXPECT_EQ(engine_.result("donor.edit_state"), empty);
    // Closing with nothing open is not an error: it succeeds and names no closed set.
    EXPECT_EQ(engine_.result("donor.edit_close"), (Json{{"editSet", ""}, {"closed", ""}}));
    // Asking about a set by its id still works after the close, and reports it as not open.
    const Json closed_state = engine_.result("donor.edit_state", open_mine);
    EXPECT_EQ(closed_state["open"], false);
    EXPECT_EQ(closed_state["editSet"], "");

    std::map<std::string, int> audited;
    const Json recent = engine_.result("audit.recent", Json{{"limit", 50}});
    for (const Json& event : recent["events"]) ++audited[event.value("action_type", std::string())];
    EXPECT_EQ(audited["donor_edit_open"], 1);  // the refused ones record nothing
    // Both closes are recorded, including the second, which had nothing to close. Of the three
    // open requests only the successful one counts.
    EXPECT_EQ(audited["donor_edit_close"], 2);
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
}

}  // namespace
}  // namespace quorvex
