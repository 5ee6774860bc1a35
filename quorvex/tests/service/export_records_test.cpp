// Exported records read back on their own: Programs and a Combination from two NAUTILUS sets are
// placed, exported through plexa.export and found again in the package's .PCG with the chunk
// reader. Each written record equals its donor's but for the identity tag and the references that
// follow moved Programs; every playing timbre and Drum Track reaches a Program equal to the
// donor's; the banks nothing uses are left out and their DIV1 marks cleared.
#include <gtest/gtest.h>

#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "service/donor_import.hpp"
#include "service/export_service.hpp"
#include "service/placed_sounds.hpp"
#include "service/placement.hpp"
#include "service/set_state.hpp"
#include "support/pcg_fixture.hpp"
#include "support/service_rig.hpp"
#include "support/set_folder_fixture.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
namespace timbres = hd1_timbre_decoding;
namespace tracks = hd1_kit_track_decoding;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PcgTimbreEntry;

// A reference to device bank 6 points at a General MIDI Program that neither set carries, so the
// export has nothing to move for it and must leave it as it is.
constexpr std::uint8_t GM_BANK = 6;
// Bytes 2686 and 2687 may be rewritten when the Program they name lands elsewhere, so comparisons
// leave them out and the reference is checked by decoding it instead.
constexpr std::size_t DRUM_TRACK_AT = 2686;  // slot byte, then bank byte

// A NAUTILUS Program whose bytes 200..263 tell it apart, with its Drum Track on (slot, bank).
Bytes program(const std::string& name, std::uint8_t salt, std::uint8_t track_slot = 0,
              std::uint8_t track_bank = GM_BANK) {
    Bytes record = testkit::pcg_program_record(PcgModel::Nautilus, {.name = name, .drum_track = {{track_slot, track_bank}}});
    // The sum wraps at 256: salt 10 gives 210 at byte 200 and 0 at byte 246. Two records with
    // different salts differ in each of these 64 bytes, so a record swapped for another cannot
    // pass the comparison.
    for (std::size_t i = 200; i < 264; ++i) record[i] = static_cast<std::uint8_t>(salt + i);
    return record;
}

struct Set {
    std::string pcg;
    std::string package_id;
};

std::string bytes_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Members are built in the order declared, so sounds, set_state and exporter must stay above
// placement, which is handed all three. They share one host and state, which is how the exporter
// sees what was imported and placed.
struct RecordsRig : testkit::ServiceRig {
    PlacedSounds sounds{state(), host().log()};
    SetState set_state{host(), state(), sounds};
    DonorImport importer{host(), state()};
    Export exporter{host(), state()};
    Placement placement{host(), state(), sounds, set_state, exporter};

    // Writes the set to a folder of its own below temp and imports it from there. The returned
    // package id is what place() needs, so the import has to come first.
    std::string import(const std::string& name, const Bytes& pcg) {
        testkit::SetFolder set = testkit::piano_set_folder(temp / "sets", name, bytes_text(pcg));
        return importer.on_donor_import(Json::object({{"path", set.root.string()}}))["packageId"];
    }
    // Bank and slot say where the object stands in its donor set; target is the slot it takes in
    // the new one.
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
        : bytes(read_set_file(path, SetFileKind::Pcg)), inventory(parse_pcg_inventory(path)) {}

    // Both pointers lead into the inventory of the ReadBack that made them, so they must not
    // outlive it, while the record is a copy. They stay null when nothing was found.
    struct Found {
        const PcgBankMap* bank = nullptr;
        const PcgObjectSlot* slot = nullptr;
        Bytes record;
    };
    // Runs through all banks without stopping at the first match, so that a sound written twice is
    // noticed. A missing name records a failure but still returns, which leaves the caller to
    // check bank before using the rest.
    Found find(const std::string& type, const std::string& name) const {
        Found out;
        for (const PcgBankMap& bank : inventory.bank_maps)
            for (const PcgObjectSlot& slot : bank.slots)
                if (bank.object_type == type && slot.name == name) {
                    EXPECT_EQ(out.bank, nullptr) << name << " is in the set twice";
                    // Slot offsets count from the start of the file and the length comes from the
                    // bank, since its records share one size.
                    out = {&bank, &slot, Bytes(bytes.begin() + slot.offset, bytes.begin() + slot.offset + bank.object_size)};
                }
        EXPECT_NE(out.bank, nullptr) << name << " is not in the set";
        return out;
    }
    // Looks up by address instead of by name, which is how a reference inside a record is
    // followed. An absent bank or a slot past the bank's end gives an empty result without
    // recording a failure, so callers test slot themselves.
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
    // The loop below indexes both records by the donor's length, so unequal sizes must end the
    // helper here. Only the helper returns; the test that called it goes on.
    ASSERT_EQ(written.size(), donor.size()) << what;
    // The first four bytes belong to the slot a record stands in, not to the sound. The list was
    // taken by value, so this addition does not reach the caller's.
    skip.push_back({0, 4});
    for (std::size_t i = 0; i < donor.size(); ++i) {
        bool skipped = false;
        // Ranges are half open: {2686, 2688} skips bytes 2686 and 2687 and compares 2688 again.
        for (const auto& [from, to] : skip) skipped = skipped || (i >= from && i < to);
        if (!skipped && written[i] != donor[i]) {
            // One failure for the first differing byte is enough; a wrong record would otherwise
            // report thousands.
            ADD_FAILURE() << what << " differs from its donor at byte " << i;
            return;
        }
    }
}

