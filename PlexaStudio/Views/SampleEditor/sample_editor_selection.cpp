// sample_editor_selection: choosing a sample: its details, markers and loop readouts, its users,
// its keys and its waveform read in turn.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Views/SampleEditor/sample_editor_parts.hpp"

#include "Duderu.UI/Controls/Drawing/even_grid.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/crash_reporter.hpp"

#include <QListView>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace plexa::views {

namespace {

using namespace std::chrono_literals;

}  // namespace

// ---- Selecting a sample ----

void SampleEditorWindow::onSampleSelected() {
    // Filling the list can move its selection; such changes are not a choice by the user and start
    // no reads.
    if (m_fillingSamples) return;
    const engine::SampleRow* row = m_shown->at(SampleList->currentIndex().row());
    if (!row) return;
    // Choosing the same sample again does nothing once its details are there. If they are missing,
    // after a failed read for instance, the choice goes through and works as a retry.
    if (m_currentItem && row->id == m_currentItem->id && m_currentDetail) return;
    shell::detach(QStringLiteral("SampleEditor.Select"), sampleSelectedAsync(row->item));
}

// Catches what escapes selectAsync, such as a failure while the old sample is being cleared, which
// happens before its own try block. The item comes by value so that it outlives the list row it
// was read from.
QCoro::Task<> SampleEditorWindow::sampleSelectedAsync(engine::SampleItem item) {
    QPointer<SampleEditorWindow> self(this);
    try {
        co_await selectAsync(std::move(item));
    } catch (const engine::EngineException& failure) {
        if (self) setStatus("Could not show the sample: " + failure.error().message);
    } catch (...) {
        shell::CrashReporter::logCrash(QStringLiteral("SampleEditor.Select"), std::current_exception());
        if (self)
            setStatus(engine::SampleBrowsingMath::showFailureText(
                m_currentItem ? m_currentItem->name : QStringLiteral("the sample"), 0));
    }
}

// Clears the window for the new sample in one go, then reads its details, its keys and its
// waveform in turn. Each read starts only if this sample is still the chosen one.
QCoro::Task<> SampleEditorWindow::selectAsync(engine::SampleItem item) {
    QPointer<SampleEditorWindow> self(this);
    stopPlayback();
    // Raising the counter makes an earlier selectAsync, playAsync or ensureAudioAsync drop its
    // result when it wakes.
    const std::uint32_t generation = ++m_selectionGeneration;
    m_currentItem = item;
    m_currentDetail.reset();
    m_currentPeaks.reset();
    m_closeUpAudio.reset();
    // Cleared along with the audio: ensureAudioAsync takes a matching id to mean that the close-up
    // is loaded and would return early.
    m_closeUpId.clear();
    TitleText->setText(item.name);
    FormatText->setText(QString());
    FormatText->setToolTip(QString());
    UsedByNote->setText(QString());
    m_usedByRows->setRows({});
    // Comes after m_currentItem is set, because the readouts take the original key from the list
    // item even while no fields are known.
    showFields(std::nullopt);
    showWaves();
    updateButtons();
    updateKeyboards();
    // Paired with endBusy at the bottom, which also runs for an overtaken selection, so the count
    // returns to balance.
    beginBusy();
    // Tells the catch-all how far the step came: 0 while the details are read and shown, 3 once
    // the waveform is next.
    int failureKind = 0;
    QString keyboardNote;
    // Asked after each wait. self comes first because the other terms read members of the window.
    auto current = [&] { return self && !m_closed && generation == m_selectionGeneration; };
    try {
        const engine::Json reply = co_await callAsync(
            "sample.detail", engine::JsonArgs::of("packageId", m_packageId, "sample", item.id), 5min);
        // A reply for a sample that is no longer chosen is dropped without touching the window.
        if (current()) {
            m_currentDetail = engine::SampleEditorJson::parseDetail(reply);
            const engine::SampleDetail& detail = *m_currentDetail;
            TitleText->setText(detail.name.isEmpty() ? item.name : detail.name);
            const QString info = engine::SampleBrowsingMath::infoText(detail, item.key, item.keyName);
            FormatText->setText(info);
            FormatText->setToolTip(info);
            showUsedBy(detail);
            showFields(detail.fields);
            updateButtons();
            // The keyboard has its own try block, so a failure there becomes a note and the
            // waveform is still read.
            try {
                co_await showSampleOnKeyboardAsync(detail);
            } catch (const engine::EngineException& failure) {
                keyboardNote = "Could not show the Multisample: " + failure.error().message;
            } catch (...) {
                shell::CrashReporter::logCrash(QStringLiteral("SampleEditor.SelectAsync.Keyboard"), std::current_exception());
                keyboardNote = engine::SampleBrowsingMath::showFailureText(item.name, 2);
            }
            // Shown now because the peaks may take a while. The status written after them replaces
            // this text, so the note is added to it again there.
            if (current() && !keyboardNote.isEmpty()) setStatus(keyboardNote);
            if (current()) {
                failureKind = 3;
                // Both the list entry and the freshly read details must report audio; if either
                // denies it, the reason is shown instead.
                if (item.audio && m_currentDetail->audio) {
                    // The frame count from the details wins over the one in the list, and it
                    // decides how many buckets the engine is asked for.
                    const std::optional<std::int64_t> frames = m_currentDetail->frames ? m_currentDetail->frames : item.frames;
                    const int buckets = engine::SampleBrowsingMath::peakBucketsFor(frames);
                    const engine::Json peaks = co_await callAsync(
                        "sample.peaks",
                        engine::JsonArgs::of("packageId", m_packageId, "sample", item.id, "buckets", buckets), 5min);
                    if (current()) {
                        m_currentPeaks = engine::SampleEditorJson::parsePeaks(peaks);
                        showWaves();
                        // A second call is needed: the play, zoom and loop switches depend on the
                        // peaks, which were absent at the earlier one.
                        updateButtons();
                        QString status = item.name + ": " + sampleEditorGrouped(m_currentPeaks->frames) + " frames.";
                        const QString hint = engine::SampleBrowsingMath::loopPlayHint(m_currentDetail->fields);
                        if (!hint.isEmpty()) status += QLatin1Char(' ') + hint;
                        if (!keyboardNote.isEmpty()) status += QLatin1Char(' ') + keyboardNote;
                        setStatus(status);
                        // On the loop page the close-up is wanted at once; on the others it waits
                        // until the loop page is chosen. It has to follow the peaks, without which
                        // ensureAudioAsync returns.
                        if (m_page == 1) co_await ensureAudioAsync();
                    }
                } else {
                    // The reason comes from the details if they name one, then from the list
                    // entry, then from the fixed text.
                    const QString problem = m_currentDetail->problem
                                                ? *m_currentDetail->problem
                                                : item.problem.value_or(QStringLiteral("no audio data"));
                    setStatus(item.name + ": no audio to show (" + problem + ").");
                }
            }
        }
    } catch (const engine::EngineException& failure) {
        if (current()) setStatus("Could not read " + item.name + ": " + failure.error().message);
    } catch (...) {
        shell::CrashReporter::logCrash(QStringLiteral("SampleEditor.SelectAsync"), std::current_exception());
        if (current()) setStatus(engine::SampleBrowsingMath::showFailureText(item.name, failureKind));
    }
    // Success, failure and an overtaken selection all arrive here. As long as the window exists,
    // the busy count goes down and the step counts as settled.
    if (!self) co_return;
    endBusy();
    finishStep();
}

