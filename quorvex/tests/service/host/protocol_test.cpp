// The engine's side of the protocol, driven through the real engine_host process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/engine/build_stamp.hpp"
#include "service/host/engine_host.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/temp_dir.hpp"
#include "support/checks/zip_archive.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

using testkit::EngineOptions;
using testkit::run_engine;
using testkit::TempDir;

// The shipped-data health with nothing pinned yet: the data folder lies in the source tree, or
// beside the program in a release build.
Json quick_health() {
    // A release build never uses this variable. Elsewhere an unset variable gives a null pointer,
    // which falls back to "." below, so the test must then run from the top of the source tree.
    const char* source = std::getenv("QUORVEX_TEST_SOURCE");
    std::filesystem::path root =
        testkit::release_build() ? std::filesystem::weakly_canonical(testkit::engine_host_path()).parent_path() / "data"
                      : std::filesystem::weakly_canonical(source ? source : ".") / "quorvex/app/core/data";
    // Replies are compared as text, so the members are set here in the same order in which the
    // engine writes them.
    Json health = Json::object();
    health["ok"] = true;
    health["frozen"] = testkit::release_build();
    health["root"] = root.string();
    health["files"] = Json::array();
    health["missing"] = Json::array();
    health["damaged"] = Json::array();
    return health;
}

// Takes the id as ready JSON text, so a case can pass 1, a quoted string, an object or null and
// have it stand in the reply unchanged. The closing line feed belongs to the reply:
// expect_replies_in_turn counts line feeds to find out how many lines a case owns.
std::string info_reply(const std::string& id_json, const std::filesystem::path& data) {
    Json result = Json::object();
    result["appVersion"] = APP_VERSION;
    result["dataDir"] = data.string();
    result["compiler"] = compiler_version();
    result["data"] = quick_health();
    return "{\"id\": " + id_json + ", \"ok\": true, \"result\": " + dump_json(result) + "}\n";
}

// A refusal of the request says so ("refused"); an internal fault does not.
std::string error_reply(const std::string& id_json, const std::string& type, const std::string& message,
                        bool refused = true) {
    Json error = Json::object();
    error["type"] = type;
    error["message"] = message;
    // The member is left out rather than set to false, so the exact comparison also fails if an
    // internal fault comes back marked as refused.
    if (refused) error["refused"] = true;
    return "{\"id\": " + id_json + ", \"ok\": false, \"error\": " + dump_json(error) + "}\n";
}

// One engine run served several cases in turn: each case's expected replies (named, whole lines)
// are compared with its own lines of the output.
void expect_replies_in_turn(const std::string& out, const std::vector<std::pair<std::string, std::string>>& cases) {
    // Offset of the first output byte that no case has claimed yet.
    std::size_t at = 0;
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        std::size_t end = at;
        // The expected text decides how many lines to take: two replies hold two line feeds, so
        // two lines are taken. A case that expects no reply takes none and compares two empty
        // strings; a reply sent by mistake then shows up as a mismatch in the next case.
        for (auto lines = std::count(expected.begin(), expected.end(), '\n'); lines > 0 && end != std::string::npos;
             --lines) {
            end = out.find('\n', end);
            // Steps past the line feed so that it is part of the slice. A failed search is left
            // alone, because adding one to npos would wrap round to 0 and hide the missing line.
            if (end != std::string::npos) ++end;
        }
        // Too few lines ends the comparison here, as later cases would have nothing to read. The
        // message shows at most 2000 characters of what was left.
        ASSERT_NE(end, std::string::npos) << out.substr(at, 2000);
        EXPECT_EQ(out.substr(at, end - at), expected);
        // Moves on even when the text differed, so one wrong reply does not make the cases after
        // it fail as well.
        at = end;
    }
    // Output left over after the last case is an error too.
    EXPECT_EQ(at, out.size());
}

