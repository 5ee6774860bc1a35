// What Edit my set shows of an edited set and how it saves one: where-used rows, the Set Lists
// view, the change report and comparison lines, the readme, and the saved copy (whole or cut to
// the changed banks), with failures that leave the folder and the set as they were.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <algorithm>

#include <unistd.h>

#include "core/edit/bank_editing.hpp"
#include "core/edit/bank_editing_lists.hpp"
#include "core/edit/edit_context.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/pcg/export_verification.hpp"
#include "core/platform/model_profile.hpp"
#include "core/tidy/set_tidying.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/checks/json_keys.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/own/temp_and_cache_choice.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/sweep/markers.hpp"
#include "utils/text_format.hpp"

namespace quorvex::bank_editing {
namespace edited_copy_test {
namespace {

namespace fs = std::filesystem;
using ref_index::Coord;
using ref_index::Reference;
using set_tidying::FileBuffers;
using set_tidying::ResolveContext;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sbk1Slot;
using testkit::TempDir;

// The device bank id of the first user bank, as items, references and Set List slots give it. The
// bank built with PcgIdentity::user(0) answers to it: {"Program", USER_A, 1} finds "Piano", the
// second name given to that bank.
constexpr int USER_A = 17;
// A part's status sits above the low five bits of its mode byte, so status 2 is 2 << 5 = 64 and
// EXT, status 3, is 3 << 5 = 96. A wrong shift here would change which status the where-used rows
// of "Duo" show.
constexpr std::uint8_t STATUS_2 = 2 << 5;
constexpr std::uint8_t EXT = 3 << 5;
// The arrow the comparison lines put between the value before and the value after. Expected lines
// are joined with it at run time, so it must match the reported text byte for byte.
const std::string ARROW = "\u2192";

// The form in which operations take a Program and where-used rows give one back. The slot counts
// from 0, so program_item(USER_A, 2) is "Strings", the third name of its bank.
Json program_item(std::int64_t bank, std::int64_t slot) { return Json{{"kind", "Program"}, {"bank", bank}, {"slot", slot}}; }
// Strings becomes Violins; bank 17 is a factory bank on a NAUTILUS, so the edit opens it.
const Json RENAME{{"item", program_item(USER_A, 2)}, {"name", "Violins"}, {"includeFactoryBanks", true}};

// Program banks INT-A "Grand" "Keys", INT-B "Organ" "Pad", USER-A "Lead" "Piano" "Strings" "Bass";
// Combination INT-A "Duo" (parts 1 INT, 2 status 2, 3 EXT, all on Piano) and "Layer", USER-G
// "Stack" "Wall"; one Drum Kit bank; 16 Set Lists: list 0 "Live" plays Piano (named) and Organ
// (unnamed), lists 2 and 10 play Piano. With `companion` the Set Lists are in a file of their own.
struct EditedSet {
    PcgModel model;
    bool companion;
    Bytes primary;
    // Empty unless the Set Lists are in a file of their own. The other helpers ask this field, not
    // `companion`, whether there is a second file, so a test that replaces the bytes by hand must
    // keep the two in step.
    std::optional<Bytes> lists;

    // Builds the bytes once; every context, recipe and saved file of a test is then made from
    // them. `extra` runs after the standard banks are placed and before the bytes are taken, so it
    // can add banks to the main file but does not reach the companion.
    explicit EditedSet(PcgModel m = PcgModel::Duderu, bool with_companion = false,
                       const std::function<void(PcgFixture&)>& extra = {})
        : model(m), companion(with_companion) {
        PcgFixture set(model);
        set.program_bank(PcgIdentity::internal(0)).count(2).names({"Grand", "Keys"});
        set.program_bank(PcgIdentity::internal(1)).count(2).names({"Organ", "Pad"});
        set.program_bank(PcgIdentity::user(0)).count(4).names({"Lead", "Piano", "Strings", "Bass"});
        // Three parts on the same Program, with index counted from 0 where the rows count parts
        // from 1. The first entry leaves the mode at its default, which the where-used test reads
        // back as "INT".
        Bytes duo = testkit::pcg_combination_record(model, "Duo", {});
        testkit::pcg_put_timbre_entries(duo, {{.index = 0, .program_slot = 1, .bank_id = USER_A},
                                              {.index = 1, .program_slot = 1, .bank_id = USER_A, .mode = STATUS_2},
                                              {.index = 2, .program_slot = 1, .bank_id = USER_A, .mode = EXT}});
        set.combination_bank(PcgIdentity::internal(0)).count(2).object(0, duo).names({"Duo", "Layer"});
        set.combination_bank(PcgIdentity::user(6)).count(2).names({"Stack", "Wall"});
        set.drum_kit_bank().record(1, testkit::pcg_drum_kit_record("Kit One", {}));
        // With a companion the main file gets no Set Lists at all, so a row or a view that names
        // the lists' file can only have taken them from the companion.
        if (!companion) add_lists(set);
        if (extra) extra(set);
        primary = set.bytes();
        if (companion) {
            PcgFixture list_file(model);
            add_lists(list_file);
            lists = list_file.bytes();
        }
    }

    // Both copies of the lists, each SDB1 entry with its SBK1 record's reference bytes.
    static void add_lists(PcgFixture& pcg) {
        // The lists are held twice, in SBK1 and in SDB1, and both are filled here from one table
        // so that they cannot drift apart. Every slot, used or not, has to agree in the two
        // copies.
        auto& lists = pcg.sbk1(16);
        auto& db = pcg.sdb1(16);
        lists.list_name(0, "Live");
        db.list_name(0, "Live");
        // Each row is list, slot, record. Bank 1 with patch 0 is "Organ"; USER_A with patch 1 is
        // "Piano". Lists 2 and 10 are both used because their order as numbers (2, 10) differs
        // from their order as text (10, 2), which the where-used rows depend on.
        const std::vector<std::tuple<std::size_t, std::size_t, Sbk1Slot>> slots{
            {0, 0, {.name = "Piano", .type = 1, .bank = USER_A, .patch = 1}},
            {0, 1, {.name = "", .type = 1, .bank = 1, .patch = 0}},
            {2, 0, {.name = "", .type = 1, .bank = USER_A, .patch = 1}},
            {10, 3, {.name = "", .type = 1, .bank = USER_A, .patch = 1}}};
        for (const auto& [list, slot, record] : slots) {
            lists.slot(list, slot, record);
            // The record is encoded a second time only to lift out bytes 24 to 27, the four
            // reference bytes, for the SDB1 entry. Taking them from the same encoder keeps the two
            // copies equal for either record size.
            const Bytes encoded = testkit::Sbk1Writer::encode_slot(record, lists.record_size());
            testkit::Sdb1Slot entry{.name = record.name};
            std::copy(encoded.begin() + 24, encoded.begin() + 28, entry.reference.begin());
            db.slot(list, slot, entry);
        }
        // An unused slot also has reference bytes. They are taken from an encoded default slot
        // rather than assumed, so the SDB1 entry of an unused slot matches its SBK1 record
        // whatever the encoder writes there.
        const Bytes empty = testkit::Sbk1Writer::encode_slot(Sbk1Slot{}, lists.record_size());
        testkit::Sdb1Slot blank;
        std::copy(empty.begin() + 24, empty.begin() + 28, blank.reference.begin());
        // Fills the rest of the 16 x 128 = 2048 entries. The four slots of the table are skipped,
        // which leaves 2044 blanks; without the skip a blank would overwrite the entries written
        // just above.
        for (std::size_t list = 0; list < 16; ++list)
            for (std::size_t slot = 0; slot < 128; ++slot)
                if (std::none_of(slots.begin(), slots.end(), [&](const auto& given) {
                        return std::get<0>(given) == list && std::get<1>(given) == slot;
                    }))
                    db.slot(list, slot, blank);
    }

    // Copies of the bytes under the keys the engine looks for. The "companion" key is absent, not
    // empty, when the set is one file.
    FileBuffers buffers() const {
        FileBuffers files{{"primary", primary}};
        if (lists) files["companion"] = *lists;
        return files;
    }
    // A new context at each call, so that nothing an operation does to one context can show in the
    // next.
    ResolveContext context() const { return set_tidying::context_for(buffers()); }

