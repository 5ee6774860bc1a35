// The names and places of placed sounds, over the project state of a real host context.
#include "service/project/placed_sounds.hpp"

#include <gtest/gtest.h>

#include "core/planning/merge_planning.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "support/engine/service_rig.hpp"

namespace quorvex {
namespace {

using testkit::ServiceRig;

// A Program with no name, slot or bank. Each case fills in only the fields it is about, so the
// rest of the answer shows what is used when they are left out.
PatchSelection sound(std::string id) {
    PatchSelection patch;
    patch.id = std::move(id);
    patch.type = "Program";
    patch.donor_record_id = "d";
    return patch;
}

// Installs a bank describer for the life of the value; the engine's own comes back after.
struct Describer {
    // `saved` is a value and is set before the body runs, so it holds the earlier describer by the
    // time the shared one is overwritten.
    explicit Describer(TargetBankDescriber describer) : saved(target_bank_describer()) {
        target_bank_describer() = std::move(describer);
    }
    ~Describer() { target_bank_describer() = std::move(saved); }
    // A copy would put the saved describer back a second time, at the end of its own life, so
    // copying is ruled out.
    Describer(const Describer&) = delete;
    Describer& operator=(const Describer&) = delete;
    TargetBankDescriber saved;  // the engine's own describer, put back afterwards
};

// The rig is the base and is therefore fully built before the member `sounds`, which needs its
// state and log.
struct Sounds : ServiceRig {
    PlacedSounds sounds{state(), host().log()};
};

TEST(PlacedSounds, NamesAndPlaces) {
    struct Case {
        const char* name;
        std::function<void(PatchSelection&)> set;
        std::string named;
        std::string where;
    };
    // Slot numbers are padded to three digits: "5" gives 005, "0005" also gives 005, and "1000"
    // keeps its four. Text that is no number, such as "A", is shown as it stands. A custom name of
    // spaces is still chosen over the real name and only then trimmed to nothing, which gives
    // "unnamed".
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
                                                                        // The label is trimmed to "U". The table has no
                                                                        // entry for it, so the place reads "Bank U", while
                                                                        // the pinned bank "A" in the next case is found and
                                                                        // becomes USER-A.
                                                                        p.pin_target_slot = "7"; },
         "unnamed", "In banks only, Bank U 007"},
        {"pinned bank-only, named bank", [](PatchSelection& p) { p.target_bank = "BANK"; p.pin_target_bank = "A";
                                                                  p.pin_target_slot = "12"; },
         "unnamed", "In banks only, USER-A 012"},
        {"pinned bank with a slot that is no number", [](PatchSelection& p) { p.target_bank = "BANK";
                                                                               // Bank A is known, but "x" is no slot number, so the
                                                                               // whole pin is dropped and the sound is told as one
                                                                               // whose slot is still free.
                                                                               p.pin_target_bank = "A";
                                                                               p.pin_target_slot = "x"; },
         "unnamed", "In banks only, a free Program slot chosen at export"},
        {"free Combination", [](PatchSelection& p) { p.target_bank = "BANK"; p.type = " COMBINATION "; },
         "unnamed", "In banks only, a free Combination slot chosen at export"},
        {"free Program for an empty type", [](PatchSelection& p) { p.target_bank = "BANK"; p.type = ""; }, "unnamed",
         "In banks only, a free Program slot chosen at export"},
    };
    Sounds rig;
    std::map<std::string, std::string> table = {{"A", "USER-A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PatchSelection patch = sound("p");
        c.set(patch);
        EXPECT_EQ(PlacedSounds::sound_name(patch), c.named);
        EXPECT_EQ(rig.sounds.sound_where(patch, table), c.where);
    }
    PatchSelection pinned = sound("p");
    pinned.target_bank = "BANK";
    pinned.pin_target_bank = "A";
    pinned.pin_target_slot = "3";
    // Called without a table, `sound_where` looks up the bank names itself; finding none, it falls
    // back to the plain label.
    EXPECT_EQ(rig.sounds.sound_where(pinned), "In banks only, Bank A 003");  // no bank names known yet
    Describer describer([](const Project&, std::string_view kind) -> Json {
        // The failure for Combinations stays inside the lookup: both calls below still answer from
        // the Program banks.
        if (kind == "Combination") throw ValueError("no Combination banks");
        return Json::parse(R"({"banks": [{"label": "A", "bankName": "USER-AA"}, {"label": "", "bankName": "X"}],
                              "unreachableBanks": [{"label": "B", "bankName": "USER-BB"}]})");
    });
    // The same sound is told differently now, so the empty lookup before was not kept as the
    // answer.
    EXPECT_EQ(rig.sounds.sound_where(pinned), "In banks only, USER-AA 003");
    // Banks under `unreachableBanks` are named as well, and the entry with an empty label is left
    // out, having nothing to be looked up by.
    EXPECT_EQ(rig.sounds.bank_names(), (std::map<std::string, std::string>{{"A", "USER-AA"}, {"B", "USER-BB"}}));
}