TEST(Protocol, AnswersEachLineWithTheExactReply) {
    TempDir temp;
    auto data = temp / "data";
    struct Case { const char* name; std::string input; std::string expected; };
    const Case cases[] = {
        {"blank and white-space lines get no reply", "\n   \t\n\r\n", ""},
        {"CRLF line", "{\"id\": 1, \"method\": \"engine.info\"}\r\n", info_reply("1", data)},
        {"text id", R"({"id": "a-1", "method": "engine.info"})" "\n", info_reply("\"a-1\"", data)},
        {"fractional id", R"({"id": 1.5, "method": "engine.info"})" "\n", info_reply("1.5", data)},
        {"object id", R"({"id": {"k": [1, "\u00e9"]}, "method": "engine.info"})" "\n",
         info_reply(R"({"k": [1, "\u00e9"]})", data)},
        {"no id", R"({"method": "engine.info"})" "\n", info_reply("null", data)},
        {"underscore name reaches the same handler", R"({"id": 3, "method": "engine_info"})" "\n",
         info_reply("3", data)},
        {"params that are not an object reach the handler", R"({"id": 4, "method": "engine.info", "params": [1]})" "\n",
         info_reply("4", data)},
        {"missing method", R"({"id": 5})" "\n", error_reply("5", "ValueError", "unknown method: this engine answers no request of that name.")},
        {"unknown method", R"({"id": 6, "method": "plexa.nothing"})" "\n",
         error_reply("6", "ValueError", "unknown method: this engine answers no request of that name.")},
        {"method case matters", R"({"id": 7, "method": "Engine.Info"})" "\n",
         error_reply("7", "ValueError", "unknown method: this engine answers no request of that name.")},
        {"private names are unreachable", R"({"id": 8, "method": "serve"})" "\n",
         error_reply("8", "ValueError", "unknown method: this engine answers no request of that name.")},
        {"empty method", R"({"id": 9, "method": ""})" "\n", error_reply("9", "ValueError", "unknown method: this engine answers no request of that name.")},
        {"method that is not text", R"({"id": 10, "method": 12})" "\n",
         error_reply("10", "ValueError", "unknown method: this engine answers no request of that name.")},
        {"a JSON list is an internal fault", "[1, 2]\n",
         error_reply("null", "TypeError", "internal error: the request is a JSON array, not an object", false)},
        {"bytes that are not UTF-8", "{\"id\": 1, \"method\": \"\xff\xfe\"}\n",
         error_reply("null", "UnicodeDecodeError", "The request line is not UTF-8 text.")},
        {"order of several requests", "{\"id\": 1, \"method\": \"engine.info\"}\n{\"id\": 2, \"method\": \"x\"}\n",
         info_reply("1", data) + error_reply("2", "ValueError", "unknown method: this engine answers no request of that name.")},
        {"last line without a line feed", "\n{\"id\": 2, \"method\": \"engine.info\"}", info_reply("2", data)},
    };
    // Empty input alone; then one engine serves every case in turn (the line without a line feed
    // last), and each case's replies are read from its own lines of the output.
    auto empty = run_engine("", EngineOptions{{data.string()}});
    EXPECT_EQ(empty.out, "");
    // End of input is the normal way to stop, so it gives status 0 even when nothing was asked.
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    std::string input;
    for (const auto& c : cases) input += c.input;
    auto run = run_engine(input, EngineOptions{{data.string()}});
    // Neither the refused requests nor the internal fault among the cases may change the exit
    // status.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& c : cases) expected.emplace_back(c.name, c.expected);
    expect_replies_in_turn(run.out, expected);
}

TEST(Protocol, InvalidJsonIsAValueErrorFamilyReplyWithoutTrace) {
    TempDir temp;
    auto run = run_engine("{\"id\": 1, \"method\": \n", EngineOptions{{(temp / "d").string()}});
    Json reply = parse_json(run.out);
    // The line does begin with an id of 1, but it breaks off before it is a whole JSON value, so
    // no id can be taken from it.
    EXPECT_TRUE(reply["id"].is_null());
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"]["type"], "JSONDecodeError");
    // Unlike an internal fault, a malformed request leaves standard error empty.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);
}

