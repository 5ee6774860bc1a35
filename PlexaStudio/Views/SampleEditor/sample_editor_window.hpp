#pragma once
// sample_editor_window: the Sample Editor, a non-modal window over one imported set's samples.
//
// A filterable list of the set's samples read page by page; for the chosen sample its name,
// format, markers and loop readouts, waveform, the multisamples and keys that play it and its
// users; a close-up of its loop join; the set's multisamples as zones on a keyboard; and playback
// through the desktop's player. It changes nothing in the set. At most one window per set.
//
// Everything runs on the user-interface thread. Every awaited step checks, when it resumes, that
// the window is still open and that its generation (selection, multisample, play) is still the
// one it started under, and drops its result otherwise; so late replies never reach the screen.
// The WAV read, the first-channel extraction and the loop render run on a worker.
#include "Engine/sample_browsing_math.hpp"
#include "Engine/sample_editor_json.hpp"

#include <QAbstractListModel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;

namespace plexa::shell {
class ProgressRing;
class SamplePlayer;
}  // namespace plexa::shell

namespace plexa::engine {
class EngineClient;
}

namespace plexa::ui {
class EvenGrid;
class InsetDisplay;
class LampSwitch;
class PianoKeyboard;
class PrintText;
class RotaryKnob;
class SampleWaveform;
class SectionFrame;
class SegmentedControl;
}  // namespace plexa::ui

namespace plexa::views {

// The rows of one of the window's lists; views paint them with SampleEditorRowDelegate.
template <typename Row>
class SampleEditorRows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    const std::vector<Row>& rows() const { return m_rows; }
    const Row* at(int row) const { return row >= 0 && row < int(m_rows.size()) ? &m_rows[std::size_t(row)] : nullptr; }
    void setRows(std::vector<Row> rows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // Appends rows as one insertion (the list fills while a set loads).
    void append(std::vector<Row> rows) {
        if (rows.empty()) return;
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size()) - 1);
        for (Row& row : rows) m_rows.push_back(std::move(row));
        endInsertRows();
    }

private:
    std::vector<Row> m_rows;
};

class SampleEditorWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 500;
    // The `limit` of each `sample.list` page (kPageSize; tests page a small set with less).
    static int pageSize();
    static void setPageSize(int size);

    // Brings the set's open window to the front, or opens a new one and loads its list.
    static QCoro::Task<> showForAsync(QWidget* owner, engine::EngineClient* client, QString packageId, QString name);
    // Closes every open editor (the main window, before it ends the engine).
    static void closeAll();
    // The open window of a set, or none.
    static SampleEditorWindow* openFor(const QString& packageId);
    // The engine's WAV folder of this run (the latest non-blank `folder` of `sample.wav`).
    static QString engineSessionFolder();
    static void setEngineSessionFolder(const QString& folder);
    // Removes that folder when it is named exactly one level below the engine's `samples` folder
    // in the private temporary folder, as the folder held there shows its place, and it holds
    // only .wav files; never fails.
    static void deleteEngineSessionFolder() noexcept;

    SampleEditorWindow(engine::EngineClient* client, QString packageId, const QString& name, QWidget* owner = nullptr);
    ~SampleEditorWindow() override;

    QCoro::Task<> loadAsync();
    QCoro::Task<> selectAsync(engine::SampleItem item);

    // What the window holds now (read by tests and pictures).
    const std::optional<engine::SampleItem>& currentItem() const { return m_currentItem; }
    const std::optional<engine::SampleDetail>& currentDetail() const { return m_currentDetail; }
    const std::optional<engine::SamplePeaks>& currentPeaks() const { return m_currentPeaks; }
    const std::optional<engine::MultisampleDetail>& currentMultisample() const { return m_currentMultisample; }
    const std::vector<engine::SampleRow>& allRows() const { return m_allRows; }
    const SampleEditorRows<engine::SampleRow>& shownRows() const { return *m_shown; }
    int page() const { return m_page; }
    int busyCount() const { return m_busyCount; }
    bool closeUpReady() const { return m_closeUpAudio.has_value() && m_closeUpId == (m_currentItem ? m_currentItem->id : QString()); }
    shell::SamplePlayer& player() { return *m_player; }
    bool isPlaying() const { return m_playState.has_value(); }
    // The number of whole loading steps finished (list loads, selections, multisample shows):
    // tests wait on it instead of on time.
    int settledSteps() const { return m_settled; }

    void beginBusy();
    void endBusy();
    void setStatus(const QString& text);
    // Runs a handler's work; a failure is traced and shown on the status line.
    void safe(const char* name, const std::function<void()>& action);
    void setPage(int page);

    // The Programs and Combinations that play a multisample, as its page's users line.
    static QString multisampleUsers(const engine::MultisampleDetail& detail);

    // Handlers, reachable for tests as a user would reach them.
    void onFilterChanged();
    void onPlay();
    void onLoopPlay();
    void onStop();
    void onZoomIn();
    void onZoomOut();
    void onShowLoop();
    void onZoomFit();
    void onKeyPressed(int note);
    void onKeyHover(int key);
    void onMsDelete();
    // The playhead's tick; `seconds` replaces the clock in tests.
    void onClock(std::optional<double> seconds = std::nullopt);

    struct PlayState {
        engine::SampleItem item;
        int rate = 0;
        std::int64_t start = 0;
        bool loop = false;
        std::int64_t loopStart = 0;
        std::int64_t loopEnd = 0;
        bool operator==(const PlayState&) const = default;
    };
    const std::optional<PlayState>& playState() const { return m_playState; }
    // The playhead frame for a play state after `seconds` of playing.
    static std::int64_t playheadFor(const PlayState& state, double seconds);

