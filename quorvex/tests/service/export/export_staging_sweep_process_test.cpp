// What an export killed part way leaves beside its package, through the real engine process: the
// next export sweeps a hidden staging folder only when its marker proves it the engine's and it
// holds nothing but what an export writes. Look-alikes (no marker, a marker without the token or
// made for another folder, a marker with a second name, a link at the folder or inside it, a
// user's file inside) stay byte for byte, and so do the user's files they lead to; so do folders
// under the name a promotion gives the package it replaces that lack the proof it writes there.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/package/packager.hpp"
#include "support/owner_engine.hpp"
#include "support/pcg_fixture.hpp"
#include "support/set_folder_fixture.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_io.hpp"
#include "utils/hashing.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

const std::string KILL_AT = "QUORVEX_KILL_PACKAGE_WRITE=README_LOAD_INSTRUCTIONS.txt";

// Every entry below `root`, links as links (never followed), files by their digest.
std::map<std::string, std::string> sweep_snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) out[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status)) out[name] = sha256_file(entry.path());
        else out[name] = "folder";
    }
    return out;
}

std::set<std::string> sweep_entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class ExportStagingSweep : public ::testing::Test {
protected:
    ExportStagingSweep() : base_(fs::canonical(temp_.path())), out_(base_ / "out"), user_(base_ / "user"), engine_(base_) {
        fs::create_directories(out_);
        fs::create_directories(user_);
        set_ = testkit::piano_set_folder(base_ / "sets", "Gm", testkit::gm_setlist_pcg());
    }

    Json export_gig() {
        return engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
    }
    // Starts an engine that dies while the read-me is written and exports: the staging folder it
    // leaves. The first one imports and places the set.
    fs::path killed_export() {
        const std::set<std::string> before = sweep_entries(out_);
        engine_.launch({KILL_AT});
        if (package_.empty()) {
            package_ = engine_.import(set_.root);
            engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
            engine_.result("plexa.place", Json::object({{"packageId", package_}, {"setListIndex", 0}, {"slotIndex", 0},
                                                       {"targetSlot", 0}}));
        }
        EXPECT_TRUE(export_gig().is_null());  // the engine died
        std::vector<std::string> made;
        for (const std::string& name : sweep_entries(out_))
            if (!before.contains(name)) made.push_back(name);
        EXPECT_EQ(made.size(), 1u);
        if (made.size() != 1) return {};
        EXPECT_TRUE(made.front().starts_with(".Gig.partial-")) << made.front();
        EXPECT_TRUE(fs::is_regular_file(out_ / made.front() / std::string(STAGING_MARKER_FILE)));
        EXPECT_TRUE(fs::is_regular_file(out_ / made.front() / "Gig.PCG"));
        return out_ / made.front();
    }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path out_;
    fs::path user_;
    testkit::OwnerEngine engine_;
    testkit::SetFolder set_;
    std::string package_;
};