    // A recipe of these operations, each made by the engine over the set as saved.
    Json recipe(const std::vector<std::pair<std::string, Json>>& ops) const {
        // An operation type must be registered before make_op can find it. This runs for each
        // recipe of the program, so registering the same types again has to be harmless.
        register_operations();
        register_list_operations();
        // A recipe is tied to its files by name and SHA-256. With no companion both of its fields
        // are empty text, not left out.
        Json out = set_tidying::new_recipe("SET.PCG", set_tidying::sha256_bytes(ByteView(primary)),
                                           lists ? "SET_SL.PCG" : "",
                                           lists ? set_tidying::sha256_bytes(ByteView(*lists)) : "");
        for (const auto& [type, params] : ops) {
            // Each operation is resolved over the set as saved and not over the result of the one
            // before it. A test that needs an operation to build on an earlier one cannot make its
            // recipe here.
            ResolveContext ctx = context();
            const set_tidying::MadeOp made = set_tidying::make_op(ctx, type, params);
            // EXPECT and not ASSERT, since a GoogleTest ASSERT returns without a value and this
            // function gives one back. A refused operation is therefore reported and the recipe
            // goes on with the entry it got.
            EXPECT_TRUE(made.resolution.refused.empty()) << type << made.resolution.refused.dump();
            out["ops"].push_back(made.entry);
        }
        return out;
    }
};

// The names directly in the folder, files and folders alike and hidden ones too, so a temporary
// file left behind shows up. It is a set because the order of a directory listing is not fixed. A
// folder that does not exist throws, so tests for an absent folder ask fs::exists instead.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& item : fs::directory_iterator(folder)) out.insert(item.path().filename().string());
    return out;
}

// Reads the file as text and takes each char over as a byte; values above 127 come through
// unchanged, since the conversion to an unsigned byte wraps modulo 256.
Bytes file_bytes(const fs::path& path) {
    const std::string text = testkit::read_file(path);
    return Bytes(text.begin(), text.end());
}

// ---------------------------------------------------------------------------------------------

Reference made_ref(std::string file, ref_index::Owner owner, std::string field, std::int64_t index,
                   std::int64_t status = -1) {
    // A reference made by hand, for owners and fields the fixture does not hold. The target stays
    // unset: the rows the tests expect follow from file, owner, field, index and status. A status
    // of -1 stands for a reference that has none, as for Set List slots and Drum Kits.
    Reference ref;
    ref.file = std::move(file);
    ref.owner = std::move(owner);
    ref.field = std::move(field);
    ref.index = index;
    ref.status = status;
    return ref;
}

// Takes the real references to one Program, disturbs their order, adds three made ones and expects
// the full rows in their fixed order.
TEST(WhereUsed, RowsOfEveryUserOfAProgramInTheirOrder) {
    const EditedSet set;
    ResolveContext ctx = set.context();
    const EditContext c(ctx);
    const Coord piano{"Program", USER_A, 1};
    std::vector<Reference> refs = c.view.refs_to.at(piano);  // the EXT part too
    // Three parts of "Duo" and three Set List slots (list 0 slot 0, list 2 slot 0, list 10 slot
    // 3). The "Organ" slot in list 0 plays another Program and is not among them.
    ASSERT_EQ(refs.size(), 6u);
    // Turned round so that the order of the rows can come only from where_used_rows and not from
    // the order in which the index happened to list the references.
    std::reverse(refs.begin(), refs.end());
    // This set has no companion file; the row is made from the reference alone, so the file it
    // names is enough to sort it first.
    refs.push_back(made_ref("companion", {"SetList", 5, 1}, "setList", 0));
    // Two references of one owner, added with "kit" before "drumTrack". The rows must come out the
    // other way round, since one owner's rows are ordered by field.
    refs.push_back(made_ref("primary", {"Program", 17, 2}, "kit", 1));
    refs.push_back(made_ref("primary", {"Program", 17, 2}, "drumTrack", 0));

    const Json duo{{"kind", "Combination"}, {"bank", 0}, {"slot", 0}};
    // Part numbers are index + 1, so the entries with index 0, 1 and 2 are parts 1, 2 and 3.
    auto part = [&](int number, const char* status, bool external) {
        return Json{{"use", "timbre"}, {"owner", "Combination"}, {"item", duo}, {"where", "INT-A 000"},
                    {"name", "Duo"},   {"part", number},         {"status", status}, {"external", external}};
    };
    auto program_use = [&](const char* use) {
        // A Program owner's row has no part, status or external key; those belong to the parts of
        // a Combination.
        return Json{{"use", use},
                    {"owner", "Program"},
                    {"item", program_item(17, 2)},
                    {"where", "USER-A 002"},
                    {"name", "Strings"}};
    };
    auto slot = [](std::int64_t list, std::int64_t number, const char* file) {
        return Json{{"use", "setList"}, {"owner", "SetList"}, {"list", list}, {"slot", number}, {"file", file}};
    };
    // The companion first; owners by their text: Combination, Program, then ('SetList', 0, 0),
    // ('SetList', 10, 3) before ('SetList', 2, 0); one owner's rows by field, then by part.
    const Json expected = Json::array({slot(5, 1, "companion"), part(1, "INT", false), part(2, "2", false),
                                       part(3, "EXT", true), program_use("drumTrack"), program_use("kit"),
                                       slot(0, 0, "primary"), slot(10, 3, "primary"), slot(2, 0, "primary")});
    EXPECT_EQ(where_used_rows(c, refs), expected);
    // No references gives an empty array and not null, so a reader can go through the rows without
    // asking first.
    EXPECT_EQ(where_used_rows(c, {}), Json::array());
    // The six found and the three added are still there: the call does not use up or shorten the
    // caller's list.
    EXPECT_EQ(refs.size(), 9u);
}

// The word for each part status, and which of them count as external. Status 3 and 4 do; a status
// without a word of its own, here 2 and 7, is shown as its number.
TEST(WhereUsed, PartStatusWords) {
    const EditedSet set;
    ResolveContext ctx = set.context();
    const EditContext c(ctx);
    struct Case {
        std::int64_t status;
        const char* word;
        bool external;
    };
    for (const Case& k : std::vector<Case>{{0, "Off", false}, {1, "INT", false}, {2, "2", false}, {3, "EXT", true},
                                           {4, "EX2", true}, {7, "7", false}}) {
        // Index 15 must come out as part 16, and the owner at bank 0 slot 1 is "Layer", so the
        // row's name is looked up in the set and not carried by the reference.
        const Json rows = where_used_rows(c, {made_ref("primary", {"Combination", 0, 1}, "timbre", 15, k.status)});
        ASSERT_EQ(rows.size(), 1u);
        // The keys are compared as a list, so their order is held as well as their presence.
        EXPECT_EQ(testkit::keys_of(rows[0]), (std::vector<std::string>{"use", "owner", "item", "where", "name", "part",
                                                                       "status", "external"}));
        EXPECT_EQ(rows[0]["part"], 16);
        EXPECT_EQ(rows[0]["name"], "Layer");
        EXPECT_EQ(rows[0]["status"], k.word) << k.status;
        EXPECT_EQ(rows[0]["external"], k.external) << k.status;
    }
}

TEST(WhereUsed, SetListSlotsOfACompanionAndObjectsWithoutAName) {
    const EditedSet set(PcgModel::Nautilus, true);
    ResolveContext ctx = set.context();
    const EditContext c(ctx);
    // Program bank 1 slot 0 is "Organ", which one slot alone plays: list 0 slot 1. With the lists
    // in their own file that row has to name the companion.
    const Json rows = where_used_rows(c, c.users(Coord{"Program", 1, 0}));
    const Json organ_slot{{"use", "setList"}, {"owner", "SetList"}, {"list", 0}, {"slot", 1}, {"file", "companion"}};
    EXPECT_EQ(rows, Json::array({organ_slot}));
    // Drum Kits are not addressed by bank and slot: the owner has bank -1 and its number is a
    // position. The row's item therefore carries a position, and neither a part nor a file.
    const Json kit_row = where_used_rows(c, {made_ref("primary", {"DrumKit", -1, 1}, "wsq", 0)});
    EXPECT_EQ(kit_row[0]["owner"], "DrumKit");
    EXPECT_EQ(kit_row[0]["item"]["kind"], "DrumKit");
    EXPECT_EQ(kit_row[0]["item"]["position"], 1);
    EXPECT_FALSE(kit_row[0].contains("part"));
    EXPECT_FALSE(kit_row[0].contains("file"));
}

// ---------------------------------------------------------------------------------------------

Bytes trailer(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    // A trailer of 16 zero bytes with the given ones set, so a test names just the bytes that
    // matter to it. Positions count from 0 and must stay below 16.
    Bytes out(16, 0);
    for (const auto& [at, value] : bytes) out[at] = value;
    return out;
}

// List 0 with slots of every kind; lists 1 to 4 with EQ and Control Surface settings.
void view_lists(PcgFixture& pcg) {
    // Five lists, of which the first alone has used slots and a name. The blanks around "Live" and
    // "Solo" must be gone in the view. Slot 3 has a type the view has no kind for, and slot 4
    // plays patch 90 of a bank that has four named Programs, so no name can be found for it.
    pcg.sbk1(5)
        .list_name(0, "  Live  ")
        .slot(0, 0, {.name = "  Solo  ", .type = 1, .color = 3, .font = 2, .bank = USER_A, .transpose = -3, .patch = 1,
                     .hold_time = 10, .volume = 100, .keyboard_track = 4, .dynamics = 5, .dynamics_on = true,
                     .comment = "Hi"})
        .slot(0, 1, {.name = "", .type = 1, .bank = USER_A, .patch = 1})
        .slot(0, 2, {.name = "Song A", .type = 2, .bank = 0, .patch = 3})
        .slot(0, 3, {.name = "Odd", .type = 3})
        .slot(0, 4, {.name = "", .type = 1, .bank = USER_A, .patch = 90})
        .trailer(1, trailer({{0, 1}, {3, 4}}))   // bypassed, a band up
        .trailer(2, trailer({{0, 2}}))           // trim 98
        .trailer(3, trailer({{9, 0xFE}}))        // a band down
        .trailer(4, trailer({{10, 2}, {11, 1}, {12, 1}}));
}

// The settings the view gives for a list. Bands may be given short and are filled with zeros to
// nine: {0, 0, 4} becomes 0 0 4 0 0 0 0 0 0.
Json settings_of(bool bypass, int trim, std::vector<int> bands, int mode = 0, bool from_slot = false, int style = 0) {
    bands.resize(9, 0);
    return Json{{"eqBypass", bypass},     {"eqTrim", trim},           {"eqBands", bands},
                {"controlMode", mode},    {"controlFromSlot", from_slot}, {"slotStyle", style}};
}

Json slot_settings(int font, int transpose, int hold, int volume, int track, int dynamics, bool on) {
    return Json{{"font", font},           {"transpose", transpose}, {"holdTime", hold}, {"volume", volume},
                {"keyboardTrack", track}, {"dynamics", dynamics},   {"dynamicsOn", on}};
}

// The same lists once in the main file and once in a file of their own. The Program bank stays in
// the main file in both cases, so the names that unnamed slots show have to be found across the
// two files.
ResolveContext view_context(PcgModel model, bool companion) {
    PcgFixture pcg(model);
    pcg.program_bank(PcgIdentity::user(0)).count(4).names({"Lead", "Piano", "Strings", "Bass"});
    FileBuffers files;
    if (companion) {
        PcgFixture lists(model);
        view_lists(lists);
        files["companion"] = lists.bytes();
    } else {
        view_lists(pcg);
    }
    files["primary"] = pcg.bytes();
    return set_tidying::context_for(files);
}

// The view without a chosen list, for both record sizes and both places the lists can be in. The
// entries are compared whole, so a "slots" key in one of them would fail the test.
TEST(SetListsView, EveryListWithoutSlotsAndItsEqWord) {
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        for (bool companion : {false, true}) {
            ResolveContext ctx = view_context(model, companion);
            const Json view = set_lists_view(ctx);
            EXPECT_EQ(testkit::keys_of(view), (std::vector<std::string>{"file", "recordSize", "lists"}));
            EXPECT_EQ(view["file"], companion ? "companion" : "primary");
            // The size of one slot record tells the two models apart: 542 bytes on the one, 543 on
            // the other. The same lists must read the same from both.
            EXPECT_EQ(view["recordSize"], model == PcgModel::Duderu ? 542 : 543);
            auto entry = [](int index, const char* name, int used, Json settings, const char* eq) {
                return Json{{"index", index}, {"name", name}, {"used", used}, {"settings", std::move(settings)}, {"eq", eq}};
            };
            // Byte 0 of the trailer holds two settings: value 1 reads as bypass with the trim at
            // 99, value 2 as trim 98 without bypass. Byte 3 is the third band and byte 9 the
            // ninth, where 0xFE reads as -2. List 4 differs in its Control Surface settings alone,
            // so its EQ word stays "flat". Lists given no name are shown by their index, as "Set
            // List 001".
            const Json expected = Json::array({
                entry(0, "Live", 5, settings_of(false, 99, {}), "flat"),
                entry(1, "Set List 001", 0, settings_of(true, 99, {0, 0, 4}), "bypassed"),
                entry(2, "Set List 002", 0, settings_of(false, 98, {}), "custom"),
                entry(3, "Set List 003", 0, settings_of(false, 99, {0, 0, 0, 0, 0, 0, 0, 0, -2}), "custom"),
                entry(4, "Set List 004", 0, settings_of(false, 99, {}, 2, true, 1), "flat"),
            });
            EXPECT_EQ(view["lists"], expected) << companion;
        }
    }
}

// The view with a chosen list, which adds all its slots. The cases follow what a slot shows: its
// nickname, else the name of the object it plays, else nothing.
TEST(SetListsView, OnlyOneListWithItsSlots) {
    ResolveContext ctx = view_context(PcgModel::Nautilus, false);
    struct Case {
        std::int64_t slot;
        Json entry;
    };
    // The settings of a slot that was given none. They are not all zero: the hold time reads 6 and
    // the volume 127, for used and unused slots alike.
    const Json unused_settings = slot_settings(0, 0, 6, 127, 0, 0, false);
    const std::vector<Case> cases{
        {0, {{"slot", 0}, {"used", true}, {"nickname", "Solo"}, {"shows", "Solo"}, {"kind", "Program"}, {"bank", USER_A},
             {"number", 1}, {"color", 3}, {"comment", "Hi"}, {"settings", slot_settings(2, -3, 10, 100, 4, 5, true)}}},
        {1, {{"slot", 1}, {"used", true}, {"nickname", ""}, {"shows", "Piano"}, {"kind", "Program"}, {"bank", USER_A},
             {"number", 1}, {"color", 0}, {"comment", ""}, {"settings", unused_settings}}},
        {2, {{"slot", 2}, {"used", true}, {"nickname", "Song A"}, {"shows", "Song A"}, {"kind", "Song"}, {"bank", 0},
             {"number", 3}, {"color", 0}, {"comment", ""}, {"settings", unused_settings}}},
        {3, {{"slot", 3}, {"used", true}, {"nickname", "Odd"}, {"shows", "Odd"}, {"kind", ""}, {"bank", 0},
             {"number", 0}, {"color", 0}, {"comment", ""}, {"settings", unused_settings}}},
        {4, {{"slot", 4}, {"used", true}, {"nickname", ""}, {"shows", ""}, {"kind", "Program"}, {"bank", USER_A},
             {"number", 90}, {"color", 0}, {"comment", ""}, {"settings", unused_settings}}},
        {127, {{"slot", 127}, {"used", false}, {"nickname", ""}, {"shows", ""}, {"kind", "Program"}, {"bank", 0},
               {"number", 0}, {"color", 0}, {"comment", ""}, {"settings", unused_settings}}},
    };
    const Json view = set_lists_view(ctx, 0);  // 0 is a choice of list, not none
    ASSERT_EQ(view["lists"].size(), 1u);
    const Json& list = view["lists"][0];
    // "slots" comes last and is present because one list was asked for.
    EXPECT_EQ(testkit::keys_of(list), (std::vector<std::string>{"index", "name", "used", "settings", "eq", "slots"}));
    EXPECT_EQ(list["index"], 0);
    // All 128 slots are given, unused ones included, and slot n stands at position n. The loop
    // after this checks that, and the cases then rely on it when they index by slot number.
    ASSERT_EQ(list["slots"].size(), 128u);
    for (std::int64_t n = 0; n < 128; ++n) EXPECT_EQ(list["slots"][n]["slot"], n);
    for (const Case& k : cases) EXPECT_EQ(list["slots"][k.slot], k.entry) << k.slot;

    // List 3 has settings and no used slots; it is still found and given as one entry.
    const Json other = set_lists_view(ctx, 3);
    EXPECT_EQ(other["lists"].size(), 1u);
    EXPECT_EQ(other["lists"][0]["used"], 0);
    // There are five lists, so index 9 does not exist. The answer is an empty array with the file
    // and record size still in place, and no error.
    const Json absent = set_lists_view(ctx, 9);
    EXPECT_EQ(absent, (Json{{"file", "primary"}, {"recordSize", 543}, {"lists", Json::array()}}));
}

// A set without any Set List is an error of the view's own kind, in words fit to be shown, unlike
// an index that is out of range.
TEST(SetListsView, NoSetListsIsTheViewsError) {
    PcgFixture pcg(PcgModel::Duderu);
    pcg.program_bank(PcgIdentity::user(0)).names({"Lead"});
    ResolveContext ctx = set_tidying::context_for({{"primary", pcg.bytes()}});
    // The exception is caught by hand because its text is checked. Without the failure after the
    // call, a view that throws nothing would pass unnoticed.
    try {
        set_lists_view(ctx);
        ADD_FAILURE();
    } catch (const SetListError& error) {
        EXPECT_STREQ(error.what(), "This set's file holds no Set Lists.");
    }
}

// How the one word is chosen. Bypass wins over everything else, so bands of 3 and a trim of 10
// still read "bypassed". Otherwise the word is "flat" when no band is off zero and the trim is 99,
// and "custom" if either differs. A missing value counts as its neutral one, and so does a trim
// given as text.
TEST(SetListsView, EqWordFromTheSettings) {
    struct Case {
        Json settings;
        const char* word;
    };
    const std::vector<Case> cases{
        {{{"eqBypass", true}, {"eqBands", {3, 0}}, {"eqTrim", 10}}, "bypassed"},
        {{{"eqBypass", false}, {"eqBands", {0, 0, 0}}, {"eqTrim", 99}}, "flat"},
        {{{"eqBypass", false}, {"eqBands", {0, 0, 0}}, {"eqTrim", 98}}, "custom"},
        {{{"eqBypass", false}, {"eqBands", {0, -1, 0}}, {"eqTrim", 99}}, "custom"},
        {{{"eqBypass", false}}, "flat"},
        {Json::object(), "flat"},
        {{{"eqBands", Json::array()}, {"eqTrim", "99"}}, "flat"},
        {{{"eqBypass", 0}, {"eqTrim", 0}}, "custom"},
    };
    for (const Case& k : cases) EXPECT_EQ(eq_state(k.settings), k.word) << k.settings.dump();
}

// ---------------------------------------------------------------------------------------------

Json diff_of(Json objects = Json::array(), Json lists = Json::array(), Json slots = Json::array()) {
    // A comparison result with the parts a test needs. The arguments go objects, lists, slots,
    // which is not the order of the keys, so a call that gives one part by place has to mind which
    // it fills.
    return Json{{"objects", std::move(objects)}, {"setListSlots", std::move(slots)}, {"setLists", std::move(lists)}};
}

TEST(ChangeReport, ComparisonLinesWordEveryKindOfRow) {
    struct Case {
        const char* name;
        Json diff;
        std::vector<std::string> lines;
    };
    // An object row that is "renamed" says so; one whose change is "references" keeps its name and
    // gets a sentence instead of an arrow; the others give both names. A numbered object is told
    // by its number (41) where it has one, else by its position (7). Names stand in quotes, but
    // what a slot plays does not.
    const std::vector<Case> cases{
        {"nothing", diff_of(), {}},
        {"renamed Program",
         diff_of({{{"item", program_item(17, 2)}, {"before", "Strings"}, {"after", "Violins"}, {"change", "renamed"}}}),
         {"Program bank 17 slot 002: renamed 'Strings' " + ARROW + " 'Violins'"}},
        {"Combination's references",
         diff_of({{{"item", {{"kind", "Combination"}, {"bank", 0}, {"slot", 0}}}, {"before", "Duo"}, {"after", "Duo"},
                   {"change", "references"}}}),
         {"Combination bank 0 slot 000 'Duo': now names the moved sounds at their new places"}},
        {"Drum Kit by number",
         diff_of({{{"item", {{"kind", "DrumKit"}, {"position", 1}, {"number", 41}}}, {"before", "A"}, {"after", "B"},
                   {"change", "sound"}}}),
         {"DrumKit 041: 'A' " + ARROW + " 'B'"}},
        {"Wave Sequence by position",
         diff_of({{{"item", {{"kind", "WaveSequence"}, {"position", 7}}}, {"before", "W"}, {"after", "W2"}, {"change", "sound"}}}),
         {"WaveSequence 007: 'W' " + ARROW + " 'W2'"}},
        {"list and slot",
         diff_of(Json::array(), {{{"list", 3}, {"before", "Live"}, {"after", "Gig"}}},
                 {{{"list", 12}, {"slot", 5}, {"before", "empty"}, {"after", "Piano"}}}),
         {"Set List 003: 'Live' " + ARROW + " 'Gig' (name or settings)",
          "Set List 012 slot 005: empty " + ARROW + " Piano"}},
    };
    for (const Case& k : cases) EXPECT_EQ(compare_lines(k.diff), k.lines) << k.name;
    // An empty "samples" part must add no line, not even a heading, so a set without changed
    // samples reads as before.
    Json empty_samples = diff_of();
    empty_samples["samples"] = Json::array();
    EXPECT_EQ(compare_lines(empty_samples), std::vector<std::string>{});
}

// Limits the comparison to a number of lines and says how many rows were left out. The closing
// line comes on top of the limit: 501 rows give 500 lines and "... and 1 more", which is 501 lines
// in all.
TEST(ChangeReport, AtMostFiveHundredLinesAndAClosingLine) {
    struct Case {
        std::size_t rows;
        std::size_t limit;
        std::size_t kept;
        std::string closing;
        std::string last;  // the last line kept
    };
    // Row n stands at slot n % 128 and has n as its value after. The 500th line is row 499, and
    // 499 - 3 * 128 = 115, hence slot 115.
    const std::string slot_115 = "Set List 000 slot 115: empty " + ARROW + " 499";
    for (const Case& k : std::vector<Case>{{0, 500, 0, "", ""},
                                           {500, 500, 500, "", slot_115},
                                           {501, 500, 500, "... and 1 more", slot_115},
                                           {1200, 500, 500, "... and 700 more", slot_115},
                                           {5, 3, 3, "... and 2 more", "Set List 000 slot 002: empty " + ARROW + " 2"}}) {
        Json slots = Json::array();
        for (std::size_t n = 0; n < k.rows; ++n) slots.push_back({{"list", 0}, {"slot", n % 128}, {"before", "empty"}, {"after", n}});
        // A list row comes before the slot rows and counts too.
        Json lists = k.rows ? Json::array({{{"list", 1}, {"before", "A"}, {"after", "B"}}}) : Json::array();
        // The list row takes the place of slot row 0, so the number of rows is still k.rows and
        // line n still belongs to row n. Without this each expected last line would be one off.
        if (k.rows) slots.erase(slots.begin());
        // At 500 the call leaves the limit out, which holds the default to 500 too; the other case
        // passes its own limit of 3.
        const std::vector<std::string> lines = k.limit == 500 ? compare_lines(diff_of(Json::array(), lists, slots))
                                                              : compare_lines(diff_of(Json::array(), lists, slots), k.limit);
        ASSERT_EQ(lines.size(), k.kept + (k.closing.empty() ? 0 : 1)) << k.rows;
        // With no rows nothing is kept, and kept - 1 would wrap round to a huge index.
        if (k.rows) {
            EXPECT_EQ(lines[0], "Set List 001: 'A' " + ARROW + " 'B' (name or settings)");
            EXPECT_EQ(lines[k.kept - 1], k.last);
        }
        if (!k.closing.empty()) { EXPECT_EQ(lines.back(), k.closing); }
    }
}

TEST(ChangeReport, OneEntryAnOperationAndTheLinesOfBoth) {
    const Json diff = diff_of(Json::array(), {{{"list", 0}, {"before", "Live"}, {"after", "Gig"}}});
    // Four operations with less and less in them: one with lines and rows, one with nothing but
    // its type, one with an empty label, and one whose label and resolution are null. None of
    // these may stop the report.
    const Json recipe{{"ops",
                       {{{"type", "setListRename"}, {"label", "Renamed a Set List"},
                         {"resolved", {{"changes", {"a", "b"}}, {"info", {{"report", {{{"action", "rename"}}}}}}}}},
                        {{"type", "setListSort"}},
                        {{"type", "renameObject"}, {"label", ""}, {"resolved", {{"changes", {"c"}}}}},
                        {{"type", "setListClear"}, {"label", nullptr}, {"resolved", nullptr}}}}};
    const Json report = change_report(recipe, diff);
    EXPECT_EQ(testkit::keys_of(report), (std::vector<std::string>{"changes", "compared", "lines", "comparedLines"}));
    // A missing, empty or null label falls back to the operation's type. Lines and rows are empty
    // arrays where the operation has none, and the index is its place in the recipe.
    const Json expected = Json::array({
        {{"index", 0}, {"type", "setListRename"}, {"label", "Renamed a Set List"}, {"lines", {"a", "b"}},
         {"rows", {{{"action", "rename"}}}}},
        {{"index", 1}, {"type", "setListSort"}, {"label", "setListSort"}, {"lines", Json::array()}, {"rows", Json::array()}},
        {{"index", 2}, {"type", "renameObject"}, {"label", "renameObject"}, {"lines", {"c"}}, {"rows", Json::array()}},
        {{"index", 3}, {"type", "setListClear"}, {"label", "setListClear"}, {"lines", Json::array()}, {"rows", Json::array()}},
    });
    EXPECT_EQ(report["changes"], expected);
    // The comparison is passed on as it was given, beside the lines worded from it.
    EXPECT_EQ(report["compared"], diff);
    // The operations' lines joined in the order of the recipe; the operations without lines leave
    // no gap. report_lines gives the same list on its own, and the read-me takes it from there.
    EXPECT_EQ(report["lines"], Json::array({"a", "b", "c"}));
    EXPECT_EQ(report_lines(recipe), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(report["comparedLines"], Json::array({"Set List 000: 'Live' " + ARROW + " 'Gig' (name or settings)"}));

    // A recipe without an "ops" key reads as one without operations: every part is present and
    // empty.
    const Json none = change_report(Json::object(), diff_of());
    EXPECT_EQ(none, (Json{{"changes", Json::array()}, {"compared", diff_of()}, {"lines", Json::array()},
                          {"comparedLines", Json::array()}}));
}

// ---------------------------------------------------------------------------------------------

std::string lines_text(const std::vector<std::string>& lines) {
    // Ends each line with a newline, the last one too, as the read-me itself ends. Whole texts are
    // compared, so one newline too few would already differ.
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Pieces of the read-me that several tests expect. They are written out here and not taken from
// the engine, so a change of the wording has to be made in both places.
const std::string LOAD_ENDING = " from this folder (\"Load ...KSC too\" off: the samples are already loaded).";
const std::string SAME_KSC = "   Nothing here changes which samples a sound plays, so your set's own .KSC is the one to load.";
// Takes the place of the "Nothing here changes" line once the copy brings changed sample files;
// the two must not stand in one read-me.
const std::string COPY_LINE = "   Load the copy, not your set's own folder: only the copy has the changed samples.";

// The least a read-me holds. Parts with nothing to say (kept banks, details, comparison) leave
// neither a heading nor an empty line behind, while the list of changes says that there are none.
TEST(EditedReadme, TheSmallestReadmeLineForLine) {
    const std::string text = edited_readme("MYSET", "MYSET_EDITED.PCG", "", {}, {}, {}, false, {});
    EXPECT_EQ(text, lines_text({"EDITED COPY OF 'MYSET'",
                                "",
                                "Made by Plexa Studio (Edit my set). Your set's own files were not changed.",
                                "",
                                "WHAT YOU CHANGED",
                                "   - nothing: this is an exact copy of your set",
                                "",
                                "HOW TO LOAD IT",
                                "   1. On the keyboard, save what is in its memory first (Save All), so nothing is lost.",
                                "   2. Load your set's own .KSC as usual, from the set's own folder.",
                                "   3. Then load MYSET_EDITED.PCG" + LOAD_ENDING,
                                "",
                                SAME_KSC}));
}

// The copy plays the set's own samples: its load step names each of the set's scripts.
TEST(EditedReadme, TheLoadStepNamesEachScriptOfTheSet) {
    // The expected step comes from own_ksc_step itself, so this test holds the place of the step,
    // between steps 1 and 3, and not its wording.
    const std::string text = edited_readme("LIVE", "LIVE_EDITED.PCG", "", {}, {}, {}, false, {},
                                           ReadmeExtras{.own_kscs = {.names = {"LIVE.KSC", "LIVE_UserBank.KSC"}}});
    EXPECT_NE(text.find("\n   2. " + set_tidying::own_ksc_step({"LIVE.KSC", "LIVE_UserBank.KSC"}) + "\n   3. Then load LIVE_EDITED.PCG"),
              std::string::npos)
        << text;
}

// All parts at once, which fixes their order: kept banks, changes, details, comparison, then how
// to load. The companion adds a step 4 after the main file's step 3.
TEST(EditedReadme, EverySectionLineForLine) {
    const std::string text = edited_readme("My Set", "MYSET_EDITED.PCG", "LISTS_EDITED.PCG", {"Renamed 'A'", "Sorted"},
                                           {"one", "two"}, {"c1"}, true, {"Program Bank 01", "Program Bank 18"});
    EXPECT_EQ(text, lines_text({"EDITED COPY OF 'My Set'",
                                "",
                                "Made by Plexa Studio (Edit my set). Your set's own files were not changed.",
                                "",
                                "THIS FILE HOLDS ONLY THE BANKS YOU CHANGED",
                                "   Program Bank 01, Program Bank 18",
                                "   with your Set Lists, Drum Kits and Wave Sequences. Loading it leaves every other Program and",
                                "   Combination bank of your keyboard as it is.",
                                "",
                                "WHAT YOU CHANGED",
                                "   - Renamed 'A'",
                                "   - Sorted",
                                "",
                                "IN DETAIL",
                                "   - one",
                                "   - two",
                                "",
                                "COMPARED WITH YOUR SET AS SAVED",
                                "   - c1",
                                "",
                                "HOW TO LOAD IT",
                                "   1. On the keyboard, save what is in its memory first (Save All), so nothing is lost.",
                                "   2. Load your set's own .KSC as usual, from the set's own folder.",
                                "   3. Then load MYSET_EDITED.PCG" + LOAD_ENDING,
                                "   4. Then load LISTS_EDITED.PCG (your Set Lists) from this folder.",
                                "",
                                SAME_KSC}));
    // Cut to the changed banks with no bank kept: the part still appears, with words in brackets
    // in place of the names.
    const std::string none_kept = edited_readme("S", "S_EDITED.PCG", "", {"x"}, {}, {}, true, {});
    EXPECT_NE(none_kept.find("THIS FILE HOLDS ONLY THE BANKS YOU CHANGED\n   (no Program or Combination bank)\n"),
              std::string::npos);
    EXPECT_NE(none_kept.find("WHAT YOU CHANGED\n   - x\n\nHOW TO LOAD IT\n"), std::string::npos);  // no IN DETAIL
}

// The details stop at 500 lines as the comparison does. With 501 changes, "change 0" to "change
// 499" are printed, then "... and 1 more".
TEST(EditedReadme, DetailLinesStopAtFiveHundred) {
    struct Case {
        std::size_t changes;
        std::string closing;
    };
    for (const Case& k : std::vector<Case>{{500, ""}, {501, "   ... and 1 more\n"}, {1200, "   ... and 700 more\n"}}) {
        std::vector<std::string> changes;
        for (std::size_t n = 0; n < k.changes; ++n) changes.push_back("change " + std::to_string(n));
        const std::string text = edited_readme("S", "S_EDITED.PCG", "", {"x"}, changes, {}, false, {});
        // Looks for the last kept line, the closing line and the next heading as one piece, so
        // nothing can stand between them. With exactly 500 changes the closing text is empty and
        // the heading follows straight after the blank line.
        EXPECT_NE(text.find("   - change 499\n" + k.closing + "\nHOW TO LOAD IT\n"), std::string::npos) << k.changes;
        EXPECT_EQ(text.find("change 500"), std::string::npos) << k.changes;
    }
}

// With changed sample files the loading steps differ: the user copies the set's folder first, and
// the .KSC is loaded from that copy. "1 file" and "3 files" are worded apart, and a missing script
// name gives "the .KSC".
TEST(EditedReadme, StepsForACopyWithSampleFiles) {
    struct Case {
        ReadmeExtras extras;
        std::string companion;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases{
        {{.sample_files = 1}, "LISTS_EDITED.PCG",
         {"   1. On the keyboard, save what is in its memory first (Save All), so nothing is lost.",
          "   2. Copy your set's own folder. Into that copy, copy everything inside the folder \"Changed sample files\" (1 "
          "file), keeping its folders, and let it replace the files it asks about. Your set's own folder stays as it is.",
          "   3. Load the .KSC from that copy.", "   4. Then load S_EDITED.PCG" + LOAD_ENDING,
          "   5. Then load LISTS_EDITED.PCG (your Set Lists) from this folder."}},
        {{.sample_files = 3, .ksc_name = "MYSET.KSC", .sample_folder = "Changed sample files_2"}, "",
         {"   1. On the keyboard, save what is in its memory first (Save All), so nothing is lost.",
          "   2. Copy your set's own folder. Into that copy, copy everything inside the folder \"Changed sample files_2\" "
          "(3 files), keeping its folders, and let it replace the files it asks about. Your set's own folder stays as it "
          "is.",
          "   3. Load MYSET.KSC from that copy.", "   4. Then load S_EDITED.PCG" + LOAD_ENDING}},
    };
    for (const Case& k : cases) {
        const std::string text = edited_readme("S", "S_EDITED.PCG", k.companion, {}, {}, {}, false, {}, k.extras);
        std::vector<std::string> tail = k.steps;
        // The caution about the copy ends the read-me, after the blank line and the line that says
        // which folder to load.
        tail.insert(tail.end(), {"", COPY_LINE, std::string(sample_editing::COPY_CAUTION)});
        const std::string expected = "HOW TO LOAD IT\n" + lines_text(tail);
        // Stops the case here if the text is too short. The subtraction on the next line would
        // otherwise wrap round, and substr would throw instead of showing the difference.
        ASSERT_GE(text.size(), expected.size());
        EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << k.extras.sample_files;
        EXPECT_EQ(text.find(SAME_KSC), std::string::npos);
    }
    // The other way round: without sample files neither the copy line nor its caution may appear.
    const std::string plain = edited_readme("S", "S_EDITED.PCG", "", {}, {}, {}, false, {});
    EXPECT_EQ(plain.find(COPY_LINE), std::string::npos);
    EXPECT_EQ(plain.find(std::string(sample_editing::COPY_CAUTION)), std::string::npos);
}

// ---------------------------------------------------------------------------------------------

// The set in its own folder: "<root>/MYSET/MYSET.PCG" and, with a companion, "MYSET_SL.PCG".
struct SavedFiles {
    TempDir temp;
    fs::path root;
    fs::path pcg;
    fs::path companion;

    // Writes the set's files as a user would have them. `companion` stays an empty path when the
    // set is one file, which is also how save_edited is told that there is none.
    explicit SavedFiles(const EditedSet& set) {
        root = temp / "MYSET";
        fs::create_directories(root);
        pcg = root / "MYSET.PCG";
        testkit::write_file(pcg, std::string(set.primary.begin(), set.primary.end()));
        if (set.lists) {
            companion = root / "MYSET_SL.PCG";
            testkit::write_file(companion, std::string(set.lists->begin(), set.lists->end()));
        }
    }
    Json save(const Json& recipe, const fs::path& folder, bool trim = false) const {
        SaveEditedOptions options;
        options.set_name = "My Set";
        options.only_changed_banks = trim;
        // Answers that no sample file was changed, so these saves write set files and a read-me
        // and nothing else.
        options.samples = [] { return SaveEditedSamples{sample_editing::ChangedFiles{}, Json::array(), ""}; };
        return save_edited(pcg, companion, recipe, folder, options);
    }
    // The set's own files, byte for byte.
    std::vector<std::string> own() const {
        // Taken before a save and compared after it, to hold that the set's own files are not
        // touched.
        std::vector<std::string> out{testkit::read_file(pcg)};
        if (!companion.empty()) out.push_back(testkit::read_file(companion));
        return out;
    }
};

// Every chunk filling its parent and every bank checksum right, read by the test kit and the engine;
// the engine's reader finds nothing the file it came from did not already have.
void expect_sound(const fs::path& path, const Bytes& saved) {
    const Bytes bytes = file_bytes(path);
    EXPECT_EQ(testkit::check_pcg(bytes).problems, std::vector<std::string>{}) << path;
    // Compared with the warnings of the bytes it came from and not with an empty list, since a
    // fixture may give warnings of its own that an edit should neither add to nor remove.
    EXPECT_EQ(parse_pcg_inventory_bytes(bytes).warnings, parse_pcg_inventory_bytes(saved).warnings) << path;
    const ChecksumFixReport checksums = verify_pcg_file_checksums(quorvex::testkit::open_recorded_folder(path.parent_path()), path.filename());
    // Without this a file in which no bank checksum was found would pass the next line with zero
    // mismatches.
    EXPECT_FALSE(checksums.chunks.empty());
    EXPECT_EQ(checksums.mismatch_count(), 0u) << path;
}

// Every reference of the written set names what it named in the set as saved, and finds an object
// there exactly where it found one before.
void expect_same_references(const ref_index::ReferenceIndex& was, const ref_index::ReferenceIndex& now) {
    // The loop pairs the references by position, which makes sense only with equal counts. The
    // assertion leaves this helper alone; the test that called it goes on.
    ASSERT_EQ(now.references.size(), was.references.size());
    for (std::size_t i = 0; i < now.references.size(); ++i) {
        EXPECT_EQ(now.references[i].target, was.references[i].target) << i;
        // Compares whether the target exists, not that it does: a reference that led nowhere in
        // the saved set must still lead nowhere.
        EXPECT_EQ(now.objects.find(now.references[i].target) != nullptr,
                  was.objects.find(was.references[i].target) != nullptr)
            << i;
    }
}

// The folder offered for a copy stands beside the set's folder and takes the next free number if
// the name is in use.
TEST(SaveEdited, DefaultFolderBesideTheSetsOwnFolder) {
    TempDir temp;
    const fs::path root = temp / "Sets" / "MYSET";
    fs::create_directories(root);
    const auto default_edit_folder = [](const fs::path& set_root, const fs::path& pcg) {
        return set_tidying::default_copy_folder(set_root, pcg, SAVE_EDITED_SUFFIX);
    };
    EXPECT_EQ(default_edit_folder(root, root / "MYSET.PCG").path, temp / "Sets" / "MYSET_EDITED");
    // Asking for the folder only names it; nothing is made on the disk.
    EXPECT_FALSE(fs::exists(temp / "Sets" / "MYSET_EDITED"));
    fs::create_directories(temp / "Sets" / "MYSET_EDITED");
    EXPECT_EQ(default_edit_folder(root, root / "MYSET.PCG").path, temp / "Sets" / "MYSET_EDITED_2");
    // The set's folder spelt with a trailing "/": still beside it, never inside it.
    EXPECT_EQ(default_edit_folder(root / "", root / "MYSET.PCG").path, temp / "Sets" / "MYSET_EDITED_2");
    // The two later questions have left nothing behind either: "MYSET_EDITED" is the folder the
    // test made itself.
    EXPECT_EQ(names_in(temp / "Sets"), (std::set<std::string>{"MYSET", "MYSET_EDITED"}));
}

TEST(SaveEdited, AnEmptyRecipeIsAnExactCopyAndNamesTakeTheNextNumber) {
    const EditedSet set;
    const SavedFiles files(set);
    const std::vector<std::string> own = files.own();
    // Neither folder of this path exists yet; the save makes both.
    const fs::path folder = files.temp / "Out" / "Deeper";
    const Json recipe = set.recipe({});
    const Json first = files.save(recipe, folder);
    const Json report{{"changes", Json::array()},
                      {"compared", diff_of()},
                      {"lines", Json::array()},
                      {"comparedLines", Json::array()}};
    // The whole reply is compared, so a key that is added, dropped or renamed fails here first.
    // Paths are empty text where no such file was written.
    EXPECT_EQ(first, (Json{{"pcgPath", (folder / "MYSET_EDITED.PCG").string()},
                           {"companionPath", ""},
                           {"readmePath", (folder / "READ ME - EDITED SET.txt").string()},
                           {"folder", folder.string()},
                           {"onlyChangedBanks", false},
                           {"keptBanks", Json::array()},
                           {"keptAsSaved", Json::array()},
                           {"note", ""},
                           {"report", report},
                           {"sampleFiles", Json::array()},
                           {"sampleFolder", ""},
                           {"ownKscStep", set_tidying::own_ksc_step(std::vector<std::string>{})},
                           {"ownFolderLine", ""},  // no samples written
                           {"driveNote", ""},  // not a removable drive
                           {"checked", {{"status", "Passed"}, {"line", "Checked over your set My Set: Passed."}, {"issues", Json::array()}}}}));
    EXPECT_EQ(testkit::read_file(folder / "MYSET_EDITED.PCG"), own[0]);
    // The expected text is made by edited_readme with the same facts, so this checks what the save
    // passes to it; the wording is held by the read-me tests.
    EXPECT_EQ(testkit::read_file(folder / "READ ME - EDITED SET.txt"),
              edited_readme("My Set", "MYSET_EDITED.PCG", "", {}, {}, {}, false, {},
                            ReadmeExtras{.checked = "Checked over your set My Set: Passed."}));

    // A second save into the same folder replaces nothing. The main file and the read-me each take
    // the ending "_2".
    const Json second = files.save(recipe, folder);
    EXPECT_EQ(second["pcgPath"], (folder / "MYSET_EDITED_2.PCG").string());
    EXPECT_EQ(second["readmePath"], (folder / "READ ME - EDITED SET_2.txt").string());
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"MYSET_EDITED.PCG", "MYSET_EDITED_2.PCG", "READ ME - EDITED SET.txt",
                                                       "READ ME - EDITED SET_2.txt"}));
    // The second read-me has to name the second file, or its loading step would send the reader to
    // the first copy.
    EXPECT_EQ(testkit::read_file(second["readmePath"].get<std::string>()).find("MYSET_EDITED_2.PCG") == std::string::npos,
              false);
    EXPECT_EQ(files.own(), own);
}

// Both files are changed, one by each operation, and both are written whole. The result must equal
// the recipe applied in memory, byte for byte.
TEST(SaveEdited, EditsOfASetWithACompanionAreWrittenWholeAndReported) {
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        const EditedSet set(model, true);
        const SavedFiles files(set);
        const std::vector<std::string> own = files.own();
        const Json recipe = set.recipe({{"renameObject", RENAME},
                                        {"setListRename", {{"list", 0}, {"name", "Gig"}}}});
        const fs::path folder = files.temp / "Out";
        const Json result = files.save(recipe, folder);
        EXPECT_EQ(result["companionPath"], (folder / "MYSET_SL_EDITED.PCG").string());
        EXPECT_EQ(names_in(folder),
                  (std::set<std::string>{"MYSET_EDITED.PCG", "MYSET_SL_EDITED.PCG", "READ ME - EDITED SET.txt"}));
        const set_tidying::TidyOutput out = set_tidying::apply_recipe_files(set.primary, ByteView(*set.lists), recipe);
        EXPECT_EQ(file_bytes(folder / "MYSET_EDITED.PCG"), out.primary);
        EXPECT_EQ(file_bytes(folder / "MYSET_SL_EDITED.PCG"), *out.companion);
        expect_sound(folder / "MYSET_EDITED.PCG", set.primary);
        expect_sound(folder / "MYSET_SL_EDITED.PCG", *set.lists);

        // The reply and the read-me name the place as the keyboard of the set does: USER-A on a
        // DUDERU, G on a NAUTILUS.
        const std::string bank = model == PcgModel::Nautilus ? "G" : "USER-A";
        const std::vector<std::string> compared{"Program " + bank + " 002: renamed 'Strings' " + ARROW + " 'Violins'",
                                                "Set List 000: 'Live' " + ARROW + " 'Gig' (name or settings)"};
        EXPECT_EQ(result["report"]["comparedLines"], compared);
        EXPECT_EQ(result["report"]["changes"].size(), 2u);
        // The labels are those the operations gave themselves when the recipe was made, and the
        // read-me lists them under what was changed.
        const std::vector<std::string> labels{recipe["ops"][0]["label"], recipe["ops"][1]["label"]};
        const std::vector<std::string> read_me_compared = compared;
        EXPECT_EQ(testkit::read_file(folder / "READ ME - EDITED SET.txt"),
                  edited_readme("My Set", "MYSET_EDITED.PCG", "MYSET_SL_EDITED.PCG", labels, report_lines(recipe),
                                read_me_compared, false, {},
                                ReadmeExtras{.checked = "Checked over your set My Set: Passed."}));
        EXPECT_EQ(files.own(), own);
    }
}

