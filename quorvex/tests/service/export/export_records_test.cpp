// Exported records read back on their own: Programs and a Combination from two NAUTILUS sets are
// placed, exported through plexa.export and found again in the package's .PCG with the chunk
// reader. Each written record equals its donor's but for the identity tag and the references that
// follow moved Programs; every playing timbre and Drum Track reaches a Program equal to the
// donor's; the banks nothing uses are left out and their DIV1 marks cleared. A pin, a keep-drums
// copy and a timbre replaced by another set's Program land as planned; a DUDERU bank comes into a
// NAUTILUS set retagged, with its Drum Kit, Wave Sequence and drum pattern made to play there; Drum
// Kits, Wave Sequences and drum patterns of two sets that share numbers all travel.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/planning/transpose_hazard.hpp"
#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/objects/ref_index.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "core/objects/groove_table.hpp"
#include "core/samples/kit_sample_refs.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "service/donors/donor_import.hpp"
#include "service/donors/donor_library.hpp"
#include "service/export/export_service.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/placement/placement.hpp"
#include "service/setstate/set_state.hpp"
#include "service/tidy/tidy_service.hpp"
#include "service/placement/timbre_replacement.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
namespace timbres = hd1_timbre_decoding;
namespace tracks = hd1_kit_track_decoding;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PcgTimbreEntry;

constexpr std::uint8_t GM_BANK = 6;
constexpr std::size_t DRUM_TRACK_AT = 2686;  // slot byte, then bank byte

// A NAUTILUS Program whose bytes 200..263 tell it apart, with its Drum Track on (slot, bank).
Bytes program_bytes(const std::string& name, std::uint8_t salt, std::uint8_t track_slot = 0,
              std::uint8_t track_bank = GM_BANK) {
    Bytes record = testkit::pcg_program_record(PcgModel::Nautilus, {.name = name, .drum_track = {{track_slot, track_bank}}});
    for (std::size_t i = 200; i < 264; ++i) record[i] = static_cast<std::uint8_t>(salt + i);
    return record;
}

struct Set {
    std::string pcg;
    std::string package_id;
};

std::string bytes_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct RecordsRig : testkit::ServiceRig {
    PlacedSounds sounds{state(), host().log()};
    SetState set_state{host(), state(), sounds};
    DonorImport importer{host(), state()};
    Export exporter{host(), state()};
    Placement placement{host(), state(), sounds, set_state};
    DonorLibrary library{host(), state()};
    TidyService tidy{host(), state()};
    TimbreReplacement replacement{host(), state(), sounds, set_state, library, tidy};

    std::string import(const std::string& name, const Bytes& pcg) {
        testkit::SetFolder set = testkit::piano_set_folder(temp / "sets", name, bytes_text(pcg));
        return importer.on_donor_import(Json::object({{"path", set.root.string()}}))["packageId"];
    }
    void place(const std::string& package, const std::string& type, int bank, int slot, int target) {
        placement.on_plexa_place_object(Json::object({{"packageId", package}, {"objectType", type},
                                                      {"deviceBankId", bank}, {"slot", slot}, {"targetSlot", target}}));
    }
};

// The set read back, records found by name.
struct ReadBack {
    Bytes bytes;
    PcgInventory inventory;

    explicit ReadBack(const fs::path& path)
        : bytes(read_set_file(SetRef{}, path, SetFileKind::Pcg)), inventory(parse_pcg_inventory(path)) {}

    struct Found {
        const PcgBankMap* bank = nullptr;
        const PcgObjectSlot* slot = nullptr;
        Bytes record;
    };
    Found find(const std::string& type, const std::string& name) const {
        Found out;
        for (const PcgBankMap& bank : inventory.bank_maps)
            for (const PcgObjectSlot& slot : bank.slots)
                if (bank.object_type == type && slot.name == name) {
                    EXPECT_EQ(out.bank, nullptr) << name << " is in the set twice";
                    out = {&bank, &slot, Bytes(bytes.begin() + slot.offset, bytes.begin() + slot.offset + bank.object_size)};
                }
        EXPECT_NE(out.bank, nullptr) << name << " is not in the set";
        return out;
    }
    Found at(const std::string& type, std::int64_t bank_id, std::int64_t slot) const {
        const PcgBankMap* bank = find_bank_by_device_id(inventory, type, bank_id);
        if (!bank || slot >= static_cast<std::int64_t>(bank->slots.size())) return {};
        const PcgObjectSlot& at = bank->slots[static_cast<std::size_t>(slot)];
        return {bank, &at, Bytes(bytes.begin() + at.offset, bytes.begin() + at.offset + bank->object_size)};
    }
};

// Equal but for the identity tag and the byte ranges given.
void expect_equal_but(const Bytes& written, const Bytes& donor, std::vector<std::pair<std::size_t, std::size_t>> skip,
                      const std::string& what) {
    ASSERT_EQ(written.size(), donor.size()) << what;
    skip.push_back({0, 4});
    for (std::size_t i = 0; i < donor.size(); ++i) {
        bool skipped = false;
        for (const auto& [from, to] : skip) skipped = skipped || (i >= from && i < to);
        if (!skipped && written[i] != donor[i]) {
            ADD_FAILURE() << what << " differs from its donor at byte " << i;
            return;
        }
    }
}

std::vector<std::uint32_t> div1_words(const Bytes& bytes) {
    for (const bank_pruning::Chunk& chunk : bank_pruning::walk(bytes, bank_pruning::PCG1_CHILDREN_OFFSET, bytes.size()))
        if (chunk.tag == "DIV1") {
            std::vector<std::uint32_t> words;
            for (std::size_t at = 0; at + 4 <= chunk.length; at += 4)
                words.push_back(ByteView(bytes).u32_be(chunk.payload_offset() + at));
            return words;
        }
    return {};
}

bool marked(const std::vector<std::uint32_t>& words, std::int64_t program_bank) {
    const auto bit = bank_pruning::program_presence_bit(program_bank);
    return bit && static_cast<std::size_t>(bit->word) < words.size() &&
           ((words[static_cast<std::size_t>(bit->word)] >> (16 + bit->bit)) & 1) != 0;
}

// Two NAUTILUS sets for one export, imported. Alpha, the set the new one is built on: an Init
// Program and `alpha_programs` (slot, record) in its first user Program bank, `alpha_spare` alone
// in a second one when given, and Init Combinations, enough for the set to vouch for them, emptying
// the bank for Beta's Combination. Beta: Beta Lead (slot 1) and Beta Keys (slot 4), and `combi` in
// slot 1 of its first Combination bank.
struct TwoSets {
    Bytes alpha;
    Bytes beta;
    PcgInventory alpha_inventory;
    PcgInventory beta_inventory;
    std::string alpha_id;
    std::string beta_id;
};

