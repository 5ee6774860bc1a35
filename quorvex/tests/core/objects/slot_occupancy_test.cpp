// Verdicts of whole .PCG files on disk and the per-file caches behind them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "core/objects/slot_condition.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace slot_occupancy_test {

namespace fs = std::filesystem;
using namespace slot_occupancy;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// A .PCG of no set's folder, as these fixtures are, for the verdicts' readers.
SetPcg unset(const fs::path& path) { return SetPcg{SetRef{}, path}; }
// Taking fs::path elements lets a call mix paths with plain strings, such as "" for a source that
// is not there.
std::vector<SetPcg> unset_all(std::initializer_list<fs::path> paths) {
    std::vector<SetPcg> out;
    for (const fs::path& path : paths) out.push_back(unset(path));
    return out;
}

// Works on its own copy of the record, so one base record can be renamed many times. The whole
// name field is overwritten, which is why an empty name really blanks the old one. The offset is 4
// for Programs, Combinations and Wave Sequences and 0 for Drum Kits, and the record must be long
// enough to hold the field there.
Bytes named(Bytes record, std::size_t at, std::string_view name) {
    const Bytes field = testkit::pcg_name_field(name);
    std::copy(field.begin(), field.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
    return record;
}

// One expected verdict: the bank (in inventory order) or set-object kind, the slot, the verdict.
struct Expect {
    // For banks this is the index into inventory.bank_maps; for set objects 0 stands for Drum Kits
    // and 1 for Wave Sequences.
    std::size_t bank;
    std::int64_t slot;
    std::string_view verdict;
    // Shown in the trace when a check fails, as a slot number alone would not tell which rule
    // broke.
    std::string why;
};

// Banks 0 and 1 PBK1, 2 MBK1, 3 CBK1; one Drum Kit bank and one Wave Sequence bank. Every slot
// the tables below do not name is the fixture's blank record: free.
void build_set(PcgFixture& set) {
    // The slots set here, the two expectation tables and the verdict totals in
    // VerdictsOfGeneratedSets belong together, so a change to one needs the others changed as
    // well.
    const PcgModel model = set.model();
    const Bytes init = testkit::pcg_init_program_record(model, 7);
    // The zone starts six bytes earlier in the second model, the same six bytes by which its
    // Program record is shorter (4954 against 4960).
    const std::size_t zone = model == PcgModel::Duderu ? 2779 : 2773;
    // Both copies differ from the Init in one zone byte but test different things. zone_played is
    // stored eight times and so becomes a known key that just the zone test can refuse;
    // zone_edited is stored once and never becomes known.
    Bytes zone_played = init;
    zone_played[zone + 15] = 3;
    Bytes zone_edited = init;
    zone_edited[zone + 15] = 5;
    // The last byte lies behind the HD-1 part. The whole-record key changes, the HD-1 key still
    // matches, and so slot 11 is expected to be free.
    Bytes past_hd1 = init;
    past_hd1.back() ^= 0x5A;
    const Bytes sound = testkit::pcg_program_record(model, {.name = "", .fill_seed = 9});
    const Bytes other_sound = testkit::pcg_program_record(model, {.name = "", .fill_seed = 11});

    auto& pbk1 = set.program_bank(PcgIdentity::internal(0));
    const std::vector<std::string> init_names{"Init Program", "INIT PROGRAM", "  init program ", "Init",
                                              "initprogram",  "initcombi",    "Init EXi Program", "init exi program",
                                              "Init Program", "Init Program"};
    // Ten spellings over the same bytes. The key ignores the name, so they count as copies of one
    // Init. "initcombi" is accepted in a Program bank, whereas the full "Init Combination" in slot
    // 43 is not.
    for (std::size_t i = 0; i < init_names.size(); ++i) pbk1.object(i, named(init, 4, init_names[i]));
    pbk1.object(10, zone_edited);
    pbk1.object(11, past_hd1);
    pbk1.object(12, named(init, 4, ""));
    for (std::size_t i = 20; i < 28; ++i) pbk1.object(i, named(zone_played, 4, "Init Program"));
    // Eight copies again, this time unnamed: they reach the same number as the Inits but must not
    // be learned as one.
    for (std::size_t i = 30; i < 38; ++i) pbk1.object(i, sound);
    pbk1.object(40, named(sound, 4, "Grand Piano"));
    pbk1.object(41, other_sound);
    pbk1.object(42, named(init, 4, "Init Program 2"));
    pbk1.object(43, named(init, 4, "Init Combination"));

    auto& all_init = set.program_bank(PcgIdentity::internal(1));
    for (std::size_t i = 0; i < 128; ++i) all_init.object(i, init);

    // This Init becomes known through its eight copies in this bank, and under the bank's own MBK1
    // tag.
    const Bytes exi = testkit::pcg_program_record(
        model, {.name = "Init EXi Program", .mode_byte = 3, .exi_type_1 = 4, .fill_seed = 5});
    Bytes exi_edited = exi;
    exi_edited[100] ^= 1;
    auto& mbk1 = set.exi_program_bank(PcgIdentity::internal(2));
    for (std::size_t i = 0; i < 8; ++i) mbk1.object(i, exi);
    mbk1.object(8, exi_edited);
    mbk1.object(9, named(exi, 4, "Init Program"));
    mbk1.object(10, named(exi, 4, "Lead Synth"));
    // The same bytes are known as an Init under PBK1. Keys are kept per tag, so that knowledge
    // does not reach this bank.
    mbk1.object(11, init);

    const Bytes combi = testkit::pcg_combination_record(model, "Init Combination", {});
    Bytes combi_edited = named(combi, 4, "Init Combi");
    combi_edited[200] ^= 1;
    auto& cbk1 = set.combination_bank(PcgIdentity::internal(0));
    const std::vector<std::string> combi_names{"Init Combination", "Init Combi", "initcombi", "INIT COMBI", "init",
                                               "Init Combination", "Init Combination", "Init Combi", "Init Combi"};
    // Nine slots with differing Init names share one content key, which is enough copies for the
    // file to teach it.
    for (std::size_t i = 0; i < combi_names.size(); ++i) cbk1.object(i, named(combi, 4, combi_names[i]));
    cbk1.object(9, combi_edited);
    cbk1.object(10, named(combi, 4, "Big Split"));
    cbk1.object(11, named(combi, 4, ""));

    // Each of these kit contents appears too rarely to be learned from the file, so slots 0 and 2
    // are free through the compiled table.
    const Bytes kit = testkit::pcg_init_drum_kit_record();
    Bytes kit_edited = kit;
    kit_edited[24 + 34] = 1;  // key 0 layer 1 switched on
    auto& kits = set.drum_kit_bank(PcgIdentity::internal(0));
    kits.shifted_record(0, kit);
    kits.shifted_record(1, kit_edited);
    kits.shifted_record(2, named(kit, 0, ""));
    kits.shifted_record(3, named(kit, 0, "Rock Kit"));

    const Bytes wave = testkit::pcg_init_wave_sequence_record();
    Bytes wave_edited = wave;
    wave_edited[30] = 1;  // end step 1
    // Unlike wave, this record is the set's own Init: its eight Init-named copies in slots 10 to
    // 17 make it known. real_wave gets just as many copies but no name, so it stays a sound.
    const Bytes own_init_wave = testkit::pcg_wave_sequence_record("Init Wave Sequence", 3, {});
    const Bytes real_wave = testkit::pcg_wave_sequence_record("", 5, {{.step = 1, .field = Bytes(16, 7), .index_word = 9}});
    auto& waves = set.wave_sequence_bank(PcgIdentity::internal(0));
    waves.object(0, wave);
    waves.object(1, wave_edited);
    waves.object(2, named(wave, 4, ""));
    waves.object(3, named(wave, 4, "Pad Seq"));
    for (std::size_t i = 10; i < 18; ++i) waves.object(i, own_init_wave);
    for (std::size_t i = 20; i < 28; ++i) waves.object(i, real_wave);
}

// Expected verdicts for the banks of build_set, for a file whose HD-1 guard is on. The table is
// built once on first use and shared by the runs for both models.
const std::vector<Expect>& bank_expectations() {
    static const std::vector<Expect> table = [] {
        std::vector<Expect> out;
        for (std::int64_t i = 0; i < 10; ++i) out.push_back({0, i, FREE, "Init copies under every Init name"});
        out.push_back({0, 10, EDITED_INIT, "an Init whose zone plays a sample"});
        out.push_back({0, 11, FREE, "an Init edited only past its HD-1 part"});
        out.push_back({0, 12, FREE, "a blank name over an Init record"});
        for (std::int64_t i = 20; i < 28; ++i) out.push_back({0, i, EDITED_INIT, "eight Init-named copies that play"});
        for (std::int64_t i = 30; i < 38; ++i) out.push_back({0, i, SOUND, "eight equal unnamed real sounds"});
        out.push_back({0, 40, SOUND, "a named sound"});
        out.push_back({0, 41, SOUND, "a blank name over a real sound"});
        out.push_back({0, 42, SOUND, "not an Init name"});
        out.push_back({0, 43, SOUND, "a Combination's Init name in a Program bank"});
        out.push_back({0, 50, FREE, "the blank record"});
        // A sample of the full bank: slots 0, 31, 62, 93 and 124. The totals checked in the test
        // cover the slots in between.
        for (std::int64_t i = 0; i < 128; i += 31) out.push_back({1, i, FREE, "a bank of Inits"});
        for (std::int64_t i = 0; i < 8; ++i) out.push_back({2, i, FREE, "EXi Init copies"});
        out.push_back({2, 8, EDITED_INIT, "an edited EXi Init"});
        out.push_back({2, 9, FREE, "an EXi Init under another Init name"});
        out.push_back({2, 10, SOUND, "a named sound over an Init record"});
        out.push_back({2, 11, EDITED_INIT, "an HD-1 Init is not known in an EXi bank"});
        for (std::int64_t i = 0; i < 9; ++i) out.push_back({3, i, FREE, "Combination Init copies"});
        out.push_back({3, 9, EDITED_INIT, "an edited Init Combination"});
        out.push_back({3, 10, SOUND, "a named Combination"});
        out.push_back({3, 11, FREE, "a blank name over an Init Combination"});
        return out;
    }();
    return table;
}

// For the long runs of equal Wave Sequences just the first and last slots are listed; slot 31
// stands for the blank ones.
const std::vector<Expect>& set_object_expectations() {
    static const std::vector<Expect> table{
        {0, 0, FREE, "the Init Drum Kit"},
        {0, 1, EDITED_INIT, "an edited Init Drum Kit"},
        {0, 2, FREE, "a blank name over the Init Drum Kit"},
        {0, 3, SOUND, "a named Drum Kit"},
        {0, 4, FREE, "a blank Drum Kit"},
        {1, 0, FREE, "the Init Wave Sequence"},
        {1, 1, EDITED_INIT, "an edited Init Wave Sequence"},
        {1, 2, FREE, "a blank name over the Init Wave Sequence"},
        {1, 3, SOUND, "a named Wave Sequence"},
        {1, 10, FREE, "eight Init-named copies of the set's own"},
        {1, 17, FREE, "eight Init-named copies of the set's own"},
        {1, 20, SOUND, "eight equal unnamed Wave Sequences"},
        {1, 27, SOUND, "eight equal unnamed Wave Sequences"},
        {1, 31, FREE, "a blank Wave Sequence"},
    };
    return table;
}

// Collects paths, not contents, so comparing two listings shows files that were added or removed
// but not files that were rewritten.
std::set<fs::path> listing(const fs::path& folder) {
    std::set<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) out.insert(entry.path());
    return out;
}

