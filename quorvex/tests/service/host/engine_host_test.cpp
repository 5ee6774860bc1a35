/*
 * Checks the engine's request table and its replies from outside. One test binds each service
 * alone on a shared rig and compares the keys it adds with the catalogue's methods of that owner,
 * then compares the union of those keys with what a real EngineHost serves. The next three add
 * small handlers of their own to a host in a temporary folder and send requests through dispatch
 * or handle_line, to pin down how params arrive and how thrown faults are worded. The last reads
 * the source tree and limits which files include the host's header.
 */
#include "service/host/engine_host.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "service/host/method_catalogue.hpp"
#include "support/engine/service_rig.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

// A set makes the comparisons below independent of the order in which handlers were bound.
std::set<std::string> sorted(const std::vector<std::string>& keys) { return {keys.begin(), keys.end()}; }

// The dispatcher keys of the catalogue's methods of `owner`.
std::set<std::string> catalogue_keys(Owner owner) {
    std::set<std::string> keys;
    // The catalogue's names are turned into dispatcher keys first, since the sets they are
    // compared with come from method_keys() and hold that form.
    for (const auto& entry : METHOD_CATALOGUE)
        if (entry.owner == owner) keys.insert(Dispatcher::method_key(entry.method));
    return keys;
}

// Each owner's service built on a rig, binding its handlers into `table`. Owners without a
// service class yet bind nothing and are absent.
using Binder = std::function<void(testkit::ServiceRig&, PlacedSounds&, Dispatcher&)>;

// Makes a Binder for a service whose constructor takes just what the accessors below return. The
// accessors are passed in the order of the constructor's parameters: binds<SetState>(host_of,
// state_of, sounds_of) builds SetState(host, state, sounds). A service that needs other services
// gets a hand-written lambda in the table instead.
template <class Service, class... Parts>
Binder binds(Parts (*... parts)(testkit::ServiceRig&, PlacedSounds&)) {
    // The function pointers are captured by copy because the Binder outlives this call.
    return [parts...](testkit::ServiceRig& rig, PlacedSounds& sounds, Dispatcher& table) {
        // The service lives only until the binder returns, so a table filled this way is asked for
        // its keys and not dispatched on.
        Service service(parts(rig, sounds)...);
        service.bind_handlers(table);
    };
}

// The three accessors share one signature, unused parameters included, so that binds can take them
// in any mix. They return references, so a service works on the rig's own objects and not on
// copies.
HostContext& host_of(testkit::ServiceRig& rig, PlacedSounds&) { return rig.host(); }
ProjectState& state_of(testkit::ServiceRig& rig, PlacedSounds&) { return rig.state(); }
PlacedSounds& sounds_of(testkit::ServiceRig&, PlacedSounds& sounds) { return sounds; }

