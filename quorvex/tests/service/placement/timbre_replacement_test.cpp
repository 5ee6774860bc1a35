// The silent sounds and timbre replacement service over a real host context: the reports, repoints
// and replacements of a placed Combination's parts, each change saved, audited and undoable, and a
// change whose save fails leaving everything as it was.
#include "service/placement/timbre_replacement.hpp"

#include <gtest/gtest.h>

#include "core/timbres/mute_timbres.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/context/host_context.hpp"
#include "service/donors/donor_library.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/project/project_state.hpp"
#include "service/setstate/set_state.hpp"
#include "service/tidy/tidy_service.hpp"
#include "support/engine/engine_process.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/requests.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace timbre_replacement_test {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::line;
using testkit::working_file;

// Drives the mute, repoint and timbre replacement requests against a project built from two small
// set folders on disk, one of which holds a Combination that is placed twice. The Rig writes the
// folders, records them as donors, places the Combination in slots 000 and 001 and saves, so a
// test starts with the same project in memory and on disk. Requests run through the handler table,
// and their replies are checked against the stored repoints, the patches, the re-read working
// file, the committed operation rows and the undo history. Repoints are kept per Combination under
// one key, so a change made through one placement also shows on the other. The last test closes
// the rig's host and sends its requests to an engine process on the same data folder.
constexpr std::int64_t USER_PROGRAMS = 17;
// Sets bits 5 and 6, giving 96, the mode that makes Timbre 3 of "Duo" an external part and so
// neither silent nor replaceable.
constexpr std::uint8_t EXT = 3 << 5;

// One zone is enough to decide how a Program is judged. In these sets bank code 0 points at
// factory samples, while code 2 points at a multisample that the Program's own set has to supply.
testkit::PcgHd1Zone zone(std::uint16_t bank_code, std::uint16_t number) {
    return {.oscillator = 1, .zone = 0, .kind = 1, .bank_field = testkit::pcg_numbered_bank_field(bank_code),
            .number = number};
}

constexpr std::string_view OTHER_BANK = "5c1e7a20-9d3b-4f6a-8e2c-7b0d1f2a3c4e";

// A DUDERU set folder: Programs in the first user bank, optionally one Combination "Duo", and, as
// a Save All with its own User Sample Bank keeps them, the multisamples numbered in `held` with
// one sample each.
fs::path write_set(const fs::path& parent, const std::string& name, const std::vector<testkit::PcgProgramRecord>& programs,
                   const std::vector<testkit::PcgTimbreEntry>& duo, const std::vector<int>& held) {
    // The vector's order is the slot order: the first Program is written to slot 0, the second to
    // slot 1, and the Timbre entries refer to them by those numbers. Reordering the programs
    // therefore changes what "Duo" plays.
    PcgFixture set(PcgModel::Duderu);
    auto& bank = set.program_bank(PcgIdentity::user(0));
    for (std::size_t i = 0; i < programs.size(); ++i) {
        bank.object(i, testkit::pcg_program_record(PcgModel::Duderu, programs[i]));
        bank.name(i, programs[i].name);
    }
    // An empty `duo` leaves the set without this Combination. The Timbre entries have to go into
    // the record before it is handed to the bank.
    if (!duo.empty()) {
        Bytes record = testkit::pcg_combination_record(PcgModel::Duderu, "Duo", {});
        testkit::pcg_put_timbre_entries(record, duo);
        set.combination_bank(PcgIdentity::user(0)).object(0, record).name(0, "Duo");
    }
    // A set with held multisamples is built by the donor helper, which gets the finished PCG bytes
    // along with the sample numbers; otherwise a plain folder is written. Either way the caller
    // gets the folder's root.
    if (!held.empty()) return testkit::userbank_donor_set(parent, name, OTHER_BANK, held, 997, set.build().as_string()).root;
    testkit::SetFolderFixture folder;
    folder.name = name;
    folder.pcg_bytes = set.build().as_string();
    return testkit::build_set_folder(parent, folder).root;
}

