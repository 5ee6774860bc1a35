// Keep-drums-in-place copies, content digests, repoint fall-backs and keys through a tidy.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/pcg/ref_codec.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/hashing.hpp"
#include "files/named/named_places.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// Builds a key from its parts without checking any of them. The variant goes into object_id(), the
// name does not, so tests may give or leave out a name without changing which object is meant.
PcgObjectKey object_key(const fs::path& pcg, std::string type, std::string bank, std::int64_t slot,
                        std::string name = "", std::string variant = "") {
    PcgObjectKey out;
    out.source_pcg_path = pcg.string();
    out.object_type = std::move(type);
    out.bank_label = std::move(bank);
    out.slot_index = slot;
    out.name = std::move(name);
    out.variant = std::move(variant);
    return out;
}

// A slot of -1 stands for an allocation that got no place, as with the "no_capacity" ones below.
PcgObjectAllocation allocation(PcgObjectKey source, std::string status, std::int64_t slot = -1) {
    PcgObjectAllocation out;
    out.source = std::move(source);
    out.status = std::move(status);
    out.target_slot_index = slot;
    return out;
}

// A DUDERU donor: Programs "Piano" (0/1) and "Twin" (0/2, the same record bytes), a Combination.
fs::path write_donor(const fs::path& path, std::string_view first_name = "Piano") {
    // Both Program slots get the same record, name included, so the digest test can expect one
    // digest for two slots. Two files written with the same first_name also have the same layout,
    // which lets a slot read from one serve for the other.
    PcgFixture pcg(PcgModel::Duderu);
    auto& programs = pcg.program_bank(PcgIdentity::internal(0));
    programs.object(1, testkit::pcg_program_record(PcgModel::Duderu, {.name = std::string(first_name)}));
    programs.object(2, testkit::pcg_program_record(PcgModel::Duderu, {.name = std::string(first_name)}));
    pcg.combination_bank(PcgIdentity::internal(0))
        .object(1, testkit::pcg_combination_record(PcgModel::Duderu, "Layer", {}));
    pcg.sdb1(1);
    return pcg.write(path);
}

// An empty JSON object as variant means that no changed copy is asked for.
PatchSelection sound(std::string id, std::string name, Json variant) {
    PatchSelection out;
    out.id = std::move(id);
    out.name = std::move(name);
    out.object_variant = std::move(variant);
    return out;
}

// Seven sounds go through plan_object_variants: two that share one copy, one with a copy of its
// own, one that asks for nothing and three whose copy fails. A failure adds an error but does not
// stop the sounds after it.
TEST(MergePlanningVariants, CopiesAreMadeOncePerObjectAndVariant) {
    TempDir temp;
    const fs::path donor = write_donor(temp / "D" / "D.PCG");
    const fs::path gone = write_donor(temp / "G" / "G.PCG");
    // The spaces around the name are there to be trimmed: the copy must come out as "Piano Up",
    // while the stored variant keeps the JSON as it was given.
    const Json up = {{"oscTranspose", {{"1", 12}}}, {"name", " Piano Up "}};
    const Json down = {{"oscTranspose", {{"1", -12}}}};
    // The oscillator number is out of reach for this record, which leads to the "There is no
    // OSC3." error.
    const Json bad = {{"oscTranspose", {{"3", 1}}}};
    const std::vector<PatchSelection> sounds{
        sound("a", "Piano", up),
        sound("b", "Piano", {{"name", " Piano Up "}, {"oscTranspose", {{"1", 12}}}}),
        sound("c", "Piano", down),
        sound("d", "Piano", Json::object()),
        sound("e", "Far", down),
        sound("f", "Piano", bad),
        sound("g", "Lost", down),
    };
    // a and b share one id, so they yield one copy. d has a variant in its key, but its sound
    // carries an empty object, so it adds nothing. e points at slot 200, where the donor has no
    // Program, and f at a real slot with a change that cannot be applied.
    const KeysBySound keys{
        {"a", object_key(donor, "Program", "0", 1, "Piano", "up")},
        {"b", object_key(donor, "Program", "0", 1, "Piano", "up")},
        {"c", object_key(donor, "Program", "0", 1, "", "down")},
        {"d", object_key(donor, "Program", "0", 1, "Piano", "up2")},
        {"e", object_key(donor, "Program", "0", 200, "", "down")},
        {"f", object_key(donor, "Program", "0", 2, "Twin", "bad")},
        {"g", object_key(gone, "Program", "0", 1, "", "down")},
    };
    // The keys hold only the path, so removing the file here makes the lookup fail during
    // planning. It must come before plan_object_variants and after the donor was written.
    fs::remove(gone);
    std::vector<const PatchSelection*> placed;
    // The pointers refer into sounds, which is const and so cannot reallocate under them.
    for (const PatchSelection& patch : sounds) placed.push_back(&patch);
    PcgMergePlan plan;
    plan_object_variants(placed, keys, plan);

    // The name in an error is the key's name if it has one: f belongs to the sound "Piano" but is
    // reported as "Twin". With an empty key name the sound's own name steps in, as for "Far" and
    // "Lost".
    const std::string cause = "': the copy that keeps its drums in place could not be made. ";
    EXPECT_EQ(plan.errors, (std::vector<std::string>{
                               "'Far" + cause + "The sound was not found in its set.",
                               "'Twin" + cause + "There is no OSC3.",
                               "'Lost" + cause + "The sound was not found in its set.",
                           }));
    // The five are a and b together, c, e, f and g.
    EXPECT_EQ(plan.object_variants.size(), 5u);  // every asked-for variant, made or not
    EXPECT_EQ(plan.object_variants.at(keys[0].second.object_id()), up);
    // Only a and b together and c could be made. ASSERT stops the test here if the count is off,
    // before at() is called on the copies.
    ASSERT_EQ(plan.object_copies.size(), 2u);
    const auto& first = plan.object_copies.at(keys[0].second.object_id());
    EXPECT_EQ(first.name, "Piano Up");
    EXPECT_EQ(first.blob.size(), 4960u);
    EXPECT_FALSE(first.changes.empty());
    EXPECT_EQ(plan.object_copies.at(keys[2].second.object_id()).name, "Piano");  // the sound's name at last
}

