// The iteration count new passwords are hashed with, through the real engine process: the
// unoptimised test build's engine takes a lower one from its environment, so that a test run's
// hundreds of engines are cheap to start, and an engine of any other build never does.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "persistence/sqlite_db.hpp"
#include "security/auth.hpp"
#include "service/context/host_context.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {
// Its own names: the unity build puts this file beside others of its folder.
namespace password_cost {

namespace fs = std::filesystem;
using testkit::EngineOptions;
using testkit::EngineRun;

const std::string kCountVariable = std::string(TEST_ITERATIONS_VARIABLE) + "=";

// An engine on `data` given `count`; or, when there is none, started through env(1) with the
// variable taken away, as a user's engine starts.
EngineOptions engine_on(const fs::path& data, std::optional<std::string> count) {
    EngineOptions options;
    if (count) {
        options.args = {data.string()};
        options.extra_env = {kCountVariable + *count};
    } else {
        options.program = "/usr/bin/env";
        options.args = {"-u", TEST_ITERATIONS_VARIABLE, testkit::engine_host_path(), data.string()};
    }
    return options;
}

std::vector<Json> replies_to(const std::vector<std::pair<std::string, Json>>& calls, const EngineOptions& options) {
    const EngineRun run = testkit::run_engine(testkit::request_lines(calls), options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return testkit::reply_lines(run.out);
}

const std::pair<std::string, Json> kCreateRoot{
    "auth.create_first_admin", Json::object({{"username", "root"}, {"password", "first-pass"}})};

// The iteration count of the one stored password.
std::int64_t stored_iterations(const fs::path& data) {
    Connection db(data / DATABASE_FILE);
    Statement row(db, "SELECT password_iterations FROM auth_user");
    return row.step() ? row.column_int(0) : -1;
}

TEST(PasswordCost, ATestEngineHashesWithTheCountItIsGivenAndFallsBackOnAnyOther) {
    if (!testkit::engine_takes_password_count())
        GTEST_SKIP() << "only the unoptimised test build has the hook " << TEST_ITERATIONS_VARIABLE;
    testkit::TempDir temp;
    // Stored at the lower count, the password still verifies, in an engine that hashes with it and
    // in one with the real count.
    const fs::path lower = temp / "lower";
    const std::vector<Json> made = replies_to(
        {kCreateRoot,
         {"auth.login", Json::object({{"username", "root"}, {"password", "wrong-pass"}})},
         {"auth.login", Json::object({{"username", "root"}, {"password", "first-pass"}})}},
        engine_on(lower, "1000"));
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0]["ok"], true) << dump_json(made[0]);
    EXPECT_EQ(made[1]["error"]["message"], "Invalid user name or password.");
    EXPECT_EQ(made[2]["ok"], true) << dump_json(made[2]);
    EXPECT_EQ(stored_iterations(lower), 1000);
    const std::vector<Json> again = replies_to(
        {{"auth.login", Json::object({{"username", "root"}, {"password", "first-pass"}})}}, engine_on(lower, ""));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]["ok"], true) << dump_json(again[0]);

    // Unset, or anything but a whole number from 1 to the real count: the real count. Each engine
    // spends the real digest's time, so they run side by side.
    const std::optional<std::string> others[] = {std::nullopt, "", "0", "-1000", "1k", "310001",
                                                 "99999999999999999999"};
    std::vector<std::future<std::int64_t>> counts;
    for (std::size_t i = 0; i < std::size(others); ++i)
        counts.push_back(std::async(std::launch::async, [&, i] {
            const fs::path data = temp / ("other-" + std::to_string(i));
            const std::vector<Json> replies = replies_to({kCreateRoot}, engine_on(data, others[i]));
            return replies.size() == 1 && replies[0]["ok"] == true ? stored_iterations(data) : -1;
        }));
    for (std::size_t i = 0; i < std::size(others); ++i)
        EXPECT_EQ(counts[i].get(), PBKDF2_ITERATIONS) << (others[i] ? "'" + *others[i] + "'" : "unset");
}

TEST(PasswordCost, AnEngineWithoutTheHookIgnoresTheCount) {
    if (testkit::engine_takes_password_count()) GTEST_SKIP() << "this build's engine has the hook";
    testkit::TempDir temp;
    const std::vector<Json> made = replies_to({kCreateRoot}, engine_on(temp / "data", "1000"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]["ok"], true) << dump_json(made[0]);
    EXPECT_EQ(stored_iterations(temp / "data"), PBKDF2_ITERATIONS);
}

}  // namespace password_cost
}  // namespace
}  // namespace quorvex
