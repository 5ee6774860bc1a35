// The request client against a scripted stand-in for the engine program.
#include "Engine/engine_client.hpp"
#include "support/await_task.hpp"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>

#include "files/held/unique_fd.hpp"
#include "files/own/own_folders.hpp"

namespace plexa::engine {
namespace {

using namespace std::chrono_literals;
using plexa::testing::await;

QString fakeEngine() {
    return QStringLiteral(PLEXA_SOURCE_DIR "/PlexaStudio/tests/engine/fake_engine.sh");
}

// A client of the fake engine running `script`, with its log lines collected.
struct FakeRun {
    QTemporaryDir temp;
    std::unique_ptr<EngineClient> client;
    QStringList log;

    explicit FakeRun(const QString& script, const QString& dataFolderName = QStringLiteral("data")) {
        qputenv("FAKE_ENGINE_SCRIPT", script.toUtf8());
        EngineLaunchSpec spec;
        spec.executable = fakeEngine();
        spec.workingDirectory = temp.path();
        spec.dataDirectory = QDir(temp.path()).filePath(dataFolderName);
        client = std::make_unique<EngineClient>(spec);
        client->onLog = [this](const QString& line) { log.append(line); };
    }

    Json call(const QString& method, std::optional<Json> params = std::nullopt,
              std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        return await(client->callAsync(method, std::move(params), timeout));
    }

