/*
 * Builds small PCG sets, cuts them down to empty bases and reads the results back to compare
 * bytes, counts, warnings and chunks. The base tests go from describe_source through a file on
 * disk and build_base_file to a fresh parse; the harvest tests mainly call the Init lookups
 * directly on bytes and an inventory made by harvest_set. Records are compared in two parts, a
 * four-byte lead and the body after it, because a blanked slot can take them from different
 * places. Bank positions and slot counts fixed in describe_source reappear as literal numbers in
 * several tests, so the two must change together.
 */
#include "core/planning/base_assembly.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "core/pcg/bank_pruning.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/files/aged_files.hpp"
#include "support/files/fixture_files.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"
#include "files/identity/file_answers.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/whole/whole_file.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace base_assembly;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// The empty base built in memory and written whole to `destination` (its folders made), beneath
// the folder held; nothing is written when the build fails.
EmptyBaseResult build_base_file(const fs::path& source, const fs::path& destination, bool blank_set_lists = true,
                                const std::vector<fs::path>& init_sources = {}, bool strip_set_objects = false) {
    // The build fills this buffer and touches no destination. If it throws, control leaves before
    // the folders are made, which is what RefusalsWriteNothing relies on.
    Bytes working;
    EmptyBaseResult result = build_empty_base_bytes(source, destination.string(), working, blank_set_lists,
                                                    init_sources, strip_set_objects);
    // The folders have to exist before the parent can be opened as a held folder. The path is
    // normalised for that opening because a test passes one with a doubled slash.
    fs::create_directories(destination.parent_path());
    write_whole(quorvex::testkit::open_recorded_folder(destination.parent_path().lexically_normal()), destination.filename(), working);
    return result;
}

// In a base built from describe_source, HD-1 slots after the first are expected to carry this lead
// even in the other HD-1 bank, whose own identity is 3.
const Bytes LEAD_HD1{0, 0, 0, 2};  // the identity of the bank whose Init Programs the source keeps

// The name and mode byte are the same wherever an EXi Init is wanted, and the fill seed 7 tells
// this record from the one with seed 9 in the noted-Inits test.
Bytes init_exi(PcgModel model) {
    return testkit::pcg_program_record(model, {.name = "Init EXi Program", .mode_byte = 3, .fill_seed = 7});
}
Bytes init_combi(PcgModel model, std::string_view name = "Init Combination") {
    return testkit::pcg_combination_record(model, name, {});
}
// Replaces the first four bytes of a record: the lead comes in by value, so the caller's copy is
// untouched, and everything from byte 4 on is appended. The record must hold at least four bytes.
// For example, lead 0 0 0 2 and a record of 4960 bytes give 4960 bytes again.
Bytes with_lead(Bytes lead, const Bytes& record) {
    lead.insert(lead.end(), record.begin() + 4, record.end());
    return lead;
}
// Numbers the names from 0, so "Piano" with a count of 4 gives "Piano 0" to "Piano 3". None of
// them equals an Init name, so these slots count as sounds in use.
std::vector<std::string> sounds(const std::string& stem, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(stem + " " + std::to_string(i));
    return out;
}
// The view borrows the record's memory, so the record must outlive it. Comparing bodies leaves out
// the lead, which differs between slots holding the same Init.
ByteView body(ByteView record) { return record.sub(base_assembly::IDENTITY_TAG_SIZE); }

// Switching a flag off leaves those slots without an Init record but keeps the bank and its slot
// count. The inventory keeps its shape while the harvest finds nothing of that kind.
struct SourceParts {
    bool exi_init = true;
    bool combi_init = true;
    bool hd1_init = true;
};

