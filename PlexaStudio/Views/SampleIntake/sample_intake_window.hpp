#pragma once
// sample_intake_window: the window in which the user turns audio files into one new Multisample
// and a Program that plays it, written by the engine into My Samples (`samples.create`).
//
// Files come in through the picker or by dropping them, one add at a time; reading, decoding,
// hearing, levelling and rendering run on worker threads while the busy ring turns, and every
// result is applied on the window's thread only while its generation is current. A window that
// closes while work runs stays alive, hidden and silent, until that work has ended, so that a
// creation still reports what it made.
#include "Audio/Import/import_plan.hpp"
#include "Audio/Import/loudness_plan.hpp"
#include "Audio/Import/one_per_key.hpp"
#include "Audio/Import/sample_intake_json.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/row_models.hpp"
#include "Views/SampleIntake/sample_intake_window_base.hpp"
#include "Views/SampleIntake/sample_intake_words.hpp"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace plexa::shell {
class ProgressRing;
class SamplePlayer;
}  // namespace plexa::shell
namespace plexa::ui {
class ChoicePicker;
class LampSwitch;
class PrintText;
class RotaryKnob;
class SegmentedControl;
}  // namespace plexa::ui

namespace plexa::views {

// A panel that paints named shapes in the order they were added: filled paths, lines and tags.
class IntakeShapeHost : public QWidget {
    Q_OBJECT
public:
    struct Shape {
        QString name;
        QPainterPath path;      // filled (and stroked when `stroke` is set)
        QString fillKey;        // a token, or empty for `fill`
        QColor fill;
        QString strokeKey;
        QColor stroke;
        double strokeWidth = 0;
        double opacity = 1;
        bool visible = true;
        std::optional<QLineF> line;  // a line instead of a path
        QString text;                // a tag instead of a path
        QPointF textAt;              // top left of the tag
        QString font;                // "tag" for the marker tags
    };
    explicit IntakeShapeHost(QWidget* parent = nullptr);
    Shape& add(Shape shape);
    Shape& shape(const QString& name);
    const Shape& shape(const QString& name) const;
    // The width a tag's text takes.
    double tagWidth(const QString& text) const;

Q_SIGNALS:
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<Shape> m_shapes;
};

class SampleIntakeWindow : public SampleIntakeWindowBase {
    Q_OBJECT
public:
    using Json = engine::Json;
    using Call = std::function<QCoro::Task<Json>(QString method, Json params)>;
    using SamplePtr = audio::SamplePtr;

    // What plays a sample: WAV bytes in, `ended` called (on any thread) when it ends by itself.
    struct Player {
        std::function<QCoro::Task<>(QByteArray wav)> play;
        std::function<void()> stop;
        std::function<void(std::function<void()> ended)> onEnded;
    };
    // Where the window's trace lines go ("SampleIntake.<context>: <fault>").
    static std::function<void(const QString&)>& traceSink();
    // The player every new window gets (none: the desktop's, through SamplePlayer); tests
    // install their own.
    static std::function<Player()>& playerFactory();
    // The system's picker of several audio files (owner, title, filter, start folder); tests
    // install their own.
    static std::function<QCoro::Task<QStringList>(QWidget*, QString, QString, QString)>& filePicker();
    // Makes the window for the main window's hand-off.
    static void registerWithHandOff();

    SampleIntakeWindow(Call call, std::optional<engine::BrowseSource> source, QWidget* parent = nullptr);
    SampleIntakeWindow(engine::EngineClient& client, std::optional<engine::BrowseSource> source, QWidget* parent = nullptr);
    ~SampleIntakeWindow() override;

    void setRefusalHook(RefusalHook hook) override { m_offerSetImport = std::move(hook); }
    void setAddingTo(const QString& ownSet) override { m_addingTo = ownSet; }
    QCoro::Task<> loadAsync() override;
    QCoro::Task<> addFilesAsync(QStringList paths);
    QCoro::Task<> createAsync();
    QCoro::Task<> playAsync(bool loop);

    // The window's state, for the picture pages and tests.
    const std::vector<SamplePtr>& samples() const { return m_samples; }
    SamplePtr selected() const { return m_selected; }
    const audio::KeyLayout& keyLayout() const { return m_layout; }
    bool isClosed() const { return m_closed; }
    bool isCreating() const { return m_creating; }
    int busyCount() const { return m_busyCount; }
    bool isIdle() const { return m_running == 0; }
    const std::vector<SampleIntakeWords::Row>& rows() const { return m_rows; }
    std::vector<SamplePtr> zones() const { return m_layout.zones(m_samples); }
    const std::optional<audio::LoudnessResult>& levelPreview() const { return m_levelPreview; }
    int loudnessComputations() const { return m_loudnessComputations; }
    IntakeShapeHost* keyboardHost() const { return m_keyboardHost; }
    IntakeShapeHost* waveHost() const { return m_waveHost; }
    void select(const SamplePtr& sample);

