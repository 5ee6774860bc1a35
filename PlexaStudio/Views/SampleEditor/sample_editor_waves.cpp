// sample_editor_waves: the Sample Editor's waveforms, their switches and zoom, the pointer over the
// keyboards, and the close-up of the loop's join with the audio it is drawn from.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Views/SampleEditor/sample_editor_audio.hpp"

#include "Duderu.UI/Controls/Graphs/sample_waveform.hpp"
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Parameters/rotary_knob.hpp"
#include "Engine/engine_client.hpp"
#include "Shell/sample_player.hpp"

#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace plexa::views {

// ---- Waveforms, switches, zoom, loop close-up ----

void SampleEditorWindow::showWaves() {
    // Draws from the peaks and details held now. selectAsync calls this twice: once with both
    // cleared, which empties the pictures, and once when the peaks have arrived.
    const std::optional<engine::SampleFields> fields = m_currentDetail ? m_currentDetail->fields : std::nullopt;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> loopStart;
    std::optional<std::int64_t> end;
    bool looped = false;
    if (m_currentPeaks) {
        // Markers are worked out against the length of the peaks. A slot that gets no marker stays
        // empty and is passed on as none.
        for (const engine::SampleMarker& marker : engine::SampleBrowsingMath::markers(fields, m_currentPeaks->frames)) {
            if (marker.slot == engine::MarkerSlot::Start) start = marker.frame;
            if (marker.slot == engine::MarkerSlot::LoopStart) loopStart = marker.frame;
            if (marker.slot == engine::MarkerSlot::End) end = marker.frame;
        }
        looped = engine::SampleBrowsingMath::loopRegion(fields, m_currentPeaks->frames).has_value();
    }
    const bool hypothesis = fields && fields->isHypothesis(QStringLiteral("loopOn"));
    // These three views show the same sample and must agree; the two halves of the loop join are
    // filled by updateJoin instead.
    for (ui::SampleWaveform* wave : {Wave, Overview, IndexWave}) {
        if (m_currentPeaks)
            wave->setPeaks(QVector<float>(m_currentPeaks->min.begin(), m_currentPeaks->min.end()),
                           QVector<float>(m_currentPeaks->max.begin(), m_currentPeaks->max.end()));
        else
            wave->setPeaks({}, {});
        wave->setFrames(m_currentPeaks ? m_currentPeaks->frames : 0);
        // A missing or zero rate falls back to 48000, so the view has a usable time scale.
        wave->setRate(m_currentPeaks && m_currentPeaks->rate > 0 ? m_currentPeaks->rate : 48000);
        wave->setStart(start);
        // The loop start marker is withheld unless a loop region was found, so it does not appear
        // on a sample drawn as not looped.
        wave->setLoopStart(looped ? loopStart : std::nullopt);
        wave->setEnd(end);
        wave->setIsLooped(looped);
        wave->setLoopIsHypothesis(hypothesis);
        wave->setPlayhead(-1);
        // A view whose start is not below its end stands for the whole sample; updateLamps and
        // onWheel test for it in the same way.
        wave->setView(0, 0);
    }
    // Comes after the views are reset, because the zoom text and the lamp of WholeButton are read
    // back from Wave.
    updateZoomUi();
    updateJoin();
}

void SampleEditorWindow::updateButtons() {
    // Without a player the switches stay pressable: a press says what is missing.
    const bool player = shell::SamplePlayer::playerAvailable();
    const bool playable = m_currentItem && m_currentItem->audio && m_currentPeaks;
    const std::optional<engine::SampleFields> fields = m_currentDetail ? m_currentDetail->fields : std::nullopt;
    // Looped play asks for more than plain play: the details must have arrived and must name a
    // loop.
    const bool loopable = playable && fields && fields->hasLoop();
    PlayButton->setEnabled(playable);
    IndexPlayButton->setEnabled(playable);
    LoopPlayButton->setEnabled(loopable);
    JoinPlayButton->setEnabled(loopable);
    const QString hint = engine::SampleBrowsingMath::loopPlayHint(fields);
    // The sample's own loop hint is shown if there is one and a player exists; otherwise the
    // standing tip is put back, so no hint of an earlier sample remains.
    LoopPlayButton->setToolTip(player && !hint.isEmpty() ? hint : m_loopPlayTip);
    const bool peaks = m_currentPeaks.has_value();
    ZoomOutButton->setEnabled(peaks);
    ZoomInButton->setEnabled(peaks);
    WholeButton->setEnabled(peaks);
    // The peaks are tested first because the frame count is read through them.
    ShowLoopButton->setEnabled(peaks && engine::SampleBrowsingMath::loopRegion(fields, m_currentPeaks->frames));
    updateLamps();
}

