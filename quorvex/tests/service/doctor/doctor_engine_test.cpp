// The Set Inspector's requests through the real engine process over generated sets that the test
// damages: a Set List slot that plays an Init Program, slots left playing Init Programs under the
// name of a sound that moved, a sample file deleted, a multisample file cut short. Checks, the object graph, repairs previewed under a token and applied as one recipe
// change (undo, redo, restart), and the refusals that leave the project file as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <set>

#include "service/doctor/doctor_service.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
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
using testkit::Sbk1Slot;

// INT-A: 0 "Grand", 2 "Grand Two", 1 and 3..9 Init Programs (so many copies make them known
// Inits). Set List 0 slot 0 plays "Grand", or the Init Program at 1 when `damaged`; slot 1 plays
// "Grand Two".
std::string doctor_set_pcg(bool damaged, const std::string& second = "Grand Two") {
    PcgFixture set(PcgModel::Duderu);
    auto& bank = set.program_bank(PcgIdentity::internal(0)).count(10);
    testkit::PcgProgramRecord grand;
    grand.name = "Grand";
    bank.object(0, testkit::pcg_program_record(PcgModel::Duderu, grand));
    // The name is all that changes between the two records, so slots 0 and 2 hold equal sounds
    // under different names. The duplicates test counts on this and expects them as one identical
    // group. Passing another `second`, such as "Grand 2", gives a file with different content but
    // the same damage.
    grand.name = second;
    bank.object(2, testkit::pcg_program_record(PcgModel::Duderu, grand));
    for (std::size_t slot : {1, 3, 4, 5, 6, 7, 8, 9}) bank.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    auto& lists = set.sbk1(1);
    // When damaged, the name "Init" and the target INT-A 001 agree with each other. The case where
    // the name still tells of another sound is built by moved_sound_set_pcg.
    lists.slot(0, 0, Sbk1Slot{.name = damaged ? "Init" : "Grand", .type = 1, .bank = 0, .patch = damaged ? 1 : 0});
    lists.slot(0, 1, Sbk1Slot{.name = "Grand Two", .type = 1, .bank = 0, .patch = 2});
    const Bytes bytes = set.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A sound moved out of its slot and the slot initialised, while Set List slots that played it
// keep its name: INT-A holds eight sounds ("Keys" at 2, "Sub Bass" at 5), INT-B four sounds and
// Init Programs at 4..15. Set List 000 plays INT-A 000..007 from slots 0..7, "Sub Bass" again
// from slot 9 and INT-B 000..003 from slots 10..13; Set List 001 plays INT-B 000..003 from slots
// 0..3 and "Keys" from slot 6. `damaged` points 000/009 and 001/006 at the Init Programs INT-B
// 008 and 009, their names left as they were.
std::string moved_sound_set_pcg(bool damaged) {
    PcgFixture set(PcgModel::Duderu);
    const std::vector<std::string> int_a{"Grand", "Bright", "Keys", "Organ", "Strings", "Sub Bass", "Brass", "Choir"};
    const std::vector<std::string> int_b{"Lead", "Pad", "Bells", "Flute"};
    auto& a = set.program_bank(PcgIdentity::internal(0)).count(8);
    auto& b = set.program_bank(PcgIdentity::internal(1)).count(16);
    for (std::size_t slot = 0; slot < int_a.size(); ++slot)
        a.object(slot, testkit::pcg_program_record(PcgModel::Duderu, {.name = int_a[slot]}));
    for (std::size_t slot = 0; slot < 16; ++slot)
        b.object(slot, slot < int_b.size() ? testkit::pcg_program_record(PcgModel::Duderu, {.name = int_b[slot]})
                                           : testkit::pcg_init_program_record(PcgModel::Duderu));
    auto& lists = set.sbk1(2);
    for (int slot = 0; slot < 8; ++slot)
        lists.slot(0, static_cast<std::size_t>(slot), Sbk1Slot{.name = int_a[static_cast<std::size_t>(slot)], .type = 1, .bank = 0, .patch = slot});
    lists.slot(0, 9, Sbk1Slot{.name = "Sub Bass", .type = 1, .bank = damaged ? 1 : 0, .patch = damaged ? 8 : 5});
    // Both lists play the four INT-B sounds, so eight slots store bank 1 under names that INT-B
    // really holds. With `damaged`, two more store bank 1 under names from INT-A, and these stay
    // the minority: eight to two.
    for (int slot = 0; slot < 4; ++slot) {
        const Sbk1Slot plays{.name = int_b[static_cast<std::size_t>(slot)], .type = 1, .bank = 1, .patch = slot};
        lists.slot(0, static_cast<std::size_t>(10 + slot), plays);
        lists.slot(1, static_cast<std::size_t>(slot), plays);
    }
    lists.slot(1, 6, Sbk1Slot{.name = "Keys", .type = 1, .bank = damaged ? 1 : 0, .patch = damaged ? 9 : 2});
    const Bytes bytes = set.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Gives the message of a refused request. If the request went through, the test is marked failed
// and an empty string comes back, so the caller's comparison with the expected words fails too.
std::string doctor_refusal(const Json& reply) {
    EXPECT_EQ(reply["ok"], false) << dump_json(reply);
    return reply["ok"] == false ? reply["error"]["message"].get<std::string>() : std::string();
}

// Gives each test its own engine process and temporary folder. Sets are written under base_/sets
// and kept in sets_ in the order of import, so a test can damage the files of sets_[i] later. The
// order of the members matters: base_ is made from temp_ and engine_ from base_, and on the way
// out the engine is destroyed before the folder it works in.
class DoctorEngine : public ::testing::Test {
protected:
    // The path is made canonical so that paths built from base_ contain no symbolic links. One
    // test compares such a path with the text of a refusal, where a different spelling of the same
    // place would not match.
    DoctorEngine() : base_(fs::canonical(temp_.path())), engine_(base_) {
        fs::create_directories(base_ / "tmp");
        engine_.launch();
    }
    std::string import_set(const std::string& name, bool damaged) {
        return import_pcg(name, doctor_set_pcg(damaged));
    }
    // Writes the set folder first and imports it from there. The string returned is the package id
    // that the doctor requests take.
    std::string import_pcg(const std::string& name, std::string pcg) {
        sets_.push_back(testkit::piano_set_folder(base_ / "sets", name, std::move(pcg)));
        return engine_.import(sets_.back().root);
    }
    // The packageId is set after `extra` is taken over, so it wins over one that a caller put
    // there.
    Json scan(const std::string& package, Json extra = Json::object()) {
        extra["packageId"] = package;
        return engine_.result("doctor.scan", extra);
    }
    // The raw bytes are compared before and after a request, to tell whether it changed anything
    // in the saved project.
    Bytes project_file() { return read_file_bytes(engine_.data() / "project.psproj"); }
    // A new process has nothing left in memory, so this scan shows just the changes that reached
    // the disk.
    Json scan_after_restart(const std::string& package) {
        engine_.stop();
        engine_.launch();
        return scan(package);
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    std::vector<testkit::SetFolder> sets_;
};

// The classes keep the order of the findings, so a comparison checks order and repeats as well as
// which classes occur.
Json doctor_classes_of(const Json& scan) {
    Json out = Json::array();
    for (const Json& finding : scan["findings"]) out.push_back(finding["class"]);
    return out;
}

// The places the set doctor names, in the keyboard's own bank names: the General MIDI banks too.
TEST(DoctorWhere, PlacesAreInTheKeyboardsBankNames) {
    // A bank number has no meaning without platform and kind: 7 is g(1) for a duderu Program but
    // USER-A for a Combination. The duderu rows fix the edges of the ranges: 7 is g(1), 15 is
    // g(9), 16 is g(d) and 17 is USER-A. A number without a bank name is shown as it is, so 60
    // becomes "bank 60", and slots are padded to three digits.
    const struct {
        const char* platform;
        const char* kind;
        std::int64_t bank;
        std::int64_t slot;
        const char* said;
    } cases[] = {
        {"duderu", "Program", 0, 32, "INT-A 032"},  {"duderu", "Program", 6, 32, "GM 032"},
        {"duderu", "Program", 7, 5, "g(1) 005"},    {"duderu", "Program", 15, 0, "g(9) 000"},
        {"duderu", "Program", 16, 127, "g(d) 127"}, {"duderu", "Program", 17, 1, "USER-A 001"},
        {"nautilus", "Program", 6, 3, "GM 003"},    {"nautilus", "Program", 31, 3, "a 003"},
        {"duderu", "Combination", 7, 2, "USER-A 002"}, {"duderu", "Combination", 60, 2, "bank 60 002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.kind + " " + std::to_string(c.bank));
        EXPECT_EQ(DoctorService::korg_where(c.platform, c.kind, c.bank, c.slot), c.said);
    }
}

// GOOD holds the same eight Init Programs as BAD, but no slot plays them. Its empty list of
// findings shows that an Init Program is no problem by itself; it becomes one when a Set List slot
// plays it.
TEST_F(DoctorEngine, ScanFindsExactlyTheDamageAndSeesTheSampleFilesAsTheyAreNow) {
    const std::string good = import_set("GOOD", false);
    const std::string bad = import_set("BAD", true);
    const Json clean = scan(good);
    EXPECT_EQ(clean["findings"], Json::array());
    EXPECT_EQ(clean["counts"], (Json{{"Blocking", 0}, {"Warning", 0}, {"Info", 0}}));
    EXPECT_EQ(clean["failed"], Json::array());
    EXPECT_EQ(clean["changes"], 0);
    EXPECT_EQ(clean["setName"], "GOOD");

    const Json found = scan(bad);
    ASSERT_EQ(found["findings"].size(), 1u) << dump_json(found);
    const Json& finding = found["findings"][0];
    EXPECT_EQ(finding["class"], "playsEmptySlot");
    // The id begins with the class and stays the same when an unchanged set is scanned again.
    // Repair requests name the problem by this id, so it must hold from one scan to the next.
    EXPECT_EQ(finding["id"].get<std::string>().rfind("playsEmptySlot:", 0), 0u);
    EXPECT_EQ(finding["severity"], "Warning");
    // The first object is the slot that plays, its id ending in the Set List and slot numbers, and
    // the second is what it plays. Tests further down look findings up by this order.
    EXPECT_EQ(finding["objects"][0]["node"], "SetListSlot:primary:0:0");
    EXPECT_EQ(finding["objects"][1]["item"], (Json{{"kind", "Program"}, {"bank", 0}, {"slot", 1}}));
    EXPECT_EQ(finding["objects"][1]["where"], "INT-A 001");
    EXPECT_EQ(finding["evidence"], (Json{{"use", "setList"}}));
    EXPECT_EQ(finding["repairs"], Json::array({"assign", "clear"}));
    EXPECT_EQ(scan(bad)["findings"][0]["id"], finding["id"]);

    // Filters: the counts always cover every finding.
    struct Filter {
        Json params;
        std::size_t findings;
        Json truncated;  // null: no key
        Json severity;   // null: no key
    };
    // BAD has one finding, a Warning, and the rows follow from that. A limit of 0 leaves one
    // finding out, so truncated is true; with severity Info there was nothing to leave out, so it
    // is false. A number given as text with spaces is accepted as a limit. A negative or
    // unreadable limit counts as no limit, which shows in the missing truncated key, and null or
    // false counts as no severity.
    const Filter filters[] = {
        {Json{{"severity", "Info"}}, 0, nullptr, "Info"},
        {Json{{"severity", "Warning"}}, 1, nullptr, "Warning"},
        {Json{{"severity", nullptr}}, 1, nullptr, nullptr},
        {Json{{"severity", false}}, 1, nullptr, nullptr},
        {Json{{"limit", 0}}, 0, true, nullptr},
        {Json{{"limit", " 1 "}}, 1, false, nullptr},
        {Json{{"limit", -5}}, 1, nullptr, nullptr},
        {Json{{"limit", "x"}}, 1, nullptr, nullptr},
        {Json{{"severity", "Info"}, {"limit", 0}}, 0, false, "Info"},
    };
    for (const Filter& filter : filters) {
        SCOPED_TRACE(dump_json(filter.params));
        const Json filtered = scan(bad, filter.params);
        EXPECT_EQ(filtered["findings"].size(), filter.findings);
        EXPECT_EQ(filtered["counts"]["Warning"], 1);
        // An absent key is read as null, so a row can tell "false" apart from "not in the answer".
        EXPECT_EQ(filtered.contains("truncated") ? filtered["truncated"] : Json(), filter.truncated);
        EXPECT_EQ(filtered.contains("severity") ? filtered["severity"] : Json(), filter.severity);
    }
    // Severity is stricter than limit: a different case, a leading space or a number is refused
    // instead of being tidied or ignored.
    for (const Json& severity : {Json("warning"), Json(" Warning"), Json(1)})
        EXPECT_EQ(doctor_refusal(engine_.call("doctor.scan", Json{{"packageId", bad}, {"severity", severity}})),
                  "Choose Blocking, Warning or Info.");
    EXPECT_EQ(doctor_refusal(engine_.call("doctor.scan")), "Open one of your sets with Edit my set first.");

    // A sample deleted after a scan shows in the next one, and goes when it is put back.
    const fs::path ksf = sets_[1].ksf_files[0];
    // The content is read before the file is removed, so that the same bytes can be put back below
    // and the finding has to go without any repair. sets_[1] is BAD, the second set imported.
    const std::string audio = testkit::read_file(ksf);
    fs::remove(ksf);
    const Json missing = scan(bad);
    EXPECT_EQ(doctor_classes_of(missing), Json::array({"missingSample", "playsEmptySlot"}));
    EXPECT_EQ(missing["findings"][0]["evidence"]["samples"], Json::array({"PIANO_C2.KSF"}));
    // The id comes from the scan just made, so this refusal is about the kind of problem and not
    // about an outdated id.
    EXPECT_EQ(doctor_refusal(engine_.call("doctor.repairs", Json{{"packageId", bad}, {"findingId", missing["findings"][0]["id"]}})),
              "Plexa Studio has no repair for this problem yet.");
    testkit::write_file(ksf, audio);
    EXPECT_EQ(doctor_classes_of(scan(bad)), Json::array({"playsEmptySlot"}));

    // A multisample file cut short is one finding, not a failed request.
    fs::resize_file(sets_[1].kmp_files[0], 10);
    const Json cut = scan(bad);
    // The empty slot is still reported, so the scan carries on past the broken file. The samples
    // of that multisample do not turn up as missing.
    EXPECT_EQ(doctor_classes_of(cut), Json::array({"playsEmptySlot", "unreadableMultisample"}));
    EXPECT_EQ(cut["findings"][1]["evidence"]["files"], Json::array({"Piano.KMP"}));
    EXPECT_EQ(cut["failed"], Json::array());
    EXPECT_EQ(scan(good)["findings"], Json::array());
}

TEST_F(DoctorEngine, GraphIsKeptUntilTheSetChangesAndWalksFromOneNode) {
    const std::string bad = import_set("BAD", true);
    const std::string good = import_set("GOOD", false);
    // The graph starts out uncached although the import has already read the set; the first
    // request is what builds it.
    const Json first = engine_.result("doctor.graph", Json{{"packageId", bad}});
    EXPECT_EQ(first["cached"], false);
    EXPECT_EQ(first["changes"], 0);
    EXPECT_EQ(first["nodes"]["SetListSlot"], 2);
    EXPECT_EQ(first["nodes"]["Multisample"], 1);
    EXPECT_EQ(first["nodes"]["Sample"], 2);
    const Json again = engine_.result("doctor.graph", Json{{"packageId", bad}});
    EXPECT_EQ(again["cached"], true);
    // The kept graph repeats the build time of the first answer, which shows that no second build
    // took place.
    EXPECT_EQ(again["buildMs"], first["buildMs"]);
    // Asking for GOOD in between is enough to lose the graph of BAD, though nothing in BAD
    // changed. A caller that switches between two sets pays for a new build on each switch.
    engine_.result("doctor.graph", Json{{"packageId", good}});
    EXPECT_EQ(engine_.result("doctor.graph", Json{{"packageId", bad}})["cached"], false);
    // A changed sample file makes the graph anew.
    fs::last_write_time(sets_[0].ksf_files[1], fs::last_write_time(sets_[0].ksf_files[1]) + std::chrono::seconds(5));
    EXPECT_EQ(engine_.result("doctor.graph", Json{{"packageId", bad}})["cached"], false);

    // A start node can be given as a Set List and slot, as here, or as an id string, as in the
    // requests below. No depth is given, so the answer's depth of 1 is the default: the start and
    // its direct neighbour, INT-A 001, joined by one edge.
    const Json walk = engine_.result(
        "doctor.graph", Json{{"packageId", bad}, {"node", Json{{"setList", 0}, {"slot", 0}}}, {"direction", "uses"}});
    EXPECT_EQ(walk["start"]["id"], "SetListSlot:primary:0:0");
    EXPECT_EQ(walk["direction"], "uses");
    EXPECT_EQ(walk["depth"], 1);
    ASSERT_EQ(walk["nodes"].size(), 2u) << dump_json(walk);
    EXPECT_EQ(walk["nodes"][1]["id"], "Program:0:1");
    EXPECT_EQ(walk["nodes"][1]["distance"], 1);
    EXPECT_EQ(walk["edges"].size(), 1u);
    EXPECT_EQ(walk["truncated"], false);
    const Json only_start =
        engine_.result("doctor.graph", Json{{"packageId", bad}, {"node", "Program:0:1"}, {"depth", -3}});
    // A depth of -3 is raised to 0, which leaves the start node alone and no edges.
    EXPECT_EQ(only_start["depth"], 0);
    EXPECT_EQ(only_start["nodes"].size(), 1u);
    EXPECT_EQ(only_start["edges"], Json::array());
    // Depth may also come as text. Walking backwards from the Init Program finds the one slot that
    // plays it; the second step has nothing more to add, so there are two nodes.
    const Json used_by = engine_.result("doctor.graph", Json{{"packageId", bad}, {"node", "Program:0:1"}, {"direction", "usedBy"}, {"depth", "2"}});
    EXPECT_EQ(used_by["depth"], 2);
    EXPECT_EQ(used_by["nodes"].size(), 2u);

    struct Refused {
        Json params;
        std::string words;
    };
    // The node is checked before the direction: the last row has both wrong and is answered about
    // the node. "Uses" shows that directions are matched by exact case, and "Program:5:5" is a
    // well-formed id with nothing behind it in this set.
    const Refused refused[] = {
        {Json{{"node", "Program:0:1"}, {"direction", "Uses"}}, "Choose uses, usedBy or both."},
        {Json{{"node", "Program:5:5"}}, "This set has nothing there."},
        {Json{{"node", " "}}, "Choose what to look up."},
        {Json{{"node", 3}, {"direction", "x"}}, "Choose what to look up."},
    };
    for (const Refused& case_ : refused) {
        Json params = case_.params;
        params["packageId"] = bad;
        EXPECT_EQ(doctor_refusal(engine_.call("doctor.graph", params)), case_.words) << dump_json(params);
    }
}

TEST_F(DoctorEngine, RepairIsOneUndoableRecipeChangeSealedByItsPreview) {
    const std::string bad = import_set("BAD", true);
    // Digests of the set folder are compared again after the repair and after the restart. A
    // repair is stored in the project, and the set's own files must stay as they are.
    const auto set_files = testkit::tree_digest(sets_[0].root);
    const std::string finding = scan(bad)["findings"][0]["id"];
    // Spaces around a finding id are dropped, and the answer gives the bare id back. The choice
    // and the token get no such leniency, as the refusals below show.
    const Json asked{{"packageId", bad}, {"findingId", "  " + finding + " "}};
    const Bytes project_before = project_file();

    const Json repairs = engine_.result("doctor.repairs", asked);
    EXPECT_EQ(repairs["findingId"], finding);
    EXPECT_EQ(repairs["title"], "Plays an empty slot");
    EXPECT_EQ(repairs["slot"]["list"], 0);
    EXPECT_EQ(repairs["slot"]["slot"], 0);
    const Json& choices = repairs["choices"];
    // At least two choices are needed because the rest of the test takes the first as the assign
    // and the last as the clear; with one choice both would be the same.
    ASSERT_GE(choices.size(), 2u) << dump_json(repairs);
    // A caller sees no op in a choice and picks it by its id alone.
    for (const Json& choice : choices) EXPECT_FALSE(choice.contains("op"));
    EXPECT_EQ(choices.back()["kind"], "clear");
    std::vector<std::string> clear_keys;
    for (const auto& [key, value] : choices.back().items()) clear_keys.push_back(key);
    EXPECT_EQ(clear_keys, (std::vector<std::string>{"id", "kind", "label"}));
    EXPECT_EQ(choices[0]["kind"], "assign");

    const auto preview = [&](const Json& choice) {
        Json params = asked;
        params["choice"] = choice;
        return engine_.result("doctor.repair_preview", params);
    };
    // Gives the whole reply, so that refusals can be checked as well as results. A null token is
    // left out of the request rather than sent as null.
    const auto repair = [&](const Json& choice, const Json& token) {
        Json params = asked;
        params["choice"] = choice;
        if (!token.is_null()) params["token"] = token;
        return engine_.call("doctor.repair", params);
    };
    const Json assign = preview(choices[0]["id"]);
    EXPECT_EQ(assign["token"].get<std::string>().size(), 24u);
    // The token depends on the choice and the state of the set, not on when it was asked for: the
    // same preview twice gives the same token, another choice gives another.
    EXPECT_EQ(preview(choices[0]["id"])["token"], assign["token"]);
    EXPECT_EQ(assign["doesSomething"], true);
    const Json clear = preview(choices.back()["id"]);
    EXPECT_NE(clear["token"], assign["token"]);

    struct Refused {
        Json params;
        std::string words;
    };
    const std::string stale = "The set changed since this repair was previewed. Preview it again.";
    // The last three rows have a valid finding and choice but no token, the token of another
    // choice, or the right token with a space added. They get the same words as a set that really
    // changed. Rows with a choice go to doctor.repair, the others to doctor.repairs.
    const Refused refused[] = {
        {Json{{"findingId", " "}}, "Choose a problem to repair."},
        {Json{{"findingId", "playsEmptySlot:0000"}}, "That problem is not found in this set any more. Check the set again."},
        {Json{{"findingId", finding}, {"choice", " " + choices[0]["id"].get<std::string>()}}, "Choose one of the repairs offered."},
        {Json{{"findingId", finding}, {"choice", choices[0]["id"]}}, stale},
        {Json{{"findingId", finding}, {"choice", choices[0]["id"]}, {"token", clear["token"]}}, stale},
        {Json{{"findingId", finding}, {"choice", choices[0]["id"]}, {"token", assign["token"].get<std::string>() + " "}}, stale},
    };
    for (const Refused& case_ : refused) {
        Json params = case_.params;
        params["packageId"] = bad;
        const char* method = params.contains("choice") ? "doctor.repair" : "doctor.repairs";
        EXPECT_EQ(doctor_refusal(engine_.call(method, params)), case_.words) << dump_json(params);
    }
    // Listing, previewing and refusing changed nothing.
    EXPECT_EQ(project_file(), project_before);

    // The token was made before all the refusals above and still fits, since none of them changed
    // the set.
    const Json applied = repair(choices[0]["id"], assign["token"]);
    ASSERT_EQ(applied["ok"], true) << dump_json(applied);
    const Json& done = applied["result"];
    EXPECT_EQ(done["applied"], true);
    EXPECT_EQ(done["opIndex"], 0);
    EXPECT_EQ(done["label"].get<std::string>().rfind("Set Inspector: ", 0), 0u);
    EXPECT_NE(done["label"].get<std::string>().find(" in 'BAD'"), std::string::npos);
    // The check compares the findings after the change with those before: the repaired one is gone
    // and the repair brought no new one.
    EXPECT_EQ(done["check"], (Json{{"gone", true}, {"new", Json::array()}}));
    EXPECT_EQ(done["findingCounts"]["Warning"], 0);
    EXPECT_EQ(testkit::tree_digest(sets_[0].root), set_files);
    EXPECT_NE(project_file(), project_before);
    const Json after = scan(bad);
    EXPECT_EQ(after["changes"], 1);
    EXPECT_EQ(after["findings"], Json::array());
    // The same request a second time is refused because the finding is gone. That is looked at
    // before the token, otherwise the answer would be the words for a stale preview.
    EXPECT_EQ(doctor_refusal(repair(choices[0]["id"], assign["token"])),
              "That problem is not found in this set any more. Check the set again.");

    engine_.result("plexa.undo");
    EXPECT_EQ(scan(bad)["changes"], 0);
    // After the undo the finding comes back under its old id, so a caller's id is good again.
    EXPECT_EQ(scan(bad)["findings"][0]["id"], finding);
    engine_.result("plexa.redo");
    EXPECT_EQ(scan(bad)["changes"], 1);
    const Json restarted = scan_after_restart(bad);
    EXPECT_EQ(restarted["changes"], 1);
    EXPECT_EQ(restarted["findings"], Json::array());
    EXPECT_EQ(testkit::tree_digest(sets_[0].root), set_files);

    // The set's files changed under its changes: the inspector words the refusal.
    testkit::write_file(sets_[0].pcg, doctor_set_pcg(true, "Grand 2"));
    const std::string drift =
        "This set changed on disk since its changes were made. Check it again, or take its changes back.";
    EXPECT_EQ(doctor_refusal(engine_.call("doctor.scan", Json{{"packageId", bad}})), drift);
    EXPECT_EQ(doctor_refusal(engine_.call("doctor.repairs", asked)), drift);
}

// The slots keep the names of the sound that moved, and so teach its bank the byte of the bank they
// now play; most of the set's slots still write each bank under its own byte, so the slots are
// read by the bytes they store and found playing Init Programs.
TEST_F(DoctorEngine, SlotsLeftPlayingInitProgramsUnderTheirOldNamesAreFoundAndRepaired) {
    const std::string good = import_pcg("KEPT", moved_sound_set_pcg(false));
    const std::string bad = import_pcg("MOVED", moved_sound_set_pcg(true));
    // KEPT has the same Init Programs at INT-B 004..015, but its slots all play named sounds, so
    // it must come out without findings.
    EXPECT_EQ(scan(good)["findings"], Json::array());
    const auto set_files = testkit::tree_digest(sets_[1].root);

    const Json found = scan(bad);
    ASSERT_EQ(found["findings"].size(), 2u) << dump_json(found);
    EXPECT_EQ(found["counts"], (Json{{"Blocking", 0}, {"Warning", 2}, {"Info", 0}}));
    struct Expected {
        std::string slot;
        Json plays;
        std::string where;
    };
    const Expected expected[] = {
        {"SetListSlot:primary:0:9", Json{{"kind", "Program"}, {"bank", 1}, {"slot", 8}}, "INT-B 008"},
        {"SetListSlot:primary:1:6", Json{{"kind", "Program"}, {"bank", 1}, {"slot", 9}}, "INT-B 009"},
    };
    std::vector<std::string> ids;
    for (const Expected& slot : expected) {
        SCOPED_TRACE(slot.slot);
        // Findings are looked up by their slot, so the test does not depend on their order. The
        // pointer leads into `found`, which outlives the loop, and the assertion stops the test
        // before a null pointer could be read.
        const Json* finding = nullptr;
        for (const Json& each : found["findings"])
            if (each["objects"][0]["node"] == slot.slot) finding = &each;
        ASSERT_NE(finding, nullptr);
        EXPECT_EQ((*finding)["class"], "playsEmptySlot");
        EXPECT_EQ((*finding)["severity"], "Warning");
        EXPECT_EQ((*finding)["objects"][1]["item"], slot.plays);
        EXPECT_EQ((*finding)["objects"][1]["where"], slot.where);
        EXPECT_EQ((*finding)["repairs"], Json::array({"assign", "clear"}));
        // The ids follow the order of `expected`: ids[0] is slot 000/009 and ids[1] is slot
        // 001/006.
        ids.push_back((*finding)["id"]);
    }
    const Json walk = engine_.result(
        "doctor.graph", Json{{"packageId", bad}, {"node", Json{{"setList", 0}, {"slot", 9}}}, {"direction", "uses"}});
    ASSERT_EQ(walk["edges"].size(), 1u) << dump_json(walk);
    EXPECT_EQ(walk["edges"][0]["confidence"], "decoded");
    // The walk ends at INT-B 008, the place the slot stores, and not at INT-A 005, where the sound
    // of that name sits.
    EXPECT_EQ(walk["nodes"][1]["id"], "Program:1:8");

    // One repair each: the first slot pointed at a sound, the second cleared.
    const auto apply = [&](const std::string& finding, bool assign) {
        const Json asked{{"packageId", bad}, {"findingId", finding}};
        const Json choices = engine_.result("doctor.repairs", asked)["choices"];
        const Json& choice = assign ? choices[0] : choices.back();
        EXPECT_EQ(choice["kind"], assign ? "assign" : "clear");
        Json params = asked;
        params["choice"] = choice["id"];
        // The right side is evaluated first, so the preview is asked without a token in its
        // parameters.
        params["token"] = engine_.result("doctor.repair_preview", params)["token"];
        return engine_.result("doctor.repair", params);
    };
    const Json assigned = apply(ids[0], true);
    EXPECT_EQ(assigned["applied"], true);
    // The other slot is still damaged at this point, but it was so before the repair and therefore
    // does not count as new.
    EXPECT_EQ(assigned["check"], (Json{{"gone", true}, {"new", Json::array()}}));
    EXPECT_EQ(scan(bad)["changes"], 1);
    const Json cleared = apply(ids[1], false);
    EXPECT_EQ(cleared["check"], (Json{{"gone", true}, {"new", Json::array()}}));
    EXPECT_EQ(cleared["findingCounts"]["Warning"], 0);
    const Json repaired = scan(bad);
    EXPECT_EQ(repaired["changes"], 2);
    EXPECT_EQ(repaired["findings"], Json::array());

    // Undo takes back the last change alone: the cleared slot is a finding again, while the slot
    // that was assigned a sound stays repaired. The count of changes goes from 2 to 1 and back to
    // 2 with the redo.
    engine_.result("plexa.undo");
    const Json undone = scan(bad);
    EXPECT_EQ(undone["changes"], 1);
    ASSERT_EQ(undone["findings"].size(), 1u);
    EXPECT_EQ(undone["findings"][0]["id"], ids[1]);
    engine_.result("plexa.redo");
    EXPECT_EQ(scan(bad)["changes"], 2);
    const Json restarted = scan_after_restart(bad);
    EXPECT_EQ(restarted["changes"], 2);
    EXPECT_EQ(restarted["findings"], Json::array());
    EXPECT_EQ(scan(good)["findings"], Json::array());
    EXPECT_EQ(testkit::tree_digest(sets_[1].root), set_files);
}

TEST_F(DoctorEngine, APreviewGoesStaleWhenTheSetChangesAndAFailedSaveChangesNothing) {
    const std::string bad = import_set("BAD", true);
    const std::string finding = scan(bad)["findings"][0]["id"];
    Json asked{{"packageId", bad}, {"findingId", finding}};
    const Json choices = engine_.result("doctor.repairs", asked)["choices"];
    asked["choice"] = choices.back()["id"];
    const Json before = engine_.result("doctor.repair_preview", asked);

    // A set without changes is checked as it now is; its token follows the file.
    testkit::write_file(sets_[0].pcg, doctor_set_pcg(true, "Grand 2"));
    // The finding keeps its id although the file was rewritten, because INT-A 002 was renamed and
    // the damaged slot is as it was. The request is therefore accepted, and the token is what
    // tells the two states apart.
    const Json now = engine_.result("doctor.repair_preview", asked);
    EXPECT_NE(now["token"], before["token"]);
    Json stale = asked;
    stale["token"] = before["token"];
    // These bytes serve twice: to show that neither failed repair left a trace, and as the size at
    // which the project file is held below.
    const Bytes project_before = project_file();
    EXPECT_EQ(doctor_refusal(engine_.call("doctor.repair", stale)),
              "The set changed since this repair was previewed. Preview it again.");
    EXPECT_EQ(project_file(), project_before);

    // The project file cannot grow: the repair is refused and nothing of it stays.
    Json sealed = asked;
    sealed["token"] = now["token"];
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    // The soft limit is the present size of the project file, so a save that makes it longer fails
    // in the engine. The hard limit stays unlimited, because an ordinary process may raise its
    // soft limit up to the hard one but cannot raise the hard one again. A write past the limit
    // also raises SIGXFSZ, which ends a process by default, so the engine must live through that
    // to reply.
    const rlimit small{static_cast<rlim_t>(project_before.size()), RLIM_INFINITY};
    ASSERT_EQ(::prlimit(engine_.pid(), RLIMIT_FSIZE, &small, nullptr), 0);
    const Json failed = engine_.call("doctor.repair", sealed);
    // The limit is lifted before the reply is looked at, so that a failed expectation cannot leave
    // the engine unable to save in the steps that follow.
    ASSERT_EQ(::prlimit(engine_.pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);
    EXPECT_EQ(failed["ok"], false) << dump_json(failed);
    EXPECT_EQ(project_file(), project_before);
    EXPECT_EQ(scan(bad)["changes"], 0);

    // A folder where the working project file goes: said so, naming the file.
    const fs::path working = engine_.data() / "project.psproj";
    // The real project file is moved aside and not deleted, so it can be put back unchanged. The
    // folder in its place has something in it, so it cannot be cleared away as an empty one could.
    fs::rename(working, engine_.data() / "kept.psproj");
    fs::create_directories(working / "inside");
    const Json blocked = engine_.call("doctor.repair", sealed);
    EXPECT_EQ(blocked["ok"], false);
    EXPECT_EQ(blocked["error"]["type"], "IsADirectoryError") << dump_json(blocked);
    EXPECT_EQ(blocked["error"]["message"], "A folder stands where Plexa Studio needs the file '" + working.string() +
                                               "', so this was not done. Move that folder away, then try again.");
    // The engine goes on answering after the refused save.
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);
    // The folder has to go first, since a file cannot be renamed onto a directory.
    fs::remove_all(working);
    fs::rename(engine_.data() / "kept.psproj", working);
    EXPECT_EQ(scan(bad)["changes"], 0);

    // The token from before both failures is still accepted, which shows that they left the set
    // and its changes as the preview saw them.
    const Json applied = engine_.result("doctor.repair", sealed);
    EXPECT_EQ(applied["applied"], true);
    EXPECT_EQ(applied["check"]["gone"], true);
    EXPECT_EQ(scan(bad)["changes"], 1);
}

// A sample of `frames` frames of test audio drawn with `step`.
testkit::KsfFixture doctor_sample(std::size_t frames, int step) {
    testkit::KsfFixture sample;
    // Equal frames and step give equal audio, and so a duplicate; changing either one gives a
    // sample of its own.
    sample.audio = testkit::test_audio(frames, step);
    return sample;
}

// ONE holds "Piano" (LOW, HIGH) and "Copy", whose zones play the same audio under other names;
// TWO holds "Piano" with LOW's audio and a sample of its own. Both .PCG files hold "Grand" and
// "Grand Two" with equal records.
testkit::SetFolder doctor_dup_set(const fs::path& parent, const std::string& name, bool first) {
    testkit::SetFolderFixture fixture;
    fixture.name = name;
    // TWO gets the damaged variant, so the two .PCG files differ in Set List 0 slot 0 while their
    // Programs are the same. Sharing between sets is thus found object by object, not by equal
    // files.
    fixture.pcg_bytes = doctor_set_pcg(!first);
    testkit::MultisampleFixture piano;
    // LOW is 64 frames at step 3 in both sets. HIGH is 96 frames at step 5 in ONE but at step 11
    // in TWO, which makes TWO's copy the sample without a match.
    piano.samples = {{"LOW.KSF", doctor_sample(64, 3)}, {"HIGH.KSF", doctor_sample(96, first ? 5 : 11)}};
    fixture.multisamples.push_back(piano);
    if (first) {
        testkit::MultisampleFixture copy;
        copy.kmp_name = "Copy.KMP";
        copy.samples = {{"LOW2.KSF", doctor_sample(64, 3)}, {"HIGH2.KSF", doctor_sample(96, 5)}};
        fixture.multisamples.push_back(copy);
    }
    return testkit::build_set_folder(parent, fixture);
}

TEST_F(DoctorEngine, DuplicatesNameWhatTheSetHoldsTwiceAndSharesWithTheOtherSets) {
    sets_.push_back(doctor_dup_set(base_ / "sets", "ONE", true));
    const std::string one = engine_.import(sets_.back().root);
    sets_.push_back(doctor_dup_set(base_ / "sets", "TWO", false));
    const std::string two = engine_.import(sets_.back().root);
    const auto set_files = testkit::tree_digest(base_ / "sets");

    const Json report = engine_.result("doctor.duplicates", Json{{"packageId", one}, {"across", true}});
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"packageId", "setName", "library", "changes", "notCompared", "objects",
                                              "counts", "multisamples", "samples", "acrossSets"}));
    // The one identical group is "Grand" with "Grand Two"; the eight Init Programs are equal too
    // but form no group. The two sample groups are the LOW and the HIGH audio, the multisample
    // group is Piano with Copy, and setsCompared counts the set that was asked about as well as
    // TWO.
    EXPECT_EQ(report["counts"], (Json{{"identical", 1}, {"equivalent", 0}, {"multisamples", 1}, {"samples", 2},
                                      {"acrossSets", 1}, {"setsCompared", 2}}));
    EXPECT_EQ(report["notCompared"], Json::array());
    const Json& grands = report["objects"]["Program"]["identical"][0];
    ASSERT_EQ(grands.size(), 2u);
    EXPECT_EQ(grands[0]["name"], "Grand");
    EXPECT_EQ(grands[0]["where"], "INT-A 000");
    EXPECT_EQ(grands[1]["item"], (Json{{"kind", "Program"}, {"bank", 0}, {"slot", 2}}));
    for (const char* kind : {"Combination", "DrumKit", "WaveSequence"})
        EXPECT_EQ(report["objects"][kind], (Json{{"identical", Json::array()}, {"equivalent", Json::array()}}));

    // Members are written as id@set and collected in a std::set, so neither their order within a
    // group nor the order of the groups matters.
    const auto ids_of = [](const Json& members, const char* key) {
        std::set<std::string> out;
        for (const Json& member : members) out.insert(member[key].get<std::string>() + "@" + member["set"].get<std::string>());
        return out;
    };
    EXPECT_EQ(ids_of(report["multisamples"][0], "multisample"),
              (std::set<std::string>{"ONE/Copy.KMP@ONE", "ONE/Piano.KMP@ONE"}));
    std::set<std::set<std::string>> samples;
    for (const Json& members : report["samples"]) samples.insert(ids_of(members, "sample"));
    // One group reaches across the sets: LOW has two members in ONE and one in TWO. TWO's HIGH
    // appears nowhere.
    EXPECT_EQ(samples, (std::set<std::set<std::string>>{
                           {"ONE/Piano/HIGH.KSF@ONE", "ONE/Copy/HIGH2.KSF@ONE"},
                           {"ONE/Piano/LOW.KSF@ONE", "ONE/Copy/LOW2.KSF@ONE", "TWO/Piano/LOW.KSF@TWO"},
                       }));
    const Json& shared = report["acrossSets"]["Program"];
    ASSERT_EQ(shared.size(), 1u);
    // Four members are "Grand" and "Grand Two" from each of the two sets. Those of the set asked
    // about come first, so index 0 is in ONE and index 3 in TWO.
    EXPECT_EQ(shared[0].size(), 4u);
    EXPECT_EQ(shared[0][0]["set"], "ONE");
    EXPECT_EQ(shared[0][3]["packageId"], two);
    EXPECT_EQ(report["acrossSets"]["DrumKit"], Json::array());

    // Alone, and again without changes: the same report of the set itself.
    const Json alone = engine_.result("doctor.duplicates", Json{{"packageId", one}, {"across", false}});
    EXPECT_EQ(alone["counts"]["setsCompared"], 1);
    EXPECT_EQ(alone["acrossSets"], Json::object());
    EXPECT_EQ(alone["counts"]["samples"], 2);
    // Leaving `across` out gives the same counts as asking for it, so the comparison with other
    // sets is the default.
    EXPECT_EQ(engine_.result("doctor.duplicates", Json{{"packageId", one}})["counts"], report["counts"]);

    // A sample of the other set rewritten since: the same sides no more, so the report follows.
    const fs::path low = sets_[1].ksf_files.front();
    // The expected groups depend on which file is rewritten, so the test stops here if the first
    // one is not LOW.KSF.
    ASSERT_EQ(low.filename(), "LOW.KSF");
    // The length stays at 64 frames and just the step goes from 3 to 7, so the difference lies in
    // the audio itself. The LOW group loses its member in TWO but remains a group, as ONE holds
    // that audio twice.
    testkit::write_file(low, testkit::ksf_bytes(doctor_sample(64, 7)));
    const Json changed = engine_.result("doctor.duplicates", Json{{"packageId", one}});
    std::set<std::set<std::string>> samples_now;
    for (const Json& members : changed["samples"]) samples_now.insert(ids_of(members, "sample"));
    EXPECT_EQ(samples_now, (std::set<std::set<std::string>>{
                               {"ONE/Piano/HIGH.KSF@ONE", "ONE/Copy/HIGH2.KSF@ONE"},
                               {"ONE/Piano/LOW.KSF@ONE", "ONE/Copy/LOW2.KSF@ONE"},
                           }));

    // Another set that cannot be read is named, not a failed request.
    fs::remove(sets_[1].pcg);
    // ONE's own groups are still reported, and setsCompared falls to 1 because the set that could
    // not be read is not counted.
    const Json without = engine_.result("doctor.duplicates", Json{{"packageId", one}});
    EXPECT_EQ(without["notCompared"], Json::array({"TWO"}));
    EXPECT_EQ(without["counts"]["setsCompared"], 1);
    EXPECT_EQ(without["counts"]["identical"], 1);
    // One entry less than at the start is the .PCG file that the test removed. The rewritten
    // LOW.KSF still counts, so the reports neither added nor removed a file in the set folders.
    EXPECT_EQ(testkit::tree_digest(base_ / "sets").size(), set_files.size() - 1);
    EXPECT_EQ(doctor_refusal(engine_.call("doctor.duplicates")), "Open one of your sets with Edit my set first.");
}

}  // namespace
}  // namespace quorvex