TEST(Protocol, InternalFaultWritesItsTraceToStandardError) {
    TempDir temp;
    auto run = run_engine("[1]\n", EngineOptions{{(temp / "d").string()}});
    // Standard error carries the bare type and message; the "internal error: " prefix belongs to
    // the reply alone.
    EXPECT_NE(run.err.find("TypeError: the request is a JSON array, not an object"), std::string::npos) << run.err;
    std::string log = testkit::read_file(temp / "d" / "logs" / "engine.log");
    // A JSON array has no method member to name, so the log shows "?" in its place.
    EXPECT_NE(log.find("\"event\": \"rpc_internal_error\", \"method\": \"?\""), std::string::npos) << log;
    // The trace is a detail-only field: off by default.
    EXPECT_EQ(log.find("\"trace\""), std::string::npos);
}

TEST(Protocol, LongLinesAreServedAndOverLongOnesRefused) {
    TempDir temp;
    auto data = temp / "d";
    std::string pad(2'000'000, 'x');
    std::string long_request = "{\"id\": 1, \"method\": \"engine.info\", \"params\": {\"pad\": \"" + pad + "\"}}\n";
    // The padding alone is 10 bytes over the limit, so the line is too long whatever the text
    // around it adds.
    std::string over_long = "{\"id\": 2, \"pad\": \"" + std::string(MAX_REQUEST_LINE_BYTES + 10, 'y') + "\"}\n";
    auto run = run_engine(long_request + over_long + "{\"id\": 3, \"method\": \"engine.info\"}\n",
                          EngineOptions{{data.string()}});
    // The refused line carries id 2, yet its reply has a null id. The answer to request 3 shows
    // that the rest of the long line was dropped up to its line feed and not read as a new
    // request. The limit is written out in the message, so a change of MAX_REQUEST_LINE_BYTES has
    // to be made here too.
    EXPECT_EQ(run.out, info_reply("1", data) +
                           error_reply("null", "ValueError", "The request line is longer than 16,777,216 bytes.") +
                           info_reply("3", data));
    // The logged parameter is cut to 300 characters and the line stays within the limit.
    std::string log = testkit::read_file(data / "logs" / "engine.log");
    EXPECT_NE(log.find(std::string(300, 'x') + "\\u2026(+1999700 chars)"), std::string::npos);
}

// The data folder's database, audit head and project file, with their bytes (a start also keeps a
// dated copy of the database and writes the log).
std::map<std::string, std::string> kept_files(const std::filesystem::path& data) {
    // A file that does not exist gets no entry, so comparing two of these maps also notices a file
    // that appeared or vanished between them.
    std::map<std::string, std::string> files;
    for (const char* name : {DATABASE_FILE, AUDIT_HEAD_FILE, PROJECT_FILE})
        if (std::filesystem::exists(data / name)) files[name] = testkit::read_file(data / name);
    return files;
}