    EngineError refusal(const QString& method, std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        try {
            call(method, std::nullopt, timeout);
        } catch (const EngineException& failure) {
            return failure.error();
        }
        ADD_FAILURE() << "no EngineException for " << method.toStdString();
        return {};
    }
};

TEST(EngineClient, WritesOneRequestLinePerCallWithIdsFromOne) {
    FakeRun run("read\necho\nread\necho\nread\nsay {\"id\":{id},\"ok\":false}\nread\necho");
    Json params = JsonArgs::of("slot", 5, "name", QStringLiteral("Pad"));
    EXPECT_EQ(run.call("engine.info")["request"], Json::parse(R"({"id":1,"method":"engine.info","params":null})"));
    EXPECT_EQ(quorvex::dump_json_compact(run.call("donor.list", params)["request"]),
              R"({"id":2,"method":"donor.list","params":{"slot":5,"name":"Pad"}})");
    EXPECT_EQ(run.refusal("a.b").type, "Unknown");
    EXPECT_EQ(run.call("c.d")["request"]["id"], 4) << "a failed call still used its id";
    ASSERT_EQ(run.log.size(), 4);
    EXPECT_TRUE(run.log[0].startsWith("engine.info ok ")) << run.log[0].toStdString();
    EXPECT_TRUE(run.log[2].startsWith("a.b ERR ")) << run.log[2].toStdString();
    EXPECT_TRUE(run.log[2].endsWith("ms Unknown: Unknown engine error.")) << run.log[2].toStdString();
}

TEST(EngineClient, ReadsResultsAndRefusals) {
    struct Case {
        const char* name;
        const char* reply;
        std::optional<Json> result;  // none: a refusal
        EngineError error;
    };
    const Case cases[] = {
        {"result", R"({"id":1,"ok":true,"result":{"a":1}})", Json::parse(R"({"a":1})"), {}},
        {"no result", R"({"id":1,"ok":true})", Json::object(), {}},
        {"null result", R"({"id":1,"ok":true,"result":null})", Json::object(), {}},
        {"refusal", R"({"id":1,"ok":false,"error":{"type":"ValueError","message":"Unknown set."}})", std::nullopt,
         {"ValueError", "Unknown set."}},
        {"no error", R"({"id":1,"ok":false})", std::nullopt, {"Unknown", "Unknown engine error."}},
        {"message only", R"({"id":1,"ok":false,"error":{"message":"No."}})", std::nullopt, {"Unknown", "No."}},
        {"no ok", R"({"id":1,"error":{"type":"KeyError","message":"'x'"}})", std::nullopt, {"KeyError", "'x'"}},
        {"a reason beside the words",
         R"({"id":1,"ok":false,"error":{"type":"ValueError","message":"Placed.","reason":"soundsPlaced"}})", std::nullopt,
         {"ValueError", "Placed.", "soundsPlaced"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRun run(QStringLiteral("read\nsay ") + c.reply);
        if (c.result) {
            EXPECT_EQ(run.call("m.x"), *c.result);
        } else {
            EXPECT_EQ(run.refusal("m.x"), c.error);
        }
    }
}

TEST(EngineClient, ALineThatIsNotJsonFailsWithTheReadersOwnFailure) {
    FakeRun run("read\nsay this is not json");
    try {
        run.call("donor.list");
        ADD_FAILURE() << "no failure";
    } catch (const EngineException&) {
        ADD_FAILURE() << "an engine refusal instead of the reader's failure";
    } catch (const std::exception&) {
    }
    ASSERT_EQ(run.log.size(), 1);
    EXPECT_TRUE(run.log[0].startsWith("donor.list FATAL ")) << run.log[0].toStdString();
}

TEST(EngineClient, AReplyWithAnotherIdIsNeverHandedToTheCaller) {
    // The engine answers a request nobody asked; the caller gets an error, and the real reply
    // that comes later is dropped instead of reaching the next caller.
    FakeRun run("read\nsay {\"id\":{next},\"ok\":true,\"result\":{\"who\":\"stranger\"}}\n"
                "read\nsay {\"id\":{prev},\"ok\":true,\"result\":{\"who\":\"late\"}}\n"
                "say {\"id\":{id},\"ok\":true,\"result\":{\"who\":\"second\"}}");
    EXPECT_EQ(run.refusal("first.call").type, "EngineMismatch");
    EXPECT_EQ(run.call("second.call")["who"], "second");
}

TEST(EngineClient, ATimeOutGivesEngineTimeoutAndTheLateReplyIsDropped) {
    FakeRun run("err starting\nread\nread\nsay {\"id\":{prev},\"ok\":true,\"result\":{\"who\":\"late\"}}\n"
                "say {\"id\":{id},\"ok\":true,\"result\":{\"who\":\"second\"}}");
    const EngineError error = run.refusal("slow.op", 200ms);
    EXPECT_EQ(error.type, "EngineTimeout");
    EXPECT_EQ(error.message, "The engine did not answer 'slow.op' in time.\n\nEngine stderr:\nstarting");
    EXPECT_TRUE(run.log.value(0).startsWith("slow.op TIMEOUT ")) << run.log.value(0).toStdString();
    EXPECT_EQ(run.call("next.op")["who"], "second");
}

TEST(EngineClient, ACallQueuedBehindALongOneGivesUpWithoutALogLine) {
    FakeRun run("read");
    auto slow = run.client->callAsync("slow.op", std::nullopt, 600ms);
    EXPECT_THROW(run.call("queued.op", std::nullopt, 100ms), CallCancelled);
    try {
        await(std::move(slow));
    } catch (const EngineException& failure) {
        EXPECT_EQ(failure.error().type, "EngineTimeout");
    }
    EXPECT_EQ(run.log.size(), 1);
}

TEST(EngineClient, AStoppedEngineFailsEveryCallWithItsLastStderrLines) {
    QStringList last40;
    for (int i = 61; i <= 100; ++i) last40.append(QStringLiteral("line %1").arg(i));
    struct Case {
        const char* name;
        const char* script;
        QString message;
    };
    const Case cases[] = {
        {"crash with a report", "errs 100\nexit 3", "The engine stopped.\n\nEngine stderr:\n" + last40.join('\n')},
        {"silent exit", "exit 0", "The engine stopped. It printed nothing to stderr."},
        {"dies while answering", "read\nerr Traceback\nexit 1", "The engine stopped.\n\nEngine stderr:\nTraceback"},
        // A start refused in one sentence is told as that sentence.
        {"refuses to start", "err The data folder is not yours.\nexit 1", "The data folder is not yours."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRun run(c.script);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const EngineError error = run.refusal("engine.info");
            EXPECT_EQ(error.type, "EngineDown");
            EXPECT_EQ(error.message, c.message);
        }
        EXPECT_TRUE(run.log.isEmpty());
    }
}

// One that stopped after it had answered is said in the user's words, once, as it stops; started
// again when asked, it answers the next call with ids going on.
TEST(EngineClient, AnEngineThatStopsWhileItWorksIsToldInPlainWordsAndStartsAgainWhenAsked) {
    FakeRun run("read\necho\nerrs 3\nexit 9");
    QSignalSpy stopped(run.client.get(), &EngineClient::engineStopped);
    EXPECT_EQ(run.call("engine.info")["request"]["id"], 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.size() == 1; }, 10000));
    const EngineError error = run.refusal("donor.list");
    EXPECT_EQ(error.type, "EngineDown");
    EXPECT_EQ(error.message, EngineClient::kStoppedWords);
    run.client->restart();
    EXPECT_GT(run.client->processId(), 0);
    EXPECT_EQ(run.call("engine.info")["request"]["id"], 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.size() == 2; }, 10000));
    // Ended on purpose, it is no stop to tell.
    FakeRun ended("read\necho");
    QSignalSpy endedStops(ended.client.get(), &EngineClient::engineStopped);
    ended.client->dispose();
    QTest::qWait(50);
    EXPECT_EQ(endedStops.size(), 0);
}