// What a save keeps of the set as saved settles the edited file as facts read afresh do, a
// checksum already wrong as saved included, and the edited file's inventory comes out as a new
// reading of the settled bytes gives it.
TEST(SaveEdited, KeptFactsOfTheSavedSetSettleAsFactsReadAfresh) {
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        const EditedSet set(model);
        const Json recipe = set.recipe({{"renameObject", RENAME}});
        Bytes saved = set.primary;
        const std::vector<BankChunkChecksum> chunks = scan_bank_chunk_checksums(ByteView(saved));
        ASSERT_GE(chunks.size(), 2u);
        const BankChunkChecksum& untouched = chunks.front();  // an internal bank: the rename is in USER-A
        // XOR with a value other than zero always changes the byte, so this checksum is now wrong
        // while the data of the bank is untouched.
        saved[static_cast<std::size_t>(untouched.chunk_offset) + CHECKSUM_BYTE_OFFSET] ^= 0x5A;

        const set_tidying::TidyOutput fresh = set_tidying::apply_recipe_files(ByteView(saved), std::nullopt, recipe, false);
        const set_tidying::SavedFacts facts = set_tidying::saved_facts(ByteView(saved));
        // Exactly the one spoiled bank is found, under the offset of its chunk.
        EXPECT_EQ(facts.wrong_checksums.size(), 1u);
        EXPECT_TRUE(facts.wrong_checksums.contains(untouched.chunk_offset));
        std::shared_ptr<const PcgInventory> inventory;
        const set_tidying::TidyOutput kept =
            set_tidying::apply_recipe_files(ByteView(saved), std::nullopt, recipe, false, {&facts, nullptr, &inventory});
        // The two ways of settling the file must give the same bytes; the line after it rules out
        // that they agree because neither made the edit.
        EXPECT_EQ(kept.primary, fresh.primary);
        EXPECT_NE(kept.primary, saved);
        // The wrong checksum stays as it was. The bank was not edited, so the save leaves it alone
        // and does not quietly put it right.
        EXPECT_EQ(kept.primary[static_cast<std::size_t>(untouched.chunk_offset) + CHECKSUM_BYTE_OFFSET],
                  saved[static_cast<std::size_t>(untouched.chunk_offset) + CHECKSUM_BYTE_OFFSET]);
        ASSERT_TRUE(inventory);
        // The inventory handed out on the way must equal one parsed from the finished bytes. One
        // taken before the edit was settled would still hold "Strings" and the old checksums.
        EXPECT_EQ(*inventory, parse_pcg_inventory_bytes(ByteView(kept.primary), {}, DEFAULT_PCG_MAX_DEPTH, 0));
    }
}