// A set as a user keeps it: an HD-1 bank of sounds and free Init Programs (8 equal copies, so the
// file itself vouches for them), an HD-1 bank of sounds only, an EXi and a Combination bank, Set
// Lists in both stores, and every set object of its keyboard.
void describe_source(PcgFixture& set, SourceParts parts = {}) {
    const PcgModel model = set.model();
    // These index chunks exist in the Duderu set alone; the build test later checks that INI1 and
    // INI2 come through byte for byte.
    if (model == PcgModel::Duderu) set.index_chunks();
    // Two lists here and two in the other store give the four blanked names and 4 * 128 blanked
    // slots expected later. One list in each store has a name and a filled slot, so blanking has
    // something to remove and keeping has something to find.
    set.sdb1(2).in("SLS1").list_name(0, "Gig").slot(0, 5, {"Piano 1", {1, 0, 5, 0}});
    set.sbk1(2).in("SLS1").list_name(1, "Rehearsal").slot(1, 3, {.name = "Piano 1", .color = 4, .patch = 1});
    // The banks are read back in the order they are added: two HD-1 banks at 0 and 1, the EXi bank
    // at 2, the Combination bank at 3. Tests fetch the EXi bank with bank_maps.at(2), so a bank
    // put in front of it would break them.
    auto& hd1 = set.program_bank(PcgIdentity::internal(2)).count(12).names(sounds("Piano", 4));
    // Slots 4 to 11 make the eight equal copies. Fewer would drop below the number at which a
    // record counts as free.
    for (std::size_t slot = 4; slot < 12; ++slot)
        if (parts.hd1_init) hd1.object(slot, testkit::pcg_init_program_record(model));
    set.program_bank(PcgIdentity::internal(3)).count(4).names(sounds("Organ", 4));
    auto& exi = set.exi_program_bank(PcgIdentity::internal(4)).count(4).names({"Lead"});
    for (std::size_t slot = 1; slot < 4; ++slot)
        if (parts.exi_init) exi.object(slot, init_exi(model));
    auto& combis = set.combination_bank(PcgIdentity::internal(0)).count(4).names({"Split"});
    for (std::size_t slot = 1; slot < 4; ++slot)
        if (parts.combi_init) combis.object(slot, init_combi(model));
    // From here on the chunks are added in the order the stripped build must report them: DKT1,
    // ARP1 for Nautilus only, WSQ1, GLB1, DPI1. The comparison is on an ordered list, so moving
    // one here means moving it there.
    set.drum_kit_bank().count(1);
    if (model == PcgModel::Nautilus) set.chunk("ARP1", Bytes(64, 3));
    set.wave_sequence_bank().count(1);
    set.chunk("GLB1", Bytes(model == PcgModel::Nautilus ? NAUTILUS_GLOBAL_LENGTH : 900, 5));
    set.chunk("DPI1", Bytes(40, 6));
}

// Offset and size come from an inventory, which must have been parsed from these same bytes or
// from bytes laid out alike. The result is a view into data and is valid only as long as data is.
ByteView record_at(const Bytes& data, const PcgBankMap& bank, const PcgObjectSlot& slot) {
    return ByteView(data).sub(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(bank.object_size));
}

// Walks only the direct children of PCG1 from their fixed offset to the end of the file, so a
// chunk nested inside another is not listed. Repeated tags stay repeated, which lets the caller
// count them.
std::vector<std::string> assembly_top_level_tags(ByteView data) {
    std::vector<std::string> out;
    for (const auto& chunk : bank_pruning::walk(data, bank_pruning::PCG1_CHILDREN_OFFSET, data.size()))
        out.push_back(chunk.tag);
    return out;
}