// The engine keeps its temporary files in the app's own private temporary folder, where the app
// reads its progress records.
TEST(EngineClient, TheEngineIsToldTheAppsPrivateTemporaryFolder) {
    FakeRun run("read\nsay {\"id\":{id},\"ok\":true,\"result\":{\"temp\":\"{temp}\"}}");
    const Json result = run.call("engine.info");
    EXPECT_EQ(result["temp"], quorvex::own_folder(quorvex::OwnFolder::Temporary).folder().shown().string());
}

TEST(EngineClient, TheDataFolderIsTheLastArgumentAndIsCreated) {
    FakeRun run("read\nsay {\"id\":{id},\"ok\":true,\"result\":{\"argc\":{argc},\"last\":\"{last}\"}}", "my data folder");
    const Json result = run.call("engine.info");
    EXPECT_EQ(result["argc"], 1);
    EXPECT_EQ(result["last"], QDir(run.temp.path()).filePath("my data folder").toStdString());
    EXPECT_TRUE(QDir(QDir(run.temp.path()).filePath("my data folder")).exists());
}

// Whether any process of the group is still alive (zombies count as gone).
bool groupAlive(qint64 group) {
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group) return true;
    }
    return false;
}

TEST(EngineClient, DisposeEndsTheEnginesWholeProcessGroup) {
    FakeRun run("spawn\nread\necho");
    run.call("engine.info");
    const qint64 group = run.client->processId();
    ASSERT_GT(group, 0);
    EXPECT_TRUE(groupAlive(group));
    run.client->dispose();
    run.client->dispose();
    EXPECT_TRUE(QTest::qWaitFor([group] { return !groupAlive(group); }, 5000));
    const EngineError error = run.refusal("engine.info");
    EXPECT_EQ(error, (EngineError{"EngineDown", "Plexa Studio is closing."}));
}

// An engine that stops on its own takes what it started with it at once: its group's number is
// not signalled later, when it may be another's.
TEST(EngineClient, AnEngineThatStopsOnItsOwnTakesWhatItStartedWithIt) {
    FakeRun run("spawn\nread\necho\nread\nexit 3");
    QSignalSpy stopped(run.client.get(), &EngineClient::engineStopped);
    run.call("engine.info");
    const qint64 group = run.client->processId();
    ASSERT_GT(group, 0);
    auto pending = run.client->callAsync("donor.list");
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.size() == 1; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([group] { return !groupAlive(group); }, 5000));
}