// Fails in both directions: when a catalogue method has no handler in its owner's service, and
// when a service binds a method that the catalogue gives to another owner or does not list.
TEST(EngineHost, EachServiceBindsExactlyTheCatalogueMethodsItOwns) {
    struct Built {
        Owner owner;
        Binder bind;
        // Names here are dispatcher keys, taken out of the owner's expected set before the
        // comparison. Each must really be a key of that owner, or the test fails.
        std::set<std::string> not_served_yet;  // catalogue methods of the owner no handler serves yet
    };
    const Built built[] = {
        {Owner::SignIn, binds<SignIn>(host_of), {}},
        {Owner::Settings, binds<Settings>(host_of, state_of), {}},
        {Owner::EngineInfo, binds<EngineInfo>(host_of, state_of), {}},
        {Owner::SupportBundle, binds<SupportBundle>(host_of, state_of), {}},
        {Owner::ProjectState,
         [](testkit::ServiceRig& rig, PlacedSounds&, Dispatcher& table) { rig.state().bind_handlers(table); },
         {}},
        {Owner::DonorImport, binds<DonorImport>(host_of, state_of), {}},
        {Owner::DonorLibrary, binds<DonorLibrary>(host_of, state_of), {}},
        {Owner::SetState, binds<SetState>(host_of, state_of, sounds_of),
         {}},
        {Owner::Placement,
         [](testkit::ServiceRig& rig, PlacedSounds& sounds, Dispatcher& table) {
             // The collaborators are locals declared before the service that takes them, so they
             // are built first and destroyed after it.
             SetState set_state(rig.host(), rig.state(), sounds);
             Placement placement(rig.host(), rig.state(), sounds, set_state);
             placement.bind_handlers(table);
         },
         {}},
        {Owner::Export, binds<Export>(host_of, state_of), {}},
        {Owner::TimbreReplacement,
         [](testkit::ServiceRig& rig, PlacedSounds& sounds, Dispatcher& table) {
             SetState set_state(rig.host(), rig.state(), sounds);
             DonorLibrary library(rig.host(), rig.state());
             TidyService tidy(rig.host(), rig.state());
             // The service is a temporary that lasts to the end of this statement, which is long
             // enough to bind its handlers.
             TimbreReplacement(rig.host(), rig.state(), sounds, set_state, library, tidy).bind_handlers(table);
         },
         {}},
        {Owner::Tidy, binds<TidyService>(host_of, state_of), {}},
        {Owner::EditMySet,
         [](testkit::ServiceRig& rig, PlacedSounds& sounds, Dispatcher& table) {
             TidyService tidy(rig.host(), rig.state());
             SetState set_state(rig.host(), rig.state(), sounds);
             DonorLibrary library(rig.host(), rig.state());
             ObjectViews views(rig.host(), rig.state(), set_state, library);
             EditMySet(rig.host(), rig.state(), tidy, views).bind_handlers(table);
         },
         {}},
        {Owner::ObjectViews,
         [](testkit::ServiceRig& rig, PlacedSounds& sounds, Dispatcher& table) {
             SetState set_state(rig.host(), rig.state(), sounds);
             DonorLibrary library(rig.host(), rig.state());
             DonorImport import(rig.host(), rig.state());
             // The views and the sample intake need each other. The views are built first, the
             // intake takes them in its constructor, and wire_sample_intake then hands the intake
             // back before the handlers are bound.
             ObjectViews views(rig.host(), rig.state(), set_state, library);
             SampleIntake intake(rig.host(), rig.state(), import, views);
             views.wire_sample_intake(intake);
             views.bind_handlers(table);
         },
         {}},
        {Owner::Doctor,
         [](testkit::ServiceRig& rig, PlacedSounds& sounds, Dispatcher& table) {
             TidyService tidy(rig.host(), rig.state());
             SetState set_state(rig.host(), rig.state(), sounds);
             DonorLibrary library(rig.host(), rig.state());
             ObjectViews views(rig.host(), rig.state(), set_state, library);
             EditMySet edit(rig.host(), rig.state(), tidy, views);
             DoctorService(rig.host(), rig.state(), tidy, edit, views).bind_handlers(table);
         },
         {}},
    };
    const std::vector<Owner> not_built;

    testkit::ServiceRig rig;
    // One rig and one set of placed sounds serve all the binders in turn.
    PlacedSounds sounds(rig.state(), rig.host().log());
    std::set<std::string> built_keys;
    for (const auto& [owner, bind, not_served_yet] : built) {
        SCOPED_TRACE(static_cast<int>(owner));
        // A fresh table for each owner, so the keys read from it are that owner's alone.
        Dispatcher table;
        bind(rig, sounds, table);
        std::set<std::string> keys = sorted(table.method_keys());
        EXPECT_FALSE(keys.empty());
        std::set<std::string> owned = catalogue_keys(owner);
        // erase returns how many keys it removed, so 0 shows an entry that the catalogue does not
        // give to this owner.
        for (const auto& key : not_served_yet) EXPECT_EQ(owned.erase(key), 1u) << key << " is not the owner's";
        EXPECT_EQ(keys, owned);
        // Gathers the keys of all the owners for the comparison with the real host below.
        built_keys.insert(keys.begin(), keys.end());
    }

    // The composition root serves what the built services bind: every method it serves is in the
    // catalogue, none of an owner not built yet.
    TempDir temp;
    // The host gets a data folder inside the temporary one, declared first so that it outlives the
    // host.
    EngineHost host(temp / "data");
    std::set<std::string> catalogue;
    for (const auto& entry : METHOD_CATALOGUE) catalogue.insert(Dispatcher::method_key(entry.method));
    auto names = host.dispatcher().method_keys();
    EXPECT_FALSE(names.empty());
    for (const auto& name : names) EXPECT_TRUE(catalogue.count(name)) << name << " is not in the catalogue";
    // Equality catches a service the host leaves out as well as one it binds that has no row in
    // the table above.
    EXPECT_EQ(sorted(names), built_keys);
    for (Owner owner : not_built)
        for (const auto& key : catalogue_keys(owner)) EXPECT_EQ(host.dispatcher().find(key), nullptr) << key;
    // A fixed list of names that must be found whatever the catalogue says, so a method dropped
    // from both the catalogue and its service still fails here.
    for (const char* method : {"auth.needs_setup", "auth.create_first_admin", "auth.login", "auth.dev_login",
                               "auth.owner_session", "auth.logout", "auth.change_password", "settings.get",
                               "settings.set_dev_autologin", "audit.verify", "audit.recent", "engine.info",
                               "support.bundle"})
        EXPECT_NE(host.dispatcher().find(method), nullptr) << method;
}