TwoSets two_sets(RecordsRig& rig, const std::vector<std::pair<std::size_t, Bytes>>& alpha_programs,
                 const std::optional<Bytes>& alpha_spare, const Bytes& combi) {
    PcgFixture alpha(PcgModel::Nautilus);
    auto& alpha_bank = alpha.program_bank(PcgIdentity::user(0)).count(8);
    alpha_bank.object(0, testkit::pcg_init_program_record(PcgModel::Nautilus));
    for (const auto& [slot, record] : alpha_programs) alpha_bank.object(slot, record);
    if (alpha_spare) alpha.program_bank(PcgIdentity::user(1)).count(4).object(0, *alpha_spare);
    auto& alpha_combis = alpha.combination_bank(PcgIdentity::user(0)).count(16);
    for (std::size_t slot = 0; slot < 16; ++slot)
        alpha_combis.object(slot, testkit::pcg_combination_record(PcgModel::Nautilus, "Init Combination", {}));
    alpha.sbk1(1).list_name(0, "Alpha");
    alpha.sdb1(1).list_name(0, "Alpha");

    PcgFixture beta(PcgModel::Nautilus);
    auto& beta_programs = beta.program_bank(PcgIdentity::user(0)).count(8);
    beta_programs.object(0, testkit::pcg_init_program_record(PcgModel::Nautilus));
    beta_programs.object(1, program_bytes("Beta Lead", 60));
    beta_programs.object(4, program_bytes("Beta Keys", 70));
    beta.combination_bank(PcgIdentity::user(0)).count(4).object(1, combi);
    beta.sbk1(1).list_name(0, "Beta");
    beta.sdb1(1).list_name(0, "Beta");

    TwoSets sets{alpha.bytes(), beta.bytes(), {}, {}, {}, {}};
    sets.alpha_inventory = parse_pcg_inventory_bytes(sets.alpha);
    sets.beta_inventory = parse_pcg_inventory_bytes(sets.beta);
    sets.alpha_id = rig.import("Alpha", sets.alpha);
    sets.beta_id = rig.import("Beta", sets.beta);
    return sets;
}

// The record in slot `slot` of a set's user Program bank A.
Bytes program_of(const Bytes& bytes, const PcgInventory& inventory, int slot) {
    const PcgBankMap* map = find_bank_by_device_id(inventory, "Program", 17);
    const PcgObjectSlot& at = map->slots[static_cast<std::size_t>(slot)];
    return Bytes(bytes.begin() + at.offset, bytes.begin() + at.offset + map->object_size);
}