// LIVE holds "Rom Pad" (factory samples) and "Lost Voice" (a Sampling Mode multisample the set does
// not ship), and "Duo": Timbre 1 plays Lost Voice, 2 Rom Pad, 3 sends to EXT. OTHER holds "Held
// Voice", which plays its own set's multisample 7, and "Rom Keys". Duo is placed twice.
struct Rig : testkit::ServiceRig {
    // Members are constructed in the order they are declared, and the later services are built
    // from the earlier ones: SetState takes `sounds`, and TimbreReplacement takes `sounds`,
    // `set_state`, `library` and `tidy`. Moving one of those below its user would hand over an
    // object that does not exist yet.
    PlacedSounds sounds{state(), host().log()};
    SetState set_state{host(), state(), sounds};
    DonorLibrary library{host(), state()};
    TidyService tidy{host(), state()};
    TimbreReplacement service{host(), state(), sounds, set_state, library, tidy};
    testkit::Requests requests;
    fs::path live_root;
    fs::path other_root;
    // The key under which the project stores repoints of "Duo". Both placements come from the same
    // donor, bank and slot, so they share it.
    std::string key;

    // The order matters: the folders must exist before the donor records and placements that point
    // into them, and the sets are rebuilt once both are in the project. The closing save gives the
    // tests a file on disk to compare with.
    Rig() {
        service.bind_handlers(requests.table);
        // The entries' `index` counts from 0 while requests count Timbres from 1, so index 0 with
        // program_slot 1 is Timbre 1 playing "Lost Voice". Its zone asks for multisample 9, which
        // this set does not hold, and that makes the part silent.
        live_root = write_set(temp.path(), "LIVE",
                              {{.name = "Rom Pad", .hd1_zones = {zone(0, 12)}},
                               {.name = "Lost Voice", .hd1_zones = {zone(2, 9)}}},
                              {{.index = 0, .program_slot = 1, .bank_id = USER_PROGRAMS},
                               {.index = 1, .program_slot = 0, .bank_id = USER_PROGRAMS},
                               {.index = 2, .program_slot = 1, .bank_id = USER_PROGRAMS, .mode = EXT}},
                              {});
        // "Held Voice" asks for multisample 7 and the set is written with multisample 7, so it can
        // sound, provided its own set is brought along. "Rom Keys" needs nothing from the set.
        other_root = write_set(temp.path(), "OTHER",
                               {{.name = "Held Voice", .hd1_zones = {zone(2, 7)}},
                                {.name = "Rom Keys", .hd1_zones = {zone(0, 20)}}},
                               {}, {7});
        Project& p = project();
        p.output.target_device = "duderu";
        // Both pairs deduce to a path and a `const char*`, which lets them share one list although
        // the literals differ in length.
        for (const auto& [root, id] : {std::pair{live_root, "live"}, std::pair{other_root, "other"}}) {
            DonorRecord donor = testkit::donor_record_for(root, id);
            // `id` is a `const char*`, so one side is made a std::string; comparing it with the
            // literal directly would compare addresses.
            donor.name = id == std::string("live") ? "Live set" : "Other set";
            // Requests name a set by this package id, "pkg-live" or "pkg-other", and not by the
            // donor record's id.
            donor.set_layout["provenance_package_id"] = std::string("pkg-") + id;
            p.donor_records.push_back(donor);
        }
        p.patches = {duo("duo_a", "000"), duo("duo_b", "001")};
        state().sets().rebuild();
        state().save();
        key = combination_key("live", combination_bank(), 0);
    }

    // Valid once `live_root` is assigned, so the constructor writes the LIVE folder before it
    // calls duo() or combination_bank(), which both read this path.
    std::string live_pcg() const { return (live_root / "LIVE.PCG").string(); }

    // Reads the device bank id back from the written file instead of repeating a constant, so the
    // key and the placements follow whatever the fixture wrote. It takes the first Combination
    // bank, and gives -1 if there is none.
    std::int64_t combination_bank() const {
        for (const PcgBankMap& bank : parse_pcg_inventory(live_pcg()).bank_maps)
            if (bank.object_type == "Combination") return bank.device_bank_id;
        return -1;
    }

    // Placements made here differ in id and target slot alone. The source slot "0" matches the
    // slot write_set gives "Duo", and the source bank comes from the file.
    PatchSelection duo(const std::string& id, const std::string& slot) const {
        PatchSelection patch;
        patch.id = id;
        patch.type = "Combination";
        patch.source_reference_type = "Combination";
        patch.donor_record_id = "live";
        patch.source_donor_name = "Live set";
        patch.source_pcg_path = live_pcg();
        patch.source_reference_bank = std::to_string(combination_bank());
        patch.source_reference_slot = "0";
        patch.name = "Duo";
        patch.slot_display_text = "Duo";  // as a placement, or loading the project, fills it in
        patch.target_slot = slot;
        return patch;
    }