// settle_object_variants runs once the allocations are known. A copy whose object got a place
// stays; any other is removed from object_copies and its status is turned into an error the user
// can act on.
TEST(MergePlanningVariants, CopiesWithoutAPlaceAreWithdrawnWithTheReason) {
    const fs::path pcg = "/sets/D.PCG";
    PcgMergePlan plan;
    struct Case {
        std::string status;
        std::string type;
        bool copied;
        std::string name;
        std::string error;  // "" for none
    };
    // The lead starts with the closing quote of the name, so a case only has to put an opening
    // quote and the name before it.
    const std::string lead = "', the copy that keeps the drums in place, cannot be exported: ";
    // "transplanted" and "duplicate_reused" count as placed. The third case is placed but has no
    // copy, and that adds no error here. In the last case there is neither a copy nor a key name
    // to quote, so the text says "a sound".
    const std::vector<Case> cases{
        {"transplanted", "Program", true, "Kept", ""},
        {"duplicate_reused", "Program", true, "Shared", ""},
        {"transplanted", "Program", false, "Failed before", ""},
        {"no_capacity", "Combination", true, "Full",
         "'Full" + lead + "there is no free Combination slot for it. Free a slot, or use the original again."},
        {"blocked_cross_platform", "Program", true, "Other",
         "'Other" + lead + "a sound from the other keyboard cannot get a copy. Use the original again."},
        {"bank_transplanted", "Program", true, "",
         "'" + lead + "a sound from the other keyboard cannot get a copy. Use the original again."},
        {"missing_bank", "Program", true, "Nowhere", "'Nowhere" + lead + "it could not be placed. Use the original again."},
        {"no_capacity", "Program", false, "",
         "'a sound" + lead + "there is no free Program slot for it. Free a slot, or use the original again."},
    };
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The loop index serves as slot, which gives each case its own id. With a copy the key
        // stays nameless, so the name in the error can only come from the copy.
        PcgObjectKey source = object_key(pcg, c.type, "0", static_cast<std::int64_t>(i), c.copied ? "" : c.name, "v");
        if (c.copied) plan.object_copies[source.object_id()] = {c.name, Bytes{1}, {}};
        plan.object_allocations.push_back(allocation(source, c.status, 3));
        if (!c.error.empty()) expected.push_back(c.error);
    }
    // A request without a variant is no copy, so even "no_capacity" must add nothing to the
    // errors.
    plan.object_allocations.push_back(allocation(object_key(pcg, "Program", "0", 99), "no_capacity"));  // no variant
    settle_object_variants(plan);
    EXPECT_EQ(plan.errors, expected);
    // Only cases 0 and 1 may survive; the copies of the four failed cases that had one must be
    // gone.
    std::vector<std::string> kept;
    for (const auto& [id, copy] : plan.object_copies) kept.push_back(copy.name);
    EXPECT_EQ(kept, (std::vector<std::string>{"Kept", "Shared"}));

    // Dropping the variant leads back to the id of the original object. The name stays on the key,
    // yet the id equals that of a key built without a name.
    const PcgObjectKey variant = object_key(pcg, "Program", "0", 5, "N", "abc");
    EXPECT_EQ(without_variant(variant).object_id(), object_key(pcg, "Program", "0", 5).object_id());
    EXPECT_EQ(without_variant(variant).name, "N");
}