// A save that works from what was kept of the set as saved (as a second save or a save after a
// compare does) writes the files a save from scratch writes, and they read back whole: every chunk
// and bank checksum, and every reference resolving to the object it played in the set as saved.
TEST(SaveEdited, ASaveFromAKeptAnalysisWritesWhatASaveAfreshWrites) {
    for (const bool with_companion : {false, true}) {
        SCOPED_TRACE(with_companion ? "with a companion" : "one file");
        const EditedSet set(PcgModel::Nautilus, with_companion);
        const SavedFiles files(set);
        const Json recipe = set.recipe({{"renameObject", RENAME}, {"setListRename", {{"list", 0}, {"name", "Gig"}}}});
        // The measure for the rest of the test: a save that starts from the files alone, with
        // nothing kept.
        const Json fresh = files.save(recipe, files.temp / "Fresh");

        SaveEditedOptions options;
        options.set_name = "My Set";
        options.samples = [] { return SaveEditedSamples{sample_editing::ChangedFiles{}, Json::array(), ""}; };
        std::optional<ByteView> lists;
        if (set.lists) lists = ByteView(*set.lists);
        // The saved bytes are handed over as views with their hashes. They point into `set`, which
        // therefore has to outlive every save made with these options.
        options.sources = SavedSources{ByteView(set.primary), lists, set_tidying::sha256_bytes(ByteView(set.primary)),
                                       set_tidying::sha256_bytes(lists)};
        options.analysis = std::make_shared<const SavedAnalysis>(analyse_saved(StateFiles{ByteView(set.primary), lists}));
        FileBuffers given_back;
        // Takes back the buffers the save has finished with. Further down, the main one is
        // compared with the file on the disk.
        options.give_back = [&](FileBuffers&& spent) { given_back = std::move(spent); };
        const fs::path folder = files.temp / "Kept";
        const Json kept = save_edited(files.pcg, files.companion, recipe, folder, options);
        EXPECT_EQ(kept["report"], fresh["report"]);

        const Bytes primary = file_bytes(folder / "MYSET_EDITED.PCG");
        EXPECT_EQ(primary, file_bytes(files.temp / "Fresh" / "MYSET_EDITED.PCG"));
        expect_sound(folder / "MYSET_EDITED.PCG", set.primary);
        std::optional<Bytes> companion;
        if (with_companion) {
            companion = file_bytes(folder / "MYSET_SL_EDITED.PCG");
            EXPECT_EQ(*companion, file_bytes(files.temp / "Fresh" / "MYSET_SL_EDITED.PCG"));
            expect_sound(folder / "MYSET_SL_EDITED.PCG", *set.lists);
        }
        const ref_index::ReferenceIndex was = ref_index::build_index(ByteView(set.primary), lists);
        const ref_index::ReferenceIndex now = ref_index::build_index(
            ByteView(primary), companion ? std::optional<ByteView>(ByteView(*companion)) : std::nullopt);
        expect_same_references(was, now);
        // What is given back is the edited set as written, so a caller can keep it without reading
        // the file again.
        ASSERT_TRUE(given_back.contains(std::string(ref_index::PRIMARY)));
        EXPECT_EQ(given_back.at(std::string(ref_index::PRIMARY)), primary);

        // An analysis made with an owner reads its bytes on its own threads after it returns: it
        // keeps them, so the caller's copy may go first, and the save from it writes the same set.
        auto copy = std::make_shared<const std::pair<Bytes, std::optional<Bytes>>>(set.primary, set.lists);
        const StateFiles copied{ByteView(copy->first),
                                copy->second ? std::optional<ByteView>(ByteView(*copy->second)) : std::nullopt};
        options.analysis = std::make_shared<const SavedAnalysis>(analyse_saved(copied, copy));
        // Drops the test's own hold on the copy. From here the bytes live only if the analysis
        // keeps its owner; if it did not, the save after this would read freed memory.
        copy.reset();
        const fs::path owned = files.temp / "Owned";
        const Json from_owned = save_edited(files.pcg, files.companion, recipe, owned, options);
        EXPECT_EQ(from_owned["report"], fresh["report"]);
        EXPECT_EQ(file_bytes(owned / "MYSET_EDITED.PCG"), primary);
        expect_sound(owned / "MYSET_EDITED.PCG", set.primary);
        if (with_companion) {
            EXPECT_EQ(file_bytes(owned / "MYSET_SL_EDITED.PCG"), *companion);
        }
    }
}