    // `call` is for requests expected to succeed and hands back the result. `outcome` returns text
    // instead, "ok" or the error's type and message, so refusals can be compared as strings.
    Json call(std::string_view method, const Json& params = Json::object()) { return requests.result(method, params); }
    std::string outcome(std::string_view method, const Json& params) { return requests.outcome(method, params); }

    // Counts operations of one kind that reached their commit; a row without committed_at is left
    // out, which is how the failed save can be told from a successful one. COUNT(*) yields one row
    // even when nothing matches, so a single step is enough.
    std::int64_t operations(std::string_view kind) {
        Statement rows(host().db().conn(), "SELECT COUNT(*) FROM op_transaction WHERE kind = ?1 AND committed_at IS NOT NULL");
        rows.bind(1, kind);
        rows.step();
        return rows.column_int(0);
    }
};

// A factory Program that needs no set. Its stored name is "GM 000", while bank 9 with slot 41 is
// named "g(3) 041" in the engine test below.
const Json GM_PIANO = Json{{"gm", 6}, {"slot", 0}};

// Empty reports keep their full shape, with empty lists, zero counts and the model, so a reader of
// the reply need not test for absent fields.
TEST(TimbreReplacement, ReportsOfAProjectWithoutPlacedSounds) {
    Rig rig;
    rig.project().patches.clear();
    EXPECT_EQ(rig.call("plexa.mute_layers"), (Json{{"sounds", Json::array()}, {"layerCount", 0}}));
    EXPECT_EQ(rig.call("plexa.mute_timbres"), (Json{{"sounds", Json::array()},
                                                    {"model", "DUDERU"},
                                                    {"repointable", 0},
                                                    {"repointed", 0},
                                                    {"notes", Json::array()}}));
    EXPECT_EQ(rig.call("plexa.timbre_repoints"), (Json{{"repoints", Json::array()}, {"notes", Json::array()}}));
}

// Two placements of one Combination make one entry that lists both patch ids, and `where` names
// the first of them.
TEST(TimbreReplacement, SilentPartsAreReportedPerCombinationAndBySlot) {
    Rig rig;
    Json report = rig.call("plexa.mute_timbres");
    ASSERT_EQ(report["sounds"].size(), 1u);
    const Json& sound = report["sounds"][0];
    EXPECT_EQ(sound["patchIds"], (Json{"duo_a", "duo_b"}));
    EXPECT_EQ(sound["combinationKey"], rig.key);
    EXPECT_EQ(sound["where"], "Set List 000, slot 000");
    // Parts are counted per Combination and not per placement. Of the three Timbres set up, 1 is
    // silent, 2 plays factory samples and 3 is external, so the count is 1 even though "Duo" is
    // placed twice.
    EXPECT_EQ(report["repointable"], 1);
    EXPECT_EQ(sound["timbres"][0]["verdict"], "silent");
    EXPECT_EQ(sound["timbres"][0]["ticked"], true);

    // By slot: Set List 0, slot 1 is the second placement; an empty slot lists nothing.
    Json one = rig.call("plexa.mute_timbres", Json{{"targetSlot", 1}});
    ASSERT_EQ(one["sounds"].size(), 1u);
    EXPECT_EQ(one["sounds"][0]["patchIds"], (Json{"duo_b"}));
    // Numbers may arrive as text. Set List 1 holds no placement, so the answer is empty.
    EXPECT_TRUE(rig.call("plexa.mute_timbres", Json{{"targetSetList", "1"}, {"targetSlot", "1"}})["sounds"].empty());
    // An empty list of patch ids selects nothing; it is not read as a missing filter, which would
    // report the whole project.
    EXPECT_TRUE(rig.call("plexa.mute_timbres", Json{{"patchIds", Json::array()}})["sounds"].empty());
    EXPECT_EQ(rig.outcome("plexa.mute_timbres", Json{{"targetSlot", "x"}}),
              "ValueError: invalid literal for int() with base 10: 'x'");
}

