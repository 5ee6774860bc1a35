// SampleEditorWindow: opening and closing, the list, the selection, readouts and users, the
// guard, status line and busy ring, waveforms, zoom and the loop close-up, and playback.
// Multisamples and keyboards are in sample_editor_multisamples.cpp.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Audio/Formats/sample_audio.hpp"
#include "Duderu.UI/Controls/Drawing/even_grid.hpp"
#include "Duderu.UI/Controls/Keyboard/key_zone.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Parameters/rotary_knob.hpp"
#include "Duderu.UI/Controls/Graphs/sample_waveform.hpp"
#include "Duderu.UI/Controls/Panel/section_frame.hpp"
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Engine/count_words.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/Controls/progress_ring.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/sample_player.hpp"
#include "Shell/window_placement.hpp"
#include "files/folder/dir.hpp"
#include "files/own/own_folders.hpp"
#include "files/held/unique_fd.hpp"
#include "files/beneath/folder_emptying.hpp"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace plexa::views {

namespace {

using namespace std::chrono_literals;

std::map<QString, QPointer<SampleEditorWindow>>& sampleEditorRegistry() {
    static std::map<QString, QPointer<SampleEditorWindow>> registry;
    return registry;
}

QString& sampleEditorSessionFolder() {
    static QString folder;
    return folder;
}

// The engine's folder of audition files in the private temporary folder: one session folder of
// WAV files per engine run below it.
constexpr const char* kEngineSamplesFolder = "samples";

int& sampleEditorPageSize() {
    static int size = SampleEditorWindow::kPageSize;
    return size;
}

QString sampleEditorGrouped(qint64 value) { return QLocale().toString(static_cast<qlonglong>(value)); }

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

QByteArray sampleEditorReadFile(const QString& path, QString& failure) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

// Reads the engine's WAV and keeps its first channel (the loop close-up's audio).
SampleEditorAudio sampleEditorFirstChannel(QString path) {
    SampleEditorAudio out;
    try {
        const QByteArray bytes = sampleEditorReadFile(path, out.failure);
        if (!out.failure.isEmpty()) return out;
        const auto wav = audio::SampleAudio::parse(
            audio::ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
        out.channel = engine::SamplePanel::firstChannel(wav);
    } catch (const std::exception& failure) {
        out.failure = QString::fromUtf8(failure.what());
    }
    return out;
}

// Reads the engine's WAV for playback; with a loop, renders the head and about 30 seconds of loop.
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
            out.bytes = QByteArray(reinterpret_cast<const char*>(rendered.data()), qsizetype(rendered.size()));
        }
        out.wav->data.clear();
    } catch (const std::exception& failure) {
        out.failure = QString::fromUtf8(failure.what());
        out.wav.reset();
    }
    return out;
}

// A failure of a step that is not the engine's own: it goes to the crash log.
class SampleEditorStepFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

// ---- Class-wide ----

QCoro::Task<> SampleEditorWindow::showForAsync(QWidget* owner, engine::EngineClient* client, QString packageId,
                                               QString name) {
    if (SampleEditorWindow* open = openFor(packageId)) {
        open->show();
        open->raise();
        open->activateWindow();
        co_return;
    }
    auto* window = new SampleEditorWindow(client, packageId, name, owner);
    shell::WindowPlacement::fitToScreen(*window, owner);
    window->show();
    QPointer<SampleEditorWindow> alive(window);
    co_await window->loadAsync();
    (void)alive;
}

SampleEditorWindow* SampleEditorWindow::openFor(const QString& packageId) {
    auto& registry = sampleEditorRegistry();
    auto found = registry.find(packageId);
    if (found == registry.end()) return nullptr;
    if (!found->second) {
        registry.erase(found);
        return nullptr;
    }
    return found->second.data();
}

void SampleEditorWindow::closeAll() {
    std::vector<QPointer<SampleEditorWindow>> windows;
    for (auto& [id, window] : sampleEditorRegistry()) windows.push_back(window);
    for (auto& window : windows) {
        try {
            if (window) window->close();
        } catch (...) {
            // One window that cannot close keeps no other open.
        }
    }
}

int SampleEditorWindow::pageSize() { return sampleEditorPageSize(); }

void SampleEditorWindow::setPageSize(int size) { sampleEditorPageSize() = std::max(1, size); }

QString SampleEditorWindow::engineSessionFolder() { return sampleEditorSessionFolder(); }