TEST(PlacedSounds, DescribedInSetListAndSlotOrder) {
    Sounds rig;
    std::vector<PatchSelection> patches;
    auto add = [&](std::string id, std::string list, std::string slot, std::string bank = "") {
        PatchSelection patch = sound(id);
        patch.name = id;
        patch.target_set_list_index = list;
        patch.target_slot = slot;
        patch.target_bank = bank;
        patches.push_back(patch);
    };
    // Expected order: d (list 001, slot 7), b (001, 120), c (001, x), a (002, 10), then the
    // bank-only sound. Slots compare as numbers, since as text "120" would come before "7"; a slot
    // that is no number follows those that are.
    add("a", "002", "10");
    add("bank", "000", "", "BANK");
    add("b", "001", "120");
    add("c", "001", "x");
    add("d", "001", "7");
    std::vector<const PatchSelection*> given;
    // The pointers are taken only after the last sound is added, because a growing vector may move
    // its elements.
    for (const auto& patch : patches) given.push_back(&patch);
    int describes = 0;
    Json rows;
    {
        Describer describer([&](const Project&, std::string_view) {
            ++describes;
            return Json::object();
        });
        // The extra fields belong to the sounds by their place in `given`, before any sorting. The
        // third, "renamed", goes to b and so turns up in row 1; the second goes to the bank-only
        // sound and ends in the last row. An extra field may replace one the row already has, as
        // this name does.
        rows = rig.sounds.describe_sounds(given, Json::parse(R"([{}, {"extra": 1}, {"name": "renamed"}, {}, {}])"));
    }
    EXPECT_EQ(describes, 0);  // no pinned bank-only sound: no bank names fetched
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], Json::parse(R"({"name": "d", "where": "Set List 001, slot 007", "bankOnly": false, "setList": "001"})"));
    EXPECT_EQ(rows[1]["name"], "renamed");
    EXPECT_EQ(rows[2]["where"], "Set List 001, slot x");
    EXPECT_EQ(rows[3]["name"], "a");
    EXPECT_EQ(rows[4], Json::parse(R"({"name": "bank", "where": "In banks only, a free Program slot chosen at export",
                                       "bankOnly": true, "setList": "", "extra": 1})"));
    // One object of extra fields for five sounds is refused, as the two lists are matched by
    // position.
    EXPECT_THROW(rig.sounds.describe_sounds(given, Json::parse("[{}]")), TypeError);
}

TEST(PlacedSounds, WhereForSoundRecordsOfOtherServices) {
    Sounds rig;
    PatchSelection placed = sound("p1");
    placed.target_set_list_index = "2";
    placed.target_slot = "9";
    rig.project().patches.push_back(placed);
    // Three ways to a place: p1 is found among the project's patches, the second id is unknown and
    // falls back on the record's own list and slot, and the third has neither and gets list 000
    // with an empty slot.
    Json sounds = Json::parse(R"([{"patchId": "p1", "keep": true}, {"patchId": "none", "setList": "004", "slot": 12},
                                   {"other": 1}])");
    // The records are filled in where they are and the same object is returned, so the caller's
    // own `Json` changes and its other fields stay.
    Json& same = rig.sounds.with_where(sounds);
    EXPECT_EQ(&same, &sounds);
    // The slot taken from a patch is padded, "9" to 009, while the 12 taken from the record itself
    // is written as it is.
    EXPECT_EQ(sounds, Json::parse(R"([{"patchId": "p1", "keep": true, "where": "Set List 002, slot 009"},
                                      {"patchId": "none", "setList": "004", "slot": 12, "where": "Set List 004, slot 12"},
                                      {"other": 1, "where": "Set List 000, slot "}])"));
}

}  // namespace
}  // namespace quorvex