TEST(ExportRecords, DonorRecordsArriveWithTheirReferencesFollowingTheirPrograms) {
    RecordsRig rig;
    // Alpha, the set the new one is built on: a Drum Track chain Pad -> Drums -> Perc, and a second
    // Program bank nothing plays. Beta: a Combination playing two of its Programs and a General
    // MIDI one.
    Bytes combi = testkit::pcg_combination_record(PcgModel::Nautilus, "Beta Combi", {});
    for (std::size_t i = 100; i < 160; ++i) combi[i] = static_cast<std::uint8_t>(i * 3);
    testkit::pcg_put_timbre_entries(combi, {PcgTimbreEntry{0, 4, 17}, PcgTimbreEntry{1, 10, GM_BANK},
                                            PcgTimbreEntry{2, 1, 17}});
    const TwoSets sets = two_sets(rig,
                                  {{1, program_bytes("Alpha Pad", 10, 2, 17)},
                                   {2, program_bytes("Alpha Drums", 20, 3, 17)},
                                   {3, program_bytes("Alpha Perc", 30)},
                                   {4, program_bytes("Alpha Bass", 40)}},
                                  program_bytes("Alpha Spare", 50), combi);
    const Bytes& alpha_bytes = sets.alpha;
    const Bytes& beta_bytes = sets.beta;
    const PcgInventory& alpha_inventory = sets.alpha_inventory;
    const PcgInventory& beta_inventory = sets.beta_inventory;
    rig.place(sets.beta_id, "Combination", 7, 1, 0);
    rig.place(sets.alpha_id, "Program", 17, 1, 1);
    rig.place(sets.alpha_id, "Program", 17, 4, 2);
    rig.place(sets.alpha_id, "Program", 17, 3, 3);
    fs::create_directories(rig.temp / "out");
    Json result = rig.exporter.on_plexa_export(
        Json::object({{"outputRoot", (rig.temp / "out").string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(result["blockingErrors"], Json::array()) << dump_json(result);

    const ReadBack out(rig.temp / "out" / "Gig" / "Gig.PCG");
    const std::vector<std::pair<std::size_t, std::size_t>> track_bytes{{DRUM_TRACK_AT, DRUM_TRACK_AT + 2}};

    const struct {
        const char* name;
        const Bytes* bytes;
        const PcgInventory* inventory;
        int slot;
    } programs[] = {{"Beta Lead", &beta_bytes, &beta_inventory, 1}, {"Beta Keys", &beta_bytes, &beta_inventory, 4},
                    {"Alpha Pad", &alpha_bytes, &alpha_inventory, 1}, {"Alpha Drums", &alpha_bytes, &alpha_inventory, 2},
                    {"Alpha Perc", &alpha_bytes, &alpha_inventory, 3}, {"Alpha Bass", &alpha_bytes, &alpha_inventory, 4}};
    for (const auto& p : programs) {
        const ReadBack::Found found = out.find("Program", p.name);
        if (!found.bank) continue;
        expect_equal_but(found.record, program_of(*p.bytes, *p.inventory, p.slot), track_bytes, p.name);
        // The slot's own identity tag, not the donor's.
        EXPECT_EQ(Bytes(found.record.begin(), found.record.begin() + 4),
                  Bytes(out.bytes.begin() + found.slot->offset, out.bytes.begin() + found.slot->offset + 4));
    }

    // The Drum Track chain follows its Programs wherever they landed.
    const std::vector<std::string> chain{"Alpha Pad", "Alpha Drums", "Alpha Perc"};
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        const auto reference = tracks::drum_track_reference(out.find("Program", chain[i]).record);
        ASSERT_TRUE(reference) << chain[i];
        const ReadBack::Found played = out.at("Program", reference->device_bank_id, reference->program_slot);
        ASSERT_NE(played.slot, nullptr) << chain[i];
        EXPECT_EQ(played.slot->name, chain[i + 1]);
    }
    EXPECT_EQ(tracks::drum_track_reference(out.find("Program", "Alpha Perc").record)->device_bank_id, GM_BANK);

    // Beta's Programs did not land on their own slots, so the Combination's timbres were repointed.
    const ReadBack::Found written_combi = out.find("Combination", "Beta Combi");
    ASSERT_NE(written_combi.bank, nullptr);
    std::vector<std::pair<std::size_t, std::size_t>> table;
    for (std::size_t t = 0; t < 16; ++t) table.push_back({2636 + 188 * t, 2636 + 188 * t + 2});
    expect_equal_but(written_combi.record, combi, table, "Beta Combi");
    const std::vector<timbres::CombiTimbre> played = timbres::decode_combi_timbres(written_combi.record);
    const std::vector<timbres::CombiTimbre> own = timbres::decode_combi_timbres(combi);
    ASSERT_EQ(played.size(), own.size());
    EXPECT_EQ(played[1].device_bank_id, GM_BANK);
    EXPECT_EQ(played[1].program_slot, 10);
    int moved = 0;
    for (int t : {0, 2}) {
        const ReadBack::Found reached = out.at("Program", played[t].device_bank_id, played[t].program_slot);
        ASSERT_NE(reached.slot, nullptr);
        expect_equal_but(reached.record, program_of(beta_bytes, beta_inventory, own[t].program_slot),
                         track_bytes, "timbre " + std::to_string(t));
        moved += played[t].device_bank_id != own[t].device_bank_id || played[t].program_slot != own[t].program_slot;
    }
    EXPECT_GT(moved, 0);

    // The bank nothing plays is left out, and the DIV1 no longer marks it.
    EXPECT_EQ(find_bank_by_device_id(out.inventory, "Program", 18), nullptr);
    EXPECT_TRUE(marked(div1_words(alpha_bytes), 18));
    EXPECT_FALSE(marked(div1_words(out.bytes), 18));
    EXPECT_TRUE(marked(div1_words(out.bytes), 17));
}

// A NAUTILUS Program playing Drum Kit `kit` on its first oscillator.
Bytes kit_program(const std::string& name, std::uint16_t kit) {
    return testkit::pcg_program_record(
        PcgModel::Nautilus, {.name = name, .mode_byte = 2, .hd1_zones = {{1, 0, 1, testkit::pcg_numbered_bank_field(0), kit}},
                             .drum_track = {{0, GM_BANK}}});
}

// The set's own Drum Kit 170 (user kit bank 7, slot 9), played by its Program in user bank A 001.
Bytes kit_set(const std::string& prefix, std::uint16_t sample) {
    PcgFixture set(PcgModel::Nautilus);
    auto& programs = set.program_bank(PcgIdentity::user(0)).count(8);
    programs.object(0, testkit::pcg_init_program_record(PcgModel::Nautilus));
    programs.object(1, kit_program(prefix + " Kit Prog", 170));
    programs.object(2, program_bytes(prefix + " Plain", 5));
    set.drum_kit_bank(PcgIdentity::user(7))
        .record(9, testkit::pcg_drum_kit_record(prefix + " Kit", {{36, 0, 1, testkit::pcg_numbered_bank_field(0), sample}}));
    set.combination_bank(PcgIdentity::user(0)).count(4);
    set.sbk1(1).list_name(0, prefix);
    set.sdb1(1).list_name(0, prefix);
    return set.bytes();
}

// The written set read back whole, as the keyboard reads it: every chunk at every depth and every
// bank checksum right; and every reference of each Program that came from one of `sources`
// (found there by its name) resolves in the written set exactly when it did there, to an object of
// the same name, though numbers may have moved.
void expect_reads_back_whole(const ReadBack& out, const std::vector<const Bytes*>& sources) {
    EXPECT_EQ(testkit::check_pcg(ByteView(out.bytes)).problems, std::vector<std::string>{});
    const ref_index::ReferenceIndex now = ref_index::build_index(ByteView(out.bytes));
    auto name_of = [](const ref_index::ReferenceIndex& index, const ref_index::Coord& coord) -> std::string {
        const ref_index::ObjectEntry* entry = index.objects.find(coord);
        return entry ? entry->name : std::string();
    };
    std::size_t resolved = 0;  // references to an object of the set itself, followed to their target
    for (const Bytes* source : sources) {
        const ref_index::ReferenceIndex was = ref_index::build_index(ByteView(*source));
        for (const auto& [coord, entry] : was.objects) {
            if (coord.kind != "Program" || entry.name.empty() || entry.name.starts_with("Init")) continue;
            const ref_index::ObjectEntry* written = nullptr;
            for (const auto& [out_coord, out_entry] : now.objects)
                if (out_coord.kind == "Program" && out_entry.name == entry.name) written = &out_entry;
            if (!written) continue;  // not placed
            SCOPED_TRACE(entry.name);
            const std::vector<ref_index::Reference> before = was.refs_from(ref_index::owner_of(coord));
            const std::vector<ref_index::Reference> after = now.refs_from(ref_index::owner_of(written->coord));
            ASSERT_EQ(after.size(), before.size());
            for (std::size_t i = 0; i < after.size(); ++i) {
                EXPECT_EQ(after[i].field, before[i].field) << i;
                EXPECT_EQ(after[i].in_file, before[i].in_file) << before[i].field << " " << i;
                if (before[i].in_file && after[i].in_file) {
                    EXPECT_EQ(name_of(now, after[i].target), name_of(was, before[i].target)) << before[i].field;
                    ++resolved;
                }
            }
        }
    }
    EXPECT_GT(resolved, 0u);
}

std::string kit_name(const ReadBack& set, std::int64_t number) {
    const auto position = object_carrying::kit_position(number);
    if (!position) return "";
    const auto record = kit_sample_refs::kit_record_at(set.inventory, set.bytes, *position);
    if (!record) return "";
    return std::string(record->begin(), std::find(record->begin(), record->begin() + 24, 0));
}

TEST(ExportRecords, DrumKitsOfTwoSetsWithOneNumberBothTravel) {
    RecordsRig rig;
    const Bytes alpha_set = kit_set("Alpha", 11);
    const Bytes beta_set = kit_set("Beta", 22);
    const std::string alpha = rig.import("Alpha", alpha_set);
    const std::string beta = rig.import("Beta", beta_set);
    rig.place(alpha, "Program", 17, 1, 0);
    rig.place(alpha, "Program", 17, 2, 1);
    rig.place(beta, "Program", 17, 1, 2);
    fs::create_directories(rig.temp / "out");
    Json result = rig.exporter.on_plexa_export(
        Json::object({{"outputRoot", (rig.temp / "out").string()}, {"packageName", "Kits"}}));
    ASSERT_EQ(result["blockingErrors"], Json::array()) << dump_json(result);

    const ReadBack out(rig.temp / "out" / "Kits" / "Kits.PCG");
    expect_reads_back_whole(out, {&alpha_set, &beta_set});
    std::map<std::string, std::int64_t> kits;
    for (const char* name : {"Alpha Kit Prog", "Beta Kit Prog"}) {
        const auto references = object_carrying::object_references(out.find("Program", name).record);
        ASSERT_EQ(references.size(), 1u) << name;
        kits[name] = references[0].number;
    }
    EXPECT_EQ(kits["Alpha Kit Prog"], 170);
    EXPECT_NE(kits["Beta Kit Prog"], 170);
    EXPECT_EQ(kit_name(out, kits["Alpha Kit Prog"]), "Alpha Kit");
    EXPECT_EQ(kit_name(out, kits["Beta Kit Prog"]), "Beta Kit");
}

// ---- Set objects and drum patterns of a DUDERU bank built for a NAUTILUS ------------------------

// A user drum pattern: its DPV1 body carries the number, `fill` tells two patterns apart.
groove_table::Pattern drum_pattern(std::uint32_t number, std::uint8_t fill) {
    Bytes body(8, 0xA0);
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(number >> shift));
    body.insert(body.end(), 20, fill);
    return {number, Bytes(28, fill), groove_table::leaf("DPV1", body)};
}

void put_patterns(PcgFixture& set, const std::vector<groove_table::Pattern>& patterns) {
    const Bytes chunk = groove_table::build_dpi1(patterns);
    set.chunk("DPI1", ByteView(chunk).sub(12).to_bytes());
}

void play_pattern(Bytes& record, std::uint16_t number) {
    record[groove_table::PATTERN_NUMBER_AT] = static_cast<std::uint8_t>(number & 0xFF);
    record[groove_table::PATTERN_NUMBER_AT + 1] = static_cast<std::uint8_t>(number >> 8);
    record[groove_table::PATTERN_BANK_AT] = groove_table::USER_BANK;
}

// A Program playing Drum Kit `kit` (Drums mode) or Wave Sequence `wave` (Single mode) on OSC1.
Bytes set_object_program(PcgModel model, const std::string& name, std::optional<std::uint16_t> kit,
                         std::optional<std::uint16_t> wave, std::uint8_t salt) {
    testkit::PcgProgramRecord program{.name = name, .drum_track = {{0, GM_BANK}}};
    if (kit) {
        program.mode_byte = 2;
        program.hd1_zones = {{1, 0, 1, testkit::pcg_numbered_bank_field(0), *kit}};
    } else {
        program.hd1_zones = {{1, 0, 2, testkit::pcg_numbered_bank_field(0), *wave}};
    }
    Bytes record = testkit::pcg_program_record(model, program);
    for (std::size_t i = 200; i < 264; ++i) record[i] = static_cast<std::uint8_t>(salt + i);
    return record;
}

std::int64_t program_bank_id(const Bytes& pcg, std::size_t nth) {
    std::size_t seen = 0;
    for (const PcgBankMap& bank : parse_pcg_inventory_bytes(pcg).bank_maps)
        if (bank.object_type == "Program" && seen++ == nth) return bank.device_bank_id;
    return -1;
}

Bytes field_of(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Steps 0..2 of a Wave Sequence: (field, 14-bit number) each.
std::vector<std::pair<Bytes, std::uint16_t>> steps_of(const Bytes& wave_sequence) {
    std::vector<std::pair<Bytes, std::uint16_t>> out;
    for (const waveseq_steps::StepReference& step : waveseq_steps::step_references(wave_sequence))
        out.emplace_back(Bytes(step.field.begin(), step.field.end()), step.number);
    return out;
}

// The pattern: a DPI1 chunk the NAUTILUS base lacked, marked in DIV1 word 13, holding Duderu's
// pattern 5, which both Programs still play.
void expect_pattern_carried(const Bytes& out, const Bytes& alpha_bytes, const ReadBack::Found& kit_program,
                            const ReadBack::Found& wave_program) {
    const auto dpi1 = groove_table::find_dpi1(out);
    ASSERT_TRUE(dpi1);
    EXPECT_EQ(groove_table::read_patterns(out, static_cast<std::size_t>(dpi1->first)),
              (std::vector<groove_table::Pattern>{drum_pattern(5, 7)}));
    const std::vector<std::uint32_t> words = div1_words(out);
    ASSERT_EQ(words.size(), 15u);
    EXPECT_NE(words[13] >> 24, 0u);
    EXPECT_EQ(div1_words(alpha_bytes)[13] >> 24, 0u);
    for (const ReadBack::Found* found : {&kit_program, &wave_program})
        EXPECT_EQ(ByteView(found->record).u16_le(groove_table::PATTERN_NUMBER_AT), 5);
}

TEST(ExportRecords, ADuderuBankComesRetaggedWithItsKitWaveSequenceAndPatternMappedForTheNautilus) {
    RecordsRig rig;
    // Alpha, the NAUTILUS set the new one is built on: its own Drum Kit 170 and Wave Sequence 150,
    // two Program banks and no drum patterns.
    PcgFixture alpha(PcgModel::Nautilus);
    auto& alpha_programs = alpha.program_bank(PcgIdentity::user(0)).count(8);
    alpha_programs.object(0, testkit::pcg_init_program_record(PcgModel::Nautilus));
    alpha_programs.object(1, set_object_program(PcgModel::Nautilus, "Alpha Kit Prog", 170, {}, 10));
    alpha_programs.object(2, set_object_program(PcgModel::Nautilus, "Alpha Wave", {}, 150, 20));
    auto& alpha_spare = alpha.program_bank(PcgIdentity::user(1)).count(8);
    alpha_spare.object(0, testkit::pcg_init_program_record(PcgModel::Nautilus));
    alpha_spare.object(1, program_bytes("Alpha Spare", 30));
    alpha.program_bank(PcgIdentity::user(2)).count(8).object(0, program_bytes("Alpha Other", 35));
    alpha.drum_kit_bank(PcgIdentity::user(7))
        .record(9, testkit::pcg_drum_kit_record("Alpha Kit", {{36, 0, 1, testkit::pcg_numbered_bank_field(0), 300}}));
    const Bytes alpha_sequence = testkit::pcg_wave_sequence_record(
        "Alpha Seq", 0, {{0, testkit::pcg_numbered_bank_field(0), 810}});
    alpha.wave_sequence_bank(PcgIdentity::user(0)).object(0, alpha_sequence);
    alpha.combination_bank(PcgIdentity::user(0)).count(4);
    alpha.sbk1(1).list_name(0, "Alpha");
    alpha.sdb1(1).list_name(0, "Alpha");
    const Bytes alpha_bytes = alpha.bytes();

    // Duderu: the same numbers hold other objects, made of DUDERU factory samples; its Programs
    // play user drum pattern 5.
    PcgFixture duderu(PcgModel::Duderu);
    auto& duderu_programs = duderu.program_bank(PcgIdentity::user(0)).count(8);
    duderu_programs.object(0, testkit::pcg_init_program_record(PcgModel::Duderu));
    Bytes duderu_kit = set_object_program(PcgModel::Duderu, "Duderu Kit", 170, {}, 40);
    Bytes duderu_wave = set_object_program(PcgModel::Duderu, "Duderu Wave", {}, 150, 50);
    play_pattern(duderu_kit, 5);
    play_pattern(duderu_wave, 5);
    duderu_programs.object(1, duderu_kit);
    duderu_programs.object(2, duderu_wave);
    duderu.drum_kit_bank(PcgIdentity::user(7))
        .record(9, testkit::pcg_drum_kit_record("Duderu Kit", {{36, 0, 1, testkit::pcg_numbered_bank_field(0), 300}}));
    // Steps: DUDERU ROM 810 (NAUTILUS ROM 991), EXs3 stereo 2 (a NAUTILUS factory bank), ROM 6 (none).
    const Bytes duderu_sequence = testkit::pcg_wave_sequence_record(
        "Duderu Seq", 2, {{0, testkit::pcg_numbered_bank_field(0), 810}, {1, testkit::pcg_numbered_bank_field(9), 2},
                          {2, testkit::pcg_numbered_bank_field(0), 6}});
    duderu.wave_sequence_bank(PcgIdentity::user(0)).object(0, duderu_sequence);
    duderu.combination_bank(PcgIdentity::user(0)).count(4);
    put_patterns(duderu, {drum_pattern(5, 7)});
    duderu.sbk1(1).list_name(0, "Duderu");
    duderu.sdb1(1).list_name(0, "Duderu");
    const Bytes duderu_bytes = duderu.bytes();

    const std::string alpha_id = rig.import("Alpha", alpha_bytes);
    const std::string duderu_id = rig.import("Duderu", duderu_bytes);
    rig.project().output.target_device = "nautilus";
    const std::int64_t alpha_bank = program_bank_id(alpha_bytes, 0);
    const std::int64_t duderu_bank = program_bank_id(duderu_bytes, 0);
    rig.place(alpha_id, "Program", static_cast<int>(alpha_bank), 1, 0);
    rig.place(alpha_id, "Program", static_cast<int>(alpha_bank), 2, 1);
    rig.place(duderu_id, "Program", static_cast<int>(duderu_bank), 1, 2);
    rig.place(duderu_id, "Program", static_cast<int>(duderu_bank), 2, 3);
    fs::create_directories(rig.temp / "out");
    Json result = rig.exporter.on_plexa_export(
        Json::object({{"outputRoot", (rig.temp / "out").string()}, {"packageName", "Both"}}));
    ASSERT_EQ(result["blockingErrors"], Json::array()) << dump_json(result);

    const ReadBack out(rig.temp / "out" / "Both" / "Both.PCG");
    expect_reads_back_whole(out, {&alpha_bytes, &duderu_bytes});
    const PcgInventory duderu_inventory = parse_pcg_inventory_bytes(duderu_bytes);
    const PcgInventory alpha_inventory = parse_pcg_inventory_bytes(alpha_bytes);

    // The DUDERU bank came whole over a NAUTILUS filler bank, at its own record size, and took
    // that bank's device bank id, which DIV1 marks.
    const ReadBack::Found kit_program = out.find("Program", "Duderu Kit");
    const ReadBack::Found wave_program = out.find("Program", "Duderu Wave");
    ASSERT_NE(kit_program.bank, nullptr);
    ASSERT_NE(wave_program.bank, nullptr);
    EXPECT_EQ(kit_program.bank, wave_program.bank);
    EXPECT_EQ(kit_program.bank->object_size, 4960);
    EXPECT_NE(kit_program.bank->device_bank_id, duderu_bank);
    ASSERT_NE(find_bank_by_device_id(alpha_inventory, "Program", kit_program.bank->device_bank_id), nullptr);
    EXPECT_EQ(kit_program.slot->index, 1);
    EXPECT_TRUE(marked(div1_words(out.bytes), kit_program.bank->device_bank_id));
    EXPECT_TRUE(marked(div1_words(out.bytes), alpha_bank));
    // Of Alpha's two other banks, the one the DUDERU bank did not fill is left out and unmarked.
    int left_out = 0;
    for (std::size_t nth : {1u, 2u}) {
        const std::int64_t id = program_bank_id(alpha_bytes, nth);
        EXPECT_TRUE(marked(div1_words(alpha_bytes), id));
        if (id == kit_program.bank->device_bank_id) continue;
        ++left_out;
        EXPECT_EQ(find_bank_by_device_id(out.inventory, "Program", id), nullptr);
        EXPECT_FALSE(marked(div1_words(out.bytes), id));
    }
    EXPECT_EQ(left_out, 1);

    // Each record equals its donor's but for the identity tag, the oscillator zones (set-object
    // numbers and factory multisamples follow the NAUTILUS) and the pattern number.
    auto donor = [](const Bytes& bytes, const PcgInventory& inventory, std::int64_t bank, int slot) {
        const PcgBankMap* map = find_bank_by_device_id(inventory, "Program", bank);
        const PcgObjectSlot& at = map->slots[static_cast<std::size_t>(slot)];
        return Bytes(bytes.begin() + at.offset, bytes.begin() + at.offset + map->object_size);
    };
    std::vector<std::pair<std::size_t, std::size_t>> zones{{groove_table::PATTERN_NUMBER_AT, groove_table::PATTERN_NUMBER_AT + 2}};
    for (std::size_t z : sample_program_output::zone_offsets(4960)) zones.push_back({z, z + 19});
    expect_equal_but(kit_program.record, donor(duderu_bytes, duderu_inventory, duderu_bank, 1), zones, "Duderu Kit");
    expect_equal_but(wave_program.record, donor(duderu_bytes, duderu_inventory, duderu_bank, 2), zones, "Duderu Wave");

    // Drum Kits: Alpha's stays 170 as it was; Duderu's travels under another number with its
    // DUDERU ROM drum sample 300 mapped to the NAUTILUS ROM's 1191.
    const auto alpha_kit_refs = object_carrying::object_references(out.find("Program", "Alpha Kit Prog").record);
    const auto duderu_kit_refs = object_carrying::object_references(kit_program.record);
    ASSERT_EQ(alpha_kit_refs.size(), 1u);
    ASSERT_EQ(duderu_kit_refs.size(), 1u);
    EXPECT_EQ(alpha_kit_refs[0].number, 170);
    EXPECT_NE(duderu_kit_refs[0].number, 170);
    EXPECT_EQ(kit_name(out, 170), "Alpha Kit");
    EXPECT_EQ(kit_name(out, duderu_kit_refs[0].number), "Duderu Kit");
    const auto carried_kit = kit_sample_refs::kit_record_at(out.inventory, out.bytes, *object_carrying::kit_position(duderu_kit_refs[0].number));
    ASSERT_TRUE(carried_kit);
    const auto layers = kit_sample_refs::kit_layers(*carried_kit);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(Bytes(layers[0].field.begin(), layers[0].field.end()), testkit::pcg_numbered_bank_field(0));
    EXPECT_EQ(layers[0].number, 1191);
    const auto alpha_kit = kit_sample_refs::kit_record_at(out.inventory, out.bytes, *object_carrying::kit_position(170));
    EXPECT_EQ(kit_sample_refs::kit_layers(*alpha_kit)[0].number, 300);

    // Wave Sequences: Alpha's keeps 150 untouched; Duderu's travels with its steps mapped where
    // the NAUTILUS has the multisample, byte 16 cleared, and the unknown one left.
    const auto alpha_wave_refs = object_carrying::object_references(out.find("Program", "Alpha Wave").record);
    const auto duderu_wave_refs = object_carrying::object_references(wave_program.record);
    ASSERT_EQ(alpha_wave_refs.size(), 1u);
    ASSERT_EQ(duderu_wave_refs.size(), 1u);
    EXPECT_EQ(alpha_wave_refs[0].number, 150);
    EXPECT_NE(duderu_wave_refs[0].number, 150);
    const auto kept = waveseq_steps::wave_sequence_at(out.inventory, out.bytes, 150);
    ASSERT_TRUE(kept);
    EXPECT_EQ(steps_of(*kept), steps_of(alpha_sequence));
    const auto mapped = waveseq_steps::wave_sequence_at(out.inventory, out.bytes, duderu_wave_refs[0].number);
    ASSERT_TRUE(mapped && !mapped->empty());
    EXPECT_EQ(std::string(mapped->begin() + 4, mapped->begin() + 14), "Duderu Seq");
    using Step = std::pair<Bytes, std::uint16_t>;
    EXPECT_EQ(steps_of(*mapped), (std::vector<Step>{{testkit::pcg_numbered_bank_field(0), 991},
                                                    {field_of("9500d48c8350454a8a0b1610d85d87e1"), 2},
                                                    {testkit::pcg_numbered_bank_field(0), 6}}));
    for (std::size_t step : {0u, 1u}) EXPECT_EQ((*mapped)[40 + 34 * step + 5 + 16], 0) << step;
    expect_equal_but(*mapped, duderu_sequence, {{45, 45 + 19}, {79, 79 + 19}}, "Duderu Seq");

    expect_pattern_carried(out.bytes, alpha_bytes, kit_program, wave_program);

    // The step the NAUTILUS has no multisample for is told to the user.
    bool told = false;
    for (const Json& line : result["warnings"]) told = told || line.get<std::string>().find("Wave Sequence step") != std::string::npos;
    EXPECT_TRUE(told) << dump_json(result["warnings"]);
}

TEST(ExportRecords, ACrossSetRepointAPinAndAKeepDrumsCopyArriveAsPlanned) {
    RecordsRig rig;
    // Beta's Combination: timbre 1 plays Beta Lead (to be replaced by Alpha Lead), 2 a General
    // MIDI Program, 3 Beta Keys.
    Bytes combi = testkit::pcg_combination_record(PcgModel::Nautilus, "Beta Combi", {});
    testkit::pcg_put_timbre_entries(combi, {PcgTimbreEntry{0, 1, 17}, PcgTimbreEntry{1, 10, GM_BANK},
                                            PcgTimbreEntry{2, 4, 17}});
    const TwoSets sets = two_sets(rig,
                                  {{1, program_bytes("Alpha Pad", 10)},
                                   {2, program_bytes("Alpha Lead", 20)},
                                   {3, program_bytes("Alpha Pin", 30)},
                                   {4, program_bytes("Alpha Keys", 40)}},
                                  std::nullopt, combi);
    const Bytes& alpha_bytes = sets.alpha;
    const Bytes& beta_bytes = sets.beta;
    const PcgInventory& alpha_inventory = sets.alpha_inventory;
    const PcgInventory& beta_inventory = sets.beta_inventory;
    const std::string& alpha_id = sets.alpha_id;
    rig.place(sets.beta_id, "Combination", 7, 1, 0);
    rig.place(alpha_id, "Program", 17, 1, 1);
    rig.place(alpha_id, "Program", 17, 3, 2);
    rig.place(alpha_id, "Program", 17, 4, 3);
    // Alpha Pin is pinned to slot 006 of the bank that holds it.
    std::string label;
    for (const PcgBankMap& bank : alpha_inventory.bank_maps)
        if (bank.object_type == "Program" && bank.device_bank_id == 17) label = bank.label;
    rig.placement.on_plexa_pin_slot(Json::object({{"targetSetList", "000"}, {"targetSlot", 2}, {"bank", label}, {"slot", 6}}));
    // Alpha Keys plays an octave up in a copy that keeps its drums in place.
    for (PatchSelection& patch : rig.project().patches)
        if (patch.name == "Alpha Keys") patch.object_variant = Json{{"oscTranspose", {{"1", 12}}}};
    // Timbre 1 of Beta Combi plays Alpha Lead, another set's Program.
    rig.replacement.on_plexa_timbre_replace_set(
        Json{{"targetSetList", "000"}, {"targetSlot", 0}, {"timbre", 1},
             {"replacement", Json{{"packageId", alpha_id}, {"deviceBankId", 17}, {"slot", 2}}}});

    fs::create_directories(rig.temp / "out");
    Json result = rig.exporter.on_plexa_export(
        Json::object({{"outputRoot", (rig.temp / "out").string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(result["blockingErrors"], Json::array()) << dump_json(result);
    // The Set List writer fixes the checksums of what it wrote; that is no news for the user.
    for (const Json& line : result["warnings"]) EXPECT_FALSE(line.get<std::string>().starts_with("PCG checksums")) << line;

    const ReadBack out(rig.temp / "out" / "Gig" / "Gig.PCG");
    const std::vector<std::pair<std::size_t, std::size_t>> track_bytes{{DRUM_TRACK_AT, DRUM_TRACK_AT + 2}};

    // The pin holds.
    const ReadBack::Found pinned = out.at("Program", 17, 6);
    ASSERT_NE(pinned.slot, nullptr);
    EXPECT_EQ(pinned.slot->name, "Alpha Pin");
    expect_equal_but(pinned.record, program_of(alpha_bytes, alpha_inventory, 3), track_bytes, "Alpha Pin");

    // The copy: the donor's record but for OSC1's pitch, an octave up.
    const ReadBack::Found keys = out.find("Program", "Alpha Keys");
    ASSERT_NE(keys.bank, nullptr);
    const auto [first, last] = transpose_hazard::OSC_PITCH_AT[1].oscillators[0];
    expect_equal_but(keys.record, program_of(alpha_bytes, alpha_inventory, 4), {{first, last + 1}, track_bytes[0]}, "Alpha Keys");
    const auto [octave, transpose] = transpose_hazard::osc_pitch(keys.record, 1);
    EXPECT_EQ(octave * 12 + transpose, 12);

    // Every playing timbre reaches a Program equal to the one it played, the replaced one Alpha
    // Lead, the General MIDI one unchanged.
    const ReadBack::Found written_combi = out.find("Combination", "Beta Combi");
    ASSERT_NE(written_combi.bank, nullptr);
    std::vector<std::pair<std::size_t, std::size_t>> table;
    for (std::size_t t = 0; t < 16; ++t) table.push_back({2636 + 188 * t, 2636 + 188 * t + 2});
    expect_equal_but(written_combi.record, combi, table, "Beta Combi");
    const std::vector<timbres::CombiTimbre> played = timbres::decode_combi_timbres(written_combi.record);
    ASSERT_GE(played.size(), 3u);
    EXPECT_EQ(played[1].device_bank_id, GM_BANK);
    EXPECT_EQ(played[1].program_slot, 10);
    const struct {
        int timbre;
        const Bytes* bytes;
        const PcgInventory* inventory;
        int slot;
    } reaches[] = {{0, &alpha_bytes, &alpha_inventory, 2}, {2, &beta_bytes, &beta_inventory, 4}};
    for (const auto& r : reaches) {
        const ReadBack::Found reached = out.at("Program", played[r.timbre].device_bank_id, played[r.timbre].program_slot);
        ASSERT_NE(reached.slot, nullptr) << "timbre " << r.timbre;
        expect_equal_but(reached.record, program_of(*r.bytes, *r.inventory, r.slot), track_bytes, "timbre " + std::to_string(r.timbre));
    }
}

// A DUDERU set whose Programs "<prefix> Kit" and "<prefix> Wave" play its Drum Kit 170, its Wave
// Sequence 150 and its user drum pattern 5; `tell` makes the objects of two sets differ.
Bytes duderu_object_set(const std::string& prefix, std::uint8_t tell) {
    PcgFixture set(PcgModel::Duderu);
    auto& programs = set.program_bank(PcgIdentity::user(0)).count(8);
    programs.object(0, testkit::pcg_init_program_record(PcgModel::Duderu));
    Bytes kit = set_object_program(PcgModel::Duderu, prefix + " Kit", 170, {}, tell);
    Bytes wave = set_object_program(PcgModel::Duderu, prefix + " Wave", {}, 150, static_cast<std::uint8_t>(tell + 1));
    play_pattern(kit, 5);
    play_pattern(wave, 5);
    programs.object(1, kit);
    programs.object(2, wave);
    set.drum_kit_bank(PcgIdentity::user(7))
        .record(9, testkit::pcg_drum_kit_record(prefix + " Drums", {{36, 0, 1, testkit::pcg_numbered_bank_field(0), tell}}));
    set.wave_sequence_bank(PcgIdentity::user(0))
        .object(0, testkit::pcg_wave_sequence_record(prefix + " Seq", 0, {{0, testkit::pcg_numbered_bank_field(0), tell}}));
    set.combination_bank(PcgIdentity::user(0)).count(4);
    put_patterns(set, {drum_pattern(5, tell)});
    set.sbk1(1).list_name(0, prefix);
    set.sdb1(1).list_name(0, prefix);
    return set.bytes();
}

TEST(ExportRecords, KitWaveSequenceAndPatternOfTwoDuderuSetsWithTheSameNumbersAllTravel) {
    RecordsRig rig;
    const Bytes alpha_bytes = duderu_object_set("Alpha", 11);
    const Bytes beta_bytes = duderu_object_set("Beta", 22);
    const std::string alpha = rig.import("Alpha", alpha_bytes);
    const std::string beta = rig.import("Beta", beta_bytes);
    rig.project().output.target_device = "duderu";
    const auto alpha_bank = static_cast<int>(program_bank_id(alpha_bytes, 0));
    const auto beta_bank = static_cast<int>(program_bank_id(beta_bytes, 0));
    rig.place(alpha, "Program", alpha_bank, 1, 0);
    rig.place(alpha, "Program", alpha_bank, 2, 1);
    rig.place(beta, "Program", beta_bank, 1, 2);
    rig.place(beta, "Program", beta_bank, 2, 3);
    fs::create_directories(rig.temp / "out");
    Json result = rig.exporter.on_plexa_export(
        Json::object({{"outputRoot", (rig.temp / "out").string()}, {"packageName", "Objects"}}));
    ASSERT_EQ(result["blockingErrors"], Json::array()) << dump_json(result);

    const ReadBack out(rig.temp / "out" / "Objects" / "Objects.PCG");
    const auto dpi1 = groove_table::find_dpi1(out.bytes);
    ASSERT_TRUE(dpi1);
    const std::vector<groove_table::Pattern> patterns =
        groove_table::read_patterns(out.bytes, static_cast<std::size_t>(dpi1->first));
    auto pattern = [&](std::int64_t number) -> std::optional<groove_table::Pattern> {
        for (const groove_table::Pattern& p : patterns)
            if (p.number == number) return p;
        return std::nullopt;
    };

    // Each Program reaches, under whatever number, an object equal to its own set's.
    struct Case {
        std::string prefix;
        std::uint8_t tell;
    };
    std::set<std::int64_t> kits, waves, grooves;
    for (const Case& c : {Case{"Alpha", 11}, Case{"Beta", 22}}) {
        const ReadBack::Found kit_program = out.find("Program", c.prefix + " Kit");
        const ReadBack::Found wave_program = out.find("Program", c.prefix + " Wave");
        ASSERT_NE(kit_program.bank, nullptr);
        ASSERT_NE(wave_program.bank, nullptr);
        const auto kit_refs = object_carrying::object_references(kit_program.record);
        const auto wave_refs = object_carrying::object_references(wave_program.record);
        ASSERT_EQ(kit_refs.size(), 1u) << c.prefix;
        ASSERT_EQ(wave_refs.size(), 1u) << c.prefix;
        kits.insert(kit_refs[0].number);
        waves.insert(wave_refs[0].number);
        EXPECT_EQ(kit_name(out, kit_refs[0].number), c.prefix + " Drums");
        const auto kit = kit_sample_refs::kit_record_at(out.inventory, out.bytes, *object_carrying::kit_position(kit_refs[0].number));
        ASSERT_TRUE(kit);
        EXPECT_EQ(kit_sample_refs::kit_layers(*kit).at(0).number, c.tell) << "DUDERU layers stay on a DUDERU";
        const auto sequence = waveseq_steps::wave_sequence_at(out.inventory, out.bytes, wave_refs[0].number);
        ASSERT_TRUE(sequence && !sequence->empty());
        expect_equal_but(*sequence, testkit::pcg_wave_sequence_record(c.prefix + " Seq", 0, {{0, testkit::pcg_numbered_bank_field(0), c.tell}}),
                         {}, c.prefix + " Seq");
        for (const ReadBack::Found* found : {&kit_program, &wave_program}) {
            const std::int64_t number = ByteView(found->record).u16_le(groove_table::PATTERN_NUMBER_AT);
            grooves.insert(number);
            const auto played = pattern(number);
            ASSERT_TRUE(played) << c.prefix << " plays pattern " << number;
            // The set's own pattern, its number word following where it landed.
            EXPECT_EQ(*played, drum_pattern(static_cast<std::uint32_t>(number), c.tell)) << c.prefix;
        }
    }
    EXPECT_EQ(kits.size(), 2u);
    EXPECT_TRUE(kits.contains(170));
    EXPECT_EQ(waves.size(), 2u);
    EXPECT_TRUE(waves.contains(150));
    EXPECT_EQ(grooves, (std::set<std::int64_t>{5, 999}));
    EXPECT_EQ(patterns.size(), 2u);
}

TEST(ExportRecords, AWaveSequenceBothKeyboardsPlayIsLeftAsItIsAndTold) {
    RecordsRig rig;
    // The same factory-only Wave Sequence 150 in a NAUTILUS and a DUDERU set travels once, so the
    // DUDERU numbering of its steps would be wrong for one of the two Programs that play it.
    const Bytes sequence = testkit::pcg_wave_sequence_record("Shared Seq", 0, {{0, testkit::pcg_numbered_bank_field(0), 810}});
    PcgFixture alpha(PcgModel::Nautilus);
    auto& alpha_programs = alpha.program_bank(PcgIdentity::user(0)).count(8);
    alpha_programs.object(0, testkit::pcg_init_program_record(PcgModel::Nautilus));
    alpha_programs.object(1, set_object_program(PcgModel::Nautilus, "Alpha Wave", {}, 150, 20));
    alpha.program_bank(PcgIdentity::user(1)).count(8).object(0, testkit::pcg_init_program_record(PcgModel::Nautilus));
    alpha.wave_sequence_bank(PcgIdentity::user(0)).object(0, sequence);
    alpha.combination_bank(PcgIdentity::user(0)).count(4);
    alpha.sbk1(1).list_name(0, "Alpha");
    alpha.sdb1(1).list_name(0, "Alpha");
    const Bytes alpha_bytes = alpha.bytes();
    PcgFixture duderu(PcgModel::Duderu);
    auto& duderu_programs = duderu.program_bank(PcgIdentity::user(0)).count(8);
    duderu_programs.object(0, testkit::pcg_init_program_record(PcgModel::Duderu));
    duderu_programs.object(1, set_object_program(PcgModel::Duderu, "Duderu Wave", {}, 150, 50));
    duderu.wave_sequence_bank(PcgIdentity::user(0)).object(0, sequence);
    duderu.combination_bank(PcgIdentity::user(0)).count(4);
    duderu.sbk1(1).list_name(0, "Duderu");
    duderu.sdb1(1).list_name(0, "Duderu");
    const Bytes duderu_bytes = duderu.bytes();

    const std::string alpha_id = rig.import("Alpha", alpha_bytes);
    const std::string duderu_id = rig.import("Duderu", duderu_bytes);
    rig.project().output.target_device = "nautilus";
    rig.place(alpha_id, "Program", static_cast<int>(program_bank_id(alpha_bytes, 0)), 1, 0);
    rig.place(duderu_id, "Program", static_cast<int>(program_bank_id(duderu_bytes, 0)), 1, 1);
    fs::create_directories(rig.temp / "out");
    Json result = rig.exporter.on_plexa_export(
        Json::object({{"outputRoot", (rig.temp / "out").string()}, {"packageName", "Shared"}}));
    ASSERT_EQ(result["blockingErrors"], Json::array()) << dump_json(result);

    const ReadBack out(rig.temp / "out" / "Shared" / "Shared.PCG");
    expect_reads_back_whole(out, {&alpha_bytes, &duderu_bytes});
    for (const char* name : {"Alpha Wave", "Duderu Wave"}) {
        const auto refs = object_carrying::object_references(out.find("Program", name).record);
        ASSERT_EQ(refs.size(), 1u) << name;
        EXPECT_EQ(refs[0].number, 150) << name;
    }
    const auto kept = waveseq_steps::wave_sequence_at(out.inventory, out.bytes, 150);
    ASSERT_TRUE(kept);
    EXPECT_EQ(steps_of(*kept), steps_of(sequence));
    bool told = false;
    for (const Json& line : result["warnings"])
        told = told || line.get<std::string>().starts_with("Wave Sequence 150 is played by sounds of both keyboards");
    EXPECT_TRUE(told) << dump_json(result["warnings"]);
}

}  // namespace
}  // namespace quorvex
