// The base .PCG a plan builds on: which set, why, and the notes about it.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/sets/own_set.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "files/named/named_places.hpp"
#include "parsers/set_files.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// A set with one Program bank whose first `named` slots hold sounds and, unless `lists` is false,
// a Set List bank the keyboard can read.
fs::path write_set(const fs::path& path, PcgModel model, std::size_t named = 1, bool lists = true) {
    PcgFixture pcg(model);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < named; ++i) names.push_back("Sound " + std::to_string(i));
    pcg.program_bank(PcgIdentity::internal(0)).names(names);
    if (lists) pcg.sdb1(1);
    return pcg.write(path);
}

PcgObjectKey request_from(const fs::path& pcg, std::int64_t slot) {
    PcgObjectKey out;
    out.source_pcg_path = look_at_named(pcg, PLACE_OR_NAMED).place.string();
    out.object_type = "Program";
    out.bank_label = "0";
    out.slot_index = slot;
    return out;
}

DonorRecord& add_set(Project& project, const fs::path& pcg, std::string package = "") {
    DonorRecord& donor = project.add_donor_record(pcg.parent_path().string());
    donor.pcg_files.push_back(FileRecord{.path = pcg.string()});
    if (!package.empty()) donor.set_layout["provenance_package_id"] = package;
    return donor;
}