// Gives the first top-level chunk with the tag, from its own offset to its end. A missing tag
// gives an empty view, and two empty views compare equal, so a caller comparing two files must
// also check that one of them is not empty.
ByteView chunk_bytes(ByteView data, std::string_view tag) {
    for (const auto& chunk : bank_pruning::walk(data, bank_pruning::PCG1_CHILDREN_OFFSET, data.size()))
        if (chunk.tag == tag) return data.sub(chunk.offset, chunk.end() - chunk.offset);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Empty base build

TEST(BaseAssembly, EmptyBasesOfBothKeyboardsReadBackWithInitsBlankListsAndValidChecksums) {
    // Four builds in all: each keyboard with its set objects kept and stripped. Each round has its
    // own temporary folder, so no file of one round can serve another.
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        for (bool strip : {false, true}) {
            SCOPED_TRACE(std::string(model == PcgModel::Duderu ? "duderu" : "nautilus") + (strip ? " stripped" : ""));
            TempDir temp;
            PcgFixture set(model);
            describe_source(set);
            const fs::path source = set.write(temp / "MySet.PCG");
            // Taken before the build so that the source can be shown to be unchanged after it.
            const Bytes before = read_file_bytes(source);
            // None of the folders between the temporary one and the file exist yet, so this also
            // covers their creation.
            const fs::path destination = temp / "not" / "yet" / "Base.PCG";

            const EmptyBaseResult result = build_base_file(source, destination, true, {}, strip);

            EXPECT_EQ(read_file_bytes(source), before);
            EXPECT_EQ(result.platform, model == PcgModel::Duderu ? "duderu" : "nautilus");
            EXPECT_EQ(result.warnings, std::vector<std::string>{});
            // Two HD-1 banks of 12 and 4 slots and the EXi bank of 4 make 20. Slots that already
            // held an Init are counted too, not just the ones with sounds.
            EXPECT_EQ(result.program_slots_blanked, 12 + 4 + 4);
            EXPECT_EQ(result.combi_slots_blanked, 4);
            EXPECT_EQ(result.set_list_slots_blanked, 4 * 128);
            EXPECT_EQ(result.set_list_names_blanked, 4);
            EXPECT_GT(result.checksum_bytes_fixed, 0);
            const std::vector<std::string> removed =
                !strip ? std::vector<std::string>{}
                : model == PcgModel::Duderu ? std::vector<std::string>{"DKT1", "WSQ1", "GLB1", "DPI1"}
                                            : std::vector<std::string>{"DKT1", "ARP1", "WSQ1", "GLB1", "DPI1"};
            EXPECT_EQ(result.chunks_removed, removed);

            const Bytes out = read_file_bytes(destination);
            const PcgInventory read_back = parse_pcg_inventory_bytes(out);
            // A hard stop, because the loop below would pass without checking anything if no bank
            // were read back.
            ASSERT_EQ(read_back.bank_maps.size(), 4u);
            for (const PcgBankMap& bank : read_back.bank_maps) {
                SCOPED_TRACE(bank.label);
                // The Init has to match the engine of the bank: MBK1 takes the EXi record, CBK1
                // the Combination, and PBK1 the HD-1 Init Program.
                const Bytes init = bank.source_tag == "MBK1"   ? init_exi(model)
                                   : bank.source_tag == "CBK1" ? init_combi(model)
                                                               : testkit::pcg_init_program_record(model);
                // The EXi Inits of the source sit in bank 4 and its Combination Inits in bank 0,
                // which gives the leads 0 0 0 4 and 0 0 0 0. For the Organ bank, identity 3, slot
                // 000 must therefore lead with 3 and slots 001 to 003 with 2.
                const Bytes lead = bank.source_tag == "PBK1" ? LEAD_HD1 : Bytes{0, 0, 0, bank.source_tag == "MBK1" ? std::uint8_t{4} : std::uint8_t{0}};
                for (std::size_t position = 0; position < bank.slots.size(); ++position) {
                    ByteView record = record_at(out, bank, bank.slots[position]);
                    EXPECT_TRUE(body(record) == body(init));
                    // Slot 000 keeps the bank's identity; the others carry the lead of the source's Inits.
                    const Bytes identity{0, 0, 0, static_cast<std::uint8_t>(bank.device_bank_id)};
                    EXPECT_TRUE(record.sub(0, 4) == ByteView(position == 0 ? identity : lead));
                }
            }
            // The inventory keeps the lists of the two stores apart, SDB1 and SBK1, and both have
            // to come out blank.
            for (const auto* maps : {&read_back.set_list_maps, &read_back.set_list_bank_maps}) {
                ASSERT_EQ(maps->size(), 2u);
                for (const PcgSetListMap& list : *maps) {
                    // The reader names a blank list by its number.
                    EXPECT_TRUE(ByteView(out).sub(list.name_offset, 24) == ByteView(Bytes(24, 0)));
                    // An SBK1 slot is the keyboard's empty record: all zero but a Program type,
                    // hold time 6 and volume 127; an SDB1 slot is all zero.
                    Bytes empty(static_cast<std::size_t>(list.slot_record_size), 0);
                    if (list.storage == "SBK1") {
                        empty[24] = 1;
                        empty[27] = 6;
                        empty[28] = 127;
                    }
                    // The parsed fields are checked first and the raw bytes after them, so bytes
                    // the reader does not expose, or a wrong default, are caught as well.
                    for (const PcgSetListSlot& slot : list.slots) {
                        EXPECT_EQ(slot.name, "");
                        if (list.storage == "SBK1") EXPECT_FALSE(sbk1_slot_is_assigned(slot));
                        else EXPECT_EQ(slot.reference_hex, "00 00 00 00");
                        EXPECT_TRUE(ByteView(out).sub(static_cast<std::size_t>(slot.offset), empty.size()) == ByteView(empty));
                    }
                }
            }
            // The whole file as the keyboard reads it: every chunk at every depth, every bank checksum.
            EXPECT_EQ(testkit::check_pcg(out).problems, std::vector<std::string>{});
            const ChecksumFixReport checksums = verify_pcg_file_checksums(quorvex::testkit::open_recorded_folder(destination.parent_path()), destination.filename());
            EXPECT_EQ(checksums.mismatch_count(), 0u);
            EXPECT_TRUE(checksums.warnings.empty());
            // The PCG1 length counts everything but 28 bytes of the file, so a file of 1028 bytes
            // must store 1000. Taking chunks out without rewriting this field would fail here.
            EXPECT_EQ(ByteView(out).u32_be(bank_pruning::PCG1_LENGTH_OFFSET), out.size() - 28);
            const std::vector<std::string> tags = assembly_top_level_tags(out);
            for (const std::string& tag : removed) EXPECT_EQ(std::count(tags.begin(), tags.end(), tag), 0) << tag;
            // Without stripping the removed list is empty and the loop above checks nothing, so
            // this line also proves that GLB1 is still there in the plain build.
            EXPECT_EQ(std::count(tags.begin(), tags.end(), "GLB1"), strip ? 0 : 1);
            if (model == PcgModel::Duderu) {
                // The index chunks are carried over untouched.
                EXPECT_TRUE(chunk_bytes(out, "INI2") == chunk_bytes(before, "INI2"));
                EXPECT_TRUE(chunk_bytes(out, "INI1") == chunk_bytes(before, "INI1"));
                EXPECT_FALSE(chunk_bytes(out, "INI2").empty());
            }
            if (strip) {
                // The DIV1 now says the set objects are gone: stripping again changes nothing.
                const StrippedPcg again = model == PcgModel::Duderu ? strip_duderu_set_objects(out)
                                                                    : strip_nautilus_set_objects(out);
                EXPECT_EQ(again.data, out);
                EXPECT_TRUE(again.removed.empty());
            }
        }
    }
}