TEST_F(ExportStagingSweep, OnlyALeftoverProvenOursIsSwept) {
    if (!PACKAGE_FAULT_HOOK) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PACKAGE_WRITE";
    const std::string marker(STAGING_MARKER_FILE);

    // Leftovers of killed exports, each then changed as a user might; every later killed export
    // already leaves them be.
    const fs::path hard_linked = killed_export();
    ASSERT_FALSE(hard_linked.empty());
    fs::create_hard_link(hard_linked / marker, user_ / "a second name");

    const fs::path with_users_file = killed_export();
    ASSERT_FALSE(with_users_file.empty());
    testkit::write_file(with_users_file / "mine.txt", "my notes");

    const fs::path link_inside = killed_export();
    ASSERT_FALSE(link_inside.empty());
    ASSERT_FALSE(fs::exists(link_inside / "Logs"));
    fs::create_directories(user_ / "logs");
    testkit::write_file(user_ / "logs" / "export.log", "my log");
    fs::create_directory_symlink(user_ / "logs", link_inside / "Logs");

    // A link under a leftover's own name, to that leftover moved elsewhere.
    const fs::path linked = killed_export();
    ASSERT_FALSE(linked.empty());
    fs::create_directories(user_ / "aside");
    fs::rename(linked, user_ / "aside" / linked.filename());
    fs::create_directory_symlink(user_ / "aside" / linked.filename(), linked);

    const fs::path leftover = killed_export();
    ASSERT_FALSE(leftover.empty());
    ASSERT_EQ(sweep_entries(out_).size(), 5u);

    // Folders the user made of the same shape.
    const std::string pcg = testkit::read_file(leftover / "Gig.PCG");
    const struct {
        const char* name;
        std::optional<std::string> marker_text;
    } made[] = {
        {".Gig.partial-0000000a", std::nullopt},
        {".Gig.partial-0000000b", "Plexa Studio is writing a package here.\n"},
        {".Gig.partial-0000000c", testkit::read_file(leftover / marker)},  // made for another folder
    };
    for (const auto& look_alike : made) {
        testkit::write_file(out_ / look_alike.name / "Gig.PCG", pcg);
        if (look_alike.marker_text) testkit::write_file(out_ / look_alike.name / marker, *look_alike.marker_text);
    }

    std::set<std::string> kept = sweep_entries(out_);
    kept.erase(leftover.filename().string());
    kept.insert("Gig");
    // Everything in the output folder but the leftover and the package.
    auto look_alikes = [&] {
        std::map<std::string, std::string> all = sweep_snapshot(out_);
        std::erase_if(all, [&](const auto& entry) {
            const std::string top = fs::path(entry.first).begin()->string();
            return top == leftover.filename().string() || top == "Gig";
        });
        return all;
    };
    const auto out_before = look_alikes();
    const auto user_before = sweep_snapshot(user_);

    engine_.launch();
    const Json exported = export_gig();
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);

    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(sweep_entries(out_), kept);
    EXPECT_EQ(look_alikes(), out_before);
    EXPECT_EQ(sweep_snapshot(user_), user_before);

    // The package holds only what its manifest lists: the marker stays out of it.
    const fs::path package = out_ / "Gig";
    EXPECT_FALSE(fs::exists(package / marker));
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(package))
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(package).generic_string());
    std::sort(files.begin(), files.end());
    const Json manifest = parse_json(testkit::read_file(package / "manifest.json"));
    EXPECT_EQ(Json(files), manifest["packageFiles"]);

    // Folders under the name a promotion gives the package it replaces, none with the proof it
    // writes: a copy, a copy holding a user's file, and a link to a copy elsewhere. The next
    // export replaces the package, deletes what it set aside itself, and leaves these be.
    fs::copy(package, out_ / ".Gig.replaced-000000d1", fs::copy_options::recursive);
    fs::copy(package, out_ / ".Gig.replaced-000000d2", fs::copy_options::recursive);
    testkit::write_file(out_ / ".Gig.replaced-000000d2" / "mine.txt", "my notes");
    fs::copy(package, user_ / "replaced", fs::copy_options::recursive);
    fs::create_directory_symlink(user_ / "replaced", out_ / ".Gig.replaced-000000d3");
    kept.insert({".Gig.replaced-000000d1", ".Gig.replaced-000000d2", ".Gig.replaced-000000d3"});
    const auto replaced_before = look_alikes();
    const auto user_replaced = sweep_snapshot(user_);
    const Json replaced = export_gig();
    ASSERT_EQ(replaced["ok"], true) << dump_json(replaced);
    EXPECT_EQ(sweep_entries(out_), kept);
    EXPECT_EQ(look_alikes(), replaced_before);
    EXPECT_EQ(sweep_snapshot(user_), user_replaced);
    EXPECT_FALSE(fs::exists(package / marker));

    const std::string log = testkit::read_file(engine_.data() / "logs" / "engine.log");
    for (const std::string why : {"not a folder of ours", "no marker", "its marker is not ours",
                                  "it holds what no export writes", "no proof that an export set it aside"})
        EXPECT_NE(log.find(why), std::string::npos) << why;
    EXPECT_NE(log.find(".Gig.replaced-000000d3"), std::string::npos);
}

}  // namespace
}  // namespace quorvex
