// The banks of the keyboard a new set replaces, told with the owner's sounds there: each bank as
// the keyboard built for names it, one sound and many, a carried bank, the banks holding none of
// the owner's sounds told together, and a base that stands for no set of the owner's.
#include "core/export/replaced_banks.hpp"

#include <gtest/gtest.h>

#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex {
namespace {

// A bank of that kind and device bank id holding `names`.
PcgBankMap bank_of(const std::string& type, std::int64_t id, const std::vector<std::string>& names) {
    // The slots follow the order of the names given, and the bank has exactly as many slots as
    // names. A name such as "Init Program" or an empty string still makes a slot, which lets a
    // test set up a bank that has slots but none of the owner's sounds.
    PcgBankMap bank;
    bank.object_type = type;
    bank.device_bank_id = id;
    // The label reads like "Program Bank 0", while the expected lines say "Program bank A" or
    // "Program bank INT-A". The names in those lines therefore have to come from the kind, the
    // bank id and the keyboard, not from this label.
    bank.label = type + " Bank " + std::to_string(id);
    for (std::size_t i = 0; i < names.size(); ++i) {
        PcgObjectSlot slot;
        // The index is the position in the list, counted from zero. The tests below rely on it
        // when they name a slot: {"Program", 0, 2} is the third name of Program bank 0.
        slot.index = static_cast<std::int64_t>(i);
        slot.name = names[i];
        bank.slots.push_back(slot);
    }
    return bank;
}

// The banks are taken by value and moved in, so a call can pass a braced list. Their order is
// kept, and the tests rely on it for the order of the expected lines. Only the bank maps are set;
// the rest of the inventory stays at its defaults.
PcgInventory inventory_of(std::vector<PcgBankMap> banks) {
    PcgInventory inventory;
    inventory.bank_maps = std::move(banks);
    return inventory;
}

TEST(ReplacedBanks, EachBankAsTheKeyboardNamesItWithTheOwnersSoundsThere) {
    // Program bank 0 brings one sound besides its Inits, yet its line below speaks of 2 sounds.
    // The count is of what the owner would lose, not of what arrives.
    const PcgInventory written = inventory_of({bank_of("Program", 0, {"Init Program", "Reed EP", "Init Program"}),
                                               bank_of("Program", 1, {"Init Program"}),
                                               bank_of("Program", 2, {"Tine Keys"}),
                                               bank_of("Combination", 0, {"Init Combination"})});
    // These names give the counts in the lines: Grand and Strings make 2 in Program bank 0, Pad
    // makes 1 in bank 1, and the Inits in Program bank 2 and in the Combination bank count as 0.
    const PcgInventory mine = inventory_of({bank_of("Program", 0, {"Grand", "Strings", "Init Program"}),
                                            bank_of("Program", 1, {"Pad"}),
                                            bank_of("Program", 2, {"Init Program"}),
                                            bank_of("Combination", 0, {"Init Combination"})});
    // The owner's record is given the address of the inventory, so that inventory must be declared
    // first and outlive each call that uses the record.
    const OwnerBanks owner{"STUDIO", &mine, nullptr};
    // The note is matched to a written bank by kind and id: Program 2 is bank C on one keyboard
    // and INT-C on the other. The last two values are the set and the bank it was carried from,
    // and they appear in its line as "the whole bank USER-A of LIVE_2024".
    const std::vector<CarriedBankNote> carried{{"Program", 2, "LIVE_2024", "USER-A"}};
    struct Case {
        const char* keyboard;
        std::vector<std::string> lines;
    };
    // Both cases use the same inventories, so only the bank names may differ: id 0 is A for
    // nautilus and INT-A for duderu. The lines keep the order of the written banks. The wording
    // follows the count, with "sounds" and "them" for 2 but "sound" and "it" for 1.
    for (const Case& c : std::vector<Case>{
             {"nautilus",
              {"Program bank A: your set STUDIO holds 2 sounds there now, and loading this set replaces them with "
               "the sounds of this set (the rest of the bank holds Inits).",
               "Program bank B: your set STUDIO holds 1 sound there now, and loading this set replaces it with the "
               "sounds of this set (the rest of the bank holds Inits).",
               "Program bank C takes the whole bank USER-A of LIVE_2024, every sound in it; your set STUDIO holds "
               "no sounds there now, so none of yours is replaced.",
               "Combination bank A: your set STUDIO holds no sounds there now, so none of yours is replaced."}},
             {"duderu",
              {"Program bank INT-A: your set STUDIO holds 2 sounds there now, and loading this set replaces them "
               "with the sounds of this set (the rest of the bank holds Inits).",
               "Program bank INT-B: your set STUDIO holds 1 sound there now, and loading this set replaces it with "
               "the sounds of this set (the rest of the bank holds Inits).",
               "Program bank INT-C takes the whole bank USER-A of LIVE_2024, every sound in it; your set STUDIO "
               "holds no sounds there now, so none of yours is replaced.",
               "Combination bank INT-A: your set STUDIO holds no sounds there now, so none of yours is replaced."}},
         }) {
        SCOPED_TRACE(c.keyboard);
        EXPECT_EQ(replaced_bank_lines(written, c.keyboard, owner, carried), c.lines);
    }
}

TEST(ReplacedBanks, BanksWithNoneOfTheOwnersSoundsAreToldTogether) {
    // The Program ids skip 2, so the sentence has to say "A, B and D". A letter comes from the
    // bank's id, not from its place in the list.
    const PcgInventory written = inventory_of({bank_of("Program", 0, {"Reed EP"}), bank_of("Program", 1, {"Keys"}),
                                               bank_of("Program", 3, {"Pad"}), bank_of("Combination", 1, {"Layer"})});
    // Three ways of holding none of the owner's sounds meet here: bank 0 has only an Init, bank 1
    // has a slot with an empty name, and Program bank 3 and Combination bank 1 are absent. All
    // four banks end up in the same sentence.
    const PcgInventory mine = inventory_of({bank_of("Program", 0, {"Init Program"}), bank_of("Program", 1, {""})});
    EXPECT_EQ(replaced_bank_lines(written, "nautilus", OwnerBanks{"STUDIO", &mine, nullptr}, {}),
              (std::vector<std::string>{"Program banks A, B and D and Combination bank B: your set STUDIO holds no "
                                        "sounds there now, so none of yours is replaced."}));
    // A base that is no emptied copy of the owner's set: the banks are named, without counts.
    EXPECT_EQ(replaced_bank_lines(written, "nautilus", std::nullopt, {}),
              (std::vector<std::string>{"Program banks A, B and D and Combination bank B: loading this set replaces "
                                        "what the keyboard holds there."}));
    // With no bank written there is nothing to replace, so the result is an empty list and not a
    // sentence without bank names.
    EXPECT_EQ(replaced_bank_lines(inventory_of({}), "nautilus", std::nullopt, {}), std::vector<std::string>{});
}

// Adding to the owner's own set: each bank that receives new sounds is named with the owner's
// sounds there, which come back as saved, and whose slots the new sounds take; the other banks
// are told together.
TEST(ReplacedBanks, AddingToTheOwnersSetTellsWhatEachBankPutsBack) {
    // Each bank stands for a different outcome: bank 0 has sounds and free slots, bank 1 only a
    // sound, bank 2 free slots that will be used, bank 3 a free slot that stays unused, and the
    // Combination bank one of each.
    const PcgInventory mine = inventory_of({bank_of("Program", 0, {"Grand", "Old Pad", "Init Program", "Init Program"}),
                                            bank_of("Program", 1, {"Strings"}),
                                            bank_of("Program", 2, {"Init Program", "Init Program"}),
                                            bank_of("Program", 3, {"Init Program"}),
                                            bank_of("Combination", 0, {"Split", "Init Combination"})});
    // Compared slot by slot with the owner's Program bank 0, Grand stays in slot 0, Reed EP takes
    // Old Pad's slot 1 and Tine takes the Init in slot 2. So of 2 sounds held, one is replaced and
    // one put back, and one new sound is added in an Init's slot.
    const PcgInventory written = inventory_of({bank_of("Program", 0, {"Grand", "Reed EP", "Tine", "Init Program"}),
                                               bank_of("Program", 1, {"Strings"}),
                                               bank_of("Program", 2, {"Keys", "Init Program"}),
                                               bank_of("Program", 3, {"Init Program"}),
                                               bank_of("Combination", 0, {"Split", "Layer"})});
    const OwnerBanks owner{"STUDIO_N", &mine, nullptr};
    // Each entry is a kind, a bank id and a slot index, and together they cover exactly the slots
    // where the two inventories differ. Program banks 1 and 3 have no entry, so they are told as
    // banks that receive nothing new.
    const std::set<AddedSlot> added{{"Program", 0, 1}, {"Program", 0, 2}, {"Program", 2, 0}, {"Combination", 0, 1}};
    struct Case {
        const char* keyboard;
        std::set<BankKey> changes;  // the banks that come back with the owner's changes
        std::vector<std::string> lines;
    };
    // The expected order is not the written order: banks that receive new sounds come first, then
    // B, whose sound is put back, then D, which holds none. In the second case the two marked
    // banks gain the ending about changes from Edit my set, while INT-C, which is not marked, does
    // not.
    for (const Case& c : std::vector<Case>{
             {"nautilus", {},
              {"Program bank A: your set STUDIO_N holds 2 sounds there now; loading MINE.PCG replaces 'Old Pad' with "
               "a new sound (you said it may be replaced: nothing in your set plays it), adds 1 new sound in slots "
               "that held Inits and puts your other sound back as you saved it.",
               "Program bank C: your set STUDIO_N holds no sounds there now; loading MINE.PCG puts 1 new sound "
               "there, in slots that held Inits.",
               "Combination bank A: your set STUDIO_N holds 1 sound there now; loading MINE.PCG adds 1 new sound in "
               "slots that held Inits and puts your sound back as you saved it.",
               "Program bank B: loading MINE.PCG puts back the 1 sound your set STUDIO_N holds there as you saved it.",
               "Program bank D: your set STUDIO_N holds no sounds there now, so none of yours is replaced."}},
             {"duderu", {{"Program", 0}, {"Combination", 0}},
              {"Program bank INT-A: your set STUDIO_N holds 2 sounds there now; loading MINE.PCG replaces 'Old Pad' "
               "with a new sound (you said it may be replaced: nothing in your set plays it), adds 1 new sound in "
               "slots that held Inits and puts your other sound back as you saved it, with your changes from Edit "
               "my set.",
               "Program bank INT-C: your set STUDIO_N holds no sounds there now; loading MINE.PCG puts 1 new sound "
               "there, in slots that held Inits.",
               "Combination bank INT-A: your set STUDIO_N holds 1 sound there now; loading MINE.PCG adds 1 new "
               "sound in slots that held Inits and puts your sound back as you saved it, with your changes from "
               "Edit my set.",
               "Program bank INT-B: loading MINE.PCG puts back the 1 sound your set STUDIO_N holds there as you "
               "saved it.",
               "Program bank INT-D: your set STUDIO_N holds no sounds there now, so none of yours is replaced."}},
         }) {
        SCOPED_TRACE(c.keyboard);
        EXPECT_EQ(added_bank_lines(written, c.keyboard, owner, added, "MINE.PCG", c.changes), c.lines);
    }
    // The added slots still name banks here, but lines are made only for banks in the written
    // inventory, so the list is empty. The set of changed banks is left out, which the function
    // allows.
    EXPECT_EQ(added_bank_lines(inventory_of({}), "nautilus", owner, added, "MINE.PCG"), std::vector<std::string>{});
    // A bank carried whole: named as the bank it takes, with the owner's sounds it replaces.
    EXPECT_EQ(added_bank_lines(inventory_of({bank_of("Program", 1, {"Reed EP"})}), "nautilus", owner, {}, "MINE.PCG",
                               {}, {{"Program", 1, "LIVE_2024", "INT-A"}}),
              std::vector<std::string>{"Program bank B takes the whole bank INT-A of LIVE_2024, every sound in it; "
                                       "your set STUDIO_N holds 1 sound there now, and loading MINE.PCG replaces it."});
    // A bank the saved set does not hold: the keyboard's own there is replaced.
    EXPECT_EQ(added_bank_lines(inventory_of({bank_of("Program", 5, {"Reed EP"})}), "nautilus", owner,
                               {{"Program", 5, 0}}, "MINE.PCG"),
              std::vector<std::string>{"Program bank F: your set STUDIO_N holds no such bank; loading MINE.PCG puts 1 "
                                       "new sound there and replaces what the keyboard holds there now."});
}

// The banks that come back changed are told by the bytes: a bank whose records are the saved ones
// but for the slots the new sounds take is none of them, one with a record renamed is, and so is
// one of the other kind with a record edited.
TEST(ReplacedBanks, TheBanksThatComeBackChangedAreToldByTheirBytes) {
    using testkit::PcgFixture;
    using testkit::PcgIdentity;
    using testkit::PcgModel;
    // The three lists fill INT-A, INT-B and the Combination bank in that order. The model, the
    // banks and their counts are the same in each file built, so two files differ only through the
    // names passed in.
    const auto set = [](std::vector<std::string> a, std::vector<std::string> b, std::vector<std::string> combis) {
        PcgFixture pcg(PcgModel::Duderu);
        // The count of 4 is fixed whether two or three names are passed. A sound added in slot 2
        // therefore fills a place the saved bank already has, and does not make the bank longer.
        pcg.program_bank(PcgIdentity::internal(0)).count(4).names(std::move(a));
        pcg.program_bank(PcgIdentity::internal(1)).count(2).names(std::move(b));
        pcg.combination_bank(PcgIdentity::internal(0)).count(2).names(std::move(combis));
        return pcg.bytes();
    };
    // This is the saved file that each case is compared with. It must stay alive through the loop,
    // since each comparison views its bytes again.
    const Bytes saved = set({"Grand", "Pad"}, {"Strings"}, {"Split"});
    // The comparison takes the bytes and the inventory side by side, so an inventory must always
    // be parsed from the very bytes it is passed with.
    const PcgInventory mine = parse_pcg_inventory_bytes(ByteView(saved));
    struct Case {
        const char* what;
        Bytes written;
        std::set<AddedSlot> added;
        std::set<BankKey> changed;
    };
    // In the fourth case INT-A's slot 1 goes from Pad to Tine, but that slot is listed as added,
    // so Program 0 is not reported. The Combination's slot 0 goes from Split to Split 2 with no
    // such entry, so Combination 0 is. The last case lists no added slot, so the new name for
    // Grand marks Program 0.
    const std::vector<Case> cases = {
        {"a sound added to INT-A, nothing else touched", set({"Grand", "Pad", "Tine"}, {"Strings"}, {"Split"}),
         {{"Program", 0, 2}}, {}},
        {"the same file", saved, {}, {}},
        {"INT-B's sound renamed", set({"Grand", "Pad", "Tine"}, {"Strings 2"}, {"Split"}), {{"Program", 0, 2}},
         {{"Program", 1}}},
        {"a Combination renamed, and a sound put over INT-A's Pad", set({"Grand", "Tine"}, {"Strings"}, {"Split 2"}),
         {{"Program", 0, 1}}, {{"Combination", 0}}},
        {"INT-A's Grand renamed", set({"Grand 2", "Pad"}, {"Strings"}, {"Split"}), {}, {{"Program", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PcgInventory written = parse_pcg_inventory_bytes(ByteView(c.written));
        EXPECT_EQ(banks_changed_from_saved(ByteView(saved), mine, ByteView(c.written), written, c.added), c.changed);
    }
}

}  // namespace
}  // namespace quorvex