// Swaps the emptied-copy builder for one that copies the set, refusing those named in `refuse`.
class CopyingBuilder {
public:
    explicit CopyingBuilder(std::set<std::string> refuse = {}) : saved_(empty_base_builder()) {
        empty_base_builder() = [this, refuse](const fs::path& source, const Dir& folder, const std::string& name,
                                              const std::vector<fs::path>& inits, const SetsByFile&, bool strip, bool) {
            calls.push_back({source.filename().string(), inits.size(), strip});
            if (refuse.contains(source.filename().string())) throw ValueError("not a set we can empty");
            const fs::path destination = folder.shown_for(name);
            fs::copy_file(source, destination);
            made.push_back(destination.parent_path() / (destination.stem().string() + ".PCG"));
        };
    }
    ~CopyingBuilder() {
        empty_base_builder() = saved_;
        std::error_code error;
        for (const fs::path& copy : made) fs::remove(copy, error);
    }
    struct Call {
        std::string source;
        std::size_t inits;
        bool strip;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::vector<fs::path> made;

private:
    EmptyBaseBuilder saved_;
};

TEST(MergePlanningBase, RanksOwnSetsOfTheTargetKeyboard) {
    TempDir temp;
    const fs::path small = write_set(temp / "a" / "a.PCG", PcgModel::Nautilus, 1);
    const fs::path large = write_set(temp / "B" / "B.PCG", PcgModel::Nautilus, 1);
    fs::resize_file(large, fs::file_size(large) + 4096);  // bigger, still readable
    const fs::path twin = write_set(temp / "c" / "c.PCG", PcgModel::Nautilus, 1);
    fs::resize_file(twin, fs::file_size(large));
    const fs::path unlisted = write_set(temp / "D" / "D.PCG", PcgModel::Nautilus, 3, false);
    const fs::path duderu = write_set(temp / "E" / "E.PCG", PcgModel::Duderu, 1);
    Project project;
    for (const fs::path& set : {small, large, twin, unlisted, duderu}) add_set(project, set);
    CopyingBuilder builder({"B.PCG"});

    struct Case {
        std::vector<PcgObjectKey> requests;
        std::string from;  // the set the emptied copy is made of
    };
    const std::vector<Case> cases{
        // More requests win over a larger file; a set without Set Lists never becomes the base.
        {{request_from(small, 1), request_from(small, 2), request_from(large, 1), request_from(unlisted, 1),
          request_from(unlisted, 2), request_from(unlisted, 3)},
         "a.PCG"},
        // Equal counts: the larger file, then the path ignoring case; B's copy fails, c is next.
        {{}, "c.PCG"},
    };
    for (const Case& c : cases) {
        builder.calls.clear();
        auto [path, reason] = choose_base_pcg(project, c.requests, {});
        const std::string stem = fs::path(c.from).stem().string();
        EXPECT_TRUE(fs::path(path).filename().string().starts_with(stem + "-emptied-")) << path;
        EXPECT_EQ(reason, "an emptied copy of your own Korg Nautilus set " + stem);
        ASSERT_FALSE(builder.calls.empty());
        EXPECT_EQ(builder.calls.back(), (CopyingBuilder::Call{c.from, 4, true}));  // every NAUTILUS set gives Inits
        EXPECT_EQ(base_note("nautilus", path, reason, {}),
                  "Your new set is built on an empty copy of your own NAUTILUS set " + stem +
                      ", so loading it replaces only the banks it uses. Banks b-t exist on the NAUTILUS, but a Set "
                      "List cannot reach them.");
    }
    EXPECT_EQ(builder.calls.front().source, "B.PCG");  // tried first, refused

    // Building for a DUDERU: its one set, kept whole when sounds come from it.
    project.output.target_device = "DUDERU 2";
    auto [path, reason] = choose_base_pcg(project, {request_from(duderu, 1)}, {});
    EXPECT_EQ(reason, "an emptied copy of your own Korg Duderu set E (its drum kits, wave sequences and global "
                      "settings kept)");
    EXPECT_EQ(builder.calls.back(), (CopyingBuilder::Call{"E.PCG", 1, false}));
    EXPECT_EQ(base_note("duderu", path, reason, {}), "Your new set is built on an empty copy of your own DUDERU set E, so "
                                                 "loading it replaces only the banks it uses.");
}

TEST(MergePlanningBase, AddModeBuildsOnTheUsersOwnSetOnly) {
    TempDir temp;
    const fs::path own = write_set(temp / "OWN" / "OWN.PCG", PcgModel::Nautilus, 4);
    const fs::path other = write_set(temp / "OTHER" / "OTHER.PCG", PcgModel::Nautilus);
    const fs::path duderu = write_set(temp / "DUD" / "DUD.PCG", PcgModel::Duderu);
    Project project;
    add_set(project, own, "pkg-own");
    add_set(project, other, "pkg-other");
    add_set(project, duderu, "pkg-dud");
    project.output.build_mode = " Add ";
    CopyingBuilder builder;

    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases{
        {"pkg-own", {look_at_named(own, PLACE_OR_NAMED).place.string(), std::string(ADD_BASE_REASON)}},
        {"pkg-dud", {"", ""}},   // a set of the other keyboard
        {"missing", {"", ""}},   // no such set: no other set stands in
    };
    for (const auto& [package, expected] : cases) {
        project.output.add_to_package_id = package;
        EXPECT_EQ(choose_base_pcg(project, {request_from(other, 1)}, {look_at_named(other, PLACE_OR_NAMED).place.string()}), expected)
            << package;
    }
    EXPECT_TRUE(builder.calls.empty());
    project.output.add_to_package_id = "pkg-own";
    EXPECT_EQ(add_base_original_pcg(project), look_at_named(own, PLACE_OR_NAMED).place.string());
    EXPECT_EQ(base_note("nautilus", look_at_named(own, PLACE_OR_NAMED).place.string(), ADD_BASE_REASON, "LIVE"),
              "Your set LIVE is added to as it is, so its banks show its own sounds, which stay where they are.");
}

TEST(MergePlanningBase, NotesAboutTheTargetKeyboardAndTheMySamplesStart) {
    TempDir temp;
    const fs::path duderu = write_set(temp / "DUD" / "DUD.PCG", PcgModel::Duderu);
    const fs::path small = write_set(temp / "N1" / "N1.PCG", PcgModel::Nautilus, 1);
    const fs::path large = write_set(temp / "N2" / "N2.PCG", PcgModel::Nautilus, 1);
    fs::resize_file(large, fs::file_size(large) + 4096);
    const fs::path unlisted = write_set(temp / "N3" / "N3.PCG", PcgModel::Nautilus, 1, false);
    fs::resize_file(unlisted, fs::file_size(large) + 4096);

    for (const auto& [device, nautilus] : std::vector<std::pair<std::string, bool>>{
             {"", true}, {"nautilus", true}, {"korg", true}, {"duderu", false}, {"DUDERU 2", false}, {" duderux", false}}) {
        Project project;
        project.output.target_device = device;
        EXPECT_EQ(targets_nautilus(project), nautilus) << device;
    }

    Project project;
    add_set(project, duderu);
    EXPECT_EQ(other_keyboard_note(project), "Your sets are from a DUDERU. Building for: NAUTILUS. Change it in Building for. ");
    project.output.target_device = "duderu";
    EXPECT_EQ(other_keyboard_note(project), "");
    project.output.target_device = "nautilus";
    PatchSelection placed;
    placed.source_pcg_path = small.string();
    project.patches.push_back(placed);  // one NAUTILUS file among the placed sounds is enough
    EXPECT_EQ(other_keyboard_note(project), "");

    CopyingBuilder builder;
    EXPECT_EQ(emptied_customer_base(project, "nautilus"), std::nullopt);  // placed sounds are no candidates
    add_set(project, small);
    add_set(project, unlisted);
    auto base = emptied_customer_base(project, "nautilus", {large.string()});
    ASSERT_TRUE(base);
    EXPECT_TRUE(fs::path(*base).filename().string().starts_with("N2-emptied-"));
    EXPECT_EQ(builder.calls.back(), (CopyingBuilder::Call{"N2.PCG", 3, true}));
    EXPECT_EQ(library_base_needed("duderu"),
              "To make sounds from WAV files for a DUDERU, add one set your DUDERU saved (DISK > Save, page menu > Save "
              "All). We start your My Samples set from an empty copy of it.");
}

// A sound's set whose held folder is elsewhere than the record spells it: moved away after the
// request took hold of it (another folder put at its old name), or reached through a link. The plan
// still names the set, and its .PCG is read beneath the folder held for it, a sound named alone found there.
TEST(MergePlanningBase, ASoundsSetIsKeptWhereItsHeldFolderIsNotWhereItIsSpelt) {
    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "moved mid-request" : "through a link");
        TempDir temp;
        write_set(temp / "Live" / "Live.PCG", PcgModel::Nautilus, 2);
        if (!moved) fs::create_directory_symlink(temp / "Live", temp / "Link");
        const fs::path pcg = temp / (moved ? "Live" : "Link") / "Live.PCG";
        Project project;
        DonorRecord& donor = add_set(project, pcg);
        PatchSelection patch;
        patch.id = "p1";
        patch.donor_record_id = donor.id;
        patch.source_donor_root_path = donor.root_path;
        patch.source_pcg_path = pcg.string();
        patch.source_reference_type = "Program";
        patch.source_reference_bank = "0";
        patch.source_reference_slot = "1";
        const SetFolderScope held({SetFolderScope::Root{donor.root_path, std::nullopt, false, donor.id}});
        if (moved) {
            fs::rename(temp / "Live", temp / "Moved");
            PcgFixture other(PcgModel::Nautilus);
            other.program_bank(PcgIdentity::internal(0)).names({"Other"});
            other.program_bank(PcgIdentity::internal(1)).names({"Other"});
            other.write(pcg);
        }

