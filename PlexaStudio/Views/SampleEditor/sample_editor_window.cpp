// SampleEditorWindow: opening a window for a set, at most one a set, and closing it; the size of
// the list's pages. Its layout is in sample_editor_window_layout.cpp, each of its subjects in a
// sample_editor_<subject>.cpp beside it.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Duderu.UI/Controls/Graphs/sample_waveform.hpp"
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Parameters/rotary_knob.hpp"
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Engine/engine_client.hpp"
#include "Shell/sample_player.hpp"
#include "Shell/window_placement.hpp"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace plexa::views {

namespace {

// Keeps a registry entry for a set's window, so that showing the set again raises that window, and
// handles how a window starts and ends. showForAsync asks the registry first; if it finds nothing
// it builds a window, shows it and then awaits its list. The constructor enters the window in the
// registry and wires up the controls that buildLayout has made. Closing marks the window closed,
// stops playback and takes the entry out. The entries are QPointers, so one whose window has been
// destroyed reads as null and openFor drops it.
std::map<QString, QPointer<SampleEditorWindow>>& sampleEditorRegistry() {
    static std::map<QString, QPointer<SampleEditorWindow>> registry;
    return registry;
}

int& sampleEditorPageSize() {
    static int size = SampleEditorWindow::kPageSize;
    return size;
}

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
    // The constructor registers the window, so a second call for the same set finds it even while
    // loadAsync below is still waiting. The window is shown before that wait and fills while it is
    // on screen.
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
    // The loop works on copies because close() runs closeEvent, which erases from the registry and
    // would invalidate an iterator over it. A copied QPointer turns null if closing one window
    // destroys another.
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

// Raised to at least 1, so 0 or -5 both give pages of one sample. The value is shared by the whole
// process.
void SampleEditorWindow::setPageSize(int size) { sampleEditorPageSize() = std::max(1, size); }

// ---- Construction and closing ----

SampleEditorWindow::SampleEditorWindow(engine::EngineClient* client, QString packageId, const QString& name,
                                       QWidget* owner)
    : QWidget(owner, Qt::Window), m_client(client), m_packageId(std::move(packageId)) {
    setAttribute(Qt::WA_DeleteOnClose);
    m_playhead.setInterval(33);
    m_player = new shell::SamplePlayer(this);
    // Must come before the connections below: it creates the controls, and it sets the list
    // models, which gives each view the selection model connected here.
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
    // Queued, so stopPlayback runs from the event loop once the player has finished emitting its
    // signal, not from inside it. With this window as the context object, a call still waiting
    // when the window is destroyed is dropped.
    connect(m_player, &shell::SamplePlayer::ended, this,
            [this] { QMetaObject::invokeMethod(this, [this] { safe("Ended", [this] { stopPlayback(); }); }, Qt::QueuedConnection); });
    Wave->installEventFilter(this);

    if (!shell::SamplePlayer::playerAvailable()) {
        for (ui::LampSwitch* button : {PlayButton, LoopPlayButton, JoinPlayButton, IndexPlayButton})
            button->setToolTip(QString::fromLatin1(shell::SamplePlayer::kNoPlayerText));
        // The stored tip is replaced along with the one on the button, so the two agree when there
        // is no player.
        m_loopPlayTip = QString::fromLatin1(shell::SamplePlayer::kNoPlayerText);
    }
    updateJoin();
    updateButtons();
}

SampleEditorWindow::~SampleEditorWindow() {
    auto& registry = sampleEditorRegistry();
    auto found = registry.find(m_packageId);
    // Between closing and deletion a new window may have been opened for the same set. Comparing
    // with this leaves that window's entry alone, while an entry that is already null is cleared
    // too.
    if (found != registry.end() && (found->second == this || !found->second)) registry.erase(found);
}

void SampleEditorWindow::closeEvent(QCloseEvent* event) {
    safe("Close", [this] {
        // Set first, so an awaited step that resumes later finds the window closed and drops its
        // result.
        m_closed = true;
        stopPlayback();
        m_playhead.stop();
        m_player->stop();
        auto& registry = sampleEditorRegistry();
        auto found = registry.find(m_packageId);
        if (found != registry.end() && found->second == this) registry.erase(found);
    });
    // Outside safe, so the event still reaches QWidget when the cleanup above fails.
    QWidget::closeEvent(event);
}

void SampleEditorWindow::keyPressEvent(QKeyEvent* event) {
    // Only a plain Escape closes the window; with Shift or Ctrl held the key goes on to QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace plexa::views