void SampleEditorWindow::setEngineSessionFolder(const QString& folder) { sampleEditorSessionFolder() = folder; }

void SampleEditorWindow::deleteEngineSessionFolder() noexcept {
    try {
        namespace fs = std::filesystem;
        const QString remembered = sampleEditorSessionFolder();
        if (remembered.trimmed().isEmpty()) return;
        // The engine's samples folder, held beneath the private temporary folder the app gives the
        // engine; the folder remembered is one name right in that folder's place, as the engine
        // names its session folder there. Nothing else is ever removed.
        const std::optional<quorvex::Dir> parent =
            quorvex::own_folder(quorvex::OwnFolder::Temporary, {.below = kEngineSamplesFolder, .make = false}).if_there();
        if (!parent) return;
        const fs::path folder = QDir::cleanPath(remembered).toStdString();
        const std::string name = folder.filename().string();
        if (folder.parent_path() != parent->shown() || name.empty() || name == "." || name == "..") return;
        // Judged and emptied through the folder's own descriptor, opened beneath the samples folder
        // with no link followed: a folder swapped for another after the check leads nowhere.
        const std::optional<quorvex::Dir> held = parent->folder_if_there(name);
        if (!held) return;
        std::vector<std::string> files;
        for (const quorvex::HeldEntry& entry : held->list()) {
            if (!S_ISREG(entry.info.st_mode)) return;
            const std::string extension = fs::path(entry.name).extension().string();
            if (QString::fromStdString(extension).compare(QLatin1String(".wav"), Qt::CaseInsensitive) != 0) return;
            files.push_back(entry.name);
        }
        for (const std::string& file : files) held->remove_file(file);
        if (parent->remove_empty_folder(name)) sampleEditorSessionFolder().clear();
    } catch (...) {
        // Housekeeping while the app closes: nothing may stop it.
    }
}

// ---- Construction and closing ----

SampleEditorWindow::SampleEditorWindow(engine::EngineClient* client, QString packageId, const QString& name,
                                       QWidget* owner)
    : QWidget(owner, Qt::Window), m_client(client), m_packageId(std::move(packageId)) {
    setAttribute(Qt::WA_DeleteOnClose);
    m_playhead.setInterval(33);
    m_player = new shell::SamplePlayer(this);
    buildLayout(name);
    LabelText->setText(name);
    m_loopPlayTip = LoopPlayButton->toolTip();
    sampleEditorRegistry()[m_packageId] = this;

    connect(PageBar, &ui::SegmentedControl::selectedIndexChanged, this, &SampleEditorWindow::onPageChanged);
    connect(FilterBox, &QLineEdit::textChanged, this, [this] { onFilterChanged(); });
    connect(SampleList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { onSampleSelected(); });
    connect(MsList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { onMsSelected(); });
    connect(ZoneList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { onZoneSelected(); });
    connect(MsDeleteButton, &QAbstractButton::clicked, this, &SampleEditorWindow::onMsDelete);
    connect(MsPicker, &QComboBox::currentIndexChanged, this, &SampleEditorWindow::onMsPicked);
    connect(SampleKeys, &ui::PianoKeyboard::notePressed, this, &SampleEditorWindow::onKeyPressed);
    connect(MsKeys, &ui::PianoKeyboard::notePressed, this, &SampleEditorWindow::onKeyPressed);
    connect(PlayButton, &QAbstractButton::clicked, this, &SampleEditorWindow::onPlay);
    connect(IndexPlayButton, &QAbstractButton::clicked, this, &SampleEditorWindow::onPlay);
    connect(LoopPlayButton, &QAbstractButton::clicked, this, &SampleEditorWindow::onLoopPlay);
    connect(JoinPlayButton, &QAbstractButton::clicked, this, &SampleEditorWindow::onLoopPlay);
    for (ui::LampSwitch* stop : m_stopSwitches) connect(stop, &QAbstractButton::clicked, this, &SampleEditorWindow::onStop);
    connect(ZoomInButton, &QAbstractButton::clicked, this, &SampleEditorWindow::onZoomIn);
    connect(ZoomOutButton, &QAbstractButton::clicked, this, &SampleEditorWindow::onZoomOut);
    connect(ShowLoopButton, &QAbstractButton::clicked, this, &SampleEditorWindow::onShowLoop);
    connect(WholeButton, &QAbstractButton::clicked, this, &SampleEditorWindow::onZoomFit);
    connect(Wave, &ui::SampleWaveform::viewChanged, this, [this] { safe("Zoom", [this] { updateZoomUi(); }); });
    connect(JoinViewKnob, &ui::RotaryKnob::valueChanged, this, [this] { safe("Join", [this] { updateJoin(); }); });
    connect(&m_playhead, &QTimer::timeout, this, [this] { onClock(); });
    connect(m_player, &shell::SamplePlayer::ended, this,
            [this] { QMetaObject::invokeMethod(this, [this] { safe("Ended", [this] { stopPlayback(); }); }, Qt::QueuedConnection); });
    Wave->installEventFilter(this);

    if (!shell::SamplePlayer::playerAvailable()) {
        for (ui::LampSwitch* button : {PlayButton, LoopPlayButton, JoinPlayButton, IndexPlayButton})
            button->setToolTip(QString::fromLatin1(shell::SamplePlayer::kNoPlayerText));
        m_loopPlayTip = QString::fromLatin1(shell::SamplePlayer::kNoPlayerText);
    }
    updateJoin();
    updateButtons();
}

