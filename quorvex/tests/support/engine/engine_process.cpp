/*
 * Starts an engine program as a child process wired to pipes, for a whole script at once
 * (run_engine) or one request at a time (EngineSession), and holds the helpers that write request
 * lines and read replies. Both ways build the child's arguments and environment with SpawnTexts
 * and end in ended_within, which reaps the child and turns its end into one number. When file
 * permissions are to be enforced and the tests run as root, both spawn from a short-lived thread
 * that has given up the bypassing powers, with sanitizer suppressions copied where the engine can
 * read them. Starting an engine leaves SIGPIPE ignored for the whole test process, and the write
 * paths rely on that to see a closed pipe as an error.
 */
#include "support/engine/engine_process.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <linux/capability.h>
#include <stdexcept>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "security/auth.hpp"
#include "support/files/temp_dir.hpp"
#include "test_build_kind.hpp"

extern char** environ;

namespace quorvex::testkit {

// An empty `params` is left out of the request altogether, so a test that needs an explicit empty
// object has to write its line itself.
std::string line(int id, const std::string& method, const Json& params) {
    Json request{{"id", id}, {"method", method}};
    if (!params.empty()) request["params"] = params;
    return dump_json(request) + "\n";
}

std::string request_lines(const std::vector<std::pair<std::string, Json>>& calls) {
    std::string script;
    int id = 0;
    for (const auto& [method, params] : calls) script += line(++id, method, params) + "\n";
    return script;
}

// Empty lines are skipped, and a last line without a line end is parsed like the others, so output
// cut off in the middle of a reply reaches parse_json as it stands.
std::vector<Json> reply_lines(const std::string& out) {
    std::vector<Json> parsed;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        if (end > start) parsed.push_back(parse_json(out.substr(start, end - start)));
        start = end + 1;
    }
    return parsed;
}

// umask sets the new mask and returns the old one in a single call, which is why the initializer
// both changes the mask and remembers what to put back. The mask belongs to the whole process, so
// other threads see it too while the scope lasts.
UmaskScope::UmaskScope(unsigned mask) : before_(::umask(static_cast<mode_t>(mask))) {}
UmaskScope::~UmaskScope() { ::umask(static_cast<mode_t>(before_)); }

std::string engine_host_path() { return built::ENGINE_HOST; }
bool release_build() { return built::RELEASE; }
bool engine_takes_password_count() { return built::PASSWORD_COUNT; }
bool sanitized_engine() { return built::SANITIZED; }