    // Marker arithmetic of the waveform.
    enum class WaveMarker { None = 0, Start = 1, End = 2, LoopStart = 3, LoopEnd = 4 };
    std::int64_t frames() const { return std::int64_t(m_waveChannel.size()); }
    double frameX(std::int64_t frame) const;
    std::int64_t frameAt(double x) const;
    WaveMarker markerAt(double x, double y) const;
    void moveMarker(WaveMarker marker, std::int64_t frame);
    std::int64_t snapStart(std::int64_t frame, std::int64_t low, std::int64_t high) const;
    std::int64_t snapEnd(std::int64_t frame, std::int64_t low, std::int64_t high) const;
    int noteAt(double x, double y) const;
    // X0, W and L of the keyboard.
    struct KeyArea {
        double x0 = 0, width = 0, length = 0;
    };
    KeyArea keyArea() const;
    static int keyboardHeightFor(double width);

    void beginBusy();
    void endBusy();
    void setStatus(const QString& text);

Q_SIGNALS:
    // Every successful creation, with the engine's answer (also after the window closed).
    void createdMultisample(const audio::CreatedMultisample& created);
    // An add ended; the next one in line may start.
    void addTurnEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct SampleIntakeRun;
    // The window's panels (sample_intake_layout), each built whole and placed by buildLayout.
    void buildLayout();
    QWidget* buildTitleBar();
    QWidget* buildNameplate();
    QWidget* buildFilesColumn();
    QWidget* buildKeyboardFrame();
    QWidget* buildWaveformFrame();
    QWidget* buildEditPanel();
    QWidget* buildProgramRow();
    QWidget* buildStatusBar();
    void wire();
    // Runs an event's work; a fault is traced and, with a prefix, shown.
    void safe(const QString& context, const std::function<void()>& action, const std::optional<QString>& prefix = std::nullopt);
    void trace(const QString& context, const QString& fault) const;
    void traceFault(const QString& context, std::exception_ptr fault) const;
    void detachFlow(const QString& context, QCoro::Task<> task);
    void endIfClosed();

    // Layout, first key, silence and tuning.
    void setUpLayoutAndTuning();
    void showLayout();
    void layoutChosen(int index);
    void firstKeyChosen(double key);
    void silenceChosen(bool silent);
    QCoro::Task<> correctTuningChosenAsync();
    QCoro::Task<> hearAllAsync();
    QString leaveOnePerKey();

    // The selected sample and its edits.
    void computeWave();
    void showSample();
    void showKeys();
    void showLoopState();
    void enableEdits();
    void updateInfo();
    void updateButtons();
    void refreshAll();
    void afterKeysChanged();
    void storeEdits(const audio::ImportEdits& edits);
    QCoro::Task<> rootChangedAsync(int key);
    QCoro::Task<> detectRootAsync();
    void onTopChanged();
    void onChannelChanged();
    void onGainChanged();
    void onNormalizeChanged();
    void onFadeChanged(bool fadeIn);
    void onResetTrim();
    void onLoopToggled();
    void onProgramKind(bool like);
    void onLikeChanged();
    void onNameChanged();
    void onEvenOutChanged();
    void initLoudness();
    void refreshLoudness();
    QCoro::Task<> refreshLoudnessAsync(int generation);
    void showLoudnessGain();
    QCoro::Task<std::optional<audio::LoudnessResult>> planLoudnessAsync(std::vector<SamplePtr> samples);
    audio::ImportEdits playEdits(const SamplePtr& sample) const;

    // Waveform.
    void redrawWave();
    void drawMarkers();
    void placeLine(const QString& line, const QString& tag, int row, bool tagLeft, double x, double w, double h);
    void shade(const QString& name, double from, double to);
    void wavePressed(QPointF at);
    void waveMoved(QPointF at);
    void waveReleased(bool captureLost);

    // Keyboard.
    void onKeyboardResized();
    void redrawKeyboard();
    void updateHover();
    void keyboardMoved(QPointF at);
    void keyboardPressed(QPointF at);

    // Playback.
    void stopPlayback();
    static std::vector<std::uint8_t> renderForPlay(const audio::AudioBuffer& audio, const audio::ImportEdits& edits, bool loop);

