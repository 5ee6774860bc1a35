#pragma once
// fake_engine: starts the scripted stand-in for the engine program (fake_engine.sh) under a
// request client, with every request line it reads kept in a log file.
#include "Engine/engine_client.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace plexa::engine::testing {

inline QString fakeEngineProgram() {
    return QStringLiteral(PLEXA_SOURCE_DIR "/PlexaStudio/tests/engine/fake_engine.sh");
}

struct FakeEngine {
    QTemporaryDir temp;
    std::unique_ptr<EngineClient> client;

    explicit FakeEngine(const QString& script) {
        qputenv("FAKE_ENGINE_SCRIPT", script.toUtf8());
        qputenv("FAKE_ENGINE_LOG", logPath().toUtf8());
        EngineLaunchSpec spec;
        spec.executable = fakeEngineProgram();
        spec.workingDirectory = temp.path();
        client = std::make_unique<EngineClient>(spec);
        qunsetenv("FAKE_ENGINE_LOG");
    }

    QString logPath() const { return QDir(temp.path()).filePath("requests.log"); }

    // The requests the engine read so far, as {"id", "method", "params"} objects.
    std::vector<Json> requests() const {
        std::vector<Json> list;
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly)) return list;
        for (const QByteArray& line : log.readAll().split('\n'))
            if (!line.isEmpty()) list.push_back(Json::parse(line.toStdString()));
        return list;
    }
};

// A named pipe the scripted engine waits on before it answers a gated request ("when M gate
// PATH TEXT"); each `open` lets one such request be answered.
struct Gate {
    // The engine's script splits its lines at spaces: the pipe's path has none.
    QTemporaryDir temp{QDir::tempPath() + QStringLiteral("/gate-XXXXXX")};
    QString path = QDir(temp.path()).filePath(QStringLiteral("gate"));
    Gate() { EXPECT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0); }
    // Lets the engine answer once it waits on the gate; the window's events run meanwhile.
    void open() const {
        const QByteArray name = path.toLocal8Bit();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) return false;
                const bool written = ::write(fd, "go\n", 3) == 3;
                ::close(fd);
                return written;
            },
            10000));
    }
};

}  // namespace plexa::engine::testing