        const PlanFileFacts facts;
        PcgMergePlan plan;
        const std::optional<PcgObjectKey> key = object_key_from_patch(patch, plan);
        ASSERT_TRUE(key);
        // A sound known by its name alone is found by it in the set's own .PCG, not the other file.
        PatchSelection named = patch;
        named.id = "p2";
        named.name = "Sound 1";
        named.source_reference_type.clear();
        named.source_reference_bank.clear();
        named.source_reference_slot.clear();
        const std::optional<PcgObjectKey> by_name = object_key_from_patch(named, plan);
        ASSERT_TRUE(by_name);
        EXPECT_EQ(by_name->object_type, "Program");
        EXPECT_EQ(by_name->slot_index, 1);
        const SetsByFile sets = project_set_pcg_sets(project);
        EXPECT_EQ(set_ref_in(sets, key->source_pcg_path).set_id, donor.id);
        // Spelt as the record keeps it: the set's file through the link; once the folder moved,
        // another file stands at that name, no set's.
        EXPECT_EQ(set_ref_in(sets, pcg).set_id, moved ? std::string() : donor.id);
        const InventoryRunScope run(sets);
        const std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(key->source_pcg_path);
        ASSERT_TRUE(inventory);
        EXPECT_EQ(inventory->bank_maps.size(), 1u) << "the set's own .PCG has one Program bank";
    }
}

// A set rewritten after the request looked at it: its emptied copy is not made under the name of
// the version that was looked at.
TEST(MergePlanningBase, NoEmptiedCopyOfASetChangedSinceTheRequestLookedAtIt) {
    TempDir temp;
    const fs::path pcg = write_set(temp / "Own" / "Own.PCG", PcgModel::Nautilus, 1);
    Project project;
    DonorRecord& donor = add_set(project, pcg);
    const SetFolderScope held({SetFolderScope::Root{donor.root_path, std::nullopt, false, donor.id}});
    const SetsByFile sets = project_set_pcg_sets(project);
    ASSERT_TRUE(look_at_regular_set_file_once(set_ref_of(donor), pcg));  // the request's look
    const fs::path fresh = write_set(temp / "Own" / "fresh.tmp", PcgModel::Nautilus, 2);
    fs::rename(fresh, pcg);  // another file, as a save puts it in place

    CopyingBuilder builder;
    EXPECT_FALSE(emptied_copy_of(pcg.string(), {}, true, sets));
    EXPECT_TRUE(builder.calls.empty());
}

}  // namespace
}  // namespace quorvex
