// Another account's link on the way to a place the user names, through the real engine: in a shared
// sticky folder (as /tmp is), a link another account owns that leads to the user's own folder is
// never followed by a project saved or opened, an export, a support bundle, a tidied or edited copy,
// a picked WAV (for a new sample, a sample's new audio or one of the set's samples) or .PCG, nor a
// set's new folder, whether the place named is where the link leads, a folder further below it, or
// the link itself: each is refused in a sentence naming the link, and nothing in the folder it
// leads to is opened (an inotify watch) or changed. A link of the user's own is still the way there,
// and the reply names the folder the file went to.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::tree_digest;

// An account that is not the one the engine runs as: the link made for it is given to it.
uid_t fl_other() { return ::geteuid() == 65534 ? 65533 : 65534; }
constexpr int FL_USER_A = 17;

std::string fl_wav() {
    testkit::WavFixture wav;
    wav.rate = 48'000;
    wav.data = testkit::pcm16_le(testkit::test_audio(400));
    return testkit::wav_bytes(wav);
}

// A watch on every folder below `root` (and on it) for any open, read, write or change of a name
// there: what a refusal must never cause.
class TouchWatch {
public:
    explicit TouchWatch(const fs::path& root) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        constexpr std::uint32_t any = IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVE;
        EXPECT_GE(::inotify_add_watch(fd_, root.c_str(), any), 0);
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_directory()) EXPECT_GE(::inotify_add_watch(fd_, entry.path().c_str(), any), 0);
    }
    ~TouchWatch() { ::close(fd_); }
    // How many events came since the last call.
    std::size_t taken() const {
        std::size_t events = 0;
        alignas(struct inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) return events;
            for (ssize_t at = 0; at < got; ++events)
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + reinterpret_cast<struct inotify_event*>(buffer + at)->len);
        }
    }

private:
    int fd_;
};

class ForeignLinks : public ::testing::Test {
protected:
    ForeignLinks() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    void SetUp() override {
        fs::create_directories(shared_);
        ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
        // Tried, not judged by the account's id: root and an account given CAP_CHOWN can give a
        // link away. An ordinary account cannot, not even in a user namespace of its own (unshare
        // -r): that maps its own id alone unless newuidmap and /etc/subuid grant it others, so
        // chown to any other id fails there too; the ids of files already on the disk show there
        // as the overflow id, but none of them is a link it could put on the way.
        const fs::path probe = shared_ / "probe";
        fs::create_symlink(keep_, probe);
        const bool given = ::lchown(probe.c_str(), fl_other(), fl_other()) == 0;
        fs::remove(probe);
        if (!given) GTEST_SKIP() << "this account cannot give a link to another account (only root or CAP_CHOWN can)";
        for (const fs::path& folder : {keep_, mine_}) {
            testkit::write_file(folder / "notes.psproj", "the user's own notes");
            testkit::write_file(folder / "memo.wav", fl_wav());
            ASSERT_EQ(::chmod((folder / "memo.wav").c_str(), 0600), 0);
            (void)testkit::piano_set_folder(folder, "KEPT", testkit::gm_setlist_pcg());
        }
        const testkit::SetFolder gm = testkit::piano_set_folder(base_ / "sets", "Gm", testkit::gm_setlist_pcg());
        const testkit::SetFolder own = testkit::piano_set_folder(base_ / "sets", "OWN", testkit::own_pad_set_pcg());
        engine_.launch();
        engine_.place_first_sound(gm.root);
        own_ = engine_.import(own.root);
        ASSERT_FALSE(own_.empty());
        engine_.result("samples.library", Json::object());
        engine_.result("donor.edit_open", Json{{"packageId", own_}});
        const Json renamed = engine_.result(
            "donor.edit_apply",
            Json{{"op", Json{{"type", "renameObject"},
                             {"params", {{"item", Json{{"kind", "Program"}, {"bank", FL_USER_A}, {"slot", 0}}},
                                         {"name", "Renamed"},
                                         {"includeFactoryBanks", true}}}}}});
        ASSERT_EQ(renamed["applied"], true) << dump_json(renamed);
    }

