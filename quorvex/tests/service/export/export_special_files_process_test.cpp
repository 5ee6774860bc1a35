// Set files that are not ordinary files, through the real engine process: a donor sample or .PCG
// that is a named pipe at export, a donor .PCG that is one at import, and a sample the new set
// ships that became a folder or a pipe when validation.run checks it. The engine never waits on a
// pipe: each request is refused with a sentence naming the file, and the engine goes on answering.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/pipe_release.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "parsers/set_files.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Puts a named pipe where `path` was.
void make_fifo(const fs::path& path) {
    fs::remove_all(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

class ExportSpecialFiles : public ::testing::Test {
protected:
    ExportSpecialFiles() : base_(fs::canonical(temp_.path())), out_(base_ / "out"), engine_(base_) {
        fs::create_directories(out_);
    }

    // Imports the Keys set and places its Program; the import's reply.
    Json place_keys() {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        const Json imported = engine_.result("donor.import", Json::object({{"path", set_.root.string()}}));
        const std::string package = imported.value("packageId", "");
        engine_.result("plexa.place_object", Json::object({{"packageId", package}, {"objectType", "Program"},
                                                           {"deviceBankId", 17}, {"slot", 1}, {"targetSlot", 0}}));
        return imported;
    }
    Json export_gig(bool dry_run) {
        return engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()},
                                                          {"packageName", "Gig"},
                                                          {"dryRun", dry_run}}));
    }
    fs::path donor_sample() const { return set_.root / "Gamma" / "Keys_007" / "KEYS_C3.KSF"; }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path out_;
    testkit::OwnerEngine engine_;
    testkit::SetFolder set_ = testkit::banked_donor_set(base_ / "sets", "Gamma", testkit::KEYS_SET_BANK, {testkit::KEYS_MULTISAMPLE}, testkit::keys_set_pcg());
};

// What an export refused: with `gathered`, the blocking errors a dry run lists; otherwise the
// request's error.
std::string refusal_of(const Json& reply, bool gathered) {
    if (!reply.is_object()) return "no reply";
    if (gathered) return reply["ok"] == true ? dump_json(reply["result"]["blockingErrors"]) : dump_json(reply);
    return reply["ok"] == false ? reply["error"]["message"].get<std::string>() : dump_json(reply);
}

TEST_F(ExportSpecialFiles, ADonorSampleThatIsAPipeIsRefusedByNameInADryRunAndAnExport) {
    place_keys();
    const Bytes sample = read_file_bytes(donor_sample());
    make_fifo(donor_sample());
    {
        testkit::PipeRelease release(donor_sample());
        for (bool dry_run : {true, false}) {
            const std::string refusal = refusal_of(export_gig(dry_run), dry_run);
            EXPECT_NE(refusal.find("'Gamma Keys' (Gamma) cannot be exported: 'KEYS_C3.KSF' is not an ordinary file (it "
                                   "is a device, a pipe or a socket), so it was not read. Put the sample file back in "
                                   "its set, or swap the sound."),
                      std::string::npos)
                << "dry run " << dry_run << ": " << refusal;
        }
        EXPECT_FALSE(release.released()) << "the engine waited on the pipe";
    }
    EXPECT_FALSE(fs::exists(out_ / "Gig"));
    // The engine goes on answering: with the sample back, the same export succeeds.
    fs::remove(donor_sample());
    write_file_atomic(donor_sample(), sample);
    const Json exported = export_gig(false);
    EXPECT_EQ(exported["ok"], true) << dump_json(exported);
}

TEST_F(ExportSpecialFiles, ADonorPcgThatBecameAPipeIsRefusedByNameInADryRunAndAnExport) {
    place_keys();
    const Bytes pcg = read_file_bytes(set_.pcg);
    make_fifo(set_.pcg);
    {
        testkit::PipeRelease release(set_.pcg);
        for (bool dry_run : {true, false}) {
            EXPECT_EQ(refusal_of(export_gig(dry_run), false),
                      "'Gamma.PCG' is not an ordinary file (it is a device, a pipe or a socket), so it was not read.")
                << "dry run " << dry_run;
        }
        EXPECT_FALSE(release.released()) << "the engine waited on the pipe";
    }
    EXPECT_FALSE(fs::exists(out_ / "Gig"));
    fs::remove(set_.pcg);
    write_file_atomic(set_.pcg, pcg);
    const Json exported = export_gig(false);
    EXPECT_EQ(exported["ok"], true) << dump_json(exported);
}

TEST_F(ExportSpecialFiles, ADonorSetWhosePcgIsAPipeIsRefusedByNameAtImport) {
    engine_.launch();
    engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    make_fifo(set_.pcg);
    {
        testkit::PipeRelease release(set_.pcg);
        const Json reply = engine_.call("donor.import", Json::object({{"path", set_.root.string()}}));
        ASSERT_EQ(reply["ok"], false) << dump_json(reply);
        EXPECT_TRUE(reply["error"]["message"].get<std::string>().starts_with("'Gamma.PCG' is not a file but a device, "
                                                                             "a pipe or a socket"))
            << dump_json(reply);
        EXPECT_FALSE(release.released()) << "the engine waited on the pipe";
    }
    const Json listed = engine_.call("plexa.set_device", Json::object({{"device", "nautilus"}}));
    EXPECT_EQ(listed["ok"], true) << dump_json(listed);
}