SampleEditorWindow::~SampleEditorWindow() {
    auto& registry = sampleEditorRegistry();
    auto found = registry.find(m_packageId);
    if (found != registry.end() && (found->second == this || !found->second)) registry.erase(found);
}

void SampleEditorWindow::closeEvent(QCloseEvent* event) {
    safe("Close", [this] {
        m_closed = true;
        stopPlayback();
        m_playhead.stop();
        m_player->stop();
        auto& registry = sampleEditorRegistry();
        auto found = registry.find(m_packageId);
        if (found != registry.end() && found->second == this) registry.erase(found);
    });
    QWidget::closeEvent(event);
}

void SampleEditorWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- Guard, status, busy ----

void SampleEditorWindow::safe(const char* name, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& failure) {
        qWarning("SampleEditor.%s: %s", name, failure.what());
        setStatus(QString::fromUtf8(failure.what()));
    } catch (...) {
        qWarning("SampleEditor.%s: unknown failure", name);
        setStatus(QStringLiteral("Something went wrong."));
    }
}

void SampleEditorWindow::setStatus(const QString& text) {
    if (!m_closed) StatusText->setText(text);
}

void SampleEditorWindow::beginBusy() {
    ++m_busyCount;
    if (m_closed) return;
    Busy->setVisible(true);
    Busy->setActive(true);
}

void SampleEditorWindow::endBusy() {
    m_busyCount = std::max(0, m_busyCount - 1);
    if (m_closed) return;
    Busy->setVisible(m_busyCount > 0);
    Busy->setActive(m_busyCount > 0);
}

void SampleEditorWindow::finishStep() {
    ++m_settled;
    Q_EMIT settled();
}

QCoro::Task<engine::Json> SampleEditorWindow::callAsync(const char* method, engine::Json params,
                                                        std::chrono::milliseconds timeout) {
    if (!m_client) throw engine::EngineException(engine::EngineError{QStringLiteral("EngineDown"), QStringLiteral("The engine stopped.")});
    QPointer<engine::EngineClient> client = m_client;
    engine::Json result = co_await client->callAsync(QString::fromLatin1(method), std::move(params), timeout);
    co_return result;
}

// ---- The list ----