void SampleEditorWindow::updateLamps() {
    // The play lamps follow m_playState rather than the press, so a press that starts nothing does
    // not leave its switch lit once this has run.
    const bool single = m_playState && !m_playState->loop;
    const bool loop = m_playState && m_playState->loop;
    PlayButton->setChecked(single);
    IndexPlayButton->setChecked(single);
    LoopPlayButton->setChecked(loop);
    JoinPlayButton->setChecked(loop);
    // These switches act once and hold no state, so they are let go each time.
    for (ui::LampSwitch* button : {StopButton, ZoomOutButton, ZoomInButton, ShowLoopButton}) button->setChecked(false);
    // Lit while the whole sample is in view, which Wave reports as a start not below its end.
    WholeButton->setChecked(m_currentPeaks && Wave->viewStart() >= Wave->viewEnd());
}

void SampleEditorWindow::setView(std::int64_t start, std::int64_t end) {
    // The zoom applies to Wave alone; Overview and IndexWave keep the view that showWaves gave
    // them.
    Wave->setView(start, end);
    updateZoomUi();
}

void SampleEditorWindow::updateZoomUi() {
    WaveTrailer->setText(m_currentPeaks ? engine::SamplePanel::zoomText(m_currentPeaks->frames, Wave->viewStart(),
                                                                        Wave->viewEnd())
                                        : QString());
    updateLamps();
}

void SampleEditorWindow::onZoomIn() {
    safe("Zoom", [this] {
        if (m_currentPeaks) {
            // Zooming in and out use the reciprocal factors 2 and 0.5, starting from the range
            // that Wave shows now.
            const auto view = engine::SamplePanel::zoom(m_currentPeaks->frames, Wave->viewStart(), Wave->viewEnd(), 2, 0.5);
            setView(view.start, view.end);
        }
        // Needed even though setView updates the lamps too: without peaks setView is skipped, and
        // the pressed switch would stay lit.
        updateLamps();
    });
}

void SampleEditorWindow::onZoomOut() {
    safe("Zoom", [this] {
        if (m_currentPeaks) {
            const auto view =
                engine::SamplePanel::zoom(m_currentPeaks->frames, Wave->viewStart(), Wave->viewEnd(), 0.5, 0.5);
            setView(view.start, view.end);
        }
        updateLamps();
    });
}

void SampleEditorWindow::onShowLoop() {
    safe("ShowLoop", [this] {
        if (m_currentPeaks) {
            // The range is worked out from the loop in the details; with no details yet, loopView
            // is given no fields.
            const auto view = engine::SamplePanel::loopView(m_currentDetail ? m_currentDetail->fields : std::nullopt,
                                                            m_currentPeaks->frames);
            setView(view.start, view.end);
        }
        updateLamps();
    });
}

void SampleEditorWindow::onZoomFit() {
    safe("ZoomFit", [this] {
        // Zero to zero is the whole view, so this undoes any zoom.
        if (m_currentPeaks) setView(0, 0);
        updateLamps();
    });
}

// Returns true when the event is used up here and false when the waveform control should handle it
// itself.
bool SampleEditorWindow::onWheel(QWheelEvent* event) {
    if (!m_currentPeaks) return false;
    if (event->modifiers() & Qt::ControlModifier) return false;  // the control zooms about the pointer
    const QPoint angle = event->angleDelta();
    // Qt counts 120 units for one notch of a common wheel, so 240 gives 2 steps and a fine
    // trackpad move of 30 gives 0.25.
    const double vertical = angle.y() / 120.0;
    const double horizontal = angle.x() / 120.0;
    // The axis with the larger movement wins, so a trackpad can pan sideways: -120 across and 30
    // down gives -1.
    const double delta = std::fabs(horizontal) > std::fabs(vertical) ? horizontal : vertical;
    // With the whole sample in view there is nowhere to pan, yet the event is still used up.
    if (delta == 0 || Wave->viewStart() >= Wave->viewEnd()) return true;
    // The sign is turned: one notch up gives a delta of 1 and pans by -1.
    const auto view = engine::SamplePanel::pan(m_currentPeaks->frames, Wave->viewStart(), Wave->viewEnd(), -delta);
    setView(view.start, view.end);
    return true;
}