void SampleEditorWindow::showUsedBy(const engine::SampleDetail& detail) {
    try {
        std::vector<engine::UsedByLine> lines = engine::SampleBrowsingMath::usedByLines(detail);
        // The note takes the place of an empty list; with lines to show it is left to the tooltip.
        // This is asked before the lines are moved into the rows.
        UsedByNote->setText(lines.empty() ? detail.note : QString());
        m_usedByRows->setRows(std::move(lines));
        UsedByList->setToolTip(detail.note);
    } catch (...) {
        // The failure ends here, so selectAsync can go on to the fields, the keyboard and the
        // waveform.
        shell::CrashReporter::logCrash(QStringLiteral("SampleEditor.UsedBy"), std::current_exception());
        UsedByNote->setText(engine::SampleBrowsingMath::showFailureText(detail.name, 1));
    }
}

// Fills the readouts of the sample page and the loop page together, so both show the same figures.
// With no fields it blanks them for a sample that is still being read.
void SampleEditorWindow::showFields(const std::optional<engine::SampleFields>& fields) {
    using engine::SamplePanel;
    // The loop start is shown only for a sample that loops; one stored in a sample without a loop
    // is treated as absent.
    const bool looped = fields && fields->hasLoop();
    const std::optional<std::int64_t> none;
    StartText->setText(SamplePanel::frames(fields ? fields->start : none));
    const QString loopStart = SamplePanel::frames(looped ? fields->loopStart : none);
    LoopStartText->setText(loopStart);
    JoinLoopStartText->setText(loopStart);
    const QString end = SamplePanel::frames(fields ? fields->end : none);
    EndText->setText(end);
    JoinEndText->setText(end);
    // The rate from the details wins, then the one from the list. If neither has one, loopLength
    // gets the fields without a rate.
    std::optional<int> rate = m_currentDetail && m_currentDetail->rate ? m_currentDetail->rate
                              : m_currentItem                          ? m_currentItem->rate
                                                                       : std::nullopt;
    const QString length = SamplePanel::loopLength(fields, rate);
    LoopLengthText->setText(length);
    JoinLengthText->setText(length);
    LoopText->setText(SamplePanel::loopState(fields));
    LoopTuneText->setText(SamplePanel::loopTune(fields));
    // Falls back in steps: the key's name, then its bare number, then a dash.
    if (m_currentItem && !m_currentItem->keyName.isEmpty())
        OriginalKeyText->setText(m_currentItem->keyName);
    else if (m_currentItem && m_currentItem->key)
        OriginalKeyText->setText(QString::number(*m_currentItem->key));
    else
        OriginalKeyText->setText(QString(QChar(0x2014)));
    Readouts->setToolTip(engine::SampleBrowsingMath::fieldsText(fields));
    // Without fields there is nothing to say about a loop yet, so the note stays blank while the
    // details are read.
    LoopNoteText->setText(fields ? engine::SampleBrowsingMath::loopPlayHint(fields) : QString());
}

}  // namespace plexa::views