    struct Case {
        const char* what;
        std::string method;
        Json params;
        const char* named;   // the reply's key that names where the file went; "" for none
        const char* placed;  // where that is below the folder the link leads to
    };
    // Each way a user names a place, through `via`.
    std::vector<Case> cases(const fs::path& via) const {
        const Json zone = Json::object({{"wav", (via / "memo.wav").string()}, {"root", 60}, {"top", 127}});
        return {
            {"a project saved", "plexa.save_as", {{"path", (via / "notes.psproj").string()}}, "path", "notes.psproj"},
            {"an export", "plexa.export", {{"outputRoot", via.string()}, {"packageName", "Gig"}}, "outputPath", "Gig"},
            {"a support bundle", "support.bundle", {{"outputPath", (via / "b.zip").string()}}, "path", "b.zip"},
            {"a tidied copy", "donor.tidy_save", {{"packageId", own_}, {"folder", (via / "Tidy").string()}}, "folder", "Tidy"},
            {"an edited copy", "donor.edit_save", {{"packageId", own_}, {"folder", (via / "Edit").string()}}, "folder", "Edit"},
            {"a picked WAV", "samples.create", {{"name", "Memo"}, {"zones", Json::array({zone})}}, "", ""},
            {"a picked .PCG", "donor.import", {{"path", (via / "KEPT" / "KEPT.PCG").string()}}, "", ""},
        };
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    fs::path shared_ = base_ / "shared";
    fs::path keep_ = base_ / "keep";
    fs::path mine_ = base_ / "mine";
    std::string own_;
};

// A link in `shared_` to `target`, given to another account.
fs::path fl_foreign_link(const fs::path& shared, const std::string& name, const fs::path& target) {
    const fs::path link = shared / name;
    fs::create_symlink(target, link);
    EXPECT_EQ(::lchown(link.c_str(), fl_other(), fl_other()), 0);
    return link;
}

TEST_F(ForeignLinks, AnotherAccountsLinkIsRefusedByNameAndWhereItLeadsStaysAsItWas) {
    const fs::path link = fl_foreign_link(shared_, "Dir", keep_);
    std::vector<Case> all = cases(link);
    // Each named place deeper below the link, past a folder that stands there.
    for (Case c : cases(link / "KEPT")) {
        if (c.method == "samples.create" || c.method == "donor.import") continue;
        c.what = "the same, past a folder below the link";
        all.push_back(c);
    }
    // The file named being itself such a link: to a file of the user's, or to none yet.
    const fs::path wav_link = fl_foreign_link(shared_, "memo.wav", keep_ / "memo.wav");
    const Json zone = Json::object({{"wav", wav_link.string()}, {"root", 60}, {"top", 127}});
    all.push_back({"a picked WAV's own link", "samples.create", {{"name", "Memo"}, {"zones", Json::array({zone})}}, "", ""});
    const fs::path save_link = fl_foreign_link(shared_, "notes.psproj", keep_ / "notes.psproj");
    all.push_back({"a project saved over its own link", "plexa.save_as", {{"path", save_link.string()}}, "", ""});
    const fs::path bundle_link = fl_foreign_link(shared_, "b.zip", keep_ / "b.zip");
    all.push_back({"a support bundle at its own link", "support.bundle", {{"outputPath", bundle_link.string()}}, "", ""});
    const fs::path pcg_link = fl_foreign_link(shared_, "KEPT.PCG", keep_ / "KEPT" / "KEPT.PCG");
    all.push_back({"a picked .PCG's own link", "donor.import", {{"path", pcg_link.string()}}, "", ""});
    // A sample of My Samples whose audio is replaced by a WAV picked through the link.
    testkit::write_file(base_ / "base.wav", fl_wav());
    const Json base_zone = Json::object({{"wav", (base_ / "base.wav").string()}, {"root", 60}, {"top", 127}});
    const Json made = engine_.result("samples.create", {{"name", "Base"}, {"zones", Json::array({base_zone})}});
    const fs::path library = fs::path(engine_.result("samples.library", Json::object())["root"].get<std::string>());
    std::string sample;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(library))
        if (entry.path().extension() == ".KSF") sample = entry.path().lexically_relative(library).string();
    ASSERT_FALSE(sample.empty());
    all.push_back({"a sample's audio replaced", "samples.replace_audio",
                   {{"packageId", made["packageId"]}, {"sample", sample}, {"wav", (link / "memo.wav").string()}}, "", ""});
    // A sample of the user's set replaced, in Edit my set, by a WAV picked through the link.
    std::string own_sample;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base_ / "sets" / "OWN"))
        if (entry.path().filename() == "PIANO_C2.KSF") own_sample = entry.path().lexically_relative(base_ / "sets" / "OWN").string();
    ASSERT_FALSE(own_sample.empty());
    const Json replaced{{"type", "replaceSample"}, {"params", {{"sample", own_sample}, {"wav", (link / "memo.wav").string()}}}};
    all.push_back({"a sample of the set replaced", "donor.edit_apply", {{"op", replaced}}, "", ""});
    all.push_back({"a tidied copy into the link itself", "donor.tidy_save", {{"packageId", own_}, {"folder", link.string()}}, "", ""});
    // What a user names to read from rather than write to.
    all.push_back({"a project opened", "plexa.open", {{"path", (link / "notes.psproj").string()}}, "", ""});
    all.push_back({"a set's new folder", "donor.relocate", {{"packageId", own_}, {"path", (link / "KEPT").string()}}, "", ""});

    const auto keep_before = tree_digest(keep_);
    const auto shared_before = tree_digest(shared_);
    const auto sets_before = tree_digest(base_ / "sets");
    const TouchWatch keep_watched(keep_);
    for (const Case& c : all) {
        SCOPED_TRACE(std::string(c.what) + " (" + c.method + ")");
        const fs::path named = c.method == "samples.create" && c.params["zones"][0]["wav"] == wav_link.string() ? wav_link
                               : c.params.value("path", "") == save_link.string()                              ? save_link
                               : c.params.value("outputPath", "") == bundle_link.string()                      ? bundle_link
                               : c.params.value("path", "") == pcg_link.string()                               ? pcg_link
                                                                                                               : link;
        (void)keep_watched.taken();
        const Json reply = engine_.call(c.method, c.params);
        EXPECT_EQ(keep_watched.taken(), 0u) << "something in the user's folder was opened";
        ASSERT_TRUE(reply.is_object()) << "the engine gave no reply";
        ASSERT_EQ(reply["ok"], false) << dump_json(reply);
        EXPECT_EQ(reply["error"]["type"], "PermissionError");
        const std::string message = reply["error"]["message"];
        EXPECT_NE(message.find(quoted_text(named.string())), std::string::npos) << message;
        EXPECT_NE(message.find("another account made"), std::string::npos) << message;
        EXPECT_EQ(tree_digest(keep_), keep_before);
        EXPECT_EQ(tree_digest(shared_), shared_before);
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
    }
    EXPECT_EQ(tree_digest(base_ / "sets"), sets_before);
}

TEST_F(ForeignLinks, TheUsersOwnLinkIsFollowedAndTheReplyNamesWhereTheFileWent) {
    const fs::path link = shared_ / "Mine";
    fs::create_directory_symlink(mine_, link);
    ASSERT_EQ(::lchown(link.c_str(), ::geteuid(), ::getegid()), 0);
    const auto keep_before = tree_digest(keep_);
    for (const Case& c : cases(link)) {
        SCOPED_TRACE(c.what);
        const Json reply = engine_.call(c.method, c.params);
        ASSERT_EQ(reply["ok"], true) << dump_json(reply);
        if (*c.named == '\0') continue;
        EXPECT_EQ(reply["result"][c.named], (mine_ / c.placed).string());
        EXPECT_TRUE(fs::exists(mine_ / c.placed));
    }
    EXPECT_EQ(tree_digest(keep_), keep_before);
}

}  // namespace
}  // namespace quorvex