QCoro::Task<> SampleEditorWindow::loadAsync() {
    QPointer<SampleEditorWindow> self(this);
    m_wavPaths.clear();
    beginBusy();
    setStatus(QStringLiteral("Reading samples\u2026"));
    try {
        int offset = 0;
        bool first = true;
        engine::SampleListSummary summary;
        int total = 0;
        for (;;) {
            engine::Json params = engine::JsonArgs::of("packageId", m_packageId, "offset", offset, "limit", pageSize());
            const engine::Json reply = co_await callAsync("sample.list", std::move(params), 10min);
            if (!self || m_closed) co_return;
            const engine::SampleListPage page = engine::SampleEditorJson::parseListPage(reply);
            std::vector<engine::SampleRow> shown;
            for (const engine::SampleItem& item : page.samples) {
                engine::SampleRow row = engine::SampleRow::from(item);
                if (engine::SampleBrowsingMath::matches(item, m_filter)) shown.push_back(row);
                m_itemsById[item.id] = item;
                m_allRows.push_back(std::move(row));
            }
            {
                const bool filling = std::exchange(m_fillingSamples, true);
                m_shown->append(std::move(shown));
                m_fillingSamples = filling;
            }
            total = page.total;
            if (first) {
                first = false;
                summary = page.summary;
                SummaryText->setText(engine::SampleBrowsingMath::summaryText(page.total, summary.totalBytes));
                NoteText->setText(engine::SampleBrowsingMath::listNoteText(summary));
                for (int row = 0; row < m_shown->rowCount(); ++row) {
                    if (!m_shown->at(row)->item.audio) continue;
                    const QModelIndex index = m_shown->index(row);
                    SampleList->setCurrentIndex(index);
                    SampleList->scrollTo(index);
                    break;
                }
            }
            updateListCount();
            setStatus("Reading samples\u2026 " + sampleEditorGrouped(qint64(m_allRows.size())) + " of " +
                      sampleEditorGrouped(page.total));
            if (!page.nextOffset || *page.nextOffset <= offset) break;
            offset = *page.nextOffset;
        }
        setStatus(engine::SampleBrowsingMath::loadedStatus(summary, total));
    } catch (const engine::EngineException& failure) {
        if (self) setStatus("Could not read samples: " + failure.error().message);
    } catch (const std::exception& failure) {
        if (self) setStatus("Could not read samples: " + QString::fromUtf8(failure.what()));
    }
    if (!self) co_return;
    endBusy();
    finishStep();
}

void SampleEditorWindow::updateListCount() {
    if (m_page == 2)
        ListTrailer->setText(engine::CountWords::of(m_msRows->rowCount(), QStringLiteral("multisample")));
    else
        ListTrailer->setText(engine::CountWords::of(m_shown->rowCount(), QStringLiteral("sample")));
}

void SampleEditorWindow::onFilterChanged() {
    safe("Filter", [this] {
        m_filter = FilterBox->text();
        QString keep;
        if (const engine::SampleRow* row = m_shown->at(SampleList->currentIndex().row()))
            keep = row->id;
        else if (m_currentItem)
            keep = m_currentItem->id;
        const bool filling = std::exchange(m_fillingSamples, true);
        try {
            std::vector<engine::SampleRow> shown;
            for (const engine::SampleRow& row : m_allRows)
                if (engine::SampleBrowsingMath::matches(row.item, m_filter)) shown.push_back(row);
            m_shown->setRows(std::move(shown));
            if (!keep.isEmpty())
                for (int row = 0; row < m_shown->rowCount(); ++row)
                    if (m_shown->at(row)->id == keep) {
                        SampleList->setCurrentIndex(m_shown->index(row));
                        SampleList->scrollTo(m_shown->index(row));
                        break;
                    }
        } catch (...) {
            m_fillingSamples = filling;
            throw;
        }
        m_fillingSamples = filling;
        if (m_msLoaded) fillMsList();
        updateListCount();
    });
}

// ---- Pages ----

void SampleEditorWindow::onPageChanged(int index) {
    if (index < 0) return;
    shell::detach(QStringLiteral("SampleEditor.Page"), pageChangedAsync(index));
}

void SampleEditorWindow::setPage(int page) {
    m_page = page;
    SamplePage->setVisible(page == 0);
    LoopPage->setVisible(page == 1);
    MsPage->setVisible(page == 2);
    SampleList->setVisible(page != 2);
    MsList->setVisible(page == 2);
    ListFrame->setTitle(page == 2 ? QStringLiteral("MULTISAMPLES") : QStringLiteral("SAMPLES"));
    static const QString names[] = {QStringLiteral("SAMPLE EDIT"), QStringLiteral("LOOP EDIT"),
                                    QStringLiteral("MULTISAMPLE EDIT")};
    PageNameText->setText(names[std::clamp(page, 0, 2)]);
    MsPicker->setVisible(page == 0 && m_sampleMultisamples.size() > 1);
    updateListCount();
    updateMsTitle();
    if (page == 1) updateJoin();
    if (PageBar->selectedIndex() != page) PageBar->setSelectedIndex(page);
}

