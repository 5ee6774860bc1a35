/*
 * Checks how a change to a sound set is worked out, stored as JSON and replayed. The tests build
 * small sets in memory, open a context over their bytes, and look at what it says about factory
 * banks, names and permission. Some pass one share through several contexts: a context hands its
 * index back before the next can take it, and kept results are found by a key of the content. The
 * last tests cover recipes, from file and change digests to whole refusal of a bad move and
 * following a sound through recorded steps.
 */
#include "core/tidy/set_tidying.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "core/platform/factory_object_table.hpp"
#include "core/tidy/merge_tidying.hpp"
#include "support/checks/json_keys.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex::set_tidying {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Gives a set without a companion file. The key has to be "primary", since a context over a map
// without it throws KeyError, as a test below shows.
FileBuffers buffers_of(const Bytes& primary) { return {{"primary", primary}}; }

// Puts one sound at 001 of the factory bank INT-A and two in USER-A, where names() fills from slot
// 000, so "Lonely" lands at 001. No Set List or Combination is added, which leaves "Lonely" unused
// and fit to be marked.
Bytes small_set(PcgModel model) {
    PcgFixture set(model);
    set.program_bank(PcgIdentity::internal(0)).name(1, "Factory Pad");
    set.program_bank(PcgIdentity::user(0)).names({"Zero", "Lonely"});
    return set.bytes();
}

// The nine keys are stored even when empty and in this order, while "marks" and "samples" join
// them when they hold something. Two questions are kept apart: whether a change does something,
// and whether it writes bytes. A mark answers yes to the first and no to the second.
TEST(SetTidyingResolution, StoredFormKeepsTheNineMembersAndOnlyWhatWrites) {
    const Resolution empty;
    EXPECT_FALSE(empty.does_something());
    EXPECT_EQ(testkit::keys_of(empty.to_json()), (std::vector<std::string>{"moves", "repoints", "initialise", "inits",
                                                                  "fieldWrites", "changes", "counts", "warnings",
                                                                  "refused"}));
    Resolution marked;
    // A mark is a kind, bank and slot triple, here USER-A 001.
    marked.marks.push_back(Json::array({"Program", 17, 1}));
    marked.changes.push_back("USER-A 001 may be replaced by a sound you add.");
    marked.set_list = Json{{"slots", Json::array()}, {"note", "kept only with a write"}};
    EXPECT_TRUE(marked.does_something());
    EXPECT_FALSE(marked.writes_bytes());
    const Json stored = marked.to_json();
    EXPECT_EQ(testkit::keys_of(stored).back(), "marks");
    EXPECT_FALSE(stored.contains("setList"));
    Resolution expected = marked;
    expected.set_list = Json::object();  // a Set List map without a write is no part of the change
    EXPECT_EQ(Resolution::from_json(stored), expected);
    // A null in place of a stored resolution reads as the empty one instead of failing.
    EXPECT_EQ(Resolution::from_json(nullptr), Resolution{});

    // Counts and refusals describe a change without being one, and a sample part whose delete list
    // is empty adds nothing either. One file name in that list is enough to make it a change and
    // to have it stored.
    Resolution describes;
    describes.counts = Json{{"marked", 0}};
    describes.refused.push_back(Json{{"item", "x"}, {"reason", "y"}});
    describes.samples = Json{{"deleteSamples", Json::array()}};
    EXPECT_FALSE(describes.does_something());
    describes.samples = Json{{"deleteSamples", Json::array({"A.KSF"})}};
    EXPECT_TRUE(describes.does_something());
    EXPECT_TRUE(describes.to_json().contains("samples"));
}

