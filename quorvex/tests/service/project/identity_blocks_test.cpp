// The identity blocks the project keeps of its imported sets, through real saves and restarts of
// the project state on a data folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/objects/edit_item.hpp"
#include "core/objects/object_fingerprint.hpp"
#include "service/project/project_state.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/requests.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "files/identity/hashing.hpp"
#include "support/files/fixture_files.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
namespace of = object_fingerprint;
using ref_index::Coord;
using testkit::ServiceRig;

// Checks how saving the project derives identity blocks, which give the objects of an imported set
// ids that follow them through edits. The rig imports one set of four Programs; a test stores a
// recipe of changes under the set's package id, saves, and reads the block the save put in the
// project under that same id. Blocks are compared with ones computed directly from the recipe,
// with the working file on disk, and with what a restart loads. The save has to come before the
// read, since it is what brings the blocks up to date.
constexpr const char* PACKAGE = "pkg-piano";

// A move or copy is stored as a two-element list, where the object comes from and where it goes,
// so the order of the arguments matters.
Json pair_of(const Coord& from, const Coord& to) { return Json::array({from.to_list(), to.to_list()}); }

// Every regular file below `root` with its size and contents' digest.
std::map<std::string, std::string> tree(const fs::path& root) {
    // Comparing two of these maps shows a file that was added, removed or altered between them.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) out[entry.path().string()] = testkit::file_sha256(entry.path());
    return out;
}

std::vector<Json> refresh_warnings(const fs::path& data) {
    std::vector<Json> out;
    // The empty default lets log lines without an event field pass through the filter unharmed.
    for (const Json& line : testkit::engine_log(data))
        if (line.value("event", "") == "identities_refresh_warn") out.push_back(line);
    return out;
}

// The digest is taken from the PCG file as written to disk, and the donor record carries PACKAGE,
// which ties the imported set to the recipe stored under that id.
struct IdentityRig {
    ServiceRig rig;
    testkit::SetFolder set;
    std::string digest;

    IdentityRig() {
        testkit::PcgFixture pcg(testkit::PcgModel::Nautilus);
        // The names fill slots 0 to 3 in order, the four coordinates that recipe() calls a, b, c
        // and d.
        pcg.program_bank(testkit::PcgIdentity::user(0)).names({"Grand Piano", "Strings", "Brass", "Pad"});
        const Bytes bytes = pcg.bytes();
        set = testkit::piano_set_folder(rig.temp / "sets", "PIANO", std::string(bytes.begin(), bytes.end()));
        digest = testkit::file_sha256(set.pcg);
        DonorRecord donor = testkit::donor_record_for(set.root, "donor-1");
        donor.set_layout["provenance_package_id"] = PACKAGE;
        rig.project().donor_records.push_back(donor);
    }

    // Swap 0 and 1, copy 2 into 3, replace 0 with a sound of a set this project never imported.
    Json recipe(bool with_digest = true) const {
        const Coord a{"Program", 0, 0}, b{"Program", 0, 1}, c{"Program", 0, 2}, d{"Program", 0, 3};
        ChangeResolution swap, copy, replace;
        // A swap is two moves that belong together, 0 to 1 and 1 to 0.
        swap.moves = Json::array({pair_of(a, b), pair_of(b, a)});
        copy.copies = Json::array({pair_of(c, d)});
        // `from` names the incoming sound's place in its own set, bank 4 and slot 7, which the
        // block later reports as "set:pkg-elsewhere|Program|4|007".
        Json params = Json::object({{"item", edit_item::item_dict(a)},
                                    {"donorPackageId", "pkg-elsewhere"},
                                    {"from", edit_item::item_dict(Coord{"Program", 4, 7})}});
        replace.replaces = Json::array({Json::object({{"coord", a.to_list()}, {"record", "UElBTk8="}})});
        Json recipe = Json::object({{"version", 1}, {"sourcePcg", set.pcg.string()}, {"companionPcg", ""}});
        // Without the digest the field is left out altogether, not written as an empty text.
        if (with_digest) recipe["sourceSha256"] = digest;
        recipe["companionSha256"] = "";
        // The order decides the result. The swap puts Grand Piano in slot 1 and Strings in 0, the
        // copy puts a second Brass in 3, and the replacement then takes slot 0 from Strings.
        // Replacing before the swap would carry the new sound to slot 1 instead.
        recipe["ops"] = Json::array({
            Json::object({{"type", "swapObjects"}, {"params", Json::object()}, {"resolved", swap.to_json()}}),
            Json::object({{"type", "copyObject"}, {"params", Json::object()}, {"resolved", copy.to_json()}}),
            Json::object({{"type", "replaceObject"}, {"params", params}, {"resolved", replace.to_json()}}),
        });
        return recipe;
    }
};

