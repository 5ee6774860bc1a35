#pragma once
// sample_editor_audio: what the Sample Editor's worker reads from the engine's WAV of a sample:
// its first channel for the loop's close-up, or what the player plays. Run on a worker; a failure
// comes back in the result's words, never thrown.
#include "Audio/Formats/sample_audio.hpp"
#include "Engine/sample_editor_json.hpp"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace plexa::views {

// What the worker hands back from reading a WAV: its first channel, or a playable rendering.
struct SampleEditorAudio {
    std::optional<audio::SampleAudio::Wav> wav;
    std::vector<float> channel;
    QByteArray bytes;
    std::int64_t start = 0;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    QString failure;
};

// Reads the engine's WAV and keeps its first channel (the loop close-up's audio).
SampleEditorAudio sampleEditorFirstChannel(QString path);

// Reads the engine's WAV for playback; with a loop, renders the head and about 30 seconds of loop.
SampleEditorAudio sampleEditorPlayable(QString path, bool loop, std::optional<engine::SampleFields> fields);

}  // namespace plexa::views