// Null, false, 0, an empty string, an empty array and an empty object all reach the handler as {},
// so a handler can look up its params without first checking their kind.
TEST(EngineHost, DispatchGivesHandlersAnEmptyMapForEmptyParams) {
    testkit::TempDir temp;
    EngineHost host(temp / "data");
    Json seen;
    host.dispatcher().add("test.echo", [&](const Json& params) { seen = params; return Json(); });
    for (Json params : {Json(), Json(false), Json(0), Json(""), Json::array(), Json::object()}) {
        // Reset before each call, so a handler that did not run leaves "unset" and fails instead
        // of passing on the previous round's value.
        seen = "unset";
        host.dispatch("test.echo", params);
        EXPECT_EQ(seen, Json::object()) << dump_json(params);
    }
    // A value that is not empty goes through unchanged, even when it is not an object: [1] stays
    // [1].
    host.dispatch("test.echo", Json::array({1}));
    EXPECT_EQ(seen, Json::array({1}));
    // A request line may leave params out. The handler's empty Json comes back as a null result,
    // and the reply text is compared exactly, spacing and key order included.
    EXPECT_EQ(host.handle_line(R"({"id": 1, "method": "test.echo"})"), R"({"id": 1, "ok": true, "result": null})");
}

// A ValueError counts as a refusal: its message is passed on as it stands, with "refused": true.
// Another exception, here std::runtime_error, is answered with the prefix "internal error: " and
// no refused key. An unknown method is answered as a refused ValueError.
TEST(EngineHost, HandleLineAnswersFaultsAsErrorReplies) {
    TempDir temp;
    EngineHost host(temp / "data");
    host.dispatcher().add("test.fail", [](const Json&) -> Json { throw ValueError("no good"); });
    host.dispatcher().add("test.break", [](const Json&) -> Json { throw std::runtime_error("broken"); });
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id": 2, "method": "test.fail"})",
         R"({"id": 2, "ok": false, "error": {"type": "ValueError", "message": "no good", "refused": true}})"},
        {R"({"id": 3, "method": "test.break"})",
         R"({"id": 3, "ok": false, "error": {"type": "RuntimeError", "message": "internal error: broken"}})"},
        {R"({"id": 4, "method": "no.such"})",
         R"({"id": 4, "ok": false, "error": {"type": "ValueError", "message": "unknown method: this engine answers no request of that name.", "refused": true}})"},
        {R"({"id": 5, "method": "engine_info", "params": null})", nullptr},  // dots and underscores alike
    };
    // A null expected text means that the result itself is not compared, just that the reply says
    // ok.
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        Json reply = parse_json(host.handle_line(line));
        if (expected) {
            EXPECT_EQ(dump_json(reply), expected);
        } else {
            EXPECT_EQ(reply["ok"], true) << dump_json(reply);
        }
    }
}

