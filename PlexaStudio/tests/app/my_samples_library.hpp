#pragma once
// my_samples_library: a My Samples library with two multisamples made through the real engine
// ("Grand Piano" of two zones, then "Strings" of one), and a look at every file under a folder.
#include "app/flow_test_support.hpp"
#include "support/fixtures/sample_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace plexa::views::my_samples_library {

namespace fs = std::filesystem;

// Every regular file below `root` with its bytes.
inline std::map<fs::path, std::string> filesUnder(const fs::path& root) {
    std::map<fs::path, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        out[fs::relative(entry.path(), root)] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

inline QString writeWav(const fs::path& folder, const std::string& name, std::size_t frames) {
    quorvex::testkit::WavFixture wav;
    wav.rate = 48000;
    wav.data = quorvex::testkit::pcm16_le(quorvex::testkit::test_audio(frames));
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << quorvex::testkit::wav_bytes(wav);
    return QString::fromStdString((folder / name).string());
}

struct Library {
    QString packageId;
    fs::path root;
};

// The My Samples library of a NAUTILUS (or of the `model` given) with two multisamples, made
// through the engine.
inline Library makeLibrary(flow_test_support::RealFlowEngine& engine,
                           quorvex::testkit::PcgModel model = quorvex::testkit::PcgModel::Nautilus) {
    using engine::Json;
    engine.importSet(engine.keyboardSetFolder("OWN", model),
                     model == quorvex::testkit::PcgModel::Nautilus ? "nautilus" : "duderu");
    auto& client = engine.session->client();
    const fs::path wavs = engine.setsFolder("wav");
    Json zones = Json::array();
    zones.push_back(Json::object({{"wav", writeWav(wavs, "low.wav", 400).toStdString()}, {"root", 48}, {"top", 59}}));
    zones.push_back(Json::object({{"wav", writeWav(wavs, "high.wav", 300).toStdString()}, {"root", 60}, {"top", 127}}));
    const Json made = plexa::testing::await(client.callAsync(
        "samples.create", engine::JsonArgs::of("name", "Grand Piano", "zones", zones), std::chrono::minutes(10)));
    Json single = Json::array();
    single.push_back(Json::object({{"wav", writeWav(wavs, "s.wav", 500).toStdString()}, {"root", 60}, {"top", 127}}));
    plexa::testing::await(client.callAsync("samples.create", engine::JsonArgs::of("name", "Strings", "zones", single),
                                           std::chrono::minutes(10)));
    const Json library = plexa::testing::await(client.callAsync("samples.library"));
    return {QString::fromStdString(made.at("packageId").get<std::string>()), fs::path(library.at("root").get<std::string>())};
}

}  // namespace plexa::views::my_samples_library