// An id must survive a save, a restart and a second save. The set's own files are digested before
// and after to show that none of this writes to them.
TEST(IdentityBlocks, IdsStayTheSameAcrossASaveAndARestart) {
    IdentityRig r;
    const auto set_files = r.set.root.parent_path();
    const auto before_files = tree(set_files);
    r.rig.project().edits[PACKAGE] = r.recipe();
    r.rig.state().save();

    const std::string library = of::library_fingerprint({r.digest});
    Json saved = r.rig.project().identities;
    ASSERT_TRUE(saved.contains(PACKAGE));
    EXPECT_EQ(saved[PACKAGE]["library"], library);
    // The block is read back and compared with a map built straight from the recipe, so the save
    // must store the replay's result without losing anything.
    of::IdentityMap map = of::from_block(saved[PACKAGE]);
    EXPECT_EQ(map, of::identity_map(r.recipe(), library));
    EXPECT_EQ(testkit::working_file(r.rig.data()).identities, saved);

    // Who stands where after the recipe, by id.
    const std::string first = of::identity_id(library, Coord{"Program", 0, 0});
    const std::string copied = map.at(Coord{"Program", 0, 3})->id;
    const std::string replacing = map.at(Coord{"Program", 0, 0})->id;
    EXPECT_EQ(map.where(first), (Coord{"Program", 0, 1}));
    EXPECT_EQ(map.at(Coord{"Program", 0, 3})->copied_from, of::identity_id(library, Coord{"Program", 0, 2}));
    EXPECT_EQ(map.at(Coord{"Program", 0, 0})->copied_from, "set:pkg-elsewhere|Program|4|007");

    // From here the blocks come from disk. Ids held from before the restart must still find their
    // objects, and saving again must give an equal block.
    r.rig.restart();
    EXPECT_EQ(r.rig.project().identities, saved);
    of::IdentityMap reloaded = of::from_block(r.rig.project().identities[PACKAGE]);
    EXPECT_EQ(reloaded.where(first), (Coord{"Program", 0, 1}));
    EXPECT_EQ(reloaded.where(copied), (Coord{"Program", 0, 3}));
    EXPECT_EQ(reloaded.where(replacing), (Coord{"Program", 0, 0}));
    r.rig.state().save();
    EXPECT_EQ(testkit::working_file(r.rig.data()).identities, saved);

    EXPECT_TRUE(refresh_warnings(r.rig.data()).empty());
    EXPECT_EQ(tree(set_files), before_files);
}

// When the recipe has no digest, the library fingerprint still equals the one made from the file's
// own digest. The block's sourceSha256 stays empty, so the gap in the recipe remains visible.
TEST(IdentityBlocks, ASetWhoseRecipeRecordedNoDigestIsNamedByItsFile) {
    IdentityRig r;
    r.rig.project().edits[PACKAGE] = r.recipe(false);
    r.rig.state().save();
    Json saved = r.rig.project().identities;
    EXPECT_EQ(saved[PACKAGE]["library"], of::library_fingerprint({r.digest}));
    EXPECT_EQ(saved[PACKAGE]["sourceSha256"], "");
    r.rig.restart();
    EXPECT_EQ(r.rig.project().identities, saved);
}

// A block with schema 2 has to come through a save and a restart unchanged, even though it has no
// recipe and another package's block is refreshed in the same save.
TEST(IdentityBlocks, ABlockOfALaterSchemaTravelsUntouched) {
    IdentityRig r;
    const Json later = Json::object({{"schema", 2}, {"library", "future"}, {"shape", Json::array({1, 2})}});
    r.rig.project().identities["pkg-future"] = later;
    r.rig.project().edits[PACKAGE] = r.recipe();
    r.rig.state().save();
    r.rig.restart();
    EXPECT_EQ(r.rig.project().identities["pkg-future"], later);
    EXPECT_TRUE(r.rig.project().identities.contains(PACKAGE));
}

TEST(IdentityBlocks, AFailedRefreshIsLoggedAndTheSaveGoesOn) {
    IdentityRig r;
    r.rig.project().edits[PACKAGE] = r.recipe();
    // The first save stores a good block, which gives the failed refresh below something to
    // preserve.
    r.rig.state().save();
    const Json saved = r.rig.project().identities;

    // A stored change that names no coordinates the replay can read.
    Json broken = r.recipe();
    // The move is a list holding one text instead of two coordinates, so replaying the recipe
    // raises a ValueError. The rest of the recipe stays as it was.
    broken["ops"][0]["resolved"]["moves"] = Json::array({Json::array({"not a coordinate"})});
    r.rig.project().edits[PACKAGE] = broken;
    r.rig.project().project_name = "Renamed";
    r.rig.state().save();

    std::vector<Json> warnings = refresh_warnings(r.rig.data());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0]["error"], "ValueError");
    // The earlier block is kept, neither dropped nor half replaced, while the new project name
    // still reaches the disk. One bad recipe therefore does not hold up the rest of the save.
    EXPECT_EQ(r.rig.project().identities, saved);
    Project written = testkit::working_file(r.rig.data());
    EXPECT_EQ(written.project_name, "Renamed");
    EXPECT_EQ(written.identities, saved);
    // The engine answers the next request.
    EXPECT_EQ(r.rig.state().on_plexa_project_file(Json::object())["unsavedChanges"], false);
}

}  // namespace
}  // namespace quorvex
