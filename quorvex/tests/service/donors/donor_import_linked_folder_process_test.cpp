// A set folder shared with another account, as a band shares one, whose sample folder was swapped
// for a link to a folder elsewhere (the other account's, or the user's own private files): the
// import never enters it, names it in its notes as it names a file's link out of the folder, and
// records none of what lies behind it. Through the real engine process.
#include <gtest/gtest.h>

#include "support/owner_engine.hpp"
#include "support/pcg_fixture.hpp"
#include "support/set_folder_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

std::string program_pcg() {
    testkit::PcgFixture pcg(testkit::PcgModel::Duderu);
    pcg.program_bank(testkit::PcgIdentity::user(0)).count(2).names({"Keys", "Pad"});
    const Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

bool holds(const Json& list, const std::string& text) {
    return list.is_array() && std::find(list.begin(), list.end(), Json(text)) != list.end();
}

TEST(DonorImportLinkedFolder, ASampleFolderThatIsALinkIsNamedAsLeftOutAndNothingBehindItIsRecorded) {
    testkit::TempDir base;
    const testkit::SetFolder set = testkit::piano_set_folder(base / "sets", "LIVE", program_pcg());
    // The samples' folder moved elsewhere and a link left at its name, beside a link that stays
    // inside the set's folder.
    const fs::path samples = set.ksf_files[0].parent_path();
    const fs::path elsewhere = base / "elsewhere" / "Piano";
    fs::create_directories(elsewhere.parent_path());
    fs::rename(samples, elsewhere);
    fs::create_directory_symlink(elsewhere, samples);
    fs::create_directory_symlink(set.root / "LIVE", set.root / "Inside");

    testkit::OwnerEngine engine(base.path());
    engine.launch();
    const Json imported = engine.result("donor.import", Json::object({{"path", set.root.string()}}));
    const std::string outside = "'LIVE/Piano' is a link to a folder outside the set's folder, so it was left out.";
    const std::string inside =
        "'Inside' is a link to a folder inside the set's folder, whose files are taken where they stand, so the link "
        "was left out.";
    for (const std::string& note : {outside, inside}) {
        EXPECT_TRUE(holds(imported["notes"], note)) << dump_json(imported["notes"]);
        EXPECT_TRUE(holds(imported["warnings"], note)) << dump_json(imported["warnings"]);
    }
    EXPECT_EQ(imported["counts"]["ksf"], 0) << dump_json(imported["counts"]);

    const Json files = engine.result("donor.files", Json::object({{"packageId", imported["packageId"]}}))["files"];
    ASSERT_TRUE(files.is_array());
    for (const Json& file : files) {
        const std::string path = file["full_path"].get<std::string>();
        EXPECT_TRUE(path.starts_with(set.root.string())) << path;
        EXPECT_EQ(path.find("elsewhere"), std::string::npos) << path;
        EXPECT_EQ(path.find("/Inside/"), std::string::npos) << path;
    }
    engine.stop();
}

}  // namespace
}  // namespace quorvex