// A digest has to be equal exactly where the written bytes would be equal, so it follows the
// content and not the path or slot. The checks go from a bare record over copies to Combinations
// with repointed timbres.
TEST(MergePlanningDigests, DigestsStandForWhatTheRequestWrites) {
    TempDir temp;
    const fs::path a = write_donor(temp / "A" / "A.PCG");
    const fs::path b = write_donor(temp / "B" / "B.PCG");
    // programs, one and combi all refer into this inventory, so it has to stay alive for the whole
    // test.
    const PcgInventory& inventory = *cached_pcg_inventory(a);
    const PcgBankMap& programs = *find_bank(inventory, "Program", "0");
    const PcgObjectSlot& one = programs.slots[1];
    const PcgObjectSlot& combi = find_bank(inventory, "Combination", "0")->slots[1];
    PcgMergePlan plan;

    // A read that starts 10 bytes past the end of the file does not throw; it gives the digest of
    // no bytes at all.
    EXPECT_EQ(object_digest({}, a, static_cast<std::int64_t>(fs::file_size(a)) + 10, 100), sha256_hex(ByteView()));
    const std::string record = object_digest({}, a, one.offset, one.size);
    EXPECT_EQ(record.size(), 64u);
    // Identical records in different files, or in two slots of one file, are one content.
    EXPECT_EQ(request_digest(plan, object_key(b, "Program", "0", 1), one), record);
    // The slot passed along supplies offset and size, so it must be slot 2 here; the key alone
    // does not say where the record lies.
    EXPECT_EQ(request_digest(plan, object_key(a, "Program", "0", 2), programs.slots[2]), record);
    // A copy is its own bytes; a variant whose copy failed is its source record.
    const PcgObjectKey copied = object_key(a, "Program", "0", 1, "", "up");
    // Only the id with the variant "up" gets a copy. The "down" request on the same slot finds
    // none and falls back to the record.
    plan.object_copies[copied.object_id()] = {"Up", Bytes{1, 2, 3}, {}};
    EXPECT_EQ(request_digest(plan, copied, one), sha256_hex(ByteView(Bytes{1, 2, 3})));
    EXPECT_EQ(request_digest(plan, object_key(a, "Program", "0", 1, "", "down"), one), record);

    // A Combination's repoints are part of what it writes.
    const PcgObjectKey layer = object_key(a, "Combination", "0", 1, "Layer");
    // Taken before any repoint is planned, this equals the bare record digest and is the base the
    // repointed digest is built on.
    const std::string plain = request_digest(plan, layer, combi);
    EXPECT_EQ(plain, object_digest({}, a, combi.offset, combi.size));
    // The rows are given as timbre 2, then 0, but the digest text lists 0 first, so the order of
    // insertion has no effect. Each tuple holds the timbre and the Replacement's fields except its
    // last, the name: "GM" and "Twin" do not appear in it.
    plan.timbre_repoints[{norm_path(a.string()), 0, 1}] = {{2, Replacement{true, "", 6, 10, "GM"}},
                                                           {0, Replacement{false, b.string(), 0, 2, "Twin"}}};
    EXPECT_EQ(request_digest(plan, layer, combi),
              sha256_hex(plain + "|repoint|[(0, False, '" + b.string() + "', 0, 2), (2, True, '', 6, 10)]"));
    // This Program has the same file, bank 0 and slot 1 as the repointed Combination. The object
    // type has to keep them apart, or the Program would pick up the Combination's rows.
    EXPECT_EQ(repoint_rows_for_key(plan, object_key(a, "Program", "0", 1)).size(), 0u);
    EXPECT_EQ(request_digest(plan, object_key(b, "Program", "0", 1), one), record);

    // A bank id is taken as it is; a bank name is looked up, and a missing file holds none.
    const fs::path gone = temp / "GONE.PCG";
    // The file is never created. The label " 12 " still matches bank 12, spaces and all, since a
    // number needs no look into the file, whereas the bank name finds nothing.
    plan.timbre_repoints[{norm_path(gone.string()), 12, 3}] = {{1, Replacement{true, "", 6, 0, ""}}};
    EXPECT_EQ(repoint_rows_for_key(plan, object_key(gone, "Combination", " 12 ", 3)).size(), 1u);
    EXPECT_TRUE(repoint_rows_for_key(plan, object_key(gone, "Combination", "Combination Bank 01 (CBK1)", 3)).empty());
    EXPECT_EQ(repoint_rows_for_key(plan, object_key(a, "Combination", "Combination Bank 01 (CBK1)", 1)).size(), 2u);
}