// The lists are spelled Json::array: a braced list holding one Json is a list on GCC but a copy
// of that Json on clang, and a "parts" that is no list addresses every silent part.
TEST(TimbreReplacement, RepointUntickAndClearEachSavedAndUndoable) {
    Rig rig;
    // The request goes through duo_b, yet the repoint is stored under the Combination's key, which
    // is why the report further down lists duo_a as well.
    Json answer = rig.call("plexa.set_timbre_repoint",
                           Json{{"parts", Json::array({Json{{"patchId", "duo_b"}, {"timbres", Json::array({1})}}})},
                                {"replacement", GM_PIANO}});
    EXPECT_EQ(answer, (Json{{"repointed", 1}, {"combinations", 1}, {"refused", Json::array()}, {"warning", ""},
                            {"model", "DUDERU"}}));
    // The original Program is stored beside the replacement, so the entry records both what the
    // part played and what it plays now.
    const Json& stored = rig.project().timbre_repoints[rig.key];
    EXPECT_EQ(stored["timbres"]["1"]["replacement"]["name"], "GM 000");
    EXPECT_EQ(stored["timbres"]["1"]["original"]["name"], "Lost Voice");
    // The working file is read again from disk, so this fails if the change stayed in memory. The
    // operation row must be committed as well.
    EXPECT_EQ(working_file(rig.data()).timbre_repoints, rig.project().timbre_repoints);
    EXPECT_EQ(rig.operations("plexa_set_timbre_repoint"), 1);

    Json rows = rig.call("plexa.timbre_repoints")["repoints"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["patchIds"], (Json{"duo_a", "duo_b"}));
    EXPECT_EQ(rows[0]["active"], true);
    // A repointed part is still listed by the mute report, counted under `repointed`.
    EXPECT_EQ(rig.call("plexa.mute_timbres")["repointed"], 1);

    // Unticking the part is kept although no other part qualifies.
    answer = rig.call("plexa.set_timbre_repoint",
                      Json{{"parts", Json::array({Json{{"patchId", "duo_a"}, {"timbres", Json::array({2})}}})}, {"replacement", GM_PIANO}});
    EXPECT_EQ(answer["repointed"], 0);
    EXPECT_EQ(answer["combinations"], 1);
    // When the last Timbre goes, the Combination's key goes with it, in memory and on disk,
    // instead of leaving an empty entry.
    EXPECT_FALSE(rig.project().timbre_repoints.contains(rig.key));
    EXPECT_FALSE(working_file(rig.data()).timbre_repoints.contains(rig.key));
    // Undo brings the repoint back, which the clear requests below need in order to have something
    // to remove.
    EXPECT_EQ(rig.state().on_plexa_undo(Json::object())["undone"], "1 part plays its own Program again");
    EXPECT_TRUE(rig.project().timbre_repoints.contains(rig.key));

    // Timbre 3 has no repoint, so naming it clears nothing. Leaving `timbres` out, as the next
    // request does, clears whatever the Combination has.
    EXPECT_EQ(rig.call("plexa.clear_timbre_repoint", Json{{"patchIds", Json{"duo_a"}}, {"timbres", Json{3}}}),
              (Json{{"cleared", 0}}));
    EXPECT_EQ(rig.call("plexa.clear_timbre_repoint", Json{{"patchIds", Json{"duo_a"}}}), (Json{{"cleared", 1}}));
    EXPECT_TRUE(rig.project().timbre_repoints.empty());
    // Undo and redo of the clear carry the same label as unticking, since both give one part its
    // own Program back. After the redo the map is empty again.
    EXPECT_EQ(rig.state().on_plexa_undo(Json::object())["undone"], "1 part plays its own Program again");
    EXPECT_EQ(rig.state().on_plexa_redo(Json::object())["redone"], "1 part plays its own Program again");
    EXPECT_TRUE(rig.project().timbre_repoints.empty());
}

