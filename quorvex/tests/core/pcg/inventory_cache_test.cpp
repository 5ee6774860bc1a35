// The process's .PCG inventories, kept by the identity of the file their bytes were read from.
#include "core/pcg/inventory_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "files/identity/file_answers.hpp"
#include "parsers/set_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgModel;
using testkit::TempDir;

bool warns(const PcgInventory& inventory, std::string_view words) {
    for (const std::string& warning : inventory.warnings)
        if (warning.find(words) != std::string::npos) return true;
    return false;
}

// A set "LIVE" with its .PCG, and the scope's root for it as its import recorded it.
struct LiveSet {
    TempDir temp;
    fs::path base = fs::canonical(temp.path());
    fs::path set = base / "LIVE";
    fs::path pcg = set / "LIVE.PCG";
    std::vector<SetFolderScope::Root> roots;
    LiveSet() {
        PcgFixture(PcgModel::Nautilus).write(pcg);
        struct stat imported {};
        if (::stat(set.c_str(), &imported) == 0)
            roots.push_back({set, SetFolderScope::Identity{imported.st_dev, imported.st_ino}, false, "set-live"});
    }
};

// The set's folder renamed away and another folder put at its name while a request holds it: the
// request reads the folder it held for the set, and the inventory is kept under that file's
// identity, never under the identity of the file now at the name. A later request, whose scope
// refuses the other folder, is told so by name, not answered from what was kept.
TEST(InventoryCache, AFolderPutAtTheSetsNameDuringARequestIsRefusedLaterNotAnsweredFromTheCache) {
    clear_inventory_cache();
    const LiveSet made;
    ASSERT_EQ(made.roots.size(), 1u);
    const fs::path& base = made.base;
    const fs::path& set = made.set;
    const fs::path& pcg = made.pcg;
    const std::vector<SetFolderScope::Root>& roots = made.roots;
    const SetRef live{"set-live", set};
    {
        const SetFolderScope request(roots);
        fs::rename(set, base / "LIVE moved");
        PcgFixture(PcgModel::Nautilus).tail(Bytes(4096, 0x5A)).write(pcg);
        const std::shared_ptr<const PcgInventory> held = cached_pcg_inventory(pcg, live);
        EXPECT_EQ(held->size, static_cast<std::int64_t>(fs::file_size(base / "LIVE moved" / "LIVE.PCG")));
        EXPECT_TRUE(held->valid_korg_header);
    }
    const SetFolderScope later(roots);
    const std::shared_ptr<const PcgInventory> refused = cached_pcg_inventory(pcg, live);
    EXPECT_TRUE(warns(*refused, PCG_WARNING_READ_FAILED)) << (refused->warnings.empty() ? "" : refused->warnings[0]);
    EXPECT_TRUE(warns(*refused, "is not the set's folder that was imported"));
    EXPECT_FALSE(refused->valid_korg_header);
}

// Given the set, its .PCG's inventory is looked at and read beneath the folder the request holds for
// the set's id, however the path is spelt: the set's folder named through a link to the folder
// above it, renamed away and a look-alike put at its name meanwhile, still gives the held file.
TEST(InventoryCache, GivenTheSetItsPcgIsReadBeneathTheFolderHeldForItsId) {
    clear_inventory_cache();
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path set = base / "LIVE";
    PcgFixture(PcgModel::Nautilus).write(set / "LIVE.PCG");
    struct stat imported {};
    ASSERT_EQ(::stat(set.c_str(), &imported), 0);
    fs::create_directory_symlink(base, base / "alias");
    const SetFolderScope request(
        std::vector<SetFolderScope::Root>{{set, SetFolderScope::Identity{imported.st_dev, imported.st_ino}, false, "set-live"}});
    fs::rename(set, base / "LIVE moved");
    PcgFixture(PcgModel::Nautilus).tail(Bytes(4096, 0x5A)).write(set / "LIVE.PCG");
    const fs::path spelt = base / "alias" / "LIVE";
    const std::shared_ptr<const PcgInventory> held =
        cached_pcg_inventory(spelt / "LIVE.PCG", SetRef{"set-live", spelt});
    EXPECT_EQ(held->size, static_cast<std::int64_t>(fs::file_size(base / "LIVE moved" / "LIVE.PCG")));
    EXPECT_TRUE(held->valid_korg_header);
}

