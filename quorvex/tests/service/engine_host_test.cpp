#include "service/engine_host.hpp"

#include <gtest/gtest.h>

#include <set>

#include "service/method_catalogue.hpp"
#include "support/temp_dir.hpp"

namespace quorvex {
namespace {

TEST(EngineHost, RegistersOnlyCatalogueMethods) {
    testkit::TempDir temp;
    EngineHost host(temp / "data");
    std::set<std::string> catalogue;
    for (const auto& entry : METHOD_CATALOGUE) catalogue.insert(Dispatcher::handler_name(entry.method));
    auto names = host.dispatcher().handler_names();
    EXPECT_FALSE(names.empty());
    for (const auto& name : names) EXPECT_TRUE(catalogue.count(name)) << name << " is not in the catalogue";
}

TEST(EngineHost, DispatchGivesHandlersAnEmptyMapForEmptyParams) {
    testkit::TempDir temp;
    EngineHost host(temp / "data");
    Json seen;
    host.dispatcher().add("test.echo", [&](const Json& params) { seen = params; return Json(); });
    for (Json params : {Json(), Json(false), Json(0), Json(""), Json::array(), Json::object()}) {
        seen = "unset";
        host.dispatch("test.echo", params);
        EXPECT_EQ(seen, Json::object()) << dump_json(params);
    }
    host.dispatch("test.echo", Json::array({1}));
    EXPECT_EQ(seen, Json::array({1}));
    EXPECT_EQ(host.handle_line(R"({"id": 1, "method": "test.echo"})"), R"({"id": 1, "ok": true, "result": null})");
}

}  // namespace
}  // namespace quorvex