// Moves the time on by a whole second instead of setting it to now. A coarse file clock could
// otherwise give the same time again, and the cache would have nothing to notice.
void touch(const fs::path& path) { fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1)); }

// Judges the same layout for both models, once through the cached reader of the file and once from
// bytes in memory, and expects equal results. The listing taken before is compared at the end, so
// judging a set must not leave files beside it.
TEST(SlotOccupancy, VerdictsOfGeneratedSets) {
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        SCOPED_TRACE(model == PcgModel::Duderu ? "DUDERU" : "NAUTILUS");
        testkit::TempDir temp;
        PcgFixture set(model);
        build_set(set);
        const fs::path path = set.write(temp / "SET.PCG");
        const Bytes data = set.bytes();
        const PcgInventory inventory = parse_pcg_inventory_bytes(data, path.native());
        const std::set<fs::path> before = listing(temp.path());

        std::shared_ptr<const BankOccupancy> banks = cached_bank_slot_conditions(unset(path));
        ASSERT_EQ(inventory.bank_maps.size(), 4u);
        // Four banks of 128 slots each, blank slots included.
        ASSERT_EQ(banks->size(), 512u);
        for (const Expect& e : bank_expectations()) {
            SCOPED_TRACE(e.why + " (bank " + std::to_string(e.bank) + " slot " + std::to_string(e.slot) + ")");
            const PcgBankMap& bank = inventory.bank_maps[e.bank];
            EXPECT_EQ(banks->find({bank.object_type, bank.label, e.slot}), e.verdict);
        }
        // EDITED_INIT is 1 + 8 in bank 0, 2 in bank 2 and 1 in bank 3, which makes 12. SOUND is 8
        // + 4 in bank 0 and one each in banks 2 and 3, which makes 14. The other 486 of the 512
        // slots are free.
        EXPECT_EQ(counts(*banks), (VerdictCounts{{{FREE, 486}, {EDITED_INIT, 12}, {SOUND, 14}}}));
        EXPECT_EQ(bank_slot_conditions(inventory, ByteView(data), nullptr, unset(path)), *banks);

        const SetObjectOccupancy objects = set_object_states(inventory, data, nullptr, unset(path));
        ASSERT_EQ(objects.size(), 16u + 32u);
        for (const Expect& e : set_object_expectations()) {
            SCOPED_TRACE(e.why + " (" + std::to_string(e.slot) + ")");
            EXPECT_EQ(objects.find({std::string(e.bank == 0 ? DRUM_KIT : WAVE_SEQUENCE), e.slot}), e.verdict);
        }
        // Drum Kits come before Wave Sequences, each by rising slot number, from the first kit to
        // Wave Sequence 31.
        EXPECT_EQ(objects.entries().front().first, (SetObjectKey{"DrumKit", 0}));
        EXPECT_EQ(objects.entries().back().first, (SetObjectKey{"WaveSequence", 31}));
        // Of 48 slots, 2 are edited and 10 are sounds: one named kit, one named Wave Sequence and
        // the eight unnamed copies. That leaves 36 free.
        EXPECT_EQ(counts(objects), (VerdictCounts{{{FREE, 36}, {EDITED_INIT, 2}, {SOUND, 10}}}));
        EXPECT_EQ(listing(temp.path()), before);
    }
}