// Reserves the full length first, because the request lines built with it run to about 16 MB and
// would otherwise be copied again and again as they grow.
std::string repeated(const std::string& piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(Protocol, HostileRequestLinesAreRefusedAndTheNextIsServed) {
    TempDir temp;
    auto data = temp / "d";
    const std::string next = "{\"id\": 9, \"method\": \"engine.info\"}\n";
    // This first run creates the data folder, so that the hostile run can be checked against files
    // that already exist.
    ASSERT_EQ(run_engine(next, EngineOptions{{data.string()}}).exit_code, 0);
    const auto before = kept_files(data);
    // Without a database in the first map, two empty maps would compare equal at the end and prove
    // nothing.
    ASSERT_TRUE(before.count(DATABASE_FILE));

    const std::string too_deep = "The request nests lists and objects more than 100 levels deep.";
    std::string sixteen_mb = "{\"id\": 3, \"method\": \"engine.info\", \"params\": {\"a\": [{}";
    // Fills the line with 3-byte pieces, keeping 3 bytes for the closing "]}}". The division
    // rounds down, so the line cannot pass the length limit, while its roughly 5.6 million objects
    // go far beyond the 1,000,000 values allowed.
    sixteen_mb += repeated(",{}", (MAX_REQUEST_LINE_BYTES - sixteen_mb.size() - 3) / 3) + "]}}";
    std::string many_keys = "{\"id\": 6, \"method\": \"engine.info\", \"params\": {\"k0\": 0";
    // With k0 this makes 100,000 members: ten times the limit for one object but well below the
    // limit on values, so the member limit is the one that answers.
    for (int i = 1; i < 100000; ++i) many_keys += ", \"k" + std::to_string(i) + "\": 0";
    many_keys += "}}";
    Json ones = Json::array();
    // A flat list of 100,000 numbers breaks none of the parsing limits, so the request gets as far
    // as the check of its method.
    for (int i = 0; i < 100000; ++i) ones.push_back(1);
    struct Case { const char* name; std::string line; std::string reply; };
    // Requests stopped while being parsed are answered with a null id; the last two parse, so
    // their replies keep ids 4 and 5. The 30,000 nested objects need 30,001 closing braces, the
    // extra one being for the request itself.
    const Case cases[] = {
        {"30,000 nested objects",
         "{\"id\": 1, \"method\": \"engine.info\", \"params\": " + repeated("{\"a\": ", 30000) + "{}" +
             std::string(30001, '}'),
         error_reply("null", "JSONDecodeError", too_deep)},
        {"a million nested lists",
         "{\"id\": 2, \"method\": \"engine.info\", \"params\": " + std::string(1000000, '[') +
             std::string(1000000, ']') + "}",
         error_reply("null", "JSONDecodeError", too_deep)},
        {"16 MB of empty objects", sixteen_mb,
         error_reply("null", "JSONDecodeError", "The request holds more than 1,000,000 values.")},
        {"an object of 100,000 members", many_keys,
         error_reply("null", "JSONDecodeError", "The request holds an object of more than 10,000 members.")},
        {"a method name of a megabyte", "{\"id\": 4, \"method\": \"" + std::string(1 << 20, 'm') + "\"}",
         error_reply("4", "ValueError", "unknown method: this engine answers no request of that name.")},
        {"a method that is not text", "{\"id\": 5, \"method\": " + dump_json(ones) + "}",
         error_reply("5", "ValueError", "unknown method: this engine answers no request of that name.")},
    };
    // One engine takes every hostile line in turn, each followed by a request that must be served.
    std::string input;
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& c : cases) {
        // A longer line would be refused for its length, and the limit the case is meant to reach
        // would go untested.
        ASSERT_LE(c.line.size(), MAX_REQUEST_LINE_BYTES) << c.name;
        // The ordinary request after each hostile line must get its full reply, which shows that
        // the engine read on from the right place.
        input += c.line + "\n" + next;
        expected.emplace_back(c.name, c.reply + info_reply("9", data));
    }
    auto run = run_engine(input, EngineOptions{{data.string()}});
    expect_replies_in_turn(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);
    // The log copy of each request stays small too.
    std::string log = testkit::read_file(data / "logs" / "engine.log");
    for (std::size_t start = 0, end; start < log.size(); start = end + 1) {
        end = log.find('\n', start);
        // The length is taken without the line feed.
        EXPECT_LE(end - start, MAX_EVENT_CHARS);
    }
    // Compared inside EXPECT_TRUE so that a failure does not print the bytes of a whole database.
    EXPECT_TRUE(kept_files(data) == before);
    std::vector<std::filesystem::path> written;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) written.push_back(entry.path());
    // Looks at the top level of the temporary folder, where nothing may have been written beside
    // the data folder.
    EXPECT_EQ(written, std::vector<std::filesystem::path>{data});
}