// Edits in banks that start on an even and on an odd word (the checksum scan reads two words at a
// time) are settled and read back whole: the same chunks at every depth, every checksum right,
// the edited banks' checksums made anew, every reference where it was.
TEST(SaveEdited, EditsInBanksOnEitherWordAreSettledAndReadBackWhole) {
    // The test needs an edit in a bank whose chunk starts at a multiple of 8 and one in a bank
    // that starts 4 bytes past it, and checks first that the set offers both.
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        SCOPED_TRACE(model == PcgModel::Duderu ? "DUDERU" : "NAUTILUS");
        const EditedSet set(model);
        const testkit::PcgCheck before = testkit::check_pcg(ByteView(set.primary));
        ASSERT_EQ(before.problems, std::vector<std::string>{});
        std::set<std::size_t> words;
        for (const testkit::PcgCheckedChunk& bank : before.banks()) words.insert(bank.offset % 8);
        // Bank offsets modulo 8 must give both 0 and 4. If the fixture changes so that all banks
        // fall on one side, the test stops here and does not pass without having tested anything.
        ASSERT_EQ(words, (std::set<std::size_t>{0, 4})) << "the set needs bank chunks on both words";

        const SavedFiles files(set);
        // Edits in three banks: "Strings" in USER_A, "Pad" in Program bank 1 and "Layer" in
        // Combination bank 0, and one in the Set Lists. The sides they fall on are checked further
        // down by the checksums that changed.
        const Json recipe =
            set.recipe({{"renameObject", RENAME},
                        {"renameObject", Json{{"item", program_item(1, 1)}, {"name", "Choir"}, {"includeFactoryBanks", true}}},
                        {"renameObject", Json{{"item", Json{{"kind", "Combination"}, {"bank", 0}, {"slot", 1}}},
                                              {"name", "Layers"},
                                              {"includeFactoryBanks", true}}},
                        {"setListRename", {{"list", 0}, {"name", "Gig"}}}});
        const fs::path folder = files.temp / "Out";
        files.save(recipe, folder);
        const Bytes written = file_bytes(folder / "MYSET_EDITED.PCG");
        expect_sound(folder / "MYSET_EDITED.PCG", set.primary);

        const testkit::PcgCheck after = testkit::check_pcg(ByteView(written));
        ASSERT_EQ(after.chunks.size(), before.chunks.size());
        std::set<std::size_t> remade;
        for (std::size_t i = 0; i < after.chunks.size(); ++i) {
            const testkit::PcgCheckedChunk& now = after.chunks[i];
            const testkit::PcgCheckedChunk& was = before.chunks[i];
            // Renaming keeps every length, so each chunk has to stand where it stood, with the
            // same tag, size, depth and parent.
            EXPECT_EQ(std::tie(now.tag, now.offset, now.length, now.depth, now.parent),
                      std::tie(was.tag, was.offset, was.length, was.depth, was.parent))
                << i;
            if (!now.bank) continue;
            EXPECT_EQ(now.stored, now.computed) << now.tag << "@" << now.offset;
            // A stored checksum that differs from the saved one marks a bank that was settled
            // anew; its offset modulo 8 is noted.
            if (now.stored != was.stored) remade.insert(now.offset % 8);
        }
        EXPECT_EQ(remade, (std::set<std::size_t>{0, 4})) << "edited banks on both words";

        const PcgInventory inventory = parse_pcg_inventory_bytes(written);
        EXPECT_EQ(find_bank_by_device_id(inventory, "Program", USER_A)->slots[2].name, "Violins");
        EXPECT_EQ(find_bank_by_device_id(inventory, "Program", 1)->slots[1].name, "Choir");
        EXPECT_EQ(find_bank_by_device_id(inventory, "Combination", 0)->slots[1].name, "Layers");
        EXPECT_EQ(inventory.set_list_bank_maps.at(0).name, "Gig");
        const ref_index::ReferenceIndex was = ref_index::build_index(ByteView(set.primary));
        const ref_index::ReferenceIndex now = ref_index::build_index(ByteView(written));
        expect_same_references(was, now);
    }
}