namespace {

// A folder every account may pass through and read: one below TMPDIR where each folder on its way
// lets them pass, else (a per-user TMPDIR is 0700) one made in /tmp, removed when the tests end.
class ReadableFolder {
public:
    ReadableFolder() {
        namespace fs = std::filesystem;
        // The path is made canonical first so that the walk checks the real folders behind any
        // symbolic link. It starts at the parent because the folder itself is opened up below,
        // whatever its mode is now.
        if (passable(fs::canonical(temp_.path()).parent_path())) {
            path_ = temp_.path();
        } else {
            std::string made = "/tmp/quorvex-readable-XXXXXX";
            if (::mkdtemp(made.data()) == nullptr) throw std::runtime_error("could not make a folder in /tmp");
            // `made_` is set in this branch alone; it tells the destructor that there is a folder
            // in /tmp to remove, while the other folder is left to `temp_`.
            path_ = made_ = made;
        }
        // mkdtemp makes its folder 0700, so without this step other accounts could not enter it.
        // The result is 0755: others may list and enter, and only the owner may write.
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    ~ReadableFolder() {
        std::error_code ignored;
        if (!made_.empty()) std::filesystem::remove_all(made_, ignored);
    }
    ReadableFolder(const ReadableFolder&) = delete;
    ReadableFolder& operator=(const ReadableFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    static bool passable(const std::filesystem::path& folder) {
        // Goes from the folder up to the root and stops at the first one without the execute bit
        // for others. For /home/u/tmp with /home/u at 0700 it checks tmp, then fails at /home/u. A
        // folder that cannot be examined counts as closed.
        for (std::filesystem::path at = folder;; at = at.parent_path()) {
            struct stat info {};
            if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
            if (at == at.root_path()) return true;
        }
    }
    TempDir temp_;
    std::filesystem::path made_;
    std::filesystem::path path_;
};

}  // namespace

std::vector<std::string> readable_sanitizer_options() {
    // Worked out once, at the first call: later changes to this process's sanitizer variables are
    // not seen.
    static const std::vector<std::string> entries = [] {
        namespace fs = std::filesystem;
        // Static, so the folder outlives this initializer: the entries returned name files inside
        // it, and engines started much later still read them.
        static const ReadableFolder copies;
        std::vector<std::string> out;
        for (const std::string name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const char* value = std::getenv(name.c_str());
            if (!value) continue;
            std::string options;
            std::string_view rest(value);
            // Splits the value at its colons and joins it again in the same order, changing the
            // suppressions option alone. "a=1:suppressions=s.txt:b=2" becomes
            // "a=1:suppressions=<copy>:b=2". `more` turns false at the piece with no colon after
            // it, so that last piece is still handled.
            for (bool more = true; more;) {
                const std::size_t end = rest.find(':');
                std::string option(rest.substr(0, end));
                more = end != std::string_view::npos;
                if (more) rest.remove_prefix(end + 1);
                constexpr std::string_view key = "suppressions=";
                if (option.starts_with(key)) {
                    const fs::path copy = copies.path() / (name + ".supp");
                    // A relative name is resolved against this process's folder, since the engine
                    // may be started in another one. The copy is named after its variable, so the
                    // files of ASAN_OPTIONS and LSAN_OPTIONS do not replace each other.
                    fs::copy_file(fs::absolute(option.substr(key.size())), copy, fs::copy_options::overwrite_existing);
                    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                              fs::perms::others_read);
                    option = std::string(key) + copy.string();
                }
                options += (options.empty() ? "" : ":") + option;
            }
            out.push_back(name + "=" + options);
        }
        return out;
    }();
    return entries;
}

// Cuts at the first line that looks like a sanitizer's and drops everything from there on,
// including anything the engine wrote later. Text before that line is returned unchanged, with its
// line ends.
std::string engine_words(const std::string& err) {
    std::size_t start = 0;
    while (start < err.size()) {
        // The last line may lack a line end: find then gives npos, and the smaller value, the
        // text's size, ends the line there.
        const std::size_t end = std::min(err.find('\n', start), err.size());
        const std::string_view text = std::string_view(err).substr(start, end - start);
        // A report line such as "==4711==ERROR" starts with two equals signs and a process number.
        // The digit is required so that an engine line that merely starts with "==" is kept.
        const bool sanitizer = (text.starts_with("==") && text.size() > 2 && std::isdigit(static_cast<unsigned char>(text[2]))) ||
                               text.starts_with("=====") || text.find("Sanitizer:") != std::string_view::npos ||
                               text.find(": runtime error: ") != std::string_view::npos;
        if (sanitizer) return err.substr(0, start);
        start = end + 1;
    }
    return err;
}

namespace {

// Declared ahead because run_engine calls it directly or from its own thread, while the definition
// comes after it.
EngineRun run_spawned(const std::string& input, const EngineOptions& options);

// The options with the sanitizer options a process without the power to bypass file permissions
// can follow, unless they set their own.
EngineOptions with_readable_sanitizer_options(const EngineOptions& given) {
    EngineOptions options = given;
    for (const std::string& entry : readable_sanitizer_options()) {
        // The name keeps its equals sign, so an entry is matched by its whole name and not by a
        // longer name that begins the same way.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(given.extra_env.begin(), given.extra_env.end(),
                         [&](const std::string& extra) { return extra.starts_with(name); }))
            options.extra_env.push_back(entry);
    }
    return options;
}

// The engine's command line and environment: this process's environment with the options' entries
// in place of those of the same name. The pointers look into the texts, so it is filled in place.
struct SpawnTexts {
    std::vector<std::string> argv_text;
    std::vector<std::string> env_text;
    std::vector<char*> argv;
    std::vector<char*> envp;