// Two spellings of one file share its inventory, and a rewrite of the file is read again.
TEST(InventoryCache, OneFileIsInventoriedOnceUntilItChanges) {
    clear_inventory_cache();
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path pcg = base / "LIVE" / "LIVE.PCG";
    PcgFixture(PcgModel::Nautilus).write(pcg);
    fs::create_directory_symlink(base / "LIVE", base / "Spelt");
    const SetFolderScope request({SetFolderScope::Root{base / "LIVE", std::nullopt, false, "set-live"}});
    const std::shared_ptr<const PcgInventory> first = cached_pcg_inventory(pcg);
    EXPECT_EQ(cached_pcg_inventory(pcg), first);
    EXPECT_EQ(cached_pcg_inventory(base / "Spelt" / "LIVE.PCG"), first);
    EXPECT_EQ(inventory_cache_size(), 1u);
    PcgFixture(PcgModel::Nautilus).tail(Bytes(64, 0x5A)).write(pcg);
    const std::shared_ptr<const PcgInventory> second = cached_pcg_inventory(pcg);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->size, static_cast<std::int64_t>(fs::file_size(pcg)));
    EXPECT_EQ(inventory_cache_size(), 1u);
}

// A set's folder moved and another set put at its old name: the new file asked for by that name is
// inventoried on its own, and the moved one keeps its inventory, one entry a file, not a name.
TEST(InventoryCache, AnotherFileAtANameLeavesTheFileThatStoodThereItsInventory) {
    clear_inventory_cache();
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    PcgFixture(PcgModel::Nautilus).write(base / "LIVE" / "LIVE.PCG");
    const std::shared_ptr<const PcgInventory> first = cached_pcg_inventory(base / "LIVE" / "LIVE.PCG");
    fs::rename(base / "LIVE", base / "LIVE moved");
    PcgFixture(PcgModel::Nautilus).tail(Bytes(64, 0x5A)).write(base / "LIVE" / "LIVE.PCG");
    const std::shared_ptr<const PcgInventory> other = cached_pcg_inventory(base / "LIVE" / "LIVE.PCG");
    EXPECT_NE(other, first);
    EXPECT_EQ(other->size, static_cast<std::int64_t>(fs::file_size(base / "LIVE" / "LIVE.PCG")));
    EXPECT_EQ(cached_pcg_inventory(base / "LIVE moved" / "LIVE.PCG"), first);
    EXPECT_EQ(inventory_cache_size(), 2u);
}