// The labels of these banks as the set's inventory names them.
// Temporary folders go to a folder of the test's own while it runs.
// `variable`: TMPDIR, where the folder is made, or PLEXA_PRIVATE_TEMP, the folder itself as an app
// names it to its engine (taken as named: where it cannot be made, nothing else is tried).
class ScratchHere {
public:
    // Points the variable at `folder` for as long as this object lives.
    explicit ScratchHere(const fs::path& folder, const char* variable = "TMPDIR") : variable_(variable) {
        // The old value is copied before it is replaced, since the pointer getenv gives may no
        // longer be good after setenv.
        if (const char* was = std::getenv(variable)) was_ = was;
        ::setenv(variable, folder.c_str(), 1);
        // The temporary folder is chosen again after the variable has changed, and once more when
        // it is put back; otherwise a choice made earlier would outlast the change.
        choose_private_temp_again();
    }
    ~ScratchHere() {
        // A variable that was not set before is removed and not left empty, since the two are not
        // the same to whoever reads it next.
        if (was_) ::setenv(variable_, was_->c_str(), 1);
        else ::unsetenv(variable_);
        choose_private_temp_again();
    }

private:
    // The pointer is kept, not the text, so the name has to outlive this object. The default is a
    // string literal, which does.
    const char* variable_;
    std::optional<std::string> was_;
};

// The engine's marker key, made where the engine keeps it before a test moves the temporary
// folder, as an engine that has staged before holds it: the moved folder then holds only what the
// save itself leaves there, whichever test of the program ran before.
void make_marker_key() { (void)new_marker_text(""); }

// The trimming made its folder in the engine's temporary folder under `base` and took it away.
void expect_no_scratch_left(const fs::path& base) {
    // The one private temporary folder the engine made there, of a name of its own.
    std::vector<fs::path> made;
    // The folder's name starts with the user's id and ends in a part that is not known beforehand,
    // so it is found by its beginning.
    for (const auto& entry : fs::directory_iterator(base))
        if (entry.path().filename().string().starts_with("quorvex-" + std::to_string(::getuid()) + "-"))
            made.push_back(entry.path());
    // Exactly one: none would mean that the save did not use the moved folder, and the check that
    // it is tidy would say nothing.
    ASSERT_EQ(made.size(), 1u) << names_in(base).size();
    const fs::path engine_temp = made.front();
    ASSERT_TRUE(fs::is_directory(engine_temp));
    // Only the file that tells which process made the folder stays.
    EXPECT_EQ(names_in(engine_temp), std::set<std::string>{".quorvex-owner"});
}