// After allocation, a repoint whose chosen Program got no place has to go, and the timbre's own
// Program has to be brought along in its stead. The rows cover a choice that was placed, one
// refused for lack of room, one without any allocation and one that needs no request.
TEST(MergePlanningDigests, RepointsWhoseChoiceFoundNoPlaceAreTakenBack) {
    const fs::path donor = "/sets/D.PCG";
    const fs::path other = "/sets/O.PCG";
    const CombinationPlace first{norm_path(donor.string()), 0, 1};
    const CombinationPlace second{norm_path(donor.string()), 0, 2};
    const CombinationPlace general{norm_path(donor.string()), 0, 3};
    const Replacement kept_choice{false, other.string(), 0, 4, "Held"};
    PcgMergePlan plan;
    // Timbres count from 0 here and from 1 in the notes, so row 2 is reported as "Timbre 3" and
    // row 0 of the second place as "Timbre 1".
    plan.timbre_repoints[first] = {{1, kept_choice}, {2, Replacement{false, other.string(), 0, 5, "Lost"}}};
    plan.timbre_repoints[second] = {{0, Replacement{false, other.string(), 0, 6, ""}}};
    plan.timbre_repoints[general] = {{4, Replacement{true, "", 6, 0, "GM"}}};
    const PcgObjectKey held = object_key(other, "Program", "0", 4, "Held");
    const PcgObjectKey lost = object_key(other, "Program", "0", 5, "Lost");
    const PcgObjectKey unnamed = object_key(other, "Program", "0", 6);
    const PcgObjectKey own_a = object_key(donor, "Program", "0", 7, "Own A");
    const PcgObjectKey own_b = object_key(donor, "Program", "0", 8, "Own B");
    // Each row names the place, the timbre, the request for the chosen Program and the request for
    // the timbre's own one. The general row has no chosen request, so there is nothing that could
    // fail.
    plan.repoint_fallbacks = {
        {first, 1, held, own_a},
        {first, 2, lost, own_a},
        {second, 0, unnamed, own_b},
        {general, 4, std::nullopt, own_b},
    };
    // unnamed is left out on purpose: a missing entry must be treated like a failed one. own_b is
    // in it already, so it must not be requested a second time.
    std::map<std::string, PcgObjectAllocation> allocations{
        {held.object_id(), allocation(held, "bank_transplanted", 0)},
        {lost.object_id(), allocation(lost, "no_capacity")},
        {own_b.object_id(), allocation(own_b, "in_place", 8)},
    };
    std::vector<std::string> asked;
    // The callback stands in for the allocator. It records who was asked and hands out slot 9,
    // which is looked for in the results below.
    fall_back_from_failed_repoints(plan, allocations, [&](const PcgObjectKey& request) {
        asked.push_back(request.name);
        return allocation(request, "transplanted", 9);
    });

    // The second place lost its only row, so its whole entry is removed and not left behind empty.
    // The first keeps row 1, whose "bank_transplanted" status counts as placed.
    EXPECT_EQ(plan.timbre_repoints.size(), 2u);
    EXPECT_EQ(plan.timbre_repoints.at(first), (std::map<int, Replacement>{{1, kept_choice}}));
    EXPECT_FALSE(plan.timbre_repoints.contains(second));
    EXPECT_EQ(plan.timbre_repoints.at(general).size(), 1u);
    EXPECT_EQ(plan.repoint_notes,
              (std::vector<std::string>{
                  "Timbre 3 keeps its own Program: 'Lost' could not be brought into your new set (no free slot for it).",
                  "Timbre 1 keeps its own Program: 'the Program you chose' could not be brought into your new set (no "
                  "free slot for it).",
              }));
    EXPECT_EQ(asked, std::vector<std::string>{"Own A"});  // Own B already has its place
    // The new allocation is added both to the plan and to the map passed in, so later look-ups by
    // id find it as well.
    ASSERT_EQ(plan.object_allocations.size(), 1u);
    EXPECT_EQ(plan.object_allocations[0].source.object_id(), own_a.object_id());
    EXPECT_EQ(allocations.at(own_a.object_id()).target_slot_index, 9);
    // The fallback rows are read but not used up.
    EXPECT_EQ(plan.repoint_fallbacks.size(), 4u);

    // Adding to the user's own set, the note names that set.
    PcgMergePlan adding;
    adding.own_set = "MINE";
    adding.timbre_repoints[first] = {{2, Replacement{false, other.string(), 0, 5, "Lost"}}};
    // With no own Program given there is nothing to allocate; the repoint is still dropped and
    // noted.
    adding.repoint_fallbacks = {{first, 2, lost, std::nullopt}};
    std::map<std::string, PcgObjectAllocation> none{{lost.object_id(), allocation(lost, "no_capacity")}};
    fall_back_from_failed_repoints(adding, none, [&](const PcgObjectKey& request) {
        return allocation(request, "transplanted", 9);
    });
    EXPECT_EQ(adding.repoint_notes, std::vector<std::string>{"Timbre 3 keeps its own Program: 'Lost' could not be "
                                                             "brought into your set MINE (no free slot for it)."});
}