QCoro::Task<> SampleEditorWindow::pageChangedAsync(int page) {
    QPointer<SampleEditorWindow> self(this);
    try {
        setPage(page);
        if (page == 2) {
            if (m_msLoaded) {
                syncMsRow();
                syncZoneRow();
                updateKeyboards();
            } else {
                co_await loadMultisamplesAsync();
            }
        } else {
            if (page == 1) {
                co_await ensureAudioAsync();
                if (!self) co_return;
            }
            if (m_currentDetail) co_await showSampleOnKeyboardAsync(*m_currentDetail);
        }
    } catch (const engine::EngineException& failure) {
        if (self)
            setStatus((page == 2 ? "Could not read Multisamples: " : "Could not show the sample: ") +
                      failure.error().message);
    } catch (const std::exception& failure) {
        if (self)
            setStatus((page == 2 ? "Could not read Multisamples: " : "Could not show the sample: ") +
                      QString::fromUtf8(failure.what()));
    }
    if (self) finishStep();
}

// ---- Selecting a sample ----

void SampleEditorWindow::onSampleSelected() {
    if (m_fillingSamples) return;
    const engine::SampleRow* row = m_shown->at(SampleList->currentIndex().row());
    if (!row) return;
    if (m_currentItem && row->id == m_currentItem->id && m_currentDetail) return;
    shell::detach(QStringLiteral("SampleEditor.Select"), sampleSelectedAsync(row->item));
}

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