TEST(Protocol, ArgumentsChooseTheDataFolder) {
    TempDir temp;
    auto home = temp / "home";
    std::filesystem::create_directories(home);
    // HOME points into the temporary folder, so the default location is never the real home of
    // whoever runs the test. XDG_DATA_HOME is emptied because a value from the caller's
    // environment could move that location; empty, it must leave the default under HOME.
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_DATA_HOME="};
    struct Case { const char* name; std::vector<std::string> args; std::filesystem::path expected; };
    // The first two cases expect the same folder, so the second of them starts on data the first
    // one left.
    const Case cases[] = {
        {"no argument", {}, home / ".local/share/Plexa Studio"},
        {"empty argument", {""}, home / ".local/share/Plexa Studio"},
        {"second argument ignored", {(temp / "first").string(), (temp / "second").string()}, temp / "first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = run_engine("{\"id\": 1, \"method\": \"engine.info\"}\n", EngineOptions{c.args, env});
        EXPECT_EQ(run.out, info_reply("1", c.expected));
        EXPECT_TRUE(std::filesystem::exists(c.expected / "logs" / "engine.log"));
    }
    // The second argument must not even lead to a folder being created.
    EXPECT_FALSE(std::filesystem::exists(temp / "second"));
}

TEST(Protocol, ClosedOutputEndsTheProcessWithAFailureStatus) {
    TempDir temp;
    EngineOptions options{{(temp / "d").string()}};
    options.close_stdout_early = true;
    auto run = run_engine("{\"id\": 1, \"method\": \"engine.info\"}\n", options);
    // A reply that cannot be delivered must not end in status 0, or the caller would take the run
    // for a success.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("BrokenPipe"), std::string::npos) << run.err;
}

TEST(Protocol, DataFolderThatCannotBeCreatedStopsTheStart) {
    TempDir temp;
    // A plain file as the parent makes creating the folder fail whatever rights the test runs
    // with, which a permission change would not do for an administrator.
    testkit::write_file(temp / "file", "x");
    auto run = run_engine("{\"id\": 1, \"method\": \"engine.info\"}\n", EngineOptions{{(temp / "file" / "d").string()}});
    // The start fails before the waiting request is answered, so there is no reply line at all.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exit_code, 1);
    // One sentence naming the place, as the window shows it; never a trace.
    EXPECT_EQ(testkit::engine_words(run.err), "A file stands where Plexa Studio needs a folder on the way to '" +
                                                  (temp / "file" / "d").string() +
                                                  "', so Plexa Studio did not start. Move that file away, then try again.\n");
}

TEST(Protocol, EachCallIsLoggedWithSecretsMaskedAtAnyDepth) {
    TempDir temp;
    auto data = temp / "d";
    // Places secrets at the top level, in a nested object and in an object inside a list, and uses
    // text, a number and null as values. The second request names an unknown method, since refused
    // calls are logged with their parameters as well.
    std::string input =
        R"({"id": 1, "method": "engine.info", "params": {"password": "hunter2", "options": {"newPassword": 5, "name": "a"}, "list": [{"token": "t"}]}})"
        "\n"
        R"({"id": 2, "method": "nope", "params": {"PASSWORD": null}})"
        "\n";
    auto run = run_engine(input, EngineOptions{{data.string()}});
    ASSERT_EQ(run.exit_code, 0);
    std::string log = testkit::read_file(data / "logs" / "engine.log");
    // Searches the whole log and not just the call lines, so a leak through another event fails
    // too.
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    int rpc_lines = 0;
    std::size_t start = 0;
    while (start < log.size()) {
        auto end = log.find('\n', start);
        Json line = parse_json(std::string_view(log).substr(start, end - start));
        // Moves on before the filter below, so that skipping a line cannot repeat it for ever.
        start = end + 1;
        if (line["event"] != "rpc") continue;
        ++rpc_lines;
        if (line["method"] == "engine.info") {
            // The number 5 is masked just like text, while "name" keeps its value and the members
            // keep their order.
            EXPECT_EQ(dump_json(line["params"]),
                      R"({"password": "***", "options": {"newPassword": "***", "name": "a"}, "list": [{"token": "***"}]})");
            EXPECT_EQ(line["ok"], true);
            // The logged size covers the whole reply line, id and wrapper included, but not its
            // line feed, hence the 1 taken off.
            EXPECT_EQ(line["resultChars"], info_reply("1", data).size() - 1);
        } else {
            // The name is matched whatever its case, and a null is masked too, so the log does not
            // tell whether a value was given.
            EXPECT_EQ(dump_json(line["params"]), R"({"PASSWORD": "***"})");
            EXPECT_EQ(line["errorType"], "ValueError");
        }
    }
    // Without this count the test would pass on a log that held no call lines.
    EXPECT_EQ(rpc_lines, 2);
}

// Parses one reply from each output line and keeps them in the order written, which need not be
// the order of the ids.
std::vector<Json> split_replies(const std::string& out) {
    std::vector<Json> replies;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        replies.push_back(parse_json(std::string_view(out).substr(start, end - start)));
        start = end + 1;
    }
    return replies;
}