bool SampleEditorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Wave && event->type() == QEvent::Wheel) {
        // Stays false if onWheel throws, so the event then goes on to the control.
        bool handled = false;
        safe("Wheel", [&] { handled = onWheel(static_cast<QWheelEvent*>(event)); });
        if (handled) return true;
    }
    // Pointer moves over either keyboard are only watched; they still go on to the keyboard
    // through the last line.
    if ((watched == SampleKeys || watched == MsKeys) && event->type() == QEvent::MouseMove) {
        auto* keyboard = static_cast<ui::PianoKeyboard*>(watched);
        const QPointF at = static_cast<QMouseEvent*>(event)->position();
        safe("KeyHover", [&] { onKeyHover(keyboard->keyAt(at)); });
    }
    // Minus one stands for no key, so the hover display is cleared when the pointer leaves.
    if ((watched == SampleKeys || watched == MsKeys) && event->type() == QEvent::Leave)
        safe("KeyLeave", [this] { onKeyHover(-1); });
    return QWidget::eventFilter(watched, event);
}

// Loads the first channel for the loop close-up, once per selected sample. Both the page change
// and the selection call it, so it decides for itself whether there is work to do.
QCoro::Task<> SampleEditorWindow::ensureAudioAsync() {
    if (!m_currentItem || !m_currentItem->audio || !m_currentPeaks || m_closeUpId == m_currentItem->id) co_return;
    QPointer<SampleEditorWindow> self(this);
    // The counter is read but not raised: loading audio is not a new selection and must not
    // overtake one.
    const std::uint32_t generation = m_selectionGeneration;
    const engine::SampleItem item = *m_currentItem;
    try {
        const QString path = co_await wavPathAsync(item);
        // Tested after each of the two waits. A result for a sample that is no longer chosen must
        // not become the close-up of the new one.
        if (!self || m_closed || generation != m_selectionGeneration) co_return;
        SampleEditorAudio audio = co_await QtConcurrent::run(sampleEditorFirstChannel, path);
        if (!self || m_closed || generation != m_selectionGeneration) co_return;
        // The worker reports trouble as text; throwing it joins it with the failures handled
        // below.
        if (!audio.failure.isEmpty()) throw std::runtime_error(audio.failure.toStdString());
        // Audio and id are set with no wait between them, so updateJoin does not see the audio of
        // one sample under the id of another.
        m_closeUpAudio = std::move(audio.channel);
        m_closeUpId = item.id;
        updateJoin();
    } catch (const engine::EngineException& failure) {
        if (self && generation == m_selectionGeneration)
            setStatus("Could not read " + item.name + "'s audio for the loop close-up: " + failure.error().message);
    } catch (const std::exception& failure) {
        if (self && generation == m_selectionGeneration)
            setStatus("Could not read " + item.name + "'s audio for the loop close-up: " +
                      QString::fromUtf8(failure.what()));
    }
}

void SampleEditorWindow::updateJoin() {
    // The knob's value is rounded to whole milliseconds, so the text and the drawn width agree:
    // 12.4 is shown and used as 12.
    const int width = static_cast<int>(std::nearbyint(JoinViewKnob->value()));
    JoinViewKnob->setValueText(QString::number(width) + " ms");
    JoinTrailer->setText(QString::number(width) + " ms each side");
    // The audio is used only if its id matches the current sample; otherwise the join is drawn
    // empty.
    const std::vector<float>* audio =
        m_closeUpAudio && m_currentItem && m_closeUpId == m_currentItem->id ? &*m_closeUpAudio : nullptr;
    const std::optional<engine::SampleFields> fields = m_currentDetail ? m_currentDetail->fields : std::nullopt;
    const int rate = m_currentPeaks ? m_currentPeaks->rate : 48000;
    const std::int64_t n = engine::SamplePanel::framesFor(rate > 0 ? rate : 48000, width);
    // Without audio both sides stay empty, and passing them on wipes the picture of the previous
    // sample.
    engine::SideColumns before;
    engine::SideColumns after;
    if (audio) {
        // The left half holds the audio leading up to the end, the right half what follows the
        // loop start. Side by side they show the step heard each time the loop turns back.
        before = engine::SamplePanel::beforeEnd(*audio, fields, n);
        after = engine::SamplePanel::fromLoopStart(*audio, fields, n);
    }
    // Both halves get their peaks, length and rate in the same way, so they share one scale.
    const std::pair<ui::SampleWaveform*, engine::SideColumns*> sides[] = {{JoinBefore, &before}, {JoinAfter, &after}};
    for (const auto& [wave, side] : sides) {
        wave->setPeaks(QVector<float>(side->minima.begin(), side->minima.end()),
                       QVector<float>(side->maxima.begin(), side->maxima.end()));
        wave->setFrames(side->frames);
        wave->setRate(rate > 0 ? rate : 48000);
    }
    // The seam text needs real audio; until it has been loaded a dash is shown.
    SeamText->setText(audio ? engine::SamplePanel::seam(*audio, fields) : QString(QChar(0x2014)));
}

}  // namespace plexa::views