// The faults a user's disk can give, met on any road, reach the reply as sentences that name the
// file and say what to do, never as internal errors.
TEST(EngineHost, FileSystemFaultsAreToldInSentencesNamingTheFile) {
    TempDir temp;
    EngineHost host(temp / "data");
    const std::string file = "/music/Gig/project.psproj";
    // Each row pairs an errno value with the error type and the full sentence of the reply. EACCES
    // and EPERM share one type and sentence, while ELOOP and EROFS have sentences of their own
    // under the plain type OSError.
    const struct {
        int number;
        const char* type;
        std::string message;
    } cases[] = {
        {ENOENT, "FileNotFoundError",
         "Plexa Studio could not find '" + file + "' (it may have been moved, renamed or deleted), so this was not "
         "done. Put it back, or choose it again, then try again."},
        {EISDIR, "IsADirectoryError",
         "A folder stands where Plexa Studio needs the file '" + file + "', so this was not done. Move that folder away, "
         "then try again."},
        {ENOTDIR, "NotADirectoryError",
         "A file stands where Plexa Studio needs a folder on the way to '" + file + "', so this was not done. Move that "
         "file away, then try again."},
        {ELOOP, "OSError",
         "A link stands where Plexa Studio needs '" + file + "', and links are not followed there, so this was not "
         "done. Put the real file or folder in its place, then try again."},
        {EACCES, "PermissionError",
         "Plexa Studio is not allowed to use '" + file + "', so this was not done. Give your user the right to read "
         "and write it (and its folder), then try again."},
        {EPERM, "PermissionError",
         "Plexa Studio is not allowed to use '" + file + "', so this was not done. Give your user the right to read "
         "and write it (and its folder), then try again."},
        {EROFS, "OSError",
         "The disk that holds '" + file + "' is read-only, so this was not done. Make that disk writable, or choose a "
         "folder on another disk, then try again."},
    };
    // Both handlers capture this by reference, so they are added once and throw whichever number
    // the loop has set last.
    int number = 0;
    host.dispatcher().add("test.os", [&](const Json&) -> Json { throw_os_error(number, file); });
    // The same fault as the standard library raises it.
    host.dispatcher().add("test.std", [&](const Json&) -> Json {
        // The generic category makes the code carry the errno value itself. The word "remove" and
        // the library's own wording must not show in the reply, which has to match the same
        // sentence as the other road.
        throw std::filesystem::filesystem_error("remove", file, std::error_code(number, std::generic_category()));
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + std::string(" ") + std::to_string(c.number));
        // Must be set before the requests below, since the handlers read it when they run.
        number = c.number;
        const Json reply = parse_json(host.handle_line(R"({"id": 1, "method": "test.os"})"));
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["error"]["type"], c.type);
        EXPECT_EQ(reply["error"]["message"], c.message);
        // Goes through the whole request path again, so both kinds of exception are judged by the
        // reply a caller would get.
        EXPECT_EQ(parse_json(host.handle_line(R"({"id": 2, "method": "test.std"})"))["error"]["message"], c.message);
    }
}

// Skipped unless the environment names a source tree. A new file that includes the host's header
// fails this test until it is added to the expected set at the end.
TEST(EngineHost, OnlyTheEntryAndItsOwnFileIncludeTheHeader) {
    const char* source = std::getenv("QUORVEX_TEST_SOURCE");
    if (source == nullptr) GTEST_SKIP() << "QUORVEX_TEST_SOURCE is not set";
    fs::path app = fs::path(source) / "quorvex" / "app";
    ASSERT_TRUE(fs::is_directory(app)) << app;
    std::set<std::string> including;
    std::size_t looked_at = 0;
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
        if (!entry.is_regular_file()) continue;
        auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".hpp" && extension != ".h") continue;
        ++looked_at;
        // A plain text search for this exact spelling of the include. A line that is commented out
        // counts too, and another spelling of the path does not.
        if (testkit::read_file(entry.path()).find("#include \"service/host/engine_host.hpp\"") != std::string::npos)
            including.insert(entry.path().lexically_relative(app).generic_string());
    }
    // Guards against a walk that saw too little of the tree for the result to mean anything.
    EXPECT_GT(looked_at, 100u);
    // Paths are relative to the app folder and use forward slashes on every platform, as
    // generic_string gives them.
    EXPECT_EQ(including, (std::set<std::string>{"service/host/engine_host.cpp", "service/host/main.cpp"}));
}

}  // namespace
}  // namespace quorvex