// Format version 0 turns the HD-1 guard off for the whole file, so a known key is enough there
// even if a zone plays a sample. A record without a known key is still not free.
TEST(SlotOccupancy, EarlyDuderuSetsSkipTheZoneTest) {
    testkit::TempDir temp;
    PcgFixture set(PcgModel::Duderu);
    build_set(set);
    set.format_version(0);
    const fs::path path = set.write(temp / "early.PCG");
    const PcgInventory inventory = parse_pcg_inventory_bytes(set.bytes(), path.native());
    const KnownInits known = known_for_pcg(unset(path), &inventory);
    EXPECT_FALSE(known.hd1_guard);
    std::shared_ptr<const BankOccupancy> banks = cached_bank_slot_conditions(unset(path), &inventory);
    const PcgBankMap& bank = inventory.bank_maps[0];
    EXPECT_EQ(banks->find({"Program", bank.label, 20}), FREE);        // the eight copies that play
    EXPECT_EQ(banks->find({"Program", bank.label, 10}), EDITED_INIT);  // still no known key
    PcgFixture late(PcgModel::Duderu);
    late.program_bank(PcgIdentity::internal(0)).count(1);
    // No inventory is passed here, so the guard has to be worked out from the file itself.
    EXPECT_TRUE(known_for_pcg(unset(late.write(temp / "late.PCG"))).hd1_guard);
}

