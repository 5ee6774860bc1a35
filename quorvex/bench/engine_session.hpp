// The real engine_host on a fresh data and temporary folder below `base`, signed in as the owner,
// for the benchmarks that time requests over its standard streams.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/engine/engine_process.hpp"
#include "utils/json_text.hpp"

namespace quorvex::bench {

class BenchEngine {
public:
    explicit BenchEngine(const std::filesystem::path& base) : session_(options(base)) { call("auth.owner_session"); }

    // The result of a request that must succeed; a refusal or no reply ends the benchmark.
    Json call(const std::string& method, const Json& params = Json::object()) {
        const std::string reply =
            session_.request(dump_json(Json::object({{"id", ++id_}, {"method", method}, {"params", params}})));
        const Json parsed = reply.empty() ? Json() : parse_json(reply);
        if (!parsed.is_object() || parsed.value("ok", false) != true)
            throw std::runtime_error(method + " failed: " + (reply.empty() ? std::string("no reply") : reply));
        return parsed["result"];
    }
    int pid() const { return session_.pid(); }

private:
    static testkit::EngineOptions options(const std::filesystem::path& base) {
        std::filesystem::create_directories(base / "tmp");
        return testkit::EngineOptions{{(base / "data").string()},
                                      {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}};
    }

    testkit::EngineSession session_;
    int id_ = 0;
};

}  // namespace quorvex::bench
