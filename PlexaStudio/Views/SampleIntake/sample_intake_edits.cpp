// sample_intake_edits: the window's layout and tuning choices, the selected sample's edits and
// information, the loudness preview and playback.
#include "Views/SampleIntake/sample_intake_window.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Import/import_tools.hpp"
#include "Audio/Import/keyboard_math.hpp"
#include "Audio/Formats/sample_audio.hpp"
#include "Audio/Import/sample_render.hpp"
#include "Audio/Import/tuning_correction.hpp"
#include "Duderu.UI/Controls/Lists/choice_picker.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Parameters/rotary_knob.hpp"
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Shell/Controls/progress_ring.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include "Views/SampleIntake/sample_intake_worker.hpp"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>

namespace plexa::views {

using audio::SamplePtr;

namespace {

// Keys outside 0 to 127 are named as the nearest end, so 130 reads like 127.
QString intakeNote(int key) { return QString::fromStdString(audio::KeyboardMath::noteName(std::clamp(key, 0, 127))); }

// Rounds half to even, as the knobs' whole values are read.
std::int64_t intakeRound(double value) { return std::int64_t(std::nearbyint(value)); }

}  // namespace

// ---- layout, first key, silence and tuning ----

void SampleIntakeWindow::setUpLayoutAndTuning() {
    // Fills the controls before their signals are connected, so setting them up does not count as
    // a choice by the user. showLayout then puts the current state on them.
    m_updating = true;
    QStringList layouts;
    for (const std::string& name : audio::OnePerKey::layouts()) layouts.append(QString::fromStdString(name));
    m_layoutCombo->setItems(layouts);
    m_layoutCombo->setToolTip(QStringLiteral("By original key: each file plays around the key it was recorded at. One per key: "
                                             "each file gets one key of its own, in file-name order, at its own pitch."));
    m_firstKeyKnob->setValueParser(&SampleIntakeWords::parseKey);
    m_silenceBox->setToolTip(QStringLiteral("Silence other keys: Keys below the first file and above the last one play nothing. "
                                            "Without it, the first file also plays the keys below it, transposed down, and the "
                                            "last one the keys above it."));
    m_correctTuningBox->setToolTip(QStringLiteral("Correct tuning: Tune each sample so it plays exactly at its original key: we "
                                                  "hear how many cents it is off and set its Tune the other way. The audio is "
                                                  "not changed."));
    m_updating = false;
    connect(m_layoutCombo, &ui::ChoicePicker::selectedIndexChanged, this, [this](int index) {
        safe(QStringLiteral("Layout"), [this, index] { layoutChosen(index); }, QStringLiteral("Could not change the layout: "));
    });
    connect(m_firstKeyKnob, &ui::ParameterControlBase::valueChanged, this, [this](double value) {
        safe(QStringLiteral("FirstKey"), [this, value] { firstKeyChosen(value); }, QStringLiteral("Could not change the first key: "));
    });
    showLayout();
}

// Copies the layout state onto the controls and nothing back. It is also reached through
// updateButtons, so it runs after nearly each change.
void SampleIntakeWindow::showLayout() {
    // The earlier value is put back at the end rather than false, because a caller may have raised
    // the flag itself and still need it. The catch does the same, or one failure would leave the
    // handlers deaf to the user.
    const bool was = m_updating;
    m_updating = true;
    try {
        m_layoutCombo->setSelectedIndex(m_onePerKeyOn ? 1 : 0);
        // firstKeyChosen writes the wanted key to firstKey; while a layout is active the knob
        // shows the key the files were really laid from.
        const int shown = m_layout.active ? m_layout.laidFirstKey : m_layout.firstKey;
        m_firstKeyKnob->setValue(shown);
        m_firstKeyKnob->setValueText(intakeNote(shown));
        m_silenceBox->setChecked(m_layout.silent);
        m_correctTuningBox->setEnabled(!m_creating);
        m_layoutCombo->setEnabled(!m_creating);
        // Silence and first key have a meaning only with One per key. They can be set before there
        // are files, since this looks at m_onePerKeyOn and not at m_layout.active.
        m_silenceBox->setEnabled(m_onePerKeyOn && !m_creating);
        m_firstKeyKnob->setEnabled(m_onePerKeyOn && !m_creating);
    } catch (...) {
        m_updating = was;
        throw;
    }
    m_updating = was;
}

// Index 1 is One per key, and 0 is By original key. Choosing the layout already in force does
// nothing, so it cannot throw away keys or stop playback.
void SampleIntakeWindow::layoutChosen(int index) {
    if (m_updating || index < 0 || (index == 1) == m_onePerKeyOn) return;
    stopPlayback();
    QString status;
    if (index == 1) {
        if (!m_samples.empty()) {
            status = QString::fromStdString(m_layout.layOut(m_samples));
            // Read back because layOut decides whether the layout becomes active; showLayout below
            // then moves the picker to match.
            m_onePerKeyOn = m_layout.active;
        } else {
            // The choice is on while m_layout.active is still false. addTurnAsync sees the flag
            // and lays the first files out.
            m_onePerKeyOn = true;
            status = QStringLiteral("Add the files: they will be laid out one per key, in file-name order.");
        }
    } else {
        m_onePerKeyOn = false;
        // restore puts back the keys from before the layout when it can. If it cannot, the keys
        // are mapped anew, and the flag has to be cleared first because followOriginalKeys refuses
        // while tops count as set by hand.
        if (!m_layout.restore(m_samples)) {
            m_topsByHand = false;
            followOriginalKeys();
        }
        status = QStringLiteral("By original key: each file plays around the key it was recorded at again.");
    }
    // The keys may just have changed, so the tuning is applied again before anything is shown.
    audio::TuningCorrection::applyAll(m_samples, m_correctTuningBox->isChecked());
    showLayout();
    showSample();
    refreshAll();
    setStatus(status);
}

// A value of 60.5 rounds to 60 and 61.5 to 62. The key is stored even when no layout is active, so
// that the next layOut can use it; files are moved only if one is.
void SampleIntakeWindow::firstKeyChosen(double value) {
    const std::int64_t key = intakeRound(value);
    if (m_updating || key < 0 || key > 127) return;
    m_layout.firstKey = int(key);
    if (!m_layout.active) return;
    const QString status = QString::fromStdString(m_layout.layOut(m_samples));
    m_onePerKeyOn = m_layout.active;
    showLayout();
    showSample();
    refreshAll();
    setStatus(status);
}

// The choice is stored in each case, but the files are laid out again only while a layout is
// active.
void SampleIntakeWindow::silenceChosen(bool silent) {
    if (m_updating) return;
    m_layout.silent = silent;
    if (!m_layout.active) return;
    const QString status = QString::fromStdString(m_layout.layOut(m_samples));
    m_onePerKeyOn = m_layout.active;
    refreshAll();
    setStatus(status);
}

// Called when the user changes a single key, which no longer fits One per key. Returns an empty
// text if no layout was active, else a sentence that starts with a space so it can follow another
// one.
QString SampleIntakeWindow::leaveOnePerKey() {
    if (!m_layout.active) return {};
    m_layout.leave(&m_samples);
    m_onePerKeyOn = false;
    // Counts the present tops as set by hand. Without this the next followOriginalKeys would map
    // all the keys again and the sentence below would not hold.
    m_topsByHand = true;
    showLayout();
    return QStringLiteral(" The Layout is now By original key; the other keys stay as they were.");
}

// Does the slow listening for the whole list on the worker and changes no tuning itself. Callers
// run applyAll afterwards, once they have looked at m_closed. A fault is passed on after the busy
// mark is taken back.
QCoro::Task<> SampleIntakeWindow::hearAllAsync() {
    if (!m_correctTuningBox->isChecked() || m_samples.empty()) co_return;
    SampleIntakeRun run(this);
    setStatus(QStringLiteral("Listening to the samples…"));
    beginBusy();
    std::exception_ptr fault;
    try {
        // The lambda owns a copy of the list, so files may be added or removed meanwhile; the
        // samples themselves are shared with it.
        auto future = intakeWorker([samples = m_samples] { audio::TuningCorrection::prepare(samples); });
        intakeTake(co_await future);
    } catch (...) {
        fault = std::current_exception();
    }
    endBusy();
    if (fault) std::rethrow_exception(fault);
}

QCoro::Task<> SampleIntakeWindow::correctTuningChosenAsync() {
    if (m_updating) co_return;
    SampleIntakeRun run(this);
    try {
        co_await hearAllAsync();
        if (m_closed) co_return;
        // Read after the wait, because the box may have been switched while the samples were
        // heard.
        const bool correct = m_correctTuningBox->isChecked();
        const auto counts = audio::TuningCorrection::applyAll(m_samples, correct);
        updateInfo();
        refreshAll();
        if (m_samples.empty() && correct)
            setStatus(QStringLiteral("Correct tuning is on: each file you add is tuned to its key."));
        else
            setStatus(QString::fromStdString(audio::TuningCorrection::summary(counts, correct)));
    } catch (...) {
        const std::exception_ptr fault = std::current_exception();
        traceFault(QStringLiteral("CorrectTuning"), fault);
        setStatus(QStringLiteral("Could not tune the samples: ") + intakeFaultText(fault));
    }
}

// ---- the selected sample ----

void SampleIntakeWindow::select(const SamplePtr& sample) {
    // The order matters: the selection is set first, computeWave builds the waveform for it, and
    // the views are drawn from both. A null sample is allowed and leaves nothing selected.
    stopPlayback();
    m_selected = sample;
    // A marker held on the previous sample must not go on being dragged on this one.
    m_dragMarker = WaveMarker::None;
    computeWave();
    showSample();
    refreshAll();
}

// Uses no window state, only its arguments, so addTurnAsync can run it on the worker. The sample
// must have its audio.
SampleIntakeWindow::WaveData SampleIntakeWindow::waveOf(const SamplePtr& sample, audio::ChannelMode channel) {
    WaveData wave;
    wave.sample = sample;
    wave.channel = channel;
    std::vector<float> mix;
    const std::span<const float> chosen = audio::SampleRender::selectChannel(sample->audio->audio, channel, mix);
    // selectChannel either fills mix or leaves it empty and hands back a view of existing frames.
    // A view is copied, so the result does not depend on the sample's own buffer.
    wave.samples = mix.empty() ? std::vector<float>(chosen.begin(), chosen.end()) : std::move(mix);
    // One bucket per frame for short sounds, at most 16,000 for long ones: 500 frames give 500
    // buckets, and 480,000 frames give 16,000 of 30 frames each. The lower bound keeps the count
    // from being 0.
    const int buckets = int(std::clamp<std::int64_t>(std::int64_t(wave.samples.size()), 1, 16000));
    std::tie(wave.mins, wave.maxs) = audio::ImportTools::peaks(wave.samples, buckets);
    return wave;
}

void SampleIntakeWindow::computeWave() {
    m_waveChannel.clear();
    m_peaksReady = false;
    m_peakMins.clear();
    m_peakMaxs.clear();
    // The prepared waveform is taken out of the window on each call, used or not, so an outdated
    // one cannot be picked up by a later selection.
    const std::shared_ptr<WaveData> prepared = std::move(m_preparedWave);
    m_preparedWave.reset();
    if (!m_selected || !m_selected->audio) return;
    // The selection or the channel may have changed since the worker was started. If either
    // differs, the waveform is made here, on this thread.
    WaveData wave = prepared && prepared->sample == m_selected && prepared->channel == m_selected->edits.channel
                        ? std::move(*prepared)
                        : waveOf(m_selected, m_selected->edits.channel);
    m_waveChannel = std::move(wave.samples);
    m_peakMins = std::move(wave.mins);
    m_peakMaxs = std::move(wave.maxs);
    m_peaksReady = true;
}

// Does not raise m_updating itself. Callers must, or setting the knobs would run the key handlers
// as if the user had turned them.
void SampleIntakeWindow::showKeys() {
    if (!m_selected) return;
    const int root = std::clamp(m_selected->rootKey, 0, 127);
    const int top = std::clamp(m_selected->topKey, 0, 127);
    m_rootKnob->setValue(root);
    m_rootKnob->setValueText(intakeNote(root));
    m_topKnob->setValue(top);
    m_topKnob->setValueText(intakeNote(top));
}

void SampleIntakeWindow::showLoopState() {
    if (m_closed) return;
    m_loopSwitch->setStateText(m_loopSwitch->isChecked() ? QStringLiteral("LOOPS WHILE HELD") : QStringLiteral("PLAYS ONCE"));
}

void SampleIntakeWindow::showSample() {
    if (m_closed) return;
    // While the flag is up the edit handlers return at once, so the rounded values shown here are
    // not written back into the edits. It is lowered outright at the end, not restored, so do not
    // call this from inside a guarded stretch that goes on afterwards.
    m_updating = true;
    try {
        m_titleText->setText(m_selected ? QString::fromStdString(m_selected->fileName())
                             : m_samples.empty() ? QStringLiteral("Add WAV files to begin")
                                                 : QStringLiteral("Choose a sample"));
        if (!m_selected) {
            m_infoText->setText({});
            m_channelPanel->hide();
        } else {
            const audio::ImportEdits& edits = m_selected->edits;
            // addTurnAsync lists only samples that have audio, so the pointer is not tested.
            const int rate = m_selected->audio->audio.rate;
            showKeys();
            m_channelPanel->setVisible(m_selected->audio->audio.channelCount() > 1);
            m_channelCombo->setSelectedIndex(int(edits.channel));
            m_gainKnob->setValue(edits.gainDb);
            m_normalizeBox->setChecked(edits.normalize);
            m_gainKnob->setValueText(SampleIntakeWords::gainLabel(edits));
            // Frames are shown as whole milliseconds: 2,205 frames at 44,100 per second show 50,
            // and so do 2,200, which are 49.9 ms. onFadeChanged converts the other way.
            m_fadeInBox->setValue(double(intakeRound(double(edits.fadeInFrames) * 1000.0 / rate)));
            m_fadeOutBox->setValue(double(intakeRound(double(edits.fadeOutFrames) * 1000.0 / rate)));
            m_loopSwitch->setChecked(edits.loop.has_value());
            showLoopState();
        }
    } catch (...) {
        // The flag must come down on this way out too, or later edits would be ignored.
        m_updating = false;
        enableEdits();
        throw;
    }
    m_updating = false;
    enableEdits();
    if (m_selected) updateInfo();
}

void SampleIntakeWindow::enableEdits() {
    if (m_closed) return;
    const bool selected = m_selected != nullptr;
    const bool loop = selected && m_selected->edits.loop.has_value();
    for (QWidget* control : std::initializer_list<QWidget*>{m_rootKnob, m_detectButton, m_topKnob, m_channelCombo, m_normalizeBox,
                                                            m_fadeInBox, m_loopSwitch, m_snapBox, m_playButton, m_stopButton,
                                                            m_resetTrimButton})
        control->setEnabled(selected);
    // Normalize decides the level, so the gain knob is off beside it; a loop likewise turns off
    // the fade-out. With no selection the first test also keeps the null pointer from being
    // followed.
    m_gainKnob->setEnabled(selected && !m_selected->edits.normalize);
    m_fadeOutBox->setEnabled(selected && !loop);
    m_loopPlayButton->setEnabled(loop);
    // Has to come last: with levels evened out it turns off the gain and normalize controls that
    // were just enabled above.
    showLoudnessGain();
}

// Does nothing unless the levels are evened out and a sample is selected. Turning the controls on
// again is left to enableEdits, which showSample calls.
void SampleIntakeWindow::showLoudnessGain() {
    if (m_closed || !m_evenOutBox->isChecked() || !m_selected) return;
    m_gainKnob->setEnabled(false);
    m_normalizeBox->setEnabled(false);
    // Stands until a preview is there, and also for a sample the preview does not know.
    QString text = QStringLiteral("EVEN");
    if (m_levelPreview) {
        if (const audio::ZoneLoudness* zone = audio::LoudnessResult::of(*m_levelPreview, m_selected.get()))
            text = zone->silent() ? QStringLiteral("SILENT") : QString::fromStdString(audio::LoudnessResult::gainText(zone->gainDb));
    }
    m_gainKnob->setValueText(text);
}

// Create is enabled only when ImportPlan finds no problem with the zones and the name. With an
// empty list the problem text stays blank, though Create is still judged by the same check.
void SampleIntakeWindow::updateButtons() {
    if (m_closed) return;
    m_removeButton->setEnabled(m_selected && !m_creating);
    m_addButton->setEnabled(!m_creating);
    m_autoMapButton->setEnabled(!m_samples.empty() && !m_creating);
    m_loopPlayButton->setEnabled(m_selected && m_selected->edits.loop.has_value());
    const auto problem = audio::ImportPlan::problem(m_layout.zones(m_samples), m_nameBox->text().toStdString());
    m_createButton->setEnabled(!problem && !m_creating);
    m_problemText->setText(problem && !m_samples.empty() ? QString::fromStdString(*problem) : QString());
    m_noteText->setText(m_note);
    showLayout();
}

void SampleIntakeWindow::updateInfo() {
    if (m_closed) return;
    m_infoText->setText(m_selected ? SampleIntakeWords::infoText(*m_selected) : QString());
}

// To be called after the samples, the selection or their edits have changed. Through refreshRows
// it also restarts the loudness preview, so callers need not do that themselves.
void SampleIntakeWindow::refreshAll() {
    if (m_closed) return;
    refreshRows();
    redrawKeyboard();
    redrawWave();
    updateButtons();
}

// Called after a root or top key was changed. If the tops follow the roots they are mapped again,
// which can move the selected sample's own top key, so the knobs are set afterwards. With two
// equal roots the tops stay as they are.
void SampleIntakeWindow::afterKeysChanged() {
    if (!m_topsByHand && distinctRoots()) followOriginalKeys();
    m_updating = true;
    showKeys();
    m_updating = false;
    updateInfo();
    refreshAll();
}

// Replaces the whole set of edits. The handlers copy the current edits, change a field and store
// them back, so fields they do not touch keep their values.
void SampleIntakeWindow::storeEdits(const audio::ImportEdits& edits) {
    if (m_selected) m_selected->edits = edits;
}

QCoro::Task<> SampleIntakeWindow::rootChangedAsync(int key) {
    // Besides bad keys, an unchanged key is ignored, so it neither marks the root as the user's
    // nor leaves One per key.
    if (m_updating || !m_selected || key < 0 || key > 127 || key == m_selected->rootKey) co_return;
    SampleIntakeRun run(this);
    // Held here because the selection can change during the listening; the result belongs to this
    // sample.
    const SamplePtr sample = m_selected;
    sample->rootKey = key;
    sample->rootSource = audio::RootSource::User;
    // Before afterKeysChanged, since leaving the layout sets m_topsByHand and so stops the other
    // keys from being mapped again.
    const QString leave = leaveOnePerKey();
    afterKeysChanged();
    QString tune;
    if (m_correctTuningBox->isChecked()) {
        // Hearing may take long: off this thread, and only the newest edit applies its result.
        const int generation = ++m_hearGeneration;
        beginBusy();
        std::exception_ptr fault;
        try {
            auto future = intakeWorker([sample] { audio::TuningCorrection::hear(*sample); });
            intakeTake(co_await future);
        } catch (...) {
            fault = std::current_exception();
        }
        endBusy();
        // The new key already stands; only its tuning is given up.
        if (fault) {
            traceFault(QStringLiteral("Root"), fault);
            setStatus(QStringLiteral("Could not change the original key: ") + intakeFaultText(fault));
            co_return;
        }
        // If the key goes to 60 and then 62 while the first listening runs, the first finds a
        // newer generation and stops, and only the result for 62 is applied. The counter is shared
        // with detectRootAsync, so a newer detection also cancels this. The root is compared as
        // well, because it may change without a new listening.
        if (m_closed || generation != m_hearGeneration || sample->rootKey != key) co_return;
        const audio::TuningOutcome outcome = audio::TuningCorrection::apply(*sample, true);
        tune = QString::fromStdString(audio::TuningCorrection::describe(*sample, outcome));
    }
    updateInfo();
    // Either text may be empty. The second starts with a space, which trimmed() takes off when it
    // stands alone.
    if (!tune.isEmpty() || !leave.isEmpty()) setStatus((tune + leave).trimmed());
}

QCoro::Task<> SampleIntakeWindow::detectRootAsync() {
    if (!m_selected) co_return;
    SampleIntakeRun run(this);
    const SamplePtr sample = m_selected;
    // Same counter as in rootChangedAsync: whichever listening started last is the one that
    // counts.
    const int generation = ++m_hearGeneration;
    beginBusy();
    std::optional<audio::PitchResult> heard;
    std::exception_ptr fault;
    try {
        auto future = intakeWorker([sample] { return audio::TuningCorrection::hear(*sample); });
        heard = intakeTake(co_await future);
    } catch (...) {
        fault = std::current_exception();
    }
    endBusy();
    if (fault) {
        traceFault(QStringLiteral("Detect"), fault);
        setStatus(QStringLiteral("Could not detect the pitch: ") + intakeFaultText(fault));
        co_return;
    }
    // Unlike a root change, a detection is also dropped if another sample has been selected,
    // because its outcome is shown on the knobs and in the status.
    if (m_closed || generation != m_hearGeneration || sample != m_selected) co_return;
    try {
        // Without a clear pitch the sample keeps its key and One per key stays in force.
        if (!heard->isPitched()) {
            setStatus(QStringLiteral("No clear pitch in this sample (a drum or a noise?). Set its original key by hand."));
            co_return;
        }
        sample->rootKey = heard->note;
        sample->rootSource = audio::RootSource::Pitch;
        const QString leave = leaveOnePerKey();
        m_updating = true;
        showKeys();
        m_updating = false;
        afterKeysChanged();
        // With Correct tuning on, the sample is tuned to its new key and the text tells the
        // outcome; otherwise the text only tells what was heard.
        QString text;
        if (m_correctTuningBox->isChecked())
            text = QString::fromStdString(audio::TuningCorrection::describe(*sample, audio::TuningCorrection::apply(*sample, true)));
        else
            text = QString::fromStdString(audio::TuningCorrection::heardText(*heard));
        updateInfo();
        setStatus(text + leave);
    } catch (...) {
        // The fault may have come from showKeys while the flag was up.
        m_updating = false;
        const std::exception_ptr failure = std::current_exception();
        traceFault(QStringLiteral("Detect"), failure);
        setStatus(QStringLiteral("Could not detect the pitch: ") + intakeFaultText(failure));
    }
}

void SampleIntakeWindow::onTopChanged() {
    if (m_updating || !m_selected) return;
    const std::int64_t key = intakeRound(m_topKnob->value());
    if (key < 0 || key > 127 || key == m_selected->topKey) return;
    // Set before the layout is left, so that the new top is part of the keys that stay as they
    // were.
    m_selected->topKey = int(key);
    const QString leave = leaveOnePerKey();
    // Also needed when no layout was active: without it afterKeysChanged could map the keys again
    // and overwrite the top just chosen.
    m_topsByHand = true;
    afterKeysChanged();
    if (!leave.isEmpty()) setStatus(leave.trimmed());
}

void SampleIntakeWindow::onChannelChanged() {
    if (m_updating || !m_selected || m_channelCombo->selectedIndex() < 0) return;
    stopPlayback();
    audio::ImportEdits edits = m_selected->edits;
    // The index is cast straight to the enum, here and in showSample, so the picker's entries must
    // keep the order of ChannelMode.
    edits.channel = audio::ChannelMode(m_channelCombo->selectedIndex());
    storeEdits(edits);
    // computeWave reads the channel from the stored edits, so it has to follow storeEdits.
    computeWave();
    redrawWave();
    refreshLoudness();
}

void SampleIntakeWindow::onGainChanged() {
    if (m_updating || !m_selected) return;
    audio::ImportEdits edits = m_selected->edits;
    edits.gainDb = m_gainKnob->value();
    storeEdits(edits);
    m_gainKnob->setValueText(SampleIntakeWords::gainLabel(edits));
}

void SampleIntakeWindow::onNormalizeChanged() {
    if (m_updating || !m_selected) return;
    audio::ImportEdits edits = m_selected->edits;
    // The gain in the edits is left as it is, so switching Normalize off brings the earlier value
    // back.
    edits.normalize = m_normalizeBox->isChecked();
    storeEdits(edits);
    m_gainKnob->setEnabled(!edits.normalize);
    m_gainKnob->setValueText(SampleIntakeWords::gainLabel(edits));
}

void SampleIntakeWindow::onFadeChanged(bool fadeIn) {
    if (m_updating || !m_selected) return;
    // Negative values become 0 and parts of a millisecond are rounded, so the frames always stand
    // for whole milliseconds unless they are capped.
    const double ms = std::max<double>(0, double(intakeRound((fadeIn ? m_fadeInBox : m_fadeOutBox)->value())));
    const int rate = m_selected->audio->audio.rate;
    // 50 ms at 44,100 frames per second make 2,205 frames. A fade longer than the trimmed part is
    // held to its length.
    const std::int64_t frames = std::min(intakeRound(ms * rate / 1000.0), SampleIntakeWords::trimmedFrames(*m_selected));
    audio::ImportEdits edits = m_selected->edits;
    (fadeIn ? edits.fadeInFrames : edits.fadeOutFrames) = frames;
    storeEdits(edits);
    refreshLoudness();
}

void SampleIntakeWindow::onResetTrim() {
    if (!m_selected) return;
    audio::ImportEdits edits = m_selected->edits;
    edits.trimStart = 0;
    // No trim end means up to the last frame, as value_or in onLoopToggled shows.
    edits.trimEnd.reset();
    storeEdits(edits);
    updateInfo();
    refreshAll();
}

void SampleIntakeWindow::onLoopToggled() {
    // Before the checks, so the label follows the switch also when code has set it.
    showLoopState();
    if (m_updating || !m_selected || m_waveChannel.empty()) return;
    stopPlayback();
    audio::ImportEdits edits = m_selected->edits;
    if (m_loopSwitch->isChecked()) {
        const std::int64_t start = edits.trimStart;
        // Both ends count as part of the sound, hence the size minus one.
        const std::int64_t end = edits.trimEnd.value_or(std::int64_t(m_waveChannel.size()) - 1);
        // Counts the distance, not the frames: 0 to 7 is refused and 0 to 8 is accepted. It also
        // leaves the snapping below a range that is not empty.
        if (end - start < 8) {
            setStatus(QStringLiteral("The sample is too short to loop."));
            // Puts the switch back without this handler taking it as a new choice, then corrects
            // the label. The edits were not stored, so the sample stays as it was.
            m_updating = true;
            m_loopSwitch->setChecked(false);
            m_updating = false;
            showLoopState();
            return;
        }
        // Loop points from the file itself are preferred, but only if both are there, in the right
        // order and inside the trimmed part.
        const auto& info = m_selected->audio->sampleInfo;
        if (info && info->loopStart && info->loopEnd && *info->loopStart >= start && *info->loopStart < *info->loopEnd &&
            *info->loopEnd <= end) {
            edits.loop = audio::FrameLoop(*info->loopStart, *info->loopEnd);
        } else {
            // Otherwise the second half is looped. With a trim of 0 to 48,000 the start is looked
            // for at 24,000 and can be at most 47,999; the end is then searched between one past
            // the start and 48,000. These limits keep the end after the start whatever the
            // snapping finds.
            const std::int64_t loopStart = snapStart(start + (end - start) / 2, start, end - 1);
            edits.loop = audio::FrameLoop(loopStart, snapEnd(end, loopStart + 1, end));
        }
    } else {
        edits.loop.reset();
    }
    storeEdits(edits);
    m_fadeOutBox->setEnabled(!edits.loop);
    updateInfo();
    refreshAll();
}

// Holds the frame between low and high, with snapping on moves it to a zero crossing, and holds it
// again because the crossing may lie outside the limits. low must not be above high, as std::clamp
// requires.
std::int64_t SampleIntakeWindow::snapStart(std::int64_t frame, std::int64_t low, std::int64_t high) const {
    std::int64_t f = std::clamp(frame, low, high);
    if (m_snapBox->isChecked() && !m_waveChannel.empty())
        f = std::clamp(audio::ImportTools::snapToZeroCrossing(m_waveChannel, f, 256), low, high);
    return f;
}

// The end frame is itself still played, so it is the frame after it that is snapped. For 999 the
// search starts at 1,000; a crossing found at 1,010 makes the end 1,009.
std::int64_t SampleIntakeWindow::snapEnd(std::int64_t frame, std::int64_t low, std::int64_t high) const {
    std::int64_t f = std::clamp(frame, low, high);
    if (m_snapBox->isChecked() && !m_waveChannel.empty())
        f = std::clamp(audio::ImportTools::snapToZeroCrossing(m_waveChannel, f + 1, 256) - 1, low, high);
    return f;
}

// Sets both buttons, so one of the two is on. A wish for the like kind is honoured only when it is
// enabled and there are programs; otherwise the plain kind is chosen.
void SampleIntakeWindow::onProgramKind(bool like) {
    const bool chosen = like && m_likeProgramRadio->isEnabled() && !m_programs.empty();
    m_plainProgramRadio->setChecked(!chosen);
    m_likeProgramRadio->setChecked(chosen);
}

// Picking a program in the list is taken as choosing the like kind.
void SampleIntakeWindow::onLikeChanged() {
    if (m_updating || m_likeCombo->selectedIndex() < 0) return;
    m_likeProgramRadio->setChecked(true);
    m_plainProgramRadio->setChecked(false);
}

void SampleIntakeWindow::onNameChanged() {
    if (m_updating) return;
    // The note is dropped once the user types another name. The buttons are refreshed because the
    // name is part of the check that enables Create.
    m_note.clear();
    updateButtons();
}

// ---- loudness ----

void SampleIntakeWindow::initLoudness() {
    QStringList names;
    for (const std::string& name : audio::LoudnessPlan::names()) names.append(QString::fromStdString(name));
    m_updating = true;
    m_peakCombo->setItems(names);
    // Set under the flag and before the signal is connected, so no measurement starts while the
    // window is built.
    m_peakCombo->setSelectedIndex(1);
    m_updating = false;
    connect(m_peakCombo, &ui::ChoicePicker::selectedIndexChanged, this, [this] {
        safe(QStringLiteral("Peak"), [this] {
            if (!m_updating) refreshLoudness();
        });
    });
}

void SampleIntakeWindow::onEvenOutChanged() {
    if (m_updating) return;
    m_peakCombo->setEnabled(m_evenOutBox->isChecked());
    // Goes through enableEdits, which frees the gain and normalize controls when the box is off
    // and lets showLoudnessGain take them over when it is on. The preview is started or dropped
    // after that.
    showSample();
    refreshLoudness();
}

void SampleIntakeWindow::refreshLoudness() {
    // Counted up even when nothing is started, so a computation still running for the earlier
    // state throws its result away. While the box stays on the old preview is kept until the new
    // one is ready.
    const int generation = ++m_loudnessGeneration;
    if (!m_evenOutBox->isChecked() || m_samples.empty()) {
        m_levelPreview.reset();
        return;
    }
    detachFlow(QStringLiteral("Loudness"), refreshLoudnessAsync(generation));
}

QCoro::Task<> SampleIntakeWindow::refreshLoudnessAsync(int generation) {
    SampleIntakeRun run(this);
    // A burst of edits starts one computation.
    QTimer wait;
    // Each call waits by itself. Edits at 0, 100 and 200 ms wake at 250, 350 and 450; the first
    // two find a newer generation and leave, and only the third computes.
    wait.setSingleShot(true);
    wait.start(250);
    co_await wait;
    if (generation != m_loudnessGeneration || m_closed) co_return;
    // Taken after the wait, so the computation sees the latest list.
    const std::vector<SamplePtr> ordered = audio::ImportPlan::inKeyOrder(m_samples);
    const int index = m_peakCombo->selectedIndex();
    // An index outside the names, such as -1 for no choice, falls back to -0.3. planLoudnessAsync
    // repeats this rule, and the two must agree or the preview would differ from the planned
    // levels.
    const std::optional<double> target =
        index >= 0 && index < int(audio::LoudnessPlan::names().size()) ? audio::LoudnessPlan::targetAt(index) : std::optional<double>(-0.3);
    ++m_loudnessComputations;
    beginBusy();
    std::optional<audio::LoudnessResult> result;
    std::exception_ptr fault;
    try {
        // All the samples go in as a single layer.
        std::vector<std::vector<SamplePtr>> layers;
        layers.push_back(ordered);
        auto future = intakeWorker([layers, target] { return audio::LoudnessPlan::compute(layers, target); });
        result = intakeTake(co_await future);
    } catch (...) {
        fault = std::current_exception();
    }
    endBusy();
    if (fault) {
        // Faults in the data are told to the user; others are only traced, since the preview runs
        // without being asked for.
        try {
            std::rethrow_exception(fault);
        } catch (const audio::InvalidDataError& failure) {
            setStatus(QStringLiteral("Could not measure the loudness: ") + QString::fromUtf8(failure.what()));
        } catch (...) {
            traceFault(QStringLiteral("Loudness"), std::current_exception());
        }
        co_return;
    }
    // Checked a second time, because samples may have been edited while the levels were computed.
    if (generation != m_loudnessGeneration || m_closed) co_return;
    m_levelPreview = std::move(result);
    // The preview has to be stored first, since the knob's text is read from it.
    showLoudnessGain();
    if (m_levelPreview->problem) setStatus(QString::fromStdString(*m_levelPreview->problem));
}

// Gives no value when the levels are not to be evened out. Unlike the preview it has no wait, no
// busy mark and no generation check, and its faults go to the caller. The list is taken by value
// so that it lasts through the wait.
QCoro::Task<std::optional<audio::LoudnessResult>> SampleIntakeWindow::planLoudnessAsync(std::vector<SamplePtr> samples) {
    if (!m_evenOutBox->isChecked()) co_return std::nullopt;
    const int index = m_peakCombo->selectedIndex();
    const std::optional<double> target =
        index >= 0 && index < int(audio::LoudnessPlan::names().size()) ? audio::LoudnessPlan::targetAt(index) : std::optional<double>(-0.3);
    std::vector<std::vector<SamplePtr>> layers;
    layers.push_back(std::move(samples));
    auto future = intakeWorker([layers, target] { return audio::LoudnessPlan::compute(layers, target); });
    audio::LoudnessResult result = intakeTake(co_await future);
    co_return result;
}

audio::ImportEdits SampleIntakeWindow::playEdits(const SamplePtr& sample) const {
    // Playback uses the evened levels once a preview is there; until then the sample sounds with
    // its own edits.
    if (m_evenOutBox->isChecked() && m_levelPreview) return audio::LoudnessResult::apply(*m_levelPreview, sample)->edits;
    return sample->edits;
}

// ---- playback ----

void SampleIntakeWindow::stopPlayback() {
    // Counted up first, so a render still under way is not played afterwards, even if the player
    // fails to stop.
    ++m_playGeneration;
    try {
        // Faults are swallowed here and below so that selecting a sample or changing an edit is
        // not broken off by the player. The player is stopped also after the window has closed,
        // but its buttons are then left alone.
        if (m_player.stop) m_player.stop();
    } catch (...) {
    }
    if (m_closed) return;
    try {
        m_loopPlayButton->setChecked(false);
        m_playButton->setChecked(false);
    } catch (...) {
    }
}

// Uses only its arguments, so playAsync can run it on the worker. A sound without a loop is
// returned as rendered. With a loop it is parsed again and either repeated or cut after the loop
// end.
std::vector<std::uint8_t> SampleIntakeWindow::renderForPlay(const audio::AudioBuffer& buffer, const audio::ImportEdits& edits,
                                                            bool loop) {
    const audio::RenderedSample rendered = audio::SampleRender::render(buffer, edits);
    std::vector<std::uint8_t> bytes = audio::SampleRender::toWav(rendered);
    if (!rendered.loop) return bytes;
    const audio::SampleAudio::Wav wav = audio::SampleAudio::parse(bytes);
    if (loop) return audio::SampleAudio::renderLoop(wav, 0, rendered.loop->first, rendered.loop->second, 30.0);
    // Plain play of a looping sample: what follows the loop end is never heard.
    const std::size_t keep = std::size_t(rendered.loop->second + 1) * 2;
    // The loop end is a played frame, hence the one added, and a frame takes two bytes: an end of
    // 999 keeps 1,000 frames or 2,000 bytes. The smaller length is used in case the data is
    // shorter.
    return audio::SampleAudio::build(1, wav.rate, audio::ByteSpan(wav.data.data(), std::min(keep, wav.data.size())));
}

QCoro::Task<> SampleIntakeWindow::playAsync(bool loop) {
    SampleIntakeRun run(this);
    QString file;
    try {
        stopPlayback();
        // Read after stopPlayback, which counts it up. Taken earlier, it would never match and
        // nothing would be played.
        const int generation = m_playGeneration;
        const SamplePtr sample = m_selected;
        if (!sample) co_return;
        file = QString::fromStdString(sample->fileName());
        // Copied before the worker starts, so edits made during the render do not reach this
        // playback.
        const audio::ImportEdits edits = playEdits(sample);
        if (loop && !edits.loop) co_return;
        std::vector<std::uint8_t> bytes;
        std::exception_ptr fault;
        try {
            auto future = intakeWorker([audio = sample->audio, edits, loop] { return renderForPlay(audio->audio, edits, loop); });
            bytes = intakeTake(co_await future);
            // Back through the event loop before playing, also when the render was done at once,
            // so that a stop asked meanwhile is seen.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            // The generation is compared after each wait, since Stop, another selection or a
            // second play may have come in between. The later one then owns the player and the
            // buttons.
            if (generation == m_playGeneration && !m_closed) {
                if (!m_player.play) throw std::runtime_error("no sound player is set up");
                QByteArray wav(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
                co_await m_player.play(std::move(wav));
            }
            if (generation == m_playGeneration && !m_closed) {
                // Set only after the player has taken the sound, and both are set, so just the
                // button of this kind of play is lit.
                m_playButton->setChecked(!loop);
                m_loopPlayButton->setChecked(loop);
                setStatus(loop ? QStringLiteral("Playing ") + file + QStringLiteral(" with its loop. Stop ends it.")
                               : QStringLiteral("Playing ") + file + QLatin1Char('.'));
            }
        } catch (...) {
            fault = std::current_exception();
        }
        // A fault in a play that has been replaced is kept quiet, as it would cover the status of
        // the newer one. stopPlayback clears the buttons before the text is set.
        if (fault && generation == m_playGeneration && !m_closed) {
            stopPlayback();
            setStatus(QStringLiteral("Could not play ") + file + QStringLiteral(": ") + intakeFaultText(fault));
        }
    } catch (...) {
        setStatus(QStringLiteral("Could not play: ") + intakeFaultText(std::current_exception()));
    }
}

}  // namespace plexa::views
