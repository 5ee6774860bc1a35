/*
 * Calls the `on_engine_info` handler directly on a rig's host and state and checks the reply's
 * keys, their order and their values. One test covers the reply without a session. The other puts
 * unreadable project files in the data folder, restarts the rig over them and asks twice, before
 * and after an owner session opens.
 */
#include "service/host/engine_info.hpp"

#include <gtest/gtest.h>

#include "core/engine/build_stamp.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "support/engine/service_rig.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::ServiceRig;

// Keeps the order in which the object yields its keys, so comparing the result checks order as
// well as presence.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

TEST(EngineInfo, AnswersBeforeAnyoneSignsIn) {
    ServiceRig rig(false);
    EngineInfo info(rig.host(), rig.state());
    for (Json params : {Json::object(), Json::object({{"deepDataCheck", true}})}) {
        SCOPED_TRACE(dump_json(params));
        Json reply = info.on_engine_info(params);
        // Whole-list equality: an extra key fails here just as a missing one does.
        EXPECT_EQ(keys(reply), (std::vector<std::string>{"appVersion", "dataDir", "compiler", "data"}));
        EXPECT_EQ(reply["appVersion"], APP_VERSION);
        EXPECT_EQ(reply["dataDir"], rig.data().string());
        EXPECT_EQ(reply["compiler"], compiler_version());
        EXPECT_EQ(reply["data"]["ok"], true) << dump_json(reply["data"]);
    }
}

TEST(EngineInfo, ListsTheWorkingProjectFilesSetAsideAtStartUp) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // written with unreadable content before the start
        std::vector<std::string> set_aside;
    };
    const Case cases[] = {
        {"nothing set aside: no list", {}, {}},
        {"the working file", {"project.psproj"}, {"project.psproj.corrupt"}},
        {"the working file and the older one", {"project.psproj", "project.json"},
         {"project.psproj.corrupt", "project.json.corrupt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig(false);
        for (const auto& name : c.files) testkit::write_file(rig.data() / name, "\x01\x02 not a project");
        // The files must stand before this restart, since setting aside happens at start-up.
        rig.restart(false);
        EngineInfo info(rig.host(), rig.state());
        // Told only once signed in.
        EXPECT_FALSE(info.on_engine_info(Json::object()).contains("setAsideProjects"));
        // The same `info` is asked again, so the session has to be looked up on each call, not
        // when it is built.
        testkit::open_owner_session(rig.host());
        Json reply = info.on_engine_info(Json::object());
        // With nothing set aside the key is absent, not an empty array.
        if (c.set_aside.empty()) {
            EXPECT_FALSE(reply.contains("setAsideProjects"));
            continue;
        }
        // Full paths in order: the third case expects `project.psproj.corrupt` before
        // `project.json.corrupt`.
        Json expected = Json::array();
        for (const auto& name : c.set_aside) expected.push_back((rig.data() / name).string());
        EXPECT_EQ(reply["setAsideProjects"], expected);
        EXPECT_EQ(keys(reply).back(), "setAsideProjects");
    }
}

}  // namespace
}  // namespace quorvex