    // The order matters: all texts are complete before the first pointer is taken, because a
    // vector that grows afterwards may move its strings and leave the pointers dangling. Both
    // pointer lists end in a null, as posix_spawn expects.
    SpawnTexts(const std::string& program, const EngineOptions& options) {
        argv_text = {program};
        argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            std::string name = entry.substr(0, entry.find('=') + 1);
            // Where the engine keeps its temporary files and caches is the test's to say: never
            // the runtime folder or the cache of the account running the tests.
            if (name == "XDG_RUNTIME_DIR=" || name == "XDG_CACHE_HOME=" || name == "PLEXA_PRIVATE_TEMP=") continue;
            bool overridden = std::any_of(options.extra_env.begin(), options.extra_env.end(),
                                          [&](const std::string& extra) { return extra.starts_with(name); });
            if (!overridden) env_text.push_back(entry);
        }
        env_text.insert(env_text.end(), options.extra_env.begin(), options.extra_env.end());
        // A test build's engine hashes new passwords cheaply unless the test names a count (an
        // empty one: the real count).
        const std::string cost = std::string(TEST_ITERATIONS_VARIABLE) + "=";
        // This looks at the finished list and not just at the test's own entries, so a count
        // already set in the environment of the test run is kept as well.
        if (std::none_of(env_text.begin(), env_text.end(), [&](const std::string& e) { return e.starts_with(cost); }))
            env_text.push_back(cost + std::to_string(ENGINE_TEST_ITERATIONS));
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    // A copy's pointers would still lead into the texts of the object it was copied from.
    SpawnTexts(const SpawnTexts&) = delete;
    SpawnTexts& operator=(const SpawnTexts&) = delete;
};

}  // namespace

namespace {

// How long an engine whose input has ended (or that has said nothing for a minute) may take to end
// before the kit kills it: a hung engine fails its test within this, never holds the run.
constexpr int END_DEADLINE_SECONDS = 120;

// The exit status of the engine `pid`, waited for until `seconds` have passed; then it is killed
// and the test fails saying so.
int ended_within(pid_t pid, int seconds) {
    int status = 0;
    // A pidfd becomes readable when its process ends, so one poll can wait with a time limit,
    // which waitpid alone cannot do. It is called by number through syscall and gives -1 where the
    // kernel does not know it.
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (exited >= 0) {
        pollfd ready{exited, POLLIN, 0};
        const bool ended = ::poll(&ready, 1, seconds * 1000) > 0;
        ::close(exited);
        // The poll only tells that the process has ended; waitpid is still needed to collect its
        // status and to leave no zombie. A normal end gives the program's own status, and an end
        // by signal 11 gives 128 + 11 = 139.
        if (ended && ::waitpid(pid, &status, 0) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        // No pidfd (an old kernel): asked every 20 ms.
        for (int waited = 0; waited < seconds * 1000; waited += 20) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            ::poll(nullptr, 0, 20);
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // ADD_FAILURE marks the test as failed but lets it go on, so the caller still gets a value:
    // 128 + 9 = 137, the same as for an engine killed by SIGKILL from elsewhere.
    ADD_FAILURE() << "the engine (pid " << pid << ") did not end within " << seconds << " s: killed";
    return 128 + SIGKILL;
}

}  // namespace

EngineRun run_engine(const std::string& input, const EngineOptions& given) {
    // An account other than root is taken to have no such powers, so a plain spawn will do and no
    // thread is needed.
    if (!given.permissions_enforced || ::geteuid() != 0) return run_spawned(input, given);
    const EngineOptions options = with_readable_sanitizer_options(given);
    // Capabilities belong to a thread and a spawned child takes the spawning thread's: a thread of
    // its own drops the file-permission powers from its bounding set (which no exec gives back),
    // starts the engine and ends with them.
    EngineRun run;
    // An exception that leaves a thread's function ends the whole program. It is carried over in
    // `fault` and thrown again after the join, where the test can catch it.
    std::exception_ptr fault;
    std::thread spawner([&] {
        try {
            // For a root process, exec grants the capabilities still in the bounding set, so a
            // dropped one is missing in the engine. Both have to go, because either would let it
            // read a folder closed by chmod. The drop itself needs a privilege that root in a
            // container may lack, hence the throw.
            if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)
                throw std::runtime_error(std::string("cannot give up file-permission powers: ") + std::strerror(errno));
            run = run_spawned(input, options);
        } catch (...) {
            fault = std::current_exception();
        }
    });
    spawner.join();
    if (fault) std::rethrow_exception(fault);
    return run;
}

namespace {

EngineRun run_spawned(const std::string& input, const EngineOptions& options) {
    // Writing to an engine that has already ended must give EPIPE instead of killing the test
    // program. An ignored signal stays ignored across exec, so the engine starts with SIGPIPE
    // ignored too.
    std::signal(SIGPIPE, SIG_IGN);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the engine; the copies made on 0, 1 and 2
    // below do not carry the flag. If the engine inherited the write end of its own input, it
    // would never see that input end.
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());