Q_SIGNALS:
    // A loading step finished (see settledSteps).
    void settled();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout(const QString& name);
    QWidget* buildHeader();
    QWidget* buildSamplePage();
    QWidget* buildLoopPage();
    QWidget* buildMsPage();
    QWidget* buildStatusBar();
    ui::LampSwitch* transportSwitch(const QString& name, const QString& text, const QString& tip, bool enabled);
    QWidget* readoutCell(const QString& label, ui::PrintText** value, const QString& name, const QString& tip = {});
    ui::PrintText* playerNote(const QString& name, QWidget* parent);

    void finishStep();
    void updateListCount();
    void onPageChanged(int index);
    QCoro::Task<> pageChangedAsync(int page);
    void onSampleSelected();
    QCoro::Task<> sampleSelectedAsync(engine::SampleItem item);
    void showUsedBy(const engine::SampleDetail& detail);
    void showFields(const std::optional<engine::SampleFields>& fields);

    // Waveforms, switches, zoom and the loop close-up.
    void showWaves();
    void updateButtons();
    void updateLamps();
    void setView(std::int64_t start, std::int64_t end);
    void updateZoomUi();
    QCoro::Task<> ensureAudioAsync();
    void updateJoin();
    bool onWheel(QWheelEvent* event);

    // Playback.
    QCoro::Task<> playAsync(bool loop);
    QCoro::Task<QString> wavPathAsync(engine::SampleItem item);
    void stopPlayback();
    void setPlayhead(std::int64_t frame);

    // Multisamples and keyboards.
    QCoro::Task<> loadMultisamplesAsync();
    void fillMsList();
    QCoro::Task<> showMultisampleAsync(QString id, bool openFirstZone);
    QCoro::Task<> showSampleOnKeyboardAsync(engine::SampleDetail detail);
    QCoro::Task<> openZoneAsync(engine::MultisampleZone zone);
    static engine::SampleItem itemForZone(const engine::MultisampleZone& zone);
    void updateMsTitle();
    void updateIndexPanel(const engine::MultisampleZone* zone);
    void updateKeyboards();
    void updateHover();
    void syncListRow(const QString& id);
    void syncMsRow();
    void syncZoneRow();
    void onMsSelected();
    void onMsPicked(int index);
    void onZoneSelected();
    void openZone(const engine::MultisampleZone& zone);
    const engine::MultisampleZone* currentSampleZone() const;
    QCoro::Task<> deleteMultisampleAsync(engine::MultisampleDetail detail);
    static QCoro::Task<> readListsAgainAsync(QPointer<SampleEditorWindow> self);

    QCoro::Task<engine::Json> callAsync(const char* method, engine::Json params, std::chrono::milliseconds timeout);

    // State.
    QPointer<engine::EngineClient> m_client;
    QString m_packageId;
    std::vector<engine::SampleRow> m_allRows;
    std::map<QString, engine::SampleItem> m_itemsById;
    SampleEditorRows<engine::SampleRow>* m_shown = nullptr;
    std::map<QString, QString> m_wavPaths;
    QString m_loopPlayTip;
    QString m_filter;
    std::optional<engine::SampleItem> m_currentItem;
    std::optional<engine::SampleDetail> m_currentDetail;
    std::optional<engine::SamplePeaks> m_currentPeaks;
    std::optional<std::vector<float>> m_closeUpAudio;
    QString m_closeUpId;
    std::vector<engine::MsRow> m_allMsRows;
    std::map<QString, engine::MultisampleDetail> m_msCache;
    std::vector<engine::SampleMultisampleUse> m_sampleMultisamples;
    std::optional<engine::MultisampleDetail> m_currentMultisample;
    std::uint32_t m_msGeneration = 0;
    int m_hoveredKey = -1;
    bool m_msLoaded = false;
    bool m_fillingMs = false;
    int m_page = 0;
    std::uint32_t m_selectionGeneration = 0;
    int m_busyCount = 0;
    bool m_closed = false;
    bool m_fillingSamples = false;
    int m_settled = 0;

    shell::SamplePlayer* m_player = nullptr;
    QTimer m_playhead;
    std::optional<PlayState> m_playState;
    std::uint32_t m_playGeneration = 0;

    SampleEditorRows<engine::MsRow>* m_msRows = nullptr;
    SampleEditorRows<engine::ZoneRow>* m_zoneRows = nullptr;
    SampleEditorRows<engine::UsedByLine>* m_usedByRows = nullptr;

    // Named controls.
    QLabel* LabelText = nullptr;
    QLabel* SummaryText = nullptr;
    ui::SegmentedControl* PageBar = nullptr;
    QLineEdit* FilterBox = nullptr;
    ui::PrintText* PageNameText = nullptr;
    ui::PrintText* TitleText = nullptr;
    ui::PrintText* FormatText = nullptr;
    ui::SectionFrame* ListFrame = nullptr;
    ui::PrintText* ListTrailer = nullptr;
    QListView* SampleList = nullptr;
    QListView* MsList = nullptr;
    QWidget* SamplePage = nullptr;
    ui::SectionFrame* WaveFrame = nullptr;
    ui::PrintText* WaveTrailer = nullptr;
    ui::SampleWaveform* Wave = nullptr;
    ui::EvenGrid* Readouts = nullptr;
    ui::PrintText* StartText = nullptr;
    ui::PrintText* LoopStartText = nullptr;
    ui::PrintText* EndText = nullptr;
    ui::PrintText* LoopLengthText = nullptr;
    ui::PrintText* LoopText = nullptr;
    ui::PrintText* OriginalKeyText = nullptr;
    ui::LampSwitch* PlayButton = nullptr;
    ui::LampSwitch* LoopPlayButton = nullptr;
    ui::LampSwitch* StopButton = nullptr;
    ui::LampSwitch* ZoomOutButton = nullptr;
    ui::LampSwitch* ZoomInButton = nullptr;
    ui::LampSwitch* ShowLoopButton = nullptr;
    ui::LampSwitch* WholeButton = nullptr;
    ui::SectionFrame* KeysFrame = nullptr;
    ui::PrintText* KeysTrailer = nullptr;
    QComboBox* MsPicker = nullptr;
    ui::PianoKeyboard* SampleKeys = nullptr;
    ui::PrintText* KeyInfoText = nullptr;
    QListView* UsedByList = nullptr;
    ui::PrintText* UsedByNote = nullptr;
    QWidget* LoopPage = nullptr;
    ui::SectionFrame* JoinFrame = nullptr;
    ui::PrintText* JoinTrailer = nullptr;
    ui::SampleWaveform* JoinBefore = nullptr;
    ui::SampleWaveform* JoinAfter = nullptr;
    ui::PrintText* JoinLoopStartText = nullptr;
    ui::PrintText* JoinEndText = nullptr;
    ui::PrintText* JoinLengthText = nullptr;
    ui::PrintText* SeamText = nullptr;
    ui::PrintText* LoopTuneText = nullptr;
    ui::RotaryKnob* JoinViewKnob = nullptr;
    ui::PrintText* LoopNoteText = nullptr;
    ui::LampSwitch* JoinPlayButton = nullptr;
    ui::SampleWaveform* Overview = nullptr;
    QWidget* MsPage = nullptr;
    ui::SectionFrame* MsKeysFrame = nullptr;
    ui::PrintText* MsKeysTrailer = nullptr;
    ui::PianoKeyboard* MsKeys = nullptr;
    ui::PrintText* MsKeyInfoText = nullptr;
    ui::SectionFrame* IndexListFrame = nullptr;
    ui::PrintText* IndexListTrailer = nullptr;
    QListView* ZoneList = nullptr;
    ui::SectionFrame* IndexFrame = nullptr;
    ui::RotaryKnob* RootKnob = nullptr;
    ui::RotaryKnob* TopKnob = nullptr;
    ui::RotaryKnob* TuneKnob = nullptr;
    ui::RotaryKnob* LevelKnob = nullptr;
    ui::SampleWaveform* IndexWave = nullptr;
    ui::LampSwitch* IndexPlayButton = nullptr;
    ui::LampSwitch* MsDeleteButton = nullptr;
    ui::PrintText* MsUsedByText = nullptr;
    shell::ProgressRing* Busy = nullptr;
    QLabel* StatusText = nullptr;
    QLabel* NoteText = nullptr;
    std::vector<ui::LampSwitch*> m_stopSwitches;
    std::vector<ui::PrintText*> m_playerNotes;  // "no player" beside each page's transport
};

}  // namespace plexa::views