// Numbers the requests from 1 in the order given, so once replies are in id order, replies[n]
// answers the request with id n + 1.
std::string script(const std::vector<std::pair<std::string, Json>>& requests) {
    std::string text;
    int id = 0;
    for (const auto& [method, params] : requests) {
        Json request = Json::object();
        request["id"] = ++id;
        request["method"] = method;
        // Null parameters leave the member out altogether instead of sending a JSON null.
        if (!params.is_null()) request["params"] = params;
        text += dump_json(request) + "\n";
    }
    return text;
}

TEST(Protocol, ServesSignInSettingsAuditAndTheSupportBundleOnAFreshDataFolder) {
    TempDir temp;
    // The parent folder does not exist either, so the engine has to create both levels.
    auto data = temp / "fresh" / "data";
    auto home = temp / "home";
    std::filesystem::create_directories(home);
    EngineOptions options{{data.string()}, {"HOME=" + home.string()}};
    // The order matters, as one engine keeps its sign-in from request to request: settings.get is
    // asked before and after auth.owner_session, to be refused the first time and answered the
    // second.
    std::string first = script({
        {"engine.info", nullptr},
        {"settings.get", nullptr},
        {"auth.needs_setup", nullptr},
        {"auth.owner_session", nullptr},
        {"settings.get", nullptr},
        {"auth.dev_login", nullptr},
        {"audit.verify", nullptr},
        {"audit.recent", Json::object({{"limit", 1}})},
        {"support.bundle", Json::object({{"outputPath", "~/Desktop/bundle.ZIP"}})},
        {"engine.info", Json::object({{"deepDataCheck", true}})},
    });
    auto run = run_engine(first, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto replies = split_replies(run.out);
    ASSERT_EQ(replies.size(), 10u);
    // The bundle is answered when it is made, the requests after it meanwhile: in the order asked
    // by their ids.
    std::stable_sort(replies.begin(), replies.end(), [](const Json& a, const Json& b) { return a["id"] < b["id"]; });
    // Read from the raw output, not the sorted list: the bundle is the ninth request, so nothing
    // can come ahead of the first reply.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), info_reply("1", data));
    EXPECT_EQ(dump_json(replies[1]["error"]), R"({"type": "AuthError", "message": "Not signed in."})");
    EXPECT_EQ(dump_json(replies[2]["result"]), R"({"needsSetup": true})");
    EXPECT_EQ(replies[3]["result"]["username"], "owner");
    EXPECT_EQ(replies[3]["result"]["ownerSession"], true);
    EXPECT_EQ(replies[4]["result"]["dataDir"], data.string());
    EXPECT_EQ(replies[4]["result"]["devAutologin"], false);
    EXPECT_EQ(dump_json(replies[5]["error"]),
              R"({"type": "AuthError", "message": "Developer auto-login is not enabled."})");
    EXPECT_EQ(dump_json(replies[6]["result"]), R"({"ok": true, "eventCount": 2, "problems": []})");
    // The audit check has just counted two events, so a single one here shows that the limit is
    // kept.
    ASSERT_EQ(replies[7]["result"]["events"].size(), 1u);
    EXPECT_EQ(replies[7]["result"]["events"][0]["action_type"], "auth_dev_login");
    // The leading ~ stands for HOME, the Desktop folder is not made by the test, and the
    // upper-case extension has to survive as typed.
    auto bundle = home / "Desktop" / "bundle.ZIP";
    // The count is 1 although the archive has two entries, because bundle-info.json is not
    // counted.
    EXPECT_EQ(dump_json(replies[8]["result"]), "{\"path\": \"" + bundle.string() + "\", \"fileCount\": 1}");
    EXPECT_EQ(testkit::zip_names(bundle), (std::vector<std::string>{"engine.log", "bundle-info.json"}));
    Json deep = replies[9]["result"]["data"];
    // The plain health from quick_health has no such member; asking for the deep check adds it.
    EXPECT_EQ(deep["msMapEntries"], 4096);
    EXPECT_EQ(deep["ok"], true);

    EXPECT_TRUE(std::filesystem::is_regular_file(data / "project.brndb"));
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "audit.head"));
    std::string log = testkit::read_file(data / "logs" / "engine.log");
    EXPECT_NE(log.find("\"event\": \"engine_start\""), std::string::npos);
    EXPECT_NE(log.find("\"event\": \"engine_tables\", \"ok\": true, \"missing\": [], \"damaged\": []"),
              std::string::npos);

    // A second start reuses the database: the owner exists, the chain continues intact.
    auto again = run_engine(script({{"auth.needs_setup", nullptr},
                                    {"auth.owner_session", nullptr},
                                    {"audit.verify", nullptr},
                                    {"auth.create_first_admin", Json::object({{"username", "x"}, {"password", "long-enough"}})}}),
                            options);
    ASSERT_EQ(again.exit_code, 0) << again.err;
    // No bundle is requested in this run, so the replies are used in the order written, without
    // sorting.
    replies = split_replies(again.out);
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(dump_json(replies[0]["result"]), R"({"needsSetup": false})");
    // The count goes on from the 2 of the first run to 3; a database made anew would have started
    // over.
    EXPECT_EQ(dump_json(replies[2]["result"]), R"({"ok": true, "eventCount": 3, "problems": []})");
    EXPECT_EQ(dump_json(replies[3]["error"]),
              R"({"type": "AuthError", "message": "An administrator already exists."})");
    // The password of a refused call must stay out of the log as well.
    EXPECT_EQ(testkit::read_file(data / "logs" / "engine.log").find("long-enough"), std::string::npos);
}

