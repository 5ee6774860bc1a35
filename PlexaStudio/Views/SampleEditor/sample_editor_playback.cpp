// sample_editor_playback: playing the chosen sample once or with its loop through the desktop's
// player, the playhead that follows it, and the engine's WAV of a sample.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Views/SampleEditor/sample_editor_audio.hpp"

#include "Duderu.UI/Controls/Graphs/sample_waveform.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/sample_player.hpp"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace plexa::views {

namespace {

using namespace std::chrono_literals;

// A failure of a step that is not the engine's own: it goes to the crash log.
class SampleEditorStepFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

// ---- Playback ----

std::int64_t SampleEditorWindow::playheadFor(const PlayState& state, double seconds) {
    // Time becomes a frame by counting from the frame where playback began. A rate of 0, used when
    // the sound's rate is unknown, leaves the playhead at the start.
    double position = static_cast<double>(state.start) + seconds * state.rate;
    // Past the loop end the position wraps, and fmod covers any number of passes. With a start of
    // 0, a rate of 48000 and a loop from 24000 to 95999, the span is 72000; after 3 s the position
    // is 144000, which is 48000 frames past the end and gives frame 72000. The + 1 in the span
    // counts the end frame as part of the loop.
    if (state.loop && position > static_cast<double>(state.loopEnd)) {
        const double span = static_cast<double>(state.loopEnd - state.loopStart + 1);
        position = static_cast<double>(state.loopStart) +
                   std::fmod(position - static_cast<double>(state.loopEnd) - 1, span);
    }
    return static_cast<std::int64_t>(position);
}

void SampleEditorWindow::onPlay() {
    // The window is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while the lambda object with its captures is gone once this statement
    // ends.
    shell::detach(QStringLiteral("SampleEditor.Play"), [](QPointer<SampleEditorWindow> self) -> QCoro::Task<> {
        try {
            co_await self->playAsync(false);
        } catch (const engine::EngineException& failure) {
            // playAsync reports most failures itself. These handlers take what escapes it, such as
            // a throw from the checks ahead of its try block.
            if (self) self->setStatus("Could not play: " + failure.error().message);
        } catch (...) {
            shell::CrashReporter::logCrash(QStringLiteral("SampleEditor.Play"), std::current_exception());
            if (self)
                self->setStatus(engine::SampleBrowsingMath::showFailureText(
                    self->m_currentItem ? self->m_currentItem->name : QStringLiteral("the sample"), 4));
        }
    }(this));
}

void SampleEditorWindow::onLoopPlay() {
    shell::detach(QStringLiteral("SampleEditor.LoopPlay"), [](QPointer<SampleEditorWindow> self) -> QCoro::Task<> {
        try {
            // Differs from onPlay in this flag and the log name; playAsync quietly declines when
            // the sample has no loop.
            co_await self->playAsync(true);
        } catch (const engine::EngineException& failure) {
            if (self) self->setStatus("Could not play: " + failure.error().message);
        } catch (...) {
            shell::CrashReporter::logCrash(QStringLiteral("SampleEditor.LoopPlay"), std::current_exception());
            if (self)
                self->setStatus(engine::SampleBrowsingMath::showFailureText(
                    self->m_currentItem ? self->m_currentItem->name : QStringLiteral("the sample"), 4));
        }
    }(this));
}

void SampleEditorWindow::onStop() {
    safe("Stop", [this] {
        stopPlayback();
        // updateLamps clears StopButton by name, so this loop releases the whole list of stop
        // switches after a press.
        for (ui::LampSwitch* stop : m_stopSwitches) stop->setChecked(false);
    });
}

// Prepares the sound and starts it. Two counters guard the waits: m_playGeneration changes with
// each stop or new play, m_selectionGeneration with each newly chosen sample, and a change in
// either makes this request give up.
QCoro::Task<> SampleEditorWindow::playAsync(bool loop) {
    QPointer<SampleEditorWindow> self(this);
    stopPlayback();
    // Read after stopPlayback, which raises the counter; a ticket taken before it would be out of
    // date at once.
    const std::uint32_t playTicket = m_playGeneration;
    // The peaks are required too, so a sample whose waveform is still being read does not play
    // yet. This matches the condition that enables the play switches.
    if (!m_currentItem || !m_currentItem->audio || !m_currentPeaks) co_return;
    const std::optional<engine::SampleFields> fields = m_currentDetail ? m_currentDetail->fields : std::nullopt;
    if (loop && (!fields || !fields->hasLoop())) co_return;
    if (!shell::SamplePlayer::playerAvailable()) {
        setStatus(QString::fromLatin1(shell::SamplePlayer::kNoPlayerText));
        // Beside the switch that was pressed too, not only in the line at the window's foot.
        for (ui::PrintText* note : m_playerNotes) {
            note->setText(QString::fromLatin1(shell::SamplePlayer::kNoPlayerText));
            note->show();
        }
        co_return;
    }
    const std::uint32_t selectionTicket = m_selectionGeneration;
    std::uint32_t ticket = playTicket;
    // Captures ticket by reference, so the new value assigned further down is the one compared.
    // self is tested first because the other terms read members of the window.
    auto stale = [&] {
        return !self || m_closed || ticket != m_playGeneration || selectionTicket != m_selectionGeneration;
    };
    // A copy, since another selection may replace m_currentItem during the waits below.
    const engine::SampleItem item = *m_currentItem;
    try {
        const QString path = co_await wavPathAsync(item);
        if (stale()) co_return;
        // Decoding runs on a worker thread and is given just the path, the flag and the fields, so
        // it does not touch the window.
        SampleEditorAudio audio = co_await QtConcurrent::run(sampleEditorPlayable, path, loop, fields);
        if (stale()) co_return;
        // The worker reports trouble as text in its result. Throwing it here sends it through the
        // catch-all below, which logs it and shows a message.
        if (!audio.failure.isEmpty()) throw SampleEditorStepFailure(audio.failure.toStdString());
        // Stopping again raises the counter and so would make this request stale as well: a ticket
        // of 7 would meet a counter of 8. The ticket is therefore taken anew right after.
        stopPlayback();
        ticket = m_playGeneration;
        const int rate = audio.wav ? audio.wav->rate : 0;
        co_await m_player->playAsync(std::move(audio.bytes));
        if (stale()) co_return;
        // Set once the player has started, because the lamps and the playhead clock both take this
        // state to mean that sound is running. Without a loop the start and loop frames are zero.
        m_playState = PlayState{item, rate, loop ? audio.start : 0, loop, loop ? audio.loopStart : 0,
                                loop ? audio.loopEnd : 0};
        m_playhead.start();
        updateLamps();
        QString status = "Playing " + item.name;
        if (!loop)
            status += QLatin1Char('.');
        else if (fields->isHypothesis(QStringLiteral("loopOn")))
            status += QStringLiteral(" with its loop (whether this sample loops is a hypothesis). Stop ends it.");
        else
            status += QStringLiteral(" with its loop. Stop ends it.");
        setStatus(status);
    } catch (const engine::EngineException& failure) {
        // A request that has been overtaken must not stop the newer sound or overwrite its status;
        // the handlers below keep the same rule.
        if (!stale()) {
            stopPlayback();
            setStatus("Could not prepare " + item.name + " for playback: " + failure.error().message);
        }
    } catch (const shell::NoAudioPlayer& failure) {
        if (!stale()) {
            stopPlayback();
            setStatus(QString::fromUtf8(failure.what()));
        }
    } catch (...) {
        shell::CrashReporter::logCrash(QStringLiteral("SampleEditor.PlayAsync"), std::current_exception());
        if (!stale()) {
            stopPlayback();
            setStatus(engine::SampleBrowsingMath::showFailureText(item.name, 4));
        }
    }
}

// Gives the path of the sample's WAV, asking the engine when none is remembered. Playback and the
// loop close-up share this cache.
QCoro::Task<QString> SampleEditorWindow::wavPathAsync(engine::SampleItem item) {
    auto known = m_wavPaths.find(item.id);
    // A remembered path counts only while its file still exists; otherwise the engine is asked
    // again and the entry is replaced.
    if (known != m_wavPaths.end() && QFileInfo::exists(known->second)) co_return known->second;
    QPointer<SampleEditorWindow> self(this);
    const engine::Json reply = co_await callAsync(
        "sample.wav", engine::JsonArgs::of("packageId", m_packageId, "sample", item.id), 5min);
    const engine::SampleWav wav = engine::SampleEditorJson::parseWav(reply);
    if (!wav.folder.trimmed().isEmpty()) setEngineSessionFolder(wav.folder);
    // A blank path is refused before it can enter the cache.
    if (wav.path.trimmed().isEmpty()) throw engine::ReplyFormatError("the engine named no sound file for the sample");
    // The path is returned even if the window has gone; only the cache entry is skipped.
    if (self) m_wavPaths[item.id] = wav.path;
    co_return wav.path;
}

void SampleEditorWindow::stopPlayback() {
    // Raised first, so a playAsync that is still waiting finds itself stale and will not start its
    // sound later.
    ++m_playGeneration;
    m_playhead.stop();
    // Cleared before updateLamps below, which lights the play lamps from this state.
    m_playState.reset();
    m_player->stop();
    try {
        // Minus one lies outside the frames of a sample and stands for no playhead.
        setPlayhead(-1);
        updateLamps();
    } catch (...) {
        // The lamps follow at the next change.
    }
}

void SampleEditorWindow::setPlayhead(std::int64_t frame) {
    for (ui::SampleWaveform* wave : {Wave, Overview, IndexWave}) wave->setPlayhead(frame);
}

void SampleEditorWindow::onClock(std::optional<double> seconds) {
    try {
        // A time handed in is used even if the player no longer reports playing; without one, the
        // player must be playing and its elapsed time is taken.
        if (!m_playState || (!seconds && !m_player->isPlaying())) return;
        setPlayhead(playheadFor(*m_playState, seconds.value_or(m_player->elapsedSeconds())));
    } catch (...) {
        // Stopping the clock keeps a failure from repeating at each tick.
        m_playhead.stop();
    }
}

}  // namespace plexa::views
