// A request line that is not JSON, with a typed secret in it, through the real engine process:
// told by its place alone, and its text kept nowhere (the reply, the engine log and its rotated
// files, the support bundle, and so the crash bundle, which packs the log's tail).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
        if (entry.path().filename() == "engine.log")
            EXPECT_NE(text.find("The request is not valid JSON (at character "), std::string::npos);
    }
    EXPECT_GE(logs, 1);
    const auto packed = testkit::read_zip(bundle);
    EXPECT_FALSE(packed.empty());
    for (const auto& entry : packed) EXPECT_EQ(entry.content.find("SEC-"), std::string::npos) << entry.name;
}

}  // namespace request_secrets
}  // namespace
}  // namespace quorvex
