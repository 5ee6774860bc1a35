/*
 * Runs an engine on a data folder with an owner session open and offers tests ways to call it:
 * plainly, while it is stopped at chosen points, or with few file descriptors left. launch() has
 * to come first, since it creates the EngineSession that the calls go through. Requests share one
 * id counter, and a missing reply shows as a null Json. The engine's first start is done once per
 * test program and its files are copied into each new data folder.
 */
#include "support/engine/owner_engine.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "service/context/host_context.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/hashing.hpp"
#include "support/files/fixture_files.hpp"

namespace quorvex::testkit {

// The text is the reason for a test to skip; a null pointer means the limit can be used.
const char* OwnerEngine::why_no_open_file_limit() {
    return sanitized_engine() ? "the sanitizers' own checks need free descriptors; the release pass "
                                "runs this against the product's engine"
                              : nullptr;
}

namespace fs = std::filesystem;

void seed_owner_data(const fs::path& data) {
    static TempDir first_start;
    // A static is initialized once, so a failed first start is not tried again: each later call in
    // this program fails at the check below.
    static const bool made = [] {
        const fs::path base = first_start.path();
        fs::create_directories(base / "tmp");
        EngineRun run = run_engine("{\"id\": 0, \"method\": \"auth.owner_session\"}\n",
                                   EngineOptions{{(base / "data").string()},
                                                 {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}});
        return run.exit_code == 0 && run.out.find("\"ok\": true") != std::string::npos;
    }();
    ASSERT_TRUE(made) << "the engine's first start failed";
    fs::create_directories(data);
    // copy_file throws when the target exists, so this is for a data folder that does not hold
    // these files yet.
    for (const char* name : {DATABASE_FILE, AUDIT_HEAD_FILE})
        fs::copy_file(first_start.path() / "data" / name, data / name);
}

fs::path cache_folder(const fs::path& home) { return home / ".cache" / "Plexa Studio"; }

fs::path OwnerEngine::private_temp() const { return tmp() / ("quorvex-" + std::to_string(::getuid())); }

void OwnerEngine::launch(std::vector<std::string> environment, bool permissions_enforced) {
    // Ends an earlier engine and waits for it before the new one starts, so the two never use the
    // data folder together.
    engine_.reset();
    // An existing data folder is kept as it is, so a second launch continues with what the engine
    // before it stored.
    if (!fs::exists(data())) seed_owner_data(data());
    fs::create_directories(tmp());
    environment.push_back("HOME=" + base_.string());
    environment.push_back("TMPDIR=" + tmp().string());
    // A value given by the test wins. One in the environment of the test run does not count,
    // because the kit does not pass that variable on.
    if (std::none_of(environment.begin(), environment.end(),
                     [](const std::string& entry) { return entry.starts_with("PLEXA_PRIVATE_TEMP="); }))
        environment.push_back("PLEXA_PRIVATE_TEMP=" + private_temp().string());
    EngineOptions options{{data().string()}, environment};
    // The wrapper becomes the started program, and the engine's path and data folder follow its
    // own arguments. pid() is then the process started as the wrapper.
    if (!wrapper_.empty()) {
        options.program = wrapper_;
        options.args = wrapper_args_;
        options.args.push_back(engine_host_path());
        options.args.push_back(data().string());
    }
    options.permissions_enforced = permissions_enforced;
    engine_.emplace(options);
    // This first request opens the owner session and also shows that the engine is up: one that
    // ended at once gives a null Json, which fails here.
    ASSERT_EQ(call("auth.owner_session")["ok"], true);
}

Json OwnerEngine::call(const std::string& method, const Json& params) {
    Json request = Json::object({{"id", ++id_}, {"method", method}, {"params", params}});
    std::string reply = engine_->request(dump_json(request));
    return reply.empty() ? Json() : parse_json(reply);
}

// The id returned lets a test match this request with a reply() read later.
int OwnerEngine::send(const std::string& method, const Json& params) {
    EXPECT_TRUE(engine_->send(dump_json(Json::object({{"id", ++id_}, {"method", method}, {"params", params}}))));
    return id_;
}

Json OwnerEngine::reply(int seconds) {
    const std::string line = engine_->next_reply(seconds);
    return line.empty() ? Json() : parse_json(line);
}

Json OwnerEngine::result(const std::string& method, const Json& params) {
    Json reply = call(method, params);
    // EXPECT lets the test go on after a failed call, so the value returned may be null, and
    // callers that need a field have to check for it, as import() does.
    EXPECT_EQ(reply["ok"], true) << method << " " << dump_json(params) << " -> " << dump_json(reply);
    return reply["result"];
}

std::pair<Json, bool> OwnerEngine::call_held(const std::string& method, const Json& params,
                                             const std::function<void()>& while_held) {
    return call_held(method, params, std::vector<std::function<void()>>{while_held});
}

std::pair<Json, bool> OwnerEngine::call_held(const std::string& method, const Json& params,
                                             const std::vector<std::function<void()>>& at_each_stop) {
    Json reply;
    std::atomic<bool> answered{false};
    // call() blocks until the reply comes, and a stopped engine sends none, so the request runs in
    // a thread of its own. Until it is joined the session belongs to that thread, so a
    // `while_held` function must not send requests.
    std::thread request([&] {
        reply = call(method, params);
        answered = true;
    });
    bool stopped = true;
    for (const std::function<void()>& while_held : at_each_stop) {
        // Set back for each stop, so the result is true only if all the expected stops were
        // reached. Each gets up to 30 seconds, cut short once the reply is there.
        stopped = false;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !stopped && !answered && std::chrono::steady_clock::now() < until;) {
            siginfo_t info {};
            // With WNOHANG, waitid also returns 0 when there is nothing to report and leaves
            // si_pid at 0, so the pid is compared too. WNOWAIT leaves the report in place.
            stopped = ::waitid(P_PID, static_cast<id_t>(pid()), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
                      info.si_pid == pid();
            if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (stopped) while_held();
        // A stop reported is over once the engine goes on: the next wait sees only a later one.
        ::kill(pid(), SIGCONT);
        // The break comes after the SIGCONT, so an engine that stopped just after the last look is
        // set going and the join below can end.
        if (!stopped) break;
    }
    request.join();
    return {reply, stopped};
}

Json OwnerEngine::call_with_open_files(std::size_t room, const std::string& method, const Json& params) {
    // The limit counts descriptor numbers, not files: the room is counted from the lowest free one.
    std::set<std::size_t> open;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(pid()) + "/fd"))
        open.insert(std::stoul(entry.path().filename().string()));
    // With 0, 1, 2 and 5 open the lowest free number is 3. A room of 2 sets the limit to 5, so the
    // engine can still open numbers 3 and 4.
    std::size_t free = 0;
    while (open.contains(free)) ++free;
    struct rlimit was {};
    EXPECT_EQ(::prlimit(pid(), RLIMIT_NOFILE, nullptr, &was), 0);
    struct rlimit lowered = was;
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back after
    // the call without any privilege.
    lowered.rlim_cur = free + room;
    EXPECT_EQ(::prlimit(pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);
    const Json reply = call(method, params);
    EXPECT_EQ(::prlimit(pid(), RLIMIT_NOFILE, &was, nullptr), 0);
    return reply;
}

std::string OwnerEngine::import(const fs::path& root) {
    Json imported = result("donor.import", Json::object({{"path", root.string()}}));
    return imported.is_object() && imported.contains("packageId") ? imported["packageId"].get<std::string>() : "";
}

// A failed step marks the test but the later requests are still sent, with an empty package id if
// the import gave none.
std::string OwnerEngine::place_first_sound(const fs::path& root) {
    const std::string package = import(root);
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    result("plexa.place", Json::object({{"packageId", package}, {"setListIndex", 0}, {"slotIndex", 0},
                                        {"targetSlot", 0}}));
    return package;
}

// Two digests taken before and after a step can be compared to find files added, removed or
// changed in content. Anything that is not a regular file is entered as "dir", so empty folders
// count too, while a missing root gives the same empty map as an empty one.
std::map<std::string, std::string> tree_digest(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        out[fs::relative(entry.path(), root).string()] = entry.is_regular_file() ? testkit::file_sha256(entry.path()) : "dir";
    return out;
}

}  // namespace quorvex::testkit
