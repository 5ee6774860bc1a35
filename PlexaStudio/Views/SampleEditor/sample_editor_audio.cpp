// sample_editor_audio: a WAV read whole and parsed, its first channel kept or its loop rendered.
#include "Views/SampleEditor/sample_editor_audio.hpp"

#include "Engine/sample_browsing_math.hpp"

#include <QFile>

#include <exception>

namespace plexa::views {

namespace {

// Failure is told through the failure text, not the return value: an empty file also gives empty
// bytes, so callers test the text before they use the result.
QByteArray sampleEditorReadFile(const QString& path, QString& failure) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

}  // namespace

SampleEditorAudio sampleEditorFirstChannel(QString path) {
    SampleEditorAudio out;
    try {
        const QByteArray bytes = sampleEditorReadFile(path, out.failure);
        if (!out.failure.isEmpty()) return out;
        // The span only points into the byte array, which therefore has to stay alive and
        // unchanged while parse reads it.
        const auto wav = audio::SampleAudio::parse(
            audio::ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
        out.channel = engine::SamplePanel::firstChannel(wav);
    } catch (const std::exception& failure) {
        out.failure = QString::fromUtf8(failure.what());
    }
    return out;
}

// Without a loop, or with a loop but no fields, the file's own bytes are handed back unchanged and
// the three loop positions stay 0.
SampleEditorAudio sampleEditorPlayable(QString path, bool loop, std::optional<engine::SampleFields> fields) {
    SampleEditorAudio out;
    try {
        out.bytes = sampleEditorReadFile(path, out.failure);
        if (!out.failure.isEmpty()) return out;
        const auto wav = audio::SampleAudio::parse(audio::ByteSpan(
            reinterpret_cast<const std::uint8_t*>(out.bytes.constData()), std::size_t(out.bytes.size())));
        out.wav = wav;
        if (loop && fields) {
            const auto [start, loopStart, loopEnd] =
                audio::SampleAudio::loopPlayRange(fields->start, fields->loopStart, fields->end, wav.frames());
            out.start = start;
            out.loopStart = loopStart;
            out.loopEnd = loopEnd;
            const std::vector<std::uint8_t> rendered = audio::SampleAudio::renderLoop(wav, start, loopStart, loopEnd, 30);
            // The rendered loop takes the place of the file's bytes, so the caller plays the same
            // member in both cases.
            out.bytes = QByteArray(reinterpret_cast<const char*>(rendered.data()), qsizetype(rendered.size()));
        }
        // The decoded samples are dropped last, since bytes already holds what is to be played;
        // the other fields of wav stay for the caller.
        out.wav->data.clear();
    } catch (const std::exception& failure) {
        out.failure = QString::fromUtf8(failure.what());
        // A failure after wav was filled must not leave it set beside the failure text.
        out.wav.reset();
    }
    return out;
}

}  // namespace plexa::views