// Reads the first DIV1 payload as big-endian 32-bit words and ignores a tail shorter than four
// bytes. Without a DIV1 the list is empty, and marked() then answers false for any bank.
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
    // The marks read here sit in the upper half of a word, so bit 1 is tested at position 17 from
    // the lowest. A bank with no presence bit, or a word past the end, counts as not marked.
    return bit && static_cast<std::size_t>(bit->word) < words.size() &&
           ((words[static_cast<std::size_t>(bit->word)] >> (16 + bit->bit)) & 1) != 0;
}

TEST(ExportRecords, DonorRecordsArriveWithTheirReferencesFollowingTheirPrograms) {
    RecordsRig rig;
    // Alpha: a Drum Track chain Pad -> Drums -> Perc, a Combination on Bass, a GM Program and Pad,
    // and a second Program bank nothing plays.
    PcgFixture alpha(PcgModel::Nautilus);
    // User bank 0 is device bank 17 in the references and calls below, and user bank 1 is 18.
    auto& alpha_programs = alpha.program_bank(PcgIdentity::user(0)).count(8);
    alpha_programs.object(0, program("Init Program", 0));
    // Pad's Drum Track names slot 2 of bank 17 and that of Drums names slot 3. Perc keeps the
    // default General MIDI reference, which ends the chain.
    alpha_programs.object(1, program("Alpha Pad", 10, 2, 17));
    alpha_programs.object(2, program("Alpha Drums", 20, 3, 17));
    alpha_programs.object(3, program("Alpha Perc", 30));
    alpha_programs.object(4, program("Alpha Bass", 40));
    alpha.program_bank(PcgIdentity::user(1)).count(4).object(0, program("Alpha Spare", 50));
    Bytes combi = testkit::pcg_combination_record(PcgModel::Nautilus, "Alpha Combi", {});
    for (std::size_t i = 100; i < 160; ++i) combi[i] = static_cast<std::uint8_t>(i * 3);
    // Timbres 0 and 2 play Bass and Pad, timbre 1 plays General MIDI slot 10, and timbre 3, the
    // one with 0x10, does not play and names a slot that was given no Program.
    testkit::pcg_put_timbre_entries(combi, {PcgTimbreEntry{0, 4, 17}, PcgTimbreEntry{1, 10, GM_BANK},
                                            PcgTimbreEntry{2, 1, 17}, PcgTimbreEntry{3, 5, 17, 0x10}});
    alpha.combination_bank(PcgIdentity::user(0)).count(4).object(1, combi);
    alpha.sbk1(1).list_name(0, "Alpha");
    const Bytes alpha_bytes = alpha.bytes();

    // Beta: two Programs on Alpha's home slots.
    PcgFixture beta(PcgModel::Nautilus);
    // Slots 1 and 4 are those of Alpha Pad and Alpha Bass, so the two sets compete for the same
    // addresses.
    auto& beta_programs = beta.program_bank(PcgIdentity::user(0)).count(8);
    beta_programs.object(1, program("Beta Lead", 60));
    beta_programs.object(4, program("Beta Keys", 70));
    beta.sbk1(1).list_name(0, "Beta");
    const Bytes beta_bytes = beta.bytes();

    const std::string alpha_id = rig.import("Alpha", alpha_bytes);
    const std::string beta_id = rig.import("Beta", beta_bytes);
    rig.place(beta_id, "Program", 17, 1, 0);
    rig.place(beta_id, "Program", 17, 4, 1);
    // The Combination needs Bass and Pad, and Pad's Drum Track needs Drums and Perc. Perc and Bass
    // are also placed on their own below, yet each may be written only once, which find() checks.
    rig.place(alpha_id, "Combination", 7, 1, 2);
    rig.place(alpha_id, "Program", 17, 3, 3);
    rig.place(alpha_id, "Program", 17, 4, 4);  // Alpha, the base, brings the most sounds
    fs::create_directories(rig.temp / "out");
    Json result = rig.exporter.on_plexa_export(
        Json::object({{"outputRoot", (rig.temp / "out").string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(result["blockingErrors"], Json::array()) << dump_json(result);

    const PcgInventory alpha_inventory = parse_pcg_inventory_bytes(alpha_bytes);
    const PcgInventory beta_inventory = parse_pcg_inventory_bytes(beta_bytes);
    // Cuts the untouched record out of a donor set. The bank and slot must exist there, as they do
    // for the calls below, because the lookup is used directly.
    auto donor = [](const Bytes& bytes, const PcgInventory& inventory, const std::string& type, int bank, int slot) {
        const PcgBankMap* map = find_bank_by_device_id(inventory, type, bank);
        const PcgObjectSlot& at = map->slots[static_cast<std::size_t>(slot)];
        return Bytes(bytes.begin() + at.offset, bytes.begin() + at.offset + map->object_size);
    };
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
        expect_equal_but(found.record, donor(*p.bytes, *p.inventory, "Program", 17, p.slot), track_bytes, p.name);
        // The slot's own identity tag, not the donor's.
        EXPECT_EQ(Bytes(found.record.begin(), found.record.begin() + 4),
                  Bytes(out.bytes.begin() + found.slot->offset, out.bytes.begin() + found.slot->offset + 4));
    }

    // The Drum Track chain follows its Programs wherever they landed.
    const std::vector<std::string> chain{"Alpha Pad", "Alpha Drums", "Alpha Perc"};
    // Three names make two links, Pad to Drums and Drums to Perc; each is decoded from the written
    // record and followed to the slot it names.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        const auto reference = tracks::drum_track_reference(out.find("Program", chain[i]).record);
        ASSERT_TRUE(reference) << chain[i];
        const ReadBack::Found played = out.at("Program", reference->device_bank_id, reference->program_slot);
        ASSERT_NE(played.slot, nullptr) << chain[i];
        EXPECT_EQ(played.slot->name, chain[i + 1]);
    }
    EXPECT_EQ(tracks::drum_track_reference(out.find("Program", "Alpha Perc").record)->device_bank_id, GM_BANK);

    // Beta took Alpha's home slots first, so the Combination's timbres were repointed.
    const ReadBack::Found written_combi = out.find("Combination", "Alpha Combi");
    ASSERT_NE(written_combi.bank, nullptr);
    std::vector<std::pair<std::size_t, std::size_t>> table;
    // The 16 timbre entries start at 2636 and stand 188 bytes apart, the last at 5456. Only the
    // first two bytes of each may change, and the decoded timbres below check those.
    for (std::size_t t = 0; t < 16; ++t) table.push_back({2636 + 188 * t, 2636 + 188 * t + 2});
    expect_equal_but(written_combi.record, combi, table, "Alpha Combi");
    const std::vector<timbres::CombiTimbre> played = timbres::decode_combi_timbres(written_combi.record);
    const std::vector<timbres::CombiTimbre> own = timbres::decode_combi_timbres(combi);
    ASSERT_EQ(played.size(), own.size());
    EXPECT_EQ(played[1].device_bank_id, GM_BANK);
    EXPECT_EQ(played[1].program_slot, 10);
    EXPECT_EQ(played[3].device_bank_id, 17) << "a timbre that does not play keeps its bytes";
    EXPECT_EQ(played[3].program_slot, 5);
    int moved = 0;
    // Only these two play Programs that came from Alpha. Each is followed to the record it
    // reaches, which must be the donor's by content, whatever address it now has.
    for (int t : {0, 2}) {
        const ReadBack::Found reached = out.at("Program", played[t].device_bank_id, played[t].program_slot);
        ASSERT_NE(reached.slot, nullptr);
        expect_equal_but(reached.record, donor(alpha_bytes, alpha_inventory, "Program", 17, own[t].program_slot),
                         track_bytes, "timbre " + std::to_string(t));
        moved += played[t].device_bank_id != own[t].device_bank_id || played[t].program_slot != own[t].program_slot;
    }
    // At least one timbre must have a new address; otherwise the checks above would hold even if
    // the export never rewrote a reference.
    EXPECT_GT(moved, 0);

    // The bank nothing plays is left out, and the DIV1 no longer marks it.
    EXPECT_EQ(find_bank_by_device_id(out.inventory, "Program", 18), nullptr);
    // The donor did mark bank 18, so its absence from the written DIV1 comes from the export. Bank
    // 17 staying marked rules out an empty or missing DIV1 as the reason.
    EXPECT_TRUE(marked(div1_words(alpha_bytes), 18));
    EXPECT_FALSE(marked(div1_words(out.bytes), 18));
    EXPECT_TRUE(marked(div1_words(out.bytes), 17));
}

}  // namespace
}  // namespace quorvex