// The cases run one after another on the same rig, so a single comparison at the end covers them
// together: the snapshot must be equal and no undo step may have been added.
TEST(TimbreReplacement, RefusalsChangeNothing) {
    Rig rig;
    const std::string before = rig.state().snapshot();
    struct Case {
        const char* method;
        Json params;
        const char* outcome;
    };
    // The cases include a missing or non-object replacement, a slot of 128 where numbers end at
    // 127, a Program without its package or its bank, an unknown placement, and Timbre 17 where 16
    // is the highest. The text "6" is used as a bank in one case, with the out-of-range slot
    // beside it.
    const std::vector<Case> cases{
        {"plexa.set_timbre_repoint", Json::object(), "ValueError: Choose the Program these parts should play."},
        {"plexa.set_timbre_repoint", Json{{"replacement", Json::array({1})}},
         "ValueError: Choose the Program these parts should play."},
        {"plexa.set_timbre_repoint", Json{{"replacement", Json{{"gm", 5}}}},
         "ValueError: Choose a GM bank and a number from 000 to 127."},
        {"plexa.set_timbre_repoint", Json{{"replacement", Json{{"gm", "6"}, {"slot", 128}}}},
         "ValueError: Choose a GM bank and a number from 000 to 127."},
        {"plexa.set_timbre_repoint", Json{{"replacement", Json{{"deviceBankId", 17}, {"slot", 0}}}},
         "ValueError: Unknown set."},
        {"plexa.set_timbre_repoint",
         Json{{"replacement", Json{{"packageId", "pkg-other"}, {"deviceBankId", USER_PROGRAMS}, {"slot", 128}}}},  // past the bank
         "ValueError: That Program is not in its set."},
        {"plexa.set_timbre_repoint", Json{{"replacement", Json{{"packageId", "pkg-other"}, {"slot", 1}}}},
         "KeyError: 'deviceBankId'"},
        {"plexa.timbre_replace.parts", Json{{"patchId", "nobody"}}, "ValueError: This Combination is not in your Plexa."},
        {"plexa.timbre_replace.parts", Json{{"targetSlot", " "}}, "ValueError: This Combination is not in your Plexa."},
        {"plexa.timbre_replace.set", Json{{"patchId", "duo_a"}, {"timbre", 17}, {"replacement", GM_PIANO}},
         "ValueError: Choose a part from Timbre 1 to Timbre 16."},
    };
    for (const Case& c : cases) EXPECT_EQ(rig.outcome(c.method, c.params), c.outcome) << c.params.dump();
    EXPECT_EQ(rig.state().snapshot(), before);
    EXPECT_EQ(rig.state().undo_steps(), 0u);

    // The services are built by hand here because the Rig's constructor fills and saves a project,
    // and this host has no signed-in user. Their order follows the Rig's members.
    testkit::ServiceRig signed_out(false);
    PlacedSounds sounds(signed_out.state(), signed_out.host().log());
    SetState set_state(signed_out.host(), signed_out.state(), sounds);
    DonorLibrary library(signed_out.host(), signed_out.state());
    TidyService tidy(signed_out.host(), signed_out.state());
    TimbreReplacement service(signed_out.host(), signed_out.state(), sounds, set_state, library, tidy);
    testkit::Requests requests;
    service.bind_handlers(requests.table);
    // Method names come from the table, so a handler bound later is covered without editing this
    // test. Empty parameters also show that the sign-in check comes first:
    // plexa.set_timbre_repoint would otherwise complain about its missing Program.
    for (const std::string& method : requests.table.method_keys())
        EXPECT_EQ(requests.outcome(method, Json::object()), "AuthError: Not signed in.") << method;
}