TEST(BaseAssembly, ResultDictionaryKeepsFieldNamesInOrder) {
    // The fields are filled by position and each count has its own value, so swapping two of them,
    // or changing the order in which they are written out, changes the text.
    EmptyBaseResult result{"a.PCG", "b.PCG", "duderu", 1, 2, 3, 4, 5, {"w"}, {"GLB1"}};
    EXPECT_EQ(result.to_json().dump(),
              R"({"source_pcg":"a.PCG","destination_pcg":"b.PCG","platform":"duderu","program_slots_blanked":1,)"
              R"("combi_slots_blanked":2,"set_list_slots_blanked":3,"set_list_names_blanked":4,)"
              R"("checksum_bytes_fixed":5,"warnings":["w"],"chunks_removed":["GLB1"]})");
}

TEST(BaseAssembly, KeepsSetListsWhenAskedAndNormalisesPaths) {
    TempDir temp;
    PcgFixture set(PcgModel::Nautilus);
    describe_source(set);
    set.write(temp / "MySet.PCG");
    // The dot in this path and the doubled slash in the destination below must both be gone from
    // the paths in the result.
    const fs::path source = temp.path() / "." / "MySet.PCG";
    const EmptyBaseResult result = build_base_file(source, temp.path() / "out//Base.PCG", false);
    EXPECT_EQ(result.source_pcg, (temp.path() / "MySet.PCG").string());
    EXPECT_EQ(result.destination_pcg, (temp.path() / "out" / "Base.PCG").string());
    EXPECT_EQ(result.set_list_slots_blanked, 0);
    EXPECT_EQ(result.set_list_names_blanked, 0);
    const PcgInventory read_back = parse_pcg_inventory(temp / "out" / "Base.PCG");
    // With blanking off, list names must survive in both stores. The colour 4 in slot 3 of the
    // second list shows that slot contents survive as well.
    EXPECT_EQ(read_back.set_list_maps.at(0).name, "Gig");
    EXPECT_EQ(read_back.set_list_bank_maps.at(1).name, "Rehearsal");
    EXPECT_EQ(read_back.set_list_bank_maps.at(1).slots.at(3).color, 4);
}