    // Adding and the file list.
    QCoro::Task<> pickFilesAsync();
    QCoro::Task<> addTurnAsync(QStringList paths);
    void refreshRows();
    void onRemove();
    void onAutoMap();
    bool distinctRoots() const;
    bool followOriginalKeys();

    // Creating.
    QCoro::Task<> createTurnAsync();
    QCoro::Task<> sayNeedsASetAsync(QString message);

    Call m_call;
    std::optional<engine::BrowseSource> m_source;
    RefusalHook m_offerSetImport;
    audio::KeyLayout m_layout;
    std::vector<SamplePtr> m_samples;
    std::vector<std::pair<int, int>> m_programs;
    Player m_player;
    shell::SamplePlayer* m_samplePlayer = nullptr;
    SamplePtr m_selected;
    QString m_suggestedName;
    QString m_note;
    QString m_addingTo;
    int m_busyCount = 0;
    bool m_onePerKeyOn = false;
    bool m_updating = false;
    bool m_topsByHand = false;
    bool m_creating = false;
    bool m_closed = false;
    int m_running = 0;  // flows under way; a closed window goes once none runs
    bool m_deleteWhenIdle = false;

    // A selected sample's channel and its peaks, made off the window's thread.
    struct WaveData {
        SamplePtr sample;
        audio::ChannelMode channel = audio::ChannelMode::Mix;
        std::vector<float> samples, mins, maxs;
    };
    static WaveData waveOf(const SamplePtr& sample, audio::ChannelMode channel);
    std::shared_ptr<WaveData> m_preparedWave;  // used by the next computeWave of that sample
    std::vector<float> m_waveChannel;
    bool m_peaksReady = false;
    std::vector<float> m_peakMins, m_peakMaxs;
    WaveMarker m_dragMarker = WaveMarker::None;
    bool m_resizeCursor = false;
    std::optional<audio::LoudnessResult> m_levelPreview;
    int m_loudnessGeneration = 0;
    int m_loudnessComputations = 0;
    int m_playGeneration = 0;
    int m_hearGeneration = 0;
    int m_hoveredNote = -1;
    std::uint64_t m_nextAddTicket = 0, m_servingAdd = 0;
    std::vector<SampleIntakeWords::Row> m_rows;

    // Controls.
    QWidget* m_root = nullptr;
    QLabel* m_libraryText = nullptr;
    QLineEdit* m_nameBox = nullptr;
    ui::LampSwitch *m_addButton = nullptr, *m_removeButton = nullptr, *m_autoMapButton = nullptr,
                   *m_correctTuningBox = nullptr, *m_silenceBox = nullptr, *m_evenOutBox = nullptr,
                   *m_loopSwitch = nullptr, *m_snapBox = nullptr, *m_resetTrimButton = nullptr,
                   *m_detectButton = nullptr, *m_normalizeBox = nullptr, *m_plainProgramRadio = nullptr,
                   *m_likeProgramRadio = nullptr, *m_playButton = nullptr, *m_loopPlayButton = nullptr,
                   *m_stopButton = nullptr, *m_createButton = nullptr;
    ui::RotaryKnob *m_firstKeyKnob = nullptr, *m_rootKnob = nullptr, *m_topKnob = nullptr, *m_gainKnob = nullptr,
                   *m_fadeInBox = nullptr, *m_fadeOutBox = nullptr;
    ui::ChoicePicker *m_layoutCombo = nullptr, *m_peakCombo = nullptr, *m_likeCombo = nullptr;
    ui::SegmentedControl* m_channelCombo = nullptr;
    QWidget* m_channelPanel = nullptr;
    QListWidget* m_sampleList = nullptr;
    IntakeShapeHost* m_keyboardHost = nullptr;
    IntakeShapeHost* m_waveHost = nullptr;
    ui::PrintText *m_keyInfoText = nullptr, *m_titleText = nullptr, *m_infoText = nullptr, *m_noWaveText = nullptr,
                  *m_problemText = nullptr, *m_likeNote = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_noteText = nullptr;
    shell::ProgressRing* m_busy = nullptr;
};

// Counts a flow of the window while it runs, so that a closed window outlives its work.
struct SampleIntakeRun {
    explicit SampleIntakeRun(SampleIntakeWindow* window) : m_window(window) { ++window->m_running; }
    ~SampleIntakeRun() {
        --m_window->m_running;
        m_window->endIfClosed();
    }
    SampleIntakeRun(const SampleIntakeRun&) = delete;
    SampleIntakeRun& operator=(const SampleIntakeRun&) = delete;
    SampleIntakeWindow* m_window;
};

}  // namespace plexa::views
