// A request line that is not JSON, with a typed secret in it, through the real engine process:
// told by its place alone, and its text kept nowhere (the reply, the engine log and its rotated
// files, the support bundle, and so the crash bundle, which packs the log's tail).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "files/log/json_logging.hpp"
#include "service/host/method_catalogue.hpp"
#include "support/checks/zip_archive.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/utf8.hpp"

namespace quorvex {
namespace {
// Its own names: the unity build puts this file beside others of its folder.
namespace request_secrets {

namespace fs = std::filesystem;
using testkit::EngineOptions;
using testkit::EngineRun;
using testkit::TempDir;

// The field each method takes the typed secret in.
std::string secret_key(std::string_view method) { return method == "auth.change_password" ? "current" : "password"; }

TEST(RequestSecrets, ALineThatIsNotJsonIsToldByItsPlaceAloneAndItsTextIsKeptNowhere) {
    // Each form a typed password breaks the line in, the secret text being "SEC-" and what follows.
    struct Form { const char* name; std::string value; };
    const Form forms[] = {
        {"a backslash that is no escape", "\"SEC-back\\slash-pw\""},
        {"a raw tab", "\"SEC-tab\tpw\""},
        {"a short \\u escape", "\"SEC-u\\u12-pw\""},
        {"a lone surrogate", "\"SEC-sur\\udc00-pw\""},
        {"no closing quote", "\"SEC-open-pw"},
    };
    std::vector<std::string> methods;
    for (const CatalogueEntry& entry : METHOD_CATALOGUE)
        if (entry.method.starts_with("auth.")) methods.emplace_back(entry.method);
    methods.emplace_back("no.such_method");

    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path data = base / "data";
    testkit::seed_owner_data(data);
    // Nearly a whole log already: the refusals below roll it over into a rotated file.
    testkit::write_file(data / "logs" / "engine.log", std::string(LOG_ROTATE_BYTES - 2000, 'x') + "\n");
    fs::create_directories(base / "tmp");
    const fs::path bundle = base / "bundle.zip";
    std::string input;
    std::vector<std::string> expected;
    int id = 0;
    for (const std::string& method : methods)
        for (const Form& form : forms) {
            const std::string head = "{\"id\":" + std::to_string(++id) + ",\"method\":\"" + method +
                                     "\",\"params\":{\"username\":\"alice\",\"" + secret_key(method) + "\":";
            input += head + form.value + "}}\n";
            expected.push_back(std::string(form.name) + " to " + method + ": The request is not valid JSON (at character " +
                               std::to_string(utf8_length(head) + 1) + ").");
        }
    input += testkit::request_lines({{"auth.owner_session", Json::object()},
                                     {"support.bundle", Json::object({{"outputPath", bundle.string()}})}});
    const EngineRun run = testkit::run_engine(
        input, EngineOptions{{data.string()}, {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<Json> answers = testkit::reply_lines(run.out);
    ASSERT_EQ(answers.size(), expected.size() + 2) << run.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string name = expected[i].substr(0, expected[i].find(": "));
        EXPECT_EQ(answers[i]["error"]["type"], "JSONDecodeError") << name;
        EXPECT_EQ(name + ": " + answers[i]["error"]["message"].get<std::string>(), expected[i]);
    }
    ASSERT_EQ(answers.back()["ok"], true) << dump_json(answers.back());
    EXPECT_EQ(run.out.find("SEC-"), std::string::npos);
    EXPECT_EQ(run.err.find("SEC-"), std::string::npos);

    // The log and every rotated file of it (the crash bundle packs its tail), and the bundle.
    int logs = 0;
    for (const auto& entry : fs::directory_iterator(data / "logs")) {
        if (!entry.path().filename().string().starts_with("engine.log")) continue;
        ++logs;
        const std::string text = testkit::read_file(entry.path());
        EXPECT_EQ(text.find("SEC-"), std::string::npos) << entry.path();
        EXPECT_NE(text.find("The request is not valid JSON (at character "), std::string::npos) << entry.path();
    }
    EXPECT_GE(logs, 2) << "the log was rolled over";
    const auto packed = testkit::read_zip(bundle);
    EXPECT_FALSE(packed.empty());
    for (const auto& entry : packed) EXPECT_EQ(entry.content.find("SEC-"), std::string::npos) << entry.name;
}

// The text typed before where each line breaks is nowhere in the engine's memory once refused:
// the line is wiped as a sign-in's is, and the JSON library never read it.
TEST(RequestSecrets, NoTextOfALineThatIsNotJsonStaysInTheEnginesMemory) {
    if (testkit::sanitized_engine()) GTEST_SKIP() << "the sanitizer keeps every freed block whole (its quarantine), which the product's allocator does not: the release pass runs this";
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    fs::create_directories(base / "tmp");
    // Each secret's text up to the character that breaks its line, built here so that this
    // program's own texts hold no copy of it whole.
    std::vector<std::string> typed;
    for (const char* form : {"back", "tab", "short-u", "open"}) typed.push_back(std::string("Vq8") + form + "-typed-secret-7Hw2");
    const std::string breaks[] = {"\\slash\"", "\tx\"", "\\u12\"", ""};
    testkit::EngineSession engine(EngineOptions{{(base / "data").string()},
                                                {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}});
    int id = 0;
    for (std::size_t i = 0; i < typed.size(); ++i)
        for (const char* method : {"auth.login", "auth.create_first_admin", "no.such_method"}) {
            const std::string reply =
                engine.request("{\"id\":" + std::to_string(++id) + ",\"method\":\"" + method +
                               "\",\"params\":{\"username\":\"alice\",\"password\":\"" + typed[i] + breaks[i] + "}}");
            EXPECT_NE(reply.find("The request is not valid JSON (at character "), std::string::npos) << reply;
        }
    ASSERT_NE(engine.request("{\"id\":99,\"method\":\"engine.info\"}").find("\"ok\": true"), std::string::npos);
    const std::optional<std::string> memory = testkit::writable_memory(engine.pid());
    if (!memory) {
        if (testkit::release_build()) GTEST_SKIP() << "the release engine's memory is closed to this account (it is not dumpable)";
        FAIL() << "the engine's memory could not be read";
    }
    ASSERT_GT(memory->size(), 1u << 20);
    for (const std::string& text : typed) EXPECT_EQ(memory->find(text), std::string::npos) << text;
    EXPECT_EQ(engine.finish(), 0);
}

// Signed in, a short password (a string's inline buffer holds it whole) sent to a method spelt
// with a zero-width or combining character, to a sign-in, to a method that is no method and to one
// that is, at the top of the parameters and below them: none stays in the engine's memory once
// each is answered.
TEST(RequestSecrets, NoShortPasswordStaysInTheEnginesMemoryWhateverTheMethodsSpelling) {
    if (testkit::sanitized_engine()) GTEST_SKIP() << "the sanitizer keeps every freed block whole (its quarantine), which the product's allocator does not: the release pass runs this";
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    fs::create_directories(base / "tmp");
    testkit::EngineSession engine(EngineOptions{{(base / "data").string()},
                                                {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}});
    ASSERT_NE(engine.request(R"({"id":1,"method":"auth.owner_session"})").find("\"ok\": true"), std::string::npos);
    // As the JSON text spells them.
    const char* const methods[] = {
        "plexa.\\u200bnosuch", "auth.\\u200blogin", "plexa.state\\u200b", "plexa.nosuch\\u0301", "auth.\\u200dlogin\\u0301",
        "auth.login", "no.such_method", "plexa.state", "auth.change_password",
    };
    // Built here, one for each request and place, so that this program's texts hold no copy
    // whole. The memory is read after each answer, before another request reuses what it freed.
    int id = 1;
    int passwords = 0;
    for (const char* method : methods)
        for (const char* form : {"{\"password\":\"%\"}", "{\"username\":\"alice\",\"password\":\"%\",\"more\":[1]}",
                                 "{\"form\":{\"password\":\"%\"}}", "{\"current\":\"%\",\"newPassword\":\"%\"}",
                                 // An object that grows past its room after the password, again and again.
                                 "{\"password\":\"%\",\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5,\"f\":6,\"g\":7,\"h\":8,\"i\":9}"}) {
            std::string params = form;
            std::vector<std::string> typed;
            for (std::size_t at = params.find('%'); at != std::string::npos; at = params.find('%')) {
                typed.push_back("Pw" + std::to_string(100 + ++passwords) + "-kQ7z");
                params.replace(at, 1, typed.back());
            }
            const std::string reply = engine.request("{\"id\":" + std::to_string(++id) + ",\"method\":\"" + method +
                                                     "\",\"params\":" + params + "}");
            EXPECT_NE(reply.find("\"id\": " + std::to_string(id)), std::string::npos) << reply;
            const std::optional<std::string> memory = testkit::writable_memory(engine.pid());
            if (!memory) {
                if (testkit::release_build()) GTEST_SKIP() << "the release engine's memory is closed to this account (it is not dumpable)";
                FAIL() << "the engine's memory could not be read";
            }
            ASSERT_GT(memory->size(), 1u << 20);
            for (const std::string& text : typed) {
                ASSERT_LE(text.size(), 15u);
                EXPECT_EQ(memory->find(text), std::string::npos) << method << " " << form;
            }
        }
    EXPECT_EQ(engine.finish(), 0);
}

// The shortest piece of a typed secret that may not stand in the engine's memory: a secret shorter
// than that may not stand there whole.
constexpr std::size_t kPiece = 16;

// A typed password of `length` letters and digits, drawn afresh for each run.
std::string typed_password(std::size_t length) {
    static std::mt19937_64 draw{std::random_device{}()};
    static constexpr std::string_view kCharacters = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::string text(length, ' ');
    for (char& c : text) c = kCharacters[draw() % kCharacters.size()];
    return text;
}

// The first piece of kPiece characters of any of `secrets` found in `memory` (a secret shorter
// than that: itself), "" when there is none.
std::string piece_in_memory(const std::string& memory, const std::vector<std::string>& secrets) {
    std::unordered_set<std::string_view> pieces;
    for (const std::string& secret : secrets) {
        if (secret.size() < kPiece) {
            if (memory.find(secret) != std::string::npos) return secret;
            continue;
        }
        for (std::size_t at = 0; at + kPiece <= secret.size(); ++at) pieces.insert(std::string_view(secret).substr(at, kPiece));
    }
    // Only where kPiece letters or digits run together.
    std::size_t run = 0;
    for (std::size_t at = 0; at < memory.size(); ++at) {
        const char c = memory[at];
        run = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? run + 1 : 0;
        if (run < kPiece) continue;
        const std::string_view piece = std::string_view(memory).substr(at + 1 - kPiece, kPiece);
        if (pieces.contains(piece)) return std::string(piece);
    }
    return {};
}

// Passwords of 8 to 4,096 characters sent to a password change before sign-in (refused) and after
// it (refused for a wrong current password, and accepted), under the method's other spellings, in
// lines that break after them, with a key given twice and in an object that grows past its room:
// once each is answered, no piece of 16 characters of any stays in the engine's memory.
TEST(RequestSecrets, NoPieceOfAPasswordOfAnyLengthStaysInTheEnginesMemory) {
    if (testkit::sanitized_engine()) GTEST_SKIP() << "the sanitizer keeps every freed block whole (its quarantine)";
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    fs::create_directories(base / "tmp");
    testkit::EngineSession engine(EngineOptions{{(base / "data").string()},
                                                {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}});
    std::vector<std::string> typed;
    int id = 0;
    // Sends `method` (as the JSON text spells it) with `params`, each % in it a password: the next
    // of `given` or, past them, a fresh one of `length` characters; `tail` ends the line.
    const auto send = [&](const std::string& method, std::string params, std::size_t length,
                          const std::vector<std::string>& given = {}, const std::string& tail = "}") {
        std::size_t next = 0;
        for (std::size_t at = params.find('%'); at != std::string::npos; at = params.find('%')) {
            std::string password = next < given.size() ? given[next++] : typed_password(length);
            params.replace(at, 1, password);
            typed.push_back(std::move(password));
        }
        const std::string reply =
            engine.request("{\"id\":" + std::to_string(++id) + ",\"method\":\"" + method + "\",\"params\":" + params + tail);
        const std::optional<std::string> memory = testkit::writable_memory(engine.pid());
        if (!memory) return std::optional<std::string>();
        EXPECT_GT(memory->size(), 1u << 20);
        const std::string piece = piece_in_memory(*memory, typed);
        EXPECT_EQ(piece, "") << method << " " << params.size() << " characters of parameters, after " << reply;
        return std::optional<std::string>(reply);
    };
    const auto readable = [&](const std::optional<std::string>& reply) {
        if (reply) return true;
        if (!testkit::release_build()) ADD_FAILURE() << "the engine's memory could not be read";
        return false;
    };
    const std::size_t lengths[] = {8, 16, 56, 480, 1000, 2000, 4096};
    struct Shape { const char* method; const char* params; const char* tail; };
    const Shape shapes[] = {
        {"auth.change_password", R"({"current":"%","new":"%"})", "}"},
        {"auth.\\u200bchange_password", R"({"current":"%","new":"%"})", "}"},
        {"auth.change_password\\u0301", R"({"new":"%","current":"%"})", "}"},
        {"auth.change_password", R"({"current":"%","current":"%","new":"%","new":"%"})", "}"},
        {"auth.change_password",
         R"({"current":"%","a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":[10],"new":"%"})", "}"},
        // Lines that break after a password, and inside the second one.
        {"auth.change_password", R"({"current":"%","new":"%","x":"a	b"})", "}"},
        {"auth.change_password", R"({"current":"%","new":"%)", "\\q\"}}"},
    };
    for (const std::size_t length : lengths)
        for (const Shape& shape : shapes) {
            const std::optional<std::string> reply = send(shape.method, shape.params, length, {}, shape.tail);
            if (!readable(reply)) GTEST_SKIP() << "the release engine's memory is closed to this account (it is not dumpable)";
            EXPECT_TRUE(reply->find("Not signed in.") != std::string::npos ||
                        reply->find("The request is not valid JSON (at character ") != std::string::npos ||
                        reply->find("unknown method: this engine answers no request of that name.") != std::string::npos)
                << *reply;
        }
    // Signed in with a password of the longest length; each change refused for a wrong current
    // password, then accepted.
    std::string present = typed_password(4096);
    ASSERT_NE(send("auth.create_first_admin", R"({"username":"alice","password":"%"})", 0, {present})->find("\"ok\": true"),
              std::string::npos);
    ASSERT_NE(send("auth.login", R"({"username":"alice","password":"%"})", 0, {present})->find("\"ok\": true"),
              std::string::npos);
    for (const std::size_t length : lengths) {
        EXPECT_NE(send("auth.change_password", R"({"current":"%","new":"%"})", length)->find("The current password is not correct."),
                  std::string::npos);
        for (const Shape& shape : shapes)
            if (std::string_view(shape.method) != "auth.change_password") (void)send(shape.method, shape.params, length);
        const std::string fresh = typed_password(length);
        EXPECT_NE(send("auth.change_password", R"({"current":"%","a":1,"b":2,"c":3,"d":4,"e":5,"new":"%"})", 0,
                       {present, fresh})
                      ->find("\"ok\": true"),
                  std::string::npos);
        present = fresh;
        ASSERT_NE(send("engine.info", "{}", 0)->find("\"ok\": true"), std::string::npos);
    }
    EXPECT_EQ(engine.finish(), 0);
}

}  // namespace request_secrets
}  // namespace
}  // namespace quorvex