// The banks KORG fills at the factory, as the keyboards number them: a DUDERU's Program INT-A to F
// (0 to 5) and Combination INT-A to G (0 to 6); a NAUTILUS's Program INT-A to F and G to O (17 to
// 25) and Combination banks 0 and 1.
BankSet korg_filled(PcgModel model) {
    BankSet banks;
    // Program banks 0 to 5 are common to both models, so they go in before the models part ways.
    for (std::int64_t bank = 0; bank <= 5; ++bank) banks.insert({"Program", bank});
    if (model == PcgModel::Duderu) {
        for (std::int64_t bank = 0; bank <= 6; ++bank) banks.insert({"Combination", bank});
        return banks;
    }
    for (std::int64_t bank = 17; bank <= 25; ++bank) banks.insert({"Program", bank});
    banks.insert({{"Combination", 0}, {"Combination", 1}});
    return banks;
}

// INT-A stays KORG's until it holds a sound made from the user's own samples; a Combination counts
// only when every part that sounds plays such a Program.
TEST(SetTidyingContext, ABankIsKorgsUntilItHoldsASoundMadeFromTheUsersOwnSamples) {
    // A factory sample bank is named by an identifier field, as a user's own sample bank is.
    // Looking it up in the factory table gives bytes that must be told apart from a user's bank by
    // their value, not by their form.
    const SampleBankIdentifier& factory_id = nautilus_sample_bank_identifier("9500d48c");
    struct Case {
        const char* what;
        Bytes field;
        std::uint16_t number;
        bool users;
    };
    // The bank field alone does not settle the answer: the Sampling bank counts as the user's for
    // multisample 5 but not for multisample 0. Both the mono and the stereo field are covered.
    const std::vector<Case> cases{
        {"ROM", testkit::pcg_numbered_bank_field(0), 4, false},
        {"an EXs library", testkit::pcg_numbered_bank_field(36), 2, false},
        {"the Sampling bank's multisample 0", testkit::pcg_numbered_bank_field(2), 0, false},
        {"a Sampling multisample", testkit::pcg_numbered_bank_field(2), 5, true},
        {"a Sampling stereo multisample", testkit::pcg_numbered_bank_field(3), 5, true},
        {"a User Sample Bank", testkit::pcg_user_bank_field("1a2b3c4d-0000-4000-8000-00000000a001"), 1, true},
        {"a NAUTILUS factory sample bank", Bytes(factory_id.begin(), factory_id.end()), 7, false},
    };
    const Bytes rom = testkit::pcg_program_playing(PcgModel::Duderu, "Grand", testkit::pcg_numbered_bank_field(0), 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes sound = testkit::pcg_program_playing(PcgModel::Duderu, "Sound", c.field, c.number);
        EXPECT_EQ(plays_user_samples(ByteView(sound)), c.users);
        PcgFixture set(PcgModel::Duderu);
        // The sound under test sits at INT-A 001, while INT-B 000 holds a ROM sound in every
        // round. INT-B therefore stays a factory bank whatever the case, and a wrong answer shows
        // up in INT-A alone.
        set.program_bank(PcgIdentity::internal(0)).count(4).object(1, sound);
        set.program_bank(PcgIdentity::internal(1)).count(4).object(0, rom);
        // INT-A's Combination plays the sound alone (a part switched off names Grand), INT-B's layers it with Grand.
        Bytes alone = testkit::pcg_combination_record(PcgModel::Duderu, "Alone", {});
        testkit::pcg_put_timbre_entries(alone, {{.index = 0, .program_slot = 1, .bank_id = 0},
                                                {.index = 1, .program_slot = 0, .bank_id = 1, .mode = 0}});
        Bytes layered = testkit::pcg_combination_record(PcgModel::Duderu, "Layered", {});
        testkit::pcg_put_timbre_entries(layered, {{.index = 0, .program_slot = 1, .bank_id = 0},
                                                  {.index = 1, .program_slot = 0, .bank_id = 1}});
        set.combination_bank(PcgIdentity::internal(0)).count(2).object(0, alone);
        set.combination_bank(PcgIdentity::internal(1)).count(2).object(0, layered);
        const Bytes bytes = set.bytes();
        BankSet expected = korg_filled(PcgModel::Duderu);
        // With a user's sound, both INT-A banks drop out: the Program bank holds it, and the
        // Combination bank holds "Alone", whose other part is off. INT-B's Combination bank stays
        // in, because "Layered" also sounds the ROM Program.
        if (c.users) {
            expected.erase({"Program", 0});
            expected.erase({"Combination", 0});
        }
        // The direct reading of the bytes and the context built over them have to agree, as
        // permission is decided from the context's copy.
        EXPECT_EQ(factory_banks_of(ByteView(bytes)), expected);
        EXPECT_EQ(context_for(buffers_of(bytes)).protected_banks, expected);
    }
    // A NAUTILUS keeps KORG's sounds in G to O too: a sampled sound there makes G the user's alone.
    PcgFixture nautilus(PcgModel::Nautilus);
    nautilus.program_bank(PcgIdentity::user(0)).count(2).object(
        0, testkit::pcg_program_playing(PcgModel::Nautilus, "Felt", testkit::pcg_numbered_bank_field(2), 1));
    const Bytes bytes = nautilus.bytes();
    const ResolveContext ctx = context_for(buffers_of(bytes));
    // Makes sure the fixture's first user bank was indexed as bank 17 on this model. Without that,
    // erasing bank 17 from the expected set would test nothing.
    ASSERT_EQ(ctx.index.banks.count({"Program", 17}), 1u);
    BankSet expected = korg_filled(PcgModel::Nautilus);
    expected.erase({"Program", 17});
    EXPECT_EQ(ctx.protected_banks, expected);
    // No parameter is given, so permission rests on the bank alone: 17 has become the user's,
    // while its neighbour 18 is still a factory bank and stays closed.
    EXPECT_TRUE(ctx.allowed(Coord{"Program", 17, 0}, Json::object()));
    EXPECT_FALSE(ctx.allowed(Coord{"Program", 18, 0}, Json::object()));
}