// A set's .PCG is judged as its set's file, beneath the folder the request holds for the set: a
// folder put at the set's name since lends none of its verdicts.
TEST(SlotOccupancy, ASetsFileIsJudgedBeneathTheFolderHeldForIt) {
    testkit::TempDir temp;
    PcgFixture set(PcgModel::Nautilus);
    build_set(set);
    const fs::path root = temp / "LIVE";
    const fs::path path = set.write(root / "LIVE.PCG");
    // The scope must be built before the rename and stay alive during the checks: it holds the
    // folder found at root at this moment, not whatever bears that name later.
    const SetFolderScope scope({SetFolderScope::Root{root, std::nullopt, false, "set-1"}});
    fs::rename(root, temp / "LIVE-away");
    PcgFixture other(PcgModel::Nautilus);
    // One slot instead of 512 makes the two files easy to tell apart by size alone.
    other.program_bank(PcgIdentity::internal(0)).count(1);
    other.write(path);

    const SetRef held{"set-1", root};
    EXPECT_EQ(cached_bank_slot_conditions({held, path})->size(), 512u);
    // The stamp and the known Inits must come from the moved folder too. If they were read at the
    // name, the verdicts of one file would be stored under the state of another.
    EXPECT_EQ(file_stamp(held, path), file_stamp(SetRef{}, temp / "LIVE-away" / "LIVE.PCG"));
    EXPECT_EQ(known_for_pcg({held, path}), known_for_pcg(unset(temp / "LIVE-away" / "LIVE.PCG")));
    EXPECT_NE(cached_bank_slot_conditions(unset(path))->size(), 512u);  // the file at the name now, of no set
}