TEST(BaseAssembly, BorrowsMissingInitsFromSetsOfTheSameKeyboardAndWarns) {
    TempDir temp;
    PcgFixture lacking(PcgModel::Duderu);
    // The HD-1 Inits stay, since a source without any is refused outright; only the two kinds that
    // can be borrowed are missing.
    describe_source(lacking, {.exi_init = false, .combi_init = false});
    const fs::path source = lacking.write(temp / "MySet.PCG");
    PcgFixture other_keyboard(PcgModel::Nautilus);
    describe_source(other_keyboard);
    PcgFixture donor(PcgModel::Duderu);
    donor.exi_program_bank().count(2).object(1, init_exi(PcgModel::Duderu));
    donor.combination_bank().count(2).object(1, init_combi(PcgModel::Duderu, "Init Combi"));
    // Order matters here: the first path does not exist and the second is a set of the other
    // keyboard. Both must be passed over without an error or a warning before the donor is
    // reached.
    const std::vector<fs::path> init_sources{temp / "missing.PCG", other_keyboard.write(temp / "N.PCG"),
                                             donor.write(temp / "Donor.PCG")};

    const EmptyBaseResult borrowed = build_base_file(source, temp / "Base.PCG", true, init_sources);
    EXPECT_EQ(borrowed.warnings,
              (std::vector<std::string>{"Borrowed Init EXi Program from Donor.PCG (MySet.PCG has none of its own).",
                                        "Borrowed Init Combination from Donor.PCG (MySet.PCG has none of its own)."}));
    const Bytes out = read_file_bytes(temp / "Base.PCG");
    const PcgInventory read_back = parse_pcg_inventory_bytes(out);
    for (const PcgBankMap& bank : read_back.bank_maps) {
        // The source has HD-1 Inits of its own, so nothing was borrowed for these banks.
        if (bank.source_tag == "PBK1") continue;
        // The donor's Combination is named "Init Combi", so this also shows that the second
        // accepted name works for borrowing, although the warning speaks of an Init Combination.
        const Bytes init = bank.source_tag == "MBK1" ? init_exi(PcgModel::Duderu)
                                                     : init_combi(PcgModel::Duderu, "Init Combi");
        // A borrowed Init never lends its lead: without Inits of its own the source keeps the record's.
        EXPECT_TRUE(record_at(out, bank, bank.slots.at(2)) == ByteView(with_lead({0, 0, 0, 0}, init))) << bank.label;
    }

    // Without a usable Init source the EXi and Combination banks stay as they were.
    const Bytes before = read_file_bytes(source);
    // Neither path can help: one set belongs to the other keyboard, and the source itself lacks
    // both kinds. The build still succeeds, because its HD-1 Inits are enough.
    const EmptyBaseResult alone = build_base_file(source, temp / "Alone.PCG", true, {temp / "N.PCG", source});
    const PcgInventory source_inventory = parse_pcg_inventory_bytes(before);
    const PcgBankMap& exi = source_inventory.bank_maps.at(2);
    ASSERT_EQ(exi.source_tag, "MBK1");
    EXPECT_EQ(alone.warnings,
              (std::vector<std::string>{
                  "MySet.PCG contains no 'Init Combination' object; combination banks were left as they are and will "
                  "not be available for transplants.",
                  exi.label + ": no Init object of this bank's engine (MBK1) exists in the source; bank left untouched."}));
    // Only the HD-1 banks are blanked, 12 + 4 slots; the four EXi slots are left out of the count.
    EXPECT_EQ(alone.program_slots_blanked, 16);
    EXPECT_EQ(alone.combi_slots_blanked, 0);
    const Bytes kept = read_file_bytes(temp / "Alone.PCG");
    EXPECT_TRUE(record_at(kept, exi, exi.slots.at(1)) == record_at(before, exi, exi.slots.at(1)));
}

TEST(BaseAssembly, InitsNotedOfASetServeWhileItKeepsItsIdentity) {
    const testkit::AgedFiles aged;
    TempDir temp;
    PcgFixture lacking(PcgModel::Duderu);
    describe_source(lacking, {.exi_init = false, .combi_init = true});
    const fs::path source = lacking.write(temp / "MySet.PCG");
    // Makes donors that differ only in the fill of their one EXi Init. The bytes that end up in
    // the base then tell which of the two contents was used.
    auto donor_of = [](std::uint8_t seed) {
        PcgFixture donor(PcgModel::Duderu);
        donor.exi_program_bank().count(2).object(
            1, testkit::pcg_program_record(PcgModel::Duderu, {.name = "Init EXi Program", .mode_byte = 3, .fill_seed = seed}));
        return donor.bytes();
    };
    const Bytes on_disk = donor_of(7);
    const Bytes noted = donor_of(9);
    const fs::path donor = temp / "Donor.PCG";
    write_file_atomic(donor, on_disk);
    // What is noted stands for the file while it keeps the identity it was noted under.
    remember_lendable_inits(donor, file_identity(donor), noted, parse_pcg_inventory_bytes(noted));
    // Builds a base under a new name and returns one of its EXi records. Slot 2 is used because
    // slot 000 keeps the bank's identity. The record is copied out since the view would point into
    // a local buffer.
    auto borrowed_exi = [&](const std::string& name) {
        build_base_file(source, temp / name, true, {donor});
        const Bytes out = read_file_bytes(temp / name);
        const PcgInventory read_back = parse_pcg_inventory_bytes(out);
        const PcgBankMap& exi = read_back.bank_maps.at(2);
        EXPECT_EQ(exi.source_tag, "MBK1");
        return record_at(out, exi, exi.slots.at(2)).to_bytes();
    };
    const Bytes noted_exi = with_lead(
        {0, 0, 0, 0}, testkit::pcg_program_record(PcgModel::Duderu, {.name = "Init EXi Program", .mode_byte = 3, .fill_seed = 9}));
    const Bytes disk_exi = with_lead({0, 0, 0, 0}, init_exi(PcgModel::Duderu));
    EXPECT_TRUE(borrowed_exi("A.PCG") == noted_exi);

    // Touched, the file is read again.
    struct timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    // Setting a fixed modification time changes the file's identity but not its contents. If the
    // call failed, the note would still hold and the next checks would mean nothing, so the test
    // stops here.
    ASSERT_EQ(::utimensat(AT_FDCWD, donor.c_str(), times, 0), 0);
    EXPECT_TRUE(borrowed_exi("B.PCG") == disk_exi);
    // The second build after the touch must still give the contents on disk, so the outdated note
    // does not come back.
    EXPECT_TRUE(borrowed_exi("C.PCG") == disk_exi);
}