TEST(SetTidyingContext, PlatformFactoryBanksPlacesAndPermission) {
    EXPECT_EQ(protected_banks("duderu"), korg_filled(PcgModel::Duderu));
    EXPECT_EQ(protected_banks("nautilus"), korg_filled(PcgModel::Nautilus));

    ResolveContext duderu = context_for(buffers_of(small_set(PcgModel::Duderu)));
    EXPECT_EQ(duderu.platform, "duderu");
    EXPECT_EQ(duderu.protected_banks, korg_filled(PcgModel::Duderu));
    EXPECT_EQ(duderu.where(Coord{"Program", 17, 5}), "USER-A 005");
    // A bank number without a known name falls back to "bank 40". Drum Kits have no bank of their
    // own, so their coordinate carries -1 and the text shows the position alone.
    EXPECT_EQ(duderu.where(Coord{"Program", 40, 12}), "bank 40 012");
    EXPECT_EQ(duderu.where(Coord{"DrumKit", -1, 5}), "Drum Kit 005");
    EXPECT_EQ(duderu.name(Coord{"Program", 17, 1}), "Lonely");
    // A slot the index does not hold has an empty name; asking for it does not throw.
    EXPECT_EQ(duderu.name(Coord{"Program", 17, 99}).size(), 0u);
    EXPECT_EQ(context_for(buffers_of(small_set(PcgModel::Nautilus))).platform, "nautilus");
    // A header that names no keyboard: the Program record size tells.
    Bytes unnamed = small_set(PcgModel::Duderu);
    unnamed[4] = 0;
    EXPECT_EQ(context_for(buffers_of(unnamed)).platform, "duderu");
    EXPECT_THROW(context_for(FileBuffers{}), KeyError);

    const Coord factory{"Program", 0, 1};
    struct Case {
        const char* name;
        Json params;
        bool allowed;
    };
    // Only a JSON true opens all factory banks; the number 1 does not. A list opens the banks it
    // names, with the bank number accepted as text ("0" for 0), and an entry that cannot be read
    // as a number gives no permission.
    const std::vector<Case> cases{
        {"no parameters", Json::object(), false},
        {"all factory banks", Json{{"includeFactoryBanks", true}}, true},
        {"truthy but not true", Json{{"includeFactoryBanks", 1}}, false},
        {"this bank", Json{{"includeFactoryBanks", Json::array({Json::array({"Program", "0"})})}}, true},
        {"another bank", Json{{"includeFactoryBanks", Json::array({Json::array({"Program", 1})})}}, false},
        {"another kind", Json{{"includeFactoryBanks", Json::array({Json::array({"Combination", 0})})}}, false},
        {"unreadable list", Json{{"includeFactoryBanks", Json::array({Json::array({"Program", "x"})})}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(duderu.allowed(factory, c.params), c.allowed) << c.name;
    EXPECT_TRUE(duderu.allowed(Coord{"Program", 17, 1}, Json::object()));
}

TEST(SetTidyingContext, ContextsOfOneShareTakeWhatTheSameBytesGave) {
    auto share = std::make_shared<ContextShare>();
    const Bytes bytes = small_set(PcgModel::Duderu);
    ResolveContext first = context_for(buffers_of(bytes), std::nullopt, share);
    // Copied before the context is moved away below, so there is something to compare the later
    // contexts with.
    const ref_index::ReferenceIndex index = first.index;
    const std::map<Coord, std::string> states = merge_tidying::object_states(first);
    ASSERT_TRUE(share->states);
    const std::string key = share->states->key;
    // Takes the context by move and puts its index back into the share. Until this call the share
    // has nothing to hand to the next context.
    keep_index(std::move(first));
    ASSERT_TRUE(share->index && share->index->index);

    ResolveContext again = context_for(buffers_of(bytes), std::nullopt, share);
    EXPECT_FALSE(share->index->index);  // held by the context until it is done
    EXPECT_TRUE(again.index == index);
    EXPECT_EQ(again.platform, "duderu");
    EXPECT_EQ(merge_tidying::object_states(again), states);
    // Another context over the same bytes while the index is held builds its own.
    EXPECT_TRUE(context_for(buffers_of(bytes), std::nullopt, share).index == index);

    Bytes renamed = bytes;
    const ref_index::ObjectEntry* lonely = index.objects.find(Coord{"Program", 17, 1});
    ASSERT_NE(lonely, nullptr);
    // The name starts right after the slot's tag bytes, so this turns the L of "Lonely" into X.
    // One changed byte has to be enough to stop the kept index and states from being used.
    renamed[static_cast<std::size_t>(lonely->offset) + ref_index::TAG_SIZE] = 'X';
    ResolveContext changed = context_for(buffers_of(renamed), std::nullopt, share);
    EXPECT_EQ(changed.name(Coord{"Program", 17, 1}), "Xonely");
    merge_tidying::object_states(changed);
    EXPECT_NE(share->states->key, key);
}

// The 64-bit multiply-xor mix kept states were once keyed by, kept here only to build two contents
// it cannot tell apart: each 8-byte word of a 32-byte block goes into its own lane.
struct FourLaneMix {
    static constexpr std::uint64_t PRIME = 0x9E3779B97F4A7C15ULL;
    // Copies the eight bytes instead of casting the pointer, because the offset need not be
    // aligned. The caller makes sure that at + 8 is within the buffer.
    static std::uint64_t word(const Bytes& bytes, std::size_t at) {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes.data() + at, sizeof w);
        return w;
    }
    // For a given word each step can be undone: xor, multiplication by an odd number, rotation by
    // 29. Two lanes thus come out equal exactly when their state xor word was equal, which is what
    // the test below uses.
    static std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
        h ^= w;
        h *= 0xFF51AFD7ED558CCDULL;
        return (h << 29) | (h >> 35);
    }
    // The state of the lane of the word at `stop` just before that word goes in.
    static std::uint64_t lane_before(const Bytes& bytes, std::size_t stop) {
        // A word's lane follows from its place in its 32-byte block. For stop 72 the remainder is
        // 8, so it is lane 1, and the words at 8 and 40 are mixed before it.
        const std::size_t lane = (stop % 32) / 8;
        // Has to start from the same seeds as key(), PRIME xor the lane number, or the computed
        // state would not be the one key() passes through.
        std::uint64_t h = PRIME ^ lane;
        for (std::size_t at = lane * 8; at < stop; at += 32) h = mix(h, word(bytes, at));
        return h;
    }
    static std::uint64_t key(const Bytes& bytes) {
        std::uint64_t lanes[4] = {PRIME, PRIME ^ 1, PRIME ^ 2, PRIME ^ 3};
        std::size_t at = 0;
        for (; bytes.size() - at >= 32; at += 32)
            for (std::size_t lane = 0; lane < 4; ++lane) lanes[lane] = mix(lanes[lane], word(bytes, at + 8 * lane));
        std::uint64_t h = bytes.size() * PRIME;
        for (std::uint64_t lane : lanes) h = mix(h, lane);
        // At most three whole words remain after the last full block. They go straight into the
        // joined value and not into a lane.
        for (; bytes.size() - at >= 8; at += 8) h = mix(h, word(bytes, at));
        std::uint64_t tail = 0;
        const std::size_t left = bytes.size() - at;
        if (left) std::memcpy(&tail, bytes.data() + at, left);
        // The number of left-over bytes, 0 to 7, is mixed in with them, so a short tail and the
        // same tail padded with zeros differ here.
        h = mix(h, tail ^ left);
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ULL;
        return h ^ (h >> 33);
    }
};

TEST(SetTidyingContext, TwoContentsTheOldMixCannotTellApartGetTheirOwnKeptStates) {
    const Bytes bytes = small_set(PcgModel::Duderu);
    const ref_index::ReferenceIndex index = context_for(buffers_of(bytes)).index;
    const ref_index::ObjectEntry* zero = index.objects.find(Coord{"Program", 17, 0});
    const ref_index::ObjectEntry* lonely = index.objects.find(Coord{"Program", 17, 1});
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(lonely, nullptr);
    // A word of the first Program's name changed, and the word of the next Program's name in the
    // same lane set so that the lane comes out as it did: the old key of both is one.
    const std::size_t changed = (static_cast<std::size_t>(zero->offset) + ref_index::TAG_SIZE + 7) / 8 * 8;
    const std::size_t evened = changed + static_cast<std::size_t>(lonely->offset - zero->offset);
    // Equal remainders put both words in the same lane. The second check keeps them inside the
    // full 32-byte blocks, since words after those blocks do not pass through a lane.
    ASSERT_EQ((evened - changed) % 32, 0u);
    ASSERT_LT(evened + 8, bytes.size() / 32 * 32);
    Bytes other = bytes;
    std::memcpy(other.data() + changed, "Answered", 8);
    // This is the value the lane multiplies at the second word. The new word is chosen to give it
    // again: with a state of 12 and word 5 it is 9, so if the other content reaches state 3, the
    // word must be 10, as 3 xor 10 is 9.
    const std::uint64_t lane_was = FourLaneMix::lane_before(bytes, evened) ^ FourLaneMix::word(bytes, evened);
    const std::uint64_t compensate = lane_was ^ FourLaneMix::lane_before(other, evened);
    std::memcpy(other.data() + evened, &compensate, 8);
    ASSERT_NE(other, bytes);
    ASSERT_EQ(FourLaneMix::key(other), FourLaneMix::key(bytes));

    EXPECT_NE(buffer_key(ByteView(other)), buffer_key(ByteView(bytes)));
    auto share = std::make_shared<ContextShare>();
    ResolveContext first = context_for(buffers_of(bytes), std::nullopt, share);
    const std::string first_name = first.name(Coord{"Program", 17, 0});
    const std::map<Coord, std::string> states = merge_tidying::object_states(first);
    // Holding this pointer keeps the first object alive, so its address cannot be reused and the
    // pointer comparison at the end means what it says.
    const std::shared_ptr<const slot_occupancy::KnownInits> first_known = file_known(first);
    keep_index(std::move(first));
    // The share must really be full here; with nothing kept, the second context could not be
    // handed anything wrong.
    ASSERT_TRUE(share->index && share->index->index && share->states);

    // The other content is indexed, judged and known from its own bytes, never handed the first's.
    ResolveContext second = context_for(buffers_of(other), std::nullopt, share);
    EXPECT_TRUE(share->index->index);  // the first's index is left where it was kept
    EXPECT_NE(second.name(Coord{"Program", 17, 0}), first_name);
    EXPECT_TRUE(second.index == context_for(buffers_of(other)).index);
    ASSERT_TRUE(second.inventory_memo);
    EXPECT_NE(second.inventory_memo->second, share->index->inventory);
    merge_tidying::object_states(second);
    EXPECT_NE(share->states->key, buffer_key(ByteView(bytes)));
    EXPECT_EQ(share->states->key, buffer_key(ByteView(other)));
    EXPECT_NE(file_known(second), first_known);
}

TEST(SetTidyingContext, ASpareCopyReusesTheAllocationItWasGiven) {
    ContextShare share;
    EXPECT_EQ(share.copy_of(buffers_of(Bytes(8, 1))), buffers_of(Bytes(8, 1)));
    // Makes one spare set of buffers with more room than the next copy needs. The 32 bytes fit in
    // the 64 already allocated, so the data pointer stays the same, and the spare's companion must
    // not turn up in the copy.
    share.give(FileBuffers{{"primary", Bytes(64, 1)}, {"companion", Bytes(4, 3)}});
    ASSERT_EQ(share.spare.size(), 1u);
    const std::uint8_t* held = share.spare.back().at("primary").data();
    const FileBuffers copy = share.copy_of(buffers_of(Bytes(32, 2)));
    EXPECT_EQ(copy, buffers_of(Bytes(32, 2)));
    EXPECT_EQ(copy.at("primary").data(), held);
    EXPECT_TRUE(share.spare.empty());
    // More are given than are kept, so the list of spares stays at its limit instead of growing.
    for (int n = 0; n < 4; ++n) share.give(buffers_of(Bytes(4, 0)));
    EXPECT_EQ(share.spare.size(), ContextShare::SPARE_KEPT);
}

TEST(SetTidyingRecipe, DigestsDriftAndReplayOfMarks) {
    const Bytes pcg = small_set(PcgModel::Duderu);
    // These bytes are no real set. The drift check compares digests, so any content will do.
    const Bytes lists{1, 2, 3};
    Json recipe = new_recipe("/sets/MINE.PCG", sha256_hex(pcg), "/sets/LISTS.PCG", "");
    EXPECT_EQ(testkit::keys_of(recipe), (std::vector<std::string>{"version", "sourcePcg", "sourceSha256", "companionPcg",
                                                         "companionSha256", "ops", "replaceable"}));
    EXPECT_NO_THROW(check_drift(recipe, pcg, std::nullopt));  // no companion digest recorded: not compared
    recipe["companionSha256"] = sha256_hex(lists);
    EXPECT_NO_THROW(check_drift(recipe, pcg, ByteView(lists)));
    try {
        check_drift(recipe, pcg, std::nullopt);
        ADD_FAILURE() << "a companion that is gone counts as changed";
    } catch (const TidyDrift& fault) {
        EXPECT_EQ(std::string(fault.what()), DRIFT_MESSAGE);
    }
    Bytes changed = pcg;
    // Flips one bit of the last byte, the smallest change the digest has to notice.
    changed.back() ^= 1;
    EXPECT_THROW(check_drift(recipe, changed, ByteView(lists)), TidyDrift);

    ResolveContext ctx = context_for(buffers_of(pcg));
    const MadeOp made = make_op(ctx, "markUnused", Json{{"items", Json::array({Json{{"kind", "Program"}, {"bank", 17}, {"slot", 1}}})}});
    EXPECT_EQ(testkit::keys_of(made.entry), (std::vector<std::string>{"type", "params", "resolved", "label"}));
    EXPECT_EQ(made.entry["label"], "Marked 1 unused sound as may be replaced");
    recipe["ops"].push_back(made.entry);
    // Labels and params do not enter a change's digest; its type and resolution do.
    Json relabelled = recipe;
    relabelled["ops"][0]["label"] = "another label";
    EXPECT_EQ(op_digests(relabelled), op_digests(recipe));
    // Moves the mark from slot 1 to slot 2 inside the stored resolution, which has to give another
    // digest although type, params and label are as before.
    relabelled["ops"][0]["resolved"]["marks"][0][2] = 2;
    EXPECT_NE(op_digests(relabelled), op_digests(recipe));
    EXPECT_EQ(op_digests(recipe).size(), 1u);
    // Marks write nothing: the state after the recipe is the set as saved.
    EXPECT_EQ(state_after(pcg, std::nullopt, recipe).at("primary"), pcg);

    try {
        make_op(ctx, "sortBanks", Json::object());
        ADD_FAILURE() << "no such operation type is registered";
    } catch (const TidyError& fault) {
        EXPECT_STREQ(fault.what(), "We do not know this kind of tidy: 'sortBanks'.");
    }
}

TEST(SetTidyingRecipe, AChangeThatCannotBeCarriedOutIsRefusedWhole) {
    FileBuffers buffers = buffers_of(small_set(PcgModel::Duderu));
    const FileBuffers before = buffers;
    // Marks only record which slots added sounds may replace: applying reads and writes none.
    Resolution odd_mark;
    odd_mark.marks.push_back(Json::array({"SetList", 1, 2}));
    EXPECT_EQ(apply_resolution(buffers, odd_mark).moved, 0);
    Resolution moves;
    // The target slot 500 lies outside a Program bank's 128 slots. The move is refused by an
    // exception and the buffers must equal the copy taken before.
    moves.moves.push_back(Json::array({Json::array({"Program", 17, 1}), Json::array({"Program", 17, 500})}));
    EXPECT_THROW(apply_resolution(buffers, moves), TidyError);
    EXPECT_EQ(buffers, before);
    EXPECT_EQ(apply_resolution(buffers, Resolution{}).moved, 0);
    EXPECT_EQ(buffers, before);
}

TEST(SetTidyingRecipe, PlacementFollowsMovesAndRepointsAndEndsAtInit) {
    // Builds a stored coordinate; the recipe holds lists, while the lookups below use Coord
    // values.
    auto slot = [](std::int64_t bank, std::int64_t index) { return Json::array({"Program", bank, index}); };
    const Json recipe{{"ops", Json::array({
        Json{{"resolved", Json{{"moves", Json::array({Json::array({slot(17, 1), slot(18, 2)})})}}}},
        Json{{"resolved", Json{{"repoints", Json::array({Json::array({slot(18, 2), slot(19, 3)})})}}}},
        Json{{"resolved", Json{{"initialise", Json::array({slot(17, 9)})}}}},
        Json{{"resolved", Json{{"marks", Json::array({slot(17, 4)})}}}},
    })}};
    auto where = placement_map(recipe);
    // The steps are followed in recipe order: 17/1 moves to 18/2, and the repoint then takes 18/2
    // to 19/3. An initialised slot has no place any more, a marked one stays, and a null recipe
    // leaves every coordinate asked for here as it was.
    EXPECT_EQ(where(Coord{"Program", 17, 1}), (Coord{"Program", 19, 3}));
    EXPECT_EQ(where(Coord{"Program", 17, 9}), std::nullopt);
    EXPECT_EQ(where(Coord{"Program", 17, 4}), (Coord{"Program", 17, 4}));
    EXPECT_EQ(placement_map(Json())(Coord{"Combination", 7, 1}), (Coord{"Combination", 7, 1}));
}

}  // namespace
}  // namespace quorvex::set_tidying