QCoro::Task<> SampleEditorWindow::selectAsync(engine::SampleItem item) {
    QPointer<SampleEditorWindow> self(this);
    stopPlayback();
    const std::uint32_t generation = ++m_selectionGeneration;
    m_currentItem = item;
    m_currentDetail.reset();
    m_currentPeaks.reset();
    m_closeUpAudio.reset();
    m_closeUpId.clear();
    TitleText->setText(item.name);
    FormatText->setText(QString());
    FormatText->setToolTip(QString());
    UsedByNote->setText(QString());
    m_usedByRows->setRows({});
    showFields(std::nullopt);
    showWaves();
    updateButtons();
    updateKeyboards();
    beginBusy();
    int failureKind = 0;
    QString keyboardNote;
    auto current = [&] { return self && !m_closed && generation == m_selectionGeneration; };
    try {
        const engine::Json reply = co_await callAsync(
            "sample.detail", engine::JsonArgs::of("packageId", m_packageId, "sample", item.id), 5min);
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
            try {
                co_await showSampleOnKeyboardAsync(detail);
            } catch (const engine::EngineException& failure) {
                keyboardNote = "Could not show the Multisample: " + failure.error().message;
            } catch (...) {
                shell::CrashReporter::logCrash(QStringLiteral("SampleEditor.SelectAsync.Keyboard"), std::current_exception());
                keyboardNote = engine::SampleBrowsingMath::showFailureText(item.name, 2);
            }
            if (current() && !keyboardNote.isEmpty()) setStatus(keyboardNote);
            if (current()) {
                failureKind = 3;
                if (item.audio && m_currentDetail->audio) {
                    const std::optional<std::int64_t> frames = m_currentDetail->frames ? m_currentDetail->frames : item.frames;
                    const int buckets = engine::SampleBrowsingMath::peakBucketsFor(frames);
                    const engine::Json peaks = co_await callAsync(
                        "sample.peaks",
                        engine::JsonArgs::of("packageId", m_packageId, "sample", item.id, "buckets", buckets), 5min);
                    if (current()) {
                        m_currentPeaks = engine::SampleEditorJson::parsePeaks(peaks);
                        showWaves();
                        updateButtons();
                        QString status = item.name + ": " + sampleEditorGrouped(m_currentPeaks->frames) + " frames.";
                        const QString hint = engine::SampleBrowsingMath::loopPlayHint(m_currentDetail->fields);
                        if (!hint.isEmpty()) status += QLatin1Char(' ') + hint;
                        if (!keyboardNote.isEmpty()) status += QLatin1Char(' ') + keyboardNote;
                        setStatus(status);
                        if (m_page == 1) co_await ensureAudioAsync();
                    }
                } else {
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
    if (!self) co_return;
    endBusy();
    finishStep();
}

void SampleEditorWindow::showUsedBy(const engine::SampleDetail& detail) {
    try {
        std::vector<engine::UsedByLine> lines = engine::SampleBrowsingMath::usedByLines(detail);
        UsedByNote->setText(lines.empty() ? detail.note : QString());
        m_usedByRows->setRows(std::move(lines));
        UsedByList->setToolTip(detail.note);
    } catch (...) {
        shell::CrashReporter::logCrash(QStringLiteral("SampleEditor.UsedBy"), std::current_exception());
        UsedByNote->setText(engine::SampleBrowsingMath::showFailureText(detail.name, 1));
    }
}

void SampleEditorWindow::showFields(const std::optional<engine::SampleFields>& fields) {
    using engine::SamplePanel;
    const bool looped = fields && fields->hasLoop();
    const std::optional<std::int64_t> none;
    StartText->setText(SamplePanel::frames(fields ? fields->start : none));
    const QString loopStart = SamplePanel::frames(looped ? fields->loopStart : none);
    LoopStartText->setText(loopStart);
    JoinLoopStartText->setText(loopStart);
    const QString end = SamplePanel::frames(fields ? fields->end : none);
    EndText->setText(end);
    JoinEndText->setText(end);
    std::optional<int> rate = m_currentDetail && m_currentDetail->rate ? m_currentDetail->rate
                              : m_currentItem                          ? m_currentItem->rate
                                                                       : std::nullopt;
    const QString length = SamplePanel::loopLength(fields, rate);
    LoopLengthText->setText(length);
    JoinLengthText->setText(length);
    LoopText->setText(SamplePanel::loopState(fields));
    LoopTuneText->setText(SamplePanel::loopTune(fields));
    if (m_currentItem && !m_currentItem->keyName.isEmpty())
        OriginalKeyText->setText(m_currentItem->keyName);
    else if (m_currentItem && m_currentItem->key)
        OriginalKeyText->setText(QString::number(*m_currentItem->key));
    else
        OriginalKeyText->setText(QString(QChar(0x2014)));
    Readouts->setToolTip(engine::SampleBrowsingMath::fieldsText(fields));
    LoopNoteText->setText(fields ? engine::SampleBrowsingMath::loopPlayHint(fields) : QString());
}

// ---- Waveforms, switches, zoom, loop close-up ----

void SampleEditorWindow::showWaves() {
    const std::optional<engine::SampleFields> fields = m_currentDetail ? m_currentDetail->fields : std::nullopt;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> loopStart;
    std::optional<std::int64_t> end;
    bool looped = false;
    if (m_currentPeaks) {
        for (const engine::SampleMarker& marker : engine::SampleBrowsingMath::markers(fields, m_currentPeaks->frames)) {
            if (marker.slot == engine::MarkerSlot::Start) start = marker.frame;
            if (marker.slot == engine::MarkerSlot::LoopStart) loopStart = marker.frame;
            if (marker.slot == engine::MarkerSlot::End) end = marker.frame;
        }
        looped = engine::SampleBrowsingMath::loopRegion(fields, m_currentPeaks->frames).has_value();
    }
    const bool hypothesis = fields && fields->isHypothesis(QStringLiteral("loopOn"));
    for (ui::SampleWaveform* wave : {Wave, Overview, IndexWave}) {
        if (m_currentPeaks)
            wave->setPeaks(QVector<float>(m_currentPeaks->min.begin(), m_currentPeaks->min.end()),
                           QVector<float>(m_currentPeaks->max.begin(), m_currentPeaks->max.end()));
        else
            wave->setPeaks({}, {});
        wave->setFrames(m_currentPeaks ? m_currentPeaks->frames : 0);
        wave->setRate(m_currentPeaks && m_currentPeaks->rate > 0 ? m_currentPeaks->rate : 48000);
        wave->setStart(start);
        wave->setLoopStart(looped ? loopStart : std::nullopt);
        wave->setEnd(end);
        wave->setIsLooped(looped);
        wave->setLoopIsHypothesis(hypothesis);
        wave->setPlayhead(-1);
        wave->setView(0, 0);
    }
    updateZoomUi();
    updateJoin();
}

void SampleEditorWindow::updateButtons() {
    // Without a player the switches stay pressable: a press says what is missing.
    const bool player = shell::SamplePlayer::playerAvailable();
    const bool playable = m_currentItem && m_currentItem->audio && m_currentPeaks;
    const std::optional<engine::SampleFields> fields = m_currentDetail ? m_currentDetail->fields : std::nullopt;
    const bool loopable = playable && fields && fields->hasLoop();
    PlayButton->setEnabled(playable);
    IndexPlayButton->setEnabled(playable);
    LoopPlayButton->setEnabled(loopable);
    JoinPlayButton->setEnabled(loopable);
    const QString hint = engine::SampleBrowsingMath::loopPlayHint(fields);
    LoopPlayButton->setToolTip(player && !hint.isEmpty() ? hint : m_loopPlayTip);
    const bool peaks = m_currentPeaks.has_value();
    ZoomOutButton->setEnabled(peaks);
    ZoomInButton->setEnabled(peaks);
    WholeButton->setEnabled(peaks);
    ShowLoopButton->setEnabled(peaks && engine::SampleBrowsingMath::loopRegion(fields, m_currentPeaks->frames));
    updateLamps();
}

void SampleEditorWindow::updateLamps() {
    const bool single = m_playState && !m_playState->loop;
    const bool loop = m_playState && m_playState->loop;
    PlayButton->setChecked(single);
    IndexPlayButton->setChecked(single);
    LoopPlayButton->setChecked(loop);
    JoinPlayButton->setChecked(loop);
    for (ui::LampSwitch* button : {StopButton, ZoomOutButton, ZoomInButton, ShowLoopButton}) button->setChecked(false);
    WholeButton->setChecked(m_currentPeaks && Wave->viewStart() >= Wave->viewEnd());
}

void SampleEditorWindow::setView(std::int64_t start, std::int64_t end) {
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
            const auto view = engine::SamplePanel::zoom(m_currentPeaks->frames, Wave->viewStart(), Wave->viewEnd(), 2, 0.5);
            setView(view.start, view.end);
        }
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
            const auto view = engine::SamplePanel::loopView(m_currentDetail ? m_currentDetail->fields : std::nullopt,
                                                            m_currentPeaks->frames);
            setView(view.start, view.end);
        }
        updateLamps();
    });
}