TEST(BaseAssembly, TakesAnInitProgramFoundInAnExiBankForHd1BanksOfItsSize) {
    TempDir temp;
    PcgFixture set(PcgModel::Nautilus);
    // Three banks, three outcomes: the first has the size of the Init and is filled; the EXi bank
    // holds an HD-1 Init but none of its own engine and stays; the third has records of 4960 bytes
    // against the Init's 4954 and stays.
    set.program_bank().count(2).names({"Piano", "Keys"});
    set.exi_program_bank().count(3).names({"Lead"}).object(1, testkit::pcg_init_program_record(PcgModel::Nautilus));
    set.program_bank().object_size(4960).count(2).names({"Odd", "Sized"});
    const EmptyBaseResult result = build_base_file(set.write(temp / "S.PCG"), temp / "B.PCG");
    const PcgInventory inventory = parse_pcg_inventory(temp / "S.PCG");
    // The missing Combination is reported first although this set has no Combination bank, then
    // the banks follow in file order.
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{
                  "S.PCG contains no 'Init Combination' object; combination banks were left as they are and will not "
                  "be available for transplants.",
                  inventory.bank_maps.at(1).label +
                      ": no Init object of this bank's engine (MBK1) exists in the source; bank left untouched.",
                  inventory.bank_maps.at(2).label + ": object size 4960 differs from the harvested Init object (4954); "
                                                    "bank left untouched."}));
    EXPECT_EQ(result.program_slots_blanked, 2);
}

TEST(BaseAssembly, RefusalsWriteNothing) {
    TempDir temp;
    PcgFixture no_init(PcgModel::Duderu);
    // With no HD-1 and no EXi Init there is no Init Program to copy. The Combination Inits remain
    // and do not prevent the refusal.
    describe_source(no_init, {.exi_init = false, .hd1_init = false});
    const fs::path source = no_init.write(temp / "Sounds.PCG");
    PcgFixture oasys(PcgModel::Nautilus);
    oasys.oasys_header();
    describe_source(oasys);
    const fs::path oasys_source = oasys.write(temp / "Oasys.PCG");
    const fs::path out = temp / "out" / "Base.PCG";

    try {
        build_base_file(source, out);
        // Reached only when the build did not throw; without it a missing refusal would pass
        // unnoticed.
        FAIL() << "no refusal";
    } catch (const ValueError& refusal) {
        EXPECT_STREQ(refusal.what(), "Sounds.PCG contains no 'Init Program' object to copy. A base can only be derived "
                                     "from a PCG that still has at least one unused program slot.");
    }
    try {
        // The last argument asks for stripping, and that alone causes the refusal: the same source
        // is accepted without it at the end of this test.
        build_base_file(oasys_source, out, true, {}, true);
        FAIL() << "no refusal";
    } catch (const ValueError& refusal) {
        EXPECT_EQ(refusal.what(), ONLY_DUDERU_OR_NAUTILUS);
    }
    EXPECT_THROW(build_base_file(temp / "missing.PCG", out), FileError);
    // Nothing at the destination, and no temporary file beside it.
    EXPECT_FALSE(fs::exists(out));
    // Both outcomes are fine, a folder never made or one left empty, since the point is that no
    // file remains. This has to run before the successful build below, which writes to the same
    // destination.
    EXPECT_TRUE(!fs::exists(out.parent_path()) || fs::is_empty(out.parent_path()));

    // Without stripping another keyboard's set is cut down like any other.
    EXPECT_EQ(build_base_file(oasys_source, out).platform, "oasys");
    EXPECT_TRUE(fs::exists(out));
}