TEST(SaveEdited, OnlyTheChangedBanksAreKept) {
    // The renamed bank and the bank the changed slot plays stay, not the INT-A bank that only an
    // unchanged slot plays, and no Combination bank.
    const std::vector<std::int64_t> kept_programs{1, USER_A};
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        SCOPED_TRACE(model == PcgModel::Duderu ? "DUDERU" : "NAUTILUS");
        const EditedSet set(model);
        const SavedFiles files(set);
        const std::vector<std::string> own = files.own();
        // Two changes with different effects. The rename alters USER_A itself; the assignment
        // alters a Set List slot so that it plays "Pad" in Program bank 1, a bank whose own bytes
        // stay as saved.
        const Json recipe = set.recipe({{"renameObject", RENAME},
                                        {"setListAssign", {{"list", 0}, {"slot", 5}, {"item", program_item(1, 1)}}}});
        const TempDir scratch;
        Json result;
        // Has to come before the temporary folder is moved, or the key would be made in the moved
        // folder and counted as something left behind.
        make_marker_key();
        {
            // In a block of its own, so the variable is put back before the checks, which need
            // temporary folders of the usual kind or none.
            const ScratchHere here(scratch.path());
            result = files.save(recipe, files.temp / "Out", true);
        }
        const fs::path written = result["pcgPath"].get<std::string>();
        // The same recipe without any cutting, as the measure for the banks that are kept and the
        // parts that stay whole.
        const set_tidying::TidyOutput whole = set_tidying::apply_recipe_files(set.primary, std::nullopt, recipe);
        EXPECT_EQ(result["onlyChangedBanks"], true);
        EXPECT_EQ(result["note"], "");
        // Named as the keyboard names them: the renamed bank as changed, the bank the changed slot
        // plays as the set holds it.
        const std::string platform = model == PcgModel::Duderu ? "duderu" : "nautilus";
        const std::string changed = "Program " + korg_bank_name("Program", USER_A, platform);
        const std::string played = "Program " + korg_bank_name("Program", 1, platform);
        EXPECT_EQ(result["keptBanks"], Json::array({changed}));
        EXPECT_EQ(result["keptAsSaved"], Json::array({Json{{"bank", played}, {"why", "changed"}}}));
        expect_sound(written, set.primary);
        EXPECT_EQ(parse_pcg_inventory_bytes(set.primary).warnings, std::vector<std::string>{});

        // The kept banks are the edited set's, byte for byte; Set Lists and Drum Kits stay whole.
        const Bytes trimmed = file_bytes(written);
        EXPECT_LT(trimmed.size(), whole.primary.size());
        const PcgInventory after = parse_pcg_inventory_bytes(trimmed);
        const PcgInventory before = parse_pcg_inventory_bytes(whole.primary);
        std::vector<std::int64_t> programs;
        for (const PcgBankMap& bank : after.bank_maps) {
            ASSERT_EQ(bank.object_type, "Program");
            programs.push_back(bank.device_bank_id);
            // Found by its device id and not by its place, since the banks move up when others are
            // cut. The comparison takes in the 12 bytes of the chunk's header and so also its
            // stored checksum.
            const PcgBankMap* then = find_bank_by_device_id(before, "Program", bank.device_bank_id);
            EXPECT_TRUE(std::equal(trimmed.begin() + bank.offset, trimmed.begin() + bank.offset + 12 + bank.length,
                                   whole.primary.begin() + then->offset, whole.primary.begin() + then->offset + 12 + then->length));
        }
        // In the order of the file: Program bank 1, then USER_A, and nothing else.
        EXPECT_EQ(programs, kept_programs);
        const testkit::PcgCheck check = testkit::check_pcg(trimmed);
        const testkit::PcgCheck full = testkit::check_pcg(whole.primary);
        // The Set Lists and the Drum Kits are compared as whole chunks, header included. Their
        // offsets differ because less stands before them.
        for (const char* tag : {"SBK1", "DBK1"}) {
            const auto& now = check.find(tag);
            const auto& was = full.find(tag);
            EXPECT_EQ(now.length, was.length) << tag;
            EXPECT_TRUE(std::equal(trimmed.begin() + now.offset, trimmed.begin() + now.offset + 12 + now.length,
                                   whole.primary.begin() + was.offset))
                << tag;
        }
        // The comparison and the report describe the whole edited set.
        EXPECT_EQ(result["report"]["comparedLines"][0], std::string("Program ") + (model == PcgModel::Nautilus ? "G" : "USER-A") +
                                                            " 002: renamed 'Strings' " + ARROW + " 'Violins'");
        // The read-me tells the two kept banks apart: the one that was changed, and the one held
        // as the set has it, with the reason it is there.
        const std::string readme = testkit::read_file(result["readmePath"].get<std::string>());
        EXPECT_NE(readme.find("THIS FILE HOLDS ONLY THE BANKS YOU CHANGED\n   " + changed +
                              "\n   with your Set Lists, Drum Kits and Wave Sequences. Loading it leaves every other "
                              "Program and\n   Combination bank of your keyboard as it is.\n   It also holds " + played +
                              " exactly as your set holds it, since a Set List slot that differs from your set as "
                              "saved plays a sound of that bank.\n\n"),
                  std::string::npos)
            << readme;
        EXPECT_EQ(files.own(), own);
        // The scratch folder went with the trimming.
        expect_no_scratch_left(scratch.path());

        // Laid over the set, as the keyboard loads it, it reads clean, and the answer and the read-me
        // say over what it was checked.
        const std::vector<export_verification::PcgIntegrityIssue> over =
            export_verification::validate_exported_pcg(quorvex::testkit::open_recorded_folder(written.parent_path()), written.filename(),
                                                       std::nullopt, std::nullopt, files.pcg).issues;
        // The message is read only if the check fails, so front() is not called on an empty list.
        EXPECT_TRUE(over.empty()) << over.front().message;
        EXPECT_EQ(result["checked"]["line"], "Checked over your set My Set: Passed.") << dump_json(result["checked"]);
        EXPECT_NE(readme.find("\nCHECKED\n   Checked over your set My Set: Passed. " + written.filename().string() +
                              " was read laid over your set's own .PCG, as the keyboard loads it.\n"),
                  std::string::npos)
            << readme;
    }
}

// Two sets that cannot be cut. The save then writes the whole edited set and says why, and does
// not fail.
TEST(SaveEdited, TrimmingDeclinedSavesTheWholeSetAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(PcgFixture&)> edit;
        std::string note;
    };
    const std::vector<Case> cases{
        {"every bank changed", [](PcgFixture&) {}, "Every bank of the file is changed, so the whole edited set is saved."},
        {"DIV1 disagrees", [](PcgFixture& s) { s.div1_words(std::vector<std::uint32_t>(11, 0)); },
         "Only the changed banks could not be saved on their own, so the whole edited set is saved instead."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // One Program bank and one Set List. The rename changes that bank, so there is no
        // unchanged one to leave out.
        PcgFixture pcg(PcgModel::Duderu);
        pcg.program_bank(PcgIdentity::user(0)).count(4).names({"Lead", "Piano", "Strings", "Bass"});
        pcg.sbk1(1).slot(0, 0, {.name = "Piano", .type = 1, .bank = USER_A, .patch = 1});
        k.edit(pcg);
        // The standard set is built and its main file replaced at once. The recipe is made after
        // that, so its hash and its operations belong to the new bytes.
        EditedSet set;
        set.primary = pcg.bytes();
        const SavedFiles files(set);
        const Json recipe = set.recipe({{"renameObject", RENAME}});
        const TempDir scratch;
        Json result;
        make_marker_key();
        {
            const ScratchHere here(scratch.path());
            result = files.save(recipe, files.temp / "Out", true);
        }
        // The reply tells what was written and not what was asked for: trimming was asked for and
        // did not take place.
        EXPECT_EQ(result["onlyChangedBanks"], false);
        EXPECT_EQ(result["keptBanks"], Json::array());
        EXPECT_EQ(result["note"], k.note);
        EXPECT_EQ(file_bytes(result["pcgPath"].get<std::string>()),
                  set_tidying::apply_recipe_files(set.primary, std::nullopt, recipe).primary);
        EXPECT_EQ(testkit::read_file(result["readmePath"].get<std::string>()).find("THIS FILE HOLDS ONLY"), std::string::npos);
        expect_no_scratch_left(scratch.path());
    }
}

// A temporary folder that cannot be made is no fault of the folder the user chose, so the error
// must not come out as advice to choose another.
TEST(SaveEdited, AFaultOfTheScratchFolderKeepsItsOwnWords) {
    const EditedSet set;
    const SavedFiles files(set);
    testkit::write_file(files.temp / "NotAFolder", "x");
    const Json recipe = set.recipe({{"renameObject", RENAME}});
    {
        // The path leads through a regular file, so no folder can be made there, for root either.
        // This variable names the folder itself, and no other place is tried.
        const ScratchHere here(files.temp / "NotAFolder" / "scratch", PRIVATE_TEMP_VARIABLE);
        EXPECT_THROW(files.save(recipe, files.temp / "Out", true), FileError);
    }
    // The failure comes before the target folder is made.
    EXPECT_FALSE(fs::exists(files.temp / "Out"));
}

TEST(SaveEdited, ASetFileThatIsGoneWritesNothing) {
    const EditedSet set;
    const SavedFiles files(set);
    const Json recipe = set.recipe({});
    SaveEditedOptions options;
    options.set_name = "x";
    // First the main file is missing, then the companion. Both give the same words, with the
    // system's reason after the colon.
    for (const auto& [pcg, companion] : std::vector<std::pair<fs::path, fs::path>>{{files.root / "GONE.PCG", ""},
                                                                                    {files.pcg, files.root / "GONE.PCG"}}) {
        try {
            save_edited(pcg, companion, recipe, files.temp / "Out", options);
            ADD_FAILURE();
        } catch (const TidyError& fault) {
            EXPECT_STREQ(fault.what(), "We could not read the set's file: No such file or directory");
        }
        EXPECT_FALSE(fs::exists(files.temp / "Out"));
    }
}

// A save that fails partway must take back what it has already put in place, and only that: files
// of others in the folder stay.
TEST(SaveEdited, AFailedSaveLeavesTheFolderAsItWas) {
    struct Case {
        const char* name;
        const char* failing;  // the file whose link fails
        bool taken;           // another writer takes its name meanwhile (else the disk is read-only)
        const char* words;
    };
    // The names cover each of the three files, so the failure comes at different points of the
    // save, with a different number of files already in place.
    const std::vector<Case> cases{
        {"read-only volume at the readme", "READ ME - EDITED SET.txt", false, "Read-only file system"},
        {"read-only volume at the companion", "MYSET_SL_EDITED.PCG", false, "Read-only file system"},
        {"readme name taken meanwhile", "READ ME - EDITED SET.txt", true, "File exists"},
        {"companion name taken meanwhile", "MYSET_SL_EDITED.PCG", true, "File exists"},
        {"main file name taken meanwhile", "MYSET_EDITED.PCG", true, "File exists"},
    };
    for (bool trim : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (trim ? ", trimmed" : ""));
            const EditedSet set(PcgModel::Duderu, true);
            const SavedFiles files(set);
            const std::vector<std::string> own = files.own();
            const Json recipe = set.recipe({{"renameObject", RENAME}});
            // Two targets: a folder that already holds a file of somebody else, and one that is
            // not there yet, nor is its parent.
            const fs::path kept = files.temp / "Out";
            testkit::write_file(kept / "theirs.txt", "theirs");
            for (const fs::path& folder : {kept, files.temp / "New" / "Deeper"}) {
                // Called just before a finished file is linked under its final name. It holds
                // references to `k`, `folder` and others, so it may not outlast this round of the
                // loop.
                set_tidying::save_detail::set_before_link([&](const fs::path& path) {
                    if (path.filename() != k.failing) return;
                    // The copy is built aside, so another writer takes the name in the target itself.
                    if (k.taken) testkit::write_file(folder / path.filename(), "someone else");
                    else throw_os_error(EROFS, path.string());
                });
                try {
                    files.save(recipe, folder, trim);
                    ADD_FAILURE();
                } catch (const TidyError& fault) {
                    EXPECT_EQ(std::string(fault.what()),
                              std::string("We could not write the edited copy there: ") + k.words + ". Choose another folder.");
                }
                // Taken away again at once; left in place it would act on the next save, with
                // references to variables that are gone.
                set_tidying::save_detail::set_before_link({});
                std::set<std::string> expected;
                // Expected in the folder: what was there before and, if the name was taken, the
                // file of the other writer. Nothing of the save itself.
                if (folder == kept) expected.insert("theirs.txt");
                if (k.taken) expected.insert(k.failing);
                if (folder == kept || k.taken) {
                    EXPECT_EQ(names_in(folder), expected);  // no temporary file either
                } else {
                    EXPECT_FALSE(fs::exists(files.temp / "New"));  // the folders it made went too
                }
                if (k.taken) { EXPECT_EQ(testkit::read_file(folder / k.failing), "someone else"); }
            }
            EXPECT_EQ(testkit::read_file(kept / "theirs.txt"), "theirs");
            EXPECT_EQ(names_in(files.root), (std::set<std::string>{"MYSET.PCG", "MYSET_SL.PCG"}));
            EXPECT_EQ(files.own(), own);
        }
    }
}