    const std::string program = options.program.empty() ? engine_host_path() : options.program;
    SpawnTexts texts(program, options);

    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, texts.argv.data(), texts.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // posix_spawn returns the error number itself, so the message is made from `spawned` and not
    // from errno.
    if (spawned != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));

    EngineRun run;
    // With the read end gone, the engine's writes to standard output fail. The -1 also keeps the
    // closed descriptor out of the loop below.
    if (options.close_stdout_early) {
        ::close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    if (input.empty()) { ::close(in_fd); in_fd = -1; }
    ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    char buffer[1 << 16];
    // Feeds the input and drains both outputs in turn, because a script larger than the pipe would
    // otherwise block the two sides on each other: the engine waiting for its replies to be read,
    // the kit for its input to be taken. The write end is non-blocking for the same reason. Each
    // finished stream becomes -1, and the loop ends when all three are.
    while (out_pipe[0] >= 0 || err_pipe[0] >= 0 || in_fd >= 0) {
        std::vector<pollfd> fds;
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        if (out_pipe[0] >= 0) fds.push_back({out_pipe[0], POLLIN, 0});
        if (err_pipe[0] >= 0) fds.push_back({err_pipe[0], POLLIN, 0});
        // A minute without any event, or a poll error, gives up on the exchange. What was
        // collected so far is kept, and the engine then gets END_DEADLINE_SECONDS to end.
        if (::poll(fds.data(), fds.size(), 60000) <= 0) break;
        for (auto& p : fds) {
            if (!p.revents) continue;
            if (p.fd == in_fd) {
                ssize_t n = ::write(in_fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // EAGAIN just means the pipe is full for now. Any other error, such as EPIPE from
                // an engine that ended early, counts as all written, so the input is closed and
                // the output is still read to its end.
                if (n < 0 && errno != EAGAIN) written = input.size();
                if (written >= input.size()) { ::close(in_fd); in_fd = -1; }
                continue;
            }
            // A stream whose writer has gone reports a hang-up, not always data, so any event
            // leads to a read. Remaining bytes come first, and the 0 after them closes the stream.
            ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            std::string& sink = (p.fd == out_pipe[0]) ? run.out : run.err;
            if (n > 0) { sink.append(buffer, static_cast<std::size_t>(n)); continue; }
            ::close(p.fd);
            if (p.fd == out_pipe[0]) out_pipe[0] = -1; else err_pipe[0] = -1;
        }
    }
    // Reached with open ends only after the loop gave up. Closing them lets an engine that waits
    // for input, or on a full output pipe, go on and end within the deadline.
    if (in_fd >= 0) ::close(in_fd);
    if (out_pipe[0] >= 0) ::close(out_pipe[0]);
    if (err_pipe[0] >= 0) ::close(err_pipe[0]);
    run.exit_code = ended_within(pid, END_DEADLINE_SECONDS);
    return run;
}

}  // namespace

EngineSession::EngineSession(const EngineOptions& given) {
    const EngineOptions options =
        given.permissions_enforced && ::geteuid() == 0 ? with_readable_sanitizer_options(given) : given;
    // Shared by the plain start and the one from a thread. The members are set only once the
    // engine runs; as a destructor does not run for a constructor that throws, the failure path
    // closes the pipe ends itself.
    auto start = [&] {
        std::signal(SIGPIPE, SIG_IGN);
        int in_pipe[2], out_pipe[2];
        if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC)) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        // Nothing reads standard error during a session, and a pipe left unread could fill and
        // block the engine, so what it writes there is discarded.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
        const std::string program = options.program.empty() ? engine_host_path() : options.program;
        SpawnTexts texts(program, options);
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, texts.argv.data(), texts.envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        if (spawned != 0) {
            ::close(in_pipe[1]);
            ::close(out_pipe[0]);
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
        }
        pid_ = pid;
        in_fd_ = in_pipe[1];
        out_fd_ = out_pipe[0];
    };
    if (!options.permissions_enforced || ::geteuid() != 0) {
        start();
        return;
    }
    std::exception_ptr fault;
    std::thread spawner([&] {
        try {
            if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)
                throw std::runtime_error(std::string("cannot give up file-permission powers: ") + std::strerror(errno));
            start();
        } catch (...) {
            fault = std::current_exception();
        }
    });
    // The join comes before the constructor returns, so the members the thread filled in can be
    // read from here on.
    spawner.join();
    if (fault) std::rethrow_exception(fault);
}

