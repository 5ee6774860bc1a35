// My Samples' removals through the real engine process, held part way (a debug-only pause hook)
// while a folder they remove is swapped for a link to the user's own folder: the removal goes
// through the descriptors it opened, so the user's folder keeps every byte and the change is
// refused in a sentence.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/samples/sample_catalog.hpp"
#include "support/owner_engine.hpp"
#include "support/pcg_fixture.hpp"
#include "support/sample_fixture.hpp"
#include "support/set_folder_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// The user's own NAUTILUS set My Samples starts from.
std::string ls_nautilus_pcg() {
    PcgFixture pcg(PcgModel::Nautilus);
    auto& programs = pcg.program_bank(PcgIdentity::user(0)).count(8);
    programs.object(0, testkit::pcg_program_record(PcgModel::Nautilus, {.name = "Own Pad"}));
    for (std::size_t slot = 1; slot < 8; ++slot) programs.object(slot, testkit::pcg_init_program_record(PcgModel::Nautilus));
    pcg.sbk1(1).list_name(0, "Mine");
    pcg.sdb1(1).list_name(0, "Mine");
    const Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The first folder below `folder` whose name begins with `prefix`; empty when none.
fs::path ls_first(const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with(prefix) && it->symlink_status(error).type() == fs::file_type::directory)
            return it->path();
    return {};
}

class LibrarySwaps : public ::testing::Test {
protected:
    LibrarySwaps() : base_(fs::canonical(temp_.path())), engine_(base_) {
        // The user's own samples, with the names a library's multisample folder holds.
        fs::create_directories(base_ / "mine");
        fs::create_directories(base_ / "wav");
        for (const char* name : {"MS001000.KSF", "MS001001.KSF", "MY_SAMPLES.PCG", "library.json"})
            testkit::write_file(base_ / "mine" / name, std::string("the user's ") + name);
        testkit::WavFixture wav;
        wav.rate = 48'000;
        wav.data = testkit::pcm16_le(testkit::test_audio(400));
        testkit::write_file(base_ / "wav" / "s.wav", testkit::wav_bytes(wav));
        own_ = testkit::piano_set_folder(base_ / "sets", "OWN", ls_nautilus_pcg()).root;
    }

    fs::path area() const { return engine_.data() / "sample_catalog"; }
    Json create_params() const {
        return Json::object({{"name", "Strings"},
                             {"zones", Json::array({Json::object({{"wav", (base_ / "wav" / "s.wav").string()},
                                                                  {"root", 60}, {"top", 127}})})}});
    }
    void start_with_set(std::vector<std::string> environment) {
        engine_.launch(std::move(environment));
        ASSERT_FALSE(engine_.import(own_).empty());
    }
    // Asks for `method` on the engine started with a pause hook; once it stops, `while_held` runs
    // and the engine goes on. The reply, and whether the engine stopped before it answered.
    std::pair<Json, bool> call_held(const std::string& method, const Json& params, const std::function<void()>& while_held) {
        Json reply;
        std::atomic<bool> answered{false};
        std::thread request([&] {
            reply = engine_.call(method, params);
            answered = true;
        });
        bool stopped = false;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !stopped && !answered && std::chrono::steady_clock::now() < until;) {
            siginfo_t info {};
            stopped = ::waitid(P_PID, static_cast<id_t>(engine_.pid()), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
                      info.si_pid == engine_.pid();
            if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (stopped) while_held();
        ::kill(engine_.pid(), SIGCONT);
        request.join();
        return {reply, stopped};
    }
    // Moves `folder` aside (the engine still holds it open) and puts a link to the user's own
    // folder in its place.
    void swap_for_link(const fs::path& folder) {
        ASSERT_FALSE(folder.empty());
        fs::rename(folder, folder.parent_path() / ".moved-aside");
        fs::create_directory_symlink(base_ / "mine", folder);
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    fs::path own_;
};

// The removals a failed change makes of what it wrote, each held as it starts and the folder it
// removes (or one inside it) swapped for a link to the user's folder meanwhile.
TEST_F(LibrarySwaps, AFolderSwappedForALinkWhileARemovalIsHeldChangesNothingOutside) {
    if (!LIBRARY_FAULT_HOOK) GTEST_SKIP() << "release builds leave out the hooks QUORVEX_FAIL_LIBRARY_WRITE and QUORVEX_PAUSE_REMOVE";
    const struct Case {
        const char* what;
        bool library_first;   // My Samples made before the change
        const char* fail_at;  // the write that fails
        const char* pause_at; // the folder whose removal is held
        const char* method;
        const char* swapped;  // what is swapped, below the folder held
    } cases[] = {
        {"the library being made", false, "library.json", ".My Samples - ", "samples.library", "MY_SAMPLES"},
        {"a multisample being added", true, "MY_SAMPLES.PCG", "STRIN", "samples.create", ""},
    };
    const auto mine = testkit::tree_digest(base_ / "mine");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(engine_.data());
        if (c.library_first) {
            start_with_set({});
            engine_.result("samples.library", Json::object());
            engine_.stop();
        }
        start_with_set({std::string("QUORVEX_FAIL_LIBRARY_WRITE=") + c.fail_at, std::string("QUORVEX_PAUSE_REMOVE=") + c.pause_at});
        const Json params = std::string(c.method) == "samples.create" ? create_params() : Json::object();
        auto [reply, stopped] = call_held(c.method, params, [&] {
            const fs::path held = ls_first(area(), c.pause_at);
            swap_for_link(*c.swapped ? held / c.swapped : held);
        });
        EXPECT_TRUE(stopped);
        EXPECT_EQ(reply["ok"], false) << dump_json(reply);
        EXPECT_EQ(reply["error"]["type"], "NotEnoughSpace") << dump_json(reply);
        EXPECT_EQ(testkit::tree_digest(base_ / "mine"), mine);
        // The link, which the engine did not make, stays; what the engine made and held went.
        const fs::path aside = ls_first(area(), ".moved-aside");
        EXPECT_TRUE(aside.empty() || fs::is_empty(aside)) << aside;
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
        engine_.stop();
    }
}

}  // namespace
}  // namespace quorvex