// A file that holds an Init just once cannot prove it, but a source file with eight copies can
// lend the key. These checks settle which sources count and when two of them are the same file.
TEST(SlotOccupancy, KnownInitsOfAFileAndItsSources) {
    testkit::TempDir temp;
    const Bytes exi = testkit::pcg_program_record(PcgModel::Nautilus, {.name = "Init EXi Program", .fill_seed = 2});
    PcgFixture donor(PcgModel::Nautilus);
    auto& bank = donor.exi_program_bank(PcgIdentity::internal(0)).count(8);
    for (std::size_t i = 0; i < 8; ++i) bank.object(i, exi);
    const fs::path source = donor.write(temp / "donor.PCG");
    PcgFixture mine(PcgModel::Nautilus);
    mine.exi_program_bank(PcgIdentity::internal(0)).count(1).object(0, exi);
    const fs::path path = mine.write(temp / "mine.PCG");

    const std::size_t compiled = compiled_known().size();
    EXPECT_EQ(known_for_pcg(unset(path)).size(), compiled);
    // The donor adds exactly one key: its bank is an EXi bank, so there is no HD-1 key beside the
    // whole-record key.
    EXPECT_EQ(known_for_pcg(unset(path), nullptr, std::nullopt, unset_all({source})).size(), compiled + 1);
    // An empty path and a missing file among the sources are passed over without losing what the
    // good source gives.
    EXPECT_EQ(known_for_pcg(unset(""), nullptr, std::nullopt, unset_all({source, "", temp / "missing.PCG"})).size(), compiled + 1);
    // A file named as its own source adds nothing twice.
    EXPECT_EQ(known_for_pcg(unset(source), nullptr, std::nullopt, unset_all({source})).size(), compiled + 1);
    // Two sets' files of one name below their folders are two files: the other set's lends its Init.
    const SetRef a{"set-a", temp / "A"};
    const SetRef b{"set-b", temp / "B"};
    fs::create_directories(temp / "A");
    fs::create_directories(temp / "B");
    mine.write(temp / "A" / "LIVE.PCG");
    donor.write(temp / "B" / "LIVE.PCG");
    // A file is identified by its set together with its path. Going by "LIVE.PCG" alone, the donor
    // in set B would be taken for the file itself and its Init lost.
    EXPECT_EQ(known_for_pcg({a, "LIVE.PCG"}, nullptr, std::nullopt, {{b, "LIVE.PCG"}}).size(), compiled + 1);
    EXPECT_EQ(known_for_pcg({a, "LIVE.PCG"}, nullptr, std::nullopt, {{a, "LIVE.PCG"}}).size(), compiled);

    // The donor's copy makes the one Init of my set free; the order of the sources does not matter.
    auto alone = cached_bank_slot_conditions(unset(path));
    auto with_source = cached_bank_slot_conditions(unset(path), nullptr, unset_all({source, temp / "missing.PCG"}));
    EXPECT_EQ(alone->entries().front().second, EDITED_INIT);
    EXPECT_EQ(with_source->entries().front().second, FREE);
    // These compare pointers, so a match means the same cached result was served. Neither the
    // order of the sources nor a missing one may lead to a second entry, and a list of nothing but
    // missing sources equals no list.
    EXPECT_EQ(cached_bank_slot_conditions(unset(path), nullptr, unset_all({temp / "missing.PCG", source})), with_source);
    EXPECT_EQ(cached_bank_slot_conditions(unset(path), nullptr, unset_all({temp / "missing.PCG"})), alone);

    auto plain = file_known(SetRef{}, source);
    EXPECT_EQ(file_known(SetRef{}, source), plain);
    // The last flag changes what is gathered, so its result must not be shared with the plain one.
    EXPECT_NE(file_known(SetRef{}, source, nullptr, std::nullopt, true), plain);
    EXPECT_EQ(plain->size(), 1u);
    EXPECT_TRUE(plain->table.contains(InitGroup{"nautilus", "Program", "MBK1", 4954}));
}

