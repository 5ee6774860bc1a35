#pragma once
// fake_engine: starts the scripted stand-in for the engine program (fake_engine.sh) under a
// request client, with every request line it reads kept in a log file.
#include "Engine/engine_client.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

}  // namespace plexa::engine::testing
