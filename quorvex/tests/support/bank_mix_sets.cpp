/*
 * Builds three set folders for tests below one parent. Each set's .PCG is made in memory by
 * bank_sounds_pcg and handed on as bytes with the files it goes with. A zone finds its multisample
 * by bank id and number alone, so the numbers in a sound's zone list must match the first column
 * of the rows passed in the same call.
 */
#include "support/bank_mix_sets.hpp"

#include "support/pcg_fixture.hpp"

namespace quorvex::testkit {

std::string bank_sounds_pcg(const std::string& list, const std::vector<BankSound>& sounds, bool ballads) {
    constexpr PcgModel model = PcgModel::Duderu;
    PcgFixture pcg(model);
    auto& bank = pcg.program_bank(PcgIdentity::user(0)).count(16);
    // Every slot gets an Init record first; the sounds then replace slots 1 and up, which leaves
    // room for 15 of them.
    for (std::size_t slot = 0; slot < 16; ++slot) bank.object(slot, pcg_init_program_record(model));
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        PcgProgramRecord record{.name = sounds[i].name};
        // The position in the list becomes the zone index: "Flute & Choir" with numbers 2, 1 gets
        // number 2 on zone 0 and number 1 on zone 1.
        for (std::size_t zone = 0; zone < sounds[i].zones.size(); ++zone)
            record.hd1_zones.push_back({1, static_cast<int>(zone), 1, pcg_user_bank_field(sounds[i].zones[zone].first),
                                        sounds[i].zones[zone].second});
        bank.object(i + 1, pcg_program_record(model, record));
    }
    pcg.combination_bank(PcgIdentity::user(0)).count(4);
    auto& sbk1 = pcg.sbk1(8).list_name(0, list);
    auto& sdb1 = pcg.sdb1(8).list_name(0, list);
    if (ballads && !sounds.empty()) {
        // The bank number is read back from the bytes built so far, so the program bank must
        // already be in the fixture.
        const int p = first_program_bank(pcg.bytes());
        // Patch 1 is the first sound, since sound i sits in slot i + 1. Both list chunks get the
        // same name and entry.
        sbk1.list_name(5, "Ballads").slot(5, 0, {.name = sounds.front().name, .bank = p, .patch = 1});
        sdb1.list_name(5, "Ballads").slot(5, 0, Sdb1Slot{sounds.front().name, {1, static_cast<std::uint8_t>(p), 1, 6}});
    }
    return pcg.build().as_string();
}

BankMixSets bank_mix_sets(const std::filesystem::path& parent) {
    BankMixSets out;
    out.live = banked_donor_set(parent, "LIVE_2024", LIVE_BANK,
                                {{1, "VOX_C001.KMP", "Vox Choir", {"VOXC_C3.KSF", "VOXC_C4.KSF"}, 911},
                                 {2, "FLUTE002.KMP", "Flute", {"FLUTE_C4.KSF"}, 913},
                                 {3, "BELLS003.KMP", "Bells", {"BELLS_C5.KSF"}, 917}},
                                bank_sounds_pcg("LIVE_2024", {{"Vox Choir Pad", {{LIVE_BANK, 1}}},
                                                              {"Flute & Choir", {{LIVE_BANK, 2}, {LIVE_BANK, 1}}},
                                                              {"Bell Keys", {{LIVE_BANK, 3}}}}));
    out.spring = banked_donor_set(parent, "SPRING", SPRING_BANK,
                                  {{1, "SPR_PAD001.KMP", "Spring Pad", {"SPAD_C3.KSF"}, 919},
                                   {2, "SPR_STR002.KMP", "Spring Str", {"SSTR_C3.KSF", "SSTR_C5.KSF"}, 929},
                                   {3, "SPR_KEY003.KMP", "Spring Keys", {"SKEY_C4.KSF"}, 937}},
                                  bank_sounds_pcg("SPRING", {{"Spring Pad", {{SPRING_BANK, 1}}},
                                                             {"Spring Strings", {{SPRING_BANK, 2}, {SPRING_BANK, 3}}}}));
    SetFolderFixture mine;
    mine.name = "MINE";
    // An empty zone list leaves "My Lead" without a reference to any sample bank.
    mine.pcg_bytes = bank_sounds_pcg("Mine", {{"My Lead", {}}}, true);
    out.mine = build_set_folder(parent, mine);
    return out;
}

}  // namespace quorvex::testkit
