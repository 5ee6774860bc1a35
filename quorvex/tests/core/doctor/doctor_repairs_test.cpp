// Repair choices of a Set List slot that plays an empty sound, over a set from the kit's writers:
// their order, the name match, protected banks, what is never offered, a companion file; the
// check after a repair; the preview token and the JSON text it is a digest of.
#include "core/doctor/doctor_repairs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/doctor/doctor_json.hpp"
#include "core/tidy/set_tidying.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex::doctor_repairs {
namespace {

using ref_index::Coord;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sbk1Slot;

// INT-A: "Grand", "Strings", an unnamed slot, nine Init Programs; USER-A: "grand " and "Lead";
// a Combination, a Drum Kit and a Wave Sequence; Set List 0 plays Strings in slot 0 and an Init
// Program in slot 5.
struct RepairSet {
    // Everything goes through the kit's writers first, since bytes is taken once at the end and
    // known is worked out from those bytes. A bank or slot added after that point would be in
    // neither.
    RepairSet() {
        PcgFixture set(PcgModel::Duderu);
        auto& bank_a = set.program_bank(PcgIdentity::internal(0)).count(12).names({"Grand", "Strings"});
        // Slots 3 to 11 give nine Init Programs. Slot 2 is skipped here because it gets the
        // unnamed record below.
        for (std::size_t slot = 3; slot < 12; ++slot) bank_a.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
        Bytes unnamed(64, 0);
        // The first 40 bytes stay zero, so the name is blank, while the rest is filled so that the
        // record is not all zero. It must stay out of every choice list for lack of a name.
        std::fill(unnamed.begin() + 40, unnamed.end(), 0x11);
        bank_a.object(2, unnamed);
        set.program_bank(PcgIdentity::user(0)).count(2).names({"grand ", "Lead"});
        set.combination_bank(PcgIdentity::internal(0)).count(1).names({"Combi"});
        set.drum_kit_bank(PcgIdentity::internal(0)).count(1).object_size(64).names({"Kit"});
        set.wave_sequence_bank(PcgIdentity::internal(0)).count(1).object_size(64).names({"Seq"});
        auto& lists = set.sbk1(1);
        lists.slot(0, 0, Sbk1Slot{.name = "Strings", .type = 1, .bank = 0, .patch = 1});
        // This is the slot under repair: its own name is "Grand", but patch 3 is the first Init
        // Program.
        lists.slot(0, 5, Sbk1Slot{.name = "Grand", .type = 1, .bank = 0, .patch = 3});
        bytes = set.bytes();
        known = set_tidying::tidy_known(bytes);
    }
    // Each call copies the bytes into new buffers, so a test may change the returned context's
    // index without touching the set or another context.
    set_tidying::ResolveContext context(bool with_companion = false) const {
        ref_index::FileBuffers buffers{{"primary", bytes}};
        if (with_companion) buffers["companion"] = bytes;
        // Bank 17 is how USER-A appears in choice ids, as in "assign:Program:17:0". Naming it here
        // makes it the protected bank of these tests.
        return set_tidying::context_for(std::move(buffers), set_tidying::BankSet{{"Program", 17}});
    }
    Bytes bytes;
    slot_occupancy::KnownInits known;
};

// list and slot are Json rather than int so that tests can pass text, fractions or null. The node
// text stays "primary:0:5" whatever the arguments are, so the file, list and slot fields alone
// carry a test's changes.
Json finding(const char* slot_file = "primary", Json list = 0, Json slot = 5, const char* target_kind = "Program") {
    Json slot_record = {{"node", "SetListSlot:primary:0:5"}, {"kind", "SetListSlot"}, {"name", ""},
                        {"list", std::move(list)}, {"slot", std::move(slot)}, {"file", slot_file}};
    Json target = {{"node", "Program:0:3"}, {"kind", "Program"}, {"role", "target"}};
    // A null target_kind leaves the target without an item, so the finding does not tell which
    // kind of sound the slot meant to play.
    if (target_kind != nullptr) target["item"] = {{"kind", target_kind}, {"bank", 0}, {"slot", 3}};
    return Json{{"id", "playsEmptySlot:0123456789abcdef"}, {"class", "playsEmptySlot"}, {"objects", Json::array({slot_record, target})}};
}

std::vector<std::string> ids_of(const Json& choices) {
    std::vector<std::string> out;
    for (const Json& choice : choices) out.push_back(choice["id"].get<std::string>());
    return out;
}

TEST(DoctorRepairs, OfferRepairsOnlyForAnEmptySlotOfThePrimaryFile) {
    struct Case {
        const char* finding;
        bool repairable;
    } cases[] = {
        {R"({"class": "playsEmptySlot", "objects": [{"kind": "SetListSlot", "file": "primary"}]})", true},
        {R"({"class": "playsEmptySlot", "objects": [{"kind": "SetListSlot", "file": "companion"}]})", false},
        {R"({"class": "playsEmptySlot", "objects": [{"kind": "Program", "file": "primary"}]})", false},
        {R"({"class": "playsEmptySlot", "objects": []})", false},
        {R"({"class": "playsEmptySlot"})", false},
        {R"({"class": "missingSetObject", "objects": [{"kind": "SetListSlot", "file": "primary"}]})", false},
        {R"({"objects": [{"kind": "SetListSlot", "file": "primary"}]})", false},
        {R"({"class": 3, "objects": "x"})", false},
        {R"([1, 2])", false},
    };
    // The rows with a wrong type, such as a number for the class or an array for the whole
    // finding, must answer false and not throw.
    for (const Case& test : cases) EXPECT_EQ(repairable(parse_json(test.finding)), test.repairable) << test.finding;
}

TEST(DoctorRepairs, ListNamedSoundsInReachBestMatchFirstThenClear) {
    RepairSet set;
    set_tidying::ResolveContext ctx = set.context();
    // A Program beyond Set List reach is never offered.
    ctx.index.objects.set(Coord{"Program", 32, 0}, *ctx.index.objects.find(Coord{"Program", 0, 0}));
    // The nickname differs from "Grand" and "grand " in case and outer spaces only, and matches
    // both. The six results leave out the unnamed slot, the nine known Init Programs, the Drum Kit
    // and the Wave Sequence.
    Json options = choices(finding(), ctx, {&set.known}, "  GRAND ");
    EXPECT_EQ(ids_of(options), (std::vector<std::string>{"assign:Program:0:0", "assign:Program:17:0", "assign:Program:0:1",
                                                         "assign:Program:17:1", "assign:Combination:0:0", "clear"}));
    const Json& best = options[0];
    EXPECT_EQ(best["kind"], "assign");
    EXPECT_EQ(best["label"], "Play Program " + best["where"].get<std::string>() + " 'Grand' (the slot's name)");
    EXPECT_EQ(best["where"], ctx.where(Coord{"Program", 0, 0}));
    EXPECT_EQ(best["name"], "Grand");
    EXPECT_EQ(best["sameName"], true);
    // keepName is true here because the sound already bears the slot's name. For "Strings" below
    // it is false, as the old name would no longer fit the sound.
    EXPECT_EQ(dump_json(best["op"]),
              R"({"type": "setListAssign", "list": 0, "slot": 5, "item": {"kind": "Program", "bank": 0, "slot": 0}, "keepName": true})");
    EXPECT_EQ(best["item"], best["op"]["item"]);
    EXPECT_NE(&best["item"], &best["op"]["item"]);
    EXPECT_EQ(options[1]["sameName"], true);  // a protected bank sorts later but is offered
    EXPECT_EQ(options[2]["sameName"], false);
    EXPECT_EQ(options[2]["op"]["keepName"], false);
    EXPECT_EQ(options[2]["label"], "Play Program " + options[2]["where"].get<std::string>() + " 'Strings'");
    // The clear choice comes last and covers one slot, from start 5 with count 1. The raw string
    // needs the j delimiter because the label contains a closing parenthesis followed by a quote,
    // which would end a plain one.
    EXPECT_EQ(dump_json(options.back()),
              R"j({"id": "clear", "kind": "clear", "label": "Clear this slot (it plays nothing)", "op": {"type": "setListClear", "list": 0, "start": 5, "count": 1}})j");

    // The result points into the array that was passed in, so it is compared by address and is
    // usable only while options lives.
    EXPECT_EQ(find_choice(options, "assign:Program:0:1"), &options[2]);
    EXPECT_EQ(find_choice(options, "assign:Program:9:9"), nullptr);
    // op_params returns the operation without its type and keeps the other keys in order.
    EXPECT_EQ(dump_json(op_params(options.back())), R"({"list": 0, "start": 5, "count": 1})");
    EXPECT_EQ(dump_json(op_params(best)), R"({"list": 0, "slot": 5, "item": {"kind": "Program", "bank": 0, "slot": 0}, "keepName": true})");
    EXPECT_THROW(op_params(Json{{"id", "x"}}), KeyError);
    // A choice without an id is an error, not a miss: its kind equals the id looked for, yet the
    // call throws instead of returning null.
    EXPECT_THROW(find_choice(Json::array({Json{{"kind", "clear"}}}), "clear"), KeyError);
}

TEST(DoctorRepairs, OrderByKindWithoutANameAndOfferInitsOnlyWhenNothingIsKnown) {
    RepairSet set;
    set_tidying::ResolveContext ctx = set.context();
    // No nickname: no name match, every op keeps the slot's name; no target: Programs first.
    Json options = choices(finding("primary", 0, 5, nullptr), ctx, {&set.known});
    // "Strings" moves ahead of "Grand" because Set List 0 already plays it in slot 0. The Programs
    // that no Set List plays follow in bank and slot order, then the Combination.
    EXPECT_EQ(ids_of(options), (std::vector<std::string>{"assign:Program:0:1", "assign:Program:0:0", "assign:Program:17:0",
                                                         "assign:Program:17:1", "assign:Combination:0:0", "clear"}));
    for (const Json& option : options) {
        // The clear choice has neither sameName nor keepName, so it must be skipped before those
        // keys are read.
        if (option["kind"] != "assign") continue;
        EXPECT_EQ(option["sameName"], false);
        EXPECT_EQ(option["op"]["keepName"], true);
        EXPECT_EQ(option["label"].get<std::string>().find("(the slot's name)"), std::string::npos);
    }
    // A Combination target puts Combinations before Programs that no Set List plays.
    EXPECT_EQ(ids_of(choices(finding("primary", "0", " 5 ", "Combination"), ctx, {&set.known}))[1], "assign:Combination:0:0");
    // With nothing known the Init Programs are offered too; one collection that knows them is enough.
    EXPECT_EQ(choices(finding(), ctx, {}).size(), 6u + 9u);
    slot_occupancy::KnownInits nothing;
    EXPECT_EQ(choices(finding(), ctx, {&nothing, &set.known}).size(), 6u);
}

TEST(DoctorRepairs, OfferNothingForACompanionFileOrAnotherFinding) {
    RepairSet set;
    // The finding is about the primary file here, but a companion buffer in the context is enough
    // to withhold every choice, clear included.
    EXPECT_TRUE(choices(finding(), set.context(true), {&set.known}).empty());
    EXPECT_TRUE(choices(finding("companion"), set.context(), {&set.known}).empty());
    Json other = finding();
    other["class"] = "keyboardMemory";
    EXPECT_TRUE(choices(other, set.context(), {&set.known}).empty());
}

TEST(DoctorRepairs, RefuseSlotNumbersTheyCannotRead) {
    RepairSet set;
    set_tidying::ResolveContext ctx = set.context();
    // The values cover a word, numbers past both ends of the range, a fraction, null, exponent
    // text and numbers too big for a signed 64-bit integer. 18446744073709551615 would turn into
    // -1 if it were merely cast.
    for (Json bad : {Json("five"), Json(128), Json(-1), Json(2.5), Json(nullptr), Json(18446744073709551615ULL), Json("1e3"),
                     Json("99999999999999999999")}) {
        try {
            choices(finding("primary", 0, bad), ctx, {&set.known});
            // Reached only when no exception came. An exception of another type is not caught
            // below and fails the test as well.
            ADD_FAILURE() << dump_json(bad);
        } catch (const ValueError& fault) {
            EXPECT_STREQ(fault.what(), "We could not read that Set List slot.") << dump_json(bad);
        }
    }
    // A key that is absent gives KeyError, unlike a key with an unreadable value, which gives
    // ValueError.
    Json missing = finding();
    missing["objects"][0].erase("list");
    EXPECT_THROW(choices(missing, ctx, {&set.known}), KeyError);
}

TEST(DoctorRepairs, CheckTellsWhetherTheFindingIsGoneAndWhatIsNew) {
    // Builds a scan result from ids alone. The class is the part before the colon, "a" for "a:1";
    // without a colon, find returns npos and substr takes the whole id, as for "plain".
    auto scan = [](std::vector<std::string> ids, std::vector<std::string> failed = {}) {
        Json findings = Json::array();
        for (const std::string& id : ids)
            findings.push_back({{"id", id}, {"class", id.substr(0, id.find(':'))}, {"severity", "Warning"}, {"title", "T " + id}, {"detail", "d"}});
        return Json{{"findings", findings}, {"failed", failed}};
    };
    struct Case {
        Json before;
        Json after;
        const char* id;
        const char* result;
    } cases[] = {
        {scan({"a:1", "b:2"}), scan({"b:2"}), "a:1", R"({"gone": true, "new": []})"},
        {scan({"a:1"}), scan({"a:1"}), "a:1", R"({"gone": false, "new": []})"},
        {scan({"a:1"}), scan({"a:1"}, {"a"}), "a:1", R"({"gone": null, "new": []})"},
        {scan({"a:1"}, {"a"}), scan({}), "a:1", R"({"gone": true, "new": []})"},
        {scan({"plain"}), scan({"plain"}, {"plain"}), "plain", R"({"gone": null, "new": []})"},
        {scan({"a:1"}), scan({"z:9", "c:3", "a:1", "b:2"}), "a:1",
         R"({"gone": false, "new": [{"id": "b:2", "class": "b", "severity": "Warning", "title": "T b:2"}, {"id": "c:3", "class": "c", "severity": "Warning", "title": "T c:3"}, {"id": "z:9", "class": "z", "severity": "Warning", "title": "T z:9"}]})"},
        {Json::object(), Json::object(), "a:1", R"({"gone": true, "new": []})"},
    };
    // gone is null when the finding's class is in the later scan's failed list, even if the id is
    // still there; a failure in the earlier scan does not count. New findings come sorted by id,
    // so z, c, b turns into b, c, z, and they lose their detail.
    for (const Case& test : cases) EXPECT_EQ(dump_json(check(test.before, test.after, test.id)), test.result) << test.id;
    EXPECT_THROW(check(parse_json(R"({"findings": [{"class": "a"}]})"), Json::object(), "a:1"), KeyError);
    // "a:1" is absent from the earlier scan and so counts as new, which means its class, severity
    // and title are needed for the answer.
    EXPECT_THROW(check(Json::object(), parse_json(R"({"findings": [{"id": "a:1"}]})"), "b:1"), KeyError);
}

TEST(DoctorRepairs, TokenSealsDigestFindingAndOperationOnly) {
    const Json choice = parse_json(
        R"({"id": "assign:Program:0:1", "kind": "assign", "label": "Play Program INT-A 001 'Strings'", "item": {"kind": "Program", "bank": 0, "slot": 1}, "where": "INT-A 001", "name": "Strings", "sameName": false, "op": {"type": "setListAssign", "list": 0, "slot": 5, "item": {"kind": "Program", "bank": 0, "slot": 1}, "keepName": false}})");
    const std::string token = preview_token("digest", "playsEmptySlot:1", choice);
    EXPECT_EQ(token.size(), 24u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(preview_token("digest", "playsEmptySlot:1", choice), token);
    EXPECT_NE(preview_token("digest2", "playsEmptySlot:1", choice), token);
    EXPECT_NE(preview_token("digest", "playsEmptySlot:2", choice), token);

    struct Change {
        const char* pointer;
        Json value;
        bool changes;
    } changes[] = {
        {"/id", "assign:Program:0:2", true},
        {"/name", "Strings 2", true},
        {"/op/keepName", true, true},
        {"/op/item/slot", 2, true},
        {"/op/list", 1, true},
        {"/label", "Another label", false},
        {"/where", "USER-A 001", false},
        {"/sameName", true, false},
        {"/item/slot", 9, false},
        {"/kind", "clear", false},
    };
    // Each value differs from the one in choice, so an equal token proves that the field is not
    // sealed. The item occurs twice: changing /op/item/slot changes the token, changing the copy
    // at /item/slot does not.
    for (const Change& change : changes) {
        Json changed = choice;
        changed[Json::json_pointer(change.pointer)] = change.value;
        EXPECT_EQ(preview_token("digest", "playsEmptySlot:1", changed) != token, change.changes) << change.pointer;
    }
    // The clear choice has no name: null in the text, keys sorted at every depth.
    const Json clear = parse_json(
        R"j({"id": "clear", "kind": "clear", "label": "Clear this slot (it plays nothing)", "op": {"type": "setListClear", "list": 0, "start": 3, "count": 1}})j");
    // A literal pins the exact text behind the token: another key order, separator or treatment of
    // the missing name would give a different digest.
    EXPECT_EQ(preview_token("d", "f:1", clear), "28fc32505a707ec4784027b6");
    // An empty choice still yields a token. Its id, name and operation are each written as null,
    // and the first 24 of the 64 hex digits are kept.
    EXPECT_EQ(preview_token("d", "f:1", Json::object()),
              sha256_hex(std::string_view(R"(["d", "f:1", null, null, null])")).substr(0, 24));
}

TEST(DoctorJsonText, IsSortedAsciiWithFixedSeparators) {
    EXPECT_EQ(doctor_json_text(parse_json(R"({"b": ["é", "😀", 1, -2, true], "a": {"z": "\"\\\n\t\u0001/", "y": null}})")),
              R"({"a": {"y": null, "z": "\"\\\n\t\u0001/"}, "b": ["\u00e9", "\ud83d\ude00", 1, -2, true]})");
    // Keys are sorted before they are escaped. Sorted by escaped text, the accented key would
    // begin with a backslash, which lies between "Z" and "z" in ASCII, and would come second
    // instead of last.
    EXPECT_EQ(doctor_json_text(parse_json(R"({"é": 1, "z": 2, "Z": 3})")), R"({"Z": 3, "z": 2, "\u00e9": 1})");
    // The finding id rule's own example.
    EXPECT_EQ("unreadable:" + sha256_hex(doctor_json_text(Json::array({"unreadable", "blind"}))).substr(0, 16),
              "unreadable:35e448fa6d3ffcae");
}

}  // namespace
}  // namespace quorvex::doctor_repairs