// Equal pointers show that a result was served again, and the process-wide files_read counter
// shows whether the disk was touched. The counter keeps running, so each step takes a fresh
// starting value and checks the difference.
TEST(SlotOccupancy, CacheServesAnUnchangedFileAndRereadsATouchedOne) {
    testkit::TempDir temp;
    PcgFixture set(PcgModel::Nautilus);
    build_set(set);
    const fs::path path = set.write(temp / "Set.PCG");

    std::uint64_t reads = files_read();
    auto first = cached_bank_slot_conditions(unset(path));
    EXPECT_EQ(files_read(), reads + 1);  // one read serves inventory, known Inits and verdicts
    reads = files_read();
    EXPECT_EQ(cached_bank_slot_conditions(unset(path)), first);
    // A path with a "." in it and a symbolic link lead to the same file and so to the same entry,
    // without another read.
    EXPECT_EQ(cached_bank_slot_conditions(unset(temp.path() / "." / "Set.PCG")), first);
    fs::create_symlink(path, temp / "link.PCG");
    EXPECT_EQ(cached_bank_slot_conditions(unset(temp / "link.PCG")), first);
    EXPECT_EQ(files_read(), reads);

    // A path that differs only in letter case is another file on Linux.
    fs::copy_file(path, temp / "SET.PCG");
    auto other = cached_bank_slot_conditions(unset(temp / "SET.PCG"));
    EXPECT_NE(other, first);
    // Another object with equal content: the copy was read and judged on its own.
    EXPECT_EQ(*other, *first);
    EXPECT_EQ(files_read(), reads + 1);

    reads = files_read();
    // The bytes stay the same, yet the file is read again: the cache goes by the file's stamp and
    // does not compare contents.
    touch(path);
    auto again = cached_bank_slot_conditions(unset(path));
    EXPECT_NE(again, first);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(files_read(), reads + 1);
    EXPECT_EQ(cached_bank_slot_conditions(unset(path)), again);
    EXPECT_EQ(files_read(), reads + 1);

    // The known Inits of a file: read once, shared after.
    reads = files_read();
    auto known = file_known(SetRef{}, temp / "SET.PCG", nullptr, std::nullopt, true);
    EXPECT_EQ(file_known(SetRef{}, temp / "SET.PCG", nullptr, std::nullopt, true), known);
    EXPECT_EQ(files_read(), reads + 1);
    touch(temp / "SET.PCG");
    EXPECT_NE(file_known(SetRef{}, temp / "SET.PCG", nullptr, std::nullopt, true), known);
    EXPECT_EQ(files_read(), reads + 2);
}

