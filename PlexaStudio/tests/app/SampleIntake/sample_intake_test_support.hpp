#pragma once
// sample_intake_test_support: what the sample import window's tests share: recordings written as
// WAV files into a temporary folder, a scripted engine that answers per method and keeps every
// call, a player that records what it was asked to play, the window's trace lines, and a wait
// for the window's work to end.
#include "Views/SampleIntake/sample_intake_window.hpp"

#include "Audio/Import/sample_render.hpp"
#include "support/await_task.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/settle.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace plexa::views::sample_intake_test {

using Json = engine::Json;

// A tone of `hz` at `rate`, as 16-bit samples (one channel, or the same on both).
inline std::vector<std::int16_t> intakeTone(double hz, int rate, int frames, int channels = 1, double amplitude = 0.5) {
    std::vector<std::int16_t> out;
    out.reserve(std::size_t(frames * channels));
    for (int i = 0; i < frames; ++i) {
        const auto value = std::int16_t(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * i / rate)));
        for (int c = 0; c < channels; ++c) out.push_back(value);
    }
    return out;
}

inline QByteArray intakeWav(const std::vector<std::int16_t>& samples, int rate, int channels = 1) {
    quorvex::testkit::WavFixture wav;
    wav.rate = std::uint32_t(rate);
    wav.channels = std::uint16_t(channels);
    wav.data = quorvex::testkit::pcm16_le(samples);
    const std::string bytes = quorvex::testkit::wav_bytes(wav);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

struct IntakeRecordings {
    QTemporaryDir folder;
    QString write(const QString& name, const QByteArray& bytes) const {
        const QString path = QDir(folder.path()).filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    // A tone named after its key, so the name gives the original key.
    QString tone(const QString& name, double hz, int frames = 24000, int channels = 1) const {
        return write(name, intakeWav(intakeTone(hz, 48000, frames, channels), 48000, channels));
    }
};

// The engine as the window meets it: answers per method (queued answers first), every call kept.
struct ScriptedIntakeEngine {
    std::vector<std::pair<QString, Json>> calls;
    std::map<QString, std::deque<std::function<Json(const Json&)>>> once;
    std::function<void(const Json&)> onCreate;  // sees the zone files while they are there

    Json answer(const QString& method, const Json& params) {
        auto& queue = once[method];
        if (!queue.empty()) {
            auto next = queue.front();
            queue.pop_front();
            return next(params);
        }
        if (method == "donor.programs")
            return Json::parse(R"({"platform":"duderu","buildPlatform":"duderu","items":[
                {"sampleTransfer":"ships","deviceBankId":6,"slot":4,"bankName":"USER-A","bank":"A","name":"Velvet Grand"},
                {"sampleTransfer":"builtin","deviceBankId":6,"slot":5,"bankName":"USER-A","name":"Rom Piano"},
                {"sampleTransfer":"ships","deviceBankId":6,"bankName":"USER-A","name":"No Slot"},
                {"sampleTransfer":"ships","deviceBankId":7,"slot":12,"bank":"B","name":"Choir"}]})");
        if (method == "samples.create") {
            if (onCreate) onCreate(params);
            Json samples = Json::array();
            for (const Json& zone : params["zones"])
                samples.push_back(Json{{"ds", 0}, {"file", "S.KSF"}, {"name", "x"}, {"root", zone["root"]}, {"top", zone["top"]},
                                       {"frames", 10}, {"rate", 48000}, {"looped", false}});
            return Json{{"packageId", "lib-1"},
                        {"multisample", Json{{"index", 3}, {"name", params["name"]}, {"kmp", "M.KMP"}, {"samples", samples}}},
                        {"program", Json{{"deviceBankId", 20}, {"slot", 7}, {"bankLabel", "USER-G"}, {"name", params["programName"]},
                                         {"bankName", "USER-G"}}}};
        }
        return Json::object();
    }

    SampleIntakeWindow::Call call() {
        return [this](QString method, Json params) -> QCoro::Task<Json> {
            calls.emplace_back(method, params);
            co_return answer(method, params);
        };
    }

    std::vector<Json> sent(const QString& method) const {
        std::vector<Json> out;
        for (const auto& [name, params] : calls)
            if (name == method) out.push_back(params);
        return out;
    }
};

// Records what it plays; `end()` ends the sound as the player process would.
struct RecordingIntakePlayer {
    std::vector<std::vector<std::uint8_t>> played;
    int stops = 0;
    std::function<void()> ended;

    static QCoro::Task<> record(RecordingIntakePlayer* self, QByteArray wav) {
        self->played.emplace_back(wav.begin(), wav.end());
        co_return;
    }

    SampleIntakeWindow::Player player() {
        SampleIntakeWindow::Player p;
        p.play = [this](QByteArray wav) { return record(this, std::move(wav)); };
        p.stop = [this] { ++stops; };
        p.onEnded = [this](std::function<void()> callback) { ended = std::move(callback); };
        return p;
    }
};

// Installs the recording player and a trace catcher for one test.
struct IntakeScope {
    RecordingIntakePlayer player;
    QStringList traces;
    std::function<SampleIntakeWindow::Player()> keptFactory;
    std::function<void(const QString&)> keptSink;

    IntakeScope() {
        keptFactory = SampleIntakeWindow::playerFactory();
        keptSink = SampleIntakeWindow::traceSink();
        SampleIntakeWindow::playerFactory() = [this] { return player.player(); };
        SampleIntakeWindow::traceSink() = [this](const QString& line) { traces.append(line); };
    }
    ~IntakeScope() {
        SampleIntakeWindow::playerFactory() = keptFactory;
        SampleIntakeWindow::traceSink() = keptSink;
    }
};

// Lets the window's queued work run until it has ended (a hang guard, not a timing check).
inline bool intakeSettle(const std::function<bool()>& done) { return plexa::testing::settleUntil(done, 120000); }

inline bool intakeIdle(SampleIntakeWindow& window) {
    return intakeSettle([&window] { return window.isIdle(); });
}

}  // namespace plexa::views::sample_intake_test