// A drive that goes away as the copy is written (pulled out, or a FUSE drive whose process ended,
// with or without a request it held) is the computer's fault, not the folder's: it passes on as
// the system's, to be told as a drive gone, never as a folder to choose again.
TEST(SaveEdited, ADriveGoneAsTheCopyIsWrittenIsNoFolderToChooseAgain) {
    const EditedSet set(PcgModel::Duderu, true);
    const SavedFiles files(set);
    const Json recipe = set.recipe({{"renameObject", RENAME}});
    for (const int gone : {EIO, ENOTCONN, ECONNABORTED}) {
        SCOPED_TRACE(gone);
        set_tidying::save_detail::set_before_link([&](const fs::path& path) {
            if (path.filename() == "MYSET_EDITED.PCG") throw_os_error(gone, path.string());
        });
        // Stays 0 if nothing is thrown or the wrong kind is, so the comparison at the end fails in
        // those cases too.
        int told = 0;
        try {
            files.save(recipe, files.temp / "Out", false);
            ADD_FAILURE();
        } catch (const TidyError& fault) {
            // This handler stands before the general one because the first that fits is taken. A
            // TidyError here would mean that the fault was turned into advice about the folder.
            ADD_FAILURE() << fault.what();
        } catch (const std::exception& fault) {
            told = os_error_number(fault);
        }
        set_tidying::save_detail::set_before_link({});
        EXPECT_EQ(told, gone);
    }
}

// A set larger than one piece the writer hands to the disk, saved from a kept state as a later
// save is: written while it is checked, it reads back whole as the keyboard reads it (every chunk
// at every depth, every bank checksum, every reference), byte for byte what a fresh replay makes.
TEST(SaveEdited, ALargeSetFromAKeptStateReadsBackWhole) {
    // Ten more Program banks of 128 go into the main file, six user banks and four internal ones.
    // They are added through `extra` and so do not reach the companion.
    const EditedSet set(PcgModel::Duderu, true, [](PcgFixture& pcg) {
        for (int bank = 1; bank <= 6; ++bank) pcg.program_bank(PcgIdentity::user(bank)).count(128);
        for (int bank = 2; bank <= 5; ++bank) pcg.program_bank(PcgIdentity::internal(bank)).count(128);
    });
    // 6 << 20 is 6,291,456 bytes. Below that size the whole file could go out in one piece, and
    // the test would not show what it is for.
    ASSERT_GT(set.primary.size(), std::size_t{6} << 20) << "the set must span more than one write piece";
    const SavedFiles files(set);
    const Json recipe = set.recipe({{"renameObject", RENAME}, {"setListRename", {{"list", 0}, {"name", "Gig"}}}});
    int asked = 0;
    // Stands in for a kept state: it applies the recipe to the bytes it is given and counts how
    // often it is asked. The two texts it is also given are not used.
    const set_tidying::KnownState kept = [&](ByteView pcg, std::optional<ByteView> lists, const std::string&,
                                             const std::string&) -> std::optional<FileBuffers> {
        ++asked;
        return set_tidying::applied_state(pcg, lists, recipe);
    };
    SaveEditedOptions options;
    options.set_name = "My Set";
    const fs::path folder = files.temp / "Out";
    save_edited(files.pcg, files.companion, recipe, folder, options, kept);
    // Asked once and no more, so the save takes the state from here and does not ask again for a
    // later step.
    EXPECT_EQ(asked, 1);

    const set_tidying::TidyOutput fresh = set_tidying::apply_recipe_files(set.primary, ByteView(*set.lists), recipe);
    const Bytes primary = file_bytes(folder / "MYSET_EDITED.PCG");
    const Bytes lists = file_bytes(folder / "MYSET_SL_EDITED.PCG");
    // Compared with == inside EXPECT_TRUE, so a difference does not print megabytes of bytes.
    EXPECT_TRUE(primary == fresh.primary);
    EXPECT_TRUE(lists == *fresh.companion);
    expect_sound(folder / "MYSET_EDITED.PCG", set.primary);
    expect_sound(folder / "MYSET_SL_EDITED.PCG", *set.lists);
    const testkit::PcgCheck before = testkit::check_pcg(ByteView(set.primary));
    const testkit::PcgCheck after = testkit::check_pcg(ByteView(primary));
    ASSERT_EQ(after.chunks.size(), before.chunks.size());
    for (std::size_t i = 0; i < after.chunks.size(); ++i)
        EXPECT_EQ(std::tie(after.chunks[i].tag, after.chunks[i].offset, after.chunks[i].length, after.chunks[i].depth),
                  std::tie(before.chunks[i].tag, before.chunks[i].offset, before.chunks[i].length, before.chunks[i].depth))
            << i;
    expect_same_references(ref_index::build_index(ByteView(set.primary), ByteView(*set.lists)),
                           ref_index::build_index(ByteView(primary), ByteView(lists)));
    // The edits themselves are looked for by name as well, since equal chunk positions and
    // references would also hold for a file that was not edited.
    const PcgInventory inventory = parse_pcg_inventory_bytes(primary);
    EXPECT_EQ(find_bank_by_device_id(inventory, "Program", USER_A)->slots[2].name, "Violins");
    EXPECT_EQ(parse_pcg_inventory_bytes(lists).set_list_bank_maps.at(0).name, "Gig");
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"MYSET_EDITED.PCG", "MYSET_SL_EDITED.PCG", "READ ME - EDITED SET.txt"}));
}

// The edited files are written while they are checked: one that does not check out (here a kept
// state that lost its last bytes) is refused, and what was written of it goes again.
TEST(SaveEdited, AStateThatDoesNotCheckOutIsRefusedAndLeavesNothing) {
    const EditedSet set(PcgModel::Duderu, true);
    const SavedFiles files(set);
    const Json recipe = set.recipe({{"renameObject", RENAME}});
    const set_tidying::KnownState cut = [&](ByteView pcg, std::optional<ByteView> lists, const std::string&,
                                            const std::string&) -> std::optional<set_tidying::FileBuffers> {
        // A good state of both files, from whose main file the last four bytes are then cut. The
        // sizes in its chunk headers no longer fit the file.
        set_tidying::FileBuffers buffers = set_tidying::applied_state(pcg, lists, recipe);
        Bytes& primary = buffers.at(std::string(ref_index::PRIMARY));
        primary.resize(primary.size() - 4);
        return buffers;
    };
    const fs::path kept = files.temp / "Out";
    testkit::write_file(kept / "theirs.txt", "theirs");
    // Whole and cut to the changed banks, each into a folder that exists and one that does not.
    for (bool trim : {false, true})
        for (const fs::path& folder : {kept, files.temp / "New" / "Deeper"}) {
            SCOPED_TRACE(folder.string() + (trim ? ", trimmed" : ""));
            SaveEditedOptions options;
            options.set_name = "My Set";
            options.only_changed_banks = trim;
            try {
                save_edited(files.pcg, files.companion, recipe, folder, options, cut);
                ADD_FAILURE();
            } catch (const TidyError& fault) {
                const std::string words = fault.what();
                // rfind with position 0 asks whether the text starts with these words. They differ
                // from those of a folder that cannot be written, since another folder would not
                // help here.
                EXPECT_EQ(words.rfind("The tidied set did not check out, so nothing was made: ", 0), 0u) << words;
                EXPECT_NE(words.find("the file size changed"), std::string::npos) << words;
            }
            EXPECT_EQ(names_in(kept), std::set<std::string>{"theirs.txt"});
            EXPECT_FALSE(fs::exists(files.temp / "New"));
        }
    // Nothing stands beside the target either, such as a folder in which the copy was being put
    // together.
    EXPECT_EQ(names_in(files.temp.path()), (std::set<std::string>{"MYSET", "Out"}));
    EXPECT_EQ(names_in(files.root), (std::set<std::string>{"MYSET.PCG", "MYSET_SL.PCG"}));
}

// The target itself is a regular file, or its parent is. Both are told as a folder that cannot be
// written.
TEST(SaveEdited, AFileWhereAFolderMustBeMade) {
    const EditedSet set;
    const SavedFiles files(set);
    const std::vector<std::string> own = files.own();
    testkit::write_file(files.temp / "Blocker", "a file");
    const Json recipe = set.recipe({});
    for (const fs::path& folder : {files.temp / "Blocker", files.temp / "Blocker" / "Out"}) {
        try {
            files.save(recipe, folder);
            ADD_FAILURE() << folder;
        } catch (const TidyError& fault) {
            const std::string text = fault.what();
            // Only the beginning and the end are compared; the system's own words in between are
            // left open, as they need not be the same for the two paths.
            EXPECT_TRUE(text.starts_with("We could not write the edited copy there: ")) << text;
            EXPECT_TRUE(text.ends_with(". Choose another folder.")) << text;
        }
    }
    EXPECT_EQ(testkit::read_file(files.temp / "Blocker"), "a file");
    EXPECT_EQ(names_in(files.temp.path()), (std::set<std::string>{"Blocker", "MYSET"}));
    EXPECT_EQ(files.own(), own);
}

TEST(SaveEdited, AReadOnlyFolder) {
    // Root too is held to the folder's mode, on this thread.
    const testkit::PermissionsEnforced enforced;
    const EditedSet set;
    const SavedFiles files(set);
    const fs::path folder = files.temp / "Locked";
    fs::create_directories(folder);
    // Can be read and entered but not written: the folder can be looked at, and no file can be
    // made in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    try {
        files.save(set.recipe({}), folder);
        ADD_FAILURE();
    } catch (const TidyError& fault) {
        EXPECT_STREQ(fault.what(), "We could not write the edited copy there: Permission denied. Choose another folder.");
    }
    // The write permission is given back before the folder is listed, so it does not stay locked
    // for whatever comes after.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(names_in(folder), std::set<std::string>{});
}

// Numbers end at 999. The plain name and "_2" to "_999" are 999 files, and with all of them there
// the save gives up and does not look further or replace one.
TEST(SaveEdited, NoFreeNameLeft) {
    const EditedSet set;
    const SavedFiles files(set);
    const fs::path folder = files.temp / "Out";
    testkit::write_file(folder / "MYSET_EDITED.PCG", "");
    for (int n = 2; n <= 999; ++n) testkit::write_file(folder / ("MYSET_EDITED_" + std::to_string(n) + ".PCG"), "");
    try {
        files.save(set.recipe({}), folder);
        ADD_FAILURE();
    } catch (const TidyError& fault) {
        EXPECT_EQ(std::string(fault.what()), "Too many tidied copies in " + folder.string() + ". Move some away first.");
    }
    // The number of files is the same as before, so not even a read-me was written.
    EXPECT_EQ(names_in(folder).size(), 999u);
}

}  // namespace
}  // namespace edited_copy_test
}  // namespace quorvex::bank_editing