// A set rewritten in place with the same size while its times stay within their granule (FAT and
// exFAT keep coarse times) keeps its identity: an inventory read before the file settled is handed
// out again only for the same bytes, so the rewrite is read, not answered from the cache. The
// file's times are taken as such a drive keeps them, whatever disk the test runs on.
TEST(InventoryCache, ASameSizeRewriteBeforeTheFileSettlesIsReadAgain) {
    clear_inventory_cache();
    struct CoarseTimes {
        CoarseTimes() { file_answers_detail::keep_file_times_to(FILE_SETTLE_TIME); }
        ~CoarseTimes() { file_answers_detail::keep_file_times_to(std::chrono::nanoseconds(0)); }
    } coarse;
    TempDir temp;
    const fs::path pcg = fs::canonical(temp.path()) / "LIVE.PCG";
    auto image = [](const std::string& name) {
        PcgFixture fixture(PcgModel::Nautilus);
        fixture.program_bank(testkit::PcgIdentity::internal(0)).names({"", name});
        return fixture.bytes();
    };
    const Bytes piano = image("Piano");
    const Bytes organ = image("Organ");
    ASSERT_EQ(piano.size(), organ.size());
    auto overwrite = [&pcg](const Bytes& bytes) {
        const int fd = ::open(pcg.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    auto identity = [&pcg]() {
        struct stat info {};
        EXPECT_EQ(::stat(pcg.c_str(), &info), 0);
        return identity_of(info);
    };
    // Two writes a moment apart fall in one granule but where they straddle its end.
    for (int attempt = 0; attempt < 50; ++attempt) {
        overwrite(piano);
        const FileIdentity before = identity();
        const std::shared_ptr<const PcgInventory> first = cached_pcg_inventory(pcg);
        ASSERT_EQ(first->bank_maps.front().slots[1].name, "Piano");
        EXPECT_EQ(cached_pcg_inventory(pcg), first);  // the same bytes: the same inventory
        overwrite(organ);
        if (identity() != before) continue;
        EXPECT_EQ(cached_pcg_inventory(pcg)->bank_maps.front().slots[1].name, "Organ");
        EXPECT_EQ(inventory_cache_size(), 1u);
        return;
    }
    FAIL() << "every rewrite fell in another granule of the file's times";
}

// Within one export (its PcgInventoryScope) a file not yet settled is read once: the export's
// steps that ask again under the same identity are answered as its first read found the file,
// and the next export reads it again, rewrite and all.
TEST(InventoryCache, AFileNotSettledIsReadOnceAnExport) {
    clear_inventory_cache();
    struct CoarseTimes {
        CoarseTimes() { file_answers_detail::keep_file_times_to(FILE_SETTLE_TIME); }
        ~CoarseTimes() { file_answers_detail::keep_file_times_to(std::chrono::nanoseconds(0)); }
    } coarse;
    TempDir temp;
    const fs::path pcg = fs::canonical(temp.path()) / "LIVE.PCG";
    auto image = [](const std::string& name) {
        PcgFixture fixture(PcgModel::Nautilus);
        fixture.program_bank(testkit::PcgIdentity::internal(0)).names({"", name});
        return fixture.bytes();
    };
    auto overwrite = [&pcg](const Bytes& bytes) {
        const int fd = ::open(pcg.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    auto identity = [&pcg]() {
        struct stat info {};
        EXPECT_EQ(::stat(pcg.c_str(), &info), 0);
        return identity_of(info);
    };
    for (int attempt = 0; attempt < 50; ++attempt) {
        overwrite(image("Piano"));
        const FileIdentity before = identity();
        std::shared_ptr<const PcgInventory> first;
        {
            const PcgInventoryScope export_run;
            first = cached_pcg_inventory(pcg);
            ASSERT_EQ(first->bank_maps.front().slots[1].name, "Piano");
            overwrite(image("Organ"));
            if (identity() != before) continue;
            EXPECT_EQ(cached_pcg_inventory(pcg), first);
        }
        const PcgInventoryScope next_export;
        EXPECT_EQ(cached_pcg_inventory(pcg)->bank_maps.front().slots[1].name, "Organ");
        return;
    }
    FAIL() << "every rewrite fell in another granule of the file's times";
}

// A reader told only a path reads a held set's file beneath the folder held for it when the run
// names the file's set: a look-alike put at the set's name lends nothing. A path whose way meets
// none of the run's sets' folders is of no set, and so is every path outside a run.
TEST(InventoryCache, AReaderToldOnlyAPathReadsTheSetTheRunNamesForIt) {
    clear_inventory_cache();
    const LiveSet made;
    ASSERT_EQ(made.roots.size(), 1u);
    const fs::path& base = made.base;
    const fs::path& set = made.set;
    const fs::path& pcg = made.pcg;
    const SetFolderScope request(made.roots);
    fs::rename(set, base / "LIVE moved");
    PcgFixture(PcgModel::Nautilus).tail(Bytes(4096, 0x5A)).write(pcg);
    EXPECT_TRUE(run_set_of(pcg).set_id.empty());  // no run: a held folder spelt so names no set
    {
        const InventoryRunScope run(SetsByFile{{pcg.string(), SetRef{"set-live", set}}});
        EXPECT_EQ(run_set_of(pcg).set_id, "set-live");
        const std::shared_ptr<const PcgInventory> held = cached_pcg_inventory(pcg, run_set_of(pcg));
        EXPECT_EQ(held->size, static_cast<std::int64_t>(fs::file_size(base / "LIVE moved" / "LIVE.PCG")));
        EXPECT_TRUE(run_set_of(base / "ELSEWHERE.PCG").set_id.empty());
        // The held folder where it went is the set's, however the run spelt its file.
        EXPECT_EQ(run_set_of(base / "LIVE moved" / "LIVE.PCG").set_id, "set-live");
    }
}

// Within one run a path asked for as one set's file and as a file of no set are two files: the
// set's held file is never handed out for the file standing at its name now, nor that for it.
TEST(InventoryCache, ARunHandsOutAPathAgainOnlyAsAFileOfTheSetItWasReadAs) {
    clear_inventory_cache();
    const LiveSet made;
    const SetFolderScope request(made.roots);
    fs::rename(made.set, made.base / "LIVE moved");
    PcgFixture(PcgModel::Nautilus).tail(Bytes(4096, 0x5A)).write(made.pcg);
    const auto size_of = [](const fs::path& file) { return static_cast<std::int64_t>(fs::file_size(file)); };
    const InventoryRunScope run;
    const SetRef live{"set-live", made.set};
    EXPECT_EQ(cached_pcg_inventory(made.pcg, live)->size, size_of(made.base / "LIVE moved" / "LIVE.PCG"));
    EXPECT_EQ(cached_pcg_inventory(made.pcg, SetRef{})->size, size_of(made.pcg));
    EXPECT_EQ(cached_pcg_inventory(made.pcg, live)->size, size_of(made.base / "LIVE moved" / "LIVE.PCG"));
}

}  // namespace
}  // namespace quorvex