// A path that gives no usable data yields empty verdicts instead of an error, and the compiled
// Inits remain available for it.
TEST(SlotOccupancy, FilesThatCannotBeReadGiveNoVerdicts) {
    testkit::TempDir temp;
    const fs::path fifo = temp / "pipe.PCG";
    // Opening a pipe for reading normally waits until a writer appears. A reader that simply
    // opened it would hang this test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(temp / "folder.PCG");
    testkit::write_file(temp / "empty.PCG", "");
    struct Case {
        std::string name;
        fs::path path;
        // Whether the empty result is kept. A missing file has no stamp to store it under, so each
        // call tries again and counts one more read; the others have one and are served from the
        // cache.
        bool cached;
    };
    const Case cases[] = {
        {"missing", temp / "missing.PCG", false},
        {"a pipe without a writer", fifo, true},
        {"a folder", temp / "folder.PCG", true},
        {"an empty file", temp / "empty.PCG", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = cached_bank_slot_conditions(unset(c.path));
        EXPECT_TRUE(first->empty());
        // Taken after the first call, so just the repeated call is measured.
        const std::uint64_t reads = files_read();
        EXPECT_EQ(cached_bank_slot_conditions(unset(c.path)) == first, c.cached);
        EXPECT_EQ(files_read(), reads + (c.cached ? 0 : 1));
        EXPECT_TRUE(file_known(SetRef{}, c.path)->table.empty());
        EXPECT_EQ(known_for_pcg(unset(c.path)).size(), compiled_known().size());
        EXPECT_TRUE(bank_slot_conditions(PcgInventory{}, std::nullopt, nullptr, unset(c.path)).empty());
    }
    EXPECT_TRUE(file_stamp(SetRef{}, temp / "missing.PCG") == std::nullopt);
}

// The files hold the same bytes under 34 different paths, and each gets its own entry.
TEST(SlotOccupancy, BankCacheIsEmptiedWholeWhenFull) {
    testkit::TempDir temp;
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank(PcgIdentity::internal(0)).count(1).name(0, "Piano");
    std::vector<fs::path> paths;
    for (int i = 0; i < 34; ++i) paths.push_back(set.write(temp / ("set" + std::to_string(i) + ".PCG")));
    for (const fs::path& path : paths) cached_bank_slot_conditions(unset(path));
    // 34 stores into a cache of at most 33 entries: it was emptied at some store after the first.
    std::uint64_t reads = files_read();
    // The newest file must still be served without a read, so emptying has to come before the new
    // entry is stored, not after it. The oldest one was dropped and costs one read.
    cached_bank_slot_conditions(unset(paths.back()));
    EXPECT_EQ(files_read(), reads);
    cached_bank_slot_conditions(unset(paths.front()));
    EXPECT_EQ(files_read(), reads + 1);
}

}  // namespace slot_occupancy_test
}  // namespace quorvex
