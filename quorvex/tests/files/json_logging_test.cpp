/*
 * Checks what the engine's log leaves out, where it cuts, and which files it writes to. Request
 * parameters are copied with secrets masked and long parts shortened, events become one bounded
 * line of JSON each, and a handler writes lines to a file that it rotates by size. The detail
 * switch and the engine logger are shared by the whole process: the first is put back by a guard,
 * while the second is pointed at a new folder by configuring it again.
 */
#include "files/log/json_logging.hpp"
#include "files/named/named_places.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

// Sets the detail switch for the length of a block and then restores what it was, even when an
// assertion leaves the test early.
class DetailGuard {
public:
    // The old value is read in the initializer, before the body changes the switch.
    explicit DetailGuard(bool on) : before_(log_detail_enabled()) { set_log_detail(on); }
    ~DetailGuard() { set_log_detail(before_); }

private:
    bool before_;
};

TEST(RedactParams, MasksSecretsAndCutsLongTexts) {
    struct Case { const char* name; Json params; const char* expected; };
    // A masked value is replaced whole whatever its type, so null and {} become "***" too.
    // Parameters that are not an object come out as an empty one.
    const Case cases[] = {
        {"not an object", Json::array({1}), "{}"},
        {"null", nullptr, "{}"},
        {"fragments anywhere, any case", Json::parse(R"({"newSetList": "x", "Token": 1, "PASSWORD": null, "current": {}})"),
         R"({"newSetList": "***", "Token": "***", "PASSWORD": "***", "current": "***"})"},
        {"nested secrets are masked too", Json::parse(R"({"opts": {"password": "p", "keep": [{"secretKey": 1}, 2]}})"),
         R"({"opts": {"password": "***", "keep": [{"secretKey": "***"}, 2]}})"},
        {"300 characters kept whole", Json::object({{"name", std::string(300, 'a')}}),
         nullptr},
        {"harmless keys unchanged", Json::parse(R"({"path": "/x", "n": 3, "flag": true})"),
         R"({"path": "/x", "n": 3, "flag": true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 300-character case has no expected text and is skipped here; the checks after the
        // loop cover it, along with 301 characters, the first length that is cut.
        if (c.expected) {
            EXPECT_EQ(dump_json(redact_params(c.params)), c.expected);
        }
    }
    EXPECT_EQ(redact_params(Json::object({{"name", std::string(300, 'a')}}))["name"], std::string(300, 'a'));
    EXPECT_EQ(redact_params(Json::object({{"name", std::string(301, 'a')}}))["name"],
              std::string(300, 'a') + "\u2026(+1 chars)");
    // Characters, not bytes, are counted.
    std::string accented;
    for (int i = 0; i < 1000; ++i) accented += "\xC3\xA9";
    // Each of these characters takes two bytes in UTF-8, so the 300 that are kept are 600 bytes,
    // and 1000 - 300 = 700 are reported as cut.
    std::string cut = redact_params(Json::object({{"name", accented}}))["name"];
    EXPECT_EQ(cut, accented.substr(0, 600) + "\u2026(+700 chars)");
}

TEST(RedactParams, TheLogCopyOfAnyRequestIsSmall) {
    Json many = Json::array();
    for (int i = 0; i < 5000; ++i) many.push_back(Json::object());
    // This empty array is the first level and each turn of the loop wraps it once more. With a
    // limit of 10 there are 7 turns, giving 8 levels, and the two objects around them make 10.
    Json deep = Json::array();
    // The deepest parameters a request can hold: within the request object, within "params".
    for (std::size_t i = 3; i < MAX_JSON_DEPTH; ++i) deep = Json::array({std::move(deep)});
    struct Case { const char* name; Json params; std::string expected; };
    // In the last case the key has 405 characters and "token" lies in the part that is cut off.
    // The value is still masked, so keys must be matched whole, before they are shortened.
    const Case cases[] = {
        {"nested texts are cut", Json::object({{"o", Json::object({{"t", std::string(400, 'a')}})}}),
         "{\"o\": {\"t\": \"" + std::string(300, 'a') + "\\u2026(+100 chars)\"}}"},
        {"long keys are cut", Json::object({{std::string(301, 'k'), 1}}),
         "{\"" + std::string(300, 'k') + "\\u2026(+1 chars)\": 1}"},
        {"a secret under a long key", Json::object({{std::string(400, 'k') + "token", "t"}}),
         "{\"" + std::string(300, 'k') + "\\u2026(+105 chars)\": \"***\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump_json(redact_params(c.params)), c.expected);
    }
    // After the first 1,000 values the rest of each container is counted, not copied.
    Json copy = redact_params(Json::object({{"many", many}}));
    // The 1,000 entries are 999 copied objects and the closing note, so 5000 - 999 = 4001 are
    // reported as left out.
    ASSERT_EQ(copy["many"].size(), 1000u);
    EXPECT_EQ(copy["many"].back(), "\u2026(+4001 more)");
    // Depth alone loses nothing: the deepest allowed value is copied unchanged.
    EXPECT_EQ(redact_params(Json::object({{"deep", deep}}))["deep"], deep);
}

TEST(LogEvent, DetailOnlyFieldsFollowTheSwitch) {
    Json fields = Json::object({{"trace", "t"}, {"fileCount", 3}});
    {
        // The inner block ends this guard before the next one begins, so each sets and restores
        // the switch on its own.
        DetailGuard off(false);
        Json line = Json::parse(format_event_line("scan", fields));
        EXPECT_FALSE(line.contains("trace"));
        EXPECT_EQ(line["fileCount"], 3);
    }
    DetailGuard on(true);
    Json line = Json::parse(format_event_line("scan", fields));
    EXPECT_EQ(line["trace"], "t");
}

TEST(LogEvent, TimestampFormAndOverride) {
    std::string text = format_event_line("e", Json::object({{"x", "\xC3\xA9"}}));
    EXPECT_EQ(text.substr(0, 7), "{\"ts\": ");
    Json line = Json::parse(text);
    std::string ts = line["ts"];
    // 29 characters are 23 for the date and time down to milliseconds and 6 for the offset, which
    // must be UTC.
    ASSERT_EQ(ts.size(), 29u) << ts;
    EXPECT_EQ(ts.substr(23), "+00:00");
    EXPECT_EQ(ts[10], 'T');
    // Searched in the raw text, because parsing would turn the escape back into the character.
    EXPECT_NE(text.find("\\u00e9"), std::string::npos);
    // A field named "ts" replaces the timestamp's value but keeps its place at the front of the
    // line.
    Json replaced = Json::parse(format_event_line("e", Json::object({{"ts", "then"}})));
    EXPECT_EQ(replaced.begin().key(), "ts");
    EXPECT_EQ(replaced["ts"], "then");
}

TEST(LogEvent, LongLinesAreShortenedAndStayValidJson) {
    struct Case { const char* name; Json fields; };
    Json many = Json::object();
    for (int i = 0; i < 200; ++i) many["field" + std::to_string(i)] = std::string(50, 'z');
    // Each case is long in its own way. The 5,000 line feeds double to 10,000 characters once
    // escaped, and the 200 fields of 50 characters reach 10,000 with no single long text to cut.
    // The result must still parse and name its event.
    const Case cases[] = {
        {"one huge text", Json::object({{"small", 1}, {"big", std::string(10000, 'a')}})},
        {"huge escaped text", Json::object({{"big", std::string(5000, '\n')}})},
        {"huge nested object", Json::object({{"files", Json::array()}, {"list", Json(std::vector<int>(3000, 7))}})},
        {"many medium fields", many},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = format_event_line("big", c.fields);
        EXPECT_LE(text.size(), MAX_EVENT_CHARS);
        Json line = Json::parse(text);
        EXPECT_EQ(line["event"], "big");
    }
    // Shortening falls on the huge text; the small field beside it survives.
    Json kept = Json::parse(format_event_line("big", Json::object({{"small", 1}, {"big", std::string(10000, 'a')}})));
    EXPECT_EQ(kept["small"], 1);
}

// Files must stay under 1,000 bytes, so each holds at most nine lines of 100 and the 100 lines
// need at least twelve files. Only the current file and five old ones may remain, so the absence
// of a sixth shows that older ones were dropped.
TEST(EngineLogger, RotatesKeepingFiveOldFiles) {
    TempDir temp;
    auto path = temp / "engine.log";
    RotatingFileHandler handler(open_named_folder(temp.path()), "engine.log", path, 1000, 5);
    std::string line(99, 'x');  // 100 bytes with the line feed
    for (int i = 0; i < 100; ++i) handler.emit(line);
    handler.close();
    for (int n = 1; n <= 5; ++n) {
        auto old = temp / ("engine.log." + std::to_string(n));
        ASSERT_TRUE(std::filesystem::exists(old));
        EXPECT_LT(std::filesystem::file_size(old), 1000u);
    }
    EXPECT_FALSE(std::filesystem::exists(temp / "engine.log.6"));
    EXPECT_LT(std::filesystem::file_size(path), 1000u);
}

// A log in a held folder writes and rotates in that folder: one swapped in at its name later gets nothing.
TEST(EngineLogger, ALogInAHeldFolderRotatesThereAfterItsNameIsSwapped) {
    TempDir temp;
    const std::filesystem::path folder = temp / "logs";
    const std::filesystem::path away = temp / "away";
    std::filesystem::create_directory(folder);
    RotatingFileHandler handler(quorvex::testkit::open_recorded_folder(folder), "engine.log", folder / "engine.log", 1000, 2);
    const std::string line(99, 'x');
    handler.emit(line);
    std::filesystem::rename(folder, away);
    std::filesystem::create_directory(folder);
    // These lines force several rotations after the swap. A handler that renamed or reopened files
    // by path would leave something in the new, empty folder.
    for (int i = 0; i < 30; ++i) handler.emit(line);
    handler.close();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    for (const char* name : {"engine.log", "engine.log.1", "engine.log.2"})
        EXPECT_TRUE(std::filesystem::is_regular_file(away / name)) << name;
}

TEST(EngineLogger, ChildLoggersWriteToTheEngineFileAndReconfigureSwitchesFiles) {
    TempDir temp;
    Logger& engine = configure_engine_logger(open_named_folder(temp / "a", {.make = true, .mode = 0700}));
    auto first_handler = engine.handler;
    // Configuring the same folder again must return the same logger and keep its handler rather
    // than open the file anew.
    EXPECT_EQ(&configure_engine_logger(open_named_folder(temp / "a", {.make = true, .mode = 0700})), &engine);
    EXPECT_EQ(engine.handler, first_handler);
    // The child logger is given no handler here; its line must reach the engine's file through its
    // parent.
    log_event(get_logger("brindle.engine.resolver"), "resolved", Json::object({{"n", 1}}));
    // The handler is still open, so the line has to be in the file by the time log_event returns.
    std::string text = testkit::read_file(temp / "a" / "logs" / "engine.log");
    EXPECT_NE(text.find("\"event\": \"resolved\", \"n\": 1"), std::string::npos) << text;
    configure_engine_logger(open_named_folder(temp / "b", {.make = true, .mode = 0700}));
    EXPECT_NE(engine.handler, first_handler);
    log_event(engine, "second");
    // After the switch the old file must gain nothing, even though the same engine reference is
    // used.
    EXPECT_EQ(testkit::read_file(temp / "a" / "logs" / "engine.log").find("second"), std::string::npos);
    EXPECT_NE(testkit::read_file(temp / "b" / "logs" / "engine.log").find("second"), std::string::npos);
}

}  // namespace
}  // namespace quorvex