TEST(Protocol, PasswordSignInThroughTheStreams) {
    TempDir temp;
    EngineOptions options{{(temp / "d").string()}};
    // Each step builds on the ones before: the failed login must not block the right one, the
    // password change needs the session that login opened, and the last login succeeds only if the
    // new password was really stored.
    auto run = run_engine(
        script({{"auth.create_first_admin", Json::object({{"username", "root"}, {"password", "first-pass"}})},
                {"auth.login", Json::object({{"username", "root"}, {"password", "wrong-pass"}})},
                {"auth.login", Json::object({{"username", "root"}, {"password", "first-pass"}})},
                {"auth.change_password", Json::object({{"current", "first-pass"}, {"new", "second-pass"}})},
                {"auth.logout", nullptr},
                {"settings.get", nullptr},
                {"auth.login", Json::object({{"username", "root"}, {"password", "second-pass"}})}}),
        options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto replies = split_replies(run.out);
    ASSERT_EQ(replies.size(), 7u);
    EXPECT_EQ(dump_json(replies[0]["result"]), R"({"username": "root", "role": "administrator"})");
    EXPECT_EQ(replies[1]["error"]["message"], "Invalid user name or password.");
    EXPECT_EQ(replies[2]["result"]["mustChangePassword"], false);
    // A sign-in by password must leave this member out, not set it to false.
    EXPECT_FALSE(replies[2]["result"].contains("devLogin"));
    EXPECT_EQ(dump_json(replies[3]["result"]), "{}");
    EXPECT_EQ(dump_json(replies[4]["result"]), "{}");
    // The same engine refuses the request straight after the logout, so the session ended at once.
    EXPECT_EQ(replies[5]["error"]["message"], "Not signed in.");
    EXPECT_EQ(replies[6]["ok"], true);
    std::string log = testkit::read_file(temp / "d" / "logs" / "engine.log");
    // The mistyped password is searched for too, since it may be close to the real one.
    for (const char* secret : {"first-pass", "wrong-pass", "second-pass"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace quorvex