// finish() does nothing for a session already finished, so a test may call it first to get the
// exit status.
EngineSession::~EngineSession() { finish(); }

// Returns the oldest unread reply without comparing ids: replies to earlier send() calls have to
// be read first, or one of them is returned here.
std::string EngineSession::request(const std::string& line) {
    if (!send(line)) return {};
    return next_reply();
}

bool EngineSession::send(const std::string& line) {
    if (in_fd_ < 0) return false;
    std::string text = line + "\n";
    // A pipe may take just part of a long line, so the rest is written in further rounds. The
    // descriptor is a blocking one: the call waits while the pipe is full, and fails once the
    // engine has gone.
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(in_fd_, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string EngineSession::next_reply(int seconds) {
    char buffer[1 << 16];
    for (;;) {
        // One read may bring several replies or part of one. From "a\nb\nc" this call returns "a",
        // the next one "b" without reading, and "c" stays in `pending_` until its line end
        // arrives, even across a call that timed out.
        if (std::size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string reply = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return reply;
        }
        pollfd ready{out_fd_, POLLIN, 0};
        if (::poll(&ready, 1, seconds * 1000) <= 0) return {};
        ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
        if (n <= 0) return {};
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void EngineSession::close_input() {
    if (in_fd_ >= 0) ::close(in_fd_);
    // Marked closed so that send() refuses and finish() does not close the same number again,
    // which by then might belong to another open file.
    in_fd_ = -1;
}

int EngineSession::finish() {
    // The -1 says there is no engine left to wait for; it is never an engine's own status.
    if (pid_ < 0) return -1;
    if (in_fd_ >= 0) ::close(in_fd_);
    in_fd_ = -1;
    // What it still writes is read away, so it never waits on a full pipe; a minute of silence at
    // most before it is waited for.
    char buffer[4096];
    // Replies not yet asked for are thrown away here, so read those that matter before finishing.
    // The loop stops at the end of the output or when nothing comes for a minute.
    for (pollfd ready{out_fd_, POLLIN, 0}; out_fd_ >= 0 && ::poll(&ready, 1, 60000) > 0;)
        if (::read(out_fd_, buffer, sizeof buffer) <= 0) break;
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
    const int code = ended_within(pid_, END_DEADLINE_SECONDS);
    pid_ = -1;
    return code;
}

std::string strace_program() {
    for (const char* program : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
        if (::access(program, X_OK) == 0) return program;
    return {};
}

// The ranges are joined with nothing between them, so a text found across a join need not exist in
// the process. The process keeps running while it is read, and the result is not a picture of one
// moment.
std::optional<std::string> writable_memory(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    // Opened before anything else, as this is the step where missing rights show: the function
    // returns at once and errno still holds the reason.
    const int mem = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return std::nullopt;
    std::ifstream maps(proc + "/maps");
    std::string memory;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        if (perms.size() < 2 || perms[1] != 'w') continue;
        // Each line begins with a range in hexadecimal: "1000-3000 rw-p" gives from = 4096 and to
        // = 12288, a piece of 8192 bytes.
        const std::uint64_t from = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const std::uint64_t to = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        if (to - from > (std::uint64_t{1} << 30)) continue;
        std::string piece(to - from, '\0');
        // The read may stop short, or fail for a range that has gone since it was listed. Only the
        // bytes received are added, so the zeros the piece was filled with do not get into the
        // result.
        const ssize_t got = ::pread(mem, piece.data(), piece.size(), static_cast<off_t>(from));
        if (got > 0) memory.append(piece, 0, static_cast<std::size_t>(got));
    }
    ::close(mem);
    return memory;
}

}  // namespace quorvex::testkit