// A sample the new set ships that is no longer a file is a finding of the check naming it, not a
// fault of the engine.
TEST_F(ExportSpecialFiles, ASampleThatIsNoLongerAFileIsAFindingNamingIt) {
    place_keys();
    const Json exported = export_gig(false);
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Bytes sample = read_file_bytes(donor_sample());
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a folder");
        if (pipe) {
            make_fifo(donor_sample());
        } else {
            fs::remove(donor_sample());
            fs::create_directory(donor_sample());
        }
        testkit::PipeRelease release(donor_sample());
        const Json reply = engine_.call("validation.run");
        ASSERT_EQ(reply["ok"], true) << dump_json(reply);
        EXPECT_EQ(reply["result"]["status"], "Failed") << dump_json(reply);
        const std::string refusal = pipe ? "'KEYS_C3.KSF' is not an ordinary file" : "'KEYS_C3.KSF' is a folder, not a file.";
        bool named = false;
        for (const Json& finding : reply["result"]["findings"])
            named = named || finding["message"].get<std::string>().find(refusal) != std::string::npos;
        EXPECT_TRUE(named) << dump_json(reply);
        EXPECT_FALSE(release.released()) << "the engine waited on the pipe";
        fs::remove_all(donor_sample());
    }
    write_file_atomic(donor_sample(), sample);
    const Json again = engine_.call("validation.run");
    EXPECT_NE(again["result"]["status"], "Failed") << dump_json(again);
}

// The files below `root` (links not followed) that hold exactly `bytes`.
std::vector<fs::path> files_holding(const fs::path& root, const Bytes& bytes) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && !entry.is_symlink() && entry.file_size() == bytes.size() &&
            read_file_bytes(entry.path()) == bytes)
            found.push_back(entry.path());
    return found;
}

// The files below `root` (links not followed) whose bytes hold `bytes` anywhere.
std::vector<fs::path> files_containing(const fs::path& root, const Bytes& bytes) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const Bytes held = read_file_bytes(entry.path());
        if (std::search(held.begin(), held.end(), bytes.begin(), bytes.end()) != held.end()) found.push_back(entry.path());
    }
    return found;
}

// A shared set folder where another account made a sample, or its sample folder, a link to a
// private file of the user's (a valid sample of that name, or a key's text): whether the link
// stood at the import (which leaves it out, and names a file so left out) or was put there since, the export never reads
// it. The private bytes reach no file of the output folder (package or set-aside folder), no file
// written is open to others' writing, and the private file stays as it was.
TEST_F(ExportSpecialFiles, ASampleLinkedOutOfTheSetsFolderIsNeverReadAgain) {
    const Bytes sample = read_file_bytes(donor_sample());
    const std::string key_text = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA private\n";
    const Bytes key(key_text.begin(), key_text.end());
    const fs::path folder = donor_sample().parent_path();
    const fs::path private_dir = base_ / "private";
    const fs::path secret = private_dir / donor_sample().filename();
    fs::create_directories(private_dir);
    const struct {
        const char* label;
        bool at_import;
        bool whole_folder;
        bool a_key;  // the private file is a key's text, not a sample
    } cases[] = {
        {"the sample a link at the import", true, false, false},
        {"the sample folder a link at the import", true, true, false},
        {"the sample a link since the import", false, false, false},
        {"the sample folder a link since the import", false, true, false},
        {"the sample a link to a key at the import", true, false, true},
        {"the sample folder a link to a key at the import", true, true, true},
        {"the sample a link to a key since the import", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes& private_bytes = c.a_key ? key : sample;
        write_file_atomic(secret, private_bytes);
        fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
        auto link = [&] {
            if (c.whole_folder) {
                fs::rename(folder, base_ / "kept");
                fs::create_directory_symlink(private_dir, folder);
            } else {
                fs::remove(donor_sample());
                fs::create_symlink(secret, donor_sample());
            }
        };
        if (c.at_import) link();
        const Json imported = place_keys();
        // A sample file linked out is named as left out; a linked folder is never walked.
        if (c.at_import && !c.whole_folder) {
            const std::string said = dump_json(imported);
            EXPECT_NE(said.find("KEYS_C3.KSF"), std::string::npos) << said;
            EXPECT_NE(said.find(LEFT_OUT_ENDING), std::string::npos) << said;
        }
        if (!c.at_import) link();
        const Json reply = export_gig(false);
        ASSERT_TRUE(reply.is_object());
        EXPECT_EQ(files_containing(out_, private_bytes), std::vector<fs::path>{}) << dump_json(reply);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out_))
            if (!entry.is_symlink())
                EXPECT_EQ(entry.status().permissions() & (fs::perms::group_write | fs::perms::others_write),
                          fs::perms::none)
                    << entry.path();
        EXPECT_EQ(read_file_bytes(secret), private_bytes);
        EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);

        engine_.stop();
        fs::remove_all(engine_.data());
        fs::remove_all(engine_.tmp());
        fs::remove_all(out_);
        fs::create_directories(out_);
        if (c.whole_folder) {
            fs::remove(folder);
            fs::rename(base_ / "kept", folder);
        } else {
            fs::remove(donor_sample());
            write_file_atomic(donor_sample(), sample);
        }
    }
}

// A sample only its owner may read is copied so: the package never opens it to others.
TEST_F(ExportSpecialFiles, ACopiedSampleIsNoMoreOpenThanItsSource) {
    const Bytes sample = read_file_bytes(donor_sample());
    fs::permissions(donor_sample(), fs::perms::owner_read | fs::perms::owner_write);
    place_keys();
    const Json reply = export_gig(false);
    ASSERT_EQ(reply["ok"], true) << dump_json(reply);
    const std::vector<fs::path> copies = files_holding(out_ / "Gig", sample);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fs::status(copies.front()).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

}  // namespace
}  // namespace quorvex
