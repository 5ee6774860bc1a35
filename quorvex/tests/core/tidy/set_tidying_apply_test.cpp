// Applying one stored change to a generated DUDERU set: every refusal word for word with the
// buffers left byte for byte as they were, and the changes that pass written whole (moves in a
// rotation, Init slots, copies, replacements, names, switched-off timbres, redirects, Set List
// slots with their SDB1 copies), read back as a file the keyboard takes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/objects/object_carrying.hpp"
#include "core/objects/ref_index.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/setlists/list_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex::set_tidying {
namespace {

using ref_index::ObjectEntry;
using ref_index::ReferenceIndex;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Bytes in one Program as these tests read it, counted from its name. The count reaches four bytes
// past the Program's own slot, so neighbouring records overlap in the file, and the size is also
// part of the key of an Init record ("Program|tag|4960").
constexpr std::size_t PROGRAM_SIZE = 4960;
// Distance from a Combination's indexed offset to the entry of timbre 0; timbre_at adds 188 for
// each further timbre, so timbre 1 lies 4806 + 188 = 4994 bytes in.
constexpr std::size_t TIMBRE_TABLE = 4806;
// Not zero on purpose: the last-slot replacement expects zeros where the replacement carried these
// bytes, so a tail written by mistake would show.
constexpr std::uint8_t TAIL_BYTE = 0x5A;

// Builds a slot address in its stored form, [kind, bank, slot]. The kind is not checked here,
// which lets the refusal cases pass 'Song'.
Json at(const char* kind, std::int64_t bank, std::int64_t slot) { return Json::array({kind, bank, slot}); }
Json prog(std::int64_t slot) { return at("Program", 0, slot); }
Json pair(Json from, Json to) { return Json::array({std::move(from), std::move(to)}); }

// Encodes bytes the way a stored change carries its records: three bytes become four characters,
// and a remainder of one or two bytes is padded. A 4960-byte Program makes 1653 full groups with
// one byte left over, so its text ends in "==" and is 6616 characters long. Empty input gives an
// empty string.
std::string base64(ByteView bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // The bound i + 2 < size admits only full groups of three, so i stops at the first byte of the
    // remainder and the two branches below can tell one byte left from two.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = bytes.data()[i] << 16 | bytes.data()[i + 1] << 8 | bytes.data()[i + 2];
        for (int shift : {18, 12, 6, 0}) out.push_back(alphabet[(n >> shift) & 63]);
    }
    if (i + 1 == bytes.size()) {
        const std::uint32_t n = bytes.data()[i] << 16;
        out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t n = bytes.data()[i] << 16 | bytes.data()[i + 1] << 8;
        out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// Each entry lists timbre, Program slot, Program bank and a status byte. In this set 0x30 marks a
// timbre that plays and 0x10 one that is switched off.
Bytes combination(const std::string& name, const std::vector<testkit::PcgTimbreEntry>& entries) {
    Bytes record = testkit::pcg_combination_record(PcgModel::Duderu, name, {});
    testkit::pcg_put_timbre_entries(record, entries);
    return record;
}

// Programs Grand, Strings and Pad in INT-A 0..2, Init Programs in 3..15 (enough copies to be known); Combi A plays Grand on
// timbre 0 (INT) and Strings on timbre 1 (switched off), Combi B plays Strings; Set List 0 plays
// Grand in slot 0 and Strings in slot 1, in SBK1 and SDB1 alike.
struct ApplySet {
    // Builds the file first and the index from the finished bytes, so the offsets in the index
    // hold for exactly these bytes. They also hold for a changed file, because a change writes in
    // place and keeps the size.
    ApplySet() {
        PcgFixture set(PcgModel::Duderu);
        auto& programs = set.program_bank(PcgIdentity::internal(0)).count(16);
        const char* names[] = {"Grand", "Strings", "Pad"};
        // The seeds come out as 11, 18 and 25, so the three sounds differ in their content as well
        // as in their names and a mixed-up move cannot pass as correct.
        for (std::size_t i = 0; i < 3; ++i)
            programs.object(i, testkit::pcg_program_record(
                                   PcgModel::Duderu, {.name = names[i], .fill_seed = static_cast<std::uint8_t>(11 + 7 * i)}));
        for (std::size_t i = 3; i < 16; ++i) programs.object(i, testkit::pcg_init_program_record(PcgModel::Duderu));
        auto& combis = set.combination_bank(PcgIdentity::internal(0)).count(2);
        combis.object(0, combination("Combi A", {{0, 0, 0, 0x30}, {1, 1, 0, 0x10}}));
        combis.object(1, combination("Combi B", {{0, 1, 0, 0x30}}));
        auto& lists = set.sbk1(1);
        lists.slot(0, 0, testkit::Sbk1Slot{.name = "Grand", .type = 1, .bank = 0, .patch = 0});
        lists.slot(0, 1, testkit::Sbk1Slot{.name = "Strings", .type = 1, .bank = 0, .patch = 1});
        auto& copies = set.sdb1(1);
        copies.slot(0, 0, testkit::Sdb1Slot{.name = "Grand", .reference = {1, 0, 0, 6}});
        copies.slot(0, 1, testkit::Sdb1Slot{.name = "Strings", .reference = {1, 0, 1, 6}});
        bytes = set.bytes();
        index = ref_index::build_index(bytes);
    }

    // Hands out a fresh copy on each call, so a test can change its buffers without touching the
    // shared set. There is no "companion" entry, which one refusal case relies on.
    FileBuffers buffers() const { return FileBuffers{{"primary", bytes}}; }
    // The lookup result is dereferenced at once, so the coordinate must name an object that is in
    // the set.
    const ObjectEntry& entry(const ref_index::Coord& coord) const { return *index.objects.find(coord); }
    // The `size` bytes from the object's name on.
    Bytes whole(ByteView data, const ref_index::Coord& coord) const {
        return object_carrying::real(data, static_cast<std::size_t>(entry(coord).offset), PROGRAM_SIZE);
    }
    // Supplies the one Init record the changes need, taken from slot 3 of the set itself. The key
    // joins kind, bank tag and size, so a change finds it only for a Program of the same bank type
    // and length.
    Json init_records() const {
        return Json{{"Program|" + entry({"Program", 0, 3}).tag + "|4960", base64(whole(bytes, {"Program", 0, 3}))}};
    }
    // File offset of a timbre's entry in a Combination of bank 0. The entry starts with the
    // Program slot and then the bank, so Strings reads as 01 00; these two bytes are what a field
    // write may replace.
    std::int64_t timbre_at(std::int64_t slot, std::int64_t timbre) const {
        return entry({"Combination", 0, slot}).offset + static_cast<std::int64_t>(TIMBRE_TABLE + 188 * timbre);
    }

    Bytes bytes;
    ReferenceIndex index;
};

// Built on first use and then shared by the tests as a constant. Tests must work on buffers() or
// on their own copy of the bytes.
const ApplySet& the_set() {
    static const ApplySet set;
    return set;
}

Resolution resolution(Json stored) { return Resolution::from_json(stored); }

// Each case must fail with its exact message and leave the buffers as they were. The cases run
// from changes that cannot be parsed, through slots that conflict within one change, to changes
// that do not fit the file's present content.
TEST(SetTidyingApply, RefusalsLeaveTheBuffersAsTheyWere) {
    const ApplySet& set = the_set();
    const Json inits = set.init_records();
    // Timbre 0 of Combi A, which is switched on and plays Grand, so its bytes are 00 00. A field
    // write here gives the right old bytes and is still refused, because the timbre plays.
    const std::string timbre_on = std::to_string(set.timbre_at(0, 0));
    // Timbre 1 of Combi A, the switched-off one, whose bytes 01 00 refer to Strings. Offsets
    // appear in these cases both as text, as here, and as plain numbers.
    const std::string grand_at = std::to_string(set.timbre_at(0, 1));
    struct Case {
        const char* name;
        Json stored;
        std::string message;
    };
    // Several field writes differ in one detail only. The three-byte write and the one that starts
    // a byte in both quote the bytes truly there (01 00 10 and 00 10), so it is their extent that
    // gets them refused, not the comparison. The write at size - 1 is two bytes long and so runs
    // one byte past the end. The Init record keyed 4959 misses the 4960-byte Program, which gives
    // the same message as having no record at all.
    const std::vector<Case> cases{
        {"samples beside a move", {{"samples", {{"deleteSamples", {"a"}}}}, {"moves", {pair(prog(0), prog(3))}}},
         "The change could not be read."},
        {"samples beside a mark", {{"samples", {{"deleteSamples", {"a"}}}}, {"marks", {prog(3)}}},
         "The change could not be read."},
        {"kind outside the object kinds", {{"moves", {pair(at("Song", 0, 0), prog(3))}}},
         "The tidy could not be read: not an object kind: 'Song'"},
        {"pair of three", {{"moves", {Json::array({prog(0), prog(3), prog(4)})}}},
         "The tidy could not be read: a pair must hold two slot addresses"},
        {"replace without record", {{"replaces", {{{"coord", prog(3)}}}}}, "The tidy could not be read: 'record'"},
        {"replace record with a line break", {{"replaces", {{{"coord", prog(3)}, {"record", "QUJD\nRA=="}}}}},
         "The tidy could not be read: Invalid base64-encoded string: a character outside the base64 alphabet"},
        {"replace record badly padded", {{"replaces", {{{"coord", prog(3)}, {"record", "QUJDRA="}}}}},
         "The tidy could not be read: Incorrect padding"},
        {"move source twice", {{"moves", {pair(prog(0), prog(3)), pair(prog(0), prog(3))}}},
         "The tidy names the same slot twice."},
        {"repoint source twice", {{"repoints", {pair(prog(0), prog(1)), pair(prog(0), prog(2))}}},
         "The tidy names the same slot twice."},
        {"Init slot twice", {{"initialise", {prog(3), prog(3)}}}, "The tidy names the same slot twice."},
        {"moved and repointed", {{"moves", {pair(prog(0), prog(3))}}, {"repoints", {pair(prog(0), prog(1))}}},
         "The tidy names the same slot twice."},
        {"two moves into one slot", {{"moves", {pair(prog(0), prog(3)), pair(prog(1), prog(3))}}},
         "Two sounds would go into the same slot."},
        {"filled and emptied", {{"moves", {pair(prog(0), prog(3))}}, {"initialise", {prog(3)}}, {"inits", inits}},
         "A slot would be filled and emptied by the same tidy."},
        {"Program to a Combination bank", {{"moves", {pair(prog(0), at("Combination", 0, 1))}}},
         "'Grand' cannot go to a bank of another kind or size."},
        {"slot the file lacks", {{"moves", {pair(prog(0), at("Program", 12, 4))}}},
         "Program 12/004 is not in this set's file."},
        {"into a sound", {{"moves", {pair(prog(0), prog(1))}}}, "Strings is in the slot a sound would move to."},
        {"Init without its record", {{"initialise", {prog(0)}}}, "No Init Program of this size for 'Grand'."},
        {"Init record of another size",
         {{"initialise", {prog(0)}}, {"inits", {{"Program|" + set.entry({"Program", 0, 0}).tag + "|4959", "AAAA"}}}},
         "No Init Program of this size for 'Grand'."},
        {"unreadable Init record", {{"initialise", {prog(0)}}, {"inits", {{"Program|PBK1|4960", "AA=A"}}}},
         "The tidy's Init sound could not be read."},
        {"two copies into one slot", {{"copies", {pair(prog(0), prog(3)), pair(prog(1), prog(3))}}},
         "Two sounds would go into the same slot."},
        {"copy into a moved slot", {{"copies", {pair(prog(0), prog(3))}}, {"moves", {pair(prog(1), prog(3))}}},
         "A slot would be filled twice by the same change."},
        {"copy onto a sound", {{"copies", {pair(prog(0), prog(1))}}}, "Strings is in the slot the copy would go to."},
        {"copy to a Combination", {{"copies", {pair(prog(0), at("Combination", 0, 1))}}},
         "'Grand' cannot go to a bank of another kind or size."},
        {"redirect of a kept sound", {{"redirects", {pair(prog(1), prog(0))}}},
         "A sound's users can only be pointed elsewhere when the sound itself is set to Init."},
        {"redirect onto a moved sound",
         {{"redirects", {pair(prog(1), prog(2))}}, {"initialise", {prog(1)}}, {"inits", inits}, {"moves", {pair(prog(2), prog(4))}}},
         "'Strings' cannot be replaced by 'Pad'."},
        {"replacement of another size", {{"replaces", {{{"coord", prog(0)}, {"record", "AAAA"}}}}},
         "'Grand' cannot be replaced by a sound of another size."},
        {"rename of a moved sound", {{"renames", {{{"coord", prog(0)}, {"name", "X"}}}}, {"moves", {pair(prog(0), prog(3))}}},
         "A sound cannot be renamed by the change that moves it."},
        {"field write without at", {{"fieldWrites", {{{"old", "0000"}, {"new", "0100"}}}}}, "The tidy could not be read."},
        {"field write not hexadecimal", {{"fieldWrites", {{{"at", grand_at}, {"old", "zz00"}, {"new", "0100"}}}}},
         "The tidy could not be read."},
        {"field write new as a number", {{"fieldWrites", {{{"at", grand_at}, {"old", "0100"}, {"new", 1}}}}},
         "The tidy could not be read."},
        {"field write on other bytes", {{"fieldWrites", {{{"at", grand_at}, {"old", "0900"}, {"new", "0200"}}}}},
         "The set's bytes are not what the tidy expected. Tidy it again."},
        {"field write at a negative offset", {{"fieldWrites", {{{"at", -2}, {"old", "0100"}, {"new", "0200"}}}}},
         "The set's bytes are not what the tidy expected. Tidy it again."},
        {"field write past the end",
         {{"fieldWrites", {{{"at", static_cast<std::int64_t>(set.bytes.size()) - 1}, {"old", "0000"}, {"new", "0100"}}}}},
         "The set's bytes are not what the tidy expected. Tidy it again."},
        {"field write in the companion it lacks",
         {{"fieldWrites", {{{"file", "companion"}, {"at", 0}, {"old", "00"}, {"new", "01"}}}}},
         "The set's bytes are not what the tidy expected. Tidy it again."},
        {"field write of another length", {{"fieldWrites", {{{"at", grand_at}, {"old", "0100"}, {"new", "02"}}}}},
         "The set's bytes are not what the tidy expected. Tidy it again."},
        {"field write on a timbre that plays", {{"fieldWrites", {{{"at", timbre_on}, {"old", "0000"}, {"new", "0200"}}}}},
         "The tidy would change a part that plays, so nothing was changed. Tidy it again."},
        {"three-byte field write", {{"fieldWrites", {{{"at", grand_at}, {"old", "010010"}, {"new", "020010"}}}}},
         "The tidy would change a part that plays, so nothing was changed. Tidy it again."},
        {"field write one byte in", {{"fieldWrites", {{{"at", set.timbre_at(0, 1) + 1}, {"old", "0010"}, {"new", "0110"}}}}},
         "The tidy would change a part that plays, so nothing was changed. Tidy it again."},
        // The reference rewrite of the move has run on the copies when the field write is refused.
        {"refused after the rewrite",
         {{"moves", {pair(prog(0), prog(3))}}, {"fieldWrites", {{{"at", grand_at}, {"old", "0900"}, {"new", "0200"}}}}},
         "The set's bytes are not what the tidy expected. Tidy it again."},
    };
    for (const Case& c : cases) {
        // Every case starts from its own copy, so bytes changed by one failing case cannot spoil
        // the next.
        FileBuffers buffers = set.buffers();
        try {
            apply_resolution(buffers, resolution(c.stored));
            // Records the failure without leaving the loop, so the buffers are still compared for
            // this case and the remaining cases still run.
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const TidyError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
        EXPECT_TRUE(buffers == set.buffers()) << c.name << ": the buffers changed";
    }
}

// A repoint changes who refers to a slot but not what the slot holds. With Grand still in slot 0
// and its users sent to slot 1, they would reach Strings, which the comparison of content before
// and after must catch.
TEST(SetTidyingApply, TheProofRefusesAChangeToWhatPlays) {
    const ApplySet& set = the_set();
    // A repoint alone sends Grand's users to Strings: each of them would play another sound.
    FileBuffers buffers = set.buffers();
    try {
        apply_resolution(buffers, resolution({{"repoints", {pair(prog(0), prog(1))}}}));
        ADD_FAILURE() << "not refused";
    } catch (const TidyError& error) {
        const std::string message = error.what();
        // Only the opening, one problem text and the ending are compared, since the text between
        // them lists the affected users.
        const std::string opening = "We could not tidy this without changing what a part or Set List slot plays (";
        EXPECT_EQ(message.substr(0, opening.size()), opening);
        EXPECT_NE(message.find(": reaches other content than before"), std::string::npos) << message;
        // The ellipsis takes three bytes in UTF-8, so together with the bracket and the full stop
        // the ending is five bytes long.
        EXPECT_EQ(message.substr(message.size() - 5), "\u2026).") << message;  // more than three problems
    }
    EXPECT_TRUE(buffers == set.buffers());
}

// Sample deletions and marks leave the set's bytes alone, so all four counts stay at zero and the
// buffers stay equal.
TEST(SetTidyingApply, SampleChangesAndEmptyChangesWriteNothing) {
    const ApplySet& set = the_set();
    // The third change pairs a mark with an empty deletion list and is accepted, while the same
    // mark beside a real deletion is refused in the test above. It is the listed samples that
    // conflict, not the presence of the "samples" key.
    for (const Json& stored : {Json{{"samples", {{"deleteSamples", {"a"}}}}}, Json::object(),
                               Json{{"samples", {{"deleteSamples", Json::array()}}}, {"marks", {prog(3)}}}}) {
        FileBuffers buffers = set.buffers();
        const ApplyReport report = apply_resolution(buffers, resolution(stored));
        EXPECT_EQ(report.moved + report.repointed_fields + report.initialised + report.field_writes, 0) << stored.dump();
        EXPECT_TRUE(buffers == set.buffers());
    }
    // Even an empty change needs the main file's buffer: with no entry in the map the call throws
    // KeyError rather than returning an empty report.
    FileBuffers none;
    EXPECT_THROW(apply_resolution(none, Resolution{}), KeyError);
}

ref_index::Coord coord(std::int64_t slot) { return {"Program", 0, slot}; }

TEST(SetTidyingApply, ChangesAreWrittenWholeAndProved) {
    const ApplySet& set = the_set();
    const Json inits = set.init_records();
    const Bytes& before = set.bytes;
    // Reads the four bytes at the start of an object's slot, which come before its name. They
    // belong to the tail of the record in the slot before, so a write to one slot must leave its
    // own four alone.
    auto lead = [](ByteView data, const ObjectEntry& entry) { return data.sub(static_cast<std::size_t>(entry.offset), 4).to_bytes(); };
    // Lists the targets in the order the index gives them. For a Combination that puts timbre 0 at
    // [0] and timbre 1 at [1], with switched-off timbres included.
    auto targets_of = [](const ReferenceIndex& index, const ref_index::Owner& owner) {
        std::vector<ref_index::Coord> out;
        for (const ref_index::Reference& reference : index.refs_from(owner)) out.push_back(reference.target);
        return out;
    };
    // Takes the 4956 bytes that fit inside a slot after its first four, then adds four marker
    // bytes to reach the full 4960. The marker makes it visible where the tail ends up.
    Bytes visitor = object_carrying::real(
        testkit::pcg_program_record(PcgModel::Duderu, {.name = "Visitor", .fill_seed = 99}), 0, PROGRAM_SIZE - 4);
    visitor.resize(PROGRAM_SIZE, TAIL_BYTE);  // its last 4 bytes, which lie past its slot

    struct Case {
        const char* name;
        Json stored;
        // Filled in the order moved, repointed fields, initialised, field writes. Copies, renames,
        // replacements and Set List slots raise none of these, so for those cases the check
        // function is the real evidence.
        ApplyReport expected;
        // Receives the changed bytes and an index built anew from them, so references are judged
        // by what the file now says.
        std::function<void(const Bytes& after, const ReferenceIndex& index)> check;
    };
    const std::vector<Case> cases{
        {"a rotation of moves",
         {{"moves", {pair(prog(0), prog(1)), pair(prog(1), prog(2)), pair(prog(2), prog(0))}}},
         {3, 34, 0, 0},
         [&](const Bytes& after, const ReferenceIndex& index) {
             for (auto [from, to] : {std::pair{0, 1}, {1, 2}, {2, 0}}) {
                 // The expected bytes come from the set before the change. In a rotation each slot
                 // is both source and target: if Grand were written to slot 1 before Strings had
                 // been read from it, slot 2 would receive Grand as well.
                 Bytes moved = set.whole(before, coord(from));
                 EXPECT_EQ(set.whole(after, coord(to)), moved) << from << " -> " << to;
                 EXPECT_EQ(lead(after, set.entry(coord(to))), lead(before, set.entry(coord(to))));
             }
             // Timbre 0 of Combi A followed Grand from slot 0 to 1, and Combi B followed Strings
             // from 1 to 2, so both still play the same sounds.
             EXPECT_EQ(targets_of(index, {"Combination", 0, 0})[0], coord(1));
             EXPECT_EQ(targets_of(index, {"Combination", 0, 1})[0], coord(2));
             EXPECT_EQ(targets_of(index, {"SetList", 0, 0}), std::vector{coord(1)});
             EXPECT_EQ(targets_of(index, {"SetList", 0, 1}), std::vector{coord(2)});
             // The SDB1 copies of the two slots follow their SBK1 records.
             const list_editing::ListLayout layout{ByteView(after)};
             // Stops this check if Set List 0 has no SDB1 copy, since the at(0) calls below would
             // throw.
             ASSERT_TRUE(layout.sdb.contains(0));
             // The third byte is the Program slot: Grand's copy goes from 01 00 00 06 to 01 00 01
             // 06.
             EXPECT_EQ(layout.sdb.at(0).slots.at(0).reference_hex, "01 00 01 06");
             EXPECT_EQ(layout.sdb.at(0).slots.at(1).reference_hex, "01 00 02 06");
         }},
        {"a move into an Init slot and the source set to Init",
         {{"moves", {pair(prog(2), prog(5))}}, {"initialise", {prog(2)}}, {"inits", inits}},
         {1, 0, 1, 0},
         [&](const Bytes& after, const ReferenceIndex&) {
             // Slot 2 is source and Init target in one change, so Pad must be read before the Init
             // record overwrites it.
             EXPECT_EQ(set.whole(after, coord(5)), set.whole(before, coord(2)));
             EXPECT_EQ(set.whole(after, coord(2)), set.whole(before, coord(3)));  // the Init record, tail included
             EXPECT_EQ(lead(after, set.entry(coord(2))), lead(before, set.entry(coord(2))));
         }},
        {"a copy into an Init slot and a new name",
         {{"copies", {pair(prog(0), prog(6))}}, {"renames", {{{"coord", prog(6)}, {"name", "Grand Copy"}}, {{"coord", prog(1)}}}}},
         {0, 0, 0, 0},
         [&](const Bytes& after, const ReferenceIndex& index) {
             Bytes copied = set.whole(before, coord(0));
             Bytes field = testkit::pcg_name_field("Grand Copy");
             // The name field goes at the very front because whole() starts at the name. The
             // rename names slot 6, the target of the copy, so it has to take effect on the copied
             // record and not on the Init Program that was there.
             std::copy(field.begin(), field.end(), copied.begin());
             EXPECT_EQ(set.whole(after, coord(6)), copied);
             // The second rename carries no "name" key and is accepted; the Program's name then
             // reads back as empty.
             EXPECT_EQ(index.objects.find(coord(1))->name, "");
             EXPECT_EQ(lead(after, set.entry(coord(6))), lead(before, set.entry(coord(6))));
         }},
        {"a replacement, whole",
         {{"replaces", {{{"coord", prog(14)}, {"record", base64(visitor)}}}}},
         {0, 0, 0, 0},
         [&](const Bytes& after, const ReferenceIndex& index) {
             EXPECT_EQ(set.whole(after, coord(14)), visitor);  // its tail in slot 15's first 4 bytes
             EXPECT_EQ(index.objects.find(coord(14))->name, "Visitor");
             EXPECT_EQ(lead(after, set.entry(coord(14))), lead(before, set.entry(coord(14))));
         }},
        {"a replacement in a bank's last slot keeps the bank's closing bytes",
         {{"replaces", {{{"coord", prog(15)}, {"record", base64(visitor)}}}}},
         {0, 0, 0, 0},
         [&](const Bytes& after, const ReferenceIndex& index) {
             Bytes kept = visitor;
             // Slot 15 has no following slot to take the record's last four bytes. The zeros that
             // close the bank must stay, so the marker bytes are dropped.
             std::fill(kept.end() - 4, kept.end(), 0);
             EXPECT_EQ(set.whole(after, coord(15)), kept);
             // An equal object count shows that the file still divides into the same banks and
             // slots after a write at the bank's edge.
             EXPECT_EQ(index.objects.size(), set.index.objects.size());
         }},
        {"a switched-off timbre pointed elsewhere",
         {{"fieldWrites", {{{"at", std::to_string(set.timbre_at(0, 1))}, {"old", "01 00"}, {"new", "0200"}}}}},
         {0, 0, 0, 1},
         [&](const Bytes&, const ReferenceIndex& index) { EXPECT_EQ(targets_of(index, {"Combination", 0, 0})[1], coord(2)); }},
        {"users of an Init sound redirected",
         {{"initialise", {prog(1)}}, {"inits", inits}, {"redirects", {pair(prog(1), prog(2))}}},
         {0, 3, 1, 0},
         [&](const Bytes&, const ReferenceIndex& index) {
             // Combi B's timbre 0 and Set List slot 1 played Strings in slot 1. Once that slot
             // becomes Init they must reach Pad in slot 2.
             EXPECT_EQ(targets_of(index, {"Combination", 0, 1})[0], coord(2));
             EXPECT_EQ(targets_of(index, {"SetList", 0, 1}), std::vector{coord(2)});
         }},
        {"a Set List slot copied",
         {{"setList", {{"slots", {Json::array({0, 5, 0, 0})}}}}},
         {0, 0, 0, 0},
         [&](const Bytes&, const ReferenceIndex& index) { EXPECT_EQ(targets_of(index, {"SetList", 0, 5}), std::vector{coord(0)}); }},
    };
    for (const Case& c : cases) {
        FileBuffers buffers = set.buffers();
        ApplyReport report;
        try {
            report = apply_resolution(buffers, resolution(c.stored));
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
            continue;
        }
        EXPECT_EQ(report.moved, c.expected.moved) << c.name;
        EXPECT_EQ(report.repointed_fields, c.expected.repointed_fields) << c.name;
        EXPECT_EQ(report.initialised, c.expected.initialised) << c.name;
        EXPECT_EQ(report.field_writes, c.expected.field_writes) << c.name;
        const Bytes& after = buffers.at("primary");
        // The checks apply offsets from the original index to the changed bytes, which only makes
        // sense while the size is unchanged, so a difference ends the test here.
        ASSERT_EQ(after.size(), before.size()) << c.name;
        // The check functions do not print the case name themselves; the trace adds it to each
        // failure they report.
        SCOPED_TRACE(c.name);
        c.check(after, ref_index::build_index(after));
        // Bank checksums are the recipe's last step; everything else must read back whole.
        Bytes fixed = after;
        std::vector<std::string> problems = testkit::check_pcg(fixed).problems;
        // Drops only problems that mention a checksum, because applying a change leaves the bank
        // checksums as they were. Any other problem still fails the case.
        std::erase_if(problems, [](const std::string& problem) { return problem.find("checksum") != std::string::npos; });
        EXPECT_EQ(problems, std::vector<std::string>{});
    }
}

// Covers when a slot counts as free: its name, trimmed of spaces but matched by case, must be the
// Init name, and its content must match a known Init record of equal length.
TEST(SetTidyingApply, KnownObjects) {
    const ApplySet& set = the_set();
    const Bytes init = set.whole(set.bytes, coord(3));
    Bytes other_lead = init;
    other_lead[0] ^= 1;  // within the name's first 4 bytes, which the test leaves to the name
    EXPECT_TRUE(is_free_slot("Program", "  Init Program ", init, ByteView(init)));
    EXPECT_TRUE(is_free_slot("Program", "Init Program", other_lead, ByteView(init)));
    EXPECT_FALSE(is_free_slot("Program", "init program", init, ByteView(init)));
    // The bytes that pass as a Program two lines up do not pass as a DrumKit.
    EXPECT_FALSE(is_free_slot("DrumKit", "Init Drum Kit", other_lead, ByteView(init)));
    // With no known Init record to compare against, the right name alone does not make a slot
    // free.
    EXPECT_FALSE(is_free_slot("Program", "Init Program", init));
    Bytes longer = init;
    longer.push_back(0);
    EXPECT_FALSE(is_free_slot("Program", "Init Program", init, ByteView(longer)));

    const slot_occupancy::KnownInits known = tidy_known(set.bytes, set.init_records());
    EXPECT_EQ(slot_condition_at(set.index, set.bytes, coord(7), known), slot_occupancy::FREE);
    EXPECT_EQ(slot_condition_at(set.index, set.bytes, coord(0), known), slot_occupancy::SOUND);
    EXPECT_THROW((void)slot_condition_at(set.index, set.bytes, coord(99), known), KeyError);
    // Byte 7 of the file decides the guard: 0 turns it off and 1 turns it on.
    Bytes early = set.bytes;
    early[7] = 0;
    EXPECT_FALSE(tidy_known(early).hd1_guard);
    early[7] = 1;
    EXPECT_TRUE(tidy_known(early).hd1_guard);
    // This key lacks its size part, and a malformed key raises an error instead of being ignored.
    EXPECT_THROW((void)tidy_known(set.bytes, Json{{"Program|PBK1", "AAAA"}}), ValueError);
}

// A replay keeps its index, the main file's inventory and the storage of the last state from one
// change to the next: every step must end as the same change applied afresh, refusals included.
TEST(SetTidyingApply, AChainedReplayEndsAsEachChangeAppliedAfresh) {
    const ApplySet& set = the_set();
    const Json inits = set.init_records();
    struct Step {
        const char* name;
        Json stored;
        std::string refusal;
    };
    // The order matters, as each step builds on the last. After the rotation, slots 0 to 2 hold
    // Pad, Grand and Strings, so the later move takes Grand from slot 1 to 7 and the copy named
    // "Again" is Strings. A Set List entry reads target list, target slot, source list, source
    // slot, and a source list of -1 empties the target. The refused step sits in the middle so
    // that the following ones run on a chain that has just met a refusal.
    const std::vector<Step> steps{
        {"a rotation of moves that Set List slots play",
         {{"moves", {pair(prog(0), prog(1)), pair(prog(1), prog(2)), pair(prog(2), prog(0))}}}, ""},
        {"a Set List slot copied", {{"setList", {{"slots", {Json::array({0, 5, 0, 1})}}}}}, ""},
        {"two sounds into one slot", {{"moves", {pair(prog(0), prog(6)), pair(prog(1), prog(6))}}},
         "Two sounds would go into the same slot."},
        {"a move into an Init slot that Set Lists follow", {{"moves", {pair(prog(1), prog(7))}}}, ""},
        {"the moved sound's old slot set to Init", {{"initialise", {prog(1)}}, {"inits", inits}}, ""},
        {"a copy with a new name", {{"copies", {pair(prog(2), prog(8))}}, {"renames", {{{"coord", prog(8)}, {"name", "Again"}}}}}, ""},
        {"a Set List slot emptied", {{"setList", {{"slots", {Json::array({0, 5, -1, 0})}}}}}, ""},
    };
    FileBuffers chained = set.buffers();
    ApplyChain chain;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Copied before the step is applied, so the chained and the fresh run start from the same
        // bytes.
        FileBuffers fresh = chained;
        const Bytes before = chained.at("primary");
        const Resolution change = resolution(step.stored);
        if (!step.refusal.empty()) {
            try {
                apply_resolution(chained, change, chain);
                ADD_FAILURE() << "not refused";
            } catch (const TidyError& error) {
                EXPECT_EQ(std::string(error.what()), step.refusal);
            }
            EXPECT_EQ(chained.at("primary"), before);
            // The chain is deliberately not reset after a refusal: anything the refused change
            // left in it would show up as a difference in a later step.
            continue;
        }
        ApplyReport kept, afresh;
        ASSERT_NO_THROW(kept = apply_resolution(chained, change, chain));
        ASSERT_NO_THROW(afresh = apply_resolution(fresh, change));
        EXPECT_EQ(std::tie(kept.moved, kept.repointed_fields, kept.initialised, kept.field_writes),
                  std::tie(afresh.moved, afresh.repointed_fields, afresh.initialised, afresh.field_writes));
        // Makes sure the step did something; if neither run wrote anything, the equality below
        // would hold without proving much.
        EXPECT_NE(chained.at("primary"), before);
        EXPECT_EQ(chained, fresh);
        ASSERT_TRUE(chain.index.has_value());
        // Compares the index kept in the chain with one built from the new bytes. A stale entry
        // would not yet show in this step's bytes but could misdirect the next change.
        EXPECT_TRUE(*chain.index == ref_index::build_index(chained.at("primary")));
    }
    // Read back whole as the keyboard would, once the bank checksums are repaired as a saved copy's are.
    Bytes saved = chained.at("primary");
    (void)fix_bank_checksums(saved);
    EXPECT_EQ(testkit::check_pcg(saved).problems, std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvex::set_tidying