void SampleEditorWindow::onZoomFit() {
    safe("ZoomFit", [this] {
        if (m_currentPeaks) setView(0, 0);
        updateLamps();
    });
}

bool SampleEditorWindow::onWheel(QWheelEvent* event) {
    if (!m_currentPeaks) return false;
    if (event->modifiers() & Qt::ControlModifier) return false;  // the control zooms about the pointer
    const QPoint angle = event->angleDelta();
    const double vertical = angle.y() / 120.0;
    const double horizontal = angle.x() / 120.0;
    const double delta = std::fabs(horizontal) > std::fabs(vertical) ? horizontal : vertical;
    if (delta == 0 || Wave->viewStart() >= Wave->viewEnd()) return true;
    const auto view = engine::SamplePanel::pan(m_currentPeaks->frames, Wave->viewStart(), Wave->viewEnd(), -delta);
    setView(view.start, view.end);
    return true;
}

bool SampleEditorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Wave && event->type() == QEvent::Wheel) {
        bool handled = false;
        safe("Wheel", [&] { handled = onWheel(static_cast<QWheelEvent*>(event)); });
        if (handled) return true;
    }
    if ((watched == SampleKeys || watched == MsKeys) && event->type() == QEvent::MouseMove) {
        auto* keyboard = static_cast<ui::PianoKeyboard*>(watched);
        const QPointF at = static_cast<QMouseEvent*>(event)->position();
        safe("KeyHover", [&] { onKeyHover(keyboard->keyAt(at)); });
    }
    if ((watched == SampleKeys || watched == MsKeys) && event->type() == QEvent::Leave)
        safe("KeyLeave", [this] { onKeyHover(-1); });
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> SampleEditorWindow::ensureAudioAsync() {
    if (!m_currentItem || !m_currentItem->audio || !m_currentPeaks || m_closeUpId == m_currentItem->id) co_return;
    QPointer<SampleEditorWindow> self(this);
    const std::uint32_t generation = m_selectionGeneration;
    const engine::SampleItem item = *m_currentItem;
    try {
        const QString path = co_await wavPathAsync(item);
        if (!self || m_closed || generation != m_selectionGeneration) co_return;
        SampleEditorAudio audio = co_await QtConcurrent::run(sampleEditorFirstChannel, path);
        if (!self || m_closed || generation != m_selectionGeneration) co_return;
        if (!audio.failure.isEmpty()) throw std::runtime_error(audio.failure.toStdString());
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
    const int width = static_cast<int>(std::nearbyint(JoinViewKnob->value()));
    JoinViewKnob->setValueText(QString::number(width) + " ms");
    JoinTrailer->setText(QString::number(width) + " ms each side");
    const std::vector<float>* audio =
        m_closeUpAudio && m_currentItem && m_closeUpId == m_currentItem->id ? &*m_closeUpAudio : nullptr;
    const std::optional<engine::SampleFields> fields = m_currentDetail ? m_currentDetail->fields : std::nullopt;
    const int rate = m_currentPeaks ? m_currentPeaks->rate : 48000;
    const std::int64_t n = engine::SamplePanel::framesFor(rate > 0 ? rate : 48000, width);
    engine::SideColumns before;
    engine::SideColumns after;
    if (audio) {
        before = engine::SamplePanel::beforeEnd(*audio, fields, n);
        after = engine::SamplePanel::fromLoopStart(*audio, fields, n);
    }
    const std::pair<ui::SampleWaveform*, engine::SideColumns*> sides[] = {{JoinBefore, &before}, {JoinAfter, &after}};
    for (const auto& [wave, side] : sides) {
        wave->setPeaks(QVector<float>(side->minima.begin(), side->minima.end()),
                       QVector<float>(side->maxima.begin(), side->maxima.end()));
        wave->setFrames(side->frames);
        wave->setRate(rate > 0 ? rate : 48000);
    }
    SeamText->setText(audio ? engine::SamplePanel::seam(*audio, fields) : QString(QChar(0x2014)));
}

// ---- Playback ----

std::int64_t SampleEditorWindow::playheadFor(const PlayState& state, double seconds) {
    double position = static_cast<double>(state.start) + seconds * state.rate;
    if (state.loop && position > static_cast<double>(state.loopEnd)) {
        const double span = static_cast<double>(state.loopEnd - state.loopStart + 1);
        position = static_cast<double>(state.loopStart) +
                   std::fmod(position - static_cast<double>(state.loopEnd) - 1, span);
    }
    return static_cast<std::int64_t>(position);
}

void SampleEditorWindow::onPlay() {
    shell::detach(QStringLiteral("SampleEditor.Play"), [](QPointer<SampleEditorWindow> self) -> QCoro::Task<> {
        try {
            co_await self->playAsync(false);
        } catch (const engine::EngineException& failure) {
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
        for (ui::LampSwitch* stop : m_stopSwitches) stop->setChecked(false);
    });
}

QCoro::Task<> SampleEditorWindow::playAsync(bool loop) {
    QPointer<SampleEditorWindow> self(this);
    stopPlayback();
    const std::uint32_t playTicket = m_playGeneration;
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
    auto stale = [&] {
        return !self || m_closed || ticket != m_playGeneration || selectionTicket != m_selectionGeneration;
    };
    const engine::SampleItem item = *m_currentItem;
    try {
        const QString path = co_await wavPathAsync(item);
        if (stale()) co_return;
        SampleEditorAudio audio = co_await QtConcurrent::run(sampleEditorPlayable, path, loop, fields);
        if (stale()) co_return;
        if (!audio.failure.isEmpty()) throw SampleEditorStepFailure(audio.failure.toStdString());
        stopPlayback();
        ticket = m_playGeneration;
        const int rate = audio.wav ? audio.wav->rate : 0;
        co_await m_player->playAsync(std::move(audio.bytes));
        if (stale()) co_return;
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

QCoro::Task<QString> SampleEditorWindow::wavPathAsync(engine::SampleItem item) {
    auto known = m_wavPaths.find(item.id);
    if (known != m_wavPaths.end() && QFileInfo::exists(known->second)) co_return known->second;
    QPointer<SampleEditorWindow> self(this);
    const engine::Json reply = co_await callAsync(
        "sample.wav", engine::JsonArgs::of("packageId", m_packageId, "sample", item.id), 5min);
    const engine::SampleWav wav = engine::SampleEditorJson::parseWav(reply);
    if (!wav.folder.trimmed().isEmpty()) setEngineSessionFolder(wav.folder);
    if (wav.path.trimmed().isEmpty()) throw engine::ReplyFormatError("the engine named no sound file for the sample");
    if (self) m_wavPaths[item.id] = wav.path;
    co_return wav.path;
}

void SampleEditorWindow::stopPlayback() {
    ++m_playGeneration;
    m_playhead.stop();
    m_playState.reset();
    m_player->stop();
    try {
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
        if (!m_playState || (!seconds && !m_player->isPlaying())) return;
        setPlayhead(playheadFor(*m_playState, seconds.value_or(m_player->elapsedSeconds())));
    } catch (...) {
        m_playhead.stop();
    }
}

}  // namespace plexa::views