// Replaces Timbre 1 with "Held Voice" from the other set, which works only if that set is loaded
// too, so the change also places a companion sound. Preview, set, report, clear and undo are
// followed on the same project.
TEST(TimbreReplacement, ReplacementWithACompanionPreviewSetPartsClearAndUndo) {
    Rig rig;
    // Set List "000" with slot 1 addresses duo_b. The Timbre counts from 1, while the
    // replacement's slot 0 counts from 0 and is "Held Voice".
    const Json request{{"targetSetList", "000"}, {"targetSlot", 1}, {"timbre", 1},
                       {"replacement", Json{{"packageId", "pkg-other"}, {"deviceBankId", USER_PROGRAMS}, {"slot", 0}}}};
    // The preview reports the one multisample that would be brought and how it fits the memory
    // limit, and must leave the patches and the repoints as they are.
    Json preview = rig.call("plexa.timbre_replace.preview", request);
    ASSERT_EQ(preview["refusal"], "") << preview.dump();
    EXPECT_EQ(preview["bringsItsOwnSet"], true);
    EXPECT_EQ(preview["memory"]["brings"]["multisamples"], 1);
    EXPECT_EQ(preview["memory"]["overLimit"], false);
    EXPECT_EQ(preview["memory"]["limitLabel"], "0.9 GB");
    EXPECT_EQ(rig.project().patches.size(), 2u);
    EXPECT_TRUE(rig.project().timbre_repoints.empty());

    Json set = rig.call("plexa.timbre_replace.set", request);
    EXPECT_EQ(set["kept"], true);
    EXPECT_EQ(set["companion"], true);
    ASSERT_EQ(rig.project().patches.size(), 3u);
    // This refers into the patches vector, so it must be read before the clear request below
    // changes that vector.
    const PatchSelection& companion = rig.project().patches[2];
    EXPECT_EQ(companion.target_bank, "BANK");
    EXPECT_EQ(companion.target_slot, "000");
    EXPECT_EQ(companion.name, "Held Voice");
    // The companion notes which part it was placed for, as the Combination's key, "#" and the
    // Timbre number. Clearing that part later takes the companion away with it.
    EXPECT_EQ(companion.brought_for, (std::vector<std::string>{rig.key + "#1"}));
    EXPECT_EQ(working_file(rig.data()).patches.size(), 3u);
    EXPECT_EQ(rig.operations("plexa_timbre_replace_set"), 1);

    // Asked through duo_a although the change was made through duo_b; both see the same
    // replacement. A part without one reports null, and the external part gives the reason it
    // cannot be replaced.
    Json parts = rig.call("plexa.timbre_replace.parts", Json{{"patchId", "duo_a"}});
    EXPECT_EQ(parts["combination"], "Duo");
    EXPECT_EQ(parts["set"], "Live set");
    ASSERT_GE(parts["parts"].size(), 3u);
    EXPECT_EQ(parts["parts"][0]["replacement"]["name"], "Held Voice");
    EXPECT_EQ(parts["parts"][0]["replacement"]["bringsItsOwnSet"], true);
    EXPECT_EQ(parts["parts"][1]["replacement"], nullptr);
    EXPECT_EQ(parts["parts"][2]["why"], "set to EXT: it plays an external instrument");
    EXPECT_EQ(parts["parts"][2]["replaceable"], false);

    // A repoint never touches the replaced part.
    EXPECT_EQ(rig.call("plexa.clear_timbre_repoint")["cleared"], 0);

    // "01" is read as Timbre 1. The clear removes the replacement and its companion together,
    // taking the patches from 3 back to 2.
    Json cleared = rig.call("plexa.timbre_replace.clear", Json{{"patchId", "duo_b"}, {"timbre", "01"}});
    EXPECT_EQ(cleared, (Json{{"cleared", 1}, {"companionsRemoved", 1}}));
    EXPECT_EQ(rig.project().patches.size(), 2u);
    EXPECT_TRUE(rig.project().timbre_repoints.empty());
    // Setting and clearing are one undo step apiece, covering both the part and the companion. The
    // first undo returns to 3 patches, the second to the 2 that were there at the start.
    EXPECT_EQ(rig.state().on_plexa_undo(Json::object())["undone"], "Timbre 1 of 'Duo' plays its own Program again");
    EXPECT_EQ(rig.project().patches.size(), 3u);
    EXPECT_EQ(rig.state().on_plexa_undo(Json::object())["undone"], "Timbre 1 of 'Duo' plays 'Held Voice'");
    EXPECT_EQ(rig.project().patches.size(), 2u);
    EXPECT_TRUE(rig.project().timbre_repoints.empty());
}

// Without a package the reply lists the sets and no Programs. With one it gives a page of that
// set's Programs and says of each whether it would sound.
TEST(TimbreReplacement, CandidatesListTheSetsAndAJudgedPageOfPrograms) {
    Rig rig;
    Json all = rig.call("plexa.timbre_replace.candidates");
    EXPECT_EQ(all["sets"].size(), 2u);
    EXPECT_EQ(all["sets"][0]["name"], "Live set");
    EXPECT_EQ(all["programs"], Json::array());
    // The query matches although it has spaces around it and is in capitals, and a limit of -5
    // still gives one row. "Lost Voice" is listed but marked as not playing, as its multisample is
    // not in the set.
    Json page = rig.call("plexa.timbre_replace.candidates",
                         Json{{"packageId", "pkg-live"}, {"query", " VOICE "}, {"limit", -5}});
    EXPECT_EQ(page["total"], 1);
    ASSERT_EQ(page["programs"].size(), 1u);
    EXPECT_EQ(page["programs"][0]["name"], "Lost Voice");
    EXPECT_EQ(page["programs"][0]["plays"], false);
}