// When a set is rebuilt from its tidied copy, keys that point into the original must follow their
// objects. Keys that are not affected come back as they were, in their old order.
TEST(MergePlanningKeys, KeysFollowWhereATidyPutTheirObjects) {
    TempDir temp;
    const fs::path mine = write_donor(temp / "MINE" / "MINE.PCG");
    // The link gives the same set a second path, so a plain comparison of path strings would miss
    // the "init" key.
    fs::create_directory_symlink(temp / "MINE", temp / "LINK");
    const fs::path other = write_donor(temp / "OTHER" / "OTHER.PCG");
    const std::string original = look_at_named(mine, PLACE_OR_NAMED).place.string();
    const std::string tidied = (temp / "TIDIED.PCG").string();
    // Stands in for the tidy recipe: bank 3 slot 10 goes to bank 4 slot 2, slot 11 is gone, and
    // the rest stays where it is.
    const auto where = [](const ref_index::Coord& coord) -> std::optional<ref_index::Coord> {
        if (coord == ref_index::Coord{"Program", 3, 10}) return ref_index::Coord{"Program", 4, 2};
        if (coord == ref_index::Coord{"Program", 3, 11}) return std::nullopt;  // set to Init
        return coord;
    };
    // "moved" has spaces around its bank number, "init" comes through the link, "other" has the
    // matching place in another file, and "kit" has it under another type. Only the first may be
    // rewritten.
    const KeysBySound keys{
        {"moved", object_key(mine, "Program", " 3 ", 10, "Moved")},
        {"init", object_key(temp / "LINK" / "MINE.PCG", "Program", "3", 11)},
        {"named", object_key(mine, "Program", "INT-A", 10, "Named bank")},
        {"other", object_key(other, "Program", "3", 10, "Other set")},
        {"kit", object_key(mine, "DrumKit", "3", 10, "Kit")},
    };
    PcgMergePlan plan;
    const KeysBySound out = keys_through_placement(original, tidied, where, keys, plan);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].first, "moved");
    // The key now names the tidied file and the new place, with the slot padded to three digits.
    // tidied_origins keeps the way back, from the new id to the original path, bank and slot.
    EXPECT_EQ(out[0].second.object_id(), tidied + "|Program|4|002");
    EXPECT_EQ(out[0].second.name, "Moved");
    EXPECT_EQ(plan.tidied_origins.at(out[0].second.object_id()), std::make_tuple(original, std::int64_t{3}, std::int64_t{10}));
    // "init" was dropped, so the results after the first sit one position earlier than their keys:
    // out[1] is keys[2].
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i].second, keys[i + 1].second);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"'" + keys[1].second.object_id() +
                                                    "' was set to Init when you tidied its set. Place another sound, "
                                                    "or take that tidy change back."});
    // Without a tidied copy to build on, no recipe moves anything.
    Project project;
    project.output.build_mode = "add";
    PcgMergePlan untouched;
    EXPECT_EQ(keys_through_tidy(project, "", keys, untouched), keys);
    EXPECT_TRUE(untouched.tidied_origins.empty());
}

TEST(MergePlanningKeys, CopiedReferencesOnlyWithoutACodec) {
    TempDir temp;
    const ReferenceCodec codec{};
    // The file exists in neither call, so the codec pointer alone makes the difference.
    EXPECT_FALSE(should_copy_source_references((temp / "GONE.PCG").string(), &codec));
    EXPECT_TRUE(should_copy_source_references((temp / "GONE.PCG").string(), nullptr));  // "missing"
}

}  // namespace
}  // namespace quorvex