// Disposing closes the engine's input first and waits for it to end, so the engine cleans up (its
// audition files); one that ignores the end of its input and termination is killed after the grace
// (here a short one of its own, so the test waits no three seconds for it).
TEST(EngineClient, DisposeLetsTheEngineEndOnItsInputAndKillsOneThatDoesNot) {
    for (const bool deaf : {false, true}) {
        SCOPED_TRACE(deaf ? "deaf" : "listening");
        QTemporaryDir marks;
        const QString ended = QDir(marks.path()).filePath(QStringLiteral("ended"));
        qputenv("FAKE_ENGINE_ENDED", ended.toUtf8());
        FakeRun run(deaf ? QStringLiteral("spawn\nread\necho\ndeaf") : QStringLiteral("spawn\nread\necho"));
        qunsetenv("FAKE_ENGINE_ENDED");
        run.call("engine.info");
        const qint64 group = run.client->processId();
        ASSERT_GT(group, 0);
        if (deaf)
            run.client->end(std::chrono::milliseconds(100));
        else
            run.client->dispose();
        EXPECT_EQ(QFile::exists(ended), !deaf);
        EXPECT_TRUE(QTest::qWaitFor([group] { return !groupAlive(group); }, 5000));
        EXPECT_EQ(run.refusal("engine.info"), (EngineError{"EngineDown", "Plexa Studio is closing."}));
    }
}

QCoro::Task<> recordOutcome(QCoro::Task<Json> call, QStringList& outcomes) {
    try {
        co_await std::move(call);
        outcomes.append(QStringLiteral("ok"));
    } catch (const EngineException& failure) {
        outcomes.append(failure.error().message);
    }
}

// Disposing emits the client's change twice (its own and the process's end) before a waiting
// call resumes; each waiting call must still end exactly once.
TEST(EngineClient, CallsWaitingWhenTheClientIsDisposedEachEndOnce) {
    FakeRun run("read");
    QStringList outcomes;
    auto waiting = recordOutcome(run.client->callAsync("slow.op"), outcomes);
    auto queued = recordOutcome(run.client->callAsync("queued.op"), outcomes);
    QCoreApplication::processEvents();
    run.client->dispose();
    EXPECT_TRUE(QTest::qWaitFor([&outcomes] { return outcomes.size() >= 2; }, 5000));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();  // anything still queued
    EXPECT_EQ(outcomes, QStringList({"Plexa Studio is closing.", "Plexa Studio is closing."}));
}

// A client that goes while calls wait (one on its reply, one for its turn) ends them at once with
// the closing error, without an event loop after it: their frames and their callers' are destroyed.
TEST(EngineClient, CallsWaitingWhenTheClientGoesEndWithTheClosingErrorAndTheirFramesGo) {
    struct FrameMark {
        int* alive;
        explicit FrameMark(int* count) : alive(count) { ++*alive; }
        ~FrameMark() { --*alive; }
    };
    FakeRun run("read");
    QStringList outcomes;
    int frames = 0;
    auto caller = [](EngineClient& client, QString method, QStringList& outcomes, int& frames) -> QCoro::Task<> {
        FrameMark mark(&frames);
        try {
            co_await client.callAsync(method);
            outcomes.append(QStringLiteral("ok"));
        } catch (const EngineException& failure) {
            outcomes.append(failure.error().message);
        }
    };
    auto waiting = caller(*run.client, QStringLiteral("slow.op"), outcomes, frames);
    auto queued = caller(*run.client, QStringLiteral("queued.op"), outcomes, frames);
    QCoreApplication::processEvents();
    ASSERT_EQ(frames, 2);
    run.client.reset();
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(outcomes, QStringList({"Plexa Studio is closing.", "Plexa Studio is closing."}));
}

TEST(EngineClient, JsonArgsKeepsOrderAndTheLaterOfTwoValues) {
    EXPECT_EQ(quorvex::dump_json_compact(JsonArgs::of("b", 1, "a", true, "c", QStringLiteral("é"))),
              R"({"b":1,"a":true,"c":"\u00e9"})");
    EXPECT_EQ(JsonArgs::of("slot", 5, "slot", 7), Json::parse(R"({"slot":7})"));
}

}  // namespace
}  // namespace plexa::engine