// ---------------------------------------------------------------------------------------------
// Init object harvest

struct HarvestSet {
    Bytes data;
    PcgInventory inventory;
};
// Parses the very bytes it returns, so the offsets in the inventory fit the data beside it. Keep
// the two together; an inventory used with other bytes would point at the wrong records.
HarvestSet harvest_set(const std::function<void(PcgFixture&)>& describe) {
    PcgFixture set(PcgModel::Nautilus);
    describe(set);
    HarvestSet out{set.bytes(), {}};
    out.inventory = parse_pcg_inventory_bytes(out.data);
    return out;
}
const std::array<std::string_view, 1> HD1{"Init Program"};

TEST(BaseAssemblyHarvest, PrefersFreeInitsOfAllInitBanks) {
    const PcgModel model = PcgModel::Nautilus;
    struct Case {
        const char* what;
        bool later_bank_free;
        bool earlier_free;
        Bytes expected_lead;
    };
    // Free records: eight or more equal copies in the file; edited ones: each filled differently.
    const std::vector<Case> cases{
        {"a free record of an all-Init bank wins", true, true, {0, 0, 0, 1}},
        {"else the first free record", false, true, {0, 0, 0, 0}},
        {"else the first record of an all-Init bank", false, false, {0, 0, 0, 1}},
    };
    // In the first case both banks use fill 0, so the 8 + 3 equal copies make the later bank's
    // records free too, and that bank wins. In the second the later bank has fills 20, 21 and 22,
    // and only the earlier eight are free. In the third the fills 1 to 8 and 20 to 22 are all
    // different, so nothing is free and the all-Init bank decides.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HarvestSet set = harvest_set([&](PcgFixture& fixture) {
            auto& mixed = fixture.program_bank(PcgIdentity::internal(0)).count(12).names({"Piano"});
            for (std::size_t slot = 1; slot < 9; ++slot)
                mixed.object(slot, testkit::pcg_init_program_record(model, c.earlier_free ? 0 : std::uint8_t(slot)));
            auto& inits = fixture.program_bank(PcgIdentity::internal(1)).count(4);
            for (std::size_t slot = 0; slot < 3; ++slot)
                inits.object(slot, testkit::pcg_init_program_record(model, c.later_bank_free ? 0 : std::uint8_t(20 + slot)));
        });
        const std::optional<Bytes> found = harvest_init_blob(set.data, set.inventory, "Program", HD1, "PBK1");
        ASSERT_TRUE(found);
        // Each bank puts its own identity into the lead of its records, so the lead shows which
        // bank the harvested record came from.
        EXPECT_EQ(Bytes(found->begin(), found->begin() + 4), c.expected_lead);
    }
}

TEST(BaseAssemblyHarvest, MatchesTrimmedNamesExactly) {
    const Bytes init = testkit::pcg_init_program_record(PcgModel::Nautilus);
    // Overwrites only the name, which starts after the four lead bytes, so the rest of the record
    // stays a valid Init and the name alone decides the match.
    auto renamed = [&](std::string name) {
        Bytes record = init;
        Bytes field = testkit::pcg_name_field(name);
        std::copy(field.begin(), field.end(), record.begin() + 4);
        return record;
    };
    const HarvestSet wrong = harvest_set([&](PcgFixture& set) {
        // One name differs in case and the other has something added at its end; neither may count
        // as an Init Program. Spaces around the name, tried next, are ignored.
        set.program_bank().count(3).object(0, renamed("init program")).object(1, renamed("Init Program 2"));
    });
    EXPECT_FALSE(harvest_init_blob(wrong.data, wrong.inventory, "Program", HD1));
    const HarvestSet padded = harvest_set([&](PcgFixture& set) { set.program_bank().count(2).object(1, renamed(" Init Program ")); });
    EXPECT_TRUE(harvest_init_blob(padded.data, padded.inventory, "Program", HD1));
    // Only another engine's bank or kind: nothing under the tag.
    EXPECT_FALSE(harvest_init_blob(padded.data, padded.inventory, "Program", HD1, "MBK1"));
    EXPECT_FALSE(harvest_init_blob(padded.data, padded.inventory, "Combination", HD1));
}