// A failed save has to roll back three things: the project in memory, the undo history and the
// operation record.
TEST(TimbreReplacement, AFailedSaveLeavesProjectHistoryAndRecordsAsTheyWere) {
    Rig rig;
    const std::string before = rig.state().snapshot();
    const fs::path file = rig.state().project_path();
    const std::string on_disk = testkit::read_file(file);
    fs::remove(file);
    // The inner folder keeps the blocking one from being empty, so it can neither be replaced by a
    // file nor removed by a plain delete.
    fs::create_directories(file / "blocked");  // the project file's name is taken by a folder
    // Only failure is checked, not its text, which comes from the file system. With no `parts`
    // given, the request addresses the silent parts of the whole project.
    EXPECT_NE(rig.outcome("plexa.set_timbre_repoint", Json{{"replacement", GM_PIANO}}), "ok");
    EXPECT_EQ(rig.state().snapshot(), before);
    EXPECT_EQ(rig.state().undo_steps(), 0u);
    EXPECT_EQ(rig.operations("plexa_set_timbre_repoint"), 0);
    fs::remove_all(file);
    // With the original bytes back in place the same request succeeds on the same rig, so the
    // failure left nothing behind that blocks later changes.
    testkit::write_file(file, on_disk);
    EXPECT_EQ(rig.call("plexa.set_timbre_repoint", Json{{"replacement", GM_PIANO}})["repointed"], 1);
}

TEST(TimbreReplacementProtocol, RepointReportUndoAndRedoThroughTheEngine) {
    // The rig is used just to prepare the data folder. Its path and the key are copied first, then
    // the host is closed so that the engine process can open the same folder.
    Rig rig;
    const fs::path data = rig.data();
    const std::string key = rig.key;
    rig.host().close();
    // The session request comes first because the others need a signed-in user. Undo and redo
    // follow the repoint within this one process, and the two refused requests come last.
    const std::string script =
        line(1, "auth.owner_session") + line(2, "plexa.mute_timbres", Json{{"targetSlot", 0}}) +
        line(3, "plexa.set_timbre_repoint", Json{{"parts", Json::array({Json{{"patchId", "duo_a"}, {"timbres", Json::array({1})}}})},
                                                 {"replacement", Json{{"gm", 9}, {"slot", 41}}}}) +
        line(4, "plexa.timbre_repoints") + line(5, "plexa.undo") + line(6, "plexa.redo") +
        line(7, "plexa.timbre_replace.parts", Json{{"patchId", "nobody"}}) +
        line(8, "plexa.set_timbre_repoint", Json{{"replacement", Json{{"gm", 5}}}});
    testkit::EngineRun run = testkit::run_engine(script, testkit::EngineOptions{{data.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<Json> replies;
    // Output is one JSON reply per line, in request order, so replies[n] answers request n + 1.
    // Eight lines in all shows that the refusals were answered too, without ending the run.
    for (const std::string& text : splitlines(run.out)) replies.push_back(parse_json(text));
    ASSERT_EQ(replies.size(), 8u) << run.out;
    EXPECT_EQ(replies[1]["result"]["sounds"][0]["patchIds"], (Json{"duo_a"}));
    EXPECT_EQ(replies[1]["result"]["repointable"], 1);
    EXPECT_EQ(replies[2]["result"]["repointed"], 1);
    const Json& rows = replies[3]["result"]["repoints"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["replacement"]["name"], "g(3) 041");
    EXPECT_EQ(rows[0]["active"], true);
    EXPECT_EQ(replies[4]["result"]["undone"], "Pointed 1 silent part at 'g(3) 041'");
    EXPECT_EQ(replies[5]["result"]["redone"], "Pointed 1 silent part at 'g(3) 041'");
    EXPECT_EQ(replies[6]["error"]["message"], "This Combination is not in your Plexa.");
    EXPECT_EQ(replies[7]["error"]["message"], "Choose a GM bank and a number from 000 to 127.");
    // Read from disk after the engine has ended: the repoint was undone and redone, so finding it
    // here shows that the redo was saved as well.
    const Project after = working_file(data);
    // Asserted before the lookup because `after` is const and indexing it cannot add a missing
    // key.
    ASSERT_TRUE(after.timbre_repoints.contains(key));
    EXPECT_EQ(after.timbre_repoints[key]["timbres"]["1"]["replacement"]["name"], "g(3) 041");
}

}  // namespace timbre_replacement_test
}  // namespace quorvex