TEST(BaseAssemblyHarvest, LeadIsTheMostCommonTagOutsideFirstSlots) {
    const Bytes init = testkit::pcg_init_program_record(PcgModel::Nautilus);
    auto lead_of = [&](const std::vector<std::uint8_t>& leads) {
        const HarvestSet set = harvest_set([&](PcgFixture& fixture) {
            auto& bank = fixture.program_bank().count(leads.size());
            // The whole record is set here, lead included, so that each slot can carry a lead
            // other than its bank's identity.
            for (std::size_t slot = 0; slot < leads.size(); ++slot) bank.record(slot, with_lead({0, 0, 0, leads[slot]}, init));
        });
        return harvest_object_lead(set.data, set.inventory, "Program", HD1, "PBK1");
    };
    // The C in slot 0 is never counted. Here B has two votes against one for A; in the next line A
    // and B have one each and the earlier A wins; with only slot 0 there is no lead at all.
    EXPECT_EQ(lead_of({'C', 'A', 'B', 'B'}), (IdentityTag{0, 0, 0, 'B'}));
    EXPECT_EQ(lead_of({'C', 'A', 'B'}), (IdentityTag{0, 0, 0, 'A'}));
    EXPECT_EQ(lead_of({'C'}), std::nullopt);
}

TEST(BaseAssemblyHarvest, InitCombinationBeforeInitCombi) {
    const PcgModel model = PcgModel::Nautilus;
    const HarvestSet only_combi = harvest_set([&](PcgFixture& set) {
        set.combination_bank().count(2).object(1, init_combi(model, "Init Combi"));
    });
    EXPECT_TRUE(body(*harvest_init_combi(only_combi.data, only_combi.inventory)) == body(init_combi(model, "Init Combi")));
    const HarvestSet both = harvest_set([&](PcgFixture& set) {
        // The less favoured name sits in the earlier slot on purpose, so the result shows that the
        // order of names comes before the order of slots.
        set.combination_bank().count(3).object(1, init_combi(model, "Init Combi")).object(2, init_combi(model));
    });
    EXPECT_TRUE(body(*harvest_init_combi(both.data, both.inventory)) == body(init_combi(model)));
}

TEST(BaseAssemblyHarvest, InitObjectForTriesTheDonorThenTheOtherSources) {
    TempDir temp;
    PcgFixture duderu(PcgModel::Duderu);
    describe_source(duderu);
    const fs::path donor = duderu.write(temp / "Duderu.PCG");
    PcgFixture nautilus(PcgModel::Nautilus);
    describe_source(nautilus);
    const fs::path other = nautilus.write(temp / "Nautilus.PCG");

    struct Case {
        const char* kind;
        const char* tag;
        std::int64_t size;
        fs::path donor;
        std::vector<fs::path> others;
        std::optional<Bytes> body;
    };
    // The size picks the keyboard: 4960 fits the Duderu HD-1 record and 4954 the Nautilus one. An
    // empty donor path and a missing file are passed over, and when no file has a record of the
    // size wanted, the answer is empty rather than an error.
    const std::vector<Case> cases{
        {"Program", "PBK1", 4960, donor, {other}, testkit::pcg_init_program_record(PcgModel::Duderu)},
        // The donor's records are of the other size: the next file gives one.
        {"Program", "PBK1", 4954, donor, {other}, testkit::pcg_init_program_record(PcgModel::Nautilus)},
        {"Program", "MBK1", 4954, donor, {temp / "missing.PCG", other}, init_exi(PcgModel::Nautilus)},
        {"Combination", "CBK1", 7810, "", {other, donor}, init_combi(PcgModel::Duderu)},
        {"Program", "PBK1", 1234, donor, {other}, std::nullopt},
        {"Program", "PBK1", 4960, "", {}, std::nullopt},
        {"Combination", "CBK1", 5640, donor, {donor}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.size));
        const std::optional<Bytes> found = init_object_for(c.kind, c.tag, c.size, c.donor, c.others);
        ASSERT_EQ(found.has_value(), c.body.has_value());
        if (found) {
            // Name first: the record past its slot's lead bytes, then the four bytes of its own
            // that lie in the next slot.
            ASSERT_EQ(static_cast<std::int64_t>(found->size()), c.size);
            // The result starts four bytes into the record and is still as long as a whole one.
            // For size 4960 the first 4956 bytes must equal the body, and the last four are not
            // compared here.
            EXPECT_TRUE(ByteView(*found).sub(0, found->size() - base_assembly::IDENTITY_TAG_SIZE) == body(*c.body));
        }
    }
}

}  // namespace
}  // namespace quorvex
